/*
 * Changes or measures the colours of bitmaps, mostly within a rectangle: contrast, gray, negative,
 * averages, histogram, colour count and a combined adjustment. The rectangle is first cut to the
 * bitmap; the in-place operations then go through ForRows, which spreads rows over the worker pool
 * or keeps them in order. IEApplyColorAdjust builds on the contrast factor, the gamma table and
 * the average of the other functions, in one pass or two. The far corner is exclusive except
 * there, where x2 and y2 are included.
 */
#include "processing/core/ColorOperations.h"

#include "imaging/HslColor.h"
#include "imaging/IENumeric.h"
#include "imaging/NumberHelpers.h"
#include "imaging/RowConversion.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIEThreadPool.h"
#include "platform/core/Errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLINDER_GRAY_SSSE3 1
#endif

namespace {

struct TRect {
    int32_t x1, y1, x2, y2;  // exclusive ends
    bool Empty() const { return x1 >= x2 || y1 >= y2; }
};

// Does not sort the corners, so a reversed rectangle, or one wholly outside the bitmap, comes out
// Empty. With a width of 100, x1 = -5 and x2 = 120 become 0 and 100.
TRect ClampRect(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    TRect r{std::max(0, x1), std::max(0, y1), std::min(bitmap->Width(), x2), std::min(bitmap->Height(), y2)};
    return r;
}

// Runs rows first..last-1 through body, in bands on the worker pool when that cannot change the
// result: no progress to report in row order and rows that stay mapped (not in a temporary file).
template <class TBody>
void ForRows(TIEBitmap* bitmap, int32_t first, int32_t last, const TIEProgressEvent& onProgress, void* sender,
             TBody&& body)
{
    const int32_t rows = last - first;
    if (rows <= 0)
        return;
    if (onProgress || bitmap->Location() == ieTempFile) {
        const double step = 100.0 / (double(last - 1 - first) + 0.5);
        for (int32_t y = first; y < last; ++y) {
            body(y);
            if (onProgress)
                onProgress(sender, int32_t((y - first + 1) * step));
        }
        return;
    }
    // Bands count from 0, so first is added back. Bodies may run at the same time here: a body may
    // write only to its own row.
    IERunBands(rows, [&](int32_t f, int32_t n) {
        for (int32_t y = first + f; y < first + f + n; ++y)
            body(y);
    });
}

// Scales the distance of v from centre by a fixed-point factor, where 65536 means no change. For v
// = 100, centre = 128 and factor = 131072 the distance -28 becomes -56 and the result 72. The
// product is taken in 64 bits because a large factor would overflow 32.
inline uint8_t ContrastChannel(int32_t v, int32_t centre, int32_t factor)
{
    return uint8_t(IEClampByte(centre + int32_t((int64_t(v - centre) * factor) / 65536)));
}

#ifdef PLINDER_GRAY_SSSE3
// Gray of 16 pixels at a time with the weights in 16-bit lanes; the same integers as the scalar
// loop (sum * 41944 >> 22 equals sum div 100 below 25501). Returns the pixels done.
__attribute__((target("ssse3"))) int32_t GrayRowSsse3(uint8_t* p, int32_t n, int32_t wr, int32_t wg, int32_t wb)
{
    // Masks that pull one channel out of 48 interleaved bytes. Pixel j has channel c at byte 3 * j
    // + c: for c = 0, pixel 5 is byte 15 of the first vector and pixel 6 is byte 2 of the second.
    alignas(16) static const auto masks = [] {
        std::array<std::array<std::array<int8_t, 16>, 3>, 3> m{};  // [channel][source vector][byte]
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 3; ++v)
                for (int j = 0; j < 16; ++j) {
                    const int at = 3 * j + c - 16 * v;
                    // An index with its high bit set makes the shuffle write zero, so the three
                    // partial results can be joined with OR.
                    m[size_t(c)][size_t(v)][size_t(j)] = at >= 0 && at < 16 ? int8_t(at) : int8_t(-128);
                }
        return m;
    }();
    // The way back: output byte 16 * k + j belongs to pixel (16 * k + j) / 3, which repeats a gray
    // three times.
    alignas(16) static const auto spread = [] {
        std::array<std::array<int8_t, 16>, 3> m{};
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 16; ++j)
                m[size_t(k)][size_t(j)] = int8_t((16 * k + j) / 3);
        return m;
    }();
    const __m128i zero = _mm_setzero_si128();
    // The weights must be non-negative and sum to at most 100, so that a sum, at most 25500, fits
    // an unsigned 16-bit lane; the caller tests this.
    const __m128i mr = _mm_set1_epi16(int16_t(wr)), mg = _mm_set1_epi16(int16_t(wg)), mb = _mm_set1_epi16(int16_t(wb));
    const __m128i magic = _mm_set1_epi16(int16_t(uint16_t(41944)));
    auto mask = [&](int c, int v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(masks[size_t(c)][size_t(v)].data())); };
    int32_t done = 0;
    for (; done + 16 <= n; done += 16, p += 48) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        __m128i ch[3];
        for (int c = 0; c < 3; ++c)
            ch[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, mask(c, 0)), _mm_shuffle_epi8(a1, mask(c, 1))),
                                 _mm_shuffle_epi8(a2, mask(c, 2)));
        // Handles eight of the 16 pixels. The high half of the product is a shift by 16, and 6
        // more make the 22 that divide by 100: a sum of 25500 gives 255.
        auto half = [&](auto unpack) {
            const __m128i sum = _mm_add_epi16(
                _mm_add_epi16(_mm_mullo_epi16(unpack(ch[2], zero), mr), _mm_mullo_epi16(unpack(ch[1], zero), mg)),
                _mm_mullo_epi16(unpack(ch[0], zero), mb));
            return _mm_srli_epi16(_mm_mulhi_epu16(sum, magic), 6);
        };
        const __m128i g = _mm_packus_epi16(half([](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); }),
                                           half([](__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); }));
        for (int k = 0; k < 3; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * k),
                             _mm_shuffle_epi8(g, _mm_load_si128(reinterpret_cast<const __m128i*>(spread[size_t(k)].data()))));
    }
    return done;
}

