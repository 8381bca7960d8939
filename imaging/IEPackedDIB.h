// Packed device-independent bitmaps: a 40-byte BITMAPINFOHEADER, the colour table and the pixel
// rows bottom-up in one block, the form in which imaging annotations embed their pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TIEBitmap;
class TIEMask;

// The rectangle x1..x2-1, y1..y2-1 of bitmap as a packed DIB (x2 or y2 of 0: the full width or
// height). 1-bit, 8-bit gray, 8-bit paletted and 24-bit images keep their depth; the others are
// written from a 24-bit copy. Resolution: IEScreenLogPixelsX in pixels per metre. Empty for an
// empty bitmap or a rectangle outside it.
std::vector<uint8_t> IEBitmapToDIB(TIEBitmap* bitmap, int32_t x1 = 0, int32_t y1 = 0, int32_t x2 = 0,
                                   int32_t y2 = 0);

// The mask's bounding box of bitmap as a packed DIB, every pixel outside the mask in background
// (a colour value, red in the low byte). Empty for an empty mask.
std::vector<uint8_t> IESelectionToDIB(TIEBitmap* bitmap, TIEMask* mask, uint32_t background);

// Loads the packed DIB of size bytes into dest: a 1-bit DIB stays 1-bit (bit 1 white), every
// other depth becomes 24-bit. Uncompressed (and bit-field) 1, 4, 8, 16, 24 and 32-bit DIBs and the
// YUV video layouts of IEYUV.h are decoded. Returns the DIB's bit count; 0, with dest left empty,
// when the header is not a DIB header, the size is absurd, the depth or compression is one of the
// others (run-length, top-down RGB) or the block is shorter than its pixels.
int32_t IEDIBToIEBitmap(const void* dib, size_t size, TIEBitmap* dest);
