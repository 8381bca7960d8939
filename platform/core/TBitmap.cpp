/*
 * Keeps a bitmap's pixels in one heap block and changes their size, depth and layout. Size
 * changes, depth changes and copies go through Reallocate, which prepares a zeroed block before it
 * frees the old one; its callers look after the format and the colour table. ConvertTo24bit
 * instead fills a second bitmap and exchanges blocks with it. Row addresses handed out earlier are
 * no longer valid once the block has been replaced.
 */
#include "platform/core/TBitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
int64_t RowLength(int64_t width, int32_t bitCount)
{
    // Rounds up to whole 32-bit words: 10 pixels of 1 bit take 4 bytes, and 3 pixels of 24 bits, 9
    // bytes in use, take 12. The 64-bit width keeps the product from overflowing.
    return ((width * bitCount + 31) / 32) * 4;
}
}  // namespace

TBitmap::~TBitmap()
{
    std::free(bits_);
}

int32_t TBitmap::BitCountOf(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
    }
}

void TBitmap::Reallocate(int32_t width, int32_t height, int32_t bitCount, bool keep)
{
    if (width < 0 || height < 0)
        throw EInvalidGraphicOperation("Invalid bitmap size");
    const int64_t rowLen = RowLength(width, bitCount);
    // The row length must fit rowLen_, which has 32 bits. The second test is a division so that it
    // cannot overflow itself, and it keeps the product below small enough for the rounding to 64.
    if (rowLen > INT32_MAX || (height > 0 && rowLen > INT64_MAX / 64 / height))
        throw EInvalidGraphicOperation("Bitmap too large");
    const int64_t bytes = rowLen * height;
    uint8_t* bits = nullptr;
    if (bytes > 0) {
        // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes become 128. A
        // bitmap without pixels gets no block, and bits_ is then null.
        const int64_t rounded = (bytes + 63) / 64 * 64;
        if (static_cast<uint64_t>(rounded) > SIZE_MAX)
            throw EInvalidGraphicOperation("Bitmap too large");
        bits = static_cast<uint8_t*>(std::aligned_alloc(64, static_cast<size_t>(rounded)));
        if (!bits)
            throw EInvalidGraphicOperation("Out of memory for a bitmap");
        std::memset(bits, 0, static_cast<size_t>(rounded));
    }
    if (keep && bits && bits_) {
        // Bottom-up rows: row r lives at (height - 1 - r) * rowLen in both blocks.
        const int32_t rows = std::min(height, height_);
        const size_t n = static_cast<size_t>(std::min<int64_t>(rowLen, rowLen_));
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(bits + (height - 1 - r) * rowLen, bits_ + static_cast<int64_t>(height_ - 1 - r) * rowLen_, n);
        // Bytes past the new width are row padding now: clear them (and the tail of a partly
        // used last byte) so that they read as zero when the width grows again.
        const int64_t usedBits = static_cast<int64_t>(width) * bitCount;
        const int64_t fullBytes = usedBits / 8;
        if (width < width_ && fullBytes < static_cast<int64_t>(n)) {
            // Ten 1-bit pixels use 10 bits: fullBytes is 1 and the mask 0xC0, which keeps the two
            // leftmost pixels of byte 1. The copied bytes after it are cleared whole.
            const auto tailMask = static_cast<uint8_t>(0xFF << (8 - usedBits % 8));
            for (int32_t r = 0; r < rows; ++r) {
                uint8_t* row = bits + (height - 1 - r) * rowLen;
                row[fullBytes] = usedBits % 8 ? static_cast<uint8_t>(row[fullBytes] & tailMask) : 0;
                std::memset(row + fullBytes + 1, 0, n - static_cast<size_t>(fullBytes) - 1);
            }
        }
    }
    // Freed only now, when nothing can throw any more, so a refused size leaves the old block and
    // measures in place.
    std::free(bits_);
    bits_ = bits;
    width_ = width;
    height_ = height;
    rowLen_ = static_cast<int32_t>(rowLen);
}

void TBitmap::SetWidth(int32_t width)
{
    if (width != width_)
        Reallocate(width, height_, BitCount(), true);
}

void TBitmap::SetHeight(int32_t height)
{
    if (height != height_)
        Reallocate(width_, height, BitCount(), true);
}

