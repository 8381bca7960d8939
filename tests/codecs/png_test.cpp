// PNG reader and writer: the public suite against ImageMagick, our files against pngcheck and
// ImageMagick, the behaviours of the parameter record, and damaged input.
//
// Gamma rule of the suite comparison: neither side applies gAMA (our reader leaves pixels as
// stored, and ImageMagick's PAM output of these files does too), so the gamma files compare
// exactly. 16-bit samples: we keep the high byte, ImageMagick rounds value / 257, so they may
// differ by one.
#include "bmp_support.h"

#include "codecs/PngCodec.h"
#include "imaging/CoreServices.h"
#include "imaging/TIEView.h"
#include "io/ImageIO.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

namespace png_test {

using bmptest::ImDecode;
using bmptest::ParsePam;
using bmptest::ReadFile;
using bmptest::ToImage;
using bmptest::Run;
using bmptest::TImage;
using bmptest::WriteFile;

namespace {

std::filesystem::path Suite() { return plindertest::CorpusDir() / "pngsuite"; }
bool HaveTools() { return bmptest::HaveConvert() && std::filesystem::exists(Suite()); }

struct TRead {
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    std::atomic<bool> aborted{false};
    std::vector<int32_t> percents;
};

std::unique_ptr<TRead> Read(const std::vector<uint8_t>& bytes, bool native = false, bool composite = false,
                            bool paramsOnly = false)
{
    auto r = std::make_unique<TRead>();
    r->params.NativePixelFormat = native;
    TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    TIEIOProgress progress;
    progress.Aborting = &r->aborted;
    progress.fOnProgress = [&r](void*, int32_t p) { r->percents.push_back(p); };
    ReadPngStream(s, &r->bitmap, r->params, composite, r->mask, paramsOnly, progress);
    return r;
}

// Channel differences above tol (alpha only when checkAlpha); -1 when the sizes differ.
long CountDiff(const TImage& a, const TImage& b, int tol, bool checkAlpha)
{
    if (a.w != b.w || a.h != b.h || a.rgba.size() != b.rgba.size())
        return -1;
    long n = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        if ((i % 4 != 3 || checkAlpha) && std::abs(a.rgba[i] - b.rgba[i]) > tol)
            ++n;
    return n;
}

std::vector<std::filesystem::path> SuiteFiles(bool corrupt)
{
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(Suite())) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".png" && (name[0] == 'x') == corrupt)
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> Write(TIEBitmap& bmp, TIOParamsVals& params, TIEMask* mask, bool* aborted = nullptr)
{
    TMemoryStream s;
    std::atomic<bool> abort{false};
    TIEIOProgress progress;
    progress.Aborting = &abort;
    WritePngStream(s, &bmp, params, mask, progress);
    if (aborted)
        *aborted = abort;
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(p, p + s.Size());
}

std::string Temp(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("plinder-png-" + std::to_string(getpid()) + "-" + name)).string();
}

// pngcheck's verbose report of the bytes, or "" when pngcheck is missing.
std::string PngCheck(const std::vector<uint8_t>& bytes, bool& ok)
{
    ok = false;
    if (!std::filesystem::exists("/usr/bin/pngcheck"))
        return "";
    const std::string f = Temp("check.png");
    WriteFile(f, bytes);
    const std::string out = Run("/usr/bin/pngcheck -v '" + f + "' 2>&1; echo \"rc=$?\"");
    std::filesystem::remove(f);
    ok = out.find("rc=0") != std::string::npos;
    return out;
}

TImage ImDecodeBytes(const std::vector<uint8_t>& bytes)
{
    const std::string f = Temp("im.png");
    WriteFile(f, bytes);
    TImage img = ImDecode(f);
    std::filesystem::remove(f);
    return img;
}

