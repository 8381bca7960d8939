// Worker pool and the band rule shared by every threaded pixel loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "imaging/TIEThreadPool.h"

namespace threadpool_test {

namespace {

class CpuCount {
public:
    explicit CpuCount(int32_t n) : saved_(IEGlobalCPUCount) { IEGlobalCPUCount = n; }
    ~CpuCount() { IEGlobalCPUCount = saved_; }

private:
    int32_t saved_;
};

TEST(ThreadPool, BandsAndWorkerCounts)
{
    struct TCase {
        int32_t rows, workers;
        std::vector<TIEBand> bands;
    };
    const std::vector<TCase> cases = {
        {1000, 3, {{0, 333}, {333, 333}, {666, 334}}},
        {10, 1, {{0, 10}}},
        {3, 9, {{0, 1}, {1, 1}, {2, 1}}},  // a band is at least one row
        {0, 4, {}},
    };
    for (const auto& t : cases) {
        const auto bands = IESplitBands(t.rows, t.workers);
        ASSERT_EQ(bands.size(), t.bands.size()) << t.rows << "/" << t.workers;
        for (size_t k = 0; k < bands.size(); ++k) {
            EXPECT_EQ(bands[k].First, t.bands[k].First);
            EXPECT_EQ(bands[k].Count, t.bands[k].Count);
        }
    }
    struct TCount {
        int32_t cpus, rows, workers;
    };
    for (const auto& t : std::vector<TCount>{{1, 1000, 1}, {0, 1000, 1}, {4, 1000, 4}, {16, 1000, 9}, {16, 5, 5}}) {
        CpuCount cpu(t.cpus);
        EXPECT_EQ(IEWorkerCount(t.rows), t.workers) << t.cpus << " processors, " << t.rows << " rows";
    }
}

// The program and the converter take the machine's processors, at most five, and stay without
// workers on one processor.
TEST(ThreadPool, StartUpRuleTakesTheMachinesProcessors)
{
    const unsigned hw = std::thread::hardware_concurrency();
    EXPECT_EQ(IEMachineProcessorCount(), hw == 0 ? 1 : int32_t(std::min(hw, 5u)));
    for (const auto& [start, offered, result] : std::vector<std::array<int32_t, 3>>{
             {1, 4, 4}, {1, 5, 5}, {1, 1, 1}, {1, 0, 1}, {3, 1, 3}, {2, -1, 2}}) {
        CpuCount cpu(start);
        IEAdoptProcessorCount(offered);
        EXPECT_EQ(IEGlobalCPUCount, result) << start << " then " << offered;
    }
}

TEST(ThreadPool, RunBandsCoversEveryRowOnce)
{
    for (int32_t cpus : {1, 3, 8}) {
        CpuCount cpu(cpus);
        std::vector<std::atomic<int>> hits(1001);
        std::atomic<int> foreign{0};
        const auto caller = std::this_thread::get_id();
        IERunBands(1001, [&](int32_t first, int32_t count) {
            if (std::this_thread::get_id() != caller)
                ++foreign;
            for (int32_t r = first; r < first + count; ++r)
                ++hits[static_cast<size_t>(r)];
        });
        for (const auto& h : hits)
            ASSERT_EQ(h.load(), 1);
        // with one processor no worker thread is made at all
        EXPECT_EQ(foreign.load() > 0, cpus > 1);
    }
}

// An error in one worker ends that worker only; WaitAll still waits for the others.
TEST(ThreadPool, FailingWorkerDoesNotStopTheOthers)
{
    std::atomic<int> done{0};
    TIEThreadPool pool;
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_TRUE(pool.Add(std::make_unique<TIEBandThread>(k, 1, k, [&done](int32_t first, int32_t) {
            if (first == 1)
                throw std::runtime_error("band failed");
            ++done;
        })));
    }
    EXPECT_FALSE(pool.Add(nullptr));
    pool.WaitAll();
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(pool.Count(), 0);
}

}  // namespace

}  // namespace threadpool_test
