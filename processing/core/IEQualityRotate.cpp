/*
 * Rotates a bitmap by walking over the result and computing, for each pixel, the source position
 * it comes from, then interpolating there from 2 x 2 or 4 x 4 neighbours. A setup step gathers
 * geometry, row pointers and per-column terms in one structure that the row loop only reads, so
 * threads can share it. The result is built in a new bitmap and replaces the old content only when
 * complete; a 24-bit image has its alpha channel rotated by the 8-bit routine and attached again.
 */
#include "processing/core/IEQualityRotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/CoreServices.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
#include "platform/core/Errors.h"

namespace {

// The source framed by a 3-pixel border of the background, so that samples near the edges
// blend into it.
constexpr int32_t kPad = 3;

// Rotate fills this completely before the first row and nothing writes to it afterwards, which
// lets bands share it. rows points into the source bitmap or into copy, so neither may change
// while rows are being produced.
struct TRotation {
    int32_t ch = 3;
    int32_t w2 = 0, h2 = 0;  // padded source
    int32_t nw = 0, nh = 0;  // rotated padded image before the border is cut off
    double c = 1, s = 0;
    int32_t w = 0, h = 0;                // the picture inside the padding
    std::vector<const uint8_t*> rows;  // its rows
    std::vector<uint8_t> copy;         // its pixels, when its rows cannot stay mapped
    uint8_t back[3] = {0, 0, 0};
    int32_t mode = 1;
    std::vector<double> colX, colY;  // per destination column: (x - cxd) c + cxs, (x - cxd) s + cys

