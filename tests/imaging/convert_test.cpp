/*
 * Checks conversion between the eight pixel formats by computing each expected value a second
 * time, in plain arithmetic, and comparing it with the converted bitmap. MakeSource builds a
 * one-row image from fixed tables, Expected says what a pixel of that image means in the
 * destination formats, and the first test runs every source and destination pair through
 * SetPixelFormat. The later tests build their own bitmaps for what the pair test leaves out:
 * out-of-range floats, dithering over whole blocks, uniform pages, alpha, storage kinds and worker
 * threads. The tables and Expected must change together, because both are indexed by the same
 * pixel number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imaging/IEConvert1bit.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEThreadPool.h"
#include "platform/core/TBitmap.h"

namespace convert_test {

namespace {

// Every source table below has N entries, and the five 1-bit pixels fit in the first byte of the
// row.
constexpr int N = 5;  // pixels in the one-row test image

// What each source pixel means in every destination column, written from the conversion rules.
struct Expect {
    TRGB rgb;        // 24-bit destination (and the colour behind palette and threshold results)
    int g8 = 0;
    int g16 = 0;
    double f = 0;
    TRGB48 w48;
    int level = 0;   // ordered-dither level 0..63
};

// The weights sum to 100, so a gray keeps its value. Red 10, green 20 and blue 30 give (300 + 1180
// + 330) / 100 = 18 after truncation.
int Gray8(int r, int g, int b) { return (r * 30 + g * 59 + b * 11) / 100; }

// Derives every destination value from one 24-bit colour. Formats that reach their targets by way
// of 24 bits reuse it in Expected.
Expect From24(TRGB c)
{
    Expect e;
    e.rgb = c;
    e.g8 = Gray8(c.r, c.g, c.b);
    // The weights sum to 257000, so white gives 255 * 257 = 65535, the full 16-bit range. The
    // result isn't g8 * 257, because it keeps the precision that g8 truncates.
    e.g16 = (c.r * 54484 + c.g * 183241 + c.b * 19275) / 1000;
    e.f = (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255;
    // Multiplying by 257 repeats the byte in both halves of the word: 0x56 becomes 0x5656, and 255
    // becomes 65535.
    e.w48 = {uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)};
    e.level = e.g8 / 4;
    return e;
}

const TRGB kColours[N] = {{30, 20, 10}, {255, 255, 255}, {0, 0, 0}, {50, 100, 200}, {3, 2, 1}};  // b, g, r
const uint8_t kBits[N] = {0, 1, 1, 0, 1};
const uint8_t kGray8[N] = {0, 18, 128, 255, 77};
const uint16_t kGray16[N] = {0, 0x1234, 0x8000, 0xFFFF, 300};
const float kFloat[N] = {0.0f, 0.5f, 1.0f, 0.25f, 0.999f};
const TCMYK kCmyk[N] = {{0, 0, 0, 1}, {255, 255, 255, 255}, {85, 170, 255, 30}, {255, 127, 63, 200}, {10, 20, 30, 40}};
// Red comes first here, the reverse of TRGB, where blue does.
const TRGB48 kRgb48[N] = {{0x5678, 0x1234, 0xABCD}, {65535, 65535, 65535}, {0, 0, 0}, {256, 512, 1024}, {300, 9000, 60000}};

std::unique_ptr<TIEBitmap> MakeSource(TIEPixelFormat f)
{
    auto b = std::make_unique<TIEBitmap>();
    // A fatal ASSERT needs a function that returns void, so this one can only record the failure
    // and go on.
    EXPECT_TRUE(b->Allocate(N, 1, f));
    auto* row = static_cast<uint8_t*>(b->Scanline(0));
    for (int x = 0; x < N; ++x) {
        switch (f) {
        case ie1bit:
            // Only set bits are written, so this relies on a new bitmap starting at zero. The
            // leftmost pixel is the highest bit: 0, 1, 1, 0, 1 gives 0x68.
            if (kBits[x])
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            break;
        // Each pixel uses its own position as its palette index, so the palette carries the
        // colours of kColours.
        case ie8pal: b->SetPalette(x, kColours[x]); row[x] = uint8_t(x); break;
        case ie8gray: row[x] = kGray8[x]; break;
        case ie16gray: std::memcpy(row + 2 * x, &kGray16[x], 2); break;
        case ie24BGR: std::memcpy(row + 3 * x, &kColours[x], 3); break;
        case ie32f: std::memcpy(row + 4 * x, &kFloat[x], 4); break;
        case ieCMYK: std::memcpy(row + 4 * x, &kCmyk[x], 4); break;
        case ieRGB48: std::memcpy(row + 6 * x, &kRgb48[x], 6); break;
        default: break;
        }
    }
    return b;
}

// Returns what source pixel x of format f must become. Each case fills the fields from the value
// at its own precision, so a 16-bit gray isn't first cut down to 8 bits for the 16-bit and float
// results.
Expect Expected(TIEPixelFormat f, int x)
{
    Expect e;
    switch (f) {
    case ie1bit: {
        const uint8_t v = kBits[x] ? 255 : 0;
        e = From24({v, v, v});
        e.g16 = kBits[x] ? 65535 : 0;
        e.f = kBits[x] ? 1.0 : 0.0;
        break;
    }
    case ie8pal:
    case ie24BGR: e = From24(kColours[x]); break;
    case ie8gray: {
        const uint8_t v = kGray8[x];
        e.rgb = {v, v, v};
        e.g8 = v;
        e.g16 = v * 257;
        e.f = v / 255.0;
        e.w48 = {uint16_t(v * 257), uint16_t(v * 257), uint16_t(v * 257)};
        e.level = v / 4;
        break;
    }
    case ie16gray: {
        const uint16_t v = kGray16[x];
        // The high byte is kept without rounding: 0x1234 gives 0x12, and 300 gives 1.
        const uint8_t hi = uint8_t(v / 256);
        e.rgb = {hi, hi, hi};
        e.g8 = hi;
        e.g16 = v;
        e.f = v / 65535.0;
        e.w48 = {v, v, v};
        e.level = v / 1024;
        break;
    }
    case ie32f: {
        const float v = kFloat[x];
        // Truncated, not rounded: 0.5 * 255 = 127.5 becomes 127.
        const auto b = uint8_t(std::trunc(v * 255));
        e.rgb = {b, b, b};
        e.g8 = b;
        e.g16 = int(std::trunc(double(v) * 65535));
        e.f = v;
        e.w48 = {uint16_t(e.g16), uint16_t(e.g16), uint16_t(e.g16)};
        e.level = b / 4;
        break;
    }
    case ieCMYK: {
        const TCMYK& c = kCmyk[x];
        // The first three components act as red, green and blue scaled by k, so a larger k is
        // brighter. {85, 170, 255, 30} gives red 10, green 20 and blue 30.
        e = From24({uint8_t(c.y * c.k / 255), uint8_t(c.m * c.k / 255), uint8_t(c.c * c.k / 255)});
        break;
    }
    case ieRGB48: {
        const TRGB48& w = kRgb48[x];
        const int r = w.r / 256, g = w.g / 256, b = w.b / 256;
        e.rgb = {uint8_t(b), uint8_t(g), uint8_t(r)};
        e.g8 = Gray8(r, g, b);
        e.g16 = (w.r * 212 + w.g * 713 + w.b * 75) / 1000;
        // The low bytes still count here, unlike in g8. White therefore comes out at 65535 / 256 /
        // 255, about 1.004, slightly above 1.
        e.f = (0.2126 * w.r / 256 + 0.7152 * w.g / 256 + 0.0722 * w.b / 256) / 255;
        e.w48 = w;
        e.level = e.g8 / 4;
        break;
    }
    default: break;
    }
    return e;
}

// Reverses the scaling used in Expected: k is the largest channel and the others are stretched
// relative to it. Red 10, green 20, blue 30 gives {85, 170, 255, 30}. The floor of 1 avoids
// dividing by zero, so black becomes {0, 0, 0, 1}.
TCMYK CmykOf(TRGB c)
{
    int v = std::max({c.r, c.g, c.b, uint8_t(1)});
    return {uint8_t(c.r * 255 / v), uint8_t(c.g * 255 / v), uint8_t(c.b * 255 / v), uint8_t(v)};
}

// The brightness used for thresholding. Its weights differ from those of Gray8, so the two can't
// be swapped.
int Lum(TRGB c) { return (21 * c.r + 71 * c.g + 8 * c.b) / 100; }

}  // namespace

TEST(Convert, EveryPairFollowsTheRules)
{
    for (int s = 1; s <= 8; ++s) {
        for (int d = 1; d <= 8; ++d) {
            for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
                // The mode matters only for 1-bit destinations, so the others run once. That makes
                // 64 conversions in mode 1 and 8 more in mode 0.
                if (d != 1 && mode == 0)
                    continue;
                const auto sf = TIEPixelFormat(s), df = TIEPixelFormat(d);
                SCOPED_TRACE(testing::Message() << "from " << s << " to " << d << " mode " << int(mode));
                auto img = MakeSource(sf);
                // Mode 0 dithers and mode 1 thresholds. It has to be set before SetPixelFormat,
                // which does the conversion.
                img->BWConversionMode = mode;
                img->SetPixelFormat(df);
                ASSERT_EQ(img->PixelFormat(), df);
                ASSERT_EQ(img->Width(), N);
                const auto* row = static_cast<const uint8_t*>(img->Scanline(0));
                int threshold = 0;
                if (d == 1 && mode == 1) {
                    // The average colour is taken of what the pixels mean as 24-bit colours.
                    int sr = 0, sg = 0, sb = 0;
                    for (int x = 0; x < N; ++x) {
                        TRGB c = Expected(sf, x).rgb;
                        sr += c.r, sg += c.g, sb += c.b;
                    }
                    // Each channel is averaged and truncated before weighting, and the result is
                    // capped at 175. For the 24-bit source the averages are red 93, green 75 and
                    // blue 67, so the threshold is 78: red 200, green 100, blue 50 has brightness
                    // 117 and turns on, while red 10, green 20, blue 30 has 18 and stays off.
                    threshold = std::min(Lum(TRGB{uint8_t(sb / N), uint8_t(sg / N), uint8_t(sr / N)}), 175);
                }
                for (int x = 0; x < N; ++x) {
                    const Expect e = Expected(sf, x);
                    SCOPED_TRACE(testing::Message() << "pixel " << x);
                    switch (df) {
                    case ie1bit: {
                        const bool on = row[x >> 3] & (0x80 >> (x & 7));
                        if (sf == ie1bit)
                            EXPECT_EQ(on, kBits[x] != 0);
                        else if (mode == 0)
                            EXPECT_EQ(on, IEBayer8[x & 7][0] < e.level);
                        else
                            EXPECT_EQ(on, Lum(e.rgb) >= threshold);
                        break;
                    }
                    case ie8pal: {
                        // The colour is compared and not the index, so the conversion is free to
                        // order its palette as it likes.
                        TRGB c;
                        img->GetPalette(row[x], c);
                        EXPECT_EQ(c, e.rgb);
                        break;
                    }
                    case ie8gray: EXPECT_EQ(row[x], e.g8); break;
                    // The low byte of each 16-bit gray comes first in the row.
                    case ie16gray: EXPECT_EQ(row[2 * x] | row[2 * x + 1] << 8, e.g16); break;
                    case ie24BGR: EXPECT_EQ(*reinterpret_cast<const TRGB*>(row + 3 * x), e.rgb); break;
                    case ie32f: {
                        float v;
                        std::memcpy(&v, row + 4 * x, 4);
                        EXPECT_NEAR(v, e.f, 1e-6);
                        break;
                    }
                    case ieCMYK: {
                        TCMYK c;
                        std::memcpy(&c, row + 4 * x, 4);
                        // Equal formats must keep the bytes, which a trip through 24 bits would
                        // not: {255, 127, 63, 200} would return as {255, 126, 62, 200}.
                        EXPECT_EQ(c, sf == ieCMYK ? kCmyk[x] : CmykOf(e.rgb));
                        break;
                    }
                    case ieRGB48: {
                        TRGB48 w;
                        std::memcpy(&w, row + 6 * x, 6);
                        EXPECT_EQ(w, e.w48);
                        break;
                    }
                    default: break;
                    }
                }
            }
        }
    }
}

TEST(Convert, WorkedExamples)
{
    // Converts a single pixel given as raw bytes. The size n must be that of one pixel in the
    // source format, because it is copied straight into the row.
    auto one = [](TIEPixelFormat from, const void* px, size_t n, TIEPixelFormat to) {
        auto b = std::make_unique<TIEBitmap>();
        b->Allocate(1, 1, from);
        std::memcpy(b->Scanline(0), px, n);
        b->SetPixelFormat(to);
        return b;
    };
    const TRGB c{30, 20, 10};
    EXPECT_EQ(one(ie24BGR, &c, 3, ie8gray)->GetPixel8(0, 0), 18);
    const TRGB white{255, 255, 255};
    EXPECT_EQ(one(ie24BGR, &white, 3, ie16gray)->GetPixel16(0, 0), 65535);
    const uint8_t bgr[3] = {0x12, 0x34, 0x56};
    TRGB48 w;
    one(ie24BGR, bgr, 3, ieRGB48)->GetPixelRGB48(0, 0, w);
    EXPECT_EQ(w, (TRGB48{0x5656, 0x3434, 0x1212}));
    const TRGB48 words{0x5678, 0x1234, 0xABCD};
    // The temporary bitmap lives until the comparison is finished, so the pointer into it is still
    // valid when read.
    EXPECT_EQ(*one(ieRGB48, &words, 6, ie24BGR)->PixelRGBAddress(0, 0), (TRGB{0xAB, 0x12, 0x56}));
    const TRGB black{0, 0, 0};
    EXPECT_EQ(one(ie24BGR, &black, 3, ieCMYK)->GetPixelCMYK(0, 0), (TCMYK{0, 0, 0, 1}));
}

// A plain cast to a byte would turn 1.2 * 255 = 306 into 50. Values above 1 must give full white,
// and negative values and NaN must give black.
TEST(Convert, FloatOutsideTheUnitRangeClampsInsteadOfWrapping)
{
    struct Case { float v; int g8; int g16; };
    for (Case c : {Case{1.2f, 255, 65535}, Case{-0.5f, 0, 0}, Case{2.0f, 255, 65535}, Case{NAN, 0, 0}}) {
        for (TIEPixelFormat to : {ie8gray, ie16gray, ie24BGR, ieRGB48, ie8pal}) {
            auto b = std::make_unique<TIEBitmap>();
            b->Allocate(1, 1, ie32f);
            b->SetPixelFloat(0, 0, c.v);
            b->SetPixelFormat(to);
            TRGB rgb;
            IEGetPixelAsRGB(b.get(), 0, 0, rgb);
            // The pixel is read back as a 24-bit colour whatever its format, so one expected value
            // serves all five targets. The full 16-bit value is checked separately below.
            EXPECT_EQ(rgb.r, c.g8) << c.v << " to " << int(to);
            if (to == ie16gray) {
                EXPECT_EQ(b->GetPixel16(0, 0), c.g16);
            }
        }
    }
}

TEST(Convert, DitherOfMidGrayAndThresholdOfWhite)
{
    TIEBitmap b;
    b.Allocate(16, 16, ie8gray);
    b.Fill(128);
    b.BWConversionMode = 0;
    b.SetPixelFormat(ie1bit);
    // Level 128 / 4 = 32 is compared with the matrix in each 8 by 8 block. Half of the 64 entries
    // lie below 32, so each block must have exactly 32 white pixels.
    for (int by = 0; by < 16; by += 8)
        for (int bx = 0; bx < 16; bx += 8) {
            int white = 0;
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x) {
                    const bool on = static_cast<uint8_t*>(b.Scanline(y))[x >> 3] & (0x80 >> (x & 7));
                    EXPECT_EQ(on, IEBayer8[x & 7][y & 7] < 32);
                    white += on;
                }
            EXPECT_EQ(white, 32);
        }

    TIEBitmap w;
    // Nine pixels reach into a second byte of the row, so the last column checks the step from one
    // byte to the next.
    w.Allocate(9, 3, ie24BGR);
    w.Fill(0xFFFFFF);
    w.SetPixelFormat(ie1bit);  // threshold mode by default
    EXPECT_TRUE(IEIsAllZero(&w) == false);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_TRUE(static_cast<uint8_t*>(w.Scanline(y))[x >> 3] & (0x80 >> (x & 7)));
}

// The average of a page of one shade is that shade, so it must not decide alone: a black page
// would come out white.
TEST(Convert, ThresholdKeepsUniformAndNearlyUniformPagesTheirShade)
{
    const TRGB black{0, 0, 0}, white{255, 255, 255};
    struct Case {
        const char* name;
        TRGB page;     // every pixel but (3, 1)
        TRGB odd;      // pixel (3, 1)
        bool pageOn;   // expected bit of the page pixels
        bool oddOn;
    };
    // The bare average fails here: a page of 60 has average 60, and 60 >= 60 would turn it white.
    // One pixel of 1 among 33 averages to 0, which would turn the black pixels on too. For the
    // page of 250 the cap of 175 keeps the threshold below both shades.
    const Case cases[] = {
        {"black", black, black, false, false},
        {"white", white, white, true, true},
        {"dark gray", {60, 60, 60}, {60, 60, 60}, false, false},
        {"light gray", {200, 200, 200}, {200, 200, 200}, true, true},
        {"black with one barely lighter pixel", black, {1, 1, 1}, false, true},
        {"near white stays white under the cap", {250, 250, 250}, white, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap b;
        b.Allocate(11, 3, ie24BGR);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 11; ++x)
                *b.PixelRGBAddress(x, y) = (x == 3 && y == 1) ? c.odd : c.page;
        b.SetPixelFormat(ie1bit);
        ASSERT_EQ(b.PixelFormat(), ie1bit);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 11; ++x) {
                const bool on = static_cast<uint8_t*>(b.Scanline(y))[x >> 3] & (0x80 >> (x & 7));
                EXPECT_EQ(on, (x == 3 && y == 1) ? c.oddOn : c.pageOn) << x << "," << y;
            }
    }
}

TEST(Convert, ThroughTwentyFourBitAndAlphaHandOver)
{
    TIEBitmap cmyk;
    cmyk.Allocate(3, 2, ieCMYK);
    // Fill takes blue in the high byte and red in the low one, so this is red 0x99, green 0x66,
    // blue 0x33, as the gray check below expects. These values survive the CMYK scaling exactly,
    // and the gray is 11169 / 100 = 111.
    cmyk.Fill(0x336699);
    cmyk.SetAlpha(1, 1, 7);
    TIEBitmap gray;
    gray.Allocate(3, 2, ie8gray);
    // ConvertFrom changes its source too: the CMYK bitmap is left in 24-bit format, and its alpha
    // channel moves to the destination.
    gray.ConvertFrom(&cmyk);
    EXPECT_EQ(cmyk.PixelFormat(), ie24BGR);
    EXPECT_FALSE(cmyk.HasAlphaChannel());
    ASSERT_TRUE(gray.HasAlphaChannel());
    EXPECT_EQ(gray.GetAlpha(1, 1), 7);
    EXPECT_EQ(gray.GetPixel8(0, 0), Gray8(0x99, 0x66, 0x33));

    // SetPixelFormat keeps the alpha channel with the image.
    TIEBitmap rgb;
    rgb.Allocate(4, 4, ie24BGR);
    rgb.SetAlpha(2, 3, 9);
    rgb.SetPixelFormat(ie16gray);
    ASSERT_TRUE(rgb.HasAlphaChannel());
    EXPECT_EQ(rgb.GetAlpha(2, 3), 9);

    // Equal formats copy no pixels; other sizes change nothing.
    TIEBitmap a, b, c;
    a.Allocate(2, 2, ie8gray);
    a.Fill(200);
    b.Allocate(2, 2, ie8gray);
    b.ConvertFrom(&a);
    EXPECT_EQ(b.GetPixel8(1, 1), 0);
    c.Allocate(3, 2, ie24BGR);
    // The sizes differ, so the call must stop before it converts the source, which keeps its 8-bit
    // format.
    c.ConvertFrom(&a);
    EXPECT_EQ(a.PixelFormat(), ie8gray);
    EXPECT_EQ(c.PixelRGBAddress(0, 0)->r, 0);
}

TEST(Convert, TemporaryFileImagesConvertEveryRow)
{
    TIEBitmap b;
    // A row takes at least 37 * 3 = 111 bytes, far above this limit, which sends the image to a
    // temporary file. The limit must be set before Allocate, where the location is chosen.
    b.SetSizeThreshold(16);
    b.Allocate(37, 23, ie24BGR);
    ASSERT_EQ(b.Location(), ieTempFile);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            *b.PixelRGBAddress(x, y) = TRGB{uint8_t(x), uint8_t(y), uint8_t(x + y)};
    // Going to 48 bits and back loses nothing: v * 257 / 256 truncates to v for every byte value.
    b.SetPixelFormat(ieRGB48);
    b.SetPixelFormat(ie24BGR);
    // The steps of 11 and 9 land on the last row, 22, and the last column, 36, as well as on the
    // first ones.
    for (int y = 0; y < 23; y += 11)
        for (int x = 0; x < 37; x += 9)
            EXPECT_EQ(*b.PixelRGBAddress(x, y), (TRGB{uint8_t(x), uint8_t(y), uint8_t(x + y)}));
}

TEST(Convert, PlatformBitmapConvertsOnlyBetweenOneAndTwentyFourBits)
{
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    ASSERT_TRUE(b.Allocate(10, 4, ie24BGR));
    b.FillRect(0, 0, 4, 3, 0xFFFFFF);
    // An unsupported target leaves the bitmap as it was, so the next conversion still starts from
    // 24 bits.
    b.SetPixelFormat(ie8gray);
    EXPECT_EQ(b.PixelFormat(), ie24BGR);
    b.SetPixelFormat(ie1bit);
    EXPECT_EQ(b.PixelFormat(), ie1bit);
    b.SetPixelFormat(ie24BGR);
    ASSERT_EQ(b.PixelFormat(), ie24BGR);
    EXPECT_EQ(*b.PixelRGBAddress(2, 2), (TRGB{255, 255, 255}));
    EXPECT_EQ(*b.PixelRGBAddress(8, 2), (TRGB{0, 0, 0}));
}

TEST(Convert, GrayScaleTest)
{
    TIEBitmap b;
    b.Allocate(3, 3, ie24BGR);
    b.Fill(0x404040);
    EXPECT_TRUE(IEIsGrayScale(&b));
    *b.PixelRGBAddress(2, 2) = TRGB{1, 2, 2};
    EXPECT_FALSE(IEIsGrayScale(&b));
    TIEBitmap p;
    p.Allocate(2, 2, ie8pal);
    for (int i = 0; i < 256; ++i)
        p.SetPalette(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
    EXPECT_TRUE(IEIsGrayScale(&p));
    // No pixel is set to index 200, so the answer must come from the palette entries and not from
    // the colours in use.
    p.SetPalette(200, TRGB{0, 0, 1});
    EXPECT_FALSE(IEIsGrayScale(&p));
    TIEBitmap f;
    f.Allocate(1, 1, ieCMYK);
    EXPECT_TRUE(IEIsGrayScale(&f));
}

TEST(Convert, BandsOnWorkerThreadsGiveTheSameBytesAsOneThread)
{
    // The 1-bit target depends on the row number through the dither matrix, so a band that counted
    // its rows from its own start could give different bits.
    const TIEPixelFormat targets[] = {ie8gray, ie16gray, ie32f, ieRGB48, ie1bit};
    for (TIEPixelFormat target : targets) {
        TIEBitmap one, many;
        for (TIEBitmap* b : {&one, &many}) {
            b->SetLocation(ieHeap);
            ASSERT_TRUE(b->Allocate(37, 29, ie24BGR));
            for (int32_t y = 0; y < 29; ++y) {
                auto* p = static_cast<uint8_t*>(b->Scanline(y));
                for (int32_t i = 0; i < 37 * 3; ++i)
                    p[i] = uint8_t(i * 31 + y * 17);
            }
        }
        one.BWConversionMode = many.BWConversionMode = 0;
        // The thread count is global and affects later tests. It is restored before the
        // comparison, since a failing ASSERT leaves the function at once.
        const int32_t saved = IEGlobalCPUCount;
        IEGlobalCPUCount = 1;
        one.SetPixelFormat(target);
        IEGlobalCPUCount = 8;
        many.SetPixelFormat(target);
        IEGlobalCPUCount = saved;
        for (int32_t y = 0; y < 29; ++y)
            ASSERT_EQ(std::memcmp(one.Scanline(y), many.Scanline(y), size_t(one.RowLen())), 0)
                << "format " << int(target) << " row " << y;
    }
}

}  // namespace convert_test
