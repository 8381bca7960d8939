// The magnifier's timer states: with "Magnifier + Zoom" a short click zooms at the press point
// and a hold shows the lens; the full view locks the picture's painting while it is up; the
// lens's size and outline follow the settings.
#include <gtest/gtest.h>

#include <QRegion>
#include <QTest>

#include "frame_support.h"
#include "viewer/display/Magnifier.h"
#include "viewer/display/ViewerZoom.h"

namespace magnifier_click_test {

namespace {

using namespace frametest;

// Presses and releases the left button on the view of a shown 800 x 600 frame and checks what the
// magnifier does in answer: its state, its panel, the view's zoom and the view's paint locks. Use
// picks the click function and lens size and has to run before the press, since it hands the
// settings to the magnifier. No test waits for the timer: MagnifierTimerTimer is called by hand
// and acts by the state the last press or release left. A press is paired with a release within
// the same test.
class MagnifierClicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(SaveSolid(dir_.path() + "/s.png", 200, 150, Qt::blue, "PNG"));
        f_.Settings->MagnifierZoom = 20;
        f_.Settings->MagnifierSize = 100;
        f_.Settings->BestFitWhenOpen = 1;
        f_.resize(800, 600);
        f_.show();
        ASSERT_TRUE(f_.OpenImageFile(dir_.path() + "/s.png"));
        EXPECT_TRUE(frametest::WaitShown(f_));
        // The 200 x 150 picture fits the window without shrinking, so it opens at 100, the base
        // the zoom checks compare with.
        ASSERT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 100);
    }
    void Use(int32_t function, int32_t size)
    {
        f_.Settings->MouseClick2Function = function;
        f_.Settings->MagnifierSize = size;
        f_.Magnifier()->ApplySettings(*f_.Settings);
    }
    QWidget* Vp() { return f_.VaruzIr->viewport(); }
    // Members are built in declaration order, so the application exists before the frame's
    // widgets, and the frame is destroyed before the folder holding its picture.
    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    ScriptedFrame f_;
    const QPoint centre_{400, 300};
};

TEST_F(MagnifierClicks, WithZoomAShortClickZoomsAndAHoldShowsTheLens)
{
    Use(1, 100);
    TMagnifier& m = *f_.Magnifier();
    QTest::mousePress(Vp(), Qt::LeftButton, {}, centre_);
    ASSERT_TRUE(m.MagnifierActive);
    EXPECT_FALSE(m.MagnifierImmediate);
    EXPECT_EQ(m.TimerState(), TMagnifier::kWaitLens);
    EXPECT_FALSE(m.PaintPanel()->isVisible()) << "the lens waits out a click";
    QTest::mouseRelease(Vp(), Qt::LeftButton, {}, centre_);
    EXPECT_FALSE(m.MagnifierActive);
    EXPECT_GT(f_.VaruzIr->ZoomPercent(), 100) << "a click zooms in at the press point";
    EXPECT_EQ(m.TimerState(), TMagnifier::kUnlockView);
    EXPECT_GT(f_.VaruzIr->PaintLockCount(), 0);
    // The zoom after the click leaves painting locked; this timer step lets the lock go.
    m.MagnifierTimerTimer();
    EXPECT_EQ(f_.VaruzIr->PaintLockCount(), 0);

    // The click changed the zoom, so the picture is fitted again to give the hold an exact value
    // to keep.
    f_.Zoom().ApplyBestFit();
    const double fit = f_.VaruzIr->ZoomPercent();
    QTest::mousePress(Vp(), Qt::LeftButton, {}, centre_);
    m.MagnifierTimerTimer();  // the button was held past the click
    EXPECT_TRUE(m.PaintPanel()->isVisible());
    QTest::mouseRelease(Vp(), Qt::LeftButton, {}, centre_);
    EXPECT_FALSE(m.PaintPanel()->isVisible());
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), fit) << "a hold is no click";
}

