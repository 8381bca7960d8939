// The largest window of another program, looked for on a virtual display under openbox, as a
// user's desktop has it: a stand-in program shows windows of sizes the test chooses, and the
// search finds the largest of those shown (or minimized), the first of the window manager's list
// among equal ones, never a hidden one nor a window of another program. The window manager's
// list and the windows' ids are read with xprop and from the stand-in itself. The test runs
// itself again on the display.
#include "shell/ProcessWindows.h"

#include "support/qt_app.h"
#include "support/waits.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QWidget>

namespace process_windows_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_PROCESS_WINDOWS_CHILD";

QList<uint32_t> ClientList()
{
    return plindertest::RootWindowIds("_NET_CLIENT_LIST");
}

// The stand-in program with windows of the given sizes; the ids of those shown, in the order
// given, once the window manager lists them all.
class TStandIn {
public:
    explicit TStandIn(const QStringList& sizes)
    {
        process_.start(plindertest::kWindowStandIn, sizes);
        int shown = 0;
        for (const QString& s : sizes)
            shown += s.startsWith('-') ? 0 : 1;
        EXPECT_TRUE(plindertest::WaitFor([&] {
            while (process_.canReadLine())
                Ids << process_.readLine().split(' ').value(0).toUInt();
            return Ids.size() == shown;
        })) << "the stand-in showed " << Ids.size() << " windows";
        EXPECT_TRUE(plindertest::WaitFor([&] {
            const QList<uint32_t> listed = ClientList();
            return std::all_of(Ids.begin(), Ids.end(), [&](uint32_t i) { return listed.contains(i); });
        })) << "the window manager never listed the stand-in's windows";
    }
    ~TStandIn()
    {
        process_.kill();
        process_.waitForFinished(plindertest::kWaitLimitMs);
    }
    QList<uint32_t> Ids;

private:
    QProcess process_;
};

void LookForTheLargestWindows()
{
    plindertest::EnsureApp();
    // A window of this program, larger than any of the stand-in's: it is no window of theirs.
    QWidget own;
    own.resize(900, 700);
    own.show();
    ASSERT_TRUE(plindertest::WaitFor([&] { return ClientList().contains(uint32_t(own.winId())); }));

    struct TCase {
        const char* what;
        QStringList sizes;
        int expected;  // index among the shown windows; -1: the first of them in the window manager's list
    };
    const TCase cases[] = {
        {"the larger second", {"300x200", "500x350"}, 1},
        {"the larger first", {"500x350", "300x200"}, 0},
        {"equal sizes", {"400x300", "400x300"}, -1},
        {"a larger hidden window", {"300x200", "-800x600"}, 0},
        {"a larger minimized window", {"300x200", "600x450/min"}, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TStandIn standIn(c.sizes);
        ASSERT_FALSE(standIn.Ids.isEmpty());
        uint32_t expected = 0;
        if (c.expected >= 0) {
            expected = standIn.Ids.value(c.expected);
        } else {
            for (const uint32_t listed : ClientList())
                if (standIn.Ids.contains(listed)) {
                    expected = listed;
                    break;
                }
        }
        ASSERT_NE(expected, 0u);
        EXPECT_EQ(FindLargestProcessWindow("window_stand_in"), expected);
        // Part of the name, in any case.
        EXPECT_EQ(FindLargestProcessWindow("Window_Stand"), expected);
    }
    EXPECT_EQ(FindLargestProcessWindow("window_stand_in"), 0u);  // the stand-in has ended
    EXPECT_EQ(FindLargestProcessWindow("no-such-program"), 0u);
    EXPECT_EQ(FindLargestProcessWindow(QString()), 0u);
}

}  // namespace

TEST(ProcessWindowsOnXDisplay, TheLargestVisibleWindowOfAProgramIsFound)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        LookForTheLargestWindows();
        return;
    }
    plindertest::EnsureApp();
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing({"openbox", "xprop"}); !why.empty())
        GTEST_SKIP() << why;
    if (!QFileInfo::exists(plindertest::kWindowStandIn))
        GTEST_SKIP() << "the stand-in program is not built";
    session.RunSelf(kChildVariable, "ProcessWindowsOnXDisplay.*", plindertest::TXvfbSession::kRunLimitMs, "openbox");
}

}  // namespace process_windows_xvfb_test