void TBitmap::SetSize(int32_t width, int32_t height)
{
    if (width != width_ || height != height_)
        Reallocate(width, height, BitCount(), true);
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == format_)
        return;
    const int32_t oldBits = BitCount();
    format_ = format;
    // Formats of equal depth, such as pf15bit and pf16bit, keep the stored bytes, which are then
    // read by the new layout.
    if (BitCountOf(format) != oldBits)
        Reallocate(width_, height_, BitCountOf(format), false);
    paletteCount_ = 0;
    std::fill(std::begin(palette_), std::end(palette_), TPaletteEntry{});
    const int32_t bits = BitCountOf(format);
    if (format == pf1bit || format == pf4bit || format == pf8bit) {
        const int32_t n = 1 << bits;
        for (int32_t i = 0; i < n; ++i) {
            // Spreads the entries evenly from 0 to 255: for 4 bits the step is 17, for 1 bit the
            // two entries are 0 and 255.
            const auto v = static_cast<uint8_t>(i * 255 / (n - 1));
            palette_[i] = {v, v, v, 0};
        }
        paletteCount_ = n;
    }
}

void TBitmap::ConvertTo24bit()
{
    if (format_ == pf24bit)
        return;
    // The picture is built apart, so a failed allocation throws before this bitmap is touched.
    TBitmap out;
    out.format_ = pf24bit;
    out.Reallocate(width_, height_, 24, false);
    const int32_t bits = BitCount();
    // Entries past the table's length read as black, as the unused part of a table is.
    auto fromTable = [&](uint8_t* d, uint32_t index) {
        const TPaletteEntry e = index < static_cast<uint32_t>(paletteCount_) ? palette_[index] : TPaletteEntry{};
        d[0] = e.peBlue;
        d[1] = e.peGreen;
        d[2] = e.peRed;
    };
    // Rounds to nearest by adding half of max: 16 of 31 gives 4095 / 31, which is 132.
    auto scale = [](uint32_t v, uint32_t max) { return static_cast<uint8_t>((v * 255 + max / 2) / max); };
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* s = bits_ + static_cast<int64_t>(height_ - 1 - y) * rowLen_;
        uint8_t* d = out.bits_ + static_cast<int64_t>(height_ - 1 - y) * out.rowLen_;
        for (int32_t x = 0; x < width_; ++x, d += 3) {
            switch (bits) {
            // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted down by 5. In
            // the 4-bit case even columns take the high half of the byte.
            case 1: fromTable(d, (s[x >> 3] >> (7 - (x & 7))) & 1u); break;
            case 4: fromTable(d, (x & 1) ? s[x >> 1] & 0x0Fu : s[x >> 1] >> 4); break;
            case 8: fromTable(d, s[x]); break;
            case 16: {
                // Put together byte by byte, low byte first, so the result does not depend on the
                // machine's byte order.
                const uint32_t v = s[2 * x] | static_cast<uint32_t>(s[2 * x + 1]) << 8;
                if (format_ == pf15bit) {
                    d[0] = scale(v & 31, 31);
                    d[1] = scale((v >> 5) & 31, 31);
                    d[2] = scale((v >> 10) & 31, 31);
                } else {
                    d[0] = scale(v & 31, 31);
                    d[1] = scale((v >> 5) & 63, 63);
                    d[2] = scale(v >> 11, 31);
                }
                break;
            }
            default: std::memcpy(d, s + 4 * static_cast<int64_t>(x), 3); break;
            }
        }
    }
    // The row length must go with its block. The old block now belongs to out, whose destructor
    // frees it.
    std::swap(bits_, out.bits_);
    std::swap(rowLen_, out.rowLen_);
    format_ = pf24bit;
    paletteCount_ = 0;
    std::fill(std::begin(palette_), std::end(palette_), TPaletteEntry{});
}

void* TBitmap::ScanLine(int32_t row)
{
    // A bitmap of width 0 can have a height but no block, so the null test refuses rows that the
    // range test would let through.
    if (row < 0 || row >= height_ || !bits_)
        throw EInvalidGraphicOperation("Scan line index out of range");
    return bits_ + static_cast<int64_t>(height_ - 1 - row) * rowLen_;
}

void TBitmap::SetPaletteEntries(const TPaletteEntry* entries, int32_t count)
{
    // Entries from count on keep their old values in the array, but ConvertTo24bit looks at the
    // count and reads them as black.
    count = std::clamp(count, 0, 256);
    std::copy(entries, entries + count, palette_);
    paletteCount_ = count;
}

void TBitmap::Assign(const TBitmap& source)
{
    if (&source == this)
        return;
    format_ = source.format_;
    Reallocate(source.width_, source.height_, source.BitCount(), false);
    // Equal width and depth give equal row lengths, so the block can be copied in one piece,
    // padding included.
    if (bits_)
        std::memcpy(bits_, source.bits_, static_cast<size_t>(static_cast<int64_t>(rowLen_) * height_));
    std::copy(std::begin(source.palette_), std::end(source.palette_), palette_);
    paletteCount_ = source.paletteCount_;
    handleType_ = source.handleType_;
}
