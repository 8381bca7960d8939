/*
 * Checks the soft shadow, transparent colour and round corner functions on small pictures built in
 * memory. Each test makes a bitmap, calls a function that changes it in place, then reads colour
 * bytes and alpha at chosen pixels, so anything needed from before the call is copied first. The
 * pixels are picked by hand to lie in the picture, in the shadow alone, or beyond both. One test
 * runs the same rectangle shadow on a 24-bit picture and on 4-byte rows with a separate alpha, and
 * requires equal results.
 */
#include "processing/core/IESoftShadow.h"

#include <gtest/gtest.h>

#include "kernel_test_support.h"

namespace soft_shadow_test {

using namespace kerneltest;

namespace {

// Three bytes a pixel, so this fits only ie24BGR pictures: [0] is blue and [2] is red. There is no
// bounds check.
uint8_t* Px(TIEBitmap& b, int x, int y) { return static_cast<uint8_t*>(b.Scanline(y)) + x * 3; }

// A w x h white picture, transparent but for an opaque square of side s at (at, at).
std::unique_ptr<TIEBitmap> Square(int w, int h, int at, int s)
{
    auto b = std::make_unique<TIEBitmap>(w, h, ie24BGR);
    b->Fill(0xFFFFFF);
    // The square's end is exclusive: at 10 with side 10 it covers 10 to 19. Transparent pixels are
    // white too, so a painted shadow colour can be told from an untouched pixel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->SetAlpha(x, y, x >= at && x < at + s && y >= at && y < at + s ? 255 : 0);
    return b;
}

}  // namespace

TEST(SoftShadow, EnlargeGrowsTheCanvasAroundTheCentredImage)
{
    auto b = Pattern(100, 100);
    auto orig = Copy(*b);
    IEAddSoftShadowComposite(b.get(), 3, 3, 3, true, TRGB{}, {}, nullptr, 76, false);
    ASSERT_EQ(b->Width(), 121);
    ASSERT_EQ(b->Height(), 121);
    // The image now starts at (10, 10) and ends at 109, which leaves 10 pixels before it and 11
    // after it: 10 + 100 + 11 = 121.
    EXPECT_EQ(0, std::memcmp(Px(*b, 10, 10), Px(*orig, 0, 0), 3));
    EXPECT_EQ(b->GetAlpha(10, 10), 255);
    EXPECT_EQ(b->GetAlpha(0, 0), 0);
    // Below and right of the image only the shadow is: its colour, partly transparent.
    EXPECT_GT(b->GetAlpha(111, 111), 0);
    EXPECT_LT(b->GetAlpha(111, 111), 255);
    // The colour given is black, so lightening by 76 leaves 76 in the byte.
    EXPECT_EQ(Px(*b, 111, 111)[0], 76);
}

TEST(SoftShadow, OpaqueImageWithoutOffsetKeepsEveryPixel)
{
    auto b = Pattern(30, 20);
    auto orig = Copy(*b);
    IEAddSoftShadowComposite(b.get(), 0, 0, 2, false, TRGB{}, {}, nullptr, 0, false);
    EXPECT_EQ(Bytes(*b), Bytes(*orig));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(b->GetAlpha(x, y), 255);
}

TEST(SoftShadow, FlatShadowPaintsOnlyWhereTheShadowAloneIsOrEverywhereWhenAsked)
{
    auto b = Square(40, 40, 10, 10);
    // The square covers 10 to 19 and its shadow, moved by 4, 14 to 23. So (12, 12) is in the
    // square, (22, 22) is in the shadow alone and (2, 2) is away from both.
    IEAddSoftShadowAlpha(b.get(), 4, 4, 1.5, false, TRGB{0, 0, 100}, {}, nullptr, 10, false);
    EXPECT_EQ(0, std::memcmp(Px(*b, 12, 12), "\xFF\xFF\xFF", 3));  // the square itself
    EXPECT_EQ(b->GetAlpha(12, 12), 255);
    EXPECT_EQ(Px(*b, 22, 22)[2], 110);  // red 100 lightened by 10
    EXPECT_EQ(Px(*b, 22, 22)[0], 10);
    EXPECT_GT(b->GetAlpha(22, 22), 0);
    EXPECT_EQ(b->GetAlpha(2, 2), 0);

    auto only = Square(40, 40, 10, 10);
    // With the last argument true the shadow colour replaces the white both in the square and far
    // outside it.
    IEAddSoftShadowAlpha(only.get(), 0, 0, 1.5, false, TRGB{0, 0, 0}, {}, nullptr, 0, true);
    EXPECT_EQ(0, std::memcmp(Px(*only, 12, 12), "\x00\x00\x00", 3));
    EXPECT_EQ(0, std::memcmp(Px(*only, 1, 1), "\x00\x00\x00", 3));
}

TEST(SoftShadow, RectangleVariantsReturnTheirMarginAndStayInsideIt)
{
    struct Case {
        int dx, dy;
        double radius;
        // A radius of 0 is not the smallest blur: without an offset it gives a margin of 10, while
        // 0.1 gives 1. The negative offset still gives a positive margin.
        int margin;
    } cases[] = {{3, -4, 0, 18}, {0, 0, 0, 10}, {2, 2, 1.5, 11}, {0, 0, 0.1, 1}};
    for (const auto& c : cases) {
        auto b = Square(80, 80, 30, 10);
        // The rectangle's corners are inclusive: 30 to 39 is exactly the square of side 10. The
        // call paints into the picture, so each case needs a new one.
        EXPECT_EQ(IEAddSoftShadowInRect(b.get(), c.dx, c.dy, c.radius, 30, 30, 39, 39, 50, false), c.margin);
    }
    auto b = Square(80, 80, 30, 10);
    const int m = IEAddSoftShadowInRectGray(b.get(), 3, 3, 2, 30, 30, 39, 39, 0, 255);
    // Moved by 3 the shadow covers 33 to 42, so (41, 41) is shadow just outside the square, which
    // ends at 39.
    EXPECT_GT(b->GetAlpha(41, 41), 0);
    EXPECT_EQ(Px(*b, 41, 41)[0], 0);
    EXPECT_EQ(b->GetAlpha(35, 35), 255);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            if (x < 30 - m || y < 30 - m || x > 39 + m || y > 39 + m) {
                ASSERT_EQ(b->GetAlpha(x, y), 0) << x << "," << y;
            }
    auto shade = Square(80, 80, 30, 10);
    IEAddSoftShadowInRectShade(shade.get(), 3, 3, 2, 30, 30, 39, 39, 0, 255);
    EXPECT_LE(shade->GetAlpha(41, 41), b->GetAlpha(41, 41));
}

// The rectangle shadows over rows of 4-byte pixels with a separate alpha give the bytes they
// give on a 24-bit picture; where only the shadow is, a gray shadow is its gray.
TEST(SoftShadow, RectangleShadowsOverPixelRowsMatchThePicture)
{
    struct Case {
        TIERectShadowKind kind;
        double radius;
        int dx, dy;
        bool over;
    } cases[] = {{TIERectShadowKind::Gray, 2.5, 3, 2, false}, {TIERectShadowKind::Gray, 0, -2, 4, false},
                 {TIERectShadowKind::Shade, 3, 2, 2, false}, {TIERectShadowKind::Paint, 2, 4, 4, false},
                 {TIERectShadowKind::Paint, 1.5, 1, 3, true}};
    for (const Case& c : cases) {
        // Names the failing case by one number: a radius of 2.5 adds 25 to a hundred times the
        // kind.
        SCOPED_TRACE(int(c.kind) * 100 + int(c.radius * 10));
        // A square with a half transparent rim, on a pattern.
        auto picture = Pattern(60, 50);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x) {
                const bool inside = x >= 20 && x < 36 && y >= 15 && y < 30;
                const bool rim = x >= 19 && x < 37 && y >= 14 && y < 31;
                // The rim's bounds contain the square as well, so inside must be tested first;
                // what remains is a ring one pixel wide with alpha 128.
                picture->SetAlpha(x, y, inside ? 255 : rim ? 128 : 0);
            }
        std::vector<uint32_t> rows(60 * 50);
        auto alpha = std::make_unique<TIEBitmap>(60, 50, ie8gray);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x) {
                const uint8_t* p = Px(*picture, x, y);
                // Packed as 0xFFRRGGBB, which a little-endian machine stores as B, G, R, FF, the
                // byte order of the picture plus one. This copy must be made before the shadow
                // call below changes the picture.
                rows[size_t(y * 60 + x)] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                static_cast<uint8_t*>(alpha->Scanline(y))[x] = picture->GetAlpha(x, y);
            }
        int expected = 0;
        switch (c.kind) {
        case TIERectShadowKind::Paint:
            expected = IEAddSoftShadowInRect(picture.get(), c.dx, c.dy, c.radius, 0, 0, 59, 49, 77, c.over);
            break;
        case TIERectShadowKind::Gray:
            expected = IEAddSoftShadowInRectGray(picture.get(), c.dx, c.dy, c.radius, 0, 0, 59, 49, 77, 255);
            break;
        case TIERectShadowKind::Shade:
            expected = IEAddSoftShadowInRectShade(picture.get(), c.dx, c.dy, c.radius, 0, 0, 59, 49, 77, 255);
            break;
        }
        // Points into the vector without copying, at 240 bytes a row and 4 a pixel, so the result
        // is read back from rows.
        const TIEColourRows colour{reinterpret_cast<uint8_t*>(rows.data()), 60 * 4, 4};
        EXPECT_EQ(IEAddSoftShadowInRectRows(colour, alpha.get(), c.kind, c.dx, c.dy, c.radius, 0, 0, 59, 49, 77,
                                            c.over, 255),
                  expected);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x) {
                const uint8_t* p = Px(*picture, x, y);
                const uint32_t q = rows[size_t(y * 60 + x)];
                // Also requires the fourth byte to be still FF: the shadow's transparency goes
                // into the separate alpha only.
                ASSERT_EQ(q, 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) << x << "," << y;
                ASSERT_EQ(static_cast<uint8_t*>(alpha->Scanline(y))[x], picture->GetAlpha(x, y)) << x << "," << y;
            }
        if (c.kind == TIERectShadowKind::Gray) {
            // Below the square, the shadow alone: its gray, partly transparent.
            const int x = 28 + c.dx, y = 31 + std::max(c.dy, 1);
            // 0x4D is 77, the gray passed in. The rim ends at row 30; for the offset (3, 2) the
            // pixel read is (31, 33).
            EXPECT_EQ(0, std::memcmp(Px(*picture, x, y), "\x4D\x4D\x4D", 3));
            EXPECT_GT(picture->GetAlpha(x, y), 0);
        }
    }
}

