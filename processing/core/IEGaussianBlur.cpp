#include "processing/core/IEGaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
#include "platform/core/Errors.h"

namespace {

// Columns of one strip of the vertical pass: keeps the accumulator and the ring of rows in cache.
constexpr int32_t kStripPixels = 512;

// Row addresses. Workers must not call Scanline at the same time, so a threaded pass takes
// every address first; a temporary-file image is asked row by row and never threaded.
class TBlurRows {
public:
    explicit TBlurRows(TIEBitmap* b) : bitmap_(b) {}
    void Cache()
    {
        rows_.resize(static_cast<size_t>(bitmap_->Height()));
        for (int32_t y = 0; y < bitmap_->Height(); ++y)
            rows_[static_cast<size_t>(y)] = static_cast<uint8_t*>(bitmap_->Scanline(y));
    }
    uint8_t* operator()(int32_t y) const
    {
        return rows_.empty() ? static_cast<uint8_t*>(bitmap_->Scanline(y)) : rows_[static_cast<size_t>(y)];
    }

private:
    TIEBitmap* bitmap_;
    std::vector<uint8_t*> rows_;
};

// The hot loops, built for the wider vector units too; the sums are exact integers, so every
// variant gives the same bytes. ThreadSanitizer's runtime starts after the resolvers that pick
// a variant at load time: under it there is one variant.
#if defined(__SANITIZE_THREAD__)
#define IE_BLUR_KERNEL __attribute__((optimize("O3")))
#else
#define IE_BLUR_KERNEL __attribute__((target_clones("avx2", "default"), optimize("O3")))
#endif

IE_BLUR_KERNEL void Accumulate(uint32_t* __restrict acc, const uint8_t* __restrict s, uint32_t w, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        acc[i] += w * s[i];
}

// Two taps of equal weight at once: the kernel is symmetric.
IE_BLUR_KERNEL void AccumulatePair(uint32_t* __restrict acc, const uint8_t* __restrict a, const uint8_t* __restrict b,
                                   uint32_t w, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        acc[i] += w * static_cast<uint32_t>(static_cast<uint16_t>(a[i] + b[i]));
}

IE_BLUR_KERNEL void Finish(const uint32_t* __restrict acc, uint8_t* __restrict out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(acc[i] >> 16);
}

// Sum over the taps j = 0..2r of w[j] * line(j), plus the rounding half, into acc; line(j) gives
// the samples that tap j meets.
template <typename TLine>
void SumTaps(uint32_t* acc, size_t n, const int32_t* w, int32_t r, TLine line)
{
    std::fill(acc, acc + n, 32768u);
    for (int32_t j = 0; j < r; ++j) {
        if (w[j] == w[2 * r - j])
            AccumulatePair(acc, line(j), line(2 * r - j), static_cast<uint32_t>(w[j]), n);
        else {
            Accumulate(acc, line(j), static_cast<uint32_t>(w[j]), n);
            Accumulate(acc, line(2 * r - j), static_cast<uint32_t>(w[2 * r - j]), n);
        }
    }
    Accumulate(acc, line(r), static_cast<uint32_t>(w[r]), n);
}

// out[i] = (32768 + sum over taps j of w[j] * in[i + j * step]) >> 16 for n bytes; in holds the
// samples already padded by r samples on each side (edge replication), so summing the weights
// of taps beyond an end onto the end sample is the same sum.
void FilterPadded(const uint8_t* in, uint8_t* out, int32_t n, int32_t step, const int32_t* w, int32_t r,
                  uint32_t* acc)
{
    SumTaps(acc, static_cast<size_t>(n), w, r, [&](int32_t j) { return in + static_cast<size_t>(j) * step; });
    Finish(acc, out, static_cast<size_t>(n));
}

struct TLineBuffers {
    std::vector<uint8_t> padded;
    std::vector<uint8_t> out;
    std::vector<uint32_t> acc;
};

// One line of count pixels of ch bytes from src into dst (may be the same memory).
void FilterLine(const TIEGaussWeights& g, const uint8_t* src, uint8_t* dst, int32_t count, int32_t ch,
                TLineBuffers& b)
{
    const int32_t r = g.radius;
    const size_t n = static_cast<size_t>(count) * ch;
    b.padded.resize(n + static_cast<size_t>(2 * r) * ch);
    b.out.resize(n);
    b.acc.resize(n);
    uint8_t* p = b.padded.data();
    for (int32_t k = 0; k < r; ++k) {
        std::memcpy(p + static_cast<size_t>(k) * ch, src, static_cast<size_t>(ch));
        std::memcpy(p + n + static_cast<size_t>(r + k) * ch, src + n - ch, static_cast<size_t>(ch));
    }
    std::memcpy(p + static_cast<size_t>(r) * ch, src, n);
    FilterPadded(p, b.out.data(), static_cast<int32_t>(n), ch, g.weights + 100 - r, r, b.acc.data());
    std::memcpy(dst, b.out.data(), n);
}

// Horizontal pass over rows yFirst..yLast, segment x1..x2; after(y) follows each row.
template <typename TAfter>
void RowPass(const TBlurRows& rows, const TIEGaussWeights& g, int32_t ch, int32_t x1, int32_t x2, int32_t yFirst,
             int32_t yLast, TAfter after)
{
    TLineBuffers b;
    for (int32_t y = yFirst; y <= yLast; ++y) {
        uint8_t* row = rows(y) + static_cast<size_t>(x1) * ch;
        FilterLine(g, row, row, x2 - x1 + 1, ch, b);
        after(y);
    }
}

// Vertical pass over columns xFirst..xLast, segment y1..y2, in place. Each strip is swept top
// down row by row; the original rows still needed above the current one wait in a ring.
// after(x) follows each strip with its last column.
template <typename TAfter>
void ColumnPass(const TBlurRows& rows, const TIEGaussWeights& g, int32_t ch, int32_t y1, int32_t y2,
                int32_t xFirst, int32_t xLast, TAfter after)
{
    const int32_t r = g.radius;
    const int32_t taps = 2 * r + 1;
    const int32_t* w = g.weights + 100 - r;
    std::vector<uint32_t> acc;
    std::vector<uint8_t> out;
    std::vector<uint8_t> ring;
    std::vector<int32_t> slotRow(static_cast<size_t>(taps));
    for (int32_t xa = xFirst; xa <= xLast; xa += kStripPixels) {
        const int32_t xb = std::min(xLast, xa + kStripPixels - 1);
        const size_t n = static_cast<size_t>(xb - xa + 1) * ch;
        const size_t offset = static_cast<size_t>(xa) * ch;
        acc.resize(n);
        out.resize(n);
        ring.resize(n * taps);
        std::fill(slotRow.begin(), slotRow.end(), -1);
        auto line = [&](int32_t row) -> const uint8_t* {
            row = std::clamp(row, y1, y2);
            const int32_t slot = (row - y1) % taps;
            uint8_t* s = ring.data() + n * slot;
            if (slotRow[static_cast<size_t>(slot)] != row) {
                std::memcpy(s, rows(row) + offset, n);
                slotRow[static_cast<size_t>(slot)] = row;
            }
            return s;
        };
        for (int32_t y = y1; y <= y2; ++y) {
            // Rows are taken bottom up so that the row about to be overwritten is in the ring.
            for (int32_t j = taps - 1; j >= 0; --j)
                line(y - r + j);
            SumTaps(acc.data(), n, w, r, [&](int32_t j) { return line(y - r + j); });
            Finish(acc.data(), rows(y) + offset, n);
        }
        after(xb);
    }
}

class TGBlurThread : public TIEBandThread {
    using TIEBandThread::TIEBandThread;
};
class TGBlurGrayThread : public TIEBandThread {
    using TIEBandThread::TIEBandThread;
};
class TGBlur8Thread : public TIEBandThread {
    using TIEBandThread::TIEBandThread;
};

// Runs body over n bands of count items starting at first, one worker each; a band whose worker
// cannot start is done here, so the pass is always complete.
template <class TWorker>
void RunBands(int32_t first, int32_t count, int32_t n, const TIEBandThread::TBody& body)
{
    const auto bands = IESplitBands(count, n);
    TIEThreadPool pool;
    std::vector<TIEBand> refused;
    for (size_t k = 0; k < bands.size(); ++k) {
        std::unique_ptr<TIEWorkerThread> worker;
        CoreGuard("gaussian blur", [&] {
            worker = std::make_unique<TWorker>(first + bands[k].First, bands[k].Count, static_cast<int32_t>(k), body);
        });
        if (!pool.Add(std::move(worker)))
            refused.push_back(bands[k]);
    }
    for (const auto& b : refused)
        body(first + b.First, b.Count);
    pool.WaitAll();
}

// The two passes over a rectangle, threaded or on the calling thread.
template <class TWorker>
void BlurRect(TIEBitmap* bitmap, int32_t ch, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEGaussWeights& g,
              bool threaded)
{
    TBlurRows rows(bitmap);
    if (threaded) {
        rows.Cache();
        const int32_t n = IEGaussWorkerCount();
        RunBands<TWorker>(y1, y2 - y1 + 1, n, [&](int32_t f, int32_t c) {
            RowPass(rows, g, ch, x1, x2, f, f + c - 1, [](int32_t) {});
        });
        RunBands<TWorker>(x1, x2 - x1 + 1, n, [&](int32_t f, int32_t c) {
            ColumnPass(rows, g, ch, y1, y2, f, f + c - 1, [](int32_t) {});
        });
        return;
    }
    RowPass(rows, g, ch, x1, x2, y1, y2, [](int32_t) {});
    ColumnPass(rows, g, ch, y1, y2, x1, x2, [](int32_t) {});
}

}  // namespace

