#include "bmp_support.h"

#include "imaging/CoreServices.h"
#include "imaging/TIEView.h"

#include <unistd.h>

#include <random>

namespace bmp_test {

using namespace bmptest;

namespace {

// How our decode relates to ImageMagick's for a file.
enum class Rule {
    Exact,
    // 16-bit words are shifted, not scaled: each channel keeps only the file's bits at the top.
    Shifted,
};

struct GoodCase {
    const char* file;
    Rule rule;
    int version;  // expected BMP_VERSION
    uint8_t keep[3];  // top-bit masks for Rule::Shifted (red, green, blue)
};

const GoodCase kGood[] = {
    {"pal1.bmp", Rule::Exact, 1, {}},         {"pal1bg.bmp", Rule::Exact, 1, {}},
    {"pal1wb.bmp", Rule::Exact, 1, {}},       {"pal4.bmp", Rule::Exact, 1, {}},
    {"pal4gs.bmp", Rule::Exact, 1, {}},       {"pal4rle.bmp", Rule::Exact, 1, {}},
    {"pal8-0.bmp", Rule::Exact, 1, {}},       {"pal8.bmp", Rule::Exact, 1, {}},
    {"pal8gs.bmp", Rule::Exact, 1, {}},       {"pal8nonsquare.bmp", Rule::Exact, 1, {}},
    {"pal8os2.bmp", Rule::Exact, 2, {}},      {"pal8rle.bmp", Rule::Exact, 1, {}},
    {"pal8topdown.bmp", Rule::Exact, 1, {}},  {"pal8v4.bmp", Rule::Exact, 0, {}},
    {"pal8v5.bmp", Rule::Exact, 0, {}},       {"pal8w124.bmp", Rule::Exact, 1, {}},
    {"pal8w125.bmp", Rule::Exact, 1, {}},     {"pal8w126.bmp", Rule::Exact, 1, {}},
    {"rgb16-565.bmp", Rule::Shifted, 1, {0xF8, 0xFC, 0xF8}},
    {"rgb16-565pal.bmp", Rule::Shifted, 1, {0xF8, 0xFC, 0xF8}},
    {"rgb16.bmp", Rule::Shifted, 1, {0xF8, 0xF8, 0xF8}},
    {"rgb16bfdef.bmp", Rule::Shifted, 1, {0xF8, 0xF8, 0xF8}},
    {"rgb24.bmp", Rule::Exact, 1, {}},        {"rgb24pal.bmp", Rule::Exact, 1, {}},
    {"rgb32.bmp", Rule::Exact, 1, {}},        {"rgb32bf.bmp", Rule::Exact, 1, {}},
    {"rgb32bfdef.bmp", Rule::Exact, 1, {}},
};

// Differences between two RGBA pictures beyond tol (the colour channels, and alpha when
// checkAlpha); -1 when the sizes differ.
long CountDiff(const TImage& a, const TImage& b, int tol, bool checkAlpha)
{
    if (a.w != b.w || a.h != b.h || a.rgba.size() != b.rgba.size())
        return -1;
    long n = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        if (i % 4 == 3 && !checkAlpha)
            continue;
        if (std::abs(a.rgba[i] - b.rgba[i]) > tol)
            ++n;
    }
    return n;
}

}  // namespace

TEST(BmpRead, GoodSuiteMatchesImageMagick)
{
    if (!HaveConvert() || !std::filesystem::exists(Corpus()))
        GTEST_SKIP() << "needs /usr/bin/convert and the bmpsuite corpus";
    for (const GoodCase& c : kGood) {
        SCOPED_TRACE(c.file);
        const auto path = Corpus() / "g" / c.file;
        auto d = Decode(ReadFile(path));
        ASSERT_FALSE(d->aborted);
        EXPECT_EQ(d->params.BMP_VERSION, c.version);
        TImage ref = ImDecode(path);
        ASSERT_GT(ref.w, 0);
        TImage ours = d->image;
        if (c.rule == Rule::Shifted) {
            for (size_t i = 0; i < ref.rgba.size(); i += 4)
                for (int k = 0; k < 3; ++k)
                    ref.rgba[i + k] &= c.keep[k];
        }
        EXPECT_EQ(CountDiff(ours, ref, 0, true), 0);
    }
}

