#include "platform/qt/SystemSmoothScale.h"

#include <algorithm>

#include "imaging/TIEThreadPool.h"

namespace {

constexpr int32_t kFull = 1 << 14;  // the whole weight of one output pixel along a reduced axis

uint32_t Pixel(uint32_t r, uint32_t g, uint32_t b)
{
    return 0xFF000000u | r << 16 | g << 8 | b;
}

}  // namespace

bool TSystemSmoothScale::Reduces(int32_t sw, int32_t sh, int32_t dw, int32_t dh)
{
    return dw >= 1 && dh >= 1 && dw < sw && dh < sh;
}

// Output pixel i starts at source position i * s / d in 16.16 fixed point (the step truncated).
// Reduced (d < s): the axis' full weight is 2^14 * d / s rounded up, the first pixel takes the
// part of it that the fraction leaves, whole pixels follow while more than a full weight remains,
// and the last takes the rest, so the weights of every output pixel add up to exactly 2^14.
// Enlarged (d >= s): the positions are moved back by half a step less half a pixel, so that the
// pixel centres line up; a position before the first pixel or on the last takes that pixel alone.
TSystemSmoothScale::TAxis TSystemSmoothScale::Axis(int32_t s, int32_t d)
{
    TAxis axis;
    axis.Enlarged = d >= s;
    axis.Spans.resize(size_t(std::max(d, 0)));
    if (d < 1 || s < 1)
        return axis;
    const int64_t step = (int64_t(s) << 16) / d;
    if (axis.Enlarged) {
        int64_t pos = int64_t(0x8000) * s / d - 0x8000;
        for (TSpan& span : axis.Spans) {
            const int64_t at = pos >> 16;
            span.First = int32_t(std::max<int64_t>(at, 0));
            span.Blend = at < 0 || at >= s - 1 ? 0 : int32_t((pos >> 8) & 0xff);
            pos += step;
        }
        return axis;
    }
    axis.Weight = int32_t(((int64_t(d) << 14) + s - 1) / s);
    int64_t pos = 0;
    for (TSpan& span : axis.Spans) {
        span.First = int32_t(pos >> 16);
        span.FirstWeight = int32_t(((0x10000 - (pos & 0xffff)) * axis.Weight) >> 16);
        int32_t rest = kFull - span.FirstWeight;
        for (; rest > axis.Weight; rest -= axis.Weight)
            ++span.Middle;
        span.LastWeight = rest;
        pos += step;
    }
    return axis;
}

TSystemSmoothScale::TSystemSmoothScale(int32_t sw, int32_t sh, int32_t dw, int32_t dh)
    : sw_(sw), sh_(sh), dw_(dw), dh_(dh)
{
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return;
    x_ = Axis(sw, dw);
    y_ = Axis(sh, dh);
    if (!y_.Enlarged)
        for (const TSpan& s : y_.Spans)
            rowsPerOutput_ = std::max(rowsPerOutput_, s.Middle + 2);
}

// A pixel past the row's end (weighted 0 where it occurs) reads the last one.
void TSystemSmoothScale::ScaleRow(const uint8_t* in, uint32_t* out) const
{
    const int32_t lastPixel = sw_ - 1;
    if (x_.Enlarged) {
        for (const TSpan& s : x_.Spans) {
            const uint8_t* p = in + 3 * s.First;
            if (s.Blend == 0) {
                out[0] = uint32_t(p[0]) << 8;
                out[1] = uint32_t(p[1]) << 8;
                out[2] = uint32_t(p[2]) << 8;
            } else {
                const uint32_t a = uint32_t(256 - s.Blend), b = uint32_t(s.Blend);
                out[0] = p[0] * a + p[3] * b;
                out[1] = p[1] * a + p[4] * b;
                out[2] = p[2] * a + p[5] * b;
            }
            out += 3;
        }
        return;
    }
    const uint32_t cx = uint32_t(x_.Weight);
    for (const TSpan& s : x_.Spans) {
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
        out[0] = b + last[0] * l;
        out[1] = g + last[1] * l;
        out[2] = r + last[2] * l;
        out += 3;
    }
}

