// The small shared helpers: row lengths, bit masks, powers, angles, folders, the
// memory query and the alpha helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "imaging/AlphaChecks.h"
#include "imaging/BitsAndRows.h"
#include "imaging/CoreServices.h"
#include "imaging/NumberHelpers.h"
#include "imaging/SystemQueries.h"
#include "imaging/TIEBitmap.h"
#include "imaging/ViewScrollParams.h"

namespace helpers_test {

namespace fs = std::filesystem;

// Each expected length is width times bits, rounded up to the alignment in bits, then given in
// bytes. For example, 13 x 48 = 624 bits is 78 bytes, and a 32-bit alignment makes it 80. A width
// of zero or below gives 0.
TEST(Helpers, RowLengths)
{
    struct Case {
        int64_t width;
        int32_t bits, align;
        int64_t expected;
    };
    const Case cases[] = {
        {3, 1, 32, 4}, {3, 24, 8, 9}, {10, 1, 8, 2}, {1, 24, 32, 4}, {13, 48, 32, 80}, {0, 24, 32, 0},
        {INT32_MAX, 48, 32, 12884901884LL},  // does not wrap around 32 bits
        {-1, 8, 32, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IEBitmapRowLen(c.width, c.bits, c.align), c.expected) << c.width << " " << c.bits << " " << c.align;
    // The count is of bits in use, so the 15-bit format gives 15 and not its 16-bit storage size.
    // The row length uses 32-bit alignment: 3 pixels of 4 bits are 12 bits, which take 4 bytes.
    EXPECT_EQ(IETPixelFormatBitCount(pf15bit), 15);
    EXPECT_EQ(IETPixelFormatBitCount(pfDevice), 0);
    EXPECT_EQ(IETPixelFormatRowLen(3, pf4bit), 4);
}

TEST(Helpers, BitsAndBytes)
{
    struct Case {
        uint32_t mask;
        int32_t count, shift;
    };
    // The count is not a plain count of set bits: 17 has two and gives 1. In these cases the shift
    // is the smallest n for which 2^n reaches the mask, so 16 gives 4 but 17 gives 5, and an empty
    // mask gives -1.
    const Case cases[] = {{0, 0, -1}, {0x00FF0000, 8, 24}, {0x00010000, 1, 16}, {16, 1, 4}, {17, 1, 5}, {255, 8, 8}, {0xF800, 5, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(IEMaskBitCount(c.mask), c.count) << std::hex << c.mask;
        EXPECT_EQ(IEMaskBitShift(c.mask), c.shift) << std::hex << c.mask;
    }
    uint8_t b = 0x01;
    IEReverseByteBits(b);
    EXPECT_EQ(b, 0x80);
    // 0x35 is 00110101, which mirrored is 10101100, or 0xAC. An asymmetric value like this shows
    // up a swap of nibbles alone.
    b = 0x35;
    IEReverseByteBits(b);
    EXPECT_EQ(b, 0xAC);
    uint32_t d = 0x00000003;
    IEReverseDWordBits(d);
    EXPECT_EQ(d, 0xC0000000u);
    EXPECT_EQ(IESwapWord(0x1234), 0x3412);
    EXPECT_EQ(IESwapDWord(0x12345678), 0x78563412u);
}

TEST(Helpers, PowersAndAngles)
{
    EXPECT_DOUBLE_EQ(IEIntPower(2, 10), 1024);
    EXPECT_DOUBLE_EQ(IEIntPower(2, -2), 0.25);
    EXPECT_DOUBLE_EQ(IEIntPower(5, 0), 1);
    // INT32_MIN has no positive counterpart in 32 bits, so a power routine that simply negates a
    // negative exponent would overflow here.
    EXPECT_DOUBLE_EQ(IEIntPower(1, INT32_MIN), 1);
    for (auto power : {IEPower, IEFastPower}) {
        EXPECT_DOUBLE_EQ(power(3, 0), 1);
        EXPECT_DOUBLE_EQ(power(0, 2.5), 0);
        EXPECT_DOUBLE_EQ(power(2, 3), 8);
        EXPECT_DOUBLE_EQ(power(2, -1), 0.5);
        EXPECT_NEAR(power(2, 0.5), std::sqrt(2.0), 1e-12);
    }
    EXPECT_DOUBLE_EQ(IEFastPower(0, 0), 1);
    // At both ends of its range the function gives 0, not plus or minus pi/2 as std::asin does.
    // Callers must not expect the usual value there.
    EXPECT_DOUBLE_EQ(IEArcSin(1), 0);
    EXPECT_DOUBLE_EQ(IEArcSin(-1), 0);
    EXPECT_NEAR(IEArcSin(0.5), M_PI / 6, 1e-12);
    EXPECT_NEAR(IEArcTan2(-1, -1), -3 * M_PI / 4, 1e-12);
    EXPECT_DOUBLE_EQ(IEAngleBetween(0, 0, 0, 0, 5, 5), 0);  // zero-length vector
    EXPECT_NEAR(IEAngleBetween(0, 0, 10, 0, 20, 0), 0, 1e-12);  // straight on: dot 1 counts as 1
    // The angle is the change of direction at the middle point: (10,0) followed by (10,10) turns
    // by 45 degrees.
    EXPECT_NEAR(IEAngleBetweenF(0, 0, 10, 0, 20, 10), M_PI / 4, 1e-6);
}

TEST(Helpers, FitSize)
{
    int32_t w = -1, h = -1;
    // The tighter ratio wins: 595/600 against 842/400. The height is then 400 x 595/600 = 396.67,
    // cut to 396 and not rounded.
    IEFitSize(600, 400, 595, 842, w, h);
    EXPECT_EQ(w, 595);
    EXPECT_EQ(h, 396);
    w = h = -1;
    // An empty source leaves both outputs as they were, which the -1 start values make visible.
    IEFitSize(0, 400, 595, 842, w, h);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    IEFitSize(1000, 1, 10, 10, w, h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 1) << "never below 1";
}

TEST(Helpers, ForceDirectories)
{
    char pattern[] = "/tmp/plinder-dirs-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    IEForceDirectories(root + "/a/b/c/");
    EXPECT_TRUE(IEDirectoryExists(root + "/a/b/c"));
    EXPECT_FALSE(IEDirectoryExists(root + "/a/b/c/d"));
    IEForceDirectories("ab");  // too short: left alone
    EXPECT_FALSE(IEDirectoryExists("ab"));
    EXPECT_THROW(IEForceDirectories(""), EPlinderError);
    fs::remove_all(root);
}

TEST(Helpers, MemorySizeIsCappedAndCached)
{
    // The total is cached for the process, so an earlier caller's value has to be dropped before
    // the first query.
    IEResetMemorySizeCache();
    const int64_t total = IEGetMemorySize(false);
    EXPECT_GT(total, 0);
    EXPECT_LE(total, 4000000000LL);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(IEGetMemorySize(false), total);
    const int64_t available = IEGetMemorySize(true);
    EXPECT_GT(available, 0);
}

TEST(Helpers, GuidText)
{
    // The numeric fields print as lower-case hex padded with zeros, so 0x0004 gives 0004. The
    // eight trailing bytes follow in array order, split two and six.
    TGUID g{0x0AF8E5B1, 0xC2D3, 0x0004, {0xAB, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xEF}};
    EXPECT_EQ(IEGUIDToString(g), "{0af8e5b1-c2d3-0004-abcd-0123456789ef}");
}

TEST(Helpers, AlphaTransparencyLooksAtEveryThirdRow)
{
    EXPECT_FALSE(IEAlphaHasTransparency(nullptr));
    // Five rows mean that rows 0 and 3 are the ones examined.
    TIEBitmap bmp(4, 5, ie24BGR);
    EXPECT_FALSE(IEAlphaHasTransparency(&bmp));
    TIEBitmap* alpha = bmp.GetAlphaChannel();
    EXPECT_FALSE(IEAlphaHasTransparency(&bmp));
    static_cast<uint8_t*>(alpha->Scanline(1))[0] = 0;  // row 1 is not looked at
    EXPECT_FALSE(IEAlphaHasTransparency(&bmp));
    // Any value below 255 counts as transparent, so 254 in a sampled row is enough.
    static_cast<uint8_t*>(alpha->Scanline(3))[3] = 254;
    EXPECT_TRUE(IEAlphaHasTransparency(&bmp));
    TIEBitmap gray(4, 5, ie8gray);
    static_cast<uint8_t*>(gray.GetAlphaChannel()->Scanline(0))[0] = 0;
    EXPECT_FALSE(IEAlphaHasTransparency(&gray)) << "24-bit images only";
}

TEST(Helpers, FlattenAlphaOnColor)
{
    TIEBitmap bmp(2, 2, ie24BGR);
    for (int32_t r = 0; r < 2; ++r) {
        auto* p = static_cast<uint8_t*>(bmp.Scanline(r));
        for (int i = 0; i < 6; ++i)
            p[i] = 200;
    }
    TIEBitmap* alpha = bmp.GetAlphaChannel();
    static_cast<uint8_t*>(alpha->Scanline(0))[0] = 128;
    static_cast<uint8_t*>(alpha->Scanline(0))[1] = 0;
    // Row 1 gets the same half alpha as row 0, so only the row count can keep its pixels at 200.
    static_cast<uint8_t*>(alpha->Scanline(1))[0] = 128;
    // Colour: red 100, green 0, blue 255 (red in the low byte); only the first row.
    IEFlattenAlphaOnColor(&bmp, 100 | (0 << 8) | (255u << 16), 1);
    // The whole alpha channel is dropped, although only one of the two rows was blended.
    EXPECT_FALSE(bmp.HasAlphaChannel());
    const auto* row0 = static_cast<const uint8_t*>(bmp.Scanline(0));
    // Bytes lie in blue, green, red order, so this one blends towards 255. Integer division cuts
    // -27.5 to -27, and the extra -1 makes it the floor, giving 227.
    EXPECT_EQ(row0[0], 255 + (200 - 255) * 128 / 256 - 1);  // floor of -27.5 is -28
    EXPECT_EQ(row0[1], 0 + 200 * 128 / 256);
    EXPECT_EQ(row0[2], 100 + 100 * 128 / 256);
    EXPECT_EQ(row0[3], 255);  // alpha 0: the colour
    EXPECT_EQ(row0[5], 100);
    EXPECT_EQ(static_cast<const uint8_t*>(bmp.Scanline(1))[0], 200) << "rows past the count stay";
}

TEST(Settings, StartValues)
{
    EXPECT_EQ(IEScreenPPI, 96);
    EXPECT_EQ(IEDialogMonitor, -1);
    EXPECT_EQ(IEMemoryThreshold, -1);
    EXPECT_TRUE(IEAllowTempFileFallback);
    EXPECT_TRUE(IEChunkedAllocation);
    EXPECT_FALSE(IEJpegTurboAvailable);
    EXPECT_TRUE(IETempFolder.empty());
    EXPECT_EQ(IECenterWindowHook, nullptr);
    TIEScrollBarParams bar;
    EXPECT_EQ(bar.LineIncrement, -1);
    EXPECT_TRUE(bar.TrackThumb);
    TIEMouseWheelParams wheel;
    EXPECT_EQ(wheel.WheelAction, 2);
    EXPECT_EQ(wheel.StepAmount, 8);
}

}  // namespace helpers_test
