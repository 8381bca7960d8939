// A swipe to the next picture on a virtual X display: what reaches the screen half way through
// the transition is neither picture, and the new picture once it has ended. The test runs itself
// again under xvfb-run on the X platform; the engine's clock is held by the test, so the
// screenshots are taken at known points of the transition.
#include <gtest/gtest.h>

#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>

#include "frame_support.h"
#include "views/TransitionEngine.h"

using namespace frametest;

namespace {

constexpr const char* kChildVariable = "PLINDER_SWIPE_ON_SCREEN";

QRgb ScreenPixel(const QPoint& global)
{
    QCoreApplication::processEvents();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
    return shot.isNull() ? 0 : shot.pixel(0, 0);
}

void SwipeOnScreen()
{
    EnsureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(SaveSolid(dir.path() + "/a.png", 600, 400, Qt::red, "PNG"));
    ASSERT_TRUE(SaveSolid(dir.path() + "/b.png", 600, 400, Qt::green, "PNG"));
    ScriptedFrame f;
    f.Settings->TouchEffect = 1;  // the cross fade
    f.setGeometry(0, 0, 800, 600);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(f.OpenFolder(dir.path()));
    f.VaruzIr->viewport()->repaint();
    const QPoint centre = f.VaruzIr->viewport()->mapToGlobal(f.VaruzIr->viewport()->rect().center());
    ASSERT_EQ(ScreenPixel(centre), qRgb(255, 0, 0));

    TIETransitionEffects* engine = f.VaruzIr->TransitionEngine();
    int64_t now = 0;
    engine->Clock = [&now] { return now; };
    f.SwipeDirection = 2;
    f.SwipeTick = TFImageViewer::SwipeNow();
    f.GoNextImage(false);
    ASSERT_TRUE(f.VaruzIr->IsTransitionRunning());
    engine->TimerStep();
    EXPECT_EQ(ScreenPixel(centre), qRgb(255, 0, 0));  // the old picture stays until the fade starts
    now = 50;
    engine->TimerStep();
    engine->TimerStep();
    const QRgb middle = ScreenPixel(centre);
    EXPECT_GT(qRed(middle), 20);
    EXPECT_LT(qRed(middle), 235);
    EXPECT_GT(qGreen(middle), 20);
    EXPECT_LT(qGreen(middle), 235);
    now = 100;
    engine->TimerStep();
    EXPECT_FALSE(f.VaruzIr->IsTransitionRunning());
    f.VaruzIr->viewport()->repaint();
    EXPECT_EQ(ScreenPixel(centre), qRgb(0, 255, 0));
}

}  // namespace

TEST(FrameSwipeOnXDisplay, ScreenShowsTheStepsOfTheTransition)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        SwipeOnScreen();
        return;
    }
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir().mkpath(home.path() + "/run"));
    QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(kChildVariable, "1");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());
    p.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", self,
                         "--gtest_filter=FrameSwipeOnXDisplay.ScreenShowsTheStepsOfTheTransition"});
    ASSERT_TRUE(p.waitForFinished(120000)) << "the run did not end";
    const QString log = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
}
