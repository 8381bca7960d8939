// Fast and special resampling paths: linear interpolation with box or four-sample reduction,
// projections to 1 bit, and plain stretches of 8-bit and 1-bit images. All per-pixel arithmetic
// is integer; interpolation fractions are 17-bit fixed point (131072 = 1.0).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/IEResample.h"
#include "imaging/IEResamplePrivate.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEDibbitmap.h"
#include "imaging/TIEThreadPool.h"

namespace {

using namespace ieresample;

// Stretches a bitmap in two passes: source rows are first scaled to the destination width in a
// work bitmap of source height, then destination rows are blended or averaged from that bitmap.
// MakeAxis works out column positions and RowPosition row positions, so the row functions are left
// with integer arithmetic. RunRows either hands rows to workers or walks them one by one with
// progress and an abort flag. The projections and the 1-bit box average use no work bitmap and
// gather a block of source pixels for each destination pixel. The public functions return silently
// when a bitmap's format does not fit.
constexpr int32_t kOne = 131072;

// The four worker classes add nothing to TIEBandThread except a type of their own, which RunRows
// passes on to IERunBands; each pass of each path has its own class.
class TFastResampleHThread : public TIEBandThread {
    using TIEBandThread::TIEBandThread;
};
class TFastResampleVThread : public TIEBandThread {
    using TIEBandThread::TIEBandThread;
};
class TFastestResampleHThread : public TIEBandThread {
    using TIEBandThread::TIEBandThread;
};
class TFastestResampleVThread : public TIEBandThread {
    using TIEBandThread::TIEBandThread;
};

inline uint8_t Lerp(int32_t a, int32_t b, int32_t f)
{
    // f must be below kOne; the product then fits 32 bits, as 255 * 131071 is about 33.4 million.
    // The shift rounds down for negative differences too, so the result stays between a and b: a =
    // 20, b = 9, f = 65536 gives 20 - 6 = 14, the same as with a and b swapped.
    return static_cast<uint8_t>(a + (((b - a) * f) >> 17));
}

// Per-destination-column (or row) tables of one axis: start index, fraction, end index and,
// for the four-sample average, the three further sample indices.
struct TAxis {
    // The index tables hold values in 0..srcSize - 1 with s0 <= e, and f lies in 0..kOne - 1. s1,
    // s2 and s3 stay empty unless MakeAxis is asked for four points, so HFourRow needs an axis
    // made that way.
    std::vector<int32_t> s0, f, e, s1, s2, s3;
};

TAxis MakeAxis(int32_t srcSize, int32_t dstSize, bool fourPoint)
{
    TAxis t;
    const double scale = double(dstSize) / srcSize;
    const auto n = static_cast<size_t>(dstSize);
    t.s0.resize(n);
    t.f.resize(n);
    t.e.resize(n);
    for (int32_t i = 0; i < dstSize; ++i) {
        // Maps a destination index back to the source: 4 pixels enlarged to 8 give scale 2, so i =
        // 3 lands at 1.5, with s0 = 1 and f = 65536.
        const double pos = i / scale;
        const auto s = static_cast<int32_t>(pos);
        t.s0[i] = std::clamp(s, 0, srcSize - 1);
        t.f[i] = static_cast<int32_t>((pos - s) * kOne);
        // The end is inclusive and is the start of the next destination pixel, so neighbouring
        // boxes share a column: 8 pixels reduced to 4 begin with 0..2, 2..4 and 4..6. The 1e-10
        // keeps a quotient that rounding left just under a whole number from truncating one too
        // low. The lower clamp at s0 leaves at least one column in a box, which HAverageRow relies
        // on for its divisor.
        t.e[i] = std::clamp(static_cast<int32_t>(std::min(i + 1, dstSize - 1) / scale + 1e-10), t.s0[i], srcSize - 1);
    }
    if (fourPoint) {
        t.s1.resize(n);
        t.s2.resize(n);
        t.s3.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // Samples sit a quarter of the box apart and are capped at its end: box 0..8 has step
            // 2 and samples 0, 2, 4, 6. In a short box the end repeats, as in 0, 1, 2, 2 for box
            // 0..2, so there are still four samples and the division by 4 holds.
            const int32_t step = std::max(1, (t.e[i] - t.s0[i]) >> 2);
            t.s1[i] = std::min(t.s0[i] + step, t.e[i]);
            t.s2[i] = std::min(t.s1[i] + step, t.e[i]);
            t.s3[i] = std::min(t.s2[i] + step, t.e[i]);
        }
    }
    return t;
}

