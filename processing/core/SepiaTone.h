// The sepia tone of the viewer's quick effect: every pixel of a rectangle of a 24-bit bitmap
// becomes a colour of fixed hue and saturation whose value is the pixel's brightness, lifted by
// a brightness offset.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <cstdint>

class TIEBitmap;

// x2 and y2 exclusive, clamped to the bitmap; hue in degrees, saturation 0..99, brightness added
// to each channel. Other pixel formats are left alone. onProgress gets the percentage per row.
void SepiaToneRect(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t hue,
                   int32_t saturation, int32_t brightness, const TIEProgressEvent& onProgress = {},
                   void* sender = nullptr);
