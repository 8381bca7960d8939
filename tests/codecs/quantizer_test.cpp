/*
 * Checks a colour quantizer by building small images in memory, letting the TIEQuantizer
 * constructor fill a caller-owned palette, and then mapping colours to indices into that palette.
 * The images steer it into different modes: an exact palette when the colours fit, a grey ramp, or
 * a reduced palette. Helpers generate a repeatable photo-like picture and measure how far the
 * mapped colours lie from the originals. The palette array must stay alive next to its quantizer,
 * because the tests read colours from one using indices from the other. TRGB initialisers list
 * blue, green, red.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEQuantizer.h"

namespace quantizer_test {

namespace {

// A smooth, photo-like picture: overlapping colour waves with a little noise.
std::unique_ptr<TIEBitmap> Photo(int w, int h)
{
    // The fixed seed gives every call the same noise sequence, so pictures of equal size are
    // identical and error figures can be compared between runs.
    auto b = std::make_unique<TIEBitmap>();
    b->Allocate(w, h, ie24BGR);
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0, 4);
    // Noise can push a wave past the byte range, and converting an out-of-range double to uint8_t
    // is undefined, so the value is clamped first.
    auto clampByte = [](double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            // The three noise draws are separate statements, which fixes the order in which the
            // channels consume the generator.
            const double r = 128 + 110 * std::sin(6 * u + 2 * v) + noise(rng);
            const double g = 120 + 100 * std::sin(4 * v - 3 * u + 1) + noise(rng);
            const double bl = 100 + 90 * std::cos(5 * u * v + 3 * u) + noise(rng);
            *b->PixelRGBAddress(x, y) = TRGB{clampByte(bl), clampByte(g), clampByte(r)};
        }
    return b;
}

// Mean absolute difference per channel between an image and its palette mapping.
double MeanError(TIEBitmap& img, const TIEQuantizer& q, const TRGB* palette)
{
    // Every pixel must map to a real entry: MapColor returns -1 for a colour missing from an exact
    // palette, and that would index before the array. Pass the palette that q filled.
    double sum = 0;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            const TRGB c = *img.PixelRGBAddress(x, y);
            const TRGB p = palette[q.MapColor(c)];
            // The byte channels are promoted to int before subtracting, so negative differences
            // survive until std::abs.
            sum += std::abs(c.r - p.r) + std::abs(c.g - p.g) + std::abs(c.b - p.b);
        }
    return sum / (3.0 * img.Width() * img.Height());
}

// Collects the indices the image really uses. The cast turns a -1 from MapColor into 4294967295,
// so an unmapped pixel shows up as the largest element of the set.
std::set<uint32_t> DistinctMapped(TIEBitmap& img, const TIEQuantizer& q)
{
    std::set<uint32_t> s;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            s.insert(uint32_t(q.MapColor(*img.PixelRGBAddress(x, y))));
    return s;
}

}  // namespace

// Pixels are met row by row: red at (0,0), then green at (3,0), then blue at (1,2). Green precedes
// blue although its x is larger, which pins the scan to rows before columns.
TEST(Quantizer, FewColoursGiveAnExactPaletteInOrderOfAppearance)
{
    TIEBitmap b;
    b.Allocate(5, 3, ie24BGR);
    b.Fill(0x0000FF);  // red
    *b.PixelRGBAddress(3, 0) = TRGB{0, 255, 0};
    *b.PixelRGBAddress(1, 2) = TRGB{255, 0, 0};
    TRGB pal[256];
    TIEQuantizer q(&b, 0, -1, 256, 255, pal);
    EXPECT_TRUE(q.Exact());
    EXPECT_EQ(pal[0], (TRGB{0, 0, 255}));
    EXPECT_EQ(pal[1], (TRGB{0, 255, 0}));
    EXPECT_EQ(pal[2], (TRGB{255, 0, 0}));
    EXPECT_EQ(q.MapColor(TRGB{255, 0, 0}), 2);
    // An exact palette does no nearest match; a colour the image lacks gives -1.
    EXPECT_EQ(q.MapColor(TRGB{1, 2, 3}), -1);

    // Exactly as many colours as entries still counts as exact.
    TRGB three[3];
    TIEQuantizer q3(&b, 0, -1, 3, 255, three);
    EXPECT_TRUE(q3.Exact());
}

// A single-colour grey image still yields a whole ramp rather than an exact one-entry palette. The
// expected entries fit i * 256 / count in integer arithmetic: with 15 entries, entry 14 is 14 *
// 256 / 15 = 238, so the ramp stops short of 255.
TEST(Quantizer, GrayImagesGetARamp)
{
    TIEBitmap b;
    b.Allocate(4, 4, ie24BGR);
    b.Fill(0x404040);
    struct Case { int count; int entry; int value; };
    for (Case c : {Case{256, 1, 1}, Case{256, 200, 200}, Case{15, 1, 17}, Case{15, 2, 34}, Case{15, 14, 238}}) {
        TRGB pal[256];
        TIEQuantizer q(&b, 0, -1, c.count, 255, pal);
        EXPECT_TRUE(q.Gray());
        EXPECT_EQ(pal[c.entry], (TRGB{uint8_t(c.value), uint8_t(c.value), uint8_t(c.value)}));
        // The inverse step scales a level down to an index: 200 * 15 / 256 gives 11, and with 256
        // entries 200 stays 200.
        EXPECT_EQ(q.MapColor(TRGB{200, 200, 200}), 200 * c.count / 256);
    }
}

TEST(Quantizer, TwoRedClustersSplitOnRedAndRefineToTheirMeans)
{
    TIEBitmap b;
    b.Allocate(20, 10, ie24BGR);
    int64_t sumDark = 0, sumLight = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool light = x >= 10;
            // Dark reds cover 20 to 56 and light reds 210 to 228, leaving a wide gap for the
            // split. That is far more than two distinct colours, so the exact path cannot apply.
            const uint8_t r = uint8_t(light ? 200 + (x + y) % 40 : 20 + (x * 3 + y) % 40);
            (light ? sumLight : sumDark) += r;
            *b.PixelRGBAddress(x, y) = TRGB{0, 0, r};
        }
    TRGB pal[2];
    TIEQuantizer q(&b, 0, -1, 2, 255, pal);
    ASSERT_FALSE(q.Exact());
    ASSERT_EQ(q.FoundColours(), 2);
    // The order of the two entries is left open; each is found by mapping a colour from inside its
    // cluster.
    const TRGB dark = pal[q.MapColor(TRGB{0, 0, 25})], light = pal[q.MapColor(TRGB{0, 0, 210})];
    // Each half holds 100 pixels, so the sum over 100 is the cluster mean: 3800 / 100 = 38 for
    // dark and 21900 / 100 = 219 for light.
    EXPECT_EQ(dark.r, std::lround(double(sumDark) / 100));
    EXPECT_EQ(light.r, std::lround(double(sumLight) / 100));
    EXPECT_EQ(dark.g, 0);
    EXPECT_NE(q.MapColor(TRGB{0, 0, 25}), q.MapColor(TRGB{0, 0, 210}));
}

TEST(Quantizer, AtMostTheAskedNumberOfColours)
{
    auto img = Photo(97, 61);
    for (int n : {2, 16, 100, 256}) {
        std::vector<TRGB> pal(size_t(n), TRGB{1, 2, 3});
        TIEQuantizer q(img.get(), 0, -1, n, 255, pal.data());
        EXPECT_LE(q.FoundColours(), n);
        const auto used = DistinctMapped(*img, q);
        EXPECT_LE(used.size(), size_t(n));
        // The set is sorted, so its last element is the highest index used; this also catches a
        // -1, which was stored as a huge unsigned value.
        EXPECT_LT(*used.rbegin(), uint32_t(n));
    }
}

TEST(Quantizer, WideImagesAreMeasuredWhole)
{
    // 65536 pixels wide: a 16-bit width would be 0 and the image would count as empty.
    TIEBitmap b;
    ASSERT_TRUE(b.Allocate(65536, 2, ie24BGR));
    // Each row runs through all 65536 blue and green pairs, with the roles swapped between rows.
    // At x = 258 the upper pixel has blue 2 and green 1, the lower one blue 1 and green 2.
    for (int x = 0; x < 65536; ++x) {
        *b.PixelRGBAddress(x, 0) = TRGB{uint8_t(x), uint8_t(x >> 8), 200};
        *b.PixelRGBAddress(x, 1) = TRGB{uint8_t(x >> 8), uint8_t(x), 20};
    }
    TRGB pal[16];
    TIEQuantizer q(&b, 0, -1, 16, 255, pal);
    EXPECT_EQ(q.FoundColours(), 16);
    EXPECT_LT(MeanError(b, q, pal), 40.0);
}

TEST(Quantizer, PhotoErrorComparedWithImageMagick)
{
    // Measured on this 320 x 240 picture (ImageMagick 6.9.11, -dither None), mean absolute error
    // per channel: 256 colours, ours 5.64 vs ImageMagick 5.23; 32 colours, ours 11.81 vs 11.37.
    // The bound allows 15 % over ImageMagick's figure from the same run.
    const char* convert = "/usr/bin/convert";
    if (access(convert, X_OK) != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    auto img = Photo(320, 240);
    // The process id keeps test processes running at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("plinder-quant-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto in = dir / "in.ppm", out = dir / "out.ppm";
    {
        // The enclosing block closes the stream, so the picture is completely written before
        // convert reads it.
        std::ofstream f(in, std::ios::binary);
        f << "P6\n320 240\n255\n";
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const TRGB c = *img->PixelRGBAddress(x, y);
                // Binary PPM stores red first, the reverse of the TRGB initialiser order.
                f.put(char(c.r)).put(char(c.g)).put(char(c.b));
            }
    }
    for (int n : {256, 32}) {
        SCOPED_TRACE(n);
        const std::string cmd = std::string(convert) + " '" + in.string() + "' -dither None -colors " +
                                std::to_string(n) + " -depth 8 'ppm:" + out.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream f(out, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, maxv = 0;
        f >> magic >> w >> h >> maxv;
        // One whitespace byte separates the header from the samples. Leaving it unread would shift
        // every channel by one byte.
        f.get();
        ASSERT_EQ(w, 320);
        ASSERT_EQ(h, 240);
        double imSum = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const TRGB c = *img->PixelRGBAddress(x, y);
                const int r = f.get(), g = f.get(), b = f.get();
                imSum += std::abs(c.r - r) + std::abs(c.g - g) + std::abs(c.b - b);
            }
        // The same divisor as in MeanError, so both figures are per-channel means on one scale.
        const double imError = imSum / (3.0 * 320 * 240);
        std::vector<TRGB> pal(static_cast<size_t>(n));
        TIEQuantizer q(img.get(), 0, -1, n, 255, pal.data());
        const double ours = MeanError(*img, q, pal.data());
        RecordProperty("colours_" + std::to_string(n), std::to_string(ours) + " vs " + std::to_string(imError));
        std::printf("%d colours: mean error ours %.2f, ImageMagick %.2f\n", n, ours, imError);
        EXPECT_LT(ours, imError * 1.15);
    }
    std::filesystem::remove_all(dir);
}

TEST(Quantizer, LookupAndRowMappingAgreeForEveryKindOfPalette)
{
    std::mt19937 rng(9);
    auto randomColour = [&rng] { return TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}; };
    // Colours of one image: n distinct ones (many alike in their low bits, so they crowd the same
    // slots of a hashed table), each used several times in a shuffled order.
    auto imageOf = [&](int distinct) {
        std::vector<TRGB> colours;
        for (int i = 0; colours.size() < size_t(distinct); ++i) {
            // Even steps make the crowded colours: green moves in steps of 32 and red in steps of
            // 64, wrapping at 256. Step 10 gives blue 5, green 96, red 64.
            const TRGB c = i % 2 ? randomColour() : TRGB{uint8_t(i / 2), uint8_t(i % 7 * 32), uint8_t(i / 2 * 64)};
            if (std::find(colours.begin(), colours.end(), c) == colours.end())
                colours.push_back(c);
        }
        auto b = std::make_unique<TIEBitmap>();
        b->Allocate(61, 29, ie24BGR);
        std::vector<TRGB> pixels;
        // The first pixels take each colour once, so all of them are present whatever the
        // generator picks for the rest.
        for (int i = 0; i < 61 * 29; ++i)
            pixels.push_back(colours[size_t(i < distinct ? i : int(rng() % unsigned(distinct)))]);
        // Only the tail is shuffled. The head stays in place, so colours first appear in the order
        // they were generated.
        std::shuffle(pixels.begin() + distinct, pixels.end(), rng);
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 61; ++x)
                *b->PixelRGBAddress(x, y) = pixels[size_t(y) * 61 + x];
        return b;
    };
    auto paletted = std::make_unique<TIEBitmap>();
    paletted->Allocate(8, 8, ie8pal);
    for (int i = 0; i < 256; ++i)
        paletted->SetPalette(i, TRGB{uint8_t(i), uint8_t(i * 3), uint8_t(i & 0xF0)});
    auto gray = std::make_unique<TIEBitmap>();
    gray->Allocate(5, 5, ie24BGR);
    gray->Fill(0x333333);

    struct Case {
        const char* name;
        // Borrowed pointer; the unique_ptrs above own the images and outlive the table.
        TIEBitmap* image;
        int count;
        bool exact;
    };
    auto few = imageOf(7), full = imageOf(256), over = imageOf(257), photo = Photo(64, 48);
    const Case cases[] = {
        {"7 colours", few.get(), 256, true},        {"256 colours", full.get(), 256, true},
        {"257 colours", over.get(), 256, false},    {"7 colours in 7 entries", few.get(), 7, true},
        {"photo in 50 entries", photo.get(), 50, false}, {"gray", gray.get(), 16, false},
        {"paletted", paletted.get(), 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TRGB> pal(256, TRGB{7, 7, 7});
        TIEQuantizer q(c.image, 0, -1, c.count, 255, pal.data());
        EXPECT_EQ(q.Exact(), c.exact);
        // The image's own colours, their neighbours one level off, and colours from anywhere.
        std::vector<TRGB> queries;
        std::set<uint32_t> distinct;
        if (c.image->PixelFormat() == ie24BGR)
            for (int y = 0; y < c.image->Height(); ++y)
                for (int x = 0; x < c.image->Width(); ++x) {
                    TRGB p = *c.image->PixelRGBAddress(x, y);
                    distinct.insert(uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b);
                    queries.push_back(p);
                    p.g ^= 1;
                    queries.push_back(p);
                }
        // Every third query uses the formula that filled the paletted image, so that image's own
        // palette colours are among the queries.
        for (int i = 0; i < 3000; ++i)
            queries.push_back(i % 3 ? randomColour() : TRGB{uint8_t(i), uint8_t(i * 3), uint8_t(i & 0xF0)});
        std::vector<uint8_t> row(queries.size());
        bool allFound = true;
        for (size_t i = 0; i < queries.size(); ++i) {
            const int32_t m = q.MapColor(queries[i]);
            if (c.exact) {
                // The position among the image's colours at the head of the palette, -1 when absent.
                const auto end = pal.begin() + long(distinct.size());
                const auto at = std::find(pal.begin(), end, queries[i]);
                ASSERT_EQ(m, at == end ? -1 : int32_t(at - pal.begin())) << i;
            }
            allFound = allFound && m >= 0 && m < 256;
            // A missing colour becomes 255 here, which is also a valid index in a full palette;
            // only the return value of MapRow tells the two apart.
            row[i] = uint8_t(m);
        }
        // The 0xAB filler differs from most expected indices, so bytes that MapRow fails to write
        // show up. The row must be filled to its end even when a colour is missing and the result
        // is false.
        std::vector<uint8_t> mapped(queries.size(), 0xAB);
        EXPECT_EQ(q.MapRow(queries.data(), mapped.data(), int32_t(queries.size())), allFound);
        EXPECT_EQ(mapped, row);
        if (!c.exact && c.image->PixelFormat() == ie24BGR) {
            // A limit below the entries made is reported.
            const int32_t made = q.Gray() ? c.count : q.FoundColours();
            EXPECT_TRUE(q.MapRow(queries.data(), mapped.data(), int32_t(queries.size()), made));
            EXPECT_FALSE(q.MapRow(queries.data(), mapped.data(), int32_t(queries.size()), made - 1));
        }
    }
}

}  // namespace quantizer_test
