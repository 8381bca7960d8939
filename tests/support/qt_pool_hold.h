// Holds every thread of Qt's global thread pool: the pool among whose threads Qt splits a large
// image conversion, a smooth scaling or a large fill and waits for them, the window's paints
// among them. While it is held such work waits; work that hands nothing to the pool runs on. A
// test that holds it shows no window: its paints would wait too.
#pragma once

#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

#include "platform/qt/ThreadHandOff.h"
#include "support/wait_limit.h"

namespace plindertest {

class TQtPoolHold {
public:
    TQtPoolHold()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        threads_ = pool->maxThreadCount();
        for (int i = 0; i < threads_; ++i)
            StartHandedOff(*pool, [this] {
                std::unique_lock lock(mutex_);
                ++taken_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            });
        std::unique_lock lock(mutex_);
        held_ = changed_.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs), [this] { return taken_ == threads_; });
    }
    ~TQtPoolHold()
    {
        Release();
        WaitHandedOff(*QThreadPool::globalInstance());
    }
    TQtPoolHold(const TQtPoolHold&) = delete;
    TQtPoolHold& operator=(const TQtPoolHold&) = delete;

    // Every thread of the pool is taken.
    bool Held() const { return held_; }
    void Release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // Runs work on a thread of its own; true when it ends while the pool is held (within the
    // tests' wait limit). Work that waits for the pool ends once the hold is released, and is
    // waited for then.
    bool Ends(const std::function<void()>& work)
    {
        auto done = std::async(std::launch::async, work);
        const bool ended = done.wait_for(std::chrono::milliseconds(kWaitLimitMs)) == std::future_status::ready;
        if (!ended)
            Release();
        done.get();
        return ended;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int threads_ = 0;
    int taken_ = 0;
    bool released_ = false;
    bool held_ = false;
};

}  // namespace plindertest
