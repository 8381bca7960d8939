/*
 * Works on raw pixel rows: exchanges the outer bytes of 3-byte pixels, reduces a two-colour 24-bit
 * image to 1 bit, inverts 1-bit rows and copies bit runs. The reduction makes two passes, first
 * collecting the colours and giving up on a third, then packing the pixels once the colours are in
 * their final order. Bit copies move whole bytes when both ends are byte-aligned and otherwise go
 * through the single-bit helpers.
 */
#include "imaging/IEBitRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void IESwapRB(void* pixels, int32_t count)
{
    auto* p = static_cast<uint8_t*>(pixels);
    for (int32_t i = 0; i < count; ++i, p += 3) {
        const uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}

void IECopyAndSwapRB(void* dest, const void* source, int32_t count)
{
    auto* d = static_cast<uint8_t*>(dest);
    const auto* s = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < count; ++i, d += 3, s += 3) {
        // All three bytes are read before any is written, so dest may be the same address as
        // source.
        const uint8_t b = s[0], g = s[1], r = s[2];
        d[0] = r;
        d[1] = g;
        d[2] = b;
    }
}

void IESwapRBRow(void* row, int32_t, int32_t count)
{
    IESwapRB(row, count);
}

namespace {

// Round to nearest with halves to even, as the level rule asks.
int32_t Level(const TRGB& c)
{
    // The weights add up to 100, so the level stays in 0..255. Red 2, green 0, blue 1 gives 50 /
    // 100 = 0.5, which rounds to 0 in the default rounding mode.
    return static_cast<int32_t>(std::nearbyint((c.r * 21 + c.g * 71 + c.b * 8) / 100.0));
}

}  // namespace

std::unique_ptr<TIEBitmap> IEConvertTo1bitTwoColors(TIEBitmap* source, TRGB& color1, TRGB& color2)
{
    if (source == nullptr || source->PixelFormat() != ie24BGR)
        return nullptr;
    const int32_t w = source->Width();
    const int32_t h = source->Height();
    int found = 0;
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = static_cast<const TRGB*>(source->Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
            const TRGB& c = row[x];
            // The count is tested first because color1 and color2 still hold the caller's values
            // until a pixel has filled them.
            if (found > 0 && c == color1)
                continue;
            if (found > 1 && c == color2)
                continue;
            if (found == 2)
                return nullptr;  // a third colour
            (found == 0 ? color1 : color2) = c;
            ++found;
        }
    }
    // An image of one colour, or without pixels, ends here.
    if (found != 2)
        return nullptr;
    // color1 was met first: it stays bit 0 unless the other is strictly darker.
    if (Level(color2) < Level(color1))
        std::swap(color1, color2);
    auto dest = TIEBitmap::CreateSized(w, h, ie1bit);
    if (!dest || dest->Width() != w || dest->Height() != h)
        return nullptr;
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = static_cast<const TRGB*>(source->Scanline(y));
        auto* out = static_cast<uint8_t*>(dest->Scanline(y));
        // The loop below only sets bits, so the row, padding included, must start at zero.
        std::memset(out, 0, static_cast<size_t>(dest->RowLen()));
        // Just two colours exist by now, so whatever differs from color1 is color2. Pixel 10 sets
        // mask 0x20 in byte 1.
        for (int32_t x = 0; x < w; ++x)
            if (!(row[x] == color1))
                out[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
    return dest;
}

void IENegative1bit(TIEBitmap* bitmap)
{
    if (bitmap == nullptr || bitmap->PixelFormat() != ie1bit)
        return;
    const int32_t len = bitmap->RowLen();
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
        auto* row = static_cast<uint8_t*>(bitmap->Scanline(y));
        for (int32_t i = 0; i < len; ++i)
            row[i] = static_cast<uint8_t>(~row[i]);
    }
}

void IECopyBits(uint8_t* dest, const uint8_t* source, int32_t destBit, int32_t sourceBit, int32_t bitCount,
                int32_t sourceSize)
{
    if (bitCount <= 0 || sourceBit < 0 || destBit < 0)
        return;
    // Computed in 64 bits, as a source of 300,000,000 bytes already has more bits than an int32_t
    // can hold.
    const int64_t limit = int64_t(sourceSize) * 8;
    if (sourceBit >= limit)
        return;
    // With a 2-byte source, start bit 10 and 20 bits asked for, 6 remain. Only the source is
    // bounded; dest must have room for the bits copied.
    bitCount = int32_t(std::min<int64_t>(bitCount, limit - sourceBit));
    // Byte-aligned on both sides: whole bytes at once.
    if ((sourceBit & 7) == 0 && (destBit & 7) == 0) {
        // For 21 bits this moves 2 bytes and leaves 5 bits to the loop below, which preserves the
        // other bits of the last dest byte.
        const int32_t whole = bitCount / 8;
        std::memmove(dest + destBit / 8, source + sourceBit / 8, size_t(whole));
        sourceBit += whole * 8;
        destBit += whole * 8;
        bitCount -= whole * 8;
    }
    for (int32_t i = 0; i < bitCount; ++i)
        IESetBit(dest, destBit + i, IEGetBit(source, sourceBit + i) != 0);
}

void IECopyBitsB(uint8_t* dest, const uint8_t* source, int32_t destBit, int32_t sourceBit, int32_t bitCount,
                 int32_t sourceSize)
{
    IECopyBits(dest, source, destBit, sourceBit, bitCount, sourceSize);
}