// A 24-bit test picture: smooth colours, or only the colours of a small palette.
std::unique_ptr<TIEBitmap> Picture(int w, int h, int colours)
{
    auto b = TIEBitmap::CreateSized(w, h, ie24BGR);
    for (int y = 0; y < h; ++y) {
        auto* px = static_cast<TRGB*>(b->Scanline(y));
        for (int x = 0; x < w; ++x) {
            if (colours > 0) {
                const int k = (x * 7 + y * 3) % colours;
                px[x] = TRGB{uint8_t(k * 37), uint8_t(255 - k * 11), uint8_t(k * 53)};
            } else {
                px[x] = TRGB{uint8_t(x * 5 + y), uint8_t(y * 9), uint8_t(x * 3 + y * 2)};
            }
        }
    }
    return b;
}

std::unique_ptr<TIEMask> Gradient(int w, int h)
{
    auto m = std::make_unique<TIEMask>();
    m->AllocateBits(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m->ScanLine(y)[x] = static_cast<uint8_t>((x * 255) / std::max(1, w - 1));
    return m;
}

}  // namespace

TEST(PngRead, SuiteMatchesImageMagick)
{
    if (!HaveTools())
        GTEST_SKIP() << "needs /usr/bin/convert and the pngsuite corpus";
    size_t checked = 0;
    for (const auto& path : plindertest::SweepSample(SuiteFiles(false))) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        auto r = Read(ReadFile(path));
        ASSERT_FALSE(r->aborted);
        const TImage ref = ImDecode(path);
        ASSERT_GT(ref.w, 0);
        const TImage ours = ToImage(r->bitmap, r->mask.get());
        const int tol = r->params.BITSPERSAMPLE == 16 ? 1 : 0;
        // tRNS of gray and colour files is not turned into alpha by the reader; palette alpha is.
        EXPECT_EQ(CountDiff(ours, ref, tol, r->mask != nullptr), 0);
        ++checked;
    }
    EXPECT_GT(checked, plindertest::SweepCount(150));
}

TEST(PngRead, CorruptSuiteFilesFailCleanly)
{
    if (!std::filesystem::exists(Suite()))
        GTEST_SKIP() << "needs the pngsuite corpus";
    for (const auto& path : SuiteFiles(true)) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_TRUE(Read(ReadFile(path))->aborted);
    }
}

TEST(PngRead, FormatsAndParameters)
{
    if (!std::filesystem::exists(Suite()))
        GTEST_SKIP() << "needs the pngsuite corpus";
    struct Case {
        const char* file;
        bool native;
        TIEPixelFormat format;
        int bits, samples, dpiX, dpiY;
        bool mask;
    };
    const Case cases[] = {
        {"basn0g01.png", false, ie1bit, 1, 1, IEDefaultDpiX, IEDefaultDpiY, false},
        {"basn0g02.png", true, ie24BGR, 2, 1, IEDefaultDpiX, IEDefaultDpiY, false},  // native keeps 8-bit only
        {"basn0g08.png", true, ie8gray, 8, 1, IEDefaultDpiX, IEDefaultDpiY, false},
        {"basn0g08.png", false, ie24BGR, 8, 1, IEDefaultDpiX, IEDefaultDpiY, false},
        {"basn3p08.png", true, ie8pal, 8, 1, IEDefaultDpiX, IEDefaultDpiY, false},
        {"basn6a16.png", false, ie24BGR, 16, 4, IEDefaultDpiX, IEDefaultDpiY, true},
        {"basn4a08.png", false, ie24BGR, 8, 2, IEDefaultDpiX, IEDefaultDpiY, true},
        {"tbbn3p08.png", false, ie24BGR, 8, 1, IEDefaultDpiX, IEDefaultDpiY, true},
        {"cdun2c08.png", false, ie24BGR, 8, 3, 25, 25, false},
        {"cdfn2c08.png", false, ie24BGR, 8, 3, IEDefaultDpiX, IEDefaultDpiY, false},  // unit unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = Read(ReadFile(Suite() / c.file), c.native);
        ASSERT_FALSE(r->aborted);
        EXPECT_EQ(r->bitmap.PixelFormat(), c.format);
        EXPECT_EQ(r->params.BITSPERSAMPLE, c.bits);
        EXPECT_EQ(r->params.SAMPLESPERPIXEL, c.samples);
        EXPECT_EQ(r->params.DPIX, c.dpiX);
        EXPECT_EQ(r->params.DPIY, c.dpiY);
        EXPECT_EQ(r->mask != nullptr, c.mask);
    }
    // 2-bit gray expands to the four levels.
    auto g2 = Read(ReadFile(Suite() / "basn0g02.png"));
    std::set<int> levels;
    for (int y = 0; y < g2->bitmap.Height(); ++y)
        for (int x = 0; x < g2->bitmap.Width(); ++x)
            levels.insert(g2->bitmap.PixelRGBAddress(x, y)->g);
    EXPECT_EQ(levels, (std::set<int>{0, 85, 170, 255}));
    // The colour map of a palette file, text chunks.
    auto p = Read(ReadFile(Suite() / "basn3p02.png"));
    EXPECT_EQ(p->params.COLORMAPCOUNT, 4);
    auto t = Read(ReadFile(Suite() / "ct1n0g04.png"));
    ASSERT_EQ(t->params.PngTextKeyList.size(), 6u);
    EXPECT_EQ(t->params.PngTextKeyList[0], "Title");
    EXPECT_EQ(t->params.PngTextValueList[0], "PngSuite");
}

