// The viewer's keyboard table and zoom commands: keys with their exact modifier sets against
// what they do to the shown file, the zoom and the scroll position; the zoom steps in both
// directions and at their ends; actual size; the click zoom keeping its point; the zoom box.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <functional>
#include <memory>

#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "support/files.h"
#include "support/wait_limit.h"
#include "viewer/display/ZoomSteps.h"
#include "viewer/input/ViewerKeys.h"
#include "viewer/display/ViewerZoom.h"

namespace frame_keys_test {

using namespace frametest;

namespace {

// What a key is seen to do.
struct Seen {
    // Bare file name without its folder, so that it compares with literals such as "c.png".
    QString file;
    // In percent, as ZoomPercent() gives it: 100 is actual size, not 1.0.
    double zoom = 0;
    int x = 0, y = 0;
};

// Test bodies belong to classes derived from this one, and the expectation lambdas of the key
// table reach the fixture through a FrameKeys reference. C++ allows that for public members, not
// for protected ones, so the helpers and data below SetUp are public.
class FrameKeys : public ::testing::Test {
protected:
    // Lays out three files so that b.png has one neighbour on each side: a step back must show
    // a.png and a step on c.png. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The slash matters: file paths are made by plain joining, as in d_ + "b.png".
        d_ = dir_.path() + "/";
        ASSERT_TRUE(SaveSolid(d_ + "a.png", 64, 48, Qt::green, "PNG"));
        // Larger than the 400 x 300 window both ways, so at 100 % it can scroll in each direction,
        // while its fit lies well below 100 %.
        ASSERT_TRUE(SaveSolid(d_ + "b.png", 1000, 800, Qt::red, "PNG"));
        ASSERT_TRUE(SaveSolid(d_ + "c.png", 64, 48, Qt::blue, "PNG"));
        f_.Settings->RepeatMode = false;
        f_.Settings->BestFitWhenOpen = 1;
        // Zooming at the mouse has its own test, which turns this off for itself.
        f_.Settings->MouseZoomAtCenter = true;
        f_.resize(400, 300);
        f_.show();
    }

public:
    // b.png shown at zoom (0: at its fit) with the origin at (200, 200).
    void Start(double zoom)
    {
        // A failed ASSERT leaves Start alone, not the calling test, which runs on. Callers that
        // depend on the file check it again, as the key table does.
        ASSERT_TRUE(f_.OpenImageFile(d_ + "b.png"));
        EXPECT_TRUE(frametest::WaitShown(f_));
        // The zoom is set before the origin: at the fit the whole picture is in view, and an
        // origin of 200 has room once the picture is larger than the view.
        if (zoom > 0) {
            f_.VaruzIr->SetZoom(zoom);
            f_.VaruzIr->SetViewXY(200, 200);
        }
    }

    // A snapshot of the present state. The values are listed in the order of Seen's fields, so a
    // new field there needs its value at the same place here.
    Seen Now() const
    {
        return {QFileInfo(f_.Shown().CurrentFile).fileName(), f_.VaruzIr->ZoomPercent(), f_.VaruzIr->ScrollOriginX(),
                f_.VaruzIr->ScrollOriginY()};
    }
    // Computed afresh on each call from the picture then shown. For b.png in a 400 x 300 view it
    // is the smaller of 400/1000 and 300/800, which is 37.5 %.
    double Fit() { return f_.Zoom().ComputeFitZoom(f_.VaruzIr); }
    // The largest origin on each axis, which is where the right and bottom edges are reached.
    QPoint Limits() { return f_.VaruzIr->GetScrollLimits(); }
    // Four fifths of the view's height in whole pixels, multiplied before dividing: a height of
    // 300 gives 240.
    int Page() const { return f_.VaruzIr->GetClientHeightExt() * 4 / 5; }

    // Sends the press and the release to the view. QTest also presses and releases the modifier
    // keys around it, so a Ctrl click brings a release of Ctrl too.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(f_.VaruzIr, Qt::Key(key), mods);
    }

    // Members are built in the order they are declared, and a widget needs the application object
    // first, so this one must stay above f_.
    struct App {
        App() { EnsureApp(); }
    } app_;
    // Declared before the frame, so it is destroyed after it: the pictures stay on disk as long as
    // the frame lives.
    QTemporaryDir dir_;
    QString d_;
    ScriptedFrame f_;
};

constexpr auto kNone = Qt::NoModifier;
constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kAlt = Qt::AltModifier;
// Qt marks keypad keys with a modifier of their own, so keypad 2 arrives with a different modifier
// set from the 2 of the digit row.
constexpr auto kPad = Qt::KeypadModifier;

}  // namespace

