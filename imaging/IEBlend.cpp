/*
 * Combines a source pixel into a destination pixel by a numbered operation. Operation 0 copies, 1
 * to 30 apply an integer or floating-point formula to each channel on its own, 31 to 33 replace
 * one channel, and 34 to 37 exchange hue, saturation or lightness by way of the HSL conversions.
 * Operation 29 reads a cosine table that is filled during static initialisation, so it must not be
 * used by initialisers that may run earlier.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/HslColor.h"
#include "imaging/IERender.h"

int32_t IECosineTable[256];

void IEBuildCosineTable()
{
    const double pi = std::acos(-1.0);
    // Rises from 0 at index 0 to 128 at index 255, so two entries add up to at most 256 and
    // operation 29 has to cap the sum at 255.
    for (int32_t i = 0; i < 256; ++i)
        IECosineTable[i] = static_cast<int32_t>(std::lround(64 - 64 * std::cos(i * pi / 255)));
}

namespace {
// Built before main, as every thread reads it.
[[maybe_unused]] const bool cosineTableBuilt = (IEBuildCosineTable(), true);
}  // namespace

namespace {
inline int32_t Clamp255(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// One channel of operations 1..30; s and d are 0..255.
int32_t BlendChannel(int32_t s, int32_t d, int32_t op)
{
    switch (op) {
    case 1: return std::min(255, d + s);
    case 2: return std::abs(d - s);
    case 3: return std::min(255, d / std::max(1, s));
    // The shift divides by 256, not 255, so 255 with 255 gives 254.
    case 4: return (s * d) >> 8;
    case 5: return d | s;
    case 6: return d & s;
    case 7: return d ^ s;
    case 8: return std::max(d, s);
    case 9: return std::min(d, s);
    case 10: return (d + s) >> 1;
    case 11: return 255 - (((255 - d) * (255 - s)) >> 8);
    case 12: return 255 - std::abs(255 - s - d);
    case 13: return (((s + d - ((s * d) >> 7)) % 256) + 256) % 256;
    // This and the next case share a formula but choose the branch by d or by s. With s = 200 and
    // d = 100, this one gives 20000 >> 7 = 156 and the next gives 255 - 66 = 189.
    case 14: return d < 128 ? (s * d) >> 7 : 255 - (((255 - d) * (255 - s)) >> 7);
    case 15: return s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
    case 16: {
        const double c = s / 255.0, b = d / 255.0;
        // The two branches meet at c = 0.5, where both reduce to b, so there is no jump between
        // them.
        const double r = c < 0.5 ? b * b * (1 - 2 * c) + 2 * c * b : std::sqrt(b) * (2 * c - 1) + 2 * b * (1 - c);
        return Clamp255(static_cast<int32_t>(r * 255));
    }
    case 17: {
        const int32_t m = (s * d) >> 8;
        const int32_t k = 255 - (((255 - d) * (255 - s)) >> 8);
        // Weights the two results by d: for s = d = 128, m is 64 and k is 192, giving 64 + 64 =
        // 128.
        return m + ((d * (k - m)) >> 8);
    }
    // Cases 18 to 21 return early where the divisor would be 0; 20 and 21 are 18 and 19 with s and
    // d exchanged.
    case 18: return s == 255 ? 255 : std::min(255, (d * 256) / (255 - s));
    case 19: return s == 0 ? 0 : std::max(0, 255 - ((255 - d) * 256) / s);
    case 20: return d == 255 ? 255 : std::min(255, (s * 256) / (255 - d));
    case 21: return d == 0 ? 0 : std::max(0, 255 - ((255 - s) * 256) / d);
    case 22:
        if (s + d < 256)
            return s == 255 ? 255 : std::min(255, (d * 128) / (255 - s));
        // Here s + d is at least 256, so d is at least 1 and the division is defined. With s = 200
        // and d = 100 the result is 255 - 70 = 185.
        return std::max(0, 255 - ((255 - s) * 128) / d);
    case 23:
        if (s + d < 256)
            return d == 255 ? 255 : std::min(255, (s * 128) / (255 - d));
        return std::max(0, 255 - ((255 - d) * 128) / s);
    case 24: return s == 255 ? 255 : std::min(255, (d * d) / (255 - s));
    case 25: return d == 255 ? 255 : std::min(255, (s * s) / (255 - d));
    case 26: return s == 0 ? 0 : std::max(0, 255 - ((255 - d) * (255 - d)) / s);
    case 27: return d == 0 ? 0 : std::max(0, 255 - ((255 - s) * (255 - s)) / d);
    case 28: return Clamp255(d + s - 256);
    case 29: return std::min(255, IECosineTable[s] + IECosineTable[d]);
    case 30: return Clamp255(d + 2 * s - 256);
    default: return d;
    }
}

int32_t PackedRGB(const TRGB& c)
{
    // Red goes to the high byte, the layout IERGB2HSL unpacks.
    return (int32_t(c.r) << 16) | (int32_t(c.g) << 8) | c.b;
}
}  // namespace

void IEBlendPixel(const TRGB& s, TRGB& d, int32_t Op)
{
    if (Op == 0) {
        d = s;
        return;
    }
    if (Op >= 1 && Op <= 30) {
        d.b = static_cast<uint8_t>(Clamp255(BlendChannel(s.b, d.b, Op)));
        d.g = static_cast<uint8_t>(Clamp255(BlendChannel(s.g, d.g, Op)));
        d.r = static_cast<uint8_t>(Clamp255(BlendChannel(s.r, d.r, Op)));
        return;
    }
    switch (Op) {
    case 31: d.r = s.r; return;
    case 32: d.g = s.g; return;
    case 33: d.b = s.b; return;
    case 34: case 35: case 36: case 37: {
        double sh, ss, sl, dh, ds, dl;
        // Both pixels are converted before d is overwritten. A gray has hue 0, so operation 34
        // with a gray source turns a coloured d to a red hue.
        IERGB2HSL(sh, ss, sl, PackedRGB(s));
        IERGB2HSL(dh, ds, dl, PackedRGB(d));
        if (Op == 34)
            IEHSL2RGB(d, sh, ds, dl);
        else if (Op == 35)
            IEHSL2RGB(d, dh, ss, dl);
        else if (Op == 36)
            IEHSL2RGB(d, sh, ss, dl);
        else
            IEHSL2RGB(d, sh, ds, sl);
        return;
    }
    // Other operation numbers leave d unchanged.
    default: return;
    }
}
