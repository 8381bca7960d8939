// Area resampling with bilinear or bicubic sampling. Along each axis the source pixel boundaries
// and the destination pixel boundaries are merged into segments; each segment adds its area times
// a sample taken at its end to the destination pixel it belongs to, and a finished destination
// row is the sum divided by the destination pixel's area.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/IENumeric.h"
#include "imaging/IEResample.h"
#include "imaging/IEResamplePrivate.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
#include "platform/core/Errors.h"

namespace {

using namespace ieresample;

// A boundary counts as the destination's when it lies before, or less than this after, the
// next source boundary: it keeps rounding of the multiples of the ratio from making
// slivers at the far edge.
constexpr double kTolerance = 0.0001;

// One horizontal segment: its width, the x fraction at its end, the destination pixel it adds
// to and the source column it samples.
struct TSegment {
    double width;
    double a;
    int32_t dest;
    int32_t col;
};

struct TAreaJob {
    int32_t sW = 0, sH = 0, dW = 0, dH = 0;
    double rx = 1, ry = 1;
    int32_t mode = 0;     // 0 bilinear, 1 bicubic
    int32_t subMode = 4;  // 1 enlarging both ways, 2 only horizontally, 3 only vertically, 4 reducing
    std::vector<TSegment> segments;
    TRows* source = nullptr;
    TRows* dest = nullptr;
};

std::vector<TSegment> HorizontalSegments(int32_t sW, int32_t dW, double rx)
{
    std::vector<TSegment> segs;
    segs.reserve(static_cast<size_t>(sW) + dW);
    int32_t l = 0, dx = 0;
    double prev = 0;
    while (l < sW || dx < dW) {
        const double nextDest = (dx + 1) * rx;
        const bool isDest = dx < dW && (l >= sW || nextDest < l + 1 + kTolerance);
        const double end = isDest ? nextDest : l + 1;
        segs.push_back({end - prev, isDest ? end - l : 1.0, dx, std::min(l, sW - 1)});
        prev = end;
        if (isDest)
            ++dx;
        else
            ++l;
    }
    return segs;
}

inline double Cubic(const uint8_t* row, int32_t pv, int32_t m, int32_t nx, int32_t nn, double x)
{
    return IEBicubicWeight(row[pv], row[m], row[nx], row[nn], x);
}

// The sample at channel offset m of column col, with row fraction b and column fraction a.
// r, s, q, p: rows previous, current, next, next-but-one.
inline double Sample(const TAreaJob& job, const uint8_t* r, const uint8_t* s, const uint8_t* q, const uint8_t* p,
                     int32_t col, int32_t ch, double a, double b)
{
    const int32_t m = col * 3 + ch;
    const int32_t nx = std::min(col + 1, job.sW - 1) * 3 + ch;
    if (job.mode == 0) {
        switch (job.subMode) {
        case 1: return (1 - b) * ((1 - a) * s[m] + a * s[nx]) + b * ((1 - a) * q[m] + a * q[nx]);
        case 2: return (1 - a) * s[m] + a * s[nx];
        case 3: return (1 - b) * s[m] + b * q[m];
        default: return s[m];
        }
    }
    const int32_t pv = std::max(col - 1, 0) * 3 + ch;
    const int32_t nn = std::min(col + 2, job.sW - 1) * 3 + ch;
    switch (job.subMode) {
    case 1: {
        const auto hp = static_cast<int32_t>(Cubic(p, pv, m, nx, nn, a));
        const auto hq = static_cast<int32_t>(Cubic(q, pv, m, nx, nn, a));
        const auto hs = static_cast<int32_t>(Cubic(s, pv, m, nx, nn, a));
        const auto hr = static_cast<int32_t>(Cubic(r, pv, m, nx, nn, a));
        return IEBicubicWeight(hr, hs, hq, hp, b);
    }
    case 2: return Cubic(s, pv, m, nx, nn, a);
    case 3: return IEBicubicWeight(r[m], s[m], q[m], p[m], b);
    default: return s[m];
    }
}

// Destination rows (dH - i) for i in [bandFirst, bandEnd), walking the source from its top.
// afterRow(rowsDone) is called after each written row.
template <typename TAfterRow>
void AreaBand(const TAreaJob& job, int32_t bandFirst, int32_t bandEnd, TAfterRow afterRow)
{
    const auto rowBytes = static_cast<size_t>(job.sW) * 3;
    // prev, current, next, next-but-one; rows past the edges hold the nearest existing row
    std::vector<uint8_t> store(rowBytes * 4);
    uint8_t* buf[4] = {store.data(), store.data() + rowBytes, store.data() + 2 * rowBytes,
                       store.data() + 3 * rowBytes};
    auto copyRow = [&](uint8_t* to, int32_t y) {
        std::memcpy(to, (*job.source)(std::clamp(y, 0, job.sH - 1)), rowBytes);
    };
    std::vector<double> acc(static_cast<size_t>(job.dW) * 3, 0.0);
    std::vector<uint8_t> outRow(static_cast<size_t>(job.dW) * 3);
    const double norm = 1.0 / (job.rx * job.ry);

    int32_t j = 0;         // current source row
    int32_t rowsDone = 0;  // destination rows completed by the walk
    int32_t loadedFor = -1;
    double prev = 0;
    int32_t written = 0;
    const int32_t stopBelow = std::max(1, bandFirst);
    int32_t i = job.dH;
    while (i >= stopBelow) {
        const double nextDest = (rowsDone + 1) * job.ry;
        const bool isDest = j >= job.sH - 1 || nextDest < j + 1 + kTolerance;
        const double end = isDest ? nextDest : j + 1;
        const double c = end - prev;
        const double b = isDest ? end - j : 1.0;
        prev = end;
        const bool inBand = i < bandEnd;
        if (inBand) {
            if (loadedFor != j) {
                copyRow(buf[0], j - 1);
                copyRow(buf[1], j);
                copyRow(buf[2], j + 1);
                copyRow(buf[3], j + 2);
                loadedFor = j;
            }
            for (const TSegment& seg : job.segments) {
                if (seg.dest >= job.dW)
                    continue;
                const double weight = c * seg.width;
                double* d = &acc[static_cast<size_t>(seg.dest) * 3];
                for (int32_t ch = 0; ch < 3; ++ch)
                    d[ch] += weight * Sample(job, buf[0], buf[1], buf[2], buf[3], seg.col, ch, seg.a, b);
            }
        }
        if (!isDest) {
            if (loadedFor == j) {
                uint8_t* old = buf[0];
                buf[0] = buf[1];
                buf[1] = buf[2];
                buf[2] = buf[3];
                buf[3] = old;
                copyRow(buf[3], j + 3);
                loadedFor = j + 1;
            }
            ++j;
            continue;
        }
        if (inBand) {
            for (size_t x = 0; x < acc.size(); ++x) {
                const double v = acc[x] * norm;
                outRow[x] = v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<uint8_t>(v));
                acc[x] = 0;
            }
            std::memcpy((*job.dest)(job.dH - i), outRow.data(), outRow.size());
            afterRow(++written);
        }
        ++rowsDone;
        --i;
    }
}