// Source rows of the vertical pass for destination row k: first row and fraction.
inline void RowPosition(int32_t k, double ys, int32_t srcRows, int32_t& t, int32_t& f)
{
    // The vertical counterpart of s0 and f in MakeAxis: k = 3 with ys = 2 gives t = 1 and f =
    // 65536. Just t is clamped, so callers must cap t + 1 themselves.
    const double pos = k / ys;
    t = static_cast<int32_t>(pos);
    f = static_cast<int32_t>((pos - t) * kOne);
    t = std::clamp(t, 0, srcRows - 1);
}

// ---- Horizontal rows (ch bytes per pixel) ----

void HLerpRow(const uint8_t* in, uint8_t* out, const TAxis& x, int32_t sW, int32_t dW, int32_t ch)
{
    for (int32_t i = 0; i < dW; ++i) {
        const uint8_t* a = in + x.s0[i] * ch;
        // At the last column both neighbours are the same pixel, so the edge colour is held and
        // nothing is read past the row.
        const uint8_t* b = in + std::min(x.s0[i] + 1, sW - 1) * ch;
        for (int32_t c = 0; c < ch; ++c)
            out[c] = Lerp(a[c], b[c], x.f[i]);
        out += ch;
    }
}

void HAverageRow(const uint8_t* in, uint8_t* out, const TAxis& x, int32_t dW, int32_t ch)
{
    for (int32_t i = 0; i < dW; ++i) {
        // Room for three channels, so ch may not exceed 3.
        int32_t sum[3] = {0, 0, 0};
        for (int32_t s = x.s0[i]; s <= x.e[i]; ++s)
            for (int32_t c = 0; c < ch; ++c)
                sum[c] += in[s * ch + c];
        // At least 1, because MakeAxis keeps e at or above s0. The division truncates: 10, 11 and
        // 11 average to 10.
        const int32_t count = x.e[i] - x.s0[i] + 1;
        for (int32_t c = 0; c < ch; ++c)
            out[c] = static_cast<uint8_t>(sum[c] / count);
        out += ch;
    }
}

void HFourRow(const uint8_t* in, uint8_t* out, const TAxis& x, int32_t dW)
{
    for (int32_t i = 0; i < dW; ++i) {
        const uint8_t* p0 = in + 3 * x.s0[i];
        const uint8_t* p1 = in + 3 * x.s1[i];
        const uint8_t* p2 = in + 3 * x.s2[i];
        const uint8_t* p3 = in + 3 * x.s3[i];
        for (int32_t c = 0; c < 3; ++c)
            out[c] = static_cast<uint8_t>((p0[c] + p1[c] + p2[c] + p3[c]) >> 2);
        out += 3;
    }
}

// ---- Vertical rows (n bytes) ----

void VLerpRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t n, int32_t f)
{
    for (int32_t x = 0; x < n; ++x)
        out[x] = Lerp(a[x], b[x], f);
}

void VAverageRow(const TIEWorkBitmap& inter, int32_t r0, int32_t r1, uint8_t* out, int32_t n,
                 std::vector<int32_t>& sum)
{
    // The caller reuses one buffer of n sums for all its rows, so the previous row's totals must
    // be cleared first. r1 must not be below r0, or the divisor would be zero or negative.
    std::fill(sum.begin(), sum.end(), 0);
    for (int32_t r = r0; r <= r1; ++r) {
        const uint8_t* row = inter.ScanLine(r);
        for (int32_t x = 0; x < n; ++x)
            sum[x] += row[x];
    }
    const int32_t count = r1 - r0 + 1;
    for (int32_t x = 0; x < n; ++x)
        out[x] = static_cast<uint8_t>(sum[x] / count);
}

