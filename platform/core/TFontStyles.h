// Font style sets and the 60-byte logical-font record that annotations, the vector layer and
// the settings exchange. Plain data: no drawing here.
#pragma once

#include <cstdint>

// Font style set; bit values follow the member order fsBold, fsItalic, fsUnderline, fsStrikeOut.
using TFontStyles = uint8_t;
enum : TFontStyles { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A logical font as stored in files: five little-endian 32-bit integers, eight bytes and a
// 32-byte face name in the ANSI code page (zero-terminated when shorter).
struct TLogFontA {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;  // tenths of a degree
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;      // 400 normal, 700 bold
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};
static_assert(sizeof(TLogFontA) == 60, "the record is stored byte for byte");
