// The TGA reader against ImageMagick's decode of the public suites, the writer read back by
// ImageMagick, the header, footer and extension fields, run-length packets, and damaged input.
#include "codecs/TgaCodec.h"
#include "imaging/ImagingGlobals.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "support/files.h"
#include "support/pixels.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tga_test {

namespace {

namespace fs = std::filesystem;
using plindertest::CorpusDir;
using plindertest::HaveConvert;
using plindertest::ImDecode;
using plindertest::ReadFile;
using plindertest::TRGBAImage;
using plindertest::TTempDir;
using Bytes = std::vector<uint8_t>;

// Our bitmap and mask as RGBA (a 1-bit image through black and white).
TRGBAImage ToImage(TIEBitmap& bmp, const TIEMask* alpha)
{
    TRGBAImage img;
    img.w = bmp.Width();
    img.h = bmp.Height();
    img.rgba.resize(size_t(img.w) * img.h * 4);
    for (int y = 0; y < img.h; ++y) {
        const auto* row = static_cast<const uint8_t*>(bmp.Scanline(y));
        for (int x = 0; x < img.w; ++x) {
            uint8_t* o = img.rgba.data() + (size_t(y) * img.w + x) * 4;
            if (bmp.PixelFormat() == ie1bit) {
                o[0] = o[1] = o[2] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            } else {
                o[0] = row[3 * x + 2];
                o[1] = row[3 * x + 1];
                o[2] = row[3 * x];
            }
            o[3] = alpha ? alpha->ScanLine(y)[x] : 255;
        }
    }
    return img;
}

struct TDecoded {
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> alpha;
    std::atomic<bool> aborted{false};
    TRGBAImage image;
};

std::unique_ptr<TDecoded> Decode(const Bytes& bytes, bool paramsOnly = false)
{
    auto d = std::make_unique<TDecoded>();
    TCustomMemoryStream s(bytes.data(), int64_t(bytes.size()));
    TIEIOProgress progress;
    progress.Aborting = &d->aborted;
    ReadTgaStream(s, &d->bitmap, d->params, false, d->alpha, paramsOnly, progress);
    if (!paramsOnly && !d->aborted && d->bitmap.Width() > 0)
        d->image = ToImage(d->bitmap, d->alpha.get());
    return d;
}

// Writes bitmap with the record that set() prepares; the bytes, or empty when the write failed.
template <typename Set>
Bytes Encode(TIEBitmap& bitmap, Set&& set, TIEMask* mask = nullptr, TIOParamsVals* out = nullptr)
{
    TIOParamsVals params;
    set(params);
    TMemoryStream s;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    WriteTgaStream(s, &bitmap, params, mask, progress);
    if (out != nullptr)
        out->Assign(params);
    if (aborted)
        return {};
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return Bytes(p, p + s.Size());
}

uint16_t Le16(const Bytes& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t Le32(const Bytes& b, size_t at) { return uint32_t(Le16(b, at)) | uint32_t(Le16(b, at + 2)) << 16; }

// A TGA made in code: header fields, ID, colour map bytes and pixel bytes as given.
Bytes MakeTga(int type, int depth, int width, int height, uint8_t descriptor, const Bytes& pixels,
              const Bytes& map = {}, int mapFirst = 0, int mapLength = 0, int mapBits = 0, const std::string& id = "")
{
    Bytes b(18, 0);
    b[0] = uint8_t(id.size());
    b[1] = mapLength > 0 ? 1 : 0;
    b[2] = uint8_t(type);
    b[3] = uint8_t(mapFirst), b[4] = uint8_t(mapFirst >> 8);
    b[5] = uint8_t(mapLength), b[6] = uint8_t(mapLength >> 8);
    b[7] = uint8_t(mapBits);
    b[12] = uint8_t(width), b[13] = uint8_t(width >> 8);
    b[14] = uint8_t(height), b[15] = uint8_t(height >> 8);
    b[16] = uint8_t(depth);
    b[17] = descriptor;
    Bytes idBytes(id.begin(), id.end());
    for (const Bytes* part : std::vector<const Bytes*>{&idBytes, &map, &pixels})
        b.insert(b.end(), part->begin(), part->end());
    return b;
}

// A colourful 24-bit test picture of w x h with some runs of equal pixels.
std::unique_ptr<TIEBitmap> Picture(int w, int h)
{
    auto b = std::make_unique<TIEBitmap>(w, h, ie24BGR);
    for (int y = 0; y < h; ++y) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y));
        for (int x = 0; x < w; ++x, p += 3) {
            const bool flat = (x / 5 + y) % 3 == 0;
            p[0] = uint8_t(flat ? 40 : x * 7 + y);
            p[1] = uint8_t(flat ? 200 : x * 3 + y * 11);
            p[2] = uint8_t(flat ? 90 : x * y);
        }
    }
    return b;
}

// ImageMagick's decode, turned upright: it keeps the rows of some bottom-up files in file order
// and records the origin as the picture's orientation.
TRGBAImage ImDecodeUpright(const fs::path& file)
{
    return plindertest::ParsePam(plindertest::Run(plindertest::kConvert.string() + " " + plindertest::Quote(file) +
                                                  " -auto-orient -depth 8 pam:- 2>/dev/null"));
}