TEST(PngRead, InterlacedTwinsAndProgress)
{
    if (!std::filesystem::exists(Suite()))
        GTEST_SKIP() << "needs the pngsuite corpus";
    for (const char* twin : {"0g01", "0g04", "2c16", "3p01", "3p08", "4a16", "6a08"}) {
        SCOPED_TRACE(twin);
        auto i = Read(ReadFile(Suite() / (std::string("basi") + twin + ".png")));
        auto n = Read(ReadFile(Suite() / (std::string("basn") + twin + ".png")));
        ASSERT_FALSE(i->aborted);
        EXPECT_TRUE(i->params.PNG_INTERLACED);
        EXPECT_FALSE(n->params.PNG_INTERLACED);
        EXPECT_EQ(CountDiff(ToImage(i->bitmap, i->mask.get()), ToImage(n->bitmap, n->mask.get()), 0, true), 0);
        // One report per row and pass: 7 x height for Adam7.
        EXPECT_EQ(i->percents.size(), 7u * i->bitmap.Height());
        EXPECT_EQ(i->percents.back(), 100);
    }
}

TEST(PngRead, CompositeUsesTheFileBackground)
{
    if (!std::filesystem::exists(Suite()))
        GTEST_SKIP() << "needs the pngsuite corpus";
    // bgwn6a08: 8-bit RGBA with a white bKGD; bgan6a08: none, so the record's colour is used.
    auto white = Read(ReadFile(Suite() / "bgwn6a08.png"), false, true);
    ASSERT_FALSE(white->aborted);
    EXPECT_EQ(white->params.PNG_BACKGROUND, (TRGB{255, 255, 255}));
    EXPECT_EQ(white->mask, nullptr);
    auto plain = Read(ReadFile(Suite() / "bgan6a08.png"));
    for (int y = 0; y < 32; y += 7)
        for (int x = 0; x < 32; x += 5) {
            const uint8_t a = plain->mask->ScanLine(y)[x];
            const TRGB c = *plain->bitmap.PixelRGBAddress(x, y);
            const TRGB m = *white->bitmap.PixelRGBAddress(x, y);
            EXPECT_NEAR(m.r, (c.r * a + 255 * (255 - a)) / 255.0, 1.0);
        }
    // Parameter-only reads stop before the pixels.
    auto params = Read(ReadFile(Suite() / "bgwn6a08.png"), false, true, true);
    EXPECT_TRUE(params->bitmap.IsEmpty() || params->bitmap.Width() <= 1);
    EXPECT_EQ(params->params.WIDTH, 32);
    EXPECT_EQ(params->params.PNG_BACKGROUND, (TRGB{255, 255, 255}));
}

