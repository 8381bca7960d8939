// The effects dialog's full-screen window and its zoom: where it opens (reduced or at the
// dialog's zoom, centred on the dialog's centre point), what it hands back when it closes, the
// full progress bar left in view a moment when nothing was computed, and keys ignored while a
// value is typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

#include "shell/JumpTrackBar.h"
#include "shell/NumericEdits.h"
#include "toolwindows/EffectsDialog.h"
#include "toolwindows/EffectsFullScreenPreview.h"
#include "viewer/frame_support.h"
#include "support/wait_limit.h"

namespace effects_full_screen_zoom_test {

using namespace frametest;

namespace {

QPoint CentrePoint(TVaruzIrView* v)
{
    v->RecalcCoordinates();
    return {v->ClientToBitmapX(v->GetClientWidthExt() / 2), v->ClientToBitmapY(v->GetClientHeightExt() / 2)};
}

bool Near(QPoint a, QPoint b)
{
    return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1;
}

void Key(QWidget* to, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
}

class EffectsFullScreenZoom : public ::testing::Test {
protected:
    void SetUp() override
    {
        QImage img(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb(x * 255 / 319, y * 255 / 239, ((x / 3 + y / 3) % 2) * 160 + 40));
        ASSERT_TRUE(img.save(dir_.path() + "/pic.png", "PNG"));
        f_.resize(640, 480);
        f_.show();
        ASSERT_TRUE(f_.OpenImageFile(dir_.path() + "/pic.png"));
        EXPECT_TRUE(frametest::WaitShown(f_));
        f_.Settings->SBKeepSettings = true;
        f_.Settings->LastSharpFun = 0;
        f_.Settings->LastSharpBlur = 60;
        f_.Settings->OilKeepSettings = true;
        f_.Settings->LastOilifyAmount = 3;
        f_.Settings->EdgeKeepSettings = true;
        f_.Settings->LastEdgeAmount = 3;
    }

    std::unique_ptr<TSharp_Blur> OpenDialog(TSharpBlurMode mode)
    {
        auto d = std::make_unique<TSharp_Blur>(f_.ToolHost(), mode);
        d->resize(960, 536);
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get(), plindertest::kWaitLimitMs));
        return d;
    }

    // Runs body inside the modal full-screen window, which is closed afterwards (also when a
    // check in body fails).
    static void InFullScreen(TSharp_Blur& d, const std::function<void(TEffectsFullScreenPreview*)>& body)
    {
        bool ran = false;
        QTimer::singleShot(0, &d, [&] {
            auto* fs = qobject_cast<TEffectsFullScreenPreview*>(QApplication::activeModalWidget());
            ASSERT_NE(fs, nullptr);
            std::unique_ptr<QObject, std::function<void(QObject*)>> closer(fs, [fs](QObject*) { fs->accept(); });
            body(fs);
            ran = true;
        });
        d.OpenFullScreen();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(d.FullScreenActive());
    }

    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    ScriptedFrame f_;
};

TEST_F(EffectsFullScreenZoom, OilAndSketchOpenReducedFirstThenAtTheZoomTheLastWindowClosedAt)
{
    for (TSharpBlurMode mode : {sbmOilPainting, sbmSketch}) {
        SCOPED_TRACE(int(mode));
        auto d = OpenDialog(mode);
        // The dialog's own zoom does not count for these modes.
        d->ZoomTo(200);
        QPoint closedAt;
        InFullScreen(*d, [&](TEffectsFullScreenPreview* fs) {
            EXPECT_TRUE(fs->Reduced());
            fs->ZoomTo(300);
            Key(fs, Qt::Key_Right);
            Key(fs, Qt::Key_Up);
            ASSERT_FALSE(fs->Reduced());
            closedAt = CentrePoint(fs->View());
        });
        EXPECT_EQ(d->SavedZoom, 300);
        EXPECT_EQ(d->Preview()->ZoomPercent(), 300);
        EXPECT_TRUE(Near(CentrePoint(d->Preview()), closedAt))
            << CentrePoint(d->Preview()).x() << "," << CentrePoint(d->Preview()).y();

        InFullScreen(*d, [&](TEffectsFullScreenPreview* fs) {
            ASSERT_FALSE(fs->Reduced());
            EXPECT_EQ(fs->View()->ZoomPercent(), 300);
            EXPECT_TRUE(Near(CentrePoint(fs->View()), closedAt))
                << CentrePoint(fs->View()).x() << "," << CentrePoint(fs->View()).y() << " vs " << closedAt.x()
                << "," << closedAt.y() << " " << fs->View()->GetClientWidthExt() << "x"
                << fs->View()->GetClientHeightExt();
            // The whole processed picture, not the original.
            const TIEBitmap* shown = fs->View()->GetIEBitmap();
            const QPoint c = CentrePoint(fs->View());
            const TRGB* got = const_cast<TIEBitmap*>(shown)->PixelRGBAddress(c.x(), c.y());
            const TRGB* want = d->Pipeline().LastResult->PixelRGBAddress(c.x(), c.y());
            EXPECT_TRUE(got->r == want->r && got->g == want->g && got->b == want->b);
            fs->Fit();
        });
        // Closed at the reduced size: nothing is handed back and the next look starts reduced.
        EXPECT_EQ(d->SavedZoom, 0);
        EXPECT_EQ(d->SavedScrollX, 0);
        EXPECT_EQ(d->SavedScrollY, 0);
        EXPECT_EQ(d->Preview()->ZoomPercent(), 300);
        InFullScreen(*d, [&](TEffectsFullScreenPreview* fs) { EXPECT_TRUE(fs->Reduced()); });
        d->reject();
    }
}

