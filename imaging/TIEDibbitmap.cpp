/*
 * Allocates, frees and copies two kinds of bottom-up pixel block, and moves rows from a
 * TIEDibbitmap into a TIEBitmap. Both Allocate paths run the row length through CheckedSize before
 * taking memory, and set the size fields only once the block is there, so a null bits_ goes with
 * zero sizes. A user allocates first, checks the result, and then reaches rows through the
 * scanline methods, which do no range check of their own.
 */
#include "imaging/TIEDibbitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "imaging/BitsAndRows.h"
#include "imaging/CoreServices.h"

namespace {

// Byte size of height rows of rowLen bytes, or -1 when it does not fit the pixel limit or a
// 32-bit row length.
int64_t CheckedSize(int64_t rowLen, int32_t height)
{
    // The row length must fit 32 bits because both classes store it in an int32_t rowLen_.
    if (rowLen <= 0 || height <= 0 || rowLen > std::numeric_limits<int32_t>::max())
        return -1;
    if (rowLen > std::numeric_limits<int64_t>::max() / height)
        return -1;
    const int64_t size = rowLen * height;
    if (size > IEMaxPixelBytes)
        return -1;
    return size;
}

}  // namespace

// ---- TIEDibbitmap ----

TIEDibbitmap::~TIEDibbitmap()
{
    Free();
}

void TIEDibbitmap::Free()
{
    std::free(bits_);
    bits_ = nullptr;
    width_ = height_ = bitCount_ = rowLen_ = 0;
    info_.Header.biWidth = info_.Header.biHeight = 0;
    info_.Header.biBitCount = 0;
    info_.Header.biSizeImage = 0;
}

bool TIEDibbitmap::Allocate(int32_t width, int32_t height, int32_t bitCount)
{
    // This test comes before Free, so a non-positive size leaves the old pixels in place, while
    // every later failure leaves the bitmap empty.
    if (width <= 0 || height <= 0)
        return false;
    Free();
    if (bitCount < 1 || bitCount > 32)
        return false;
    const int64_t rowLen = IEBitmapRowLen(width, bitCount, 32);
    const int64_t size = CheckedSize(rowLen, height);
    // The header stores the image size in 32 bits.
    if (size < 0 || size > std::numeric_limits<uint32_t>::max())
        return false;
    // aligned_alloc wants a size that is a multiple of the alignment, so the byte count is rounded
    // up to 64: 160 bytes become 192. biSizeImage keeps the unrounded 160.
    const size_t alloc = (static_cast<size_t>(size) + 63) & ~size_t(63);
    auto* bits = static_cast<uint8_t*>(std::aligned_alloc(64, alloc));
    if (bits == nullptr)
        return false;
    std::memset(bits, 0, alloc);
    bits_ = bits;
    width_ = width;
    height_ = height;
    bitCount_ = bitCount;
    rowLen_ = static_cast<int32_t>(rowLen);
    info_.Header.biWidth = width;
    info_.Header.biHeight = height;
    info_.Header.biBitCount = static_cast<uint16_t>(bitCount);
    info_.Header.biSizeImage = static_cast<uint32_t>(size);
    return true;
}

void* TIEDibbitmap::Scanline(int32_t row)
{
    // With 3 rows of 16 bytes, row 0 starts at byte 32 and row 2 at byte 0. The 64-bit product
    // keeps large offsets from overflowing.
    return bits_ + int64_t(rowLen_) * (height_ - row - 1);
}

TIEPixelFormat TIEDibbitmap::PixelFormat()
{
    // Bit counts such as 8 report ieNone here, although CopyFromDIB does accept 8.
    if (bitCount_ == 1)
        return ie1bit;
    if (bitCount_ == 24)
        return ie24BGR;
    return ieNone;
}

void TIEDibbitmap::GetPalette(int32_t, TRGB& colour)
{
    colour = TRGB{};
}

bool TIEDibbitmap::Allocate(int32_t width, int32_t height, TIEPixelFormat format)
{
    if (format == ie1bit)
        return Allocate(width, height, 1);
    if (format == ie24BGR)
        return Allocate(width, height, 24);
    return false;
}

void TIEDibbitmap::Assign(TIEBaseBitmap* source)
{
    auto* dib = dynamic_cast<TIEDibbitmap*>(source);
    // Assigning to itself must stop here, since Allocate would free the very pixels about to be
    // copied.
    if (dib == nullptr || dib == this)
        return;
    if (dib->bits_ == nullptr) {
        Free();
        return;
    }
    // Equal width and bit count give equal row lengths, so one copy covers the whole block. If
    // Allocate fails, this bitmap stays empty.
    if (Allocate(dib->width_, dib->height_, dib->bitCount_))
        std::memcpy(bits_, dib->bits_, static_cast<size_t>(rowLen_) * height_);
}

// ---- TIEBitmap::CopyFromDIB ----

void TIEBitmap::CopyFromDIB(TIEDibbitmap* dib)
{
    if (dib == nullptr || dib->Bits() == nullptr)
        return;
    TIEPixelFormat format;
    // An unsupported bit count returns before Allocate, so the target keeps its picture.
    switch (dib->BitCount()) {
    case 1: format = ie1bit; break;
    case 8: format = ie8gray; break;
    case 24: format = ie24BGR; break;
    default: return;
    }
    if (!Allocate(dib->Width(), dib->Height(), format))
        return;
    // The two row lengths may differ, so only the shorter one is copied. Going through Scanline on
    // both sides matches rows by number, not by memory order.
    const int32_t len = std::min(RowLen(), dib->RowLen());
    for (int32_t y = 0; y < dib->Height(); ++y)
        std::memcpy(Scanline(y), dib->Scanline(y), static_cast<size_t>(len));
}

// ---- TIEWorkBitmap ----

TIEWorkBitmap::TIEWorkBitmap(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    if (width > 0 && height > 0)
        Allocate(width, height, bitsPerPixel);
}

TIEWorkBitmap::~TIEWorkBitmap()
{
    Free();
}

void TIEWorkBitmap::Free()
{
    std::free(bits_);
    bits_ = nullptr;
    width_ = height_ = bitsPerPixel_ = rowLen_ = 0;
}

void TIEWorkBitmap::Allocate(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    // An unchanged size keeps the old contents too: the rows are zero only after a real
    // allocation.
    if (bits_ != nullptr && width == width_ && height == height_ && bitsPerPixel == bitsPerPixel_)
        return;
    Free();
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0 || bitsPerPixel > 64)
        return;
    const int64_t rowLen = IEBitmapRowLen(width, bitsPerPixel, 32);
    const int64_t size = CheckedSize(rowLen, height);
    if (size < 0)
        return;
    // Always zero-filled: calloc hands large blocks over as fresh zero pages at no cost, and
    // rows that a stopped operation never wrote then read as black, not as leftovers.
    bits_ = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    if (bits_ == nullptr)
        return;
    width_ = width;
    height_ = height;
    bitsPerPixel_ = bitsPerPixel;
    rowLen_ = static_cast<int32_t>(rowLen);
}
