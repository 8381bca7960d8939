// The mouse buttons over the picture by the click setting: steps on the press by the button or
// by the half, clicks that step or return to best fit on a zoomed picture, the bottom click
// zone, the right-click menu, the side buttons and the double click on an empty view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QDir>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <memory>

#include "dialogs/PictureOpenDialog.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "viewer/display/ViewerZoom.h"
#include "viewer/input/ViewerCursors.h"
#include "viewer/commands/ViewerMenuStates.h"

namespace frame_mouse_test {

using namespace frametest;

namespace {

class MouseFrame : public ScriptedFrame {
public:
    int Popups = 0;
    int Dialogs = 0;
    void ShowImagePopupMenu(const QPoint&) override { ++Popups; }

protected:
    bool ExecuteOwnedDialog(TOpenVaruzIrDialog&) override
    {
        ++Dialogs;
        return false;
    }
};

class FrameMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        // Larger than the view: the opening fit is a reduction, 100 % does not fit.
        for (const char* name : {"a.png", "b.png", "c.png"})
            ASSERT_TRUE(SaveSolid(d_ + name, 1200, 900, Qt::green, "PNG"));
        f_.Settings->RepeatMode = false;
        f_.Settings->BestFitWhenOpen = 1;
        f_.Settings->BottomForNextPrev = false;
        f_.resize(400, 300);
        f_.show();
        ASSERT_TRUE(f_.OpenFolder(d_));
        EXPECT_TRUE(frametest::WaitShown(f_));
    }
    QWidget* Vp() { return f_.VaruzIr->viewport(); }
    // A double click ended by its release, as the window system ends it: QTest's alone leaves
    // the button held in every later test's clicks.
    static void DoubleClick(QWidget* w, const QPoint& at)
    {
        QTest::mouseDClick(w, Qt::LeftButton, {}, at);
        QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    }
    bool Fits() { return f_.Zoom().ComputeFitZoomAlways(f_.VaruzIr) + 0.00001 >= f_.VaruzIr->ZoomPercent(); }
    // Shows entry 1 fitted, with the settings for a case.
    void Prepare(int mode, bool bottom, int bestFit, bool zoomed)
    {
        f_.Settings->MouseClick2Function = mode;
        f_.Settings->BottomForNextPrev = bottom;
        f_.Settings->BestFitWhenOpen = bestFit;
        f_.Walk().GoToImage(1);
        EXPECT_TRUE(frametest::WaitShown(f_));
        f_.Zoom().ApplyBestFit();
        if (zoomed)
            f_.VaruzIr->SetZoom(100);
    }

    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    QString d_;
    MouseFrame f_;
};

}  // namespace

TEST_F(FrameMouse, ClicksStepByTheSetting)
{
    const QPoint leftHalf(60, 120), rightHalf(340, 120), leftBottom(60, 290), rightBottom(340, 290);
    struct Case {
        const char* Name;
        int Mode;
        bool Bottom;
        Qt::MouseButton Button;
        Qt::KeyboardModifiers Keys;
        QPoint At;
        int IndexAfterPress, IndexAfterRelease;
    };
    const Case cases[] = {
        {"mode 2, left half, steps on the press", 2, false, Qt::LeftButton, {}, leftHalf, 0, 0},
        {"mode 2, right half", 2, false, Qt::LeftButton, {}, rightHalf, 2, 2},
        {"mode 2, right button does not step (it opens the menu)", 2, false, Qt::RightButton, {}, rightHalf, 1, 1},
        {"mode 3, left is next", 3, false, Qt::LeftButton, {}, leftHalf, 2, 2},
        {"mode 3, right is previous", 3, false, Qt::RightButton, {}, rightHalf, 0, 0},
        {"mode 4, right is next", 4, false, Qt::RightButton, {}, leftHalf, 2, 2},
        {"mode 4, left is previous", 4, false, Qt::LeftButton, {}, rightHalf, 0, 0},
        {"mode 5 does nothing", 5, false, Qt::LeftButton, {}, rightHalf, 1, 1},
        {"mode 5, bottom zone", 5, true, Qt::LeftButton, {}, rightBottom, 2, 2},
        {"mode 0, bottom zone, left half", 0, true, Qt::LeftButton, {}, leftBottom, 0, 0},
        {"mode 0, bottom zone switched off", 0, false, Qt::LeftButton, {}, rightBottom, 1, 1},
        {"mode 1, middle of the picture", 1, true, Qt::LeftButton, {}, rightHalf, 1, 1},
        // With a modifier the press selects; a still click in the bottom zone works as the button.
        {"mode 0, Ctrl, bottom zone", 0, true, Qt::LeftButton, Qt::ControlModifier, rightBottom, 1, 2},
        {"mode 2, Shift: no step by the half", 2, false, Qt::LeftButton, Qt::ShiftModifier, leftHalf, 1, 1},
        {"mode 3, Shift does not step", 3, false, Qt::LeftButton, Qt::ShiftModifier, leftHalf, 1, 1},
    };
    for (const Case& c : cases) {
        Prepare(c.Mode, c.Bottom, 1, false);
        ASSERT_TRUE(Fits()) << c.Name;
        // The key table switches the mouse mode when the key goes down.
        if (c.Keys != Qt::NoModifier)
            f_.Cursors().ModeKeyDown(c.Keys == Qt::ControlModifier);
        QTest::mousePress(Vp(), c.Button, c.Keys, c.At);
        EXPECT_EQ(f_.Shown().CurrentIndex, c.IndexAfterPress) << c.Name;
        QTest::mouseRelease(Vp(), c.Button, c.Keys, c.At);
        EXPECT_EQ(f_.Shown().CurrentIndex, c.IndexAfterRelease) << c.Name;
        EXPECT_FALSE(f_.Shown().ViewBusy) << c.Name;
        if (c.Keys != Qt::NoModifier)
            f_.Cursors().ModeKeyUp();
    }
    EXPECT_EQ(f_.Popups, 1);
}

