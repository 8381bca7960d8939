// A swipe to the next picture on a virtual X display: what reaches the screen half way through
// the transition is neither picture, and the new picture once it has ended. The test runs itself
// again on a virtual display on the X platform; the engine's clock is held by the test, so the
// screenshots are taken at known points of the transition.
#include <gtest/gtest.h>

#include <QTest>

#include "frame_support.h"
#include "support/wait_limit.h"
#include "support/xvfb_session.h"
#include "views/TransitionEngine.h"

namespace frame_transition_xvfb_test {

using namespace frametest;
using plindertest::ScreenPixel;

namespace {

constexpr const char* kChildVariable = "PLINDER_SWIPE_ON_SCREEN";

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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, plindertest::kWaitLimitMs));
    ASSERT_TRUE(f.OpenFolder(dir.path()));
    EXPECT_TRUE(frametest::WaitShown(f));
    f.VaruzIr->viewport()->repaint();
    const QPoint centre = f.VaruzIr->viewport()->mapToGlobal(f.VaruzIr->viewport()->rect().center());
    ASSERT_EQ(ScreenPixel(centre), qRgb(255, 0, 0));

    TIETransitionEffects* engine = f.VaruzIr->TransitionEngine();
    int64_t now = 0;
    engine->Clock = [&now] { return now; };
    f.Walk().NoteSwipe(false);
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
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
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    session.RunSelf(kChildVariable, "FrameSwipeOnXDisplay.ScreenShowsTheStepsOfTheTransition");
}

}  // namespace frame_transition_xvfb_test
