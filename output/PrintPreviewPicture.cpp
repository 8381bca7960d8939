#include "output/PrintPreviewPicture.h"

#include <algorithm>
#include <cmath>

#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "processing/ImageProcessor.h"

TPrintPreviewPicture::TPrintPreviewPicture()
    : bitmap_(std::make_unique<TIEBitmap>()), io_(std::make_unique<TVaruzIrIO>(bitmap_.get()))
{
}

TPrintPreviewPicture::~TPrintPreviewPicture() = default;

void TPrintPreviewPicture::Take(TIEBitmap& source)
{
    bitmap_->FreeImage(true);
    const int32_t w = source.Width(), h = source.Height();
    const int32_t longSide = std::max(w, h);
    // Only true-colour pictures are reduced; the others are small in memory and drawn as they are.
    if (source.PixelFormat() == ie24BGR && longSide > kLongSide) {
        const double k = double(kLongSide) / longSide;
        const int32_t nw = std::max(1, int32_t(std::lround(w * k)));
        const int32_t nh = std::max(1, int32_t(std::lround(h * k)));
        if (bitmap_->Allocate(nw, nh, ie24BGR)) {
            ResampleTwoPass(&source, bitmap_.get(), rfFastLinear);
            return;
        }
    }
    bitmap_->Assign(&source);
}

void TPrintPreviewPicture::Clear()
{
    bitmap_->FreeImage(true);
}

bool TPrintPreviewPicture::IsEmpty()
{
    return bitmap_->IsEmpty();
}

void TPrintPreviewPicture::Turn(double angle)
{
    if (bitmap_->IsEmpty())
        return;
    TVaruzIrProc proc;
    proc.AttachIEBitmap(bitmap_.get());
    proc.Rotate(angle, false, 0, 0xFFFFFF);
}
