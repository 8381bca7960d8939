#include "imaging/IEGeometry.h"

#include "imaging/CoreServices.h"
#include "imaging/IEBitRoutines.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEThreadPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLINDER_TURN_SSSE3 1
#endif

namespace {

inline void CopyPixel(uint8_t* dst, int32_t dx, const uint8_t* src, int32_t sx, int32_t bytes)
{
    if (bytes == 0)
        IESetBit(dst, dx, IEGetBit(src, sx) != 0);
    else
        std::memcpy(dst + static_cast<size_t>(dx) * bytes, src + static_cast<size_t>(sx) * bytes,
                    static_cast<size_t>(bytes));
}

void MirrorRow(uint8_t* row, int32_t width, int32_t bytes, std::vector<uint8_t>& scratch)
{
    if (bytes == 0) {
        const size_t used = (static_cast<size_t>(width) + 7) / 8;
        scratch.assign(row, row + used);
        // Bits past the width stay clear, so nothing from the padding enters the image.
        std::memset(row, 0, used);
        for (int32_t x = 0; x < width; ++x)
            if (IEGetBit(scratch.data(), width - 1 - x))
                IESetBit(row, x, true);
        return;
    }
    scratch.resize(static_cast<size_t>(bytes));
    for (int32_t a = 0, b = width - 1; a < b; ++a, --b) {
        uint8_t* pa = row + static_cast<size_t>(a) * bytes;
        uint8_t* pb = row + static_cast<size_t>(b) * bytes;
        std::memcpy(scratch.data(), pa, static_cast<size_t>(bytes));
        std::memcpy(pa, pb, static_cast<size_t>(bytes));
        std::memcpy(pb, scratch.data(), static_cast<size_t>(bytes));
    }
}

// Flips one bitmap (pixels or an alpha channel) in place. Rows are copied out before the next
// row is mapped, so images whose rows live in a temporary file work too.
void FlipPixels(TIEBitmap& b, int32_t direction)
{
    const int32_t w = b.Width();
    const int32_t h = b.Height();
    const int32_t bytes = IEBytesPerPixel(b.PixelFormat());
    const size_t rowLen = static_cast<size_t>(b.RowLen());
    std::vector<uint8_t> scratch;
    if (direction == 0) {
        for (int32_t y = 0; y < h; ++y)
            MirrorRow(static_cast<uint8_t*>(b.Scanline(y)), w, bytes, scratch);
        return;
    }
    std::vector<uint8_t> top(rowLen);
    std::vector<uint8_t> bottom(rowLen);
    for (int32_t a = 0, z = h - 1; a < z; ++a, --z) {
        std::memcpy(top.data(), b.Scanline(a), rowLen);
        std::memcpy(bottom.data(), b.Scanline(z), rowLen);
        std::memcpy(b.Scanline(a), bottom.data(), rowLen);
        std::memcpy(b.Scanline(z), top.data(), rowLen);
    }
}

// A new, empty bitmap that will end up inside b: same storage policy.
std::unique_ptr<TIEBitmap> NewLike(TIEBitmap& b)
{
    auto out = std::make_unique<TIEBitmap>();
    out->SetSizeThreshold(b.SizeThreshold());
    if (b.Location() != ieTBitmap)
        out->SetLocation(b.Location());
    return out;
}

// Copies the tile of destination rows [r0, r1) and columns [i0, i1) of a quarter turn; the
// source is read down its columns, so a tile stays small enough for the cache.
template <int Bytes>
void TurnTile(const std::vector<const uint8_t*>& srcRows, const std::vector<uint8_t*>& dstRows, int32_t w, int32_t h,
              bool counterClockwise, int32_t r0, int32_t r1, int32_t i0, int32_t i1, int32_t bytes)
{
    const size_t b = Bytes > 0 ? size_t(Bytes) : size_t(bytes);
    for (int32_t r = r0; r < r1; ++r) {
        uint8_t* d = dstRows[static_cast<size_t>(r)] + static_cast<size_t>(i0) * b;
        const size_t sx = static_cast<size_t>(counterClockwise ? w - 1 - r : r) * b;
        if (counterClockwise) {
            for (int32_t i = i0; i < i1; ++i, d += b)
                std::memcpy(d, srcRows[static_cast<size_t>(i)] + sx, b);
        } else {
            for (int32_t i = i0; i < i1; ++i, d += b)
                std::memcpy(d, srcRows[static_cast<size_t>(h - 1 - i)] + sx, b);
        }
    }
}

// One destination row's four pixels from the same column of four source rows s: a four-byte
// load of each source pixel and three four-byte stores, half the memory operations of byte-wise
// copies. A four-byte load of a row's last pixel would read past the row unless it has padding.
inline void TurnFour3(const uint8_t* const s[4], size_t sx, uint8_t* d, bool wide)
{
    if (!wide) {
        for (int32_t k = 0; k < 4; ++k)
            std::memcpy(d + 3 * k, s[k] + sx, 3);
        return;
    }
    uint32_t p0, p1, p2, p3;
    std::memcpy(&p0, s[0] + sx, 4);
    std::memcpy(&p1, s[1] + sx, 4);
    std::memcpy(&p2, s[2] + sx, 4);
    std::memcpy(&p3, s[3] + sx, 4);
    const uint32_t a = (p0 & 0xFFFFFFu) | (p1 << 24);
    const uint32_t b = ((p1 >> 8) & 0xFFFFu) | (p2 << 16);
    const uint32_t c = ((p2 >> 16) & 0xFFu) | (p3 << 8);
    std::memcpy(d, &a, 4);
    std::memcpy(d + 4, &b, 4);
    std::memcpy(d + 8, &c, 4);
}

// The tile for three-byte pixels, four destination columns (source rows) at a time.
void TurnTile3(const std::vector<const uint8_t*>& srcRows, const std::vector<uint8_t*>& dstRows, int32_t w, int32_t h,
               bool counterClockwise, int32_t r0, int32_t r1, int32_t i0, int32_t i1, size_t srcRowLen)
{
    const int32_t wide = size_t(w) * 3 + 1 <= srcRowLen ? w : w - 1;  // columns readable as four bytes
    int32_t i = i0;
    for (; i + 4 <= i1; i += 4) {
        const uint8_t* s[4];
        for (int32_t k = 0; k < 4; ++k)
            s[k] = srcRows[static_cast<size_t>(counterClockwise ? i + k : h - 1 - (i + k))];
        for (int32_t r = r0; r < r1; ++r) {
            const int32_t x = counterClockwise ? w - 1 - r : r;
            TurnFour3(s, static_cast<size_t>(x) * 3, dstRows[static_cast<size_t>(r)] + static_cast<size_t>(i) * 3,
                      x < wide);
        }
    }
    if (i < i1)
        TurnTile<3>(srcRows, dstRows, w, h, counterClockwise, r0, r1, i, i1, 3);
}

#ifdef PLINDER_TURN_SSSE3
bool HaveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

// The same tile four by four: sixteen bytes of four neighbouring pixels from each of four source
// rows, widened to one pixel a lane, transposed as a 4 x 4 block of lanes and packed again to
// twelve bytes per destination row. Columns whose sixteen bytes would pass the row's end, and
// the rows and columns left over, take the four-at-a-time path.
__attribute__((target("ssse3"))) void TurnTile3Ssse3(const std::vector<const uint8_t*>& srcRows,
                                                     const std::vector<uint8_t*>& dstRows, int32_t w, int32_t h,
                                                     bool counterClockwise, int32_t r0, int32_t r1, int32_t i0,
                                                     int32_t i1, size_t srcRowLen)
{
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const int32_t wide = size_t(w) * 3 + 1 <= srcRowLen ? w : w - 1;
    int32_t i = i0;
    for (; i + 4 <= i1; i += 4) {
        const uint8_t* s[4];
        for (int32_t k = 0; k < 4; ++k)
            s[k] = srcRows[static_cast<size_t>(counterClockwise ? i + k : h - 1 - (i + k))];
        const size_t di = static_cast<size_t>(i) * 3;
        int32_t r = r0;
        for (; r + 4 <= r1; r += 4) {
            // The four source columns, lowest first; counter-clockwise they fill the rows upwards.
            const int32_t x = counterClockwise ? w - 4 - r : r;
            const size_t sx = static_cast<size_t>(x) * 3;
            if (sx + 16 > srcRowLen) {
                for (int32_t q = r; q < r + 4; ++q) {
                    const int32_t xq = counterClockwise ? w - 1 - q : q;
                    TurnFour3(s, static_cast<size_t>(xq) * 3, dstRows[static_cast<size_t>(q)] + di, xq < wide);
                }
                continue;
            }
            const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s[0] + sx)), widen);
            const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s[1] + sx)), widen);
            const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s[2] + sx)), widen);
            const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s[3] + sx)), widen);
            const __m128i ab0 = _mm_unpacklo_epi32(a, b), cd0 = _mm_unpacklo_epi32(c, d);
            const __m128i ab1 = _mm_unpackhi_epi32(a, b), cd1 = _mm_unpackhi_epi32(c, d);
            const __m128i col[4] = {_mm_shuffle_epi8(_mm_unpacklo_epi64(ab0, cd0), pack),
                                    _mm_shuffle_epi8(_mm_unpackhi_epi64(ab0, cd0), pack),
                                    _mm_shuffle_epi8(_mm_unpacklo_epi64(ab1, cd1), pack),
                                    _mm_shuffle_epi8(_mm_unpackhi_epi64(ab1, cd1), pack)};
            for (int32_t k = 0; k < 4; ++k) {
                uint8_t* out = dstRows[static_cast<size_t>(counterClockwise ? r + 3 - k : r + k)] + di;
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), col[k]);
                const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(col[k], 8)));
                std::memcpy(out + 8, &last, 4);
            }
        }
        for (; r < r1; ++r) {
            const int32_t x = counterClockwise ? w - 1 - r : r;
            TurnFour3(s, static_cast<size_t>(x) * 3, dstRows[static_cast<size_t>(r)] + di, x < wide);
        }
    }
    if (i < i1)
        TurnTile<3>(srcRows, dstRows, w, h, counterClockwise, r0, r1, i, i1, 3);
}
#endif

