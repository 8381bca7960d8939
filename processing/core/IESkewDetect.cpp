/*
 * Finds the tilt of a page by reducing it to a 1-bit map and letting the dark pixels of that map
 * vote for straight lines. IEDetectSkewAngle prepares the map, optionally resizing the page and
 * passing it through IEShenCastanEdges, and hands it to IEHoughSkew. The edge pass smooths a
 * framed gray plane, looks for sign changes between the smoothed and the original plane, rates
 * each by its local contrast and follows the strong ones as contours. Both passes share one
 * convention: a clear bit is a dark pixel or an edge.
 */
#include "processing/core/IESkewDetect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/IENumeric.h"
#include "imaging/IEResample.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "platform/core/Errors.h"

namespace {

// The gray image is framed by this many pixels taken periodically from its opposite sides, and
// the edge decisions keep this far from the frame's outer edge.
constexpr int32_t kBorder = 27;
// Being two less than kBorder, this makes the edge scan cover the picture plus two pixels on each
// side, and the neighbours it reads stay inside the plane.
constexpr int32_t kInner = 25;

// A row-major plane without padding, so samples of one column lie w floats apart; the column
// smoothing passes that distance as its step.
struct TSkewPlane {
    int32_t w = 0, h = 0;
    std::vector<float> v;
    float& operator()(int32_t r, int32_t c) { return v[static_cast<size_t>(r) * w + c]; }
    float operator()(int32_t r, int32_t c) const { return v[static_cast<size_t>(r) * w + c]; }
};

// Causal plus anti-causal exponential smoothing of n samples spaced by step.
void Isef(float* data, int32_t n, int32_t step, double b, std::vector<double>& a, std::vector<double>& bb)
{
    // Together the two passes weight a sample k places away by b1 * b^|k|. These weights add up to
    // 1 over an unbounded line, so flat areas keep their brightness away from the ends. For b =
    // 0.9, b1 is about 0.053 and b2 about 0.047.
    const double b1 = (1 - b) / (1 + b), b2 = b * b1;
    a.resize(static_cast<size_t>(n));
    bb.resize(static_cast<size_t>(n));
    a[0] = b1 * data[0];
    for (int32_t i = 1; i < n; ++i)
        a[static_cast<size_t>(i)] = b1 * data[static_cast<size_t>(i) * step] + b * a[static_cast<size_t>(i - 1)];
    bb[static_cast<size_t>(n - 1)] = b2 * data[static_cast<size_t>(n - 1) * step];
    for (int32_t i = n - 2; i >= 0; --i)
        bb[static_cast<size_t>(i)] = b2 * data[static_cast<size_t>(i) * step] + b * bb[static_cast<size_t>(i + 1)];
    // The data is overwritten only now, after both passes have read the original samples. Adding
    // bb from the next index keeps the current sample from counting twice; the last sample has no
    // successor and takes the causal sum alone.
    for (int32_t i = 0; i < n - 1; ++i)
        data[static_cast<size_t>(i) * step] = static_cast<float>(a[static_cast<size_t>(i)] + bb[static_cast<size_t>(i + 1)]);
    data[static_cast<size_t>(n - 1) * step] = static_cast<float>(a[static_cast<size_t>(n - 1)]);
}

void Report(const TIEProgressEvent& onProgress, void* sender, int32_t stage)
{
    if (onProgress)
        onProgress(sender, static_cast<int32_t>(stage * 100 / 6));
}

}  // namespace