TEST_F(EffectsFullScreenZoom, ClosingAt300PercentLeavesThePreviewAt300CentredOnTheSamePoint)
{
    auto d = OpenDialog(sbmSharpenBlur);
    d->ZoomTo(400);
    d->ScrollPreview(-37, 23);
    const QPoint dialogCentre = CentrePoint(d->Preview());
    QPoint closedAt;
    InFullScreen(*d, [&](TEffectsFullScreenPreview* fs) {
        // Sharpen and blur open at the dialog's zoom, on the dialog's centre point.
        ASSERT_FALSE(fs->Reduced());
        EXPECT_EQ(d->SavedZoom, 400);
        EXPECT_EQ(fs->View()->ZoomPercent(), 400);
        EXPECT_TRUE(Near(CentrePoint(fs->View()), dialogCentre))
            << CentrePoint(fs->View()).x() << "," << CentrePoint(fs->View()).y();
        fs->ZoomTo(300);
        Key(fs, Qt::Key_Left);
        Key(fs, Qt::Key_Down);
        closedAt = CentrePoint(fs->View());
    });
    TVaruzIrView* preview = d->Preview();
    EXPECT_EQ(d->SavedZoom, 300);
    EXPECT_EQ(preview->ZoomPercent(), 300);
    EXPECT_EQ(d->ZoomLabel()->text(), "300 %");
    const QPoint now = CentrePoint(preview);
    EXPECT_TRUE(Near(now, closedAt)) << now.x() << "," << now.y() << " vs " << closedAt.x() << "," << closedAt.y();
    // The preview was restored and recomputed for its new visible part only.
    TIEBitmap* image = preview->GetIEBitmap();
    TIEBitmap* source = d->Pipeline().SourceBitmap;
    TIEBitmap* result = d->Pipeline().LastResult.get();
    auto same = [](TIEBitmap* a, TIEBitmap* b, QPoint p) {
        const TRGB *x = a->PixelRGBAddress(p.x(), p.y()), *y = b->PixelRGBAddress(p.x(), p.y());
        return x->r == y->r && x->g == y->g && x->b == y->b;
    };
    EXPECT_TRUE(same(image, result, now));
    EXPECT_FALSE(same(result, source, now));
    const QPoint far = now.x() > 160 ? QPoint(5, 5) : QPoint(314, 234);
    EXPECT_TRUE(same(image, source, far));

    // Closed at the reduced size: the dialog keeps its zoom, nothing is saved.
    InFullScreen(*d, [&](TEffectsFullScreenPreview* fs) {
        EXPECT_EQ(fs->View()->ZoomPercent(), 300);
        fs->Fit();
    });
    EXPECT_EQ(d->SavedZoom, 0);
    EXPECT_EQ(d->SavedScrollX, 0);
    EXPECT_EQ(preview->ZoomPercent(), 300);
    d->reject();
}

