// One kind of background load on a thread pool shared with others: a request's work runs on a
// worker and leaves its result where its apply can take it; the apply runs on the interface
// thread. A newer request makes the older one stale: it is asked to stop and its apply never
// runs. A lane runs one job at a time, so that the lanes together hold a known number of the
// pool's threads; a request made while a stale job winds down waits for it in the lane.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;

class TWorkerLane : public QObject {
public:
    // Runs on a worker; abort turns true when the job has become stale.
    using TWork = std::function<void(const std::atomic<bool>& abort)>;
    // Runs on the interface thread with the newest request's result.
    using TApply = std::function<void()>;

    // name: what the log calls the lane's work when it fails.
    TWorkerLane(QThreadPool* pool, const char* name);
    // Stops the lane's job and waits for it.
    ~TWorkerLane() override;

    void Request(TWork work, TApply apply);
    // The pending job is asked to stop; its apply never runs.
    void Cancel();
    // Cancel, then wait until no job of this lane runs.
    void Stop();
    // A job runs, waits for a worker, or its result waits to be applied.
    bool Busy() const;
    // Waits until no job of this lane runs (teardown); the result of the pending one, if any, is
    // applied when the event loop next runs.
    void Wait();
    // Runs on the worker before each job: lets a test hold the lane.
    void SetWorkerGate(std::function<void()> gate);

private:
    struct TJob;
    void Start(const std::shared_ptr<TJob>& job);
    void Run(const std::shared_ptr<TJob>& job);
    void Deliver(const std::shared_ptr<TJob>& job);

    QThreadPool* pool_;
    const char* name_;
    std::shared_ptr<TJob> pending_;  // interface thread only
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<TJob> running_, waiting_;  // under mutex_
    std::function<void()> gate_;  // under mutex_
};
