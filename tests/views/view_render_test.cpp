// Rendered pixels of the image view: zoom levels, filters, backgrounds, the screen copy and
// the scroll that renders only what came into view.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPixmap>
#include <QProcess>

#include "platform/core/TBitmap.h"
#include "view_support.h"
#include "support/wait_limit.h"

namespace view_render_test {

using namespace viewtest;

namespace {

// Every client pixel inside the image rectangle shows the pattern pixel that the independent
// mapping gives (scale s, origin o, offset off); every pixel outside shows the background.
void ExpectNearest(TVaruzIrView& v, const QImage& img, double scale)
{
    const uint32_t bg = 0xFF000000u | (v.Background() & 0xFF) << 16 | (v.Background() & 0xFF00) |
                        (v.Background() >> 16 & 0xFF);
    const QRect image(v.ImageOffsetX(), v.ImageOffsetY(), v.VisibleDestWidth(), v.VisibleDestHeight());
    int32_t bad = 0;
    for (int32_t y = 0; y < img.height(); ++y)
        for (int32_t x = 0; x < img.width(); ++x) {
            uint32_t expected = bg;
            if (image.contains(x, y)) {
                // Zoomed in by a whole factor, the view starts at the column holding the origin.
                const int32_t k = scale > 1 ? int32_t(scale) : 1;
                const int32_t ax = v.ScrollOriginX() / k * k, ay = v.ScrollOriginY() / k * k;
                const int32_t bx = int32_t((x - v.ImageOffsetX() + ax) / scale);
                const int32_t by = int32_t((y - v.ImageOffsetY() + ay) / scale);
                expected = Rgb(PatternPixel(bx, by));
            }
            if (img.pixel(x, y) != expected && ++bad < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    EXPECT_EQ(bad, 0);
}

}  // namespace

TEST(ViewRender, NearestNeighbourAtFixedZooms)
{
    struct Case {
        double zoom;
        int32_t imageW, imageH, scrollX, scrollY;
    };
    const Case cases[] = {
        {100, 150, 120, 0, 0},   // smaller than the client: centred
        {100, 400, 300, 37, 11},
        {50, 400, 300, 0, 0},
        {50, 800, 600, 100, 60},
        {200, 150, 100, 13, 20},
        {400, 60, 70, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " " << c.imageW << "x" << c.imageH);
        auto v = MakeView(200, 160, c.imageW, c.imageH);
        v->SetScrollBars(ssNone);
        v->SetZoom(c.zoom);
        v->SetViewXY(c.scrollX, c.scrollY);
        const QImage img = Render(*v);
        ExpectNearest(*v, img, c.zoom / 100);
    }
}

// A paint costs one client area of pixels at any zoom: a 12 MP picture at 600 % and at the
// highest zoom, plain and filtered with the rendering kept, fills buffers of the client's size
// alone, never of the zoomed picture's.
TEST(ViewRender, APaintAtAHighZoomWorksOnTheClientAreaOnly)
{
    auto v = MakeView(200, 160, 4000, 3000);
    v->SetScrollBars(ssNone);
    v->UseRenderCache = true;
    for (const TResampleFilter filter : {rfNone, rfTriangle})
        for (const double zoom : {600.0, 5000.0}) {
            SCOPED_TRACE(testing::Message() << zoom << " % filter " << int(filter));
            v->SetZoomFilter(filter);
            v->SetZoom(zoom);
            v->SetViewXY(int32_t(2000 * zoom / 100), int32_t(1500 * zoom / 100));
            const QImage shown = v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(v->BackBuffer().size(), QSize(200, 160));
            EXPECT_EQ(shown, v->BackBuffer());
            EXPECT_LE(v->RenderCacheImage().width(), 200);
            EXPECT_LE(v->RenderCacheImage().height(), 160);
            if (filter == rfNone)
                ExpectNearest(*v, shown, zoom / 100);
        }
}

TEST(ViewRender, FitZoomAgreesWithTheCoordinateMapping)
{
    auto v = MakeView(200, 160, 533, 211);
    v->SetScrollBars(ssNone);
    v->SetAutoFit(true);
    const QImage img = Render(*v);
    for (int32_t y = v->ImageOffsetY(); y < v->ImageOffsetY() + v->VisibleDestHeight(); y += 7)
        for (int32_t x = 0; x < v->VisibleDestWidth(); x += 5)
            ASSERT_EQ(img.pixel(x, y), Rgb(PatternPixel(v->ClientToBitmapX(x), v->ClientToBitmapY(y))))
                << x << "," << y;
}

TEST(ViewRender, FilteredDownscaleFollowsAGradient)
{
    // A horizontal ramp: at 50 % a smoothing filter gives the mean of the two source columns.
    EnsureApp();
    auto v = std::make_unique<TVaruzIrView>();
    v->setFrameShape(QFrame::NoFrame);
    v->resize(200, 50);
    v->show();
    v->SetScrollBars(ssNone);
    TIEBitmap* b = v->GetIEBitmap();
    b->Allocate(400, 100, ie24BGR);
    for (int32_t y = 0; y < 100; ++y) {
        auto* row = static_cast<TRGB*>(b->Scanline(y));
        for (int32_t x = 0; x < 400; ++x)
            row[x] = TRGB{uint8_t(255 - x * 255 / 399), 0, uint8_t(x * 255 / 399)};
    }
    v->Update();
    const TResampleFilter filters[] = {rfTriangle, rfLanczos3, rfBilinear, rfFastLinear};
    for (TResampleFilter f : filters) {
        SCOPED_TRACE(IEResampleFilterName(f));
        v->SetZoomFilter(f);
        v->SetZoom(50);
        ASSERT_EQ(v->DisplayFilter(), f);
        const QImage img = Render(*v);
        for (int32_t x = 4; x < 196; ++x) {
            const double expected = (2 * x + 0.5) * 255 / 399;
            EXPECT_NEAR(qRed(img.pixel(x, 25)), expected, 3) << x;
        }
        v->SetZoom(100);
    }
}

TEST(ViewRender, DisplayFilterChoice)
{
    struct Case {
        double zoom;
        TResampleFilter filter;
        bool noFilterZoomIn, countingDown;
        TResampleFilter expected;
    };
    const Case cases[] = {
        {100, rfLanczos3, false, false, rfNone},      // exactly 100 %: never a filter
        {50, rfLanczos3, false, false, rfLanczos3},
        {50, rfLanczos3, false, true, rfNone},        // quick frames while the delay counts down
        {150, rfLanczos3, false, true, rfFastLinear}, // zoomed in: the slow filters become fast
        {150, rfBilinear, false, false, rfFastLinear},
        {150, rfIEWic, false, false, rfFastLinear},
        {150, rfMitchell, false, false, rfMitchell},
        {150, rfMitchell, true, false, rfNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " " << IEResampleFilterName(c.filter));
        auto v = MakeView(100, 100, 300, 300);
        v->SetZoomFilter(c.filter);
        v->NoZoomFileterWhenZoomIn = c.noFilterZoomIn;
        v->DelayZoomFilter = c.countingDown;
        v->SetZoom(c.zoom == 50 ? 50 : 99);  // the delay starts only when zooming below 100
        v->SetZoom(c.zoom);
        EXPECT_EQ(v->DelayCountdown() > 0, c.countingDown);
        EXPECT_EQ(v->DisplayFilter(), c.expected);
    }
}

TEST(ViewRender, ScreenShowsTheBackBuffer)
{
    auto v = MakeView(120, 90, 300, 200);
    v->SetScrollBars(ssNone);
    v->SetViewXY(20, 30);
    const QImage screen = v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.size(), QSize(120, 90));
    EXPECT_EQ(screen, v->BackBuffer());
    EXPECT_EQ(screen.pixel(5, 7), Rgb(PatternPixel(25, 37)));
    TBitmap copy;
    v->CopyScreenToBitmap(&copy);
    ASSERT_EQ(copy.Width(), 120);
    ASSERT_EQ(copy.Height(), 90);
    const auto* row = static_cast<const uint8_t*>(copy.ScanLine(7));
    const TRGB expected = PatternPixel(25, 37);
    EXPECT_EQ(row[15], expected.b);
    EXPECT_EQ(row[16], expected.g);
    EXPECT_EQ(row[17], expected.r);
}

// An idle view gives its back buffer back; the next paint, even of a small part, renders the
// whole buffer again with what is drawn over the picture, and a transition started meanwhile
// starts from what the screen showed. A paint lock keeps the buffer.
TEST(ViewRender, AnIdleViewGivesItsBackBufferBackAndPaintsTheSameAgain)
{
    auto v = MakeView(120, 90, 300, 200);
    v->SetScrollBars(ssNone);
    v->SetViewXY(20, 30);
    v->OnDrawBackBuffer = [](TVaruzIrView* view) {
        QPainter p(&view->BackBufferForDrawing());
        p.fillRect(QRect(100, 70, 10, 10), Qt::red);
    };
    v->SetBackBufferIdleRelease(60000);
    QCoreApplication::processEvents();  // exposes the window, so repaint() paints
    v->RedrawView();
    v->viewport()->repaint();
    const QImage shown = v->BackBuffer().copy();
    ASSERT_EQ(shown.size(), QSize(120, 90));
    ASSERT_EQ(shown.pixel(105, 75), qRgb(255, 0, 0));

    v->LockPaint();
    v->ReleaseIdleBackBuffer();
    EXPECT_FALSE(v->BackBuffer().isNull());
    v->DecPaintLock();

    v->ReleaseIdleBackBuffer();
    EXPECT_TRUE(v->BackBuffer().isNull());
    v->PrepareTransitionFromBackBuffer();
    EXPECT_EQ(v->TransitionEngine()->StartFrame, shown);

    v->viewport()->repaint(QRect(10, 10, 20, 20));
    EXPECT_EQ(v->BackBuffer(), shown);
    EXPECT_EQ(v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32), shown);
}

TEST(ViewRender, ScrollAt100RendersOnlyTheNewStrips)
{
    auto v = MakeView(120, 90, 500, 400);
    v->SetScrollBars(ssNone);
    v->viewport()->grab();  // a full render
    const QPoint moves[] = {{7, 0}, {0, 5}, {13, -4}, {-20, 9}, {0, -14}};
    int32_t bands = 0;
    v->OnDrawBackground = [&](TVaruzIrView*, QPainter&, const QRect&, bool&) { ++bands; };
    for (QPoint m : moves) {
        v->SetViewXY(v->ScrollOriginX() + m.x() + 30, v->ScrollOriginY() + m.y() + 30);
        v->viewport()->grab();
        EXPECT_EQ(v->BackBuffer(), Render(*v));
    }
    EXPECT_EQ(bands, 0);  // the image covers the client: no background was drawn
}

TEST(ViewRender, BackgroundStyles)
{
    auto v = MakeView(64, 64, 1, 1);  // a 1 x 1 image draws nothing: only the background
    v->SetBackground(0x0000FF);       // red
    v->SetChessboardStyle(8, Qt::SolidPattern);
    v->SetBackgroundStyle(iebsChessboard);
    QImage img = Render(*v);
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(7, 7), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(8, 0), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(0, 8), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(8, 8), qRgb(255, 0, 0));

