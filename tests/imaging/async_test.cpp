/*
 * Runs the load jobs of TVaruzIrIO with AsyncMode on and checks when they run on a thread, how
 * often they finish and what state they leave. Most tests attach an outside bitmap or view, hook
 * the finish event, start a load, wait for the finish count and then call WaitThreads(false)
 * before they look at results. A registered test format blocks its reader on the global gate, so a
 * test can observe a job that is certainly still running. The gate, the post counters and the
 * message hook are process-wide, so they are put back between cases.
 */
#include "imaging/IEMessages.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

namespace async_test {

namespace {

namespace fs = std::filesystem;

// A plug-in format whose reader can be held inside the read until the test lets it go (or the
// job is asked to stop), or made to raise.
constexpr int32_t kHeld = 4400;
// The rendezvous between a test and the reader on the job's thread. The mutex and condition
// variable guard entered, which the test sleeps on; open and raise are atomics because the reader
// polls them without taking the lock.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    std::atomic<bool> open{false};
    std::atomic<bool> raise{false};
    // Closes the gate again for the next case. Call it only while no job sits in the reader, since
    // clearing open could hold that job anew.
    void Reset()
    {
        std::lock_guard lock(m);
        entered = false;
        open = false;
        raise = false;
    }
    // Blocks until the reader has been reached. The predicate makes an entry that came before this
    // call count too, and a false result means the time limit ran out.
    bool WaitEntered()
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(plindertest::kWaitLimitMs), [&] { return entered; });
    }
} gGate;

// The job's side of the gate: it reports its arrival, spins until opened or aborted, then raises,
// gives up or delivers a 2 x 2 image.
void HeldRead(TStream&, TIEBitmap* b, TIOParamsVals& p, bool, TIEIOProgress& progress)
{
    {
        std::lock_guard lock(gGate.m);
        gGate.entered = true;
    }
    gGate.cv.notify_all();
    while (!gGate.open && !progress.IsAborted())
        std::this_thread::yield();
    // Looked at before the abort flag, so a requested failure is raised even when the job was also
    // asked to stop.
    if (gGate.raise)
        throw std::runtime_error("reader failure");
    // An aborted read leaves before it touches the bitmap or the parameters.
    if (progress.IsAborted())
        return;
    // Width 2 marks an image from this reader; the BMP used elsewhere is 5 wide.
    b->Allocate(2, 2, ie24BGR);
    p.WIDTH = 2;
    p.HEIGHT = 2;
}

// Accepts a stream by its first four bytes. A stream shorter than that fails the length check, and
// memcmp is not reached.
bool HeldTest(TStream& s, int32_t)
{
    char m[4] = {};
    return s.Read(m, 4) == 4 && std::memcmp(m, "HELD", 4) == 0;
}

// Keeps the format registered for one scope. The tests declare it before the component, so the
// component is destroyed first and no job can still be using the reader when it is unregistered.
struct HeldFormat {
    HeldFormat()
    {
        TIEFileFormatInfo r;
        r.FileType = kHeld;
        r.FormatDescription = "Held";
        r.Extensions = "HELD";
        r.ReadFunction = HeldRead;
        r.TestFunction = HeldTest;
        IERegisterFileFormat(r);
        // The gate is global, so what an earlier test left in it is cleared here.
        gGate.Reset();
    }
    ~HeldFormat() { IEUnregisterFileFormat(kHeld); }
};

// Finish events arrive on the job's thread.
struct Finishes {
    std::mutex m;
    std::condition_variable cv;
    std::vector<bool> aborting;  // Aborting as each finish event saw it
    // The lambda keeps this object and the component by reference, so both must live until the
    // last finish event. Aborting is copied at that moment because a later load may change it.
    void Hook(TVaruzIrIO& io)
    {
        io.OnFinishWork = [this, &io](void*) {
            std::lock_guard lock(m);
            aborting.push_back(io.Aborting);
            cv.notify_all();
        };
    }
    // Waits for at least n events, so a surplus one does not hang the test; the exact number is
    // checked with Count() afterwards.
    bool WaitFor(size_t n)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(plindertest::kWaitLimitMs), [&] { return aborting.size() >= n; });
    }
    size_t Count()
    {
        std::lock_guard lock(m);
        return aborting.size();
    }
};

