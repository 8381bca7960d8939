// A hand-off of work between threads through Qt's thread pool or its event queue, made known to
// the thread-sanitizer build. Qt itself is not built with the sanitizer, so the order its queues
// give (all the sender did happens before the receiver runs) is invisible to it, and every read
// of a job's request on the worker, or of its result on the interface thread, would be reported
// as a race. The sender marks what it hands over once it is complete; the receiver takes it
// before it reads any of it. Nothing in any other build.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <functional>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

inline void MarkHandOff([[maybe_unused]] const void* what)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(what));
#endif
}

inline void TakeHandOff([[maybe_unused]] const void* what)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(what));
#endif
}

// Runs work on the pool. The task is marked once it is made and taken through the address the
// pool calls it with, so that none of it is read before the take. What the work did, what it held
// included, is marked on the pool once it has let go of it, for WaitHandedOff.
inline void StartHandedOff(QThreadPool& pool, std::function<void()> work)
{
    class TTask : public QRunnable {
    public:
        TTask(QThreadPool& pool, std::function<void()> work) : pool_(pool), work_(std::move(work)) {}
        void run() override
        {
            TakeHandOff(this);
            work_();
            work_ = nullptr;
            MarkHandOff(&pool_);
        }

    private:
        QThreadPool& pool_;
        std::function<void()> work_;
    };
    auto* task = new TTask(pool, std::move(work));
    MarkHandOff(task);
    pool.start(task);
}

// Waits until no task of the pool runs; what the tasks started by StartHandedOff did happens
// before the return.
inline void WaitHandedOff(QThreadPool& pool)
{
    pool.waitForDone();
    TakeHandOff(&pool);
}

// Runs then on context's thread through its event queue; what the caller did before happens
// before then runs. Qt keeps the call in an object of its own, which either thread may free, the
// sender's included: the call marks itself where it lies once moved there, and takes that mark
// before it runs and before it goes. Nothing runs when context is gone first.
inline void PostHandedOff(QObject* context, std::function<void()> then)
{
    class TPosted {
    public:
        explicit TPosted(std::function<void()> then) : then_(std::move(then)) {}
        TPosted(TPosted&& other) noexcept : then_(std::move(other.then_)) { MarkHandOff(this); }
        TPosted(const TPosted&) = delete;
        TPosted& operator=(const TPosted&) = delete;
        TPosted& operator=(TPosted&&) = delete;
        ~TPosted() { TakeHandOff(this); }
        void operator()()
        {
            TakeHandOff(this);
            then_();
            MarkHandOff(this);
        }

    private:
        std::function<void()> then_;
    };
    QMetaObject::invokeMethod(context, TPosted(std::move(then)), Qt::QueuedConnection);
}
