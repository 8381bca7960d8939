// The colour, effects and wallpaper windows opened over a frame's picture: a slider move
// changes the preview, OK changes the picture with one undo step that restores it exactly,
// neutral values change nothing, one that cannot be applied is told and changes nothing, the
// last values go to the settings, and the wallpaper window's geometry rules (preview size,
// taskbar band, Center size, Cover limits).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/CoreServices.h"
#include "toolwindows/ColorEnhanceWindow.h"
#include "toolwindows/EffectsDialog.h"
#include "toolwindows/EffectsFullScreenPreview.h"
#include "toolwindows/WallpaperWindow.h"
#include "shell/PreviewWorker.h"
#include "shell/DesktopHelpers.h"
#include "shell/JumpTrackBar.h"
#include "shell/NumericEdits.h"
#include "support/layout_checks.h"
#include "support/wait_limit.h"
#include "support/worker_gate.h"
#include "viewer/PictureDocument.h"
#include "viewer/ShownPictureReads.h"
#include "viewer/frame_support.h"

namespace enhancement_windows_test {

using namespace frametest;

namespace {

std::vector<uint8_t> Pixels(TIEBitmap* b)
{
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < b->Height(); ++y) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y));
        out.insert(out.end(), p, p + size_t(b->Width()) * 3);
    }
    return out;
}

// A turn of the wheel over the view's picture (angle in eighths of a degree, 120 a notch).
void Wheel(TVaruzIrView* view, int angle)
{
    QWidget* vp = view->viewport();
    const QPointF at(vp->width() / 2.0, vp->height() / 2.0);
    QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(vp, &e);
}

class EnhancementWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A gradient, so that every adjustment shows.
        QImage img(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb(x * 255 / 319, y * 255 / 239, (x + y) % 256));
        ASSERT_TRUE(img.save(dir_.path() + "/pic.png", "PNG"));
        f_.resize(640, 480);
        f_.show();
        ASSERT_TRUE(f_.OpenImageFile(dir_.path() + "/pic.png"));
        EXPECT_TRUE(frametest::WaitShown(f_));
        original_ = Pixels(f_.VaruzIr->GetIEBitmap());
    }
    TIEBitmap* Picture() { return f_.VaruzIr->GetIEBitmap(); }

    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    ScriptedFrame f_;
    std::vector<uint8_t> original_;
};

TEST_F(EnhancementWindows, ColoursSliderChangesPreviewAndOkIsOneUndoStep)
{
    f_.Settings->BCGKeepSettings = true;  // nothing restored
    f_.Settings->LastSideBySide = false;
    TEnhanceColors w(f_.ToolHost(), ecmColors);
    w.resize(900, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, plindertest::kWaitLimitMs));
    ASSERT_TRUE(w.Ready());
    EXPECT_FALSE(w.KeepSettingsBox()->isChecked());
    const std::vector<uint8_t> before = Pixels(w.Preview()->GetIEBitmap());
    w.Slider(TEnhanceColors::rowBrightness)->setValue(60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Engine().VisibleComputations > 0; }, plindertest::kWaitLimitMs));
    EXPECT_NE(Pixels(w.Preview()->GetIEBitmap()), before);
    EXPECT_EQ(Pixels(Picture()), original_);  // the preview never writes the picture

    // Holding the button shows the unadjusted copy; letting go brings the adjustment back.
    const std::vector<uint8_t> adjusted = Pixels(w.Preview()->GetIEBitmap());
    w.ShowOriginal(true);
    EXPECT_EQ(Pixels(w.Preview()->GetIEBitmap()), before);
    w.ShowOriginal(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Engine().NextDeadline() < 0 && !w.Engine().WorkerRunning(); }, plindertest::kWaitLimitMs));
    EXPECT_EQ(Pixels(w.Preview()->GetIEBitmap()), adjusted);

    const int32_t undoBefore = f_.Undo().UndoCount();
    w.KeepSettingsBox()->setChecked(true);
    w.ApplyAndClose();
    EXPECT_EQ(f_.Undo().UndoCount(), undoBefore + 1);
    EXPECT_TRUE(f_.Undo().AutoUndo);
    EXPECT_NE(Pixels(Picture()), original_);
    EXPECT_GT(Picture()->PixelRGBAddress(5, 5)->g, 40);  // brightness +60 lifts the dark corner
    EXPECT_EQ(f_.Settings->LastBrightness, 60);
    EXPECT_FALSE(f_.Settings->BCGKeepSettings);
    f_.Edits().UndoEdit();
    EXPECT_EQ(Pixels(Picture()), original_);
}

TEST_F(EnhancementWindows, NeutralOkChangesNothingAndUncheckedBoxResetsTheSettings)
{
    f_.Settings->BCGKeepSettings = false;  // the box shows checked: last values restored
    f_.Settings->LastGamma = 1500;
    f_.Settings->LastHue = 30;
    TEnhanceColors w(f_.ToolHost(), ecmColors);
    w.resize(900, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, plindertest::kWaitLimitMs));
    EXPECT_TRUE(w.KeepSettingsBox()->isChecked());
    EXPECT_EQ(w.Slider(TEnhanceColors::rowGamma)->value(), 950);
    EXPECT_EQ(w.Slider(TEnhanceColors::rowHue)->value(), 30);
    w.ResetAll();
    const int32_t undoBefore = f_.Undo().UndoCount();
    w.KeepSettingsBox()->setChecked(false);
    w.ApplyAndClose();
    EXPECT_EQ(f_.Undo().UndoCount(), undoBefore);
    EXPECT_EQ(Pixels(Picture()), original_);
    EXPECT_TRUE(f_.Settings->BCGKeepSettings);
    EXPECT_EQ(f_.Settings->LastGamma, 1000);
    EXPECT_EQ(f_.Settings->LastHue, 0);
}

