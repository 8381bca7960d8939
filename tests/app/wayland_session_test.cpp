// The program on a Wayland display: a headless compositor (weston) of the test's own, on which
// the program starts, and on which this test program, run again on the Wayland platform, steps
// to the next picture and goes full screen and back. The reading for the X screen that a
// full-screen start begins early steps aside where Qt will take a Wayland display.
#include "app/FullScreenWindow.h"
#include "viewer/frame_support.h"
#include "app/MainWindow.h"
#include "app/StartPictureBeforeWindow.h"
#include "shell/TProgramSettings.h"
#include "viewer/ViewerFrame.h"
#include "viewer/ShownFileRecord.h"
#include "viewer/loading/StartPictureDecode.h"
#include "views/ImageView.h"

#include "support/qt_app.h"
#include "support/waits.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <functional>

namespace wayland_session_test {

using plindertest::EnsureApp;
using plindertest::WaitFor;
using plindertest::WaitInFolder;

namespace {

const char* const kChildVariable = "PLINDER_WAYLAND_CHILD";

// A headless compositor on a socket of its own in a private runtime folder, for the object's
// lifetime.
class TWeston {
public:
    TWeston()
    {
        QDir().mkpath(Runtime);
        QFile::setPermissions(Runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", Runtime);
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start("weston", {"--backend=headless-backend.so", "--socket=" + Socket, "--idle-time=0", "--width=1024",
                                 "--height=768"});
        Ready = server_.waitForStarted(plindertest::kWaitLimitMs) &&
                WaitInFolder(Runtime, [this] { return QFileInfo::exists(Runtime + "/" + Socket) || server_.state() != QProcess::Running; }) &&
                server_.state() == QProcess::Running;
    }
    ~TWeston()
    {
        server_.terminate();
        if (!server_.waitForFinished(plindertest::kWaitLimitMs))
            server_.kill();
        server_.waitForFinished(plindertest::kWaitLimitMs);
    }
    // The environment of a client of this compositor, with no X display to fall back on.
    QProcessEnvironment Client(const QString& home) const
    {
        QProcessEnvironment env = plindertest::PrivateUserEnvironment(home, Runtime);
        env.remove("DISPLAY");
        env.insert("WAYLAND_DISPLAY", Socket);
        return env;
    }
    QString Log() { return QString::fromLocal8Bit(server_.readAll()); }

    QTemporaryDir Dir;
    const QString Runtime = Dir.path() + "/run";
    const QString Socket = QStringLiteral("plinder-wayland");
    bool Ready = false;

private:
    QProcess server_;
};

QString MissingForWayland()
{
    if (QStandardPaths::findExecutable("weston").isEmpty())
        return "weston is not installed";
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so"))
        return "Qt's Wayland platform plug-in (qt6-wayland) is not installed";
    return {};
}

bool SavePicture(const QString& path, const QColor& colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path);
}

}  // namespace

TEST(WaylandSession, TheProgramStartsOnItAndTheWindowStepsAndGoesFullScreen)
{
    EnsureApp();
    if (const QString missing = MissingForWayland(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    TWeston weston;
    ASSERT_TRUE(weston.Ready) << weston.Log().toStdString();
    const QString home = weston.Dir.path() + "/home", pics = weston.Dir.path() + "/pics";
    ASSERT_TRUE(SavePicture(pics + "/a.png", Qt::red));

    // The program itself, left to choose its window system: it serves its single-instance
    // socket once it has joined the display and built its window; a session end closes it.
    QProcess program;
    QProcessEnvironment env = weston.Client(home);
    env.remove("QT_QPA_PLATFORM");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(PLINDER_BIN_DIR "/plinder"), {pics + "/a.png"});
    ASSERT_TRUE(program.waitForStarted(plindertest::kWaitLimitMs));
    const QString socket = weston.Runtime + "/KorvahlenPlinderMainForm.UnicodeClass";
    EXPECT_TRUE(WaitInFolder(weston.Runtime, [&] { return QFileInfo::exists(socket) || program.state() != QProcess::Running; }));
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(plindertest::kWaitLimitMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();

    // The window's steps and full screen, driven in a run of this program on the compositor.
    QProcess child;
    QProcessEnvironment childEnv = weston.Client(home);
    childEnv.insert("QT_QPA_PLATFORM", "wayland");
    childEnv.insert(kChildVariable, pics);
    child.setProcessEnvironment(childEnv);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WaylandSessionChild.Run"});
    ASSERT_TRUE(child.waitForFinished(plindertest::kWaitLimitMs));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[       OK ] WaylandSessionChild.Run")) << out.toStdString();
}

// The run on the compositor: pictures in the folder the parent names.
TEST(WaylandSessionChild, Run)
{
    const QString pics = qEnvironmentVariable(kChildVariable);
    if (pics.isEmpty())
        GTEST_SKIP() << "runs only as a child of the Wayland session test";
    EnsureApp();
    ASSERT_EQ(QGuiApplication::platformName(), "wayland");
    ASSERT_TRUE(SavePicture(pics + "/b.png", Qt::green));
    TMForm form;
    form.FormCreate();
    form.Settings->FirstTimeInFullScreen = false;
    form.resize(640, 480);
    form.show();
    form.LoadingTimerTimerTimer();
    ASSERT_TRUE(WaitFor([&] { return form.Viewer && form.Viewer->VaruzIr->width() > 300; }));
    TFImageViewer& v = *form.Viewer;
    v.OpenFolder(pics + "/");
    EXPECT_TRUE(frametest::WaitShown(v));
    ASSERT_TRUE(WaitFor([&] { return v.Shown().CurrentFile.endsWith("a.png"); }));

    // A step by the key.
    QTest::keyClick(v.VaruzIr, Qt::Key_Right);
    EXPECT_TRUE(WaitFor([&] { return v.Shown().CurrentFile.endsWith("b.png"); })) << v.Shown().CurrentFile.toStdString();
    EXPECT_TRUE(frametest::WaitShown(v));

    // Full screen: the compositor gives the window the whole output. Full screen runs the events
    // in a loop of its own: the look is taken from within it, and Escape then leaves it.
    bool full = false;
    QString shownThere;
    QElapsedTimer since;
    since.start();
    std::function<void()> look = [&] {
        QWindow* w = form.FullScreenWin ? form.FullScreenWin->windowHandle() : nullptr;
        full = form.InFullScreen && w && w->visibility() == QWindow::FullScreen && form.FullScreenWin->size() == QSize(1024, 768);
        if (full || since.elapsed() > plindertest::kWaitLimitMs) {
            shownThere = v.Shown().CurrentFile;
            int escape = Qt::Key_Escape;
            form.FormKeyDown(escape, Qt::NoModifier);
            return;
        }
        QTimer::singleShot(20, look);
    };
    QTimer::singleShot(0, look);
    int enter = Qt::Key_Return;
    form.FormKeyDown(enter, Qt::NoModifier);
    EXPECT_TRUE(WaitFor([&] { return !form.InFullScreen && !shownThere.isEmpty() && form.isVisible(); }));
    EXPECT_TRUE(full);
    EXPECT_TRUE(shownThere.endsWith("b.png")) << shownThere.toStdString();
    form.close();
}

// Where Qt will take a Wayland display, an X display named beside it (as a Wayland desktop
// names its X server for older programs) is not read for the full-screen start.
TEST(WaylandSession, TheEarlyReadingForTheXScreenStepsAsideForAWaylandDisplay)
{
    EnsureApp();
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    plindertest::TVirtualDisplay x;
    ASSERT_FALSE(x.Name.isEmpty());
    QTemporaryDir dir;
    const QString picture = dir.filePath("start.jpg");
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(picture, "JPEG"));
    plindertest::TEnvScope env{{"XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config"))},
                               {"XDG_DATA_HOME", QFile::encodeName(dir.filePath("data"))},
                               {"QT_QPA_PLATFORM", ""},
                               {"DISPLAY", x.Name.toUtf8()}};
    // On X alone the reading begins; with a Wayland display as well it does not.
    EXPECT_NE(StartPictureDecodeBeforeWindowSystem(picture), nullptr);
    plindertest::TEnvScope wayland{{"WAYLAND_DISPLAY", "wayland-0"}};
    EXPECT_EQ(StartPictureDecodeBeforeWindowSystem(picture), nullptr);
}

}  // namespace wayland_session_test