int32_t IEGaussWorkerCount()
{
    return std::min(5, std::max(1, IEGlobalCPUCount));
}

void IEGaussWeightsInit(TIEGaussWeights& Weights, double Radius)
{
    double sum = 0;
    for (int32_t i = -100; i <= 100; ++i) {
        const double t = i / Radius;
        Weights.samples[i + 100] = std::exp(-t * t / 2);
    }
    for (int32_t k = 0; k < 201; ++k)
        sum += Weights.samples[k];
    for (int32_t k = 0; k < 201; ++k)
        Weights.weights[k] = static_cast<int32_t>(std::nearbyint(Weights.samples[k] * 65536 / sum));
    int32_t r = 100;
    while (r > 1 && Weights.weights[100 + r] == 0 && Weights.weights[100 - r] == 0)
        --r;
    Weights.radius = static_cast<uint8_t>(r);
}

void IEGaussRow8(const TIEGaussWeights& Weights, const uint8_t* Source, uint8_t* Dest, int32_t Count)
{
    if (Count <= 0)
        return;
    TLineBuffers b;
    FilterLine(Weights, Source, Dest, Count, 1, b);
}

void IEGaussRow24(const TIEGaussWeights& Weights, const uint8_t* Source, uint8_t* Dest, int32_t Count)
{
    if (Count <= 0)
        return;
    TLineBuffers b;
    FilterLine(Weights, Source, Dest, Count, 3, b);
}

