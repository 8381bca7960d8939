// Whole-bitmap format helpers of the processing component: 1-bit to 24-bit expansion, exact
// bitmap comparison and the 3 x 3 convolution of gray images.
#pragma once

#include <cstdint>
#include <memory>

#include "processing/core/IEKernel3x3.h"

class TBitmap;
class TIEBitmap;
struct TIEIOProgress;

// Dest becomes a 24-bit copy of a 1-bit source: a set bit white, a clear one black, whatever the
// source's palette. Progress after each row y: Trunc((y + 1) * 100 / (height + 0.5)).
void IEConvert1bitTo24bit(TIEBitmap* source, TIEBitmap* dest, TIEIOProgress* progress = nullptr);

// The same between platform bitmaps: dest becomes 24-bit at source's size.
void IEConvert1bitTo24bitTBitmap(TBitmap* source, TBitmap* dest, TIEIOProgress* progress = nullptr);
// Dest becomes a copy of source: format, size, colour table and pixels. A source without
// pixels leaves dest 1 x 1 in source's format. Failures leave dest as far as it got.
void IECopyTBitmap(TBitmap* source, TBitmap* dest);
// A new bitmap filled by IECopyTBitmap.
std::unique_ptr<TBitmap> IECloneTBitmap(TBitmap* source);

// True when both have the same size, format, alpha presence and every byte of every row (the
// padding included), alpha rows too.
bool IEBitmapsEqual(TIEBitmap* a, TIEBitmap* b);

// 8-bit gray only: each pixel of x1..x2-1, y1..y2-1 becomes clamp(|sum| div divisor) of its
// 3 x 3 neighbourhood, edge pixels repeated outside the image; other pixels stay.
void IEConvolve3x3Rect8(TIEBitmap* bitmap, const TIEKernel3x3& kernel, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2);
