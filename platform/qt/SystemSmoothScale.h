// The system scaler's smooth scaling: the pixels that QImage's smooth scaling gives for an opaque
// 32-bit image, made smaller or larger along each axis, computed straight from 24-bit
// blue-green-red rows. It reads each source row where it lies and keeps only a few rows of its
// own at a time, so a picture far larger than the screen is never copied whole to 32 bits, and it
// runs on the calling thread and the imaging core's workers: never on Qt's own thread pool, on
// which the window's paints wait.
//
// A reduction makes each output pixel the area average of the source pixels under it, in the
// fixed point the system scaler uses: weights of 14 bits along each axis, the sum along a row
// kept to 4 bits fewer before the weights down the column apply. An enlargement blends the two
// nearest source pixels along that axis by a weight of 8 bits, down the column first where both
// axes grow.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class TSystemSmoothScale {
public:
    // True when the size change is a reduction in both directions.
    static bool Reduces(int32_t sw, int32_t sh, int32_t dw, int32_t dh);

    // Sizes below 1 give an object that makes no rows.
    TSystemSmoothScale(int32_t sw, int32_t sh, int32_t dw, int32_t dh);

    // Output rows [first, first + count), in order, on the calling thread. sourceRow(y) gives
    // source row y's first pixel (3 bytes each); sink(y, row) takes output row y as dw values
    // 0xFFRRGGBB. Several threads may run disjoint output rows of one object at once.
    using SourceRow = std::function<const uint8_t*(int32_t y)>;
    using Sink = std::function<void(int32_t y, const uint32_t* row)>;
    void Rows(int32_t first, int32_t count, const SourceRow& sourceRow, const Sink& sink) const;

    // All rows, in bands on the imaging core's workers when allowed.
    void Run(const SourceRow& sourceRow, const Sink& sink, bool threads) const;

private:
    // Where one output pixel takes its pixels along an axis. Reduced: from First, weight
    // FirstWeight, then Middle pixels of the axis' full weight, then one of LastWeight (the weights
    // add up to 2^14). Enlarged: First and the pixel after it, the latter by Blend / 256 (Blend 0:
    // First alone).
    struct TSpan {
        int32_t First = 0;
        int32_t FirstWeight = 0;
        int32_t Middle = 0;
        int32_t LastWeight = 0;
        int32_t Blend = 0;
    };
    struct TAxis {
        bool Enlarged = false;
        int32_t Weight = 0;  // reduced: the full weight of one source pixel
        std::vector<TSpan> Spans;
    };
    static TAxis Axis(int32_t s, int32_t d);
    // One source row along x: per output column and channel the weighted sum (reduced: 14-bit
    // weights, 4 bits dropped; enlarged: the two pixels' 8-bit blend, not shifted back).
    void ScaleRow(const uint8_t* in, uint32_t* out) const;
    void BlendRows(const uint8_t* top, const uint8_t* bottom, int32_t blend, uint32_t* out) const;

    int32_t sw_, sh_, dw_, dh_;
    TAxis x_, y_;
    int32_t rowsPerOutput_ = 2;  // the most source rows one output row reads
};