void IEGaussianBlur(TIEBitmap* Bitmap, double Radius, const TIEProgressEvent& OnProgress, void* Sender)
{
    if (Bitmap == nullptr || Bitmap->IsEmpty() || !(Radius > 0))
        return;
    const TIEPixelFormat format = Bitmap->PixelFormat();
    if (format != ie8gray && format != ie24BGR)
        return;
    CoreGuard("gaussian blur", [&] {
        const int32_t w = Bitmap->Width();
        const int32_t h = Bitmap->Height();
        const int32_t ch = format == ie24BGR ? 3 : 1;
        TIEGaussWeights g;
        IEGaussWeightsInit(g, Radius);
        const bool threaded = IEGlobalCPUCount > 1 && !IEInWorkerThread() && w > 9 && h > 9 && !OnProgress &&
                              Bitmap->Location() != ieTempFile;
        if (threaded || !OnProgress) {
            if (ch == 3)
                BlurRect<TGBlurThread>(Bitmap, ch, 0, 0, w - 1, h - 1, g, threaded);
            else
                BlurRect<TGBlurGrayThread>(Bitmap, ch, 0, 0, w - 1, h - 1, g, threaded);
            return;
        }
        const double total = double(w) + h;
        TBlurRows rows(Bitmap);
        RowPass(rows, g, ch, 0, w - 1, 0, h - 1,
                [&](int32_t y) { OnProgress(Sender, static_cast<int32_t>(y * 100 / total)); });
        ColumnPass(rows, g, ch, 0, h - 1, 0, w - 1,
                   [&](int32_t x) { OnProgress(Sender, static_cast<int32_t>((h + x) * 100 / total)); });
    });
}