// Runs each row from the same start: fresh settings, b.png at the row's zoom, a snapshot, the key,
// then a comparison of file, zoom and origin with what the row expects.
TEST_F(FrameKeys, EachKeyAndModifierSetRunsItsRow)
{
    using Expect = std::function<Seen(Seen, FrameKeys&)>;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        double startZoom;  // 0: at the fit
        // An empty function leaves the settings as the loop made them.
        std::function<void(TProgramSettings&)> settings;
        // Gets the snapshot from before the key, and the fixture as it is after the key. It
        // returns the state wanted, so whatever it copies from t.Now() goes unchecked.
        Expect expect;
    };
    // Built on the earlier snapshot, so the file, the zoom and the other axis must stay as they
    // were: step(-32, 0) from (200, 200) wants (168, 200) at 100 %.
    auto step = [](int dx, int dy) {
        return [=](Seen s, FrameKeys&) {
            s.x += dx;
            s.y += dy;
            return s;
        };
    };
    // Pins the name alone. Zoom and origin come from the state after the key, because the new file
    // is shown with a view of its own.
    auto file = [](const char* name) {
        return [=](Seen s, FrameKeys& t) {
            Seen e = t.Now();
            e.file = name;
            (void)s;
            return e;
        };
    };
    // Pins the file and the zoom and accepts whichever origin the zoom leaves.
    auto zoom = [](double z) {
        return [=](Seen s, FrameKeys& t) {
            Seen e = t.Now();
            e.file = s.file;
            e.zoom = z;
            return e;
        };
    };
    // The fit is worked out after the key, for the picture then in view. The file must be the one
    // from before.
    auto toFit = [](Seen s, FrameKeys& t) {
        Seen e = t.Now();
        e.file = s.file;
        e.zoom = t.Fit();
        return e;
    };
    // Nothing may change, the origin included.
    auto same = [](Seen s, FrameKeys&) { return s; };
    auto pgupdn = [](TProgramSettings& s) { s.PgupdnForScroll = true; };
    auto arrows = [](int mode) { return [=](TProgramSettings& s) { s.ArrowKeysFunc = mode; }; };

    // From an origin of (200, 200) a view 300 high shows both page cases: a page up of 240 would
    // end at -40 and stops at 0, while a page down ends at 440, short of the limit of 500. Several
    // keys appear both at 100 % and at the fit, because the same key scrolls in one state and
    // steps through the files in the other.
    const Case cases[] = {
        // Scrolling by one step, to an edge and by a page.
        {"Ctrl+Left", Qt::Key_Left, kCtrl, 100, {}, step(-32, 0)},
        {"Ctrl+Right", Qt::Key_Right, kCtrl, 100, {}, step(32, 0)},
        {"Left zoomed in scrolls", Qt::Key_Left, kNone, 100, {}, step(-32, 0)},
        {"Right zoomed in scrolls", Qt::Key_Right, kNone, 100, {}, step(32, 0)},
        {"Up scrolls", Qt::Key_Up, kNone, 100, {}, step(0, -32)},
        {"Down scrolls", Qt::Key_Down, kNone, 100, {}, step(0, 32)},
        {"Shift+Left to the left edge", Qt::Key_Left, kShift, 100, {},
         [](Seen s, FrameKeys&) { return s.x = 0, s; }},
        {"Shift+Right to the right edge", Qt::Key_Right, kShift, 100, {},
         [](Seen s, FrameKeys& t) { return s.x = t.Limits().x(), s; }},
        {"Shift+Up to the top", Qt::Key_Up, kShift, 100, {}, [](Seen s, FrameKeys&) { return s.y = 0, s; }},
        {"Shift+Down to the bottom", Qt::Key_Down, kShift, 100, {},
         [](Seen s, FrameKeys& t) { return s.y = t.Limits().y(), s; }},
        {"Ctrl+Home to the top", Qt::Key_Home, kCtrl, 100, {}, [](Seen s, FrameKeys&) { return s.y = 0, s; }},
        {"Shift+End to the bottom", Qt::Key_End, kShift, 100, {},
         [](Seen s, FrameKeys& t) { return s.y = t.Limits().y(), s; }},
        {"Ctrl+Page Up a page up", Qt::Key_PageUp, kCtrl, 100, {},
         [](Seen s, FrameKeys& t) { return s.y = std::max(0, 200 - t.Page()), s; }},
        {"Ctrl+Page Down a page down", Qt::Key_PageDown, kCtrl, 100, {},
         [](Seen s, FrameKeys& t) { return s.y = std::min(t.Limits().y(), 200 + t.Page()), s; }},
        {"Shift+Page Up to the top", Qt::Key_PageUp, kShift, 100, {},
         [](Seen s, FrameKeys&) { return s.y = 0, s; }},
        {"Shift+Page Down to the bottom", Qt::Key_PageDown, kShift, 100, {},
         [](Seen s, FrameKeys& t) { return s.y = t.Limits().y(), s; }},
        // The paging setting turns Page Up, Home and End into scrolling, but not Page Down.
        {"Page Up scrolls with the setting", Qt::Key_PageUp, kNone, 100, pgupdn,
         [](Seen s, FrameKeys& t) { return s.y = std::max(0, 200 - t.Page()), s; }},
        {"Home to the left edge with the setting", Qt::Key_Home, kNone, 100, pgupdn,
         [](Seen s, FrameKeys&) { return s.x = 0, s; }},
        {"End to the right edge with the setting", Qt::Key_End, kNone, 100, pgupdn,
         [](Seen s, FrameKeys& t) { return s.x = t.Limits().x(), s; }},
        {"Page Down steps whatever the setting", Qt::Key_PageDown, kNone, 100, pgupdn, file("c.png")},
        // Moving through the list.
        {"Page Up", Qt::Key_PageUp, kNone, 100, {}, file("a.png")},
        {"Home", Qt::Key_Home, kNone, 100, {}, file("a.png")},
        {"End", Qt::Key_End, kNone, 100, {}, file("c.png")},
        {"Backspace", Qt::Key_Backspace, kNone, 100, {}, file("a.png")},
        {"Alt+Left navigates even zoomed in", Qt::Key_Left, kAlt, 100, {}, file("a.png")},
        {"Alt+Right navigates even zoomed in", Qt::Key_Right, kAlt, 100, {}, file("c.png")},
        {"Left on the whole picture", Qt::Key_Left, kNone, 0, {}, file("a.png")},
        {"Right on the whole picture", Qt::Key_Right, kNone, 0, {}, file("c.png")},
        {"Left with arrows always navigating", Qt::Key_Left, kNone, 100, arrows(1), file("a.png")},
        {"Space at the fit", Qt::Key_Space, kNone, 0, {}, file("c.png")},
        // Arrow modes.
        {"Right scrolls only in mode 2, also at the fit", Qt::Key_Right, kNone, 0, arrows(2), same},
        {"Up zooms in, mode 1", Qt::Key_Up, kNone, 100, arrows(1), zoom(125)},
        {"Down zooms out, mode 1", Qt::Key_Down, kNone, 100, arrows(1), zoom(80)},
        {"Ctrl+Up scrolls, mode 1", Qt::Key_Up, kCtrl, 100, arrows(1), step(0, -32)},
        {"Up on a fitted picture shows actual size from the top", Qt::Key_Up, kNone, 0, {},
         [](Seen s, FrameKeys& t) {
             // The x origin is taken as found; the row pins the top edge and 100 %.
             Seen e = t.Now();
             e.file = s.file;
             e.zoom = 100;
             e.y = 0;
             return e;
         }},
        // Zoom keys.
        {"3 zooms to 300 %", Qt::Key_3, kNone, 100, {}, zoom(300)},
        {"8 zooms to 800 %", Qt::Key_8, kNone, 100, {}, zoom(800)},
        {"keypad 2 zooms to 200 %", Qt::Key_2, kPad, 100, {}, zoom(200)},
        {"0 fits", Qt::Key_0, kNone, 100, {}, toFit},
        {"B fits", Qt::Key_B, kNone, 100, {}, toFit},
        {"Shift+8 fits", Qt::Key_8, kShift, 100, {}, toFit},
        {"keypad * fits", Qt::Key_Asterisk, kPad, 100, {}, toFit},
        {"Space on a zoomed picture fits first", Qt::Key_Space, kNone, 100, {}, toFit},
        {"= zooms in", Qt::Key_Equal, kNone, 100, {}, zoom(125)},
        {"keypad + zooms in", Qt::Key_Plus, kPad, 100, {}, zoom(125)},
        {"- zooms out", Qt::Key_Minus, kNone, 100, {}, zoom(80)},
        {"keypad - zooms out with Ctrl too", Qt::Key_Minus, kPad | kCtrl, 100, {}, zoom(80)},
        {"A on the fit is actual size", Qt::Key_A, kNone, 0, {}, zoom(100)},
        {"/ is actual size", Qt::Key_Slash, kNone, 0, {}, zoom(100)},
        // Sets that match no row.
        {"Ctrl+1 matches nothing", Qt::Key_1, kCtrl, 100, {}, same},
        {"Ctrl+B matches nothing", Qt::Key_B, kCtrl, 100, {}, same},
        {"Shift+Ctrl+Left matches no scroll row but steps", Qt::Key_Left, kShift | kCtrl, 0, {}, file("a.png")},
    };
    for (const Case& c : cases) {
        *f_.Settings = TProgramSettings();
        // The assignment above replaced the whole record, what SetUp chose included, so no row
        // inherits a setting from the one before. Values the rows rely on are set again here, then
        // the row's own change is laid over them.
        f_.Settings->RepeatMode = false;
        f_.Settings->BestFitWhenOpen = 1;
        // Calling an empty std::function would throw.
        if (c.settings)
            c.settings(*f_.Settings);
        // Opens b.png anew, which also undoes the step to a neighbour made by the row before.
        Start(c.startZoom);
        const Seen before = Now();
        // Ends the test if Start could not show the file, since its own ASSERT cannot.
        ASSERT_EQ(before.file, "b.png");
        Key(c.key, c.mods);
        // Must come after the key: expectations that read the fit or the limits need the state the
        // key left behind.
        const Seen want = c.expect(before, *this);
        const Seen got = Now();
        EXPECT_EQ(got.file, want.file) << c.name;
        EXPECT_DOUBLE_EQ(got.zoom, want.zoom) << c.name;
        EXPECT_EQ(got.x, want.x) << c.name;
        EXPECT_EQ(got.y, want.y) << c.name;
    }
}