void IEShenCastanEdges(TIEBitmap* Source, TIEBitmap* Dest, int32_t Window, double Ratio, double B,
                       int32_t ThinFactor, bool Hysteresis, const TIEProgressEvent& OnProgress, void* Sender)
{
    if (Source == nullptr || Dest == nullptr || Source->IsEmpty() || Source->PixelFormat() != ie24BGR)
        return;
    const int32_t w = Source->Width(), h = Source->Height();
    TSkewPlane f;
    f.w = w + 2 * kBorder;
    f.h = h + 2 * kBorder;
    f.v.resize(static_cast<size_t>(f.w) * f.h);
    {
        std::vector<TRGB> rgb(static_cast<size_t>(w));
        std::vector<float> gray(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y) {
            IEGetRowAsRGB(Source, y, rgb.data());
            for (int32_t x = 0; x < w; ++x) {
                const TRGB& c = rgb[static_cast<size_t>(x)];
                gray[static_cast<size_t>(y) * w + x] =
                    static_cast<float>((c.r * IEGrayWeights[0] + c.g * IEGrayWeights[1] + c.b * IEGrayWeights[2]) / 100);
            }
        }
        // A true modulo, so that pictures smaller than the frame wrap as often as needed.
        for (int32_t i = 0; i < f.h; ++i)
            for (int32_t j = 0; j < f.w; ++j)
                f(i, j) = gray[static_cast<size_t>(((i - kBorder) % h + h) % h) * w + ((j - kBorder) % w + w) % w];
    }
    Report(OnProgress, Sender, 1);

    // The smoothing runs in place on a copy, because the unsmoothed f is still needed for the
    // difference below. Columns go first, then rows over their result.
    TSkewPlane s = f;
    std::vector<double> a, bb;
    for (int32_t c = 0; c < s.w; ++c)
        Isef(&s(0, c), s.h, s.w, B, a, bb);
    for (int32_t r = 0; r < s.h; ++r)
        Isef(&s(r, 0), s.w, 1, B, a, bb);
    Report(OnProgress, Sender, 2);

    const int32_t r0 = kInner, r1 = s.h - kInner - 1, c0 = kInner, c1 = s.w - kInner - 1;
    std::vector<uint8_t> lap(s.v.size(), 0);
    auto L = [&](int32_t r, int32_t c) -> uint8_t& { return lap[static_cast<size_t>(r) * s.w + c]; };
    // 1 marks pixels darker than their smoothed surroundings, 0 the rest. The boundary between the
    // two is where an edge may lie.
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c)
            L(r, c) = s(r, c) - f(r, c) > 0 ? 1 : 0;
    Report(OnProgress, Sender, 3);

    TSkewPlane grad;
    grad.w = s.w;
    grad.h = s.h;
    grad.v.assign(s.v.size(), 0.0f);
    const int32_t half = Window / 2;
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            if (L(r, c) != 1)
                continue;
            // A candidate sits on the 1 side, touches a 0 pixel directly above, below or beside
            // it, and has smoothed brightness rising towards that neighbour. A sign change without
            // this rise is dropped.
            const bool candidate = (L(r + 1, c) == 0 && s(r + 1, c) - s(r - 1, c) > 0) ||
                                   (L(r, c + 1) == 0 && s(r, c + 1) - s(r, c - 1) > 0) ||
                                   (L(r - 1, c) == 0 && s(r + 1, c) - s(r - 1, c) < 0) ||
                                   (L(r, c - 1) == 0 && s(r, c + 1) - s(r, c - 1) < 0);
            if (!candidate)
                continue;
            // The strength is the mean smoothed brightness of the 0 pixels around the candidate
            // minus that of the 1 pixels. Window 7 gives half = 3 and thus a 7 by 7 square.
            double sum0 = 0, sum1 = 0;
            int32_t n0 = 0, n1 = 0;
            for (int32_t i = r - half; i <= r + half; ++i)
                for (int32_t j = c - half; j <= c + half; ++j) {
                    if (i < 0 || j < 0 || i >= s.h || j >= s.w)
                        continue;
                    if (L(i, j) == 0) {
                        sum0 += s(i, j);
                        ++n0;
                    } else {
                        sum1 += s(i, j);
                        ++n1;
                    }
                }
            // A class without pixels has a sum of 0, so this test also prevents a division by a
            // zero count.
            const double m0 = sum0 == 0 ? 0 : sum0 / n0, m1 = sum1 == 0 ? 0 : sum1 / n1;
            grad(r, c) = static_cast<float>(m0 - m1);
        }
    Report(OnProgress, Sender, 4);

    // Row and column 20 lie outside the scanned area, where the gradient is 0, so the range found
    // here always includes zero.
    double vmin = std::fabs(grad(std::min(20, grad.h - 1), std::min(20, grad.w - 1))), vmax = vmin;
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            vmin = std::min<double>(vmin, grad(r, c));
            vmax = std::max<double>(vmax, grad(r, c));
        }
    // The added 1 keeps the divisor above zero when all gradients are equal. A range of 0 to 255
    // gives a scale of exactly 1.
    const double scale = 256 / (vmax - vmin + 1);
    std::vector<int64_t> hist(256, 0);
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c)
            ++hist[static_cast<size_t>(std::clamp(static_cast<int32_t>((grad(r, c) - vmin) * scale), 0, 255))];
    // Bins are counted from the strongest down until the share Ratio of the scanned pixels is
    // reached, and the bin where that happens sets the threshold. With 10000 pixels and Ratio 0.99
    // it is the one that brings the count to 9900.
    const auto limit = static_cast<int64_t>(double(r1 - r0 + 1) * Ratio * (c1 - c0 + 1));
    int32_t index = 255;
    for (int64_t count = 0; index >= 0; --index) {
        count += hist[static_cast<size_t>(index)];
        if (count >= limit)
            break;
    }
    const double hi = index / scale + vmin;
    const double lo = Hysteresis ? hi / 2 : hi;

    // Contours: from every strong pixel the walk goes on to the first neighbour that can be marked.
    std::vector<uint8_t> mark(s.v.size(), 0);
    auto M = [&](int32_t r, int32_t c) -> uint8_t& { return mark[static_cast<size_t>(r) * s.w + c]; };
    // Marked pixels and pixels without gradient are refused, which is what ends every walk.
    auto markable = [&](int32_t r, int32_t c) {
        return r >= 0 && c >= 0 && r < s.h && c < s.w && M(r, c) == 0 && grad(r, c) != 0;
    };
    static const int32_t kSteps[8][2] = {{0, 1}, {0, -1}, {1, 1}, {1, 0}, {1, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            if (!(grad(r, c) > hi) || !markable(r, c))
                continue;
            int32_t cr = r, cc = c, depth = 0;
            std::vector<std::pair<int32_t, int32_t>> chain;
            // 1 is an edge pixel; 255 means visited but not above lo, which lets the walk pass
            // through while the pixel stays out of the final map.
            M(cr, cc) = grad(cr, cc) > lo ? 1 : 255;
            for (;;) {
                bool moved = false;
                // The order of kSteps decides the path: same row first, then the row below, then
                // the row above. Only one neighbour is taken and branches are not followed.
                for (const auto& st : kSteps) {
                    const int32_t nr = cr + st[0], nc = cc + st[1];
                    if (!markable(nr, nc))
                        continue;
                    M(nr, nc) = grad(nr, nc) > lo ? 1 : 255;
                    // With ThinFactor 3 the pixels at depth 1, 2, 4 and 5 are dropped and those at
                    // 0, 3 and 6 stay. The last pixel of a walk is never dropped, as only pixels
                    // that are left get listed.
                    if (ThinFactor > 0 && depth > 0 && depth % ThinFactor != 0)
                        chain.emplace_back(cr, cc);
                    cr = nr;
                    cc = nc;
                    ++depth;
                    moved = true;
                    break;
                }
                if (!moved)
                    break;
            }
            // Clearing waits until the walk is over, since a cleared pixel would be markable again
            // and could draw the walk back.
            for (const auto& p : chain)
                M(p.first, p.second) = 0;
        }
    Report(OnProgress, Sender, 5);

    if (!Dest->Allocate(w, h, ie1bit))
        return;
    for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(Dest->Scanline(y));
        // The map starts white and only marks of 1 clear a bit. Column 0 and the last row stay
        // white.
        std::memset(row, 0xFF, static_cast<size_t>(Dest->RowLen()));
        if (y == h - 1)
            continue;
        for (int32_t x = 1; x < w; ++x)
            if (M(y + kBorder, x + kBorder) == 1)
                row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    Report(OnProgress, Sender, 6);
}

