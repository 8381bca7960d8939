/*
 * Converts between packed 24-bit colours and hue, saturation and lightness held as fractions of 1.
 * The forward direction finds the largest and smallest channel and derives the three values from
 * them; the reverse normalises its input, builds two limits p and q, and reads each channel off
 * the same curve at a hue shifted by a third of a turn.
 */
#include "imaging/HslColor.h"

#include <algorithm>
#include <cmath>

#include "imaging/TIEBitmap.h"

void IERGB2HSL(double& Hue, double& Saturation, double& Lightness, int32_t Colour)
{
    const double r = ((Colour >> 16) & 0xFF) / 255.0;
    const double g = ((Colour >> 8) & 0xFF) / 255.0;
    const double b = (Colour & 0xFF) / 255.0;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    Lightness = (mx + mn) / 2;
    // Grays leave here, since delta would be 0 and is a divisor below.
    if (mx == mn) {
        Hue = 0;
        Saturation = 0;
        return;
    }
    const double delta = mx - mn;
    Saturation = Lightness < 0.5 ? delta / (mx + mn) : delta / (2 - mx - mn);
    double h;
    if (r == mx)
        h = (g - b) / delta;
    else if (g == mx)
        h = 2 + (b - r) / delta;
    else
        h = 4 + (r - g) / delta;
    h /= 6;
    // Red as the largest channel with blue above green gives a negative hue: 0xFF00FF yields -1 /
    // 6, which becomes 5 / 6.
    if (h < 0)
        h += 1;
    Hue = h;
}

namespace {
// Trapezoid over one turn: rises from p to q, stays at q, falls back and rests at p. The shifts by
// a third can leave 0..1 by less than one turn, so a single correction is enough.
double HueToChannel(double p, double q, double t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

uint8_t ToByte(double v)
{
    const double scaled = std::round(v * 255);
    // Written as a negated test so that NaN also ends as 0 and never reaches the cast.
    if (!(scaled > 0))
        return 0;
    return scaled >= 255 ? 255 : static_cast<uint8_t>(scaled);
}
}  // namespace

void IEHSL2RGB(TRGB& Colour, double Hue, double Saturation, double Lightness)
{
    // Whole turns only: a hue of 1.25 is 0.25. Non-finite input gives gray.
    if (!std::isfinite(Hue))
        Hue = 0;
    Hue -= std::floor(Hue);
    Saturation = std::clamp(std::isfinite(Saturation) ? Saturation : 0.0, 0.0, 1.0);
    Lightness = std::clamp(std::isfinite(Lightness) ? Lightness : 0.0, 0.0, 1.0);
    double r, g, b;
    if (Saturation == 0) {
        r = g = b = Lightness;
    } else {
        // For hue 0, saturation 1 and lightness 0.5, q is 1 and p is 0, giving red 255 and green
        // and blue 0.
        const double q = Lightness < 0.5 ? Lightness * (1 + Saturation) : Lightness + Saturation - Lightness * Saturation;
        const double p = 2 * Lightness - q;
        r = HueToChannel(p, q, Hue + 1.0 / 3);
        g = HueToChannel(p, q, Hue);
        b = HueToChannel(p, q, Hue - 1.0 / 3);
    }
    Colour.r = ToByte(r);
    Colour.g = ToByte(g);
    Colour.b = ToByte(b);
}
