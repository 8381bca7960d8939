// The screen-saver request over a real session bus: a private bus daemon, and on it a stand-in
// for the desktop's screen-saver service that records what it is asked.
#include "viewer/ScreenSaverInhibitor.h"

#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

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

// The service answers from a thread of its own: the request blocks the thread that makes it.
TEST(ScreenSaverInhibitor, AsksTheSessionBusServiceAndGivesItsCookieBack)
{
    EnsureApp();
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForStarted(10000));
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    // The program finds the session bus through the environment, as under a desktop.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    {
        // Without the service on the bus nothing is held and nothing fails.
        TScreenSaverInhibitor none;
        EXPECT_FALSE(none.Inhibit(QStringLiteral("Slide show")));
        EXPECT_FALSE(none.Active());
    }

    QThread serviceThread;
    serviceThread.start();
    FakeScreenSaver fake;  // destroyed after its thread has stopped
    fake.moveToThread(&serviceThread);
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("fake-screensaver"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

    {
        TScreenSaverInhibitor keepAwake;
        EXPECT_TRUE(keepAwake.Inhibit(QStringLiteral("Slide show")));
        EXPECT_TRUE(keepAwake.Active());
        EXPECT_TRUE(keepAwake.Inhibit(QStringLiteral("again")));  // held already: not asked twice
        keepAwake.Release();
        EXPECT_FALSE(keepAwake.Active());
        keepAwake.Release();
        ASSERT_TRUE(keepAwake.Inhibit(QStringLiteral("Slide show")));
    }  // given back when it goes away

    const QStringList calls = fake.Calls();
    ASSERT_EQ(calls.size(), 4) << calls.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("Inhibit ")) && calls[0].endsWith(QStringLiteral(" Slide show")));
    EXPECT_EQ(calls[1], QStringLiteral("UnInhibit 77"));
    EXPECT_EQ(calls[3], QStringLiteral("UnInhibit 77"));

    service.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    service.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-screensaver"));
    serviceThread.quit();
    serviceThread.wait();
    daemon.kill();
    daemon.waitForFinished(5000);
}

}  // namespace

}  // namespace screen_saver_inhibitor_test

#include "screen_saver_inhibitor_test.moc"
