// ieconvert INPUT OUTPUT: loads INPUT through the image I/O component (format by content, the
// extension deciding only for content no test recognises) and writes OUTPUT by its extension;
// ".pam" is written here as PAM (RGB_ALPHA, 8 bits). An INPUT whose extension has a graphic class
// of its own (".psd") is read by that class.
// ieconvert --info INPUT: reads only INPUT's parameters, of the format found as above, and
// prints the parameter record's text dump. Exit 0 on success, else one line on stderr and exit 1.
// --resize WxH [--filter NAME], anywhere before INPUT OUTPUT: resamples the loaded image (made
// 24-bit; its alpha channel separately) to W x H before writing. NAME is a filter's name without
// "rf", lower case ("lanczos3", the default; "none" is nearest neighbour). A JPEG is then decoded
// at the largest reduction of 1/2, 1/4 and 1/8 whose size still covers W x H (the reader's
// automatic scale), unless --scale asks for one.
// A JPEG written as ".ppm" without --resize goes from the decoder to the file row band by row
// band, the picture never held whole (the same bytes as a load and a save).
// Worker threads are used as the program uses them: one per processor, at most five.
#include "codecs/JpegCodec.h"
#include "codecs/PsdReader.h"
#include "imaging/IEResample.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEThreadPool.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "io/PictureThroughBmp.h"
#include "platform/core/TSafeFileStream.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

std::string LowerExtension(const std::filesystem::path& p)
{
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

bool WritePam(TIEBitmap& bmp, const std::filesystem::path& file)
{
    const TIEPixelFormat f = bmp.PixelFormat();
    if (f != ie1bit && f != ie8pal && f != ie8gray && f != ie24BGR)
        throw std::runtime_error("pixel format not supported for PAM output");
    const int32_t w = bmp.Width(), h = bmp.Height();
    TSafeFileStream out(file);
    const std::string header = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
        "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    bool ok = out.Write(header.data(), static_cast<int64_t>(header.size())) == static_cast<int64_t>(header.size());
    std::vector<uint8_t> line(static_cast<size_t>(w) * 4);
    std::vector<TRGB> rgb(static_cast<size_t>(w));
    TIEBitmap* alpha = bmp.HasAlphaChannel() ? bmp.GetAlphaChannel() : nullptr;
    for (int32_t y = 0; y < h && ok; ++y) {
        IEGetRowAsRGB(&bmp, y, rgb.data());
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* o = &line[static_cast<size_t>(x) * 4];
            o[0] = rgb[x].r;
            o[1] = rgb[x].g;
            o[2] = rgb[x].b;
            o[3] = 255;
        }
        if (alpha) {
            const auto* a = static_cast<const uint8_t*>(alpha->Scanline(y));
            for (int32_t x = 0; x < w; ++x)
                line[static_cast<size_t>(x) * 4 + 3] = a[x];
        }
        ok = out.Write(line.data(), static_cast<int64_t>(line.size())) == static_cast<int64_t>(line.size());
    }
    return ok && out.Commit();
}

struct ResizeOption {
    bool wanted = false;
    int32_t width = 0;
    int32_t height = 0;
    TResampleFilter filter = rfLanczos3;
};

// Takes --resize and --filter with their values out of argv; false with a message on a bad value.
bool TakeResizeOptions(int& argc, char** argv, ResizeOption& option, std::string& error)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg != "--resize" && arg != "--filter") {
            argv[kept++] = argv[i];
            continue;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
        if (arg == "--filter") {
            if (!IEResampleFilterFromName(value, option.filter)) {
                error = "unknown filter " + value;
                return false;
            }
            continue;
        }
        unsigned w = 0, h = 0;
        char rest = 0;
        if (value.find_first_not_of("0123456789x") != std::string::npos ||
            std::sscanf(value.c_str(), "%6ux%6u%c", &w, &h, &rest) != 2 || w == 0 || h == 0) {
            error = "bad size " + value + " (expected WxH)";
            return false;
        }
        option.wanted = true;
        option.width = static_cast<int32_t>(w);
        option.height = static_cast<int32_t>(h);
    }
    argc = kept;
    argv[argc] = nullptr;
    return true;
}

void Resize(TIEBitmap& bmp, const ResizeOption& option)
{
    bmp.SetPixelFormat(ie24BGR);
    TIEBitmap dest;
    if (!dest.Allocate(option.width, option.height, ie24BGR))
        throw std::runtime_error("cannot allocate the resized image");
    if (option.filter == rfNone)
        IEResampleNearest(&bmp, &dest);
    else
        ResampleTwoPass(&bmp, &dest, option.filter);
    if (bmp.HasAlphaChannel()) {
        TIEBitmap* alpha = bmp.GetAlphaChannel();
        TIEBitmap* destAlpha = dest.GetAlphaChannel();
        if (option.filter == rfNone)
            IEResampleNearest(alpha, destAlpha);
        else
            IEResample8Bit(alpha, destAlpha, option.filter);
        destAlpha->Full = alpha->Full;
    }
    bmp.Assign(&dest);
}

}  // namespace

