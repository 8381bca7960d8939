// Short-lived worker threads for long pixel loops, and the rule every caller follows to split
// a loop into bands of rows.
//
// A worker is started by TIEThreadPool::Add and freed by TIEThreadPool::WaitAll; workers of one
// pass write disjoint rows and share read-only inputs, so nothing is locked. No exception leaves
// a worker: an error inside Execute ends that worker only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Number of processors that workers may use. 1 (the start value) means no worker threads.
// Set once at start, before any worker exists.
extern int32_t IEGlobalCPUCount;

// Processors this process may give to workers: the system's count clamped to 1..5, 1 when the
// system cannot tell.
int32_t IEMachineProcessorCount();
// The start-up rule of every program that resamples or converts: with more than one processor,
// IEGlobalCPUCount := processors; otherwise it stays as it is. Call before any worker exists.
void IEAdoptProcessorCount(int32_t processors);

// Whether the calling thread is a worker of a pool. Work split over workers already uses every
// processor: a pass inside a worker runs on that worker rather than start workers of its own.
bool IEInWorkerThread();
// Makes the calling thread count as a worker while it lives: a thread of another pool that runs
// one of many pieces of work side by side with others.
class TIEWorkerScope {
public:
    TIEWorkerScope();
    ~TIEWorkerScope();
    TIEWorkerScope(const TIEWorkerScope&) = delete;
    TIEWorkerScope& operator=(const TIEWorkerScope&) = delete;

private:
    bool fWas;
};

// One worker: created idle ("suspended"), started by the pool, Execute runs once on its own thread.
class TIEWorkerThread {
public:
    TIEWorkerThread(int32_t firstRow, int32_t rowCount, int32_t index)
        : FirstRow(firstRow), RowCount(rowCount), Index(index)
    {
    }
    virtual ~TIEWorkerThread();
    TIEWorkerThread(const TIEWorkerThread&) = delete;
    TIEWorkerThread& operator=(const TIEWorkerThread&) = delete;

    // Starts the thread; throws std::system_error when the system refuses one.
    void Start();
    // Waits for Execute to end; does nothing for a worker that never started.
    void WaitFor();

    const int32_t FirstRow;
    const int32_t RowCount;
    const int32_t Index;  // position among the workers of one pass; kept for diagnosis only

protected:
    virtual void Execute() = 0;

private:
    void Run() noexcept;
    std::thread thread_;
};

// A worker whose band body is a callable: Body(firstRow, rowCount).
class TIEBandThread : public TIEWorkerThread {
public:
    using TBody = std::function<void(int32_t firstRow, int32_t rowCount)>;
    TIEBandThread(int32_t firstRow, int32_t rowCount, int32_t index, TBody body)
        : TIEWorkerThread(firstRow, rowCount, index), body_(std::move(body))
    {
    }

protected:
    void Execute() override { body_(FirstRow, RowCount); }

private:
    TBody body_;
};

class TIEThreadPool {
public:
    TIEThreadPool() = default;
    ~TIEThreadPool();  // WaitAll
    TIEThreadPool(const TIEThreadPool&) = delete;
    TIEThreadPool& operator=(const TIEThreadPool&) = delete;

    // Takes the worker and starts it. A worker that cannot be started is freed at once and
    // the error swallowed; the result says whether it runs, so that a caller can do its band
    // itself rather than leave rows unwritten.
    bool Add(std::unique_ptr<TIEWorkerThread> thread);
    // Waits for every worker in the order added and frees it; then the list is empty.
    void WaitAll();
    int32_t Count() const { return static_cast<int32_t>(threads_.size()); }

private:
    std::vector<std::unique_ptr<TIEWorkerThread>> threads_;
};

// Number of workers for a pass over rows: min(9, max(1, IEGlobalCPUCount)), and never more
// than the rows, so that every band holds at least one row; 1 inside a worker. 0 for no rows.
int32_t IEWorkerCount(int32_t rows);

// One band of a pass: first row and row count. Band k of n starts at k * (rows div n) and holds
// rows div n rows; the last band takes the rest.
struct TIEBand {
    int32_t First;
    int32_t Count;
};
std::vector<TIEBand> IESplitBands(int32_t rows, int32_t workers);

using TIEWorkerFactory =
    std::function<std::unique_ptr<TIEWorkerThread>(int32_t firstRow, int32_t rowCount, int32_t index)>;

// Runs body over bands of rows on IEWorkerCount(rows) workers made by factory and waits for all
// of them; a single band runs on the calling thread with no pool. Does nothing for rows <= 0.
// A band whose worker could not start is computed on the calling thread, so the pass is always
// complete.
void IERunBands(int32_t rows, const TIEBandThread::TBody& body, const TIEWorkerFactory& factory);

// The same with workers of class TWorker (a TIEBandThread with the same constructor).
template <class TWorker = TIEBandThread>
void IERunBands(int32_t rows, const TIEBandThread::TBody& body)
{
    IERunBands(rows, body, [&body](int32_t first, int32_t count, int32_t index) {
        return std::unique_ptr<TIEWorkerThread>(std::make_unique<TWorker>(first, count, index, body));
    });
}