// Both settings store the digit less one: key 3 is stored as 2 and key 7 as 6.
TEST_F(FrameKeys, DigitsWithShiftOrAltWriteTheStepSettings)
{
    Start(100);
    // Shift + digit picks the scroll step: 3 is the third entry, 8 pixels.
    Key(Qt::Key_3, kShift);
    EXPECT_TRUE(f_.Settings->UseScrolllStep);
    EXPECT_EQ(f_.Settings->ScrollStep, 2);
    EXPECT_EQ(f_.Keys().ScrollStepPixels(), 8);
    Key(Qt::Key_Left, kCtrl);
    // 200 less the new step of 8; the default step would have given 168.
    EXPECT_EQ(f_.VaruzIr->ScrollOriginX(), 192);
    // Shift + 7 is past the table: the default 32 pixels.
    Key(Qt::Key_7, kShift);
    // The index is stored although the table has no such entry; ScrollStepPixels is what falls
    // back.
    EXPECT_EQ(f_.Settings->ScrollStep, 6);
    EXPECT_EQ(f_.Keys().ScrollStepPixels(), 32);

    // Alt + digit picks the zoom steps while fewer than two external programs exist.
    Key(Qt::Key_7, kAlt);
    EXPECT_TRUE(f_.Settings->UseNewZoom);
    EXPECT_EQ(f_.Settings->ZoomMultiplier, 6);
    Key(Qt::Key_8, kAlt);
    // Digit 8 would be 7, beyond the coarsest zoom setting of 6, so the stored value does not
    // move.
    EXPECT_EQ(f_.Settings->ZoomMultiplier, 6);
    // Two levels per doubling now: up from 100 is 100 x sqrt(2).
    Key(Qt::Key_Equal);
    // 100 x 2^(1/2). The root is irrational, hence a tolerance instead of an exact comparison.
    EXPECT_NEAR(f_.VaruzIr->ZoomPercent(), 141.4213562, 1e-6);
}