int main(int argc, char** argv)
{
    IEAdoptProcessorCount(IEMachineProcessorCount());
    ResizeOption resize;
    std::string optionError;
    if (!TakeResizeOptions(argc, argv, resize, optionError)) {
        std::fprintf(stderr, "ieconvert: %s\n", optionError.c_str());
        return 1;
    }
    // --scale 1/2|1/4|1/8: the JPEG reader's scaled decode.
    uint8_t jpegScale = 1;
    bool scaleAsked = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) != "--scale")
            continue;
        const std::string v = argv[i + 1];
        jpegScale = v == "1/2" ? 2 : v == "1/4" ? 3 : v == "1/8" ? 4 : 0;
        scaleAsked = true;
        if (jpegScale == 0) {
            std::fprintf(stderr, "ieconvert: bad scale %s (expected 1/2, 1/4 or 1/8)\n", v.c_str());
            return 1;
        }
        for (int j = i; j + 2 <= argc; ++j)
            argv[j] = argv[j + 2];
        argc -= 2;
        break;
    }
    if (argc == 3 && std::string(argv[1]) == "--info") {
        // Found as the conversion finds it: by content, else by the format its extension names
        // (a WBMP has no signature).
        int32_t type = IEFindFileFormat(argv[2], false);
        if (type == ioUnknown)
            if (const TIEFileFormatInfo* byName = IEFindFormatByExtension(LowerExtension(argv[2])))
                type = byName->FileType;
        TVaruzIrIO io;
        io.ParamsFromFileFormat(argv[2], type);
        if (io.Aborting) {
            std::fprintf(stderr, "ieconvert: cannot read %s\n", argv[2]);
            return 1;
        }
        std::printf("%s\n", io.Params().GetParamsText().c_str());
        return 0;
    }
    if (argc != 3) {
        std::fputs("usage: ieconvert [--resize WxH [--filter NAME]] [--scale 1/2|1/4|1/8] INPUT OUTPUT\n       ieconvert --info INPUT\n",
                   stderr);
        return 1;
    }
    try {
        TVaruzIrIO io;
        io.Params().JPEG_SCALE = jpegScale;
        // Extensions with a graphic class of their own (PSD) are read by that class.
        std::string inputExt = LowerExtension(argv[1]);
        if (!inputExt.empty() && FileFormatList().GraphicClassFor(inputExt.substr(1))) {
            if (!LoadPictureThroughBmp(io, argv[1]))
                throw std::runtime_error(std::string("cannot read ") + argv[1]);
        } else {
            // A smaller JPEG decode skips most of the transform work and leaves the resampler
            // far fewer pixels; other formats' readers take these fields differently, so only
            // a JPEG by content gets them.
            const bool jpeg = IEFindFileFormat(argv[1], false) == ioJPEG;
            // A JPEG going to a PPM as it is needs no picture in memory: rows stream from the
            // decoder to the file.
            if (jpeg && !resize.wanted && LowerExtension(argv[2]) == ".ppm") {
                TFileStream in(argv[1], fmOpenRead);
                TSafeFileStream out{std::filesystem::path(argv[2])};
                TIEIOProgress progress;
                const int32_t denominator = 1 << (jpegScale - 1);
                const TJpegToPpm result = StreamJpegToPpm(in, out, denominator, progress);
                if (result == TJpegToPpm::Written) {
                    if (!out.Commit())
                        throw std::runtime_error(std::string("cannot write ") + argv[2]);
                    return 0;
                }
                out.Discard();
                if (result == TJpegToPpm::Failed)
                    throw std::runtime_error(std::string("cannot convert ") + argv[1]);
            }
            if (resize.wanted && !scaleAsked && jpeg) {
                io.Params().JPEG_SCALE = 0;
                io.Params().WIDTH = resize.width;
                io.Params().HEIGHT = resize.height;
            }
            io.LoadFromFile(argv[1]);
        }
        if (io.Aborting)
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        if (resize.wanted)
            Resize(*io.IEBitmap(), resize);
        const std::filesystem::path output = argv[2];
        const std::string ext = LowerExtension(output);
        if (ext == ".pam") {
            if (!WritePam(*io.IEBitmap(), output))
                throw std::runtime_error("cannot write " + output.string());
        } else {
            io.SaveToFileByExtension(output);
            if (io.Aborting)
                throw std::runtime_error("cannot write " + output.string());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ieconvert: %s\n", e.what());
        return 1;
    }
    return 0;
}
