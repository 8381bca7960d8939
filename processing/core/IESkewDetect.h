// Skew detection of scanned pages: an edge map by the infinite symmetric exponential filter,
// then a Hough transform of the dark pixels of a 1-bit map.
#pragma once

#include <cstdint>

#include "imaging/TIEIOProgress.h"

class TIEBitmap;

// The angle in degrees by which to rotate the page (counter-clockwise positive) to make its lines
// level. 1-bit and 24-bit bitmaps; ResampleWidth >= 1 and unlike the width works on a copy of
// that width. 0 for anything unsupported.
double IEDetectSkewAngle(TIEBitmap* Bitmap, int32_t ResampleWidth, int32_t AngleRange, void* Sender,
                         const TIEProgressEvent& OnProgress, bool EdgeDetect, double Precision);
// Writes into Dest a 1-bit edge map (edges black) of the 24-bit Source's size.
void IEShenCastanEdges(TIEBitmap* Source, TIEBitmap* Dest, int32_t Window, double Ratio, double B,
                       int32_t ThinFactor, bool Hysteresis, const TIEProgressEvent& OnProgress = {},
                       void* Sender = nullptr);
// The strongest line direction among the black pixels of a 1-bit bitmap, as an angle from the
// horizontal: Precision 0.1..1 degrees (one decimal), AngleRange 0..180 degrees around it.
double IEHoughSkew(TIEBitmap* Bitmap, const TIEProgressEvent& OnProgress, void* Sender, int32_t AngleRange,
                   double Precision);