// Each part starts from the zoom that the part before left, so the order of the blocks matters.
TEST_F(FrameKeys, RepeatedZoomKeysToggleWithTheFit)
{
    Start(0);
    // Noted before any key, as the value that each return to the fit is held against.
    const double fit = f_.VaruzIr->ZoomPercent();
    // A digit twice returns to the fit; the menu's form stays.
    Key(Qt::Key_3);
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 300);
    EXPECT_FALSE(f_.Zoom().FitInForce());
    Key(Qt::Key_3);
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), fit);
    EXPECT_TRUE(f_.Zoom().FitInForce());
    // Called twice on purpose: the same repeat by key has just gone back to the fit, while this
    // must stay at 300 %.
    f_.Zoom().SetZoomPercent(false, false, 300);
    f_.Zoom().SetZoomPercent(false, false, 300);
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 300);

    // A toggles between actual size and the fit; the menu's "Actual Size" never fits.
    f_.Zoom().ApplyBestFit();
    Key(Qt::Key_A);
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 100);
    Key(Qt::Key_A);
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), fit);
    // The pair again shows the absence of a toggle, and leaves 100 % as the zoomed state that the
    // Space keys below start from.
    f_.Zoom().ZoomActualSize(false, true);
    f_.Zoom().ZoomActualSize(false, true);
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 100);

    // Space on the zoomed picture fits, the second goes on to the next file.
    Key(Qt::Key_Space);
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), fit);
    Key(Qt::Key_Space);
    EXPECT_EQ(QFileInfo(f_.Shown().CurrentFile).fileName(), "c.png");
}

TEST_F(FrameKeys, ReducedPicturesAreZoomedAsTheFullSizePicture)
{
    Start(0);
    // As if a half-scale decode were shown.
    f_.Prefetch().SetOriginalSize(2000, 1600);
    f_.Zoom().SetZoomPercent(false, false, 100);
    // The bitmap is 1000 pixels wide and stands for a picture of 2000, so 100 % of the picture is
    // 2000 / 1000 = 2 times the bitmap.
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 200);
    f_.Zoom().ZoomCombobox1Click(3, "50%");
    // Half of the full size is 1000 pixels, which is the bitmap at its own 100 %.
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 100);
}

// The fit takes the place of the table entry nearest to it, so stepping passes through the fit
// without an extra stop beside it.
TEST(FrameZoomSteps, TheTableWithTheFitInPlaceOfItsNearestEntry)
{
    // This test has no fixture, so the application is made here, ahead of the frame.
    EnsureApp();
    ScriptedFrame f;
    f.Settings->UseNewZoom = false;
    // Collects the levels from one start to the end of the table, the start itself left out. It
    // stops when a level gives itself back, so an end that answered with any other number would
    // keep the loop running.
    auto walk = [&](double from, double fit, bool up) {
        std::vector<double> levels;
        for (double z = from;;) {
            const double next = up ? f.Zoom().ZoomLevelAbove(z, fit) : f.Zoom().ZoomLevelBelow(z, fit);
            if (next == z)
                break;
            levels.push_back(next);
            z = next;
        }
        return levels;
    };
    // 47.3 stands where 50 would be: it is 2.7 away from 50 and 7.3 away from 40.
    const std::vector<double> down = {80, 60, 47.3, 40, 30, 20, 15, 10, 5, 2};
    EXPECT_EQ(walk(100, 47.3, false), down);
    const std::vector<double> up = {5,   10,  15,  20,  30,  40,  47.3, 60,   80,   100,  125,
                                    150, 175, 200, 300, 500, 700, 1000, 2000, 3000, 5000};
    EXPECT_EQ(walk(2, 47.3, true), up);
    // A fit halfway between two entries replaces the upper one.
    EXPECT_EQ(walk(5, 12.5, true).front(), 10);
    EXPECT_EQ(walk(10, 12.5, true).front(), 12.5);
    // Once 12.5 has replaced 15, the next entry above it is 20.
    EXPECT_EQ(walk(12.5, 12.5, true).front(), 20);
    // A fit outside the table replaces nothing; the ends stay where they are.
    EXPECT_EQ(f.Zoom().ZoomLevelAbove(10, 6000), 15);
    EXPECT_EQ(f.Zoom().ZoomLevelBelow(2, 1.5), 2);
    EXPECT_EQ(f.Zoom().ZoomLevelAbove(5000, 100), 5000);
    // A zoom already past an end is kept, not pulled back to the table: 7000 stays 7000 going up,
    // and 1 stays 1 going down.
    EXPECT_EQ(f.Zoom().ZoomLevelAbove(7000, 100), 7000);
    EXPECT_EQ(f.Zoom().ZoomLevelBelow(1, 100), 1);
}

