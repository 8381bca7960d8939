// A screen-size picture kept compressed without loss while nobody looks at it: the ring of
// pictures shown lately holds the ones off screen this way. Each byte is stored as its
// difference to the mean of its left and upper neighbours, channel by channel (the green one
// taken from blue and red where that helps), and deflated in bands of rows, so that the bands
// unpack on several workers at once.
#pragma once

#include "imaging/TIEBitmap.h"

#include <cstdint>
#include <memory>
#include <vector>

class TPackedPicture {
public:
    // The picture packed; nullptr when its kind is not packed (not 24-bit colour or 8-bit gray
    // in memory, an alpha channel) or packing would not save enough to pay for the unpacking.
    static std::shared_ptr<const TPackedPicture> Pack(TIEBitmap& picture);
    // The picture again, pixel for pixel; false when dest cannot take it (no memory) or the
    // data is damaged.
    bool Unpack(TIEBitmap& dest) const;
    int64_t PackedBytes() const;
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

private:
    int32_t width_ = 0, height_ = 0;
    TIEPixelFormat format_ = ieNone;
    int32_t rowsPerBand_ = 0;
    struct Band {
        size_t Offset = 0, Size = 0;  // in bytes_
        bool ColourTransform = false;  // blue and red less green
    };
    std::vector<Band> bands_;
    struct FreeBytes {
        void operator()(uint8_t* bytes) const;
    };
    // The bands deflated, one after the other, in the block they were packed in, shrunk to them.
    std::unique_ptr<uint8_t[], FreeBytes> bytes_;
    size_t byteCount_ = 0;
};