TEST_F(MagnifierClicks, TheMagnifierAloneNeverZooms)
{
    Use(0, 100);
    TMagnifier& m = *f_.Magnifier();
    QTest::mousePress(Vp(), Qt::LeftButton, {}, centre_);
    EXPECT_TRUE(m.MagnifierImmediate);
    EXPECT_TRUE(m.PaintPanel()->isVisible());
    EXPECT_FALSE(m.TimerRunning());
    QTest::mouseRelease(Vp(), Qt::LeftButton, {}, centre_);
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 100);
}

TEST_F(MagnifierClicks, TheFullViewHoldsThePicturesPaintingUntilItEnds)
{
    // Size 0 selects the full view, where the panel covers the whole viewport instead of a square
    // around the pointer.
    Use(0, 0);
    TMagnifier& m = *f_.Magnifier();
    QTest::mousePress(Vp(), Qt::LeftButton, {}, centre_);
    EXPECT_EQ(m.PaintPanel()->geometry(), Vp()->rect());
    EXPECT_TRUE(m.MagnifierViewLocked);
    EXPECT_GT(f_.VaruzIr->PaintLockCount(), 0);
    EXPECT_EQ(m.MagnifierSnapshot.size(), Vp()->size());
    QTest::mouseRelease(Vp(), Qt::LeftButton, {}, centre_);
    EXPECT_FALSE(m.MagnifierViewLocked);
    EXPECT_EQ(f_.VaruzIr->PaintLockCount(), 0);
    EXPECT_TRUE(m.MagnifierSnapshot.isNull());
    EXPECT_TRUE(f_.VaruzIr->UseRenderCache);
}

TEST_F(MagnifierClicks, TheLensOutlineFollowsTheShape)
{
    struct Case {
        int32_t shape;
        bool cornerIn, centreIn;
    };
    const Case cases[] = {{0, true, true}, {1, false, true}, {2, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        // Set before Use, whose ApplySettings call passes the shape on.
        f_.Settings->MagnifierShape = c.shape;
        Use(0, 200);
        QTest::mousePress(Vp(), Qt::LeftButton, {}, centre_);
        QWidget* lens = f_.Magnifier()->PaintPanel();
        EXPECT_EQ(lens->size(), QSize(200, 200));
        // A 200-pixel lens around x = 400 covers 300 to 499, and QRect::center rounds 399.5 down
        // to 399, hence the one pixel less.
        EXPECT_EQ(lens->geometry().center(), centre_ - QPoint(1, 1));
        // A widget with no mask reports an empty region, which would contain no point, so its full
        // rectangle is used.
        const QRegion mask = lens->mask().isEmpty() ? QRegion(lens->rect()) : lens->mask();
        EXPECT_EQ(mask.contains(QPoint(0, 0)), c.cornerIn);
        EXPECT_EQ(mask.contains(QPoint(100, 100)), c.centreIn);
        QTest::mouseRelease(Vp(), Qt::LeftButton, {}, centre_);
    }
}

TEST_F(MagnifierClicks, APressInTheNavigationStripIsNotMagnified)
{
    Use(0, 100);
    f_.Settings->BottomForNextPrev = true;
    QTest::mousePress(Vp(), Qt::LeftButton, {}, QPoint(400, Vp()->height() - 5));
    EXPECT_FALSE(f_.Magnifier()->MagnifierActive);
    QTest::mouseRelease(Vp(), Qt::LeftButton, {}, QPoint(400, Vp()->height() - 5));
}

}  // namespace

// A short click the lens does not take (the magnifier off) brings an enlarged small picture back
// to its own size a moment later.
TEST_F(MagnifierClicks, AClickTheLensDidNotTakeFitsThePictureBack)
{
    Use(1, 100);
    TMagnifier& m = *f_.Magnifier();
    m.Enabled = false;
    // At 300 the picture is 600 x 450.
    f_.VaruzIr->SetZoom(300);
    QTest::mouseClick(Vp(), Qt::LeftButton, {}, centre_);
    EXPECT_FALSE(m.MagnifierActive);
    // Asserted, because the timer call below does something else in another state.
    ASSERT_EQ(m.TimerState(), TMagnifier::kFitAfterClick);
    m.MagnifierTimerTimer();
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 100);
}

}  // namespace magnifier_click_test
