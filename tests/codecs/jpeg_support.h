// Shared helpers of the JPEG tests: running the independent tools (djpeg, cjpeg, ImageMagick,
// exiftool), reading their PNM output, decoding and encoding through our codec, and test
// pictures made in code.
#pragma once

#include "codecs/JpegCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"
#include "support/pixels.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace jpegtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline const fs::path kDjpeg = "/usr/bin/djpeg";
inline const fs::path kCjpeg = "/usr/bin/cjpeg";
using plindertest::kConvert;
inline const fs::path kExiftool = "/usr/bin/exiftool";
inline fs::path Corpus() { return plindertest::CorpusDir(); }

using plindertest::ParsePnm;
using plindertest::Quote;
using plindertest::ReadFile;
using plindertest::Run;
using plindertest::WriteFile;
using TImage = plindertest::TRGBImage;

inline bool HaveTools(std::initializer_list<fs::path> tools)
{
    for (const auto& t : tools)
        if (!fs::exists(t))
            return false;
    return true;
}

// A 24-bit bitmap as RGB.
inline TImage FromBitmap(TIEBitmap& bmp)
{
    TImage img;
    img.w = bmp.Width();
    img.h = bmp.Height();
    img.rgb.resize(static_cast<size_t>(img.w) * img.h * 3);
    for (int y = 0; y < img.h; ++y) {
        const auto* row = static_cast<const uint8_t*>(bmp.Scanline(y));
        for (int x = 0; x < img.w; ++x) {
            uint8_t* o = &img.rgb[(static_cast<size_t>(y) * img.w + x) * 3];
            if (bmp.PixelFormat() == ie8gray) {
                o[0] = o[1] = o[2] = row[x];
            } else {
                o[0] = row[3 * x + 2];
                o[1] = row[3 * x + 1];
                o[2] = row[3 * x];
            }
        }
    }
    return img;
}

// Largest difference of any sample; -1 when the sizes differ.
inline int MaxDiff(const TImage& a, const TImage& b)
{
    if (a.w != b.w || a.h != b.h)
        return -1;
    int m = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        m = std::max(m, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    return m;
}

struct TDecoded {
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::atomic<bool> aborted{false};
    int progressCalls = 0;
};

// Decodes bytes with the image I/O load's arguments, after setup has adjusted the params.
template <typename Setup>
std::unique_ptr<TDecoded> Decode(const Bytes& data, Setup&& setup, int64_t offset = 0)
{
    auto d = std::make_unique<TDecoded>();
    setup(d->params);
    TCustomMemoryStream s(data.data(), static_cast<int64_t>(data.size()));
    s.SetPosition(offset);
    TIEIOProgress progress;
    progress.Aborting = &d->aborted;
    progress.fOnProgress = [&d](void*, int32_t) { ++d->progressCalls; };
    DecodeJpegFromStream(&s, nullptr, &d->bitmap, d->params, progress, false, false, true, false, true, false);
    return d;
}
inline std::unique_ptr<TDecoded> Decode(const Bytes& data)
{
    return Decode(data, [](TIOParamsVals&) {});
}

// A picture of gradients and edges in a 24-bit bitmap, so that sampling and colour errors show.
inline std::unique_ptr<TIEBitmap> TestPicture(int w, int h)
{
    auto bmp = std::make_unique<TIEBitmap>(w, h, ie24BGR);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(bmp->Scanline(y));
        for (int x = 0; x < w; ++x) {
            row[3 * x + 2] = static_cast<uint8_t>(x * 255 / std::max(1, w - 1));        // red
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / std::max(1, h - 1));        // green
            row[3 * x + 0] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) ? 220 : 30);    // blue
        }
    }
    return bmp;
}

// Encodes with our writer after setup has adjusted the params; empty on failure.
template <typename Setup>
Bytes Encode(TIEBitmap& bmp, Setup&& setup)
{
    TIOParamsVals params;
    setup(params);
    TMemoryStream out;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    EncodeJpegToStream(out, &bmp, params, progress);
    if (aborted)
        return {};
    const auto* p = static_cast<const uint8_t*>(out.Memory());
    return Bytes(p, p + out.Size());
}
inline Bytes Encode(TIEBitmap& bmp)
{
    return Encode(bmp, [](TIOParamsVals&) {});
}

// djpeg's decode of a file: PNM output, status 0 or 2 (warnings) when it produced an image.
inline TImage Djpeg(const fs::path& file, const std::string& options, int* status = nullptr)
{
    return ParsePnm(Run(kDjpeg.string() + " " + options + " -pnm " + Quote(file) + " 2>/dev/null", status));
}

using plindertest::TTempDir;

// The offsets of every marker segment before the first scan: (marker byte, offset of FF).
inline std::vector<std::pair<uint8_t, size_t>> Segments(const Bytes& j)
{
    std::vector<std::pair<uint8_t, size_t>> out;
    size_t p = 2;
    while (p + 4 <= j.size() && j[p] == 0xFF) {
        const uint8_t m = j[p + 1];
        out.emplace_back(m, p);
        if (m == 0xDA)
            break;
        p += 2 + ((j[p + 2] << 8) | j[p + 3]);
    }
    return out;
}

}  // namespace jpegtest
