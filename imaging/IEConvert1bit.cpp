/*
 * Turns 24-bit and other images into 1-bit ones, by a luminance threshold or an ordered dither,
 * and converts single pixel rows between bit depths. The two in-place conversions build a separate
 * 1-bit image row by row, then swap it in while carrying the alpha channel over, so a failed
 * allocation leaves the bitmap as it was. The threshold path reads the source twice when it must
 * choose the threshold itself: once for the statistics, once to write bits. The palette search and
 * the row converter share no state with the image functions and work on plain buffers.
 */
#include "imaging/IEConvert1bit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/IEBitRoutines.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEIOProgress.h"
#include "imaging/TIEQuantizer.h"

// The extern declaration in the header gives this const array external linkage; without that
// include it would be local to this unit.
const uint8_t IEBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},     {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},  {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},    {63, 31, 55, 23, 61, 29, 53, 21},
};

namespace {

// The weights add up to 100, so the result stays within 0 to 255 and can index a 256-entry
// histogram directly.
inline int32_t Luminance(const TRGB& c) { return (21 * c.r + 71 * c.g + 8 * c.b) / 100; }

// Percent of rows finished, computed in 64 bits so that tall images do not overflow: row 49 of 200
// reports 25.
void ReportRow(TIEIOProgress* progress, int32_t row, int32_t height)
{
    if (progress && progress->HasHandler())
        progress->Report(int32_t(int64_t(row + 1) * 100 / std::max(height, 1)));
}

// The threshold that maximises the sum of the entropies of the two classes of the histogram
// (below it, and at or above it).
int32_t EntropyThreshold(const std::vector<int64_t>& hist)
{
    double total = 0;
    for (int64_t h : hist)
        total += double(h);
    // An empty histogram has no shares to compute, so the middle of the scale is returned.
    if (total <= 0)
        return 128;
    std::vector<double> p(256), cum(256);
    double run = 0;
    for (int i = 0; i < 256; ++i) {
        p[i] = double(hist[size_t(i)]) / total;
        run += p[i];
        // cum[i] is the share of pixels at levels 0 to i, so cum[t - 1] below is the share of the
        // dark class for threshold t.
        cum[i] = run;
    }
    int32_t best = 128;
    double bestScore = -1;
    for (int t = 1; t < 256; ++t) {
        const double pb = cum[t - 1], pw = 1.0 - pb;
        // A split with an empty class has no entropy to compare and would divide by zero. A
        // histogram with a single level skips every split and returns 128.
        if (pb <= 0 || pw <= 0)
            continue;
        double hb = 0, hw = 0;
        for (int i = 0; i < t; ++i)
            if (p[i] > 0)
                hb -= p[i] / pb * std::log(p[i] / pb);
        for (int i = t; i < 256; ++i)
            if (p[i] > 0)
                hw -= p[i] / pw * std::log(p[i] / pw);
        // The strict comparison keeps the lowest of equal thresholds. With half the pixels at 10
        // and half at 200, every t from 11 to 200 scores 0, and 11 is returned.
        if (hb + hw > bestScore) {
            bestScore = hb + hw;
            best = t;
        }
    }
    return best;
}

// Puts a new 1-bit image in place of bitmap's content, keeping its alpha channel.
void ReplaceKeepingAlpha(TIEBitmap* bitmap, TIEBitmap& image)
{
    // The copy must be taken before the move, which replaces the content of bitmap.
    std::unique_ptr<TIEBitmap> alpha;
    if (bitmap->HasAlphaChannel()) {
        alpha = std::make_unique<TIEBitmap>();
        alpha->Assign(bitmap->GetAlphaChannel());
    }
    image.MoveContentTo(bitmap);
    if (alpha)
        bitmap->GetAlphaChannel()->Assign(alpha.get());
}

}  // namespace

