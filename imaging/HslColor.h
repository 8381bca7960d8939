// Hue, saturation and lightness conversions shared by the blend operations and the colour tools.
#pragma once

#include <cstdint>

struct TRGB;

// Colour is R * 65536 + G * 256 + B. Hue, Saturation and Lightness come out in 0..1; grays have
// hue and saturation 0.
void IERGB2HSL(double& Hue, double& Saturation, double& Lightness, int32_t Colour);
// Hue is brought into 0..1 by whole turns, Saturation and Lightness are clamped to 0..1; each
// channel is round(value * 255) clamped to 0..255.
void IEHSL2RGB(TRGB& Colour, double Hue, double Saturation, double Lightness);
