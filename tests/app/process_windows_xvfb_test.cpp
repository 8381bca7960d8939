// The largest window of another program, looked for on a virtual display under openbox, as a
// user's desktop has it, and with no window manager at all: a stand-in program shows windows of
// sizes the test chooses, and the search finds the largest of those shown (or minimized), the
// highest in the stacking order among equal ones, never a hidden one nor a window of another
// program. A program that runs under another name than its desktop entry's is found by the
// entry's window class, or through the launcher that started it. The window manager's lists and
// the stacking order are read with xprop and xwininfo, the windows' ids from the stand-in itself.
// The test runs itself again on the display.
#include "shell/DesktopEntries.h"
#include "shell/ProcessWindows.h"

#include "support/qt_app.h"
#include "support/waits.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <csignal>

namespace process_windows_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_PROCESS_WINDOWS_CHILD";

bool UnderWindowManager()
{
    return !qEnvironmentVariableIsEmpty("WINDOW_MANAGER");
}

QList<uint32_t> ClientList()
{
    return plindertest::RootWindowIds("_NET_CLIENT_LIST");
}

// Returns once the windows are where the search looks for them: the window manager lists them.
// With none, a window is on the root as soon as it is shown.
bool Listed(const QList<uint32_t>& ids)
{
    return !UnderWindowManager() || plindertest::WaitFor([&] {
        const QList<uint32_t> listed = ClientList();
        return std::all_of(ids.begin(), ids.end(), [&](uint32_t i) { return listed.contains(i); });
    });
}

// Which of the windows is the highest in the stacking order: the last of the window manager's
// stacking list, or with none, the first of the root's children as xwininfo lists them.
uint32_t HighestOf(const QList<uint32_t>& ids)
{
    QList<uint32_t> topFirst;
    if (UnderWindowManager()) {
        topFirst = plindertest::RootWindowIds("_NET_CLIENT_LIST_STACKING");
        std::reverse(topFirst.begin(), topFirst.end());
    } else {
        QProcess xwininfo;
        xwininfo.start("xwininfo", {"-root", "-children"});
        xwininfo.waitForFinished(plindertest::kWaitLimitMs);
        const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-fA-F]+) "), QRegularExpression::MultilineOption);
        const QString children = QString::fromLatin1(xwininfo.readAllStandardOutput());
        for (const QRegularExpressionMatch& m : child.globalMatch(children))
            topFirst << m.captured(1).toUInt(nullptr, 16);
    }
    for (const uint32_t w : topFirst)
        if (ids.contains(w))
            return w;
    return 0;
}

// Raises a window as the user would: by choosing it under a window manager, directly with none.
void Raise(uint32_t window, const QList<uint32_t>& among)
{
    QProcess xdotool;
    xdotool.start("xdotool", {UnderWindowManager() ? "windowactivate" : "windowraise", QString::number(window)});
    EXPECT_TRUE(xdotool.waitForFinished(plindertest::kWaitLimitMs));
    EXPECT_TRUE(plindertest::WaitFor([&] { return HighestOf(among) == window; }))
        << "window " << window << " never came up";
}

// Whether a process runs: it is there and has not ended (a process that ended stays until its
// parent, perhaps not this one, has seen it end).
bool Running(qint64 processId)
{
    const QByteArray stat = plindertest::ReadAll(QStringLiteral("/proc/%1/stat").arg(processId));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z" && stat.mid(close + 2, 1) != "X";
}