// Differences beyond tol in the colour channels (and alpha when checkAlpha); -1 on a size
// mismatch.
long CountDiff(const TRGBAImage& a, const TRGBAImage& b, int tol, bool checkAlpha)
{
    if (a.w != b.w || a.h != b.h || a.rgba.size() != b.rgba.size())
        return -1;
    long n = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        if ((i % 4 != 3 || checkAlpha) && std::abs(a.rgba[i] - b.rgba[i]) > tol)
            ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Reading the public suites

// How our decode relates to ImageMagick's.
enum class TRule {
    Exact,      // colour and alpha alike
    NoAlpha,    // same colour; the file's alpha does not count (no alpha bits, or none anywhere)
    Shifted16,  // 5-bit channels shifted to the top rather than scaled; no alpha
};

struct TSuiteCase {
    const char* file;
    TRule rule;
    bool alpha;                       // we return an alpha mask
    const char* reference = nullptr;  // the suite's own picture, where ImageMagick misreads the file
};

// The Truevision sample set.
const TSuiteCase kTruevision[] = {
    {"tga-truevision/CBW8.TGA", TRule::Exact, false},
    {"tga-truevision/CCM8.TGA", TRule::Shifted16, false},
    {"tga-truevision/CTC16.TGA", TRule::Shifted16, false},
    {"tga-truevision/CTC24.TGA", TRule::Exact, false},
    {"tga-truevision/CTC32.TGA", TRule::NoAlpha, false},  // alpha 0 everywhere
    {"tga-truevision/UBW8.TGA", TRule::Exact, false},
    {"tga-truevision/UCM8.TGA", TRule::Shifted16, false},
    {"tga-truevision/UTC16.TGA", TRule::Shifted16, false},
    {"tga-truevision/UTC24.TGA", TRule::Exact, false},
    {"tga-truevision/UTC32.TGA", TRule::NoAlpha, false},
    {"tga-truevision/round_grill.tga", TRule::NoAlpha, false},  // 32 bits without alpha bits
};

// Orientation, colour-map and packet cases of other suites.
const TSuiteCase kOthers[] = {
    {"pillow/tga/common/1x1_l_bl_raw.tga", TRule::Exact, false},
    {"pillow/tga/common/1x1_l_tl_rle.tga", TRule::Exact, false},
    {"pillow/tga/common/200x32_l_bl_rle.tga", TRule::Exact, false},
    {"pillow/tga/common/200x32_l_tl_raw.tga", TRule::Exact, false},
    // Gray and alpha bytes, which ImageMagick takes for 5-bit colour.
    {"pillow/tga/common/200x32_la_bl_rle.tga", TRule::Exact, true, "pillow/tga/common/200x32_la.png"},
    {"pillow/tga/common/200x32_la_tl_raw.tga", TRule::Exact, true, "pillow/tga/common/200x32_la.png"},
    {"pillow/tga/common/200x32_p_bl_raw.tga", TRule::Exact, false},
    {"pillow/tga/common/200x32_p_tl_rle.tga", TRule::Exact, false},
    {"pillow/tga/common/200x32_rgb_bl_rle.tga", TRule::Exact, false},
    {"pillow/tga/common/200x32_rgb_tl_raw.tga", TRule::Exact, false},
    {"pillow/tga/common/200x32_rgba_bl_raw.tga", TRule::Exact, true},
    {"pillow/tga/common/200x32_rgba_tl_rle.tga", TRule::Exact, true},
    {"pillow/cross_scan_line.tga", TRule::Exact, false},  // packets that run on into the next row
    {"pillow/tga_id_field.tga", TRule::Exact, false},
    {"pillow/rgb32rle_top_right.tga", TRule::NoAlpha, false},
    {"pillow/rgb32rle_bottom_right.tga", TRule::NoAlpha, false},
    {"pillow/200x32_p_bl_raw_origin.tga", TRule::Exact, false},
    {"image-rs/images/tga/testsuite/cmap_offset.tga", TRule::Exact, false},  // first map entry 39
    {"image-rs/images/tga/testsuite/top_right.tga", TRule::Exact, true},
    {"image-rs/images/tga/testsuite/bottom_right.tga", TRule::Exact, true},
    {"image-rs/images/tga/testsuite/bottom_left.tga", TRule::Exact, true},
    {"image-rs/images/tga/testsuite/b5-noattrib.tga", TRule::Shifted16, false},
    {"metadata-extractor-images/tga/BUMPMAP2.TGA", TRule::Exact, false},
    {"metadata-extractor-images/tga/simple_backpack_0.tga", TRule::Exact, true},
    {"metadata-extractor-images/tga/simple_armor_0.tga", TRule::NoAlpha, false},
};

template <size_t N>
void CheckSuite(const TSuiteCase (&suite)[N])
{
    if (!HaveConvert())
        GTEST_SKIP() << "needs " << plindertest::kConvert;
    for (const TSuiteCase& c : suite) {
        SCOPED_TRACE(c.file);
        const fs::path path = CorpusDir() / c.file;
        if (!fs::exists(path))
            GTEST_SKIP() << "needs " << path;
        auto d = Decode(ReadFile(path));
        ASSERT_FALSE(d->aborted);
        EXPECT_EQ(d->alpha != nullptr, c.alpha);
        TRGBAImage ref = ImDecodeUpright(c.reference ? CorpusDir() / c.reference : path);
        ASSERT_GT(ref.w, 0);
        ASSERT_EQ(ref.w, d->image.w);
        ASSERT_EQ(ref.h, d->image.h);
        switch (c.rule) {
        case TRule::Exact:
            EXPECT_EQ(CountDiff(d->image, ref, 0, true), 0);
            break;
        case TRule::NoAlpha:
            EXPECT_EQ(CountDiff(d->image, ref, 0, false), 0);
            break;
        case TRule::Shifted16:
            for (size_t i = 0; i < ref.rgba.size(); ++i)
                if (i % 4 != 3)
                    ref.rgba[i] = uint8_t(std::lround(ref.rgba[i] * 31 / 255.0) << 3);
            EXPECT_EQ(CountDiff(d->image, ref, 0, false), 0);
            break;
        }
    }
}

// One test per group, so that they run side by side.
TEST(TgaRead, TruevisionSetMatchesImageMagick) { CheckSuite(kTruevision); }
TEST(TgaRead, OtherSuiteFilesMatchImageMagick) { CheckSuite(kOthers); }

// Files the suites mark as damaged, and others that ImageMagick refuses, end without a crash:
// either a failure or a picture of the header's size.
TEST(TgaRead, DamagedSuiteFilesEndCleanly)
{
    const char* files[] = {
        "image-rs/regression/tga/bad-color-map.tga",
        "image-rs/regression/tga/flip-zero-height.tga",
        "image-rs/regression/tga/flip-zero-height2.tga",
        "image-rs/regression/tga/orientation-zero-width.tga",
        "image-rs/regression/tga/overfull-image.tga",
        "image-rs/regression/tga/sixteen-bit-gray-colormap.tga",
        "image-rs/regression/tga/sixteen-bit-gray-colormap2.tga",
        "image-rs/regression/tga/slice-copy-length.tga",
        "image-rs/images/tga/testsuite/b5-unused-cmap.tga",
        "pillow/cross_scan_line_truncated.tga",
        "pillow/p_8.tga",
    };
    for (const char* f : files) {
        SCOPED_TRACE(f);
        const Bytes bytes = ReadFile(CorpusDir() / f);
        if (bytes.empty())
            continue;
        auto d = Decode(bytes);
        if (!d->aborted) {
            EXPECT_EQ(d->bitmap.Width(), d->params.WIDTH);
            EXPECT_EQ(d->bitmap.Height(), d->params.HEIGHT);
        }
    }
    // Header tests that fail: no picture and the abort flag.
    EXPECT_TRUE(Decode(ReadFile(CorpusDir() / "image-rs/regression/tga/orientation-zero-width.tga"))->aborted);
    EXPECT_TRUE(Decode(ReadFile(CorpusDir() / "pillow/p_8.tga"))->aborted);  // 8-bit map entries
}

// ---------------------------------------------------------------------------------------------
// Reading: the cases of the format

TEST(TgaRead, OriginBitsAndAlphaOf32BitImages)
{
    // Two rows of two pixels: top row red (alpha 10) and green (20), bottom row blue (30) and
    // white (40), as they are stored for each origin.
    const Bytes top = {0, 0, 255, 10, 0, 255, 0, 20};
    const Bytes bottom = {255, 0, 0, 30, 255, 255, 255, 40};
    Bytes topDown = top, bottomUp = bottom;
    topDown.insert(topDown.end(), bottom.begin(), bottom.end());
    bottomUp.insert(bottomUp.end(), top.begin(), top.end());
    Bytes rightToLeft = {0, 255, 0, 20, 0, 0, 255, 10, 255, 255, 255, 40, 255, 0, 0, 30};
    const struct {
        uint8_t descriptor;
        Bytes pixels;
    } cases[] = {{0x28, topDown}, {0x08, bottomUp}, {0x38, rightToLeft}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.descriptor));
        auto d = Decode(MakeTga(2, 32, 2, 2, c.descriptor, c.pixels));
        ASSERT_FALSE(d->aborted);
        ASSERT_TRUE(d->alpha);
        const uint8_t want[16] = {255, 0, 0, 10, 0, 255, 0, 20, 0, 0, 255, 30, 255, 255, 255, 40};
        EXPECT_EQ(0, std::memcmp(d->image.rgba.data(), want, 16));
        EXPECT_EQ(d->params.BITSPERSAMPLE, 8);
        EXPECT_EQ(d->params.SAMPLESPERPIXEL, 4);
    }
    // Fully transparent: no mask; fully opaque: an all-255 mask is kept.
    auto clear = Decode(MakeTga(2, 32, 2, 1, 0x28, {1, 2, 3, 0, 4, 5, 6, 0}));
    EXPECT_FALSE(clear->aborted);
    EXPECT_FALSE(clear->alpha);
    EXPECT_EQ(clear->image.At(1, 0)[2], 4);
    auto opaque = Decode(MakeTga(2, 32, 2, 1, 0x28, {1, 2, 3, 255, 4, 5, 6, 255}));
    ASSERT_TRUE(opaque->alpha);
    EXPECT_EQ(opaque->alpha->ScanLine(0)[0], 255);
    EXPECT_EQ(opaque->alpha->ScanLine(0)[1], 255);
    // Without alpha bits in the descriptor the fourth byte is not alpha.
    EXPECT_FALSE(Decode(MakeTga(2, 32, 2, 1, 0x20, {1, 2, 3, 7, 4, 5, 6, 9}))->alpha);
}