    v->SetBackgroundStyle(iebsGradient);
    v->GradientEndColor = 0xFF0000;  // blue
    img = Render(*v);
    EXPECT_GT(qRed(img.pixel(5, 1)), 240);
    EXPECT_GT(qBlue(img.pixel(5, 62)), 240);

    // A handler that says Handled replaces the style and the wallpaper.
    v->SetWallPaper(QImage(4, 4, QImage::Format_RGB32));
    v->OnDrawBackground = [](TVaruzIrView*, QPainter& p, const QRect& r, bool& handled) {
        p.fillRect(r, Qt::green);
        handled = true;
    };
    img = Render(*v);
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(63, 63), qRgb(0, 255, 0));
}

TEST(ViewRender, CropShadowDarkensBesideTheImageOnly)
{
    auto v = MakeView(100, 100, 40, 40);
    v->SetScrollBars(ssNone);
    v->SetBackground(0xC8C8C8);
    v->SetBackgroundStyle(iebsCropShadow);
    const QImage img = Render(*v);
    const int32_t right = v->ImageOffsetX() + 40, bottom = v->ImageOffsetY() + 40;
    EXPECT_LT(qRed(img.pixel(right, v->ImageOffsetY() + 20)), 100);       // next to the image: dark
    EXPECT_LT(qRed(img.pixel(v->ImageOffsetX() + 20, bottom)), 100);
    EXPECT_GT(qRed(img.pixel(right + 5, v->ImageOffsetY() + 20)), 150);  // the outer line: light
    EXPECT_EQ(img.pixel(right + 10, v->ImageOffsetY() + 20), qRgb(200, 200, 200));
    EXPECT_EQ(img.pixel(v->ImageOffsetX() - 1, v->ImageOffsetY() + 20), qRgb(200, 200, 200));
}