// The stand-in program with windows of the given sizes, run through launcher (a command before
// it) when one is given; the ids of those shown, in the order given, once they are listed.
class TStandIn {
public:
    explicit TStandIn(const QStringList& args, const QStringList& launcher = {})
    {
        const QStringList command = launcher + QStringList{plindertest::kWindowStandIn} + args;
        process_.start(command.first(), command.mid(1));
        int shown = 0;
        for (const QString& s : args)
            shown += s.startsWith('-') ? 0 : 1;
        EXPECT_TRUE(plindertest::WaitFor([&] {
            while (process_.canReadLine())
                Ids << process_.readLine().split(' ').value(0).toUInt();
            return Ids.size() == shown;
        })) << "the stand-in showed " << Ids.size() << " windows";
        EXPECT_TRUE(Listed(Ids)) << "the window manager never listed the stand-in's windows";
    }
    ~TStandIn()
    {
        // Asked, not killed: a starter hands the request on to the stand-in it runs.
        process_.terminate();
        if (!process_.waitForFinished(plindertest::kWaitLimitMs))
            process_.kill();
        process_.waitForFinished(plindertest::kWaitLimitMs);
    }
    QList<uint32_t> Ids;

private:
    QProcess process_;
};

void LookForTheLargestWindows()
{
    struct TCase {
        const char* what;
        QStringList sizes;
        int expected;  // index among the shown windows
    };
    const TCase cases[] = {
        {"the larger second", {"300x200", "500x350"}, 1},
        {"the larger first", {"500x350", "300x200"}, 0},
        {"a larger hidden window", {"300x200", "-800x600"}, 0},
        {"a larger minimized window", {"300x200", "600x450/min"}, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TStandIn standIn(c.sizes);
        ASSERT_GT(standIn.Ids.size(), c.expected);
        EXPECT_EQ(FindLargestProcessWindow("window_stand_in"), standIn.Ids[c.expected]);
        // Part of the name, in any case.
        EXPECT_EQ(FindLargestProcessWindow("Window_Stand"), standIn.Ids[c.expected]);
    }
    {
        SCOPED_TRACE("equal sizes");
        TStandIn standIn({"400x300", "400x300"});
        ASSERT_EQ(standIn.Ids.size(), 2);
        // Each in turn on top, the first shown last: neither the order of showing nor the window
        // manager's list decides.
        for (const uint32_t top : {standIn.Ids[1], standIn.Ids[0]}) {
            Raise(top, standIn.Ids);
            EXPECT_EQ(FindLargestProcessWindow("window_stand_in"), top);
        }
    }
}

// Desktop entries whose program runs under another name: the class the entry gives, a launcher
// script that starts the program and waits for it or becomes it, a starter program of another
// name that runs it as its child.
void LookForTheWindowsOfLaunchedPrograms()
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString entry = dir.filePath("globe.desktop");
    const QByteArray entryHead = "[Desktop Entry]\nType=Application\nName=Globe\n";
    const QString placemark = dir.filePath("here.kml");
    plindertest::WriteFile(placemark, "<kml/>");

    {
        SCOPED_TRACE("the entry's window class");
        TStandIn classed({"--wm-class=plinder-globe,PlinderGlobe", "300x200"});
        TStandIn other({"500x350"});  // larger, of another class
        ASSERT_EQ(classed.Ids.size(), 1);
        const struct {
            const char* wmClass;
            uint32_t expected;
        } classes[] = {{"PlinderGlobe", classed.Ids[0]}, {"plinder-globe", classed.Ids[0]}, {"Plinder", 0}};
        for (const auto& c : classes) {
            SCOPED_TRACE(c.wmClass);
            plindertest::WriteFile(entry, entryHead + "Exec=no-such-program %f\nStartupWMClass=" + c.wmClass + "\n");
            const TProgramWindowKeys keys{"no-such-program", DesktopEntryWindowClass(entry), {}};
            EXPECT_EQ(FindLargestProcessWindow(keys), c.expected);
        }
    }

    const QString script = dir.filePath("globe-launcher"), ids = dir.filePath("ids"), pid = dir.filePath("pid");
    const QByteArray standIn = "'" + plindertest::kWindowStandIn.toUtf8() + "' 500x350 >'" + ids.toUtf8() + "'";
    const struct {
        const char* what;
        QByteArray body;
    } launchers[] = {
        {"a launcher script that waits for its program", standIn + " &\necho $! >'" + pid.toUtf8() + "'\nwait\n"},
        {"a launcher script that becomes its program", "echo $$ >'" + pid.toUtf8() + "'\nexec " + standIn + "\n"},
    };
    for (const auto& l : launchers) {
        SCOPED_TRACE(l.what);
        QFile::remove(ids);
        plindertest::WriteFile(script, "#!/bin/sh\n" + l.body);
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        plindertest::WriteFile(entry, entryHead + "Exec=" + script.toUtf8() + " %f\n");
        QFile::remove(pid);
        // The stand-in is ended whatever happens here.
        struct TEnd {
            QString pid;
            ~TEnd()
            {
                plindertest::WaitFor([&] { return plindertest::ReadAll(pid).endsWith('\n'); });
                const qint64 p = plindertest::ReadAll(pid).trimmed().toLongLong();
                if (p > 1 && ::kill(pid_t(p), SIGTERM) == 0)
                    plindertest::WaitFor([&] { return !Running(p); });
            }
        } end{pid};
        qint64 started = 0;
        ASSERT_TRUE(StartDesktopEntry(entry, {placemark}, &started));
        const TProcessStamp stamp = StampOfProcess(started);
        uint32_t window = 0;
        ASSERT_TRUE(plindertest::WaitFor([&] {
            window = plindertest::ReadAll(ids).split(' ').value(0).toUInt();
            return window != 0;
        })) << "the launched stand-in showed no window";
        ASSERT_TRUE(Listed({window}));
        const TProgramWindowKeys keys{QFileInfo(DesktopEntryProgram(entry)).fileName(),
                                      DesktopEntryWindowClass(entry), {stamp}};
        EXPECT_EQ(keys.ExeName, "globe-launcher");
        EXPECT_EQ(FindLargestProcessWindow(keys), window);
        // A process that took the id of the one started after it ended is another program.
        const TProgramWindowKeys reused{keys.ExeName, {}, {{stamp.Id, stamp.StartTime + 1}}};
        EXPECT_EQ(FindLargestProcessWindow(reused), 0u);
    }

    {
        SCOPED_TRACE("a starter program of another name");
        TStandIn started({"300x200"}, {"timeout", "600"});
        ASSERT_EQ(started.Ids.size(), 1);
        EXPECT_EQ(FindLargestProcessWindow("timeout"), started.Ids[0]);
    }
}

