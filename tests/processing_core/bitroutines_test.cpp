/*
 * Checks the bit, channel-order and two-colour helpers on tiny rows whose expected bytes were
 * worked out by hand. Routines that take a row pointer get plain byte arrays; those that take a
 * bitmap get one from Make24 or CreateSized. In every 1-bit row, bit 0 is the most significant bit
 * of byte 0, and the expected masks follow from that.
 */
#include "imaging/IEBitRoutines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bitroutines_test {

namespace {

// The pixels come row by row, so the vector must hold at least w * h of them: (x, y) is read from
// index y * w + x without a check.
std::unique_ptr<TIEBitmap> Make24(int w, int h, const std::vector<TRGB>& pixels)
{
    auto b = TIEBitmap::CreateSized(w, h, ie24BGR);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            static_cast<TRGB*>(b->Scanline(y))[x] = pixels[static_cast<size_t>(y) * w + x];
    return b;
}

}  // namespace

TEST(BitRoutines, GetAndSetBit)
{
    uint8_t row[2] = {0, 0};
    IESetBit(row, 0, true);
    // Bit 9 is the second bit of byte 1, so its mask is 0x80 >> 1 = 0x40.
    IESetBit(row, 9, true);
    EXPECT_EQ(row[0], 0x80);
    EXPECT_EQ(row[1], 0x40);
    // The answer is the bit still in its place, not 0 or 1, so callers may only test it against
    // zero.
    EXPECT_EQ(IEGetBit(row, 0), 128);
    EXPECT_EQ(IEGetBit(row, 9), 64);
    EXPECT_EQ(IEGetBit(row, 1), 0);
    IESetBit(row, 0, false);
    EXPECT_EQ(row[0], 0);
}

// A run of bits is copied between any bit positions; the destination's bits before and after
// the run stay as they were. The expectation is the run moved bit by bit as a string.
TEST(BitRoutines, CopyBitsMovesTheRunAndKeepsTheBitsAroundIt)
{
    // Writing the highest bit first makes the string index equal to the bit number, so replace and
    // substr can take bit positions as they are.
    const auto bits = [](const std::vector<uint8_t>& bytes) {
        std::string s;
        for (uint8_t b : bytes)
            for (int i = 7; i >= 0; --i)
                s += char('0' + ((b >> i) & 1));
        return s;
    };
    struct Case {
        const char* what;
        int32_t destBit, sourceBit, count;
    };
    // In the first case source bits 6..10 are 00101; put over bits 3..7 of 0x96 (10010110) they
    // give 10000101.
    const Case cases[] = {
        {"five bits from bit 6 to bit 3", 3, 6, 5},
        {"within one byte", 1, 2, 4},
        {"across three bytes, later in the destination", 13, 5, 17},
        {"earlier in the destination", 0, 9, 11},
        {"whole bytes, both aligned", 8, 16, 16},
        {"aligned, with a tail", 8, 0, 21},
        {"one bit", 23, 0, 1},
        {"nothing", 4, 4, 0},
    };
    const std::vector<uint8_t> source = {0x3C, 0xA5, 0x0F, 0xF0};
    const std::vector<uint8_t> before = {0x96, 0x5A, 0xC3, 0x69};
    for (const auto copy : {IECopyBits, IECopyBitsB})
        for (const Case& c : cases) {
            std::vector<uint8_t> dest = before;
            copy(dest.data(), source.data(), c.destBit, c.sourceBit, c.count, int32_t(source.size()));
            std::string want = bits(before);
            want.replace(size_t(c.destBit), size_t(c.count), bits(source).substr(size_t(c.sourceBit), size_t(c.count)));
            EXPECT_EQ(bits(dest), want) << c.what;
        }
}

TEST(BitRoutines, SwapRedBlue)
{
    uint8_t p[6] = {1, 2, 3, 4, 5, 6};
    uint8_t q[6] = {};
    IECopyAndSwapRB(q, p, 2);
    // p is swapped in place only after q was filled from it, otherwise q would receive bytes
    // already swapped.
    IESwapRBRow(p, 12345, 2);
    const uint8_t want[6] = {3, 2, 1, 6, 5, 4};
    EXPECT_TRUE(std::equal(p, p + 6, want));
    EXPECT_TRUE(std::equal(q, q + 6, want));
    IESwapRB(p, 1);
    EXPECT_EQ(p[0], 1);
}

TEST(BitRoutines, TwoColours)
{
    const TRGB red{0, 0, 255}, blue{255, 0, 0}, white{255, 255, 255}, black{0, 0, 0};
    // Red has level 54, blue 20: blue is darker and becomes bit 0 though red comes first.
    struct C {
        std::vector<TRGB> px;
        bool ok;
        TRGB c1, c2;
        uint8_t firstByte;
    };
    // With blue as bit 0, red-blue-red-blue reads 1010, hence 0xA0. One colour alone or a third
    // colour gives no bitmap.
    const C cases[] = {
        {{red, blue, red, blue}, true, blue, red, 0xA0},
        {{white, black, black, white}, true, black, white, 0x90},
        {{red, red, red, red}, false, {}, {}, 0},
        {{red, blue, white, red}, false, {}, {}, 0},
    };
    for (const C& c : cases) {
        auto src = Make24(4, 1, c.px);
        TRGB c1, c2;
        auto out = IEConvertTo1bitTwoColors(src.get(), c1, c2);
        EXPECT_EQ(static_cast<bool>(out), c.ok);
        if (c.ok) {
            ASSERT_TRUE(out);
            EXPECT_EQ(out->PixelFormat(), ie1bit);
            EXPECT_EQ(c1, c.c1);
            EXPECT_EQ(c2, c.c2);
            EXPECT_EQ(static_cast<uint8_t*>(out->Scanline(0))[0] & 0xF0, c.firstByte);
        }
    }
    // Same level (round(21*100/100) = 21 both): the first met stays bit 0.
    const TRGB g1{0, 30, 0}, g2{0, 0, 101};  // levels 21.3 -> 21 and 21.21 -> 21
    auto src = Make24(3, 1, {g2, g1, g2});
    TRGB c1, c2;
    auto out = IEConvertTo1bitTwoColors(src.get(), c1, c2);
    ASSERT_TRUE(out);
    EXPECT_EQ(c1, g2);
    EXPECT_EQ(static_cast<uint8_t*>(out->Scanline(0))[0] & 0xE0, 0x40);
}

TEST(BitRoutines, NegativeInvertsPadding)
{
    auto b = TIEBitmap::CreateSized(3, 2, ie1bit);
    // Only three bits per row are pixels; filling the whole row makes the padding's inversion
    // visible too.
    for (int y = 0; y < 2; ++y)
        std::fill_n(static_cast<uint8_t*>(b->Scanline(y)), b->RowLen(), 0x0F);
    IENegative1bit(b.get());
    for (int y = 0; y < 2; ++y) {
        const auto* row = static_cast<uint8_t*>(b->Scanline(y));
        for (int i = 0; i < b->RowLen(); ++i)
            EXPECT_EQ(row[i], 0xF0);
    }
}

}  // namespace bitroutines_test