// GrayRowSsse3 is built for SSSE3 by its own attribute, whatever the rest is built for, so it may
// run only after this test.
bool HaveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

}  // namespace

// Upwards the factor grows linearly: 60 gives 131072, twice the distance. Downwards it follows a
// square root, so small amounts already show: -100 gives 1 - 10 / 30, or 43690.
int32_t IEContrastFactor(int32_t amount)
{
    if (amount < 0)
        return int32_t(std::trunc((1.0 - std::sqrt(double(-amount)) / 30.0) * 65536.0));
    return int32_t(std::trunc((double(amount) / 60.0 + 1.0) * 65536.0));
}

void IEContrastRect(TIEBitmap* bitmap, int32_t amount, int32_t centreR, int32_t centreG, int32_t centreB, int32_t x1,
                    int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& onProgress, void* sender)
{
    if (!bitmap || bitmap->PixelFormat() != ie24BGR)
        return;
    const TRect r = ClampRect(bitmap, x1, y1, x2, y2);
    if (r.Empty())
        return;
    const int32_t f = IEContrastFactor(amount);
    // Per-channel tables: the arithmetic above, done once per level.
    uint8_t tr[256], tg[256], tb[256];
    // A result depends only on the level and the channel's centre, so 256 entries per channel are
    // enough, and parallel rows only read them.
    for (int32_t v = 0; v < 256; ++v) {
        tr[v] = ContrastChannel(v, centreR, f);
        tg[v] = ContrastChannel(v, centreG, f);
        tb[v] = ContrastChannel(v, centreB, f);
    }
    ForRows(bitmap, r.y1, r.y2, onProgress, sender, [&](int32_t y) {
        uint8_t* p = static_cast<uint8_t*>(bitmap->Scanline(y)) + size_t(r.x1) * 3;
        for (int32_t x = r.x1; x < r.x2; ++x, p += 3) {
            p[0] = tb[p[0]];
            p[1] = tg[p[1]];
            p[2] = tr[p[2]];
        }
    });
}

