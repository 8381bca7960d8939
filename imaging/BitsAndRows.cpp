/*
 * Small arithmetic helpers for packed pixel rows and colour masks. The format variant of the row
 * length first maps the pixel format to a bit count and then goes through the general formula with
 * 32-bit alignment, so an unlisted format yields length 0. The conditional swaps pass through to
 * the plain ones.
 */
#include "imaging/BitsAndRows.h"

#include <array>
#include <cstdint>

#include "platform/core/TBitmap.h"

int64_t IEBitmapRowLen(int64_t width, int32_t bitsPerPixel, int32_t alignment)
{
    if (width < 0 || bitsPerPixel < 0 || alignment < 8)
        return 0;
    // Ten 24-bit pixels are 240 bits; at 32-bit alignment (240 + 31) / 32 gives 8 units, so 32
    // bytes.
    const int64_t bits = width * bitsPerPixel;  // < 2^63 for a 32-bit width
    if (alignment == 32)
        return ((bits + 31) / 32) * 4;
    return ((bits + alignment - 1) / alignment) * (alignment / 8);
}

int32_t IETPixelFormatBitCount(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
    }
}

int64_t IETPixelFormatRowLen(int64_t width, TPixelFormat format)
{
    return IEBitmapRowLen(width, IETPixelFormatBitCount(format), 32);
}

int32_t IEMaskBitCount(uint32_t mask)
{
    if (mask == 0)
        return 0;
    // Ends only because 0 has already returned; a zero mask would be shifted forever.
    while (!(mask & 1))
        mask >>= 1;
    int32_t n = 0;
    while (mask & 1) {
        ++n;
        mask >>= 1;
    }
    return n;
}

int32_t IEMaskBitShift(uint32_t mask)
{
    if (mask == 0)
        return -1;
    int32_t highest = 31;
    while (!(mask & (1u << highest)))
        --highest;
    // Clearing the lowest set bit leaves 0 only for a single-bit mask: 16 & 15 is 0, while 17 & 16
    // is 16.
    return (mask & (mask - 1)) == 0 ? highest : highest + 1;
}

void IEReverseByteBits(uint8_t& value)
{
    // Built once, on the first call. Bit b moves to bit 7 - b, so 0x06 becomes 0x60.
    static const auto table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            uint8_t r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r = static_cast<uint8_t>(r | (0x80 >> b));
            t[static_cast<size_t>(i)] = r;
        }
        return t;
    }();
    value = table[value];
}

void IEReverseDWordBits(uint32_t& value)
{
    uint32_t r = 0;
    for (int b = 0; b < 32; ++b)
        if (value & (1u << b))
            r |= 0x80000000u >> b;
    value = r;
}

uint16_t IESwapWord(uint16_t value)
{
    // The operands widen to int, so the cast must drop the upper bits: 0x1234 gives 0x123412, then
    // 0x3412.
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t IESwapDWord(uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint16_t IESwapWordIf(uint16_t value, bool swap)
{
    return swap ? IESwapWord(value) : value;
}

uint32_t IESwapDWordIf(uint32_t value, bool swap)
{
    return swap ? IESwapDWord(value) : value;
}

void IESetGrayPalette(TBitmap* bitmap)
{
    if (!bitmap)
        return;
    TPaletteEntry gray[256];
    for (int i = 0; i < 256; ++i)
        gray[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    bitmap->SetPaletteEntries(gray, 256);
}
