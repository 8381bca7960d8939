/*
 * Turns raw YUV frames, named by a four-character code, into 24-bit bitmaps. IEDecodeYUV first
 * gets the required byte count from IEYUVFrameSize, which also rejects unknown codes and unusable
 * sizes, so the decoding loops can read without further bounds checks. PackedGroup then decides
 * the path: packed layouts are walked group by group, planar ones by looking up a shared chroma
 * sample for each pixel. Both paths end in IEYUVToRGB. Size and decoding rely on the same group
 * and subsampling figures, so a new layout has to be added to both consistently.
 */
#include "imaging/IEYUV.h"

#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kI420 = IEFourCC('I', '4', '2', '0'), kIYUV = IEFourCC('I', 'Y', 'U', 'V'),
                   kY211 = IEFourCC('Y', '2', '1', '1'), kIYU1 = IEFourCC('I', 'Y', 'U', '1'),
                   kYV12 = IEFourCC('Y', 'V', '1', '2'), kIYU2 = IEFourCC('I', 'Y', 'U', '2'),
                   kYUY2 = IEFourCC('Y', 'U', 'Y', '2'), kYUNV = IEFourCC('Y', 'U', 'N', 'V'),
                   kYVU9 = IEFourCC('Y', 'V', 'U', '9'), kY41P = IEFourCC('Y', '4', '1', 'P'),
                   kCLJR = IEFourCC('C', 'L', 'J', 'R'), kYVYU = IEFourCC('Y', 'V', 'Y', 'U'),
                   kUYNV = IEFourCC('U', 'Y', 'N', 'V'), kUYVY = IEFourCC('U', 'Y', 'V', 'Y'),
                   kcyuv = IEFourCC('c', 'y', 'u', 'v');

// Pixels and bytes of one group of a packed layout; 0 pixels for planar layouts.
struct TPacked {
    int32_t pixels;
    int32_t bytes;
};

// Unknown codes also give 0 pixels, so callers have to tell them from planar layouts by a separate
// test of the code.
TPacked PackedGroup(uint32_t code)
{
    if (code == kUYVY || code == kUYNV || code == kcyuv || code == kYUY2 || code == kYUNV || code == kYVYU)
        return {2, 4};
    if (code == kIYU1)
        return {4, 6};
    if (code == kIYU2)
        return {1, 3};
    if (code == kY41P)
        return {8, 12};
    if (code == kY211 || code == kCLJR)
        return {4, 4};
    return {0, 0};
}

}  // namespace

// Expands the limited range, where 16 is black and 235 is white: y = 235 with u = v = 128 gives
// 1.164 * 219 = 254.9, rounded to 255. Values outside that range are clamped, so y = 255 also ends
// at 255.
void IEYUVToRGB(int32_t y, int32_t u, int32_t v, TRGB& triple)
{
    const double yy = 1.164 * (y - 16);
    triple.b = uint8_t(IEClampByte(IERoundEven(yy + 2.018 * (u - 128))));
    triple.g = uint8_t(IEClampByte(IERoundEven(yy - 0.813 * (v - 128) - 0.391 * (u - 128))));
    triple.r = uint8_t(IEClampByte(IERoundEven(yy + 1.596 * (v - 128))));
}

bool IEIsYUVFourCC(uint32_t code)
{
    return PackedGroup(code).pixels > 0 || code == kI420 || code == kIYUV || code == kYV12 || code == kYVU9;
}

// Returns the bytes of one frame without extra row padding, or 0 when the code or size cannot be
// decoded.
size_t IEYUVFrameSize(uint32_t code, int32_t width, int32_t height)
{
    if (width < 1 || height < 1)
        return 0;
    const TPacked g = PackedGroup(code);
    // Rows are rounded up to whole groups: 5 x 2 in UYVY takes 3 groups of 4 bytes per row, 24
    // bytes in all.
    if (g.pixels > 0)
        return size_t((width + g.pixels - 1) / g.pixels) * size_t(g.bytes) * size_t(height);
    const int32_t sub = code == kYVU9 ? 4 : (code == kI420 || code == kIYUV || code == kYV12) ? 2 : 0;
    // An image smaller than one chroma block is refused, which guarantees at least one chroma
    // column and row for the clamping in IEDecodeYUV.
    if (sub == 0 || width < sub || height < sub)
        return 0;
    // Chroma sides are rounded down: 5 x 5 in I420 takes 25 + 2 * 2 * 2 = 33 bytes.
    return size_t(width) * size_t(height) + 2 * size_t(width / sub) * size_t(height / sub);
}

