// Icon and cursor reader and icon writer: the public suites against icoutils' extraction and the
// suites' own reference pictures, the rules of the reader on small files built here, our files
// read back by icotool and ImageMagick, the operations of the image I/O component, and damaged
// input.
//
// Comparison rule: alpha must match exactly; colours only where a pixel is not fully
// transparent (what a fully transparent pixel holds is not part of the picture).
#include "bmp_support.h"
#include "support/temp_dir.h"

#include "codecs/IcoCodec.h"
#include "codecs/PngCodec.h"
#include "imaging/CoreServices.h"
#include "imaging/TIEView.h"
#include "io/IEDetect.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace ico_test {

using bmptest::ReadFile;
using bmptest::TImage;
using bmptest::ToImage;
using bmptest::WriteFile;
using plindertest::Quote;
using plindertest::TTempDir;

namespace {

namespace fs = std::filesystem;

// Runs a shell command and returns its output (a test's own Run would hide the helper's name).
std::string Shell(const std::string& cmd) { return plindertest::Run(cmd); }

fs::path Corpus() { return plindertest::CorpusDir(); }
fs::path Mozilla() { return Corpus() / "ico-mozilla-reftests"; }
const fs::path kIcotool = "/usr/bin/icotool";

struct TRead {
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    std::atomic<bool> aborted{false};
    TImage image;
};

struct TReadOptions {
    bool cursor = false;
    bool native = false;
    bool paramsOnly = false;
    int32_t cursorIndex = 0;
    TRGB background{255, 255, 255};
};

std::unique_ptr<TRead> Read(const std::vector<uint8_t>& bytes, const TReadOptions& o = {})
{
    auto r = std::make_unique<TRead>();
    r->params.NativePixelFormat = o.native;
    r->params.ICO_BACKGROUND = o.background;
    r->params.CUR_BACKGROUND = o.background;
    r->params.CUR_IMAGEINDEX = o.cursorIndex;
    TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    TIEIOProgress progress;
    progress.Aborting = &r->aborted;
    if (o.cursor)
        ReadCurStream(s, &r->bitmap, r->params, o.paramsOnly, progress, r->mask, false);
    else
        ReadIcoStream(s, &r->bitmap, r->params, o.paramsOnly, progress, r->mask, false);
    if (!o.paramsOnly && !r->aborted && r->bitmap.Width() > 0)
        r->image = ToImage(r->bitmap, r->mask.get());
    return r;
}

// A PNG file as RGBA through the PNG reader (the pictures to compare with are PNG files).
TImage PngImage(const fs::path& file)
{
    const auto bytes = ReadFile(file);
    TIEBitmap bmp;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    ReadPngStream(s, &bmp, params, false, mask, false, progress);
    if (aborted || bmp.Width() < 1)
        return {};
    return ToImage(bmp, mask.get());
}

// Empty when equal by the comparison rule, else where and how they differ.
std::string Difference(const TImage& ours, const TImage& theirs)
{
    if (ours.w != theirs.w || ours.h != theirs.h)
        return "size " + std::to_string(ours.w) + "x" + std::to_string(ours.h) + " vs " + std::to_string(theirs.w) +
            "x" + std::to_string(theirs.h);
    int bad = 0;
    std::string first;
    for (int y = 0; y < ours.h; ++y)
        for (int x = 0; x < ours.w; ++x) {
            const uint8_t* a = ours.At(x, y);
            const uint8_t* b = theirs.At(x, y);
            const bool same = a[3] == b[3] && (a[3] == 0 || std::memcmp(a, b, 3) == 0);
            if (!same && bad++ == 0) {
                std::ostringstream m;
                m << "at " << x << "," << y << " ours " << int(a[0]) << "," << int(a[1]) << "," << int(a[2]) << ","
                  << int(a[3]) << " theirs " << int(b[0]) << "," << int(b[1]) << "," << int(b[2]) << "," << int(b[3]);
                first = m.str();
            }
        }
    return bad == 0 ? std::string() : std::to_string(bad) + " pixels differ, first " + first;
}

// ImageMagick's decode of picture index of each file, in one run; an empty image where it read
// nothing. The outputs are named after the files' stems, which must differ.
std::vector<TImage> ImDecodePictures(const std::vector<std::pair<fs::path, int32_t>>& pictures)
{
    TTempDir dir("ico-im");
    std::string cmd = bmptest::kConvert.string();
    for (const auto& [file, index] : pictures)
        cmd += " " + Quote(file.string() + "[" + std::to_string(index) + "]");
    Shell(cmd + " -set filename:n %t +adjoin -depth 8 " + Quote(dir / "%[filename:n].pam") + " 2>/dev/null");
    std::vector<TImage> out;
    for (const auto& p : pictures)
        out.push_back(plindertest::ParsePam(plindertest::ReadText(dir / (p.first.stem().string() + ".pam"))));
    return out;
}

std::vector<fs::path> Files(const fs::path& dir, const std::string& ext)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ext)
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Little-endian writers for the small files built here.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// One bitmap picture of an icon or cursor file.
struct TPicture {
    uint8_t entryWidth = 0, entryHeight = 0, entryColours = 0;
    uint16_t planes = 1, bits = 0;  // hot spot x and y in a cursor
    int32_t width = 0, height = 0, depth = 0;
    std::vector<uint8_t> palette;  // 4 bytes per entry
    std::vector<uint8_t> colourRows;
    std::vector<uint8_t> andRows;
};

std::vector<uint8_t> MakeFile(uint16_t type, const std::vector<TPicture>& pics)
{
    std::vector<uint8_t> f(6 + 16 * pics.size(), 0);
    Put16(f, 2, type);
    Put16(f, 4, static_cast<uint32_t>(pics.size()));
    for (size_t i = 0; i < pics.size(); ++i) {
        const TPicture& p = pics[i];
        std::vector<uint8_t> h(40, 0);
        Put32(h, 0, 40);
        Put32(h, 4, static_cast<uint32_t>(p.width));
        Put32(h, 8, static_cast<uint32_t>(p.height * 2));
        Put16(h, 12, 1);
        Put16(h, 14, static_cast<uint32_t>(p.depth));
        const size_t at = f.size();
        f.insert(f.end(), h.begin(), h.end());
        f.insert(f.end(), p.palette.begin(), p.palette.end());
        f.insert(f.end(), p.colourRows.begin(), p.colourRows.end());
        f.insert(f.end(), p.andRows.begin(), p.andRows.end());
        uint8_t* e = f.data() + 6 + 16 * i;
        e[0] = p.entryWidth;
        e[1] = p.entryHeight;
        e[2] = p.entryColours;
        std::vector<uint8_t> tail(12, 0);
        Put16(tail, 0, p.planes);
        Put16(tail, 2, p.bits);
        Put32(tail, 4, static_cast<uint32_t>(f.size() - at));
        Put32(tail, 8, static_cast<uint32_t>(at));
        std::copy(tail.begin(), tail.end(), e + 4);
    }
    return f;
}

