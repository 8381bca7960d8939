// Rotation by any angle with bilinear or bicubic sampling, for 24-bit images and their 8-bit
// alpha channels. Positive angles turn counter-clockwise on screen.
#pragma once

#include <cstdint>

#include "imaging/IEColorTypes.h"
#include "imaging/TIEIOProgress.h"

class TIEBitmap;

// Replaces the bitmap by its rotation; the uncovered corners take BackColor (system colours
// resolved). Mode 1 bilinear, 2 bicubic (values clamped to 0..255). An alpha channel of the
// bitmap turns with it, its new corners transparent.
void IERotateQuality24(TIEBitmap* Bitmap, TColor BackColor, uint8_t Mode, double Angle,
                       const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);
// The same for one byte per pixel (8-bit gray or paletted), Background 0..255, no progress.
void IERotateQuality8(TIEBitmap* Bitmap, int32_t Background, uint8_t Mode, double Angle);