double IEHoughSkew(TIEBitmap* Bitmap, const TIEProgressEvent& OnProgress, void* Sender, int32_t AngleRange,
                   double Precision)
{
    if (Bitmap == nullptr || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie1bit)
        return 0;
    // Truncated to one decimal, so 0.25 becomes 0.2 and gives 5 steps per degree. The limit of 0.1
    // allows at most 10 steps, so m never exceeds the 1800 table entries.
    const double p = std::trunc(Precision * 10) / 10;
    if (p < 0.1 || p > 1 || AngleRange < 0 || AngleRange > 180)
        return 0;
    const auto steps = static_cast<int32_t>(std::nearbyint(1 / p));
    const double step = (1.0 / steps) * 0.017453292519444445;
    const int32_t m = 180 * steps;
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    const auto R = static_cast<int32_t>(std::sqrt(double(w) * w + double(h) * h) / 2);
    const int32_t span = 2 * R + 1;
    std::vector<int32_t> sinT(1800), cosT(1800);
    double angle = 0;
    for (int32_t i = 0; i < 1800; ++i) {
        // Fixed point with 17 fractional bits keeps the voting loop in integers; roundAway removes
        // the factor again.
        sinT[static_cast<size_t>(i)] = static_cast<int32_t>(std::sin(angle) * 131072);
        cosT[static_cast<size_t>(i)] = static_cast<int32_t>(std::cos(angle) * 131072);
        angle += step;
    }
    // AngleRange is the full width, centred on level. With a range of 20 and 2 steps per degree, l
    // runs from 160 to 199, that is from -10 to 9.5 degrees.
    const int32_t half = (AngleRange * steps) / 2, mid = m / 2;
    const int32_t lFirst = mid - half, lLast = mid + half - 1;
    // No angle to try, or (below) no dark pixel at all: the page is level as far as can be told,
    // rather than a quarter turn for the caller to apply.
    if (lLast < lFirst)
        return 0;
    // One row of span cells per angle; a cell counts the pixels on the line at that distance from
    // the image centre, shifted by R so that negative distances fit.
    std::vector<int32_t> acc(static_cast<size_t>(lLast - lFirst + 1) * span, 0);
    const int32_t cx = w / 2, cy = h / 2;
    auto roundAway = [](int64_t num) {
        // num / 131072 rounded to nearest, halves away from zero
        const int64_t q = (std::llabs(num) + 65536) / 131072;
        return static_cast<int32_t>(num < 0 ? -q : q);
    };
    std::vector<uint8_t> row(static_cast<size_t>(Bitmap->RowLen()));
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(row.data(), Bitmap->Scanline(y), row.size());
        for (int32_t xb = 0; xb * 8 < w; ++xb) {
            if (row[static_cast<size_t>(xb)] == 0xFF)
                continue;
            for (int32_t x = xb * 8; x < std::min(w, xb * 8 + 8); ++x) {
                if (row[static_cast<size_t>(xb)] & (0x80 >> (x & 7)))
                    continue;
                for (int32_t l = lFirst; l <= lLast; ++l) {
                    const int32_t rho = R + roundAway(int64_t(cosT[static_cast<size_t>(l)]) * (x - cx)) +
                                        roundAway(int64_t(sinT[static_cast<size_t>(l)]) * (y - cy));
                    // Corner votes near 45 degrees can round one past the accumulator; they stay at its end.
                    ++acc[static_cast<size_t>(l - lFirst) * span + std::clamp(rho, 0, span - 1)];
                }
            }
        }
        if (OnProgress)
            OnProgress(Sender, static_cast<int32_t>(int64_t(y) * 100 / h));
    }
    int32_t best = 0, bestL = 0;
    // The strict comparison leaves a tie with the smallest angle.
    for (int32_t l = lFirst; l <= lLast; ++l)
        for (int32_t r = 0; r < span; ++r)
            if (acc[static_cast<size_t>(l - lFirst) * span + r] > best) {
                best = acc[static_cast<size_t>(l - lFirst) * span + r];
                bestL = l;
            }
    if (best == 0)
        return 0;
    // The index l gives the direction of the line's normal, which is 90 degrees for a level line.
    // With 2 steps per degree, l = 184 is 92 degrees and gives 2.
    return double(bestL) / steps - 90;
}

