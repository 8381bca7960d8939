// The error guards of handlers and thread entries: what stops a handler or a thread is logged
// under the subsystem's category, with its weight, and goes no further.
#include "platform/qt/ErrorGuards.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include "platform/qt/PlatformQtLog.h"
#include "support/log_capture.h"
#include "support/qt_app.h"

namespace error_guards_test {

struct TCase {
    const char* Name;
    std::function<void()> Throw;
    const char* Kind;  // the log weight
    const char* Text;  // a part of the logged message
};

const TCase kCases[] = {
    {"our error", [] { throw EReadError("Read error"); }, "warning", "Read error"},
    {"allocation", [] { throw std::bad_alloc(); }, "warning", "out of memory"},
    {"fault", [] { throw std::out_of_range("index 7"); }, "critical", "unexpected error: index 7"},
};

TEST(ErrorGuards, HandlerLogsWhatStopsItAndAnswersFalse)
{
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        plindertest::LogCapture log;
        bool after = false;
        EXPECT_FALSE(GuardHandler(lcPlatformQt(), "paint", [&] { c.Throw(); after = true; }));
        EXPECT_FALSE(after);
        EXPECT_TRUE(log.Has({"plinder.platform", c.Kind, "paint", c.Text})) << log.Lines().join('\n').toStdString();
        EXPECT_EQ(GuardHandlerValue(lcPlatformQt(), "count", 5, [&]() -> int { c.Throw(); return 1; }), 5);
    }
    plindertest::LogCapture log;
    EXPECT_TRUE(GuardHandler(lcPlatformQt(), "paint", [] {}));
    EXPECT_EQ(GuardHandlerValue(lcPlatformQt(), "count", 5, [] { return 1; }), 1);
    // The answer keeps the body's type: a whole-number fallback must not round a zoom.
    EXPECT_DOUBLE_EQ(GuardHandlerValue(lcPlatformQt(), "zoom", 100, [] { return 99.7; }), 99.7);
    EXPECT_TRUE(log.Lines().isEmpty());
}

// A timer's slot that throws, run by the event loop: the loop goes on to the next event.
TEST(ErrorGuards, EventLoopGoesOnAfterAGuardedSlotFails)
{
    plindertest::EnsureApp();
    plindertest::LogCapture log;
    int ran = 0;
    QTimer::singleShot(0, [&] { GuardHandler(lcPlatformQt(), "timer", [&] { ++ran; throw EInvalidGraphic("bad page"); }); });
    QTimer::singleShot(0, [&] { ++ran; QCoreApplication::exit(0); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(log.Has({"warning", "timer: bad page"}));
}

// Unguarded, each of these would end the test program through std::terminate.
TEST(ErrorGuards, ThreadEntryLogsAndEndsTheThread)
{
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        plindertest::LogCapture log;
        bool answer = true;
        std::thread worker([&] { answer = GuardThread(lcPlatformQt(), "decode", c.Throw); });
        worker.join();
        EXPECT_FALSE(answer);
        EXPECT_TRUE(log.Has({"plinder.platform", c.Kind, "thread decode", c.Text})) << log.Lines().join('\n').toStdString();
    }
}

}  // namespace error_guards_test