bool Prepare(TIEBitmap* source, TIEBitmap* dest, int32_t mode, TAreaJob& job)
{
    if (source == nullptr || dest == nullptr || source == dest || source->PixelFormat() != ie24BGR ||
        dest->PixelFormat() != ie24BGR)
        return false;
    job.sW = source->Width();
    job.sH = source->Height();
    job.dW = dest->Width();
    job.dH = dest->Height();
    if (job.sW <= 0 || job.sH <= 0 || job.dW <= 0 || job.dH <= 0)
        return false;
    job.rx = double(job.sW) / job.dW;
    job.ry = double(job.sH) / job.dH;
    job.mode = mode == 1 ? 1 : 0;
    if (job.rx < 1 && job.ry < 1)
        job.subMode = 1;
    else if (job.rx < 1)
        job.subMode = 2;
    else if (job.ry < 1)
        job.subMode = 3;
    else
        job.subMode = 4;
    job.segments = HorizontalSegments(job.sW, job.dW, job.rx);
    return true;
}

class TResample2Thread : public TIEBandThread {
    using TIEBandThread::TIEBandThread;
};

}  // namespace

void IEResampleBilinearBicubic(TIEBitmap* Source, TIEBitmap* Dest, int32_t Mode, void* Sender,
                               const TIEProgressEvent& OnProgress)
{
    TAreaJob job;
    if (!Prepare(Source, Dest, Mode, job))
        return;
    TRows src(Source), dst(Dest);
    job.source = &src;
    job.dest = &dst;
    AreaBand(job, 0, job.dH + 1, [&](int32_t done) {
        if (OnProgress)
            OnProgress(Sender, static_cast<int32_t>(double(done) / job.dH * 100));
    });
}

void IEResampleBilinearBicubicMT(TIEBitmap* Source, TIEBitmap* Dest, int32_t Mode, void* Sender,
                                 const TIEProgressEvent& OnProgress)
{
    (void)Sender;
    (void)OnProgress;  // workers never report progress
    CoreGuard("resample", [&] {
        TAreaJob job;
        if (!Prepare(Source, Dest, Mode, job))
            return;
        TRows src(Source), dst(Dest);
        src.Cache();
        dst.Cache();
        job.source = &src;
        job.dest = &dst;
        // Bands count the walk's i from the destination height down to 1; the last band's end
        // is raised by one so that i = height is covered.
        const int32_t dH = job.dH;
        IERunBands<TResample2Thread>(dH, [&job, dH](int32_t first, int32_t count) {
            const int32_t end = first + count == dH ? dH + 1 : first + count;
            AreaBand(job, first, end, [](int32_t) {});
        });
    });
}
