/*
 * Holds the blur, unsharp mask and sharpen routines to slow versions written out in the tests.
 * ReferenceBlur runs ReferenceLine over the rows and then the columns of a rectangle with
 * inclusive ends, and the result must match byte for byte. It takes its weights from
 * IEGaussWeightsInit like the code under test, so the kernel test checks that table separately.
 * The blurs work in place, which is why each test copies its image first.
 */
#include "processing/core/IEGaussianBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kernel_test_support.h"

namespace gaussian_blur_test {

using namespace kerneltest;

namespace {

// The one-dimensional pass written out literally: weights of taps beyond either end are summed
// onto the end sample.
std::vector<uint8_t> ReferenceLine(const TIEGaussWeights& g, const std::vector<uint8_t>& s)
{
    // The line must not be empty, since its first and last samples are read below.
    const int n = static_cast<int>(s.size());
    const int r = g.radius;
    std::vector<uint8_t> out(s.size());
    for (int k = 0; k < n; ++k) {
        // 32768 is half of 65536, so the final shift by 16 rounds to the nearest level instead of
        // down.
        uint32_t acc = 32768, before = 0, after = 0;
        for (int j = -r; j <= r; ++j) {
            // The table has 201 entries for offsets -100 to 100, so the centre weight is at index
            // 100.
            const uint32_t w = static_cast<uint32_t>(g.weights[j + 100]);
            if (k + j < 0)
                before += w;
            else if (k + j >= n)
                after += w;
            else
                acc += w * s[static_cast<size_t>(k + j)];
        }
        acc += before * s.front() + after * s.back();
        out[static_cast<size_t>(k)] = static_cast<uint8_t>(acc >> 16);
    }
    return out;
}

// Rows then columns of the rectangle, each channel on its own.
void ReferenceBlur(TIEBitmap& b, int x1, int y1, int x2, int y2, double radius)
{
    TIEGaussWeights g;
    IEGaussWeightsInit(g, radius);
    const int ch = b.PixelFormat() == ie24BGR ? 3 : 1;
    // The row pass is written back as bytes before the columns are read. That rounding between the
    // passes is part of the expected result, so merging or swapping them would change bytes.
    for (int y = y1; y <= y2; ++y)
        for (int c = 0; c < ch; ++c) {
            auto* row = static_cast<uint8_t*>(b.Scanline(y));
            std::vector<uint8_t> line;
            for (int x = x1; x <= x2; ++x)
                line.push_back(row[x * ch + c]);
            line = ReferenceLine(g, line);
            for (int x = x1; x <= x2; ++x)
                row[x * ch + c] = line[static_cast<size_t>(x - x1)];
        }
    for (int x = x1; x <= x2; ++x)
        for (int c = 0; c < ch; ++c) {
            std::vector<uint8_t> line;
            for (int y = y1; y <= y2; ++y)
                line.push_back(static_cast<uint8_t*>(b.Scanline(y))[x * ch + c]);
            line = ReferenceLine(g, line);
            for (int y = y1; y <= y2; ++y)
                static_cast<uint8_t*>(b.Scanline(y))[x * ch + c] = line[static_cast<size_t>(y - y1)];
        }
}

}  // namespace

TEST(GaussianKernel, ReachAndWeightsFollowTheRadius)
{
    struct Case {
        double radius;
        int reach;
    } cases[] = {{0.1, 1}, {1, 4}, {2, 9}, {10, 41}, {200, 100}};
    for (const auto& c : cases) {
        TIEGaussWeights g;
        IEGaussWeightsInit(g, c.radius);
        EXPECT_EQ(g.radius, c.reach) << c.radius;
        int64_t sum = 0;
        for (int i = 0; i < 201; ++i)
            sum += g.weights[i];
        // Each of the 201 weights may be off by half a unit through rounding, about 100 in total.
        // Summing the whole table would also reveal leftover values beyond the reach.
        EXPECT_NEAR(sum, 65536, 101) << c.radius;
    }
    TIEGaussWeights g;
    IEGaussWeightsInit(g, 1);
    // At offset 4 and radius 1 the weight is exp(-8) / sqrt(2 pi) * 65536, about 8.8, stored as 9
    // on both sides.
    EXPECT_EQ(g.weights[104], 9);
    EXPECT_EQ(g.weights[96], 9);
    // At this radius the neighbours' weights round to 0 and the centre holds all 65536, though the
    // reach stays 1.
    IEGaussWeightsInit(g, 0.1);
    EXPECT_EQ(g.weights[101], 0);
    EXPECT_EQ(g.weights[100], 65536);
}

TEST(GaussianBlur, MatchesTheLiteralTwoPassFilter)
{
    // Radius 10 already reaches 41 samples, so at radius 12 the kernel passes both ends of a 41 or
    // 29 sample line at once and both end sums are used.
    for (TIEPixelFormat f : {ie24BGR, ie8gray})
        for (double radius : {0.7, 3.0, 12.0}) {
            auto b = Pattern(41, 29, f, 7);
            auto ref = Copy(*b);
            IEGaussianBlur(b.get(), radius);
            ReferenceBlur(*ref, 0, 0, 40, 28, radius);
            EXPECT_EQ(Bytes(*b), Bytes(*ref)) << "format " << int(f) << " radius " << radius;
        }
}

TEST(GaussianBlur, ThreadedSingleThreadedAndProgressRunsGiveTheSameBytes)
{
    struct Case {
        int w, h;
        TIEPixelFormat f;
    } cases[] = {{10, 10, ie24BGR}, {9, 100, ie24BGR}, {1237, 311, ie24BGR}, {523, 77, ie8gray}, {600, 1100, ie8gray}};
    for (const auto& c : cases) {
        auto one = Pattern(c.w, c.h, c.f, 3);
        auto many = Copy(*one);
        auto withProgress = Copy(*one);
        {
            // Each count object has its own block and is destroyed before the next one is made.
            TCPUCount cpu(1);
            IEGaussianBlur(one.get(), 2.5);
        }
        {
            TCPUCount cpu(5);
            IEGaussianBlur(many.get(), 2.5);
            // Starting at -1 lets a first report of 0 pass; values may repeat but must neither
            // fall nor exceed 100.
            int last = -1;
            bool monotone = true;
            IEGaussianBlur(withProgress.get(), 2.5, [&](void*, int32_t p) {
                monotone = monotone && p >= last && p <= 100;
                last = p;
            });
            EXPECT_TRUE(monotone);
        }
        EXPECT_EQ(Bytes(*one), Bytes(*many)) << c.w << "x" << c.h;
        EXPECT_EQ(Bytes(*one), Bytes(*withProgress)) << c.w << "x" << c.h;
    }
}

TEST(GaussianBlur, UniformStaysUniformAndOtherFormatsOrRadiiChangeNothing)
{
    auto flat = std::make_unique<TIEBitmap>(33, 17, ie24BGR);
    flat->Fill(0x336699);
    const auto before = Bytes(*flat);
    // A weight sum off by 101 would shift a level by at most 101 / 65536 * 255, about 0.4, which
    // rounding takes back. A drift of one level fails here.
    IEGaussianBlur(flat.get(), 5);
    EXPECT_EQ(Bytes(*flat), before);

    for (TIEPixelFormat f : {ie16gray, ie8pal}) {
        auto b = std::make_unique<TIEBitmap>(20, 20, f);
        // Every row gets a different value, up to 19 * 9 = 171, so a blur down the columns would
        // show.
        for (int y = 0; y < 20; ++y)
            std::memset(b->Scanline(y), y * 9, static_cast<size_t>(b->RowLen()));
        std::vector<uint8_t> raw;
        for (int y = 0; y < 20; ++y)
            raw.insert(raw.end(), static_cast<uint8_t*>(b->Scanline(y)), static_cast<uint8_t*>(b->Scanline(y)) + b->RowLen());
        IEGaussianBlur(b.get(), 3);
        std::vector<uint8_t> after;
        for (int y = 0; y < 20; ++y)
            after.insert(after.end(), static_cast<uint8_t*>(b->Scanline(y)), static_cast<uint8_t*>(b->Scanline(y)) + b->RowLen());
        EXPECT_EQ(raw, after) << int(f);
    }
    auto p = Pattern(12, 12);
    const auto orig = Bytes(*p);
    IEGaussianBlur(p.get(), 0);
    IEGaussianBlur(p.get(), -1);
    IEGaussianBlur(p.get(), 0.1);  // a kernel whose outer weights are 0
    EXPECT_EQ(Bytes(*p), orig);
}

TEST(GaussianBlur, AgreesWithImageMagickAtTheSameSigma)
{
    auto src = Smooth(96, 64);
    for (const char* op : {"-gaussian-blur 0x3", "-blur 0x3"}) {
        // Repeating the edge pixel corresponds to summing the outside weights onto the end sample.
        // In 0x3 the 0 lets ImageMagick choose the kernel size and 3 is the sigma.
        auto theirs = ThroughMagick(*src, std::string("-virtual-pixel edge ") + op);
        if (!theirs)
            GTEST_SKIP() << "ImageMagick missing";
        auto ours = Copy(*src);
        IEGaussianBlur(ours.get(), 3);
        const auto a = Bytes(*ours), b = Bytes(*theirs);
        ASSERT_EQ(a.size(), b.size());
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, std::abs(a[i] - b[i]));
        // Their kernel stops at a smaller reach and rounds in floating point.
        EXPECT_LE(worst, 2) << op;
    }
}