TEST(TgaRead, SixteenBitChannelsAreShiftedAndTheAttributeBitIgnored)
{
    // 0x7FFF white without the attribute bit, 0x801F blue with it, 0x03E0 green.
    auto d = Decode(MakeTga(2, 16, 3, 1, 0x21, {0xFF, 0x7F, 0x1F, 0x80, 0xE0, 0x03}));
    ASSERT_FALSE(d->aborted);
    EXPECT_FALSE(d->alpha);
    const uint8_t want[12] = {248, 248, 248, 255, 0, 0, 248, 255, 0, 248, 0, 255};
    EXPECT_EQ(0, std::memcmp(d->image.rgba.data(), want, 12));
    EXPECT_EQ(d->params.BITSPERSAMPLE, 5);
    EXPECT_EQ(d->params.SAMPLESPERPIXEL, 3);
}

TEST(TgaRead, ColourMapsKeepOnlyTheEntriesBelow256)
{
    // The map starts at entry 250 and has 70000 % 65536 = 4464 entries: entries 250..255 land in
    // the palette, the rest is read past, and the pixels follow the whole map.
    Bytes map;
    for (int i = 0; i < 4464; ++i)
        map.insert(map.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
    auto d = Decode(MakeTga(1, 8, 3, 1, 0x20, {250, 255, 7}, map, 250, 4464, 24));
    ASSERT_FALSE(d->aborted);
    EXPECT_EQ(d->params.COLORMAPCOUNT, 256);
    EXPECT_FALSE(d->params.TGA_GRAYLEVEL);
    const uint8_t* p = d->image.rgba.data();
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0, 0, 0}));        // entry 0 of the map
    EXPECT_EQ((std::vector<int>{p[4], p[5], p[6]}), (std::vector<int>{15, 10, 5}));      // entry 5
    // Entry 7 is not in the map: the starting 3-3-2 colour cube (7 = 0, 1, 3).
    EXPECT_EQ((std::vector<int>{p[8], p[9], p[10]}), (std::vector<int>{28, 60, 252}));

    // 32-bit map entries bring alpha; 16-bit entries are shifted like 16-bit pixels.
    auto withAlpha = Decode(MakeTga(1, 8, 2, 1, 0x20, {0, 1}, {1, 2, 3, 0, 4, 5, 6, 128}, 0, 2, 32));
    ASSERT_TRUE(withAlpha->alpha);
    EXPECT_EQ(withAlpha->alpha->ScanLine(0)[1], 128);
    auto fifteen = Decode(MakeTga(1, 8, 1, 1, 0x20, {0}, {0x1F, 0x7C}, 0, 1, 15));
    EXPECT_EQ((std::vector<int>{fifteen->image.rgba[0], fifteen->image.rgba[2]}), (std::vector<int>{248, 248}));
    // Entries of a size the format does not have fail.
    EXPECT_TRUE(Decode(MakeTga(1, 8, 1, 1, 0x20, {0}, {9}, 0, 1, 8))->aborted);
}