TEST(BmpRead, NativePixelFormatKeepsIndices)
{
    if (!std::filesystem::exists(Corpus()))
        GTEST_SKIP() << "needs the bmpsuite corpus";
    for (const char* f : {"pal4.bmp", "pal8.bmp", "pal8rle.bmp", "pal4rle.bmp"}) {
        SCOPED_TRACE(f);
        const auto bytes = ReadFile(Corpus() / "g" / f);
        auto native = Decode(bytes, true);
        auto expanded = Decode(bytes, false);
        EXPECT_EQ(native->bitmap.PixelFormat(), ie8pal);
        EXPECT_EQ(native->bitmap.PaletteCapacity, f[3] == '4' ? 16 : 256);
        EXPECT_EQ(expanded->bitmap.PixelFormat(), ie24BGR);
        EXPECT_EQ(CountDiff(native->image, expanded->image, 0, true), 0);
    }
}

// The questionable files: what the suite's reference shows, or a clean refusal.
TEST(BmpRead, QuestionableSuite)
{
    if (!HaveConvert() || !std::filesystem::exists(Corpus()))
        GTEST_SKIP() << "needs /usr/bin/convert and the bmpsuite corpus";
    struct Q {
        const char* file;
        const char* reference;  // nullptr: must fail cleanly; "": any outcome without a crash
        int tol;
    };
    const Q cases[] = {
        {"pal1p1.bmp", "pal1p1.png", 0},
        {"pal2.bmp", nullptr, 0},
        {"pal2color.bmp", nullptr, 0},
        {"pal4rlecut.bmp", "", 0},
        {"pal4rletrns.bmp", "", 0},
        {"pal8rlecut.bmp", "", 0},
        {"pal8rletrns.bmp", "", 0},
        {"pal8offs.bmp", "pal8.png", 0},
        {"pal8os2-hs.bmp", "pal8.png", 0},
        {"pal8os2-sz.bmp", "pal8.png", 0},
        {"pal8os2sp.bmp", "pal8.png", 0},
        {"pal8os2v2-16.bmp", "pal8.png", 0},
        {"pal8os2v2-40sz.bmp", "pal8.png", 0},
        {"pal8os2v2-sz.bmp", "pal8.png", 0},
        {"pal8os2v2.bmp", "pal8.png", 0},
        {"pal8oversizepal.bmp", "pal8.png", 0},
        {"rgb16-231.bmp", "rgb16-231.png", 1},
        {"rgb16-3103.bmp", "rgb16-3103.png", 1},
        {"rgb16faketrns.bmp", "", 0},
        {"rgb24jpeg.bmp", nullptr, 0},
        {"rgb24png.bmp", nullptr, 0},
        {"rgb24rle24.bmp", nullptr, 0},
        {"pal1huffmsb.bmp", nullptr, 0},
        {"rgb24largepal.bmp", "rgb24.png", 0},
        {"rgb24lprof.bmp", "rgb24.png", 0},
        {"rgb24prof.bmp", "rgb24.png", 0},
        {"rgb24prof2.bmp", "", 0},
        {"rgb32-111110.bmp", "rgb24.png", 1},
        {"rgb32-7187.bmp", "rgb32-7187.png", 1},
        {"rgb32-xbgr.bmp", "rgb24.png", 0},
        {"rgb32fakealpha.bmp", "", 0},
        {"rgb32h52.bmp", "rgb24.png", 0},
        {"rgba16-1924.bmp", "", 0},
        {"rgba16-4444.bmp", "", 0},
        {"rgba16-5551.bmp", "", 0},
        {"rgba32-1.bmp", "rgba32.png", 0},
        {"rgba32-1010102.bmp", "rgba32-1010102.png", 1},
        {"rgba32-2.bmp", "rgba32.png", 0},
        {"rgba32-61754.bmp", "rgba32-61754.png", 1},
        {"rgba32-81284.bmp", "rgba32-81284.png", 1},
        {"rgba32abf.bmp", nullptr, 0},
        {"rgba32h56.bmp", "rgba32.png", 0},
        {"rgba64.bmp", "", 0},  // implausible by the size rule: 1 x 1 without failure
    };
    for (const Q& c : cases) {
        SCOPED_TRACE(c.file);
        auto d = Decode(ReadFile(Corpus() / "q" / c.file));
        if (c.reference == nullptr) {
            EXPECT_TRUE(d->aborted);
            continue;
        }
        if (*c.reference == 0)
            continue;
        ASSERT_FALSE(d->aborted);
        const TImage ref = ImDecode(Corpus() / "html" / c.reference);
        ASSERT_GT(ref.w, 0);
        TImage ours = d->image;
        // Fully transparent pixels have no colour to compare.
        TImage want = ref;
        for (size_t i = 0; i < want.rgba.size() && want.rgba.size() == ours.rgba.size(); i += 4)
            if (want.rgba[i + 3] == 0)
                std::copy_n(ours.rgba.begin() + static_cast<long>(i), 3, want.rgba.begin() + static_cast<long>(i));
        EXPECT_EQ(CountDiff(ours, want, c.tol, true), 0);
    }
}