void IEConvertToGrayRect(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         const TIEProgressEvent& onProgress, void* sender)
{
    if (!bitmap || bitmap->PixelFormat() != ie24BGR)
        return;
    const TRect r = ClampRect(bitmap, x1, y1, x2, y2);
    if (r.Empty())
        return;
    const int32_t wr = IEGrayWeights[0], wg = IEGrayWeights[1], wb = IEGrayWeights[2];
    // With the usual weights the sum stays below 25501, where x * 5243 >> 19 equals x div 100
    // exactly; that keeps the loop free of divisions. Other weights divide.
    const bool magic = wr >= 0 && wg >= 0 && wb >= 0 && wr + wg + wb <= 100;
    ForRows(bitmap, r.y1, r.y2, onProgress, sender, [&](int32_t y) {
        uint8_t* p = static_cast<uint8_t*>(bitmap->Scanline(y)) + size_t(r.x1) * 3;
        const int32_t n = r.x2 - r.x1;
        if (magic) {
            int32_t i = 0;
#ifdef PLINDER_GRAY_SSSE3
            if (HaveSsse3()) {
                // The scalar loop below takes over at pixel i, with at most 15 pixels left.
                i = GrayRowSsse3(p, n, wr, wg, wb);
                p += size_t(i) * 3;
            }
#endif
            for (; i < n; ++i, p += 3) {
                const uint32_t sum = uint32_t(p[2] * wr + p[1] * wg + p[0] * wb);
                const uint8_t g = uint8_t((sum * 5243u) >> 19);
                p[0] = g;
                p[1] = g;
                p[2] = g;
            }
        } else {
            for (int32_t i = 0; i < n; ++i, p += 3) {
                // These weights may be negative or sum to more than 100, so the quotient can leave
                // the byte range.
                const uint8_t g = uint8_t(IEClampByte((p[2] * wr + p[1] * wg + p[0] * wb) / 100));
                p[0] = p[1] = p[2] = g;
            }
        }
    });
}