TEST(GaussianBlurRect, TouchesOnlyTheRectangleAndFiltersAtItsEnds)
{
    for (int side : {10, 11, 40}) {
        auto b = Pattern(60, 50, ie8gray, 5);
        auto ref = Copy(*b);
        TCPUCount cpu(4);
        // The ends are inclusive, hence side - 1. The whole image is compared, so a byte changed
        // outside the rectangle fails as well.
        IEGaussianBlurRect8(b.get(), 7, 5, 7 + side - 1, 5 + side - 1, 2);
        ReferenceBlur(*ref, 7, 5, 7 + side - 1, 5 + side - 1, 2);
        EXPECT_EQ(Bytes(*b), Bytes(*ref)) << side;
    }
    auto b = Pattern(30, 30);
    auto ref = Copy(*b);
    IEBlurFast(b.get(), 3, 4, 20, 25, 1.5);
    ReferenceBlur(*ref, 3, 4, 20, 25, 1.5);
    EXPECT_EQ(Bytes(*b), Bytes(*ref));
}

TEST(UnsharpMask, SmallRadiiAreRemappedAndTheThresholdKeepsTheBlur)
{
    auto src = Pattern(40, 30);
    // Amount 0 and an unreachable threshold leave exactly the blur, whose radius 0.3 becomes 0.55.
    auto dst = Copy(*src);
    IEUnsharpMask(src.get(), dst.get(), 0, 0, 39, 29, 0, 0.3, 100000);
    auto blurred = Copy(*src);
    IEBlurFast(blurred.get(), 0, 0, 39, 29, 0.55);
    EXPECT_EQ(Bytes(*dst), Bytes(*blurred));

    auto dst2 = Copy(*src);
    IEUnsharpMask(src.get(), dst2.get(), 0, 0, 39, 29, 1.5, 2, 10);
    auto blur2 = Copy(*src);
    IEBlurFast(blur2.get(), 0, 0, 39, 29, 2);
    const auto s = Bytes(*src), bl = Bytes(*blur2), out = Bytes(*dst2);
    int kept = 0, sharpened = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const int d = s[i] - bl[i];
        // The threshold is held against twice the difference, so 10 sharpens from a difference of
        // 5 upward. Below that the blurred value is stored, not the source.
        if (std::abs(2 * d) >= 10) {
            ++sharpened;
            // nearbyint rounds halves to even by default: 100 + 7.5 gives 108, and so does 101 +
            // 7.5.
            EXPECT_EQ(out[i], std::clamp(static_cast<int>(std::nearbyint(s[i] + 1.5 * d)), 0, 255));
        } else {
            ++kept;
            EXPECT_EQ(out[i], bl[i]);
        }
    }
    // Both branches must have occurred, otherwise the loop would have proved only one of them.
    EXPECT_GT(kept, 0);
    EXPECT_GT(sharpened, 0);
}