// True when there is nothing to resample: an empty side, or equal sizes (then a copy).
bool NothingToResample(TIEBitmap* source, TIEBitmap* dest)
{
    const int32_t sW = source->Width(), sH = source->Height();
    const int32_t dW = dest->Width(), dH = dest->Height();
    if (sW <= 0 || sH <= 0 || dW <= 0 || dH <= 0)
        return true;
    // Handled before the passes because they would not return the pixels unchanged at scale 1: the
    // averaging branches also take in the following column and row.
    if (sW == dW && sH == dH) {
        dest->Assign(source);
        return true;
    }
    return false;
}

// Runs band over rows [0, rows) on workers of class TWorker, or without threads row by row,
// reporting progress at done + row after each and stopping before a row once *abort is set.
template <class TWorker, typename Band, typename Report>
void RunRows(bool threads, int32_t rows, int32_t done, const Band& band, const Report& report,
             const bool* abort = nullptr)
{
    // Neither report nor abort is consulted on this branch, so a caller that needs to stop early
    // must pass threads as false.
    if (threads) {
        IERunBands<TWorker>(rows, band);
        return;
    }
    // The band is given one row at a time, so the flag is read between rows and a row already
    // begun is finished.
    for (int32_t r = 0; r < rows; ++r) {
        if (abort && *abort)
            return;
        band(r, 1);
        report(done + r);
    }
}

// Linear paths shared by the 24-bit fast linear resampler and the 8-bit stretch: per axis,
// interpolation when enlarging and a truncated box average when reducing, stopping before a row
// once *abort is set.
void FastLinear(TIEBitmap* source, TIEBitmap* dest, int32_t ch, bool allowThreads, void* sender,
                const TIEProgressEvent& onProgress, const bool* abort = nullptr)
{
    if (NothingToResample(source, dest))
        return;
    const int32_t sW = source->Width(), sH = source->Height();
    const int32_t dW = dest->Width(), dH = dest->Height();
    const double xs = double(dW) / sW, ys = double(dH) / sH;
    const TAxis x = MakeAxis(sW, dW, false);
    // Destination width by source height. The vertical pass may read any of its rows, so the
    // horizontal pass has to be complete before it begins.
    TIEWorkBitmap inter(dW, sH, 8 * ch);
    if (inter.Bits() == nullptr)
        throw std::bad_alloc();
    const bool threads = allowThreads && ThreadsAllowed(source, dest, onProgress, 300, 600);
    TRows src(source), dst(dest);
    if (threads) {
        src.Cache();
        dst.Cache();
    }
    // Both passes share one scale: the first reports 0 to sH - 1 and the second goes on from sH.
    // The extra 0.5 makes the divisor larger than any count reported; 100 source and 50
    // destination rows end at 99 percent.
    const double e = 100.0 / (sH + dH + 0.5);
    auto report = [&](int32_t n) {
        if (onProgress)
            onProgress(sender, static_cast<int32_t>(e * n));
    };

    // An abort in the horizontal pass inside RunRows does not return from here. The vertical pass
    // finds the flag again before its first row, so the flag must stay set once raised; otherwise
    // work rows that were never filled would be read.
    const auto aborted = [abort] { return abort && *abort; };
    // A width that does not change (xs = 1) also takes the averaging branch, and the height test
    // below works the same way. Averaging runs on the calling thread even when threads is true;
    // just the interpolating branches use workers.
    if (xs <= 1) {
        for (int32_t y = 0; y < sH; ++y) {
            if (aborted())
                return;
            HAverageRow(src(y), inter.ScanLine(y), x, dW, ch);
            report(y);
        }
    } else {
        auto band = [&](int32_t first, int32_t count) {
            for (int32_t y = first; y < first + count; ++y)
                HLerpRow(src(y), inter.ScanLine(y), x, sW, dW, ch);
        };
        RunRows<TFastResampleHThread>(threads, sH, 0, band, report, abort);
    }

    const int32_t n = dW * ch;
    if (ys <= 1) {
        std::vector<int32_t> sum(static_cast<size_t>(n));
        for (int32_t k = 0; k < dH; ++k) {
            if (aborted())
                return;
            // The same inclusive, overlapping boxes as the columns have: 8 rows reduced to 4 give
            // rows 2..4 for k = 1. The lower clamp at r0 keeps the divisor in VAverageRow at 1 or
            // more.
            const int32_t r0 = std::clamp(static_cast<int32_t>(k / ys), 0, sH - 1);
            const int32_t r1 = std::clamp(static_cast<int32_t>(std::min(k + 1, dH - 1) / ys), r0, sH - 1);
            VAverageRow(inter, r0, r1, dst(k), n, sum);
            report(sH + k);
        }
    } else {
        auto band = [&](int32_t first, int32_t count) {
            for (int32_t k = first; k < first + count; ++k) {
                int32_t t, f;
                RowPosition(k, ys, sH, t, f);
                VLerpRow(inter.ScanLine(t), inter.ScanLine(std::min(t + 1, sH - 1)), dst(k), n, f);
            }
        };
        RunRows<TFastResampleVThread>(threads, dH, sH, band, report, abort);
    }
}

