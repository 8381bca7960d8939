/*
 * Takes a colour from gamma-coded RGB through linear light and XYZ to L*a*b*, and back by the
 * inverse steps. The helpers come in pairs, Linear with Gamma and LabF with LabFInverse, so a
 * constant changed in one has to be matched in the other. Nothing is kept between calls.
 */
#include "imaging/LabColor.h"

#include "imaging/TIEBitmap.h"

#include <algorithm>
#include <cmath>

namespace {

double Linear(int32_t c)
{
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double LabF(double t)
{
    // The straight line replaces the cube root near zero; the two meet at about 0.2069 for t =
    // 0.008856.
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

double LabFInverse(double t)
{
    const double cube = t * t * t;
    return cube > 0.008856 ? cube : (t - 16.0 / 116.0) / 7.787;
}

uint8_t Gamma(double v)
{
    // A colour outside the RGB range can give a negative v, which takes the linear branch and so
    // never reaches pow. The clamp has to come before the cast.
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::clamp(std::nearbyint(v * 255), 0.0, 255.0));  // halves to even
}

// Truncation toward zero, kept in the low byte as the file stores it.
template <typename T>
T LowByte(double v)
{
    return static_cast<T>(static_cast<int32_t>(v));
}

}  // namespace

void IERGBToLab(TCIELab& Lab, int32_t Colour)
{
    const double r = Linear((Colour >> 16) & 0xFF);
    const double g = Linear((Colour >> 8) & 0xFF);
    const double b = Linear(Colour & 0xFF);
    const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
    const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
    const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
    const double fy = LabF(y);
    const double l = y > 0.008856 ? 116 * fy - 16 : 903.3 * y;
    Lab.l = LowByte<uint8_t>(l * 2.55);
    Lab.a = LowByte<int8_t>(500 * (LabF(x) - fy));
    Lab.b = LowByte<int8_t>(200 * (fy - LabF(z)));
}

void IELabToRGB(TRGB& Colour, const TCIELab& Lab)
{
    const double l = Lab.l * 0.39215686275;
    const double fy = (l + 16) / 116;
    const double fx = fy + Lab.a / 500.0;
    const double fz = fy - Lab.b / 200.0;
    const double x = LabFInverse(fx) * 0.95047;
    const double y = LabFInverse(fy);
    const double z = LabFInverse(fz) * 1.08883;
    Colour.r = Gamma(3.2406 * x - 1.5372 * y - 0.4986 * z);
    Colour.g = Gamma(-0.9689 * x + 1.8758 * y + 0.0415 * z);
    Colour.b = Gamma(0.0557 * x - 0.204 * y + 1.057 * z);
}
