// A lane of background work on a shared pool: only the newest request's result is applied, one
// job of a lane runs at a time, and stopping the lane leaves no job running. Jobs are held at the
// lane's gate so that the order of events is the test's, not the scheduler's.
#include <gtest/gtest.h>

#include "frame_support.h"
#include "viewer/loading/WorkerLane.h"
#include "support/wait_limit.h"

#include <QThreadPool>

#include <mutex>
#include <vector>

namespace worker_lane_test {

namespace {

struct Lane : ::testing::Test {
    Lane()
    {
        plindertest::EnsureApp();
        pool.setMaxThreadCount(4);
    }
    QThreadPool pool;
    TWorkerLane lane{&pool, "test"};
    std::mutex mutex;
    std::vector<int> worked;  // under mutex
    std::vector<int> applied;

    void Ask(int n)
    {
        lane.Request(
            [this, n](const std::atomic<bool>&) {
                std::lock_guard lock(mutex);
                worked.push_back(n);
            },
            [this, n] { applied.push_back(n); });
    }
};

}  // namespace

// Requests made while a job is held: the held one is stale (its result dropped), the ones that
// never started are replaced, and only the newest runs after it and is applied.
TEST_F(Lane, OnlyTheNewestRequestIsAppliedAndStaleJobsNeverOverlapIt)
{
    {
        frametest::LaneGate gate(lane);
        Ask(1);
        ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Arrived() == 1; }, plindertest::kWaitLimitMs));
        Ask(2);
        Ask(3);
        // The held job keeps the lane: the newest waits in the lane, not on a second worker.
        EXPECT_EQ(pool.activeThreadCount(), 1);
        EXPECT_TRUE(lane.Busy());
        gate.Open();
        ASSERT_TRUE(plindertest::WaitFor([&] { return !lane.Busy(); }, plindertest::kWaitLimitMs));
    }
    std::lock_guard lock(mutex);
    // The stale first job was asked to stop before its work began; the second never started.
    EXPECT_EQ(worked, std::vector<int>{3});
    EXPECT_EQ(applied, std::vector<int>{3});
}

// The result is applied on the interface thread once the job has ended; a cancelled job's never
// comes, and Stop returns only once the job has ended.
TEST_F(Lane, TheResultComesOnTheEventLoopAndCancelDrops)
{
    Ask(1);
    ASSERT_TRUE(plindertest::WaitFor([&] { return !lane.Busy(); }));
    EXPECT_EQ(applied, std::vector<int>{1});

    {
        frametest::LaneGate gate(lane);
        Ask(2);
        ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Arrived() == 1; }, plindertest::kWaitLimitMs));
        lane.Cancel();
        EXPECT_TRUE(lane.Busy());  // it still runs until it has wound down
        gate.Open();
        lane.Stop();
        EXPECT_FALSE(lane.Busy());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(applied, std::vector<int>{1});
}

}  // namespace worker_lane_test