double IEDetectSkewAngle(TIEBitmap* Bitmap, int32_t ResampleWidth, int32_t AngleRange, void* Sender,
                         const TIEProgressEvent& OnProgress, bool EdgeDetect, double Precision)
{
    if (Bitmap == nullptr || Bitmap->IsEmpty())
        return 0;
    const TIEPixelFormat f = Bitmap->PixelFormat();
    if (f != ie1bit && f != ie24BGR)
        return 0;
    return CoreGuarded<double>("skew detect", 0.0, [&]() -> double {
        const int32_t w = Bitmap->Width(), h = Bitmap->Height();
        auto edges = [&](TIEBitmap* colour) {
            auto map = std::make_unique<TIEBitmap>();
            IEShenCastanEdges(colour, map.get(), 7, 0.99, 0.9, 0, true, OnProgress, Sender);
            return map;
        };
        std::unique_ptr<TIEBitmap> work;
        TIEBitmap* map = Bitmap;
        // The height follows in proportion, at least one row: 2480 by 3508 reduced to a width of
        // 256 gives 362 rows.
        if (ResampleWidth >= 1 && ResampleWidth != w) {
            const int32_t rh = std::max(1, static_cast<int32_t>(int64_t(h) * ResampleWidth / w));
            work = std::make_unique<TIEBitmap>();
            if (f == ie24BGR) {
                work->Allocate(ResampleWidth, rh, ie24BGR);
                ResampleTwoPass(Bitmap, work.get(), rfFastLinear);
            } else if (EdgeDetect) {
                // The target is 24-bit although the page is not, because the edge pass accepts no
                // other format.
                work->Allocate(ResampleWidth, rh, ie24BGR);
                IEResample1Bit(Bitmap, work.get(), rfFastLinear);
            } else {
                work->Allocate(ResampleWidth, rh, ie1bit);
                IEResampleNearest(Bitmap, work.get());
            }
            // The edge map is complete before the assignment releases the bitmap it was made from;
            // map is therefore taken from work only afterwards.
            if (EdgeDetect && work->PixelFormat() == ie24BGR)
                work = edges(work.get());
            map = work.get();
        } else if (f == ie24BGR) {
            work = edges(Bitmap);
            map = work.get();
        } else if (EdgeDetect) {
            // The conversion to 24-bit happens on a second bitmap, so the caller's page keeps its
            // format.
            auto colour = std::make_unique<TIEBitmap>();
            colour->Assign(Bitmap);
            colour->SetPixelFormat(ie24BGR);
            work = edges(colour.get());
            map = work.get();
        }
        if (map->PixelFormat() != ie1bit)
            return 0;
        return IEHoughSkew(map, OnProgress, Sender, AngleRange, Precision);
    });
}
