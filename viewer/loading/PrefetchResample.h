// The background resample of the prefetched neighbour and the small picture helpers that the
// viewer frame's ring of screen-size pictures shares with it.
#pragma once

#include "imaging/IEResample.h"

#include <QSize>

#include <atomic>
#include <cstdint>
#include <thread>

class TIEBitmap;
class TIOParamsVals;

// The largest size of w x h's aspect ratio that fits a boxW x boxH box, rounded, at least 1 x 1.
QSize AspectFitSize(int32_t w, int32_t h, int32_t boxW, int32_t boxH);

// Resamples a 24-bit bitmap to w x h with filter (nearest neighbour for rfNone), replacing its
// pixels. False, with the bitmap unchanged, for another pixel format or a failed allocation.
bool ResampleInPlace(TIEBitmap& bitmap, int32_t w, int32_t h, TResampleFilter filter);

// Converts the pixels from the record's embedded colour profile to sRGB when the reader left
// that to the caller. True when it converted.
bool ApplyEmbeddedProfile(TIEBitmap& bitmap, TIOParamsVals& params);

// One resample of the prefetched picture to the view's size, then its colour profile, on a
// thread of its own. The frame sets Busy before Start and leaves the bitmap and the record alone
// until the thread clears it (release) as its last act; the destructor waits for the thread.
class TCacheResampleThread {
public:
    TCacheResampleThread(TIEBitmap* bitmap, TIOParamsVals* params, std::atomic<bool>* busy);
    ~TCacheResampleThread();
    TCacheResampleThread(const TCacheResampleThread&) = delete;
    TCacheResampleThread& operator=(const TCacheResampleThread&) = delete;

    int32_t TargetWidth = 0;
    int32_t TargetHeight = 0;
    TResampleFilter Filter = rfNone;

    // Runs Execute on the thread; throws when the system refuses a thread.
    void Start();
    // Returns once the thread has ended (at once when it never started).
    void Wait();

private:
    void Execute();

    TIEBitmap* bitmap_;
    TIOParamsVals* params_;
    std::atomic<bool>* busy_;
    std::thread thread_;
};