TEST_F(FrameMouse, OnAZoomedPictureThePressDragsAndAStillClickStepsOrFits)
{
    const QPoint leftHalf(60, 120), rightHalf(340, 120);
    struct Case {
        const char* Name;
        int Mode, BestFit;
        Qt::MouseButton Button;
        QPoint At;
        int Index;
        bool FitAfter;
    };
    const Case cases[] = {
        {"mode 2 goes back through Previous", 2, 0, Qt::LeftButton, leftHalf, 0, false},
        {"mode 2 goes on through Next", 2, 0, Qt::LeftButton, rightHalf, 2, false},
        {"mode 2 with best fit returns to the fit", 2, 1, Qt::LeftButton, leftHalf, 1, true},
        {"mode 3 left steps on", 3, 0, Qt::LeftButton, leftHalf, 2, false},
        {"mode 3 right steps back", 3, 0, Qt::RightButton, leftHalf, 0, false},
        {"mode 4 with best fit returns to the fit", 4, 2, Qt::RightButton, leftHalf, 1, true},
    };
    for (const Case& c : cases) {
        Prepare(c.Mode, false, c.BestFit, true);
        ASSERT_FALSE(Fits()) << c.Name;
        QTest::mousePress(Vp(), c.Button, {}, c.At);
        EXPECT_EQ(f_.Shown().CurrentIndex, 1) << c.Name;
        QTest::mouseRelease(Vp(), c.Button, {}, c.At);
        EXPECT_EQ(f_.Shown().CurrentIndex, c.Index) << c.Name;
        // Back near the fit (about a third) from 100 %, or still zoomed.
        if (c.Index == 1) {
            EXPECT_EQ(f_.VaruzIr->ZoomPercent() < 60, c.FitAfter) << c.Name << " zoom " << f_.VaruzIr->ZoomPercent();
        }
    }
    // A drag is no click: the picture moves and stays.
    Prepare(2, false, 0, true);
    const int x0 = f_.VaruzIr->ScrollOriginX();
    QTest::mousePress(Vp(), Qt::LeftButton, {}, rightHalf);
    QMouseEvent move(QEvent::MouseMove, QPointF(rightHalf - QPoint(80, 0)), QPointF(Vp()->mapToGlobal(rightHalf - QPoint(80, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Vp(), &move);
    QTest::mouseRelease(Vp(), Qt::LeftButton, {}, rightHalf - QPoint(80, 0));
    EXPECT_EQ(f_.Shown().CurrentIndex, 1);
    EXPECT_GT(f_.VaruzIr->ScrollOriginX(), x0);
}

TEST_F(FrameMouse, RightClickMenuBySettingAndModifier)
{
    const QPoint at(200, 120);
    struct Case {
        int Mode;
        Qt::KeyboardModifiers Keys;
        bool Menu;
    };
    const Case cases[] = {
        {0, {}, true}, {1, {}, true}, {2, {}, true}, {5, {}, true},
        {3, {}, false}, {4, {}, false}, {3, Qt::ControlModifier, true}, {4, Qt::ShiftModifier, true},
    };
    for (const Case& c : cases) {
        Prepare(c.Mode, false, 1, false);
        const int before = f_.Popups;
        QTest::mouseClick(Vp(), Qt::RightButton, c.Keys, at);
        EXPECT_EQ(f_.Popups - before, c.Menu ? 1 : 0) << "mode " << c.Mode << " keys " << int(c.Keys);
        EXPECT_FALSE(f_.Menus().PopupShowing());
    }
}

TEST_F(FrameMouse, SideButtonsStepAndADoubleClickOnAnEmptyViewOpensTheDialog)
{
    Prepare(0, false, 1, false);
    // Each button steps on its press; the release (a button left held would be part of every
    // later test's clicks) does nothing more.
    const auto side = [this](Qt::MouseButton b) {
        QTest::mousePress(Vp(), b, {}, QPoint(100, 100));
        QTest::mouseRelease(Vp(), b, {}, QPoint(100, 100));
    };
    QTest::mousePress(Vp(), Qt::ForwardButton, {}, QPoint(100, 100));
    EXPECT_EQ(f_.Shown().CurrentIndex, 2);
    QTest::mouseRelease(Vp(), Qt::ForwardButton, {}, QPoint(100, 100));
    EXPECT_EQ(f_.Shown().CurrentIndex, 2);
    side(Qt::BackButton);
    side(Qt::BackButton);
    EXPECT_EQ(f_.Shown().CurrentIndex, 0);
    // At the start the side button stops without the repeat setting and wraps with it.
    side(Qt::BackButton);
    EXPECT_EQ(f_.Shown().CurrentIndex, 0);
    f_.Settings->RepeatMode = true;
    side(Qt::BackButton);
    EXPECT_EQ(f_.Shown().CurrentIndex, 2);
    f_.Settings->RepeatMode = false;

    // A double click with a picture shown opens no dialog (without a main window it switches nothing).
    DoubleClick(Vp(), QPoint(200, 120));
    QCoreApplication::processEvents();
    EXPECT_EQ(f_.Dialogs, 0);
    f_.ClearCurrentImage();
    ASSERT_TRUE(f_.VaruzIr->IsEmpty());
    DoubleClick(Vp(), QPoint(200, 120));
    QCoreApplication::processEvents();
    EXPECT_EQ(f_.Dialogs, 1);
}

TEST_F(FrameMouse, TheAnimatedGifPictureStepsAndOpensTheMenuLikeTheView)
{
    if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    const QString gifs = d_ + "gifs/";
    ASSERT_TRUE(QDir().mkpath(gifs));
    for (const char* name : {"a.gif", "b.gif", "c.gif"}) {
        QProcess p;
        // No dithering: ImageMagick's fills a 128 MB table for each frame (seconds under load), and
        // solid frames come out the same without it.
        p.start(QStringLiteral("convert"), {"-delay", "20", "-size", "120x90", "xc:red", "xc:blue", "-loop", "0", "+dither", "-colors", "256", gifs + name});
        ASSERT_TRUE(p.waitForFinished(300000) && p.exitCode() == 0);
    }
    ASSERT_TRUE(f_.OpenFolder(gifs));
    EXPECT_TRUE(frametest::WaitShown(f_));
    const auto gifAt = [this](int index) {
        f_.Walk().GoToImage(index);
        EXPECT_TRUE(frametest::WaitShown(f_));
        return f_.GifPicture()->isVisible() && f_.Shown().CurrentIndex == index;
    };
    const QPoint mid(f_.GifPicture()->width() / 2, f_.GifPicture()->height() / 2);
    const QPoint leftPart = f_.GifPicture()->mapFromGlobal(f_.ImagePanel->mapToGlobal(QPoint(5, f_.ImagePanel->height() / 2)));
    struct Case {
        int Mode;
        Qt::MouseButton Button;
        QPoint At;
        int Index;
    };
    const Case cases[] = {
        {3, Qt::LeftButton, mid, 2}, {3, Qt::RightButton, mid, 0}, {4, Qt::RightButton, mid, 2},
        {2, Qt::LeftButton, leftPart, 0}, {0, Qt::LeftButton, mid, 1}, {5, Qt::LeftButton, mid, 1},
    };
    for (const Case& c : cases) {
        f_.Settings->MouseClick2Function = c.Mode;
        ASSERT_TRUE(gifAt(1)) << "mode " << c.Mode;
        QTest::mouseClick(f_.GifPicture(), c.Button, {}, c.At);
        EXPECT_EQ(f_.Shown().CurrentIndex, c.Index) << "mode " << c.Mode;
    }
    // The menu: right button in modes below 3, or with Ctrl.
    f_.Settings->MouseClick2Function = 1;
    ASSERT_TRUE(gifAt(1));
    const int before = f_.Popups;
    QTest::mouseClick(f_.GifPicture(), Qt::RightButton, {}, mid);
    EXPECT_EQ(f_.Popups, before + 1);
    f_.Settings->MouseClick2Function = 3;
    QTest::mouseClick(f_.GifPicture(), Qt::RightButton, Qt::ControlModifier, mid);
    EXPECT_EQ(f_.Popups, before + 2);
    EXPECT_EQ(f_.Shown().CurrentIndex, 1);
    // A double click on a playing picture opens no dialog.
    f_.Settings->MouseClick2Function = 0;
    DoubleClick(f_.GifPicture(), mid);
    QCoreApplication::processEvents();
    EXPECT_EQ(f_.Dialogs, 0);
}

// A finger drawn sideways over the animated-GIF picture steps as soon as it travelled an eighth
// of the picture's width (at most 50 pixels), once per touch: to the right the previous entry.
// A touch that stays still is no swipe.
TEST_F(FrameMouse, ASwipeOnTheAnimatedGifPictureStepsOncePerTouch)
{
    if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    const QString gifs = d_ + "gifs/";
    ASSERT_TRUE(QDir().mkpath(gifs));
    for (const char* name : {"a.gif", "b.gif", "c.gif"}) {
        QProcess p;
        // No dithering: ImageMagick's fills a 128 MB table for each frame (seconds under load), and
        // solid frames come out the same without it.
        p.start(QStringLiteral("convert"), {"-delay", "20", "-size", "120x90", "xc:red", "xc:blue", "-loop", "0", "+dither", "-colors", "256", gifs + name});
        ASSERT_TRUE(p.waitForFinished(300000) && p.exitCode() == 0);
    }
    ASSERT_TRUE(f_.OpenFolder(gifs));
    EXPECT_TRUE(frametest::WaitShown(f_));
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    const int travel = std::min(50, f_.GifPicture()->width() / 8);
    const QPoint mid(f_.GifPicture()->width() / 2, f_.GifPicture()->height() / 2);
    struct Case {
        int dx;
        int index;
    };
    // With wrapping on, a second step in one touch would show.
    f_.Settings->RepeatMode = true;
    const Case cases[] = {{travel, 1}, {travel + 3, 0}, {-(travel + 3), 2}, {3 * travel, 0}, {-3 * travel, 2}};
    for (const Case& c : cases) {
        f_.Walk().GoToImage(1);
        EXPECT_TRUE(frametest::WaitShown(f_));
        ASSERT_TRUE(f_.GifPicture()->isVisible());
        QTest::touchEvent(f_.GifPicture(), device.get()).press(0, mid, f_.GifPicture());
        for (int part = 1; part <= 3; ++part)
            QTest::touchEvent(f_.GifPicture(), device.get()).move(0, mid + QPoint(c.dx * part / 3, 0), f_.GifPicture());
        QTest::touchEvent(f_.GifPicture(), device.get()).release(0, mid + QPoint(c.dx, 0), f_.GifPicture());
        EXPECT_EQ(f_.Shown().CurrentIndex, c.index) << "dx " << c.dx;
    }
    f_.Walk().GoToImage(1);
    EXPECT_TRUE(frametest::WaitShown(f_));
    QTest::touchEvent(f_.GifPicture(), device.get()).press(0, mid, f_.GifPicture());
    QTest::touchEvent(f_.GifPicture(), device.get()).release(0, mid, f_.GifPicture());
    EXPECT_EQ(f_.Shown().CurrentIndex, 1);
}

// A press whose release cannot come back to the view (its window closed, or the view moved to
// another window, as the full-screen switch moves it) must not leave the view busy: the edge
// panels, the cursor's hiding and the full-size reload wait while it is.
TEST_F(FrameMouse, APressWhoseWindowGoesEndsWithIt)
{
    const struct {
        const char* Name;
        bool MoveToAnotherWindow;
    } cases[] = {{"the window closes", false}, {"the view moves to another window", true}};
    for (const auto& c : cases) {
        Prepare(5, false, 1, false);
        QTest::mousePress(Vp(), Qt::LeftButton, {}, QPoint(200, 150));
        ASSERT_TRUE(f_.Shown().ViewBusy) << c.Name;
        QWidget other;
        if (c.MoveToAnotherWindow) {
            f_.setParent(&other);
            other.show();
            f_.show();
        } else {
            f_.hide();
        }
        EXPECT_FALSE(f_.Shown().ViewBusy) << c.Name;
        // Back as it was; the release that comes now is the window system's to a view that
        // has none pending.
        f_.setParent(nullptr);
        f_.resize(400, 300);
        f_.show();
        QTest::mouseRelease(Vp(), Qt::LeftButton, {}, QPoint(200, 150));
        EXPECT_FALSE(f_.Shown().ViewBusy) << c.Name;
    }
}

}  // namespace frame_mouse_test