void IENegativeRect(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    const TIEProgressEvent& onProgress, void* sender)
{
    if (!bitmap)
        return;
    const TIEPixelFormat fmt = bitmap->PixelFormat();
    // The palette is complemented and the indexes stay, so the change shows wherever an entry is
    // used, whatever the rectangle, and no progress is reported.
    if (fmt == ie8pal) {
        for (int32_t i = 0; i < bitmap->PaletteLength(); ++i) {
            TRGB c;
            bitmap->GetPalette(i, c);
            bitmap->SetPalette(i, TRGB{uint8_t(255 - c.b), uint8_t(255 - c.g), uint8_t(255 - c.r)});
        }
        return;
    }
    const TRect r = ClampRect(bitmap, x1, y1, x2, y2);
    if (r.Empty())
        return;
    switch (fmt) {
    case ie1bit:
        ForRows(bitmap, r.y1, r.y2, onProgress, sender, [&](int32_t y) {
            uint8_t* row = static_cast<uint8_t*>(bitmap->Scanline(y));
            // Pixels lie highest bit first: x = 10 is bit 0x20 of byte 1. Flipping single bits
            // spares neighbours outside the rectangle that share a byte with it.
            for (int32_t x = r.x1; x < r.x2; ++x)
                row[x >> 3] ^= uint8_t(0x80u >> (x & 7));
        });
        break;
    case ie8gray:
    case ie24BGR: {
        const int32_t bpp = fmt == ie24BGR ? 3 : 1;
        ForRows(bitmap, r.y1, r.y2, onProgress, sender, [&](int32_t y) {
            uint8_t* p = static_cast<uint8_t*>(bitmap->Scanline(y)) + size_t(r.x1) * bpp;
            const size_t n = size_t(r.x2 - r.x1) * bpp;
            // Eight bytes at a time: the complement does not care where pixels start.
            size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                uint64_t v;
                std::memcpy(&v, p + i, 8);
                v = ~v;
                std::memcpy(p + i, &v, 8);
            }
            for (; i < n; ++i)
                p[i] = uint8_t(~p[i]);
        });
        break;
    }
    case ie16gray:
    case ieRGB48: {
        const int32_t spp = fmt == ieRGB48 ? 3 : 1;
        ForRows(bitmap, r.y1, r.y2, onProgress, sender, [&](int32_t y) {
            uint16_t* p = static_cast<uint16_t*>(bitmap->Scanline(y)) + size_t(r.x1) * spp;
            const size_t n = size_t(r.x2 - r.x1) * spp;
            for (size_t i = 0; i < n; ++i)
                p[i] = uint16_t(65535 - p[i]);
        });
        break;
    }
    case ie32f:
        ForRows(bitmap, r.y1, r.y2, onProgress, sender, [&](int32_t y) {
            // Full scale is 1.0, and values outside it are not clamped: 1.5 becomes -0.5.
            float* p = static_cast<float*>(bitmap->Scanline(y));
            for (int32_t x = r.x1; x < r.x2; ++x)
                p[x] = 1.0f - p[x];
        });
        break;
    case ieCMYK:
        ForRows(bitmap, r.y1, r.y2, onProgress, sender, [&](int32_t y) {
            uint32_t* p = static_cast<uint32_t*>(bitmap->Scanline(y));
            for (int32_t x = r.x1; x < r.x2; ++x) {
                TRGB c;
                IEPremultipliedToRGB(p[x], c);
                // Packed blue-low, which is the order the conversion back reads.
                const uint32_t colour = uint32_t(255 - c.b) | uint32_t(255 - c.g) << 8 | uint32_t(255 - c.r) << 16;
                p[x] = IERGBToPremultiplied(colour);
            }
        });
        break;
    default:
        break;
    }
}

// Takes hue in degrees, sat and val from 0 to 99. Hue 30 with sat and val 99 lies in sector 0 with
// f = 30, giving 99, 50, 0, which scale to 255, 129, 0.
void IEHSV2RGB(TRGB& triple, int32_t hue, int32_t sat, int32_t val)
{
    if (hue < 0)
        hue += 360;
    else if (hue > 359)
        hue -= 360;
    sat = std::clamp(sat, 0, 99);
    val = std::clamp(val, 0, 99);
    int32_t r, g, b;
    if (sat == 0) {
        r = g = b = val;
    } else {
        // A hue of 720 gets here as 360, since only one turn was taken off; left so, it would fall
        // into the last sector.
        if (hue == 360)
            hue = 0;
        const int32_t f = hue % 60;
        const int32_t sector = hue / 60;
        // p is the low channel, q falls and t rises across the sector; 5940 is 99 * 60, the ranges
        // of sat and f multiplied.
        const int32_t p = val - sat * val / 99;
        const int32_t q = val - sat * val * f / 5940;
        const int32_t t = val - sat * val * (60 - f) / 5940;
        switch (sector) {
        case 0: r = val, g = t, b = p; break;
        case 1: r = q, g = val, b = p; break;
        case 2: r = p, g = val, b = t; break;
        case 3: r = p, g = q, b = val; break;
        case 4: r = t, g = p, b = val; break;
        default: r = val, g = p, b = q; break;
        }
    }
    auto scale = [](int32_t x) { return uint8_t(IEClampByte(IERoundEven(double(x) / 99.0 * 255.0))); };
    triple = TRGB{scale(b), scale(g), scale(r)};
}