inline bool MonoBit(const uint8_t* row, int32_t x)
{
    // The leftmost pixel is the highest bit of a byte: x = 10 tests mask 0x20 of byte 1.
    return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
}

// The projections: a 24-bit or 1-bit source onto a 1-bit destination in which black (mode 0)
// or white (mode 1) details survive.
void Project(TIEBitmap* source, TIEBitmap* dest, int32_t mode, bool bits, void* sender,
             const TIEProgressEvent& onProgress)
{
    const int32_t sW = source->Width(), sH = source->Height();
    if (sW <= 0 || sH <= 0 || dest->Width() <= 0 || dest->Height() <= 0)
        return;
    // The format is settled before the size and row length are read and before the access mode is
    // changed, as the output buffer is sized from the 1-bit row length.
    if (dest->PixelFormat() != ie1bit && !dest->Allocate(dest->Width(), dest->Height(), ie1bit))
        return;
    const int32_t dW = dest->Width(), dH = dest->Height();
    // Puts the access modes back on each way out, including an exception from a vector or the
    // progress callback. The old values are captured before the new modes are set below.
    struct TModeGuard {
        TIEBitmap* b;
        uint8_t old;
        ~TModeGuard() { b->AccessMode = old; }
    } srcGuard{source, source->AccessMode}, dstGuard{dest, dest->AccessMode};
    source->AccessMode = ieAccessRead;
    dest->AccessMode = ieAccessWrite;

    std::vector<int32_t> col(static_cast<size_t>(dW));
    const double rx = double(sW) / dW, ry = double(sH) / dH;
    for (int32_t i = 0; i < dW; ++i)
        col[i] = std::clamp(static_cast<int32_t>(rx * i), 0, sW - 1);
    const int32_t rowLen = dest->RowLen();
    std::vector<uint8_t> out(static_cast<size_t>(rowLen));
    // Each row starts as background, all white for mode 0 and all black for mode 1, and a hit
    // flips the pixel's bit. Bits beyond the last pixel keep the start value.
    const uint8_t start = mode == 0 ? 255 : 0;
    for (int32_t k = 0; k < dH; ++k) {
        std::fill(out.begin(), out.end(), start);
        // Rows run from the previous destination row's position to this one's, both included, so
        // no source row between them is skipped: with ry = 2, k = 1 looks at rows 0 to 2.
        const int32_t y0 = k == 0 ? 0 : std::clamp(static_cast<int32_t>(ry * (k - 1)), 0, sH - 1);
        const int32_t y1 = std::clamp(static_cast<int32_t>(ry * k), y0, sH - 1);
        for (int32_t y = y0; y <= y1; ++y) {
            const auto* row = static_cast<const uint8_t*>(source->Scanline(y));
            for (int32_t i = 0; i < dW; ++i) {
                const uint8_t mask = static_cast<uint8_t>(0x80 >> (i & 7));
                uint8_t& o = out[static_cast<size_t>(i >> 3)];
                // One hit settles a pixel, so later source rows need not be searched for it.
                if (mode == 0 ? !(o & mask) : (o & mask))
                    continue;  // already decided
                // Columns are spanned as rows are, from the previous pixel's position to this
                // one's: with rx = 2, pixel 1 searches columns 0 to 2.
                const int32_t x0 = i == 0 ? 0 : col[i - 1];
                for (int32_t s = x0; s <= col[i]; ++s) {
                    bool hit;
                    if (bits) {
                        // A set bit is white, so mode 1 looks for set bits and mode 0 for clear
                        // ones.
                        hit = MonoBit(row, s) == (mode == 1);
                    } else {
                        const uint8_t* p = row + 3 * s;
                        // All three channels must agree, and exactly 128 is neither black nor
                        // white. A pixel of 128, 128, 128 or of 0, 0, 200 is therefore no hit in
                        // either mode and leaves the background.
                        hit = mode == 0 ? (p[0] < 128 && p[1] < 128 && p[2] < 128)
                                        : (p[0] > 128 && p[1] > 128 && p[2] > 128);
                    }
                    if (hit) {
                        o = mode == 0 ? static_cast<uint8_t>(o & ~mask) : static_cast<uint8_t>(o | mask);
                        break;
                    }
                }
            }
        }
        std::memcpy(dest->Scanline(k), out.data(), static_cast<size_t>(rowLen));
        if (onProgress)
            onProgress(sender, static_cast<int32_t>(k * 100 / (dH + 0.5)));
    }
}

}  // namespace

