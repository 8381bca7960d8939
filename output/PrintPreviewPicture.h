// The picture the print window's page preview draws: a copy of the picture to print, reduced to
// what the small page preview can show and turned by a quarter when auto-rotation asks for it.
// Turning and placing it again after a layout change then costs a few milliseconds, where the
// full picture of tens of megapixels would take a large part of a second.
#pragma once

#include <cstdint>
#include <memory>

class TIEBitmap;
class TVaruzIrIO;

class TPrintPreviewPicture {
public:
    TPrintPreviewPicture();
    ~TPrintPreviewPicture();
    TPrintPreviewPicture(const TPrintPreviewPicture&) = delete;
    TPrintPreviewPicture& operator=(const TPrintPreviewPicture&) = delete;

    // The longest side the copy keeps; larger pictures are reduced to it.
    static constexpr int32_t kLongSide = 1600;

    // A copy of source, reduced when larger than kLongSide, unturned.
    void Take(TIEBitmap& source);
    void Clear();
    bool IsEmpty();
    // Turns the copy by a quarter; negative angles turn clockwise.
    void Turn(double angle);
    // The copy as the printing routines draw it.
    TVaruzIrIO& IO() { return *io_; }
    TIEBitmap& Bitmap() { return *bitmap_; }

private:
    std::unique_ptr<TIEBitmap> bitmap_;
    std::unique_ptr<TVaruzIrIO> io_;
};