TEST_F(EnhancementWindows, LightingSideBySideShowsBeforeAndComputesAfterItsRest)
{
    f_.Settings->LastSideBySide = true;
    TEnhanceColors w(f_.ToolHost(), ecmLighting);
    w.resize(900, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, plindertest::kWaitLimitMs));
    EXPECT_TRUE(w.SideBySide());
    EXPECT_TRUE(w.Slider(TEnhanceColors::rowGamma)->isHidden());
    EXPECT_EQ(w.Slider(TEnhanceColors::rowHue)->minimum(), -100);
    const std::vector<uint8_t> before = Pixels(w.Preview()->GetIEBitmap());
    EXPECT_EQ(Pixels(w.BeforeView()->GetIEBitmap()), before);
    w.Slider(TEnhanceColors::rowBrightness)->setValue(70);  // shadows
    EXPECT_EQ(w.Engine().DebounceMs(), 250);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Engine().VisibleComputations > 0; }, plindertest::kWaitLimitMs));
    EXPECT_NE(Pixels(w.Preview()->GetIEBitmap()), before);
    EXPECT_EQ(Pixels(w.BeforeView()->GetIEBitmap()), before);
    // Zooming does nothing beside the original.
    const double zoom = w.Preview()->ZoomPercent();
    w.ZoomIn(100);
    EXPECT_EQ(w.Preview()->ZoomPercent(), zoom);
    w.reject();
    EXPECT_TRUE(f_.Settings->LastSideBySide);
}

TEST_F(EnhancementWindows, LightingWithoutRoomForItIsToldAndChangesNothing)
{
    f_.Settings->FLKeepSettings = true;  // nothing restored
    f_.Settings->LastSideBySide = false;
    TEnhanceColors w(f_.ToolHost(), ecmLighting);
    w.resize(900, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, plindertest::kWaitLimitMs));
    QStringList told;
    w.MessageHook = [&](const QString& text) { told << text; };
    // Shadows set without a preview, so that no map is built before OK.
    w.Slider(TEnhanceColors::rowBrightness)->blockSignals(true);
    w.Slider(TEnhanceColors::rowBrightness)->setValue(70);
    w.Slider(TEnhanceColors::rowBrightness)->blockSignals(false);
    const int32_t undoBefore = f_.Undo().UndoCount();
    struct TLimit {
        int64_t saved = IEMaxPixelBytes;
        ~TLimit() { IEMaxPixelBytes = saved; }
    } restore;
    IEMaxPixelBytes = 320 * 240 / 2;  // not even the gray map of the picture fits
    w.ApplyAndClose();
    IEMaxPixelBytes = restore.saved;
    EXPECT_EQ(told, QStringList{QStringLiteral("Failed to apply the changes: there is not enough memory.")});
    EXPECT_EQ(Pixels(Picture()), original_);
    EXPECT_EQ(f_.Undo().UndoCount(), undoBefore);
    EXPECT_TRUE(f_.Undo().AutoUndo);
}

TEST(EffectsZoomSteps, TableAndLimits)
{
    struct Case {
        double from, in, out;
    };
    for (const Case c : {Case{100, 200, 100}, Case{150, 250, 100}, Case{200, 300, 100}, Case{900, 1000, 800},
                         Case{1000, 1500, 900}, Case{1500, 2000, 1000}, Case{2000, 2000, 1500}})
        EXPECT_EQ(NextEffectZoomIn(c.from), c.in) << c.from;
    EXPECT_EQ(NextEffectZoomOut(200), 100);
    EXPECT_EQ(NextEffectZoomOut(1500), 1000);
    EXPECT_EQ(NextEffectZoomOut(2000), 1500);
    EXPECT_EQ(NextEffectZoomOut(100), 100);
    EXPECT_EQ(NextEffectZoomOut(250), 150);
}

TEST_F(EnhancementWindows, SharpenSliderChangesTheVisiblePartAndOkIsOneUndoStep)
{
    f_.Settings->SBKeepSettings = false;
    f_.Settings->LastSharpFun = 2;  // the function is restored even without the box
    TSharp_Blur d(f_.ToolHost(), sbmSharpenBlur);
    d.resize(960, 536);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, plindertest::kWaitLimitMs));
    EXPECT_TRUE(d.FunctionButton(sfBlur)->isChecked());
    EXPECT_EQ(d.AmountSlider()->value(), 0);
    const std::vector<uint8_t> before = Pixels(d.Preview()->GetIEBitmap());
    d.AmountSlider()->setValue(80);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pixels(d.Preview()->GetIEBitmap()) != before; }, plindertest::kWaitLimitMs));
    EXPECT_EQ(Pixels(Picture()), original_);
    d.ZoomIn();
    EXPECT_EQ(d.Preview()->ZoomPercent(), 200);
    EXPECT_EQ(d.ZoomLabel()->text(), "200 %");

    const int32_t undoBefore = f_.Undo().UndoCount();
    d.KeepSettingsBox()->setChecked(true);
    d.ApplyAndClose();
    EXPECT_EQ(f_.Undo().UndoCount(), undoBefore + 1);
    EXPECT_NE(Pixels(Picture()), original_);
    EXPECT_EQ(f_.Settings->LastSharpFun, 2);
    EXPECT_EQ(f_.Settings->LastSharpBlur, 80);
    EXPECT_TRUE(f_.Settings->SBKeepSettings);
    f_.Edits().UndoEdit();
    EXPECT_EQ(Pixels(Picture()), original_);
}

