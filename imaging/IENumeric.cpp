#include "imaging/IENumeric.h"

#include <atomic>
#include <cmath>
#include <iterator>

int32_t IECeil(long double x)
{
    const long double t = std::trunc(x);
    return static_cast<int32_t>(t) + (x - t > 0 ? 1 : 0);
}

int32_t IEFloor(long double x)
{
    const long double t = std::trunc(x);
    return static_cast<int32_t>(t) - (x - t < 0 ? 1 : 0);
}

namespace {

// System colours of a light desktop theme as TColor values, by system colour index.
constexpr uint32_t kDefaultSysColors[] = {
    0xC8C8C8,  // scroll bar
    0x000000,  // desktop
    0xD1B499,  // active caption
    0xDBCDBF,  // inactive caption
    0xF0F0F0,  // menu
    0xFFFFFF,  // window
    0x646464,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0x000000,  // caption text
    0xB4B4B4,  // active border
    0xFCF7F4,  // inactive border
    0xABABAB,  // application workspace
    0xD77800,  // highlight
    0xFFFFFF,  // highlighted text
    0xF0F0F0,  // button face
    0xA0A0A0,  // button shadow
    0x6D6D6D,  // disabled text
    0x000000,  // button text
    0x000000,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x696969,  // dark 3-D shadow
    0xE3E3E3,  // 3-D light
    0x000000,  // tooltip text
    0xE1FFFF,  // tooltip background
    0x000000,  // (unused)
    0xCC6600,  // hot-tracked item
    0xEAD1B9,  // active caption gradient
    0xF2E4D7,  // inactive caption gradient
    0xFF9933,  // menu highlight
    0xF0F0F0,  // menu bar
};

uint32_t DefaultSysColor(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(std::size(kDefaultSysColors)))
        return 0;
    return kDefaultSysColors[index];
}

std::atomic<TIESysColorFunc> sysColorFunc{nullptr};

}  // namespace

void IESetSysColorFunc(TIESysColorFunc func)
{
    sysColorFunc.store(func);
}

void IEColorToRGB(TColor colour, TRGBTriple& rgb)
{
    if (static_cast<int32_t>(colour) < 0) {
        const int32_t index = static_cast<int32_t>(colour & 0xFF);
        const TIESysColorFunc func = sysColorFunc.load();
        colour = func ? func(index) : DefaultSysColor(index);
    }
    rgb.r = static_cast<uint8_t>(colour);
    rgb.g = static_cast<uint8_t>(colour >> 8);
    rgb.b = static_cast<uint8_t>(colour >> 16);
}

namespace {
// Keys' cubic convolution kernel with a = -1.
double CubicKernel(double t)
{
    t = std::fabs(t);
    if (t < 1)
        return t * t * t - 2 * t * t + 1;
    if (t < 2)
        return -t * t * t + 5 * t * t - 8 * t + 4;
    return 0;
}
}  // namespace

double IEBicubicWeight(int32_t p0, int32_t p1, int32_t p2, int32_t p3, double x)
{
    const double v = p0 * CubicKernel(x + 1) + p1 * CubicKernel(x) + p2 * CubicKernel(x - 1)
                     + p3 * CubicKernel(x - 2);
    if (v < 0)
        return 0;
    return v > 255 ? 255 : v;
}