TEST(TgaRead, SubByteDepthsAndPacketsThatRunOnIntoTheNextRow)
{
    // 1-bit, 10 pixels a row: bytes 0xA5 0xC0 and 0xFF 0x00, top-down and right-to-left.
    auto bits = Decode(MakeTga(3, 1, 10, 2, 0x30, {0xA5, 0xC0, 0xFF, 0x00}));
    ASSERT_FALSE(bits->aborted);
    EXPECT_EQ(bits->bitmap.PixelFormat(), ie1bit);
    const auto* row0 = static_cast<const uint8_t*>(bits->bitmap.Scanline(0));
    // 1010010111 reversed is 1110100101.
    EXPECT_EQ(row0[0], 0xE9);
    EXPECT_EQ(row0[1] & 0xC0, 0x40);
    // 4-bit indices through a map, the first pixel in the high nibble.
    auto nibbles = Decode(MakeTga(1, 4, 3, 1, 0x20, {0x10, 0x20}, {0, 0, 10, 0, 20, 0, 30, 0, 0}, 0, 3, 24));
    ASSERT_FALSE(nibbles->aborted);
    EXPECT_EQ(nibbles->params.BITSPERSAMPLE, 4);
    EXPECT_EQ(nibbles->image.At(0, 0)[1], 20);
    EXPECT_EQ(nibbles->image.At(1, 0)[0], 10);
    EXPECT_EQ(nibbles->image.At(2, 0)[2], 30);
    // A run of 5 gray pixels over rows of 3, then a raw packet of 1 (bottom-up).
    auto rle = Decode(MakeTga(11, 8, 3, 2, 0x00, {0x84, 77, 0x00, 99}));
    ASSERT_FALSE(rle->aborted);
    EXPECT_TRUE(rle->params.TGA_COMPRESSED);
    const int want[6] = {77, 77, 99, 77, 77, 77};  // top row first
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rle->image.At(i % 3, i / 3)[0], want[i]) << i;
}

