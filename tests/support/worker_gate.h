// A gate that holds a worker of the program under test at a point until the test opens it; it
// opens when it goes, so that no worker is left held.
#pragma once

#include <condition_variable>
#include <mutex>

namespace plindertest {

class TWorkerGate {
public:
    ~TWorkerGate() { Open(); }
    // Runs on the worker.
    void Pass()
    {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.wait(lock, [this] { return open_; });
    }
    // A worker waits at the gate.
    bool Waiting()
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false, open_ = false;
};

}  // namespace plindertest