// The quarter turn of whole-byte pixels held in memory, in tiles of many destination rows by
// a few source rows, so that each source row is read in long runs (the tile's writes stay in
// the cache); bands of destination rows on the workers. Measured on 24 MP, wide tiles beat
// square ones of 64 x 64 by a tenth or more.
void TurnInMemory(TIEBitmap& src, TIEBitmap& dst, bool counterClockwise, int32_t bytes)
{
    const int32_t w = src.Width();
    const int32_t h = src.Height();
    std::vector<const uint8_t*> srcRows(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
        srcRows[static_cast<size_t>(y)] = static_cast<const uint8_t*>(src.Scanline(y));
    std::vector<uint8_t*> dstRows(static_cast<size_t>(w));
    for (int32_t y = 0; y < w; ++y)
        dstRows[static_cast<size_t>(y)] = static_cast<uint8_t*>(dst.Scanline(y));
    const size_t srcRowLen = static_cast<size_t>(src.RowLen());
    const size_t used = static_cast<size_t>(h) * static_cast<size_t>(bytes);
    const size_t padding = static_cast<size_t>(dst.RowLen()) - used;
    constexpr int32_t kTileRows = 512;   // destination rows, that is source columns
    constexpr int32_t kTileColumns = 8;  // destination columns, that is source rows
    auto tile = [&](int32_t r0, int32_t r1, int32_t i0, int32_t i1) {
        switch (bytes) {
        case 1: TurnTile<1>(srcRows, dstRows, w, h, counterClockwise, r0, r1, i0, i1, bytes); break;
        case 2: TurnTile<2>(srcRows, dstRows, w, h, counterClockwise, r0, r1, i0, i1, bytes); break;
        case 3:
#ifdef PLINDER_TURN_SSSE3
            if (HaveSsse3()) {
                TurnTile3Ssse3(srcRows, dstRows, w, h, counterClockwise, r0, r1, i0, i1, srcRowLen);
                break;
            }
#endif
            if constexpr (std::endian::native == std::endian::little)
                TurnTile3(srcRows, dstRows, w, h, counterClockwise, r0, r1, i0, i1, srcRowLen);
            else
                TurnTile<3>(srcRows, dstRows, w, h, counterClockwise, r0, r1, i0, i1, bytes);
            break;
        case 4: TurnTile<4>(srcRows, dstRows, w, h, counterClockwise, r0, r1, i0, i1, bytes); break;
        case 6: TurnTile<6>(srcRows, dstRows, w, h, counterClockwise, r0, r1, i0, i1, bytes); break;
        default: TurnTile<0>(srcRows, dstRows, w, h, counterClockwise, r0, r1, i0, i1, bytes); break;
        }
    };
    IERunBands(w, [&](int32_t first, int32_t count) {
        const int32_t last = first + count;
        for (int32_t r0 = first; r0 < last; r0 += kTileRows) {
            const int32_t r1 = std::min(last, r0 + kTileRows);
            for (int32_t i0 = 0; i0 < h; i0 += kTileColumns)
                tile(r0, r1, i0, std::min(h, i0 + kTileColumns));
            if (padding > 0)
                for (int32_t r = r0; r < r1; ++r)
                    std::memset(dstRows[static_cast<size_t>(r)] + used, 0, padding);
        }
    });
}

// Dest := source turned by a quarter, in the source's format. Counter-clockwise:
// dest(i, W-1-d) = source(d, i); clockwise: dest(i, d) = source(d, H-1-i). Destination rows
// are built in bands so that every source row is mapped once per band.
bool Turn(TIEBitmap& src, TIEBitmap& dst, bool counterClockwise)
{
    const int32_t w = src.Width();
    const int32_t h = src.Height();
    if (!dst.Allocate(h, w, src.PixelFormat()))
        return false;
    src.CopyPaletteTo(&dst);
    const int32_t bytes = IEBytesPerPixel(src.PixelFormat());
    // Rows in a temporary file are mapped one at a time, so only memory images take the tiles.
    if (bytes > 0 && src.Location() != ieTempFile && dst.Location() != ieTempFile) {
        TurnInMemory(src, dst, counterClockwise, bytes);
        dst.Full = src.Full;
        return true;
    }
    const size_t dstRowLen = static_cast<size_t>(dst.RowLen());
    constexpr size_t kBandBytes = 8u << 20;
    const int32_t band = static_cast<int32_t>(std::clamp<size_t>(kBandBytes / dstRowLen, 1, static_cast<size_t>(w)));
    std::vector<uint8_t> buffer(static_cast<size_t>(band) * dstRowLen);
    for (int32_t r0 = 0; r0 < w; r0 += band) {
        const int32_t rows = std::min(band, w - r0);
        std::fill(buffer.begin(), buffer.end(), 0);
        for (int32_t i = 0; i < h; ++i) {
            const auto* s = static_cast<const uint8_t*>(src.Scanline(i));
            const int32_t column = counterClockwise ? i : h - 1 - i;
            for (int32_t r = 0; r < rows; ++r) {
                const int32_t d = counterClockwise ? w - 1 - (r0 + r) : r0 + r;
                CopyPixel(buffer.data() + static_cast<size_t>(r) * dstRowLen, column, s, d, bytes);
            }
        }
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(dst.Scanline(r0 + r), buffer.data() + static_cast<size_t>(r) * dstRowLen, dstRowLen);
    }
    dst.Full = src.Full;
    return true;
}

// Puts image (and alpha, when given) into bitmap in place of its content.
void TakeImage(TIEBitmap* bitmap, TIEBitmap& image, TIEBitmap* alpha)
{
    // A platform bitmap keeps its storage, an alpha channel its role; others take the new rows.
    if (bitmap->Location() == ieTBitmap || bitmap->IsAlphaChannel())
        bitmap->CopyWithoutAlpha(&image);
    else
        image.MoveContentTo(bitmap);
    bitmap->RemoveAlphaChannel();
    if (alpha == nullptr || alpha->IsEmpty())
        return;
    if (TIEBitmap* channel = bitmap->GetAlphaChannel()) {
        const bool full = alpha->Full;
        channel->CopyWithoutAlpha(alpha);
        channel->Full = full;
    }
}

// ---- Three-shear rotation of pixels held in memory ----

// A block of c-byte pixels, row-major, filled with one background pixel.
struct TPixelBlock {
    int32_t w = 0;
    int32_t h = 0;
    int32_t c = 0;
    std::vector<uint8_t> data;
    uint8_t* At(int32_t x, int32_t y) { return data.data() + (static_cast<size_t>(y) * w + x) * c; }
};

bool MakeBlock(TPixelBlock& b, int32_t w, int32_t h, int32_t c, const uint8_t* background)
{
    const int64_t size = static_cast<int64_t>(w) * h * c;
    if (w < 1 || h < 1 || size > IEMaxPixelBytes)
        return false;
    b.w = w;
    b.h = h;
    b.c = c;
    b.data.resize(static_cast<size_t>(size));
    for (size_t i = 0; i < b.data.size(); i += static_cast<size_t>(c))
        std::memcpy(b.data.data() + i, background, static_cast<size_t>(c));
    return true;
}

// previous * wp + current * wc, in 1/4096, per channel.
inline void Blend(uint8_t* out, const uint8_t* previous, const uint8_t* current, int32_t wp, int32_t c)
{
    for (int32_t k = 0; k < c; ++k) {
        const double v = std::nearbyint((previous[k] * wp + current[k] * (4096 - wp) + 2048) / 4096.0);
        out[k] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
}

// Writes a run of pixels shifted by offset along one line of a block (a row, or a column when
// step is the block width), each blended with the previous source pixel by wp, and a tail
// pixel blended with the background. get(i) gives source pixel i of count.
template <typename Get>
void ShearLine(TPixelBlock& out, int32_t fixed, bool alongRow, int32_t offset, int32_t count, int32_t wp,
               const uint8_t* background, Get get)
{
    const int32_t length = alongRow ? out.w : out.h;
    auto dest = [&](int32_t i) { return alongRow ? out.At(i, fixed) : out.At(fixed, i); };
    const uint8_t* previous = background;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t t = offset + i;
        if (t < 0 || t >= length)
            continue;
        const uint8_t* current = get(i);
        if (wp != 0)
            Blend(dest(t), previous, current, wp, out.c);
        else
            std::memcpy(dest(t), current, static_cast<size_t>(out.c));
        previous = current;
    }
    const int32_t tail = offset + count;
    if (wp > 0 && tail >= 0 && tail < length)
        Blend(dest(tail), previous, background, wp, out.c);
}

// Rotates a bitmap of 1- or 3-byte pixels by angle degrees, |angle| <= 45, into out.
bool ShearRotate(TIEBitmap& src, double angle, bool antiAlias, const uint8_t* background, TIEBitmap& out)
{
    const int32_t c = IEBytesPerPixel(src.PixelFormat());
    const int32_t w = src.Width();
    const int32_t h = src.Height();
    const double theta = angle * M_PI / 180.0;
    const double t = std::fabs(std::sin(theta / 2) / std::cos(theta / 2));
    const double s = std::fabs(std::sin(theta));
    const bool positive = theta > 0;
    const int32_t w1 = IERoundEven(h * t + w + 1);
    const int32_t dy = IERoundEven((w1 - w) * s);
    int32_t h2 = IERoundEven(w1 * s + h + 1);
    const int32_t dx = IERoundEven((h2 - h - dy) * t);
    h2 -= 2 * dy;
    const int32_t w3 = IERoundEven(h2 * t + w1 + 1 - 2 * dx);

    TPixelBlock one;
    TPixelBlock two;
    if (!MakeBlock(one, w1, h, c, background) || !MakeBlock(two, w1, h2, c, background))
        return false;
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(src.Scanline(y));
        const double k = (positive ? y : h - y) * t;
        const int32_t n = IERoundEven(k);
        const int32_t wp = antiAlias ? static_cast<int32_t>((k - n) * 4096) : 0;
        ShearLine(one, y, true, n, w, wp, background, [&](int32_t i) { return row + static_cast<size_t>(i) * c; });
    }
    for (int32_t x = 0; x < w1; ++x) {
        const double k = (positive ? w1 - x : x) * s;
        const int32_t o = IERoundEven(k);
        const int32_t wp = antiAlias ? IERoundEven((k - o) * 4096) : 0;
        ShearLine(two, x, false, o - dy, h, wp, background, [&](int32_t i) { return one.At(x, i); });
    }
    one.data = {};
    if (!out.Allocate(w3, h2, src.PixelFormat()))
        return false;
    src.CopyPaletteTo(&out);
    TPixelBlock row;
    for (int32_t y = 0; y < h2; ++y) {
        MakeBlock(row, w3, 1, c, background);
        const double k = (positive ? y : h2 - y) * t;
        const int32_t q = IERoundEven(k);
        const int32_t wp = antiAlias ? IERoundEven((k - q) * 4096) : 0;
        ShearLine(row, 0, true, q - dx, w1, wp, background, [&](int32_t i) { return two.At(i, y); });
        std::memcpy(out.Scanline(y), row.data.data(), row.data.size());
    }
    return true;
}