TEST(PngRead, DamagedInputNeverCrashes)
{
    if (!std::filesystem::exists(Suite()))
        GTEST_SKIP() << "needs the pngsuite corpus";
    std::mt19937 rng(7);
    for (const char* name : {"basn2c08.png", "basi3p04.png", "basn6a16.png", "basi0g01.png"}) {
        SCOPED_TRACE(name);
        const auto bytes = ReadFile(Suite() / name);
        for (size_t cut = 0; cut < bytes.size(); cut += 13)
            Read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
        for (int i = 0; i < 300; ++i) {
            auto flipped = bytes;
            flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            Read(flipped);
        }
    }
}

TEST(PngRead, HugeClaimedSizeFailsBeforeAllocating)
{
    // A valid header and pixel data for 40000 x 40000 RGB in a few bytes: libpng would want the
    // rows, the reader refuses since the stream cannot hold them.
    auto small = Picture(2, 2, 0);
    TIOParamsVals params;
    auto bytes = Write(*small, params, nullptr);
    for (int i = 0; i < 2; ++i) {
        bytes[16 + i * 4 + 0] = 0;
        bytes[16 + i * 4 + 1] = 0;
        bytes[16 + i * 4 + 2] = 0x9C;
        bytes[16 + i * 4 + 3] = 0x40;
    }
    const uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data() + 12, 17));
    for (int i = 0; i < 4; ++i)
        bytes[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    auto r = Read(bytes);
    EXPECT_TRUE(r->aborted);
    EXPECT_EQ(r->params.WIDTH, 40000);
    EXPECT_LE(r->bitmap.Width(), 1);
}

// A chunk whose length runs past the end of the file: the library would allocate the whole chunk
// and then ask the stream for it, so a few hundred bytes could cost gigabytes. Before the image
// data the load fails; after it the decoded rows stay, with the abort flag. An IDAT that runs past
// the end (a cut-off download) still yields the rows before the cut.
TEST(PngRead, ChunkLongerThanTheFileIsRefusedBeforeItIsRead)
{
    struct TLargestRead : TCustomMemoryStream {
        using TCustomMemoryStream::TCustomMemoryStream;
        int64_t Read(void* buffer, int64_t count) override
        {
            largest = std::max(largest, count);
            return TCustomMemoryStream::Read(buffer, count);
        }
        int64_t largest = 0;
    };
    // Stored, not compressed: the image data is long enough that the library decodes rows from
    // its first part before it meets the cut.
    auto picture = Picture(100, 40, 0);
    TIOParamsVals wp;
    wp.PNG_COMPRESSION = 0;
    const auto good = Write(*picture, wp, nullptr);
    const std::string text(good.begin(), good.end());
    ASSERT_NE(text.find("IDAT"), std::string::npos);
    const size_t idat = text.find("IDAT") - 4;
    const size_t iend = good.size() - 12;
    const std::vector<uint8_t> huge = {0x10, 0, 0, 0, 't', 'E', 'X', 't', 'T', 'i', 't', 'l', 'e', 0, 'x'};

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool rows;
    };
    std::vector<Case> cases;
    {
        auto b = good;
        b.insert(b.begin() + idat, huge.begin(), huge.end());
        cases.push_back({"before the image data", b, false});
    }
    {
        auto b = good;
        b.insert(b.begin() + static_cast<long>(iend), huge.begin(), huge.end());
        cases.push_back({"after the image data", b, true});
    }
    {
        auto b = std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(iend - 40));
        cases.push_back({"image data cut off", b, true});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRead r;
        TLargestRead s(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
        TIEIOProgress progress;
        progress.Aborting = &r.aborted;
        ReadPngStream(s, &r.bitmap, r.params, false, r.mask, false, progress);
        EXPECT_TRUE(r.aborted);
        EXPECT_LE(s.largest, static_cast<int64_t>(c.bytes.size()));
        if (c.rows) {
            ASSERT_EQ(r.bitmap.Height(), 40);
            EXPECT_EQ(static_cast<TRGB*>(r.bitmap.Scanline(0))[1], static_cast<TRGB*>(picture->Scanline(0))[1]);
        } else {
            EXPECT_LE(r.bitmap.Width(), 1);
        }
    }
}

