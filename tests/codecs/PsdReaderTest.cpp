// The PSD graphic class against ImageMagick's rendering of the merged image of the public suites,
// fixtures made here for the layouts the suites lack, and the colour manager, the PackBits
// decoder and the graphic-class registry it stands on.
#include "codecs/IEColorConversion.h"
#include "codecs/PsdReader.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "io/ImageIO.h"
#include "io/PictureThroughBmp.h"
#include "support/files.h"
#include "support/pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

namespace psd_reader_test {

namespace {

using namespace plindertest;
using Rgba = std::array<int, 4>;

// Pixel (x, y) of a decoded picture as red, green, blue, alpha (255 without an alpha byte).
Rgba PixelOf(TBitmap& b, int x, int y)
{
    // The pixel formats keep colour bytes as blue, green, red, so the direct cases read index 2
    // first. Going through the format the reader picked lets one expectation table serve every
    // layout.
    const auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
    auto entry = [&](int i) {
        const TPaletteEntry& e = b.Palette()[i];
        // Alpha is fixed at 255 because a palette entry holds no alpha here, only red, green and
        // blue are taken from it.
        return Rgba{e.peRed, e.peGreen, e.peBlue, 255};
    };
    switch (b.PixelFormat()) {
    // The leftmost pixel is the highest bit of its byte. For x = 12 this is byte 1, shifted right
    // by 3, so a byte of 0x08 there gives index 1.
    case pf1bit: return entry((row[x >> 3] >> (7 - (x & 7))) & 1);
    case pf8bit: return entry(row[x]);
    case pf24bit: return {row[x * 3 + 2], row[x * 3 + 1], row[x * 3], 255};
    case pf32bit: return {row[x * 4 + 2], row[x * 4 + 1], row[x * 4], row[x * 4 + 3]};
    // ADD_FAILURE marks the test failed but doesn't stop it, so a value still has to be returned:
    // all four samples zero.
    default: ADD_FAILURE() << "unexpected pixel format " << int(b.PixelFormat()); return {};
    }
}

// An exception from the load passes straight to the caller, and the unique_ptr frees the
// half-loaded graphic. The tests for refused input depend on that.
std::unique_ptr<TPSDGraphic> LoadBytes(const std::vector<uint8_t>& bytes)
{
    auto g = std::make_unique<TPSDGraphic>();
    TCustomMemoryStream s(bytes.data(), int64_t(bytes.size()));
    g->LoadFromStream(s);
    return g;
}

std::unique_ptr<TPSDGraphic> LoadPath(const std::filesystem::path& p)
{
    auto g = std::make_unique<TPSDGraphic>();
    g->LoadFromFile(p);
    return g;
}

// ---- Fixtures made in code ----

void PutBE(std::vector<uint8_t>& v, uint64_t value, int bytes)
{
    // The highest byte goes first: PutBE(v, 0x0102, 2) appends 01, then 02. Bits above the
    // requested width are dropped silently, so the caller picks a width that holds the value.
    for (int i = bytes - 1; i >= 0; --i)
        v.push_back(uint8_t(value >> (i * 8)));
}

// The defaults describe a 2 x 2 picture of 8-bit RGB, which needs 12 bytes in planes. MakePsd
// doesn't compare planes with the sizes, so a test can make a file whose header claims more than
// it holds.
struct PsdSpec {
    uint16_t mode = 3;
    uint16_t depth = 8;
    uint16_t channels = 3;
    uint32_t width = 2;
    uint32_t height = 2;
    // Written with its own size as the section length. Indexed files put the palette here: 256
    // red, 256 green, then 256 blue values.
    std::vector<uint8_t> colourData;
    // Only the length is chosen. The content is a filler byte, since the tests need the section to
    // be skipped, not understood.
    uint32_t resourceBytes = 0;
    bool packBits = false;
    std::vector<uint8_t> planes;  // as stored: every channel's rows one after another
};

// A PSD file as the case describes it; PackBits rows are written as literal runs.
std::vector<uint8_t> MakePsd(const PsdSpec& s)
{
    // Signature, version 1 and six reserved bytes fill offsets 0 to 11. The fields that follow put
    // the mode at 24 and 25, the length of the colour data at 26 to 29 and the data itself at 30.
    // Several tests patch or read these offsets directly.
    std::vector<uint8_t> v = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    PutBE(v, s.channels, 2);
    // Height comes before width in the header. Swapping the two lines would go unnoticed in square
    // fixtures and break the others.
    PutBE(v, s.height, 4);
    PutBE(v, s.width, 4);
    PutBE(v, s.depth, 2);
    PutBE(v, s.mode, 2);
    PutBE(v, s.colourData.size(), 4);
    v.insert(v.end(), s.colourData.begin(), s.colourData.end());
    PutBE(v, s.resourceBytes, 4);
    v.insert(v.end(), s.resourceBytes, 0x5A);
    PutBE(v, 0, 4);  // no layers
    // The compression word: 0 for raw samples, 1 for PackBits. It applies to the whole merged
    // image, not to single channels.
    PutBE(v, s.packBits ? 1 : 0, 2);
    if (!s.packBits) {
        v.insert(v.end(), s.planes.begin(), s.planes.end());
        return v;
    }
    // Rows are padded to whole bytes: 13 pixels of 1 bit take (13 + 7) / 8 = 2 bytes, 4 pixels of
    // 16 bits take 8. It must not be zero, or the loop below would never advance, so packed
    // fixtures need a width and a depth.
    const size_t rowBytes = (size_t(s.width) * s.depth + 7) / 8;
    std::vector<std::vector<uint8_t>> rows;
    // Only whole rows are packed and a shorter rest is left out. Empty planes therefore give no
    // rows and an empty count table.
    for (size_t at = 0; at + rowBytes <= s.planes.size(); at += rowBytes) {
        std::vector<uint8_t> r;
        // A literal run holds at most 128 bytes, as its control byte is the count less one and
        // values above 127 mean something else. A row of 200 bytes becomes 127 with 128 bytes,
        // then 71 with 72 bytes.
        for (size_t i = 0; i < rowBytes; i += 128) {
            const size_t n = std::min<size_t>(128, rowBytes - i);
            r.push_back(uint8_t(n - 1));
            r.insert(r.end(), s.planes.begin() + long(at + i), s.planes.begin() + long(at + i + n));
        }
        rows.push_back(r);
    }
    // The packed sizes of all rows of all channels come first, two bytes each, and only then the
    // data. That is why the rows are collected before anything is written. A two-byte bitmap row
    // is listed as 3: one control byte and two literals.
    for (const auto& r : rows)
        PutBE(v, r.size(), 2);
    for (const auto& r : rows)
        v.insert(v.end(), r.begin(), r.end());
    return v;
}

// ---- The public suites ----

enum class Expect {
    Exact,      // every sample within the tolerance of ImageMagick's merged image
    Opaque,     // colour within the tolerance where opaque, alpha equal: PSD stores colour matted
    LabLinear,  // the L*a*b* formula gives linear light: compared with ImageMagick's sRGB linearised
    Decodes,    // ImageMagick cannot read it or builds it from the layers: a picture must come
    Fails,      // a depth, version or layout the reader does not take: a clean error
};

// The tolerance has no effect for Decodes and Fails, because the test moves on to the next file
// before it compares samples.
struct CorpusCase {
    const char* file;
    Expect expect;
    // The largest difference allowed in any colour sample, in steps of the 0 to 255 range. Alpha
    // isn't covered by it and must match exactly.
    int tolerance;
};

// 8-bit samples are exact; 16-bit ones may differ by the last step of rounding (v x 255 div 65535
// against ImageMagick's rounding), CMYK by the same.
const CorpusCase kCorpus[] = {
    {"psd-tools/colormodes/4x4_8bit_rgb.psd", Expect::Exact, 0},
    {"psd-tools/colormodes/4x4_16bit_rgb.psd", Expect::Exact, 1},
    {"psd-tools/colormodes/4x4_32bit_rgb.psd", Expect::Fails, 0},
    {"psd-tools/colormodes/4x4_8bit_rgba.psd", Expect::Opaque, 0},
    {"psd-tools/colormodes/4x4_8bit_grayscale.psd", Expect::Exact, 0},
    {"psd-tools/colormodes/4x4_16bit_grayscale.psd", Expect::Exact, 1},
    {"psd-tools/colormodes/4x4_32bit_grayscale.psd", Expect::Fails, 0},
    {"psd-tools/colormodes/4x4_1bit_bitmap.psd", Expect::Exact, 0},
    {"psd-tools/colormodes/4x4_8bit_duotone.psd", Expect::Exact, 0},
    {"psd-tools/colormodes/4x4_8bit_index_color.psd", Expect::Decodes, 0},
    {"psd-tools/colormodes/4x4_8bit_cmyk.psd", Expect::Exact, 1},
    {"psd-tools/colormodes/4x4_16bit_cmyk.psd", Expect::Exact, 1},
    {"psd-tools/colormodes/4x4_16bit_multichannel.psd", Expect::Exact, 1},
    {"psd-tools/colormodes/4x4_8bit_lab.psd", Expect::LabLinear, 6},
    {"psd-tools/colormodes/4x4_16bit_lab.psd", Expect::LabLinear, 6},
    {"psd-tools/colorprofiles/north_america_newspaper.psd", Expect::Exact, 0},
    {"psd-tools/16bit5x5.psd", Expect::Exact, 1},
    {"psd-tools/32bit5x5.psd", Expect::Fails, 0},
    {"psd-tools/16bit5x5.psb", Expect::Fails, 0},
    {"psd-tools/32bit5x5.psb", Expect::Fails, 0},
    {"psd-tools/1layer.psb", Expect::Fails, 0},
    {"psd-tools/0layers.psd", Expect::Exact, 0},
    {"psd-tools/1layer.psd", Expect::Exact, 0},
    {"psd-tools/2layers.psd", Expect::Exact, 0},
    {"psd-tools/gray0.psd", Expect::Opaque, 0},  // gray with an extra channel: gray and alpha
    {"psd-tools/gray1.psd", Expect::Exact, 0},
    {"psd-tools/hidden-layer.psd", Expect::Exact, 0},
    {"psd-tools/semi-transparent-layers.psd", Expect::Exact, 0},
    {"psd-tools/metadata.psd", Expect::Opaque, 0},
    {"psd-tools/layer-name-emoji.psd", Expect::Decodes, 0},
    {"psd-tools/third-party-psds/cactus_top.psd", Expect::Opaque, 0},
    {"psd-tools/transparentbg-gimp.psd", Expect::Opaque, 0},
    {"oiio-images/psd/corrupt_20260312a.psd", Expect::Exact, 0},
    {"oiio-images/psd/psd_123.psd", Expect::Opaque, 0},
    {"oiio-images/psd/psd_123_nomaxcompat.psd", Expect::Decodes, 0},
    {"oiio-images/psd/psd_bitmap.psd", Expect::Exact, 0},
    {"oiio-images/psd/psd_indexed_trans.psd", Expect::Decodes, 0},
    {"oiio-images/psd/psd_rgb_8.psd", Expect::Exact, 0},
    {"oiio-images/psd/psd_rgb_16_rle.psd", Expect::Exact, 1},
    {"oiio-images/psd/psd_rgba_8.psd", Expect::Opaque, 0},
    {"metadata-extractor-images/psd/8x4x8bit-Grayscale.psd", Expect::Exact, 0},
    {"metadata-extractor-images/psd/AssertionError.PsdReader.extract.psd", Expect::Fails, 0},
    {"exiftool-t-images/Photoshop.psd", Expect::Exact, 0},
};

// The sRGB transfer curve undone, with the result scaled back to 0 to 255. The straight part
// serves v up to 10, the power part the rest: 128 gives about 55, while 0 and 255 stay as they
// are.
double Linear(int v)
{
    const double c = v / 255.0;
    return 255 * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// One test walks the whole table. EXPECT failures let the next file run, but a failed ASSERT, such
// as for a missing file or a wrong size, ends the test and leaves the later files unchecked.
TEST(PsdCorpus, MergedImageMatchesImageMagick)
{
    if (!std::filesystem::exists(CorpusDir() / "psd-tools"))
        GTEST_SKIP() << "the public suites are not present";
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    for (const CorpusCase& c : kCorpus) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path file = CorpusDir() / c.file;
        ASSERT_TRUE(std::filesystem::exists(file));
        if (c.expect == Expect::Fails) {
            EXPECT_THROW(LoadPath(file), EPlinderError);
            continue;
        }
        // Declared apart from the load because ASSERT_NO_THROW wraps its statement in a block of
        // its own, and the graphic is needed after it.
        std::unique_ptr<TPSDGraphic> g;
        ASSERT_NO_THROW(g = LoadPath(file));
        ASSERT_FALSE(g->Empty());
        if (c.expect == Expect::Decodes)
            continue;
        // CMYK and L*a*b* come out of ImageMagick in their own samples unless asked for sRGB;
        // gray ones are left alone, as that step also moves the alpha of gray and alpha.
        const std::vector<uint8_t> head = ReadFile(file);
        // Bytes 24 and 25 of the header are the colour mode, big-endian: 1 is grayscale and 8
        // duotone. The size check comes first so that a short file isn't read past its end.
        const bool gray = head.size() > 25 && head[24] == 0 && (head[25] == 1 || head[25] == 8);
        // The suffix [0] asks ImageMagick for the first image of the file, the merged one, and
        // leaves out the layers. Samples are brought to 8 bits so that they compare directly with
        // PixelOf.
        const TRGBAImage ref = ParsePam(plindertest::Run(kConvert.string() + " " + Quote(file.string() + "[0]") +
                                                         (gray ? "" : " -colorspace sRGB") + " -depth 8 pam:- 2>/dev/null"));
        ASSERT_EQ(ref.w, g->Width());
        ASSERT_EQ(ref.h, g->Height());
        // Set when the reference has at least one pixel that isn't opaque. With a fully opaque
        // reference the alpha of the decoded picture isn't compared at all.
        bool refAlpha = false;
        for (size_t i = 3; i < ref.rgba.size(); i += 4)
            refAlpha |= ref.rgba[i] != 255;
        int worst = 0, alphaWorst = 0;
        for (int y = 0; y < ref.h; ++y) {
            for (int x = 0; x < ref.w; ++x) {
                const Rgba p = PixelOf(*g, x, y);
                const uint8_t* r = ref.At(x, y);
                // Alpha is compared before the skip below, so that transparent pixels, whose
                // colour is passed over, still have their alpha checked.
                if (c.expect == Expect::Opaque && refAlpha)
                    alphaWorst = std::max(alphaWorst, std::abs(p[3] - r[3]));
                if (c.expect == Expect::Opaque && p[3] != 255)
                    continue;
                for (int k = 0; k < 3; ++k) {
                    const double want = c.expect == Expect::LabLinear ? Linear(r[k]) : r[k];
                    // Rounding up makes a fraction count against the limit: a difference of 6.2
                    // from a linearised value becomes 7 and fails a tolerance of 6. Whole-number
                    // differences are unchanged.
                    worst = std::max(worst, int(std::ceil(std::abs(p[k] - want))));
                }
            }
        }
        EXPECT_LE(worst, c.tolerance);
        EXPECT_EQ(alphaWorst, 0);
    }
}

TEST(PsdCorpus, IndexedFilesKeepTheirPalette)
{
    const std::filesystem::path file = CorpusDir() / "psd-tools/colormodes/4x4_8bit_index_color.psd";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "the public suites are not present";
    const std::vector<uint8_t> bytes = ReadFile(file);
    auto g = LoadPath(file);
    // The picture has to stay 8-bit with a palette. Turned into direct colour, it would give the
    // same pixels but lose the table compared below.
    ASSERT_EQ(g->PixelFormat(), pf8bit);
    ASSERT_EQ(g->PaletteCount(), 256);
    // The colour mode data: 256 red values, then green, then blue.
    const size_t data = 30;
    // First, second, a middle and last entry. Entry 100 is read at 130, 386 and 642 of the file,
    // so a reader that took the table as interleaved triples would fail.
    for (int i : {0, 1, 100, 255}) {
        EXPECT_EQ(g->Palette()[i].peRed, bytes[data + i]);
        EXPECT_EQ(g->Palette()[i].peGreen, bytes[data + 256 + i]);
        EXPECT_EQ(g->Palette()[i].peBlue, bytes[data + 512 + i]);
    }
}

// ---- Fixtures ----

TEST(PsdFixtures, EachLayoutGivesItsPlatformFormatAndSamples)
{
    struct Case {
        const char* name;
        PsdSpec spec;
        TPixelFormat format;
        std::vector<Rgba> pixels;  // row by row
    };
    // Each plane has its own tens digit, so a mixed-up channel or pixel shows in the value: pixel
    // 0 must be 10, 20, 30 and pixel 3 must be 13, 23, 33.
    auto rgb = [](bool packBits) {
        PsdSpec s;
        s.packBits = packBits;
        s.planes = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};
        return s;
    };
    // The fourth channel of an RGB file is expected to become alpha, which turns the picture into
    // a 32-bit one.
    PsdSpec extra = rgb(false);
    extra.channels = 4;
    extra.planes.insert(extra.planes.end(), {200, 201, 202, 203});
    PsdSpec wide = rgb(false);
    wide.depth = 16;
    wide.width = 4;
    wide.height = 1;
    // The product is cut, not rounded: 65534 x 255 / 65535 is just under 255 and gives 254, 32768
    // gives 127.5 and so 127, and 257 gives exactly 1.
    wide.planes = {0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0x01, 0x80, 0x00,  // red: 65535 65534 257 32768
                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PsdSpec paper;
    paper.mode = 4;
    paper.channels = 4;
    // Four planes of four pixels. Samples are stored inverted, so 255 everywhere means no ink and
    // must come out white.
    paper.planes.assign(16, 255);
    PsdSpec ink = paper;  // full cyan on one pixel, full black on another (stored as 255 - ink)
    // Planes 0 to 3 are cyan, so index 0 is the cyan of the first pixel. Black starts at 12, which
    // makes index 15 the black of the last pixel.
    ink.planes[0] = 0;
    ink.planes[15] = 0;
    PsdSpec lab;
    lab.mode = 9;
    lab.channels = 4;  // L, a, b and one extra channel
    // Lightness runs from 0 to 255 in the file and 128 is the neutral value of a and b, so the
    // pixels alternate white and black. The plane of sevens must not turn up as alpha: the
    // expected format stays 24-bit.
    lab.planes = {255, 0, 255, 0, 128, 128, 128, 128, 128, 128, 128, 128, 7, 7, 7, 7};
    PsdSpec bitmap;  // 13 pixels: rows of two bytes, 1 = black
    bitmap.mode = 0;
    bitmap.depth = 1;
    bitmap.channels = 1;
    bitmap.width = 13;
    bitmap.height = 2;
    bitmap.packBits = true;
    // 0x80 blackens pixel 0 and 0x08 in the second byte pixel 12, the last one of a row of 13. The
    // three padding bits after it must not count as pixels.
    bitmap.planes = {0x80, 0x08, 0x00, 0x08};
    PsdSpec gray16;
    gray16.mode = 1;
    gray16.depth = 16;
    gray16.channels = 1;
    gray16.width = 3;
    gray16.height = 1;
    // 0x8080 is 128 x 257 and scales to exactly 128. 0x00FF scales to just below 1 and is cut to
    // 0.
    gray16.planes = {0xFF, 0xFF, 0x80, 0x80, 0x00, 0xFF};
    PsdSpec grayAlpha;
    grayAlpha.mode = 1;
    grayAlpha.channels = 2;
    // Gray has no 32-bit form of its own here: the gray value is expected in red, green and blue
    // alike, with the second channel as alpha.
    grayAlpha.planes = {10, 20, 30, 40, 0, 128, 255, 7};
    PsdSpec grayAlpha16 = grayAlpha;  // and one more channel, which is not shown
    grayAlpha16.depth = 16;
    grayAlpha16.channels = 3;
    grayAlpha16.packBits = true;
    // Eight bytes per channel. Alpha 0x8000 becomes 127 and 0x4000 becomes 63, both cut. The last
    // channel holds other values, so picking it in place of alpha would be seen.
    grayAlpha16.planes = {0xFF, 0xFF, 0x80, 0x80, 0, 0xFF, 0x10, 0,  // gray
                          0, 0, 0xFF, 0xFF, 0x80, 0, 0x40, 0,         // alpha
                          1, 2, 3, 4, 5, 6, 7, 8};
    const Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255};
    std::vector<Rgba> bitmapPixels(26, white);
    // Pixels are numbered through the rows, so 12 ends the first row, and 13 + 12 = 25 ends the
    // second.
    bitmapPixels[0] = bitmapPixels[12] = bitmapPixels[25] = black;
    const Case cases[] = {
        {"rgb raw", rgb(false), pf24bit, {{10, 20, 30, 255}, {11, 21, 31, 255}, {12, 22, 32, 255}, {13, 23, 33, 255}}},
        {"rgb packbits", rgb(true), pf24bit, {{10, 20, 30, 255}, {11, 21, 31, 255}, {12, 22, 32, 255}, {13, 23, 33, 255}}},
        {"rgb and an extra channel", extra, pf32bit,
         {{10, 20, 30, 200}, {11, 21, 31, 201}, {12, 22, 32, 202}, {13, 23, 33, 203}}},
        {"16-bit rgb", wide, pf24bit, {{255, 0, 0, 255}, {254, 0, 0, 255}, {1, 0, 0, 255}, {127, 0, 0, 255}}},
        {"cmyk white paper", paper, pf24bit, std::vector<Rgba>(4, Rgba{255, 255, 255, 255})},
        {"cmyk inks", ink, pf24bit, {{0, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
        {"lab with an extra channel", lab, pf24bit,
         {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
        {"bitmap 13 wide", bitmap, pf1bit, bitmapPixels},
        {"16-bit gray", gray16, pf8bit, {{255, 255, 255, 255}, {128, 128, 128, 255}, {0, 0, 0, 255}}},
        {"gray and an extra channel", grayAlpha, pf32bit,
         {{10, 10, 10, 0}, {20, 20, 20, 128}, {30, 30, 30, 255}, {40, 40, 40, 7}}},
        {"16-bit gray packbits and two extra channels", grayAlpha16, pf32bit,
         {{255, 255, 255, 0}, {128, 128, 128, 255}, {0, 0, 0, 127}, {15, 15, 15, 63}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TPSDGraphic> g;
        ASSERT_NO_THROW(g = LoadBytes(MakePsd(c.spec)));
        ASSERT_EQ(g->PixelFormat(), c.format);
        // Checked before the loop, which takes the position of pixel i from the decoded width and
        // would otherwise run outside the picture.
        ASSERT_EQ(size_t(g->Width()) * g->Height(), c.pixels.size());
        for (size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(PixelOf(*g, int(i % g->Width()), int(i / g->Width())), c.pixels[i]) << "pixel " << i;
    }
}

TEST(PsdFixtures, SectionsBeforeThePixelsAreSkipped)
{
    PsdSpec plain;
    plain.planes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    PsdSpec withResources = plain;
    // If the reader missed the length, it would take the 0x5A filler for the next sections and
    // samples, and the two pictures would differ.
    withResources.resourceBytes = 10000;
    auto a = LoadBytes(MakePsd(plain));
    auto b = LoadBytes(MakePsd(withResources));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(PixelOf(*a, x, y), PixelOf(*b, x, y));
    EXPECT_EQ(b->ImageProperties().Compression, ipCompressionNone);
    EXPECT_EQ(b->ImageProperties().ColorScheme, schRGB);
}

TEST(PsdFixtures, IndexedPaletteTakesAtMost768Bytes)
{
    PsdSpec s;
    s.mode = 2;
    s.channels = 1;
    s.planes = {0, 1, 254, 255};
    // 768 is the full table of three times 256. With 800 the extra 32 bytes must be stepped over
    // as part of the section, or the following lengths and the pixels would be read from the wrong
    // place.
    for (uint32_t length : {768u, 800u}) {
        SCOPED_TRACE(length);
        s.colourData.assign(length, 0);
        // Red rises, green falls and blue rises at half speed, so exchanged tables are noticed:
        // index 254 must give 254, 1 and 127.
        for (int i = 0; i < 256; ++i) {
            s.colourData[size_t(i)] = uint8_t(i);
            s.colourData[size_t(256 + i)] = uint8_t(255 - i);
            s.colourData[size_t(512 + i)] = uint8_t(i / 2);
        }
        auto g = LoadBytes(MakePsd(s));
        ASSERT_EQ(g->PixelFormat(), pf8bit);
        ASSERT_EQ(g->PaletteCount(), 256);
        EXPECT_EQ(PixelOf(*g, 0, 0), (Rgba{0, 255, 0, 255}));
        EXPECT_EQ(PixelOf(*g, 0, 1), (Rgba{254, 1, 127, 255}));
        EXPECT_EQ(PixelOf(*g, 1, 1), (Rgba{255, 0, 127, 255}));
    }
}

TEST(PsdFixtures, WhatCannotBeShownFailsCleanly)
{
    // Starts from a valid 2 x 2 RGB spec with its 12 samples and applies one change, so each
    // refusal can be traced to that change alone.
    auto with = [](auto change) {
        PsdSpec s;
        s.planes.assign(12, 9);
        change(s);
        return MakePsd(s);
    };
    std::vector<uint8_t> notPsd = with([](PsdSpec&) {});
    notPsd[0] = 'X';
    std::vector<uint8_t> version2 = with([](PsdSpec&) {});
    // Byte 5 is the low byte of the version word.
    version2[5] = 2;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Also tells which exception type is expected: a text belongs to EInvalidGraphic, a null
        // pointer to EColorConversionError.
        const char* message;  // nullptr: a colour manager refusal
    };
    const Case cases[] = {
        {"not 8BPS", notPsd, ""},
        {"version 2", version2, ""},
        {"unknown mode", with([](PsdSpec& s) { s.mode = 5; }), ""},
        {"zero width", with([](PsdSpec& s) { s.width = 0; }), ""},
        {"depth 4", with([](PsdSpec& s) { s.depth = 4; }), ""},
        {"largest size a header holds", with([](PsdSpec& s) { s.width = s.height = 0x7FFFFFFF; }), "Bitmap too large"},
        {"rgb of two channels", with([](PsdSpec& s) { s.channels = 2; }), "Invalid pixel format"},
        {"cmyk of three channels", with([](PsdSpec& s) { s.mode = 4; }), "Invalid pixel format"},
        {"bitmap and an extra channel", with([](PsdSpec& s) { s.mode = 0; s.depth = 1; s.channels = 2; }),
         "Invalid pixel format"},
        {"depth 32", with([](PsdSpec& s) { s.depth = 32; }), nullptr},
        {"depth 0", with([](PsdSpec& s) { s.depth = 0; }), nullptr},
        {"no channels", with([](PsdSpec& s) { s.channels = 0; }), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            LoadBytes(c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            // Must come before the text comparison: a null message here means that the colour
            // manager should have refused, so the wrong class of error arrived.
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.message);
        } catch (const EColorConversionError& e) {
            EXPECT_EQ(c.message, nullptr);
            EXPECT_STREQ(e.what(), "");
        }
    }
}

TEST(PsdFixtures, ClaimedSizesAreCheckedAgainstTheDataBeforeAllocating)
{
    // 20000 x 20000 RGB would be 1.2 GB of pixels; the files hold a few bytes.
    PsdSpec raw;
    // The raw planes would need 20000 x 20000 x 3 bytes and only 100 follow. The expected
    // EReadError comes from that shortage, not from a failed allocation.
    raw.width = raw.height = 20000;
    raw.planes.assign(100, 1);
    EXPECT_THROW(LoadBytes(MakePsd(raw)), EReadError);

    PsdSpec packed;
    packed.width = 20000;
    packed.height = 3;
    packed.packBits = true;
    std::vector<uint8_t> bytes = MakePsd(packed);  // the count table only, all rows empty
    // Three rows in each of three channels make nine counts. MakePsd derives counts from planes,
    // which are empty here, so they are added by hand, each claiming two packed bytes.
    for (int i = 0; i < 9; ++i)
        PutBE(bytes, 2, 2);
    // Nine rows of two bytes, matching the counts. 0x81 is -127, a run of 128, so a row yields 128
    // bytes where its width asks for 20000.
    bytes.insert(bytes.end(), 18, 0x81);  // runs of 128: far less than the rows need
    EXPECT_THROW(LoadBytes(bytes), EReadError);

    // Sections longer than the stream, and a stream that ends in the pixels.
    PsdSpec shortData;
    // One sample short of the 12 that 2 x 2 RGB needs, so the stream ends in the last blue row.
    shortData.planes.assign(11, 1);
    EXPECT_THROW(LoadBytes(MakePsd(shortData)), EReadError);
    std::vector<uint8_t> longSection = MakePsd(PsdSpec{});
    // The low byte of the colour data length at offsets 26 to 29. The section now claims 127 bytes
    // while only 10 remain after it.
    longSection[29] = 0x7F;
    EXPECT_THROW(LoadBytes(longSection), EReadError);
}

// Every prefix and many single-bit changes of each fixture load or fail with an error of ours.
TEST(PsdFixtures, TruncationAndBitFlipSweepEndsCleanly)
{
    std::vector<std::vector<uint8_t>> inputs;
    PsdSpec rgb;
    rgb.width = 5;
    rgb.height = 3;
    rgb.packBits = true;
    // 5 x 3 pixels in three channels are 45 samples. The largest, 220, still fits a byte.
    for (int i = 0; i < 45; ++i)
        rgb.planes.push_back(uint8_t(i * 5));
    inputs.push_back(MakePsd(rgb));
    PsdSpec cmyk16 = rgb;
    cmyk16.mode = 4;
    cmyk16.channels = 4;
    cmyk16.depth = 16;
    cmyk16.planes.assign(5 * 3 * 4 * 2, 0x33);
    inputs.push_back(MakePsd(cmyk16));
    PsdSpec indexed;
    indexed.mode = 2;
    indexed.channels = 1;
    indexed.packBits = true;
    indexed.colourData.assign(768, 7);
    indexed.planes = {1, 2, 3, 4};
    inputs.push_back(MakePsd(indexed));
    for (const char* f : {"psd-tools/colormodes/4x4_1bit_bitmap.psd", "psd-tools/1layer.psd"}) {
        std::vector<uint8_t> b = ReadFile(CorpusDir() / f);
        // The sweep runs without the public suites too, on the three fixtures made above.
        if (!b.empty())
            inputs.push_back(b);
    }
    // False only when a load reports success but leaves an empty picture. An exception that isn't
    // an EPlinderError isn't caught here and fails the test by escaping.
    auto survives = [](const std::vector<uint8_t>& bytes) {
        try {
            auto g = LoadBytes(bytes);
            return !g->Empty();
        } catch (const EPlinderError&) {
            return true;
        }
    };
    // A fixed start value makes every run try the same flips, so a failure can be repeated from
    // its reported offset.
    uint32_t seed = 12345;
    for (const auto& input : inputs) {
        // Inputs under 800 bytes are cut at every length. Larger ones go in steps of a 400th of
        // their size, which keeps the number of loads bounded: 1000 bytes give a step of 2 and 500
        // cuts.
        const size_t step = std::max<size_t>(1, input.size() / 400);
        for (size_t n = 0; n < input.size(); n += step)
            ASSERT_TRUE(survives(std::vector<uint8_t>(input.begin(), input.begin() + long(n)))) << "cut at " << n;
        for (int i = 0; i < 400; ++i) {
            // Unsigned arithmetic wraps by definition. The low bits of such a generator repeat
            // quickly, so the position is taken from bit 8 up and the bit number from bit 4 up.
            seed = seed * 1103515245 + 12345;
            std::vector<uint8_t> flipped = input;
            // Half the flips land in the header and section lengths, where they matter most.
            const size_t at = (i % 2 ? (seed >> 8) % 64 : (seed >> 8)) % flipped.size();
            flipped[at] ^= uint8_t(1 << ((seed >> 4) % 8));
            ASSERT_TRUE(survives(flipped)) << "flip at " << at;
        }
    }
}

// ---- Colour manager ----

TEST(ColorManager, ScalesSwapsAndMasksRows)
{
    TColorManager cm;
    cm.SourceOptions = cvByteSwap;
    cm.SetSourceBitsPerSample(16);
    cm.SetSourceColorScheme(schRGB);
    cm.SetTargetColorScheme(schBGR);
    // Big-endian 16-bit samples: v x 255 div 65535.
    const uint8_t r[] = {0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0x01};
    const uint8_t g[] = {0x00, 0x00, 0x80, 0x00, 0x00, 0xFF};
    const uint8_t b[] = {0x12, 0x34, 0x00, 0x00, 0xFF, 0x00};
    const void* planes[] = {r, g, b};
    uint8_t out[9];
    // Mask 255 selects every pixel. The result is blue, green, red: the first pixel is 0x1234
    // scaled to 18, then 0, then 255.
    cm.ConvertRow(planes, out, 3, 255);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 9), (std::vector<uint8_t>{18, 0, 255, 0, 127, 254, 254, 0, 1}));
    // A mask skips pixels: their bytes stay, and the source moves on only for converted ones.
    std::memset(out, 0xAA, sizeof out);
    // The highest mask bit stands for pixel 0, so these two select pixels 1 and 2. Pixel 1
    // receives the first source sample, as none was used up for the skipped one.
    cm.ConvertRow(planes, out, 3, 0x40 | 0x20);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 9), (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 18, 0, 255, 0, 127, 254}));
    // Interleaved BGRA to RGBA keeps the alpha sample.
    cm.SourceOptions = 0;
    // The options are cleared first, as the manager keeps its settings from one conversion to the
    // next and the byte swap was meant for the 16-bit samples.
    cm.SetSourceBitsPerSample(8);
    cm.SetSourceColorScheme(schBGRA);
    cm.SetTargetColorScheme(schRGBA);
    const uint8_t bgra[] = {1, 2, 3, 4};
    const void* one[] = {bgra};
    cm.ConvertRow(one, out, 1, 255);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{3, 2, 1, 4}));
}

TEST(ColorManager, ConvertsCmykLabAndYCbCr)
{
    struct Case {
        TColorScheme scheme;
        // Units differ from those in a PSD file: ink is given as the amount of ink, not inverted,
        // and L*a*b* as L up to 100 with 0 as the neutral a and b.
        std::vector<uint8_t> pixel;  // interleaved
        std::array<int, 3> rgb;
        int tolerance;
    };
    const Case cases[] = {
        {schCMYK, {0, 0, 0, 0}, {255, 255, 255}, 0},
        {schCMYK, {255, 0, 0, 0}, {0, 255, 255}, 0},
        {schCMYK, {0, 0, 0, 255}, {0, 0, 0}, 0},
        {schCMYK, {0, 128, 0, 128}, {127, 63, 127}, 0},  // (255 - ink)(255 - K) / 255
        {schLab, {100, 0, 0}, {255, 255, 255}, 0},
        {schLab, {0, 0, 0}, {0, 0, 0}, 0},
        {schYCbCr, {128, 128, 128}, {128, 128, 128}, 0},
        {schYCbCr, {76, 85, 255}, {255, 0, 0}, 2},
        {schYCbCr, {29, 255, 107}, {0, 0, 255}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.scheme));
        TColorManager cm;
        cm.SetSourceColorScheme(c.scheme);
        cm.SetSourceSamplesPerPixel(uint8_t(c.pixel.size()));
        cm.SetTargetColorScheme(schRGB);
        // A single pointer means interleaved samples, while three pointers, as in the previous
        // test, mean one plane per sample.
        const void* one[] = {c.pixel.data()};
        uint8_t out[3];
        cm.ConvertRow(one, out, 1, 255);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.rgb[size_t(k)], c.tolerance) << "sample " << k;
    }
}