// Every bad file gives a clean failure or a partial image, with a bounded allocation.
TEST(BmpRead, BadSuiteFailsCleanly)
{
    if (!std::filesystem::exists(Corpus()))
        GTEST_SKIP() << "needs the bmpsuite corpus";
    for (const auto& e : std::filesystem::directory_iterator(Corpus() / "b")) {
        SCOPED_TRACE(e.path().filename().string());
        const auto bytes = ReadFile(e.path());
        auto d = Decode(bytes);
        EXPECT_LE(int64_t{d->bitmap.Width()} * d->bitmap.Height(), int64_t{8} * int64_t(bytes.size()) + 1);
    }
}

TEST(BmpRead, HeaderRules)
{
    // A 30,000 x 20,000 header is implausible: a 1 x 1 image, no failure.
    {
        auto d = Decode(MakeBmp(InfoHeader(30000, 20000, 24), {}, std::vector<uint8_t>(64, 0)));
        EXPECT_FALSE(d->aborted);
        EXPECT_EQ(d->params.WIDTH, 1);
        EXPECT_EQ(d->params.HEIGHT, 1);
        EXPECT_EQ(d->bitmap.Width(), 1);
    }
    // Not "BM": abort, the stored palette kept.
    {
        auto bytes = MakeBmp(InfoHeader(2, 2, 24), {}, std::vector<uint8_t>(16, 0));
        bytes[0] = 'X';
        auto d = Decode(bytes);
        EXPECT_TRUE(d->aborted);
    }
    // Resolution: 11811 pixels per metre is 300 DPI; 0 gives the default.
    {
        auto h = InfoHeader(1, 1, 24);
        Put32(h, 24, 3780);
        auto d = Decode(MakeBmp(h, {}, std::vector<uint8_t>(4, 0)));
        EXPECT_EQ(d->params.DPIX, 96);
        EXPECT_EQ(d->params.DPIY, IEDefaultDpiY);
    }
    // Colours used above 256 count as 0 (a full table); a 24-bit file keeps its table.
    {
        std::vector<uint8_t> pal(256 * 4, 7);
        auto d = Decode(MakeBmp(InfoHeader(1, 1, 24, 0, 256), pal, std::vector<uint8_t>(4, 0)));
        EXPECT_EQ(d->params.COLORMAPCOUNT, 256);
        auto e = Decode(MakeBmp(InfoHeader(1, 1, 8, 0, 300), pal, std::vector<uint8_t>(4, 0)));
        EXPECT_EQ(e->params.COLORMAPCOUNT, 256);
    }
    // Parameters only: the record is filled, nothing is allocated.
    {
        auto d = Decode(MakeBmp(InfoHeader(5, 3, 16), {}, std::vector<uint8_t>(24, 0)), false, false, true);
        EXPECT_EQ(d->params.WIDTH, 5);
        EXPECT_EQ(d->params.BITSPERSAMPLE, 5);
        EXPECT_EQ(d->params.SAMPLESPERPIXEL, 3);
        EXPECT_EQ(d->bitmap.Width(), 0);
    }
}

