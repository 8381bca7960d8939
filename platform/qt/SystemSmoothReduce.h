// The system scaler's smooth reduction, the pixels that QImage's smooth scaling gives for an
// opaque 32-bit image made smaller in both directions, computed straight from 24-bit
// blue-green-red rows. It reads each source row where it lies and keeps only a few reduced rows
// at a time, so a picture far larger than the screen is never copied whole to 32 bits.
//
// Each output pixel is the area average of the source pixels under it, in the fixed point the
// system scaler uses: weights of 14 bits along each axis, the sum along a row kept to 4 bits
// fewer before the weights down the column apply.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class TSystemSmoothReduce {
public:
    // True when the reduction serves this size change: smaller in both directions.
    static bool Applies(int32_t sw, int32_t sh, int32_t dw, int32_t dh);

    TSystemSmoothReduce(int32_t sw, int32_t sh, int32_t dw, int32_t dh);

    // Output rows [first, first + count), in order, on the calling thread. sourceRow(y) gives
    // source row y's first pixel (3 bytes each); sink(y, row) takes output row y as dw values
    // 0xFFRRGGBB. Several threads may run disjoint output rows of one object at once.
    using SourceRow = std::function<const uint8_t*(int32_t y)>;
    using Sink = std::function<void(int32_t y, const uint32_t* row)>;
    void Rows(int32_t first, int32_t count, const SourceRow& sourceRow, const Sink& sink) const;

    // All rows, in bands on the imaging core's workers when allowed.
    void Run(const SourceRow& sourceRow, const Sink& sink, bool threads) const;

private:
    // Where one output column (row) takes its pixels: from First, weight FirstWeight, then Middle
    // pixels of the axis' full weight, then one of LastWeight.
    struct TSpan {
        int32_t First = 0;
        int32_t FirstWeight = 0;
        int32_t Middle = 0;
        int32_t LastWeight = 0;
    };
    static std::vector<TSpan> Spans(int32_t s, int32_t d, int32_t& weight);
    void ReduceRow(const uint8_t* in, uint32_t* out) const;

    int32_t sw_, sh_, dw_, dh_;
    int32_t xWeight_ = 0, yWeight_ = 0;
    std::vector<TSpan> xs_, ys_;
    int32_t rowsPerOutput_ = 2;  // the most source rows one output row reads
};
