/*
 * Checks the colour routines against hand-computed pixels, against formulas repeated in the tests,
 * against themselves on another thread count, and against ImageMagick. Images are solid or seeded
 * noise, and Px and Bytes read the results back. The rectangle kernels, the histogram and the
 * colour count exclude the right and bottom ends, whereas IEApplyColorAdjust includes them.
 * IEGlobalCPUCount is shared by the whole process, so the test that changes it puts it back.
 */
#include "processing/core/ColorOperations.h"

#include "imaging/HslColor.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIEThreadPool.h"
#include "support/files.h"
#include "support/pixels.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace color_operations_test {

namespace {

// Colours are listed as blue, green, red, so TRGB{50, 100, 200} has red 200.
std::unique_ptr<TIEBitmap> Solid24(int w, int h, TRGB c)
{
    auto b = TIEBitmap::CreateSized(w, h, ie24BGR);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            static_cast<TRGB*>(b->Scanline(y))[x] = c;
    return b;
}

// The same size, format and seed give the same bytes, so tests call this twice to get an image and
// its untouched twin. For ie8pal only the indices are random; the palette stays as CreateSized
// left it.
std::unique_ptr<TIEBitmap> Noise(int w, int h, TIEPixelFormat f, uint32_t seed = 7)
{
    auto b = TIEBitmap::CreateSized(w, h, f);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y));
        if (f == ie32f) {
            // For a multiple of 1/1024 below 1, 1 - v has no rounding error in a float, so
            // negating twice gives back identical bytes. Random bytes could also form NaNs.
            for (int x = 0; x < w; ++x)
                reinterpret_cast<float*>(p)[x] = float(rng() % 1024) / 1024.0f;  // exact complements
        } else {
            for (int i = 0; i < b->RowLen(); ++i)
                p[i] = uint8_t(rng());
        }
    }
    return b;
}

// Neither format nor position is checked: use it on 24-bit images and inside their bounds only.
TRGB Px(TIEBitmap* b, int x, int y) { return static_cast<TRGB*>(b->Scanline(y))[x]; }

std::vector<uint8_t> Bytes(TIEBitmap* b)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < b->Height(); ++y) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y));
        out.insert(out.end(), p, p + b->RowLen());
    }
    // A palette image can change colour through its palette while the indices stay, so the palette
    // belongs to the comparison.
    if (b->PixelFormat() == ie8pal)
        for (int i = 0; i < 256; ++i) {
            TRGB c;
            b->GetPalette(i, c);
            out.insert(out.end(), {c.r, c.g, c.b});
        }
    return out;
}

// Rows of a 24-bit image as PPM (red first), and back.
std::vector<uint8_t> ToPpm(TIEBitmap* b)
{
    // P6 is the binary form with one byte per channel at maximum 255. A single newline ends the
    // header and the pixel bytes follow at once.
    const std::string head = "P6\n" + std::to_string(b->Width()) + " " + std::to_string(b->Height()) + "\n255\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) {
            const TRGB c = Px(b, x, y);
            out.insert(out.end(), {c.r, c.g, c.b});
        }
    return out;
}

}  // namespace

TEST(ColorOperations, ContrastFactorAndPivot)
{
    // The factor is 16.16 fixed point, 65536 meaning 1. The negative values fit 1 - sqrt(-v) / 30,
    // which reaches 0 at -900; the positive ones fit 1 + v / 60, so 30 gives 1.5 and 60 gives 2.
    EXPECT_EQ(IEContrastFactor(-900), 0);
    EXPECT_EQ(IEContrastFactor(60), 131072);
    EXPECT_EQ(IEContrastFactor(0), 65536);
    EXPECT_EQ(IEContrastFactor(-100), 43690);  // Trunc((1 - 10/30) * 65536)
    EXPECT_EQ(IEContrastFactor(30), 98304);

    auto b = Solid24(3, 1, TRGB{});
    auto* p = static_cast<TRGB*>(b->Scanline(0));
    p[0] = TRGB{20, 150, 250};  // blue, green, red
    p[1] = TRGB{99, 101, 100};
    p[2] = TRGB{0, 255, 7};
    auto c = Solid24(3, 1, TRGB{});
    // Nine bytes are the three pixels. The copy must be taken before b is changed, as both calls
    // start from the same colours.
    std::memcpy(c->Scanline(0), b->Scanline(0), 9);

    // +60 doubles each distance from the centre, clamped.
    IEContrastRect(b.get(), 60, 100, 100, 100, 0, 0, 3, 1);
    EXPECT_EQ(Px(b.get(), 0, 0), (TRGB{0, 200, 255}));
    EXPECT_EQ(Px(b.get(), 1, 0), (TRGB{98, 102, 100}));
    // -900 collapses every channel onto the centre colour.
    IEContrastRect(c.get(), -900, 10, 20, 30, 0, 0, 3, 1);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(Px(c.get(), x, 0), (TRGB{30, 20, 10}));
    // The scaled distance truncates toward zero: centre 100, v 99, factor 1.5 gives -1.5 -> -1.
    auto d = Solid24(1, 1, TRGB{99, 99, 99});
    // Rounding down would turn -1.5 into -2 and give 98.
    IEContrastRect(d.get(), 30, 100, 100, 100, 0, 0, 1, 1);
    EXPECT_EQ(Px(d.get(), 0, 0), (TRGB{99, 99, 99}));
}