// A gamma above 1 brightens the middle levels. With gamma 2, level 64 gives 255 * sqrt(64 / 255),
// about 127.75, which rounds to 128.
void IEBuildGammaTable(double gamma, uint8_t table[256])
{
    for (int32_t i = 0; i < 256; ++i)
        table[i] = uint8_t(IEClampByte(IERoundEven(255.0 * IEPower(i / 255.0, 1.0 / gamma))));
}

namespace {

// Sums of one row's channels as 0..255 values, after the format's rule.
void RowSums(TIEBitmap* bitmap, int32_t y, int64_t& sr, int64_t& sg, int64_t& sb)
{
    const int32_t w = bitmap->Width();
    sr = sg = sb = 0;
    const void* row = bitmap->Scanline(y);
    switch (bitmap->PixelFormat()) {
    case ie1bit: {
        const uint8_t* p = static_cast<const uint8_t*>(row);
        int64_t n = 0;
        for (int32_t x = 0; x < w; ++x)
            n += (p[x >> 3] >> (7 - (x & 7))) & 1;
        sr = sg = sb = n * 255;
        break;
    }
    case ie8pal: {
        const uint8_t* p = static_cast<const uint8_t*>(row);
        for (int32_t x = 0; x < w; ++x) {
            TRGB c;
            bitmap->GetPalette(p[x], c);
            sr += c.r, sg += c.g, sb += c.b;
        }
        break;
    }
    case ie8gray: {
        const uint8_t* p = static_cast<const uint8_t*>(row);
        for (int32_t x = 0; x < w; ++x)
            sr += p[x];
        sg = sb = sr;
        break;
    }
    case ie16gray: {
        const uint16_t* p = static_cast<const uint16_t*>(row);
        for (int32_t x = 0; x < w; ++x)
            sr += p[x];
        sg = sb = sr;
        break;
    }
    case ie24BGR: {
        const uint8_t* p = static_cast<const uint8_t*>(row);
        for (int32_t x = 0; x < w; ++x, p += 3)
            sb += p[0], sg += p[1], sr += p[2];
        break;
    }
    case ie32f: {
        const float* p = static_cast<const float*>(row);
        for (int32_t x = 0; x < w; ++x)
            sr += int64_t(std::trunc(double(p[x]) * 255.0));
        sg = sb = sr;
        break;
    }
    case ieCMYK: {
        const uint32_t* p = static_cast<const uint32_t*>(row);
        for (int32_t x = 0; x < w; ++x) {
            TRGB c;
            IEPremultipliedToRGB(p[x], c);
            sr += c.r, sg += c.g, sb += c.b;
        }
        break;
    }
    case ieRGB48: {
        const uint16_t* p = static_cast<const uint16_t*>(row);
        for (int32_t x = 0; x < w; ++x, p += 3) {
            // Red comes first in this format, unlike ie24BGR. Samples are scaled one by one and
            // truncated: 32768 gives 127.
            sr += int64_t(p[0]) * 255 / 65535;
            sg += int64_t(p[1]) * 255 / 65535;
            sb += int64_t(p[2]) * 255 / 65535;
        }
        break;
    }
    default:
        break;
    }
}

// Averages the averages of rows 0, step, 2 * step and so on; step must be at least 1 or the loop
// would not end. The divisions truncate, so the result can lie a little under the true mean. An
// empty bitmap gives 0 and never reaches the divisions.
void AverageOverRows(TIEBitmap* bitmap, int32_t step, int32_t& r, int32_t& g, int32_t& b)
{
    r = g = b = 0;
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    if (w <= 0 || h <= 0)
        return;
    int64_t tr = 0, tg = 0, tb = 0, rows = 0;
    for (int32_t y = 0; y < h; y += step, ++rows) {
        int64_t sr, sg, sb;
        RowSums(bitmap, y, sr, sg, sb);
        tr += sr / w, tg += sg / w, tb += sb / w;
    }
    r = int32_t(tr / rows), g = int32_t(tg / rows), b = int32_t(tb / rows);
}

}  // namespace

