// The colour, effects and wallpaper windows on a virtual X display: each opens over the frame's
// picture, and a slider move (a style change for the wallpaper) changes what the screen shows
// in its preview. The test runs itself again on a virtual display on the X platform.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include "shell/DesktopHelpers.h"
#include "shell/JumpTrackBar.h"
#include "toolwindows/ColorEnhanceWindow.h"
#include "toolwindows/EffectsDialog.h"
#include "toolwindows/WallpaperWindow.h"
#include "shell/PreviewWorker.h"
#include "support/wait_limit.h"
#include "support/xvfb_session.h"
#include "viewer/frame_support.h"

namespace enhancement_windows_xvfb_test {

using namespace frametest;
using plindertest::ScreenPixel;

namespace {

// Marks the child process. With the variable set, the test drives the windows itself; without it,
// the test starts the virtual display and runs itself again there.
constexpr const char* kChildVariable = "PLINDER_ENHANCE_ON_SCREEN";

// Gives a point in screen coordinates, because ScreenPixel reads the display and not the widget.
// Mapping the viewport rather than the view keeps borders and scroll bars from shifting the point.
QPoint CentreOf(TVaruzIrView* v)
{
    return v->viewport()->mapToGlobal(v->viewport()->rect().center());
}

void Repaint(TVaruzIrView* v)
{
    // repaint() draws at once, where update() would only queue a paint. processEvents() then
    // handles what is pending before the caller reads the screen.
    v->viewport()->repaint();
    QCoreApplication::processEvents();
}

// Must return void, because the ASSERT macros leave it with a bare return. The three blocks share
// one frame and its picture, and each closes its window with reject() before the next one opens.
void WindowsOnScreen()
{
    EnsureApp();
    // The replacement runner reports failure without starting a command.
    SetDesktopSettingsRunner([](const QStringList&, QByteArray*) { return false; });
    QTemporaryDir dir;
    // Stripes 8 pixels wide, dark and light gray: an adjustment and a blur show at the centre.
    QImage img(304, 200, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, (x / 8) % 2 ? qRgb(200, 200, 200) : qRgb(60, 60, 60));
    ASSERT_TRUE(img.save(dir.path() + "/stripes.png", "PNG"));
    ScriptedFrame f;
    f.Settings->BCGKeepSettings = true;
    f.Settings->LastSideBySide = false;
    f.Settings->SBKeepSettings = false;
    f.Settings->LastSharpFun = 2;
    f.Settings->WallpaperStyle = TWallpaper::wsCenter;
    f.setGeometry(0, 0, 800, 600);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, plindertest::kWaitLimitMs));
    ASSERT_TRUE(f.OpenImageFile(dir.path() + "/stripes.png"));
    EXPECT_TRUE(frametest::WaitShown(f));

    {
        TEnhanceColors w(f.ToolHost(), ecmColors, &f);
        w.setGeometry(0, 0, 1000, 700);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, plindertest::kWaitLimitMs));
        Repaint(w.Preview());
        const QPoint c = CentreOf(w.Preview());
        const QRgb before = ScreenPixel(c);
        // The centre may fall on either stripe, so both grays are accepted here and both results
        // below.
        EXPECT_TRUE(before == qRgb(60, 60, 60) || before == qRgb(200, 200, 200)) << std::hex << before;
        w.Slider(TEnhanceColors::rowBrightness)->setValue(40);
        // Brightness 40 adds 40 to the channels: 60 becomes 100 and 200 becomes 240. Waiting for a
        // counted computation first keeps the old picture from being sampled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.Engine().VisibleComputations > 0; }, plindertest::kWaitLimitMs));
        Repaint(w.Preview());
        const QRgb after = ScreenPixel(c);
        EXPECT_TRUE(after == qRgb(100, 100, 100) || after == qRgb(240, 240, 240)) << std::hex << after;
        w.reject();
    }
    {
        TSharp_Blur d(f.ToolHost(), sbmSharpenBlur, &f);
        d.setGeometry(0, 0, 960, 536);
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, plindertest::kWaitLimitMs));
        Repaint(d.Preview());
        const QPoint c = CentreOf(d.Preview());
        const QRgb before = ScreenPixel(c);
        EXPECT_TRUE(qRed(before) < 70 || qRed(before) > 190) << std::hex << before;
        d.AmountSlider()->setValue(60);
        // The blur has no counter to wait for here, so the loop repaints and samples until the
        // stripes have mixed. The range 75 to 185 lies strictly between the grays 60 and 200, so
        // an unblurred pixel cannot pass.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                Repaint(d.Preview());
                const QRgb now = ScreenPixel(c);
                return qRed(now) > 75 && qRed(now) < 185;
            }, plindertest::kWaitLimitMs));
        d.reject();
    }
    {
        TWallpaper w(f.ToolHost(), QSize(1920, 1080), QPoint(0, 40), &f);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, plindertest::kWaitLimitMs));
        // The first sample must wait until the preview maker has stopped, or the corner could be
        // read before the picture is placed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.PreviewMaker().Running(); }, plindertest::kWaitLimitMs));
        Repaint(w.Preview());
        const QPoint corner = w.Preview()->viewport()->mapToGlobal(QPoint(3, 3));
        const QRgb centred = ScreenPixel(corner);  // the desktop colour around the centred picture
        w.StyleList()->setCurrentIndex(TWallpaper::wsTile);
        Repaint(w.Preview());
        const QRgb tiled = ScreenPixel(corner);
        // Tiling brings the picture into the corner that centring left empty, so the two samples
        // must differ.
        EXPECT_NE(tiled, centred);
        w.reject();
    }
}

}  // namespace

TEST(EnhancementWindowsOnXDisplay, EachOpensOverThePictureAndASliderChangesThePreview)
{
    // Without this branch the child would start another display and another child, without end.
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        WindowsOnScreen();
        return;
    }
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    // The filter repeats the suite name above; if they differ, the child runs no test.
    session.RunSelf(kChildVariable, "EnhancementWindowsOnXDisplay.*");
}

}  // namespace enhancement_windows_xvfb_test
