/*
 * Resamples one bitmap into the size of another. A request goes through a dispatcher that picks
 * the system codec, one of the dedicated linear, bilinear, bicubic or projection routines, or the
 * two-pass kernel algorithm kept here. The two-pass path builds a weight list per destination
 * column, shrinks or stretches every row into an intermediate bitmap of destination width and
 * source height, then builds new lists per destination row and combines intermediate rows. Both
 * passes share one job record, and the second may start only when the first has finished.
 * Unsuitable formats or sizes end in a silent return that leaves the destination untouched.
 */
#include "imaging/IEResample.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "imaging/IEResamplePrivate.h"
#include "imaging/IESystemCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEDibbitmap.h"
#include "imaging/TIEThreadPool.h"
#include "platform/core/Errors.h"

// Off by default, and rfIEWic then runs as rfLanczos1.
bool IEGlobalWICResample = false;

namespace ieresample {

// Both bitmaps must be non-null, as they are read without a check. A progress event rules threads
// out because the threaded branches of TwoPass report no rows. Bitmaps held in a temporary file
// are excluded too, on either side.
bool ThreadsAllowed(TIEBitmap* source, TIEBitmap* dest, const TIEProgressEvent& onProgress, int32_t minSide,
                    int32_t minDestSide)
{
    return IEGlobalCPUCount > 1 && !onProgress && source->Width() >= minSide && source->Height() >= minSide &&
           dest->Width() >= minDestSide && dest->Height() >= minDestSide && !InTempFile(source) &&
           !InTempFile(dest);
}

}  // namespace ieresample

