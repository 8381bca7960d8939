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
}  // namespace