// An attachment target that counts its refreshes. The counters are atomic because the job's thread
// may raise them while the test's thread reads them.
class TCountingView : public TIEView {
public:
    TIEBitmap* GetIEBitmap() override { return &bitmap; }
    TBitmap* GetBitmap() override { return nullptr; }
    void Update() override { ++updates; }
    void ImageChange() override { ++changes; }
    TIEBitmap bitmap;
    std::atomic<int> updates{0};
    std::atomic<int> changes{0};
};

std::atomic<int> gPosted{0};
std::atomic<int32_t> gPostedMessage{0};
// Installed as IEPostMessageHook. The message is stored before the counter goes up, so whoever
// sees the new count also sees its message.
void RecordPost(TIEView*, int32_t message, intptr_t wParam, intptr_t lParam)
{
    EXPECT_EQ(wParam, 0);
    EXPECT_EQ(lParam, 0);
    gPostedMessage = message;
    ++gPosted;
}

using TempDir = plindertest::TTempDir;

// A 5 x 3 BMP in one colour, copied into a string because the stream that owns the memory ends
// with this function.
std::string BmpBytes()
{
    TVaruzIrIO io;
    io.IEBitmap()->Allocate(5, 3, ie24BGR);
    io.IEBitmap()->Fill(0x336699);
    TMemoryStream s;
    io.SaveToStreamBMP(s);
    return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// Linux lists one directory entry per thread of the process under /proc/self/task, so counting
// entries counts threads.
int ThreadCount()
{
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/task"), {}));
}

// A component whose job threads cannot be created.
class TNoThreadsIO : public TVaruzIrIO {
protected:
    void StartJobThread(TIEIOThread&) override
    {
        // The error std::thread reports when the system has no resources for another thread.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
};

}  // namespace

// Nothing is attached here, so the component loads into its own bitmap and AsyncMode does not take
// effect. The finish count is therefore checked right after the call, without waiting.
TEST(AsyncJobs, OwnBitmapRunsSynchronously)
{
    TempDir dir;
    const fs::path file = dir.Write("a.bmp", BmpBytes());
    TVaruzIrIO io;
    io.AsyncMode = true;
    Finishes f;
    f.Hook(io);
    io.LoadFromFile(file);
    EXPECT_EQ(f.Count(), 1u);
    EXPECT_FALSE(io.IsThreadRunning());
    EXPECT_EQ(io.IEBitmap()->Width(), 5);
}

// The call returns while the job still sits in the reader; the job then refreshes the view
// through the message hook when one is installed, directly otherwise, and finishes once.
TEST(AsyncJobs, QueuedLoadReturnsAtOnceAndFinishesOnce)
{
    TempDir dir;
    HeldFormat held;
    const fs::path file = dir.Write("a.dat", "HELD");
    for (bool withHook : {false, true}) {
        gGate.Reset();
        gPosted = 0;
        // Process-wide, so it is chosen before the component starts a job and cleared after the
        // loop.
        IEPostMessageHook = withHook ? RecordPost : nullptr;
        TCountingView view;
        TVaruzIrIO io;
        io.SetAttachedVaruzIr(&view);
        io.AsyncMode = true;
        Finishes f;
        f.Hook(io);
        io.LoadFromFile(file);
        ASSERT_TRUE(gGate.WaitEntered());
        // The gate is still closed, so the job cannot have finished and these two checks do not
        // depend on timing.
        EXPECT_TRUE(io.IsThreadRunning());
        EXPECT_EQ(f.Count(), 0u);
        gGate.open = true;
        ASSERT_TRUE(f.WaitFor(1));
        // The finish event is sent from the job's thread, which may still be running when WaitFor
        // returns. IsThreadRunning() is dependable only after this wait.
        io.WaitThreads(false);
        EXPECT_FALSE(io.IsThreadRunning());
        EXPECT_EQ(f.Count(), 1u);
        EXPECT_FALSE(f.aborting[0]);
        EXPECT_EQ(view.bitmap.Width(), 2);
        EXPECT_EQ(io.Params().FILETYPE, kHeld);
        // ImageChange arrives once either way; only Update is replaced by the posted message.
        EXPECT_EQ(view.changes, 1);
        if (withHook) {
            EXPECT_EQ(gPosted, 1);
            EXPECT_EQ(gPostedMessage, IEM_UPDATE);
            EXPECT_EQ(view.updates, 0);
        } else {
            EXPECT_EQ(view.updates, 1);
        }
    }
    IEPostMessageHook = nullptr;
}

// The job hands the file's resolution to the attached view while the view's own thread keeps
// reading it (as painting does): under the thread sanitizer this shows an unguarded hand-over.
TEST(AsyncJobs, TheViewReadsItsResolutionWhileAJobLoads)
{
    TempDir dir;
    HeldFormat held;
    const fs::path file = dir.Write("a.dat", "HELD");
    TCountingView view;
    TVaruzIrIO io;
    io.SetAttachedVaruzIr(&view);
    io.AsyncMode = true;
    Finishes f;
    f.Hook(io);
    io.LoadFromFile(file);
    ASSERT_TRUE(gGate.WaitEntered());
    gGate.open = true;
    // The body runs before the count is tested, so the resolution is read at least once even if
    // the job is already done.
    do {
        EXPECT_GT(view.DpiX() + view.DpiY(), 0);
    } while (f.Count() == 0);
    io.WaitThreads(false);
    EXPECT_FALSE(f.aborting[0]);
    EXPECT_EQ(view.DpiX(), io.Params().DPIX);
    EXPECT_EQ(view.DpiY(), io.Params().DPIY);
}

// Four ways to fail: no file, content that is no known image, an exception from the reader, and a
// file name with an unregistered extension. Each must give exactly one finish event with Aborting
// set, and the flag must still be set afterwards.
TEST(AsyncJobs, FailedJobsFinishOnceWithTheFlagSet)
{
    TempDir dir;
    HeldFormat held;
    const fs::path heldFile = dir.Write("h.dat", "HELD");
    const fs::path junk = dir.Write("j.bmp", std::string(64, 'U'));
    enum Kind { Missing, BadData, Raises, Unknown };
    for (Kind kind : {Missing, BadData, Raises, Unknown}) {
        gGate.Reset();
        TIEBitmap external;
        TVaruzIrIO io(&external);
        io.AsyncMode = true;
        Finishes f;
        f.Hook(io);
        switch (kind) {
        case Missing: io.LoadFromFileBMP(dir.path / "missing.bmp"); break;
        case BadData: io.LoadFromFile(junk); break;
        case Raises:
            // Both flags are set before the load starts. With raise alone the reader would go on
            // spinning at the closed gate.
            gGate.raise = true;
            gGate.open = true;
            io.LoadFromFile(heldFile);
            break;
        case Unknown: io.LoadFromFileByName(dir.path / "x.unknown"); break;
        }
        ASSERT_TRUE(f.WaitFor(1)) << kind;
        io.WaitThreads(false);
        EXPECT_EQ(f.Count(), 1u) << kind;
        EXPECT_TRUE(f.aborting[0]) << kind;
        EXPECT_TRUE(io.Aborting) << kind;
        EXPECT_FALSE(io.IsThreadRunning()) << kind;
    }
}

// StartJobThread throws, yet the finish event has been delivered by the time the load returns, as
// the count is read without waiting.
TEST(AsyncJobs, AJobThatCannotStartStillFinishes)
{
    const std::string bmp = BmpBytes();
    TIEBitmap external;
    TNoThreadsIO io;
    // Attached separately because the derived class does not inherit the constructor that takes a
    // bitmap. With no attachment the load would be synchronous and StartJobThread would not be
    // tried.
    io.SetAttachedIEBitmap(&external);
    io.AsyncMode = true;
    Finishes f;
    f.Hook(io);
    TCustomMemoryStream s(bmp.data(), static_cast<int64_t>(bmp.size()));
    io.LoadFromStreamBMP(s);
    EXPECT_EQ(f.Count(), 1u);
    EXPECT_TRUE(io.Aborting);
    EXPECT_FALSE(io.IsThreadRunning());
    io.WaitThreads(false);  // nothing to wait for, nothing to free
}

TEST(AsyncJobs, ManyJobsInARowLeaveNoThreadBehind)
{
    TempDir dir;
    const fs::path file = dir.Write("a.bmp", BmpBytes());
    // Taken before the component exists, as the baseline for both later counts.
    const int before = ThreadCount();
    TIEBitmap external;
    {
        TVaruzIrIO io(&external);
        io.AsyncMode = true;
        Finishes f;
        f.Hook(io);
        constexpr size_t kJobs = 40;
        // Each load is issued without waiting for the previous one, yet all 40 must report a
        // finish.
        for (size_t i = 0; i < kJobs; ++i)
            io.LoadFromFile(file);
        ASSERT_TRUE(f.WaitFor(kJobs));
        io.WaitThreads(false);
        EXPECT_EQ(f.Count(), kJobs);
        EXPECT_FALSE(io.Aborting);
        EXPECT_EQ(external.Width(), 5);
        // Checked once while the component lives, so its finished threads must already be gone,
        // and again after its destruction.
        EXPECT_EQ(ThreadCount(), before);
    }
    EXPECT_EQ(ThreadCount(), before);
}

// The gate stays closed throughout, so the held reader can leave only through the abort request.
// That makes the first finish event an aborted one, and width 5 proves that the second image
// arrived.
TEST(AsyncJobs, ASecondLoadStopsTheFirst)
{
    TempDir dir;
    HeldFormat held;
    const fs::path heldFile = dir.Write("h.dat", "HELD");
    const fs::path bmp = dir.Write("b.bmp", BmpBytes());
    TIEBitmap external;
    TVaruzIrIO io(&external);
    io.AsyncMode = true;
    Finishes f;
    f.Hook(io);
    io.LoadFromFile(heldFile);
    ASSERT_TRUE(gGate.WaitEntered());
    io.LoadFromFile(bmp);  // asks the held job to stop, waits for it, then queues itself
    ASSERT_TRUE(f.WaitFor(2));
    io.WaitThreads(false);
    ASSERT_EQ(f.Count(), 2u);
    EXPECT_TRUE(f.aborting[0]);
    EXPECT_FALSE(f.aborting[1]);
    EXPECT_EQ(external.Width(), 5);
}

TEST(AsyncJobs, DestroyingWaitsForTheRunningJob)
{
    TempDir dir;
    HeldFormat held;
    const fs::path heldFile = dir.Write("h.dat", "HELD");
    TIEBitmap external;
    // Declared before the component so that it outlives the finish event sent during destruction.
    Finishes f;
    auto io = std::make_unique<TVaruzIrIO>(&external);
    io->AsyncMode = true;
    f.Hook(*io);
    io->LoadFromFile(heldFile);
    ASSERT_TRUE(gGate.WaitEntered());
    // Opened from a second thread because reset() blocks this one until the job has ended.
    std::thread opener([] { gGate.open = true; });
    io.reset();
    opener.join();
    EXPECT_EQ(f.Count(), 1u);
    EXPECT_FALSE(f.aborting[0]);  // waited, not aborted
    EXPECT_EQ(external.Width(), 2);
}

// A load that returns a count gives -1 when queued; the count is lost, the image arrives.
TEST(AsyncJobs, QueuedCountingLoadReturnsMinusOne)
{
    const fs::path gif = plindertest::CorpusDir() / "gif-peterdn-suite" / "gifs" / "animated_loop.gif";
    // The sample comes from a separate image collection, so its absence skips the test instead of
    // failing it.
    if (!fs::exists(gif))
        GTEST_SKIP() << "needs " << gif;
    TIEBitmap external;
    TVaruzIrIO io(&external);
    io.AsyncMode = true;
    Finishes f;
    f.Hook(io);
    EXPECT_EQ(io.LoadFromFileGIF(gif), -1);
    ASSERT_TRUE(f.WaitFor(1));
    io.WaitThreads(false);
    EXPECT_EQ(f.Count(), 1u);
    EXPECT_FALSE(f.aborting[0]);
    EXPECT_GT(external.Width(), 0);
    EXPECT_EQ(io.Params().FILETYPE, ioGIF);
}

}  // namespace async_test