void IEGetAverageRGB(TIEBitmap* bitmap, int32_t& r, int32_t& g, int32_t& b)
{
    r = g = b = 0;
    if (bitmap)
        AverageOverRows(bitmap, 1, r, g, b);
}

// Samples rows instead of reading them all: a height of 1000 gives a step of 9 and 112 rows read.
// A null bitmap or an exception gives the middle gray 128.
void IEGetAverageRGBFast(TIEBitmap* bitmap, int32_t& r, int32_t& g, int32_t& b)
{
    r = g = b = 128;
    if (!bitmap)
        return;
    try {
        const int32_t step = (bitmap->Height() - 1) / 100;
        AverageOverRows(bitmap, std::max(1, step), r, g, b);
    } catch (const std::exception&) {
        r = g = b = 128;
    }
}

// Counts the levels of sampled rows at full width. For a null bitmap or another format hist keeps
// its old content.
void IECalcHistogram(TIEBitmap* bitmap, TIEHistogram& hist, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     TIEMask* mask, bool fine)
{
    if (!bitmap || bitmap->PixelFormat() != ie24BGR)
        return;
    hist.fill(TIEHistogramEntry{});
    const TRect r = ClampRect(bitmap, x1, y1, x2, y2);
    // The step follows the height passed in, before clamping: 2400 rows give 4, or 2 when fine.
    // Counts are then of sampled pixels, not of the whole rectangle.
    const int32_t step = std::max(1, (y2 - y1) / (fine ? 1000 : 500));
    const bool useMask = mask && !mask->IsEmpty();
    // Starts at the unclamped y1, so the choice of rows does not depend on how much of the
    // rectangle lies outside the bitmap.
    for (int32_t y = y1; y < y2; y += step) {
        if (y < r.y1 || y >= r.y2)
            continue;
        const uint8_t* p = static_cast<const uint8_t*>(bitmap->Scanline(y)) + size_t(r.x1) * 3;
        for (int32_t x = r.x1; x < r.x2; ++x, p += 3) {
            if (useMask && !mask->IsPointInside(x, y))
                continue;
            const int32_t B = p[0], G = p[1], R = p[2];
            ++hist[R].Red;
            ++hist[G].Green;
            ++hist[B].Blue;
            // The weights sum to 256, so white gives exactly 255 and the index stays inside the
            // table.
            ++hist[(77 * R + 150 * G + 29 * B) >> 8].Gray;
        }
    }
    for (auto& e : hist)
        e.Sum = e.Red + e.Green + e.Blue;
}

int32_t IECountColorsRect(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!bitmap || bitmap->PixelFormat() != ie24BGR)
        return 0;
    const TRect r = ClampRect(bitmap, x1, y1, x2, y2);
    if (r.Empty())
        return 0;
    // One bit per possible colour: 2 MB, and no worse than a hash table on photographs.
    std::vector<uint64_t> seen(size_t(1) << 18, 0);
    int32_t count = 0;
    for (int32_t y = r.y1; y < r.y2; ++y) {
        const uint8_t* p = static_cast<const uint8_t*>(bitmap->Scanline(y)) + size_t(r.x1) * 3;
        for (int32_t x = r.x1; x < r.x2; ++x, p += 3) {
            const uint32_t key = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            // The upper 18 bits of the colour choose the word and the lower 6 the bit: colour 65
            // is bit 1 of word 1. A bit already set means a repeat, which is not counted.
            uint64_t& word = seen[key >> 6];
            const uint64_t bit = uint64_t(1) << (key & 63);
            if (!(word & bit)) {
                word |= bit;
                ++count;
            }
        }
    }
    return count;
}

