// The boundaries of the core: a failure that an operation reports by its result (Aborting and
// one finish event) leaves a trace through the core's hook; a programming error is not swallowed.
#include "io/ImageIO.h"
#include "imaging/TIEBitmap.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gTrace;

void Record(const char* area, const char* message)
{
    gTrace.push_back(std::string(area) + ": " + message);
}

// Installs the recording hook for one test and puts the default back.
struct TTraceScope {
    TTraceScope()
    {
        gTrace.clear();
        CoreTraceHook = Record;
    }
    ~TTraceScope() { CoreTraceHook = nullptr; }
};

// A stream on which every operation fails the way fail says.
class TFailingStream : public TStream {
public:
    explicit TFailingStream(std::function<void()> fail) : fail_(std::move(fail)) {}
    int64_t Read(void*, int64_t) override { return Fail(); }
    int64_t Write(const void*, int64_t) override { return Fail(); }
    int64_t Seek(int64_t, TSeekOrigin) override { return Fail(); }

private:
    int64_t Fail()
    {
        fail_();
        return 0;
    }
    std::function<void()> fail_;
};

void LoadPng(TVaruzIrIO& io, TStream& s) { io.LoadFromStreamPNG(s); }
void SaveBmp(TVaruzIrIO& io, TStream& s) { io.SaveToStreamBMP(s); }
void DetectAndLoad(TVaruzIrIO& io, TStream& s) { io.LoadFromStream(s); }

}  // namespace

TEST(CoreBoundaries, AFailedStreamFailsTheOperationOnceAndLeavesATrace)
{
    struct Case {
        const char* what;
        void (*operation)(TVaruzIrIO&, TStream&);
        std::function<void()> fail;
        const char* traced;
    };
    const Case cases[] = {
        {"load, read error", LoadPng, [] { throw EReadError("the disk went away"); }, "the disk went away"},
        {"load, no memory", LoadPng, [] { throw std::bad_alloc(); }, "out of memory"},
        {"save, write error", SaveBmp, [] { throw EWriteError("the disk is full"); }, "the disk is full"},
        {"detected load, read error", DetectAndLoad, [] { throw EReadError("cut off"); }, "cut off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTraceScope scope;
        TVaruzIrIO io;
        io.IEBitmap()->Allocate(4, 4, ie24BGR);
        int finishes = 0;
        io.OnFinishWork = [&](void*) { ++finishes; };
        TFailingStream stream(c.fail);
        c.operation(io, stream);
        EXPECT_TRUE(io.Aborting);
        EXPECT_EQ(finishes, 1);
        ASSERT_FALSE(gTrace.empty());
        EXPECT_NE(gTrace.back().find(c.traced), std::string::npos) << gTrace.back();
    }
}

TEST(CoreBoundaries, AProgrammingErrorIsNotSwallowed)
{
    TTraceScope scope;
    TVaruzIrIO io;
    io.IEBitmap()->Allocate(4, 4, ie24BGR);
    TFailingStream stream([] { throw std::logic_error("a fault of ours"); });
    EXPECT_THROW(io.LoadFromStreamPNG(stream), std::logic_error);
    EXPECT_TRUE(gTrace.empty());
}
