// Numbers and angles: powers, arc functions, the angle between two vectors, a size fitted into a
// box, and pixel counts scaled by the screen's resolution.
#pragma once

#include <cstdint>

// pixels * IEScreenPPI / 96 rounded half to even when IEScreenPPI is above 96, else pixels.
int32_t GetDPIScaled(int32_t pixels);

double IEIntPower(double base, int32_t n);
double IEPower(double base, double exponent);
double IEFastPower(double base, double exponent);
double IEArcTan2(double y, double x);
// Arc sine; 0 for 1 and -1.
double IEArcSin(double x);
// Angle between (x2 - x1, y2 - y1) and (x3 - x2, y3 - y2) as the arc sine of their normalised dot
// product; 0 when a vector has length 0 or the quotient's magnitude exceeds 1.
double IEAngleBetween(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
double IEAngleBetweenF(float x1, float y1, float x2, float y2, float x3, float y3);
// Scales (width, height) to fit the box keeping the aspect; each side at least 1. Leaves the
// outputs untouched when width or height is 0.
void IEFitSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t& newWidth, int32_t& newHeight);
