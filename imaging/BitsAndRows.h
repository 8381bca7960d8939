// Bit and byte arithmetic of pixel rows: row lengths, the bits of a pixel format, colour masks,
// bit reversal and byte swaps, and the gray colour table.
#pragma once

#include <cstdint>

#include "platform/core/TBitmap.h"

// Row length in bytes of width pixels of bitsPerPixel bits, rows padded to alignment bits:
// ((width * bpp + alignment - 1) / alignment) * (alignment / 8). Computed in 64 bits, so it
// cannot overflow for any 32-bit width and bit count; 0 for a negative width or bit count or an
// alignment below 8.
int64_t IEBitmapRowLen(int64_t width, int32_t bitsPerPixel, int32_t alignment = 32);

// Bits per pixel of a platform bitmap format: 1, 4, 8, 15, 16, 24, 32; 0 for device and custom.
int32_t IETPixelFormatBitCount(TPixelFormat format);
int64_t IETPixelFormatRowLen(int64_t width, TPixelFormat format);
// Length of the run of set bits that starts at the lowest set bit (the width of a colour
// bit-field mask); 0 for 0.
int32_t IEMaskBitCount(uint32_t mask);
// -1 for 0; the bit's index when exactly one bit is set; else one more than the index of the
// highest set bit (16 gives 4, 17 gives 5, 255 gives 8).
int32_t IEMaskBitShift(uint32_t mask);
void IEReverseByteBits(uint8_t& value);
void IEReverseDWordBits(uint32_t& value);
uint16_t IESwapWord(uint16_t value);
uint32_t IESwapDWord(uint32_t value);
// The value with its bytes reversed when swap is true (a big-endian file on this machine), else
// unchanged.
uint16_t IESwapWordIf(uint16_t value, bool swap);
uint32_t IESwapDWordIf(uint32_t value, bool swap);
// Gives the bitmap the 256-entry gray ramp as its colour table.
void IESetGrayPalette(TBitmap* bitmap);
