// The frame's cursors over the picture, its Ctrl and Shift modes, the tracking of the view's
// selection, and what it draws over the picture: in a main window with its frame, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include "viewer/frame_support.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "support/qt_app.h"
#include "viewer/ViewerFrame.h"
#include "viewer/input/ViewerCursors.h"
#include "viewer/display/ViewerOverlay.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/display/ViewerStatus.h"
#include "viewer/input/ViewerTouchGestures.h"
#include "views/ImageView.h"
#include "viewer/input/ViewerKeys.h"
#include "viewer/display/ViewerZoom.h"

namespace frame_cursors_test {

using plindertest::EnsureApp;

namespace {

// The values must equal those the viewer gives its view, since the tests compare them directly
// with view_->Cursor(). kLeftOff is the left arrow expected on the first picture, which has no
// previous one, and kLeftOn the one expected from the second on.
constexpr TCursor kOpenHand = 1225, kMagnifier = 1226, kZoomCursor = 1228, kLeftOn = 1234, kLeftOff = 1235,
                  kRightOn = 1236, kCross = 1780;

// Each test gets a whole main window of its own, with a.png shown out of three small pictures in a
// temporary folder. v_ and view_ are borrowed from form_ and are valid only as long as it lives.
class FrameCursors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Both variables are set before FormCreate, so that whatever the program looks up through
        // them lies in the temporary folder and not in the user's own.
        env_.Set("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        env_.Set("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        QDir().mkpath(dir_.path() + "/config");
        QDir().mkpath(dir_.path() + "/data");
        pics_ = dir_.path() + "/pics/";
        QDir().mkpath(pics_);
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            QImage img(64, 48, QImage::Format_RGB32);
            img.fill(QColor(40, 90, 160));
            ASSERT_TRUE(img.save(pics_ + name, "PNG"));
        }
        form_.FormCreate();
        ASSERT_TRUE(form_.FormReady);
        // The timer's handler is called by hand instead of waiting for the timer; the viewer is
        // looked for only after it has run.
        form_.LoadingTimerTimerTimer();
        ASSERT_NE(form_.Viewer, nullptr);
        v_ = form_.Viewer;
        form_.resize(800, 600);
        form_.show();
        // Without repeat the list has real ends: a.png has no previous picture, on which the
        // expected kLeftOff rests.
        v_->Settings->RepeatMode = false;
        ASSERT_TRUE(v_->OpenImageFile(pics_ + "a.png"));
        // The opening call does not by itself mean that the picture is on the view, so the set-up
        // waits until it is shown.
        EXPECT_TRUE(frametest::WaitShown(*v_));
        view_ = v_->VaruzIr;
    }
    void TearDown() override
    {
        // A test may have pointed FullScreenWin at a widget local to its body, which is gone by
        // now; the form must not keep that pointer while it is destroyed.
        form_.InFullScreen = false;
        form_.FullScreenWin = nullptr;
    }

    // Sends the event straight to the viewport. QCursor::pos() does not change by it, a difference
    // that the test of the hidden cursor depends on.
    void Move(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), view_->viewport()->mapToGlobal(QPointF(p)), Qt::NoButton,
                      Qt::NoButton, mods);
        QApplication::sendEvent(view_->viewport(), &e);
    }

    // The order of the members matters: app_ comes first because the application must exist before
    // form_, and form_ comes after dir_ and env_ so that it is destroyed before them.
    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    plindertest::TEnvScope env_;
    QString pics_;
    TMForm form_;
    TFImageViewer* v_ = nullptr;
    TVaruzIrView* view_ = nullptr;
};

}  // namespace

