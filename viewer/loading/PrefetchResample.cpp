// The prefetch resample thread and the picture helpers of the ring of screen-size pictures.
#include "viewer/loading/PrefetchResample.h"

#include "codecs/ColorManagement.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/IESystemCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEICC.h"
#include "imaging/TIOParamsVals.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/SystemSmoothScale.h"
#include "viewer/ViewerLog.h"

#include <algorithm>
#include <cmath>

namespace {

// The system scaler on a 24-bit picture in memory, the way the view draws with it, straight from
// the picture's rows. False where it does not apply.
bool SystemScale(TIEBitmap& bitmap, TIEBitmap& result)
{
    const int32_t sw = bitmap.Width(), sh = bitmap.Height(), w = result.Width(), h = result.Height();
    // When this refuses, ResampleFrom falls back to ResampleTwoPass, so a side of one pixel is
    // still resampled, just not by the system scaler.
    if (!IEGlobalWICResample || !IsWicAvailable() || bitmap.Location() == ieTempFile ||
        result.Location() == ieTempFile || sw < 2 || sh < 2 || w < 2 || h < 2)
        return false;
    TSystemSmoothScale(sw, sh, w, h)
        .Run([&](int32_t y) { return static_cast<const uint8_t*>(bitmap.Scanline(y)); },
             [&](int32_t y, const uint32_t* in) {
                 // Each scaled pixel arrives as one 32-bit value. Its three low bytes go out
                 // lowest first and the top byte is dropped, so out advances 3 bytes per pixel.
                 auto* out = static_cast<uint8_t*>(result.Scanline(y));
                 for (int32_t x = 0; x < w; ++x, out += 3) {
                     out[0] = uint8_t(in[x]);
                     out[1] = uint8_t(in[x] >> 8);
                     out[2] = uint8_t(in[x] >> 16);
                 }
             },
             true);
    return true;
}

}  // namespace

QSize AspectFitSize(int32_t w, int32_t h, int32_t boxW, int32_t boxH)
{
    if (w <= 0 || h <= 0 || boxW <= 0 || boxH <= 0)
        return QSize(std::max(boxW, 1), std::max(boxH, 1));
    // The smaller ratio wins, so neither side leaves the box: 4000 x 3000 in 1920 x 1080 gives
    // min(0.48, 0.36) = 0.36, hence 1440 x 1080.
    const double scale = std::min(double(boxW) / w, double(boxH) / h);
    // nearbyint rounds halves to even, as every rounded value of the viewer does.
    const int32_t nw = std::clamp(int32_t(std::nearbyint(w * scale)), 1, boxW);
    // The clamp matters for extreme shapes: 10000 x 10 in 100 x 100 has scale 0.01, and the height
    // 0.1 would round to 0 without it.
    const int32_t nh = std::clamp(int32_t(std::nearbyint(h * scale)), 1, boxH);
    return QSize(nw, nh);
}

bool ResampleInPlace(TIEBitmap& bitmap, int32_t w, int32_t h, TResampleFilter filter)
{
    if (bitmap.PixelFormat() == ie24BGR && w == bitmap.Width() && h == bitmap.Height())
        return true;
    // The same bitmap may be source and target because ResampleFrom builds its result apart and
    // moves it over last.
    return ResampleFrom(bitmap, bitmap, w, h, filter);
}

bool ResampleFrom(TIEBitmap& source, TIEBitmap& target, int32_t w, int32_t h, TResampleFilter filter)
{
    if (source.PixelFormat() != ie24BGR || w < 1 || h < 1 || source.Width() < 1 || source.Height() < 1)
        return false;
    TIEBitmap result;
    if (!result.Allocate(w, h, ie24BGR))
        return false;
    if (w == source.Width() && h == source.Height())
        result.Assign(&source);
    else if (filter == rfNone)
        IEResampleNearest(&source, &result);
    else if (filter != rfIEWic || !SystemScale(source, result))
        ResampleTwoPass(&source, &result, filter);
    // The colour resamplers above get no alpha filter of their own, so the mask is scaled here as
    // an 8-bit picture. For rfNone it takes rfTriangle, not nearest neighbour.
    if (source.HasAlphaChannel() && !(w == source.Width() && h == source.Height())) {
        TIEBitmap* alpha = result.GetAlphaChannel();
        if (alpha && alpha->Width() == w && alpha->Height() == h)
            IEResample8Bit(source.GetAlphaChannel(), alpha, filter == rfNone ? rfTriangle : filter);
    }
    // The target changes only here, so the failures above leave it as it was, and a source that is
    // also the target has been fully read by now.
    result.MoveContentTo(&target);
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

TCacheResampleThread::TCacheResampleThread(std::shared_ptr<TIEBitmap> bitmap, std::shared_ptr<TIOParamsVals> params)
    : bitmap_(std::move(bitmap)), params_(std::move(params))
{
}

TCacheResampleThread::~TCacheResampleThread()
{
    // The thread runs on this object's members, so they must outlive it.
    Wait();
}

void TCacheResampleThread::Start()
{
    // Set before the thread can clear it; a thread refused leaves the object to be dropped.
    busy_.store(true, std::memory_order_release);
    thread_ = std::thread([this] { Execute(); });
}

void TCacheResampleThread::Wait()
{
    // A thread that joins itself would fail, hence the id test. After the first join the thread is
    // no longer joinable, so a repeated Wait returns at once.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void TCacheResampleThread::Execute()
{
    // The stop flag is looked at only before each of the two steps. A Stop that arrives while Gate
    // holds the thread still lets the resample run, but skips the profile.
    if (!stop_.load(std::memory_order_relaxed))
        GuardThread(lcViewer(), "cache resample", [&] {
            if (Gate)
                Gate();
            const QSize size = AspectFitSize(bitmap_->Width(), bitmap_->Height(), TargetWidth, TargetHeight);
            ResampleInPlace(*bitmap_, size.width(), size.height(), Filter);
        });
    if (!stop_.load(std::memory_order_relaxed))
        GuardThread(lcViewer(), "cache resample", [&] { ApplyEmbeddedProfile(*bitmap_, *params_); });
    // This must stay the last write. Its release pairs with the acquire in Busy, so whoever reads
    // false also sees the finished pixels and record.
    busy_.store(false, std::memory_order_release);
}