// Levels are 100 x 2^(k/n), with n steps per doubling, so 100 is itself a level and the walk meets
// it from either side. The ends are 100/64 = 1.5625 and 100 x 64 = 6400.
TEST(FrameZoomSteps, DoublingLevelsStopAtOneHundredAndAtTheirEnds)
{
    EnsureApp();
    ScriptedFrame f;
    f.Settings->UseNewZoom = true;
    struct Case {
        int multiplier;
        double from;
        bool up;
        double want;
    };
    // With 6 there are two steps per doubling: 75 lies between 70.7 and 100 and goes up to 100,
    // while 2 lies between 1.5625 and 2.21 and goes down to 1.5625. With 5 there are four steps,
    // so 100 goes up to 100 x 2^(1/4), about 118.92.
    const Case cases[] = {
        {6, 75, true, 100},          {6, 100, true, 141.42135623730951}, {6, 141.42135623730951, false, 100},
        {6, 6400, true, 6400},       {6, 9000, true, 9000},              {6, 1.5625, false, 1.5625},
        {6, 2, false, 1.5625},       {5, 100, true, 118.92071150027211}, {0, 100, false, 99.459942348363313},
        {-3, 100, false, 99.459942348363313},  // clamped to the finest
        {9, 100, true, 141.42135623730951},  // clamped to the coarsest
    };
    for (const Case& c : cases) {
        f.Settings->ZoomMultiplier = c.multiplier;
        // No row expects the fit of 50 passed here; the wanted values follow from the doubling
        // levels and their ends.
        const double got = c.up ? f.Zoom().ZoomLevelAbove(c.from, 50) : f.Zoom().ZoomLevelBelow(c.from, 50);
        EXPECT_NEAR(got, c.want, 1e-9) << c.multiplier << " from " << c.from;
    }
    EXPECT_EQ(ZoomStepsPerDoubling(0), 128);
    EXPECT_EQ(ZoomStepsPerDoubling(6), 2);
}

TEST_F(FrameKeys, ZoomAtAPointKeepsThePointAndASecondClickFits)
{
    Start(0);
    const double fit = f_.VaruzIr->ZoomPercent();
    const int x = 120, y = 90;
    // The bitmap position under the point has to be read before the zoom changes. In a view 300
    // high at a fit of 37.5 %, row 90 shows bitmap row 240, so at 100 % the vertical origin must
    // become 240 - 90 = 150.
    const int bx = f_.VaruzIr->ClientToBitmapX(x), by = f_.VaruzIr->ClientToBitmapY(y);
    f_.Zoom().ZoomAtPoint(true, x, y);
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 100);
    // The view keeps the point to within one bitmap pixel.
    EXPECT_NEAR(f_.VaruzIr->ClientToBitmapX(x), bx, 1);
    EXPECT_NEAR(f_.VaruzIr->ClientToBitmapY(y), by, 1);
    EXPECT_FALSE(f_.Zoom().FitInForce());
    // The same call again is the second click; it goes back to the fit instead of zooming further.
    f_.Zoom().ZoomAtPoint(true, x, y);
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), fit);
    // Without the mouse the point is the new origin.
    f_.Zoom().ZoomAtPoint(false, 150, 100);
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 100);
    // The numbers passed are bitmap positions here and become the origin unchanged, where the
    // calls above took them as a place in the view.
    EXPECT_EQ(f_.VaruzIr->ScrollOriginX(), 150);
    EXPECT_EQ(f_.VaruzIr->ScrollOriginY(), 100);
}

TEST_F(FrameKeys, ZoomAtAPointEnlargesAPictureThatFits)
{
    // 160 x 120 fits a 400 x 300 view 2.5 times; 300 x 225 about 1.33 times.
    ASSERT_TRUE(SaveSolid(d_ + "s1.png", 160, 120, Qt::red, "PNG"));
    ASSERT_TRUE(SaveSolid(d_ + "s2.png", 300, 225, Qt::red, "PNG"));
    struct Case {
        const char* file;
        int bestFit;
        bool toAlways;  // else 200 %
    };
    // s1 has a full fit of 250 %, and both settings take it there. s2 has one of about 133 %:
    // setting 1 goes past it to 200 %, setting 2 stops at it.
    const Case cases[] = {{"s1.png", 1, true}, {"s1.png", 2, true}, {"s2.png", 1, false}, {"s2.png", 2, true}};
    for (const Case& c : cases) {
        f_.Settings->BestFitWhenOpen = c.bestFit;
        ASSERT_TRUE(f_.OpenImageFile(d_ + c.file));
        EXPECT_TRUE(frametest::WaitShown(f_));
        // Starts each row at actual size, whatever zoom the opening chose under the row's setting.
        f_.VaruzIr->SetZoom(100);
        const double always = f_.Zoom().ComputeFitZoomAlways(f_.VaruzIr);
        // The rows are about enlarging, so a full fit of 100 % or less would make them
        // meaningless.
        ASSERT_GT(always, 100) << c.file;
        f_.Zoom().ZoomAtPoint(true, 10, 10);
        EXPECT_NEAR(f_.VaruzIr->ZoomPercent(), c.toAlways ? always : 200, 1e-9) << c.file << " " << c.bestFit;
    }
}

TEST_F(FrameKeys, ZoomingAtTheMouseKeepsThePointUnderIt)
{
    Start(0);
    f_.Settings->MouseZoomAtCenter = false;
    const QPoint local(100, 70);
    QCursor::setPos(f_.VaruzIr->viewport()->mapToGlobal(local));
    // Some platforms ignore the request to move the pointer, so the position is read back before
    // anything is concluded from it.
    if (QCursor::pos() != f_.VaruzIr->viewport()->mapToGlobal(local))
        GTEST_SKIP() << "this platform cannot place the mouse";
    const int bx = f_.VaruzIr->ClientToBitmapX(local.x()), by = f_.VaruzIr->ClientToBitmapY(local.y());
    f_.Zoom().ZoomIn(true);
    // The fit of 37.5 % has replaced 40, its nearest entry, so the next level up is 50.
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 50);
    EXPECT_NEAR(f_.VaruzIr->ClientToBitmapX(local.x()), bx, 1);
    EXPECT_NEAR(f_.VaruzIr->ClientToBitmapY(local.y()), by, 1);
}

