/*
 * Tests the ways into rotation and flipping, from exact quarter turns to free angles on 1-bit,
 * gray and palette pictures, and the nearest and alpha-aware resamplers. Exact turns are compared
 * with ImageMagick or with index formulas. Free angles are checked by canvas size or by the pixel
 * values they may produce, such as background in a corner and picture in the centre. Rotations and
 * flips change their bitmap in place, while the 8-bit turns and the resamplers write to a separate
 * target.
 */
#include <gtest/gtest.h>

#include "imaging/IEBitRoutines.h"
#include "imaging/IEGeometry.h"
#include "imaging/IEResample.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/TIEIOProgress.h"
#include "kernel_test_support.h"

namespace rotation_entry_points_test {

using namespace kerneltest;

TEST(RotationEntryPoints, MultiplesOfNinety)
{
    struct Case {
        double angle;
        // 89.9999 must count as a free angle, so any tolerance has to be below 0.0001 degrees.
        bool multiple;
    } cases[] = {{180, true}, {180.5, false}, {-90, true}, {0, true}, {45, false}, {360, true}, {89.9999, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IEIsMultipleOf90(c.angle), c.multiple) << c.angle;
}

TEST(RotationEntryPoints, QuarterTurnsFlipsAndHalfTurnMatchImageMagick)
{
    auto src = Pattern(23, 11);
    // Positive angles turn counter-clockwise here and clockwise in ImageMagick, hence the opposite
    // signs; 270 must equal -90. The unequal sides make a missing swap of width and height
    // visible.
    struct Case {
        const char* ops;
        int kind;  // 0 rotate by angle, 1 flip direction
        double value;
    } cases[] = {{"-rotate -90", 0, 90}, {"-rotate 90", 0, -90}, {"-rotate 90", 0, 270}, {"-rotate 180", 0, 180},
                 {"-flop", 1, 0}, {"-flip", 1, 1}};
    for (const auto& c : cases) {
        auto theirs = ThroughMagick(*src, c.ops);
        if (!theirs)
            GTEST_SKIP() << "ImageMagick missing";
        auto ours = Copy(*src);
        if (c.kind == 0)
            IERotateBitmap(ours.get(), true, {}, nullptr, 0x0000FF, c.value);
        else
            IEFlipBitmap(ours.get(), static_cast<int32_t>(c.value));
        ASSERT_EQ(ours->Width(), theirs->Width()) << c.ops;
        EXPECT_EQ(Bytes(*ours), Bytes(*theirs)) << c.ops;
    }
}

TEST(RotationEntryPoints, TurnsOfOneBytePerPixelAndTheirFormats)
{
    auto gray = Pattern(5, 3, ie8gray);
    TIEBitmap ccw, cw, refused;
    IETurn8CounterClockwise(gray.get(), &ccw);
    IETurn8Clockwise(gray.get(), &cw);
    ASSERT_EQ(ccw.Width(), 3);
    ASSERT_EQ(ccw.Height(), 5);
    for (int d = 0; d < 5; ++d)
        for (int i = 0; i < 3; ++i) {
            // Counter-clockwise, column d becomes row 4 - d, so the top right pixel (4, 0) lands
            // at (0, 0). Clockwise, column d becomes row d read from the bottom, so (0, 2) lands
            // at (0, 0).
            EXPECT_EQ(ccw.GetPixel8(i, 5 - 1 - d), gray->GetPixel8(d, i));
            EXPECT_EQ(cw.GetPixel8(i, d), gray->GetPixel8(d, 3 - 1 - i));
        }
    IETurn24Clockwise(gray.get(), &refused);
    EXPECT_TRUE(refused.IsEmpty());
}

TEST(RotationEntryPoints, OneBitNearestRotationFillsCornersByTheBackground)
{
    for (bool white : {true, false}) {
        auto b = std::make_unique<TIEBitmap>(40, 30, ie1bit);
        for (int y = 0; y < 30; ++y)
            std::memset(b->Scanline(y), 0, static_cast<size_t>(b->RowLen()));
        TIEIOProgress progress;
        int last = -1;
        progress.fOnProgress = [&](void*, int32_t p) { last = p; };
        // The width works out as 34.64 + 14.997 = 49.637, cut to 49. The sine of 30 degrees falls
        // just short of 0.5 in double precision, which is why four truncated decimals give 0.4999.
        IERotate1bit(b.get(), white, &progress, 30);
        // Width and height: trunc(|W cs| + |H sn|) with four truncated decimals.
        EXPECT_EQ(b->Width(), static_cast<int>(40 * 0.866 + 30 * 0.4999));
        EXPECT_EQ(IEGetBit(static_cast<uint8_t*>(b->Scanline(0)), 0) != 0, white);
        EXPECT_FALSE(IEGetBit(static_cast<uint8_t*>(b->Scanline(b->Height() / 2)), b->Width() / 2));
        EXPECT_EQ(last, 100);
    }
    auto gray = std::make_unique<TIEBitmap>(20, 20, ie8gray);
    gray->Fill(9);
    IERotate8bitNearest(gray.get(), 200, 45);
    EXPECT_EQ(gray->GetPixel8(0, 0), 200);
    EXPECT_EQ(gray->GetPixel8(gray->Width() / 2, gray->Height() / 2), 9);
}

TEST(RotationEntryPoints, PalettedShearNeverBlendsIndices)
{
    auto pal = std::make_unique<TIEBitmap>(30, 20, ie8pal);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            pal->SetPixel8(x, y, static_cast<uint8_t>((x / 5 + y / 5) % 2 ? 10 : 200));
    IERotateBitmap8(pal.get(), true, 77, {}, nullptr, 20);
    EXPECT_EQ(pal->PixelFormat(), ie8pal);
    for (int y = 0; y < pal->Height(); ++y)
        for (int x = 0; x < pal->Width(); ++x) {
            // Indices are not intensities: averaging 10 and 200 would give 105, an unrelated
            // palette entry. Only the two source indices and the background 77 may appear.
            const int v = pal->GetPixel8(x, y);
            EXPECT_TRUE(v == 10 || v == 200 || v == 77) << v;
        }
}

TEST(NearestResample, TakesTruncatedSourcePositionsAndAlphaTurnsTransparentColourGray)
{
    auto src = Pattern(4, 4);
    auto dst = std::make_unique<TIEBitmap>(2, 2, ie24BGR);
    IEResampleNearest(src.get(), dst.get());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(0, std::memcmp(static_cast<uint8_t*>(dst->Scanline(y)) + x * 3,
                                     static_cast<uint8_t*>(src->Scanline(2 * y)) + 2 * x * 3, 3));

    auto a = std::make_unique<TIEBitmap>(8, 8, ie24BGR);
    a->Fill(0x0000FF);  // red, hidden under alpha 0 on the left half
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            a->SetAlpha(x, y, x < 4 ? 0 : 255);
    auto out = std::make_unique<TIEBitmap>(4, 4, ie24BGR);
    IEResampleWithAlpha(a.get(), out.get(), rfBilinear);
    // Pixel 0 of row 1 lies inside the transparent half, so the hidden red must have become 128 in
    // all three channels.
    const uint8_t* p = static_cast<uint8_t*>(out->Scanline(1));
    EXPECT_EQ(p[0], 128);
    EXPECT_EQ(p[1], 128);
    EXPECT_EQ(p[2], 128);
    ASSERT_TRUE(out->HasAlphaChannel());
    EXPECT_EQ(out->GetAlpha(0, 1), 0);
    EXPECT_EQ(out->GetAlpha(3, 1), 255);
}

}  // namespace rotation_entry_points_test