// A 24-bit picture of w x h filled with one colour (blue, green, red), no transparency rows.
TPicture Solid24(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r)
{
    TPicture p;
    p.entryWidth = static_cast<uint8_t>(w);
    p.entryHeight = static_cast<uint8_t>(h);
    p.width = w;
    p.height = h;
    p.depth = 24;
    p.bits = 24;
    const size_t row = static_cast<size_t>((w * 24 + 31) / 32 * 4);
    p.colourRows.assign(row * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            p.colourRows[y * row + x * 3] = b;
            p.colourRows[y * row + x * 3 + 1] = g;
            p.colourRows[y * row + x * 3 + 2] = r;
        }
    p.andRows.assign(static_cast<size_t>((w + 31) / 32 * 4) * h, 0);
    return p;
}

// ---------------------------------------------------------------------------------------------
// The public suites

// Every icon of the suites: the picture we choose decodes as ImageMagick decodes it, and as the
// suite's reference picture where it has one of that size. (ImageMagick refuses the suite's PNG
// pictures, whose directory sizes are too small; their references decide.)
TEST(IcoRead, SuitesMatchImageMagickAndTheReferences)
{
    if (!bmptest::HaveConvert() || !fs::exists(Mozilla()))
        GTEST_SKIP() << "needs ImageMagick and the ico corpus";
    const fs::path moz = Mozilla() / "mozilla";
    std::vector<fs::path> files;
    const auto add = [&](const std::vector<fs::path>& more) { files.insert(files.end(), more.begin(), more.end()); };
    for (const char* d : {"ico-bmp-1bpp", "ico-bmp-4bpp", "ico-bmp-8bpp", "ico-bmp-24bpp", "ico-bmp-32bpp", "ico-png",
                          "ico-mixed"})
        add(Files(moz / d, ".ico"));
    add(Files(Mozilla() / "order", ".ico"));
    add(Files(Mozilla() / "png", ".ico"));
    add(Files(Corpus() / "rust-ico", ".ico"));
    const fs::path rs = Corpus() / "image-rs" / "images" / "ico" / "images";
    add({rs / "bmp-24bpp-mask.ico", rs / "bmp-32bpp-alpha.ico", rs / "bmp-32bpp-conflicting-and-mask.ico",
         rs / "multiple_entries_with_different_bit_depth.ico", rs / "png-32bpp-alpha.ico", rs / "png_l8.ico",
         rs / "png_rgb8.ico", rs / "smile.ico", rs / "two-entry-order-test.ico"});
    const fs::path pil = Corpus() / "pillow";
    add({pil / "hopper.ico", pil / "python.ico", pil / "pillow.ico", pil / "black_and_white.ico",
         pil / "hopper_draw.ico", pil / "hopper_mask.ico", Corpus() / "oiio-images" / "ico" / "oiio.ico",
         Corpus() / "metadata-extractor-images" / "ico" / "Icon (1).ico", Corpus() / "exiftool-t-images" / "ICO.ico"});

    std::set<std::string> stems;
    for (const auto& f : files)
        ASSERT_TRUE(stems.insert(f.stem().string()).second) << f;

    std::vector<std::unique_ptr<TRead>> reads;
    std::vector<std::pair<fs::path, int32_t>> pictures;
    for (const auto& file : files) {
        reads.push_back(Read(ReadFile(file)));
        pictures.emplace_back(file, reads.back()->params.ICO_IMAGEINDEX);
    }
    const std::vector<TImage> im = ImDecodePictures(pictures);
    int byIm = 0, byReference = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].string());
        const TRead& r = *reads[i];
        ASSERT_FALSE(r.aborted);
        bool checked = false;
        if (im[i].w > 0) {
            EXPECT_EQ(Difference(r.image, im[i]), "") << "ImageMagick";
            ++byIm;
            checked = true;
        }
        fs::path ref = files[i];
        ref.replace_extension(".png");
        if (!fs::exists(ref))
            ref = files[i].parent_path().parent_path().parent_path().parent_path() / "reference" / "ico" / "images" /
                (files[i].filename().string() + ".png");
        // That suite's reference shows the 32-bit picture of the largest size; the first picture of
        // that size is chosen here (an 8-bit one), which ImageMagick checks.
        if (fs::exists(ref) && files[i].stem() != "multiple_entries_with_different_bit_depth") {
            const TImage want = PngImage(ref);
            if (want.w == r.image.w && want.h == r.image.h) {
                EXPECT_EQ(Difference(r.image, want), "") << "reference";
                ++byReference;
                checked = true;
            }
        }
        EXPECT_TRUE(checked) << "nothing to compare with";
    }
    EXPECT_GE(byIm, 120);
    EXPECT_GE(byReference, 105);
}

// ---------------------------------------------------------------------------------------------
// Cursors and damaged files of the suites