TEST_F(FrameKeys, TheZoomBoxTakesDecimalNumbersAndIgnoresTheRest)
{
    struct Case {
        const char* text;
        double value;
    };
    // A thousands comma, a percent sign and outer spaces are accepted. 0 is the answer for text
    // that gives no usable number, so a typed "0" looks the same as letters.
    const Case cases[] = {{"1,000%", 1000}, {"12.5%", 12.5}, {" 200 % ", 200}, {"abc", 0},
                          {"0", 0},         {"1.2.3", 0},    {"", 0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ParseZoomBoxText(c.text), c.value) << c.text;

    Start(100);
    f_.Zoom().ZoomCombobox1Click(5, "12.5%");
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 12.5);
    // 1 and 5001 lie just outside the ends of the step table, 2 and 5000; the last entry is too
    // long for a 64-bit integer. The zoom must stay at the 12.5 % set above, which shows that bad
    // text is dropped, not clamped.
    for (const char* bad : {"letters", "0", "1", "5001", "99999999999999999999999"}) {
        f_.Zoom().ZoomCombobox1Click(5, bad);
        EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 12.5) << bad;
    }
    f_.Zoom().ZoomCombobox1Click(0, "Fit");
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), Fit());
    EXPECT_TRUE(f_.Zoom().FitInForce());
    EXPECT_TRUE(f_.Zoom().ZoomLabelPending());
}

TEST_F(FrameKeys, TheSmoothBoxSwitchesTheViewFilter)
{
    Start(0);
    f_.Zoom().chkSmoothClick(false);
    EXPECT_FALSE(f_.Settings->SmoothView2);
    EXPECT_EQ(f_.VaruzIr->ZoomFilter(), rfNone);
    f_.Zoom().chkSmoothClick(true);
    EXPECT_TRUE(f_.Settings->SmoothView2);
    EXPECT_NE(f_.VaruzIr->ZoomFilter(), rfNone);
    EXPECT_EQ(f_.VaruzIr->DelayZoomFilter, f_.Settings->NoZoom2FileterWhen);
}

TEST_F(FrameKeys, BestFitScrollsWithTheMouseUntilShiftOrCtrlIsReleased)
{
    Start(100);
    // A mode other than scrolling, so that the change made by the key can be seen.
    f_.VaruzIr->SetMouseInteract({miSelect});
    Key(Qt::Key_0);
    EXPECT_TRUE(f_.VaruzIr->MouseInteract() == TIEMouseInteract({miScroll}));
    // A release without a press is enough. The mode becomes empty; it does not go back to the
    // selection mode set above.
    QTest::keyRelease(f_.VaruzIr, Qt::Key_Control);
    EXPECT_TRUE(f_.VaruzIr->MouseInteract() == TIEMouseInteract());
}

// For an animation the zoom keys switch between two states, stretched and own size, instead of
// walking the zoom levels.
TEST_F(FrameKeys, AnAnimatedGifIsStretchedToItsPictureInsteadOfZoomed)
{
    if (!plindertest::HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    QProcess p;
    // No dithering: ImageMagick's fills a 128 MB table for each frame (seconds under load), and
    // solid frames come out the same without it.
    p.start(QString::fromStdString(plindertest::kConvert.string()),
            {"-delay", "10", "-size", "40x30", "xc:red", "xc:blue", "+dither", "-colors", "256", d_ + "anim.gif"});
    ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0);
    ASSERT_TRUE(f_.OpenImageFile(d_ + "anim.gif"));
    EXPECT_TRUE(frametest::WaitShown(f_));
    ASSERT_FALSE(f_.GifPicture()->isHidden());
    // A function, so that each check reads the rectangle as the last key left it.
    const auto shown = [this] { return f_.GifPicture()->DestRect().size(); };
    EXPECT_EQ(shown(), QSize(40, 30));
    Key(Qt::Key_Equal);
    // Proportional: the 4:3 animation fills the height of the picture.
    ASSERT_TRUE(f_.GifPicture()->Stretch() && f_.GifPicture()->Proportional());
    EXPECT_EQ(shown().height(), f_.GifPicture()->height());
    // 40 x 30 is 4:3, so a picture area 300 high gives a width of 400.
    EXPECT_EQ(shown().width(), f_.GifPicture()->height() * 4 / 3);
    // 1 (100 %) and zooming out give the animation its own size back.
    Key(Qt::Key_1);
    EXPECT_EQ(shown(), QSize(40, 30));
    // Stretches it again first; otherwise the zoom out would start from the animation's own size
    // and prove nothing.
    Key(Qt::Key_Equal);
    Key(Qt::Key_Minus);
    EXPECT_EQ(shown(), QSize(40, 30));
}

TEST_F(FrameKeys, ASecondArrowHeldMovesDiagonally)
{
    Start(100);
    // Press without release: Up counts as held until the keyRelease below.
    QTest::keyPress(f_.VaruzIr, Qt::Key_Up);
    EXPECT_EQ(f_.VaruzIr->ScrollOriginY(), 168);
    Key(Qt::Key_Left);
    // Left moves x from 200 to 168, and the held Up moves y by another step, from 168 to 136.
    EXPECT_EQ(f_.VaruzIr->ScrollOriginX(), 168);
    EXPECT_EQ(f_.VaruzIr->ScrollOriginY(), 136);
    QTest::keyRelease(f_.VaruzIr, Qt::Key_Up);
    // Ctrl + arrow moves along its own axis only.
    QTest::keyPress(f_.VaruzIr, Qt::Key_Down);
    EXPECT_EQ(f_.VaruzIr->ScrollOriginY(), 168);
    // Down is still held and has brought y back to 168. With Ctrl the held key adds nothing: x
    // goes from 168 to 200 and y stays.
    Key(Qt::Key_Right, kCtrl);
    EXPECT_EQ(f_.VaruzIr->ScrollOriginX(), 200);
    EXPECT_EQ(f_.VaruzIr->ScrollOriginY(), 168);
    QTest::keyRelease(f_.VaruzIr, Qt::Key_Down);
}

