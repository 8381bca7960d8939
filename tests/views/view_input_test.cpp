// Mouse, wheel and keys of the image view, driven by real Qt events on an offscreen view:
// mode exclusions, click zoom, wheel zoom and scroll, drag scrolling with either button, the
// special keys and the events the view raises to its owner.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "view_support.h"

namespace view_input_test {

using namespace viewtest;

namespace {

void SendMouse(TVaruzIrView& v, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* vp = v.viewport();
    QMouseEvent e(type, QPointF(pos), vp->mapToGlobal(QPointF(pos)), button, buttons, mods);
    QApplication::sendEvent(vp, &e);
}

void Press(TVaruzIrView& v, Qt::MouseButton b, QPoint p, Qt::MouseButtons held = {})
{
    SendMouse(v, QEvent::MouseButtonPress, b, held | b, p);
}

void Move(TVaruzIrView& v, QPoint p, Qt::MouseButtons held)
{
    SendMouse(v, QEvent::MouseMove, Qt::NoButton, held, p);
}

void Release(TVaruzIrView& v, Qt::MouseButton b, QPoint p, Qt::MouseButtons held = {})
{
    SendMouse(v, QEvent::MouseButtonRelease, b, held, p);
}

void Click(TVaruzIrView& v, Qt::MouseButton b, QPoint p)
{
    Press(v, b, p);
    Release(v, b, p);
}

void Wheel(TVaruzIrView& v, int delta, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* vp = v.viewport();
    QWheelEvent e(QPointF(pos), vp->mapToGlobal(QPointF(pos)), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
}

// A view with an owner (only such a view changes its cursor), shown in its parent.
TVaruzIrView* OwnedView(QWidget& parent, int w, int h, int imageW, int imageH)
{
    EnsureApp();
    auto* v = new TVaruzIrView(&parent);
    v->setFrameShape(QFrame::NoFrame);
    v->resize(w, h);
    parent.resize(w, h);
    parent.show();
    auto image = PatternBitmap(imageW, imageH);
    v->GetIEBitmap()->Assign(image.get());
    v->Update();
    return v;
}

QPoint Origin(const TVaruzIrView& v)
{
    return QPoint(v.ScrollOriginX(), v.ScrollOriginY());
}

}  // namespace

TEST(ViewInput, ModeExclusions)
{
    struct Case {
        TIEMouseInteract Current, Value, Expected;
    };
    const Case cases[] = {
        {{miScroll}, {miZoom, miSelect}, {miZoom, miSelect}},
        {{miZoom, miSelect}, {miZoom, miSelect, miSelectPolygon}, {miSelectPolygon}},
        {{}, {miScroll, miSelect, miSelectCircle}, {miScroll}},
        {{miScroll}, {miScroll, miZoom, miSelectMagicWand}, {miZoom, miScroll}},
        {{}, {miZoom, miSelectMagicWand}, {miZoom}},
        {{miZoom}, {miZoom, miSelectMagicWand}, {miSelectMagicWand}},
        {{}, {miMoveLayers, miResizeLayers}, {miMoveLayers, miResizeLayers}},
        {{miMoveLayers}, {miMoveLayers, miResizeLayers}, {miMoveLayers, miResizeLayers}},
        {{miZoom}, {miZoom, miMoveLayers}, {miMoveLayers}},
        {{miZoom, miScroll}, {miScroll}, {miScroll}},  // nothing added: the value stands
        {{miScroll}, {}, {}},
    };
    auto v = MakeView(100, 100, 10, 10);
    for (const Case& c : cases) {
        v->SetMouseInteract({});
        v->SetMouseInteract(c.Current);
        ASSERT_EQ(v->MouseInteract(), c.Current);
        v->SetMouseInteract(c.Value);
        EXPECT_EQ(v->MouseInteract(), c.Expected) << "case " << (&c - cases);
    }
}

TEST(ViewInput, ClickZoomSteps)
{
    struct Case {
        int ImageSize;
        double Zoom;
        bool Up;
        double Expected;
    };
    // 1000 x 1000 in 370 x 370 fits at 37 %, nearer 40 than 25, so 37 replaces 40.
    const Case cases[] = {
        {1000, 37, true, 60},   {1000, 37, false, 25},  {1000, 30, true, 37},    {1000, 40, false, 37},
        {1000, 5000, true, 5000}, {1000, 2, false, 2}, {1000, 1, true, 2},      {100, 100, true, 200},
        {100, 100, false, 80},  {100, 5000, false, 3000},
    };
    for (const Case& c : cases) {
        auto v = MakeView(370, 370, c.ImageSize, c.ImageSize);
        v->SetScrollBars(ssNone);  // the client stays 370 x 370 at every zoom
        v->SetZoom(c.Zoom);
        EXPECT_DOUBLE_EQ(v->ClickZoomStep(c.Up), c.Expected) << c.ImageSize << " at " << c.Zoom << (c.Up ? " up" : " down");
    }
    // A tie: a fit of 70 lies between 60 and 80 at equal distance and takes the upper place.
    auto tie = MakeView(350, 350, 500, 500);
    tie->SetScrollBars(ssNone);
    tie->SetZoom(65);
    EXPECT_DOUBLE_EQ(tie->ClickZoomStep(true), 70);
    tie->SetZoom(75);
    EXPECT_DOUBLE_EQ(tie->ClickZoomStep(true), 100);
    EXPECT_DOUBLE_EQ(tie->ClickZoomStep(false), 70);
}

TEST(ViewInput, ClickZoomWithTheMouse)
{
    auto v = MakeView(370, 370, 1000, 1000);
    v->SetScrollBars(ssNone);
    v->SetMouseInteract({miZoom});
    v->SetZoom(37);
    Click(*v, Qt::LeftButton, QPoint(185, 185));
    EXPECT_DOUBLE_EQ(v->ZoomPercent(), 60);

    v->SetZoom(37);
    Click(*v, Qt::RightButton, QPoint(185, 185));
    EXPECT_DOUBLE_EQ(v->ZoomPercent(), 25);

    // A release 4 pixels away from the press is no click.
    v->SetZoom(37);
    Press(*v, Qt::LeftButton, QPoint(100, 100));
    Release(*v, Qt::LeftButton, QPoint(104, 100));
    EXPECT_DOUBLE_EQ(v->ZoomPercent(), 37);
    Press(*v, Qt::LeftButton, QPoint(100, 100));
    Release(*v, Qt::LeftButton, QPoint(103, 97));
    EXPECT_DOUBLE_EQ(v->ZoomPercent(), 60);

    // Without the zoom mode a click changes nothing.
    v->SetMouseInteract({miScroll});
    v->SetZoom(37);
    Click(*v, Qt::LeftButton, QPoint(185, 185));
    EXPECT_DOUBLE_EQ(v->ZoomPercent(), 37);
}

TEST(ViewInput, WheelZoomKeepsThePointUnderThePointer)
{
    // Room to scroll on every side, so the origin is free to move. Columns of a zoom that is
    // not whole differ in width, so the pixel may land one column off.
    auto v = MakeView(200, 200, 1000, 1000);
    v->SetScrollBars(ssNone);
    v->MouseWheelParams().ZoomAtCursor = 1;
    // No paint between the scroll and the wheel: the view must not zoom about a stale point.
    v->SetViewXY(400, 400);
    const QPoint pointer(70, 120);
    QPoint expected(470, 520);
    for (int delta : {-120, -120, 120, 120, 120, 120}) {
        const double before = v->ZoomPercent();
        Wheel(*v, delta, pointer);
        EXPECT_NE(v->ZoomPercent(), before);
        v->RecalcCoordinates();
        const QPoint now(v->ClientToBitmapX(pointer.x()), v->ClientToBitmapY(pointer.y()));
        EXPECT_LE(std::abs(now.x() - expected.x()), 1) << "at " << v->ZoomPercent();
        EXPECT_LE(std::abs(now.y() - expected.y()), 1) << "at " << v->ZoomPercent();
        expected = now;
    }
}

TEST(ViewInput, WheelZoomSteps)
{
    struct Case {
        double From;
        int Delta;
        bool Reversed;
        int StepMode, StepAmount;
        double Expected;
    };
    // Turning the wheel towards the user zooms in; 8 % of the zoom, at least one point.
    const Case cases[] = {
        {100, -120, false, 1, 8, 108}, {5, -120, false, 1, 8, 6},   {100, 120, false, 1, 8, 92},
        {100, 120, true, 1, 8, 108},   {100, -120, false, 0, 8, 108}, {50, 120, false, 0, 25, 25},
    };
    for (const Case& c : cases) {
        auto v = MakeView(200, 200, 400, 400);
        v->SetZoom(c.From);
        v->MouseWheelParams().ReverseWheel = c.Reversed;
        v->MouseWheelParams().StepMode = uint8_t(c.StepMode);
        v->MouseWheelParams().StepAmount = c.StepAmount;
        Wheel(*v, c.Delta, QPoint(100, 100));
        EXPECT_DOUBLE_EQ(v->ZoomPercent(), c.Expected) << "from " << c.From << " delta " << c.Delta;
    }
}

TEST(ViewInput, WheelEventsAndTheirOwner)
{
    auto v = MakeView(200, 200, 400, 400);
    std::vector<std::string> log;
    v->OnMouseWheel = [&](TVaruzIrView*, TIEShiftState, int delta, QPoint, bool&) {
        log.push_back("wheel " + std::to_string(delta));
    };
    v->OnMouseWheelDown = [&](TVaruzIrView*, TIEShiftState, QPoint, bool&) { log.push_back("down"); };
    v->OnMouseWheelUp = [&](TVaruzIrView*, TIEShiftState, QPoint, bool&) { log.push_back("up"); };
    v->OnZoomIn = [&](TVaruzIrView*, double& z) {
        log.push_back("in " + std::to_string(int(z)));
        z = 150;
    };
    v->OnZoomOut = [&](TVaruzIrView*, double& z) { log.push_back("out " + std::to_string(int(z))); };

    Wheel(*v, -120, QPoint(10, 10));
    EXPECT_EQ(log, (std::vector<std::string>{"wheel -120", "down", "in 108"}));
    EXPECT_DOUBLE_EQ(v->ZoomPercent(), 150);  // the owner may change the new zoom

    // A fine-grained wheel: the notch events and the zoom step come once per whole notch.
    log.clear();
    v->OnZoomIn = nullptr;
    for (int i = 0; i < 3; ++i)
        Wheel(*v, 40, QPoint(10, 10));
    EXPECT_EQ(log, (std::vector<std::string>{"wheel 40", "wheel 40", "wheel 40", "up", "out 138"}));
    EXPECT_DOUBLE_EQ(v->ZoomPercent(), 138);

    // With AutoFit the wheel changes neither zoom nor scroll position, but still reports.
    log.clear();
    v->SetAutoFit(true);
    const double fitted = v->ZoomPercent();
    Wheel(*v, -120, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(v->ZoomPercent(), fitted);
    EXPECT_EQ(log, (std::vector<std::string>{"wheel -120", "down"}));

    // The owner that handles the wheel itself: action 0, and a handled wheel event stops the
    // notch events.
    log.clear();
    v->SetAutoFit(false);
    v->SetZoom(100);
    v->MouseWheelParams().WheelAction = 0;
    v->OnMouseWheel = [&](TVaruzIrView*, TIEShiftState, int, QPoint, bool& handled) {
        log.push_back("wheel");
        handled = true;
    };
    Wheel(*v, -120, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(v->ZoomPercent(), 100);
    EXPECT_EQ(log, (std::vector<std::string>{"wheel"}));
}

TEST(ViewInput, WheelScroll)
{
    struct Case {
        int StepMode, StepAmount;
        Qt::KeyboardModifiers Mods;
        int ImageW, ImageH;
        QPoint Expected;
    };
    const Case cases[] = {
        {1, 8, Qt::NoModifier, 400, 400, {0, 16}},       // 8 % of the client height
        {1, 8, Qt::ControlModifier, 400, 400, {16, 0}},  // Ctrl scrolls across
        {1, 8, Qt::NoModifier, 400, 100, {16, 0}},       // only across is possible
        {0, 8, Qt::NoModifier, 400, 400, {0, 8}},
        {1, 0, Qt::NoModifier, 400, 400, {0, 1}},        // at least one pixel
    };
    for (const Case& c : cases) {
        auto v = MakeView(200, 200, c.ImageW, c.ImageH);
        v->SetScrollBars(ssNone);
        v->MouseWheelParams().WheelAction = 1;
        v->MouseWheelParams().StepMode = uint8_t(c.StepMode);
        v->MouseWheelParams().StepAmount = c.StepAmount;
        Wheel(*v, -120, QPoint(50, 50), c.Mods);
        EXPECT_EQ(Origin(*v), c.Expected) << "case " << (&c - cases);
        Wheel(*v, 120, QPoint(50, 50), c.Mods);
        EXPECT_EQ(Origin(*v), QPoint(0, 0));
    }
}

TEST(ViewInput, LeftDragScrolls)
{
    EnsureApp();
    QWidget parent;
    TVaruzIrView* v = OwnedView(parent, 200, 200, 400, 400);
    v->SetScrollBars(ssNone);
    v->SetCursor(crMyOpenHand);
    v->SetMouseInteract({miScroll});
    Press(*v, Qt::LeftButton, QPoint(100, 100));
    EXPECT_EQ(v->Cursor(), crMyCloseHand);
    Move(*v, QPoint(60, 70), Qt::LeftButton);
    EXPECT_EQ(Origin(*v), QPoint(40, 30));
    Move(*v, QPoint(-500, 10), Qt::LeftButton);  // beyond the limits: clamped
    EXPECT_EQ(Origin(*v), QPoint(200, 90));
    Release(*v, Qt::LeftButton, QPoint(90, 95));
    EXPECT_EQ(Origin(*v), QPoint(10, 5));
    EXPECT_EQ(v->Cursor(), crMyOpenHand);

    // Moves without a button, and a right drag in this mode, do not scroll.
    Move(*v, QPoint(0, 0), Qt::NoButton);
    Press(*v, Qt::RightButton, QPoint(100, 100));
    Move(*v, QPoint(50, 50), Qt::RightButton);
    Release(*v, Qt::RightButton, QPoint(50, 50));
    EXPECT_EQ(Origin(*v), QPoint(10, 5));
}

TEST(ViewInput, RightDragAndRightClick)
{
    EnsureApp();
    QWidget parent;
    TVaruzIrView* v = OwnedView(parent, 200, 200, 400, 400);
    v->RightClickToDrag = true;
    v->SetCursor(crMyOpenHand);
    int rightClicks = 0;
    v->OnTobrelRightClick = [&](TIEShiftState, int, int) { ++rightClicks; };

    // Larger than the view: the right button drags, and a release 10 pixels away is no click.
    Press(*v, Qt::RightButton, QPoint(100, 100));
    EXPECT_EQ(v->Cursor(), crMyCloseHand);
    Move(*v, QPoint(90, 95), Qt::RightButton);
    EXPECT_EQ(Origin(*v), QPoint(10, 5));
    Release(*v, Qt::RightButton, QPoint(90, 95));
    EXPECT_EQ(rightClicks, 0);
    EXPECT_EQ(v->Cursor(), crMyOpenHand);
    Click(*v, Qt::RightButton, QPoint(50, 50));
    EXPECT_EQ(rightClicks, 1);

    // Fitting in the view: nothing to drag, and the click tolerance is 20 pixels.
    v->GetIEBitmap()->Assign(PatternBitmap(100, 100).get());
    v->Update();
    for (const auto& [release, clicks] : {std::pair{QPoint(110, 90), 2}, std::pair{QPoint(121, 100), 2}}) {
        Press(*v, Qt::RightButton, QPoint(100, 100));
        EXPECT_EQ(v->Cursor(), crMyOpenHand);
        Release(*v, Qt::RightButton, release);
        EXPECT_EQ(rightClicks, clicks);
    }

    // A right press while the left button is held is ignored.
    v->GetIEBitmap()->Assign(PatternBitmap(400, 400).get());
    v->Update();
    v->SetViewXY(0, 0);
    Press(*v, Qt::LeftButton, QPoint(100, 100));
    Press(*v, Qt::RightButton, QPoint(100, 100), Qt::LeftButton);
    Move(*v, QPoint(50, 50), Qt::LeftButton | Qt::RightButton);
    Release(*v, Qt::RightButton, QPoint(100, 100), Qt::LeftButton);
    Release(*v, Qt::LeftButton, QPoint(100, 100));
    EXPECT_EQ(Origin(*v), QPoint(0, 0));
    EXPECT_EQ(rightClicks, 2);
}

TEST(ViewInput, CursorIds)
{
    EnsureApp();
    QWidget parent;
    TVaruzIrView* v = OwnedView(parent, 100, 100, 50, 50);
    v->SetCursor(crMyOpenHand);
    EXPECT_EQ(v->viewport()->cursor().shape(), IECursor(crMyOpenHand).shape());
    v->ApplyCursorId(crSizeAll);
    EXPECT_EQ(v->Cursor(), crSizeAll);
    EXPECT_EQ(v->viewport()->cursor().shape(), Qt::SizeAllCursor);

    // A hover in a selection mode reports no grip and brings the requested cursor back.
    std::vector<int> grips;
    v->OnMouseInResizingGrip = [&](TVaruzIrView*, int grip) { grips.push_back(grip); };
    v->SetMouseInteract({miSelect});
    Move(*v, QPoint(20, 20), Qt::NoButton);
    EXPECT_EQ(grips, std::vector<int>{0});
    EXPECT_EQ(v->Cursor(), crMyOpenHand);

    // A view without an owner never changes its cursor.
    auto alone = MakeView(100, 100, 50, 50);
    alone->SetCursor(crMyOpenHand);
    alone->ApplyCursorId(crSizeAll);
    EXPECT_EQ(alone->Cursor(), crDefault);
}

TEST(ViewInput, MouseEventsReachTheOwner)
{
    auto v = MakeView(200, 200, 100, 100);  // centred: the image starts at client (50, 50)
    std::vector<std::string> log;
    const auto point = [](int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; };
    v->OnMouseDown = [&](TVaruzIrView*, Qt::MouseButton, TIEShiftState s, int x, int y) {
        log.push_back("down" + point(x, y) + (s.Keys == Qt::ShiftModifier ? " shift" : ""));
    };
    v->OnMouseMove = [&](TVaruzIrView*, TIEShiftState, int x, int y) { log.push_back("move" + point(x, y)); };
    v->OnMouseUp = [&](TVaruzIrView*, Qt::MouseButton, TIEShiftState, int x, int y) {
        log.push_back("up" + point(x, y));
        throw std::runtime_error("owner failed");
    };
    v->OnTobrelMouseUp = [&](Qt::MouseButton b, TIEShiftState, int x, int y) {
        log.push_back(std::string("tobrel up") + (b == Qt::LeftButton ? " left" : " other") + point(x, y));
    };
    v->OnDblClick = [&](TVaruzIrView*) { log.push_back("dblclick"); };

    plindertest::LogCapture errors;
    SendMouse(*v, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(60, 70), Qt::ShiftModifier);
    Move(*v, QPoint(10, 20), Qt::LeftButton);
    Release(*v, Qt::LeftButton, QPoint(10, 20));  // outside the image: reported unclamped
    // The owner's failure stops at the view's handler, logged, and the view goes on.
    EXPECT_TRUE(errors.Has({"plinder.views", "critical", "owner failed"})) << errors.Lines().join('\n').toStdString();
    SendMouse(*v, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, QPoint(60, 70));
    EXPECT_EQ(log, (std::vector<std::string>{"down(60,70) shift", "move(10,20)", "up(10,20)",
                                             "tobrel up left(10,20)", "dblclick", "down(60,70)"}));

    // Side buttons are not the view's: they travel on to the window.
    log.clear();
    Press(*v, Qt::BackButton, QPoint(60, 70));
    EXPECT_TRUE(log.empty());
}

TEST(ViewInput, SpecialKeys)
{
    EnsureApp();
    QWidget window;
    auto* v = new TVaruzIrView(&window);
    auto* edit = new QLineEdit(&window);
    edit->move(0, 120);
    v->resize(100, 100);
    window.show();
    v->GetIEBitmap()->Assign(PatternBitmap(400, 400).get());
    v->Update();
    std::vector<std::string> log;
    v->OnKeyDown = [&](TVaruzIrView*, int& key, TIEShiftState s) {
        log.push_back("down " + QKeySequence(key).toString().toStdString() + (s.Keys == Qt::ControlModifier ? " ctrl" : ""));
    };
    v->OnKeyUp = [&](TVaruzIrView*, int& key, TIEShiftState) {
        log.push_back("up " + QKeySequence(key).toString().toStdString());
    };
    v->OnKeyPress = [&](TVaruzIrView*, QChar& c) { log.push_back(std::string("press ") + char(c.toLatin1())); };

    // The cursor block is the view's own; its owner hears the key-up already at the press. The
    // view does not scroll on these keys by itself.
    QTest::keyPress(v, Qt::Key_Left);
    EXPECT_EQ(log, (std::vector<std::string>{"up Left", "down Left"}));
    QTest::keyRelease(v, Qt::Key_Left);
    QTest::keyClick(v, Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(v, Qt::Key_A);
    EXPECT_EQ(log, (std::vector<std::string>{"up Left", "down Left", "up Left", "down Control ctrl",
                                             "down PgDown ctrl", "up PgDown", "up Control", "down A", "press a",
                                             "up A"}));
    EXPECT_EQ(Origin(*v), QPoint(0, 0));

    // Tab moves the focus on, unless the owner claims it.
    v->setFocus();
    ASSERT_EQ(window.focusWidget(), v);
    log.clear();
    QTest::keyPress(v, Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), edit);
    EXPECT_TRUE(log.empty());
    v->setFocus();
    ASSERT_EQ(window.focusWidget(), v);
    v->OnSpecialKey = [](TVaruzIrView*, int key, bool& handled) { handled = key == Qt::Key_Tab; };
    QTest::keyPress(v, Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), v);
    EXPECT_EQ(log, (std::vector<std::string>{"down Tab", "press \t"}));
}

TEST(ViewInput, AutoScrollStep)
{
    struct Case {
        int Pos, Offset, Visible, Base;
        bool Halve;
        int Expected;
    };
    const Case cases[] = {
        {10, 10, 100, 20, false, -20},  {-40, 10, 100, 20, false, -50}, {11, 10, 100, 20, false, 0},
        {109, 10, 100, 20, false, 0},   {110, 10, 100, 20, false, 20},  {150, 10, 100, 20, false, 41},
        {150, 10, 100, 15, true, 20},   {-40, 10, 100, 15, true, -25},  {-10, 10, 100, 15, true, -15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TVaruzIrView::AutoScrollStep(c.Pos, c.Offset, c.Visible, c.Base, c.Halve), c.Expected)
            << "pos " << c.Pos;
}

}  // namespace view_input_test
