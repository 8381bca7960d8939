/*
 * Checks flips and rotations of bitmaps pixel by pixel. The helpers build a deterministic pattern,
 * run the operation on one bitmap and compare it with an untouched twin through a map that gives,
 * for an output position, the source position it must have come from. Half and quarter turns have
 * such an exact map. Other angles go through shears that enlarge the image and can blend colours,
 * so those tests look at size, corners, centre and colours, or compare two rotations with each
 * other. IEGlobalCPUCount is shared by the whole process, so the test that changes it puts it
 * back.
 */
#include "imaging/IEGeometry.h"

#include "imaging/IEBitRoutines.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace geometry_test {

namespace {

// Returns 0 for ie1bit, which has no whole bytes per pixel; Pixel and Patterned take 0 as the sign
// to work on single bits. A format missing from the switch would be handled as 1-bit too, so add
// it here before using it in kFormats.
int PixelBytes(TIEPixelFormat f)
{
    switch (f) {
    case ie8pal:
    case ie8gray: return 1;
    case ie16gray: return 2;
    case ie24BGR: return 3;
    case ie32f:
    case ieCMYK: return 4;
    case ieRGB48: return 6;
    default: return 0;
    }
}

// The bytes of pixel (x, y); a 1-bit pixel as one byte 0 or 1.
std::vector<uint8_t> Pixel(TIEBitmap& b, int x, int y)
{
    const auto* row = static_cast<const uint8_t*>(b.Scanline(y));
    const int n = PixelBytes(b.PixelFormat());
    if (n == 0)
        return {static_cast<uint8_t>(IEGetBit(row, x) ? 1 : 0)};
    // Raw bytes are returned, not values, so an ie32f pattern whose bits happen to form a NaN
    // still equals itself.
    return std::vector<uint8_t>(row + x * n, row + (x + 1) * n);
}

// A w x h image whose every pixel differs from its neighbours (1-bit: a pattern that is not
// symmetric), with the row padding of 1-bit rows set so that a flip that lets it in shows; an
// alpha channel holding its own pattern when withAlpha.
std::unique_ptr<TIEBitmap> Patterned(int w, int h, TIEPixelFormat f, bool withAlpha, int64_t threshold = -1)
{
    auto b = std::make_unique<TIEBitmap>();
    // A threshold of 0 or more asks for temporary-file storage and has to be set before Allocate
    // creates the pixels; the default of -1 leaves the bitmap's own settings alone.
    if (threshold >= 0) {
        b->SetSizeThreshold(threshold);
        b->SetLocation(ieTempFile);
    }
    EXPECT_TRUE(b->Allocate(w, h, f));
    const int n = PixelBytes(f);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b->Scanline(y));
        if (n == 0) {
            // All bits are set first and pixels 0 to w - 1 are then overwritten, so only the
            // padding keeps its ones.
            std::memset(row, 0xFF, b->RowLen());
            for (int x = 0; x < w; ++x)
                IESetBit(row, x, (x * 3 + y * 5) % 7 < 3);
        } else {
            // Neighbours differ by 7 across and 29 down, and the bytes within a pixel by 53, so
            // exchanged bytes show up as well as exchanged pixels. Pixel (1, 2) starts with 7 + 58
            // + 1 = 66.
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < n; ++k)
                    row[x * n + k] = static_cast<uint8_t>(x * 7 + y * 29 + k * 53 + 1);
        }
    }
    if (f == ie8pal)
        b->SetPalette(5, TRGB{1, 2, 3});
    if (withAlpha)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b->SetAlpha(x, y, static_cast<uint8_t>(x * 11 + y * 3));
    return b;
}

using Map = void (*)(int w, int h, int x, int y, int& sx, int& sy);

// Every pixel (and alpha value) of out equals the source pixel that map names.
void ExpectMapped(TIEBitmap& src, TIEBitmap& out, int outW, int outH, Map map, const char* what)
{
    // Sizes are compared before the loops so that no read leaves either image. A failed ASSERT
    // returns from this helper only; the calling test carries on.
    ASSERT_EQ(out.Width(), outW) << what;
    ASSERT_EQ(out.Height(), outH) << what;
    ASSERT_EQ(out.PixelFormat(), src.PixelFormat()) << what;
    ASSERT_EQ(out.HasAlphaChannel(), src.HasAlphaChannel()) << what;
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            int sx = 0, sy = 0;
            // The map runs backwards, from output to source, so each output pixel is checked once
            // and none can be left unwritten unnoticed.
            map(src.Width(), src.Height(), x, y, sx, sy);
            ASSERT_EQ(Pixel(out, x, y), Pixel(src, sx, sy)) << what << " at " << x << "," << y;
            if (src.HasAlphaChannel()) {
                ASSERT_EQ(out.GetAlpha(x, y), src.GetAlpha(sx, sy)) << what << " alpha at " << x << "," << y;
            }
        }
}