TEST_F(FrameCursors, ClickFunctionsChooseArrowsMagnifierOrHand)
{
    const int w = view_->width(), h = view_->height();
    // One pixel inside the bottom strip: in a view 500 high with a strip of 100, zone is 401, and
    // zone - 2 is 399, just above the strip.
    const int zone = h - v_->Cursors().NavigationZoneHeight() + 1;
    v_->Settings->MouseClick2Function = 2;
    v_->Cursors().UpdateMouseCursor(false, 10, 100);
    EXPECT_EQ(view_->Cursor(), kLeftOff) << "the first entry has no previous one";
    v_->Cursors().UpdateMouseCursor(false, w - 10, 100);
    EXPECT_EQ(view_->Cursor(), kRightOn);

    // With function 0 the arrows are confined to the bottom strip; the same x of 10 that gave an
    // arrow before now gives the magnifier.
    v_->Settings->MouseClick2Function = 0;
    v_->Settings->BottomForNextPrev = true;
    v_->Cursors().UpdateMouseCursor(false, 10, 100);
    EXPECT_EQ(view_->Cursor(), kMagnifier);
    v_->Cursors().UpdateMouseCursor(false, w - 10, zone);
    EXPECT_EQ(view_->Cursor(), kRightOn);
    v_->Cursors().UpdateMouseCursor(false, 10, zone - 2);
    EXPECT_EQ(view_->Cursor(), kMagnifier);

    // A grip cursor of the selection stays.
    view_->SetCursor(crSizeNWSE);
    v_->Cursors().UpdateMouseCursor(false, 10, 100);
    EXPECT_EQ(view_->Cursor(), crSizeNWSE);

    // Beyond the fit: the open hand.
    view_->SetCursor(kMagnifier);
    // Twice the fitting zoom makes the picture larger than the view. The grip cursor was replaced
    // just before, as the update would have left it in place.
    view_->SetZoom(v_->Zoom().ComputeFitZoomAlways(view_) * 2);
    v_->Cursors().UpdateMouseCursor(false, 10, 100);
    EXPECT_EQ(view_->Cursor(), kOpenHand);
    // On b.png there is a previous picture, so the same place on the left now gives kLeftOn
    // instead of kLeftOff.
    v_->GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(*v_));
    v_->Settings->MouseClick2Function = 2;
    view_->SetCursor(crDefault);
    v_->Cursors().UpdateMouseCursor(false, 10, 100);
    EXPECT_EQ(view_->Cursor(), kLeftOn);
    // The refresh takes no position and must come to the same cursor as the update before it.
    v_->Cursors().RefreshNavigationCursor();
    EXPECT_EQ(view_->Cursor(), kLeftOn);
}

TEST_F(FrameCursors, AZoomByKeysRefreshesTheCursorUnderTheStillMouse)
{
    v_->Settings->MouseClick2Function = 0;
    const QPoint before = QCursor::pos();
    // A guard rather than a last statement, because a failed ASSERT returns from the test early.
    struct Back {
        QPoint p;
        ~Back() { QCursor::setPos(p); }  // the next tests find the mouse where it was
    } back{before};
    QCursor::setPos(view_->mapToGlobal(QPoint(view_->width() / 2, view_->height() / 3)));
    v_->Cursors().UpdateMouseCursor(false, -1, -1);
    ASSERT_EQ(view_->Cursor(), kMagnifier);
    // In until the picture no longer fits: the hand, though the mouse never moved.
    for (int i = 0; i < 40 && v_->Zoom().ComputeFitZoomAlways(view_) + 0.001 >= view_->ZoomPercent(); ++i)
        QTest::keyClick(view_, Qt::Key_Equal);
    // The loop also ends after 40 key presses, so this makes sure that the zoom really passed the
    // fit before the cursor is judged.
    ASSERT_LT(v_->Zoom().ComputeFitZoomAlways(view_), view_->ZoomPercent());
    EXPECT_EQ(view_->Cursor(), kOpenHand);
    // A scroll by key keeps the hand; the fit by key brings the magnifier back.
    QTest::keyClick(view_, Qt::Key_Down);
    EXPECT_EQ(view_->Cursor(), kOpenHand);
    QTest::keyClick(view_, Qt::Key_B);
    EXPECT_EQ(view_->Cursor(), kMagnifier);
}

TEST_F(FrameCursors, CtrlAndShiftSwitchTheModesUntilReleased)
{
    v_->Settings->MouseClick2Function = 0;
    // The handlers take the key's number and the modifiers separately: 17 goes with Ctrl and 16
    // with Shift. The release passes no modifier, as the key is then no longer down.
    v_->Keys().VaruzIrKeyDown(17, Qt::ControlModifier);
    EXPECT_TRUE(view_->MouseInteract() == TIEMouseInteract({miSelectZoom}));
    EXPECT_EQ(view_->Cursor(), kCross);
    v_->Keys().VaruzIrKeyUp(17, Qt::NoModifier);
    EXPECT_TRUE(view_->MouseInteract().Empty());

    v_->Keys().VaruzIrKeyDown(16, Qt::ShiftModifier);
    EXPECT_TRUE(view_->MouseInteract() == TIEMouseInteract({miZoom}));
    EXPECT_EQ(view_->Cursor(), kZoomCursor);

    // With the click functions that step, Shift only changes the cursor.
    v_->Keys().VaruzIrKeyUp(16, Qt::NoModifier);
    v_->Settings->MouseClick2Function = 2;
    v_->Keys().VaruzIrKeyDown(16, Qt::ShiftModifier);
    EXPECT_TRUE(view_->MouseInteract().Empty());
    EXPECT_EQ(view_->Cursor(), kMagnifier);
}

