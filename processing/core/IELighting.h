// The lighting adjustment of the colour-enhancement window: shadow fill, highlights, contrast
// and saturation over a rectangle of a 24-bit image.
#pragma once

#include <cstdint>

#include "imaging/TIEIOProgress.h"

class TIEBitmap;

// Each -100..100, 0 = no change.
struct TIELightingParams {
    int32_t Shadows = 0;
    int32_t Highlights = 0;
    int32_t Contrast = 0;
    int32_t Saturation = 0;
};

// (a b + ((a b + 128) >> 8) + 128) >> 8: a b / 255 rounded, in integers.
inline int32_t IEMulDiv255(int32_t A, int32_t B)
{
    const int32_t ab = A * B;
    return (ab + ((ab + 128) >> 8) + 128) >> 8;
}

// Writes the adjusted rectangle (inclusive) of Source into Dest, which may be Source. M1 and M2
// are 8-bit maps of the image's size, high where the image is dark (M1 strongly blurred, M2
// lightly); they are needed only for shadows or highlights. Another thread may set Abort at
// any time; it is read after every row.
void IEApplyLighting(TIEBitmap* Source, TIEBitmap* Dest, TIEBitmap* M1, TIEBitmap* M2,
                     const TIELightingParams& Params, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TIEProgressEvent& OnProgress, void* Sender, uint8_t& Abort);