// Nearest-pixel rotation of a 1-bit or 8-bit bitmap: each output pixel takes the source pixel
// its centre maps back to; pixels that map outside take fill (for 1-bit: set when non-zero).
bool NearestRotate(TIEBitmap& src, double angle, uint8_t fill, TIEBitmap& out)
{
    const int32_t bytes = IEBytesPerPixel(src.PixelFormat());
    const int32_t w = src.Width();
    const int32_t h = src.Height();
    const double theta = -angle * M_PI / 180.0;
    const double cs = std::trunc(std::cos(theta) * 10000) / 10000;
    const double sn = std::trunc(std::sin(theta) * 10000) / 10000;
    const int32_t w2 = static_cast<int32_t>(std::fabs(w * cs) + std::fabs(h * sn));
    const int32_t h2 = static_cast<int32_t>(std::fabs(w * sn) + std::fabs(h * cs));
    if (!out.Allocate(w2, h2, src.PixelFormat()))
        return false;
    src.CopyPaletteTo(&out);
    const double cx = w / 2.0 - 0.5;
    const double cy = h / 2.0 - 0.5;
    const double cx2 = w2 / 2.0 - 0.5;
    const double cy2 = h2 / 2.0 - 0.5;
    std::vector<int32_t> ox(static_cast<size_t>(w2));
    std::vector<int32_t> oy(static_cast<size_t>(w2));
    for (int32_t k = 0; k < w2; ++k) {
        ox[static_cast<size_t>(k)] = static_cast<int32_t>(cs * (k - cx2));
        oy[static_cast<size_t>(k)] = static_cast<int32_t>(-sn * (k - cx2));
    }
    // The source is read at random rows: keep it in memory for the duration.
    const size_t srcRowLen = static_cast<size_t>(src.RowLen());
    std::vector<uint8_t> pixels(srcRowLen * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(pixels.data() + srcRowLen * y, src.Scanline(y), srcRowLen);
    std::vector<uint8_t> line(static_cast<size_t>(out.RowLen()));
    for (int32_t j = 0; j < h2; ++j) {
        std::fill(line.begin(), line.end(), 0);
        const int32_t bx = static_cast<int32_t>((j - cy2) * sn + cx);
        const int32_t by = static_cast<int32_t>((j - cy2) * cs + cy);
        for (int32_t k = 0; k < w2; ++k) {
            const int32_t sx = bx + ox[static_cast<size_t>(k)];
            const int32_t sy = by + oy[static_cast<size_t>(k)];
            if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                CopyPixel(line.data(), k, pixels.data() + srcRowLen * sy, sx, bytes);
            else if (bytes == 0)
                IESetBit(line.data(), k, fill != 0);
            else
                line[static_cast<size_t>(k)] = fill;
        }
        std::memcpy(out.Scanline(j), line.data(), line.size());
    }
    return true;
}

}  // namespace