namespace {

// The settings of one IEApplyColorAdjust call, worked out once before the pixel loop. The flags
// tell which steps run; the defaults change nothing.
struct TAdjust {
    int32_t dR = 0, dG = 0, dB = 0;
    bool offsets = false;
    bool contrast = false;
    int32_t factor = 65536;
    int32_t cR = 0, cG = 0, cB = 0;
    bool saturation = false;
    double S = 1;
    bool hue = false;
    double h = 0;
    bool gamma = false;
    uint8_t table[256]{};
};

// Kept apart from ApplyRest because a contrast centre taken from the picture has to be measured
// after the offsets and before the contrast.
inline void ApplyOffsets(const TAdjust& a, uint8_t* p)
{
    p[0] = uint8_t(IEClampByte(p[0] + a.dB));
    p[1] = uint8_t(IEClampByte(p[1] + a.dG));
    p[2] = uint8_t(IEClampByte(p[2] + a.dR));
}

// The order is fixed: a step works on the 8-bit result of the one before, so swapping two steps
// changes the picture.
inline void ApplyRest(const TAdjust& a, uint8_t* p)
{
    int32_t B = p[0], G = p[1], R = p[2];
    if (a.contrast) {
        R = ContrastChannel(R, a.cR, a.factor);
        G = ContrastChannel(G, a.cG, a.factor);
        B = ContrastChannel(B, a.cB, a.factor);
    }
    if (a.saturation) {
        const double Y = 0.3 * R + 0.59 * G + 0.11 * B;
        // dr, dg and db are the distances of the channels from the gray Y, written out (0.7 is 1 -
        // 0.3), and S scales them. For 200, 100, 50 Y is 124.5, and S = 0.5 gives 162, 112, 87.
        const double dr = 0.7 * R - 0.59 * G - 0.11 * B;
        const double dg = -0.3 * R + 0.41 * G - 0.11 * B;
        const double db = -0.3 * R - 0.59 * G + 0.89 * B;
        R = IEClampByte(IERoundEven(dr * a.S + Y));
        G = IEClampByte(IERoundEven(dg * a.S + Y));
        B = IEClampByte(IERoundEven(db * a.S + Y));
    }
    if (a.hue) {
        double hh, ss, ll;
        IERGB2HSL(hh, ss, ll, R << 16 | G << 8 | B);
        TRGB c;
        IEHSL2RGB(c, hh + a.h, ss, ll);
        R = c.r, G = c.g, B = c.b;
    }
    if (a.gamma) {
        R = a.table[R], G = a.table[G], B = a.table[B];
    }
    p[0] = uint8_t(B), p[1] = uint8_t(G), p[2] = uint8_t(R);
}

}  // namespace

