/*
 * Converts a row of count pixels by choosing one loop per pair of source and destination layout.
 * Callers go through the IEConvertRow hook, which starts out pointing at IEConvertRowCallback. The
 * CMYK loops use the two packed premultiplied functions and the L*a*b* loops use LabColor, one
 * pixel at a time.
 */
#include "imaging/RowConversion.h"

#include "imaging/IEColorTypes.h"
#include "imaging/ImagingGlobals.h"
#include "imaging/LabColor.h"

#include <algorithm>

// Set statically as well as at start-up, so a codec that runs before the I/O unit starts never
// calls through a null hook.
TIEConvertRowCallback IEConvertRow = IEConvertRowCallback;

void IEPremultipliedToRGB(uint32_t value, TRGB& triple)
{
    // The divisions drop fractions, so a round trip may lose a step: red 100 with maximum 200 is
    // packed as 127 and comes back as 99.
    const uint32_t b0 = value & 0xFF, b1 = (value >> 8) & 0xFF, b2 = (value >> 16) & 0xFF, b3 = value >> 24;
    triple.r = static_cast<uint8_t>(b0 * b3 / 255);
    triple.g = static_cast<uint8_t>(b1 * b3 / 255);
    triple.b = static_cast<uint8_t>(b2 * b3 / 255);
}

uint32_t IERGBToPremultiplied(uint32_t colour)
{
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    uint32_t m = std::max({r, g, b});
    // Black would divide by zero; with m = 1 the three quotients stay 0.
    if (m == 0)
        m = 1;
    return (b * 255 / m) | ((g * 255 / m) << 8) | ((r * 255 / m) << 16) | (m << 24);
}

void IEConvertRowCallback(const void* source, int32_t sourceFormat, void* dest, int32_t destFormat, int32_t count,
                          TIOParamsVals*)
{
    const auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(dest);
    // Source codes 128 apart select the same layout, so 129 reads as 1; destFormat is compared as
    // it stands.
    const int32_t from = sourceFormat % 128;
    // A negative count would turn into a huge size_t below.
    if (count <= 0)
        return;
    const auto n = static_cast<size_t>(count);
    if (from == 0 && destFormat == 1) {
        // The rows must not overlap: d[0] is written before s[0] is read.
        for (size_t i = 0; i < n; ++i, s += 3, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    } else if (from == 1 && destFormat == 1) {
        std::copy(s, s + n * 3, d);
    } else if (from == 1 && destFormat == 2) {
        // BGR in, the packed value takes red in its lowest byte.
        for (size_t i = 0; i < n; ++i, s += 3, d += 4) {
            const uint32_t v = IERGBToPremultiplied(s[2] | (s[1] << 8) | (static_cast<uint32_t>(s[0]) << 16));
            // Bytes from the lowest are b, g, r, m: stored as R*255/K, G*255/K, B*255/K, K.
            d[0] = static_cast<uint8_t>(v >> 16);
            d[1] = static_cast<uint8_t>(v >> 8);
            d[2] = static_cast<uint8_t>(v);
            d[3] = static_cast<uint8_t>(v >> 24);
        }
    } else if (from == 1 && destFormat == 5) {
        // With the weights 30, 59 and 11, the BGR bytes 10, 20, 30 give 2190 / 100 = 21.
        for (size_t i = 0; i < n; ++i, s += 3)
            d[i] = static_cast<uint8_t>(
                (s[2] * IEGrayWeights[0] + s[1] * IEGrayWeights[1] + s[0] * IEGrayWeights[2]) / 100);
    } else if (from == 2 && destFormat == 1) {
        for (size_t i = 0; i < n; ++i, s += 4, d += 3) {
            TRGB c;
            IEPremultipliedToRGB(s[0] | (s[1] << 8) | (s[2] << 16) | (static_cast<uint32_t>(s[3]) << 24), c);
            d[0] = c.b;
            d[1] = c.g;
            d[2] = c.r;
        }
    } else if (from == 1 && destFormat == 4) {
        for (size_t i = 0; i < n; ++i, s += 3, d += 3) {
            TCIELab lab;
            IERGBToLab(lab, (s[2] << 16) | (s[1] << 8) | s[0]);
            d[0] = lab.l;
            // The signed values keep their bits, so -5 is stored as 251.
            d[1] = static_cast<uint8_t>(lab.a);
            d[2] = static_cast<uint8_t>(lab.b);
        }
    } else if (from == 4 && destFormat == 1) {
        for (size_t i = 0; i < n; ++i, s += 3, d += 3) {
            TRGB c;
            IELabToRGB(c, TCIELab{s[0], static_cast<int8_t>(s[1]), static_cast<int8_t>(s[2])});
            d[0] = c.b;
            d[1] = c.g;
            d[2] = c.r;
        }
    } else if (from == 6 && destFormat == 1) {
        for (size_t i = 0; i < n; ++i, s += 6, d += 3) {
            // Only the high byte of each 16-bit sample is kept; it comes second in little-endian
            // order.
            d[0] = s[5];
            d[1] = s[3];
            d[2] = s[1];
        }
    } else if (from == 7 && destFormat == 1) {
        for (size_t i = 0; i < n; ++i, s += 6, d += 3) {
            d[0] = s[4];
            d[1] = s[2];
            d[2] = s[0];
        }
    }
}
