// The picture the print window's page preview draws: a copy of the picture to print, reduced to
// what the small page preview can show and turned by a quarter when auto-rotation asks for it,
// with the size and resolution of the picture itself, by which the page is laid out. Turning and
// placing it again after a layout change then costs a few milliseconds, where the full picture
// of tens of megapixels would take a large part of a second. The copy is made on a worker
// (Reduce), so that the window answers while a large picture is reduced.
#pragma once

#include <QRect>

#include <atomic>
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

    // The copy of area of source as the preview draws it, its alpha flattened onto white, reduced
    // when true-colour and larger than kLongSide. Runs on a worker and only reads source; null
    // when stop was set meanwhile or there is no room.
    static std::unique_ptr<TIEBitmap> Reduce(TIEBitmap& source, const QRect& area, const std::atomic<bool>& stop);
    // Takes the copy (null: nothing to show) made of a picture of width x height pixels at
    // dpiX x dpiY, unturned.
    void Adopt(std::unique_ptr<TIEBitmap> copy, int32_t width, int32_t height, int32_t dpiX, int32_t dpiY);
    void Clear();
    // Smaller than 2 x 2, as an empty view.
    bool IsEmpty();
    // Turns the copy by a quarter; negative angles turn clockwise. The picture's own size and
    // resolution stay as they came.
    void Turn(double angle);
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t DpiX() const { return dpiX_; }
    int32_t DpiY() const { return dpiY_; }
    void SetDpi(int32_t x, int32_t y);
    // The copy as the printing routines draw it.
    TVaruzIrIO& IO() { return *io_; }
    TIEBitmap& Bitmap() { return *bitmap_; }

private:
    std::unique_ptr<TIEBitmap> bitmap_;
    std::unique_ptr<TVaruzIrIO> io_;
    int32_t width_ = 0, height_ = 0, dpiX_ = 0, dpiY_ = 0;
};