TEST(ColorManager, PackedGrayAndIndexRowsRescale)
{
    struct Case {
        uint8_t sourceBits, targetBits;
        std::vector<uint8_t> in, out;
    };
    // Widening spreads the range: 4-bit 8 becomes 8 x 17 = 136 and 8-bit 1 becomes 0x0101.
    // Narrowing cuts: to one bit only 255 gives 1, even 200 gives 0. Packed samples fill each byte
    // from the top.
    const Case cases[] = {
        {1, 8, {0b10100000}, {255, 0, 255, 0}},
        {4, 8, {0xF8, 0x10}, {255, 136, 17, 0}},
        {8, 1, {200, 255, 0, 128, 255, 255, 255, 255, 255}, {0b01001111, 0b10000000}},
        {8, 16, {255, 1}, {0xFF, 0xFF, 0x01, 0x01}},
        {8, 4, {255, 17, 0, 34}, {0xF1, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceBits) + " to " + std::to_string(c.targetBits));
        TColorManager cm;
        cm.SetSourceColorScheme(schGray);
        cm.SetTargetColorScheme(schGray);
        cm.SetSourceBitsPerSample(c.sourceBits);
        cm.SetTargetBitsPerSample(c.targetBits);
        // Zeroed because the last byte may be partly used: nine 1-bit pixels take one bit of the
        // second byte, and the other seven are expected to be 0.
        std::vector<uint8_t> out(c.out.size(), 0);
        const void* one[] = {c.in.data()};
        const uint32_t count = uint32_t(c.in.size() * 8 / c.sourceBits);
        // The count is the smaller of what the input holds and what the output takes. The 1-bit
        // case has 8 pixels in its byte but room for 4, so only 4 are converted.
        cm.ConvertRow(one, out.data(), std::min<uint32_t>(count, uint32_t(c.out.size() * 8 / c.targetBits)), 255);
        EXPECT_EQ(out, c.out);
    }
}