TEST(ColorOperations, GrayUsesWeightsAndStaysInRectangle)
{
    auto b = Solid24(4, 3, TRGB{50, 100, 200});
    // The ends 3 and 2 are exclusive: just pixels 1 and 2 of row 1 change, and the neighbours
    // checked below must keep their colour.
    IEConvertToGrayRect(b.get(), 1, 1, 3, 2);
    // (30 * 200 + 59 * 100 + 11 * 50) div 100 = 124
    EXPECT_EQ(Px(b.get(), 1, 1), (TRGB{124, 124, 124}));
    EXPECT_EQ(Px(b.get(), 2, 1), (TRGB{124, 124, 124}));
    EXPECT_EQ(Px(b.get(), 0, 1), (TRGB{50, 100, 200}));
    EXPECT_EQ(Px(b.get(), 3, 1), (TRGB{50, 100, 200}));
    EXPECT_EQ(Px(b.get(), 1, 0), (TRGB{50, 100, 200}));
    EXPECT_EQ(Px(b.get(), 1, 2), (TRGB{50, 100, 200}));

    // Wide rows take the vector path: every pixel must still follow the formula, the odd
    // pixels at the end of a row included.
    auto wide = Noise(301, 7, ie24BGR, 21);
    auto ref = Noise(301, 7, ie24BGR, 21);
    // Starting at column 2 leaves 299 pixels per row, an odd number, so blocks of an even size
    // cannot cover a row and a remainder is left.
    IEConvertToGrayRect(wide.get(), 2, 0, 301, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 301; ++x) {
            const TRGB c = Px(ref.get(), x, y);
            const uint8_t gv = uint8_t((30 * c.r + 59 * c.g + 11 * c.b) / 100);
            ASSERT_EQ(Px(wide.get(), x, y), x < 2 ? c : (TRGB{gv, gv, gv})) << x << "," << y;
        }

    // Other formats are left alone.
    auto g = Noise(5, 5, ie8gray);
    const auto before = Bytes(g.get());
    IEConvertToGrayRect(g.get(), 0, 0, 5, 5);
    EXPECT_EQ(Bytes(g.get()), before);
}

TEST(ColorOperations, NegativeTwiceRestoresEveryFormat)
{
    for (TIEPixelFormat f : {ie1bit, ie8pal, ie8gray, ie16gray, ie24BGR, ie32f, ieRGB48}) {
        auto b = Noise(37, 11, f);
        const auto before = Bytes(b.get());
        IENegativeRect(b.get(), 0, 0, 37, 11);
        // Without this check a routine that does nothing would pass the comparison after the
        // second call.
        EXPECT_NE(Bytes(b.get()), before) << int(f);
        IENegativeRect(b.get(), 0, 0, 37, 11);
        EXPECT_EQ(Bytes(b.get()), before) << int(f);
    }
    // Values: 24-bit and 16-bit complements, and the 1-bit rectangle only.
    auto c = Solid24(2, 1, TRGB{0, 10, 255});
    IENegativeRect(c.get(), 1, 0, 2, 1);
    EXPECT_EQ(Px(c.get(), 0, 0), (TRGB{0, 10, 255}));
    EXPECT_EQ(Px(c.get(), 1, 0), (TRGB{255, 245, 0}));
    auto one = TIEBitmap::CreateSized(16, 1, ie1bit);
    static_cast<uint8_t*>(one->Scanline(0))[0] = 0;
    static_cast<uint8_t*>(one->Scanline(0))[1] = 0;
    // Bits 3 to 9 are inverted: the low five bits of byte 0 (0x1F) and the top two of byte 1
    // (0xC0).
    IENegativeRect(one.get(), 3, 0, 10, 1);
    EXPECT_EQ(static_cast<uint8_t*>(one->Scanline(0))[0], 0x1F);
    EXPECT_EQ(static_cast<uint8_t*>(one->Scanline(0))[1], 0xC0);
}

