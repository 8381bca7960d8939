// Two light pixel holders beside TIEBitmap.
//
// TIEDibbitmap: a device-independent bitmap in our own 64-byte-aligned block, rows bottom-up
// (row 0 is the last row in memory) and padded to 32 bits, described by a 40-byte bitmap
// header and a black-and-white colour table. Its user writes the rows itself (Scanline, or
// Bits with RowLen) and copies them into a TIEBitmap with TIEBitmap::CopyFromDIB. Nothing draws
// on it through Qt: metafiles, video frames and clipboard pictures are decoded straight into
// TIEBitmap objects.
//
// TIEWorkBitmap: a plain block of bottom-up rows, scratch space of the resampling engine.
// Both refuse sizes whose byte count does not fit the process-wide pixel limit (byte counts
// are computed in 64 bits, so no size can wrap around into a short buffer).
#pragma once

#include <cstdint>

#include "imaging/TIEBitmap.h"

// The bitmap header of a DIB, laid out as the platform format stores it.
#pragma pack(push, 1)
struct TIEBitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: rows bottom-up
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;  // BI_RGB
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
struct TIERGBQuad {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};
// Header plus two colour-table entries: 0 black, 1 white, so a 1-bit bitmap shows 0 as black.
struct TIEDibBitmapInfo {
    TIEBitmapInfoHeader Header;
    TIERGBQuad Colors[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
};
#pragma pack(pop)
static_assert(sizeof(TIEBitmapInfoHeader) == 40);

class TIEDibbitmap : public TIEBaseBitmap {
public:
    TIEDibbitmap() = default;
    ~TIEDibbitmap() override;
    TIEDibbitmap(const TIEDibbitmap&) = delete;
    TIEDibbitmap& operator=(const TIEDibbitmap&) = delete;

    // Any bit count from 1 to 32. False for a zero or negative size, a bit count outside
    // 1..32, a size above the pixel limit or when memory cannot be had; the old pixels are
    // freed in every case but the first. New pixels are zero.
    bool Allocate(int32_t width, int32_t height, int32_t bitCount);
    // Frees the pixels and zeroes width, height and bit count.
    void Free();

    // TIEBaseBitmap
    void* Scanline(int32_t row) override;
    int32_t BitCount() override { return bitCount_; }
    int32_t Height() override { return height_; }
    int32_t Width() override { return width_; }
    TIEPixelFormat PixelFormat() override;  // ie1bit, ie24BGR or ieNone
    int32_t RowLen() override { return rowLen_; }
    void GetPalette(int32_t index, TRGB& colour) override;  // always black
    void SetPalette(int32_t, const TRGB&) override {}
    int32_t PaletteLength() override { return 0; }
    // ie1bit allocates 1 bit, ie24BGR 24 bits; any other format returns false untouched.
    bool Allocate(int32_t width, int32_t height, TIEPixelFormat format) override;
    // Only from another TIEDibbitmap: same size and bit count, pixels copied.
    void Assign(TIEBaseBitmap* source) override;
    void CopyPaletteTo(TIEBaseBitmap*) override {}

    uint8_t* Bits() const { return bits_; }
    const TIEDibBitmapInfo& BitmapInfo() const { return info_; }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bitCount_ = 0;
    int32_t rowLen_ = 0;
    uint8_t* bits_ = nullptr;
    TIEDibBitmapInfo info_;
};

class TIEWorkBitmap {
public:
    TIEWorkBitmap() = default;
    // Allocates when width and height are positive.
    TIEWorkBitmap(int32_t width, int32_t height, int32_t bitsPerPixel);
    ~TIEWorkBitmap();
    TIEWorkBitmap(const TIEWorkBitmap&) = delete;
    TIEWorkBitmap& operator=(const TIEWorkBitmap&) = delete;

    // Does nothing when all three equal the current values. Otherwise frees the old rows and
    // allocates zero-filled rows; on failure (no memory, a size above the pixel limit, a
    // non-positive size or bit count) Bits() is nullptr and the size fields are 0: users check
    // Bits().
    void Allocate(int32_t width, int32_t height, int32_t bitsPerPixel);
    void Free();

    uint8_t* ScanLine(int32_t row) const { return bits_ + int64_t(rowLen_) * (height_ - row - 1); }
    uint8_t* RowByteAddress(int32_t row, int32_t byteOffset) const { return ScanLine(row) + byteOffset; }
    uint8_t* Pixel32Address(int32_t row, int32_t x) const { return ScanLine(row) + 4 * int64_t(x); }

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t BitsPerPixel() const { return bitsPerPixel_; }
    int32_t RowLen() const { return rowLen_; }
    uint8_t* Bits() const { return bits_; }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bitsPerPixel_ = 0;
    int32_t rowLen_ = 0;
    uint8_t* bits_ = nullptr;
};