TEST(TgaRead, FooterAndExtensionArea)
{
    Bytes file = MakeTga(2, 24, 1, 1, 0x20, {1, 2, 3}, {}, 0, 0, 0, "my id");
    const size_t extAt = file.size();
    Bytes e(495, 0);
    std::memcpy(e.data() + 2, "Ann Author", 10);
    const uint16_t stamp[6] = {2, 29, 2024, 13, 45, 30};
    for (int i = 0; i < 6; ++i)
        e[367 + 2 * i] = uint8_t(stamp[i]), e[368 + 2 * i] = uint8_t(stamp[i] >> 8);
    std::memcpy(e.data() + 379, "the job", 7);
    e[471] = 10, e[472] = 20, e[473] = 30;
    auto put16 = [&](size_t at, uint16_t v) { e[at] = uint8_t(v), e[at + 1] = uint8_t(v >> 8); };
    put16(474, 10000), put16(476, 10000), put16(478, 22000), put16(480, 10000);
    file.insert(file.end(), e.begin(), e.end());
    Bytes footer(26, 0);
    footer[0] = uint8_t(extAt), footer[1] = uint8_t(extAt >> 8);
    std::memcpy(footer.data() + 8, "TRUEVISION-XFILE.", 18);
    file.insert(file.end(), footer.begin(), footer.end());

    auto d = Decode(file, true);
    EXPECT_FALSE(d->aborted);
    EXPECT_EQ(d->params.TGA_DESCRIPTOR, "my id");
    EXPECT_EQ(d->params.TGA_AUTHOR, "Ann Author");
    EXPECT_EQ(d->params.TGA_IMAGENAME, "the job");
    EXPECT_EQ(d->params.TGA_BACKGROUND, (TRGB{30, 20, 10}));
    EXPECT_DOUBLE_EQ(d->params.TGA_ASPECTRATIO, 1.0);
    EXPECT_DOUBLE_EQ(d->params.TGA_GAMMA, 2.2);
    // 29 February 2024, 13:45:30: day 45351 since 30 December 1899.
    EXPECT_NEAR(d->params.TGA_DATE, 45351 + (13 * 3600 + 45 * 60 + 30) / 86400.0, 1e-9);

    // An impossible date keeps today; a gamma with a zero part keeps 2.2; an offset of 0 keeps
    // every default; an area past the end is not read.
    TIOParamsVals fresh;
    Bytes badDate = file;
    badDate[extAt + 369] = 30;  // 30 February
    badDate[extAt + 480] = badDate[extAt + 481] = 0;
    auto b = Decode(badDate, true);
    EXPECT_DOUBLE_EQ(b->params.TGA_DATE, fresh.TGA_DATE);
    EXPECT_DOUBLE_EQ(b->params.TGA_GAMMA, 2.2);
    EXPECT_EQ(b->params.TGA_AUTHOR, "Ann Author");
    for (uint32_t offset : {0u, uint32_t(file.size())}) {
        Bytes other = file;
        for (int i = 0; i < 4; ++i)
            other[file.size() - 26 + i] = uint8_t(offset >> (8 * i));
        auto o = Decode(other, true);
        EXPECT_EQ(o->params.TGA_AUTHOR, "") << offset;
        EXPECT_DOUBLE_EQ(o->params.TGA_GAMMA, 2.2);
        EXPECT_DOUBLE_EQ(o->params.TGA_DATE, fresh.TGA_DATE);
    }
}