// A picture larger than the preview opens centred, and the navigator's rectangle marks that
// centre part: the centre of the picture lies at the centre of the rectangle, whose size is
// the preview's share of the picture.
TEST_F(EnhancementWindows, TheNavigatorMarksThePartThePreviewShows)
{
    const QString big = dir_.path() + "/big.png";
    ASSERT_TRUE(SaveSolid(big, 2400, 1600, Qt::gray, "PNG"));
    ASSERT_TRUE(f_.OpenImageFile(big));
    ASSERT_TRUE(frametest::WaitShown(f_));
    TSharp_Blur d(f_.ToolHost(), sbmSharpenBlur);
    d.resize(960, 536);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, plindertest::kWaitLimitMs));
    QCoreApplication::processEvents();
    TVaruzIrView* nav = d.Navigator();
    const int32_t nw = nav->GetIEBitmap()->Width(), nh = nav->GetIEBitmap()->Height();
    ASSERT_GT(nw, 0);
    const double cx = (nav->GetSelX1() + nav->GetSelX2()) / 2.0, cy = (nav->GetSelY1() + nav->GetSelY2()) / 2.0;
    EXPECT_NEAR(cx, nw / 2.0, 2.0);
    EXPECT_NEAR(cy, nh / 2.0, 2.0);
    const TVaruzIrView* preview = d.Preview();
    EXPECT_NEAR(nav->GetSelX2() - nav->GetSelX1(), double(preview->GetClientWidthExt()) * nw / 2400, 2.0);
    EXPECT_NEAR(nav->GetSelY2() - nav->GetSelY1(), double(preview->GetClientHeightExt()) * nh / 1600, 2.0);
}

TEST_F(EnhancementWindows, EnterAppliesLikeOkFromTheSliderOrTheAmountField)
{
    for (int way = 0; way < 3; ++way) {
        const int32_t undoBefore = f_.Undo().UndoCount();
        if (way < 2) {
            TSharp_Blur d(f_.ToolHost(), sbmSharpenBlur);
            d.resize(960, 536);
            d.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, plindertest::kWaitLimitMs));
            d.AmountSlider()->setValue(80);
            QWidget* target = way == 0 ? static_cast<QWidget*>(d.AmountSlider()) : d.AmountEdit()->Edit();
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
            EXPECT_EQ(d.result(), int(QDialog::Accepted)) << way;
        } else {
            TEnhanceColors w(f_.ToolHost(), ecmColors);
            w.resize(900, 700);
            w.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, plindertest::kWaitLimitMs));
            w.Slider(TEnhanceColors::rowBrightness)->setValue(60);
            w.Slider(TEnhanceColors::rowBrightness)->setFocus();
            QTest::keyClick(w.Slider(TEnhanceColors::rowBrightness), Qt::Key_Return);
            EXPECT_EQ(w.result(), int(QDialog::Accepted));
        }
        EXPECT_EQ(f_.Undo().UndoCount(), undoBefore + 1) << way;
        f_.Edits().UndoEdit();
        EXPECT_EQ(Pixels(Picture()), original_) << way;
    }
}

TEST_F(EnhancementWindows, OilPaintingStartsAtFourAndAmountZeroChangesNothing)
{
    f_.Settings->OilKeepSettings = false;
    TSharp_Blur d(f_.ToolHost(), sbmOilPainting);
    d.resize(960, 536);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, plindertest::kWaitLimitMs));
    EXPECT_EQ(d.windowTitle(), "Oil Painting");
    EXPECT_EQ(d.AmountSlider()->maximum(), 10);
    EXPECT_EQ(d.AmountSlider()->value(), 4);
    EXPECT_TRUE(d.FunctionButton(sfSharpen)->isHidden());
    EXPECT_NE(Pixels(d.Preview()->GetIEBitmap()), original_);
    d.AmountSlider()->setValue(0);
    d.SliderTimerTimer();
    EXPECT_EQ(Pixels(d.Preview()->GetIEBitmap()), original_);
    const int32_t undoBefore = f_.Undo().UndoCount();
    d.ApplyAndClose();
    EXPECT_EQ(f_.Undo().UndoCount(), undoBefore);
    EXPECT_EQ(Pixels(Picture()), original_);
    EXPECT_EQ(f_.Settings->LastOilifyAmount, 4);  // the box was off
}

