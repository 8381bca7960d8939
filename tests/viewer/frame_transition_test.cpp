// The frame finishes a touch swipe with the transition its setting asks for: the view's engine
// holds the old picture as its start and the new one as its end, runs for the setting's time and
// gives the window back when the clock has passed it.
#include <gtest/gtest.h>

#include <QDir>

#include "frame_support.h"
#include "views/TransitionEngine.h"
#include "viewer/display/ViewerZoom.h"

namespace frame_transition_test {

using namespace frametest;

namespace {

class FrameSwipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(SaveSolid(dir_.path() + "/a.png", 300, 200, Qt::red, "PNG"));
        ASSERT_TRUE(SaveSolid(dir_.path() + "/b.png", 300, 200, Qt::green, "PNG"));
        f_.Settings->RepeatMode = false;
        f_.resize(800, 600);
        f_.show();
        ASSERT_TRUE(f_.OpenFolder(dir_.path()));
        EXPECT_TRUE(frametest::WaitShown(f_));
        QCoreApplication::processEvents();
    }

    QRgb Centre(const QImage& frame) const { return frame.pixel(frame.width() / 2, frame.height() / 2); }

    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    ScriptedFrame f_;
};

}  // namespace

TEST_F(FrameSwipe, SettingChoosesTheTransition)
{
    struct Case {
        int32_t touchEffect;
        bool back;
        int64_t age;  // milliseconds since the swipe
        TIETransitionType effect;  // iettNone: no transition
        int32_t duration;
    };
    const int32_t w = f_.Zoom().ViewAreaWidth();
    const Case cases[] = {
        {1, false, 0, iettCrossDissolve, 100},
        {2, false, 0, iettMoveRightLeft1, std::max(std::min(int32_t(std::nearbyint(w * 400.0 / 1600)), 400), 150)},
        {3, true, 0, iettMoveLeftRight1, std::max(std::min(int32_t(std::nearbyint(w * 200.0 / 1600)), 200), 100)},
        {0, false, 0, iettNone, 0},     // the setting is off
        {1, false, 1500, iettNone, 0},  // the swipe is too old
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.touchEffect);
        f_.Settings->TouchEffect = c.touchEffect;
        if (c.back)
            f_.GoNextImage(false);
        EXPECT_TRUE(frametest::WaitShown(f_));
        TIETransitionEffects* engine = f_.VaruzIr->TransitionEngine();
        f_.VaruzIr->StopTransition();
        int64_t now = 0;
        engine->Clock = [&now] { return now; };
        const QRgb oldColour = qRgb(c.back ? 0 : 255, c.back ? 255 : 0, 0) | 0xFF000000u;
        f_.Walk().NoteSwipe(c.back, SwipeNow() - c.age);
        if (c.back)
            f_.GoPreviousImage(false);
        else
            f_.GoNextImage(false);
        EXPECT_TRUE(frametest::WaitShown(f_));
        EXPECT_EQ(f_.Shown().SwipeDirection, 0);
        ASSERT_EQ(f_.VaruzIr->IsTransitionRunning(), c.effect != iettNone);
        if (c.effect != iettNone) {
            EXPECT_EQ(engine->EffectType, c.effect);
            EXPECT_EQ(engine->Duration, c.duration);
            EXPECT_EQ(Centre(engine->StartFrame), oldColour);
            EXPECT_NE(Centre(engine->EndFrame), oldColour);
            EXPECT_GT(f_.VaruzIr->PaintLockCount(), 0);
            engine->TimerStep();
            now = c.duration;
            engine->TimerStep();
            EXPECT_FALSE(f_.VaruzIr->IsTransitionRunning());
        }
        EXPECT_EQ(f_.VaruzIr->PaintLockCount(), 0);
        engine->Clock = nullptr;
        if (!c.back)
            f_.GoPreviousImage(false);
        EXPECT_TRUE(frametest::WaitShown(f_));
    }
}

}  // namespace frame_transition_test