void IEResampleFastLinear(TIEBitmap* Source, TIEBitmap* Dest, void* Sender, const TIEProgressEvent& OnProgress)
{
    if (Source == nullptr || Dest == nullptr || Source == Dest || Source->PixelFormat() != ie24BGR ||
        Dest->PixelFormat() != ie24BGR)
        return;
    FastLinear(Source, Dest, 3, true, Sender, OnProgress);
}

void IEResampleFastLinearAbortable(TIEBitmap* Source, TIEBitmap* Dest, void* Sender,
                                   const TIEProgressEvent& OnProgress, const bool* Abort)
{
    if (Source == nullptr || Dest == nullptr || Source == Dest || Source->PixelFormat() != ie24BGR ||
        Dest->PixelFormat() != ie24BGR)
        return;
    // Threads are refused because RunRows checks the flag only when it walks the rows itself.
    FastLinear(Source, Dest, 3, false, Sender, OnProgress, Abort);
}

void IEStretch8Bit(TIEBitmap* Source, TIEBitmap* Dest, void* Sender, const TIEProgressEvent& OnProgress)
{
    // Tests the bit count and not one pixel format, so different kinds of 8-bit bitmap pass; the
    // values are blended as plain numbers in a single channel.
    if (Source == nullptr || Dest == nullptr || Source == Dest || Source->BitCount() != 8 || Dest->BitCount() != 8)
        return;
    FastLinear(Source, Dest, 1, false, Sender, OnProgress);
}

