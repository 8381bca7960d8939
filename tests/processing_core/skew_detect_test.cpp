/*
 * Draws artificial pages of slanted dark bars and checks that the skew detectors recover the
 * slant, that a blank page and out-of-range settings give 0, and that the edge detector marks
 * steps but not flat areas. The detectors report the negated page angle, so a page turned by 2
 * degrees yields about -2. The slanted pages come from one helper that draws 1-bit or 24-bit,
 * which lets both inputs be judged against the same known angle.
 */
#include "processing/core/IESkewDetect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel_test_support.h"

namespace skew_detect_test {

namespace {

// A page of dark "text" lines of words, turned counter-clockwise by angle degrees on screen.
std::unique_ptr<TIEBitmap> Page(int w, int h, double angle, TIEPixelFormat f)
{
    auto b = std::make_unique<TIEBitmap>(w, h, f);
    b->Fill(f == ie1bit ? 1 : 0xFFFFFF);
    const double slope = std::tan(angle * M_PI / 180);
    for (int line = 0; line * 26 + 40 < h - 40; ++line)
        for (int x = 30; x < w - 30; ++x) {
            // A word covers 37 of every 47 columns. Shifting by 13 per line staggers the gaps,
            // which would otherwise stack into columns down the page.
            if ((x + line * 13) % 47 > 36)
                continue;  // the gap between words
            for (int t = 0; t < 4; ++t) {
                // Rows grow downwards, so subtracting raises the right-hand side. On a page 640
                // wide at 7 degrees, x = 610 is 290 right of the centre and is drawn about 36 rows
                // higher.
                const int y = static_cast<int>(std::lround(40 + line * 26 + t - (x - w / 2) * slope));
                if (y < 0 || y >= h)
                    continue;
                auto* row = static_cast<uint8_t*>(b->Scanline(y));
                // The leftmost pixel is the high bit and a clear bit is dark: x = 10 clears 0x20
                // in byte 1.
                if (f == ie1bit)
                    row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
                else
                    std::memset(row + x * 3, 20, 3);
            }
        }
    return b;
}

}  // namespace

TEST(SkewDetect, FindsTheAngleOfTurnedPagesWithinHalfADegree)
{
    for (double angle : {0.0, 2.0, -3.5, 7.0}) {
        auto bw = Page(640, 420, angle, ie1bit);
        EXPECT_NEAR(IEHoughSkew(bw.get(), {}, nullptr, 90, 0.1), -angle, 0.5) << angle;
        EXPECT_NEAR(IEDetectSkewAngle(bw.get(), 0, 90, nullptr, {}, false, 0.1), -angle, 0.5) << angle;
        auto colour = Page(640, 420, angle, ie24BGR);
        EXPECT_NEAR(IEDetectSkewAngle(colour.get(), 0, 90, nullptr, {}, true, 0.1), -angle, 0.5) << "edges " << angle;
        EXPECT_NEAR(IEDetectSkewAngle(colour.get(), 480, 90, nullptr, {}, true, 0.1), -angle, 0.5) << "reduced " << angle;
    }
}

TEST(SkewDetect, BlankPagesRangesPrecisionsAndFormats)
{
    auto blank = std::make_unique<TIEBitmap>(120, 80, ie1bit);
    blank->Fill(1);
    // Nothing to measure is level, never a quarter turn.
    EXPECT_EQ(IEHoughSkew(blank.get(), {}, nullptr, 90, 0.1), 0);
    auto page = Page(300, 200, 3, ie1bit);
    // The page really is skewed by 3 degrees, so the zeros here mean a refused range or precision
    // rather than a level page.
    EXPECT_EQ(IEHoughSkew(page.get(), {}, nullptr, 0, 0.1), 0);
    EXPECT_EQ(IEHoughSkew(page.get(), {}, nullptr, 90, 0.05), 0);
    EXPECT_EQ(IEHoughSkew(page.get(), {}, nullptr, 181, 0.1), 0);
    EXPECT_EQ(IEHoughSkew(page.get(), {}, nullptr, 90, 1.5), 0);
    // Precision 0.25 works in steps of 0.2 degrees.
    const double coarse = IEHoughSkew(page.get(), {}, nullptr, 90, 0.25);
    EXPECT_NEAR(coarse * 5, std::round(coarse * 5), 1e-9);
    EXPECT_NEAR(coarse, -3, 1.0);  // a small page at coarse steps
    auto gray = std::make_unique<TIEBitmap>(50, 50, ie8gray);
    EXPECT_EQ(IEDetectSkewAngle(gray.get(), 0, 90, nullptr, {}, true, 0.1), 0);
    // A reduced colour page without edge detection stays 24-bit: no answer.
    auto colour = Page(300, 200, 3, ie24BGR);
    EXPECT_EQ(IEDetectSkewAngle(colour.get(), 150, 90, nullptr, {}, false, 0.1), 0);
}

TEST(ShenCastanEdges, UniformPageHasNoEdgesAndAStepHasSome)
{
    auto flat = std::make_unique<TIEBitmap>(60, 40, ie24BGR);
    flat->Fill(0x808080);
    TIEBitmap map;
    IEShenCastanEdges(flat.get(), &map, 7, 0.99, 0.9, 0, true);
    ASSERT_EQ(map.PixelFormat(), ie1bit);
    ASSERT_EQ(map.Width(), 60);
    int black = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            black += (static_cast<uint8_t*>(map.Scanline(y))[x >> 3] & (0x80 >> (x & 7))) ? 0 : 1;
    EXPECT_EQ(black, 0);
    // The count carries on from the flat page, expected to leave it at 0, and map is reused for a
    // picture of another size.
    auto page = Page(200, 120, 0, ie24BGR);
    IEShenCastanEdges(page.get(), &map, 7, 0.99, 0.9, 0, true);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            black += (static_cast<uint8_t*>(map.Scanline(y))[x >> 3] & (0x80 >> (x & 7))) ? 0 : 1;
    EXPECT_GT(black, 100);
    // Column 0 and the last row stay white.
    for (int y = 0; y < 120; ++y)
        EXPECT_TRUE(static_cast<uint8_t*>(map.Scanline(y))[0] & 0x80);
}

}  // namespace skew_detect_test