void IEGaussianBlurRect8(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius)
{
    if (Bitmap == nullptr || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie8gray || !(Radius > 0))
        return;
    x1 = std::max(0, x1);
    y1 = std::max(0, y1);
    x2 = std::min(Bitmap->Width() - 1, x2);
    y2 = std::min(Bitmap->Height() - 1, y2);
    if (x2 < x1 || y2 < y1)
        return;
    CoreGuard("gaussian blur", [&] {
        TIEGaussWeights g;
        IEGaussWeightsInit(g, Radius);
        const bool threaded = IEGlobalCPUCount > 1 && !IEInWorkerThread() && x2 - x1 > 9 && y2 - y1 > 9 &&
                              Bitmap->Location() != ieTempFile;
        BlurRect<TGBlur8Thread>(Bitmap, 1, x1, y1, x2, y2, g, threaded);
    });
}

void IEBlurFast(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius,
                const TIEProgressEvent& OnProgress, void* Sender)
{
    if (Bitmap == nullptr || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24BGR || !(Radius > 0))
        return;
    x1 = std::max(0, x1);
    y1 = std::max(0, y1);
    x2 = std::min(Bitmap->Width() - 1, x2);
    y2 = std::min(Bitmap->Height() - 1, y2);
    if (x2 < x1 || y2 < y1)
        return;
    CoreGuard("gaussian blur", [&] {
        TIEGaussWeights g;
        IEGaussWeightsInit(g, Radius);
        const double span = (x2 - x1) + (y2 - y1) + 0.5;
        const int32_t h = y2 - y1 + 1;
        TBlurRows rows(Bitmap);
        RowPass(rows, g, 3, x1, x2, y1, y2, [&](int32_t y) {
            if (OnProgress)
                OnProgress(Sender, static_cast<int32_t>((y - y1 + 1) * 100 / span));
        });
        ColumnPass(rows, g, 3, y1, y2, x1, x2, [&](int32_t x) {
            if (OnProgress)
                OnProgress(Sender, static_cast<int32_t>((h + x - x1) * 100 / span));
        });
    });
}