TEST(TgaRead, BadHeadersAndClaimsBeyondTheDataFail)
{
    TIEBitmap untouched(4, 4, ie24BGR);
    const Bytes cases[] = {
        MakeTga(5, 24, 1, 1, 0, {1, 2, 3}),  // image type
        MakeTga(2, 12, 1, 1, 0, {1, 2, 3}),  // depth
        MakeTga(2, 24, 0, 1, 0, {}),         // width 0
        MakeTga(2, 24, 1, 1, 0, {}),         // no pixel data
        Bytes(10, 2),                        // shorter than a header
        // 65535 x 65535 claimed by a few bytes: refused before anything is allocated.
        MakeTga(10, 32, 65535, 65535, 0x28, Bytes(200, 0xFF)),
        MakeTga(2, 24, 65535, 65535, 0x20, Bytes(3000, 1)),
    };
    for (const Bytes& c : cases) {
        TCustomMemoryStream s(c.data(), int64_t(c.size()));
        TIOParamsVals params;
        std::unique_ptr<TIEMask> mask;
        std::atomic<bool> aborted{false};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        ReadTgaStream(s, &untouched, params, false, mask, false, progress);
        EXPECT_TRUE(aborted);
        EXPECT_EQ(untouched.Width(), 4);
        EXPECT_FALSE(mask);
    }
    // A truncated file shows the rows it holds; those it lacks stay black.
    Bytes shortFile = MakeTga(2, 24, 2, 3, 0x20, {9, 9, 9, 9, 9, 9, 5, 5, 5});
    auto d = Decode(shortFile);
    ASSERT_FALSE(d->aborted);
    EXPECT_EQ(d->image.At(0, 1)[0], 5);
    EXPECT_EQ(d->image.At(1, 1)[0], 0);
    EXPECT_EQ(d->image.At(0, 2)[0], 0);
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(TgaWrite, RunLengthPackets)
{
    Bytes same(300 * 3, 7);
    Bytes out;
    EncodeTgaRleRow(same.data(), 300, 3, out);
    EXPECT_EQ(out, (Bytes{0xFF, 7, 7, 7, 0xFF, 7, 7, 7, 0x80 | 43, 7, 7, 7}));

    // Raw packets hold 127 pixels, or 128 when they end the row; they end where a run begins.
    Bytes ramp(300);
    for (int i = 0; i < 300; ++i)
        ramp[i] = uint8_t(i % 251);
    auto headers = [](const Bytes& coded, int pixelBytes) {
        std::vector<int> h;
        for (size_t i = 0; i < coded.size();) {
            const int n = (coded[i] & 0x7F) + 1;
            h.push_back(coded[i] & 0x80 ? -n : n);
            i += 1 + size_t(coded[i] & 0x80 ? 1 : n) * pixelBytes;
        }
        return h;
    };
    out.clear();
    EncodeTgaRleRow(ramp.data(), 255, 1, out);
    EXPECT_EQ(headers(out, 1), (std::vector<int>{127, 128}));
    ramp[10] = ramp[11] = ramp[12] = 200;
    out.clear();
    EncodeTgaRleRow(ramp.data(), 20, 1, out);
    EXPECT_EQ(headers(out, 1), (std::vector<int>{10, -3, 7}));
    out.clear();
    EncodeTgaRleRow(ramp.data(), 1, 1, out);
    EXPECT_EQ(out, (Bytes{0, ramp[0]}));
}

// Every depth the writer makes, read back by ImageMagick (where it reads that depth) and by
// our reader.
TEST(TgaWrite, FilesReadBackByImageMagick)
{
    if (!HaveConvert())
        GTEST_SKIP() << "needs " << plindertest::kConvert;
    auto pic = Picture(37, 23);
    // Sixteen colours, so that the 4- and 8-bit palettes hold the picture exactly.
    auto few = std::make_unique<TIEBitmap>(37, 23, ie24BGR);
    for (int y = 0; y < 23; ++y) {
        auto* p = static_cast<uint8_t*>(few->Scanline(y));
        for (int x = 0; x < 37; ++x, p += 3)
            p[0] = uint8_t((x / 3) % 4 * 60), p[1] = uint8_t(y % 2 * 200), p[2] = uint8_t(x % 2 * 200);
    }
    auto gray = std::make_unique<TIEBitmap>(37, 23, ie24BGR);
    for (int y = 0; y < 23; ++y) {
        auto* p = static_cast<uint8_t*>(gray->Scanline(y));
        for (int x = 0; x < 37; ++x, p += 3)
            p[0] = p[1] = p[2] = uint8_t(x * 6 + y);
    }
    TIEMask mask;
    mask.AllocateBits(37, 23, 8);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            mask.ScanLine(y)[x] = uint8_t(x * 7);
    mask.CheckFull();

    struct TCase {
        const char* name;
        TIEBitmap* bitmap;
        int spp, bps;
        bool compressed, grayLevel;
        TIEMask* mask;
        int type, depth, mapType;
        bool imageMagickReads;
    };
    const TCase cases[] = {
        {"24", pic.get(), 3, 8, false, false, nullptr, 2, 24, 0, true},
        {"24 rle", pic.get(), 3, 8, true, false, nullptr, 10, 24, 0, true},
        {"32", pic.get(), 3, 8, true, false, &mask, 2, 32, 0, true},
        {"8 mapped", few.get(), 1, 8, false, false, nullptr, 1, 8, 1, true},
        {"8 mapped rle", few.get(), 1, 8, true, false, nullptr, 9, 8, 1, true},
        {"8 gray rle", gray.get(), 1, 8, true, true, nullptr, 11, 8, 0, true},
        {"4", few.get(), 1, 4, true, false, nullptr, 1, 4, 1, false},
        {"1", few.get(), 1, 1, true, false, nullptr, 3, 1, 0, false},
    };
    TTempDir dir("tga");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = Encode(
            *c.bitmap,
            [&](TIOParamsVals& p) {
                p.SAMPLESPERPIXEL = c.spp;
                p.BITSPERSAMPLE = c.bps;
                p.TGA_COMPRESSED = c.compressed;
                p.TGA_GRAYLEVEL = c.grayLevel;
                p.TGA_DESCRIPTOR = "plinder";
            },
            c.mask);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(file[0], 8);  // "plinder" and its zero byte
        EXPECT_EQ(file[1], c.mapType);
        EXPECT_EQ(file[2], c.type);
        EXPECT_EQ(file[16], c.depth);
        EXPECT_EQ(file[17], c.depth == 32 ? 0x28 : 0x20);
        EXPECT_EQ(std::string(file.end() - 18, file.end() - 1), "TRUEVISION-XFILE.");

        auto ours = Decode(file);
        ASSERT_FALSE(ours->aborted);
        EXPECT_EQ(ours->alpha != nullptr, c.mask != nullptr);
        if (c.depth == 1) {
            // Two levels: the darker colours black, the others white.
            EXPECT_EQ(ours->bitmap.PixelFormat(), ie1bit);
            continue;
        }
        TRGBAImage want = ToImage(*c.bitmap, c.mask);
        EXPECT_EQ(CountDiff(ours->image, want, 0, true), 0);
        if (!c.imageMagickReads)
            continue;
        const fs::path path = dir / (std::string(c.name) + ".tga");
        plindertest::WriteFile(path, file);
        EXPECT_EQ(CountDiff(ImDecode(path), want, 0, true), 0);
    }
}

