// Blend operations: every operation's formula on three pixel pairs whose channels take different
// paths (low and high values, zero and full), and the cosine table of operation 29.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/HslColor.h"
#include "imaging/IERender.h"

namespace blend_test {

namespace {

// Pixels are written blue, green, red. Expected values were worked out from the formulas by an
// independent script (hue operations through Python's colorsys).
const TRGB kSource[3] = {{200, 50, 255}, {0, 128, 77}, {10, 240, 128}};
// Paired by index with kSource. The pairs include a zero source (blue of pair 1), a zero
// destination (red of pair 0) and equal values (green of pair 1, red of pair 2), where divisions
// and comparisons reach their special cases.
const TRGB kDest[3] = {{100, 180, 0}, {255, 128, 33}, {250, 20, 128}};

struct BlendCase {
    int32_t op;
    TRGB expected[3];
};

// Results are whole numbers in 0..255. Operation 1 adds and caps: blue of pair 0 is 200 + 100 =
// 300, stored as 255. Operation 10 averages and truncates: (255 + 0) / 2 = 127. Operation 3
// divides the destination by the source: green of pair 0 is 180 / 50 = 3.
const BlendCase kCases[] = {
        {0, {{200, 50, 255}, {0, 128, 77}, {10, 240, 128}}},
        {1, {{255, 230, 255}, {255, 255, 110}, {255, 255, 255}}},
        {2, {{100, 130, 255}, {255, 0, 44}, {240, 220, 0}}},
        {3, {{0, 3, 0}, {255, 1, 0}, {25, 0, 1}}},
        {4, {{78, 35, 0}, {0, 64, 9}, {9, 18, 64}}},
        {5, {{236, 182, 255}, {255, 128, 109}, {250, 244, 128}}},
        {6, {{64, 48, 0}, {0, 128, 1}, {10, 16, 128}}},
        {7, {{172, 134, 255}, {255, 0, 108}, {240, 228, 0}}},
        {8, {{200, 180, 255}, {255, 128, 77}, {250, 240, 128}}},
        {9, {{100, 50, 0}, {0, 128, 33}, {10, 20, 128}}},
        {10, {{150, 115, 127}, {127, 128, 55}, {130, 130, 128}}},
        {11, {{222, 195, 255}, {255, 192, 101}, {251, 242, 192}}},
        {12, {{210, 230, 255}, {255, 254, 110}, {250, 250, 254}}},
        {13, {{144, 160, 255}, {255, 128, 91}, {241, 223, 128}}},
        {14, {{156, 135, 0}, {255, 129, 19}, {246, 37, 129}}},
        {15, {{189, 70, 255}, {0, 129, 19}, {19, 228, 129}}},
        {16, {{133, 147, 0}, {255, 128, 21}, {245, 65, 128}}},
        {17, {{134, 147, 0}, {254, 128, 20}, {245, 35, 128}}},
        {18, {{255, 224, 255}, {255, 255, 47}, {255, 255, 255}}},
        {19, {{57, 0, 0}, {0, 1, 0}, {127, 5, 1}}},
        {20, {{255, 170, 255}, {255, 255, 88}, {255, 255, 255}}},
        {21, {{115, 0, 0}, {0, 1, 0}, {5, 63, 1}}},
        {22, {{185, 112, 255}, {128, 128, 23}, {130, 159, 128}}},
        {23, {{156, 85, 128}, {255, 128, 44}, {191, 130, 128}}},
        {24, {{181, 158, 255}, {255, 129, 6}, {255, 26, 129}}},
        {25, {{255, 33, 255}, {255, 129, 26}, {20, 245, 129}}},
        {26, {{135, 143, 0}, {0, 129, 0}, {253, 25, 129}}},
        {27, {{225, 22, 0}, {0, 129, 0}, {15, 244, 129}}},
        {28, {{44, 0, 0}, {0, 0, 0}, {4, 4, 0}}},
        {29, {{157, 115, 128}, {128, 128, 32}, {128, 129, 128}}},
        {30, {{244, 24, 254}, {0, 128, 0}, {14, 244, 128}}},
        {31, {{100, 180, 255}, {255, 128, 77}, {250, 20, 128}}},
        {32, {{100, 50, 0}, {255, 128, 33}, {250, 240, 128}}},
        {33, {{200, 180, 0}, {0, 128, 33}, {10, 20, 128}}},
        {34, {{132, 0, 180}, {33, 255, 167}, {20, 250, 138}}},
        {35, {{100, 180, 0}, {255, 128, 33}, {245, 25, 128}}},
        {36, {{132, 0, 180}, {33, 255, 167}, {25, 245, 138}}},
        {37, {{200, 50, 255}, {0, 128, 77}, {5, 245, 128}}},
        {38, {{100, 180, 0}, {255, 128, 33}, {250, 20, 128}}},
};

class BlendFormula : public testing::TestWithParam<BlendCase> {};

TEST_P(BlendFormula, MatchesTable)
{
    const BlendCase& c = GetParam();
    for (int i = 0; i < 3; ++i) {
        // IEBlendPixel writes its result over its second argument, so each run works on a copy and
        // kDest stays intact for the next operation.
        TRGB d = kDest[i];
        IEBlendPixel(kSource[i], d, c.op);
        EXPECT_EQ(d.b, c.expected[i].b) << "op " << c.op << " pair " << i;
        EXPECT_EQ(d.g, c.expected[i].g) << "op " << c.op << " pair " << i;
        EXPECT_EQ(d.r, c.expected[i].r) << "op " << c.op << " pair " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(AllOperations, BlendFormula, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BlendCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them unique. So each operation may appear once in
                             // kCases, and a negative code, which would give "Op-1", has to be
                             // tested elsewhere.
                             return "Op" + std::to_string(info.param.op);
                         });

struct EdgeCase {
    int32_t op;
    uint8_t s, d, expected;
};

// Each case puts one value in all three channels, so a single number describes the whole result.
// Screen of 128 and 128, for example, is 255 - 127 * 127 / 255 = 192.
TEST(Blend, ChannelEdgeCases)
{
    const EdgeCase cases[] = {
        {11, 128, 128, 192},  // screen
        {13, 255, 255, 2},    // exclusion wraps
        {29, 0, 0, 0},        // cosine interpolation
        {29, 255, 255, 255},  // 128 + 128, capped
        {3, 0, 200, 200},     // divide by zero counts as one
        {18, 255, 10, 255},   // dodge by white
        {19, 0, 10, 0},       // burn by black
        {20, 10, 255, 255},
        {21, 10, 0, 0},
        {22, 255, 0, 255},
        {23, 0, 255, 255},
        {26, 0, 10, 0},
        {27, 10, 0, 0},
        {28, 100, 100, 0},    // clamped at 0
        {30, 255, 255, 255},  // clamped at 255
        {-1, 7, 9, 9},        // unknown codes leave the destination alone
        {38, 7, 9, 9},
    };
    for (const auto& c : cases) {
        TRGB s{c.s, c.s, c.s};
        TRGB d{c.d, c.d, c.d};
        IEBlendPixel(s, d, c.op);
        // The extra parentheses keep the preprocessor from splitting the braces at their commas.
        // The cast makes the message show a number, since a uint8_t prints as a character.
        EXPECT_EQ(d, (TRGB{c.expected, c.expected, c.expected})) << "op " << c.op << " s " << int(c.s);
    }
}

TEST(Blend, CosineTable)
{
    // The table is filled here so that the checks don't depend on another test having run first.
    // An entry follows 64 - 64 * cos(pi * i / 255), so index 170, two thirds of the range, gives
    // 64 + 32 = 96.
    IEBuildCosineTable();
    EXPECT_EQ(IECosineTable[0], 0);
    EXPECT_EQ(IECosineTable[85], 32);   // cos(pi / 3) = 0.5
    EXPECT_EQ(IECosineTable[170], 96);
    EXPECT_EQ(IECosineTable[255], 128);
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(IECosineTable[i], IECosineTable[i - 1]);
}

// The list mixes grays, which have no hue, with pure primaries and ordinary colours. The round
// trip must be exact, with no tolerance for rounding.
TEST(ColorSpace, HSLRoundTripsAndWrapsHue)
{
    const int32_t colours[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x804020, 0x123456, 0x7F7F7F};
    for (int32_t c : colours) {
        double h, s, l;
        IERGB2HSL(h, s, l, c);
        TRGB back;
        IEHSL2RGB(back, h, s, l);
        // The packed colour holds red in the high byte and blue in the low one, while TRGB starts
        // with blue: 0x804020 must come back as {0x20, 0x40, 0x80}.
        EXPECT_EQ(back, (TRGB{uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t(c >> 16)})) << std::hex << c;
    }
    double h, s, l;
    IERGB2HSL(h, s, l, 0x808080);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    TRGB a, b;
    IEHSL2RGB(a, 1.0 / 3, 1, 0.5);
    // Hue is a fraction of a turn, so 1/3 is green. Two added turns must change nothing, and a
    // saturation of 1.5 must act as 1.
    IEHSL2RGB(b, 1.0 / 3 + 2, 1.5, 0.5);  // whole turns and an over-range saturation
    EXPECT_EQ(a, (TRGB{0, 255, 0}));
    EXPECT_EQ(b, a);
}

}  // namespace

}  // namespace blend_test