TEST_F(EffectsFullScreenZoom, AmountZeroLeavesTheFullBarInViewAMomentThenThePanelGoesHome)
{
    auto d = OpenDialog(sbmSharpenBlur);
    QWidget* panel = d->ProgressPanel();
    auto* bar = panel->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    InFullScreen(*d, [&](TEffectsFullScreenPreview* fs) {
        d->AmountSlider()->setValue(0);
        d->SliderTimerTimer();
        EXPECT_EQ(panel->parentWidget(), fs->View());
        EXPECT_TRUE(panel->isVisibleTo(fs));
        EXPECT_EQ(bar->value(), 100);
        EXPECT_TRUE(d->ProgressHoldTimer()->isActive());
        EXPECT_EQ(d->ProgressHoldTimer()->interval(), 50);
        d->EndProgressHold();  // what the timer runs
        EXPECT_EQ(panel->parentWidget(), d.get());
        EXPECT_TRUE(panel->isHidden());
        EXPECT_EQ(bar->value(), 0);
        // A computation with a real amount puts the panel home at once.
        d->AmountSlider()->setValue(40);
        d->SliderTimerTimer();
        EXPECT_EQ(panel->parentWidget(), d.get());
        EXPECT_FALSE(d->ProgressHoldTimer()->isActive());
        // Closing during the moment still brings the panel home.
        d->AmountSlider()->setValue(0);
        d->SliderTimerTimer();
        EXPECT_TRUE(d->ProgressHoldTimer()->isActive());
    });
    EXPECT_EQ(panel->parentWidget(), d.get());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(d->ProgressHoldTimer()->isActive());
    d->reject();
}

TEST_F(EffectsFullScreenZoom, PointerTellsWhenThePictureCanBeDraggedAndTakesAFinishedBarAway)
{
    auto d = OpenDialog(sbmSharpenBlur);
    QWidget* panel = d->ProgressPanel();
    InFullScreen(*d, [&](TEffectsFullScreenPreview* fs) {
        // The hold-to-compare button is back once the whole result exists.
        EXPECT_TRUE(d->PreviewButton()->isVisibleTo(d.get()));
        // The 320 x 240 picture fits the screen at 100 %: only above that can it be dragged.
        struct Step {
            const char* What;
            std::function<void()> Do;
            TCursor Cursor;
        };
        const Step steps[] = {
            {"fit", [&] { fs->Fit(); }, crDefault},
            {"300 %", [&] { fs->ZoomTo(300); }, crMyOpenHand},
            {"100 %", [&] { fs->ZoomTo(100); }, crDefault},
            {"zoom in", [&] { fs->ZoomIn(); }, crMyOpenHand},
            {"zoom out", [&] { fs->ZoomOut(); }, crDefault},
        };
        for (const Step& step : steps) {
            step.Do();
            EXPECT_EQ(fs->View()->Cursor(), step.Cursor) << step.What;
        }
        // A finished bar left in view goes home when the pointer moves on.
        d->AmountSlider()->setValue(0);
        d->SliderTimerTimer();
        ASSERT_EQ(panel->parentWidget(), fs->View());
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), QPointF(40, 40), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(fs->View()->viewport(), &move);
        EXPECT_EQ(panel->parentWidget(), d.get());
        EXPECT_TRUE(panel->isHidden());
        EXPECT_FALSE(d->ProgressHoldTimer()->isActive());
        // A double click closes the window once the double-click rest is over.
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(40, 40), QPointF(40, 40), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(fs->View()->viewport(), &dbl);
        QTimer* rest = d->FullScreenDoubleClickTimer();
        EXPECT_TRUE(rest->isActive());
        EXPECT_EQ(rest->interval(), 200);
        EXPECT_TRUE(fs->isVisible());
        rest->start(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fs->isVisible(); }, plindertest::kWaitLimitMs));
    });
    d->reject();
}

TEST_F(EffectsFullScreenZoom, KeysAreIgnoredWhileTheAmountIsTyped)
{
    auto d = OpenDialog(sbmSharpenBlur);
    InFullScreen(*d, [&](TEffectsFullScreenPreview* fs) {
        fs->activateWindow();
        d->AmountEdit()->Edit()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->AmountEdit()->IsEditFocused(); }, plindertest::kWaitLimitMs));
        Key(fs, Qt::Key_4, QStringLiteral("4"));
        Key(fs, Qt::Key_Space, QStringLiteral(" "));
        EXPECT_FALSE(fs->Reduced());
        EXPECT_EQ(fs->View()->ZoomPercent(), 100);
        fs->View()->setFocus();
        Key(fs, Qt::Key_4, QStringLiteral("4"));
        EXPECT_EQ(fs->View()->ZoomPercent(), 400);
    });
    d->reject();
}

}  // namespace

}  // namespace effects_full_screen_zoom_test