TEST(PngRead, IsPngStreamLooksAtFourBytes)
{
    const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
    const uint8_t other[8] = {0x89, 'P', 'N', 'X', 13, 10, 26, 10};
    TCustomMemoryStream a(png, 8), b(other, 8);
    EXPECT_TRUE(IsPngStream(a));
    EXPECT_EQ(a.Position(), 0);
    EXPECT_FALSE(IsPngStream(b));
    EXPECT_EQ(b.Position(), 0);
    TCustomMemoryStream shortStream(png, 3);  // shorter than the signature: stays at its start
    EXPECT_FALSE(IsPngStream(shortStream));
    EXPECT_EQ(shortStream.Position(), 0);
}

// ---------------------------------------------------------------------------------------------

TEST(PngWrite, ReadByPngcheckAndImageMagick)
{
    if (!HaveTools() || !std::filesystem::exists("/usr/bin/pngcheck"))
        GTEST_SKIP() << "needs /usr/bin/convert and /usr/bin/pngcheck";
    struct Case {
        const char* name;
        int w, h, colours;     // colours 0: smooth picture
        TIEPixelFormat format; // the source format
        int samples, bits;
        bool alpha, interlaced;
        const char* ihdr;      // pngcheck's description of the written layout
        bool exact;            // pixels must come back unchanged
    };
    const Case cases[] = {
        {"rgb", 37, 23, 0, ie24BGR, 3, 8, false, false, "24-bit RGB, non-interlaced", true},
        {"rgb interlaced 1x1", 1, 1, 0, ie24BGR, 3, 8, false, true, "24-bit RGB, interlaced", true},
        {"rgba interlaced", 31, 17, 0, ie24BGR, 3, 8, true, true, "32-bit RGB+alpha, interlaced", true},
        {"palette", 29, 13, 40, ie24BGR, 1, 8, false, false, "8-bit palette", true},
        {"palette transparent", 29, 13, 40, ie24BGR, 1, 8, true, false, "8-bit palette", true},
        {"gray from 24-bit", 19, 11, -1, ie24BGR, 1, 8, false, false, "8-bit grayscale", true},
        {"gray source", 19, 11, -1, ie8gray, 1, 8, false, false, "8-bit grayscale", true},
        {"1-bit", 41, 9, 2, ie1bit, 1, 1, false, false, "1-bit grayscale", true},
        {"48-bit as rgb", 13, 7, 0, ieRGB48, 3, 8, false, false, "24-bit RGB", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = Picture(c.w, c.h, c.colours > 0 ? c.colours : 0);
        if (c.colours < 0)
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const auto v = static_cast<uint8_t>(x * 13 + y * 7);
                    *src->PixelRGBAddress(x, y) = TRGB{v, v, v};
                }
        if (c.format == ie1bit)
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    *src->PixelRGBAddress(x, y) = ((x + y) % 3) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
        TIEBitmap reference;
        reference.Assign(src.get());
        if (c.format != ie24BGR)
            src->SetPixelFormat(c.format);
        auto mask = c.alpha ? Gradient(c.w, c.h) : nullptr;
        TIOParamsVals params;
        params.SAMPLESPERPIXEL = c.samples;
        params.BITSPERSAMPLE = c.bits;
        params.PNG_INTERLACED = c.interlaced;
        params.PNG_BACKGROUND = TRGB{1, 2, 3};
        params.SetDpi(96);
        params.PngTextKeyList = {"Title", "Author", "Dropped"};
        params.PngTextValueList = {"Plinder", "us"};
        bool aborted = true;
        const auto bytes = Write(*src, params, mask.get(), &aborted);
        ASSERT_FALSE(aborted);
        EXPECT_EQ(params.PNG_BACKGROUND, (TRGB{255, 255, 255}));
        bool ok = false;
        const std::string report = PngCheck(bytes, ok);
        EXPECT_TRUE(ok) << report;
        if (std::getenv("PNG_TEST_VERBOSE"))
            std::cout << report;
        EXPECT_NE(report.find(c.ihdr), std::string::npos) << report;
        EXPECT_NE(report.find("3780x3780 pixels/meter (96 dpi)"), std::string::npos) << report;
        EXPECT_NE(report.find("keyword: Author"), std::string::npos);
        EXPECT_EQ(report.find("keyword: Dropped"), std::string::npos);
        if (c.samples == 1 && c.alpha) {
            EXPECT_NE(report.find("chunk tRNS"), std::string::npos) << report;
        }

        TImage ref = ToImage(reference, nullptr);
        const TImage im = ImDecodeBytes(bytes);
        if (c.alpha) {
            // A palette keeps only "transparent or not" (below 128 is transparent, entry 0 white).
            for (size_t i = 0; i < ref.rgba.size(); i += 4) {
                const uint8_t a = mask->ScanLine(int(i / 4) / c.w)[int(i / 4) % c.w];
                if (c.samples == 1) {
                    ref.rgba[i + 3] = a < 128 ? 0 : 255;
                    if (a < 128)
                        ref.rgba[i] = ref.rgba[i + 1] = ref.rgba[i + 2] = 255;
                } else {
                    ref.rgba[i + 3] = a;
                }
            }
        }
        EXPECT_EQ(CountDiff(im, ref, c.exact ? 0 : 1, true), 0);
        // And our own reader gives the same.
        auto back = Read(bytes);
        ASSERT_FALSE(back->aborted);
        EXPECT_EQ(back->params.PngTextValueList, (std::vector<std::string>{"Plinder", "us"}));
        EXPECT_EQ(CountDiff(ToImage(back->bitmap, back->mask.get()), im, 0, true), 0);
    }
}

