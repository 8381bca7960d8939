// A kind of background load on a shared pool, one job at a time, its result applied on the
// interface thread unless a newer request overtook it.
#include "viewer/loading/WorkerLane.h"

#include "platform/qt/ErrorGuards.h"
#include "platform/qt/ThreadHandOff.h"
#include "viewer/ViewerLog.h"

#include <QMetaObject>
#include <QThreadPool>

struct TWorkerLane::TJob {
    TWork work;
    TApply apply;
    std::atomic<bool> abort{false};
};

TWorkerLane::TWorkerLane(QThreadPool* pool, const char* name) : pool_(pool), name_(name) {}

TWorkerLane::~TWorkerLane()
{
    Stop();
}

void TWorkerLane::SetWorkerGate(std::function<void()> gate)
{
    std::lock_guard lock(mutex_);
    gate_ = std::move(gate);
}

void TWorkerLane::Request(TWork work, TApply apply)
{
    Cancel();
    auto job = std::make_shared<TJob>();
    job->work = std::move(work);
    job->apply = std::move(apply);
    pending_ = job;
    std::lock_guard lock(mutex_);
    if (running_) {
        // A job that never started is simply replaced.
        waiting_ = job;
        return;
    }
    running_ = job;
    Start(job);
}

void TWorkerLane::Start(const std::shared_ptr<TJob>& job)
{
    StartHandedOff(*pool_, [this, job] { Run(job); });
}

void TWorkerLane::Run(const std::shared_ptr<TJob>& job)
{
    std::function<void()> gate;
    {
        std::lock_guard lock(mutex_);
        gate = gate_;
    }
    GuardThread(lcViewer(), name_, [&] {
        if (gate)
            gate();
        if (!job->abort.load())
            job->work(job->abort);
    });
    // What the work held (a stream it read, a picture left by a stale job) goes here, off the
    // interface thread. A stale job's apply is never run (the lane no longer points to it), so
    // the picture it would have taken goes too.
    job->work = nullptr;
    if (job->abort.load())
        job->apply = nullptr;
    PostHandedOff(this, [this, job] { Deliver(job); });
    // The last touch of the lane: once it is marked idle the lane may go.
    std::lock_guard lock(mutex_);
    running_.reset();
    if (waiting_) {
        running_ = std::move(waiting_);
        Start(running_);
    }
    changed_.notify_all();
}

void TWorkerLane::Cancel()
{
    if (pending_)
        pending_->abort.store(true);
    pending_.reset();
    std::lock_guard lock(mutex_);
    waiting_.reset();
}

void TWorkerLane::Stop()
{
    Cancel();
    Wait();
}

bool TWorkerLane::Busy() const
{
    if (pending_)
        return true;
    std::lock_guard lock(mutex_);
    return running_ || waiting_;
}

void TWorkerLane::Wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !running_ && !waiting_; });
}

void TWorkerLane::Deliver(const std::shared_ptr<TJob>& job)
{
    // A result that a newer request or a cancel has overtaken is dropped.
    if (job != pending_)
        return;
    pending_.reset();
    const TApply apply = std::move(job->apply);
    job->apply = nullptr;
    if (apply)
        apply();
}
