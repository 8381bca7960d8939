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
#include "imaging/IEDetect.h"
#include "imaging/IEFormats.h"
#include "imaging/TIEView.h"
#include "imaging/varuzirio.h"
#include "imaging/zivuviriv.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>

using bmptest::ReadFile;
using bmptest::Run;
using bmptest::TImage;
using bmptest::ToImage;
using bmptest::WriteFile;
using plindertest::Quote;
using plindertest::TTempDir;

namespace {

namespace fs = std::filesystem;

fs::path Corpus() { return plindertest::CorpusDir(); }
fs::path Mozilla() { return Corpus() / "ico-mozilla-reftests"; }
const fs::path kIcotool = "/usr/bin/icotool";
bool HaveIcotool() { return fs::exists(kIcotool) && fs::exists(Mozilla()); }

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
    Run(cmd + " -set filename:n %t +adjoin -depth 8 " + Quote(dir / "%[filename:n].pam") + " 2>/dev/null");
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
}  // namespace