TEST(PngWrite, BackgroundIsWhiteWhateverTheRecordHeld)
{
    if (!std::filesystem::exists("/usr/bin/pngcheck"))
        GTEST_SKIP() << "needs /usr/bin/pngcheck";
    auto src = Picture(8, 8, 0);
    TIOParamsVals params;
    params.PNG_BACKGROUND = TRGB{10, 20, 30};
    bool ok = false;
    const std::string report = PngCheck(Write(*src, params, nullptr), ok);
    EXPECT_NE(report.find("red = 0x00ff, green = 0x00ff, blue = 0x00ff"), std::string::npos) << report;
    // Read back with composite: the file's own background comes back.
    params.PNG_BACKGROUND = TRGB{10, 20, 30};
    auto r = Read(Write(*src, params, nullptr), false, true, true);
    EXPECT_EQ(r->params.PNG_BACKGROUND, (TRGB{255, 255, 255}));
}

TEST(PngWrite, OneBitFromTwoColoursAndFilterChoice)
{
    // Red and yellow: red is darker, so it becomes black (0).
    auto src = TIEBitmap::CreateSized(5, 3, ie24BGR);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            *src->PixelRGBAddress(x, y) = (x == y) ? TRGB{0, 255, 255} : TRGB{0, 0, 255};
    TIOParamsVals params;
    params.SAMPLESPERPIXEL = 1;
    params.BITSPERSAMPLE = 1;
    auto r = Read(Write(*src, params, nullptr));
    ASSERT_EQ(r->bitmap.PixelFormat(), ie1bit);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ((static_cast<uint8_t*>(r->bitmap.Scanline(y))[0] & (0x80 >> x)) != 0, x == y);
    EXPECT_EQ(src->PixelFormat(), ie24BGR);  // the caller's bitmap is untouched

    // Filters change the bytes, never the pixels.
    auto photo = Picture(64, 32, 0);
    std::vector<size_t> sizes;
    for (uint8_t filter : {0, 1, 2, 5}) {
        TIOParamsVals p;
        p.PNG_FILTER = filter;
        const auto bytes = Write(*photo, p, nullptr);
        sizes.push_back(bytes.size());
        auto back = Read(bytes);
        EXPECT_EQ(CountDiff(ToImage(back->bitmap, nullptr), ToImage(*photo, nullptr), 0, false), 0);
    }
    EXPECT_NE(sizes[0], sizes[1]);
}

