// CIE L*a*b* conversion of single colours (D65 white, sRGB primaries and transfer curve). They
// serve the row conversion between 24-bit colour and the L*a*b* photometric of TIFF files.
#pragma once

#include <cstdint>

struct TRGB;

// One L*a*b* pixel as files store it: L scaled to 0..255, a and b signed.
struct TCIELab {
    uint8_t l = 0;
    int8_t a = 0;
    int8_t b = 0;
    bool operator==(const TCIELab&) const = default;
};
static_assert(sizeof(TCIELab) == 3);

// Colour is R * 65536 + G * 256 + B. Each component is truncated toward zero.
void IERGBToLab(TCIELab& Lab, int32_t Colour);
// Each channel is rounded and clamped to 0..255.
void IELabToRGB(TRGB& Colour, const TCIELab& Lab);