TEST(ColorOperations, BandedKernelsGiveTheSameBytesOnOneOrManyThreads)
{
    // The checks below are EXPECTs, which do not leave the function, so the restoring line at the
    // end is reached even after a mismatch.
    const int32_t saved = IEGlobalCPUCount;
    // Each run builds its image anew from the same seed, so the thread count is the only
    // difference. The full 257 rows do not divide evenly among five threads, which gives bands of
    // unequal height.
    auto run = [](int32_t cpus, auto&& op) {
        IEGlobalCPUCount = cpus;
        auto b = Noise(301, 257, ie24BGR, 11);
        op(b.get());
        return Bytes(b.get());
    };
    const auto gray = [](TIEBitmap* b) { IEConvertToGrayRect(b, 3, 5, 290, 250); };
    const auto neg = [](TIEBitmap* b) { IENegativeRect(b, 0, 0, 301, 257); };
    const auto con = [](TIEBitmap* b) { IEContrastRect(b, 45, 120, 80, 60, 1, 1, 300, 256); };
    EXPECT_EQ(run(1, gray), run(5, gray));
    EXPECT_EQ(run(1, neg), run(5, neg));
    EXPECT_EQ(run(1, con), run(5, con));
    IEGlobalCPUCount = saved;
}

TEST(ColorOperations, ProgressFollowsTheRowFormula)
{
    auto b = Noise(4, 5, ie24BGR);
    std::vector<int32_t> seen;
    // One call comes per row, in order. The divisor is half a row less than the four rows, so the
    // last value is 114: a handler must not take 100 as the upper limit.
    IENegativeRect(b.get(), 0, 1, 4, 5, [&](void*, int32_t p) { seen.push_back(p); });
    // Rows 1..4: Trunc(n * (100 / 3.5)).
    EXPECT_EQ(seen, (std::vector<int32_t>{28, 57, 85, 114}));
}

TEST(ColorOperations, AgreesWithImageMagick)
{
    if (!plindertest::HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    plindertest::TTempDir dir("colorops");
    auto src = Noise(64, 48, ie24BGR, 3);
    plindertest::WriteFile(dir.path / "in.ppm", ToPpm(src.get()));
    struct TCase {
        const char* args;
        std::function<void(TIEBitmap*)> op;
        // The largest difference allowed in any channel of any pixel.
        int tolerance;
    };
    const TCase cases[] = {
        // Exact: both complement each byte.
        {"-negate", [](TIEBitmap* b) { IENegativeRect(b, 0, 0, b->Width(), b->Height()); }, 0},
        // The same power law; ImageMagick computes in 16 bits, hence one level.
        {"-gamma 2.2",
         [](TIEBitmap* b) {
             uint8_t t[256];
             IEBuildGammaTable(2.2, t);
             // Gamma treats the three channels alike, so one table serves each byte. Stopping at
             // Width * 3 leaves row padding out.
             for (int y = 0; y < b->Height(); ++y) {
                 auto* p = static_cast<uint8_t*>(b->Scanline(y));
                 for (int i = 0; i < b->Width() * 3; ++i)
                     p[i] = t[p[i]];
             }
         },
         1},
        // Rec. 601 luma with weights 0.299/0.587/0.114 against our 30/59/11 truncated: two levels.
        {"-grayscale Rec601Luma", [](TIEBitmap* b) { IEConvertToGrayRect(b, 0, 0, b->Width(), b->Height()); }, 2},
    };
    for (const auto& c : cases) {
        // Same size and seed as src, so this image equals the one in in.ppm.
        auto ours = Noise(64, 48, ie24BGR, 3);
        c.op(ours.get());
        const auto out = dir.path / "out.ppm";
        plindertest::Run(plindertest::Quote(plindertest::kConvert) + " " + plindertest::Quote(dir.path / "in.ppm") + " " +
                         c.args + " -depth 8 " + plindertest::Quote(out));
        const auto ref = plindertest::ParsePnm(plindertest::ReadText(out));
        ASSERT_EQ(ref.w, 64) << c.args;
        // Grayscale output may come back with one byte per pixel instead of three. 64 * 48 = 3072
        // bytes means one channel, and that value then stands for red, green and blue.
        const bool gray = ref.rgb.size() == size_t(64 * 48);
        int worst = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const TRGB p = Px(ours.get(), x, y);
                const uint8_t* r = gray ? &ref.rgb[size_t(y * 64 + x)] : &ref.rgb[size_t(y * 64 + x) * 3];
                const int rr = r[0], rg = gray ? r[0] : r[1], rb = gray ? r[0] : r[2];
                // The file has red first and TRGB blue first, so the channels are matched by name,
                // not by position.
                worst = std::max({worst, std::abs(rr - p.r), std::abs(rg - p.g), std::abs(rb - p.b)});
            }
        EXPECT_LE(worst, c.tolerance) << c.args;
    }
}