// Adjusts source into dest, which may be the same bitmap. An exception is traced and not passed
// on; rows already written stay.
void IEApplyColorAdjust(TIEBitmap* source, TIEBitmap* dest, TIEColorAdjustParams params, int32_t x1, int32_t y1,
                        int32_t x2, int32_t y2, const volatile uint8_t* abortFlag)
{
    try {
        if (!source || !dest || source->PixelFormat() != ie24BGR || dest->PixelFormat() != ie24BGR)
            return;
        x1 = std::max(0, x1), y1 = std::max(0, y1);
        // Limited to the last column both bitmaps have: x2 = 500 with a width of 300 becomes 299.
        x2 = std::min({x2, dest->Width() - 1, source->Width() - 1});
        y2 = std::min({y2, dest->Height() - 1, source->Height() - 1});
        if (x1 > x2 || y1 > y2)
            return;
        TAdjust a;
        // Brightness is an offset common to the three channels. An offset of 255 either way
        // already saturates a channel, so more would change nothing.
        a.dR = std::clamp(params.Brightness + params.RedOffset, -255, 255);
        a.dG = std::clamp(params.Brightness + params.GreenOffset, -255, 255);
        a.dB = std::clamp(params.Brightness + params.BlueOffset, -255, 255);
        a.offsets = a.dR != 0 || a.dG != 0 || a.dB != 0;
        a.contrast = params.Contrast != 0;
        const bool centreFromImage = params.CentreRed == -1 && params.CentreGreen == -1 && params.CentreBlue == -1;
        if (a.contrast) {
            a.factor = IEContrastFactor(params.Contrast);
            // Contrast meets pixels that already carry the offsets, so a given centre moves with
            // them: 128 with an offset of 20 becomes 148.
            if (!centreFromImage) {
                // A partly given centre counts its missing parts as 0.
                a.cR = IEClampByte(std::max(0, params.CentreRed) + a.dR);
                a.cG = IEClampByte(std::max(0, params.CentreGreen) + a.dG);
                a.cB = IEClampByte(std::max(0, params.CentreBlue) + a.dB);
            }
        }
        a.saturation = params.Saturation != 0;
        a.S = (params.Saturation + 100) / 100.0;
        a.hue = params.Hue != 0;
        a.h = params.Hue / 360.0;
        a.gamma = params.Gamma != 1.0;
        if (a.gamma)
            IEBuildGammaTable(params.Gamma, a.table);
        const bool rest = a.contrast || a.saturation || a.hue || a.gamma;
        const int32_t bytes = (x2 - x1 + 1) * 3;
        if (!a.offsets && !rest) {
            if (source != dest)
                for (int32_t y = y1; y <= y2; ++y) {
                    std::vector<uint8_t> tmp(static_cast<uint8_t*>(source->Scanline(y)) + size_t(x1) * 3,
                                             static_cast<uint8_t*>(source->Scanline(y)) + size_t(x1) * 3 + bytes);
                    std::memcpy(static_cast<uint8_t*>(dest->Scanline(y)) + size_t(x1) * 3, tmp.data(), size_t(bytes));
                }
            return;
        }
        const bool excl = !(params.ExcludedX1 == -1 && params.ExcludedY1 == -1 && params.ExcludedX2 == -1 &&
                            params.ExcludedY2 == -1);
        auto excluded = [&](int32_t x, int32_t y) {
            return excl && x >= params.ExcludedX1 && x <= params.ExcludedX2 && y >= params.ExcludedY1 &&
                   y <= params.ExcludedY2;
        };
        const bool twoPass = a.contrast && centreFromImage;
        std::vector<uint8_t> row(static_cast<size_t>(bytes));
        // Rows go through a private copy: source and dest may be the same bitmap, and a file-held
        // bitmap maps one row at a time.
        auto pass = [&](TIEBitmap* from, bool offsets, bool others) -> bool {
            for (int32_t y = y1; y <= y2; ++y) {
                std::memcpy(row.data(), static_cast<uint8_t*>(from->Scanline(y)) + size_t(x1) * 3, size_t(bytes));
                uint8_t* out = static_cast<uint8_t*>(dest->Scanline(y)) + size_t(x1) * 3;
                for (int32_t x = x1; x <= x2; ++x) {
                    // An excluded pixel is not written: dest keeps what it had there, which need
                    // not be source's pixel when the bitmaps differ.
                    if (excluded(x, y))
                        continue;
                    uint8_t* p = row.data() + size_t(x - x1) * 3;
                    if (offsets)
                        ApplyOffsets(a, p);
                    if (others)
                        ApplyRest(a, p);
                    std::memcpy(out + size_t(x - x1) * 3, p, 3);
                }
                // Looked at once per row, after the row is written. An abort keeps the rows done
                // so far and, in the first of two passes, stops the second from running.
                if (abortFlag && *abortFlag)
                    return false;
            }
            return true;
        };
        if (!twoPass) {
            pass(source, a.offsets, rest);
            return;
        }
        // The first pass is needed even without offsets: it then copies source into dest, which
        // the average and the second pass read.
        if (!pass(source, a.offsets, false))
            return;
        // The average covers the whole of dest, not only the rectangle, and must be set before the
        // second pass uses it as centre.
        IEGetAverageRGB(dest, a.cR, a.cG, a.cB);
        pass(dest, false, true);
    } catch (const std::exception& e) {
        CoreTrace("colour operation", e.what());
    }
}

#undef PLINDER_GRAY_SSSE3