TEST(ColorManager, RefusesWhatItCannotConvert)
{
    TColorManager cm;
    // The values just outside the range on both sides: 0 and 17 bits, and below 0 and 5 samples.
    for (uint8_t bad : {0, 17})
        EXPECT_THROW(cm.SetSourceBitsPerSample(bad), EColorConversionError);
    for (uint8_t bad : {0, 5})
        EXPECT_THROW(cm.SetTargetSamplesPerPixel(bad), EColorConversionError);
    const uint8_t px[4] = {};
    const void* one[] = {px};
    uint8_t out[4];
    // The setter itself accepts the scheme. The refusal is expected from ConvertRow, where source
    // and target are both known.
    cm.SetSourceColorScheme(schGray);  // gray into BGR
    EXPECT_THROW(cm.ConvertRow(one, out, 1, 255), EColorConversionError);
    cm.SetSourceColorScheme(schCMY);
    EXPECT_THROW(cm.ConvertRow(one, out, 1, 255), EColorConversionError);
    // Two planes for an RGB row would be read past.
    cm.SetSourceColorScheme(schRGB);
    // RGB comes as one interleaved row or as three planes, so two pointers fit neither form.
    const void* two[] = {px, px};
    EXPECT_THROW(cm.ConvertRow(two, out, 1, 255), EColorConversionError);
}