TEST_F(EnhancementWindows, EffectWithoutRoomForItIsToldAndChangesNothing)
{
    // Wider than the oil and sketch working copy, so that each mode's pass needs a copy at the
    // picture's size (the kernels' source, the result brought back from the working copy).
    QImage img(1250, 90, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x % 256, y * 2, (x * 7 + y) % 256));
    ASSERT_TRUE(img.save(dir_.path() + "/wide.png", "PNG"));
    ASSERT_TRUE(f_.OpenImageFile(dir_.path() + "/wide.png"));
    EXPECT_TRUE(frametest::WaitShown(f_));
    const std::vector<uint8_t> original = Pixels(Picture());
    f_.Settings->SBKeepSettings = false;
    f_.Settings->OilKeepSettings = false;
    f_.Settings->EdgeKeepSettings = false;
    for (TSharpBlurMode mode : {sbmSharpenBlur, sbmOilPainting, sbmSketch}) {
        TSharp_Blur d(f_.ToolHost(), mode);
        d.resize(960, 536);
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, plindertest::kWaitLimitMs));
        d.AmountSlider()->setValue(mode == sbmSharpenBlur ? 80 : 5);
        QStringList told;
        d.MessageHook = [&](const QString& text) { told << text; };
        const int32_t undoBefore = f_.Undo().UndoCount();
        struct TLimit {
            int64_t saved = IEMaxPixelBytes;
            ~TLimit() { IEMaxPixelBytes = saved; }
        } restore;
        IEMaxPixelBytes = int64_t(1250) * 90 * 3 - 1;
        d.ApplyAndClose();
        IEMaxPixelBytes = restore.saved;
        EXPECT_EQ(d.result(), int(QDialog::Accepted)) << int(mode);
        EXPECT_EQ(told, QStringList{QStringLiteral("Failed to apply the changes: there is not enough memory.")})
            << int(mode);
        EXPECT_EQ(Pixels(Picture()), original) << int(mode);
        EXPECT_EQ(f_.Undo().UndoCount(), undoBefore) << int(mode);
        EXPECT_TRUE(f_.Undo().AutoUndo);
    }
}

TEST_F(EnhancementWindows, FullScreenPreviewShowsTheWholeResultReducedThenAtFullSize)
{
    f_.Settings->SBKeepSettings = true;
    f_.Settings->LastSharpFun = 1;
    f_.Settings->LastSharpBlur = 50;
    f_.Settings->LastUnSharpAmt = 30;
    TSharp_Blur d(f_.ToolHost(), sbmSharpenBlur);
    d.resize(960, 536);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, plindertest::kWaitLimitMs));
    EXPECT_TRUE(d.FunctionButton(sfUnsharp)->isChecked());
    EXPECT_EQ(d.RadiusSlider()->value(), 120);  // radius 3.0
    bool checked = false;
    QTimer::singleShot(0, &d, [&] {
        auto* fs = qobject_cast<TEffectsFullScreenPreview*>(QApplication::activeModalWidget());
        ASSERT_NE(fs, nullptr);
        TEffectsPipeline& p = d.Pipeline();
        ASSERT_TRUE(p.LastResult && p.ReducedResult && p.ReducedOriginal);
        EXPECT_EQ(p.LastKey, EffectSettingsKey(50, 3.0, sfUnsharp));
        EXPECT_EQ(p.LastResult->Width(), 320);
        // Sharpen and blur open at the dialog's zoom; the reduced picture is one key away.
        EXPECT_FALSE(fs->Reduced());
        EXPECT_EQ(fs->View()->ZoomPercent(), 100);
        fs->Fit();
        EXPECT_TRUE(fs->Reduced());
        EXPECT_EQ(Pixels(fs->View()->GetIEBitmap()), Pixels(p.ReducedResult.get()));
        fs->ZoomIn();  // the whole result at full size
        EXPECT_FALSE(fs->Reduced());
        EXPECT_EQ(Pixels(fs->View()->GetIEBitmap()), Pixels(p.LastResult.get()));
        fs->ShowOriginal(true);
        EXPECT_EQ(Pixels(fs->View()->GetIEBitmap()), original_);
        fs->ShowOriginal(false);
        fs->Fit();
        EXPECT_TRUE(fs->Reduced());
        checked = true;
        fs->accept();
    });
    d.OpenFullScreen();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(d.FullScreenActive());
    // OK with the values of the full-screen preview takes its whole result.
    std::vector<uint8_t> cached = Pixels(d.Pipeline().LastResult.get());
    d.ApplyAndClose();
    EXPECT_EQ(Pixels(Picture()), cached);
}

TEST_F(EnhancementWindows, FullScreenValueChangeRecomputesTheWholePreviewOnceAfterItsRest)
{
    f_.Settings->SBKeepSettings = true;
    f_.Settings->LastSharpFun = 1;
    f_.Settings->LastSharpBlur = 50;
    f_.Settings->LastUnSharpAmt = 30;
    TSharp_Blur d(f_.ToolHost(), sbmSharpenBlur);
    d.resize(960, 536);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, plindertest::kWaitLimitMs));
    ASSERT_TRUE(d.RadiusSlider()->isVisibleTo(&d));
    bool checked = false;
    QTimer::singleShot(0, &d, [&] {
        auto* fs = qobject_cast<TEffectsFullScreenPreview*>(QApplication::activeModalWidget());
        ASSERT_NE(fs, nullptr);
        std::unique_ptr<QObject, std::function<void(QObject*)>> closer(fs, [fs](QObject*) { fs->accept(); });
        TEffectsPipeline& p = d.Pipeline();
        fs->Fit();
        // Both rows sit on the window's panel, shown.
        EXPECT_TRUE(fs->Panel()->isAncestorOf(d.AmountSlider()));
        EXPECT_TRUE(fs->Panel()->isAncestorOf(d.RadiusSlider()));
        EXPECT_TRUE(d.AmountSlider()->isVisibleTo(fs) && d.RadiusSlider()->isVisibleTo(fs));
        const double before = p.LastKey;
        // A burst of changes only re-arms the slow debounce; nothing is computed meanwhile.
        for (auto change : {std::function<void()>([&] { d.AmountSlider()->setValue(60); }),
                            std::function<void()>([&] { d.RadiusSlider()->setValue(130); }),
                            std::function<void()>([&] { d.AmountSlider()->setValue(70); })}) {
            change();
            EXPECT_TRUE(d.DebounceTimer()->isActive());
            EXPECT_EQ(d.DebounceTimer()->interval(), 1000);
            EXPECT_EQ(p.LastKey, before);
        }
        d.SliderTimerTimer();  // the debounce's rest is over
        EXPECT_FALSE(d.DebounceTimer()->isActive());
        EXPECT_EQ(p.LastKey, EffectSettingsKey(70, 4.0, sfUnsharp));
        // The whole picture was computed, not the dialog's visible part.
        TIEBitmap expected;
        expected.Assign(p.SourceBitmap);
        expected.RemoveAlphaChannel();
        TEffectsPipeline check;
        check.Function = sfUnsharp;
        check.SourceBitmap = p.SourceBitmap;
        check.ComputePreview(&expected, TEnhanceArea{0, 0, 319, 239}, 70, 4.0);
        EXPECT_EQ(Pixels(p.LastResult.get()), Pixels(&expected));
        EXPECT_TRUE(fs->Reduced());
        EXPECT_EQ(Pixels(fs->View()->GetIEBitmap()), Pixels(p.ReducedResult.get()));
        // The progress panel went back to the dialog once done.
        EXPECT_EQ(d.ProgressPanel()->parentWidget(), &d);
        EXPECT_TRUE(d.ProgressPanel()->isHidden());
        checked = true;
    });
    d.OpenFullScreen();
    ASSERT_TRUE(checked);
    EXPECT_FALSE(d.ValueRowsLent());
    EXPECT_EQ(d.AmountSlider()->window(), &d);
    EXPECT_EQ(d.RadiusSlider()->window(), &d);
    EXPECT_TRUE(d.AmountSlider()->isVisible() && d.RadiusSlider()->isVisible());
    EXPECT_EQ(d.AmountSlider()->value(), 70);
    // The values changed in the window hold for OK: it takes the cached whole result.
    const std::vector<uint8_t> cached = Pixels(d.Pipeline().LastResult.get());
    d.ApplyAndClose();
    EXPECT_EQ(Pixels(Picture()), cached);
}