void IEThresholdTo1bit(TIEBitmap* source, TIEBitmap* dest, int32_t threshold, TIEIOProgress* progress)
{
    const int32_t w = source->Width(), h = source->Height();
    if (w != dest->Width() || h != dest->Height() || dest->PixelFormat() != ie1bit)
        return;
    if (source->PixelFormat() == ie1bit) {
        const int32_t n = std::min(source->RowLen(), dest->RowLen());
        // Each row passes through a buffer, so the source and dest rows need not be mapped at the
        // same time. The shorter row length limits what is written.
        std::vector<uint8_t> row(size_t(source->RowLen()));
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(row.data(), source->Scanline(y), row.size());
            std::memcpy(dest->Scanline(y), row.data(), size_t(n));
        }
        return;
    }
    std::vector<TRGB> rgb(size_t(std::max(w, 0)));
    if (threshold == -1 || threshold == -2) {
        int64_t sr = 0, sg = 0, sb = 0;
        std::vector<int64_t> hist(256, 0);
        for (int32_t y = 0; y < h; ++y) {
            IEGetRowAsRGB(source, y, rgb.data());
            for (const TRGB& c : rgb) {
                sr += c.r;
                sg += c.g;
                sb += c.b;
                ++hist[size_t(Luminance(c))];
            }
        }
        const auto level = [&hist](int32_t i) { return hist[size_t(i)] > 0; };
        // For a single level both scans stop on it; for an image without pixels they end at 255
        // and 0. Either way darkest >= lightest holds.
        int32_t darkest = 0, lightest = 255;
        while (darkest < 255 && !level(darkest))
            ++darkest;
        while (lightest > 0 && !level(lightest))
            --lightest;
        if (threshold == -1 && darkest >= lightest) {
            // One level only: an average taken from it would call every pixel white, a black
            // page included, so the middle of the scale decides instead.
            threshold = 128;
        } else if (threshold == -1) {
            const int64_t n = std::max<int64_t>(int64_t(w) * h, 1);
            // With levels 30 and 31 an average of 30 is raised to 31, so level 30 turns black and
            // 31 white. An average of 230 is capped to 175.
            TRGB avg{uint8_t(sb / n), uint8_t(sg / n), uint8_t(sr / n)};
            // The truncated average of a nearly uniform page can fall to its darkest level; the
            // darkest pixels stay black all the same, unless the page is light enough for the cap.
            threshold = std::min(std::max(Luminance(avg), darkest + 1), 175);
        } else {
            threshold = EntropyThreshold(hist);
        }
    }
    for (int32_t y = 0; y < h; ++y) {
        IEGetRowAsRGB(source, y, rgb.data());
        auto* d = static_cast<uint8_t*>(dest->Scanline(y));
        // Only white pixels are written below, so the clearing makes the others black and leaves
        // the padding bits zero.
        std::memset(d, 0, size_t(dest->RowLen()));
        // Pixel 10 is bit 0x20 of byte 1. A threshold of 0 makes the whole image white, one above
        // 255 makes it black.
        for (int32_t x = 0; x < w; ++x)
            if (Luminance(rgb[size_t(x)]) >= threshold)
                d[x >> 3] |= uint8_t(0x80 >> (x & 7));
        ReportRow(progress, y, h);
    }
}

