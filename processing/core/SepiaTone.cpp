/*
 * Tints a rectangle of a 24-bit bitmap in place, row by row: each pixel is reduced to its weighted
 * brightness, rebuilt from the caller's hue and saturation, then shifted by the brightness offset.
 */
#include "processing/core/SepiaTone.h"

#include "imaging/IEColorTypes.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "processing/core/ColorOperations.h"

#include <algorithm>

void SepiaToneRect(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t hue,
                   int32_t saturation, int32_t brightness, const TIEProgressEvent& onProgress, void* sender)
{
    if (!bitmap || bitmap->PixelFormat() != ie24BGR)
        return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bitmap->Width());
    y2 = std::min(y2, bitmap->Height());
    // After clamping, a rectangle wholly outside the bitmap has its ends crossed and stops here,
    // so the row count in the progress division below is at least one.
    if (y2 - 1 < y1 || x2 <= x1)
        return;
    for (int32_t y = y1; y < y2; ++y) {
        TRGB* p = bitmap->PixelRGBAddress(x1, y);
        for (int32_t x = x1; x < x2; ++x, ++p) {
            // Brightness on a 0..99 scale, the value the colour model takes.
            const int32_t v = (p->r * IEGrayWeights[0] + p->g * IEGrayWeights[1] + p->b * IEGrayWeights[2]) >> 8;
            IEHSV2RGB(*p, hue, saturation, v);
            // The sum is an int, so a negative offset or a result above 255 reaches the clamp
            // before it is narrowed to a byte.
            p->r = uint8_t(IEClampByte(p->r + brightness));
            p->g = uint8_t(IEClampByte(p->g + brightness));
            p->b = uint8_t(IEClampByte(p->b + brightness));
        }
        if (onProgress)
            onProgress(sender, int32_t((y - y1 + 1) * (100.0 / (y2 - y1 - 0.5))));
    }
}