TEST(ColorManager, BuildsPalettes)
{
    TColorManager cm;
    const uint8_t interleaved[] = {1, 2, 3, 4, 5, 6};
    const void* one[] = {interleaved};
    // The last argument exchanges red and blue: the bytes 1, 2, 3 become an entry with red 3,
    // green 2, blue 1.
    EXPECT_EQ(cm.CreateColorPalette(one, 0, 2, true),
              (TColorPalette{{3, 2, 1, 0}, {6, 5, 4, 0}}));
    // 16-bit big-endian planes scale to 8 bits.
    const uint8_t r[] = {0xFF, 0xFF}, g[] = {0x80, 0x00}, b[] = {0x00, 0xFF};
    const void* planes[] = {r, g, b};
    cm.SourceOptions = cvByteSwap;
    EXPECT_EQ(cm.CreateColorPalette(planes, 6, 1, false), (TColorPalette{{255, 127, 0, 0}}));
    // Fewer target bits re-index the table: entry i takes entry i x 255 div (2^t - 1).
    cm.SourceOptions = 0;
    // One target bit leaves two entries, 0 and 255 of the source table, hence the red values 0 and
    // 255 below.
    cm.SetTargetBitsPerSample(1);
    cm.SetTargetSamplesPerPixel(1);
    std::vector<uint8_t> ramp(256 * 3);
    for (int i = 0; i < 256; ++i)
        ramp[size_t(i) * 3] = uint8_t(i);
    const void* rampData[] = {ramp.data()};
    EXPECT_EQ(cm.CreateColorPalette(rampData, 0, 256, false), (TColorPalette{{0, 0, 0, 0}, {255, 0, 0, 0}}));
    // True reverses the ramp, with white at index 0 and black at 1. A 1-bit PSD needs this order,
    // since there a set bit is black.
    const TColorPalette gray = cm.CreateGrayscalePalette(true);
    EXPECT_EQ(gray, (TColorPalette{{255, 255, 255, 0}, {0, 0, 0, 0}}));
    cm.SetTargetBitsPerSample(8);
    EXPECT_EQ(cm.CreateGrayscalePalette(false)[200], (TPaletteEntry{200, 200, 200, 0}));
}

