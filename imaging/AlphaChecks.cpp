/*
 * Looks for transparency in 24-bit images with an alpha channel, and blends such images onto one
 * colour. The test changes nothing; the flattening writes the pixels in place and then removes the
 * alpha channel, so a second call returns at once. Images of another format, or without alpha, are
 * left alone by both.
 */
#include "imaging/AlphaChecks.h"

#include <algorithm>
#include <cstdint>

#include "imaging/TIEBitmap.h"

bool IEAlphaHasTransparency(TIEBitmap* bitmap)
{
    if (!bitmap || !bitmap->HasAlphaChannel() || bitmap->PixelFormat() != ie24BGR)
        return false;
    TIEBitmap* alpha = bitmap->GetAlphaChannel();
    const int32_t width = alpha->Width();
    // Samples rows 0, 3, 6 and so on; the rows between do not affect the answer.
    for (int32_t r = 0; r < alpha->Height(); r += 3) {
        const auto* row = static_cast<const uint8_t*>(alpha->Scanline(r));
        if (!row)
            return false;
        for (int32_t x = 0; x < width; ++x)
            if (row[x] != 255)
                return true;
    }
    return false;
}

namespace {
// Floor of a / 256 for negative numerators too.
int32_t FloorDiv256(int32_t a)
{
    // Plain division rounds towards zero: -1 / 256 gives 0, while this gives -1.
    return a >= 0 ? a / 256 : -((-a + 255) / 256);
}
}  // namespace

void IEFlattenAlphaOnColor(TIEBitmap* bitmap, uint32_t colour, int32_t rows)
{
    if (!bitmap || !bitmap->HasAlphaChannel() || bitmap->PixelFormat() != ie24BGR)
        return;
    TIEBitmap* alpha = bitmap->GetAlphaChannel();
    // The colour holds red in its low byte, the pixels hold blue first.
    const int32_t kr = colour & 0xFF, kg = (colour >> 8) & 0xFF, kb = (colour >> 16) & 0xFF;
    const int32_t height = std::min(bitmap->Height(), alpha->Height());
    const int32_t width = std::min(bitmap->Width(), alpha->Width());
    const int32_t count = rows < 1 ? height : std::min(rows, height);
    for (int32_t r = 0; r < count; ++r) {
        // Two images, one row each: a temporary-file image keeps its current row per image.
        const auto* a = static_cast<const uint8_t*>(alpha->Scanline(r));
        auto* p = static_cast<uint8_t*>(bitmap->Scanline(r));
        if (!a || !p)
            break;
        for (int32_t x = 0; x < width; ++x, p += 3) {
            const int32_t v = a[x];
            // Opaque pixels must skip the blend: dividing by 256 would turn 200 over black into
            // 199.
            if (v == 255)
                continue;
            p[0] = static_cast<uint8_t>(kb + FloorDiv256((p[0] - kb) * v));
            p[1] = static_cast<uint8_t>(kg + FloorDiv256((p[1] - kg) * v));
            p[2] = static_cast<uint8_t>(kr + FloorDiv256((p[2] - kr) * v));
        }
    }
    bitmap->RemoveAlphaChannel();
}