TEST(ColorOperations, HslAndHsvConversions)
{
    double h, s, l;
    // The integer carries red in its top byte, so 0xFF0000 has hue 0; converted back, it appears
    // as 255 in the last member of TRGB.
    IERGB2HSL(h, s, l, 0xFF0000);
    EXPECT_DOUBLE_EQ(h, 0);
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_DOUBLE_EQ(l, 0.5);
    TRGB c;
    IEHSL2RGB(c, 0, 1, 0.5);
    EXPECT_EQ(c, (TRGB{0, 0, 255}));

    // Hue is in degrees and wraps, so -30 and 330 must agree; saturation and value run from 0 to
    // 99. For 330, 99 * 99 * 30 div 5940 is 49, which leaves 50 for blue.
    struct {
        int hue, sat, val;
        TRGB want;
    } const hsv[] = {
        {120, 99, 99, {0, 255, 0}},
        {0, 0, 50, {129, 129, 129}},  // Round(50 / 99 * 255) = 129
        // Sector 5, f 30: q = 99 - 99 * 99 * 30 div 5940 = 50 -> 129.
        {-30, 99, 99, {129, 0, 255}},
        {330, 99, 99, {129, 0, 255}},
        {240, 150, 120, {255, 0, 0}},  // sat and val clamped to 99
    };
    for (const auto& t : hsv) {
        IEHSV2RGB(c, t.hue, t.sat, t.val);
        EXPECT_EQ(c, t.want) << t.hue << "," << t.sat << "," << t.val;
    }
}

TEST(ColorOperations, GammaTable)
{
    uint8_t t[256];
    IEBuildGammaTable(1.0, t);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], i);
    // The exponent is 1 / gamma, so a gamma above 1 brightens the middle while 0 and 255 stay
    // fixed.
    IEBuildGammaTable(2.0, t);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[64], 128);  // Round(255 * sqrt(64 / 255)) = Round(127.75)
    EXPECT_EQ(t[255], 255);
}

TEST(ColorOperations, AverageIsTheMeanOfRowMeans)
{
    auto b = Solid24(2, 2, TRGB{255, 255, 255});
    static_cast<TRGB*>(b->Scanline(0))[0] = TRGB{0, 0, 0};
    int32_t r, g, bl;
    IEGetAverageRGB(b.get(), r, g, bl);
    // Row means 127 (truncated) and 255, then (127 + 255) div 2.
    EXPECT_EQ(r, 191);
    EXPECT_EQ(bl, 191);

    // 100 rows: the fast average reads every row; 301 rows: every third.
    for (int h : {100, 301}) {
        auto t = Solid24(3, h, TRGB{10, 10, 10});
        for (int y = 1; y < h; y += 3)
            for (int x = 0; x < 3; ++x)
                static_cast<TRGB*>(t->Scanline(y))[x] = TRGB{250, 250, 250};
        int32_t fr, fg, fb, sr, sg, sb;
        IEGetAverageRGBFast(t.get(), fr, fg, fb);
        IEGetAverageRGB(t.get(), sr, sg, sb);
        if (h == 100)
            EXPECT_EQ(fr, sr);
        else
            EXPECT_EQ(fr, 10);  // rows 0, 3, 6, ... miss the bright ones
    }
    // Other formats: 1-bit set bits are 255, 16-bit gray unscaled, 48-bit scaled.
    auto one = TIEBitmap::CreateSized(8, 1, ie1bit);
    static_cast<uint8_t*>(one->Scanline(0))[0] = 0xF0;
    // Four of eight pixels are set: 4 * 255 / 8 = 127.5, truncated to 127.
    IEGetAverageRGB(one.get(), r, g, bl);
    EXPECT_EQ(r, 127);
    auto w = TIEBitmap::CreateSized(1, 1, ieRGB48);
    // The first 16-bit word of a 48-bit pixel is red, the reverse of TRGB's order.
    static_cast<uint16_t*>(w->Scanline(0))[0] = 65535;
    IEGetAverageRGB(w.get(), r, g, bl);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    // An empty image answers black, not a division by zero.
    TIEBitmap empty;
    IEGetAverageRGB(&empty, r, g, bl);
    EXPECT_EQ(r + g + bl, 0);
}

