// Zoom, fit, centring, scrolling and coordinate mapping of the image view.
#include <gtest/gtest.h>

#include <QScrollBar>

#include "view_support.h"

namespace view_geometry_test {

using namespace viewtest;

// Checks the arithmetic that places a zoomed image in the client area and maps between client
// points and bitmap pixels. Each view comes from MakeView with the client size first and the image
// size second, and the results are compared with figures worked out by hand. The scroll origin
// counts zoomed pixels and stays within GetScrollLimits, while an image smaller than the client
// gets a centring offset instead. Where a test changes zoom or origin and then reads the mapping,
// it usually calls RecalcCoordinates in between. Tests that need an exact client size switch the
// scroll bars off, because a bar takes its space from the client.
TEST(ViewGeometry, MappingOfACentredHalfSizeImage)
{
    auto v = MakeView(200, 200, 400, 300);
    v->SetZoom(50);
    v->RecalcCoordinates();
    EXPECT_EQ(v->ZoomedWidth(), 200);
    EXPECT_EQ(v->ZoomedHeight(), 150);
    EXPECT_EQ(v->ImageOffsetX(), 0);
    // Half of the height left over: (200 - 150) / 2 = 25. The width fills the client exactly, so
    // the X offset is 0.
    EXPECT_EQ(v->ImageOffsetY(), 25);
    EXPECT_EQ(v->ClientToBitmapX(10), 20);
    EXPECT_EQ(v->ClientToBitmapY(35), 20);
    // The plain mapping may leave the bitmap: (10 - 25) / 0.5 = -30. Only the clamped variant
    // limits the result to 0..299, so (199 - 25) / 0.5 = 348 becomes 299 below.
    EXPECT_EQ(v->ClientToBitmapY(10), -30);  // above the centred image
    EXPECT_EQ(v->ClientToBitmapClampedY(10), 0);
    EXPECT_EQ(v->ClientToBitmapClampedY(199), 299);
    EXPECT_EQ(v->BitmapToClientY(20), 35);
    EXPECT_EQ(v->GetScrollLimits(), QPoint(0, 0));
    EXPECT_FALSE(v->CanScroll());
}

TEST(ViewGeometry, ScrollingAtHighZoomReachesOneMorePixel)
{
    auto v = MakeView(500, 500, 100, 100);
    v->SetScrollBars(ssNone);  // keep the client at 500 x 500
    v->SetZoom(1600);
    EXPECT_EQ(v->GetScrollLimits(), QPoint(1116, 1116));  // 101 x 16 - 500
    // Both ends of the range in one call: 5000 is cut to the limit 1116 and -20 is raised to 0.
    v->SetViewXY(5000, -20);
    EXPECT_EQ(v->ScrollOriginX(), 1116);
    EXPECT_EQ(v->ScrollOriginY(), 0);
    v->RecalcCoordinates();
    // Origin 1116 lies inside column 69 (1116 / 16 = 69.75). Drawing starts at that column's left
    // edge, so columns 69 to 99 take 31 x 16 = 496 client pixels, and column 99 covers 480 to 495.
    EXPECT_EQ(v->VisibleDestWidth(), 496);
    EXPECT_EQ(v->ClientToBitmapX(480), 99);  // the last column is fully in view
    EXPECT_EQ(v->ClientToBitmapX(495), 99);
}

TEST(ViewGeometry, ZoomingInFromAFittedImageShowsTheTopLeft)
{
    auto v = MakeView(200, 200, 400, 300);
    v->SetZoom(50);
    // At 50 % the whole image fits and the origin is 0. Zooming to 400 % must leave it there
    // rather than move towards the middle.
    v->SetZoom(400);
    EXPECT_EQ(v->ScrollOriginX(), 0);
    EXPECT_EQ(v->ScrollOriginY(), 0);
    v->RecalcCoordinates();
    EXPECT_EQ(v->ClientToBitmapX(0), 0);
    EXPECT_EQ(v->ClientToBitmapY(0), 0);
}

TEST(ViewGeometry, FitAndCentre)
{
    struct Case {
        const char* name;
        int32_t w, h;
        bool fit, shrink, stretch;
        double zoom;
        int32_t offsetX, offsetY;
    };
    // The smaller of the two side ratios decides the zoom: 50 x 20 stretched gives min(200 / 50,
    // 200 / 20) = 4, so 400 %, and the offset is (200 - 80) / 2 = 60. Odd remainders round down,
    // as in (200 - 1) / 2 = 99 for the 1 x 1 image. The huge image would need 0.5 %, so it stops
    // at 1 % and is wider than the client, with offset 0.
    const Case cases[] = {
        {"landscape fit", 400, 200, true, false, false, 50, 0, 50},
        {"portrait fit", 200, 400, true, false, false, 50, 50, 0},
        {"tiny 1x1 fit", 1, 1, true, false, false, 100, 99, 99},
        {"small, shrink only", 50, 20, false, true, false, 100, 75, 90},
        {"small, stretch", 50, 20, false, false, true, 400, 0, 60},
        {"large, stretch only", 800, 400, false, false, true, 100, 0, 0},
        {"huge, fit never below 1", 40000, 100, true, false, false, 1, 0, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = MakeView(200, 200, c.w, c.h);
        v->SetScrollBars(ssNone);
        v->SetAutoFit(c.fit);
        v->SetAutoShrink(c.shrink);
        v->SetAutoStretch(c.stretch);
        EXPECT_DOUBLE_EQ(v->ZoomPercent(), c.zoom);
        EXPECT_EQ(v->ImageOffsetX(), c.offsetX);
        EXPECT_EQ(v->ImageOffsetY(), c.offsetY);
    }
}

TEST(ViewGeometry, ZoomAtKeepsThePixelUnderTheMouse)
{
    // Zooms at which the image stays larger than the client, so the origin is free to move.
    // At whole factors the pixel stays exactly; at others the view starts at a column
    // boundary, and some columns are one zoomed pixel wide, so it may be off by one column.
    const std::pair<double, int32_t> cases[] = {{200, 0}, {300, 0}, {1600, 0}, {5000, 0}, {125, 1}, {333.3, 1}};
    for (auto [z, tolerance] : cases) {
        SCOPED_TRACE(z);
        auto v = MakeView(200, 200, 400, 300);
        v->SetScrollBars(ssNone);
        v->SetViewXY(60, 40);
        v->RecalcCoordinates();
        // The starting zoom is 100 %, so the remembered pixel is (60 + 37, 40 + 81) = (97, 121).
        const int32_t bx = v->ClientToBitmapX(37), by = v->ClientToBitmapY(81);
        v->ZoomAt(37, 81, z, false);
        EXPECT_DOUBLE_EQ(v->ZoomPercent(), z);
        // The mapping is read straight after ZoomAt with no RecalcCoordinates, so ZoomAt has to
        // leave it up to date.
        EXPECT_LE(std::abs(v->ClientToBitmapX(37) - bx), tolerance);
        EXPECT_LE(std::abs(v->ClientToBitmapY(81) - by), tolerance);
    }
}

TEST(ViewGeometry, ZoomAtWithCentreBringsThePixelOfATinyImageToTheCentre)
{
    auto v = MakeView(200, 200, 8, 8);
    v->SetScrollBars(ssNone);
    v->RecalcCoordinates();
    // At 100 % the 8 x 8 image sits centred: client (101, 102) shows bitmap (5, 6).
    ASSERT_EQ(v->ClientToBitmapX(101), 5);
    ASSERT_EQ(v->ClientToBitmapY(102), 6);
    // At 5000 % each pixel is 50 wide and the image 400, so the view can scroll. The last argument
    // asks for the pixel to move to the client centre (100, 100) instead of staying at (101, 102).
    v->ZoomAt(101, 102, 5000, true);
    EXPECT_EQ(v->ClientToBitmapX(100), 5);
    EXPECT_EQ(v->ClientToBitmapY(100), 6);
}

TEST(ViewGeometry, ScrollActions)
{
    struct Case {
        const char* name;
        int32_t code, position;
        bool track;
        int32_t expectedY;
    };
    // 100 x 300 at 200 % in a client 200 high: 301 x 2 - 200 = 402 (with the one extra pixel).
    const Case cases[] = {
        {"line down steps by the zoom factor", 1, 0, true, 102},
        {"line up", 0, 0, true, 98},
        {"page down is one client height", 3, 0, true, 300},
        {"page up stops at 0", 2, 0, true, 0},
        {"top", 6, 0, true, 0},
        {"bottom", 7, 0, true, 402},
        {"thumb track follows the thumb", 5, 1000, true, 1000 * 602 / 65536},
        {"thumb track ignored without tracking", 5, 1000, false, 100},
        {"final thumb position scrolls without tracking", 4, 1000, false, 1000 * 602 / 65536},
        {"end scroll keeps the position", 8, 0, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = MakeView(200, 200, 100, 300);
        // Only the vertical bar is allowed. It narrows the client below the 200 pixel wide image,
        // and a horizontal bar would then cut the height of 200 on which the expected values rest.
        v->SetScrollBars(ssVertical);
        v->SetZoom(200);
        ASSERT_EQ(v->GetScrollLimits().y(), 402);
        ASSERT_TRUE(v->VertBarShown());
        v->VerticalScrollBarParams().TrackThumb = c.track;
        v->SetViewY(100);
        // Each case starts from Y = 100. Thumb positions run on a scale of 65536 over the whole
        // zoomed height of 602, so position 1000 gives 602000 / 65536, cut to 9.
        v->ScrollAction(true, c.code, c.position);
        EXPECT_EQ(v->ScrollOriginY(), c.expectedY);
    }
}

TEST(ViewGeometry, ScrollBarsFollowTheLimits)
{
    auto v = MakeView(200, 200, 300, 100);
    // Only the horizontal bar is needed; its appearance shrinks the client height once.
    EXPECT_TRUE(v->HorzBarShown());
    EXPECT_FALSE(v->VertBarShown());
    EXPECT_EQ(v->GetClientHeightExt(), 200 - v->horizontalScrollBar()->sizeHint().height());
    EXPECT_EQ(v->GetScrollLimits(), QPoint(100, 0));
    v->SetViewX(60);
    // The bar holds the origin divided by its scale and cut to a whole number, so its value need
    // not equal the origin.
    EXPECT_EQ(v->horizontalScrollBar()->value(), int(60 / v->HorzScrollScale()));

    auto fits = MakeView(200, 200, 50, 50);
    // Bars forced on for an image that fits have nothing to scroll, so they are shown but
    // disabled.
    fits->SetScrollBarsAlwaysVisible(true);
    EXPECT_TRUE(fits->HorzBarShown());
    EXPECT_TRUE(fits->VertBarShown());
    EXPECT_TRUE(fits->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(fits->horizontalScrollBar()->isEnabled());
    EXPECT_FALSE(fits->verticalScrollBar()->isEnabled());
}

TEST(ViewGeometry, ViewChangeEvents)
{
    auto v = MakeView(200, 200, 400, 400);
    std::vector<int32_t> changes;
    // Attached after MakeView, so changes made while the view is set up are not recorded. The zoom
    // reports 1 and the scroll 0.
    v->OnViewChange = [&](TVaruzIrView*, int32_t change) { changes.push_back(change); };
    v->SetZoom(200);
    v->SetViewXY(10, 10);
    v->SetViewXY(10, 10);  // unchanged: no event
    EXPECT_EQ(changes, (std::vector<int32_t>{1, 0}));
}

TEST(ViewGeometry, DpiFactor)
{
    // Up to 192 the expected factor is ppi / 96, but not below 1: 120 / 96 = 1.25. The higher
    // samples stay under that ratio, with 2.25 for 240 instead of 2.5, and 288 and 480 both give
    // 2.75.
    const std::pair<double, double> cases[] = {{72, 1.0}, {96, 1.0}, {120, 1.25}, {192, 2.0},
                                               {240, 2.25}, {288, 2.75}, {480, 2.75}};
    for (auto [ppi, factor] : cases)
        EXPECT_DOUBLE_EQ(IEViewDpiFactor(ppi), factor) << ppi;
}

TEST(ViewGeometry, AbsurdZoomsStayBounded)
{
    // Beyond the table limit the conversions use their formulas and rendering maps only the
    // visible span: no huge allocation, no overflow.
    for (double zoom : {1e6, 1e9, 1e12}) {
        SCOPED_TRACE(zoom);
        auto v = MakeView(100, 100, 1000, 800);
        v->SetScrollBars(ssNone);
        v->SetZoom(zoom);
        v->SetViewXY(0, 0);
        const QImage img = Render(*v);
        EXPECT_EQ(img.pixel(0, 0), Rgb(PatternPixel(0, 0)));
        // Even at the smallest zoom here, 1e6 %, one bitmap pixel is 10000 client pixels wide, so
        // pixel (0, 0) fills the client up to its far corner.
        EXPECT_EQ(img.pixel(99, 99), Rgb(PatternPixel(0, 0)));
        EXPECT_EQ(v->ClientToBitmapX(50), 0);
    }
}

}  // namespace view_geometry_test
