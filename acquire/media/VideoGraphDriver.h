// The video frame grabber over the FFmpeg frame reader: a video file opened as a graph, its
// duration in frames or in 100-nanosecond units, its frame rate and size, seeking, and the
// frame at the current position copied into a 24-bit bitmap. Its notifications (a frame came,
// the stream ended) are Qt signals delivered to the notify view through the view's event loop,
// and only while this driver exists and is connected: a late one for a closed driver is dropped.
#pragma once

#include "acquire/media/VideoFileDecoder.h"
#include "io/IEAcquireHooks.h"

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

// Time formats of seeking.
constexpr int32_t IE_TIME_FORMAT_NONE = 0;
constexpr int32_t IE_TIME_FORMAT_FRAME = 1;
constexpr int32_t IE_TIME_FORMAT_MEDIA_TIME = 5;
// The graph event of a stream that reached its end.
constexpr int32_t IE_EC_COMPLETE = 1;

class TIEVideoGraphDriver : public QObject, public TIEDirectShow {
    Q_OBJECT

public:
    TIEVideoGraphDriver();
    ~TIEVideoGraphDriver() override;

    bool Connect() override;
    void Pause() override {}
    // 0 to 5; another number is ignored, and so is frames for a file that cannot count them
    // (it then tells the same duration in both).
    void SetTimeFormat(int32_t format) override;
    int32_t TimeFormat() const { return format_; }
    int64_t GetDuration() override;
    int64_t GetAvgTimePerFrame() override;
    // A file graph has no stream configuration: the subtype name is left as it is.
    void GetVideoFormat(int32_t& width, int32_t& height, std::string& subtype) override;
    void SetPosition(int64_t position) override;
    bool GetSample(TIEBitmap* bitmap) override;
    void Disconnect() override;
    // window is the view (a TIEView) that receives the notifications; nullptr stops them.
    void SetNotifyWindow(void* window, uint32_t newFrameMessage, uint32_t eventMessage) override;
    bool GetConnected() const { return connected_; }

signals:
    void NewFrame();
    void GraphEvent(int32_t event);

private:
    // The frame at the position, decoded once: the grabber's current buffer.
    bool Grab();

    TVideoFileDecoder decoder_;
    bool connected_ = false;
    int32_t format_ = IE_TIME_FORMAT_MEDIA_TIME;
    int64_t position_ = 0;
    bool grabbed_ = false;
    int64_t grabbedIndex_ = -1;
    TIEBitmap* buffer_ = nullptr;  // owned; the current frame, 24-bit
    QObject* notifyTarget_ = nullptr;
};
