/*
 * Checks the lighting, gamma, gray histogram and edge kernels and the table of 3 x 3 filters
 * against values worked out by hand, and gamma also against ImageMagick where it is installed.
 * Lighting is mostly tried on a single pixel between two constant maps, which makes the effect of
 * each parameter readable on its own; larger patterns cover the untouched copy and the abort flag.
 * The filter table is global, so its test registers the built-in set again after adding an entry.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kernel_test_support.h"
#include "processing/core/IEBuiltinFilters.h"
#include "processing/core/IEGammaEdges.h"
#include "processing/core/IELighting.h"

namespace lighting_gamma_edges_test {

using namespace kerneltest;

namespace {

// Valid for ie24BGR only: three bytes per pixel, in the order blue, green, red.
uint8_t* Px(TIEBitmap& b, int x, int y) { return static_cast<uint8_t*>(b.Scanline(y)) + x * 3; }

std::unique_ptr<TIEBitmap> Map(int w, int h, uint8_t v)
{
    auto m = std::make_unique<TIEBitmap>(w, h, ie8gray);
    m->Fill(v);
    return m;
}

// One pixel (r, g, b) through the lighting kernel; returns (r, g, b).
std::array<int, 3> Light(int r, int g, int b, TIELightingParams p, uint8_t m1 = 0, uint8_t m2 = 0)
{
    auto img = std::make_unique<TIEBitmap>(1, 1, ie24BGR);
    Px(*img, 0, 0)[0] = static_cast<uint8_t>(b);
    Px(*img, 0, 0)[1] = static_cast<uint8_t>(g);
    Px(*img, 0, 0)[2] = static_cast<uint8_t>(r);
    auto a = Map(1, 1, m1), c = Map(1, 1, m2);
    uint8_t abort = 0;
    // The image is source and destination at once. The rectangle's corners are inclusive, so 0, 0,
    // 0, 0 covers the one pixel.
    IEApplyLighting(img.get(), img.get(), a.get(), c.get(), p, 0, 0, 0, 0, [](void*, int32_t) {}, nullptr, abort);
    return {Px(*img, 0, 0)[2], Px(*img, 0, 0)[1], Px(*img, 0, 0)[0]};
}

}  // namespace

TEST(Lighting, ContrastSaturationAndNeutralParameters)
{
    // Contrast turns around 150, which stays put. At 100 the dark 10 is pushed down to the limit
    // of 0; at -100 a 0 moves half way up, to 75.
    EXPECT_EQ(Light(10, 150, 255, {0, 0, 100, 0}), (std::array<int, 3>{0, 150, 255}));
    EXPECT_EQ(Light(0, 150, 200, {0, 0, -100, 0})[0], 75);
    EXPECT_EQ(Light(0, 150, 200, {0, 0, -100, 0})[1], 150);
    const auto gray = Light(200, 100, 30, {0, 0, 0, -100});
    // Full desaturation leaves the weighted gray in all channels: 60 + 59 + 3.3 = 122.3, rounded
    // to 122.
    const int y = static_cast<int>(std::nearbyint(0.3f * 200 + 0.59f * 100 + 0.11f * 30));
    EXPECT_EQ(gray, (std::array<int, 3>{y, y, y}));

    auto src = Pattern(17, 9);
    auto dst = std::make_unique<TIEBitmap>(17, 9, ie24BGR);
    // Cleared first, so equality proves that neutral parameters still write each pixel. They also
    // need neither maps nor a callback.
    dst->Fill(0);
    uint8_t abort = 0;
    IEApplyLighting(src.get(), dst.get(), nullptr, nullptr, {}, 0, 0, 16, 8, {}, nullptr, abort);
    EXPECT_EQ(Bytes(*dst), Bytes(*src));
}

TEST(Lighting, ShadowFillBrightensOnlyWhereTheMapIsDarkAndAbortStops)
{
    // The first map weighs the shadow parameter: at 0 even a setting of 100 changes nothing, at
    // 255 it acts on all channels, up or down by its sign.
    EXPECT_EQ(Light(40, 80, 120, {100, 0, 0, 0}, 0, 255), (std::array<int, 3>{40, 80, 120}));
    const auto lit = Light(40, 80, 120, {100, 0, 0, 0}, 255, 255);
    const auto dark = Light(40, 80, 120, {-100, 0, 0, 0}, 255, 255);
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(lit[k], (std::array<int, 3>{40, 80, 120})[k]);
        EXPECT_LT(dark[k], (std::array<int, 3>{40, 80, 120})[k]);
    }
    // Highlights act where the small map is light (1 - L), so a map of 255 leaves them out.
    EXPECT_EQ(Light(200, 210, 220, {0, -100, 0, 0}, 255, 255), (std::array<int, 3>{200, 210, 220}));
    EXPECT_LT(Light(200, 210, 220, {0, -100, 0, 0}, 0, 0)[0], 200);

    auto src = Pattern(8, 6);
    auto dst = std::make_unique<TIEBitmap>(8, 6, ie24BGR);
    dst->Fill(0);
    auto m = Map(8, 6, 128);
    // The flag is already set on entry, yet the first row is still written; the stop takes effect
    // before row 1. Blue at (3, 1) is at least 18 in the source, so a 0 there means untouched.
    uint8_t abort = 1;
    IEApplyLighting(src.get(), dst.get(), m.get(), m.get(), {50, 0, 0, 0}, 0, 0, 7, 5, {}, nullptr, abort);
    EXPECT_NE(Px(*dst, 0, 0)[0] + Px(*dst, 1, 0)[1], 0);
    EXPECT_EQ(Px(*dst, 3, 1)[0] + Px(*dst, 3, 1)[1] + Px(*dst, 3, 1)[2], 0);
}

TEST(Gamma, TableChannelsAndImageMagick)
{
    uint8_t table[256];
    IEGammaTable(1, table);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(table[i], i);
    IEGammaTable(2.2, table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);
    // 255 * (128 / 255) ^ (1 / 2.2) is about 186.4, so the entry is 186: a gamma above 1 brightens
    // the middle and keeps both ends.
    EXPECT_EQ(table[128], static_cast<int>(std::nearbyint(255 * std::pow(128 / 255.0, 1 / 2.2))));

    auto b = Pattern(20, 10);
    auto orig = Copy(*b);
    // The second argument is a mask of channels: 1 changes red alone, which is byte 2 of a pixel,
    // and 7 further down changes all three.
    IEGammaCorrect(b.get(), 1, nullptr, {}, 2.2);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(Px(*b, x, y)[0], Px(*orig, x, y)[0]);
            EXPECT_EQ(Px(*b, x, y)[1], Px(*orig, x, y)[1]);
            EXPECT_EQ(Px(*b, x, y)[2], table[Px(*orig, x, y)[2]]);
        }
    // This has to run before orig is corrected below, since both sides must start from the same
    // pixels. Without the tool only the comparison is skipped; the checks above have already
    // counted.
    auto theirs = ThroughMagick(*orig, "-gamma 2.2");
    if (!theirs)
        GTEST_SKIP() << "ImageMagick missing";
    IEGammaCorrect(orig.get(), 7, nullptr, {}, 2.2);
    const auto a = Bytes(*orig), t = Bytes(*theirs);
    // A difference of 1 is allowed for rounding.
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_LE(std::abs(a[i] - t[i]), 1) << i;
}

TEST(GrayHistogram, WeightsAndOneBitBins)
{
    auto b = std::make_unique<TIEBitmap>(3, 1, ie24BGR);
    // The length is given because the data contains zero bytes, which would end a string copy
    // early.
    std::memcpy(Px(*b, 0, 0), "\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00", 9);  // red, green, blue
    uint32_t h[256];
    IEGrayHistogram(b.get(), h);
    EXPECT_EQ(h[76], 1u);   // 30 * 255 div 100
    EXPECT_EQ(h[150], 1u);  // 59 * 255 div 100
    EXPECT_EQ(h[28], 1u);   // 11 * 255 div 100
    auto bw = std::make_unique<TIEBitmap>(10, 2, ie1bit);
    // This sets the row's padding as well, so a count of exactly 10 shows that only real pixels
    // are counted.
    std::memset(bw->Scanline(0), 0xFF, static_cast<size_t>(bw->RowLen()));
    std::memset(bw->Scanline(1), 0x00, static_cast<size_t>(bw->RowLen()));
    IEGrayHistogram(bw.get(), h);
    EXPECT_EQ(h[1], 10u);
    EXPECT_EQ(h[0], 10u);
}

TEST(SobelEdges, UniformIsZeroAndAStepIsFull)
{
    auto flat = std::make_unique<TIEBitmap>(9, 7, ie24BGR);
    flat->Fill(0x404040);
    IEEdgeDetect(flat.get(), nullptr, {});
    EXPECT_EQ(flat->PixelFormat(), ie8gray);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(flat->GetPixel8(x, y), 0);

    auto step = std::make_unique<TIEBitmap>(10, 6, ie24BGR);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            std::memset(Px(*step, x, y), x < 5 ? 0 : 255, 3);
    IEEdgeDetect(step.get(), nullptr, {});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            // The outermost pixels have no full 3 x 3 neighbourhood and stay 0. Inside, only
            // windows centred on columns 4 and 5 span the jump between them.
            const bool border = x == 0 || y == 0 || x == 9 || y == 5;
            EXPECT_EQ(step->GetPixel8(x, y), !border && (x == 4 || x == 5) ? 255 : 0) << x << "," << y;
        }
}

TEST(BuiltinFilters, NineKernelsInTableOrder)
{
    ASSERT_EQ(IEBuiltinFilters.size(), 9u);
    const char* names[] = {"None", "Blur", "Edges", "Emboss", "High Pass 1", "High Pass 2", "High Pass 3",
                           "Low Pass 1", "Low Pass 2"};
    const int divisors[] = {0, 9, 1, 1, 1, 1, 1, 10, 16};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(IEBuiltinFilterNames[static_cast<size_t>(i)], names[i]);
        EXPECT_EQ(IEBuiltinFilters[static_cast<size_t>(i)].Divisor, divisors[i]);
    }
    EXPECT_EQ(IEBuiltinFilters[3].Values[4], 1);  // Emboss centre
    EXPECT_EQ(IEBuiltinFilters[8].Values[4], 4);  // Low Pass 2 centre
    const TIEKernel3x3 extra{{0, 0, 0, 0, 2, 0, 0, 0, 0}, 2};
    // The return value is the new entry's index, 9 after the nine built-in ones. Registering again
    // drops the extra entry, which leaves the global table as this test found it.
    EXPECT_EQ(IEAddBuiltinFilter(extra, "Double"), 9);
    IERegisterBuiltinFilters();
    EXPECT_EQ(IEBuiltinFilters.size(), 9u);
}

}  // namespace lighting_gamma_edges_test
