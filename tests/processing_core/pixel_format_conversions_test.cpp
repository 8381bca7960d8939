#include "processing/core/PixelFormatConversions.h"

#include "imaging/IEConvert1bit.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEIOProgress.h"
#include "platform/core/TBitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pixel_format_conversions_test {

namespace {

std::unique_ptr<TIEBitmap> Gray(int w, int h, const std::vector<uint8_t>& v)
{
    auto b = TIEBitmap::CreateSized(w, h, ie8gray);
    for (int y = 0; y < h; ++y)
        std::memcpy(b->Scanline(y), &v[size_t(y * w)], size_t(w));
    return b;
}

uint8_t G(TIEBitmap* b, int x, int y) { return static_cast<uint8_t*>(b->Scanline(y))[x]; }

}  // namespace

TEST(PixelFormatConversions, OneBitExpandsToBlackAndWhite)
{
    // 11 pixels: a whole byte and three more; the palette is not consulted.
    auto src = TIEBitmap::CreateSized(11, 2, ie1bit);
    static_cast<uint8_t*>(src->Scanline(0))[0] = 0xA5;
    static_cast<uint8_t*>(src->Scanline(0))[1] = 0x60;
    static_cast<uint8_t*>(src->Scanline(1))[0] = 0x00;
    static_cast<uint8_t*>(src->Scanline(1))[1] = 0xFF;
    TIEBitmap dst;
    std::vector<int32_t> seen;
    TIEIOProgress progress;
    progress.fOnProgress = [&](void*, int32_t p) { seen.push_back(p); };
    IEConvert1bitTo24bit(src.get(), &dst, &progress);
    ASSERT_EQ(dst.PixelFormat(), ie24BGR);
    ASSERT_EQ(dst.Width(), 11);
    const char* want0 = "w.w..w.w.ww";
    const char* want1 = "........www";
    for (int x = 0; x < 11; ++x) {
        EXPECT_EQ(dst.PixelRGBAddress(x, 0)->g, want0[x] == 'w' ? 255 : 0) << x;
        EXPECT_EQ(dst.PixelRGBAddress(x, 1)->r, want1[x] == 'w' ? 255 : 0) << x;
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{40, 80}));  // Trunc((y + 1) * 100 / 2.5)
}

TEST(PixelFormatConversions, BitmapsEqualLooksAtEveryByteAndAlpha)
{
    auto a = Gray(3, 2, {1, 2, 3, 4, 5, 6});
    auto b = Gray(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(IEBitmapsEqual(a.get(), b.get()));
    // Padding bytes count too.
    static_cast<uint8_t*>(b->Scanline(1))[3] = 9;
    EXPECT_FALSE(IEBitmapsEqual(a.get(), b.get()));
    static_cast<uint8_t*>(a->Scanline(1))[3] = 9;
    EXPECT_TRUE(IEBitmapsEqual(a.get(), b.get()));
    // Alpha: present on one only, or different.
    a->GetAlphaChannel()->Fill(255);
    EXPECT_FALSE(IEBitmapsEqual(a.get(), b.get()));
    b->GetAlphaChannel()->Fill(255);
    EXPECT_TRUE(IEBitmapsEqual(a.get(), b.get()));
    b->GetAlphaChannel()->Fill(128);
    EXPECT_FALSE(IEBitmapsEqual(a.get(), b.get()));
    // Different formats with equal sizes are unequal, without reading past a shorter row.
    auto c = TIEBitmap::CreateSized(3, 2, ie24BGR);
    EXPECT_FALSE(IEBitmapsEqual(a.get(), c.get()));
}

TEST(PixelFormatConversions, Convolution3x3)
{
    const std::vector<uint8_t> v = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // Identity leaves the image unchanged, edges included.
    auto b = Gray(4, 3, v);
    IEConvolve3x3Rect8(b.get(), TIEKernel3x3{}, 0, 0, 4, 3);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(G(b.get(), i % 4, i / 4), v[size_t(i)]);

    // A box blur with edge pixels repeated, only inside the rectangle.
    TIEKernel3x3 box{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9};
    auto c = Gray(4, 3, v);
    IEConvolve3x3Rect8(c.get(), box, 0, 0, 2, 1);
    // (0,0): rows 0,0,1 and columns 0,0,1: (10+10+20)*2 + (50+50+60) = 240 -> 26
    EXPECT_EQ(G(c.get(), 0, 0), 26);
    // (1,0): (10+20+30)*2 + (50+60+70) = 300 -> 33
    EXPECT_EQ(G(c.get(), 1, 0), 33);
    EXPECT_EQ(G(c.get(), 2, 0), 30);
    EXPECT_EQ(G(c.get(), 1, 1), 60);

    // The absolute value of a negative sum, clamped; divisor 0 counts as 1.
    TIEKernel3x3 edge{{0, 0, 0, -1, 0, 1, 0, 0, 0}, 0};
    auto d = Gray(4, 3, v);
    IEConvolve3x3Rect8(d.get(), edge, 0, 0, 4, 3);
    EXPECT_EQ(G(d.get(), 1, 1), 20);
    EXPECT_EQ(G(d.get(), 0, 0), 10);  // left neighbour is the pixel itself
    TIEKernel3x3 neg{{0, 0, 0, 0, -9, 0, 0, 0, 0}, 1};
    auto e = Gray(4, 3, v);
    IEConvolve3x3Rect8(e.get(), neg, 0, 0, 4, 3);
    EXPECT_EQ(G(e.get(), 0, 0), 90);
    EXPECT_EQ(G(e.get(), 3, 2), 255);

    // Not 8-bit gray: untouched.
    auto f = TIEBitmap::CreateSized(2, 2, ie24BGR);
    f->Fill(0);
    IEConvolve3x3Rect8(f.get(), neg, 0, 0, 2, 2);
    EXPECT_EQ(f->PixelRGBAddress(0, 0)->r, 0);
}

TEST(PixelFormatConversions, RowBitDepthPairs)
{
    const TRGB pal[16] = {{0, 0, 0}, {255, 255, 255}, {1, 2, 3}, {4, 5, 6}};
    uint8_t out[32] = {};
    // 1 -> 24 with (black, white): 0xA0 gives white, black, white, black.
    const uint8_t bits[1] = {0xA0};
    EXPECT_EQ(IEConvertRowBitDepth(bits, out, 1, nullptr, pal, 4, 24), 12);
    const uint8_t want[12] = {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, want, 12), 0);
    // 1 -> 8 and 8 -> 1.
    EXPECT_EQ(IEConvertRowBitDepth(bits, out, 1, nullptr, pal, 4, 8), 4);
    EXPECT_EQ(out[0] + out[1] * 2 + out[2] * 4 + out[3] * 8, 1 + 4);
    uint8_t back[1] = {0xFF};
    EXPECT_EQ(IEConvertRowBitDepth(out, back, 8, nullptr, pal, 4, 1), 1);
    EXPECT_EQ(back[0], 0xA0);
    // 4 -> 24: high nibble first; 1 -> 4 OR-ed into zeroed bytes.
    const uint8_t nib[1] = {0x23};
    EXPECT_EQ(IEConvertRowBitDepth(nib, out, 4, nullptr, pal, 2, 24), 6);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[5], 6);
    uint8_t n4[2] = {0, 0};
    EXPECT_EQ(IEConvertRowBitDepth(bits, n4, 1, nullptr, pal, 4, 4), 2);
    EXPECT_EQ(n4[0], 0x10);
    EXPECT_EQ(n4[1], 0x10);
    // 32 -> 24 drops the fourth byte; unknown pairs write nothing.
    const uint8_t quad[8] = {1, 2, 3, 99, 4, 5, 6, 99};
    EXPECT_EQ(IEConvertRowBitDepth(quad, out, 32, nullptr, pal, 2, 24), 6);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(IEConvertRowBitDepth(quad, out, 16, nullptr, pal, 2, 24), 0);
}