TEST(Sharpen, AveragesTheQuadrantsOfTheClippedWindow)
{
    auto src = Pattern(8, 8);
    auto dst = std::make_unique<TIEBitmap>(8, 8, ie24BGR);
    dst->Fill(0);
    IESharpen(src.get(), dst.get(), 0, 0, 7, 7, 30, 4);
    auto px = [](TIEBitmap& b, int x, int y, int c) { return static_cast<uint8_t*>(b.Scanline(y))[x * 3 + c]; };
    const double factor = 30 / 20.0;
    for (int c = 0; c < 3; ++c) {
        // Corner (0, 0): columns 1..2 of rows 1..2, divisor 2 * 2.
        const int avg = (px(*src, 1, 1, c) + px(*src, 2, 1, c) + px(*src, 1, 2, c) + px(*src, 2, 2, c)) / 4;
        const int s = px(*src, 0, 0, c);
        // The fraction is cut toward zero: with s 101 and avg 90 the value is 101 + 16.5 = 117.5,
        // stored as 117.
        EXPECT_EQ(px(*dst, 0, 0, c), std::clamp(static_cast<int>(std::trunc(s + (s - avg) * factor)), 0, 255));
    }
    // One pixel high: every average is 0.
    auto line = Pattern(9, 1);
    auto out = std::make_unique<TIEBitmap>(9, 1, ie24BGR);
    IESharpen(line.get(), out.get(), 0, 0, 8, 0, 10, 4);
    for (int x = 0; x < 9; ++x)
        for (int c = 0; c < 3; ++c) {
            const int s = px(*line, x, 0, c);
            // An average of 0 makes the difference s itself, and 10 / 20 = 0.5 adds half of it:
            // 101 becomes 151, and 200 would be 300 and stops at 255.
            EXPECT_EQ(px(*out, x, 0, c), std::min(255, static_cast<int>(std::trunc(s + s * 0.5))));
        }
}

}  // namespace gaussian_blur_test