TEST(CurRead, SuiteCursorsMatchImageMagickAndReportTheHotSpot)
{
    if (!bmptest::HaveConvert() || !fs::exists(Corpus() / "pillow"))
        GTEST_SKIP() << "needs ImageMagick and the corpus";
    struct TCase {
        fs::path file;
        int32_t hotX, hotY;
    };
    // pointer.cur is an icon directory under a cursor's name: its "hot spot" is the entry's
    // planes and bits. deerstalker.cur is a 32-bit cursor; mask_1 and mask_L are 1 x 4 pictures
    // of 1 and 8 bits.
    const std::vector<TCase> cases = {{Mozilla() / "mozilla" / "cur" / "pointer.cur", 1, 32},
                                      {Corpus() / "pillow" / "deerstalker.cur", 0, 0},
                                      {Corpus() / "pillow" / "mask_1.cur", 0, 0},
                                      {Corpus() / "pillow" / "mask_L.cur", 0, 0}};
    std::vector<std::pair<fs::path, int32_t>> pictures;
    for (const auto& c : cases)
        pictures.emplace_back(c.file, 0);
    const std::vector<TImage> im = ImDecodePictures(pictures);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].file.string());
        TReadOptions o;
        o.cursor = true;
        auto r = Read(ReadFile(cases[i].file), o);
        ASSERT_FALSE(r->aborted);
        EXPECT_EQ(r->params.CUR_XHOTSPOT, cases[i].hotX);
        EXPECT_EQ(r->params.CUR_YHOTSPOT, cases[i].hotY);
        ASSERT_GT(im[i].w, 0);
        EXPECT_EQ(Difference(r->image, im[i]), "");
    }
    TReadOptions o;
    o.cursor = true;
    EXPECT_EQ(Difference(Read(ReadFile(Mozilla() / "mozilla" / "cur" / "pointer.cur"), o)->image,
                         PngImage(Mozilla() / "mozilla" / "cur" / "pointer.png")),
              "");
    // No picture, or not the one asked for: nothing is loaded, and that is a failure.
    EXPECT_TRUE(Read(ReadFile(Corpus() / "pillow" / "no_cursors.cur"), o)->aborted);
    o.cursorIndex = 1;
    EXPECT_TRUE(Read(ReadFile(Corpus() / "pillow" / "deerstalker.cur"), o)->aborted);
    o.cursorIndex = -1;
    EXPECT_TRUE(Read(ReadFile(Corpus() / "pillow" / "deerstalker.cur"), o)->aborted);
}

// Files the suites keep as broken: compressed or impossible depths fail; the others give a
// picture no larger than their data can fill, or the 1 x 1 picture of an implausible size.
TEST(IcoRead, BrokenSuiteFilesFailCleanly)
{
    if (!fs::exists(Mozilla()))
        GTEST_SKIP() << "needs the ico corpus";
    for (const auto& f : Files(Mozilla() / "mozilla" / "ico-bmp-corrupted", ".ico")) {
        SCOPED_TRACE(f.string());
        auto r = Read(ReadFile(f));
        EXPECT_TRUE(r->aborted);
        EXPECT_TRUE(r->bitmap.IsEmpty());
    }
    std::vector<fs::path> others = Files(Corpus() / "image-rs" / "regression" / "ico", ".ico");
    for (const char* f : {"bad/ico/Bad_smile-incorrect-image-length.ico", "images/ico/images/truncated_mask_32bpp.ico"})
        others.push_back(Corpus() / "image-rs" / f);
    others.push_back(Corpus() / "pillow" / "decompression_bomb.ico");
    others.push_back(Corpus() / "pillow" / "hopper_unexpected.ico");
    for (const auto& f : others) {
        SCOPED_TRACE(f.string());
        const auto bytes = ReadFile(f);
        auto r = Read(bytes);
        if (!r->aborted) {
            EXPECT_LE(int64_t(r->bitmap.Width()) * r->bitmap.Height(), int64_t(bytes.size()) * 8);
        }
    }
    // The directory says 16 x 32, the header 16 x 16 (twice 16 rows): the header describes the
    // rows that are there, so the picture is the same as the intact file's.
    auto unexpected = Read(ReadFile(Corpus() / "pillow" / "hopper_unexpected.ico"));
    ASSERT_FALSE(unexpected->aborted);
    EXPECT_EQ(Difference(unexpected->image, Read(ReadFile(Corpus() / "pillow" / "hopper.ico"))->image), "");
    // 32-bit rows whose transparency rows are cut short still decode; their alpha is all 255.
    auto cut = Read(ReadFile(Corpus() / "image-rs" / "images" / "ico" / "images" / "truncated_mask_32bpp.ico"));
    ASSERT_FALSE(cut->aborted);
    EXPECT_EQ(cut->bitmap.Width(), 64);
    EXPECT_EQ(cut->mask, nullptr);
}

// A bitmap header of the version 5 size (124 bytes): the colour rows start after all of it. The
// same file with the header cut to 40 bytes (which ImageMagick reads) gives the same picture.
TEST(IcoRead, LongerBitmapHeaderIsSkipped)
{
    const fs::path file = Corpus() / "image-rs" / "images" / "ico" / "images" / "bmp_v5_with_icc.ico";
    if (!fs::exists(file))
        GTEST_SKIP() << "needs the corpus";
    const auto bytes = ReadFile(file);
    auto r = Read(bytes);
    ASSERT_FALSE(r->aborted);
    EXPECT_EQ(r->image.w, 127);
    EXPECT_EQ(r->image.h, 64);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 22 + 40);
    cut.insert(cut.end(), bytes.begin() + 22 + 124, bytes.end());
    Put32(cut, 22, 40);
    Put32(cut, 6 + 8, static_cast<uint32_t>(cut.size() - 22));
    auto plain = Read(cut);
    ASSERT_FALSE(plain->aborted);
    EXPECT_EQ(Difference(r->image, plain->image), "");
    if (bmptest::HaveConvert()) {
        TTempDir dir("ico-v5");
        WriteFile(dir / "v5cut.ico", cut);
        EXPECT_EQ(Difference(plain->image, ImDecodePictures({{dir / "v5cut.ico", 0}})[0]), "");
    }
}

// ---------------------------------------------------------------------------------------------
// Rules of the reader on files built here

TEST(IcoRead, ChoosesTheLargestPictureWhateverTheIndexWas)
{
    const auto file = MakeFile(1, {Solid24(16, 16, 1, 2, 3), Solid24(48, 48, 4, 5, 6), Solid24(32, 32, 7, 8, 9)});
    TReadOptions o;
    auto r = std::make_unique<TRead>();
    r->params.SetImageIndex(5);
    r->params.IcoWriteDepths[3] = 4;
    TCustomMemoryStream s(file.data(), static_cast<int64_t>(file.size()));
    TIEIOProgress progress;
    progress.Aborting = &r->aborted;
    ReadIcoStream(s, &r->bitmap, r->params, false, progress, r->mask, false);
    ASSERT_FALSE(r->aborted);
    EXPECT_EQ(r->params.ICO_IMAGEINDEX, 1);
    EXPECT_EQ(r->bitmap.Width(), 48);
    EXPECT_EQ(*r->bitmap.PixelRGBAddress(0, 0), (TRGB{4, 5, 6}));
    EXPECT_EQ(r->mask, nullptr);  // opaque
    // The directory's sizes and depths are kept for a save; later elements keep their depth.
    EXPECT_EQ(r->params.IcoWriteSizes[0], (TIEIcoSize{16, 16}));
    EXPECT_EQ(r->params.IcoWriteSizes[1], (TIEIcoSize{48, 48}));
    EXPECT_EQ(r->params.IcoWriteSizes[2], (TIEIcoSize{32, 32}));
    EXPECT_EQ(r->params.IcoWriteSizes[3], (TIEIcoSize{}));
    EXPECT_EQ(r->params.IcoWriteDepths[1], 24);
    EXPECT_EQ(r->params.IcoWriteDepths[3], 4);
    EXPECT_EQ(r->params.BITSPERSAMPLE, 8);
    EXPECT_EQ(r->params.SAMPLESPERPIXEL, 3);
    EXPECT_EQ(r->params.DPIX, IEDefaultDpiX);
    s.SetPosition(0);
    EXPECT_EQ(GetIcoImageCount(s), 3);
    EXPECT_EQ(s.Position(), 0);
}

