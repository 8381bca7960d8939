// A shared lock whose new shared holders wait while an exclusive one waits. Users of a library
// opened at run time hold it shared while they call into it and its unload holds it alone: with
// the standard shared mutex, calls that follow one another on several workers (the thumbnails of
// a folder) could keep the unload, and the window closing with it, waiting for ever. A shared
// holder must not take it again on the same thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class TUnloadFirstLock {
public:
    void lock_shared()
    {
        std::unique_lock guard(mutex_);
        sharable_.wait(guard, [this] { return !exclusive_ && exclusiveWaiting_ == 0; });
        ++shared_;
    }
    void unlock_shared()
    {
        const std::lock_guard guard(mutex_);
        if (--shared_ == 0)
            free_.notify_all();
    }
    void lock()
    {
        std::unique_lock guard(mutex_);
        ++exclusiveWaiting_;
        free_.wait(guard, [this] { return !exclusive_ && shared_ == 0; });
        --exclusiveWaiting_;
        exclusive_ = true;
    }
    void unlock()
    {
        const std::lock_guard guard(mutex_);
        exclusive_ = false;
        free_.notify_all();
        sharable_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable free_;      // for exclusive holders
    std::condition_variable sharable_;  // for shared holders
    int32_t shared_ = 0;
    int32_t exclusiveWaiting_ = 0;
    bool exclusive_ = false;
};