// The nearest palette entry by the sum of the channel differences; of entries at the same
// distance the first wins.
TEST(PixelFormatConversions, NearestPaletteColour)
{
    struct Case {
        const char* what;
        std::vector<TRGB> palette;
        TRGB colour;
        int32_t index;
    };
    const Case cases[] = {
        {"exactly between two entries: the lower index", {{0, 0, 0}, {200, 200, 200}}, {100, 100, 100}, 0},
        {"the same tie with the entries swapped", {{200, 200, 200}, {0, 0, 0}}, {100, 100, 100}, 0},
        {"equal entries: the first", {{9, 9, 9}, {10, 10, 10}, {10, 10, 10}}, {10, 10, 10}, 1},
        {"a tie after a farther entry", {{255, 0, 0}, {0, 0, 10}, {0, 10, 0}}, {0, 5, 5}, 1},
        {"the sum of the channels, not the largest one", {{30, 0, 0}, {0, 20, 20}}, {0, 0, 0}, 0},
        {"an exact match late in the palette", {{1, 1, 1}, {2, 2, 2}, {50, 60, 70}}, {50, 60, 70}, 2},
        {"an empty palette", {}, {1, 2, 3}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IEFindNearestColor(c.palette.data(), 0, int32_t(c.palette.size()), c.colour), c.index) << c.what;
}

TEST(PixelFormatConversions, PlatformBitmapCopies)
{
    TBitmap one;
    one.SetPixelFormat(pf1bit);
    one.SetSize(10, 2);
    static_cast<uint8_t*>(one.ScanLine(1))[0] = 0x81;
    static_cast<uint8_t*>(one.ScanLine(1))[1] = 0x40;
    TBitmap wide;
    wide.SetPixelFormat(pf8bit);
    wide.SetSize(50, 50);
    IEConvert1bitTo24bitTBitmap(&one, &wide);
    ASSERT_EQ(wide.PixelFormat(), pf24bit);
    ASSERT_EQ(wide.Width(), 10);
    const auto* row = static_cast<const uint8_t*>(wide.ScanLine(1));
    EXPECT_EQ(row[0], 255);
    EXPECT_EQ(row[3], 0);
    EXPECT_EQ(row[21], 255);
    EXPECT_EQ(row[27], 255);  // 0x40 in the second byte: pixel 9
    EXPECT_EQ(row[24], 0);

    // A copy takes format, size, colours and pixels; an empty source leaves 1 x 1.
    TBitmap pal;
    pal.SetPixelFormat(pf8bit);
    pal.SetSize(3, 2);
    TPaletteEntry e[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    pal.SetPaletteEntries(e, 2);
    static_cast<uint8_t*>(pal.ScanLine(1))[2] = 1;
    auto copy = IECloneTBitmap(&pal);
    EXPECT_EQ(copy->PixelFormat(), pf8bit);
    EXPECT_EQ(copy->Height(), 2);
    EXPECT_EQ(static_cast<uint8_t*>(copy->ScanLine(1))[2], 1);
    EXPECT_EQ(copy->Palette()[1], e[1]);
    TBitmap empty;
    empty.SetPixelFormat(pf24bit);
    IECopyTBitmap(&empty, copy.get());
    EXPECT_EQ(copy->Width(), 1);
    EXPECT_EQ(copy->PixelFormat(), pf24bit);
}

}  // namespace pixel_format_conversions_test
