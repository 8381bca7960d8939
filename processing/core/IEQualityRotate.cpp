#include "processing/core/IEQualityRotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
#include "imaging/zivuviriv.h"

namespace {

// The source framed by a 3-pixel border of the background, so that samples near the edges
// blend into it.
constexpr int32_t kPad = 3;

struct TRotation {
    int32_t ch = 3;
    int32_t w2 = 0, h2 = 0;  // padded source
    int32_t nw = 0, nh = 0;  // rotated padded image before the border is cut off
    double c = 1, s = 0;
    std::unique_ptr<uint8_t[]> src;  // left uninitialised: every byte is written once
    uint8_t back[3] = {0, 0, 0};
    int32_t mode = 1;
    std::vector<double> colX, colY;  // per destination column: (x - cxd) c + cxs, (x - cxd) s + cys

    const uint8_t* At(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x >= w2 || y >= h2)
            return back;
        return src.get() + (static_cast<size_t>(y) * w2 + x) * ch;
    }
};

inline void CubicWeights(double f, double w[4])
{
    w[0] = -f * (1 - f) * (1 - f);
    w[1] = 1 - 2 * f * f + f * f * f;
    w[2] = f * (1 + f - f * f);
    w[3] = f * f * (f - 1);
}

// Destination rows first..last of the trimmed result (row y of the result is y + kPad of the
// rotated padded image).
void RotateRows(const TRotation& r, uint8_t* const* outRows, int32_t first, int32_t last,
                const TIEProgressEvent& onProgress, void* sender)
{
    const int32_t ch = r.ch;
    const int32_t outW = r.nw - 2 * kPad;
    const double cyd = (r.nh - 1) / 2.0;
    for (int32_t oy = first; oy <= last; ++oy) {
        const int32_t y = oy + kPad;
        const double dy = y - cyd;
        const double rowX = -dy * r.s;
        const double rowY = dy * r.c;
        uint8_t* out = outRows[oy];
        for (int32_t ox = 0; ox < outW; ++ox) {
            const int32_t x = ox + kPad;
            const double sx = r.colX[static_cast<size_t>(x)] + rowX;
            const double sy = r.colY[static_cast<size_t>(x)] + rowY;
            uint8_t* d = out + static_cast<size_t>(ox) * ch;
            // A position whose pixel lies outside the padded image is the background itself.
            if (!(sx > -1 && sy > -1 && sx < r.w2 && sy < r.h2)) {
                std::memcpy(d, r.back, static_cast<size_t>(ch));
                continue;
            }
            const auto x0 = static_cast<int32_t>(sx);
            const auto y0 = static_cast<int32_t>(sy);
            if (r.mode != 2) {
                const double fx = sx - std::floor(sx);
                const double fy = sy - std::floor(sy);
                const uint8_t *p00, *p10, *p01, *p11;
                if (x0 >= 0 && y0 >= 0 && x0 + 1 < r.w2 && y0 + 1 < r.h2) {
                    p00 = r.src.get() + (static_cast<size_t>(y0) * r.w2 + x0) * ch;
                    p10 = p00 + ch;
                    p01 = p00 + static_cast<size_t>(r.w2) * ch;
                    p11 = p01 + ch;
                } else {
                    p00 = r.At(x0, y0);
                    p10 = r.At(x0 + 1, y0);
                    p01 = r.At(x0, y0 + 1);
                    p11 = r.At(x0 + 1, y0 + 1);
                }
                for (int32_t k = 0; k < ch; ++k) {
                    const double top = p00[k] + (p10[k] - p00[k]) * fx;
                    const double bottom = p01[k] + (p11[k] - p01[k]) * fx;
                    d[k] = static_cast<uint8_t>(static_cast<int32_t>(top + (bottom - top) * fy));
                }
                continue;
            }
            double wx[4], wy[4];
            CubicWeights(sx - x0, wx);
            CubicWeights(sy - y0, wy);
            double acc[3] = {0, 0, 0};
            for (int32_t j = 0; j < 4; ++j) {
                double row[3] = {0, 0, 0};
                for (int32_t i = 0; i < 4; ++i) {
                    const uint8_t* p = r.At(x0 - 1 + i, y0 - 1 + j);
                    for (int32_t k = 0; k < ch; ++k)
                        row[k] += p[k] * wx[i];
                }
                for (int32_t k = 0; k < ch; ++k)
                    acc[k] += row[k] * wy[j];
            }
            for (int32_t k = 0; k < ch; ++k) {
                // An undershoot is black, not its mirror image in brightness.
                const int32_t v = static_cast<int32_t>(acc[k]);
                d[k] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
        if (onProgress)
            onProgress(sender, static_cast<int32_t>(y * 100.0 / r.nh));
    }
}

// Rotates bitmap (ch bytes per pixel) into a new bitmap of the same format; nullptr when the
// result would be empty or memory is short.
std::unique_ptr<TIEBitmap> Rotate(TIEBitmap* bitmap, int32_t ch, const uint8_t* back, uint8_t mode, double angle,
                                  const TIEProgressEvent& onProgress, void* sender)
{
    TRotation r;
    r.ch = ch;
    r.mode = mode;
    std::memcpy(r.back, back, static_cast<size_t>(ch));
    const int32_t w = bitmap->Width();
    const int32_t h = bitmap->Height();
    r.w2 = w + 2 * kPad;
    r.h2 = h + 2 * kPad;
    const double a = angle * M_PI / 180;
    r.c = std::cos(a);
    r.s = std::sin(a);
    const double nwf = std::nearbyint(std::fabs(r.c * (r.w2 - 1)) + std::fabs(r.s * (r.h2 - 1)));
    const double nhf = std::nearbyint(std::fabs(r.s * (r.w2 - 1)) + std::fabs(r.c * (r.h2 - 1)));
    if (nwf - 2 * kPad < 1 || nhf - 2 * kPad < 1 || nwf * nhf * ch > double(IEMaxPixelBytes))
        return nullptr;
    r.nw = static_cast<int32_t>(nwf);
    r.nh = static_cast<int32_t>(nhf);

    // Only the border needs the background; the rows of the picture are copied in between.
    const size_t rowBytes = static_cast<size_t>(r.w2) * ch;
    r.src.reset(new uint8_t[rowBytes * r.h2]);
    std::vector<uint8_t> backRow(rowBytes);
    for (size_t i = 0; i < rowBytes; i += static_cast<size_t>(ch))
        std::memcpy(backRow.data() + i, back, static_cast<size_t>(ch));
    for (int32_t y = 0; y < r.h2; ++y) {
        uint8_t* d = r.src.get() + rowBytes * y;
        if (y < kPad || y >= h + kPad) {
            std::memcpy(d, backRow.data(), rowBytes);
            continue;
        }
        std::memcpy(d, backRow.data(), static_cast<size_t>(kPad) * ch);
        std::memcpy(d + static_cast<size_t>(kPad) * ch, bitmap->Scanline(y - kPad), static_cast<size_t>(w) * ch);
        std::memcpy(d + static_cast<size_t>(kPad + w) * ch, backRow.data(), static_cast<size_t>(kPad) * ch);
    }

    const double cxs = (r.w2 - 1) / 2.0, cys = (r.h2 - 1) / 2.0, cxd = (r.nw - 1) / 2.0;
    r.colX.resize(static_cast<size_t>(r.nw));
    r.colY.resize(static_cast<size_t>(r.nw));
    for (int32_t x = 0; x < r.nw; ++x) {
        r.colX[static_cast<size_t>(x)] = (x - cxd) * r.c + cxs;
        r.colY[static_cast<size_t>(x)] = (x - cxd) * r.s + cys;
    }

    auto out = std::make_unique<TIEBitmap>();
    if (!out->Allocate(r.nw - 2 * kPad, r.nh - 2 * kPad, bitmap->PixelFormat()))
        return nullptr;
    bitmap->CopyPaletteTo(out.get());
    const int32_t rows = out->Height();
    std::vector<uint8_t*> outRows(static_cast<size_t>(rows));
    for (int32_t y = 0; y < rows; ++y)
        outRows[static_cast<size_t>(y)] = static_cast<uint8_t*>(out->Scanline(y));
    if (onProgress || IEGlobalCPUCount <= 1) {
        RotateRows(r, outRows.data(), 0, rows - 1, onProgress, sender);
    } else {
        // Rows are independent: bands give the same bytes as one pass.
        IERunBands(rows, [&](int32_t first, int32_t count) {
            RotateRows(r, outRows.data(), first, first + count - 1, {}, nullptr);
        });
    }
    return out;
}

}  // namespace

void IERotateQuality24(TIEBitmap* Bitmap, TColor BackColor, uint8_t Mode, double Angle,
                       const TIEProgressEvent& OnProgress, void* Sender)
{
    if (Bitmap == nullptr || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24BGR)
        return;
    try {
        TRGBTriple rgb{};
        IEColorToRGB(BackColor, rgb);
        const uint8_t back[3] = {rgb.b, rgb.g, rgb.r};
        auto out = Rotate(Bitmap, 3, back, Mode, Angle, OnProgress, Sender);
        if (!out)
            return;
        std::unique_ptr<TIEBitmap> alpha;
        if (Bitmap->HasAlphaChannel()) {
            alpha = std::make_unique<TIEBitmap>();
            alpha->Assign(Bitmap->GetAlphaChannel());
            IERotateQuality8(alpha.get(), 0, Mode, Angle);
        }
        Bitmap->AssignTaking(out.get());
        Bitmap->RemoveAlphaChannel();
        if (alpha && alpha->Width() == Bitmap->Width() && alpha->Height() == Bitmap->Height()) {
            TIEBitmap* channel = Bitmap->GetAlphaChannel();
            channel->CopyWithoutAlpha(alpha.get());
            channel->Full = false;
        }
    } catch (...) {
    }
}

void IERotateQuality8(TIEBitmap* Bitmap, int32_t Background, uint8_t Mode, double Angle)
{
    if (Bitmap == nullptr || Bitmap->IsEmpty() ||
        (Bitmap->PixelFormat() != ie8gray && Bitmap->PixelFormat() != ie8pal))
        return;
    try {
        const uint8_t back = static_cast<uint8_t>(std::clamp(Background, 0, 255));
        auto out = Rotate(Bitmap, 1, &back, Mode, Angle, {}, nullptr);
        if (!out)
            return;
        if (Bitmap->IsAlphaChannel())
            Bitmap->CopyWithoutAlpha(out.get());
        else
            Bitmap->AssignTaking(out.get());
        Bitmap->Full = false;
    } catch (...) {
    }
}