TEST(TransparentColors, ExactColourRangeAndOneBitSide)
{
    auto b = Pattern(12, 8);
    uint8_t* target = Px(*b, 5, 3);
    const TRGB c{target[0], target[1], target[2]};
    // The same colour as both limits makes the range an exact match. The area of 100 x 100 is
    // larger than the 12 x 8 picture on purpose: it must be cut to the picture.
    IESetTransparentColors(b.get(), 0, 0, 100, 100, c, c, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            // The pattern may hold the colour more than once, so each pixel is compared instead of
            // expecting a single transparent one.
            const bool same = 0 == std::memcmp(Px(*b, x, y), target, 3);
            EXPECT_EQ(b->GetAlpha(x, y), same ? 0 : 255);
        }
    EXPECT_FALSE(b->GetAlphaChannel()->Full);

    auto bw = std::make_unique<TIEBitmap>(16, 2, ie1bit);
    // 0xF0 sets the first four of every eight pixels: x 0 to 3 are white and 4 to 7 black.
    std::memset(bw->Scanline(0), 0xF0, 2);
    std::memset(bw->Scanline(1), 0xF0, 2);
    // The lower bound is exclusive: an area from row 0 to 1 leaves row 1 opaque.
    IESetTransparentColors(bw.get(), 0, 0, 16, 1, TRGB{0, 0, 1}, TRGB{0, 0, 1}, 9);
    EXPECT_EQ(bw->GetAlpha(0, 0), 9);    // white
    EXPECT_EQ(bw->GetAlpha(4, 0), 255);  // black
    EXPECT_EQ(bw->GetAlpha(0, 1), 255);  // outside the rows
}

TEST(RoundCorners, CornersTransparentCentreOpaqueZeroRadiusUntouched)
{
    auto b = Pattern(10, 10);
    IERoundCorners(b.get(), 0, 3);
    // Must come before the next call, which gives this same picture its transparent corners.
    EXPECT_FALSE(b->HasAlphaChannel());
    IERoundCorners(b.get(), 3, 3);
    for (auto [x, y] : {std::pair{0, 0}, {9, 0}, {0, 9}, {9, 9}})
        EXPECT_EQ(b->GetAlpha(x, y), 0) << x << "," << y;
    EXPECT_EQ(b->GetAlpha(5, 5), 255);
    // Corners of 3 on a side of 10 reach only 0 to 2 and 7 to 9, so the middle of an edge stays
    // opaque.
    EXPECT_EQ(b->GetAlpha(5, 0), 255);
    EXPECT_EQ(b->GetAlpha(0, 5), 255);
}

}  // namespace soft_shadow_test