namespace {

// The pHYs chunk's two values (pixels per metre), or {-1, -1} when there is none.
std::pair<int64_t, int64_t> PhysOf(const std::vector<uint8_t>& bytes)
{
    const auto be = [&](size_t at) {
        return int64_t(bytes[at]) << 24 | int64_t(bytes[at + 1]) << 16 | int64_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    for (size_t at = 8; at + 12 <= bytes.size(); at += 12 + size_t(be(at))) {
        if (std::memcmp(&bytes[at + 4], "pHYs", 4) == 0 && at + 17 <= bytes.size())
            return {be(at + 8), be(at + 12)};
    }
    return {-1, -1};
}

}  // namespace

// Resolutions come from other files' headers and may be anything an int holds: the chunk gets
// the nearest value it can carry (at most 2^31 - 1).
TEST(PngWrite, ResolutionIsConvertedWithoutOverflow)
{
    struct Case {
        int32_t dpi;
        int64_t perMetre;
    };
    const Case cases[] = {
        {96, 3780},
        {30000000, 1181102362},  // past an int once multiplied by 100
        {54546085, 2147483647},  // what the largest BMP resolution reads as
        {INT32_MAX, 2147483647},
        {-1, 0},
    };
    auto src = Picture(3, 2, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        TIOParamsVals params;
        params.DPIX = c.dpi;
        params.DPIY = 72;
        EXPECT_EQ(PhysOf(Write(*src, params, nullptr)), (std::pair<int64_t, int64_t>{c.perMetre, 2835}));
    }
}

TEST(PngWrite, ShortWriteSetsTheAbortFlag)
{
    auto src = Picture(64, 64, 0);
    std::vector<uint8_t> room(100);
    TCustomMemoryStream s(room.data(), static_cast<int64_t>(room.size()));
    TIOParamsVals params;
    params.PNG_COMPRESSION = 0;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    EXPECT_NO_THROW(WritePngStream(s, src.get(), params, nullptr, progress));
    EXPECT_TRUE(aborted);
}

TEST(PngComponent, AlphaChannelSurvivesSaveAndLoad)
{
    const std::filesystem::path file = Temp("component.png");
    TVaruzIrIO io;
    TIEBitmap& b = *io.IEBitmap();
    auto pic = Picture(11, 6, 0);
    b.Assign(pic.get());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 11; ++x)
            b.SetAlpha(x, y, static_cast<uint8_t>(x * 25));
    b.GetAlphaChannel()->Full = false;
    io.SaveToFileByExtension(file);
    ASSERT_FALSE(io.Aborting);
    TVaruzIrIO back;
    back.SetBackground(0x0000FF);  // red: the file load reads with it and keeps it
    back.LoadFromFile(file);
    std::filesystem::remove(file);
    ASSERT_FALSE(back.Aborting);
    EXPECT_EQ(back.Params().FILETYPE, 8);
    EXPECT_EQ(back.Background(), 0x0000FFu);
    TIEBitmap& r = *back.IEBitmap();
    ASSERT_TRUE(r.HasAlphaChannel());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 11; ++x) {
            EXPECT_EQ(*r.PixelRGBAddress(x, y), *pic->PixelRGBAddress(x, y));
            EXPECT_EQ(r.GetAlpha(x, y), x * 25);
        }
}

}  // namespace png_test
