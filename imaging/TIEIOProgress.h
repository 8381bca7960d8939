// The progress record that every reader and writer receives, and the progress callback type.
// Standalone on purpose: every codec includes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// Progress callback: Sender is the object that runs the work, Percent 0..100.
using TIEProgressEvent = std::function<void(void* Sender, int32_t Percent)>;

// Filled by the I/O component just before a codec runs. A codec reports progress through
// Report(), stops early when IsAborted(), and reports a failure with Abort(): codecs never
// throw for bad data.
struct TIEIOProgress {
    TIEProgressEvent fOnProgress;  // the component's OnProgress, or empty
    void* Sender = nullptr;        // passed back as Sender
    int32_t val = 0;               // free for the codec (row or byte count done)
    int32_t tot = 0;               // free for the codec
    double per1 = 0;               // free for the codec, as a rule 100 / number of units
    double per2 = 0;               // free for the codec
    // The component's Aborting flag: atomic, as the side that waits for a background job sets it
    // while the job's codec reads it.
    std::atomic<bool>* Aborting = nullptr;

    bool HasHandler() const { return static_cast<bool>(fOnProgress); }
    void Report(int32_t percent) const
    {
        if (fOnProgress)
            fOnProgress(Sender, percent);
    }
    bool IsAborted() const { return Aborting != nullptr && *Aborting; }
    void Abort() const
    {
        if (Aborting != nullptr)
            *Aborting = true;
    }
};

// Writers fail into a local flag that a waiting thread cannot race; this publishes it to the
// shared abort flag on every way out of the writer.
struct TIEPublishFailure {
    const bool& failed;
    const TIEIOProgress& progress;
    ~TIEPublishFailure()
    {
        if (failed)
            progress.Abort();
    }
};