TEST_F(FrameKeys, KeysOfOtherLayoutsAreReadByTheKeysPlace)
{
    // Key events as AZERTY, German and Russian layouts deliver them: the symbol the layout
    // gives, and the physical key's X code (the digit row is 10 to 19).
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        // In the digit row the code less 9 is the digit: 12 is the 3 key and 16 the 7 key, while
        // 19 is the 0 key.
        quint32 scan;
        const char* text;
        double zoom;     // expected; 0: the fit
        int scrollStep;  // expected scroll step setting; -1: left alone
    };
    // Each row starts at 300 %, so an expected 300 means that the key did not zoom. From there the
    // minus legend steps down to 200 and the plus legend up to 500.
    const Case cases[] = {
        {"AZERTY 1 key zooms to 100 %", Qt::Key_Ampersand, kNone, 10, "&", 100, -1},
        {"AZERTY 2 key zooms to 200 %", Qt::Key_Eacute, kNone, 11, "\u00e9", 200, -1},
        {"AZERTY 5 key zooms to 500 %", Qt::Key_ParenLeft, kNone, 14, "(", 500, -1},
        {"AZERTY 0 key fits", Qt::Key_Agrave, kNone, 19, "\u00e0", 0, -1},
        {"AZERTY Shift+3 sets the scroll step", Qt::Key_3, kShift, 12, "3", 300, 2},
        {"AZERTY Shift+comma key is not the slash row", Qt::Key_Question, kShift, 58, "?", 300, -1},
        {"AZERTY A legend is actual size", Qt::Key_A, kNone, 24, "a", 100, -1},
        {"German Shift+7 sets the scroll step", Qt::Key_Slash, kShift, 16, "/", 300, 6},
        {"German Shift+8 fits", Qt::Key_ParenLeft, kShift, 17, "(", 0, -1},
        {"German minus legend zooms out", Qt::Key_Minus, kNone, 61, "-", 200, -1},
        {"German plus legend zooms in", Qt::Key_Plus, kNone, 35, "+", 500, -1},
        {"Russian key at A is actual size", 0x0424, kNone, 38, "\u0444", 100, -1},
        {"US Shift+8 fits", Qt::Key_Asterisk, kShift, 17, "*", 0, -1},
    };
    for (const Case& c : cases) {
        *f_.Settings = TProgramSettings();
        f_.Settings->BestFitWhenOpen = 1;
        Start(300);
        // Built by hand because the layout rows need a scan code, which the Key helper does not
        // pass.
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.scan, 0, 0, QString::fromUtf8(c.text));
        QCoreApplication::sendEvent(f_.VaruzIr, &press);
        EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), c.zoom > 0 ? c.zoom : Fit()) << c.name;
        // Settings are fresh for each row, so a step setting switched on here can only come from
        // this key.
        if (c.scrollStep < 0) {
            EXPECT_FALSE(f_.Settings->UseScrolllStep) << c.name;
        } else {
            EXPECT_TRUE(f_.Settings->UseScrolllStep) << c.name;
            EXPECT_EQ(f_.Settings->ScrollStep, c.scrollStep) << c.name;
        }
    }
}