void IEUnsharpMask(TIEBitmap* Source, TIEBitmap* Dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Amount,
                   double Radius, int32_t Threshold, const TIEProgressEvent& OnProgress, void* Sender)
{
    (void)Sender;  // the blur inside reports without one
    if (Source == nullptr || Dest == nullptr || Source->PixelFormat() != ie24BGR || Dest->PixelFormat() != ie24BGR)
        return;
    CoreGuard("gaussian blur", [&] {
        if (Radius < 1) {
            static const double small[10] = {0, 0.33, 0.39, 0.55, 0.62, 0.68, 0.74, 0.82, 0.87, 0.95};
            const auto k = static_cast<int32_t>(std::nearbyint(Radius * 10));
            if (k >= 1 && k <= 9)
                Radius = small[k];
        }
        IEBlurFast(Dest, x1, y1, x2, y2, Radius, OnProgress, nullptr);
        x1 = std::max(0, x1);
        y1 = std::max(0, y1);
        x2 = std::min({x2, Source->Width() - 1, Dest->Width() - 1});
        y2 = std::min({y2, Source->Height() - 1, Dest->Height() - 1});
        std::vector<uint8_t> src;
        for (int32_t y = y1; y <= y2; ++y) {
            const auto* s = static_cast<const uint8_t*>(Source->Scanline(y));
            src.assign(s + x1 * 3, s + (x2 + 1) * 3);
            auto* d = static_cast<uint8_t*>(Dest->Scanline(y)) + x1 * 3;
            for (size_t i = 0; i < src.size(); ++i) {
                const int32_t diff = src[i] - d[i];
                if (std::abs(2 * diff) >= Threshold)
                    d[i] = static_cast<uint8_t>(std::clamp(std::nearbyint(src[i] + Amount * diff), 0.0, 255.0));
            }
        }
    });
}

void IESharpen(TIEBitmap* Source, TIEBitmap* Dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Amount,
               int32_t Size, const TIEProgressEvent& OnProgress, void* Sender)
{
    if (Source == nullptr || Dest == nullptr || Source == Dest || Source->PixelFormat() != ie24BGR ||
        Dest->PixelFormat() != ie24BGR)
        return;
    CoreGuard("gaussian blur", [&] {
        const int32_t w = Source->Width();
        const int32_t hgt = Source->Height();
        x1 = std::max(0, x1);
        y1 = std::max(0, y1);
        x2 = std::min({x2, w - 1, Dest->Width() - 1});
        y2 = std::min({y2, hgt - 1, Dest->Height() - 1});
        const int32_t half = Size / 2;
        const double factor = Amount / 20.0;
        // The source rows the window reaches, kept so that a temporary-file source works too.
        const size_t rowBytes = static_cast<size_t>(w) * 3;
        const int32_t ra = std::max(0, y1 - half);
        const int32_t rb = std::min(hgt - 1, y2 + half);
        std::vector<uint8_t> src(rowBytes * static_cast<size_t>(rb - ra + 1));
        for (int32_t y = ra; y <= rb; ++y)
            std::memcpy(src.data() + rowBytes * (y - ra), Source->Scanline(y), rowBytes);
        auto at = [&](int32_t x, int32_t y) { return src.data() + rowBytes * (y - ra) + static_cast<size_t>(x) * 3; };
        std::vector<uint8_t> out(static_cast<size_t>(x2 - x1 + 1) * 3);
        for (int32_t y = y1; y <= y2; ++y) {
            const int32_t ya = std::max(0, y - half), yb = std::min(hgt - 1, y + half);
            for (int32_t x = x1; x <= x2; ++x) {
                const int32_t xa = std::max(0, x - half), xb = std::min(w - 1, x + half);
                int32_t sum[3] = {0, 0, 0};
                for (int32_t v = ya; v <= yb; ++v) {
                    if (v == y)
                        continue;
                    for (int32_t u = xa; u <= xb; ++u) {
                        if (u == x)
                            continue;
                        const uint8_t* p = at(u, v);
                        sum[0] += p[0];
                        sum[1] += p[1];
                        sum[2] += p[2];
                    }
                }
                const int32_t div = (xb - xa) * (yb - ya);
                const uint8_t* s = at(x, y);
                for (int32_t c = 0; c < 3; ++c) {
                    const int32_t avg = div == 0 ? 0 : sum[c] / div;
                    const double v = std::trunc(s[c] + (s[c] - avg) * factor);
                    out[static_cast<size_t>(x - x1) * 3 + c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
                }
            }
            std::memcpy(static_cast<uint8_t*>(Dest->Scanline(y)) + x1 * 3, out.data(), out.size());
            if (OnProgress)
                OnProgress(Sender, static_cast<int32_t>((y - y1 + 1) * 100 / (y2 - y1 + 0.5)));
        }
    });
}

#undef IE_BLUR_KERNEL
