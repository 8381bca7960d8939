// ieconvert INPUT OUTPUT: loads INPUT through the image I/O component and writes OUTPUT by its
// extension; ".pam" is written here as PAM (RGB_ALPHA, 8 bits). Exit 0 on success, else one
// line on stderr and exit 1.
#include "imaging/TIEBitmap.h"
#include "imaging/varuzirio.h"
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

// The pixel at x of a row as red, green, blue, for the formats the BMP reader produces.
void RowToRGB(TIEBitmap& bmp, const uint8_t* row, int32_t x, uint8_t* out)
{
    TRGB c;
    switch (bmp.PixelFormat()) {
    case ie1bit: c.r = c.g = c.b = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; break;
    case ie8pal: bmp.GetPalette(row[x], c); break;
    case ie8gray: c.r = c.g = c.b = row[x]; break;
    default: c = reinterpret_cast<const TRGB*>(row)[x]; break;
    }
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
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
    TIEBitmap* alpha = bmp.HasAlphaChannel() ? bmp.GetAlphaChannel() : nullptr;
    for (int32_t y = 0; y < h && ok; ++y) {
        const auto* row = static_cast<const uint8_t*>(bmp.Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
            RowToRGB(bmp, row, x, &line[static_cast<size_t>(x) * 4]);
            line[static_cast<size_t>(x) * 4 + 3] = 255;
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: ieconvert INPUT OUTPUT\n", stderr);
        return 1;
    }
    try {
        TVaruzIrIO io;
        io.LoadFromFileBMP(argv[1]);
        if (io.Aborting)
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const std::filesystem::path output = argv[2];
        const std::string ext = LowerExtension(output);
        if (ext == ".pam") {
            if (!WritePam(*io.IEBitmap(), output))
                throw std::runtime_error("cannot write " + output.string());
        } else if (ext == ".bmp" || ext == ".dib") {
            io.SaveToFileBMP(output);
            if (io.Aborting)
                throw std::runtime_error("cannot write " + output.string());
        } else {
            throw std::runtime_error("unsupported output format: " + output.string());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ieconvert: %s\n", e.what());
        return 1;
    }
    return 0;
}
