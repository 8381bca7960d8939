/*
 * Applies gamma through a 256-entry lookup table, counts gray levels, and replaces an image by its
 * edge strength. The histogram and the edge detector share one row converter that brings a row
 * down to 8-bit gray, except that the histogram counts 1-bit rows directly. Gamma correction works
 * in place on 24-bit pixels. Null and empty bitmaps are left alone.
 */
#include "processing/core/IEGammaEdges.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "platform/core/Errors.h"

namespace {

inline uint8_t GrayOf(const TRGB& c)
{
    // The integer division truncates: pure red (255) with weight 30 gives 7650 / 100 = 76.
    return static_cast<uint8_t>(
        std::clamp((c.r * IEGrayWeights[0] + c.g * IEGrayWeights[1] + c.b * IEGrayWeights[2]) / 100, 0, 255));
}

// Gray levels of row y of any format.
void GrayRow(TIEBitmap* b, int32_t y, std::vector<TRGB>& rgb, uint8_t* out)
{
    const int32_t w = b->Width();
    const auto* row = static_cast<const uint8_t*>(b->Scanline(y));
    // Gray and float rows are converted directly; the rest go through RGB, using a scratch buffer
    // that the caller keeps from row to row.
    switch (b->PixelFormat()) {
    case ie8gray: std::memcpy(out, row, static_cast<size_t>(w)); return;
    case ie16gray:
        for (int32_t x = 0; x < w; ++x)
            out[x] = static_cast<uint8_t>(reinterpret_cast<const uint16_t*>(row)[x] >> 8);
        return;
    case ie32f:
        // Clamping before scaling keeps the cast within a byte; the cast truncates, so 0.5 becomes
        // 127.
        for (int32_t x = 0; x < w; ++x)
            out[x] = static_cast<uint8_t>(std::clamp(reinterpret_cast<const float*>(row)[x], 0.0f, 1.0f) * 255);
        return;
    default: break;
    }
    rgb.resize(static_cast<size_t>(w));
    IEGetRowAsRGB(b, y, rgb.data());
    for (int32_t x = 0; x < w; ++x)
        out[x] = GrayOf(rgb[static_cast<size_t>(x)]);
}

}  // namespace

void IEGammaTable(double Gamma, uint8_t (&Table)[256])
{
    for (int32_t i = 0; i < 256; ++i) {
        // Written as a negation so that a NaN gamma also gives the identity table.
        if (!(Gamma > 0)) {
            Table[i] = static_cast<uint8_t>(i);
            continue;
        }
        // For gamma 2, level 64 gives 255 * sqrt(64 / 255) = 127.75, stored as 128.
        const double v = std::nearbyint(255 * std::pow(i / 255.0, 1 / Gamma));
        Table[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
}

void IEGammaCorrect(TIEBitmap* Bitmap, int32_t Channels, void* Sender, const TIEProgressEvent& OnProgress,
                    double Gamma)
{
    if (Bitmap == nullptr || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24BGR)
        return;
    uint8_t table[256];
    IEGammaTable(Gamma, table);
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    // The bits combine: 5 maps red and blue and leaves green as it is.
    const bool red = (Channels & 1) != 0, green = (Channels & 2) != 0, blue = (Channels & 4) != 0;
    for (int32_t y = 0; y < h; ++y) {
        auto* p = static_cast<uint8_t*>(Bitmap->Scanline(y));
        for (int32_t x = 0; x < w; ++x, p += 3) {
            if (blue)
                p[0] = table[p[0]];
            if (green)
                p[1] = table[p[1]];
            if (red)
                p[2] = table[p[2]];
        }
        if (OnProgress)
            OnProgress(Sender, static_cast<int32_t>((y + 1) * 100 / std::max(h - 1 + 0.5, 1.0)));
    }
}

void IEGrayHistogram(TIEBitmap* Bitmap, uint32_t (&Histogram)[256])
{
    // Cleared before the bitmap is checked, so a null or empty bitmap yields all zeros.
    std::fill(std::begin(Histogram), std::end(Histogram), 0u);
    if (Bitmap == nullptr || Bitmap->IsEmpty())
        return;
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    std::vector<TRGB> rgb;
    std::vector<uint8_t> gray(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        if (Bitmap->PixelFormat() == ie1bit) {
            const auto* row = static_cast<const uint8_t*>(Bitmap->Scanline(y));
            // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 5.
            for (int32_t x = 0; x < w; ++x)
                ++Histogram[(row[x >> 3] >> (7 - (x & 7))) & 1];
            continue;
        }
        GrayRow(Bitmap, y, rgb, gray.data());
        for (int32_t x = 0; x < w; ++x)
            ++Histogram[gray[static_cast<size_t>(x)]];
    }
}

void IEEdgeDetect(TIEBitmap* Bitmap, void* Sender, const TIEProgressEvent& OnProgress)
{
    if (Bitmap == nullptr || Bitmap->IsEmpty())
        return;
    CoreGuard("edge detect", [&] {
        const int32_t w = Bitmap->Width(), h = Bitmap->Height();
        // All gray levels are copied out first, because the bitmap is reallocated below and each
        // result needs its unmodified neighbours.
        std::vector<uint8_t> gray(static_cast<size_t>(w) * h);
        std::vector<TRGB> rgb;
        for (int32_t y = 0; y < h; ++y)
            GrayRow(Bitmap, y, rgb, gray.data() + static_cast<size_t>(y) * w);
        const bool wide = Bitmap->Location() == ieTBitmap;
        if (!Bitmap->Allocate(w, h, wide ? ie24BGR : ie8gray))
            return;
        // The loops below skip the outermost rows and columns, so this fill supplies the zero
        // border, and the whole result when a side is under 3 pixels.
        Bitmap->Fill(0);
        const int32_t ch = wide ? 3 : 1;
        auto g = [&](int32_t x, int32_t y) { return int32_t(gray[static_cast<size_t>(y) * w + x]); };
        for (int32_t y = 1; y < h - 1; ++y) {
            auto* d = static_cast<uint8_t*>(Bitmap->Scanline(y));
            for (int32_t x = 1; x < w - 1; ++x) {
                // With 0 in the left and middle columns and 255 in the right one, gx is 4 * 255 =
                // 1020 and gy is 0, which gives 1020 / 4 = 255.
                const int32_t gx = (g(x + 1, y - 1) + 2 * g(x + 1, y) + g(x + 1, y + 1)) -
                                   (g(x - 1, y - 1) + 2 * g(x - 1, y) + g(x - 1, y + 1));
                const int32_t gy = (g(x - 1, y + 1) + 2 * g(x, y + 1) + g(x + 1, y + 1)) -
                                   (g(x - 1, y - 1) + 2 * g(x, y - 1) + g(x + 1, y - 1));
                // A corner can exceed the byte range: gx = gy = 765 gives about 270, hence the cap
                // at 255.
                const auto v = static_cast<uint8_t>(
                    std::min(255, static_cast<int32_t>(std::sqrt(double(gx * gx + gy * gy)) / 4)));
                std::memset(d + static_cast<size_t>(x) * ch, v, static_cast<size_t>(ch));
            }
            if (OnProgress)
                OnProgress(Sender, static_cast<int32_t>(double(y) / h * 100));
        }
    });
}