TEST(IcoRead, BmpFileIsReadAsBmp)
{
    const fs::path bmp = Corpus() / "bmpsuite" / "g" / "rgb24.bmp";
    if (!fs::exists(bmp))
        GTEST_SKIP() << "needs the bmp corpus";
    auto r = Read(ReadFile(bmp));
    ASSERT_FALSE(r->aborted);
    EXPECT_EQ(Difference(r->image, bmptest::Decode(ReadFile(bmp))->image), "");
}

// The 32-bit rules: an alpha byte that says something wins; one that is 0 everywhere leaves it
// to the transparency rows, or, without them, to nobody (opaque); 255 everywhere is no alpha.
TEST(IcoRead, ThirtyTwoBitAlphaAndTransparencyRows)
{
    const auto make = [](uint8_t alpha, bool andRows) {
        TPicture p;
        p.entryWidth = p.entryHeight = 2;
        p.width = p.height = 2;
        p.depth = 32;
        p.bits = 32;
        p.colourRows = {10, 20, 30, alpha, 11, 21, 31, alpha, 12, 22, 32, alpha, 13, 23, 33, alpha};
        if (andRows)
            p.andRows = {0x40, 0, 0, 0, 0x80, 0, 0, 0};  // bottom row: x 1; top row: x 0
        return MakeFile(1, {p});
    };
    auto half = Read(make(128, true));
    ASSERT_NE(half->mask, nullptr);
    EXPECT_EQ(half->image.At(0, 0)[3], 128);
    EXPECT_EQ(half->image.At(1, 1)[3], 128);
    EXPECT_EQ(half->image.At(0, 1)[0], 30);  // bottom-up: file row 0 is the picture's last row
    EXPECT_EQ(half->image.At(0, 0)[0], 32);
    auto zero = Read(make(0, true));
    ASSERT_NE(zero->mask, nullptr);
    EXPECT_EQ(zero->image.At(0, 0)[3], 0);
    EXPECT_EQ(zero->image.At(1, 0)[3], 255);
    EXPECT_EQ(zero->image.At(1, 1)[3], 0);
    EXPECT_EQ(zero->image.At(0, 1)[3], 255);
    EXPECT_EQ(Read(make(255, true))->mask, nullptr);
    auto none = Read(make(0, false));
    EXPECT_FALSE(none->aborted);
    EXPECT_EQ(none->mask, nullptr);
}

// A 4-bit picture: transparent pixels show ICO_BACKGROUND; NativePixelFormat keeps the indices.
// An 8-bit picture whose transparency rows are cut off is opaque.
TEST(IcoRead, PalettedPicturesTakeTheBackgroundWhereTransparent)
{
    TPicture p;
    p.entryWidth = 3;
    p.entryHeight = 1;
    p.entryColours = 16;
    p.width = 3;
    p.height = 1;
    p.depth = 4;
    p.palette.assign(64, 0);
    p.palette[4 * 1 + 2] = 200;  // 1: red
    p.palette[4 * 2 + 1] = 100;  // 2: green
    p.colourRows = {0x12, 0x10, 0, 0};
    p.andRows = {0x40, 0, 0, 0};  // the middle pixel is transparent
    const auto file = MakeFile(1, {p});
    TReadOptions o;
    o.background = TRGB{1, 2, 3};
    auto r = Read(file, o);
    ASSERT_FALSE(r->aborted);
    ASSERT_EQ(r->bitmap.PixelFormat(), ie24BGR);
    EXPECT_EQ(*r->bitmap.PixelRGBAddress(0, 0), (TRGB{0, 0, 200}));
    EXPECT_EQ(*r->bitmap.PixelRGBAddress(1, 0), (TRGB{1, 2, 3}));
    EXPECT_EQ(*r->bitmap.PixelRGBAddress(2, 0), (TRGB{0, 0, 200}));
    EXPECT_EQ(r->image.At(1, 0)[3], 0);
    EXPECT_EQ(r->image.At(2, 0)[3], 255);
    EXPECT_EQ(r->params.BITSPERSAMPLE, 4);
    EXPECT_EQ(r->params.COLORMAPCOUNT, 16);
    o.native = true;
    auto n = Read(file, o);
    ASSERT_EQ(n->bitmap.PixelFormat(), ie8pal);
    EXPECT_EQ(static_cast<uint8_t*>(n->bitmap.Scanline(0))[1], 2);
    EXPECT_EQ(n->image.At(1, 0)[3], 0);

    p.depth = 8;
    p.entryColours = 0;
    p.palette.assign(1024, 0);
    p.palette[4 * 7 + 0] = 77;
    p.colourRows = {7, 7, 7, 0};
    p.andRows.clear();
    auto cut = Read(MakeFile(1, {p}));
    ASSERT_FALSE(cut->aborted);
    EXPECT_EQ(cut->mask, nullptr);
    EXPECT_EQ(*cut->bitmap.PixelRGBAddress(2, 0), (TRGB{77, 0, 0}));
}

