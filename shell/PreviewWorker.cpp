/*
 * Runs one routine at a time on a single-thread pool and returns its result to the interface
 * thread. Start, Stop and Complete work on job_ there, and the worker only posts Finish, which
 * hands over the result if its job is still job_ and not stopped.
 */
#include "shell/PreviewWorker.h"

#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/ThreadHandOff.h"
#include "shell/ShellLog.h"

struct TPreviewWorker::TJob {
    TMake make;
    TReady ready;
    std::function<void()> release;
    std::unique_ptr<TIEBitmap> result;
    std::atomic<bool> stop{false};
    bool released = false;  // interface thread only
};

TPreviewWorker::TPreviewWorker()
{
    pool_.setMaxThreadCount(1);
}

TPreviewWorker::~TPreviewWorker()
{
    Stop();
}

void TPreviewWorker::SetWorkerGate(std::function<void()> pass, std::function<void()> open)
{
    gatePass_ = std::move(pass);
    gateOpen_ = std::move(open);
}

void TPreviewWorker::Release(TJob& job)
{
    // Stop and a Finish posted earlier can both reach the same job; the flag makes the second call
    // do nothing.
    if (job.released)
        return;
    job.released = true;
    if (job.release)
        job.release();
}

void TPreviewWorker::Start(TMake make, TReady ready, std::function<void()> release)
{
    Stop();
    auto job = std::make_shared<TJob>();
    job->make = std::move(make);
    job->ready = std::move(ready);
    job->release = std::move(release);
    job_ = job;
    StartHandedOff(pool_, [this, job, pass = gatePass_] {
        if (pass)
            pass();
        GuardThread(lcShell(), "preview", [&] {
            if (!job->stop.load())
                job->result = job->make(job->stop);
        });
        PostHandedOff(this, [this, job] { Finish(job); });
    });
}

void TPreviewWorker::Finish(const std::shared_ptr<TJob>& job)
{
    Release(*job);
    // A stopped or overtaken request's result is dropped with it.
    if (job != job_ || job->stop.load())
        return;
    // Cleared before ready runs, so that ready sees no running request and may call Start itself.
    job_.reset();
    if (job->ready)
        job->ready(std::move(job->result));
}

void TPreviewWorker::Stop()
{
    if (!job_)
        return;
    job_->stop = true;
    if (gateOpen_)
        gateOpen_();
    WaitHandedOff(pool_);
    Release(*job_);
    job_.reset();
}

void TPreviewWorker::Complete()
{
    if (!job_)
        return;
    if (gateOpen_)
        gateOpen_();
    WaitHandedOff(pool_);
    // Finish takes a reference and resets job_, so given job_ itself it would read an emptied
    // pointer.
    const std::shared_ptr<TJob> job = job_;
    Finish(job);
}
