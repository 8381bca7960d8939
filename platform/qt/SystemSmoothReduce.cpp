#include "platform/qt/SystemSmoothReduce.h"

#include <algorithm>

#include "imaging/TIEThreadPool.h"

namespace {

constexpr int32_t kFull = 1 << 14;  // the whole weight of one output pixel along an axis

}  // namespace

bool TSystemSmoothReduce::Applies(int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    return dw >= 1 && dh >= 1 && dw < sw && dh < sh;
}

// Output pixel i starts at source position i * s / d in 16.16 fixed point (the step truncated);
// the axis' full weight is 2^14 * d / s rounded up, the first pixel takes the part of it that
// the fraction leaves, whole pixels follow while more than a full weight remains, and the last
// takes the rest, so the weights of every output pixel add up to exactly 2^14.
std::vector<TSystemSmoothReduce::TSpan> TSystemSmoothReduce::Spans(int32_t s, int32_t d, int32_t& weight)
{
    std::vector<TSpan> spans(size_t(std::max(d, 0)));
    const int64_t step = (int64_t(s) << 16) / d;
    weight = int32_t(((int64_t(d) << 14) + s - 1) / s);
    int64_t pos = 0;
    for (TSpan& span : spans) {
        span.First = int32_t(pos >> 16);
        span.FirstWeight = int32_t(((0x10000 - (pos & 0xffff)) * weight) >> 16);
        int32_t rest = kFull - span.FirstWeight;
        for (; rest > weight; rest -= weight)
            ++span.Middle;
        span.LastWeight = rest;
        pos += step;
    }
    return spans;
}

TSystemSmoothReduce::TSystemSmoothReduce(int32_t sw, int32_t sh, int32_t dw, int32_t dh)
    : sw_(sw), sh_(sh), dw_(dw), dh_(dh)
{
    if (!Applies(sw, sh, dw, dh))
        return;
    xs_ = Spans(sw, dw, xWeight_);
    ys_ = Spans(sh, dh, yWeight_);
    for (const TSpan& s : ys_)
        rowsPerOutput_ = std::max(rowsPerOutput_, s.Middle + 2);
}

// One source row reduced along x: per output column the weighted sums of blue, green and red,
// 4 bits dropped. A pixel past the row's end (weighted 0 where it occurs) reads the last one.
void TSystemSmoothReduce::ReduceRow(const uint8_t* in, uint32_t* out) const
{
    const uint32_t cx = uint32_t(xWeight_);
    const int32_t lastPixel = sw_ - 1;
    for (const TSpan& s : xs_) {
        const uint8_t* p = in + 3 * s.First;
        const uint32_t a = uint32_t(s.FirstWeight);
        uint32_t b = p[0] * a, g = p[1] * a, r = p[2] * a;
        for (int32_t k = 0; k < s.Middle; ++k) {
            p += 3;
            b += p[0] * cx;
            g += p[1] * cx;
            r += p[2] * cx;
        }
        const uint8_t* last = in + 3 * std::min(s.First + s.Middle + 1, lastPixel);
        const uint32_t l = uint32_t(s.LastWeight);
        out[0] = (b + last[0] * l) >> 4;
        out[1] = (g + last[1] * l) >> 4;
        out[2] = (r + last[2] * l) >> 4;
        out += 3;
    }
}

void TSystemSmoothReduce::Rows(int32_t first, int32_t count, const SourceRow& sourceRow, const Sink& sink) const
{
    if (xs_.empty() || ys_.empty())
        return;
    first = std::max(first, 0);
    const int32_t end = std::min(first + count, dh_);
    if (first >= end)
        return;
    const size_t width = size_t(dw_) * 3;
    const int32_t slotCount = rowsPerOutput_;
    // The reduced source rows of the last output rows, by row number modulo the slot count: the
    // rows of one output row are consecutive, so they never share a slot.
    std::vector<uint32_t> ring(width * size_t(slotCount));
    std::vector<int32_t> held(static_cast<size_t>(slotCount), -1);
    std::vector<uint32_t> sum(width);
    std::vector<uint32_t> out(static_cast<size_t>(dw_));
    auto reduced = [&](int32_t row) -> const uint32_t* {
        const size_t slot = size_t(row % slotCount);
        uint32_t* h = ring.data() + slot * width;
        if (held[slot] != row) {
            ReduceRow(sourceRow(std::min(row, sh_ - 1)), h);
            held[slot] = row;
        }
        return h;
    };
    const uint32_t cy = uint32_t(yWeight_);
    for (int32_t y = first; y < end; ++y) {
        const TSpan& s = ys_[size_t(y)];
        const uint32_t* h = reduced(s.First);
        const uint32_t a = uint32_t(s.FirstWeight);
        for (size_t i = 0; i < width; ++i)
            sum[i] = h[i] * a;
        for (int32_t k = 1; k <= s.Middle; ++k) {
            h = reduced(s.First + k);
            for (size_t i = 0; i < width; ++i)
                sum[i] += h[i] * cy;
        }
        h = reduced(s.First + s.Middle + 1);
        const uint32_t l = uint32_t(s.LastWeight);
        for (size_t i = 0; i < width; ++i)
            sum[i] += h[i] * l;
        for (int32_t x = 0; x < dw_; ++x) {
            const uint32_t* v = sum.data() + 3 * size_t(x);
            out[size_t(x)] = 0xFF000000u | (v[2] >> 24) << 16 | (v[1] >> 24) << 8 | v[0] >> 24;
        }
        sink(y, out.data());
    }
}

void TSystemSmoothReduce::Run(const SourceRow& sourceRow, const Sink& sink, bool threads) const
{
    if (!threads) {
        Rows(0, dh_, sourceRow, sink);
        return;
    }
    IERunBands(dh_, [&](int32_t first, int32_t count) { Rows(first, count, sourceRow, sink); });
}
