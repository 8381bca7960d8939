// The pixel container in tests: its bytes for an exact comparison, scopes in which no copy of
// a picture or no large block finds room, and pixels stored in a platform bitmap of any depth.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/CoreServices.h"
#include "imaging/TIEBitmap.h"
#include "platform/core/TBitmap.h"

namespace plindertest {

// Width, height and pixel format, then every row with its padding.
inline std::vector<uint8_t> BitmapBytes(TIEBitmap* b)
{
    std::vector<uint8_t> out{uint8_t(b->Width()), uint8_t(b->Height()), uint8_t(b->PixelFormat())};
    for (int y = 0; y < b->Height(); ++y) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y));
        out.insert(out.end(), p, p + b->RowLen());
    }
    return out;
}

// Limits every allocation of pixels to bytes until the scope ends or Lift is called.
class TPixelLimitScope {
public:
    explicit TPixelLimitScope(int64_t bytes) : saved_(IEMaxPixelBytes) { IEMaxPixelBytes = bytes; }
    ~TPixelLimitScope() { Lift(); }
    TPixelLimitScope(const TPixelLimitScope&) = delete;
    TPixelLimitScope& operator=(const TPixelLimitScope&) = delete;
    void Lift() { IEMaxPixelBytes = saved_; }

private:
    int64_t saved_;
};

// Refuses every memory block larger than bytes, as a shortage of memory would, until the scope
// ends.
class TBlockLimitScope {
public:
    explicit TBlockLimitScope(int64_t bytes) : saved_(IEGlobalAllocLimit) { IEGlobalAllocLimit = bytes; }
    ~TBlockLimitScope() { IEGlobalAllocLimit = saved_; }
    TBlockLimitScope(const TBlockLimitScope&) = delete;
    TBlockLimitScope& operator=(const TBlockLimitScope&) = delete;

private:
    int64_t saved_;
};

// Stores pixel (x, y) of a platform bitmap whose rows start zeroed, in the bitmap's own layout:
// the colour-table index for 1, 4 and 8 bits; the levels r, g, b (5-5-5 or 5-6-5) for 15 and 16
// bits; blue, green, red for 24 bits, and an unused fourth byte for 32.
inline void StoreTBitmapPixel(TBitmap& bitmap, int32_t x, int32_t y, int index, int r, int g, int b)
{
    auto* row = static_cast<uint8_t*>(bitmap.ScanLine(y));
    switch (bitmap.PixelFormat()) {
    case pf1bit: row[x / 8] |= uint8_t(index << (7 - x % 8)); break;
    case pf4bit: row[x / 2] |= uint8_t(x % 2 ? index : index << 4); break;
    case pf8bit: row[x] = uint8_t(index); break;
    case pf15bit:
    case pf16bit: {
        const int v = bitmap.PixelFormat() == pf15bit ? r << 10 | g << 5 | b : r << 11 | g << 5 | b;
        row[2 * x] = uint8_t(v);
        row[2 * x + 1] = uint8_t(v >> 8);
        break;
    }
    case pf24bit:
        row[3 * x] = uint8_t(b), row[3 * x + 1] = uint8_t(g), row[3 * x + 2] = uint8_t(r);
        break;
    default:
        row[4 * x] = uint8_t(b), row[4 * x + 1] = uint8_t(g), row[4 * x + 2] = uint8_t(r);
        row[4 * x + 3] = 0xA5;  // not a colour
        break;
    }
}

}  // namespace plindertest
