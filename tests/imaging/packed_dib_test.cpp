// Packed device-independent bitmaps: layout of the ones we make, decoding of the depths we read,
// and refusal of blocks that are shorter than their pixels.
#include "imaging/IEPackedDIB.h"

#include "imaging/TIEBitmap.h"
#include "support/annotation_block.h"

#include <gtest/gtest.h>

#include <cstring>

namespace packed_dib_test {

namespace {

uint32_t At32(const std::vector<uint8_t>& d, size_t at)
{
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

// A packed DIB of the given depth and compression with raw pixel rows (bottom row first).
std::vector<uint8_t> Dib(int32_t w, int32_t h, uint16_t bits, uint32_t compression, const std::vector<uint8_t>& tail)
{
    annottest::TBlockBuilder d;
    d.U32(40);
    d.U32(static_cast<uint32_t>(w));
    d.U32(static_cast<uint32_t>(h));
    d.Bytes({1, 0, static_cast<uint8_t>(bits), 0});
    d.U32(compression);
    for (int i = 0; i < 5; ++i)
        d.U32(0);
    d.Bytes(tail);
    return d.b;
}

}  // namespace

TEST(PackedDIB, LayoutOfMadeBitmaps)
{
    TIEBitmap rgb(5, 3, ie24BGR);
    rgb.Fill(0x102030);
    const std::vector<uint8_t> d = IEBitmapToDIB(&rgb);
    const uint32_t rowLen = 16;
    ASSERT_EQ(d.size(), 40 + rowLen * 3 + 4);
    EXPECT_EQ(At32(d, 4), 5u);
    EXPECT_EQ(At32(d, 8), 3u);
    EXPECT_EQ(d[14], 24);
    EXPECT_EQ(At32(d, 20), rowLen * 3);
    EXPECT_EQ(At32(d, 24), 3780u);  // 96 pixels per inch

    TIEBitmap gray(2, 2, ie8gray);
    const std::vector<uint8_t> g = IEBitmapToDIB(&gray);
    EXPECT_EQ(g.size(), 40 + 1024 + 4 * 2 + 4u);  // rows start 1064 bytes in
    EXPECT_EQ(At32(g, 20), 0u);
    EXPECT_EQ(g[40 + 4 * 200], 200);

    // A 1-bit image from x1 = 3 shifts every row left by three pixels.
    TIEBitmap bits(16, 1, ie1bit);
    auto* row = static_cast<uint8_t*>(bits.Scanline(0));
    row[0] = 0x1F;  // pixels 3..7 white
    row[1] = 0x80;  // pixel 8 white
    const std::vector<uint8_t> b = IEBitmapToDIB(&bits, 3, 0, 0, 0);
    ASSERT_EQ(At32(b, 4), 13u);
    EXPECT_EQ(b[40 + 8], 0xFC);  // pixels 0..5 of the rectangle
    EXPECT_EQ(b[40 + 9], 0x00);
}

TEST(PackedDIB, DepthsDecodeTo24BitOrStayBilevel)
{
    TIEBitmap out;
    // 16-bit 5-5-5: 0x7FFF is 248, 248, 248.
    ASSERT_EQ(IEDIBToIEBitmap(Dib(1, 1, 16, 0, {0xFF, 0x7F, 0, 0}).data(), 44, &out), 16);
    EXPECT_EQ(*static_cast<TRGB*>(out.Scanline(0)), (TRGB{248, 248, 248}));

    // 4-bit with a two-colour table: high nibble first.
    const std::vector<uint8_t> four = Dib(3, 1, 4, 0, [] {
        std::vector<uint8_t> t(16 * 4, 0);
        t[4 * 1 + 2] = 200;  // entry 1 red
        t.insert(t.end(), {0x10, 0x10, 0, 0});
        return t;
    }());
    ASSERT_EQ(IEDIBToIEBitmap(four.data(), four.size(), &out), 4);
    const auto* px = static_cast<TRGB*>(out.Scanline(0));
    EXPECT_EQ(px[0], (TRGB{0, 0, 200}));
    EXPECT_EQ(px[1], (TRGB{0, 0, 0}));
    EXPECT_EQ(px[2], (TRGB{0, 0, 200}));

    // A 1-bit DIB stays 1-bit and round-trips.
    TIEBitmap bilevel(9, 2, ie1bit);
    static_cast<uint8_t*>(bilevel.Scanline(1))[0] = 0xA5;
    const std::vector<uint8_t> made = IEBitmapToDIB(&bilevel);
    ASSERT_EQ(IEDIBToIEBitmap(made.data(), made.size(), &out), 1);
    EXPECT_EQ(out.PixelFormat(), ie1bit);
    EXPECT_EQ(static_cast<uint8_t*>(out.Scanline(1))[0], 0xA5);
    EXPECT_EQ(static_cast<uint8_t*>(out.Scanline(0))[0], 0x00);
}

TEST(PackedDIB, ShortOrForeignBlocksAreRefused)
{
    TIEBitmap out;
    const std::vector<uint8_t> full = annottest::SmallDib();
    for (size_t n : {size_t(0), size_t(39), full.size() - 5 - 12})
        EXPECT_EQ(IEDIBToIEBitmap(full.data(), n, &out), 0) << n;
    EXPECT_TRUE(out.IsEmpty());
    const std::vector<uint8_t> rle = Dib(1, 1, 8, 1, std::vector<uint8_t>(1024 + 4, 0));
    EXPECT_EQ(IEDIBToIEBitmap(rle.data(), rle.size(), &out), 0);
    const std::vector<uint8_t> topDown = Dib(1, -1, 24, 0, {1, 2, 3, 0});
    EXPECT_EQ(IEDIBToIEBitmap(topDown.data(), topDown.size(), &out), 0);
}

}  // namespace packed_dib_test
