// The pixel container in tests: its bytes for an exact comparison, and a scope in which no
// copy of a picture finds room.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/CoreServices.h"
#include "imaging/TIEBitmap.h"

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

}  // namespace plindertest
