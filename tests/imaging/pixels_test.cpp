/*
 * Checks the pixel operations of TIEBitmap on small images whose results can be worked out by
 * hand: fills, clipped copies, canvas changes, alpha, transfers to and from other bitmap types,
 * and images kept in a temporary file. Each test builds its own images and shares nothing with the
 * others. Colours given as numbers have red in the low byte while TRGB lists blue first, so
 * 0x0000FF reads back as {0, 0, 255}. FillRect takes two inclusive corners, whereas CopyRectTo
 * takes a width and a height.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEMask.h"
#include "platform/core/TBitmap.h"

namespace pixels_test {

namespace {
// The leftmost pixel is the highest bit: x = 10 is byte 1, mask 0x20.
bool Bit(TIEBitmap& b, int x, int y) { return static_cast<uint8_t*>(b.Scanline(y))[x >> 3] & (0x80 >> (x & 7)); }
}  // namespace

// Full must be true only if every sample has its maximum, so each format is filled once with that
// value and, for most, once with a lower one.
TEST(Pixels, FillSetsPixelsAndTheAllMaximumFlag)
{
    struct Case { TIEPixelFormat f; double v; bool full; };
    const Case cases[] = {
        {ie1bit, 1, true},        {ie1bit, 0, false},     {ie8gray, 255, true},  {ie8gray, 254, false},
        {ie8pal, 255, true},      {ie16gray, 65535, true}, {ie16gray, 7, false}, {ie24BGR, 0xFFFFFF, true},
        {ie24BGR, 0x0000FF, false}, {ie32f, 1.0, true},   {ie32f, 0.5, false},   {ieCMYK, 0xFFFFFF, true},
        {ieCMYK, 0x102030, false}, {ieRGB48, 0xFFFFFF, true}, {ieRGB48, 0x00FF00, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.f) << " value " << c.v);
        TIEBitmap b;
        ASSERT_TRUE(b.Allocate(5, 3, c.f));
        b.Fill(c.v);
        EXPECT_EQ(b.Full, c.full);
        TRGB rgb;
        IEGetPixelAsRGB(&b, 4, 2, rgb);
        switch (c.f) {
        case ie1bit: EXPECT_EQ(static_cast<uint8_t*>(b.Scanline(2))[3], c.v ? 255 : 0); break;  // padding too
        case ie16gray: EXPECT_EQ(b.GetPixel16(4, 2), uint16_t(c.v)); break;
        case ie32f: EXPECT_EQ(b.GetPixelFloat(4, 2), float(c.v)); break;
        case ie24BGR:
        case ieCMYK:
        case ieRGB48: {
            const uint32_t v = uint32_t(c.v);
            EXPECT_EQ(rgb, (TRGB{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}));
            break;
        }
        default: EXPECT_EQ(b.GetPixel8(4, 2), uint8_t(c.v));
        }
    }
    // Each 8-bit part is widened to the full 16-bit range, 255 to 65535. TRGB48 starts with red,
    // the reverse of TRGB.
    TIEBitmap w;
    w.Allocate(2, 1, ieRGB48);
    w.Fill(0x0000FF);
    TRGB48 px;
    w.GetPixelRGB48(1, 0, px);
    EXPECT_EQ(px, (TRGB48{65535, 0, 0}));
}

TEST(Pixels, FillRectClipsAndTruncates)
{
    TIEBitmap b;
    b.Allocate(10, 10, ie8gray);
    // Corners in the wrong order mean an empty rectangle; they are not swapped.
    b.FillRect(5, 5, 2, 2, 9);
    EXPECT_TRUE(IEIsAllZero(&b));
    b.FillRect(-3, -3, 1000, 1000, 9);
    EXPECT_EQ(b.GetPixel8(0, 0), 9);
    EXPECT_EQ(b.GetPixel8(9, 9), 9);

    TIEBitmap f;
    f.Allocate(3, 3, ie32f);
    f.Fill(0.5);
    EXPECT_EQ(f.GetPixelFloat(1, 1), 0.5f);
    // FillRect cuts its value to a whole number, so 0.5 writes 0 over the 0.5 that Fill had kept.
    f.FillRect(0, 0, 2, 2, 0.5);
    EXPECT_EQ(f.GetPixelFloat(1, 1), 0.0f);

    TIEBitmap one;
    one.Allocate(20, 2, ie1bit);
    // The run starts and ends inside a byte, so the neighbours in both bytes must survive.
    one.FillRect(3, 1, 12, 1, 1);
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(Bit(one, x, 1), x >= 3 && x <= 12) << x;
        EXPECT_FALSE(Bit(one, x, 0));
    }
}

TEST(Pixels, CopyRectToClipsAndConvertsOnlyTheListedPairs)
{
    TIEBitmap src, dst;
    src.Allocate(10, 4, ie8gray);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            src.SetPixel8(x, y, uint8_t(y * 10 + x));
    dst.Allocate(6, 4, ie8gray);
    // Moving the start from column -4 to 0 skips four source columns too: 1 + 4 = 5, and 8 - 4 = 4
    // remain. Pixel (3, 1) thus comes from (8, 1), which holds 18.
    src.CopyRectTo(&dst, 1, 0, -4, 0, 8, 2);  // starts at source column 5, 4 wide
    EXPECT_EQ(dst.GetPixel8(0, 0), 5);
    EXPECT_EQ(dst.GetPixel8(3, 1), 18);
    EXPECT_EQ(dst.GetPixel8(4, 0), 0);
    EXPECT_EQ(dst.GetPixel8(0, 2), 0);

    TIEBitmap rgb;
    rgb.Allocate(4, 4, ie24BGR);
    // Gray to 24-bit is not a listed pair, so nothing is written; a conversion would have left 33
    // here.
    src.CopyRectTo(&rgb, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(*rgb.PixelRGBAddress(3, 3), (TRGB{0, 0, 0}));

    // 1-bit at odd bit offsets, and 1-bit to 24-bit.
    TIEBitmap bits, bits2;
    bits.Allocate(30, 1, ie1bit);
    bits.FillRect(5, 0, 9, 0, 1);
    bits2.Allocate(30, 1, ie1bit);
    bits.CopyRectTo(&bits2, 5, 0, 13, 0, 5, 1);
    for (int x = 0; x < 30; ++x)
        EXPECT_EQ(Bit(bits2, x, 0), x >= 13 && x <= 17) << x;
    // The copy starts one pixel before the run, giving black first and then white.
    bits.CopyRectTo(&rgb, 4, 0, 0, 0, 3, 1);
    EXPECT_EQ(*rgb.PixelRGBAddress(0, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(*rgb.PixelRGBAddress(1, 0), (TRGB{255, 255, 255}));
}

TEST(Pixels, ResizeCanvasWithAlignment)
{
    auto make = [] {
        auto b = std::make_unique<TIEBitmap>();
        b->Allocate(10, 10, ie8gray);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                b->SetPixel8(x, y, uint8_t(y * 10 + x));
        b->SetAlpha(0, 0, 50);
        return b;
    };
    auto b = make();
    // Centred: (20 - 10) / 2 = 5 pixels of border on each side. New pixels get 255 and alpha 0,
    // and the old alpha moves along with its pixels.
    b->ResizeCanvas(20, 20, 255, 0, 1, 1);
    ASSERT_EQ(b->Width(), 20);
    ASSERT_EQ(b->Height(), 20);
    EXPECT_EQ(b->GetPixel8(5, 5), 0);
    EXPECT_EQ(b->GetPixel8(14, 14), 99);
    EXPECT_EQ(b->GetPixel8(4, 10), 255);
    EXPECT_EQ(b->GetPixel8(15, 0), 255);
    EXPECT_EQ(b->GetPixel8(19, 19), 255);
    EXPECT_EQ(b->GetAlpha(5, 5), 50);
    EXPECT_EQ(b->GetAlpha(6, 6), 255);
    EXPECT_EQ(b->GetAlpha(0, 0), 0);

    b = make();
    // The same centring crops when the canvas shrinks: (10 - 4) / 2 = 3, so (0, 0) shows the old
    // (3, 3).
    b->ResizeCanvas(4, 4, 0, 0, 1, 1);
    EXPECT_EQ(b->GetPixel8(0, 0), 33);
    EXPECT_EQ(b->GetPixel8(3, 3), 66);

    b = make();
    // Aligned right and bottom, one side grows while the other shrinks: three new columns on the
    // left, three rows lost at the top.
    b->ResizeCanvas(13, 7, 200, 0, 2, 2);
    EXPECT_EQ(b->GetPixel8(3, 0), 30);
    EXPECT_EQ(b->GetPixel8(12, 6), 99);
    EXPECT_EQ(b->GetPixel8(2, 0), 200);
}

TEST(Pixels, AlphaAccessAndRectMax)
{
    TIEBitmap a, b;
    a.Allocate(4, 4, ie24BGR);
    // Pixels without a set alpha read as opaque, and after the read the image has a channel.
    EXPECT_EQ(a.GetAlpha(1, 1), 255);
    EXPECT_TRUE(a.HasAlphaChannel());
    a.SetAlpha(1, 1, 100);
    EXPECT_FALSE(a.GetAlphaChannel()->Full);
    b.Allocate(4, 4, ie24BGR);
    b.GetAlphaChannel()->Fill(120);
    // The larger value wins per pixel: 120 over 100 at (1, 1), 255 over 120 elsewhere.
    a.CopyAlphaRectMax(&b, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(b.GetAlpha(1, 1), 120);
    EXPECT_EQ(b.GetAlpha(2, 2), 255);

    TIEBitmap alpha;
    alpha.Allocate(5, 2, ie8gray);  // rows padded to 8 bytes
    std::memset(alpha.Scanline(0), 255, 8);
    std::memset(alpha.Scanline(1), 255, 5);
    // Byte 6 lies past the five pixels, yet it counts: the check covers whole rows, so padding
    // must be 255 as well.
    static_cast<uint8_t*>(alpha.Scanline(1))[6] = 0;
    IESyncAlphaFull(&alpha);
    EXPECT_FALSE(alpha.Full);
    static_cast<uint8_t*>(alpha.Scanline(1))[6] = 255;
    static_cast<uint8_t*>(alpha.Scanline(1))[5] = 255;
    static_cast<uint8_t*>(alpha.Scanline(1))[7] = 255;
    IESyncAlphaFull(&alpha);
    EXPECT_TRUE(alpha.Full);
}

TEST(Pixels, TransfersFromPlatformBitmapAndMask)
{
    TBitmap tb;
    tb.SetPixelFormat(pf16bit);
    tb.SetSize(2, 1);
    auto* p = static_cast<uint8_t*>(tb.ScanLine(0));
    // All 16 bits set: five bits give 31 * 8 = 248, the six of green 63 * 4 = 252.
    p[0] = p[1] = 0xFF;
    TIEBitmap b;
    b.CopyFromTBitmap(&tb);
    ASSERT_EQ(b.PixelFormat(), ie24BGR);
    EXPECT_EQ(*b.PixelRGBAddress(0, 0), (TRGB{248, 252, 248}));

    TBitmap four;
    four.SetPixelFormat(pf4bit);
    four.SetSize(3, 1);
    // The high nibble is the left pixel, and the palette indexes are kept as they are.
    static_cast<uint8_t*>(four.ScanLine(0))[0] = 0x5A;
    static_cast<uint8_t*>(four.ScanLine(0))[1] = 0xC0;
    TIEBitmap q;
    q.CopyFromTBitmap(&four);
    ASSERT_EQ(q.PixelFormat(), ie8pal);
    EXPECT_EQ(q.GetPixel8(0, 0), 5);
    EXPECT_EQ(q.GetPixel8(1, 0), 10);
    EXPECT_EQ(q.GetPixel8(2, 0), 12);

    TIEMask m;
    m.AllocateBits(11, 3, 1);
    m.SetPixel(10, 2, 1);
    TIEBitmap fromMask;
    fromMask.AssignFromMask(&m);
    ASSERT_EQ(fromMask.PixelFormat(), ie1bit);
    EXPECT_TRUE(Bit(fromMask, 10, 2));
    EXPECT_FALSE(Bit(fromMask, 9, 2));
    TIEMask back;
    fromMask.AssignToMask(&back);
    EXPECT_EQ(back.BitsPerPixel, 1);
    EXPECT_NE(back.GetPixel(10, 2), 0);
    EXPECT_EQ(back.GetPixel(0, 0), 0);
    // A null mask is accepted and leaves an image marked as all maximum.
    fromMask.AssignFromMask(nullptr);
    EXPECT_TRUE(fromMask.Full);
}

TEST(Pixels, TemporaryFileImagesKeepEveryWrite)
{
    TIEBitmap b;
    // Must come before Allocate, which chooses the storage. The ASSERT below makes sure that the
    // file is really in use.
    b.SetSizeThreshold(16);
    b.Allocate(40, 30, ie24BGR);
    ASSERT_EQ(b.Location(), ieTempFile);
    b.Fill(0x0000FF);
    b.FillRect(10, 10, 19, 19, 0x00FF00);
    // The block moves by (15, 5) to columns 25 to 34 and rows 15 to 24. The place it leaves turns
    // blue, and (34, 24) is its last corner.
    b.MoveRect(10, 10, 19, 19, 25, 15, 0xFF0000);
    TRGB c;
    IEGetPixelAsRGB(&b, 0, 0, c);
    EXPECT_EQ(c, (TRGB{0, 0, 255}));
    IEGetPixelAsRGB(&b, 12, 12, c);
    EXPECT_EQ(c, (TRGB{255, 0, 0}));
    IEGetPixelAsRGB(&b, 34, 24, c);
    EXPECT_EQ(c, (TRGB{0, 255, 0}));
    IEGetPixelAsRGB(&b, 39, 29, c);
    EXPECT_EQ(c, (TRGB{0, 0, 255}));
}

}  // namespace pixels_test
