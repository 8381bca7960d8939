// Bit access to 1-bit rows and bit copies, red/blue channel swaps and the two-colour 1-bit
// conversion.
// 1-bit rows hold the leftmost pixel in the most significant bit; a set bit is white.
#pragma once

#include "imaging/TIEBitmap.h"

#include <cstdint>
#include <memory>

// Non-zero when bit x of a 1-bit row is set: 128 for the first pixel of a byte down to 1.
inline uint8_t IEGetBit(const void* row, int32_t x)
{
    return static_cast<const uint8_t*>(row)[x >> 3] & static_cast<uint8_t>(0x80u >> (x & 7));
}

inline void IESetBit(void* row, int32_t x, bool value)
{
    uint8_t& b = static_cast<uint8_t*>(row)[x >> 3];
    const uint8_t m = static_cast<uint8_t>(0x80u >> (x & 7));
    b = value ? static_cast<uint8_t>(b | m) : static_cast<uint8_t>(b & ~m);
}

// Copies bitCount bits from source bit sourceBit to dest bit destBit, keeping dest's other
// bits; bits past sourceSize bytes of source are neither read nor copied.
void IECopyBits(uint8_t* dest, const uint8_t* source, int32_t destBit, int32_t sourceBit, int32_t bitCount,
                int32_t sourceSize);
void IECopyBitsB(uint8_t* dest, const uint8_t* source, int32_t destBit, int32_t sourceBit, int32_t bitCount,
                 int32_t sourceSize);

// Exchanges the first and third byte of each of count 3-byte pixels in place.
void IESwapRB(void* pixels, int32_t count);
// Copies count 3-byte pixels, exchanging the first and third byte of each copy.
void IECopyAndSwapRB(void* dest, const void* source, int32_t count);
// IESwapRB with the count as third argument; the second is not read.
void IESwapRBRow(void* row, int32_t unused, int32_t count);

// When a 24-bit source holds exactly two distinct colours: a new 1-bit image of its size in
// which bit 0 is the darker colour (level round((21 R + 71 G + 8 B) / 100); at equal levels the
// colour met first, rows from the top, each from the left) and bit 1 the other; color1 and
// color2 receive the colours of bit 0 and bit 1. Otherwise nullptr (the out colours then
// carry no meaning).
std::unique_ptr<TIEBitmap> IEConvertTo1bitTwoColors(TIEBitmap* source, TRGB& color1, TRGB& color2);

// Inverts every bit of every row of a 1-bit image in place, row padding included.
void IENegative1bit(TIEBitmap* bitmap);
