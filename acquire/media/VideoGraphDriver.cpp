/*
 * Serves frames of a video file to callers that work by position. Connect opens the file,
 * SetTimeFormat and SetPosition choose a frame, and GetSample copies it out. SetPosition merely
 * stores the position and clears grabbed_; Grab does the decoding, at most once until the next
 * SetPosition, so repeated samples reuse buffer_. Grab also emits the signals that SetNotifyWindow
 * has tied to a view's callbacks.
 */
#include "acquire/media/VideoGraphDriver.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIEView.h"
#include "views/ImageView.h"

#include <QPointer>

#include <algorithm>
#include <cstring>

TIEVideoGraphDriver::TIEVideoGraphDriver() : buffer_(new TIEBitmap) {}

TIEVideoGraphDriver::~TIEVideoGraphDriver()
{
    Disconnect();
    delete buffer_;
}

// Disconnect resets the time format and the position, so both must be set after Connect, not
// before.
bool TIEVideoGraphDriver::Connect()
{
    Disconnect();
    connected_ = decoder_.Open(FileInput);
    return connected_;
}

void TIEVideoGraphDriver::Disconnect()
{
    // Nothing runs here that would need stopping: frames are decoded when asked for.
    decoder_.Close();
    connected_ = false;
    format_ = IE_TIME_FORMAT_MEDIA_TIME;
    position_ = 0;
    grabbed_ = false;
    grabbedIndex_ = -1;
}

void TIEVideoGraphDriver::SetTimeFormat(int32_t format)
{
    if (format < IE_TIME_FORMAT_NONE || format > IE_TIME_FORMAT_MEDIA_TIME)
        return;
    // Frames need a frame rate to map indexes to times.
    if (format == IE_TIME_FORMAT_FRAME && decoder_.RateNum() <= 0)
        return;
    format_ = format;
}

int64_t TIEVideoGraphDriver::GetDuration()
{
    if (!connected_)
        return 0;
    return format_ == IE_TIME_FORMAT_FRAME ? decoder_.FrameCount() : decoder_.Duration100ns();
}

int64_t TIEVideoGraphDriver::GetAvgTimePerFrame()
{
    if (!connected_ || decoder_.RateNum() <= 0)
        return 0;
    // The division drops the remainder: 30000/1001 frames per second give 333666, not 333666.67.
    return int64_t(10000000) * decoder_.RateDen() / decoder_.RateNum();
}

void TIEVideoGraphDriver::GetVideoFormat(int32_t& width, int32_t& height, std::string&)
{
    if (!connected_)
        return;
    width = decoder_.Width();
    height = decoder_.Height();
}

void TIEVideoGraphDriver::SetPosition(int64_t position)
{
    position_ = std::max<int64_t>(position, 0);
    grabbed_ = false;
}

bool TIEVideoGraphDriver::Grab()
{
    // A repeated call returns the outcome of the first, a failure included, and emits no second
    // signal.
    if (grabbed_)
        return grabbedIndex_ >= 0;
    grabbed_ = true;
    grabbedIndex_ = -1;
    if (!connected_)
        return false;
    int64_t index = position_;
    // At 25 frames per second a frame lasts 400000 units, so position 1000000 gives index 2. In
    // the other formats the position is the index itself. Without a rate, media time gives frame 0
    // for any position.
    if (format_ == IE_TIME_FORMAT_MEDIA_TIME) {
        const int64_t average = GetAvgTimePerFrame();
        index = average > 0 ? position_ / average : 0;
    }
    if (!decoder_.DecodeFrame(index, *buffer_))
        return false;
    grabbedIndex_ = index;
    emit NewFrame();
    // With 100 frames, index 99 or above reports the end. An unknown count of 0 reports none.
    const int64_t frames = decoder_.FrameCount();
    if (frames > 0 && index >= frames - 1)
        emit GraphEvent(IE_EC_COMPLETE);
    return true;
}

bool TIEVideoGraphDriver::GetSample(TIEBitmap* bitmap)
{
    if (bitmap == nullptr || !Grab())
        return false;
    const int32_t w = buffer_->Width(), h = buffer_->Height();
    if (w <= 0 || h <= 0)
        return false;  // no frame: the bitmap stays
    if (bitmap->Location() == ieTempFile)
        bitmap->SetLocation(ieHeap);
    // A bitmap that already fits keeps its memory, which spares an allocation for each frame of a
    // series.
    if (bitmap->PixelFormat() != ie24BGR || bitmap->Width() != w || bitmap->Height() != h) {
        if (!bitmap->Allocate(w, h, ie24BGR))
            return false;
    }
    // Row by row, never more than either holds.
    const int32_t rows = std::min(h, bitmap->Height());
    const size_t bytes = size_t(std::min(w, bitmap->Width())) * 3;
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(bitmap->Scanline(y), buffer_->Scanline(y), bytes);
    return true;
}

void TIEVideoGraphDriver::SetNotifyWindow(void* window, uint32_t, uint32_t)
{
    // Drops the connections to the earlier view, or calling this twice for one view would deliver
    // each notification twice.
    if (notifyTarget_ != nullptr)
        disconnect(this, nullptr, notifyTarget_, nullptr);
    notifyTarget_ = nullptr;
    // The pointer must have been converted from a TIEView*, since a void* no longer knows its
    // type. A view of another class gets no notifications.
    auto* view = window != nullptr ? dynamic_cast<TVaruzIrView*>(static_cast<TIEView*>(window)) : nullptr;
    if (view == nullptr)
        return;
    notifyTarget_ = view;
    // Queued through the view's loop; a driver gone or closed by then is not reached.
    QPointer<TIEVideoGraphDriver> self(this);
    QPointer<TVaruzIrView> target(view);
    connect(
        this, &TIEVideoGraphDriver::NewFrame, view,
        [self, target] {
            if (self && self->GetConnected() && target && target->OnDShowNewFrame)
                target->OnDShowNewFrame(target);
        },
        Qt::QueuedConnection);
    connect(
        this, &TIEVideoGraphDriver::GraphEvent, view,
        [self, target](int32_t event) {
            if (self && self->GetConnected() && target && target->OnDShowEvent)
                target->OnDShowEvent(target, event);
        },
        Qt::QueuedConnection);
}