void IEFlipBitmap(TIEBitmap* bitmap, int32_t direction)
{
    if (bitmap == nullptr || bitmap->IsEmpty() || (direction != 0 && direction != 1))
        return;
    FlipPixels(*bitmap, direction);
    if (bitmap->HasAlphaChannel())
        FlipPixels(*bitmap->GetAlphaChannel(), direction);
}

namespace {
// The rotation of every format; byteBackground, when given, is the background of a one-byte image.
bool RotateAnyAngle(TIEBitmap* bitmap, bool antiAlias, TRGB background, double angle, const uint8_t* byteBackground)
{
    if (bitmap == nullptr || bitmap->IsEmpty() || angle == 0)
        return true;
    // The angle counts in thousandths of a degree.
    const double a0 = std::fmod(std::trunc(angle * 1000), 360000.0) / 1000;
    if (a0 == 0)
        return true;
    if (a0 == 180 || a0 == -180) {
        IEFlipBitmap(bitmap, 1);
        IEFlipBitmap(bitmap, 0);
        return true;
    }
    if (std::fmod(a0, 90) != 0 && bitmap->PixelFormat() != ie24BGR && bitmap->PixelFormat() != ie8gray &&
        bitmap->PixelFormat() != ie1bit && !(bitmap->PixelFormat() == ie8pal && byteBackground)) {
        // Shears need one or three bytes per pixel; other formats rotate as 24-bit.
        bitmap->SetPixelFormat(ie24BGR);
        if (bitmap->PixelFormat() != ie24BGR)
            return false;
    }

    // Quarter turns bring the angle into -45..45; the image and its alpha channel turn alike.
    std::unique_ptr<TIEBitmap> image;
    std::unique_ptr<TIEBitmap> alpha;
    TIEBitmap* srcImage = bitmap;
    TIEBitmap* srcAlpha = bitmap->HasAlphaChannel() ? bitmap->GetAlphaChannel() : nullptr;
    auto turn = [&](bool counterClockwise) {
        auto nextImage = NewLike(*bitmap);
        if (!Turn(*srcImage, *nextImage, counterClockwise))
            return false;
        image = std::move(nextImage);
        srcImage = image.get();
        if (srcAlpha != nullptr) {
            auto nextAlpha = std::make_unique<TIEBitmap>();
            if (!Turn(*srcAlpha, *nextAlpha, counterClockwise))
                return false;
            alpha = std::move(nextAlpha);
            srcAlpha = alpha.get();
        }
        return true;
    };
    double a = a0;
    for (; a > 45; a -= 90)
        if (!turn(true))
            return false;
    for (; a < -45; a += 90)
        if (!turn(false))
            return false;

    if (a != 0) {
        auto sheared = NewLike(*bitmap);
        bool ok;
        const TIEPixelFormat format = srcImage->PixelFormat();
        if (format == ie1bit) {
            const bool white = background.r != 0 && background.g != 0 && background.b != 0;
            ok = NearestRotate(*srcImage, a, white ? 1 : 0, *sheared);
        } else if (format == ie8gray || format == ie8pal) {
            const auto gray = byteBackground ? *byteBackground : static_cast<uint8_t>(
                IERGBToGray((uint32_t(background.r) << 16) | (uint32_t(background.g) << 8) | background.b));
            ok = ShearRotate(*srcImage, a, antiAlias && format == ie8gray, &gray, *sheared);
        } else {
            const uint8_t triple[3] = {background.b, background.g, background.r};
            ok = ShearRotate(*srcImage, a, antiAlias, triple, *sheared);
        }
        if (!ok)
            return false;
        if (srcAlpha != nullptr) {
            // The corners the rotation uncovers are transparent.
            auto shearedAlpha = std::make_unique<TIEBitmap>();
            const uint8_t clear = 0;
            ok = format == ie1bit ? NearestRotate(*srcAlpha, a, 0, *shearedAlpha)
                                  : ShearRotate(*srcAlpha, a, antiAlias, &clear, *shearedAlpha);
            if (!ok)
                return false;
            shearedAlpha->Full = false;
            alpha = std::move(shearedAlpha);
            srcAlpha = alpha.get();
        }
        image = std::move(sheared);
        srcImage = image.get();
    }
    if (image)
        TakeImage(bitmap, *image, alpha.get());
    return true;
}
}  // namespace