// A pixel offset past the end of the file leaves nothing to decode: a failure, not a blank
// picture of the size the header claims.
TEST(BmpRead, PixelDataPastTheEndFailsCleanly)
{
    struct Case {
        int bits;
        uint32_t compression;
    };
    for (const Case c : {Case{24, 0}, Case{8, 0}, Case{8, 1}, Case{4, 2}}) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit, compression " << c.compression);
        auto bytes = MakeBmp(InfoHeader(4, 4, c.bits, c.compression), std::vector<uint8_t>(c.bits <= 8 ? 64 : 0, 9),
                             std::vector<uint8_t>(64, 1));
        Put32(bytes, 10, 0xFF000000u);
        auto d = Decode(bytes);
        EXPECT_TRUE(d->aborted);
        EXPECT_EQ(d->params.WIDTH, 4);
        EXPECT_LE(d->bitmap.Width(), 1);
    }
}

TEST(BmpRead, TopDown32BitAlpha)
{
    // 2 x 2 top-down: alpha 10, 20 / 30, 40 at the pixels of their colours.
    const std::vector<uint8_t> px = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 11, 12, 13, 40};
    auto d = Decode(MakeBmp(InfoHeader(2, -2, 32), {}, px));
    ASSERT_FALSE(d->aborted);
    ASSERT_TRUE(d->alpha);
    const uint8_t want[4][4] = {{3, 2, 1, 10}, {6, 5, 4, 20}, {9, 8, 7, 30}, {13, 12, 11, 40}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(d->image.At(i % 2, i / 2)[k], want[i][k]);
    // All-0 and all-255 alpha bytes carry nothing.
    for (uint8_t a : {uint8_t{0}, uint8_t{255}}) {
        std::vector<uint8_t> q = px;
        for (size_t i = 3; i < q.size(); i += 4)
            q[i] = a;
        EXPECT_FALSE(Decode(MakeBmp(InfoHeader(2, -2, 32), {}, q))->alpha);
    }
}

TEST(BmpRead, OneBitTables)
{
    // Pixels 0, 1 of indices 0, 1. Only a black-and-white table stays 1-bit ((white, black) with
    // its bits inverted); any other table shows its own colours.
    const TRGB black{0, 0, 0}, white{255, 255, 255}, red{0, 0, 255}, blue{255, 0, 0};
    struct C {
        const char* name;
        std::vector<uint8_t> pal;
        TIEPixelFormat format, nativeFormat;
        TRGB first, second;
    };
    const C cases[] = {
        {"white, black", {255, 255, 255, 0, 0, 0, 0, 0}, ie1bit, ie1bit, white, black},
        {"black, white", {0, 0, 0, 0, 255, 255, 255, 0}, ie1bit, ie1bit, black, white},
        {"red, blue", {0, 0, 255, 0, 255, 0, 0, 0}, ie24BGR, ie8pal, red, blue},
        {"black, black", {0, 0, 0, 0, 0, 0, 0, 0}, ie24BGR, ie8pal, black, black},
        {"white, white", {255, 255, 255, 0, 255, 255, 255, 0}, ie24BGR, ie8pal, white, white},
    };
    for (const C& c : cases) {
        for (bool native : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (native ? " native" : ""));
            auto d = Decode(MakeBmp(InfoHeader(2, 1, 1, 0, 2), c.pal, {0x40, 0, 0, 0}), native);
            ASSERT_FALSE(d->aborted);
            EXPECT_EQ(d->bitmap.PixelFormat(), native ? c.nativeFormat : c.format);
            const TImage want{2, 1, {c.first.r, c.first.g, c.first.b, 255, c.second.r, c.second.g, c.second.b, 255}};
            EXPECT_EQ(CountDiff(d->image, want, 0, true), 0);
        }
    }
}

