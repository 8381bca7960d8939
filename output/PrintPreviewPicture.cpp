/*
 * Keeps a small copy of a picture together with the size and resolution of the full one. Reduce
 * makes the copy without touching an object's members, Adopt takes it over with the full picture's
 * figures, and Turn rotates the copy in place. The I/O object is built on the bitmap's address, so
 * the two are replaced together.
 */
#include "output/PrintPreviewPicture.h"

#include <algorithm>
#include <cmath>

#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "processing/ImageProcessor.h"
#include "shell/ImageHelpers.h"

TPrintPreviewPicture::TPrintPreviewPicture()
    : bitmap_(std::make_unique<TIEBitmap>()), io_(std::make_unique<TVaruzIrIO>(bitmap_.get()))
{
}

// Defined here because the header only forward-declares the types the unique_ptr members delete.
TPrintPreviewPicture::~TPrintPreviewPicture() = default;

std::unique_ptr<TIEBitmap> TPrintPreviewPicture::Reduce(TIEBitmap& source, const QRect& area,
                                                        const std::atomic<bool>& stop)
{
    const QRect whole(0, 0, source.Width(), source.Height());
    // An area reaching past the picture is clipped to it; one wholly outside gives null.
    const QRect r = area.intersected(whole);
    if (r.width() < 1 || r.height() < 1)
        return nullptr;
    // source is only read here: a part, or a picture whose alpha is flattened, is copied first.
    TIEBitmap* from = &source;
    std::unique_ptr<TIEBitmap> part;
    if (r != whole) {
        part = std::make_unique<TIEBitmap>();
        if (!part->Allocate(r.width(), r.height(), source.PixelFormat()))
            return nullptr;
        source.CopyRectTo(part.get(), r.x(), r.y(), 0, 0, r.width(), r.height());
        from = part.get();
    } else if (source.HasAlphaChannel()) {
        part = std::make_unique<TIEBitmap>();
        part->Assign(&source);
        FlattenAlphaOnColor(*part, 0xFFFFFF);
        from = part.get();
    }
    if (stop.load())
        return nullptr;
    const int32_t w = from->Width(), h = from->Height();
    const int32_t longSide = std::max(w, h);
    // Only true-colour pictures are reduced; the others are small in memory and drawn as they are.
    if (from->PixelFormat() == ie24BGR && longSide > kLongSide) {
        const double k = double(kLongSide) / longSide;
        // 6000 x 4000 gives 1600 x 1067. The lower bound of 1 keeps a side of a very thin picture
        // from rounding to 0.
        const int32_t nw = std::max(1, int32_t(std::lround(w * k)));
        const int32_t nh = std::max(1, int32_t(std::lround(h * k)));
        auto copy = std::make_unique<TIEBitmap>();
        if (copy->Allocate(nw, nh, ie24BGR)) {
            // The resampler reads its stop flag on this thread only, after each row.
            bool abort = false;
            const TIEProgressEvent poll = [&](void*, int32_t) { abort = stop.load(std::memory_order_relaxed); };
            IEResampleAbortable(from, copy.get(), rfFastLinear, poll, nullptr, &abort);
            // The flag is read once more, since stop may be set after the last poll.
            return abort || stop.load() ? nullptr : std::move(copy);
        }
    }
    // A part is already a bitmap of its own; the untouched source belongs to the caller and must
    // be copied.
    if (part)
        return part;
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(from);
    return copy;
}

void TPrintPreviewPicture::Adopt(std::unique_ptr<TIEBitmap> copy, int32_t width, int32_t height, int32_t dpiX,
                                 int32_t dpiY)
{
    // Null becomes an empty bitmap, so IO() and Bitmap() still have an object to refer to.
    bitmap_ = copy ? std::move(copy) : std::make_unique<TIEBitmap>();
    io_ = std::make_unique<TVaruzIrIO>(bitmap_.get());
    const bool shown = !bitmap_->IsEmpty();
    width_ = shown ? width : 0;
    height_ = shown ? height : 0;
    dpiX_ = dpiX;
    dpiY_ = dpiY;
}

void TPrintPreviewPicture::Clear()
{
    Adopt(nullptr, 0, 0, 0, 0);
}

bool TPrintPreviewPicture::IsEmpty()
{
    // Both sides must be below 2: a 1 x 500 line still counts as a picture.
    return width_ < 2 && height_ < 2;
}

void TPrintPreviewPicture::SetDpi(int32_t x, int32_t y)
{
    dpiX_ = x;
    dpiY_ = y;
}

// Width() and Height() do not change here, so the caller swaps sides and resolutions itself while
// the copy is turned.
void TPrintPreviewPicture::Turn(double angle)
{
    if (bitmap_->IsEmpty())
        return;
    TVaruzIrProc proc;
    proc.AttachIEBitmap(bitmap_.get());
    proc.Rotate(angle, false, 0, 0xFFFFFF);
}
