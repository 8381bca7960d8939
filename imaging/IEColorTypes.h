// The colour types every layer shares, in a header light enough for any of them.
#pragma once

#include <cstdint>

// A colour of the user interface and the settings: red in the low byte, then green, then blue
// (0x00BBGGRR); 0x80000000 + n names system colour n, 0x1FFFFFFF is no colour.
using TColor = uint32_t;

// One colour as stored in a 24-bit pixel and in palette entries: blue, green, red.
struct TRGB {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    bool operator==(const TRGB&) const = default;
};
static_assert(sizeof(TRGB) == 3);