bool IERotateBitmap(TIEBitmap* bitmap, bool antiAlias, TRGB background, double angle)
{
    return RotateAnyAngle(bitmap, antiAlias, background, angle, nullptr);
}

bool IERotateBitmap(TIEBitmap* Bitmap, bool AntiAlias, const TIEProgressEvent& OnProgress, void* Sender,
                    int32_t Background, double Angle)
{
    const TRGB background{static_cast<uint8_t>(Background & 0xFF), static_cast<uint8_t>((Background >> 8) & 0xFF),
                          static_cast<uint8_t>((Background >> 16) & 0xFF)};
    if (!RotateAnyAngle(Bitmap, AntiAlias, background, Angle, nullptr))
        return false;
    if (OnProgress && Bitmap != nullptr && !Bitmap->IsEmpty())
        OnProgress(Sender, 100);
    return true;
}

void IERotateBitmap8(TIEBitmap* Bitmap, bool AntiAlias, uint8_t Background, const TIEProgressEvent& OnProgress,
                     void* Sender, double Angle)
{
    if (Bitmap == nullptr || (Bitmap->PixelFormat() != ie8gray && Bitmap->PixelFormat() != ie8pal))
        return;
    RotateAnyAngle(Bitmap, AntiAlias, TRGB{Background, Background, Background}, Angle, &Background);
    if (OnProgress && !Bitmap->IsEmpty())
        OnProgress(Sender, 100);
}