const TIEPixelFormat kFormats[] = {ie1bit, ie8pal, ie8gray, ie16gray, ie24BGR, ie32f, ieCMYK, ieRGB48};

}  // namespace

TEST(Geometry, FlipsEveryFormatWithItsAlpha)
{
    // 13 wide: a 1-bit row ends inside a byte, and its padding bits are set in the source.
    for (TIEPixelFormat f : kFormats) {
        // The flip works in place, so the reference is a second bitmap built from the same
        // formula.
        auto src = Patterned(13, 6, f, true);
        for (int dir : {0, 1}) {
            auto b = Patterned(13, 6, f, true);
            IEFlipBitmap(b.get(), dir);
            const Map map = dir == 0 ? Map([](int w, int, int x, int y, int& sx, int& sy) { sx = w - 1 - x, sy = y; })
                                     : Map([](int, int h, int x, int y, int& sx, int& sy) { sx = x, sy = h - 1 - y; });
            ExpectMapped(*src, *b, 13, 6, map, dir == 0 ? "horizontal" : "vertical");
        }
    }
    // An indexed image is only right if its palette survives too; entry 5 is the one Patterned
    // sets.
    auto pal = Patterned(3, 3, ie8pal, false);
    IEFlipBitmap(pal.get(), 0);
    TRGB c;
    pal->GetPalette(5, c);
    EXPECT_EQ(c, (TRGB{1, 2, 3}));
}

TEST(Geometry, HorizontalFlipOfOneBitKeepsPaddingOut)
{
    auto b = Patterned(13, 1, ie1bit, false);
    auto* row = static_cast<uint8_t*>(b->Scanline(0));
    std::memset(row, 0, b->RowLen());
    // Pixel 0 must move to pixel 12, which is bit 4 from the top of byte 1, hence 0x08. Mirroring
    // all 16 bits instead would put the three padding bits at pixels 0 to 2 and give row[0] =
    // 0xE0.
    IESetBit(row, 0, true);
    row[1] |= 0x07;  // padding bits 13..15
    IEFlipBitmap(b.get(), 0);
    row = static_cast<uint8_t*>(b->Scanline(0));
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[1], 0x08);  // pixel 12 only
}

TEST(Geometry, QuarterAndHalfTurnsOfEveryFormat)
{
    // With w = 13, output (0, 0) reads source (12, 0): the top right corner becomes the top left
    // one.
    const Map ccw = [](int w, int, int x, int y, int& sx, int& sy) { sx = w - 1 - y, sy = x; };
    // With h = 6, output (0, 0) reads source (0, 5): the bottom left corner becomes the top left
    // one.
    const Map cw = [](int, int h, int x, int y, int& sx, int& sy) { sx = y, sy = h - 1 - x; };
    const Map half = [](int w, int h, int x, int y, int& sx, int& sy) { sx = w - 1 - x, sy = h - 1 - y; };
    struct Case {
        double angle;
        Map map;
        bool swaps;
    };
    // Angles count modulo 360, so -270 and 450 must give the same result as 90, and 270 the same
    // as -90.
    const Case cases[] = {{90, ccw, true}, {-270, ccw, true}, {-90, cw, true},   {270, cw, true},
                          {180, half, false}, {-180, half, false}, {450, ccw, true}};
    for (TIEPixelFormat f : kFormats)
        for (const Case& c : cases) {
            auto src = Patterned(13, 6, f, true);
            auto b = Patterned(13, 6, f, true);
            // Anti-aliasing and a red background are passed on purpose: an exact turn has nothing
            // to blend or fill, so neither may leave a trace.
            IERotateBitmap(b.get(), true, TRGB{0, 0, 255}, c.angle);
            // The temporary string lives until the end of this full expression, so the pointer
            // stays valid during the call.
            ExpectMapped(*src, *b, c.swaps ? 6 : 13, c.swaps ? 13 : 6, c.map,
                         ("format " + std::to_string(f) + " angle " + std::to_string(c.angle)).c_str());
        }
}

