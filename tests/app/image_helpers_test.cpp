// Alpha flattening, the transparent corner colour, 24-bit copies and page counts.
#include "app/ImageHelpers.h"

#include "imaging/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
