// The screen-saver request over a real session bus: a private bus daemon, and on it a stand-in
// for the desktop's screen-saver service that records what it is asked.
#include "viewer/slideshow/ScreenSaverInhibitor.h"

#include "support/qt_app.h"
#include "support/session_bus.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>

namespace screen_saver_inhibitor_test {

using plindertest::EnsureApp;

namespace {

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList Calls() const
    {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        QMutexLocker lock(&mutex_);
        calls_ << QStringLiteral("Inhibit %1 %2").arg(application, reason);
        return 77;
    }
    void UnInhibit(uint cookie)
    {
        QMutexLocker lock(&mutex_);
        calls_ << QStringLiteral("UnInhibit %1").arg(cookie);
    }

private:
    mutable QMutex mutex_;
    QStringList calls_;
};

// Runs the child test below in a new run of this program, on the bus at address. A process
// reads the session bus's address once, at its first use of the bus: only a new one follows
// the environment, as the program does when a desktop starts it.
void RunChild(const char* mode, const QString& address)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PLINDER_SCREENSAVER_CHILD", mode);
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ScreenSaverInhibitorChild.Run"});
    ASSERT_TRUE(child.waitForFinished(plindertest::kWaitLimitMs)) << mode;
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << mode << "\n" << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << mode << "\n" << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[       OK ] ScreenSaverInhibitorChild.Run"))) << mode << "\n"
                                                                                            << out.toStdString();
}

// A child run of this program, on the bus its environment names.
TEST(ScreenSaverInhibitorChild, Run)
{
    const QByteArray mode = qgetenv("PLINDER_SCREENSAVER_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as a child of the session bus test";
    EnsureApp();
    if (mode == "absent") {
        // Without the service on the bus nothing is held and nothing fails.
        TScreenSaverInhibitor none;
        EXPECT_FALSE(none.Inhibit(QStringLiteral("Slide show")));
        EXPECT_FALSE(none.Active());
        return;
    }
    TScreenSaverInhibitor keepAwake;
    EXPECT_TRUE(keepAwake.Inhibit(QStringLiteral("Slide show")));
    EXPECT_TRUE(keepAwake.Active());
    EXPECT_TRUE(keepAwake.Inhibit(QStringLiteral("again")));  // held already: not asked twice
    keepAwake.Release();
    EXPECT_FALSE(keepAwake.Active());
    keepAwake.Release();
    ASSERT_TRUE(keepAwake.Inhibit(QStringLiteral("Slide show")));
}  // given back when it goes away

TEST(ScreenSaverInhibitor, AsksTheSessionBusServiceAndGivesItsCookieBack)
{
    EnsureApp();
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    QProcess daemon;
    const QString address = plindertest::StartPrivateSessionBus(daemon);
    ASSERT_FALSE(address.isEmpty());

    RunChild("absent", address);

    QStringList calls;
    {
        plindertest::TBusStandIn<FakeScreenSaver> service(address, QStringLiteral("fake-screensaver-%1").arg(daemon.processId()),
                                                          QStringLiteral("org.freedesktop.ScreenSaver"),
                                                          QStringLiteral("/org/freedesktop/ScreenSaver"));
        ASSERT_TRUE(service.Register());
        RunChild("present", address);
        calls = service.Object().Calls();
    }
    ASSERT_EQ(calls.size(), 4) << calls.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("Inhibit ")) && calls[0].endsWith(QStringLiteral(" Slide show")));
    EXPECT_EQ(calls[1], QStringLiteral("UnInhibit 77"));
    EXPECT_EQ(calls[3], QStringLiteral("UnInhibit 77"));

    daemon.kill();
    daemon.waitForFinished(plindertest::kWaitLimitMs);
}

}  // namespace

}  // namespace screen_saver_inhibitor_test

#include "screen_saver_inhibitor_test.moc"
