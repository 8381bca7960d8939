/*
 * Drives the crop board over real viewer pictures and checks the selection rectangle, the size
 * fields, the print quality text and the cropped output. Most tests build a Board, which puts a
 * viewer frame and the board together, then act through presets, size fields, keys or mouse events
 * and read the result back with Sel. Tests about loading and saving build the viewer and the board
 * themselves, because they need files in a temporary folder. In either case the board is shown and
 * pending events are processed before FormActivate is called, and the checks follow that. Dialogs,
 * message boxes and popups are replaced by hooks, and several timer handlers are called by hand,
 * so that a test need not wait on a user or a clock.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "shell/TProgramSettings.h"
#include "viewer/frame_support.h"
#include "support/bitmap_helpers.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "processing/ImageProcessor.h"
#include "support/layout_checks.h"
#include "support/wait_limit.h"
#include "toolwindow_support.h"
#include "toolwindows/CropBoard.h"
#include "toolwindows/CropZoomSteps.h"
#include "dialogs/PictureSaveDialog.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/editing/ViewerSaveAs.h"
#include "shell/ToolWindowHost.h"
#include "viewer/files/FolderRefresh.h"
#include "support/timer_hold.h"
#include "support/waits.h"
#include "views/ViewSelection.h"

namespace crop_board_test {

namespace {

// Both corners belong to the rectangle, so a width is x2 - x1 + 1: {0, 50, 399, 349} is 400 x 300.
// Select, in contrast, is given ends that lie one past the last pixel.
struct Rect {
    int x1, y1, x2, y2;  // inclusive
    bool operator==(const Rect&) const = default;
};

// Lets a failed comparison print the corners; without it GoogleTest would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const Rect& r)
{
    return os << "(" << r.x1 << "," << r.y1 << ")-(" << r.x2 << "," << r.y2 << ")";
}

// Gathers the four output values of SelectionBox so that a test can compare a whole rectangle in
// one check.
Rect Sel(const TCropBoard& b)
{
    int x1, y1, x2, y2;
    b.SelectionBox(x1, y1, x2, y2);
    return {x1, y1, x2, y2};
}

// The board shown over a frame's picture, with the preset list it offers.
struct Board {
    // Declared before the board, so it is destroyed after it: the board is built on the tool host
    // of this frame's viewer, which must outlive it.
    tooltest::Frame frame;
    std::unique_ptr<TCropBoard> board;
    // The default list fixes the preset rows: row 0 is free hand and these entries follow from row
    // 1, so "6x4 inch" is row 3.
    Board(int w, int h, const QString& presets = QStringLiteral("4:3 ratio\r\n640x480 pixel\r\n6x4 inch\r\n10x8 inch\r\n"
                                                                  "13x9 cm\r\n3:2 ratio\r\n"))
        : frame(w, h)
    {
        // The settings are filled in before the board exists, so it finds this list and the
        // free-hand choice from the start.
        frame.viewer->Settings->PaperSizeList = presets;
        frame.viewer->Settings->LastCropPaperSize = 0;
        board = std::make_unique<TCropBoard>(&frame.viewer->ToolHost());
        // A fixed size makes the zoom that fits a picture repeatable. The mouse test, for example,
        // counts on a 400 x 300 picture being shown at 100 percent.
        board->resize(946, 575);
        board->show();
        QCoreApplication::processEvents();
        board->FormActivate();
    }
    // Sets the flip box before the row, so the one handler call at the end sees both. The text
    // must match a row exactly, since findText gives -1 for an unknown one and that would leave no
    // row current.
    void Preset(const QString& text, bool flip = false)
    {
        board->ChkFlipRatio->setChecked(flip);
        board->PaperSizeList->setCurrentIndex(board->PaperSizeList->findText(text));
        board->PaperSizeListClick();
    }
    TVaruzIrView* View() const { return board->VaruzIrView1; }
    // A client point of the view over bitmap pixel (x, y).
    QPoint At(int x, int y) const
    {
        return {View()->BitmapToClientX(x), View()->BitmapToClientY(y)};
    }
    // The event goes to the viewport, the widget that receives mouse input in a Qt scroll area,
    // and sendEvent returns after it was handled, so a test can check the outcome at once.
    void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent e(type, QPointF(p), View()->viewport()->mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(View()->viewport(), &e);
    }
    // Follows Qt's rules for a real drag: a move names no button but reports the one held, and the
    // release reports none held. The stop halfway gives the view two moves. With from equal to to,
    // it amounts to a plain click.
    void Drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
    {
        Mouse(QEvent::MouseButtonPress, from, button, button);
        const QPoint mid = (from + to) / 2;
        Mouse(QEvent::MouseMove, mid, Qt::NoButton, button);
        Mouse(QEvent::MouseMove, to, Qt::NoButton, button);
        Mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    }
    // Calls the board's key handler directly, past focus and shortcuts. The route through the
    // window is tested in WindowKeysWorkWhateverControlHasTheFocus.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        int32_t k = key;
        board->ViewKeyDown(k, TIEShiftState{mods, Qt::NoButton});
    }
};

// ---- Presets ----

struct PresetCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
    // but letters, digits or underscores.
    const char* name;
    int w, h;
    const char* preset;
    bool flip;
    Rect want;
    const char* dpi;  // DPI label text, "" for none
};

class CropPresets : public ::testing::TestWithParam<PresetCase> {};

TEST_P(CropPresets, SelectTheLargestRectangleOfTheirShape)
{
    const PresetCase& c = GetParam();
    Board b(c.w, c.h);
    b.Preset(QString::fromLatin1(c.preset), c.flip);
    ASSERT_TRUE(b.board->HasSelection());
    EXPECT_EQ(Sel(*b.board), c.want);
    // The size fields must agree with the inclusive corners: x from 50 to 349 has to show as 300.
    EXPECT_EQ(b.board->SWidth->value(), c.want.x2 - c.want.x1 + 1);
    EXPECT_EQ(b.board->SHeight->value(), c.want.y2 - c.want.y1 + 1);
    EXPECT_EQ(b.board->DPIValue->text(), QString::fromLatin1(c.dpi));
}

// The rectangles are centred: 640 x 480 in 1000 x 800 leaves (1000 - 640) / 2 = 180 on the left
// and (800 - 480) / 2 = 160 above. A pixel preset too big for the picture is cut to it on each
// side, even if that changes its shape. Paper presets give a DPI, pixels divided by inches: 3000 /
// 6 = 500, 1200 / 10 = 120, and for centimetres 1300 / (13 / 2.54) = 254.
INSTANTIATE_TEST_SUITE_P(
    Table, CropPresets,
    ::testing::Values(PresetCase{"Ratio", 400, 400, "4:3 ratio", false, {0, 50, 399, 349}, ""},
                      PresetCase{"RatioFlipped", 400, 400, "4:3 ratio", true, {50, 0, 349, 399}, ""},
                      PresetCase{"PixelClampedToSmallPicture", 500, 400, "640x480 pixel", false, {0, 0, 499, 399}, ""},
                      PresetCase{"PixelCentred", 1000, 800, "640x480 pixel", false, {180, 160, 819, 639}, ""},
                      PresetCase{"PixelFlipped", 1000, 800, "640x480 pixel", true, {260, 80, 739, 719}, ""},
                      PresetCase{"InchHighQuality", 3000, 2000, "6x4 inch", false, {0, 0, 2999, 1999},
                                 "500 (High Print Quality)"},
                      PresetCase{"InchLowQuality", 1200, 960, "10x8 inch", false, {0, 0, 1199, 959},
                                 "120 (Low Print Quality)"},
                      PresetCase{"CmMedium", 1300, 900, "13x9 cm", false, {0, 0, 1299, 899},
                                 "254 (Medium Print Quality)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CropBoard, FreeHandClearsAndTypedSizesFollowTheRatio)
{
    Board b(800, 600);
    b.Preset(QStringLiteral("4:3 ratio"));
    // The preset first fills the 800 x 600 picture. A height of 300 then asks for a width of 300 *
    // 4 / 3 = 400, and the smaller rectangle stays around the centre (400, 300).
    b.board->SHeight->setValue(300);
    EXPECT_EQ(b.board->SWidth->value(), 400);
    EXPECT_EQ(Sel(*b.board), (Rect{200, 150, 599, 449}));  // about the old centre
    // Row 0 is the free-hand entry. Choosing it drops the selection and swaps the flip box for the
    // list of standard sizes.
    b.board->PaperSizeList->setCurrentIndex(0);
    b.board->PaperSizeListClick();
    EXPECT_FALSE(b.board->HasSelection());
    EXPECT_FALSE(b.board->ChkFlipRatio->isVisible());
    EXPECT_TRUE(b.board->StandardSize->isVisible());
    // A typed size without a selection is centred on the picture.
    b.board->SWidth->setValue(100);
    // The margins are (800 - 100) / 2 = 350 and (600 - 50) / 2 = 275, so the last pixels are 449
    // and 324.
    b.board->SHeight->setValue(50);
    EXPECT_EQ(Sel(*b.board), (Rect{350, 275, 449, 324}));
    b.board->StandardSize->setCurrentIndex(b.board->StandardSize->findText(QStringLiteral("50%")));
    // Half of 800 x 600 is 400 x 300, centred. The list then returns to row 0, so the same
    // percentage can be picked again.
    b.board->StandardSizeChange();
    EXPECT_EQ(Sel(*b.board), (Rect{200, 150, 599, 449}));
    EXPECT_EQ(b.board->StandardSize->currentIndex(), 0);
}

TEST(CropBoard, ToleranceFollowsThePictureSize)
{
    // The larger the picture, the less a rectangle may differ from the ratio, since rounding to
    // whole pixels weighs less on long sides.
    const std::pair<QSize, double> cases[] = {
        {QSize(640, 480), 0.02}, {QSize(800, 600), 0.01}, {QSize(1024, 768), 0.005}};
    for (const auto& [size, tolerance] : cases) {
        Board b(size.width(), size.height());
        EXPECT_DOUBLE_EQ(b.board->RatioTolerance, tolerance) << size.width();
    }
}

TEST(CropBoard, ADistortedRatioSnapsBackToTheLastGoodRectangle)
{
    Board b(900, 600);
    b.Preset(QStringLiteral("3:2 ratio"));
    const Rect good = Sel(*b.board);
    EXPECT_EQ(good, (Rect{0, 0, 899, 599}));
    // The view squeezed the rectangle at the picture's corner: 300 x 120 is far off 3:2.
    TIEViewSelection& s = b.View()->Selection();
    // A ratio of -1 lifts the constraint, so that Select can set a rectangle of the wrong shape.
    // The ratio is height over width, hence 2.0 / 3.0 for 3:2 when it is put back.
    s.SetAspectRatio(-1);
    b.View()->Select(600, 480, 900, 600, 0);
    s.SetAspectRatio(2.0 / 3.0);
    // Here 120 / 300 = 0.4 against 0.667, far outside the tolerance, so the board starts its
    // correction timer instead of changing the selection at once.
    b.board->SelectionChange();
    ASSERT_TRUE(b.board->AdjustSelTimer->isActive());
    EXPECT_EQ(b.board->AdjustSelTimer->interval(), 100);
    // Calls the timer's handler directly, which saves waiting out the 100 ms.
    b.board->AdjustSelTimerTimer();
    EXPECT_EQ(Sel(*b.board), good);
    // 100 pixels or less on a side is never snapped.
    s.SetAspectRatio(-1);
    b.View()->Select(0, 0, 100, 40, 0);
    s.SetAspectRatio(2.0 / 3.0);
    b.board->SelectionChange();
    EXPECT_FALSE(b.board->AdjustSelTimer->isActive());
    EXPECT_EQ(Sel(*b.board), (Rect{0, 0, 99, 39}));
}

TEST(CropBoard, FreeHandSelectionIsCarriedToTheNextPicture)
{
    Board b(400, 300);
    b.board->SWidth->setValue(100);
    b.board->SHeight->setValue(100);
    // A 100 x 100 square against the right edge, which lies wholly outside the next picture of 300
    // x 200. It keeps its size and is moved left until it ends at x = 299.
    b.View()->Select(300, 0, 400, 100, 0);
    tooltest::FillPattern(b.frame.Bitmap(), 300, 200);
    b.board->ReloadFromViewer();
    EXPECT_EQ(Sel(*b.board), (Rect{200, 0, 299, 99}));
    EXPECT_EQ(b.board->SWidth->value(), 100);
    // A selection wider than the new picture keeps its shape.
    b.View()->Select(0, 0, 300, 100, 0);
    tooltest::FillPattern(b.frame.Bitmap(), 150, 150);
    // 300 x 100 does not fit a width of 150, so both sides are halved to 150 x 50.
    b.board->ReloadFromViewer();
    EXPECT_EQ(Sel(*b.board), (Rect{0, 0, 149, 49}));
}

// The viewer reads each picture on a worker: the board takes the next one once it is there,
// and until then offers no crop, which would cut the old picture under the new name; once it
// is there, the crop is offered only for a selection.
TEST(CropBoard, ListStepsShowTheViewersNextPictureOnceItIsRead)
{
    plindertest::EnsureApp();
    QTemporaryDir dir;
    const QString d = dir.path() + "/";
    // Three different sizes and colours let the test tell from the board's bitmap which picture it
    // has taken.
    ASSERT_TRUE(frametest::SaveSolid(d + "a.png", 200, 100, Qt::red, "PNG"));
    ASSERT_TRUE(frametest::SaveSolid(d + "b.png", 120, 160, Qt::green, "PNG"));
    ASSERT_TRUE(frametest::SaveSolid(d + "c.png", 90, 90, Qt::blue, "PNG"));
    TFImageViewer viewer(nullptr);
    viewer.resize(800, 600);
    ASSERT_TRUE(viewer.OpenFolder(dir.path()));
    ASSERT_TRUE(frametest::WaitShown(viewer));
    TCropBoard board(&viewer.ToolHost());
    board.resize(946, 575);
    board.show();
    QCoreApplication::processEvents();
    board.FormActivate();
    // The pointer is kept through the whole test: stepping to another picture replaces what this
    // bitmap holds, and the checks below read the new size through it.
    TIEBitmap* shown = board.VaruzIrView1->GetIEBitmap();
    auto showing = [&](int w, int h) { return shown->Width() == w && shown->Height() == h; };
    ASSERT_TRUE(showing(200, 100));
    // The test ticks the button timer itself.
    board.Timer1->stop();
    // Returns whether cropping is offered, and also checks that the three crop buttons agree, so
    // none of them can stay enabled by itself.
    auto offered = [&] {
        const bool ok = board.BntOK->isEnabled();
        EXPECT_EQ(board.BntSaveAs->isEnabled(), ok);
        EXPECT_EQ(board.BntCopy->isEnabled(), ok);
        return ok;
    };
    board.VaruzIrView1->Select(10, 10, 60, 50, 0);
    board.SelectionChange();
    ASSERT_TRUE(offered());
    {
        // Holds the loading of b.png until Open is called, which gives the test a stable moment
        // where the step was asked for but the picture is not there yet.
        frametest::LoadGate gate(viewer, d + "b.png");
        QTest::mouseClick(board.BntNext, Qt::LeftButton);
        ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
        EXPECT_TRUE(showing(200, 100));
        EXPECT_FALSE(offered());
        board.Timer1Timer();  // the size fields still hold the old selection's size
        EXPECT_FALSE(offered());
        gate.Open();
        EXPECT_TRUE(plindertest::WaitFor([&] { return showing(120, 160); }));
    }
    // The 50 x 40 selection at (10, 10) fits into 120 x 160 without being moved or scaled.
    EXPECT_TRUE(offered());  // the free-hand selection came along
    // Without a selection the next picture offers no crop.
    board.None1Click();
    board.Timer1Timer();
    EXPECT_FALSE(offered());
    int32_t back = Qt::Key_PageUp;
    board.ViewKeyDown(back, TIEShiftState{Qt::NoModifier, Qt::NoButton});
    EXPECT_TRUE(plindertest::WaitFor([&] { return showing(200, 100); }));
    EXPECT_FALSE(offered());
    board.Timer1Timer();
    EXPECT_FALSE(offered());
    int32_t forward = Qt::Key_PageDown;
    board.ViewKeyDown(forward, TIEShiftState{Qt::NoModifier, Qt::NoButton});
    EXPECT_TRUE(plindertest::WaitFor([&] { return showing(120, 160); }));
    // Checks the pixels as well as the size: the middle of b.png must be mostly green, so the
    // content came with the new dimensions.
    const TRGB* centre = shown->PixelRGBAddress(60, 80);
    EXPECT_EQ(frametest::Dominant(QColor(centre->r, centre->g, centre->b)), 'g');
    // The size fields are limited to the new picture, whose width is 120.
    EXPECT_EQ(board.SWidth->maximum(), 120);
    // End goes to the last picture the same way.
    int32_t key = Qt::Key_End;
    board.ViewKeyDown(key, TIEShiftState{Qt::NoModifier, Qt::NoButton});
    EXPECT_TRUE(plindertest::WaitFor([&] { return showing(90, 90); }));
    // c.png is the last of the three, so there is nothing to step forward to.
    EXPECT_FALSE(board.BntNext->isEnabled());
    EXPECT_TRUE(board.BntPrev->isEnabled());
}

// ---- Keys and zoom ----

TEST(CropBoard, ZoomStepsReplaceTheNearestStepWithTheFit)
{
    // The first argument is the current zoom and the second the fit. A fit of 100 is itself a
    // step, so the list is unchanged and 125 follows.
    EXPECT_EQ(NextZoomUp(100, 100), 125);
    EXPECT_EQ(NextZoomUp(40, 47), 47);   // 47 is nearer 50: it takes 50's place
    EXPECT_EQ(NextZoomUp(47, 47), 60);
    EXPECT_EQ(NextZoomDown(47, 47), 40);
    EXPECT_EQ(NextZoomUp(40, 45), 45);   // a tie goes to the upper step
    EXPECT_EQ(NextZoomDown(60, 45), 45);
    // 5000 is the top step, so zooming in stays there.
    EXPECT_EQ(NextZoomUp(5000, 100), 5000);
    EXPECT_EQ(NextZoomDown(2, 1), 2);    // a fit of 2 or less replaces nothing
}

TEST(CropBoard, KeysZoomScrollMoveAndGrow)
{
    Board b(2000, 1500);
    // The picture is larger than the view, so the fit is below 100 percent and differs from the
    // zooms tried below.
    const double fit = FitZoom(b.View());
    ASSERT_LT(fit, 100);
    EXPECT_DOUBLE_EQ(b.View()->ZoomPercent(), fit);
    b.Key(Qt::Key_3);
    EXPECT_DOUBLE_EQ(b.View()->ZoomPercent(), 300);
    // The same digit again switches back to the fit instead of staying at 300 percent.
    b.Key(Qt::Key_3);
    EXPECT_DOUBLE_EQ(b.View()->ZoomPercent(), fit);
    b.Key(Qt::Key_A);
    EXPECT_DOUBLE_EQ(b.View()->ZoomPercent(), 100);
    b.Key(Qt::Key_A, Qt::ShiftModifier);  // A wants no modifier
    EXPECT_DOUBLE_EQ(b.View()->ZoomPercent(), 100);
    b.Key(Qt::Key_Equal);
    EXPECT_DOUBLE_EQ(b.View()->ZoomPercent(), 125);
    b.Key(Qt::Key_Minus);
    // Two steps down from 125 pass 100 and reach 80. At 80 percent the picture is still 1200
    // pixels high, which leaves room for the scroll step of 60 that comes next.
    b.Key(Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(b.View()->ZoomPercent(), 80);
    const int y0 = b.View()->ScrollOriginY();
    b.Key(Qt::Key_Down);
    EXPECT_EQ(b.View()->ScrollOriginY(), y0 + 60);
    b.Key(Qt::Key_Space);
    EXPECT_DOUBLE_EQ(b.View()->ZoomPercent(), fit);

    b.View()->Select(0, 10, 50, 60, 0);
    b.Key(Qt::Key_Left, Qt::ControlModifier);  // already at the left edge
    EXPECT_EQ(Sel(*b.board), (Rect{0, 10, 49, 59}));
    b.Key(Qt::Key_Right, Qt::ControlModifier);
    // Ctrl with an arrow moves the rectangle one pixel and keeps its size of 50 x 50.
    b.Key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Sel(*b.board), (Rect{1, 11, 50, 60}));
    b.Key(Qt::Key_Right, Qt::ShiftModifier);
    // Shift with an arrow moves the right or bottom edge and leaves the top left corner alone: x2
    // goes from 50 to 51 and y2 from 60 to 59, which makes it 51 x 49.
    b.Key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Sel(*b.board), (Rect{1, 11, 51, 59}));
    EXPECT_EQ(b.board->SWidth->value(), 51);
    EXPECT_EQ(b.board->SHeight->value(), 49);
    b.View()->Select(1, 11, 3, 13, 0);  // 2 x 2 is the least
    b.Key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(Sel(*b.board), (Rect{1, 11, 2, 12}));
    // Under a ratio preset Shift does not resize.
    b.Preset(QStringLiteral("4:3 ratio"));
    const Rect r = Sel(*b.board);
    b.Key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(Sel(*b.board), r);
}

// ---- Mouse ----

TEST(CropBoard, DragsDrawAndMoveTheRectangle)
{
    Board b(400, 300);
    // At 100 percent one step of the mouse is one picture pixel, which the distances below rely
    // on.
    ASSERT_DOUBLE_EQ(b.View()->ZoomPercent(), 100);
    b.Drag(b.At(50, 40), b.At(250, 190));
    ASSERT_TRUE(b.board->HasSelection());
    const Rect drawn = Sel(*b.board);
    // A pixel of leeway is given for turning client points into picture pixels; the later checks
    // use the corners really drawn.
    EXPECT_NEAR(drawn.x1, 50, 1);
    EXPECT_NEAR(drawn.y1, 40, 1);
    EXPECT_NEAR(drawn.x2, 250, 1);
    EXPECT_NEAR(drawn.y2, 190, 1);
    EXPECT_EQ(b.board->SWidth->value(), drawn.x2 - drawn.x1 + 1);
    EXPECT_EQ(b.board->SelLabel->text(), QStringLiteral("(%1,%2)").arg(drawn.x1).arg(drawn.y1));
    // A press inside moves it with the mouse.
    b.Drag(b.At(150, 100), b.At(180, 120));
    EXPECT_EQ(Sel(*b.board), (Rect{drawn.x1 + 30, drawn.y1 + 20, drawn.x2 + 30, drawn.y2 + 20}));

    // Under 4:3 a new rectangle keeps height = 3/4 width.
    b.Preset(QStringLiteral("4:3 ratio"));
    // Clears the rectangle the preset made; otherwise the press would fall inside it and move it
    // instead of drawing a new one.
    b.board->None1Click();
    // The mouse covers 200 x 240, a ratio of 1.2, so the result can reach 0.75 only if the view
    // holds the shape during the drag.
    b.Drag(b.At(20, 20), b.At(220, 260));
    const Rect r = Sel(*b.board);
    const int w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
    EXPECT_NEAR(double(h) / w, 0.75, 0.02) << r;
    EXPECT_EQ(b.board->SHeight->value(), h);
}

TEST(CropBoard, RightDragScrollsAndARightClickOpensTheMenu)
{
    Board b(2000, 1500);
    // At 200 percent the picture measures 4000 x 3000, so there is room to scroll both ways.
    b.Key(Qt::Key_2);
    int popups = 0;
    b.board->PopupHook = [&](QPoint) { ++popups; };
    const int x0 = b.View()->ScrollOriginX(), y0 = b.View()->ScrollOriginY();
    b.Drag(QPoint(300, 300), QPoint(250, 260), Qt::RightButton);
    // The picture follows the mouse: 50 to the left and 40 up add the same amounts to the scroll
    // origin. Having scrolled, the release opens no menu.
    EXPECT_EQ(b.View()->ScrollOriginX(), x0 + 50);
    EXPECT_EQ(b.View()->ScrollOriginY(), y0 + 40);
    EXPECT_EQ(popups, 0);
    b.Drag(QPoint(300, 300), QPoint(300, 300), Qt::RightButton);
    EXPECT_EQ(popups, 1);
}

// ---- Commands ----

TEST(CropBoard, CropChangesTheViewerPictureAsOneUndoStepWithThePrintDpi)
{
    Board b(600, 400);
    b.Preset(QStringLiteral("6x4 inch"));
    // 300 pixels of width for 6 inches gives a height of 200, around the centre (300, 200).
    b.board->SWidth->setValue(300);
    ASSERT_EQ(Sel(*b.board), (Rect{150, 100, 449, 299}));
    b.board->BntOKClick();
    TIEBitmap* img = b.frame.Bitmap();
    ASSERT_EQ(img->Width(), 300);
    ASSERT_EQ(img->Height(), 200);
    const TRGB* p = img->PixelRGBAddress(0, 0);
    // The test picture holds x in red and y in green, so the first pixel tells where the cut
    // began: (150, 100).
    EXPECT_EQ(p->r, 150);
    EXPECT_EQ(p->g, 100);
    EXPECT_EQ(b.frame.viewer->Undo().UndoCount(), 1);
    // The DPI comes from the cropped width: 300 pixels / 6 inches = 50.
    EXPECT_EQ(b.frame.viewer->VaruzIr->GetIO()->Params().DPIX, 50);
    EXPECT_EQ(b.board->result(), int(QDialog::Accepted));
    // An accepted crop remembers the row of the preset, here 3, for the next time.
    EXPECT_EQ(b.frame.viewer->Settings->LastCropPaperSize, 3);
}

TEST(CropBoard, ACropWithoutRoomForItsUndoStepIsToldAndChangesNothing)
{
    Board b(600, 400);
    b.Preset(QStringLiteral("6x4 inch"));
    b.board->SWidth->setValue(300);
    QStringList told;
    b.board->MessageHook = [&](const QString& text) { told << text; };
    {
        // Room for the cropped picture, none for the undo copy of the whole one.
        plindertest::TPixelLimitScope limit(600 * 400 * 3 - 1);
        // The whole picture takes 600 * 400 * 3 = 720000 bytes, one more than the limit, while the
        // crop needs 300 * 200 * 3 = 180000. The undo copy is thus what fails, and the picture
        // must stay as it was.
        b.board->BntOKClick();
    }
    EXPECT_EQ(told, QStringList{QStringLiteral("Failed to apply the changes: there is not enough memory.")});
    TIEBitmap* img = b.frame.Bitmap();
    ASSERT_EQ(img->Width(), 600);
    ASSERT_EQ(img->Height(), 400);
    const TRGB* p = img->PixelRGBAddress(0, 0);
    EXPECT_EQ(p->r, 0);
    EXPECT_EQ(p->g, 0);
    EXPECT_EQ(b.frame.viewer->Undo().UndoCount(), 0);
    // The board's rectangle must not be left behind as a selection in the viewer.
    EXPECT_FALSE(b.frame.viewer->VaruzIr->SelectionPresent());
}

TEST(CropBoard, NoControlBelowThePictureCoversAnotherOrIsCut)
{
    Board b(600, 400);  // at the board's width on a large monitor
    b.Preset(QStringLiteral("6x4 inch"));  // Flip Ratio and the print quality show
    b.board->SWidth->setValue(300);
    ASSERT_FALSE(b.board->DPIValue->text().isEmpty());
    EXPECT_EQ(plindertest::OverlappingControls(b.board.get()), "");
    EXPECT_EQ(plindertest::CutControls(b.board.get()), "");
    EXPECT_LT(b.board->SHeight->geometry().right(), b.board->PaperSizeLabel->geometry().left());
}

TEST(CropBoard, PresetEditorPickIsApplied)
{
    Board b(800, 600);
    // Stands in for the editor dialog: it rewrites the list and returns the zero-based entry
    // picked. The board's own list has the free-hand row in front, so entry 1 becomes row 2 and
    // two presets make three rows.
    b.board->RunPaperRatioEditor = [](TProgramSettings& s) {
        s.PaperSizeList = QStringLiteral("1:1 ratio\r\n16:9 ratio\r\n");
        return 1;
    };
    b.board->BntPaperSizeClick();
    EXPECT_EQ(b.board->PaperSizeList->count(), 3);
    EXPECT_EQ(b.board->PaperSizeList->currentText(), QStringLiteral("16:9 ratio"));
    // 800 * 9 / 16 = 450 pixels high, leaving (600 - 450) / 2 = 75 above.
    EXPECT_EQ(Sel(*b.board), (Rect{0, 75, 799, 524}));
}

// ---- Crop to file ----

QByteArray RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(plindertest::kWaitLimitMs);
    // A tool that ends with an error gives an empty result, which the callers check for before
    // they use its output as a reference.
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

TEST(CropToFile, WritesTheRectangleUnderTheCrName)
{
    plindertest::EnsureApp();
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("photo.png"));
    {
        QImage img(200, 100, QImage::Format_RGB888);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                img.setPixelColor(x, y, QColor(x, y, 7));
        ASSERT_TRUE(img.save(src));
    }
    tooltest::Frame f(8, 8);
    f.viewer->Settings->NewImageSaveFormat = QStringLiteral(".png");
    f.viewer->Settings->CorpBoardAddCr = true;
    f.viewer->Settings->CropBoardAutoLoad = false;
    ASSERT_TRUE(f.viewer->OpenImageFile(src));
    EXPECT_TRUE(frametest::WaitShown(*f.viewer));
    TCropBoard board(&f.viewer->ToolHost());
    board.show();
    QCoreApplication::processEvents();
    board.FormActivate();
    EXPECT_EQ(board.BntSaveAs->text(), QStringLiteral("Crop to File"));
    board.VaruzIrView1->Select(30, 20, 90, 60, 0);
    struct {
        QString FileName, PlainFileName;
        bool TimestampShown = false;
    } seen;
    // Notes what the dialog proposes and then accepts it. isHidden is used because isVisible would
    // also be false while the dialog itself is not on screen.
    board.RunSaveDialog = [&](TSaveVaruzIrDialog& d) {
        seen = {d.FileName(), d.PlainFileName, !d.KeepFileDateCheck->isHidden()};
        d.AddCrToFileName->setChecked(true);
        return true;
    };
    board.BntSaveAsClick();
    EXPECT_EQ(QFileInfo(seen.FileName).fileName(), QStringLiteral("photo_cr.png"));
    EXPECT_EQ(QFileInfo(seen.FileName).absolutePath(), QFileInfo(src).absolutePath());
    EXPECT_EQ(seen.PlainFileName, QStringLiteral("photo"));
    EXPECT_TRUE(seen.TimestampShown);
    const QImage out(dir.filePath(QStringLiteral("photo_cr.png")));
    ASSERT_EQ(out.size(), QSize(60, 40));
    // A sample of the pixels is enough: the row step of 13 goes from 0 to 39 and so includes both
    // the first and the last row.
    for (int y = 0; y < 40; y += 13)
        for (int x = 0; x < 60; x += 7)
            EXPECT_EQ(out.pixelColor(x, y), QColor(30 + x, 20 + y, 7)) << x << "," << y;
    EXPECT_FALSE(f.viewer->SaveAs().InProgress());

    // Without the "_cr" choice the plain name is proposed; a cancelled dialog writes nothing.
    board.RunSaveDialog = [&](TSaveVaruzIrDialog& d) {
        d.AddCrToFileName->setChecked(false);
        return false;
    };
    EXPECT_FALSE(board.CropToFile());
    // The choice about the name is kept even though the dialog was cancelled, so the next dialog
    // proposes photo.png.
    EXPECT_FALSE(f.viewer->Settings->CorpBoardAddCr);
    board.RunSaveDialog = [&](TSaveVaruzIrDialog& d) {
        seen.FileName = d.FileName();
        return false;
    };
    board.CropToFile();
    EXPECT_EQ(QFileInfo(seen.FileName).fileName(), QStringLiteral("photo.png"));
}

// A selection off the block grid, in pictures of 8- and 16-pixel blocks: the file holds the
// whole selection, as jpegtran's crop of the same rectangle does.
TEST(CropToFile, LosslessCropEqualsJpegtranOfTheSelection)
{
    plindertest::EnsureApp();
    QTemporaryDir dir;
    const QString ppm = dir.filePath(QStringLiteral("src.ppm"));
    {
        // 256 columns and 192 rows keep x and y within a colour byte, and the product in green
        // gives the blocks detail that a misplaced crop would show.
        QImage img(256, 192, QImage::Format_RGB888);
        for (int y = 0; y < 192; ++y)
            for (int x = 0; x < 256; ++x)
                img.setPixelColor(x, y, QColor(x, (x * y) & 255, y));
        ASSERT_TRUE(img.save(ppm));
    }
    tooltest::Frame f(8, 8);
    f.viewer->Settings->CropBoardAutoLoad = false;
    // Lives outside the loop because the checks after it go on with the last board. Declared after
    // the frame, it is also destroyed before it.
    std::unique_ptr<TCropBoard> board;
    for (const char* sampling : {"1x1", "2x2"}) {
        SCOPED_TRACE(sampling);
        // The previous board is gone before the viewer opens the next picture, so each sampling
        // starts with a new one.
        board.reset();
        const QString src = dir.filePath(QStringLiteral("shot%1.jpg").arg(QLatin1String(sampling)));
        {
            const QByteArray jpeg = RunTool(QStringLiteral("cjpeg"), {QStringLiteral("-quality"), QStringLiteral("90"),
                                                                     QStringLiteral("-sample"), QLatin1String(sampling), ppm});
            ASSERT_FALSE(jpeg.isEmpty());
            QFile out(src);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(jpeg);
        }
        ASSERT_TRUE(f.viewer->OpenImageFile(src));
        EXPECT_TRUE(frametest::WaitShown(*f.viewer));
        // The board always works on the full-resolution picture.
        ASSERT_TRUE(frametest::FinishFullSize(*f.viewer));
        ASSERT_EQ(f.Bitmap()->Width(), 256);
        board = std::make_unique<TCropBoard>(&f.viewer->ToolHost());
        board->show();
        QCoreApplication::processEvents();
        board->FormActivate();
        ASSERT_EQ(board->BntSaveAs->text(), QStringLiteral("Lossless Crop to File"));
        ASSERT_TRUE(board->ChkJPEGLossless->isChecked());
        // Neither 37 nor 21 is a multiple of 8 or 16. On both grids the block borders before them
        // are 32 and 16, so a lossless file has to begin there to hold the whole selection.
        board->VaruzIrView1->Select(37, 21, 137, 101, 0);  // 100 x 80 at (37, 21), off the block grid
        const QString target = dir.filePath(QStringLiteral("cut.jpg"));
        // The hook refers to this round's target, so it is replaced below before the board crops
        // again outside the loop.
        board->RunSaveDialog = [&](TSaveVaruzIrDialog& d) {
            EXPECT_EQ(QFileInfo(d.FileName()).suffix(), QStringLiteral("jpg"));
            d.SetFileName(target);
            return true;
        };
        ASSERT_TRUE(board->CropToFile());
        const QString ref = dir.filePath(QStringLiteral("ref.jpg"));
        {
            const QByteArray bytes =
                RunTool(QStringLiteral("jpegtran"), {QStringLiteral("-crop"), QStringLiteral("100x80+37+21"), src});
            ASSERT_FALSE(bytes.isEmpty());
            QFile out(ref);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        const QByteArray want = RunTool(QStringLiteral("djpeg"), {QStringLiteral("-pnm"), ref});
        ASSERT_FALSE(want.isEmpty());
        // Compares the decoded pixels rather than the files, which may differ in their headers and
        // still hold the same picture.
        EXPECT_EQ(RunTool(QStringLiteral("djpeg"), {QStringLiteral("-pnm"), target}), want);
        EXPECT_EQ(RunTool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"), target}),
                  RunTool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"), ref}));
    }
    TCropBoard& b = *board;

    // A folder gone by the time of the write: the user is told, nothing is written.
    QStringList shown;
    b.MessageHook = [&](const QString& text) { shown << text; };
    const QString lost = dir.filePath(QStringLiteral("gone/cut.jpg"));
    b.RunSaveDialog = [&](TSaveVaruzIrDialog& d) {
        d.SetFileName(lost);
        return true;
    };
    EXPECT_FALSE(b.CropToFile());
    EXPECT_EQ(shown, QStringList{QStringLiteral("Failed to save the file, it may be read-only or used by other program.")});
    EXPECT_FALSE(QFileInfo::exists(lost));

    // An edited picture is no longer cropped losslessly.
    f.viewer->Undo().Negative();
    // The board decides again after the edit, since the pixels no longer match the JPEG data in
    // the file.
    b.DecideLossless();
    EXPECT_EQ(b.BntSaveAs->text(), QStringLiteral("Crop to File"));
}

// After a lossless crop to file the board goes on to the next picture; the viewer takes the file
// written into its folder, and the board tells the position and count of that same list.
TEST(CropToFile, TheBoardCountsTheListTheViewerTakesTheNewFileInto)
{
    plindertest::EnsureApp();
    QTemporaryDir dir;
    for (const char* name : {"a.jpg", "b.jpg"})
        ASSERT_TRUE(frametest::SaveSolid(dir.filePath(QLatin1String(name)), 64, 48, Qt::darkCyan, "JPEG"));
    tooltest::Frame f(8, 8);
    // With this on, the board steps to the next picture after a crop to file, which is what takes
    // it from a.jpg to b.jpg here.
    f.viewer->Settings->CropBoardAutoLoad = true;
    f.viewer->Settings->CorpBoardAddCr = true;
    // The test gives the ticks itself.
    plindertest::TimerHold hold{f.viewer->FolderRefresh().SmartRefreshTimer};
    ASSERT_TRUE(f.viewer->OpenImageFile(dir.filePath(QStringLiteral("a.jpg"))));
    ASSERT_TRUE(frametest::WaitShown(*f.viewer));
    ASSERT_EQ(f.viewer->Files().count(), 2);
    // As the viewer opens the board: the pictures it steps to come at their full size.
    f.viewer->ToolHost().SetCropBoardActive(true);
    TCropBoard board(&f.viewer->ToolHost());
    board.show();
    QCoreApplication::processEvents();
    board.FormActivate();
    ASSERT_EQ(board.BntSaveAs->text(), QStringLiteral("Lossless Crop to File"));
    board.VaruzIrView1->Select(16, 16, 48, 32, 0);
    board.RunSaveDialog = [](TSaveVaruzIrDialog&) { return true; };  // the name proposed
    board.BntSaveAsClick();
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("a_cr.jpg"))));
    ASSERT_TRUE(frametest::WaitShown(*f.viewer));
    ASSERT_EQ(QFileInfo(f.viewer->Shown().CurrentFile).fileName(), QStringLiteral("b.jpg"));
    ASSERT_TRUE(plindertest::WaitFor([&] { return board.BaseCaption.contains(QStringLiteral("b.jpg")); }));

    ASSERT_TRUE(plindertest::WaitFor([&] { return f.viewer->FolderRefresh().RefreshPending(); }));
    // Runs the refresh that the held timer would have started. The wait before it matters, because
    // the change in the folder is reported some time after the file was written.
    f.viewer->FolderRefresh().SmartRefreshTimerTimer();
    ASSERT_EQ(f.viewer->Files().count(), 3);
    const QString position =
        QStringLiteral("[ %1 / %2 ]").arg(f.viewer->Shown().CurrentIndex + 1).arg(f.viewer->Files().count());
    // The new a_cr.jpg is listed before b.jpg, so the shown picture moves from place 2 of 2 to 3
    // of 3 without being changed itself.
    EXPECT_EQ(position, QStringLiteral("[ 3 / 3 ]"));
    EXPECT_TRUE(board.BaseCaption.contains(position)) << board.BaseCaption.toStdString();
    EXPECT_TRUE(board.windowTitle().contains(position)) << board.windowTitle().toStdString();

    // The shown file deleted by another program: the viewer shows the picture now at its place,
    // and the board takes that picture.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("b.jpg"))));
    ASSERT_TRUE(plindertest::WaitFor([&] { return f.viewer->FolderRefresh().RefreshPending(); }));
    f.viewer->FolderRefresh().SmartRefreshTimerTimer();
    ASSERT_TRUE(frametest::WaitShown(*f.viewer));
    const QString now = QFileInfo(f.viewer->Shown().CurrentFile).fileName();
    ASSERT_NE(now, QStringLiteral("b.jpg"));
    ASSERT_TRUE(plindertest::WaitFor([&] { return board.BaseCaption.contains(now); }));
    // With b.jpg gone its place no longer exists, so the last of the two remaining pictures is
    // shown.
    EXPECT_TRUE(board.BaseCaption.contains(QStringLiteral("[ 2 / 2 ]"))) << board.BaseCaption.toStdString();
    EXPECT_EQ(board.VaruzIrView1->GetIEBitmap()->Width(), f.Bitmap()->Width());
    EXPECT_EQ(board.VaruzIrView1->GetIEBitmap()->Height(), f.Bitmap()->Height());
}

}  // namespace

namespace {
// The width of 35000 and the right edge at 37499 both exceed 32767, the largest signed 16-bit
// value, so a narrower type on the way would spoil them. The left edge is (40000 - 35000) / 2 =
// 2500.
TEST(CropBoard, SizesBeyondSixteenBitsCanBeSet)
{
    Board b(40000, 2);
    b.board->SHeight->setValue(2);
    b.board->SWidth->setValue(35000);
    EXPECT_EQ(Sel(*b.board), (Rect{2500, 0, 37499, 1}));
    EXPECT_EQ(b.board->SWidth->value(), 35000);
}
}  // namespace

namespace {
TEST(CropBoard, WindowKeysWorkWhateverControlHasTheFocus)
{
    Board b(400, 300);
    QApplication::setActiveWindow(b.board.get());
    // A size field is a hard case for this, as its text editor has its own use for Ctrl+A; the key
    // must select the picture, not the digits.
    b.board->SWidth->setFocus();
    // Through the window, as the system delivers keys: the shortcut map sees them first.
    QTest::keyClick(b.board->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Sel(*b.board), (Rect{0, 0, 399, 299}));
    QTest::keyClick(b.board->windowHandle(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(b.board->HasSelection());
    EXPECT_EQ(b.board->SWidth->value(), 400);  // Ctrl+D keeps the sizes
    // Selects everything again so that None1Click has a rectangle to clear, after Ctrl+D already
    // removed the first.
    b.board->All1Click();
    b.board->None1Click();                     // "Select None" zeroes them
    EXPECT_EQ(b.board->SWidth->value(), 0);
}
}  // namespace

}  // namespace crop_board_test
