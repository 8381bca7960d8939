/*
 * Small tables of inputs and expected results pin down the rounding, colour and interpolation
 * helpers, mostly at their edges: negative numbers, limits of the 32-bit range, ignored high bytes
 * and clamped overshoot. Two tests change settings shared by the whole process, the grey weights
 * and the system colour function, and put them back before they end, so that other tests do not
 * depend on the order in which they run.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "imaging/IENumeric.h"

namespace numeric_test {

TEST(Numeric, CeilAndFloor)
{
    struct Case {
        long double x;
        int32_t ceil, floor;
    };
    // There is no tolerance around whole numbers: 1e-12 already rounds up to 1, and -1e-12 down to
    // -1. The last case has its ceiling exactly at the largest 32-bit value.
    const Case cases[] = {
        {2.0L, 2, 2},   {2.1L, 3, 2},     {-2.1L, -2, -3}, {-2.0L, -2, -2},
        {0.0L, 0, 0},   {0.5L, 1, 0},     {-0.5L, 0, -1},  {1e-12L, 1, 0},
        {-1e-12L, 0, -1}, {2147483646.5L, 2147483647, 2147483646},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IECeil(c.x), c.ceil) << static_cast<double>(c.x);
        EXPECT_EQ(IEFloor(c.x), c.floor) << static_cast<double>(c.x);
    }
}

TEST(Numeric, GrayUsesTheProcessWideWeights)
{
    // The weighted sum is divided once, at the end. The three pure colours below give 76, 150 and
    // 28, which add up to 254, yet white is 255.
    EXPECT_EQ(IERGBToGray(0xFFFFFF), 255);
    EXPECT_EQ(IERGBToGray(0xFF0000), 76);  // packed: red in the third byte
    EXPECT_EQ(IERGBToGray(0x00FF00), 150);
    EXPECT_EQ(IERGBToGray(0x0000FF), 28);
    EXPECT_EQ(IERGBToGray(0xFF000000), 0);  // the highest byte is no colour

    // The checks that follow do not stop the test when they fail, so the weights are restored in
    // any case.
    const int32_t saved[3] = {IEGrayWeights[0], IEGrayWeights[1], IEGrayWeights[2]};
    IEGrayWeights[0] = 0;
    IEGrayWeights[1] = 0;
    IEGrayWeights[2] = 100;
    EXPECT_EQ(IERGBToGray(0x0000C8), 200);
    EXPECT_EQ(IERGBToGray(0xC80000), 0);
    for (int i = 0; i < 3; ++i)
        IEGrayWeights[i] = saved[i];
}

TEST(Numeric, ColourPacking)
{
    const TRGBTriple t = IEMakeRGB(1, 2, 3);
    EXPECT_EQ(t.r, 1);
    EXPECT_EQ(t.g, 2);
    EXPECT_EQ(t.b, 3);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&t);
    EXPECT_EQ(bytes[0], 3);  // blue first, as in a 24-bit pixel
    EXPECT_EQ(bytes[2], 1);

    // Besides swapping red and blue, the call clears the highest byte: 0xAA is gone. Swapping
    // twice therefore restores only values whose top byte was zero.
    EXPECT_EQ(IESwapRedBlue(0xAA112233u), 0x00332211u);
    EXPECT_EQ(IESwapRedBlue(IESwapRedBlue(0x00123456u)), 0x00123456u);

    EXPECT_TRUE(IESameRGB(0x01ABCDEF, 0xFFABCDEF));
    EXPECT_FALSE(IESameRGB(0x00ABCDEF, 0x00ABCDEE));
    EXPECT_FALSE(IESameRGB(0x00ABCDEF, 0x00AACDEF));
}

TEST(Numeric, ColorToRGBResolvesSystemColours)
{
    TRGBTriple rgb;
    IEColorToRGB(0x00332211, rgb);  // TColor: red lowest
    // The triple is written blue, green, red, so the lowest byte 0x11 ends up last.
    EXPECT_EQ(rgb, (TRGBTriple{0x33, 0x22, 0x11}));

    IEColorToRGB(0x80000005, rgb);  // window background of the fixed theme
    EXPECT_EQ(rgb, (TRGBTriple{0xFF, 0xFF, 0xFF}));
    IEColorToRGB(0x80000008, rgb);  // window text
    EXPECT_EQ(rgb, (TRGBTriple{0, 0, 0}));

    IESetSysColorFunc([](int32_t index) -> uint32_t { return index == 15 ? 0x00C0B0A0 : 0; });
    // The high bit marks a system colour and the low bits give its index, 15 here; the other bits
    // of the top byte make no difference.
    IEColorToRGB(0xFF00000F, rgb);
    // The function is removed before the check, which brings back the fixed theme for later
    // callers.
    IESetSysColorFunc(nullptr);
    EXPECT_EQ(rgb, (TRGBTriple{0xC0, 0xB0, 0xA0}));
}

TEST(Numeric, RoundToMultiples)
{
    struct Case {
        int32_t a, b, down, up;
    };
    // Rounding down cuts toward zero, and rounding up goes one multiple further unless the value
    // already is one: 10 gives 9 and 12, and -7 gives -6 and -3. A multiple of zero or less
    // returns the value unchanged.
    const Case cases[] = {
        {10, 3, 9, 12}, {9, 3, 9, 9}, {0, 4, 0, 0},  {-7, 3, -6, -3},
        {-6, 3, -6, -6}, {5, 0, 5, 5}, {5, -2, 5, 5}, {1, 32, 0, 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IERoundDownToMultiple(c.a, c.b), c.down) << c.a << " " << c.b;
        EXPECT_EQ(IERoundUpToMultiple(c.a, c.b), c.up) << c.a << " " << c.b;
    }
}

TEST(Numeric, MinMaxAndClamps)
{
    EXPECT_EQ(IEMinInt(3, 7), 3);
    EXPECT_EQ(IEMinInt(7, 3), 3);
    EXPECT_EQ(IEMaxInt(3, 7), 7);
    EXPECT_EQ(IEMaxInt(7, 3), 7);
    EXPECT_EQ(IEMinFloat(2.5, -1.0), -1.0);
    EXPECT_EQ(IEMaxFloat(-1.0, 2.5), 2.5);
    // Equal arguments give the first one: visible with signed zeros.
    EXPECT_FALSE(std::signbit(IEMinFloat(0.0, -0.0)));
    EXPECT_TRUE(std::signbit(IEMinFloat(-0.0, 0.0)));
    EXPECT_FALSE(std::signbit(IEMaxFloat(0.0, -0.0)));
    EXPECT_TRUE(std::signbit(IEMaxFloat(-0.0, 0.0)));

    struct ClampCase {
        int32_t value, low, high, result;
    };
    const ClampCase clamps[] = {
        {5, 0, 10, 5}, {-1, 0, 10, 0}, {0, 0, 10, 0}, {10, 0, 10, 10}, {11, 0, 10, 10},
        // Low above high: Low at or below Low, High otherwise.
        {3, 5, 2, 5},  {5, 5, 2, 5},   {6, 5, 2, 2},
    };
    for (const ClampCase& c : clamps)
        EXPECT_EQ(IEClampInt(c.value, c.low, c.high), c.result) << c.value << " " << c.low << " " << c.high;

    const int32_t bytes[][2] = {{-1, 0}, {INT32_MIN, 0}, {0, 0}, {255, 255}, {256, 255}, {INT32_MAX, 255}, {128, 128}};
    for (const auto& b : bytes)
        EXPECT_EQ(IEClampByte(b[0]), b[1]) << b[0];
}

TEST(Numeric, SwapsAndCorners)
{
    int32_t a = 1, b = 2;
    IESwapInt(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    uint8_t x = 10, y = 20;
    IESwapByte(x, y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 10);

    int32_t x1 = 9, y1 = 1, x2 = 3, y2 = 8;
    IEOrderCorners(x1, y1, x2, y2);
    // The two axes are ordered separately: here only the x values change places.
    EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{3, 1, 9, 8}));
    x1 = 1, y1 = 9, x2 = 3, y2 = 2;
    IEOrderCorners(x1, y1, x2, y2);
    EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{1, 2, 3, 9}));
}

TEST(Numeric, BicubicWeight)
{
    // The four weights add up to 1 at every position, so a flat area keeps its value.
    for (double x : {0.0, 0.25, 0.5, 0.75, 1.0})
        EXPECT_NEAR(IEBicubicWeight(77, 77, 77, 77, x), 77.0, 1e-9) << x;
    EXPECT_DOUBLE_EQ(IEBicubicWeight(3, 100, 200, 9, 0.0), 100.0);
    EXPECT_DOUBLE_EQ(IEBicubicWeight(3, 100, 200, 9, 1.0), 200.0);
    // A ramp is met at its middle; elsewhere a = -1 bends it (W(1.25) = -0.140625,
    // W(0.25) = 0.890625, W(0.75) = 0.296875, W(1.75) = -0.046875).
    EXPECT_NEAR(IEBicubicWeight(0, 10, 20, 30, 0.5), 15.0, 1e-9);
    // 10 * 0.890625 + 20 * 0.296875 - 30 * 0.046875 = 13.4375; a straight line would give 12.5.
    EXPECT_NEAR(IEBicubicWeight(0, 10, 20, 30, 0.25), 13.4375, 1e-9);
    // Hand-computed with W(1.5) = -0.125, W(0.5) = 0.625: 0.625 * (100 + 200) - 0.125 * (40 + 60).
    EXPECT_NEAR(IEBicubicWeight(40, 100, 200, 60, 0.5), 175.0, 1e-9);
    // Overshoot and undershoot are clamped.
    EXPECT_DOUBLE_EQ(IEBicubicWeight(0, 255, 255, 0, 0.5), 255.0);
    // Unclamped this is -0.125 * 510 = -63.75, and the check before it would reach 0.625 * 510 =
    // 318.75.
    EXPECT_DOUBLE_EQ(IEBicubicWeight(255, 0, 0, 255, 0.5), 0.0);
}

}  // namespace numeric_test
