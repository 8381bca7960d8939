// Background load and save jobs of TVaruzIrIO: one job at a time per component, each on a
// thread of its own; the caller learns of the end through OnFinishWork, fired on the job's
// thread exactly once per job.
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Errors.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

// One queued operation: the kind (for the job-end hook and diagnostics) and the operation
// itself, bound to its component and arguments.
class TIEIOThread {
public:
    int32_t Kind = 0;
    std::function<void()> Job;
    TVaruzIrIO* Owner = nullptr;
    std::thread Thread;
};

struct TIEJobState {
    mutable std::mutex Lock;        // guards Running, Thread and ThreadId; never held while a job runs
    std::condition_variable Ended;  // signalled when Running clears
    bool Running = false;
    std::thread::id ThreadId;
    std::unique_ptr<TIEIOThread> Thread;  // the last job's thread object, freed by WaitThreads
};

void TIEJobStateDeleter::operator()(TIEJobState* state) const
{
    delete state;
}

void TVaruzIrIO::InitJobState()
{
    fJob.reset(new TIEJobState);
}

bool TVaruzIrIO::IsJobRunning() const
{
    std::lock_guard lock(fJob->Lock);
    return fJob->Running;
}

bool TVaruzIrIO::InJobThread() const
{
    std::lock_guard lock(fJob->Lock);
    return fJob->Running && fJob->ThreadId == std::this_thread::get_id();
}

bool TVaruzIrIO::IsThreadRunning()
{
    return IsJobRunning();
}

bool TVaruzIrIO::IsInsideIOThread()
{
    return IsJobRunning();
}

bool TVaruzIrIO::ShouldQueue() const
{
    // A call from another thread while a job runs is queued too (it first stops and awaits the
    // running job), so two threads never work on one bitmap at once.
    return fOwnedBitmap == nullptr && AsyncMode && !InJobThread();
}

void TVaruzIrIO::StartJobThread(TIEIOThread& thread)
{
    thread.Thread = std::thread([this, &thread] { ExecuteJob(thread); });
}

void TVaruzIrIO::StartAsyncJob(int32_t kind, std::function<void()> job)
{
    WaitThreads(true);
    auto thread = std::make_unique<TIEIOThread>();
    thread->Kind = kind;
    thread->Job = std::move(job);
    thread->Owner = this;
    TIEIOThread* raw = thread.get();
    {
        std::lock_guard lock(fJob->Lock);
        fJob->Running = true;
        fJob->ThreadId = {};
        fJob->Thread = std::move(thread);
    }
    bool started = false;
    // File jobs get a second chance after a short pause: thread creation can fail for a moment
    // when the process is at its thread limit.
    const int tries = (kind == 0 || kind == 2) ? 2 : 1;
    for (int i = 0; i < tries && !started; ++i) {
        started = CoreGuardThread("io job", [&] { StartJobThread(*raw); });
        if (!started && i + 1 < tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (started) {
        ++fJobsStarted;
        return;
    }
    {
        std::lock_guard lock(fJob->Lock);
        fJob->Running = false;
        fJob->Thread.reset();
    }
    fJob->Ended.notify_all();
    // The caller was told the job was queued: it still gets its end.
    ++fJobsStarted;
    Aborting = true;
    DoFinishWork();
}

void TVaruzIrIO::ExecuteJob(TIEIOThread& thread)
{
    {
        std::lock_guard lock(fJob->Lock);
        fJob->ThreadId = std::this_thread::get_id();
    }
    const int32_t finishedBefore = fFinishCount;
    if (!CoreGuardEntry("io job", [&] { thread.Job(); }))
        Aborting = true;
    // Every job ends with exactly one finish event, also one whose operation raised before
    // reaching it.
    if (fFinishCount == finishedBefore) {
        CoreGuardEntry("io job", [&] { DoFinishWork(); });
    }
    {
        std::lock_guard lock(fJob->Lock);
        fJob->Running = false;
    }
    fJob->Ended.notify_all();
}

void TVaruzIrIO::WaitThreads(bool abort)
{
    if (!fJob)
        return;
    if (InJobThread()) {
        // The job's own thread (a finish handler, say) cannot wait for itself.
        if (abort)
            Aborting = true;
        return;
    }
    std::unique_ptr<TIEIOThread> finished;
    {
        std::unique_lock lock(fJob->Lock);
        for (;;) {
            if (abort)
                Aborting = true;
            if (!fJob->Running)
                break;
            // The running operation clears the flag when it starts: keep asking until it ends.
            fJob->Ended.wait_for(lock, std::chrono::milliseconds(2));
        }
        finished = std::move(fJob->Thread);
    }
    if (finished) {
        CoreGuardThread("io job", [&] {
            if (finished->Thread.joinable())
                finished->Thread.join();
        });
    }
}