TEST(ColorOperations, HistogramCountsAndSamples)
{
    auto b = Solid24(4, 3, TRGB{50, 100, 200});
    TIEHistogram hist;
    // The last argument asks for every row. When it is false tall areas are sampled, but three
    // rows are too few for that and all twelve pixels count.
    IECalcHistogram(b.get(), hist, 0, 0, 4, 3, nullptr, false);
    EXPECT_EQ(hist[200].Red, 12);
    EXPECT_EQ(hist[100].Green, 12);
    EXPECT_EQ(hist[50].Blue, 12);
    EXPECT_EQ(hist[124].Gray, 12);  // (77 * 200 + 150 * 100 + 29 * 50) shr 8
    EXPECT_EQ(hist[100].Sum, 12);
    EXPECT_EQ(hist[200].Sum, 12);

    // A mask limits the count; 1200 rows are sampled every second row (every one when fine).
    TIEMask mask;
    mask.AllocateBits(4, 3, 1);
    mask.SetPixel(1, 1, 1);
    // hist still holds the twelve from the call above, so the answer 1 also shows that a call
    // clears the old counts first.
    IECalcHistogram(b.get(), hist, 0, 0, 4, 3, &mask, false);
    EXPECT_EQ(hist[200].Red, 1);
    auto tall = Solid24(1, 1200, TRGB{0, 0, 9});
    IECalcHistogram(tall.get(), hist, 0, 0, 1, 1200, nullptr, false);
    EXPECT_EQ(hist[9].Red, 600);
    IECalcHistogram(tall.get(), hist, 0, 0, 1, 1200, nullptr, true);
    EXPECT_EQ(hist[9].Red, 1200);

    // Not 24-bit: untouched.
    hist[0].Red = 77;
    auto g = Noise(2, 2, ie8gray);
    IECalcHistogram(g.get(), hist, 0, 0, 2, 2, nullptr, false);
    EXPECT_EQ(hist[0].Red, 77);
}

TEST(ColorOperations, CountColors)
{
    auto b = Solid24(5, 5, TRGB{1, 2, 3});
    static_cast<TRGB*>(b->Scanline(4))[4] = TRGB{3, 2, 1};
    static_cast<TRGB*>(b->Scanline(0))[1] = TRGB{0, 0, 0};
    // The three colours are the fill, the changed last pixel and the black one at (1, 0). The next
    // rectangle covers columns 0..3 of rows 1..3 and misses both changed pixels.
    EXPECT_EQ(IECountColorsRect(b.get(), 0, 0, 5, 5), 3);
    EXPECT_EQ(IECountColorsRect(b.get(), 0, 1, 4, 4), 1);
    auto g = Noise(2, 2, ie8gray);
    // An unsupported format is answered with 0 rather than an error.
    EXPECT_EQ(IECountColorsRect(g.get(), 0, 0, 2, 2), 0);
}

