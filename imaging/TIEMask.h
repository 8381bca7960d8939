// A selection or alpha mask: one channel the size of a picture, 1 bit per pixel (selected or
// not) or 8 bits (0 not selected .. 255 fully selected), with the bounding box of what is
// selected. Rows are stored bottom-up and padded to 32 bits, like the pixel container's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/CallocAllocator.h"

class TIEBitmap;
class TIEBaseBitmap;
class TIEMask;

// What the mask needs of a drawing surface; the view implements it over its painter.
class TIEMaskCanvas {
public:
    virtual ~TIEMaskCanvas() = default;
    // A one-pixel line from (x, y) to (x + 1, y); colour has red in the low byte.
    virtual void PixelLine(int32_t x, int32_t y, uint32_t colour) = 0;
    // Stretches the source rectangle of a 1-bit mask (rows through TIEMask::ScanLine, a set bit
    // white) onto the destination rectangle, exclusive-or with what is there.
    virtual void InvertStretch(const TIEMask& mask, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                               int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight) = 0;
};

class TIEMask {
public:
    static constexpr int32_t EmptyBox = 2147483647;
    static constexpr int32_t PolygonSeparator = 1048575;

    TIEMask() = default;
    TIEMask(const TIEMask&) = delete;
    TIEMask& operator=(const TIEMask&) = delete;

    // Frees old bits; the new ones are zero, the box empty, Full false. bitsPerPixel is 1 or 8;
    // a non-positive size leaves the mask without bits.
    void AllocateBits(int32_t width, int32_t height, int32_t bitsPerPixel);
    void FreeBits();
    // Keeps the top-left part; the box is clamped to the new size.
    void Resize(int32_t newWidth, int32_t newHeight);

    uint8_t* ScanLine(int32_t row);
    const uint8_t* ScanLine(int32_t row) const;

    // 0 outside; 1-bit: 0 or the bit's value within its byte (1..128); 8-bit: the byte.
    int32_t GetPixel(int32_t x, int32_t y) const;
    bool IsPointInside(int32_t x, int32_t y) const { return GetPixel(x, y) != 0; }
    void SetPixel(int32_t x, int32_t y, int32_t value);
    // Every byte to value; the box is not changed.
    void Fill(int32_t value);
    void Clear();
    bool IsEmpty() const { return X1 == EmptyBox; }
    void SyncBoundingBox();
    void CheckFull();
    void FillSpan(int32_t value, int32_t x1, int32_t y, int32_t x2);
    // points: x, y pairs; an x of PolygonSeparator starts the next polygon.
    void FillPolygons(int32_t value, const int32_t* points, int32_t count);
    void FillPolygon(int32_t value, const int32_t* points, int32_t count);
    // Moves the selected pixels. Without cutBorders the move is reduced so that the box stays
    // inside and the reduced values are returned; with it the part that leaves the mask is dropped.
    void Translate(int32_t& dx, int32_t& dy, bool cutBorders);

    // Copies the pixels selected in the box from source to dest (8-bit masks blend); pixels
    // that fall outside either image are skipped.
    void CopyBitmapThroughMask(TIEBitmap* dest, TIEBitmap* source, bool destAtBoxOrigin, bool sourceAtBoxOrigin,
                               bool copyAlpha);
    void CopyAlphaThroughMask(TIEBitmap* dest, TIEBitmap* source, bool sourceAtBoxOrigin, bool destAtBoxOrigin);

    // Drawing for the view. Rectangles are x, y, width, height in mask or display pixels.
    void DrawToCanvas(TIEMaskCanvas& canvas, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                      int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight) const;
    void DrawOutline(TIEMaskCanvas& canvas, int32_t xOffset, int32_t yOffset, uint32_t colorA, uint32_t colorB,
                     int32_t phase, int32_t left, int32_t top, int32_t visibleWidth, int32_t visibleHeight,
                     int32_t displayWidth, int32_t displayHeight);
    // bitmap: 24-bit, blue-green-red.
    void DrawScaled(TIEBaseBitmap* bitmap, int32_t xOffset, int32_t left, int32_t top, int32_t visibleWidth,
                    int32_t visibleHeight, int32_t displayWidth, int32_t displayHeight, int32_t yOffset);

    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerPixel = 0;
    int32_t RowLen = 0;
    int32_t X1 = EmptyBox;
    int32_t Y1 = EmptyBox;
    int32_t X2 = 0;
    int32_t Y2 = 0;
    bool Full = false;
    int32_t ShadePercent = -1;

    // A copy of the bits.
    std::vector<uint8_t> Bits() const { return {bits_.begin(), bits_.end()}; }

private:
    void MakeBoxEmpty();
    void GrowBox(int32_t x, int32_t y);
    void ClampBox();
    void UpdateFull(bool stillFull);
    void SetBit(int32_t x, int32_t y, bool on);
    bool ScaleToCache(int32_t left, int32_t top, int32_t visibleWidth, int32_t visibleHeight, int32_t displayWidth,
                      int32_t displayHeight, int32_t& hstep, int32_t& vstep);
    bool CacheAt(int32_t x, int32_t y) const { return cache_[size_t(y) * size_t(cacheWidth_) + size_t(x)] != 0; }

    // Zero pages until written: a picture-size mask with nothing selected costs no memory.
    std::vector<uint8_t, TCallocAllocator<uint8_t>> bits_;
    // Scaled copy for display: one byte per display pixel, top-down.
    std::vector<uint8_t> cache_;
    int32_t cacheWidth_ = 0;
    int32_t cacheHeight_ = 0;
};
