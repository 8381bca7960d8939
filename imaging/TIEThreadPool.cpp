/*
 * Runs a loop over rows as bands on short-lived threads, falling back to the calling thread when
 * there is one band or a thread cannot be had. IERunBands takes the band count from IEWorkerCount,
 * has IESplitBands cut the rows, and gives the pool one worker per band. A per-thread flag marks
 * workers, so a pass begun inside one gets a single band.
 */
#include "imaging/TIEThreadPool.h"

#include "platform/core/Errors.h"

#include <algorithm>

int32_t IEGlobalCPUCount = 1;

int32_t IEMachineProcessorCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int32_t>(std::clamp(n, 1u, 5u));
}

void IEAdoptProcessorCount(int32_t processors)
{
    if (processors > 1)
        IEGlobalCPUCount = processors;
}

namespace {

thread_local bool tInWorker = false;

}  // namespace

bool IEInWorkerThread()
{
    return tInWorker;
}

// Keeps the previous mark so that ending a nested scope does not unmark a thread that was already
// a worker.
TIEWorkerScope::TIEWorkerScope() : fWas(tInWorker)
{
    tInWorker = true;
}

TIEWorkerScope::~TIEWorkerScope()
{
    tInWorker = fWas;
}

TIEWorkerThread::~TIEWorkerThread()
{
    WaitFor();
}

void TIEWorkerThread::Start()
{
    thread_ = std::thread(&TIEWorkerThread::Run, this);
}

void TIEWorkerThread::WaitFor()
{
    if (thread_.joinable())
        thread_.join();
}

void TIEWorkerThread::Run() noexcept
{
    tInWorker = true;
    // An error inside a band ends this worker only; the others carry on.
    CoreGuardEntry("thread pool", [&] { Execute(); });
}

TIEThreadPool::~TIEThreadPool()
{
    WaitAll();
}

bool TIEThreadPool::Add(std::unique_ptr<TIEWorkerThread> thread)
{
    if (!thread)
        return false;
    const bool started = CoreGuardThread("thread pool", [&] {
        // Room is made before the thread starts, so the push_back below cannot fail while a
        // running worker has no owner in the list.
        threads_.reserve(threads_.size() + 1);
        thread->Start();
    });
    if (!started)
        return false;
    threads_.push_back(std::move(thread));
    return true;
}

void TIEThreadPool::WaitAll()
{
    for (auto& t : threads_) {
        // Joins while the worker is still whole; the base destructor's own wait comes after
        // derived members, such as the band body, are destroyed.
        CoreGuardThread("thread pool", [&] { t->WaitFor(); });
        t.reset();
    }
    threads_.clear();
}

int32_t IEWorkerCount(int32_t rows)
{
    if (rows <= 0)
        return 0;
    const int32_t n = IEInWorkerThread() ? 1 : std::min(9, std::max(1, IEGlobalCPUCount));
    return std::min(n, rows);
}

std::vector<TIEBand> IESplitBands(int32_t rows, int32_t workers)
{
    std::vector<TIEBand> bands;
    if (rows <= 0 || workers <= 0)
        return bands;
    workers = std::min(workers, rows);
    // 10 rows over 4 workers give bands of 2, 2, 2 and 4.
    const int32_t per = rows / workers;
    for (int32_t k = 0; k < workers; ++k) {
        const int32_t first = k * per;
        bands.push_back({first, k == workers - 1 ? rows - first : per});
    }
    return bands;
}

void IERunBands(int32_t rows, const TIEBandThread::TBody& body, const TIEWorkerFactory& factory)
{
    const auto bands = IESplitBands(rows, IEWorkerCount(rows));
    if (bands.size() == 1) {
        body(bands[0].First, bands[0].Count);
        return;
    }
    std::vector<TIEBand> refused;
    {
        TIEThreadPool pool;
        for (size_t k = 0; k < bands.size(); ++k) {
            std::unique_ptr<TIEWorkerThread> worker;
            CoreGuard("thread pool",
                      [&] { worker = factory(bands[k].First, bands[k].Count, static_cast<int32_t>(k)); });
            if (!pool.Add(std::move(worker)))
                refused.push_back(bands[k]);
        }
        // Done while the started workers run. If body throws here, the pool's destructor still
        // waits for them before the exception leaves.
        for (const auto& b : refused)
            body(b.First, b.Count);
        pool.WaitAll();
    }
}