TEST(ColorOperations, ColorAdjust)
{
    // Brightness 300 is limited to +255.
    auto b = Solid24(3, 3, TRGB{0, 0, 0});
    TIEColorAdjustParams p;
    p.Brightness = 300;
    p.RedOffset = 0;
    // The last column and row are included here, so 0..2 covers the whole 3 by 3 image. Source and
    // destination may be the same bitmap.
    IEApplyColorAdjust(b.get(), b.get(), p, 0, 0, 2, 2);
    EXPECT_EQ(Px(b.get(), 2, 2), (TRGB{255, 255, 255}));

    // All steps off: same bitmap unchanged; another bitmap gets the rectangle copied, excluded
    // rectangle or not.
    auto src = Noise(6, 4, ie24BGR, 5);
    auto dst = Solid24(6, 4, TRGB{9, 9, 9});
    const auto before = Bytes(src.get());
    TIEColorAdjustParams neutral;
    IEApplyColorAdjust(src.get(), src.get(), neutral, 0, 0, 5, 3);
    EXPECT_EQ(Bytes(src.get()), before);
    neutral.ExcludedX1 = neutral.ExcludedY1 = 0;
    neutral.ExcludedX2 = neutral.ExcludedY2 = 1;
    // The far corner (40, 40) is cut back to the image, whose last pixel is (5, 3). Pixel (1, 1)
    // lies in the excluded rectangle and is copied all the same, because no step is active.
    IEApplyColorAdjust(src.get(), dst.get(), neutral, 1, 1, 40, 40);
    EXPECT_EQ(Px(dst.get(), 1, 1), Px(src.get(), 1, 1));
    EXPECT_EQ(Px(dst.get(), 5, 3), Px(src.get(), 5, 3));
    EXPECT_EQ(Px(dst.get(), 0, 0), (TRGB{9, 9, 9}));

    // An excluded pixel is never written, also into another bitmap.
    auto dst2 = Solid24(6, 4, TRGB{9, 9, 9});
    TIEColorAdjustParams q;
    q.Brightness = 10;
    // The excluded rectangle includes its ends as well: pixels 2 and 3 of row 1 keep their 9, and
    // pixel 4 is the first one adjusted.
    q.ExcludedX1 = 2, q.ExcludedY1 = 1, q.ExcludedX2 = 3, q.ExcludedY2 = 1;
    IEApplyColorAdjust(src.get(), dst2.get(), q, 0, 0, 5, 3);
    EXPECT_EQ(Px(dst2.get(), 2, 1), (TRGB{9, 9, 9}));
    EXPECT_EQ(Px(dst2.get(), 3, 1), (TRGB{9, 9, 9}));
    EXPECT_EQ(Px(dst2.get(), 4, 1).r, std::min(255, Px(src.get(), 4, 1).r + 10));

    // Hue 360 gives the colours back up to rounding; grays ignore hue and saturation.
    auto h = Noise(8, 8, ie24BGR, 9);
    static_cast<TRGB*>(h->Scanline(0))[0] = TRGB{77, 77, 77};
    const auto orig = Bytes(h.get());
    TIEColorAdjustParams hp;
    hp.Hue = 360;
    // A full turn still goes through the conversion to HSL and back, which may cost one level per
    // channel.
    IEApplyColorAdjust(h.get(), h.get(), hp, 0, 0, 7, 7);
    const auto after = Bytes(h.get());
    for (size_t i = 0; i < orig.size(); ++i)
        ASSERT_LE(std::abs(int(orig[i]) - int(after[i])), 1) << i;
    TIEColorAdjustParams sp;
    sp.Saturation = 70;
    sp.Hue = 45;
    // With inclusive ends, four zeros mean the single gray pixel at (0, 0). A gray has no
    // saturation to scale and no hue to turn.
    IEApplyColorAdjust(h.get(), h.get(), sp, 0, 0, 0, 0);
    EXPECT_EQ(Px(h.get(), 0, 0), (TRGB{77, 77, 77}));

    // Contrast with the image's own centre: offsets first, then the average of the result.
    auto two = Solid24(2, 1, TRGB{100, 100, 100});
    static_cast<TRGB*>(two->Scanline(0))[1] = TRGB{200, 200, 200};
    TIEColorAdjustParams cp;
    cp.Brightness = 10;
    cp.Contrast = 60;
    // Were the average taken before the brightness step, the centre would be 150 and the first
    // pixel 150 - 80 = 70 instead of 60.
    IEApplyColorAdjust(two.get(), two.get(), cp, 0, 0, 1, 0);
    // After +10: 110 and 210, centre 160; doubled distances: 60 and 255 (260 clamped).
    EXPECT_EQ(Px(two.get(), 0, 0), (TRGB{60, 60, 60}));
    EXPECT_EQ(Px(two.get(), 1, 0), (TRGB{255, 255, 255}));

    // The abort byte stops after the first row.
    auto ab = Solid24(2, 3, TRGB{0, 0, 0});
    volatile uint8_t stop = 1;
    TIEColorAdjustParams bp;
    bp.Brightness = 5;
    // The byte is set before the call and row 0 is adjusted nevertheless, so it is tested after a
    // row. A stopped call leaves the destination partly changed.
    IEApplyColorAdjust(ab.get(), ab.get(), bp, 0, 0, 1, 2, &stop);
    EXPECT_EQ(Px(ab.get(), 0, 0), (TRGB{5, 5, 5}));
    EXPECT_EQ(Px(ab.get(), 0, 1), (TRGB{0, 0, 0}));
}

}  // namespace color_operations_test
