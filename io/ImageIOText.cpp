// The text export of the image I/O component: an image file as program source text (a constant
// declaration, a hexadecimal list or Base64) or the picture itself drawn with characters.
#include "io/ImageIO.h"

#include "imaging/CoreServices.h"
#include "imaging/ImagingGlobals.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TextRoutines.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Lines of byte items grow until they are longer than this many characters.
constexpr size_t kItemLineLength = 70;
constexpr int32_t kBase64LineLength = 76;
// Darkest first; the brightest level takes the last character.
constexpr char kRamp[] = "W@#*+:., ";

std::string Hex2(uint8_t b)
{
    char h[3];
    std::snprintf(h, sizeof h, "%02X", b);
    return h;
}

// Every byte but the last as prefix + hex + ",", a line written (after indent) each time it
// grows longer than the limit; the last line then ends with prefix + the last byte + ending.
void WriteByteItems(std::string& out, const std::vector<uint8_t>& bytes, const char* prefix, const char* indent,
                    const char* ending)
{
    std::string line;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        line += prefix + Hex2(bytes[i]) + ",";
        if (line.size() > kItemLineLength) {
            out += indent + line + "\n";
            line.clear();
        }
    }
    out += indent + line + prefix + Hex2(bytes.back()) + ending + "\n";
}

std::string TextPicture(TIEBitmap& bitmap)
{
    std::string out;
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    out.reserve(static_cast<size_t>(w + 1) * static_cast<size_t>(h));
    const int32_t last = static_cast<int32_t>(sizeof kRamp) - 2;
    for (int32_t y = 0; y < h; ++y) {
        const auto* px = static_cast<const TRGB*>(bitmap.Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
            const int32_t gray =
                (px[x].r * IEGrayWeights[0] + px[x].g * IEGrayWeights[1] + px[x].b * IEGrayWeights[2]) / 100;
            out += kRamp[std::clamp(gray * 9 / 255, 0, last)];
        }
        out += '\n';
    }
    return out;
}

}  // namespace

void TVaruzIrIO::SaveToText(const std::filesystem::path& fileName, int32_t fileType, uint8_t format)
{
    // The encoding must run in the same job as the writing of its text.
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName, fileType, format] { SaveToText(fileName, fileType, format); });
    std::string text;
    if (format <= 2) {
        TMemoryStream encoded;
        SaveToStreamFormat(encoded, fileType);
        const int64_t size = encoded.Size();
        if (Aborting || size <= 0) {
            Aborting = true;
            return;
        }
        if (format == 2) {
            encoded.SetPosition(0);
            IEWriteBase64Lines(encoded, text, kBase64LineLength);
        } else {
            const auto* data = static_cast<const uint8_t*>(encoded.Memory());
            const std::vector<uint8_t> bytes(data, data + size);
            if (format == 0) {
                // A path's folders would make no name: the constant is named after the file alone.
                std::string name = fileName.filename().string();
                if (const size_t dot = name.find('.'); dot != std::string::npos)
                    name[dot] = '_';
                text += "const\n";
                text += "  " + name + "_Size = " + std::to_string(size) + ";\n";
                text += "  " + name + " : array [0.." + name + "_Size-1] of byte = (\n";
                WriteByteItems(text, bytes, "$", "    ", ");");
            } else {
                text += "\\\\ Size=" + std::to_string(size) + "\n";
                WriteByteItems(text, bytes, "0x", "", "");
            }
        }
    } else if (format == 3 && MakeConsistentBitmap(0) && fIEBitmap->PixelFormat() == ie24BGR) {
        text = TextPicture(*fIEBitmap);
    }
    auto file = IECreateFileRetry(fileName);
    bool failed = false;
    IEStreamWrite(*file, failed, text.data(), static_cast<int64_t>(text.size()));
    if (failed)
        file->Discard();
    Aborting = failed || !file->Commit();  // a text that did not reach the disk leaves the file as it was
}
