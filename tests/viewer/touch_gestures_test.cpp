// Touch on the viewer: a pan pulled past the picture's edge swipes to the neighbour (and leaves
// the swipe for the loader's transition), a pinch zooms within its bounds, a tap zooms in.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

#include "frame_support.h"
#include "support/timer_hold.h"
#include "viewer/input/ViewerTouchGestures.h"

namespace touch_gestures_test {

namespace {

using namespace frametest;

class TouchOnFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(SaveSolid(dir_.path() + QString("/p%1.png").arg(i), 200, 150, colours[i], "PNG"));
        f_.resize(800, 600);
        f_.show();
        ASSERT_TRUE(f_.OpenImageFile(dir_.path() + "/p1.png"));
        EXPECT_TRUE(frametest::WaitShown(f_));
        ASSERT_EQ(f_.Shown().CurrentIndex, 1);
        vp_ = f_.VaruzIr->viewport();
        device_.reset(QTest::createTouchDevice());
        // The tests give the ticks themselves: a starved machine could run one between two
        // touch events of a drag.
        hold_.emplace({f_.Touch()->TouchPanTimer, f_.Touch()->TouchZoom_ClickTimer});
    }
    // One finger from `from` to `to` in steps of 20 pixels, then lifted.
    void Drag(QPoint from, QPoint to)
    {
        QTest::touchEvent(vp_, device_.get()).press(0, from, vp_);
        const QPoint d = to - from;
        const int steps = std::max(1, std::max(std::abs(d.x()), std::abs(d.y())) / 20);
        for (int i = 1; i <= steps; ++i)
            QTest::touchEvent(vp_, device_.get()).move(0, from + d * i / steps, vp_);
        QTest::touchEvent(vp_, device_.get()).release(0, to, vp_);
    }
    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    ScriptedFrame f_;
    QWidget* vp_ = nullptr;
    std::unique_ptr<QPointingDevice> device_;  // the test's own, given back as it ends
    std::optional<plindertest::TimerHold> hold_;
};

TEST_F(TouchOnFrame, APullPastTheEdgeSwipesToTheNeighbour)
{
    TViewerTouchGestures& t = *f_.Touch();
    const int y = vp_->height() / 2;
    // Pulled to the right: the previous picture.
    Drag(QPoint(100, y), QPoint(vp_->width() - 50, y));
    ASSERT_TRUE(t.TouchPanTimer->isActive());
    EXPECT_EQ(t.TouchPanTimer->property("Tag").toInt(), 111);
    EXPECT_EQ(t.SwipeOffsetX, -t.PanLimit());
    const int64_t before = SwipeNow();
    t.TouchPanTimerTimer();
    EXPECT_EQ(f_.Shown().CurrentIndex, 0);
    EXPECT_GE(f_.Shown().SwipeTick, before);  // the loader saw a fresh swipe
    EXPECT_EQ(t.SwipeOffsetX, 0);

    // Pulled to the left: the next one.
    Drag(QPoint(vp_->width() - 100, y), QPoint(50, y));
    EXPECT_EQ(t.TouchPanTimer->property("Tag").toInt(), 222);
    t.TouchPanTimerTimer();
    EXPECT_EQ(f_.Shown().CurrentIndex, 1);

    // A short pull is no swipe; the over-scroll springs back in 10-pixel steps.
    Drag(QPoint(300, y), QPoint(380, y));
    EXPECT_NE(t.TouchPanTimer->property("Tag").toInt(), 111);
    const int offset = t.SwipeOffsetX;
    ASSERT_LT(offset, 0);
    t.TouchPanTimerTimer();
    EXPECT_EQ(t.SwipeOffsetX, std::min(0, offset + 10));
    EXPECT_EQ(f_.Shown().CurrentIndex, 1);
}

TEST_F(TouchOnFrame, AtTheFirstPictureWithoutRepeatABackSwipeDoesNothing)
{
    f_.Settings->RepeatMode = false;
    f_.Walk().GoFirstImage();
    ASSERT_EQ(f_.Shown().CurrentIndex, 0);
    const int y = vp_->height() / 2;
    Drag(QPoint(100, y), QPoint(vp_->width() - 50, y));
    EXPECT_FALSE(f_.Touch()->CanSwipeBack);
    f_.Touch()->TouchPanTimerTimer();
    EXPECT_EQ(f_.Shown().CurrentIndex, 0);
}

TEST_F(TouchOnFrame, APinchZoomsAboutTheFingersWithinBounds)
{
    TViewerTouchGestures& t = *f_.Touch();
    const double start = f_.VaruzIr->ZoomPercent();
    const QPoint c(vp_->width() / 2, vp_->height() / 2);
    QTest::touchEvent(vp_, device_.get()).press(0, c - QPoint(50, 0), vp_).press(1, c + QPoint(50, 0), vp_);
    QTest::touchEvent(vp_, device_.get()).move(0, c - QPoint(50, 0), vp_).move(1, c + QPoint(50, 0), vp_);
    QTest::touchEvent(vp_, device_.get()).move(0, c - QPoint(60, 0), vp_).move(1, c + QPoint(60, 0), vp_);
    EXPECT_EQ(t.ZoomStartDistance, 100);
    EXPECT_NEAR(t.TouchTargetZoom, start * 1.2 * 1.1, 0.01);
    EXPECT_TRUE(t.TouchZoom_ClickTimer->isActive());
    t.TouchZoom_ClickTimerTimer();
    EXPECT_NEAR(f_.VaruzIr->ZoomPercent(), start * 1.2 * 1.1, 0.5);
    // A jump of half or more restarts the pinch from the zoom now shown.
    QTest::touchEvent(vp_, device_.get()).move(0, c - QPoint(100, 0), vp_).move(1, c + QPoint(100, 0), vp_);
    EXPECT_EQ(t.ZoomStartDistance, 200);
    EXPECT_EQ(t.TouchTargetZoom, -1);
    // Far apart: never beyond 5000 percent.
    t.Zoom(c, 210);
    t.ZoomStartZoom = 4900;
    t.Zoom(c, 400);
    EXPECT_LE(t.TouchTargetZoom, 5000);
    QTest::touchEvent(vp_, device_.get()).release(0, c, vp_).release(1, c, vp_);
}

TEST_F(TouchOnFrame, ATapOnAFittingPictureZoomsIn)
{
    const double start = f_.VaruzIr->ZoomPercent();
    const QPoint c(vp_->width() / 2, vp_->height() / 2);
    QTest::touchEvent(vp_, device_.get()).press(0, c, vp_);
    QTest::touchEvent(vp_, device_.get()).release(0, c, vp_);
    TViewerTouchGestures& t = *f_.Touch();
    ASSERT_TRUE(t.TouchZoom_ClickTimer->isActive());
    EXPECT_EQ(t.TouchZoom_ClickTimer->property("Tag").toInt(), 1);
    t.TouchZoom_ClickTimerTimer();
    EXPECT_GT(f_.VaruzIr->ZoomPercent(), start);
}

}  // namespace

}  // namespace touch_gestures_test
