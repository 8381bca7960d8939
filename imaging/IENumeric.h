// Small stateless numeric helpers shared by the imaging units and the rest of the program:
// minimum, maximum, clamps, float rounding, multiples, swaps, colour packing, gray values and
// the cubic of the bicubic resampler.
//
// Colour forms: a packed colour holds a TRGBTriple in its low three bytes (blue lowest, red
// third); a TColor holds red lowest, then green, then blue, and a value with the high bit
// set names a system colour (its low byte is the index).
#pragma once

#include <cmath>
#include <cstdint>

#include "imaging/IEColorTypes.h"  // TColor, TRGB
#include "imaging/ImagingGlobals.h"      // IEGrayWeights

// Three bytes blue, green, red: the layout of a 24-bit pixel.
using TRGBTriple = TRGB;

// Smallest integer not below x (x must fit in 32 bits).
int32_t IECeil(long double x);
// Largest integer not above x.
int32_t IEFloor(long double x);

inline TRGBTriple IEMakeRGB(uint8_t r, uint8_t g, uint8_t b)
{
    return TRGBTriple{b, g, r};
}

// (red * wR + green * wG + blue * wB) div 100 of a packed colour, with IEGrayWeights.
inline int32_t IERGBToGray(uint32_t packed)
{
    const int32_t b = packed & 0xFF;
    const int32_t g = (packed >> 8) & 0xFF;
    const int32_t r = (packed >> 16) & 0xFF;
    return (r * IEGrayWeights[0] + g * IEGrayWeights[1] + b * IEGrayWeights[2]) / 100;
}

// Exchanges the lowest and third bytes and clears the highest: TColor <-> packed colour.
inline uint32_t IESwapRedBlue(uint32_t colour)
{
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// Resolves a system colour to its current value; the desktop side installs one that reads
// its palette and returns a TColor. Without one, a fixed light theme answers.
using TIESysColorFunc = uint32_t (*)(int32_t index);
void IESetSysColorFunc(TIESysColorFunc func);
// The TColor's red, green and blue, system colours resolved first.
void IEColorToRGB(TColor colour, TRGBTriple& rgb);

// A - (A mod B) when B > 0 (mod truncates, so negative A rounds toward zero).
inline int32_t IERoundDownToMultiple(int32_t a, int32_t b)
{
    if (b <= 0 || a % b == 0)
        return a;
    return a - a % b;
}

// A + B - (A mod B) when B > 0 and A is not a multiple; for negative A this moves by more
// than B (A = -7, B = 3 gives -3).
inline int32_t IERoundUpToMultiple(int32_t a, int32_t b)
{
    if (b <= 0 || a % b == 0)
        return a;
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b - a % b));
}

// Round to nearest with halves to the even neighbour (the default rounding mode), as the size
// and colour formulas were written.
inline int32_t IERoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The nearest int of v, limited to the range of int32_t.
inline int32_t IESaturateToInt(double v)
{
    return static_cast<int32_t>(v < -2147483648.0 ? -2147483648.0 : v > 2147483647.0 ? 2147483647.0 : v);
}
inline int32_t IERoundClamped(double v) { return IESaturateToInt(std::nearbyint(v)); }

// On equal arguments the min and max helpers return their first argument.
inline double IEMinFloat(double a, double b) { return b >= a ? a : b; }
inline double IEMaxFloat(double a, double b) { return b > a ? b : a; }
inline int32_t IEMaxInt(int32_t a, int32_t b) { return a < b ? b : a; }
inline int32_t IEMinInt(int32_t a, int32_t b) { return b < a ? b : a; }

// Low when value <= low, value when value < high, else high (so low > high gives low or high).
inline int32_t IEClampInt(int32_t value, int32_t low, int32_t high)
{
    if (value <= low)
        return low;
    return value < high ? value : high;
}

inline int32_t IEClampByte(int32_t value)
{
    if (value < 0)
        return 0;
    return value < 256 ? value : 255;
}

inline void IESwapInt(int32_t& a, int32_t& b)
{
    const int32_t t = a;
    a = b;
    b = t;
}

inline void IESwapByte(uint8_t& a, uint8_t& b)
{
    const uint8_t t = a;
    a = b;
    b = t;
}

// Equal colour bytes; the highest byte is ignored.
inline bool IESameRGB(uint32_t a, uint32_t b)
{
    return ((a ^ b) & 0xFFFFFF) == 0;
}

// Orders a rectangle's corners so that x1 <= x2 and y1 <= y2.
inline void IEOrderCorners(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2)
{
    if (x2 < x1)
        IESwapInt(x1, x2);
    if (y2 < y1)
        IESwapInt(y1, y2);
}

// Cubic convolution (a = -1) between p1 and p2 at x in 0..1 from p1, with p0 before and p3
// after; clamped into 0..255.
double IEBicubicWeight(int32_t p0, int32_t p1, int32_t p2, int32_t p3, double x);