TEST(Geometry, QuarterTurnsAcrossTilesOnWorkers)
{
    // Partial tiles at the edges, split over workers; the destination's row padding must stay
    // clear. A width of 148 leaves 24-bit source rows without padding, so their last pixels
    // cannot be read in wider words.
    const int32_t saved = IEGlobalCPUCount;
    IEGlobalCPUCount = 4;
    const Map ccw = [](int w, int, int x, int y, int& sx, int& sy) { sx = w - 1 - y, sy = x; };
    const Map cw = [](int, int h, int x, int y, int& sx, int& sy) { sx = y, sy = h - 1 - x; };
    // In 24-bit, 148 pixels take 444 bytes, a multiple of 4, while 150 take 450, which is not.
    for (int width : {150, 148}) {
        for (TIEPixelFormat f : {ie8gray, ie16gray, ie24BGR, ieRGB48})
            for (double angle : {90.0, -90.0}) {
                const std::string what = "width " + std::to_string(width) + " format " + std::to_string(f) + " angle " +
                                         std::to_string(angle);
                auto src = Patterned(width, 77, f, false);
                auto b = Patterned(width, 77, f, false);
                IERotateBitmap(b.get(), false, TRGB{}, angle);
                ExpectMapped(*src, *b, 77, width, angle > 0 ? ccw : cw, what.c_str());
                // The turned rows are 77 pixels wide, so they use 77, 154, 231 or 462 bytes. None
                // of these is a multiple of 4, which leaves the end of an aligned row to be
                // checked.
                const size_t used = size_t(77) * size_t(PixelBytes(f));
                for (int y = 0; y < b->Height(); ++y) {
                    const auto* row = static_cast<const uint8_t*>(b->Scanline(y));
                    for (size_t i = used; i < size_t(b->RowLen()); ++i)
                        ASSERT_EQ(row[i], 0) << what << " padding of row " << y;
                }
            }
    }
    IEGlobalCPUCount = saved;
}

TEST(Geometry, QuarterTurnOfRowsInATemporaryFile)
{
    auto src = Patterned(37, 23, ie24BGR, true);
    // Only the rotated bitmap gets the threshold of 0; the reference keeps the default storage.
    // The assertion below makes sure the file path is really the one under test.
    auto b = Patterned(37, 23, ie24BGR, true, 0);
    ASSERT_EQ(b->Location(), ieTempFile);
    IERotateBitmap(b.get(), false, TRGB{}, -90);
    ExpectMapped(*src, *b, 23, 37, [](int, int h, int x, int y, int& sx, int& sy) { sx = y, sy = h - 1 - x; },
                 "temp file");
}

TEST(Geometry, AnglesThatDoNothing)
{
    // Whole turns and an angle as tiny as 0.0004 must leave size and bytes as they were, without
    // even the margins a shear would add.
    for (double angle : {0.0, 0.0004, 360.0, -720.0}) {
        auto src = Patterned(9, 4, ie24BGR, false);
        auto b = Patterned(9, 4, ie24BGR, false);
        IERotateBitmap(b.get(), true, TRGB{}, angle);
        ExpectMapped(*src, *b, 9, 4, [](int, int, int x, int y, int& sx, int& sy) { sx = x, sy = y; }, "no-op");
    }
}

