// A hand-off of work between threads through Qt's thread pool or its event queue, made known to
// the thread-sanitizer build. Qt itself is not built with the sanitizer, so the order its queues
// give (all the sender did happens before the receiver runs) is invisible to it, and every read
// of a job's request on the worker, or of its result on the interface thread, would be reported
// as a race. The sender marks what it hands over once it is complete; the receiver takes it
// before it reads any of it. Nothing in any other build.
#pragma once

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
// pool calls it with, so that none of it is read before the take.
inline void StartHandedOff(QThreadPool& pool, std::function<void()> work)
{
    class TTask : public QRunnable {
    public:
        explicit TTask(std::function<void()> work) : work_(std::move(work)) {}
        void run() override
        {
            TakeHandOff(this);
            work_();
        }

    private:
        std::function<void()> work_;
    };
    auto* task = new TTask(std::move(work));
    MarkHandOff(task);
    pool.start(task);
}