TEST(TgaWrite, HeaderOptionsAndExtensionArea)
{
    auto pic = Picture(5, 4);
    TIOParamsVals used;
    Bytes file = Encode(
        *pic,
        [](TIOParamsVals& p) {
            p.TGA_XPOS = 12;
            p.TGA_YPOS = 34;
            p.TGA_GAMMA = 2.2;
            p.TGA_ASPECTRATIO = 7.5;  // more than 16 bits hold over 10000
            p.TGA_AUTHOR = std::string(60, 'a');
            p.TGA_IMAGENAME = "job";
            p.TGA_BACKGROUND = TRGB{3, 2, 1};
            p.TGA_DATE = 45351.5;  // 29 February 2024, noon
            p.TGA_DESCRIPTOR = std::string(300, 'd');
            p.SAMPLESPERPIXEL = 1;
            p.BITSPERSAMPLE = 4;
            p.TGA_COMPRESSED = true;
        },
        nullptr, &used);
    ASSERT_FALSE(file.empty());
    // The ID field takes at most 254 characters and its zero byte.
    EXPECT_EQ(file[0], 255);
    // BITSPERSAMPLE 4 writes an uncompressed colour-mapped file of 16 entries.
    EXPECT_EQ(file[2], 1);
    EXPECT_EQ(Le16(file, 5), 16);
    EXPECT_EQ(file[7], 24);
    EXPECT_FALSE(used.TGA_COMPRESSED);
    EXPECT_EQ(used.COLORMAPCOUNT, 16);
    EXPECT_EQ(Le16(file, 8), 12);
    EXPECT_EQ(Le16(file, 10), 34);

    const size_t ext = Le32(file, file.size() - 26);
    ASSERT_EQ(ext, file.size() - 26 - 495);
    EXPECT_EQ(Le32(file, file.size() - 22), 0u);
    EXPECT_EQ(Le16(file, ext), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[ext + 2])), std::string(40, 'a'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[ext + 379])), "job");
    const int stamp[6] = {2, 29, 2024, 12, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Le16(file, ext + 367 + 2 * i), stamp[i]) << i;
    EXPECT_EQ((Bytes{file.begin() + long(ext) + 470, file.begin() + long(ext) + 474}), (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(Le16(file, ext + 478), 22000);
    EXPECT_EQ(Le16(file, ext + 480), 10000);
    const double aspect = double(Le16(file, ext + 474)) / Le16(file, ext + 476);
    EXPECT_NEAR(aspect, 7.5, 0.001);

    // What the writer stores, the reader gives back.
    auto d = Decode(file, true);
    EXPECT_EQ(d->params.TGA_AUTHOR, std::string(40, 'a'));
    EXPECT_EQ(d->params.TGA_BACKGROUND, (TRGB{3, 2, 1}));
    EXPECT_DOUBLE_EQ(d->params.TGA_DATE, 45351.5);
    EXPECT_EQ(d->params.TGA_DESCRIPTOR, std::string(254, 'd'));
}

TEST(TgaWrite, TransparencyTwoColoursAndRefusedBitmaps)
{
    // Transparency of the bitmap's alpha channel is blended over white; the bitmap keeps it.
    auto pic = Picture(4, 2);
    pic->GetAlphaChannel()->Fill(0);
    Bytes file = Encode(*pic, [](TIOParamsVals&) {});
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[16], 24);
    auto d = Decode(file);
    EXPECT_EQ(d->image.At(2, 1)[0], 255);
    EXPECT_TRUE(pic->HasAlphaChannel());
    EXPECT_EQ(static_cast<uint8_t*>(pic->Scanline(0))[0], 40);

    // A two-colour picture written at 1 bit: the darker colour becomes black.
    TIEBitmap two(9, 1, ie24BGR);
    for (int x = 0; x < 9; ++x) {
        auto* p = static_cast<uint8_t*>(two.Scanline(0)) + 3 * x;
        p[0] = p[1] = p[2] = x % 3 == 0 ? 200 : 20;
    }
    Bytes bits = Encode(two, [](TIOParamsVals& p) { p.SAMPLESPERPIXEL = 1, p.BITSPERSAMPLE = 1; });
    ASSERT_FALSE(bits.empty());
    EXPECT_EQ(bits[19], 0x92);  // after the header and the ID field's zero byte: 100100100
    EXPECT_EQ(bits[20], 0x00);

    // Other formats and sizes beyond the 16-bit fields fail without writing.
    TIEBitmap gray8(3, 3, ie8gray);
    EXPECT_TRUE(Encode(gray8, [](TIOParamsVals&) {}).empty());
    TIEBitmap wide(70000, 1, ie24BGR);
    EXPECT_TRUE(Encode(wide, [](TIOParamsVals&) {}).empty());
}

// ---------------------------------------------------------------------------------------------
// Damage and the I/O component

