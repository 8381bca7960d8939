// One pause of the shown picture's full-size read while its file is changed on disk (renamed,
// moved, deleted, turned), resumed on every way out, an error's included: a pause never resumed
// would hold what waits for the full size. Pauses may overlap; the read goes on once the last
// has ended.
#pragma once

#include "viewer/loading/ViewerPrefetch.h"

#include <cstdint>
#include <utility>

class TFullSizePause {
public:
    // on: whether this pause is taken at all; resumeDelayMs: how long after the resume the read
    // goes on.
    TFullSizePause(TViewerPrefetch& prefetch, bool on, int32_t resumeDelayMs)
        : prefetch_(prefetch), on_(on), resumeDelayMs_(resumeDelayMs)
    {
        if (on_)
            prefetch_.SuspendDeferredLoad(true, 0);
    }
    ~TFullSizePause() { Resume(); }
    TFullSizePause(const TFullSizePause&) = delete;
    TFullSizePause& operator=(const TFullSizePause&) = delete;
    void Resume()
    {
        if (std::exchange(on_, false))
            prefetch_.SuspendDeferredLoad(false, resumeDelayMs_);
    }

private:
    TViewerPrefetch& prefetch_;
    bool on_;
    int32_t resumeDelayMs_;
};