namespace {

void RotateNearest(TIEBitmap* bitmap, uint8_t fill, double angle, TIEIOProgress* progress)
{
    if (bitmap == nullptr || bitmap->IsEmpty())
        return;
    auto out = NewLike(*bitmap);
    bool ok;
    if (angle == 90 || angle == -90 || angle == 270) {
        ok = Turn(*bitmap, *out, angle == 90);
    } else if (angle == 180 || angle == -180) {
        ok = out->Allocate(bitmap->Width(), bitmap->Height(), bitmap->PixelFormat());
        if (ok) {
            bitmap->CopyPaletteTo(out.get());
            const size_t rowLen = static_cast<size_t>(bitmap->RowLen());
            for (int32_t y = 0; y < bitmap->Height(); ++y) {
                std::vector<uint8_t> row(static_cast<const uint8_t*>(bitmap->Scanline(y)),
                                         static_cast<const uint8_t*>(bitmap->Scanline(y)) + rowLen);
                std::memcpy(out->Scanline(bitmap->Height() - 1 - y), row.data(), rowLen);
            }
            FlipPixels(*out, 0);
        }
    } else {
        ok = NearestRotate(*bitmap, angle, fill, *out);
    }
    if (!ok)
        return;
    if (progress != nullptr && progress->HasHandler())
        progress->Report(100);
    // The caller turns an alpha channel of its own; this one would no longer fit.
    TakeImage(bitmap, *out, nullptr);
}

}  // namespace