namespace {

using namespace ieresample;

// Indexed directly by the TResampleFilter value, so the order must follow the enum. Entries must
// stay lower case, because IEResampleFilterFromName lowers its input before it compares.
const char* const kFilterNames[20] = {
    "none",     "triangle", "hermite",  "bell",     "bspline",    "lanczos3",  "mitchell",
    "nearest",  "linear",   "lanczos1", "lanczos2", "lanczos4",   "lanczos5",  "fastlinear",
    "bilinear", "bicubic",  "projectbw", "projectwb", "fastestlinear", "iewic",
};

double Sinc(double t)
{
    // The limit at 0 has to be given by hand, since the formula below would compute 0 / 0.
    if (t == 0)
        return 1;
    t *= std::numbers::pi;
    return std::sin(t) / t;
}

// The kernel of a two-pass filter (codes 1 to 12) at x source pixels from the centre.
double Kernel(TResampleFilter filter, double x)
{
    const double a = std::fabs(x);
    switch (filter) {
    case rfTriangle: return a < 1 ? 1 - a : 0;
    case rfHermite: return a < 1 ? (2 * a - 3) * a * a + 1 : 0;
    case rfBell:
        if (a < 0.5)
            return 0.75 - a * a;
        if (a < 1.5)
            return 0.5 * (a - 1.5) * (a - 1.5);
        return 0;
    case rfBSpline:
        if (a < 1)
            return 0.5 * a * a * a - a * a + 2.0 / 3.0;
        if (a < 2)
            return (2 - a) * (2 - a) * (2 - a) / 6;
        return 0;
    case rfLanczos3: return a < 3 ? Sinc(a) * Sinc(a / 3) : 0;
    case rfMitchell:
        if (a < 1)
            return (7 * a * a * a - 12 * a * a + 16.0 / 3.0) / 6;
        if (a < 2)
            return (-(7.0 / 3.0) * a * a * a + 12 * a * a - 20 * a + 32.0 / 3.0) / 6;
        return 0;
    // The half-open interval breaks ties: for a centre of 1.5, source pixel 1 has x = 0.5 and
    // counts, pixel 2 has x = -0.5 and does not. When shrinking, x is scaled first, so several
    // pixels can fall inside and are averaged.
    case rfNearest: return (x > -0.5 && x <= 0.5) ? 1 : 0;
    case rfLinear:
        if (x >= -1 && x < 0)
            return 1 + x;
        if (x >= 0 && x < 1)
            return 1 - x;
        return 0;
    case rfLanczos1: return a < 1.5 ? Sinc(1.04 * a) * Sinc(a / 3) : 0;
    case rfLanczos2: return a < 2 ? Sinc(a) * Sinc(a / 3) : 0;
    case rfLanczos4: return a < 1.5 ? Sinc(1.125 * a) * Sinc(a / 3) : 0;
    case rfLanczos5: return a < 1.5 ? Sinc(0.99 * a) * Sinc(a / 3) : 0;
    default: return 0;
    }
}

// Radius outside which Kernel is zero, in unscaled source pixels. It must never be smaller than
// the kernel's real reach, because BuildContributions visits only this range; a larger value
// merely costs entries of weight 0, which are dropped.
double Support(TResampleFilter filter)
{
    switch (filter) {
    case rfBell:
    case rfLanczos1:
    case rfLanczos4:
    case rfLanczos5: return 1.5;
    case rfBSpline:
    case rfMitchell:
    case rfLanczos2: return 2.0;
    case rfLanczos3: return 3.0;
    default: return 1.0;
    }
}

// One contribution list per destination pixel, flattened: list i is entries start[i] ..
// start[i + 1] - 1. Offsets are source indices times the bytes per pixel.
struct TContributions {
    std::vector<int32_t> start;
    std::vector<int32_t> offset;
    std::vector<int32_t> weight;
    std::vector<int32_t> total;  // sum of the list's weights, 0 for an empty list
};

// Builds the lists for one axis. Weights are fixed point with 256 for 1.0. Both sizes must be
// positive. bytesPerPixel is 3 for colour columns and 1 for single-channel columns or for rows,
// where the offset is then a plain row index.
TContributions BuildContributions(int32_t srcSize, int32_t dstSize, TResampleFilter filter, int32_t bytesPerPixel)
{
    TContributions c;
    // With both sizes above 1 the first and last pixels of the two sides coincide: 4 to 7 pixels
    // gives scale 2, so destination 6 is centred on source 3. A side of 1 needs the plain ratio,
    // as the other formula would divide by zero or give a scale of 0.
    const double scale = (srcSize == 1 || dstSize == 1) ? double(dstSize) / srcSize
                                                         : double(dstSize - 1) / (srcSize - 1);
    const double support = Support(filter);
    // When shrinking, the kernel is widened so that it covers all the source pixels that merge
    // into one. From 5 to 3 pixels the scale is 0.5, and a support of 1 becomes 2.
    const double w = scale >= 1 ? support : support / scale;
    c.start.reserve(static_cast<size_t>(dstSize) + 1);
    c.total.reserve(static_cast<size_t>(dstSize));
    c.start.push_back(0);
    for (int32_t i = 0; i < dstSize; ++i) {
        const double center = i / scale;
        const int64_t lo = static_cast<int64_t>(std::floor(center - w));
        const int64_t hi = static_cast<int64_t>(std::ceil(center + w));
        int32_t total = 0;
        for (int64_t j = lo; j <= hi; ++j) {
            // The extra factor scale offsets the wider kernel and keeps the sum near 256. For
            // rfTriangle from 5 to 3 pixels, destination 1 is centred on 2 and gets weights 64,
            // 128 and 64 from sources 1, 2 and 3.
            const double v = scale >= 1 ? Kernel(filter, center - j) * 256
                                        : Kernel(filter, (center - j) * scale) * 256 * scale;
            const auto weight = static_cast<int32_t>(std::nearbyint(v));  // halves to even
            if (weight == 0)
                continue;
            // Positions beyond an edge are folded back into the image, so one source pixel can
            // occur more than once in a list; its weights simply add up.
            int64_t n = j;
            if (n < 0)
                n = -n;
            else if (n >= srcSize)
                n = 2 * int64_t(srcSize) - 1 - n;
            // One fold is not enough when the kernel reaches further than the image is long: with
            // 2 source pixels, n = -3 folds to 3 and is clamped to 1.
            n = std::clamp<int64_t>(n, 0, srcSize - 1);
            c.offset.push_back(static_cast<int32_t>(n * bytesPerPixel));
            c.weight.push_back(weight);
            // Rounded weights need not add up to exactly 256. Dividing by the real sum keeps an
            // area of one colour unchanged.
            total += weight;
        }
        c.start.push_back(static_cast<int32_t>(c.offset.size()));
        c.total.push_back(total);
    }
    return c;
}

// sum / total truncated toward zero and clamped to a byte, for a list's total, without a
// division per byte: for sums below 2^24 and totals below 2^11, (sum * ceil(2^36 / total)) >> 36
// is the exact quotient. A total of 0 keeps the sum shifted right by 8 as an unsigned value.
class TDivider {
public:
    // m_ stays 0 when the total is zero, negative or 2048 and above, which sends every sum to the
    // plain division or the shift.
    explicit TDivider(int32_t total)
        : d_(total), m_(total > 0 && total < 2048 ? ((uint64_t(1) << 36) + uint64_t(total) - 1) / uint64_t(total) : 0)
    {
    }
    uint8_t operator()(int32_t sum) const
    {
        if (m_ != 0) {
            if (sum <= 0)
                return 0;  // a negative quotient clamps to 0
            if (sum < (1 << 24)) {
                // The product stays below 2^60, since sum is below 2^24 and m_ is at most 2^36.
                // For a total of 256, m_ is 2^28 and a sum of 65280 gives 255.
                const uint64_t q = (uint64_t(sum) * m_) >> 36;
                return q > 255 ? 255 : static_cast<uint8_t>(q);
            }
        }
        if (d_ == 0)
            return ClampByte(static_cast<int32_t>(static_cast<uint32_t>(sum) >> 8));
        return ClampByte(sum / d_);
    }

private:
    int32_t d_;
    uint64_t m_;
};

// Four floats: one pixel's blue, green, red and a spare lane, multiplied and added at once.
// Products and sums of 8-bit samples and fixed-point weights stay integers below 2^24, which
// floats hold exactly, so the result is the integer arithmetic's to the bit.
typedef float TFloat4 __attribute__((vector_size(16)));

// What the two passes read and write: 24-bit colour, one 8-bit channel, or 1-bit read as 0/255
// and written as 24-bit gray.
enum class TKind { Colour, Gray8, Bits1 };

// Shared by all bands of a pass, which only read it. The pointers are not owned: they refer to
// locals of TwoPass, so no worker may outlive that call. lists describes columns in the first pass
// and rows in the second.
struct TTwoPassJob {
    TKind kind = TKind::Colour;
    int32_t sW = 0, sH = 0, dW = 0, dH = 0;
    const TContributions* lists = nullptr;
    TRows* source = nullptr;
    TRows* dest = nullptr;
    TIEWorkBitmap* intermediate = nullptr;
};

// Each worker class computes one band of one pass exactly as the single-threaded loop does.
class TResampleHorizThread : public TIEBandThread {
    using TIEBandThread::TIEBandThread;
};
class TResampleVertThread : public TIEBandThread {
    using TIEBandThread::TIEBandThread;
};

// Horizontal pass over source rows [first, first + count): source row y into intermediate row y.
// afterRow(y) returns true to stop.
template <typename TAfterRow>
void HorizontalRows(const TTwoPassJob& job, int32_t first, int32_t count, TAfterRow afterRow)
{
    const TContributions& c = *job.lists;
    std::vector<TDivider> dividers;
    dividers.reserve(c.total.size());
    // Colour replaces a total of 0 by 256, so a negative sum gives 0. In the other kinds it
    // reaches the unsigned shift, where -256 becomes 16777215 and clamps to 255. An empty list has
    // sum 0 and gives 0 either way.
    for (int32_t t : c.total)
        dividers.emplace_back(job.kind == TKind::Colour && t == 0 ? 256 : t);
    std::vector<uint8_t> bits;
    std::vector<TFloat4> wide;
    std::vector<float> weights;
    std::vector<int32_t> pixel;
    if (job.kind == TKind::Bits1)
        bits.resize(static_cast<size_t>(job.sW));
    if (job.kind == TKind::Colour) {
        wide.resize(static_cast<size_t>(job.sW));
        weights.assign(c.weight.begin(), c.weight.end());
        pixel.reserve(c.offset.size());
        // Offsets count bytes, but wide holds one element per pixel, so they are turned back into
        // pixel indices.
        for (int32_t o : c.offset)
            pixel.push_back(o / 3);
    }
    for (int32_t y = first; y < first + count; ++y) {
        const uint8_t* in = (*job.source)(y);
        uint8_t* out = job.intermediate->ScanLine(y);
        // The row is widened to floats once, because neighbouring destination pixels read the same
        // source pixels again.
        if (job.kind == TKind::Colour) {
            for (int32_t x = 0; x < job.sW; ++x)
                wide[x] = TFloat4{float(in[3 * x]), float(in[3 * x + 1]), float(in[3 * x + 2]), 0.0f};
            const TFloat4* px = wide.data();
            for (int32_t i = 0; i < job.dW; ++i) {
                // two chains of additions halve the wait on each other's results
                TFloat4 acc = {0, 0, 0, 0}, acc2 = {0, 0, 0, 0};
                int32_t t = c.start[i];
                const int32_t e = c.start[i + 1];
                for (; t + 1 < e; t += 2) {
                    acc += weights[t] * px[pixel[t]];
                    acc2 += weights[t + 1] * px[pixel[t + 1]];
                }
                // Picks up the last entry of a list with an odd number of entries.
                if (t < e)
                    acc += weights[t] * px[pixel[t]];
                acc += acc2;
                const TDivider& div = dividers[i];
                out[0] = div(static_cast<int32_t>(acc[0]));
                out[1] = div(static_cast<int32_t>(acc[1]));
                out[2] = div(static_cast<int32_t>(acc[2]));
                out += 3;
            }
        } else {
            if (job.kind == TKind::Bits1) {
                // The leftmost pixel is the highest bit of a byte: x = 10 tests mask 0x20 in byte
                // 1. After this, the row is treated like an 8-bit channel.
                for (int32_t x = 0; x < job.sW; ++x)
                    bits[static_cast<size_t>(x)] = (in[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                in = bits.data();
            }
            for (int32_t i = 0; i < job.dW; ++i) {
                int32_t v = 0;
                for (int32_t t = c.start[i], e = c.start[i + 1]; t < e; ++t)
                    v += c.weight[t] * in[c.offset[t]];
                out[i] = dividers[i](v);
            }
        }
        if (afterRow(y))
            break;
    }
}

typedef int32_t TInt4 __attribute__((vector_size(16)));

// acc += weight * row over n bytes, four at a time.
void AddRow(int32_t* acc, const uint8_t* row, int32_t weight, int32_t n)
{
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        TInt4 a;
        // Copying in and out avoids any demand on alignment, as acc + x need not lie on the
        // 16-byte boundary that a direct vector access would assume.
        __builtin_memcpy(&a, acc + x, sizeof a);
        a += weight * TInt4{row[x], row[x + 1], row[x + 2], row[x + 3]};
        __builtin_memcpy(acc + x, &a, sizeof a);
    }
    for (; x < n; ++x)
        acc[x] += weight * row[x];
}

// Vertical pass over destination rows [first, first + count).
template <typename TAfterRow>
void VerticalRows(const TTwoPassJob& job, int32_t first, int32_t count, TAfterRow afterRow)
{
    const TContributions& c = *job.lists;
    const int32_t channels = job.kind == TKind::Colour ? 3 : 1;
    const int32_t n = job.dW * channels;
    std::vector<int32_t> acc(static_cast<size_t>(n));
    std::vector<uint8_t> gray;
    if (job.kind == TKind::Bits1)
        gray.resize(static_cast<size_t>(n));
    for (int32_t r = first; r < first + count; ++r) {
        std::fill(acc.begin(), acc.end(), 0);
        int32_t* a = acc.data();
        for (int32_t t = c.start[r], e = c.start[r + 1]; t < e; ++t)
            AddRow(a, job.intermediate->ScanLine(c.offset[t]), c.weight[t], n);
        // One divider serves the whole row, since all its columns share the same list.
        const TDivider div(c.total[r]);
        uint8_t* out = (*job.dest)(r);
        if (job.kind == TKind::Bits1) {
            for (int32_t x = 0; x < n; ++x) {
                const uint8_t v = div(a[x]);
                // The intermediate has one channel here, while the destination has three bytes per
                // pixel, so the gray value is written to each of them.
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
            }
        } else {
            for (int32_t x = 0; x < n; ++x)
                out[x] = div(a[x]);
        }
        if (afterRow(r))
            break;
    }
}

// The two-pass algorithm. threads: split each pass over workers. onProgress: report per row
// (never together with threads). abort: stop each pass after the row at which it is set.
void TwoPass(TIEBitmap* source, TIEBitmap* dest, TResampleFilter filter, TKind kind, bool threads,
             const TIEProgressEvent& onProgress, void* sender, const bool* abort)
{
    TTwoPassJob job;
    job.kind = kind;
    job.sW = source->Width();
    job.sH = source->Height();
    job.dW = dest->Width();
    job.dH = dest->Height();
    // The list builder divides by these sizes, so they must be positive. A 1 by 1 source is
    // refused as well, but a single row or column is accepted.
    if (job.sW <= 0 || job.sH <= 0 || (job.sW < 2 && job.sH < 2) || job.dW <= 0 || job.dH <= 0)
        return;
    TIEWorkBitmap intermediate(job.dW, job.sH, kind == TKind::Colour ? 24 : 8);
    if (intermediate.Bits() == nullptr)
        throw std::bad_alloc();
    TRows sourceRows(source);
    TRows destRows(dest);
    if (threads) {
        // Done before any worker starts, because all bands use the same two row objects.
        sourceRows.Cache();
        destRows.Cache();
    }
    job.source = &sourceRows;
    job.dest = &destRows;
    job.intermediate = &intermediate;

    // The extra 0.5 keeps reports below 100: with 100 source and 100 destination rows, the last
    // one is 200 * 100 / 200.5, cut to 99.
    const double progressScale = 100.0 / (job.sH + job.dH + 0.5);
    auto report = [&](int32_t done) {
        if (onProgress)
            onProgress(sender, static_cast<int32_t>(done * progressScale));
    };
    const bool aborted = false;
    // Without a caller's flag this points at a constant false. It is read again after every row,
    // so a flag raised during the run takes effect.
    const bool* stop = abort != nullptr ? abort : &aborted;

    const int32_t bpp = kind == TKind::Colour ? 3 : 1;
    TContributions lists = BuildContributions(job.sW, job.dW, filter, bpp);
    job.lists = &lists;
    if (threads) {
        IERunBands<TResampleHorizThread>(job.sH, [&job](int32_t first, int32_t count) {
            HorizontalRows(job, first, count, [](int32_t) { return false; });
        });
    } else {
        HorizontalRows(job, 0, job.sH, [&](int32_t y) {
            report(y + 1);
            return *stop;
        });
    }

    // Overwrites the lists that job.lists points to, so the horizontal workers must all be done by
    // now.
    lists = BuildContributions(job.sH, job.dH, filter, 1);
    if (threads) {
        IERunBands<TResampleVertThread>(job.dH, [&job](int32_t first, int32_t count) {
            VerticalRows(job, first, count, [](int32_t) { return false; });
        });
    } else {
        VerticalRows(job, 0, job.dH, [&](int32_t r) {
            report(job.sH + r + 1);
            return *stop;
        });
    }
}

// Relies on the enum keeping the kernel filters contiguous, as codes 1 to 12.
bool IsKernelFilter(TResampleFilter f)
{
    return f >= rfTriangle && f <= rfLanczos5;
}

// Dispatch shared by ResampleTwoPass and IEResampleAbortable.
void Dispatch(TIEBitmap* source, TIEBitmap* dest, TResampleFilter filter, const TIEProgressEvent& onProgress,
              void* sender, bool abortable, bool* abort)
{
    if (source == nullptr || dest == nullptr || source == dest || source->PixelFormat() != ie24BGR)
        return;
    if (filter == rfIEWic) {
        if (IEGlobalWICResample && IsWicAvailable() && dest->PixelFormat() == ie24BGR && source->Width() > 1 &&
            source->Height() > 1 && dest->Width() > 1 && dest->Height() > 1) {
            WICResampleBitmap(source, dest, nullptr, nullptr, {});
            return;
        }
        // The replacement is made before the switch, so it then passes the same checks as a direct
        // request for rfLanczos1.
        filter = rfLanczos1;
    }
    switch (filter) {
    case rfFastLinear:
        if (abortable)
            IEResampleFastLinearAbortable(source, dest, sender, onProgress, abort);
        else
            IEResampleFastLinear(source, dest, sender, onProgress);
        return;
    case rfFastestLinear: IEResampleFastestLinear(source, dest, sender, onProgress); return;
    case rfProjectBW:
    case rfProjectWB: IEResampleProject(source, dest, filter == rfProjectBW ? 0 : 1, sender, onProgress); return;
    case rfBicubic:
    case rfBilinear: {
        const int32_t mode = filter == rfBicubic ? 1 : 0;
        bool threads = !abortable && ThreadsAllowed(source, dest, onProgress);
        // Bicubic uses threads only if neither side grows. Bilinear allows growth up to 50 times:
        // 100 to 5000 pixels still qualifies, 5001 does not.
        if (threads && mode == 1)
            threads = dest->Height() <= source->Height() && dest->Width() <= source->Width();
        if (threads && mode == 0)
            threads = double(dest->Height()) / source->Height() <= 50 && double(dest->Width()) / source->Width() <= 50;
        if (threads)
            IEResampleBilinearBicubicMT(source, dest, mode, sender, onProgress);
        else
            IEResampleBilinearBicubic(source, dest, mode, sender, onProgress);
        return;
    }
    default: break;
    }
    if (!IsKernelFilter(filter) || dest->PixelFormat() != ie24BGR)
        return;
    // An abortable run stays on one thread, since only the single-threaded loops look at the flag.
    if (abortable)
        TwoPass(source, dest, filter, TKind::Colour, false, {}, nullptr, abort);
    else
        TwoPass(source, dest, filter, TKind::Colour, ThreadsAllowed(source, dest, onProgress), onProgress, sender,
                nullptr);
}

}  // namespace

std::string IEResampleFilterName(TResampleFilter filter)
{
    // Keeps the table index in range; a code outside the enum gives an empty string.
    if (filter < rfNone || filter > rfIEWic)
        return {};
    return kFilterNames[filter];
}

// Ignores case. For an unknown name it returns false and leaves filter as it was.
bool IEResampleFilterFromName(const std::string& name, TResampleFilter& filter)
{
    std::string lower(name);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 may become.
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (int32_t i = 0; i < 20; ++i) {
        if (lower == kFilterNames[i]) {
            filter = static_cast<TResampleFilter>(i);
            return true;
        }
    }
    return false;
}

void ResampleTwoPass(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                     void* Sender)
{
    // As documented: a failed resample leaves Dest as far as it got.
    CoreGuard("resample", [&] { Dispatch(Source, Dest, Filter, OnProgress, Sender, false, nullptr); });
}

void IEResampleAbortable(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter,
                         const TIEProgressEvent& OnProgress, void* Sender, bool* Abort)
{
    CoreGuard("resample", [&] { Dispatch(Source, Dest, Filter, OnProgress, Sender, true, Abort); });
}

// Both bitmaps must have 8 bits per pixel. Codes from rfFastLinear to rfIEWic all end in the same
// stretch, kernel filters use the two passes on one channel, and rfNone does nothing.
void IEResample8Bit(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter)
{
    if (Source == nullptr || Dest == nullptr || Source == Dest || Source->BitCount() != 8 || Dest->BitCount() != 8)
        return;
    if (Filter >= rfFastLinear && Filter <= rfIEWic)
        IEStretch8Bit(Source, Dest);
    else if (IsKernelFilter(Filter))
        TwoPass(Source, Dest, Filter, TKind::Gray8, false, {}, nullptr, nullptr);
}

void IEResample1Bit(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter)
{
    if (Source == nullptr || Dest == nullptr || Source == Dest || Source->PixelFormat() != ie1bit)
        return;
    switch (Filter) {
    case rfFastLinear:
    case rfBilinear:
    case rfBicubic:
    case rfFastestLinear:
    case rfIEWic: IEStretch1Bit(Source, Dest); return;
    case rfProjectBW:
    case rfProjectWB: IEResampleProject1Bit(Source, Dest, Filter == rfProjectBW ? 0 : 1, nullptr, {}); return;
    default: break;
    }
    // The destination must be 24-bit, because the vertical pass writes three bytes per pixel for
    // this kind.
    if (IsKernelFilter(Filter) && Dest->PixelFormat() == ie24BGR)
        TwoPass(Source, Dest, Filter, TKind::Bits1, false, {}, nullptr, nullptr);
}