TEST(Geometry, ShearRotationTurnsCounterClockwiseAndFillsCorners)
{
    // White 41 x 41 with a red 3 x 3 block right of the centre; blue background.
    const TRGB white{255, 255, 255}, red{0, 0, 255}, blue{255, 0, 0};
    for (bool antiAlias : {false, true}) {
        auto b = std::make_unique<TIEBitmap>(41, 41, ie24BGR);
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 41; ++x)
                *b->PixelRGBAddress(x, y) = (x >= 36 && x <= 38 && y >= 19 && y <= 21) ? red : white;
        // Called for its effect, with the result dropped: the rotation then has an alpha channel
        // to carry along, which the corner and centre checks read.
        b->GetAlphaChannel();  // fully opaque
        IERotateBitmap(b.get(), antiAlias, blue, 30);
        const int w = b->Width(), h = b->Height();
        // The bounding box of a 41 x 41 square turned by 30 degrees, plus the shears' margins.
        EXPECT_NEAR(w, 41 * (std::cos(M_PI / 6) + std::sin(M_PI / 6)), 4);
        EXPECT_NEAR(h, 41 * (std::cos(M_PI / 6) + std::sin(M_PI / 6)), 4);
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
            EXPECT_EQ(*b->PixelRGBAddress(x, y), blue) << "corner background";
            EXPECT_EQ(b->GetAlpha(x, y), 0) << "corner transparent";
        }
        EXPECT_EQ(b->GetAlpha(w / 2, h / 2), 255);
        // Centre of the red block: 17 pixels right of the centre, turned up by 30 degrees.
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TRGB p = *b->PixelRGBAddress(x, y);
                // The limits leave room for slight blending, but pixels mixed with white or blue
                // at the block's edge are left out, so the average position is that of the red
                // core.
                if (p.r > 200 && p.g < 60 && p.b < 60 && b->GetAlpha(x, y) == 255)
                    sx += x, sy += y, ++n;
            }
        ASSERT_GT(n, 0);
        // About 14.7 pixels right of the centre and, below, 8.5 above it. Rows count downwards, so
        // a counter-clockwise turn means a smaller y; a turn the wrong way would miss by 17 rows.
        EXPECT_NEAR(sx / n, (w - 1) / 2.0 + 17 * std::cos(M_PI / 6), 1.5);
        EXPECT_NEAR(sy / n, (h - 1) / 2.0 - 17 * std::sin(M_PI / 6), 1.5);
        if (!antiAlias)  // unblended: every pixel is white, red or the background
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const TRGB p = *b->PixelRGBAddress(x, y);
                    ASSERT_TRUE(p == white || p == red || p == blue) << x << "," << y;
                }
    }
}

TEST(Geometry, LargeAnglesTurnFirstThenShear)
{
    auto a = Patterned(17, 9, ie24BGR, false);
    auto b = Patterned(17, 9, ie24BGR, false);
    // 46 is just past half of a quarter turn, so it must be split into an exact 90 and a shear by
    // -44. Both routes have to agree in every byte, background included.
    IERotateBitmap(a.get(), true, TRGB{1, 2, 3}, 46);
    IERotateBitmap(b.get(), true, TRGB{1, 2, 3}, 90);
    IERotateBitmap(b.get(), true, TRGB{1, 2, 3}, -44);
    ExpectMapped(*b, *a, b->Width(), b->Height(), [](int, int, int x, int y, int& sx, int& sy) { sx = x, sy = y; },
                 "46 = 90 - 44");
}

TEST(Geometry, OneBitRotationFillsCornersOnlyForAWhiteBackground)
{
    struct Case {
        TRGB background;
        uint8_t corner;
    };
    // A 1-bit image can hold the background only as 0 or 1. The source is all zeros, so a 1 in the
    // corner can only come from the fill, and the centre must stay 0.
    for (const Case& c : {Case{TRGB{255, 255, 255}, 1}, Case{TRGB{0, 0, 255}, 0}}) {
        auto b = std::make_unique<TIEBitmap>(20, 20, ie1bit);
        for (int y = 0; y < 20; ++y)
            std::memset(b->Scanline(y), 0, b->RowLen());
        IERotateBitmap(b.get(), false, c.background, 30);
        ASSERT_EQ(b->PixelFormat(), ie1bit);
        EXPECT_GT(b->Width(), 20);
        EXPECT_EQ(Pixel(*b, 0, 0)[0], c.corner);
        EXPECT_EQ(Pixel(*b, b->Width() / 2, b->Height() / 2)[0], 0);
    }
}

TEST(Geometry, ShearRotationOfOtherFormats)
{
    // Gray stays gray with the background's gray; formats the shears cannot hold turn 24-bit.
    struct Case {
        TIEPixelFormat format;
        TIEPixelFormat result;
    };
    for (const Case& c : {Case{ie8gray, ie8gray}, Case{ie16gray, ie24BGR}, Case{ie8pal, ie24BGR},
                          Case{ieRGB48, ie24BGR}, Case{ieCMYK, ie24BGR}}) {
        auto b = Patterned(20, 12, c.format, false);
        IERotateBitmap(b.get(), false, TRGB{255, 255, 255}, 20);
        ASSERT_EQ(b->PixelFormat(), c.result) << int(c.format);
        EXPECT_GT(b->Width(), 20);
        // Pixel goes by the format after the rotation, so this is one byte for gray and three for
        // 24-bit; a white background makes each of them 255.
        const std::vector<uint8_t> corner = Pixel(*b, 0, 0);
        for (uint8_t v : corner)
            EXPECT_EQ(v, 255) << int(c.format);
    }
}

}  // namespace geometry_test
