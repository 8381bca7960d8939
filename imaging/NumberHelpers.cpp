/*
 * Small helpers for arithmetic and geometry. IEPower and IEFastPower send whole exponents to the
 * repeated squaring of IEIntPower and the rest through base-2 logarithms, where a negative base
 * gives NaN. Both angle functions share one double-precision routine, which ends in IEArcSin.
 */
#include "imaging/NumberHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/CoreServices.h"

int32_t GetDPIScaled(int32_t pixels)
{
    if (IEScreenPPI <= 96)
        return pixels;
    // At 120 PPI, 10 pixels give 12.5 and so 12.
    return static_cast<int32_t>(std::nearbyint(double(pixels) * IEScreenPPI / 96));
}

double IEIntPower(double base, int32_t n)
{
    // Widened first, because -n would overflow for the smallest int32_t.
    int64_t e = n;
    const bool negative = e < 0;
    if (negative)
        e = -e;
    double result = 1;
    double square = base;
    // 3 to the 5th: result 3 with square 9, then square 81, then result 243.
    while (e > 0) {
        if (e & 1)
            result *= square;
        square *= square;
        e >>= 1;
    }
    return negative ? 1 / result : result;
}

double IEPower(double base, double exponent)
{
    // Tested before the base, so 0 to the power 0 is 1.
    if (exponent == 0)
        return 1;
    if (base == 0 && exponent > 0)
        return 0;
    if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0)
        return IEIntPower(base, static_cast<int32_t>(exponent));
    return std::exp2(exponent * std::log2(base));
}

double IEFastPower(double base, double exponent)
{
    if (std::trunc(exponent) == exponent && std::fabs(exponent) < 2147483647.0) {
        const auto n = static_cast<int32_t>(exponent);
        // Zero to a whole power other than 0 gives 0 here, negative exponents included, where
        // IEPower would divide by zero.
        if (base == 0)
            return n == 0 ? 1 : 0;
        switch (n) {
        case 0: return 1;
        case 1: return base;
        case 2: return base * base;
        case -1: return 1 / base;
        case -2: return 1 / (base * base);
        default: return IEIntPower(base, n);
        }
    }
    return std::exp2(exponent * std::log2(base));
}

double IEArcTan2(double y, double x)
{
    return std::atan2(y, x);
}

double IEArcSin(double x)
{
    if (x == 1 || x == -1)
        return 0;
    return std::asin(x);
}

namespace {
double AngleBetween(double x1, double y1, double x2, double y2, double x3, double y3)
{
    const double ux = x2 - x1, uy = y2 - y1, vx = x3 - x2, vy = y3 - y2;
    const double lengths = std::hypot(ux, uy) * std::hypot(vx, vy);
    if (lengths == 0)
        return 0;
    const double q = (ux * vx + uy * vy) / lengths;
    if (std::fabs(q) > 1)
        return 0;
    return IEArcSin(q);
}
}  // namespace

double IEAngleBetween(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    // The coordinates widen to double before they are subtracted, so distant points cannot
    // overflow.
    return AngleBetween(x1, y1, x2, y2, x3, y3);
}

double IEAngleBetweenF(float x1, float y1, float x2, float y2, float x3, float y3)
{
    return AngleBetween(x1, y1, x2, y2, x3, y3);
}

void IEFitSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t& newWidth, int32_t& newHeight)
{
    if (width == 0 || height == 0)
        return;
    // 400 x 200 in a 100 x 100 box: min(0.5, 0.25) gives 100 x 50. A smaller image is enlarged.
    const double factor = std::min(static_cast<double>(boxHeight) / height, static_cast<double>(boxWidth) / width);
    newWidth = std::max<int32_t>(1, static_cast<int32_t>(width * factor));
    newHeight = std::max<int32_t>(1, static_cast<int32_t>(height * factor));
}
