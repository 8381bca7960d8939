// Nearest-neighbour resampling for every pixel format.
#pragma once

#include "imaging/TIEIOProgress.h"

enum TResampleFilter : int32_t;

class TIEBitmap;

// Fills Dest, already allocated at the target size in Source's format (palette copied), taking
// source column trunc(x * source width / dest width) and likewise rows. Progress after each row
// only when OnProgress is assigned. Nothing happens when the formats differ or either is empty.
void IEResampleNearest(TIEBitmap* Source, TIEBitmap* Dest, void* Sender = nullptr,
                       const TIEProgressEvent& OnProgress = {});

// Resamples colour and alpha to Dest's size with Filter (rfNone: nearest). Fully transparent
// source pixels first become gray 128 (Source changes) so that no hidden colour bleeds into
// the edges. A 1-bit Source gives a 1-bit Dest for the projection filters, else 24-bit.
void IEResampleWithAlpha(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter,
                         const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);
// 24-bit only: every pixel whose alpha is 0 gets Color (packed: blue bits 0-7, green 8-15,
// red 16-23). A bitmap without an alpha channel gets a fully opaque one and keeps its pixels.
void IEFillTransparentPixels(TIEBitmap* Bitmap, int32_t Color);
