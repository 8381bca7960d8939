// Holds the frame's document worker at one file's decode, so a test can act while that load runs.
#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>

#include "viewer/PictureDocument.h"
#include "viewer/ViewerFrame.h"

namespace frametest {

// Holds the worker's first decode of one file until opened; opens on leaving scope, so that a
// failing test never leaves a worker waiting.
class LoadGate {
public:
    LoadGate(TFImageViewer& f, const QString& held) : frame_(f), held_(held)
    {
        f.Document().SetWorkerGate([this](const TPictureLoadRequest& request) {
            std::unique_lock lock(mutex_);
            if (request.path != held_ || waiting_)
                return;
            waiting_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        });
    }
    ~LoadGate()
    {
        Open();
        frame_.Document().WaitForWorkers();
        frame_.Document().SetWorkerGate(nullptr);
    }
    LoadGate(const LoadGate&) = delete;
    LoadGate& operator=(const LoadGate&) = delete;
    // The held file's worker has reached the gate.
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
    TFImageViewer& frame_;
    QString held_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool open_ = false;
};

}  // namespace frametest