void IEResampleFastestLinear(TIEBitmap* Source, TIEBitmap* Dest, void* Sender, const TIEProgressEvent& OnProgress)
{
    if (Source == nullptr || Dest == nullptr || Source == Dest || Source->PixelFormat() != ie24BGR ||
        Dest->PixelFormat() != ie24BGR)
        return;
    if (NothingToResample(Source, Dest))
        return;
    const int32_t sW = Source->Width(), sH = Source->Height();
    const int32_t dW = Dest->Width(), dH = Dest->Height();
    const double xs = double(dW) / sW, ys = double(dH) / sH;
    // One axis serves both branches: HLerpRow uses s0 and f, HFourRow uses s0 to s3.
    const TAxis x = MakeAxis(sW, dW, true);
    TIEWorkBitmap inter(dW, sH, 24);
    if (inter.Bits() == nullptr)
        throw std::bad_alloc();
    const bool threads = ThreadsAllowed(Source, Dest, OnProgress);
    TRows src(Source), dst(Dest);
    if (threads) {
        src.Cache();
        dst.Cache();
    }
    const double e = 100.0 / (sH + dH + 0.5);
    auto report = [&](int32_t n) {
        if (OnProgress)
            OnProgress(Sender, static_cast<int32_t>(e * n));
    };

    // The reverse of FastLinear: here interpolation stays on the calling thread and the
    // four-sample reduction may use workers. An unchanged width or height counts as reducing.
    if (xs > 1) {
        for (int32_t y = 0; y < sH; ++y) {
            HLerpRow(src(y), inter.ScanLine(y), x, sW, dW, 3);
            report(y);
        }
    } else {
        auto band = [&](int32_t first, int32_t count) {
            for (int32_t y = first; y < first + count; ++y)
                HFourRow(src(y), inter.ScanLine(y), x, dW);
        };
        RunRows<TFastestResampleHThread>(threads, sH, 0, band, report);
    }

    const int32_t n = dW * 3;
    if (ys > 1) {
        for (int32_t k = 0; k < dH; ++k) {
            int32_t t, f;
            RowPosition(k, ys, sH, t, f);
            VLerpRow(inter.ScanLine(t), inter.ScanLine(std::min(t + 1, sH - 1)), dst(k), n, f);
            report(sH + k);
        }
    } else {
        auto band = [&](int32_t first, int32_t count) {
            for (int32_t k = first; k < first + count; ++k) {
                const int32_t r0 = std::clamp(static_cast<int32_t>(k / ys), 0, sH - 1);
                const int32_t end = std::clamp(static_cast<int32_t>(std::min(k + 1, dH - 1) / ys), r0, sH - 1);
                // The same sample spacing as in MakeAxis, worked out for rows: r0 = 4 and end = 12
                // give rows 4, 6, 8 and 10.
                const int32_t step = std::max(1, (end - r0) >> 2);
                const int32_t r1 = std::min(r0 + step, end), r2 = std::min(r1 + step, end),
                              r3 = std::min(r2 + step, end);
                const uint8_t *a = inter.ScanLine(r0), *b = inter.ScanLine(r1), *c = inter.ScanLine(r2),
                              *d = inter.ScanLine(r3);
                uint8_t* out = dst(k);
                for (int32_t i = 0; i < n; ++i)
                    out[i] = static_cast<uint8_t>((a[i] + b[i] + c[i] + d[i]) >> 2);
            }
        };
        RunRows<TFastestResampleVThread>(threads, dH, sH, band, report);
    }
}

void IEResampleProject(TIEBitmap* Source, TIEBitmap* Dest, int32_t Mode, void* Sender,
                       const TIEProgressEvent& OnProgress)
{
    // Source and Dest must differ, since Project may re-allocate Dest before it has read a source
    // row. Dest's format is not tested here because Project changes it when needed.
    if (Source == nullptr || Dest == nullptr || Source == Dest || Source->PixelFormat() != ie24BGR)
        return;
    Project(Source, Dest, Mode, false, Sender, OnProgress);
}

void IEResampleProject1Bit(TIEBitmap* Source, TIEBitmap* Dest, int32_t Mode, void* Sender,
                           const TIEProgressEvent& OnProgress)
{
    if (Source == nullptr || Dest == nullptr || Source == Dest || Source->PixelFormat() != ie1bit)
        return;
    Project(Source, Dest, Mode, true, Sender, OnProgress);
}

void IEStretch1Bit(TIEBitmap* Source, TIEBitmap* Dest, void* Sender, const TIEProgressEvent& OnProgress)
{
    if (Source == nullptr || Dest == nullptr || Source == Dest || Source->PixelFormat() != ie1bit)
        return;
    // Comes before the test of Dest's format, so at equal sizes Dest becomes a copy of Source
    // whatever format it had.
    if (NothingToResample(Source, Dest))
        return;
    const int32_t sW = Source->Width(), sH = Source->Height();
    const int32_t dW = Dest->Width(), dH = Dest->Height();
    if (Dest->PixelFormat() != ie24BGR)
        return;
    const double xs = double(dW) / sW, ys = double(dH) / sH;
    // Box averaging needs both sides to shrink. If just one does, both axes go through the
    // interpolation below, which blends two neighbours and passes over the pixels between sample
    // positions.
    if (xs < 1 && ys < 1) {
        IEShrink1BitToGray(Source, 0, 0, sW - 1, sH - 1, Dest);
        return;
    }
    const TAxis x = MakeAxis(sW, dW, false);
    TIEWorkBitmap inter(dW, sH, 24);
    if (inter.Bits() == nullptr)
        throw std::bad_alloc();
    const double e = 100.0 / (sH + dH + 0.5);
    for (int32_t y = 0; y < sH; ++y) {
        const auto* in = static_cast<const uint8_t*>(Source->Scanline(y));
        uint8_t* out = inter.ScanLine(y);
        for (int32_t i = 0; i < dW; ++i) {
            // Bits become 0 or 255 before blending, which is where the gray levels come from: a
            // clear and a set pixel at fraction 65536 give 127.
            const int32_t a = MonoBit(in, x.s0[i]) ? 255 : 0;
            const int32_t b = MonoBit(in, std::min(x.s0[i] + 1, sW - 1)) ? 255 : 0;
            out[0] = out[1] = out[2] = Lerp(a, b, x.f[i]);
            out += 3;
        }
        if (OnProgress)
            OnProgress(Sender, static_cast<int32_t>(e * y));
    }
    for (int32_t k = 0; k < dH; ++k) {
        int32_t t, f;
        RowPosition(k, ys, sH, t, f);
        VLerpRow(inter.ScanLine(t), inter.ScanLine(std::min(t + 1, sH - 1)), static_cast<uint8_t*>(Dest->Scanline(k)),
                 dW * 3, f);
        if (OnProgress)
            OnProgress(Sender, static_cast<int32_t>(e * (sH + k)));
    }
}