// 1 bit: with a white background the bits under set transparency bits are inverted (screen
// pixels white, inverted-screen pixels black); with black they are kept. A table of white then
// black is read the right way round; a coloured table goes through its colours.
TEST(IcoRead, OneBitPictures)
{
    TPicture p;
    p.entryWidth = 4;
    p.entryHeight = 1;
    p.entryColours = 2;
    p.width = 4;
    p.height = 1;
    p.depth = 1;
    p.palette = {0, 0, 0, 0, 255, 255, 255, 0};
    p.colourRows = {0x50, 0, 0, 0};  // 0 1 0 1
    p.andRows = {0x30, 0, 0, 0};     // the last two transparent
    const auto file = MakeFile(1, {p});
    const auto bits = [](TRead& r) { return static_cast<const uint8_t*>(r.bitmap.Scanline(0))[0] & 0xF0; };
    auto white = Read(file);
    ASSERT_EQ(white->bitmap.PixelFormat(), ie1bit);
    EXPECT_EQ(bits(*white), 0x60);
    EXPECT_EQ(white->image.At(2, 0)[3], 0);
    EXPECT_EQ(white->image.At(1, 0)[3], 255);
    TReadOptions o;
    o.background = TRGB{0, 0, 0};
    EXPECT_EQ(bits(*Read(file, o)), 0x50);

    p.palette = {255, 255, 255, 0, 0, 0, 0, 0};
    p.andRows = {0, 0, 0, 0};
    auto reversed = Read(MakeFile(1, {p}));
    ASSERT_EQ(reversed->bitmap.PixelFormat(), ie1bit);
    EXPECT_EQ(bits(*reversed), 0xA0);
    p.palette = {0, 0, 255, 0, 255, 0, 0, 0};  // red, blue
    auto coloured = Read(MakeFile(1, {p}));
    ASSERT_EQ(coloured->bitmap.PixelFormat(), ie24BGR);
    EXPECT_EQ(*coloured->bitmap.PixelRGBAddress(0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(*coloured->bitmap.PixelRGBAddress(1, 0), (TRGB{255, 0, 0}));
}

// Sizes and depths the reader cannot use, and data that is not all there.
TEST(IcoRead, ImplausibleAndIncompletePictures)
{
    // A header of 6000 pixels: a 1 x 1 picture, no failure.
    TPicture big = Solid24(2, 2, 0, 0, 0);
    big.entryWidth = big.entryHeight = 0;
    big.width = 6000;
    auto r = Read(MakeFile(1, {big}));
    EXPECT_FALSE(r->aborted);
    EXPECT_EQ(r->params.WIDTH, 1);
    EXPECT_EQ(r->bitmap.Width(), 1);
    // No depth anywhere, 16 bits, compressed rows: failures; 16 bits with NativePixelFormat
    // raises.
    TPicture p = Solid24(2, 2, 0, 0, 0);
    p.bits = 0;
    p.depth = 0;
    EXPECT_TRUE(Read(MakeFile(1, {p}))->aborted);
    p.depth = 16;
    EXPECT_TRUE(Read(MakeFile(1, {p}))->aborted);
    TReadOptions native;
    native.native = true;
    EXPECT_THROW(Read(MakeFile(1, {p}), native), EIcoError);
    p.depth = 24;
    auto compressed = MakeFile(1, {p});
    Put32(compressed, 22 + 16, 1);
    EXPECT_TRUE(Read(compressed)->aborted);
    // Colour rows cut short: nothing is allocated for them. A file without pictures fails.
    auto shortFile = MakeFile(1, {Solid24(40, 40, 1, 1, 1)});
    shortFile.resize(shortFile.size() - 40 * 8 - 10);
    auto s = Read(shortFile);
    EXPECT_TRUE(s->aborted);
    EXPECT_TRUE(s->bitmap.IsEmpty());
    EXPECT_TRUE(Read(MakeFile(1, {}))->aborted);
    // The parameters alone: no pixels.
    TReadOptions po;
    po.paramsOnly = true;
    auto params = Read(MakeFile(1, {Solid24(40, 30, 1, 1, 1)}), po);
    EXPECT_FALSE(params->aborted);
    EXPECT_EQ(params->params.WIDTH, 40);
    EXPECT_EQ(params->params.HEIGHT, 30);
    EXPECT_TRUE(params->bitmap.IsEmpty());
}

TEST(CurRead, EntryOfWidthZeroTakesTheHeaderSize)
{
    TPicture p;
    p.width = 3;
    p.height = 2;
    p.depth = 4;
    p.entryColours = 2;  // a colour count that does not match the depth: the table stays 16
    p.planes = 1;        // hot spot
    p.bits = 2;
    p.palette.assign(8, 0);
    p.palette[4 + 1] = 99;
    p.colourRows = {0x01, 0x10, 0, 0, 0x11, 0x10, 0, 0};
    p.andRows = {0, 0, 0, 0, 0x80, 0, 0, 0};
    TReadOptions o;
    o.cursor = true;
    o.background = TRGB{5, 5, 5};
    auto r = Read(MakeFile(2, {p}), o);
    ASSERT_FALSE(r->aborted);
    EXPECT_EQ(r->params.WIDTH, 3);
    EXPECT_EQ(r->params.HEIGHT, 2);
    EXPECT_EQ(r->params.CUR_XHOTSPOT, 1);
    EXPECT_EQ(r->params.CUR_YHOTSPOT, 2);
    EXPECT_EQ(r->params.COLORMAPCOUNT, 2);
    ASSERT_EQ(r->bitmap.PixelFormat(), ie24BGR);
    EXPECT_EQ(*r->bitmap.PixelRGBAddress(0, 0), (TRGB{5, 5, 5}));  // transparent
    EXPECT_EQ(*r->bitmap.PixelRGBAddress(1, 0), (TRGB{0, 99, 0}));
    EXPECT_EQ(*r->bitmap.PixelRGBAddress(0, 1), (TRGB{0, 0, 0}));
    ASSERT_NE(r->mask, nullptr);
    EXPECT_EQ(r->image.At(0, 0)[3], 0);
}

// ---------------------------------------------------------------------------------------------
// Writer

using TColourAt = TRGB (*)(int x, int y);
using TAlphaAt = uint8_t (*)(int x, int y);

// A 24-bit picture of w x h with an alpha channel when alphaAt is given.
std::unique_ptr<TIEBitmap> Picture(int w, int h, TColourAt colourAt, TAlphaAt alphaAt = nullptr)
{
    auto bmp = std::make_unique<TIEBitmap>(w, h, ie24BGR);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *bmp->PixelRGBAddress(x, y) = colourAt(x, y);
    if (alphaAt != nullptr)
        for (int y = 0; y < h; ++y) {
            auto* a = static_cast<uint8_t*>(bmp->GetAlphaChannel()->Scanline(y));
            for (int x = 0; x < w; ++x)
                a[x] = alphaAt(x, y);
        }
    return bmp;
}

// Fourteen colours in vertical bands (with the gray of the transparent pixels, fifteen), a transparent lower-left corner and, unless binary,
// a half-transparent top row.
TRGB Bands(int x, int) { return TRGB{uint8_t(x % 14 * 17), uint8_t(255 - x % 14 * 9), uint8_t(x % 2 * 100)}; }
uint8_t Corner(int x, int y) { return x < 5 && y > 6 ? 0 : 255; }
uint8_t CornerAndTop(int x, int y) { return y == 0 ? 128 : Corner(x, y); }

std::vector<uint8_t> Write(TIEBitmap& bmp, TIOParamsVals& params, const std::vector<TIEIcoSize>& sizes,
                           const std::vector<int32_t>& depths, bool* aborted = nullptr)
{
    TMemoryStream out;
    std::atomic<bool> failed{false};
    TIEIOProgress progress;
    progress.Aborting = &failed;
    WriteIcoStream(out, &bmp, params, progress, sizes, depths);
    if (aborted != nullptr)
        *aborted = failed;
    const auto* p = static_cast<const uint8_t*>(out.Memory());
    return std::vector<uint8_t>(p, p + out.Size());
}

// What a picture of the source looks like in a file of that depth: a 24-bit one is opaque with
// the fully transparent pixels gray; the paletted depths know only opaque and transparent.
TImage Expected(TIEBitmap& source, int depth)
{
    TImage img = ToImage(source, nullptr);
    TIEBitmap* alpha = source.HasAlphaChannel() ? source.GetAlphaChannel() : nullptr;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            uint8_t* o = img.rgba.data() + (static_cast<size_t>(y) * img.w + x) * 4;
            const uint8_t a = alpha != nullptr ? static_cast<uint8_t*>(alpha->Scanline(y))[x] : 255;
            if (depth == 24) {
                if (a == 0)
                    o[0] = o[1] = o[2] = 128;
                o[3] = 255;
            } else {
                o[3] = depth == 32 ? a : a < 255 ? 0 : 255;
            }
        }
    return img;
}

// icotool's listing or extraction with its complaints, less the one about the resolution fields,
// which icon files are expected to leave 0 and ours fill from DPIX and DPIY.
std::string Icotool(const std::string& args)
{
    return Shell(kIcotool.string() + " " + args + " 2>&1 | grep -v pels_per_meter");
}
std::string Listing(const fs::path& file) { return Icotool("-l " + Quote(file)); }

// Pictures of every depth at the image's own size: icotool and ImageMagick read back what went
// in, by the rule of each depth, and our reader agrees.
TEST(IcoWrite, EveryDepthReadsBackThroughIcotoolAndImageMagick)
{
    if (!fs::exists(kIcotool) || !bmptest::HaveConvert())
        GTEST_SKIP() << "needs icotool and ImageMagick";
    TTempDir dir("ico-w");
    std::vector<std::pair<fs::path, int32_t>> files;
    std::vector<TImage> expected;
    for (int depth : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(depth);
        // 20 pixels wide: 24-bit rows need no padding (icotool misreads padded 24-bit rows).
        auto src = depth == 1   ? Picture(20, 12, [](int x, int y) { return (x + y) % 3 ? TRGB{255, 255, 255} : TRGB{}; },
                                          Corner)
            : depth == 32 ? Picture(20, 12, Bands, CornerAndTop)
                          : Picture(20, 12, Bands, Corner);
        TIOParamsVals params;
        params.SetDpi(96);
        bool aborted = true;
        const auto bytes = Write(*src, params, {{20, 12}}, {depth}, &aborted);
        ASSERT_FALSE(aborted);
        const fs::path file = dir / ("d" + std::to_string(depth) + ".ico");
        WriteFile(file, bytes);
        expected.push_back(Expected(*src, depth));
        files.emplace_back(file, 0);
        const std::string listing = Listing(file);
        EXPECT_NE(listing.find("--width=20 --height=12"), std::string::npos) << listing;
        EXPECT_EQ(listing.find(": "), std::string::npos) << listing;
        auto ours = Read(bytes);
        EXPECT_EQ(Difference(ours->image, expected.back()), "") << "our reader";
        EXPECT_EQ(ours->params.DPIX, 96);
        ASSERT_EQ(Icotool("-x -o " + Quote(dir / ("x" + std::to_string(depth) + ".png")) + " " + Quote(file)), "");
        EXPECT_EQ(Difference(PngImage(dir / ("x" + std::to_string(depth) + ".png")), expected.back()), "") << "icotool";
    }
    const auto im = ImDecodePictures(files);
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(Difference(im[i], expected[i]), "") << "ImageMagick " << files[i].first;
}

// Sizes 16 and 32 at depths 8 and 32: an 8-bit picture whose transparent pixels have index 0
// (black) and set transparency bits, and a 32-bit one whose bits follow its alpha. The entries
// hold what icotool lists; the 8-bit picture's table ends in StoredPalette.
TEST(IcoWrite, TwoSizesAtTwoDepths)
{
    if (!fs::exists(kIcotool))
        GTEST_SKIP() << "needs icotool";
    auto src = Picture(
        32, 32, [](int x, int y) { return x < 16 ? (y < 16 ? TRGB{0, 0, 255} : TRGB{0, 255, 0}) : TRGB{255, 0, 0}; },
        [](int x, int y) -> uint8_t { return x >= 16 && y >= 16 ? 0 : x == 0 ? 200 : 255; });
    TIOParamsVals params;
    bool aborted = true;
    const auto bytes = Write(*src, params, {{16, 16}, {32, 32}}, {8, 32}, &aborted);
    ASSERT_FALSE(aborted);
    TTempDir dir("ico-w2");
    WriteFile(dir / "two.ico", bytes);
    const std::string listing = Listing(dir / "two.ico");
    EXPECT_NE(listing.find("--index=1 --width=16 --height=16 --bit-depth=8"), std::string::npos) << listing;
    EXPECT_NE(listing.find("--index=2 --width=32 --height=32 --bit-depth=32"), std::string::npos) << listing;

    // Directory: 8-bit entry with colour count 255, planes and bits 0; 32-bit with 1 and 32.
    EXPECT_EQ(bytes[6 + 2], 255);
    EXPECT_EQ(bytes[6 + 4] | bytes[6 + 6], 0);
    EXPECT_EQ(bytes[22 + 2], 0);
    EXPECT_EQ(bytes[22 + 4], 1);
    EXPECT_EQ(bytes[22 + 6], 32);
    // The 8-bit picture: header, 256 entries with black first, 16 rows of 16, 16 rows of 4.
    const size_t pic = bytes[6 + 12] | bytes[6 + 13] << 8;
    ASSERT_LT(pic + 40 + 1024 + 256 + 64, bytes.size());
    EXPECT_EQ(bytes[pic + 14], 8);
    EXPECT_EQ(bytes[pic + 40] | bytes[pic + 41] | bytes[pic + 42], 0);
    const uint8_t* rows = bytes.data() + pic + 40 + 1024;
    const uint8_t* andRows = rows + 256;
    const auto transparent = [&](int x, int y) { return (andRows[(15 - y) * 4 + x / 8] >> (7 - x % 8)) & 1; };
    const auto index = [&](int x, int y) { return rows[(15 - y) * 16 + x]; };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(index(x, y) == 0, transparent(x, y) != 0) << x << "," << y;
    EXPECT_TRUE(transparent(12, 12));  // inside the transparent quarter
    EXPECT_TRUE(transparent(0, 3));    // alpha 200 in the first column
    EXPECT_FALSE(transparent(4, 4));
    EXPECT_FALSE(transparent(4, 12));
    EXPECT_FALSE(transparent(12, 4));
    ASSERT_EQ(params.COLORMAPCOUNT, 256);
    EXPECT_EQ(params.StoredPalette[0], (TRGB{}));
    EXPECT_EQ(params.StoredPalette[index(4, 4)], (TRGB{0, 0, 255}));  // top left, red
    // icotool reads both pictures back.
    ASSERT_EQ(Icotool("-x -o " + Quote(dir.Path()) + " " + Quote(dir / "two.ico")), "");
    const TImage small = PngImage(dir / "two_1_16x16x8.png");
    ASSERT_EQ(small.w, 16);
    EXPECT_EQ(small.At(4, 4)[0], 255);   // red
    EXPECT_EQ(small.At(4, 12)[1], 255);  // green
    EXPECT_EQ(small.At(12, 12)[3], 0);
    EXPECT_EQ(Difference(PngImage(dir / "two_2_32x32x32.png"), Expected(*src, 32)), "");
    // Our reader takes the larger picture, with its alpha.
    EXPECT_EQ(Difference(Read(bytes)->image, Expected(*src, 32)), "");
}

// 256 pixels are stored as 0 in the directory; so is a larger size, which the entry cannot hold
// (its low byte would name another size). Our reader takes it from the bitmap header (other
// readers take 0 for 256).
TEST(IcoWrite, LargeSizesAreZeroInTheDirectory)
{
    auto src = Picture(8, 8, [](int x, int y) { return TRGB{uint8_t(x * 30), uint8_t(y * 30), 7}; });
    TIOParamsVals params;
    const auto bytes = Write(*src, params, {{256, 256}, {300, 260}}, {24, 32});
    ASSERT_GT(bytes.size(), 38u);
    EXPECT_EQ(bytes[6] | bytes[7], 0);
    EXPECT_EQ(bytes[22] | bytes[23], 0);
    auto r = Read(bytes);
    ASSERT_FALSE(r->aborted);
    EXPECT_EQ(r->params.ICO_IMAGEINDEX, 0);
    EXPECT_EQ(r->bitmap.Width(), 256);
    TIOParamsVals only300;
    auto large = Read(Write(*src, only300, {{300, 260}}, {32}));
    ASSERT_FALSE(large->aborted);
    EXPECT_EQ(large->bitmap.Width(), 300);
    EXPECT_EQ(large->bitmap.Height(), 260);
    if (fs::exists(kIcotool)) {
        TTempDir dir("ico-w3");
        WriteFile(dir / "big.ico", bytes);
        const std::string listing = Listing(dir / "big.ico");
        EXPECT_NE(listing.find("--index=1 --width=256 --height=256 --bit-depth=24"), std::string::npos) << listing;
    }
}

// Depth 0 follows the sample fields; a 1-bit image sets them to 1 and gets a 1-bit picture.
TEST(IcoWrite, DepthFromTheSampleFields)
{
    struct TCase {
        int32_t spp, bps, depth;
    };
    for (const TCase c : {TCase{3, 8, 24}, TCase{4, 8, 32}, TCase{1, 1, 1}, TCase{1, 4, 4}, TCase{1, 8, 8}}) {
        auto src = Picture(4, 4, Bands);
        TIOParamsVals params;
        params.SAMPLESPERPIXEL = c.spp;
        params.BITSPERSAMPLE = c.bps;
        const auto bytes = Write(*src, params, {{4, 4}}, {0});
        ASSERT_GT(bytes.size(), 22u + 16);
        EXPECT_EQ(bytes[22 + 14], c.depth) << c.spp << "/" << c.bps;
    }
    TIEBitmap bilevel(9, 3, ie1bit);
    TIOParamsVals params;
    const auto bytes = Write(bilevel, params, {{9, 3}}, {0});
    EXPECT_EQ(params.BITSPERSAMPLE, 1);
    EXPECT_EQ(params.SAMPLESPERPIXEL, 1);
    EXPECT_EQ(bytes[22 + 14], 1);
    EXPECT_FALSE(Read(bytes)->aborted);
}

// A write the stream refuses, a cancel between pictures, no sizes or an empty size: failures.
TEST(IcoWrite, FailuresAreReported)
{
    class TShortStream : public TMemoryStream {
    public:
        int64_t Write(const void* buffer, int64_t count) override
        {
            return TMemoryStream::Write(buffer, std::min<int64_t>(count, std::max<int64_t>(0, 500 - Position())));
        }
    };
    auto src = Picture(16, 16, Bands);
    TIOParamsVals params;
    const std::vector<TIEIcoSize> sizes = {{16, 16}, {32, 32}};
    const std::vector<int32_t> depths = {32, 32};
    {
        TShortStream out;
        std::atomic<bool> failed{false};
        TIEIOProgress progress;
        progress.Aborting = &failed;
        WriteIcoStream(out, src.get(), params, progress, sizes, depths);
        EXPECT_TRUE(failed);
    }
    {
        TMemoryStream out;
        std::atomic<bool> failed{false};
        std::vector<int32_t> percents;
        TIEIOProgress progress;
        progress.Aborting = &failed;
        progress.fOnProgress = [&](void*, int32_t p) {
            percents.push_back(p);
            if (p >= 50)
                failed = true;
        };
        WriteIcoStream(out, src.get(), params, progress, sizes, depths);
        EXPECT_TRUE(failed);
        EXPECT_EQ(percents, (std::vector<int32_t>{0, 50}));
    }
    bool aborted = false;
    Write(*src, params, {}, {}, &aborted);
    EXPECT_TRUE(aborted);
    Write(*src, params, {{16, 0}}, {8}, &aborted);
    EXPECT_TRUE(aborted);
}

// ---------------------------------------------------------------------------------------------
// The image I/O component

TEST(IcoIO, SaveAndLoadThroughTheComponent)
{
    IEInitializeIOUnit();
    TTempDir dir("ico-io");
    auto src = Picture(24, 24, Bands, CornerAndTop);
    TVaruzIrIO io(src.get());
    io.Params().IcoWriteSizes[0] = TIEIcoSize{24, 24};
    io.Params().IcoWriteDepths[0] = 32;
    io.Params().IcoWriteSizes[1] = TIEIcoSize{16, 16};
    io.Params().IcoWriteDepths[1] = 4;
    io.SaveToFileByExtension(dir / "a.ico");
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(IEICOImageCount(dir / "a.ico"), 2);
    const TImage want = Expected(*src, 32);

    TIEBitmap loaded;
    TVaruzIrIO in(&loaded);
    in.LoadFromFile(dir / "a.ico");
    ASSERT_FALSE(in.Aborting);
    EXPECT_EQ(in.Params().FILETYPE, ioICO);
    EXPECT_EQ(in.Params().ICO_IMAGEINDEX, 0);
    ASSERT_TRUE(loaded.HasAlphaChannel());
    TIEMask mask;
    loaded.GetAlphaChannel()->AssignToMask(&mask);
    EXPECT_EQ(Difference(ToImage(loaded, &mask), want), "");

    // The stream forms, and a save to a stream by format id.
    TMemoryStream stream;
    io.SaveToStreamFormat(stream, ioICO);
    ASSERT_FALSE(io.Aborting);
    stream.SetPosition(0);
    TIEBitmap fromStream;
    TVaruzIrIO sin(&fromStream);
    sin.LoadFromStreamICO(stream);
    ASSERT_FALSE(sin.Aborting);
    EXPECT_EQ(fromStream.Width(), 24);
    stream.SetPosition(0);
    sin.LoadFromStream(stream);
    EXPECT_FALSE(sin.Aborting);
    EXPECT_EQ(sin.Params().FILETYPE, ioICO);

    // Parameters alone.
    TVaruzIrIO params;
    params.ParamsFromFile(dir / "a.ico");
    EXPECT_FALSE(params.Aborting);
    EXPECT_EQ(params.Params().WIDTH, 24);
    EXPECT_EQ(params.Params().SAMPLESPERPIXEL, 4);

    // A cursor by content and by its own operation; a damaged icon is a failed load.
    if (fs::exists(Corpus() / "pillow")) {
        TIEBitmap cursor;
        TVaruzIrIO cin(&cursor);
        cin.LoadFromFile(Corpus() / "pillow" / "deerstalker.cur");
        EXPECT_FALSE(cin.Aborting);
        EXPECT_EQ(cin.Params().FILETYPE, ioCUR);
        EXPECT_EQ(cursor.Width(), 32);
        cin.LoadFromFileCUR(Corpus() / "pillow" / "no_cursors.cur");
        EXPECT_TRUE(cin.Aborting);
    }
    if (fs::exists(Mozilla())) {
        TVaruzIrIO bad(&loaded);
        bad.LoadFromFileICO(Mozilla() / "mozilla" / "ico-bmp-corrupted" / "invalid-bpp.ico");
        EXPECT_TRUE(bad.Aborting);
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged input

// Every fixture cut at many lengths and with single bits flipped: no crash, and a picture only as
// large as the bytes can fill (PNG pictures excepted: their reader answers for them).
TEST(IcoRead, TruncatedAndFlippedInputNeverCrashes)
{
    if (!fs::exists(Mozilla()))
        GTEST_SKIP() << "needs the ico corpus";
    const fs::path moz = Mozilla() / "mozilla";
    const std::vector<fs::path> fixtures = {
        moz / "ico-bmp-1bpp" / "ico-partial-transparent-1bpp.ico", moz / "ico-bmp-4bpp" / "ico-size-17x17-4bpp.ico",
        moz / "ico-bmp-8bpp" / "ico-partial-transparent-8bpp.ico", moz / "ico-bmp-24bpp" / "ico-size-9x9-24bpp.ico",
        moz / "ico-bmp-32bpp" / "ico-partial-transparent-32bpp.ico", moz / "ico-png" / "ico-size-7x7-png.ico",
        moz / "ico-mixed" / "mixed-bmp-png.ico", Mozilla() / "png" / "2png.ico", moz / "cur" / "pointer.cur",
        Corpus() / "pillow" / "mask_L.cur"};
    std::mt19937 rng(11);
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.string());
        const auto bytes = ReadFile(f);
        ASSERT_FALSE(bytes.empty());
        const auto check = [&](const std::vector<uint8_t>& input, bool cursor) {
            TReadOptions o;
            o.cursor = cursor;
            auto r = Read(input, o);
            const bool png = std::search(input.begin(), input.end(), std::begin("\x89PNG"),
                                         std::begin("\x89PNG") + 4) != input.end();
            if (!r->aborted && !png) {
                EXPECT_LE(int64_t(r->bitmap.Width()) * r->bitmap.Height(), int64_t(input.size()) * 8 + 1);
            }
        };
        const size_t step = std::max<size_t>(1, bytes.size() / 200);
        for (size_t cut = 0; cut < bytes.size(); cut += step)
            for (bool cursor : {false, true})
                check(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)), cursor);
        for (int i = 0; i < 300; ++i) {
            auto flipped = bytes;
            // Mostly the directory and headers, where a flip changes the most.
            const size_t at = i % 2 ? rng() % std::min<size_t>(bytes.size(), 128) : rng() % bytes.size();
            flipped[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            check(flipped, i % 3 == 0);
        }
    }
}
}  // namespace

}  // namespace ico_test
