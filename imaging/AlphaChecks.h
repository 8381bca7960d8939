// The alpha channel of a 24-bit bitmap: whether it shows any transparency, and flattening it onto
// a colour.
#pragma once

#include <cstdint>

class TIEBitmap;

// True when a 24-bit bitmap's alpha channel holds a value other than 255 in one of the rows
// 0, 3, 6, ...; false for nullptr, no alpha channel or another format.
bool IEAlphaHasTransparency(TIEBitmap* bitmap);
// Blends the first rows rows (all when rows < 1) of a 24-bit bitmap with alpha onto the colour
// (a platform colour, red in the low byte): channel c with alpha a and colour channel k becomes
// k + floor((c - k) * a / 256) where a is not 255. Then removes the alpha channel.
void IEFlattenAlphaOnColor(TIEBitmap* bitmap, uint32_t colour, int32_t rows);