void IEShrink1BitToGray(TIEBitmap* Source, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, TIEBitmap* Dest)
{
    if (Source == nullptr || Dest == nullptr || Source->PixelFormat() != ie1bit || Dest->PixelFormat() != ie24BGR)
        return;
    const int32_t sW = Source->Width(), sH = Source->Height();
    const int32_t dW = Dest->Width(), dH = Dest->Height();
    if (sW <= 0 || sH <= 0 || dW <= 0 || dH <= 0)
        return;
    const double fx = double(Right - Left + 1) / dW;
    const double fy = double(Bottom - Top + 1) / dH;
    const double gy = static_cast<int32_t>(fy);
    std::vector<int32_t> x0(static_cast<size_t>(dW)), x1(static_cast<size_t>(dW));
    for (int32_t i = 0; i < dW; ++i) {
        // Boxes are centred on fx * i and reach half a box to each side: columns 0 to 7 into 4
        // pixels give 0..1, 1..3, 3..5 and 5..7. The clamps keep reads inside the bitmap and each
        // box at least one column wide.
        x0[i] = std::clamp(Left + static_cast<int32_t>(fx * i - fx / 2), 0, sW - 1);
        x1[i] = std::clamp(Left + static_cast<int32_t>(fx / 2 + fx * i), x0[i], sW - 1);
    }
    // prefix[s] is the number of set bits left of column s, so a box sum is one subtraction
    // however wide the box is. Bits 1, 0, 1, 1 give 0, 1, 1, 2, 3, and columns 1 to 3 hold 3 - 1 =
    // 2. Entry 0 stays zero from construction.
    std::vector<int32_t> prefix(static_cast<size_t>(sW) + 1);
    std::vector<int64_t> count(static_cast<size_t>(dW));
    for (int32_t k = 0; k < dH; ++k) {
        const int32_t y0 = std::clamp(Top + static_cast<int32_t>(fy * k - fy / 2), 0, sH - 1);
        const int32_t y1 = std::clamp(Top + static_cast<int32_t>(gy / 2 + fy * k), y0, sH - 1);
        std::fill(count.begin(), count.end(), 0);
        for (int32_t y = y0; y <= y1; ++y) {
            const auto* row = static_cast<const uint8_t*>(Source->Scanline(y));
            for (int32_t s = 0; s < sW; ++s)
                prefix[s + 1] = prefix[s] + (MonoBit(row, s) ? 1 : 0);
            for (int32_t i = 0; i < dW; ++i)
                count[i] += prefix[x1[i] + 1] - prefix[x0[i]];
        }
        auto* out = static_cast<uint8_t*>(Dest->Scanline(k));
        for (int32_t i = 0; i < dW; ++i) {
            // Never zero, as the clamps keep y1 >= y0 and x1 >= x0. The 64-bit types matter
            // because 255 * count would pass the 32-bit limit at about 8.4 million set pixels.
            // With 6 of 8 pixels set the gray is 1530 / 8 = 191.
            const int64_t total = int64_t(y1 - y0 + 1) * (x1[i] - x0[i] + 1);
            out[0] = out[1] = out[2] = static_cast<uint8_t>(255 * count[i] / total);
            out += 3;
        }
    }
}
