/*
 * These tests build small masks in 1-bit and 8-bit depth, change them, and compare the result with
 * sets of coordinates written out by hand. Pixels are read back one by one, while the bounding box
 * is checked on its own, because the two can differ: after a resize the box may be wider than what
 * is still selected. Drawing is observed through a canvas that records its calls, and through real
 * bitmaps whose channel values are read afterwards.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"

namespace mask_test {

namespace {

// Any nonzero pixel counts as selected, so one helper serves both depths. It scans the whole mask
// and not just the box, which lets it find pixels left outside the box.
std::set<std::pair<int, int>> Selected(const TIEMask& m)
{
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < m.Height; ++y)
        for (int x = 0; x < m.Width; ++x)
            if (m.GetPixel(x, y))
                s.insert({x, y});
    return s;
}

// Both corners are inclusive, like the mask's box: Rect(0, 0, 9, 4) holds 50 points.
std::set<std::pair<int, int>> Rect(int x1, int y1, int x2, int y2)
{
    std::set<std::pair<int, int>> s;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            s.insert({x, y});
    return s;
}

void ExpectBox(const TIEMask& m, int x1, int y1, int x2, int y2)
{
    EXPECT_EQ(m.X1, x1);
    EXPECT_EQ(m.Y1, y1);
    EXPECT_EQ(m.X2, x2);
    EXPECT_EQ(m.Y2, y2);
}

// Points go into a set, so drawing order and repeated points are not seen, and the colour is
// dropped.
struct Recorder : TIEMaskCanvas {
    std::set<std::pair<int, int>> lines;
    int inverts = 0;
    void PixelLine(int32_t x, int32_t y, uint32_t) override { lines.insert({x, y}); }
    void InvertStretch(const TIEMask&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override
    {
        ++inverts;
    }
};

}  // namespace

TEST(Mask, FullAndEmptyForBothDepths)
{
    for (int bpp : {1, 8}) {
        TIEMask m;
        m.AllocateBits(10, 4, bpp);
        EXPECT_TRUE(m.IsEmpty());
        EXPECT_FALSE(m.Full);
        m.Fill(255);
        EXPECT_TRUE(m.Full);
        EXPECT_TRUE(m.IsEmpty());
        // One unselected pixel takes Full away, whereas writing 255 into a filled mask further
        // down keeps it.
        m.SetPixel(3, 3, 0);
        EXPECT_FALSE(m.Full);
        m.Fill(255);
        m.SetPixel(3, 3, 255);
        EXPECT_TRUE(m.Full);
        m.Clear();
        EXPECT_TRUE(m.IsEmpty());
        EXPECT_FALSE(m.Full);
        // Writes outside the mask are ignored. Column 10 matters in 1-bit depth: a 10-pixel row
        // leaves unused bits in its second byte, so a stray write would land there unnoticed.
        m.SetPixel(-1, 0, 255);
        m.SetPixel(10, 0, 255);
        EXPECT_TRUE(m.IsEmpty());
        EXPECT_EQ(m.GetPixel(10, 0), 0);
        m.SetPixel(7, 2, 200);
        ExpectBox(m, 7, 2, 7, 2);
        // Only nonzero is asked for, since a 1-bit mask returns the bit's value and not the 200
        // written.
        EXPECT_NE(m.GetPixel(7, 2), 0);
    }
}

TEST(Mask, OneBitFullnessIgnoresRowPadding)
{
    TIEMask m;
    m.AllocateBits(10, 2, 1);
    for (int y = 0; y < 2; ++y) {
        // Writing through ScanLine bypasses SetPixel, hence the CheckFull calls. 0xFF covers
        // columns 0 to 7 and 0xC0 columns 8 and 9; the six zero bits after them are padding.
        m.ScanLine(y)[0] = 0xFF;
        m.ScanLine(y)[1] = 0xC0;
    }
    m.CheckFull();
    EXPECT_TRUE(m.Full);
    // 0x80 keeps column 8 but drops column 9, a real pixel, so the mask is no longer full.
    m.ScanLine(1)[1] = 0x80;
    m.CheckFull();
    EXPECT_FALSE(m.Full);
    EXPECT_EQ(m.GetPixel(0, 0), 128);  // the bit's own value
}

TEST(Mask, PolygonsFillWithExclusiveRightAndBottomEdges)
{
    TIEMask m;
    m.AllocateBits(20, 12, 1);
    const int32_t rect[] = {0, 0, 10, 0, 10, 5, 0, 5};
    m.FillPolygons(1, rect, 4);
    EXPECT_EQ(Selected(m), Rect(0, 0, 9, 4));
    ExpectBox(m, 0, 0, 9, 4);

    TIEMask two;
    two.AllocateBits(20, 12, 8);
    // The separator takes the x place of a pair and the 0 after it fills the y place, so the count
    // is 4 + 1 + 4 = 9 points.
    const int32_t pts[] = {0, 0, 3, 0, 3, 2, 0, 2, TIEMask::PolygonSeparator, 0, 12, 6, 15, 6, 15, 9, 12, 9};
    two.FillPolygons(255, pts, 9);
    auto expected = Rect(0, 0, 2, 1);
    auto second = Rect(12, 6, 14, 8);
    expected.insert(second.begin(), second.end());
    EXPECT_EQ(Selected(two), expected);
    ExpectBox(two, 0, 0, 14, 8);

    TIEMask line;
    line.AllocateBits(20, 12, 1);
    // This pixel is set first to show that FillPolygons does not add to an earlier selection: the
    // flat shape encloses nothing and the mask ends up empty.
    line.SetPixel(1, 1, 1);
    const int32_t flat[] = {2, 3, 8, 3, 15, 3};
    line.FillPolygons(1, flat, 3);
    EXPECT_TRUE(line.IsEmpty());

    // A triangle: each row is filled from the left edge up to the right edge, exclusive.
    TIEMask tri;
    tri.AllocateBits(20, 12, 1);
    const int32_t t[] = {0, 0, 8, 8, 0, 8};
    tri.FillPolygons(1, t, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(tri.GetPixel(x, y) != 0, x < y) << x << "," << y;
}

TEST(Mask, TranslateReducesTheMoveOrCutsTheBorder)
{
    for (int bpp : {1, 8}) {
        SCOPED_TRACE(bpp);
        TIEMask m;
        m.AllocateBits(20, 10, bpp);
        for (int y = 2; y <= 4; ++y)
            m.FillSpan(255, 3, y, 8);
        m.SyncBoundingBox();
        // Both offsets are passed by reference and come back as the move really made. The
        // selection starts at column 3, so -5 is reduced to -3, while dy fits as it is.
        int dx = -5, dy = 1;
        m.Translate(dx, dy, false);
        EXPECT_EQ(dx, -3);
        EXPECT_EQ(dy, 1);
        EXPECT_EQ(Selected(m), Rect(0, 3, 5, 5));
        ExpectBox(m, 0, 3, 5, 5);

        TIEMask c;
        c.AllocateBits(20, 10, bpp);
        for (int y = 2; y <= 4; ++y)
            c.FillSpan(255, 3, y, 8);
        c.SyncBoundingBox();
        // With the last argument true the full move is made: columns 3 to 8 become -2 to 3 and are
        // cut to 0 to 3; rows 2 to 4 become -1 to 1 and are cut to 0 to 1.
        dx = -5;
        dy = -3;
        c.Translate(dx, dy, true);
        EXPECT_EQ(dx, -5);
        EXPECT_EQ(dy, -3);
        // Columns 3 and 4 and row 2 leave the mask; nothing stays behind.
        EXPECT_EQ(Selected(c), Rect(0, 0, 3, 1));
        ExpectBox(c, 0, 0, 3, 1);
    }
}

TEST(Mask, ResizeKeepsTheTopLeftAndClampsTheBox)
{
    TIEMask m;
    m.AllocateBits(40, 6, 1);
    m.SetPixel(2, 1, 1);
    m.SetPixel(35, 5, 1);
    m.Resize(16, 4);
    EXPECT_EQ(Selected(m), Rect(2, 1, 2, 1));
    // The box is clamped, not measured again: its right and bottom come from the lost pixel (35,
    // 5), cut to 15 and 3.
    ExpectBox(m, 2, 1, 15, 3);
}

TEST(Mask, CopyBitmapThroughMask)
{
    TIEBitmap src, dst;
    src.Allocate(8, 8, ie24BGR);
    src.Fill(0xFFFFFF);
    src.SetAlpha(3, 3, 77);
    dst.Allocate(8, 8, ie24BGR);
    TIEMask m;
    m.AllocateBits(8, 8, 1);
    m.SetPixel(3, 3, 1);
    m.SetPixel(4, 3, 1);
    m.CopyBitmapThroughMask(&dst, &src, false, false, true);
    EXPECT_EQ(*dst.PixelRGBAddress(3, 3), (TRGB{255, 255, 255}));
    EXPECT_EQ(*dst.PixelRGBAddress(4, 4), (TRGB{0, 0, 0}));
    EXPECT_EQ(dst.GetAlpha(3, 3), 77);
    EXPECT_EQ(dst.GetAlpha(4, 3), 255);
    EXPECT_FALSE(dst.GetAlphaChannel()->Full);

    // 8-bit blend: d + floor((s - d) * m / 256), also when s < d.
    TIEBitmap g1, g2;
    g1.Allocate(4, 1, ie8gray);
    g2.Allocate(4, 1, ie8gray);
    g1.Fill(200);
    g2.Fill(100);
    TIEMask b;
    b.AllocateBits(4, 1, 8);
    // With s = 200 and d = 100, mask 128 adds 50, 255 adds floor(99.6) = 99 and 1 adds nothing.
    b.SetPixel(0, 0, 128);
    b.SetPixel(1, 0, 255);
    b.SetPixel(2, 0, 1);
    b.CopyBitmapThroughMask(&g2, &g1, false, false, false);
    EXPECT_EQ(g2.GetPixel8(0, 0), 150);
    EXPECT_EQ(g2.GetPixel8(1, 0), 199);
    EXPECT_EQ(g2.GetPixel8(2, 0), 100);
    // The roles swap, and g2 now holds the results of the first blend. Cutting toward zero instead
    // of flooring would leave 200 in column 2.
    b.CopyBitmapThroughMask(&g1, &g2, false, false, false);
    EXPECT_EQ(g1.GetPixel8(0, 0), 175);  // 200 + floor(-50 * 128 / 256)
    EXPECT_EQ(g1.GetPixel8(2, 0), 199);  // 200 + floor(-100 / 256)

    // At the box origin of both sides, a smaller destination clips instead of overrunning.
    TIEBitmap small;
    small.Allocate(1, 1, ie24BGR);
    m.CopyBitmapThroughMask(&small, &src, true, false, false);
    EXPECT_EQ(*small.PixelRGBAddress(0, 0), (TRGB{255, 255, 255}));
}

TEST(Mask, OutlineAndShadeOnTheDisplay)
{
    TIEMask m;
    m.AllocateBits(10, 10, 1);
    for (int y = 2; y <= 5; ++y)
        m.FillSpan(1, 2, y, 5);
    m.SyncBoundingBox();
    Recorder r;
    m.DrawOutline(r, 100, 200, 0, 0xFFFFFF, 0, 0, 0, 10, 10, 10, 10);
    // The 4 by 4 selection, moved by (100, 200), minus its 2 by 2 inside leaves 12 border points.
    auto ring = Rect(102, 202, 105, 205);
    for (int y = 203; y <= 204; ++y)
        for (int x = 103; x <= 104; ++x)
            ring.erase({x, y});
    EXPECT_EQ(r.lines, ring);
    m.DrawToCanvas(r, 0, 0, 10, 10, 0, 0, 10, 10);
    EXPECT_EQ(r.inverts, 1);

    TIEBitmap screen;
    screen.Allocate(10, 10, ie24BGR);
    screen.Fill(0xC8C8C8);
    m.DrawScaled(&screen, 0, 0, 0, 10, 10, 10, 10, 0);
    // (0, 0) and (1, 0) are both unselected, yet only the first darkens: the default shading is a
    // pattern.
    EXPECT_EQ(screen.PixelRGBAddress(0, 0)->r, 97);
    EXPECT_EQ(screen.PixelRGBAddress(1, 0)->r, 200);
    EXPECT_EQ(screen.PixelRGBAddress(2, 2)->r, 200);

    screen.Fill(0xC8C8C8);
    m.ShadePercent = 40;
    m.DrawScaled(&screen, 0, 0, 0, 10, 10, 10, 10, 0);
    // 40 percent of 200 is 80.
    EXPECT_EQ(screen.PixelRGBAddress(0, 0)->r, 80);
    EXPECT_EQ(screen.PixelRGBAddress(2, 2)->r, 200);
    EXPECT_EQ(screen.PixelRGBAddress(5, 3)->r, 80);  // last selected column is darkened too
}

}  // namespace mask_test
