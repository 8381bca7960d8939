// Free functions beside the pixel container's pixel access and fills.
#pragma once

#include <cstdint>

class TIEBitmap;
struct TRGB;

// The pixel as a 24-bit colour, whatever the format (format 0 gives black).
void IEGetPixelAsRGB(TIEBitmap* bitmap, int32_t x, int32_t y, TRGB& colour);
// A whole row as IEGetPixelAsRGB would give it, into width entries.
void IEGetRowAsRGB(TIEBitmap* bitmap, int32_t y, TRGB* colours);
// Sets the all-maximum flag of an alpha channel when every byte of every row is 255.
void IESyncAlphaFull(TIEBitmap* alpha);
// True when every byte of every row (padding included) is 0.
bool IEIsAllZero(TIEBitmap* bitmap);
// Paletted: every palette entry gray; 24-bit: every pixel gray; other formats: true.
bool IEIsGrayScale(TIEBitmap* bitmap);

#include "imaging/TIEBitmap.h"

// Bytes of one pixel; 0 for 1-bit rows, which are reached bit by bit.
int32_t IEBytesPerPixel(TIEPixelFormat format);

// The CMYK form of a colour: V = max(R, G, B) (at least 1), bytes R*255/V, G*255/V, B*255/V, V.
inline TCMYK IERGBToCMYKPixel(const TRGB& c)
{
    int32_t v = c.r > c.g ? c.r : c.g;
    v = v > c.b ? v : c.b;
    if (v == 0)
        v = 1;
    return TCMYK{uint8_t(c.r * 255 / v), uint8_t(c.g * 255 / v), uint8_t(c.b * 255 / v), uint8_t(v)};
}

inline TRGB IECMYKPixelToRGB(const TCMYK& p)
{
    return TRGB{uint8_t(p.y * p.k / 255), uint8_t(p.m * p.k / 255), uint8_t(p.c * p.k / 255)};
}