TEST_F(EnhancementWindows, FullScreenSharpenAtFullSizeHoldsTheResultInTheVisiblePartOnly)
{
    f_.Settings->SBKeepSettings = true;
    f_.Settings->LastSharpFun = 1;
    f_.Settings->LastSharpBlur = 80;
    f_.Settings->LastUnSharpAmt = 30;
    TSharp_Blur d(f_.ToolHost(), sbmSharpenBlur);
    d.resize(960, 536);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, plindertest::kWaitLimitMs));
    bool checked = false;
    QTimer::singleShot(0, &d, [&] {
        auto* fs = qobject_cast<TEffectsFullScreenPreview*>(QApplication::activeModalWidget());
        ASSERT_NE(fs, nullptr);
        // A failed check must not leave the modal window open.
        std::unique_ptr<QObject, std::function<void(QObject*)>> closer(fs, [fs](QObject*) { fs->accept(); });
        TEffectsPipeline& p = d.Pipeline();
        auto row = [](TIEBitmap* b, int32_t y, int32_t x1, int32_t x2) {
            auto* s = static_cast<uint8_t*>(b->Scanline(y));
            return std::vector<uint8_t>(s + x1 * 3, s + (x2 + 1) * 3);
        };
        ASSERT_NE(row(p.LastResult.get(), 0, 0, 319), row(p.SourceBitmap, 0, 0, 319));
        fs->View()->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
        QApplication::sendEvent(fs, &press);
        ASSERT_FALSE(fs->Reduced());
        EXPECT_EQ(fs->View()->ZoomPercent(), 400);
        TIEBitmap* shown = fs->View()->GetIEBitmap();
        const int32_t x1 = fs->View()->ClientToBitmapX(0), y1 = fs->View()->ClientToBitmapY(0);
        const int32_t x2 = fs->View()->ClientToBitmapX(fs->View()->GetClientWidthExt() - 1);
        const int32_t cy = (y1 + fs->View()->ClientToBitmapY(fs->View()->GetClientHeightExt() - 1)) / 2;
        ASSERT_GT(y1, 10);  // the top row lies outside the visible part and its margin
        EXPECT_EQ(row(shown, cy, x1, x2), row(p.LastResult.get(), cy, x1, x2));
        EXPECT_EQ(row(shown, 0, 0, 319), row(p.SourceBitmap, 0, 0, 319));
        // Scrolling to the top brings the result there and the old part back to the original.
        for (int i = 0; i < 10; ++i) {
            QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
            QApplication::sendEvent(fs, &up);
        }
        EXPECT_EQ(fs->View()->ClientToBitmapY(0), 0);
        EXPECT_EQ(row(shown, 0, x1, x2), row(p.LastResult.get(), 0, x1, x2));
        EXPECT_EQ(row(shown, 239, 0, 319), row(p.SourceBitmap, 239, 0, 319));
        checked = true;
    });
    d.OpenFullScreen();
    EXPECT_TRUE(checked);
}