bool IEDecodeYUV(uint32_t code, const uint8_t* data, size_t size, int32_t width, int32_t height, bool topDown,
                 TIEBitmap* dest)
{
    const size_t need = IEYUVFrameSize(code, width, height);
    if (!data || !dest || need == 0 || size < need)
        return false;
    if (!dest->Allocate(width, height, ie24BGR))
        return false;
    auto row = [&](int32_t sy) { return static_cast<TRGB*>(dest->Scanline(topDown ? sy : height - 1 - sy)); };
    const TPacked g = PackedGroup(code);
    if (g.pixels > 0) {
        const size_t stride = size_t((width + g.pixels - 1) / g.pixels) * size_t(g.bytes);
        for (int32_t sy = 0; sy < height; ++sy) {
            const uint8_t* s = data + stride * size_t(sy);
            TRGB* d = row(sy);
            // Drops pixels beyond the right edge, which occur when the width is not a multiple of
            // the group.
            auto put = [&](int32_t x, int32_t y, int32_t u, int32_t v) {
                if (x < width)
                    IEYUVToRGB(y, u, v, d[x]);
            };
            // Groups whose first pixel lies before the last column, as the layouts are written.
            for (int32_t x = 0; x < width - 1 || (g.pixels == 1 && x < width); x += g.pixels, s += g.bytes) {
                // Both pixels of a pair share one U and one V; the 4-byte layouts in this and the
                // next two branches differ only in byte order.
                if (code == kUYVY || code == kUYNV || code == kcyuv) {
                    put(x, s[1], s[0], s[2]), put(x + 1, s[3], s[0], s[2]);
                } else if (code == kYUY2 || code == kYUNV) {
                    put(x, s[0], s[1], s[3]), put(x + 1, s[2], s[1], s[3]);
                } else if (code == kYVYU) {
                    put(x, s[0], s[3], s[1]), put(x + 1, s[2], s[3], s[1]);
                } else if (code == kIYU1) {
                    put(x, s[1], s[0], s[3]), put(x + 1, s[2], s[0], s[3]);
                    put(x + 2, s[4], s[0], s[3]), put(x + 3, s[5], s[0], s[3]);
                } else if (code == kIYU2) {
                    put(x, s[1], s[0], s[2]);
                } else if (code == kY41P) {
                    // Each half of the eight pixels has its own chroma pair: bytes 0 and 2 serve
                    // the first four, bytes 4 and 6 the last four, whose Y values follow together
                    // from byte 8.
                    put(x, s[1], s[0], s[2]), put(x + 1, s[3], s[0], s[2]);
                    put(x + 2, s[5], s[0], s[2]), put(x + 3, s[7], s[0], s[2]);
                    for (int32_t i = 0; i < 4; ++i)
                        put(x + 4 + i, s[8 + i], s[4], s[6]);
                } else if (code == kY211) {
                    // Two Y samples cover four pixels, so each is used twice.
                    put(x, s[0], s[1], s[3]), put(x + 1, s[0], s[1], s[3]);
                    put(x + 2, s[2], s[1], s[3]), put(x + 3, s[2], s[1], s[3]);
                } else {  // CLJR: one little-endian word; the fields go through unscaled
                    const uint32_t w = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 |
                                       uint32_t(s[3]) << 24;
                    // V takes bits 0-5 and U bits 6-11; the four 5-bit Y fields start at bits 12,
                    // 17, 22 and 27.
                    const int32_t v = int32_t(w & 63), u = int32_t((w >> 6) & 63);
                    for (int32_t i = 0; i < 4; ++i)
                        put(x + i, int32_t((w >> (12 + 5 * i)) & 31), u, v);
                }
            }
        }
        return true;
    }
    // Only the four planar codes get this far, since other codes have a frame size of 0 and were
    // refused above.
    const int32_t sub = code == kYVU9 ? 4 : 2;
    const int32_t cw = width / sub, ch = height / sub;
    const uint8_t* yPlane = data;
    const uint8_t* first = data + size_t(width) * size_t(height);
    const uint8_t* second = first + size_t(cw) * size_t(ch);
    // YV12 and YVU9 store V before U; I420 and IYUV the other way round.
    const uint8_t* uPlane = (code == kI420 || code == kIYUV) ? first : second;
    const uint8_t* vPlane = (code == kI420 || code == kIYUV) ? second : first;
    for (int32_t sy = 0; sy < height; ++sy) {
        TRGB* d = row(sy);
        // Clamped because chroma sides are rounded down: at width 5 with sub 2 there are 2 chroma
        // columns, and x = 4 would ask for column 2, so it reuses column 1. Rows work the same
        // way.
        const size_t cy = size_t(std::min(sy / sub, ch - 1)) * size_t(cw);
        for (int32_t x = 0; x < width; ++x) {
            const size_t c = cy + size_t(std::min(x / sub, cw - 1));
            IEYUVToRGB(yPlane[size_t(sy) * size_t(width) + size_t(x)], uPlane[c], vPlane[c], d[x]);
        }
    }
    return true;
}
