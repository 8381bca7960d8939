// The background resample of the prefetched neighbour and the small picture helpers that the
// viewer frame's ring of screen-size pictures shares with it.
#pragma once

#include "imaging/IEResample.h"

#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class TIEBitmap;
class TIOParamsVals;

// The largest size of w x h's aspect ratio that fits a boxW x boxH box, rounded, at least 1 x 1.
QSize AspectFitSize(int32_t w, int32_t h, int32_t boxW, int32_t boxH);

// Resamples a 24-bit bitmap to w x h with filter (nearest neighbour for rfNone), replacing its
// pixels. False, with the bitmap unchanged, for another pixel format or a failed allocation.
bool ResampleInPlace(TIEBitmap& bitmap, int32_t w, int32_t h, TResampleFilter filter);
// The same from source into target, which takes the w x h result; source is only read.
bool ResampleFrom(TIEBitmap& source, TIEBitmap& target, int32_t w, int32_t h, TResampleFilter filter);

// Converts the pixels from the record's embedded colour profile to sRGB when the reader left
// that to the caller. True when it converted.
bool ApplyEmbeddedProfile(TIEBitmap& bitmap, TIOParamsVals& params);

// One resample of the prefetched picture to the view's size, then its colour profile, on a
// thread of its own. The thread shares the bitmap and the record with the frame, which leaves
// them alone while Busy. A frame that no longer wants the result asks it to stop and gives its
// neighbour a new bitmap and record, so that it never waits for the thread and nothing the thread
// still writes reaches a picture it shows. The destructor waits for the thread.
class TCacheResampleThread {
public:
    TCacheResampleThread(std::shared_ptr<TIEBitmap> bitmap, std::shared_ptr<TIOParamsVals> params);
    ~TCacheResampleThread();
    TCacheResampleThread(const TCacheResampleThread&) = delete;
    TCacheResampleThread& operator=(const TCacheResampleThread&) = delete;

    int32_t TargetWidth = 0;
    int32_t TargetHeight = 0;
    TResampleFilter Filter = rfNone;
    // Runs on the thread as the resample begins: lets a test hold it there.
    std::function<void()> Gate;

    // Runs Execute on the thread; throws when the system refuses a thread.
    void Start();
    // Started and not yet through its last write to the bitmap and the record.
    bool Busy() const { return busy_.load(std::memory_order_acquire); }
    // The result is of no use: the thread skips the steps it has not begun.
    void Stop() { stop_.store(true, std::memory_order_relaxed); }
    // Returns once the thread has ended (at once when it never started).
    void Wait();

private:
    void Execute();

    std::shared_ptr<TIEBitmap> bitmap_;
    std::shared_ptr<TIOParamsVals> params_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