void LookForWindows()
{
    plindertest::EnsureApp();
    // A window of this program, larger than any of the stand-in's: it is no window of theirs.
    QWidget own;
    own.resize(900, 700);
    own.show();
    ASSERT_TRUE(plindertest::WaitFor([&] { return own.windowHandle() && own.windowHandle()->isExposed(); }));
    ASSERT_TRUE(Listed({uint32_t(own.winId())}));

    LookForTheLargestWindows();
    LookForTheWindowsOfLaunchedPrograms();

    EXPECT_EQ(FindLargestProcessWindow("window_stand_in"), 0u);  // the stand-ins have ended
    EXPECT_EQ(FindLargestProcessWindow("no-such-program"), 0u);
    EXPECT_EQ(FindLargestProcessWindow(QString()), 0u);
}

}  // namespace

TEST(ProcessWindowsOnXDisplay, TheLargestVisibleWindowOfAProgramIsFound)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        LookForWindows();
        return;
    }
    plindertest::EnsureApp();
    if (!QFileInfo::exists(plindertest::kWindowStandIn))
        GTEST_SKIP() << "the stand-in program is not built";
    for (const QString windowManager : {"openbox", ""}) {
        SCOPED_TRACE(windowManager.isEmpty() ? "no window manager" : windowManager.toStdString());
        plindertest::TXvfbSession session;
        const std::string why = session.Missing({"openbox", "xprop", "xwininfo", "xdotool", "timeout"});
        if (!why.empty())
            GTEST_SKIP() << why;
        session.RunSelf(kChildVariable, "ProcessWindowsOnXDisplay.*", plindertest::TXvfbSession::kRunLimitMs,
                        windowManager);
    }
}

}  // namespace process_windows_xvfb_test
