// The platform bitmap of the imaging core: a device-independent bitmap of our own, Qt-free.
// Rows are bottom-up (row 0 is the last row in memory), each padded to a 32-bit boundary, all
// in one 64-byte-aligned heap block; 1-, 4-, 8-bit bitmaps carry a colour table of up to 256
// entries. The Qt side shows it through a TIEBitmap that holds it (location ieTBitmap), whose
// rows it wraps in a QImage without copying. Drawing on it (a canvas) is the Qt side's business
// and is not here.
#pragma once

#include <cstdint>

#include "platform/core/Streams.h"

enum TPixelFormat : uint8_t {
    pfDevice = 0,  // the screen's format: 32 bits per pixel, blue, green, red, unused
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom,  // no layout of its own: treated as 32 bits per pixel
};

// Kept as a plain flag: there is no device-dependent storage behind bmDDB.
enum TBitmapHandleType : uint8_t { bmDIB = 0, bmDDB = 1 };

// One colour-table entry, red first.
struct TPaletteEntry {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
    bool operator==(const TPaletteEntry&) const = default;
};

class EInvalidGraphicOperation : public EPlinderError {
public:
    using EPlinderError::EPlinderError;
};

class TBitmap {
public:
    TBitmap() = default;
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Size changes keep the pixels that still fit at the origin (row 0, column 0); new pixels
    // are zero. Throw EInvalidGraphicOperation for a negative size or when memory cannot be had.
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    void SetSize(int32_t width, int32_t height);

    TPixelFormat PixelFormat() const { return format_; }
    // A change of bit depth clears the pixels; the colour table becomes black and white for
    // 1 bit, 16 gray levels for 4 bits, 256 gray levels for 8 bits, empty otherwise.
    void SetPixelFormat(TPixelFormat format);
    // Makes the bitmap 24-bit (blue, green, red) showing the same picture: 1-, 4- and 8-bit
    // pixels through the colour table, 15- and 16-bit ones (5-5-5 and 5-6-5, blue in the low
    // bits) scaled to 0..255, 32-bit ones without their fourth byte. Nothing for a 24-bit
    // bitmap. Throws EInvalidGraphicOperation, leaving the bitmap as it was, when memory cannot
    // be had.
    void ConvertTo24bit();
    TBitmapHandleType HandleType() const { return handleType_; }
    void SetHandleType(TBitmapHandleType type) { handleType_ = type; }

    int32_t BitCount() const { return BitCountOf(format_); }
    int32_t RowLen() const { return rowLen_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    // Address of row (0 = top). Throws EInvalidGraphicOperation "Scan line index out of range".
    void* ScanLine(int32_t row);
    // The first byte of the block: the bottom row.
    uint8_t* Bits() { return bits_; }

    int32_t PaletteCount() const { return paletteCount_; }
    const TPaletteEntry* Palette() const { return palette_; }
    // Sets the first count entries (at most 256) and the table's length.
    void SetPaletteEntries(const TPaletteEntry* entries, int32_t count);

    // Copies size, format, colour table, handle type and pixels.
    void Assign(const TBitmap& source);

    static int32_t BitCountOf(TPixelFormat format);

private:
    void Reallocate(int32_t width, int32_t height, int32_t bitCount, bool keep);

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t rowLen_ = 0;
    TPixelFormat format_ = pfDevice;
    TBitmapHandleType handleType_ = bmDIB;
    uint8_t* bits_ = nullptr;  // 64-byte aligned, rowLen_ * height_ bytes
    TPaletteEntry palette_[256] = {};
    int32_t paletteCount_ = 0;
};