TEST(TgaRead, TruncationAndBitFlipSweepEndsCleanly)
{
    std::vector<Bytes> inputs;
    auto pic = Picture(19, 7);
    TIEMask mask;
    mask.AllocateBits(19, 7, 8);
    mask.Fill(100);
    inputs.push_back(Encode(*pic, [](TIOParamsVals& p) { p.TGA_DESCRIPTOR = "x"; }));
    inputs.push_back(Encode(*pic, [](TIOParamsVals& p) { p.SAMPLESPERPIXEL = 1; }));
    inputs.push_back(Encode(*pic, [](TIOParamsVals& p) { p.SAMPLESPERPIXEL = 1, p.BITSPERSAMPLE = 4; }));
    inputs.push_back(Encode(*pic, [](TIOParamsVals& p) { p.SAMPLESPERPIXEL = 1, p.BITSPERSAMPLE = 1; }));
    inputs.push_back(Encode(*pic, [](TIOParamsVals&) {}, &mask));
    for (const char* f : {"tga-truevision/CCM8.TGA", "tga-truevision/CTC16.TGA", "pillow/cross_scan_line.tga",
                          "pillow/tga/common/200x32_la_tl_rle.tga"}) {
        Bytes b = ReadFile(CorpusDir() / f);
        if (!b.empty())
            inputs.push_back(b);
    }
    auto survives = [](const Bytes& bytes) {
        auto d = Decode(bytes);
        // A picture is never larger than its header says, nor than the data could code (a
        // packet of 128 bytes of 8 one-bit pixels at most).
        return d->aborted || (d->bitmap.Width() == d->params.WIDTH && d->bitmap.Height() == d->params.HEIGHT &&
                              int64_t(d->params.WIDTH) * d->params.HEIGHT <= (int64_t(bytes.size()) + 1) * 1024);
    };
    uint32_t seed = 12345;
    for (const Bytes& input : inputs) {
        ASSERT_FALSE(input.empty());
        const size_t step = std::max<size_t>(1, input.size() / 300);
        for (size_t n = 0; n < input.size(); n += step)
            ASSERT_TRUE(survives(Bytes(input.begin(), input.begin() + long(n)))) << "cut at " << n;
        for (int i = 0; i < 300; ++i) {
            seed = seed * 1103515245 + 12345;
            Bytes flipped = input;
            // Half the flips land in the header, where they matter most.
            const size_t at = (i % 2 ? (seed >> 8) % 18 : (seed >> 8)) % flipped.size();
            flipped[at] ^= uint8_t(1 << ((seed >> 4) % 8));
            ASSERT_TRUE(survives(flipped)) << "flip at " << at;
        }
    }
}

TEST(TgaIO, LoadsAndSavesThroughTheComponent)
{
    IEInitializeIOUnit();
    TTempDir dir("tgaio");
    auto pic = Picture(6, 5);
    TMemoryStream alphaFile;
    {
        TIEMask mask;
        mask.AllocateBits(6, 5, 8);
        mask.Fill(90);
        TIOParamsVals p;
        std::atomic<bool> aborted{false};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        WriteTgaStream(alphaFile, pic.get(), p, &mask, progress);
        ASSERT_FALSE(aborted);
    }
    const fs::path path = dir / "alpha.targa";
    alphaFile.SaveToFile(path);

    // By content, with the returned alpha as the alpha channel.
    TVaruzIrIO io;
    io.LoadFromFile(path);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FILETYPE, ioTGA);
    ASSERT_TRUE(io.IEBitmap()->HasAlphaChannel());
    EXPECT_EQ(io.IEBitmap()->GetAlpha(3, 3), 90);

    // Saved by extension: the alpha is blended over white, the picture kept.
    const fs::path saved = dir / "saved.tga";
    io.SaveToFileByExtension(saved);
    ASSERT_FALSE(io.Aborting);
    TVaruzIrIO back;
    back.LoadFromFileTGA(saved);
    ASSERT_FALSE(back.Aborting);
    EXPECT_FALSE(back.IEBitmap()->HasAlphaChannel());
    EXPECT_EQ(back.IEBitmap()->Width(), 6);

    // Parameters only, and a stream that is no TGA.
    TVaruzIrIO params;
    params.ParamsFromFile(path);
    EXPECT_EQ(params.Params().WIDTH, 6);
    EXPECT_EQ(params.Params().SAMPLESPERPIXEL, 4);
    TVaruzIrIO junk;
    const Bytes noise(100, 0x55);
    junk.LoadFromBuffer(noise.data(), int64_t(noise.size()), ioTGA);
    EXPECT_TRUE(junk.Aborting);
}

TEST(TgaIO, IeconvertConvertsToAndFromTga)
{
    const fs::path tool = fs::path(PLINDER_BIN_DIR) / "ieconvert";
    const fs::path source = CorpusDir() / "tga-truevision/UTC24.TGA";
    if (!fs::exists(tool) || !fs::exists(source) || !HaveConvert())
        GTEST_SKIP() << "needs ieconvert, ImageMagick and the suite";
    TTempDir dir("tgaconv");
    int status = -1;
    plindertest::Run(tool.string() + " " + plindertest::Quote(source) + " " + plindertest::Quote(dir / "a.png"),
                     &status);
    ASSERT_EQ(status, 0);
    plindertest::Run(tool.string() + " " + plindertest::Quote(dir / "a.png") + " " + plindertest::Quote(dir / "b.tga"),
                     &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(CountDiff(ImDecode(dir / "b.tga"), ImDecode(source), 0, true), 0);
}

}  // namespace

}  // namespace tga_test
