// The prefetch resample thread and the picture helpers of the ring of screen-size pictures.
#include "viewer/TCacheResampleThread.h"

#include "codecs/ColorManagement.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEICC.h"
#include "imaging/TIOParamsVals.h"
#include "processing/core/IEResampleNearest.h"

#include <algorithm>
#include <cmath>

// Gives the largest size with the proportions of w x h that fits the box, enlarging if need be:
// 4000 x 3000 in 1920 x 1080 takes the smaller scale, 0.36, and gives 1440 x 1080. An empty
// picture gets the box itself.
QSize AspectFitSize(int32_t w, int32_t h, int32_t boxW, int32_t boxH)
{
    if (w <= 0 || h <= 0 || boxW <= 0 || boxH <= 0)
        return QSize(std::max(boxW, 1), std::max(boxH, 1));
    const double scale = std::min(double(boxW) / w, double(boxH) / h);
    // nearbyint rounds halves to even, as every rounded value of the viewer does.
    const int32_t nw = std::clamp(int32_t(std::nearbyint(w * scale)), 1, boxW);
    // A very flat picture would vanish without the lower bound: 10000 x 1 in a box of 100 x 100
    // gives a height of 0.01, raised to 1.
    const int32_t nh = std::clamp(int32_t(std::nearbyint(h * scale)), 1, boxH);
    return QSize(nw, nh);
}

// The result is built apart and moved over the bitmap last, so a false return leaves the bitmap as
// it was.
bool ResampleInPlace(TIEBitmap& bitmap, int32_t w, int32_t h, TResampleFilter filter)
{
    if (bitmap.PixelFormat() != ie24BGR || w < 1 || h < 1 || bitmap.Width() < 1 || bitmap.Height() < 1)
        return false;
    if (w == bitmap.Width() && h == bitmap.Height())
        return true;
    TIEBitmap result;
    if (!result.Allocate(w, h, ie24BGR))
        return false;
    if (filter == rfNone)
        IEResampleNearest(&bitmap, &result);
    else
        ResampleTwoPass(&bitmap, &result, filter);
    // The alpha channel is smoothed even when the colours take the nearest pixel.
    if (bitmap.HasAlphaChannel()) {
        TIEBitmap* alpha = result.GetAlphaChannel();
        if (alpha && alpha->Width() == w && alpha->Height() == h)
            IEResample8Bit(bitmap.GetAlphaChannel(), alpha, filter == rfNone ? rfTriangle : filter);
    }
    result.MoveContentTo(&bitmap);
    return true;
}

bool ApplyEmbeddedProfile(TIEBitmap& bitmap, TIOParamsVals& params)
{
    if (!params.ICCPending)
        return false;
    TIEIOProgress progress;
    ConvertEmbeddedProfileToSRGB(bitmap, progress, params, false);
    // The conversion clears the flag only when it could run.
    return !params.ICCPending && params.EmbeddedProfile && params.EmbeddedProfile->IsValid();
}

// The three pointers are borrowed and must outlive the thread.
TCacheResampleThread::TCacheResampleThread(TIEBitmap* bitmap, TIOParamsVals* params, std::atomic<bool>* busy)
    : bitmap_(bitmap), params_(params), busy_(busy)
{
}

TCacheResampleThread::~TCacheResampleThread()
{
    Wait();
}

void TCacheResampleThread::Start()
{
    // Assigning over a thread that is still joinable ends the program, so a second Start needs a
    // Wait first.
    thread_ = std::thread([this] { Execute(); });
}

void TCacheResampleThread::Wait()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void TCacheResampleThread::Execute()
{
    // An exception leaving a thread's function would end the program. Two separate blocks let the
    // profile be applied even after a failed resample.
    try {
        const QSize size = AspectFitSize(bitmap_->Width(), bitmap_->Height(), TargetWidth, TargetHeight);
        ResampleInPlace(*bitmap_, size.width(), size.height(), Filter);
    } catch (...) {
    }
    try {
        ApplyEmbeddedProfile(*bitmap_, *params_);
    } catch (...) {
    }
    // Comes last, and after failures too: a thread that reads false with acquire order then sees
    // the finished pixels and record.
    busy_->store(false, std::memory_order_release);
}