TEST(ViewRender, AlphaChannelBlendsOverTheBackground)
{
    auto v = MakeView(20, 20, 20, 20);
    v->SetScrollBars(ssNone);
    v->SetBackground(0x000000);
    TIEBitmap* b = v->GetIEBitmap();
    b->Fill(double(0xFFFFFF));
    TIEBitmap* a = b->GetAlphaChannel();
    a->Fill(255);
    a->SetPixel8(3, 4, 128);
    a->SetPixel8(5, 4, 0);
    a->Full = false;
    v->SetEnableAlphaChannel(true);
    const QImage img = Render(*v);
    EXPECT_EQ(qRed(img.pixel(3, 4)), 127);  // 0 + floor(255 * 128 / 256)
    EXPECT_EQ(qRed(img.pixel(5, 4)), 0);
    EXPECT_EQ(qRed(img.pixel(6, 4)), 255);
}

// At 100 % one image pixel is one device pixel, also on a screen scaled by 2. The check runs
// in a child process, since the scale is fixed when the application starts.
TEST(ViewRender, HundredPercentIsOneDevicePixelOnAScaledScreen)
{
    if (qEnvironmentVariableIsSet("PLINDER_VIEW_SCALED_CHILD")) {
        auto v = MakeView(60, 50, 300, 200);
        v->SetScrollBars(ssNone);
        ASSERT_DOUBLE_EQ(v->devicePixelRatioF(), 2.0);
        ASSERT_EQ(v->GetClientWidthExt(), 120);
        const QImage screen = v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(screen.size(), QSize(120, 100));
        for (int32_t y = 0; y < 100; y += 3)
            for (int32_t x = 0; x < 120; x += 3)
                ASSERT_EQ(screen.pixel(x, y), Rgb(PatternPixel(x, y))) << x << "," << y;
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", "2");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PLINDER_VIEW_SCALED_CHILD", "1");
    child.setProcessEnvironment(env);
    child.start("/proc/self/exe", {"--gtest_filter=ViewRender.HundredPercentIsOneDevicePixelOnAScaledScreen"});
    ASSERT_TRUE(child.waitForFinished(plindertest::kWaitLimitMs));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

}  // namespace view_render_test