TEST(WallpaperGeometry, PreviewBandCentreAndTaskbar)
{
    EXPECT_EQ(WallpaperPreviewSize(QSize(1920, 1080), QSize(561, 368)), QSize(559, 314));
    EXPECT_EQ(TaskbarBandThickness(559, 40, 1920), 12);
    EXPECT_EQ(TaskbarBandThickness(559, 0, 1920), 0);
    const QRect m(0, 0, 1920, 1080);
    EXPECT_EQ(DetectTaskbar(m, QRect(0, 0, 1920, 1040)), QPoint(0, 40));
    EXPECT_EQ(DetectTaskbar(m, QRect(0, 0, 1870, 1080)), QPoint(1, 50));
    EXPECT_EQ(DetectTaskbar(m, QRect(0, 30, 1920, 1050)), QPoint(2, 30));
    EXPECT_EQ(DetectTaskbar(m, QRect(64, 0, 1856, 1080)), QPoint(3, 64));
    EXPECT_EQ(DetectTaskbar(m, QRect(0, 0, 1920, 1070)).y(), 0);  // auto-hidden: 10 px
    EXPECT_EQ(DetectTaskbar(m, QRect(0, 0, 1920, 680)).y(), 0);   // 400 px
    EXPECT_EQ(CenterPreviewSize(QSize(1000, 500), QSize(1920, 1080), 559), QSize(291, -1));
    EXPECT_EQ(CenterPreviewSize(QSize(4000, 1000), QSize(1920, 1080), 559), QSize(559, -1));
    EXPECT_EQ(CenterPreviewSize(QSize(1000, 3000), QSize(1920, 1080), 559), QSize(-1, 314));
    EXPECT_EQ(WallpaperSwatchColor(0xFFFFFF, true), 0xFE9D3Fu);
    EXPECT_EQ(WallpaperSwatchColor(0, false), 0x984E00u);
    EXPECT_EQ(WallpaperSwatchColor(0x123456, true), 0x123456u);
    EXPECT_EQ(CoverSourceRect(QSize(4000, 1000), QSize(1920, 1080), 0.25, 0, 1.08), QRect(1000, 0, 1778, 1000));
}

// The wallpaper preview's copy of the picture, made on a worker, has come.
bool PreviewMade(TWallpaper& w)
{
    return QTest::qWaitFor([&] { return !w.PreviewMaker().Running(); }, plindertest::kWaitLimitMs);
}

// In Cover the keys move and zoom the preview from any focus in the window, and the control
// with the focus does not act on them: the style list keeps Cover, a button is not pressed.
TEST_F(EnhancementWindows, WallpaperCoverKeysWorkFromAnyFocus)
{
    SetDesktopSettingsRunner([](const QStringList&, QByteArray*) { return false; });
    f_.Settings->WallpaperStyle = TWallpaper::wsCenter;
    TWallpaper w(f_.ToolHost(), QSize(1920, 1080), QPoint(0, 40));
    bool set = false;
    w.OnSetWallpaper = [&](int32_t, TIEBitmap*) { set = true; };
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, plindertest::kWaitLimitMs));
    ASSERT_TRUE(PreviewMade(w));
    TVaruzIrView* p = w.Preview();
    QComboBox* styles = w.StyleList();
    styles->setFocus();
    QTest::keyClick(styles, Qt::Key_Down);
    QTest::keyClick(styles, Qt::Key_Down);
    ASSERT_EQ(styles->currentIndex(), TWallpaper::wsCover);
    ASSERT_TRUE(styles->hasFocus());
    const double base = w.CoverBaseZoom();
    ASSERT_GT(base, 0);

    QTest::keyClick(styles, Qt::Key_Plus);
    EXPECT_NEAR(p->ZoomPercent(), base * 1.03, 1e-6);
    QTest::keyClick(styles, Qt::Key_Equal);
    EXPECT_NEAR(p->ZoomPercent(), base * 1.03 * 1.03, 1e-6);
    const int x = p->ScrollOriginX(), y = p->ScrollOriginY();
    QTest::keyClick(styles, Qt::Key_Down);
    EXPECT_EQ(p->ScrollOriginY(), y + 5);
    QTest::keyClick(styles, Qt::Key_Up);
    EXPECT_EQ(p->ScrollOriginY(), y);
    QTest::keyClick(styles, Qt::Key_Right);
    EXPECT_EQ(p->ScrollOriginX(), x + 5);
    QTest::keyClick(styles, Qt::Key_Left);
    EXPECT_EQ(p->ScrollOriginX(), x);
    EXPECT_EQ(styles->currentIndex(), TWallpaper::wsCover);
    QTest::keyClick(styles, Qt::Key_Minus);
    EXPECT_NEAR(p->ZoomPercent(), base * 1.03 * 1.03 * 0.97, 1e-6);

    // On the default button Space goes back to the covering zoom; nothing is set.
    w.OkButton()->setFocus();
    ASSERT_TRUE(w.OkButton()->hasFocus());
    QTest::keyClick(w.OkButton(), Qt::Key_Space);
    EXPECT_EQ(p->ZoomPercent(), base);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(set);
}

TEST_F(EnhancementWindows, WallpaperControlsStandApartAndWhole)
{
    SetDesktopSettingsRunner([](const QStringList&, QByteArray*) { return false; });
    TWallpaper w(f_.ToolHost(), QSize(1920, 1080), QPoint(0, 40));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, plindertest::kWaitLimitMs));
    EXPECT_EQ(plindertest::OverlappingControls(&w), "");
    EXPECT_EQ(plindertest::CutControls(&w), "");
    // The preview keeps its place in the middle, above the controls.
    const QRect preview = w.Preview()->geometry();
    EXPECT_NEAR(preview.center().x(), w.width() / 2, 1);
    for (QWidget* c : plindertest::VisibleControls(&w))
        EXPECT_GT(c->mapTo(&w, QPoint(0, 0)).y(), preview.bottom()) << plindertest::Describe(c).toStdString();
}

