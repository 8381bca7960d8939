// The wheel over the picture: by the wheel setting and the modifiers it steps through the
// folder, pages, zooms or scrolls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QWheelEvent>

#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "viewer/display/ViewerZoom.h"

namespace frame_wheel_test {

using namespace frametest;

namespace {

// Sends wheel notches to a viewer frame and checks which picture, zoom or scroll position results.
// Each test starts from a fresh folder of three pictures, where b.png has a neighbour on both
// sides and is larger than the 400 by 300 window. Two tests call the wheel handler directly, and
// one delivers a Qt event to the viewport to cover the route from widget to handler.
class FrameWheel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        ASSERT_TRUE(SaveSolid(d_ + "a.png", 64, 48, Qt::green, "PNG"));
        ASSERT_TRUE(SaveSolid(d_ + "b.png", 1000, 800, Qt::red, "PNG"));
        ASSERT_TRUE(SaveSolid(d_ + "c.png", 64, 48, Qt::blue, "PNG"));
        f_.Settings->RepeatMode = false;
        f_.Settings->BestFitWhenOpen = 0;
        f_.resize(400, 300);
        f_.show();
    }

    // Declared before the frame because members are constructed in order, and a widget needs the
    // application object to exist first.
    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    QString d_;
    ScriptedFrame f_;
};

TEST_F(FrameWheel, SettingAndModifiersChooseTheAction)
{
    // The order matters: the check after the switch treats everything from ZoomedIn on as an
    // action that keeps the picture.
    enum Effect { Next, Previous, ZoomedIn, ZoomedOut, ScrolledDown, ScrolledUp };
    struct Case {
        const char* name;
        int function;
        Qt::KeyboardModifiers mods;
        bool up;
        Effect effect;
    };
    const Case cases[] = {
        {"steps forward by the setting", 1, Qt::NoModifier, false, Next},
        {"steps back by the setting", 1, Qt::NoModifier, true, Previous},
        {"Ctrl always zooms", 1, Qt::ControlModifier, true, ZoomedIn},
        {"zoom setting", 2, Qt::NoModifier, false, ZoomedOut},
        {"scroll setting", 0, Qt::NoModifier, false, ScrolledDown},
        {"Alt scrolls whatever the setting", 1, Qt::AltModifier, true, ScrolledUp},
        {"Shift pages, then steps at the last page", 0, Qt::ShiftModifier, false, Next},
    };
    for (const Case& c : cases) {
        // An earlier case may have stepped to a.png or c.png, or changed the zoom, so each one
        // reopens the middle picture.
        ASSERT_TRUE(f_.OpenImageFile(d_ + "b.png")) << c.name;
        EXPECT_TRUE(frametest::WaitShown(f_));
        f_.VaruzIr->SetZoom(100);
        // With 800 rows at 100 percent in a view about 300 high, an origin of 200 leaves room to
        // scroll both up and down.
        f_.VaruzIr->SetViewXY(200, 200);
        f_.Settings->MouseWheelFunction = c.function;
        const double zoom = f_.VaruzIr->ZoomPercent();
        const int y = f_.VaruzIr->ScrollOriginY();
        bool handled = false;
        f_.Zoom().VaruzIrMouseWheel(nullptr, c.mods, c.up, handled);
        EXPECT_TRUE(handled) << c.name;
        // Read without waiting, so a step has to update CurrentFile before the handler returns.
        const QString shown = QFileInfo(f_.Shown().CurrentFile).fileName();
        switch (c.effect) {
        case Next: EXPECT_EQ(shown, "c.png") << c.name; break;
        case Previous: EXPECT_EQ(shown, "a.png") << c.name; break;
        case ZoomedIn: EXPECT_GT(f_.VaruzIr->ZoomPercent(), zoom) << c.name; break;
        case ZoomedOut: EXPECT_LT(f_.VaruzIr->ZoomPercent(), zoom) << c.name; break;
        case ScrolledDown: EXPECT_GT(f_.VaruzIr->ScrollOriginY(), y) << c.name; break;
        case ScrolledUp: EXPECT_LT(f_.VaruzIr->ScrollOriginY(), y) << c.name; break;
        }
        if (c.effect >= ZoomedIn) {
            EXPECT_EQ(shown, "b.png") << c.name;
        }
    }
}

TEST_F(FrameWheel, ANotchOnTheFocusedViewStepsToTheNextPicture)
{
    ASSERT_TRUE(f_.OpenImageFile(d_ + "a.png"));
    EXPECT_TRUE(frametest::WaitShown(f_));
    f_.Settings->MouseWheelFunction = 1;
    QApplication::setActiveWindow(&f_);
    f_.VaruzIr->setFocus();
    QWidget* vp = f_.VaruzIr->viewport();
    const QPointF at(20, 20);
    // An angle delta of -120 is one standard notch of 15 degrees, turned down, which steps forward
    // from a.png to b.png.
    QWheelEvent notch(at, vp->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &notch);
    EXPECT_EQ(QFileInfo(f_.Shown().CurrentFile).fileName(), "b.png");
}

TEST_F(FrameWheel, ANotchWhileOneIsHandledIsIgnored)
{
    ASSERT_TRUE(f_.OpenImageFile(d_ + "b.png"));
    EXPECT_TRUE(frametest::WaitShown(f_));
    f_.Settings->MouseWheelFunction = 1;
    // Set by hand to imitate a notch still in progress; c.png follows, so a step would show in the
    // file name.
    f_.Zoom().SetWheelBusy(true);
    bool handled = false;
    f_.Zoom().VaruzIrMouseWheel(nullptr, Qt::NoModifier, false, handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(QFileInfo(f_.Shown().CurrentFile).fileName(), "b.png");
}

}  // namespace

}  // namespace frame_wheel_test