    // Takes coordinates of the padded image. Anything outside the picture, even beyond the
    // padding, yields back, so the samplers can ask for neighbours without range checks.
    const uint8_t* At(int32_t x, int32_t y) const
    {
        x -= kPad;
        y -= kPad;
        if (x < 0 || y < 0 || x >= w || y >= h)
            return back;
        return rows[static_cast<size_t>(y)] + static_cast<size_t>(x) * ch;
    }
};

// Weights for the samples at -1, 0, 1 and 2 around a position f past sample 0. They sum to 1; f =
// 0.5 gives -0.125, 0.625, 0.625, -0.125.
inline void CubicWeights(double f, double w[4])
{
    w[0] = -f * (1 - f) * (1 - f);
    w[1] = 1 - 2 * f * f + f * f * f;
    w[2] = f * (1 + f - f * f);
    w[3] = f * f * (f - 1);
}

// Destination rows first..last of the trimmed result (row y of the result is y + kPad of the
// rotated padded image).
// outRow(oy) gives the memory of result row oy; rowDone(oy) follows each row.
template <typename TOutRow, typename TRowDone>
void RotateRows(const TRotation& r, TOutRow outRow, TRowDone rowDone, int32_t first, int32_t last,
                const TIEProgressEvent& onProgress, void* sender)
{
    const int32_t ch = r.ch;
    const int32_t outW = r.nw - 2 * kPad;
    const double cyd = (r.nh - 1) / 2.0;
    for (int32_t oy = first; oy <= last; ++oy) {
        const int32_t y = oy + kPad;
        const double dy = y - cyd;
        // The row's share of the inverse rotation; adding the column's share gives the source
        // position. At 90 degrees the first pixel of the first result row comes from the right end
        // of the first source row.
        const double rowX = -dy * r.s;
        const double rowY = dy * r.c;
        uint8_t* out = outRow(oy);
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
            // The cast truncates towards zero, so a position between -1 and 0 gets index 0 rather
            // than -1. This does no harm, since the samples used then all lie in the 3-pixel
            // border.
            const auto x0 = static_cast<int32_t>(sx);
            const auto y0 = static_cast<int32_t>(sy);
            if (r.mode != 2) {
                const double fx = sx - std::floor(sx);
                const double fy = sy - std::floor(sy);
                const uint8_t *p00, *p10, *p01, *p11;
                // With all four neighbours inside the picture, this gives the same pointers as At
                // without its tests.
                if (x0 >= kPad && y0 >= kPad && x0 + 1 < r.w + kPad && y0 + 1 < r.h + kPad) {
                    p00 = r.rows[static_cast<size_t>(y0 - kPad)] + static_cast<size_t>(x0 - kPad) * ch;
                    p10 = p00 + ch;
                    p01 = r.rows[static_cast<size_t>(y0 - kPad + 1)] + static_cast<size_t>(x0 - kPad) * ch;
                    p11 = p01 + ch;
                } else {
                    p00 = r.At(x0, y0);
                    p10 = r.At(x0 + 1, y0);
                    p01 = r.At(x0, y0 + 1);
                    p11 = r.At(x0 + 1, y0 + 1);
                }
                for (int32_t k = 0; k < ch; ++k) {
                    // Along x first, then along y, and the fraction is dropped. Samples 10, 20
                    // over 30, 40 with fx = 0.5 and fy = 0.25 give 15 and 35, then 20.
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
            // Each row is weighted along x, then the row sums along y. Samples 255, 0, 0, 0 in
            // every row at a fraction of 0.5 come to -31.875, hence the clamp below.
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
        rowDone(oy);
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
    // The box around the turned padded image, measured between the centres of its outer pixels. A
    // 100 x 100 picture is 106 x 106 padded; at 45 degrees that gives 148, and 142 once the border
    // is cut off.
    const double nwf = std::nearbyint(std::fabs(r.c * (r.w2 - 1)) + std::fabs(r.s * (r.h2 - 1)));
    const double nhf = std::nearbyint(std::fabs(r.s * (r.w2 - 1)) + std::fabs(r.c * (r.h2 - 1)));
    // Tested in double before the casts, so a huge size cannot overflow int32_t.
    if (nwf - 2 * kPad < 1 || nhf - 2 * kPad < 1 || nwf * nhf * ch > double(IEMaxPixelBytes))
        return nullptr;
    r.nw = static_cast<int32_t>(nwf);
    r.nh = static_cast<int32_t>(nhf);

    // The padding is virtual: positions in it read the background.
    r.w = w;
    r.h = h;
    r.rows.resize(static_cast<size_t>(h));
    const size_t rowBytes = static_cast<size_t>(w) * ch;
    // A temporary-file bitmap maps one row at a time, so kept Scanline pointers would go stale.
    if (bitmap->Location() == ieTempFile) {
        r.copy.resize(rowBytes * h);
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(r.copy.data() + rowBytes * y, bitmap->Scanline(y), rowBytes);
        for (int32_t y = 0; y < h; ++y)
            r.rows[static_cast<size_t>(y)] = r.copy.data() + rowBytes * y;
    } else {
        for (int32_t y = 0; y < h; ++y)
            r.rows[static_cast<size_t>(y)] = static_cast<const uint8_t*>(bitmap->Scanline(y));
    }

    // Offsets are taken from the middle of each image, so the centre of the source lands on the
    // centre of the result. The column terms are the same for every row and are computed once.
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
    // A progress event also selects this branch, so it is raised on the calling thread and in row
    // order.
    if (onProgress || IEGlobalCPUCount <= 1 || out->Location() == ieTempFile) {
        // One row at a time through a buffer: a temporary-file result maps one row at a time.
        std::vector<uint8_t> line(static_cast<size_t>(out->Width()) * ch);
        RotateRows(
            r, [&](int32_t) { return line.data(); },
            [&](int32_t oy) { std::memcpy(out->Scanline(oy), line.data(), line.size()); }, 0, rows - 1, onProgress,
            sender);
    } else {
        // Rows are independent: bands give the same bytes as one pass.
        std::vector<uint8_t*> outRows(static_cast<size_t>(rows));
        // Scanline is called for every row before the bands start, so the workers only use ready
        // pointers.
        for (int32_t y = 0; y < rows; ++y)
            outRows[static_cast<size_t>(y)] = static_cast<uint8_t*>(out->Scanline(y));
        IERunBands(rows, [&](int32_t first, int32_t count) {
            RotateRows(
                r, [&](int32_t oy) { return outRows[static_cast<size_t>(oy)]; }, [](int32_t) {}, first,
                first + count - 1, {}, nullptr);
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
    CoreGuard("rotate", [&] {
        TRGBTriple rgb{};
        IEColorToRGB(BackColor, rgb);
        const uint8_t back[3] = {rgb.b, rgb.g, rgb.r};
        auto out = Rotate(Bitmap, 3, back, Mode, Angle, OnProgress, Sender);
        if (!out)
            return;
        // The channel is copied out and rotated before AssignTaking replaces the content of
        // Bitmap. Corners uncovered by the turn get alpha 0.
        std::unique_ptr<TIEBitmap> alpha;
        if (Bitmap->HasAlphaChannel()) {
            alpha = std::make_unique<TIEBitmap>();
            alpha->Assign(Bitmap->GetAlphaChannel());
            IERotateQuality8(alpha.get(), 0, Mode, Angle);
        }
        Bitmap->AssignTaking(out.get());
        Bitmap->RemoveAlphaChannel();
        // If the 8-bit rotation gave up, alpha still has its old size; this test keeps a channel
        // of the wrong size from being attached.
        if (alpha && alpha->Width() == Bitmap->Width() && alpha->Height() == Bitmap->Height()) {
            TIEBitmap* channel = Bitmap->GetAlphaChannel();
            channel->CopyWithoutAlpha(alpha.get());
            channel->Full = false;
        }
    });
}

void IERotateQuality8(TIEBitmap* Bitmap, int32_t Background, uint8_t Mode, double Angle)
{
    if (Bitmap == nullptr || Bitmap->IsEmpty() ||
        (Bitmap->PixelFormat() != ie8gray && Bitmap->PixelFormat() != ie8pal))
        return;
    CoreGuard("rotate", [&] {
        const uint8_t back = static_cast<uint8_t>(std::clamp(Background, 0, 255));
        auto out = Rotate(Bitmap, 1, &back, Mode, Angle, {}, nullptr);
        if (!out)
            return;
        // A bitmap that is itself an alpha channel receives the pixels through CopyWithoutAlpha,
        // as in the 24-bit routine; others take over the result.
        if (Bitmap->IsAlphaChannel())
            Bitmap->CopyWithoutAlpha(out.get());
        else
            Bitmap->AssignTaking(out.get());
        Bitmap->Full = false;
    });
}