// ---- PackBits ----

TEST(PackBits, ExpandsWithinBothBudgets)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> in;
        // The room in the output. Decoding ends when either this or the input is used up,
        // whichever comes first.
        int32_t unpacked;
        std::vector<uint8_t> out;
    };
    // A control byte of 0 to 127 copies that many bytes plus one, and a negative one repeats the
    // next byte 1 - n times: 0xFE is -2 and gives three copies, while 0x81 asks for 128 and is
    // stopped after 5.
    const Case cases[] = {
        {"literal and run", {2, 'a', 'b', 'c', 0xFE, 'z'}, 6, {'a', 'b', 'c', 'z', 'z', 'z'}},
        {"-128 is skipped", {0x80, 0, 'q'}, 1, {'q'}},
        {"output budget stops a run", {0x81, 'x'}, 5, {'x', 'x', 'x', 'x', 'x'}},
        {"literal cut by the input", {5, 'a', 'b'}, 6, {'a', 'b', 0, 0, 0, 0}},
        {"run without its value byte", {1, 'a', 'b', 0xFD}, 6, {'a', 'b', 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exact-size heap copies, so a read or write past either end is caught by the sanitizer.
        auto in = std::make_unique<uint8_t[]>(c.in.size());
        std::memcpy(in.get(), c.in.data(), c.in.size());
        // Filled with zeros so that bytes the decoder leaves alone have a known value, which the
        // cases with cut input expect.
        std::vector<uint8_t> out(size_t(c.unpacked), 0);
        TPackbitsRLEDecoder().Decode(in.get(), out.data(), int32_t(c.in.size()), c.unpacked);
        EXPECT_EQ(out, c.out);
    }
}

// ---- Registry and the hand-over to the I/O component ----

TEST(FileFormatList, RegistersReplacesAndUnregistersExtensions)
{
    // The list identifies classes by address, so this one needs no working content. It only has to
    // be a different object from PSDGraphicClass.
    const TGraphicClass other{"Other", nullptr};
    // Asks the shared registry, where the PSD class must already be registered without any call
    // from this test. The mixed case shows that extensions match regardless of case.
    EXPECT_EQ(FileFormatList().GraphicClassFor("PsD"), &PSDGraphicClass);

    // A list of its own, so that replacing and removing entries doesn't change the shared registry
    // for other tests.
    TFileFormatList list;
    list.RegisterFileType("abc", "common", "own", 1, false, &PSDGraphicClass);
    list.RegisterFileType("def", "", "", 1, false, &PSDGraphicClass);
    EXPECT_EQ(list.ClassEntries().size(), 1u);
    // Two extensions of one class share a class entry, and Count tells how many still use it. The
    // entry goes when the last one does.
    EXPECT_EQ(list.ClassEntries()[0].Count, 2);
    EXPECT_EQ(list.FindExtension("ABC"), 0);
    EXPECT_EQ(list.FindExtension(nullptr), -1);
    EXPECT_THROW(list.RegisterFileType("abc", "", "", 1, false, &other), EInvalidGraphic);
    // With the flag set, an extension in use passes to the new class instead of being refused. The
    // PSD class keeps def, so both classes are listed.
    list.RegisterFileType("abc", "", "", 1, true, &other);
    EXPECT_EQ(list.GraphicClassFor("abc"), &other);
    EXPECT_EQ(list.ClassEntries().size(), 2u);
    list.UnregisterFileType("def", &PSDGraphicClass);  // its class has no extension left
    EXPECT_EQ(list.FindGraphicClass(&PSDGraphicClass), -1);
    // Only abc is left and neither call names it, yet the list must be empty after both: the class
    // argument alone has to find it.
    list.UnregisterFileType("missing", &other);
    list.UnregisterFileType(nullptr, &other);
    EXPECT_TRUE(list.ExtensionEntries().empty());
    EXPECT_TRUE(list.ClassEntries().empty());
}

// The picture is loaded twice, directly and through the BMP hand-over, and both must agree in each
// pixel including alpha.
TEST(PictureThroughBmp, HandsPixelsAndAlphaToTheIOComponent)
{
    const std::filesystem::path file = CorpusDir() / "psd-tools/transparentbg-gimp.psd";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "the public suites are not present";
    auto g = LoadPath(file);
    TVaruzIrIO io;
    ASSERT_TRUE(LoadPictureThroughBmp(io, file));
    TIEBitmap* b = io.IEBitmap();
    ASSERT_EQ(b->Width(), g->Width());
    ASSERT_EQ(b->Height(), g->Height());
    ASSERT_TRUE(b->HasAlphaChannel());
    // Used again for the indexed fixture at the end, which is two pixels wide, so the first
    // picture must be at least that wide.
    std::vector<TRGB> row(size_t(b->Width()));
    for (int y = 0; y < b->Height(); ++y) {
        IEGetRowAsRGB(b, y, row.data());
        for (int x = 0; x < b->Width(); ++x) {
            const Rgba p = PixelOf(*g, x, y);
            ASSERT_EQ((Rgba{row[size_t(x)].r, row[size_t(x)].g, row[size_t(x)].b, b->GetAlpha(x, y)}), p)
                << x << "," << y;
        }
    }
    // Indexed pictures keep their palette through the BMP.
    PsdSpec s;
    s.mode = 2;
    s.channels = 1;
    s.colourData.assign(768, 0);
    s.colourData[3] = 200;  // red of entry 3
    // The first row is index 3, then 0, so its red values must be 200 and 0. A lost palette would
    // give other values.
    s.planes = {3, 0, 0, 3};
    // The loader takes a path, not a stream, so the fixture has to go through a real file.
    const std::filesystem::path fixture = std::filesystem::temp_directory_path() / "plinder-psd-indexed.psd";
    WriteFile(fixture, MakePsd(s));
    ASSERT_TRUE(LoadPictureThroughBmp(io, fixture));
    // The bitmap is fetched from the component again after the second load instead of relying on
    // the pointer taken before it.
    IEGetRowAsRGB(io.IEBitmap(), 0, row.data());
    EXPECT_EQ(row[0].r, 200);
    EXPECT_EQ(row[1].r, 0);
    std::filesystem::remove(fixture);

    // Failure is reported as false, not as an exception, both for a file that is no PSD and for
    // one that doesn't exist.
    EXPECT_FALSE(LoadPictureThroughBmp(io, CorpusDir() / "psd-tools/LICENSE"));
    EXPECT_FALSE(LoadPictureThroughBmp(io, CorpusDir() / "psd-tools/missing.psd"));
}

}  // namespace

}  // namespace psd_reader_test