void IEConvertTo1bitDither(TIEBitmap* bitmap, TIEIOProgress* progress)
{
    if (bitmap->PixelFormat() != ie24BGR)
        return;
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    TIEBitmap out;
    if (!out.Allocate(w, h, ie1bit))
        return;
    std::vector<uint8_t> row(size_t(bitmap->RowLen()));
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(row.data(), bitmap->Scanline(y), row.size());
        auto* d = static_cast<uint8_t*>(out.Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = row.data() + size_t(x) * 3;
            bool white;
            // Near-white skips the matrix: gray / 4 is at most 63 for a gray of 255, which never
            // exceeds the matrix entry 63, so plain paper would show black dots.
            if (p[0] >= 251 && p[1] >= 251 && p[2] >= 251)
                white = true;
            else {
                const int32_t gray = (p[2] * IEGrayWeights[0] + p[1] * IEGrayWeights[1] + p[0] * IEGrayWeights[2]) / 100;
                // A gray of 128 gives 32, which exceeds the 32 entries 0 to 31, so half of each 8
                // x 8 cell turns white. x selects the matrix row and y the entry within it.
                white = IEBayer8[x & 7][y & 7] < gray / 4;
            }
            if (white)
                d[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
        ReportRow(progress, y, h);
    }
    // The swap comes last because the loop still reads its rows from bitmap.
    ReplaceKeepingAlpha(bitmap, out);
}

void IEConvertTo1bitThreshold(TIEBitmap* bitmap, int32_t threshold, TIEIOProgress* progress)
{
    if (bitmap->PixelFormat() != ie24BGR)
        return;
    TIEBitmap out;
    if (!out.Allocate(bitmap->Width(), bitmap->Height(), ie1bit))
        return;
    IEThresholdTo1bit(bitmap, &out, threshold, progress);
    ReplaceKeepingAlpha(bitmap, out);
}

int32_t IEFindNearestColor(const TRGB* palette, int32_t, int32_t count, const TRGB& colour)
{
    int32_t best = 0, bestDist = 0x7FFFFFFF;
    for (int32_t i = 0; i < count; ++i) {
        // The channels are promoted to int, so differences keep their sign, and a sum is at most
        // 765, below the starting distance. An empty palette gives 0.
        const int32_t d = std::abs(palette[i].r - colour.r) + std::abs(palette[i].g - colour.g) +
                          std::abs(palette[i].b - colour.b);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

int32_t IEConvertRowBitDepth(const uint8_t* source, uint8_t* dest, int32_t sourceBits, TIEQuantizer* quantizer,
                             const TRGB* palette, int32_t pixelCount, int32_t destBits)
{
    if (pixelCount <= 0)
        return 0;
    if (sourceBits == destBits) {
        // Rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes. The product is formed in 64
        // bits, and the buffers must not overlap.
        const int32_t bytes = int32_t((int64_t(pixelCount) * sourceBits + 7) / 8);
        std::memcpy(dest, source, size_t(bytes));
        return bytes;
    }
    // Index of pixel x of a 1, 4 or 8-bit row.
    auto indexAt = [&](int32_t x) -> uint8_t {
        switch (sourceBits) {
        case 1: return (source[x >> 3] >> (7 - (x & 7))) & 1;
        case 4: return (x & 1) ? source[x >> 1] & 0x0F : source[x >> 1] >> 4;
        default: return source[x];
        }
    };
    if (sourceBits == 32 && destBits == 24) {
        for (int32_t x = 0; x < pixelCount; ++x)
            std::memcpy(dest + size_t(x) * 3, source + size_t(x) * 4, 3);
        return pixelCount * 3;
    }
    if (sourceBits == 1 || sourceBits == 4 || sourceBits == 8) {
        switch (destBits) {
        case 1:
            if (sourceBits != 8)
                return 0;
            // Cleared first because only bits for non-zero values are set; any non-zero value
            // counts, not just 1.
            std::memset(dest, 0, size_t((pixelCount + 7) / 8));
            for (int32_t x = 0; x < pixelCount; ++x)
                if (source[x])
                    dest[x >> 3] |= uint8_t(0x80 >> (x & 7));
            return (pixelCount + 7) / 8;
        case 4:
            if (sourceBits != 1)
                return 0;
            for (int32_t x = 0; x < pixelCount; ++x)
                dest[x >> 1] |= uint8_t(indexAt(x) << ((x & 1) ? 0 : 4));
            return (pixelCount + 1) / 2;
        case 8:
            // Indices are widened, not scaled: a set bit becomes 1, not 255.
            for (int32_t x = 0; x < pixelCount; ++x)
                dest[x] = indexAt(x);
            return pixelCount;
        case 24:
            if (!palette)
                return 0;
            // The three bytes of TRGB are already in pixel order. The palette needs an entry for
            // each index that occurs in the row.
            for (int32_t x = 0; x < pixelCount; ++x)
                std::memcpy(dest + size_t(x) * 3, &palette[indexAt(x)], 3);
            return pixelCount * 3;
        default:
            return 0;
        }
    }
    // From here on only 24-bit sources remain, and they need a quantizer to choose indices.
    if (sourceBits != 24 || !quantizer)
        return 0;
    auto index = [&](int32_t x) {
        const uint8_t* p = source + size_t(x) * 3;
        return uint8_t(quantizer->MapColor(TRGB{p[0], p[1], p[2]}));
    };
    if (destBits == 8) {
        // The cast relies on TRGB being exactly three bytes, as asserted beside its definition.
        quantizer->MapRow(reinterpret_cast<const TRGB*>(source), dest, pixelCount);
        return pixelCount;
    }
    if (destBits == 4) {
        for (int32_t x = 0; x < pixelCount; ++x) {
            const uint8_t v = index(x) & 0x0F;
            // The even pixel overwrites the whole byte, so dest need not be zeroed here, unlike
            // for 1 to 4-bit. Indices 5 and 9 give 0x50, then 0x59; an odd count leaves the last
            // low nibble zero.
            if (x & 1)
                dest[x >> 1] = uint8_t((dest[x >> 1] & 0xF0) | v);
            else
                dest[x >> 1] = uint8_t(v << 4);
        }
        return (pixelCount + 1) / 2;
    }
    return 0;
}