// The first tap is handled while the later ones already wait in the event queue. Each separate
// press must still move one file on; auto-repeats must not.
TEST_F(FrameKeys, NoDistinctKeyPressQueuedDuringAStepIsLost)
{
    // The key table empties the queue only for a ready main window.
    TMForm form;
    // Constructing the form sets the global pointer to it, which has to hold before the frame is
    // tied to it.
    ASSERT_EQ(MForm, &form);
    HostScope host(f_, form);
    form.FormReady = true;
    // Nine files in all, so from index 0 there is room for eight steps, and the longest row makes
    // five.
    for (const char* name : {"d.png", "e.png", "f.png", "g.png", "h.png", "i.png"})
        ASSERT_TRUE(SaveSolid(d_ + name, 64, 48, Qt::gray, "PNG"));
    struct Tap {
        int key;
        bool repeat;
    };
    struct Case {
        const char* name;
        std::vector<Tap> taps;  // the first is handled while the rest wait, as during a slow load
        // Also the expected index, since each row starts at index 0. In the last row the two
        // presses that are not repeats give 2.
        int moved;
    };
    const Tap space{Qt::Key_Space, false}, right{Qt::Key_Right, false}, held{Qt::Key_Space, true};
    const Case cases[] = {
        {"spaces", {space, space, space, space}, 4},
        {"spaces and rights", {space, right, space, right, right}, 5},
        {"the repeats of a held key are dropped", {space, held, held, space, held}, 2},
    };
    // Keys as the window system hands them to the window, stamped with the moment they were made.
    QWindow* window = f_.windowHandle();
    ASSERT_NE(window, nullptr);
    // Made with new because postEvent takes ownership of what it is given. The stamp is set by
    // hand to control which events appear older.
    const auto made = [](QEvent::Type type, int key, bool repeat, ulong stamp) {
        auto* e = new QKeyEvent(type, key, kNone, {}, repeat);
        e->setTimestamp(stamp);
        return e;
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(f_.OpenImageFile(d_ + "a.png"));
        EXPECT_TRUE(frametest::WaitShown(f_));
        ASSERT_EQ(f_.Shown().CurrentIndex, 0);
        f_.VaruzIr->setFocus();
        // Milliseconds of the monotonic clock cut to 32 bits. The waiting events get a stamp 100
        // ms earlier than the first press.
        const ulong at = ulong(uint32_t(QDeadlineTimer::current().deadline()));
        // Typed before the first tap's work ended, waiting behind it.
        QCoreApplication::postEvent(window, made(QEvent::KeyRelease, c.taps[0].key, false, at - 100));
        // Starts at 1, because the first tap is sent directly below, once the others are queued.
        for (size_t i = 1; i < c.taps.size(); ++i) {
            const Tap& t = c.taps[i];
            QCoreApplication::postEvent(window, made(QEvent::KeyPress, t.key, t.repeat, at - 100));
            // Repeats of a held key are queued as presses alone.
            if (!t.repeat)
                QCoreApplication::postEvent(window, made(QEvent::KeyRelease, t.key, false, at - 100));
        }
        // sendEvent, unlike postEvent, leaves the event with the caller, so it is freed here.
        const std::unique_ptr<QKeyEvent> first(made(QEvent::KeyPress, c.taps[0].key, false, at));
        QCoreApplication::sendEvent(window, first.get());
        // One round more than there are taps, for presses that are still queued after the first
        // step.
        for (size_t i = 0; i <= c.taps.size(); ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(f_.Shown().CurrentIndex, c.moved) << c.name;
    }
}

// After each way of touching a modifier or leaving a mode behind, the same left drag must scroll
// the picture.
TEST_F(FrameKeys, ATapOfCtrlOrShiftLeavesTheLeftDragScrolling)
{
    auto drag = [&] {
        QWidget* vp = f_.VaruzIr->viewport();
        auto send = [&](QEvent::Type type, Qt::MouseButton b, Qt::MouseButtons held, QPoint p) {
            QMouseEvent e(type, QPointF(p), vp->mapToGlobal(QPointF(p)), b, held, kNone);
            QCoreApplication::sendEvent(vp, &e);
        };
        // A move without a button puts the pointer at the start of the drag before the press.
        send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(100, 100));
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(100, 100));
        // 30 pixels left and 40 up. The picture follows the pointer, so the origin grows from
        // (200, 200) to (230, 240).
        send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(70, 60));
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(70, 60));
    };
    auto wheel = [&](Qt::KeyboardModifiers mods) {
        QWidget* vp = f_.VaruzIr->viewport();
        const QPointF at(100, 100);
        // 120 is one notch of a common wheel in Qt's units.
        QWheelEvent e(at, vp->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(vp, &e);
    };
    struct Case {
        const char* name;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"nothing", [] {}},
        {"a tap of Ctrl", [&] { Key(Qt::Key_Control, kCtrl); }},
        {"a tap of Shift", [&] { Key(Qt::Key_Shift, kShift); }},
        {"Ctrl and the wheel", [&] {
             QTest::keyPress(f_.VaruzIr, Qt::Key_Control, kCtrl);
             wheel(kCtrl);
             QTest::keyRelease(f_.VaruzIr, Qt::Key_Control, kNone);
             // The wheel with Ctrl may have changed the zoom and the origin, so the start that the
             // drag is measured from is set again.
             f_.VaruzIr->SetZoom(100);
             f_.VaruzIr->SetViewXY(200, 200);
         }},
        {"a zoom mode left by a release the view never heard", [&] { f_.VaruzIr->SetMouseInteract({miZoom}); }},
        {"a zoom selection mode likewise", [&] { f_.VaruzIr->SetMouseInteract({miSelectZoom}); }},
    };
    for (const Case& c : cases) {
        Start(100);
        f_.VaruzIr->setFocus();
        c.before();
        // Stops if the preparation itself moved the view; the 230 below would then say nothing
        // about the drag.
        ASSERT_EQ(f_.VaruzIr->ScrollOriginX(), 200) << c.name;
        drag();
        EXPECT_EQ(f_.VaruzIr->ScrollOriginX(), 230) << c.name;
        EXPECT_EQ(f_.VaruzIr->ScrollOriginY(), 240) << c.name;
    }
}

TEST_F(FrameKeys, APictureWithinAPixelOfItsFitCountsAsFitted)
{
    // The screen-size copy of a large picture is shown at the full picture's fit, a fraction of
    // a pixel away from the copy's own fit; keys must step as on a fitted picture.
    struct Case {
        const char* name;
        int key;
        // One pixel of 1000 is 0.1 %, so at a fit of 37.5 % a row with 1 shows the picture at 37.6
        // %, 376 pixels wide instead of 375.
        double pixelsBeyond;  // on the 1000-pixel side of b.png
        const char* file;
    };
    const Case cases[] = {
        {"Right a pixel beyond steps", Qt::Key_Right, 1, "c.png"},
        {"Left a pixel short steps", Qt::Key_Left, -1, "a.png"},
        {"Space a pixel beyond steps", Qt::Key_Space, 1, "c.png"},
        {"Space a pixel short steps", Qt::Key_Space, -1, "c.png"},
        {"Right three pixels beyond scrolls", Qt::Key_Right, 3, "b.png"},
    };
    for (const Case& c : cases) {
        Start(0);
        // Set directly on the view, not through the zoom commands, to get a zoom slightly off the
        // fit.
        f_.VaruzIr->SetZoom(Fit() + c.pixelsBeyond * 100 / 1000);
        Key(c.key);
        // Staying on b.png in the last row means that the key did not step: three pixels are more
        // than the tolerance.
        EXPECT_EQ(Now().file.toStdString(), c.file) << c.name;
    }
}

}  // namespace frame_keys_test