TEST_F(FrameCursors, HiddenCursorComesBackOnlyAfterTenMovesTheLastOnesReal)
{
    // A plain widget lends its address as the full-screen window, which together with InFullScreen
    // puts the frame in its full-screen state.
    QWidget stand;
    form_.InFullScreen = true;
    form_.FullScreenWin = reinterpret_cast<TFullScreeWin*>(&stand);
    v_->Settings->AutoHideMouseCursorInFullScreen = true;
    v_->Settings->MouseClick2Function = 0;
    view_->SetCursor(crNone);
    // Records the place where the mouse was hidden. The moves sent below leave the real pointer
    // there, so the count stops at 9 even after 12 events: the tenth counts only once the pointer
    // is away from that place.
    v_->Cursors().Hiding().Hidden(QCursor::pos());
    for (int i = 0; i < 12; ++i)
        Move(QPoint(100 + i % 2, 100));
    EXPECT_EQ(view_->Cursor(), crNone) << "small moves do not bring it back";
    EXPECT_EQ(v_->Cursors().Hiding().MovesSinceHidden(), 9);
    // Hidden where the mouse is no longer: the mouse has really moved, and the tenth move counts.
    v_->Cursors().Hiding().Hidden(QCursor::pos() + QPoint(50, 50));
    // Hiding again has started the count anew: these nine moves bring it to 9, and the one to
    // (120, 100) is the tenth. The x alternates between 100 and 101 so that successive events
    // differ.
    for (int i = 0; i < 9; ++i)
        Move(QPoint(100 + i % 2, 100));
    EXPECT_EQ(view_->Cursor(), crNone) << "nine moves are not enough";
    Move(QPoint(120, 100));
    EXPECT_EQ(view_->Cursor(), kMagnifier);
}

