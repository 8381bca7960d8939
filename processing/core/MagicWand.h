// Magic wand selection: the connected region of similar colour around a clicked pixel, as a
// polygon outline or written into a selection mask, or every similar pixel of the image.
// A pixel is similar when each of its channels (read as a colour, any pixel format) lies within
// tolerance of the clicked pixel's.
#pragma once

#include <cstdint>
#include <vector>

class TIEBitmap;
class TIEMask;

struct TIEWandPoint {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TIEWandPoint&) const = default;
};

// The outline of the 4-connected similar region around (x, y) in bitmap coordinates; with
// maxFilter the region first grows by one pixel. Empty for a click outside the bitmap, or for a
// region whose tracing grid (16 bytes per pixel of its box) would exceed the memory limit.
std::vector<TIEWandPoint> IEMagicWandOutline(TIEBitmap* bitmap, int32_t x, int32_t y, bool maxFilter,
                                             int32_t tolerance);
// Writes the 4-connected similar region (grown by one pixel with maxFilter) into mask with
// value; pixels already set stay set. Nothing for a click outside the bitmap.
void IEMagicWandFloodFill(TIEBitmap* bitmap, int32_t x, int32_t y, bool maxFilter, int32_t tolerance, TIEMask* mask,
                          int32_t value);
// Writes every similar pixel of the image into mask, connected or not.
void IEMagicWandGlobal(TIEBitmap* bitmap, int32_t x, int32_t y, int32_t tolerance, TIEMask* mask, int32_t value);
