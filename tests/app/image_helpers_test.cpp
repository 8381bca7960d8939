// Alpha flattening, the transparent corner colour, 24-bit copies, page counts and the sepia tone.
#include "shell/ImageHelpers.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace image_helpers_test {

namespace {

void Fill(TIEBitmap& b, uint8_t blue, uint8_t green, uint8_t red)
{
    for (int y = 0; y < b.Height(); ++y) {
        auto* px = static_cast<uint8_t*>(b.Scanline(y));
        for (int x = 0; x < b.Width(); ++x) {
            px[x * 3] = blue;
            px[x * 3 + 1] = green;
            px[x * 3 + 2] = red;
        }
    }
}

TEST(ImageHelpers, FlattenAlphaBlendsOntoTheBackground)
{
    struct Case {
        uint8_t value, alpha;
        uint32_t background;
        uint8_t expected;
    } cases[] = {
        {255, 255, 0x000000, 254},  // the rule's own rounding: not 255
        {255, 0, 0x000000, 0},
        {0, 128, 0xFFFFFF, 127},    // floor of a negative difference: 255 - 127.5 -> 127
        {100, 255, 0x646464, 100},
    };
    for (const Case& c : cases) {
        TIEBitmap b;
        ASSERT_TRUE(b.Allocate(2, 2, ie24BGR));
        Fill(b, c.value, c.value, c.value);
        TIEBitmap* a = b.GetAlphaChannel();
        for (int y = 0; y < 2; ++y)
            std::memset(a->Scanline(y), c.alpha, 2);
        FlattenAlphaOnColor(b, c.background);
        EXPECT_FALSE(b.HasAlphaChannel());
        EXPECT_EQ(static_cast<uint8_t*>(b.Scanline(1))[4], c.expected) << int(c.value) << "/" << int(c.alpha);
    }
    // Without an alpha channel nothing changes.
    TIEBitmap plain;
    ASSERT_TRUE(plain.Allocate(1, 1, ie24BGR));
    Fill(plain, 9, 9, 9);
    FlattenAlphaOnColor(plain, 0xFFFFFF);
    EXPECT_EQ(static_cast<uint8_t*>(plain.Scanline(0))[0], 9);
}

TEST(ImageHelpers, CornerColourBecomesTransparent)
{
    TIEBitmap b;
    ASSERT_TRUE(b.Allocate(3, 2, ie24BGR));
    Fill(b, 1, 2, 3);
    static_cast<uint8_t*>(b.Scanline(0))[0] = 7;  // pixel (0, 0) differs
    MakeCornerColorTransparent(b);
    ASSERT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(static_cast<uint8_t*>(b.GetAlphaChannel()->Scanline(0))[0], 255);
    EXPECT_EQ(static_cast<uint8_t*>(b.GetAlphaChannel()->Scanline(0))[1], 0);
    EXPECT_EQ(static_cast<uint8_t*>(b.GetAlphaChannel()->Scanline(1))[2], 0);
    // A bitmap that already has an alpha channel is left alone.
    std::memset(b.GetAlphaChannel()->Scanline(1), 200, 3);
    MakeCornerColorTransparent(b);
    EXPECT_EQ(static_cast<uint8_t*>(b.GetAlphaChannel()->Scanline(1))[2], 200);
}

TEST(ImageHelpers, CopiesAndPageCounts)
{
    TIEBitmap a, b, c;
    ASSERT_TRUE(a.Allocate(4, 3, ie24BGR));
    ASSERT_TRUE(b.Allocate(4, 3, ie24BGR));
    Fill(a, 10, 20, 30);
    CopyIEBitmap24(a, b);
    EXPECT_EQ(static_cast<uint8_t*>(b.Scanline(2))[11], 30);
    CopyIEBitmap24(a, c);  // different size: assigned
    EXPECT_EQ(c.Width(), 4);
    EXPECT_EQ(c.Height(), 3);

    TIOParamsVals p;
    p.FILETYPE = ioTIFF;
    p.TIFF_IMAGECOUNT = 1;
    EXPECT_EQ(GetImagePageCount(p), 1);
    p.TIFF_IMAGECOUNT = 4;
    EXPECT_EQ(GetImagePageCount(p), 4);
    p.FILETYPE = ioGIF;
    p.GIF_IMAGECOUNT = 1;
    EXPECT_EQ(GetImagePageCount(p), 1);
    p.GIF_IMAGECOUNT = 6;
    EXPECT_EQ(GetImagePageCount(p), 6);
    EXPECT_EQ(ReadExifDateTime("/no/such/file.jpg"), 0);
}

// The viewer's sepia (hue 40, saturation 40, brightness 8): white clamps red at 255, black
// only gains the brightness, and a mid colour follows the weighted gray shifted by 8 bits.
TEST(ImageHelpers, SepiaToneTurnsTheRectangleToOneHue)
{
    struct Case {
        uint8_t r, g, b;
        uint8_t er, eg, eb;
    } cases[] = {
        {255, 255, 255, 255, 230, 160},
        {0, 0, 0, 8, 8, 8},
        {200, 100, 50, 132, 116, 83},
    };
    for (const Case& c : cases) {
        TIEBitmap b;
        ASSERT_TRUE(b.Allocate(3, 2, ie24BGR));
        Fill(b, c.b, c.g, c.r);
        SepiaToneRect(b, 0, 0, 3, 2, 40, 40, 8);
        const auto* px = static_cast<const uint8_t*>(b.Scanline(1)) + 6;
        EXPECT_EQ(int(px[2]), c.er);
        EXPECT_EQ(int(px[1]), c.eg);
        EXPECT_EQ(int(px[0]), c.eb);
    }
}

TEST(ImageHelpers, SepiaToneKeepsOutsideTheRectangleAndReportsEachRow)
{
    TIEBitmap b;
    ASSERT_TRUE(b.Allocate(6, 6, ie24BGR));
    Fill(b, 0, 0, 0);
    std::vector<int> progress;
    // x2 and y2 exclusive and cut to the bitmap; a corner before the bitmap starts at 0.
    SepiaToneRect(b, -3, 2, 4, 60, 40, 40, 8, [&](void*, int32_t p) { progress.push_back(p); });
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const auto* px = static_cast<const uint8_t*>(b.Scanline(y)) + x * 3;
            const bool inside = y >= 2 && x < 4;
            EXPECT_EQ(int(px[0]), inside ? 8 : 0) << x << "," << y;
        }
    // trunc((row + 1) * 100 / (rows - 0.5)): the rule overshoots 100 on the last row.
    EXPECT_EQ(progress, (std::vector<int>{28, 57, 85, 114}));

    // An empty rectangle and another pixel format change nothing.
    SepiaToneRect(b, 0, 5, 6, 5, 40, 40, 8);
    EXPECT_EQ(static_cast<const uint8_t*>(b.Scanline(5))[15], 0);  // x = 5 lies outside
    TIEBitmap gray;
    ASSERT_TRUE(gray.Allocate(2, 2, ie8gray));
    std::memset(gray.Scanline(0), 200, 2);
    SepiaToneRect(gray, 0, 0, 2, 2, 40, 40, 8);
    EXPECT_EQ(static_cast<const uint8_t*>(gray.Scanline(0))[0], 200);
}

}  // namespace

}  // namespace image_helpers_test
