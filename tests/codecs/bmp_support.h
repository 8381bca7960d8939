// Shared helpers of the BMP tests: decoding through ImageMagick for reference, decoding
// through our reader, and small BMP files built in code.
#pragma once

#include "codecs/BMPCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"
#include "support/pixels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace bmptest {

using plindertest::HaveConvert;
using plindertest::ImDecode;
using plindertest::kConvert;
using plindertest::ParsePam;
using plindertest::ReadFile;
using plindertest::Run;
using plindertest::WriteFile;
using TImage = plindertest::TRGBAImage;

inline std::filesystem::path Corpus() { return plindertest::CorpusDir() / "bmpsuite"; }

// Our bitmap (and alpha mask) as RGBA, for every format the readers produce: 1-bit through
// black/white, paletted through its palette.
inline TImage ToImage(TIEBitmap& bmp, const TIEMask* alpha)
{
    TImage img;
    img.w = bmp.Width();
    img.h = bmp.Height();
    img.rgba.resize(static_cast<size_t>(img.w) * img.h * 4);
    for (int y = 0; y < img.h; ++y) {
        const auto* row = static_cast<const uint8_t*>(bmp.Scanline(y));
        for (int x = 0; x < img.w; ++x) {
            // RGBA is stored row by row with no padding, so in a picture 3 pixels wide, pixel (2,
            // 1) starts at byte (1 * 3 + 2) * 4 = 20.
            uint8_t* o = img.rgba.data() + (static_cast<size_t>(y) * img.w + x) * 4;
            TRGB c;
            switch (bmp.PixelFormat()) {
            // The leftmost pixel sits in the highest bit: x = 10 tests row[1] against 0x80 >> 2 =
            // 0x20. A set bit is white whatever table the file had.
            case ie1bit: c.r = c.g = c.b = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; break;
            case ie8pal: bmp.GetPalette(row[x], c); break;
            case ie8gray: c.r = c.g = c.b = row[x]; break;
            // Every format without its own case is read as an array of TRGB, so a format with
            // another pixel size needs a case of its own.
            default: c = reinterpret_cast<const TRGB*>(row)[x]; break;
            }
            o[0] = c.r;
            o[1] = c.g;
            o[2] = c.b;
            // Without a mask the pixel counts as opaque, which lets tests compare alpha with the
            // reference even for files that carry none.
            o[3] = alpha ? alpha->ScanLine(y)[x] : 255;
        }
    }
    return img;
}

// The atomic member makes this type neither copyable nor movable, hence the unique_ptr that Decode
// returns.
struct TDecoded {
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> alpha;
    std::atomic<bool> aborted{false};
    TImage image;
};

inline std::unique_ptr<TDecoded> Decode(const std::vector<uint8_t>& bytes, bool native = false,
                                        bool headerless = false, bool paramsOnly = false)
{
    auto d = std::make_unique<TDecoded>();
    d->params.NativePixelFormat = native;
    TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    TIEIOProgress progress;
    // Tests learn of a failed read through this flag, so check it before trusting the image.
    progress.Aborting = &d->aborted;
    ReadBmpStream(s, &d->bitmap, 0, d->params, progress, paramsOnly, headerless, d->alpha, false);
    // The image keeps its default state when only parameters were asked for or the reader left the
    // bitmap empty.
    if (!paramsOnly && d->bitmap.Width() > 0)
        d->image = ToImage(d->bitmap, d->alpha.get());
    return d;
}

// A BMP file: 14-byte file header, the given info header bytes, palette, pixel data.
inline std::vector<uint8_t> MakeBmp(const std::vector<uint8_t>& header, const std::vector<uint8_t>& palette,
                                    const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> f(14, 0);
    f[0] = 'B';
    f[1] = 'M';
    const uint32_t size = static_cast<uint32_t>(14 + header.size() + palette.size() + pixels.size());
    // With a 40-byte header and a two-entry palette of 8 bytes, the pixels start at 14 + 40 + 8 =
    // 62.
    const uint32_t off = static_cast<uint32_t>(14 + header.size() + palette.size());
    for (int i = 0; i < 4; ++i) {
        f[2 + i] = static_cast<uint8_t>(size >> (8 * i));
        f[10 + i] = static_cast<uint8_t>(off >> (8 * i));
    }
    f.insert(f.end(), header.begin(), header.end());
    f.insert(f.end(), palette.begin(), palette.end());
    // Pixels go in as given, so the caller pads each row to a multiple of four bytes: a 1 x 1
    // 24-bit picture needs 4 bytes, not 3.
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

// Writes little-endian on any host: 300 becomes 2C 01 00 00. There is no bounds check, so at + 4
// must not exceed v.size().
inline void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// A 40-byte info header (or longer, zero-extended).
inline std::vector<uint8_t> InfoHeader(int32_t w, int32_t h, int bits, uint32_t compression = 0,
                                       uint32_t coloursUsed = 0, uint32_t size = 40)
{
    // The size must be at least 36, since the last field written below ends at byte 35.
    std::vector<uint8_t> v(size, 0);
    Put32(v, 0, size);
    Put32(v, 4, static_cast<uint32_t>(w));
    // A negative height marks a top-down picture and survives the cast as two's complement: -2 is
    // stored as FE FF FF FF.
    Put32(v, 8, static_cast<uint32_t>(h));
    v[12] = 1;
    v[14] = static_cast<uint8_t>(bits);
    Put32(v, 16, compression);
    Put32(v, 32, coloursUsed);
    return v;
}

}  // namespace bmptest
