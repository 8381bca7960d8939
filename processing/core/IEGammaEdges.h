// Gamma tables and correction, the gray histogram, and the Sobel edge magnitude.
#pragma once

#include <cstdint>

#include "imaging/TIEIOProgress.h"

class TIEBitmap;

// Table[i] = 255 * (i / 255)^(1 / Gamma), rounded half to even and clamped. A gamma that is not
// above 0 gives the identity table.
void IEGammaTable(double Gamma, uint8_t (&Table)[256]);
// Maps the chosen channels of a 24-bit image through the gamma table: Channels bit 1 red,
// 2 green, 4 blue.
void IEGammaCorrect(TIEBitmap* Bitmap, int32_t Channels, void* Sender, const TIEProgressEvent& OnProgress,
                    double Gamma);
// Counts every pixel's gray level (30 R + 59 G + 11 B) div 100 in any pixel format; 1-bit images
// fill bins 0 and 1; float values are taken in 0..1 and clamped to it.
void IEGrayHistogram(TIEBitmap* Bitmap, uint32_t (&Histogram)[256]);
// Replaces the bitmap by the Sobel magnitude min(255, trunc(sqrt(gx^2 + gy^2) / 4)) of its gray
// levels; the border is 0. The result is 8-bit gray, or 24-bit for a platform bitmap.
void IEEdgeDetect(TIEBitmap* Bitmap, void* Sender, const TIEProgressEvent& OnProgress);