// Both axes enlarged: each output pixel blends its two source columns down the column first, each
// to 8 bits, then the two results across.
void TSystemSmoothScale::BlendRows(const uint8_t* top, const uint8_t* bottom, int32_t blend, uint32_t* out) const
{
    const uint32_t ty = uint32_t(256 - blend), by = uint32_t(blend);
    auto down = [&](const uint8_t* t, const uint8_t* b, int c) {
        return blend == 0 ? uint32_t(t[c]) : (t[c] * ty + b[c] * by) >> 8;
    };
    for (const TSpan& s : x_.Spans) {
        const uint8_t* t = top + 3 * s.First;
        const uint8_t* b = bottom + 3 * s.First;
        uint32_t v[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t left = down(t, b, c);
            v[c] = s.Blend == 0 ? left : (left * uint32_t(256 - s.Blend) + down(t + 3, b + 3, c) * uint32_t(s.Blend)) >> 8;
        }
        *out++ = Pixel(v[2], v[1], v[0]);
    }
}

void TSystemSmoothScale::Rows(int32_t first, int32_t count, const SourceRow& sourceRow, const Sink& sink) const
{
    if (x_.Spans.empty() || y_.Spans.empty())
        return;
    first = std::max(first, 0);
    const int32_t end = std::min(first + count, dh_);
    if (first >= end)
        return;
    std::vector<uint32_t> out(static_cast<size_t>(dw_));
    if (x_.Enlarged && y_.Enlarged) {
        for (int32_t y = first; y < end; ++y) {
            const TSpan& s = y_.Spans[size_t(y)];
            const uint8_t* top = sourceRow(s.First);
            const uint8_t* bottom = s.Blend == 0 ? top : sourceRow(s.First + 1);
            BlendRows(top, bottom, s.Blend, out.data());
            sink(y, out.data());
        }
        return;
    }
    const size_t width = size_t(dw_) * 3;
    const int32_t slotCount = rowsPerOutput_;
    // The scaled source rows of the last output rows, by row number modulo the slot count: the
    // rows of one output row are consecutive, so they never share a slot.
    std::vector<uint32_t> ring(width * size_t(slotCount));
    std::vector<int32_t> held(static_cast<size_t>(slotCount), -1);
    std::vector<uint32_t> sum(width);
    auto scaled = [&](int32_t row) -> const uint32_t* {
        const size_t slot = size_t(row % slotCount);
        uint32_t* h = ring.data() + slot * width;
        if (held[slot] != row) {
            ScaleRow(sourceRow(std::min(row, sh_ - 1)), h);
            held[slot] = row;
        }
        return h;
    };
    // Beyond a channel's 8 bits the sums carry 14 of the weights along one axis and 8 of a blend
    // along the other; reduced along both, 28 of weights less the 4 a row drops before the
    // column's weights apply.
    const int rowShift = !y_.Enlarged && !x_.Enlarged ? 4 : 0;
    const int shift = rowShift == 4 ? 24 : 22;
    for (int32_t y = first; y < end; ++y) {
        const TSpan& s = y_.Spans[size_t(y)];
        const uint32_t* h = scaled(s.First);
        if (y_.Enlarged) {
            if (s.Blend == 0) {
                for (size_t i = 0; i < width; ++i)
                    sum[i] = h[i] << 8;
            } else {
                const uint32_t a = uint32_t(256 - s.Blend), b = uint32_t(s.Blend);
                const uint32_t* n = scaled(s.First + 1);
                for (size_t i = 0; i < width; ++i)
                    sum[i] = h[i] * a + n[i] * b;
            }
        } else {
            const uint32_t a = uint32_t(s.FirstWeight), cy = uint32_t(y_.Weight);
            for (size_t i = 0; i < width; ++i)
                sum[i] = (h[i] >> rowShift) * a;
            for (int32_t k = 1; k <= s.Middle; ++k) {
                h = scaled(s.First + k);
                for (size_t i = 0; i < width; ++i)
                    sum[i] += (h[i] >> rowShift) * cy;
            }
            h = scaled(s.First + s.Middle + 1);
            const uint32_t l = uint32_t(s.LastWeight);
            for (size_t i = 0; i < width; ++i)
                sum[i] += (h[i] >> rowShift) * l;
        }
        for (int32_t x = 0; x < dw_; ++x) {
            const uint32_t* v = sum.data() + 3 * size_t(x);
            out[size_t(x)] = Pixel(v[2] >> shift, v[1] >> shift, v[0] >> shift);
        }
        sink(y, out.data());
    }
}

void TSystemSmoothScale::Run(const SourceRow& sourceRow, const Sink& sink, bool threads) const
{
    if (!threads) {
        Rows(0, dh_, sourceRow, sink);
        return;
    }
    IERunBands(dh_, [&](int32_t first, int32_t count) { Rows(first, count, sourceRow, sink); });
}