TEST_F(EnhancementWindows, WallpaperStylesAndCoverZoomFloor)
{
    // The desktop's own settings are never touched by the test.
    SetDesktopSettingsRunner([](const QStringList&, QByteArray*) { return false; });
    f_.Settings->WallpaperStyle = 7;  // out of range: the design selection stays
    TWallpaper w(f_.ToolHost(), QSize(1920, 1080), QPoint(0, 40));
    int32_t setStyle = -1;
    w.OnSetWallpaper = [&](int32_t style, TIEBitmap*) { setStyle = style; };
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, plindertest::kWaitLimitMs));
    ASSERT_TRUE(PreviewMade(w));
    TVaruzIrView* p = w.Preview();
    EXPECT_EQ(w.StyleList()->currentIndex(), 0);
    EXPECT_EQ(p->GetIEBitmap()->Width(), 559);
    EXPECT_EQ(p->GetIEBitmap()->Height(), 314);
    // Center: the picture (320 x 240 of a 1920 screen) in the middle, the swatch around it.
    const TRGB corner = *p->GetIEBitmap()->PixelRGBAddress(2, 2);
    const TColor swatch = w.SwatchColor();
    EXPECT_EQ(corner.r, swatch & 0xFF);
    EXPECT_EQ(corner.b, (swatch >> 16) & 0xFF);
    EXPECT_NE(std::memcmp(p->GetIEBitmap()->PixelRGBAddress(279, 157), &corner, 3), 0);
    // The taskbar band is drawn lighter over the bottom 12 rows of what the view shows.
    p->RedrawView();
    const QImage& bb = p->BackBuffer();
    ASSERT_FALSE(bb.isNull());
    EXPECT_EQ(bb.pixel(100, bb.height() - 12), qRgb(255, 255, 255));  // the band's top line
    EXPECT_GT(qBlue(bb.pixel(100, bb.height() - 6)), qBlue(bb.pixel(100, 6)));

    w.StyleList()->setCurrentIndex(TWallpaper::wsCover);
    const double base = w.CoverBaseZoom();
    EXPECT_GT(base, 0);
    // Neither the minus key nor the wheel zooms out below the covering zoom; both zoom in.
    QTest::keyClick(p, Qt::Key_Minus);
    EXPECT_EQ(p->ZoomPercent(), base);
    Wheel(p, -120);
    EXPECT_EQ(p->ZoomPercent(), base);
    Wheel(p, 120);
    const double wheeled = p->ZoomPercent();
    EXPECT_NEAR(wheeled, base * 1.03, 1e-6);
    QTest::keyClick(p, Qt::Key_Plus);
    EXPECT_NEAR(p->ZoomPercent(), wheeled * 1.03, 1e-6);
    double left = 0, top = 0, zoom = 0;
    w.CoverParameters(left, top, zoom);
    EXPECT_GT(zoom, 0);
    w.StyleList()->setCurrentIndex(TWallpaper::wsTile);
    w.SetWallpaperAndClose();
    EXPECT_EQ(setStyle, TWallpaper::wsTile);
    EXPECT_EQ(f_.Settings->WallpaperStyle, TWallpaper::wsTile);
}

// ---- The wallpaper window over a large picture ----

// A gradient larger than the screen, shown by the frame: red grows to the right, green downwards.
class WallpaperOverALargePicture : public ::testing::Test {
protected:
    static constexpr int kW = 3000, kH = 2000;
    void SetUp() override
    {
        SetDesktopSettingsRunner([](const QStringList&, QByteArray*) { return false; });
        QImage img(kW, kH, QImage::Format_RGB32);
        for (int y = 0; y < kH; ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < kW; ++x)
                row[x] = qRgb(x * 255 / (kW - 1), y * 255 / (kH - 1), 0);
        }
        ASSERT_TRUE(img.save(dir_.path() + "/large.png", "PNG"));
        f_.Settings->WallpaperStyle = TWallpaper::wsCenter;
        f_.resize(640, 480);
        f_.show();
        ASSERT_TRUE(f_.OpenImageFile(dir_.path() + "/large.png"));
        ASSERT_TRUE(frametest::WaitShown(f_));
    }
    // The window with its preview's worker held at gate, the picture lent to it.
    std::unique_ptr<TWallpaper> HeldWindow(plindertest::TWorkerGate& gate)
    {
        auto w = std::make_unique<TWallpaper>(f_.ToolHost(), QSize(1920, 1080), QPoint(0, 40));
        w->PreviewMaker().SetWorkerGate([&gate] { gate.Pass(); }, [&gate] { gate.Open(); });
        w->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return gate.Waiting(); }, plindertest::kWaitLimitMs));
        return w;
    }
    bool PictureLent() { return f_.Document().Reads().Busy(); }
    // The largest difference of the preview's pixels in rect from the gradient stretched over
    // picture (in preview pixels), two pixels in from its edges.
    static int GradientError(TIEBitmap* b, const QRect& picture)
    {
        int worst = 0;
        for (int y = picture.top() + 2; y <= picture.bottom() - 2; ++y) {
            const auto* row = static_cast<const uint8_t*>(b->Scanline(y));
            for (int x = picture.left() + 2; x <= picture.right() - 2; ++x) {
                const double u = (x - picture.left() + 0.5) / picture.width();
                const double v = (y - picture.top() + 0.5) / picture.height();
                worst = std::max({worst, std::abs(row[3 * x + 2] - int(std::lround(u * 255))),
                                  std::abs(row[3 * x + 1] - int(std::lround(v * 255))), int(row[3 * x])});
            }
        }
        return worst;
    }

    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    ScriptedFrame f_;
};

