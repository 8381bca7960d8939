/*
 * Tests smooth rotation, area resampling, and blur followed by rotation on images held in a
 * temporary file. The rotation is checked from several sides: canvas size, one pixel recomputed
 * from the formula, alpha and gray pictures, equal bytes for different thread counts, and an
 * outside reference that is skipped when absent. Because the rotation replaces its argument, tests
 * that need the source afterwards take a copy first.
 */
#include "processing/core/IEQualityRotate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/IEResample.h"
#include "processing/core/IEGaussianBlur.h"
#include "kernel_test_support.h"

namespace quality_rotate_test {

using namespace kerneltest;

namespace {

uint8_t* Px(TIEBitmap& b, int x, int y) { return static_cast<uint8_t*>(b.Scanline(y)) + x * 3; }

}  // namespace

TEST(QualityRotate, SizeIsPaddedRotatedAndTrimmed)
{
    // The expected sizes come from padding the picture by 3 pixels on each side, rotating, and
    // trimming 3 again. For 100 x 50 at 30 degrees the padded spans are 105 and 55: 105 cos + 55
    // sin = 118.4, rounded to 118, minus 6 gives 112; the height is 105 sin + 55 cos = 100.1, so
    // 94.
    struct Case {
        int w, h;
        double angle;
        int ow, oh;
    } cases[] = {{100, 50, 30, 112, 94}, {100, 50, -30, 112, 94}, {100, 50, 90, 49, 99}, {40, 40, 45, 58, 58}};
    for (uint8_t mode : {1, 2})
        for (const auto& c : cases) {
            auto b = Pattern(c.w, c.h);
            IERotateQuality24(b.get(), 0, mode, c.angle);
            EXPECT_EQ(b->Width(), c.ow) << c.angle;
            EXPECT_EQ(b->Height(), c.oh) << c.angle;
        }
}

TEST(QualityRotate, CornersTakeTheBackgroundAndSamplesFollowTheFormulas)
{
    auto b = Pattern(30, 20);
    auto src = Copy(*b);
    IERotateQuality24(b.get(), 0x00FF8000, 1, 20);  // TColor: red 0, green 0x80, blue 0xFF
    const uint8_t* corner = Px(*b, 0, 0);
    EXPECT_EQ(corner[0], 0xFF);
    EXPECT_EQ(corner[1], 0x80);
    EXPECT_EQ(corner[2], 0x00);

    // The centre pixel written out by hand from the bilinear formula.
    const int w2 = 36, h2 = 26;
    // w2 and h2 are the 30 x 20 source plus the padding of 3 on each side. At 20 degrees nw is 41
    // and nh is 35 before trimming.
    const double a = 20 * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const int nw = static_cast<int>(std::nearbyint(std::fabs(c * (w2 - 1)) + std::fabs(s * (h2 - 1))));
    const int nh = static_cast<int>(std::nearbyint(std::fabs(s * (w2 - 1)) + std::fabs(c * (h2 - 1))));
    ASSERT_EQ(b->Width(), nw - 6);
    const int x = nw / 2, y = nh / 2;
    // Maps the destination pixel back into the padded source, turning about both centres. Here x =
    // 20 and y = 17 are exactly the destination centre, so both offsets vanish and sx = 17.5, sy =
    // 12.5.
    const double sx = (x - (nw - 1) / 2.0) * c - (y - (nh - 1) / 2.0) * s + (w2 - 1) / 2.0;
    const double sy = (x - (nw - 1) / 2.0) * s + (y - (nh - 1) / 2.0) * c + (h2 - 1) / 2.0;
    // Taking 3 off returns to unpadded coordinates, giving pixel (14, 9) with fractions 0.5 and
    // 0.5, so the expected value is the mean of four neighbours, cut to an integer.
    const int x0 = static_cast<int>(sx) - 3, y0 = static_cast<int>(sy) - 3;
    const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
    for (int k = 0; k < 3; ++k) {
        const double top = Px(*src, x0, y0)[k] + (Px(*src, x0 + 1, y0)[k] - Px(*src, x0, y0)[k]) * fx;
        const double bottom = Px(*src, x0, y0 + 1)[k] + (Px(*src, x0 + 1, y0 + 1)[k] - Px(*src, x0, y0 + 1)[k]) * fx;
        EXPECT_EQ(Px(*b, x - 3, y - 3)[k], static_cast<int>(top + (bottom - top) * fy)) << k;
    }
}

TEST(QualityRotate, AlphaTurnsWithThePictureAndItsCornersAreTransparent)
{
    auto b = Smooth(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            b->SetAlpha(x, y, 255);
    IERotateQuality24(b.get(), 0, 2, 15);
    ASSERT_TRUE(b->HasAlphaChannel());
    EXPECT_EQ(b->GetAlphaChannel()->Width(), b->Width());
    // The source was opaque everywhere, so 0 here can only come from area the rotation added.
    EXPECT_EQ(b->GetAlpha(0, 0), 0);
    EXPECT_EQ(b->GetAlpha(b->Width() / 2, b->Height() / 2), 255);

    auto gray = std::make_unique<TIEBitmap>(20, 20, ie8gray);
    gray->Fill(200);
    IERotateQuality8(gray.get(), 7, 2, 33);
    EXPECT_EQ(gray->PixelFormat(), ie8gray);
    EXPECT_EQ(gray->GetPixel8(0, 0), 7);
    EXPECT_EQ(gray->GetPixel8(gray->Width() / 2, gray->Height() / 2), 200);
}

TEST(QualityRotate, ThreadedAndSingleThreadedGiveTheSameBytes)
{
    for (uint8_t mode : {1, 2}) {
        auto one = Pattern(310, 170);
        auto many = Copy(*one);
        {
            // Each TCPUCount ends with its block, so the two objects never overlap.
            TCPUCount cpu(1);
            IERotateQuality24(one.get(), 0x123456, mode, 7);
        }
        {
            TCPUCount cpu(4);
            IERotateQuality24(many.get(), 0x123456, mode, 7);
        }
        EXPECT_EQ(Bytes(*one), Bytes(*many)) << int(mode);
    }
}

TEST(QualityRotate, AgreesWithImageMagickInsideThePicture)
{
    // ImageMagick turns clockwise for positive angles; its canvas differs, so centres are aligned
    // and only pixels well inside the rotated picture are compared.
    auto src = Smooth(120, 90);
    // The opposite sign makes both turns counter-clockwise.
    auto theirs = ThroughMagick(*src, "-interpolate bilinear -background black -rotate -7");
    if (!theirs)
        GTEST_SKIP() << "ImageMagick missing";
    auto ours = Copy(*src);
    IERotateQuality24(ours.get(), 0, 1, 7);
    // Half the canvas difference shifts our coordinates onto theirs.
    const double ox = (theirs->Width() - ours->Width()) / 2.0, oy = (theirs->Height() - ours->Height()) / 2.0;
    long total = 0, n = 0;
    int worst = 0;
    for (int y = 20; y < ours->Height() - 20; ++y)
        for (int x = 20; x < ours->Width() - 20; ++x) {
            const int tx = static_cast<int>(std::lround(x + ox)), ty = static_cast<int>(std::lround(y + oy));
            for (int k = 0; k < 3; ++k) {
                const int d = std::abs(Px(*ours, x, y)[k] - Px(*theirs, tx, ty)[k]);
                worst = std::max(worst, d);
                total += d;
                ++n;
            }
        }
    // The disc's edge is a step of 180 levels: half a pixel of different placement shows there.
    EXPECT_LT(double(total) / n, 3.0);
}

// The area resample engine of the imaging core is this Part's bilinear and bicubic resample.
TEST(AreaResample, EqualSizesHalvingAndDoublingFollowTheSpans)
{
    auto src = Pattern(8, 6);
    for (int mode : {0, 1}) {
        auto same = std::make_unique<TIEBitmap>(8, 6, ie24BGR);
        IEResampleBilinearBicubic(src.get(), same.get(), mode, nullptr, {});
        EXPECT_EQ(Bytes(*same), Bytes(*src));
        auto half = std::make_unique<TIEBitmap>(4, 3, ie24BGR);
        IEResampleBilinearBicubic(src.get(), half.get(), mode, nullptr, {});
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int k = 0; k < 3; ++k) {
                    // Halving covers exactly 2 x 2 source pixels; the sum of the four is divided
                    // once, so truncation happens only at the end.
                    const int sum = Px(*src, 2 * x, 2 * y)[k] + Px(*src, 2 * x + 1, 2 * y)[k] +
                                    Px(*src, 2 * x, 2 * y + 1)[k] + Px(*src, 2 * x + 1, 2 * y + 1)[k];
                    EXPECT_EQ(Px(*half, x, y)[k], sum / 4) << x << "," << y;
                }
    }
    auto row = std::make_unique<TIEBitmap>(2, 1, ie24BGR);
    std::memcpy(Px(*row, 0, 0), "\x10\x20\x30\x50\x70\x90", 6);
    auto wide = std::make_unique<TIEBitmap>(4, 1, ie24BGR);
    IEResampleBilinearBicubic(row.get(), wide.get(), 0, nullptr, {});
    for (int k = 0; k < 3; ++k) {
        // For the first channel 0x10 and 0x50 give 0x30 in pixel 0, then plain 0x50 in pixels 1
        // and 3.
        const int p0 = Px(*row, 0, 0)[k], p1 = Px(*row, 1, 0)[k];
        EXPECT_EQ(Px(*wide, 0, 0)[k], (p0 + p1) / 2);
        EXPECT_EQ(Px(*wide, 1, 0)[k], p1);
        EXPECT_EQ(Px(*wide, 3, 0)[k], p1);
    }
}

// Images kept in a temporary file map one row at a time; the kernels must not hold row addresses.
TEST(TempFileImages, BlurAndRotationGiveTheSameBytesAsInMemory)
{
    auto inMemory = Pattern(130, 90);
    auto inFile = std::make_unique<TIEBitmap>();
    // Threshold and location are set before Allocate so that they apply to the new storage; the
    // Location check below confirms the image did end up in a file.
    inFile->SetSizeThreshold(0);
    inFile->SetLocation(ieTempFile);
    ASSERT_TRUE(inFile->Allocate(130, 90, ie24BGR));
    for (int y = 0; y < 90; ++y) {
        std::vector<uint8_t> row(static_cast<uint8_t*>(inMemory->Scanline(y)),
                                 static_cast<uint8_t*>(inMemory->Scanline(y)) + 130 * 3);
        std::memcpy(inFile->Scanline(y), row.data(), row.size());
    }
    ASSERT_EQ(inFile->Location(), ieTempFile);
    TCPUCount cpu(4);
    // Both images go through the same two steps in the same order. The blurred pixels feed the
    // rotation, so a difference in either kernel can reach the final comparison.
    IEGaussianBlur(inMemory.get(), 2);
    IEGaussianBlur(inFile.get(), 2);
    IERotateQuality24(inMemory.get(), 0xFFFFFF, 2, 11);
    IERotateQuality24(inFile.get(), 0xFFFFFF, 2, 11);
    ASSERT_EQ(inFile->Width(), inMemory->Width());
    std::vector<uint8_t> a, b;
    for (int y = 0; y < inMemory->Height(); ++y) {
        const auto* p = static_cast<uint8_t*>(inMemory->Scanline(y));
        // Only width * 3 bytes of each row are gathered, leaving out row padding, whose content
        // says nothing about the kernels.
        a.insert(a.end(), p, p + inMemory->Width() * 3);
        const auto* q = static_cast<uint8_t*>(inFile->Scanline(y));
        b.insert(b.end(), q, q + inFile->Width() * 3);
    }
    EXPECT_EQ(a, b);
}

}  // namespace quality_rotate_test