TEST_F(FrameCursors, SelectionBoundsFollowTheViewsSelection)
{
    // The frame keeps a selection mode only while Ctrl is held.
    view_->SetMouseInteract({miSelect});
    // At 100 % one picture pixel is one view pixel, so converting the corners to the view and back
    // cannot shift the bounds by rounding.
    view_->SetZoom(100);
    view_->RecalcCoordinates();
    const QPoint a(view_->BitmapToClientX(10), view_->BitmapToClientY(5));
    const QPoint b(view_->BitmapToClientX(30), view_->BitmapToClientY(25));
    QTest::mousePress(view_->viewport(), Qt::LeftButton, Qt::ControlModifier, a);
    // Built by hand because QTest::mouseMove takes neither a held button nor modifiers, and the
    // drag needs both.
    QMouseEvent move(QEvent::MouseMove, QPointF(b), view_->viewport()->mapToGlobal(QPointF(b)), Qt::NoButton,
                     Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(view_->viewport(), &move);
    EXPECT_TRUE(v_->Cursors().SelectionTrack().IsChanging());
    QTest::mouseRelease(view_->viewport(), Qt::LeftButton, Qt::ControlModifier, b);
    const TSelectionTracking& s = v_->Cursors().SelectionTrack();
    EXPECT_FALSE(s.IsChanging());
    // The bounds are in picture pixels, not view pixels: the drag from (10, 5) to (30, 25) must
    // come back unchanged.
    EXPECT_EQ((std::vector<int>{s.Left(), s.Top(), s.Right(), s.Bottom()}), (std::vector<int>{10, 5, 30, 25}));
    // The pointer's own place decides, not where earlier tests left it.
    QCursor::setPos(view_->viewport()->mapToGlobal(QPoint(view_->BitmapToClientX(50), view_->BitmapToClientY(40))));
    EXPECT_FALSE(v_->Cursors().MouseInSelection()) << "the mouse is not over the selection";
    // The middle of the two corners is picture pixel (20, 15), well inside the selection, while
    // (50, 40) before it lay outside.
    QCursor::setPos(view_->viewport()->mapToGlobal((a + b) / 2));
    EXPECT_TRUE(v_->Cursors().MouseInSelection()) << "the mouse is over the selection";
}

TEST_F(FrameCursors, TitleAndZoomInFullScreen)
{
    QWidget stand;
    v_->Settings->DisplayFilenameInFull = true;
    v_->Settings->FilenameInFullColor = 0x00FF00;
    v_->Settings->FilenameInFullTransparent = true;
    v_->Settings->FilenameInFullBold = false;
    const QString title = v_->Status().TitleText();
    ASSERT_TRUE(title.startsWith(" a.png")) << title.toStdString();
    view_->SetZoom(50);
    // Shown at half scale: 100 % of the original.
    v_->Prefetch().SetOriginalSize(view_->GetIEBitmap()->Width() * 2, v_->Prefetch().OriginalHeight());
    EXPECT_EQ(v_->Overlay().FullScreenTitleText(), title + "   25%");
    // An original width of 0 gives nothing to scale by, so the view's own zoom is shown.
    v_->Prefetch().SetOriginalSize(0, v_->Prefetch().OriginalHeight());
    EXPECT_EQ(v_->Overlay().FullScreenTitleText(), title + "   50%");

    QImage plain(400, 200, QImage::Format_RGB32);
    plain.fill(Qt::black);
    // Counts clearly green pixels, both edges of the rectangle included. The loose limits also
    // accept text pixels blended a little with the background.
    auto greens = [](const QImage& img, const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGreen(img.pixel(x, y)) > 200 && qRed(img.pixel(x, y)) < 80 ? 1 : 0;
        return n;
    };
    QImage img = plain;
    v_->Overlay().VaruzIrDrawBackBuffer(img, true);
    EXPECT_EQ(img, plain) << "no title outside full screen";

    form_.InFullScreen = true;
    form_.FullScreenWin = reinterpret_cast<TFullScreeWin*>(&stand);
    img = plain;
    v_->Overlay().VaruzIrDrawBackBuffer(img, true);
    EXPECT_GT(greens(img, QRect(4, 2, 390, 40)), 20);
    EXPECT_EQ(greens(img, QRect(0, 60, 400, 140)), 0);

    // Opaque: a box in the background colour behind the text.
    v_->Settings->FilenameInFullTransparent = false;
    // Colours in the settings hold red in the lowest byte, whereas QImage pixels hold blue there;
    // hence 0xFF0000 here and 0x0000FF in the check.
    v_->Settings->FilenameInFullBKColor = 0xFF0000;  // blue
    img = plain;
    v_->Overlay().VaruzIrDrawBackBuffer(img, true);
    EXPECT_EQ(img.pixel(5, 4) & 0xFFFFFF, 0x0000FFu);

    v_->ClearCurrentImage();
    ASSERT_TRUE(v_->Status().TitleText().isEmpty());
    img = plain;
    v_->Overlay().VaruzIrDrawBackBuffer(img, true);
    EXPECT_EQ(img, plain) << "an empty title draws nothing, not even the zoom";
}

TEST_F(FrameCursors, PageNumberOfAMultiPageTiffAndOverScrollStrips)
{
    v_->Settings->DisplayFilenameInFull = true;
    // A reference to the view's own parameters: the page fields are set directly, and the overlay
    // sees each change without a TIFF being loaded.
    TIOParamsVals& p = view_->GetIO()->Params();
    p.FILETYPE = ioTIFF;
    p.TIFF_IMAGECOUNT = 5;
    p.TIFF_IMAGEINDEX = 1;
    QImage plain(300, 100, QImage::Format_RGB32);
    plain.fill(Qt::white);
    auto reds = [](const QImage& img, const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) < 80 ? 1 : 0;
        return n;
    };
    QImage img = plain;
    v_->Overlay().VaruzIrDrawBackBuffer(img, true);
    // The number must lie inside this box; the two checks after it keep the left 8 columns and the
    // top 4 rows free of red.
    EXPECT_GT(reds(img, QRect(9, 5, 150, 16)), 20);
    EXPECT_EQ(reds(img, QRect(0, 0, 8, 100)), 0);
    EXPECT_EQ(reds(img, QRect(0, 0, 300, 4)), 0);
    // A single page gets no number, although the file type is still TIFF.
    p.TIFF_IMAGECOUNT = 1;
    img = plain;
    v_->Overlay().VaruzIrDrawBackBuffer(img, true);
    EXPECT_EQ(img, plain);

    // A pan beyond the last picture: the uncovered strip hatched in red; else the background.
    p.FILETYPE = 0;
    // Red encodes the column, so a sideways shift can be read from one pixel. Green stays at 100,
    // so that reds() never counts the ramp itself.
    QImage ramp(300, 100, QImage::Format_RGB32);
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 100; ++y)
            ramp.setPixel(x, y, qRgb(x % 256, 100, 100));
    // An offset of 20 moves the picture left: column 0 shows what was column 20, and columns 280
    // to 299 are uncovered.
    v_->Touch()->SwipeOffsetX = 20;
    v_->Touch()->CanSwipeForward = false;
    img = ramp;
    v_->Overlay().VaruzIrDrawBackBuffer(img, true);
    EXPECT_EQ(img.pixel(0, 50), ramp.pixel(20, 50));
    EXPECT_GT(reds(img, QRect(280, 0, 20, 100)), 50);
    v_->Touch()->CanSwipeForward = true;
    img = ramp;
    v_->Overlay().VaruzIrDrawBackBuffer(img, true);
    EXPECT_EQ(reds(img, QRect(280, 0, 20, 100)), 0);
    const uint32_t bg = view_->Background();
    // Swaps the first and third bytes to get from the view's colour order to QImage's: a
    // background of 0x112233 is expected as 0x332211.
    EXPECT_EQ(img.pixel(290, 50) & 0xFFFFFF, (bg & 0xFF) << 16 | (bg & 0xFF00) | (bg >> 16 & 0xFF));
    v_->Touch()->SwipeOffsetX = 0;
}

}  // namespace frame_cursors_test