// The preview is made on a worker from the viewer's own pixels: while it is held the window
// shows the desktop's colour and takes its keys, Cover's zoom keys waiting for the picture; once
// made, Center shows the picture 471 x 314 in the middle of the 559 x 314 preview and Cover
// covers it 559 x 372, each pixel the gradient's colour there. The picture is given back when
// the window goes.
TEST_F(WallpaperOverALargePicture, ThePreviewIsMadeOnAWorkerAndPlacesThePicture)
{
    plindertest::TWorkerGate gate;
    std::unique_ptr<TWallpaper> w = HeldWindow(gate);
    TVaruzIrView* p = w->Preview();
    const TColor swatch = w->SwatchColor();
    const auto isSwatch = [&](int x, int y) {
        const TRGB c = *p->GetIEBitmap()->PixelRGBAddress(x, y);
        return c.r == (swatch & 0xFF) && c.g == ((swatch >> 8) & 0xFF) && c.b == ((swatch >> 16) & 0xFF);
    };
    EXPECT_TRUE(PictureLent());
    EXPECT_TRUE(isSwatch(279, 157));
    w->StyleList()->setCurrentIndex(TWallpaper::wsCover);
    EXPECT_EQ(w->CoverBaseZoom(), 0);
    QTest::keyClick(p, Qt::Key_Plus);
    EXPECT_EQ(p->ZoomPercent(), 100);
    w->StyleList()->setCurrentIndex(TWallpaper::wsCenter);

    gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->PreviewMaker().Running(); }, plindertest::kWaitLimitMs));
    ASSERT_EQ(p->GetIEBitmap()->Width(), 559);
    ASSERT_EQ(p->GetIEBitmap()->Height(), 314);
    EXPECT_TRUE(isSwatch(40, 157));
    EXPECT_TRUE(isSwatch(518, 157));
    EXPECT_LE(GradientError(p->GetIEBitmap(), QRect(44, 0, 471, 314)), 4);

    w->StyleList()->setCurrentIndex(TWallpaper::wsCover);
    ASSERT_EQ(p->GetIEBitmap()->Width(), 559);
    ASSERT_EQ(p->GetIEBitmap()->Height(), 372);
    EXPECT_LE(GradientError(p->GetIEBitmap(), QRect(0, 0, 559, 372)), 4);
    EXPECT_GT(w->CoverBaseZoom(), 0);
    w.reset();
    EXPECT_FALSE(PictureLent());
}

// Every road that reaches the preview or the picture while the preview's worker is held. The
// wallpaper is always the picture itself at its full size, the one the preview was made of, and
// the picture is given back when the window goes.
TEST_F(WallpaperOverALargePicture, RoadsWhileThePreviewIsMade)
{
    struct Road {
        const char* What;
        std::function<void(TWallpaper&)> Go;
        int SetStyle;  // -1: nothing set
    };
    QImage red(200, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir_.path() + "/red.png", "PNG"));
    const std::vector<Road> roads = {
        {"Escape", [](TWallpaper& w) { QTest::keyClick(&w, Qt::Key_Escape); }, -1},
        {"Clear Wallpaper", [](TWallpaper& w) { w.ClearWallpaperAndClose(); }, -1},
        {"Set as Wallpaper in Center", [](TWallpaper& w) { w.OkButton()->click(); }, TWallpaper::wsCenter},
        {"style, colour and wheel, then Set in Cover",
         [](TWallpaper& w) {
             w.ChooseSwatchColor(0x00FF00);
             w.StyleList()->setCurrentIndex(TWallpaper::wsCover);
             Wheel(w.Preview(), 120);
             EXPECT_EQ(w.Preview()->ZoomPercent(), 100);
             w.OkButton()->click();
         },
         TWallpaper::wsCover},
        {"the viewer steps to another picture, then Set in Center",
         [this](TWallpaper& w) {
             ASSERT_TRUE(f_.OpenImageFile(dir_.path() + "/red.png"));
             ASSERT_TRUE(frametest::WaitShown(f_));
             ASSERT_EQ(f_.VaruzIr->GetIEBitmap()->Width(), 200);
             w.PreviewMaker().Complete();
             // The preview shows the picture the window opened on.
             const TRGB c = *w.Preview()->GetIEBitmap()->PixelRGBAddress(279, 157);
             EXPECT_LT(std::abs(c.r - 127) + std::abs(c.g - 127), 12);
             w.OkButton()->click();
         },
         TWallpaper::wsCenter},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.What);
        ASSERT_TRUE(f_.OpenImageFile(dir_.path() + "/large.png"));
        ASSERT_TRUE(frametest::WaitShown(f_));
        f_.Settings->WallpaperStyle = TWallpaper::wsCenter;  // each window keeps its style
        plindertest::TWorkerGate gate;
        std::unique_ptr<TWallpaper> w = HeldWindow(gate);
        int32_t style = -1;
        QSize set;
        double zoom = 0;
        w->OnSetWallpaper = [&](int32_t s, TIEBitmap* source) {
            style = s;
            set = QSize(source->Width(), source->Height());
            double left = 0, top = 0;
            w->CoverParameters(left, top, zoom);
        };
        road.Go(*w);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(style, road.SetStyle);
        if (road.SetStyle >= 0)
            EXPECT_EQ(set, QSize(kW, kH));
        // Cover sets the screen's worth of the picture the preview shows: 1920 of its 3000
        // columns across the screen.
        if (road.SetStyle == TWallpaper::wsCover)
            EXPECT_NEAR(zoom, 559.0 / 3000 * 1920 / 559, 1e-3);
        w.reset();
        EXPECT_FALSE(PictureLent());
    }
}

}  // namespace

}  // namespace enhancement_windows_test
