/*
 * Checks the histogram control through its counts and through the pixels it draws off screen, then
 * the window around it. The control tests paint small bitmaps with known colours, attach them,
 * call Update() and only then read Counts() or Offscreen(). The window tests attach a copy made by
 * HistogramSourceCopy for drawing, while the colour count goes to the view set in CountView. The
 * attached bitmap is held by plain pointer, so the order in which bitmaps and controls go away
 * matters.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include "toolwindow_support.h"
#include "toolwindows/HistogramBox.h"
#include "toolwindows/HistogramWindow.h"

namespace histogram_test {

namespace {

// Fills a rectangle whose right and bottom edges are excluded, so (0, 0, 10, 4) covers 10 x 4 = 40
// pixels. Later calls overwrite earlier ones, and the coordinates must lie inside the bitmap.
void Paint(TIEBitmap* b, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t bl)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            TRGB* p = b->PixelRGBAddress(x, y);
            p->r = r;
            p->g = g;
            p->b = bl;
        }
}

TEST(HistogramBox, CountsEveryLevelExactly)
{
    plindertest::EnsureApp();
    TIEBitmap b;
    b.Allocate(10, 6, ie24BGR);
    Paint(&b, 0, 0, 10, 4, 200, 100, 50);  // gray (77*200 + 150*100 + 29*50) >> 8 = 124
    Paint(&b, 0, 4, 10, 6, 0, 0, 255);     // gray 28
    // Takes one of the 20 blue pixels, which leaves 19. Its own gray is (770 + 3000 + 870) >> 8 =
    // 18.
    Paint(&b, 9, 5, 10, 6, 10, 20, 30);    // one pixel apart
    THistogramBox box;
    box.SetAttachedBMP(&b);
    box.SetHistogramKind(hkRGB);
    box.Update();
    const TIEHistogram& h = box.Counts();
    EXPECT_EQ(h[124].Gray, 40);
    EXPECT_EQ(h[28].Gray, 19);
    EXPECT_EQ(h[(77 * 10 + 150 * 20 + 29 * 30) >> 8].Gray, 1);
    EXPECT_EQ(h[200].Red, 40);
    EXPECT_EQ(h[0].Red, 19);
    EXPECT_EQ(h[0].Green, 19);
    EXPECT_EQ(h[255].Blue, 19);
    EXPECT_EQ(h[50].Blue, 40);
    // The sum of the three channels per level: level 0 has 19 red and 19 green.
    EXPECT_EQ(h[0].Sum, 38);
    EXPECT_EQ(box.MaxCount(), 40u);
    // The gray counts must add up to the 10 x 6 pixels, so none is lost or counted twice: 40 + 19
    // + 1 = 60.
    int total = 0;
    for (const auto& e : h)
        total += e.Gray;
    EXPECT_EQ(total, 60);
}

TEST(HistogramBox, SolidPictureDrawsOneFullBarAtItsGrayLevel)
{
    plindertest::EnsureApp();
    TIEBitmap b;
    b.Allocate(16, 16, ie24BGR);
    Paint(&b, 0, 0, 16, 16, 200, 100, 50);
    THistogramBox box;
    box.resize(256, 100);
    // Without labels and ramp the plot has the full 256 pixels of width, so column x stands for
    // level x.
    box.SetLabels(0);
    box.SetCompBar(false);
    box.SetBackground(0xFFFFFF);
    box.SetAttachedBMP(&b);
    box.Update();
    const QImage& img = box.Offscreen();
    ASSERT_EQ(img.width(), 256);
    // The one level that occurs is also the maximum, so its bar fills the height from row 0 to row
    // 99, and the columns beside it keep the background.
    for (int y = 0; y < 100; ++y)
        EXPECT_EQ(img.pixelColor(124, y), QColor(0, 0, 0)) << y;
    EXPECT_EQ(img.pixelColor(123, 50), QColor(255, 255, 255));
    EXPECT_EQ(img.pixelColor(125, 99), QColor(255, 255, 255));
}

TEST(HistogramBox, ASingleCountAmongMillionsStillShowsAPixel)
{
    plindertest::EnsureApp();
    TIEBitmap b;
    b.Allocate(2000, 1000, ie24BGR);
    b.Fill(0);
    Paint(&b, 0, 0, 1, 1, 255, 255, 255);  // row 0 is always sampled
    THistogramBox box;
    box.resize(256, 80);
    box.SetLabels(0);
    box.SetCompBar(false);
    box.SetAttachedBMP(&b);
    box.Update();
    EXPECT_EQ(box.Counts()[255].Gray, 1);
    // The 500 sampled rows hold 1,000,000 pixels, one of them white. In proportion that one would
    // be far less than a pixel of the 80 rows, so the drawing has to raise a nonzero count to one
    // pixel.
    EXPECT_EQ(box.Counts()[0].Gray, 2000 * 500 - 1);  // every second row
    const QImage& img = box.Offscreen();
    EXPECT_EQ(img.pixelColor(255, 79), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(255, 78), QColor(255, 255, 255));
}

TEST(HistogramBox, HorizontalLabelsAxesAndRampFollowTheChannel)
{
    plindertest::EnsureApp();
    TIEBitmap b;
    b.Allocate(4, 4, ie24BGR);
    Paint(&b, 0, 0, 4, 4, 0, 0, 255);
    THistogramBox box;
    box.resize(300, 120);
    box.SetLabels(hlHorizontal);
    box.SetCompBar(true);
    box.SetHistogramKind(hkRed);  // pure blue: the red channel has everything at level 0
    box.SetAttachedBMP(&b);
    box.Update();
    // The 16 pixels have no red, so they all count at level 0 of the channel being shown.
    EXPECT_EQ(box.Counts()[0].Red, 16);
    const QImage& img = box.Offscreen();
    // The ramp's last row carries red only, rising to the right.
    const QColor left = img.pixelColor(1, 119), right = img.pixelColor(298, 119);
    EXPECT_EQ(left.green(), 0);
    EXPECT_EQ(right.blue(), 0);
    EXPECT_GT(right.red(), 250);
    EXPECT_LT(left.red(), 5);
}

TEST(HistogramWindow, CountsColoursOfTheFullPictureAndRemembersTheChannel)
{
    tooltest::Frame f(300, 200);
    {
        THistogramWin w(&f.viewer->ToolHost());
        // The copy is declared after the window and is therefore destroyed before it. That is why
        // the box is detached at the end of this block: it must not keep a pointer to a freed
        // bitmap.
        auto copy = HistogramSourceCopy(f.Bitmap());
        w.HistogramBox1->SetAttachedBMP(copy.get());
        w.CountView = f.viewer->VaruzIr;
        w.FormShow();
        w.ComboBox1->setCurrentIndex(2);
        EXPECT_EQ(w.HistogramBox1->HistogramKind(), hkRed);
        // x runs 0..255 and wraps, y 0..199; x + y follows: the pattern has 256 x 200 colours.
        w.BntNumOfColorsClick();
        EXPECT_EQ(w.LBLOldColors->text(), QStringLiteral("51,200 colors"));
        w.reject();
        w.HistogramBox1->SetAttachedBMP(nullptr);
    }
    THistogramWin again(&f.viewer->ToolHost());
    EXPECT_EQ(again.ComboBox1->currentIndex(), 0);  // the opener applies the remembered channel

    TIEBitmap mono;
    mono.Allocate(8, 8, ie1bit);
    // A one-bit picture is reported as 2 colors, though nothing was painted into it.
    f.viewer->VaruzIr->GetIEBitmap()->Assign(&mono);
    again.CountView = f.viewer->VaruzIr;
    again.BntNumOfColorsClick();
    EXPECT_EQ(again.LBLOldColors->text(), QStringLiteral("2 colors"));
}

TEST(HistogramWindow, LargePicturesAreReducedToFit)
{
    plindertest::EnsureApp();
    TIEBitmap big;
    big.Allocate(4000, 1000, ie24BGR);
    auto copy = HistogramSourceCopy(&big);
    // The ratio is kept: 1024 / 4000 = 0.256, and 1000 * 0.256 = 256. The smaller bitmap below
    // keeps its width of 1023, so pictures are not enlarged to the limit.
    EXPECT_EQ(copy->Width(), 1024);
    EXPECT_EQ(copy->Height(), 256);
    TIEBitmap small;
    small.Allocate(1023, 767, ie24BGR);
    EXPECT_EQ(HistogramSourceCopy(&small)->Width(), 1023);
}

}  // namespace

}  // namespace histogram_test