// ImageMagick writes a picture of one or two colours as a 1-bit file with those colours as its
// table; what it reads back is what we must show.
TEST(BmpRead, OneBitFilesOfImageMagickShowTheirColours)
{
    if (!HaveConvert())
        GTEST_SKIP() << "needs /usr/bin/convert";
    const char* pictures[] = {
        "-size 6x3 xc:#336699",
        "-size 6x3 xc:red -fill blue -draw 'point 1,1'",
        "-size 6x3 xc:black",
        "-size 6x3 xc:white",
        "-size 37x5 xc:white -fill black +antialias -draw 'line 0,0 36,4'",
    };
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("plinder-bmp-1bit-" + std::to_string(::getpid()) + ".bmp");
    for (const char* picture : pictures) {
        SCOPED_TRACE(picture);
        bmptest::Run(kConvert.string() + " " + picture + " -type palette BMP3:" + file.string());
        const std::vector<uint8_t> bytes = ReadFile(file);
        ASSERT_GT(bytes.size(), 30u);
        ASSERT_EQ(bytes[28], 1);  // 1 bit per pixel
        const TImage ref = ImDecode(file);
        for (bool native : {false, true}) {
            auto d = Decode(bytes, native);
            ASSERT_FALSE(d->aborted);
            EXPECT_EQ(CountDiff(d->image, ref, 0, true), 0) << (native ? "native" : "");
        }
    }
    std::filesystem::remove(file);
}

TEST(BmpRead, HeaderlessUsesStreamSize)
{
    if (!std::filesystem::exists(Corpus()))
        GTEST_SKIP() << "needs the bmpsuite corpus";
    const auto bytes = ReadFile(Corpus() / "g" / "rgb24.bmp");
    auto whole = Decode(bytes);
    auto bare = Decode(std::vector<uint8_t>(bytes.begin() + 14, bytes.end()), false, true);
    ASSERT_FALSE(bare->aborted);
    EXPECT_EQ(CountDiff(whole->image, bare->image, 0, true), 0);
}

TEST(BmpRead, PaletteIndexPastTableIsBlack)
{
    // Two entries, indices 0, 1, 200: the last reads the zero-filled rest of the table.
    auto d = Decode(MakeBmp(InfoHeader(3, 1, 8, 0, 2), {0, 0, 255, 0, 0, 255, 0, 0}, {0, 1, 200, 0}));
    EXPECT_EQ(d->image.At(0, 0)[0], 255);
    EXPECT_EQ(d->image.At(1, 0)[1], 255);
    EXPECT_EQ(d->image.At(2, 0)[0] + d->image.At(2, 0)[1] + d->image.At(2, 0)[2], 0);
}

// Truncations and bit flips of every good file: no crash, no hang, bounded allocation.
TEST(BmpRead, TruncationAndBitFlipSweep)
{
    if (!std::filesystem::exists(Corpus()))
        GTEST_SKIP() << "needs the bmpsuite corpus";
    std::mt19937 rng(12345);
    for (const auto& path : plindertest::SweepSample(plindertest::FilesIn(Corpus() / "g"))) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = ReadFile(path);
        const size_t step = std::max<size_t>(1, bytes.size() / 40);
        for (size_t len = 0; len < bytes.size(); len += (len < 80 ? 1 : step)) {
            auto d = Decode(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(len)));
            EXPECT_LE(int64_t{d->bitmap.Width()} * d->bitmap.Height(), int64_t{8} * int64_t(bytes.size()) + 1);
        }
        for (int i = 0; i < 160; ++i) {
            auto flipped = bytes;
            const size_t at = i < 96 ? static_cast<size_t>(i) % bytes.size() : rng() % bytes.size();
            flipped[at] ^= static_cast<uint8_t>(1u << (i < 96 ? (i % 8 == 0 ? 7 : i % 8) : rng() % 8));
            Decode(flipped);
        }
    }
}

}  // namespace bmp_test