void IERotate1bit(TIEBitmap* Bitmap, bool FillWhite, TIEIOProgress* Progress, double Angle)
{
    if (Bitmap != nullptr && Bitmap->PixelFormat() == ie1bit)
        RotateNearest(Bitmap, FillWhite ? 1 : 0, Angle, Progress);
}

void IERotate8bitNearest(TIEBitmap* Bitmap, uint8_t Background, double Angle)
{
    if (Bitmap != nullptr && (Bitmap->PixelFormat() == ie8gray || Bitmap->PixelFormat() == ie8pal))
        RotateNearest(Bitmap, Background, Angle, nullptr);
}

namespace {
void TurnChecked(TIEBitmap* source, TIEBitmap* dest, bool counterClockwise, bool oneByte)
{
    if (source == nullptr || dest == nullptr || source == dest || source->IsEmpty())
        return;
    const TIEPixelFormat f = source->PixelFormat();
    if (oneByte ? (f != ie8gray && f != ie8pal) : f != ie24BGR)
        return;
    Turn(*source, *dest, counterClockwise);
}
}  // namespace

void IETurn24Clockwise(TIEBitmap* Source, TIEBitmap* Dest) { TurnChecked(Source, Dest, false, false); }
void IETurn24CounterClockwise(TIEBitmap* Source, TIEBitmap* Dest) { TurnChecked(Source, Dest, true, false); }
void IETurn8Clockwise(TIEBitmap* Source, TIEBitmap* Dest) { TurnChecked(Source, Dest, false, true); }
void IETurn8CounterClockwise(TIEBitmap* Source, TIEBitmap* Dest) { TurnChecked(Source, Dest, true, true); }

bool IEIsMultipleOf90(double Angle)
{
    return Angle == std::trunc(Angle) && std::fmod(std::trunc(Angle), 90.0) == 0;
}

void IEApplyEXIFOrientation(TIEBitmap* bitmap, int32_t orientation)
{
    constexpr TRGB kBlack{0, 0, 0};
    // Orientations 5 (transpose) and 7 (transverse) both start with a counter-clockwise quarter
    // turn and differ in the mirror that follows.
    switch (orientation) {
    case 2: IEFlipBitmap(bitmap, 0); break;
    case 3:
        IEFlipBitmap(bitmap, 1);
        IEFlipBitmap(bitmap, 0);
        break;
    case 4: IEFlipBitmap(bitmap, 1); break;
    case 5:
        IERotateBitmap(bitmap, false, kBlack, 90);
        IEFlipBitmap(bitmap, 1);
        break;
    case 6: IERotateBitmap(bitmap, false, kBlack, -90); break;
    case 7:
        IERotateBitmap(bitmap, false, kBlack, 90);
        IEFlipBitmap(bitmap, 0);
        break;
    case 8: IERotateBitmap(bitmap, false, kBlack, 90); break;
    default: break;
    }
}
