// The TIFF writer and the TIFF saves of the image I/O component, checked against libtiff's own
// tools (tiffdump for the tags, ImageMagick for the pixels) and exiftool for the EXIF block.
#include "codecs/TiffWriter.h"
#include "imaging/IELists.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "support/pixels.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

namespace tiff_writer_test {

namespace {

using plindertest::HaveConvert;
using plindertest::ImDecode;
using plindertest::Quote;
using plindertest::ReadFile;
using plindertest::Run;
using plindertest::TTempDir;
using plindertest::WriteFile;

// Looks for tiffdump by its absolute path, the same path DumpTags runs, so a copy elsewhere on
// PATH does not count.
bool HaveTiffTools() { return std::filesystem::exists("/usr/bin/tiffdump"); }

// A macro, not a function, because GTEST_SKIP returns from the function it stands in: that has to
// be the test body itself. The do/while wrapper makes the use a single statement that takes a
// semicolon. Tests that compare bytes and run no external tool leave it out.
#define REQUIRE_TOOLS()                                                    \
    do {                                                                   \
        if (!HaveTiffTools() || !HaveConvert())                            \
            GTEST_SKIP() << "tiffdump or ImageMagick is not installed";   \
    } while (0)

// One directory as tiffdump lists it: tag number -> the value count and the values.
struct TTag {
    // The count tiffdump prints just before '<', kept apart from values because the two can
    // differ: text values are split at spaces, so one string may fill several entries.
    long count = 0;
    std::vector<std::string> values;
};
using TTags = std::map<int, TTag>;

// Parses tiffdump's listing line by line. A "Directory " line opens a new map and each later tag
// line goes into the newest one, so the result follows the order of the pages in the file. Lines
// of another shape, such as the header or error text mixed in by 2>&1, are skipped. The large -m
// limit keeps long arrays such as strip offsets from being cut short.
std::vector<TTags> DumpTags(const std::filesystem::path& file)
{
    std::vector<TTags> dirs;
    std::istringstream in(Run("/usr/bin/tiffdump -m 100000 " + Quote(file) + " 2>&1"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Directory ", 0) == 0) {
            dirs.emplace_back();
            continue;
        }
        // A known tag reads like "SubFileType (254) LONG (4) 1<0>". The first " (" starts the tag
        // number, and the outermost '<' and '>' enclose the values. If " (" is missing, open is
        // npos and the search for ')' from there finds nothing too, so the check below covers
        // both, and an empty line as well.
        const size_t open = line.find(" (");
        const size_t close = line.find(')', open);
        const size_t lt = line.find('<');
        const size_t gt = line.rfind('>');
        if (dirs.empty() || open == std::string::npos || close == std::string::npos || lt == std::string::npos ||
            gt == std::string::npos || gt < lt)
            continue;
        // Known tags read "Name (tag) ...", others "tag (0xhex) ...".
        const int tag = std::isdigit(static_cast<unsigned char>(line[0])) ? std::atoi(line.c_str())
                                                                          : std::atoi(line.c_str() + open + 2);
        TTag t;
        // Walks back from '<' over the digits before it: in "LONG (4) 1<0>" this stops after the
        // space and yields 1. With no digit there the substring is empty and the count becomes 0.
        size_t digits = lt;
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(line[digits - 1])))
            --digits;
        t.count = std::atol(line.substr(digits, lt - digits).c_str());
        std::istringstream vs(line.substr(lt + 1, gt - lt - 1));
        for (std::string v; vs >> v;)
            t.values.push_back(v);
        // A tag repeated within one directory replaces the earlier entry.
        dirs.back()[tag] = t;
    }
    return dirs;
}

// Gives -1 both for a missing tag and for an index past the listed values, which lets the tables
// of expected values write -1 for "no such tag". The text goes through atol, so a fraction is cut
// off and text that is not a number reads as 0.
long TagValue(const TTags& tags, int tag, size_t index = 0)
{
    auto it = tags.find(tag);
    if (it == tags.end() || it->second.values.size() <= index)
        return -1;
    return std::atol(it->second.values[index].c_str());
}

// Reports the count stated in the directory, not the number of values parsed. A missing tag gives
// 0, so a wanted count of 0 in a table means that the tag is absent.
long TagCount(const TTags& tags, int tag)
{
    auto it = tags.find(tag);
    return it == tags.end() ? 0 : it->second.count;
}

// ImageMagick's 8-bit decode with extra options before the output.
plindertest::TRGBAImage ImDecode(const std::filesystem::path& file, const std::string& options)
{
    // The options follow the input file name, so ImageMagick applies them to the decoded picture.
    // Error output is thrown away because the PAM data arrives on the same captured standard
    // output and stray text would spoil it.
    return plindertest::ParsePam(
        Run(plindertest::kConvert.string() + " " + Quote(file) + " " + options + " -depth 8 pam:- 2>/dev/null"));
}

// libtiff's own RGBA rendering of a page (colour spaces and JPEG strips included).
plindertest::TRGBAImage LibTiffDecode(const std::filesystem::path& file)
{
    // The rendering is written uncompressed next to the input, so it lands in the test's temporary
    // directory and goes away with it. ImageMagick then only has to read plain RGBA, and the
    // decoding under test is libtiff's.
    const auto rgba = file.string() + ".rgba.tif";
    Run("/usr/bin/tiff2rgba -c none " + Quote(file) + " " + Quote(rgba) + " 2>&1");
    return ImDecode(rgba);
}

// Builds a 24-bit bitmap by asking the function for each pixel. TRGB is initialised blue first:
// TRGB{0, 0, 255} is red, which matters when reading the colour tables in the tests below.
std::unique_ptr<TIEBitmap> MakeRGB(int w, int h, const std::function<TRGB(int, int)>& colour)
{
    auto b = std::make_unique<TIEBitmap>(w, h, ie24BGR);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<TRGB*>(b->Scanline(y));
        for (int x = 0; x < w; ++x)
            row[x] = colour(x, y);
    }
    return b;
}

// A picture with runs of every length around the PackBits limits and plenty of literals.
TRGB Busy(int x, int y)
{
    // Blue holds each value for 1 to 5 pixels, depending on the row: at y = 4 the divisor is 5, so
    // columns 0 to 4 share one value. The step stays within 0 to 6, and 6 * 37 = 222 fits a byte.
    // Red is a flat 200 up to column 139 and irregular after that, so narrower pictures have
    // constant red.
    const int run = (x / (1 + y % 5)) % 7;
    return TRGB{static_cast<uint8_t>(run * 37), static_cast<uint8_t>((x * 7 + y * 3) % 256),
                static_cast<uint8_t>(x < 140 ? 200 : (x * y) % 251)};
}

// What one Encode call produced. The bytes stay empty when the caller passed its own stream; the
// caller then inspects that stream directly.
struct TWritten {
    std::vector<uint8_t> bytes;
    int32_t result = 0;
    bool aborted = false;
};

// Runs the writer on the given stream, or on a private one whose content is copied into the
// result. The parameters are taken by reference on purpose: tests look at what the writer left in
// them afterwards. With insert set, the stream passed in must already hold the file that receives
// the page.
TWritten Encode(TIEBitmap* bitmap, TIOParamsVals& p, TStream* into = nullptr, bool insert = false)
{
    TWritten w;
    TMemoryStream own;
    TStream& s = into != nullptr ? *into : own;
    // The writer reports failure through this flag by way of the pointer in progress, so it has to
    // live until the call returns and its value has been copied.
    std::atomic<bool> abort{false};
    TIEIOProgress progress;
    progress.Aborting = &abort;
    w.result = EncodeTiffToStream(s, insert, bitmap, progress, p);
    w.aborted = abort;
    if (into == nullptr)
        w.bytes.assign(static_cast<const uint8_t*>(own.Memory()), static_cast<const uint8_t*>(own.Memory()) + own.Size());
    return w;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// temporary directory. The checks that count the files in it depend on that.
class TiffWriterTest : public ::testing::Test {
protected:
    // Runs before each test body, so the I/O unit is set up before any component is used.
    void SetUp() override { IEInitializeIOUnit(); }
    std::filesystem::path Save(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const auto path = dir / name;
        WriteFile(path, bytes);
        return path;
    }
    TTempDir dir{"tiffw"};
};

// Compares channel by channel and reports only the largest difference, giving one failure per
// picture instead of one per pixel. The rows of want are read as TRGB, so it must already be in
// ie24BGR; callers convert first. With alpha set, want must also have an alpha channel. The size
// assertions end this helper only, and the calling test goes on.
void ExpectSamePixels(const plindertest::TRGBAImage& got, TIEBitmap& want, int tolerance, bool alpha = false)
{
    ASSERT_EQ(got.w, want.Width());
    ASSERT_EQ(got.h, want.Height());
    int worst = 0;
    for (int y = 0; y < got.h; ++y) {
        const auto* row = static_cast<const TRGB*>(want.Scanline(y));
        for (int x = 0; x < got.w; ++x) {
            const uint8_t* g = got.At(x, y);
            worst = std::max({worst, std::abs(g[0] - row[x].r), std::abs(g[1] - row[x].g), std::abs(g[2] - row[x].b)});
            if (alpha)
                worst = std::max(worst, std::abs(g[3] - want.GetAlphaChannel()->GetPixel8(x, y)));
        }
    }
    EXPECT_LE(worst, tolerance);
}

// ---------------------------------------------------------------------------------------------
// Compression and photometric choices, read back by independent tools

struct TCase {
    const char* name;
    int compression;        // TIFF_COMPRESSION
    int bits, samples, photometric;
    // The value expected in the Compression tag, which is numbered differently from the parameter:
    // parameter 8 is written as 32773, for example, and 0 as 1.
    uint16_t wantCompression;
    int wantPhotometric;
    int wantPredictor;      // -1: no Predictor tag
    int wantT4;             // -1: no T4Options tag
    int tolerance;          // 0: lossless; otherwise the picture is a smooth one
    int jpegQuality = 80;
    // With JPEG this, not the photometric parameter, settles the Photometric tag: 2 gives 6
    // (YCbCr), 0 gives 2 (RGB) and 1 gives 1 (gray). Rows that leave out the last two fields get
    // quality 80 and colour space 2.
    int jpegColorSpace = 2;
};

// Each case encodes a picture, checks that the parameters came back, checks the tags with
// tiffdump, and then compares pixels through whichever decoder suits the colour space.
TEST_F(TiffWriterTest, CompressionsWriteTheirTagsAndPixelsReadBack)
{
    REQUIRE_TOOLS();
    // Several rows pin down fallbacks. Compression 6 and the unknown 42 come out uncompressed,
    // YCbCr without JPEG becomes RGB, and a palette request with three samples becomes RGB as
    // well. Both deflate parameters, 9 and 10, are written as 8.
    const TCase cases[] = {
        {"none", 0, 8, 3, 2, 1, 2, -1, -1, 0},
        {"lzw", 5, 8, 3, 2, 5, 2, 2, -1, 0},
        {"packbits", 8, 8, 3, 2, 32773, 2, -1, -1, 0},
        {"zip", 9, 8, 3, 2, 8, 2, 2, -1, 0},
        {"zip-adobe", 10, 8, 3, 2, 8, 2, 2, -1, 0},
        {"jpeg", 7, 8, 3, 2, 7, 6, -1, -1, 8},
        {"jpeg-q95-ycbcr", 7, 8, 3, 2, 7, 6, -1, -1, 4, 95, 2},
        {"jpeg-rgb", 7, 8, 3, 2, 7, 2, -1, -1, 4, 95, 0},
        {"jpeg-gray", 7, 8, 3, 2, 7, 1, -1, -1, 8, 80, 1},
        {"old-jpeg-code", 6, 8, 3, 2, 1, 2, -1, -1, 0},
        {"unknown-code", 42, 8, 3, 2, 1, 2, -1, -1, 0},
        {"separated", 0, 8, 4, 5, 1, 5, -1, -1, 2},
        {"lab-lzw", 5, 8, 3, 7, 5, 8, 2, -1, 6},
        {"ycbcr-without-jpeg", 8, 8, 3, 6, 32773, 2, -1, -1, 0},
        {"palette-3-samples", 0, 8, 3, 3, 1, 2, -1, -1, 0},
        {"16-bit-rgb", 0, 16, 3, 2, 1, 2, -1, -1, 0},
    };
    // At 301 columns the busy picture reaches past column 140, where red starts to vary. The
    // smooth one changes slowly, which keeps JPEG and colour conversion errors within the small
    // tolerances; its largest values, 40 + 66 * 2 = 172 and 60 + 300 / 3 = 160, fit a byte.
    auto busy = MakeRGB(301, 67, Busy);
    auto smooth = MakeRGB(301, 67, [](int x, int y) {
        return TRGB{static_cast<uint8_t>(40 + y * 2), static_cast<uint8_t>(60 + x / 3), static_cast<uint8_t>(150)};
    });
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap* src = c.tolerance == 0 ? busy.get() : smooth.get();
        // A fresh record for each case, since the writer stores its chosen photometric in it and
        // that would carry over into the next one.
        TIOParamsVals p;
        p.TIFF_COMPRESSION = static_cast<uint8_t>(c.compression);
        p.BITSPERSAMPLE = c.bits;
        p.SAMPLESPERPIXEL = c.samples;
        p.TIFF_PHOTOMETINTEPRET = static_cast<uint8_t>(c.photometric);
        p.TIFF_JPEGQUALITY = c.jpegQuality;
        p.TIFF_JPEGCOLORSPACE = static_cast<uint8_t>(c.jpegColorSpace);
        const TWritten w = Encode(src, p);
        ASSERT_EQ(w.result, 1);
        ASSERT_FALSE(w.aborted);
        // The caller's choices come back; the photometric chosen stays.
        EXPECT_EQ(p.TIFF_COMPRESSION, c.compression);
        EXPECT_EQ(p.BITSPERSAMPLE, c.bits);
        EXPECT_EQ(p.SAMPLESPERPIXEL, c.samples);
        const auto file = Save(std::string(c.name) + ".tif", w.bytes);
        const auto dirs = DumpTags(file);
        ASSERT_EQ(dirs.size(), 1u);
        const TTags& t = dirs[0];
        EXPECT_EQ(TagValue(t, 259), c.wantCompression);
        EXPECT_EQ(TagValue(t, 262), c.wantPhotometric);
        EXPECT_EQ(TagValue(t, 317), c.wantPredictor);
        EXPECT_EQ(TagValue(t, 292), c.wantT4);
        // BitsPerSample holds one value per sample, so its count has to equal SamplesPerPixel.
        EXPECT_EQ(TagCount(t, 258), TagValue(t, 277));
        if (c.wantCompression == 7 && c.wantPhotometric == 6) {
            // The subsampling the JPEG data has (2 x 2 below quality 90), which libtiff checks
            // against the tag (whose absence means 2 x 2) and warns about when they differ.
            const long want = c.jpegQuality < 90 ? 2 : 1;
            EXPECT_EQ(TagCount(t, 530), 2);
            EXPECT_EQ(TagValue(t, 530, 0), want);
            EXPECT_EQ(TagValue(t, 530, 1), want);
            // With -D tiffinfo also decompresses the image data, so warnings raised during
            // decoding show up here and not just those about the tags.
            const std::string info = plindertest::Run("/usr/bin/tiffinfo -D " + Quote(file) + " 2>&1");
            EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
        } else {
            EXPECT_EQ(t.count(530), 0u);
        }
        if (c.wantPhotometric == 8) {
            // libtiff renders L*a*b* for another white point; ImageMagick for sRGB's.
            ExpectSamePixels(ImDecode(file, "-colorspace sRGB"), *src, c.tolerance);
        } else if (c.wantPhotometric == 1) {
            // The expected gray picture is computed here with the usual luma weights on a copy,
            // because smooth is shared with the other cases. The top left pixel has r = 150, g =
            // 60, b = 40: 44.85 + 35.22 + 4.56 = 84.63, rounded to 85 in all three channels.
            TIEBitmap gray;
            gray.Assign(src);
            for (int y = 0; y < gray.Height(); ++y)
                for (int x = 0; x < gray.Width(); ++x) {
                    TRGB* px = gray.PixelRGBAddress(x, y);
                    const auto v = static_cast<uint8_t>(std::lround(0.299 * px->r + 0.587 * px->g + 0.114 * px->b));
                    *px = TRGB{v, v, v};
                }
            ExpectSamePixels(LibTiffDecode(file), gray, c.tolerance);
        } else {
            ExpectSamePixels(LibTiffDecode(file), *src, c.tolerance);
        }
    }
}

TEST_F(TiffWriterTest, BilevelImagesWithEveryFaxAndPlainCompression)
{
    REQUIRE_TOOLS();
    // 203 is not a multiple of 8, so each row ends in a partly used byte: 25 full bytes and 3 more
    // bits.
    auto src = std::make_unique<TIEBitmap>(203, 41, ie1bit);
    for (int y = 0; y < 41; ++y) {
        // The leftmost pixel is the highest bit of a byte. For x = 10 that is byte 1 with mask
        // 0x80 >> 2 = 0x20.
        auto* row = static_cast<uint8_t*>(src->Scanline(y));
        for (int x = 0; x < 203; ++x)
            if (((x / 3) ^ (y / 2)) % 3 == 0 || x == y * 5)
                row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    // The comparison reads TRGB rows, so the bilevel picture is expanded to 24 bits once. The
    // source stays bilevel for the encoder.
    auto expected = std::make_unique<TIEBitmap>();
    expected->Assign(src.get());
    expected->SetPixelFormat(ie24BGR);
    // The fax codes 1 to 4 are expected with photometric 0 (white is zero) and the others with 1
    // (black is zero). -1 stands for a missing tag. Deflate is expected as 32946 here, whereas the
    // colour cases above expect 8.
    struct {
        int compression;
        uint16_t wantCompression;
        int wantPhotometric, wantT4, wantT6;
        int fillOrder = 1;
    } cases[] = {
        {1, 2, 0, 0, -1}, {2, 3, 0, 1, 0}, {3, 3, 0, 1, 0}, {4, 4, 0, 0, 0}, {4, 4, 0, 0, 0, 2},
        {0, 1, 1, -1, -1}, {5, 5, 1, -1, -1}, {8, 32773, 1, -1, -1}, {9, 32946, 1, -1, -1},
        {7, 5, 1, -1, -1},  // JPEG cannot code bilevel rows: LZW instead
    };
    std::vector<uint8_t> g3, g3_2d;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compression);
        TIOParamsVals p;
        p.TIFF_COMPRESSION = static_cast<uint8_t>(c.compression);
        p.BITSPERSAMPLE = 1;
        p.SAMPLESPERPIXEL = 1;
        p.TIFF_FILLORDER = c.fillOrder;
        const TWritten w = Encode(src.get(), p);
        ASSERT_EQ(w.result, 1);
        if (c.compression == 2)
            g3 = w.bytes;
        if (c.compression == 3)
            g3_2d = w.bytes;
        const auto file = Save("bilevel" + std::to_string(c.compression) + ".tif", w.bytes);
        const TTags t = DumpTags(file).at(0);
        // FillOrder is expected just in the fax files. A wantT4 of 0 or more marks those, because
        // each fax case expects a T4Options tag, even if its value is 0.
        EXPECT_EQ(TagValue(t, 266), c.wantT4 >= 0 ? c.fillOrder : -1);
        EXPECT_EQ(TagValue(t, 259), c.wantCompression);
        EXPECT_EQ(TagValue(t, 262), c.wantPhotometric);
        EXPECT_EQ(TagValue(t, 292), c.wantT4);
        EXPECT_EQ(TagValue(t, 293), c.wantT6);
        EXPECT_EQ(TagValue(t, 258), 1);
        EXPECT_EQ(TagValue(t, 277), 1);
        ExpectSamePixels(ImDecode(file), *expected, 0);
    }
    // Codes 2 and 3 both write two-dimensional Group 3 data.
    EXPECT_EQ(g3, g3_2d);
}

TEST_F(TiffWriterTest, LowDepthTargetsFromTrueColour)
{
    REQUIRE_TOOLS();
    // A picture of exactly two colours, whose plain threshold would make both black: the
    // two-colour conversion keeps them apart (the darker black).
    auto two = MakeRGB(37, 11, [](int x, int y) { return (x + y) % 3 ? TRGB{128, 0, 0} : TRGB{0, 0, 200}; });
    TIOParamsVals p;
    p.BITSPERSAMPLE = 1;
    p.SAMPLESPERPIXEL = 1;
    p.TIFF_COMPRESSION = 0;
    auto file = Save("two.tif", Encode(two.get(), p).bytes);
    const auto img = ImDecode(file);
    ASSERT_EQ(img.w, 37);
    // Pixels with (x + y) % 3 nonzero are blue 128 and the rest are red 200. Weighted by 0.114 and
    // 0.299 these give about 15 and 60, so blue is the darker one and must read back as 0, and red
    // as 255.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(img.At(x, y)[0], (x + y) % 3 ? 0 : 255) << x << "," << y;

    // Few colours through the quantizer: exact palettes and gray ramps.
    auto few = MakeRGB(53, 19, [](int x, int y) {
        // Twelve distinct colours, few enough for the 16 entries of a 4-bit palette, so even that
        // case must be exact. The largest products, 11 * 20 = 220 and 11 * 7 = 77, stay within a
        // byte.
        const uint8_t v = static_cast<uint8_t>((x / 4 + y) % 12);
        return TRGB{static_cast<uint8_t>(v * 20), static_cast<uint8_t>(255 - v * 20), static_cast<uint8_t>(v * 7)};
    });
    auto gray = MakeRGB(53, 19, [](int x, int y) {
        const uint8_t v = static_cast<uint8_t>((x * 5 + y * 11) % 256);
        return TRGB{v, v, v};
    });
    // Both pictures are sent with the same default photometric. The coloured one is expected as a
    // palette (3) and the gray one as a plain ramp (1).
    struct {
        const char* name;
        TIEBitmap* bitmap;
        int bits, compression;
        int wantBits, wantPhotometric;
        // A colour map stores three values for each possible pixel value: 3 * 256 = 768 at 8 bits
        // and 3 * 16 = 48 at 4 bits. 0 means that there must be no map.
        long wantColorMap;
        // The allowed error is about one step of the coarser gray ramp: 255 / 15 = 17 for 4 bits,
        // and 255 / 3 = 85 plus one for 2 bits.
        int tolerance;
    } cases[] = {
        {"palette8", few.get(), 8, 5, 8, 3, 768, 0},
        {"palette4", few.get(), 4, 8, 4, 3, 48, 0},
        {"gray8", gray.get(), 8, 9, 8, 1, 0, 0},
        {"gray16", gray.get(), 16, 0, 16, 1, 0, 0},
        {"gray4", gray.get(), 4, 0, 4, 1, 0, 17},
        {"gray2", gray.get(), 2, 0, 2, 1, 0, 86},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIOParamsVals q;
        q.BITSPERSAMPLE = c.bits;
        q.SAMPLESPERPIXEL = 1;
        q.TIFF_COMPRESSION = static_cast<uint8_t>(c.compression);
        const TWritten w = Encode(c.bitmap, q);
        ASSERT_EQ(w.result, 1);
        file = Save(std::string(c.name) + ".tif", w.bytes);
        const TTags t = DumpTags(file).at(0);
        EXPECT_EQ(TagValue(t, 258), c.wantBits);
        EXPECT_EQ(TagValue(t, 262), c.wantPhotometric);
        EXPECT_EQ(TagValue(t, 277), 1);
        EXPECT_EQ(TagCount(t, 320), c.wantColorMap);
        ExpectSamePixels(ImDecode(file), *c.bitmap, c.tolerance);
    }
}

TEST_F(TiffWriterTest, EveryBitmapFormatWritesAReadableFile)
{
    REQUIRE_TOOLS();
    auto rgb = MakeRGB(29, 13, Busy);
    // The parameters ask for 3 samples of 8 bits each time, so these rows show where the bitmap's
    // own format wins: gray and palette bitmaps keep one sample, and the 16-bit formats keep 16
    // bits.
    struct {
        TIEPixelFormat format;
        int wantBits, wantSamples, wantPhotometric;
        int tolerance;
    } cases[] = {
        {ie8gray, 8, 1, 1, 0},   {ie8pal, 8, 1, 3, 0},    {ie16gray, 16, 1, 1, 1},
        {ieRGB48, 16, 3, 2, 0},  {ieCMYK, 8, 3, 2, 3},    {ie32f, 8, 3, 2, 1},
        {ie1bit, 8, 3, 2, 0},  // a bilevel image written with more bits becomes true colour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        TIEBitmap b;
        b.Assign(rgb.get());
        b.SetPixelFormat(c.format);
        // The reference is taken from the converted bitmap and not from rgb, because the
        // conversion itself can lose colour, as with gray or bilevel. What is tested is the
        // writing, not the conversion before it.
        TIEBitmap expected;
        expected.Assign(&b);
        expected.SetPixelFormat(ie24BGR);
        TIOParamsVals p;  // 8 bits, 3 samples, RGB, LZW: what a fresh record says
        const TWritten w = Encode(&b, p);
        ASSERT_EQ(w.result, 1);
        ASSERT_FALSE(w.aborted);
        const auto file = Save("format" + std::to_string(c.format) + ".tif", w.bytes);
        const TTags t = DumpTags(file).at(0);
        EXPECT_EQ(TagValue(t, 258), c.wantBits);
        EXPECT_EQ(TagValue(t, 277), c.wantSamples);
        EXPECT_EQ(TagCount(t, 258), c.wantSamples);
        EXPECT_EQ(TagValue(t, 262), c.wantPhotometric);
        const auto img = ImDecode(file);
        ExpectSamePixels(img, expected, c.tolerance);
    }
}

TEST_F(TiffWriterTest, AlphaIsAFourthSampleOrBlendedOverWhite)
{
    REQUIRE_TOOLS();
    auto src = MakeRGB(17, 9, Busy);
    // Alpha rises from 0 in the first column to 16 * 15 = 240 in the last, so the picture covers
    // fully transparent and partly transparent pixels.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x)
            src->SetAlpha(x, y, static_cast<uint8_t>(x * 15));
    src->GetAlphaChannel()->Full = false;
    for (int compression : {0, 5, 8, 9}) {
        SCOPED_TRACE(compression);
        TIOParamsVals p;
        p.TIFF_COMPRESSION = static_cast<uint8_t>(compression);
        const auto file = Save("rgba" + std::to_string(compression) + ".tif", Encode(src.get(), p).bytes);
        const TTags t = DumpTags(file).at(0);
        EXPECT_EQ(t.at(258).values, (std::vector<std::string>{"8", "8", "8", "8"}));
        EXPECT_EQ(TagValue(t, 277), 4);
        // ExtraSamples 2 means unassociated alpha: the colours are stored as they are, not
        // multiplied by alpha. That is why they can be compared exactly, even where alpha is 0.
        EXPECT_EQ(TagValue(t, 338), 2);
        // No predictor with four samples, although LZW and deflate use one for the three-sample
        // pictures above.
        EXPECT_EQ(TagValue(t, 317), -1);
        ExpectSamePixels(ImDecode(file), *src, 0, true);
    }
    // JPEG has no room for alpha: the file holds the picture over white, the bitmap is kept.
    TIEBitmap before;
    // A copy made before encoding, used at the end to show that blending did not touch the
    // caller's pixels.
    before.Assign(src.get());
    TIOParamsVals p;
    p.TIFF_COMPRESSION = 7;
    p.TIFF_JPEGQUALITY = 95;
    const auto file = Save("alpha-jpeg.tif", Encode(src.get(), p).bytes);
    const auto img = ImDecode(file);
    ASSERT_EQ(img.w, 17);
    const TRGB c = *src->PixelRGBAddress(1, 4);
    // At column 1 alpha is 15 and red is 200, so the blend is 255 + (-55 * 15) / 256 = 255 - 3 =
    // 252. Red without blending would be 52 lower, far outside the margin of 12 left for JPEG
    // loss.
    EXPECT_NEAR(img.At(1, 4)[0], 255 + (c.r - 255) * 15 / 256, 12);
    ASSERT_TRUE(src->HasAlphaChannel());
    EXPECT_EQ(src->GetAlphaChannel()->GetPixel8(1, 4), 15);
    // Compares the 17 * 3 pixel bytes of the row and leaves out any padding behind them.
    EXPECT_EQ(std::memcmp(src->Scanline(4), before.Scanline(4), 17 * 3), 0);
}

// A separated JPEG page holds ink amounts, as TIFF readers expect: the colour comes back from
// libtiff, ImageMagick and our own reader, not its inverse.
TEST_F(TiffWriterTest, CmykJpegStoresInkAmounts)
{
    REQUIRE_TOOLS();
    const TRGB colour{200, 100, 50};
    auto src = MakeRGB(16, 8, [&](int, int) { return colour; });
    TVaruzIrIO io;
    io.IEBitmap()->Assign(src.get());
    io.Params().TIFF_COMPRESSION = 7;
    // JPEG colour space 3 gives a separated page, checked below as photometric 5.
    io.Params().TIFF_JPEGCOLORSPACE = 3;
    io.Params().TIFF_JPEGQUALITY = 95;
    const auto file = dir / "cmyk-jpeg.tif";
    io.SaveToFileTIFF(file);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(TagValue(DumpTags(file).at(0), 262), 5);
    {
        SCOPED_TRACE("libtiff");
        ExpectSamePixels(LibTiffDecode(file), *src, 3);
    }
    {
        SCOPED_TRACE("ImageMagick");
        ExpectSamePixels(ImDecode(file, "-colorspace sRGB"), *src, 3);
    }
    SCOPED_TRACE("our reader");
    TVaruzIrIO back;
    back.LoadFromFile(file);
    ASSERT_FALSE(back.Aborting);
    // The loaded bitmap may be in another pixel format, and reading it through PixelRGBAddress
    // needs 24 bits.
    back.IEBitmap()->SetPixelFormat(ie24BGR);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const TRGB got = *back.IEBitmap()->PixelRGBAddress(x, y);
            ASSERT_LE(std::max({std::abs(got.r - colour.r), std::abs(got.g - colour.g), std::abs(got.b - colour.b)}), 3)
                << x << "," << y;
        }
}

// ---------------------------------------------------------------------------------------------
// Strips, page tags, stream layout

TEST_F(TiffWriterTest, StripsOfAboutHalfAMegabyte)
{
    REQUIRE_TOOLS();
    TIEBitmap big(2000, 3000, ie24BGR);
    big.Fill(0);
    TIOParamsVals p;
    p.TIFF_COMPRESSION = 0;
    const auto file = Save("big.tif", Encode(&big, p).bytes);
    const TTags t = DumpTags(file).at(0);
    // A row takes 2000 * 3 = 6000 bytes. 524288 / 6000 is 87.4, rounded up to 88 rows per strip.
    // 3000 rows then make 34 full strips (2992 rows) and a last one of 8 rows, hence 35 offsets
    // and the two byte counts below.
    EXPECT_EQ(TagValue(t, 278), 88);
    ASSERT_EQ(TagCount(t, 273), 35);
    ASSERT_EQ(TagCount(t, 279), 35);
    EXPECT_EQ(TagValue(t, 279, 0), 88 * 6000);
    EXPECT_EQ(TagValue(t, 279, 34), 8 * 6000);

    // One row wider than a strip still makes strips of one row.
    TIEBitmap wide(200000, 3, ie24BGR);
    wide.Fill(0);
    const auto wideFile = Save("wide.tif", Encode(&wide, p).bytes);
    const TTags w = DumpTags(wideFile).at(0);
    EXPECT_EQ(TagValue(w, 278), 1);
    EXPECT_EQ(TagCount(w, 273), 3);

    // Deflate and JPEG write the whole image as one strip.
    for (int compression : {7, 9}) {
        p.TIFF_COMPRESSION = static_cast<uint8_t>(compression);
        const TTags z = DumpTags(Save("one-strip.tif", Encode(&big, p).bytes)).at(0);
        EXPECT_EQ(TagValue(z, 278), 3000);
        EXPECT_EQ(TagCount(z, 273), 1);
    }
}

TEST_F(TiffWriterTest, PageAndInformationTags)
{
    REQUIRE_TOOLS();
    auto src = MakeRGB(5, 3, Busy);
    TIOParamsVals p;
    p.DPIX = 300;
    p.DPIY = 150;
    p.TIFF_IMAGEDESCRIPTION = "a description";
    p.TIFF_DOCUMENTNAME = "doc";
    p.TIFF_PAGENAME = "pg";
    p.TIFF_XPOS = 2;
    const TTags plain = DumpTags(Save("plain.tif", Encode(src.get(), p).bytes)).at(0);
    // Page 0 of 1: the first value counts from 0 and is below the second.
    EXPECT_EQ(plain.at(297).values, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(TagValue(plain, 282), 300);
    EXPECT_EQ(TagValue(plain, 283), 150);
    // ResolutionUnit 2 is the inch, which makes the two resolutions above dots per inch.
    EXPECT_EQ(TagValue(plain, 296), 2);
    EXPECT_EQ(TagValue(plain, 286), 2);
    // The Y position was not set, and no tag is expected for it, unlike the X position.
    EXPECT_EQ(TagValue(plain, 287), -1);
    EXPECT_EQ(TagValue(plain, 254), 0);
    EXPECT_TRUE(plain.count(269) && plain.count(270) && plain.count(285));

    // Deliberately set to a place in some other file, so the check below fails if these numbers
    // reach the new one.
    p.TIFF_PAGENUMBER = 3;
    p.TIFF_PAGECOUNT = 5;
    auto list = std::make_unique<TIEIPTCInfoList>();
    list->AddItem(2, 120, "caption", 7);
    p.IptcDatasets = std::move(list);
    // Taken through p because the list has been moved into it and the local pointer is empty by
    // now.
    const size_t iptcBytes = p.IptcDatasets->SaveToBuffer(false).size();
    p.XMP_INFO = "<x:xmpmeta/>";
    const TTags more = DumpTags(Save("more.tif", Encode(src.get(), p).bytes)).at(0);
    // A new file holds one page, whatever page of which file the record came from.
    EXPECT_EQ(more.at(297).values, (std::vector<std::string>{"0", "1"}));
    ASSERT_TRUE(more.count(33723));
    // The IPTC block is counted in units of four bytes, rounded up: 5 bytes would count as 2.
    EXPECT_EQ(TagCount(more, 33723), static_cast<long>((iptcBytes + 3) / 4));
    EXPECT_TRUE(more.count(700));
}

TEST_F(TiffWriterTest, DirectoryAndDataFollowEarlierStreamContent)
{
    // Offsets are stream positions: a TIFF written after 5 other bytes points past them.
    auto src = MakeRGB(3, 2, Busy);
    // Five leading bytes put the TIFF header at an odd position, which shows whether offsets and
    // alignment refer to the stream or to the start of the TIFF.
    TMemoryStream s;
    s.Write("xxxxx", 5);
    TIOParamsVals p;
    p.TIFF_COMPRESSION = 0;
    const TWritten w = Encode(src.get(), p, &s);
    ASSERT_EQ(w.result, 1);
    EXPECT_EQ(s.Position(), s.Size());
    const auto* m = static_cast<const uint8_t*>(s.Memory());
    ASSERT_EQ(std::memcmp(m + 5, "II*\0", 4), 0);
    uint32_t ifd;
    std::memcpy(&ifd, m + 9, 4);
    // The directory must begin at an even stream position even though the header does not. The
    // offset is used as m + ifd below, without adding the 5 bytes in front.
    ASSERT_EQ(ifd % 2, 0u);
    // Makes sure that the entry count lies inside the stream before it is read. A directory starts
    // with that 16-bit count, and the first entry's tag follows directly.
    ASSERT_LT(ifd + 2u, static_cast<uint32_t>(s.Size()));
    uint16_t count;
    std::memcpy(&count, m + ifd, 2);
    uint16_t firstTag;
    std::memcpy(&firstTag, m + ifd + 2, 2);
    EXPECT_GT(count, 10);
    EXPECT_EQ(firstTag, 254);  // sorted: NewSubfileType first
}

TEST_F(TiffWriterTest, ZipLevelsOutsideTheRangeActAsTheDefault)
{
    auto src = MakeRGB(64, 64, Busy);
    // Whole files are compared with each other, so no external tool is needed. This relies on the
    // same input and settings giving the same bytes each time.
    auto bytesFor = [&](int level) {
        TIOParamsVals p;
        p.TIFF_COMPRESSION = 9;
        p.TIFF_ZIPCOMPRESSION = level;
        return Encode(src.get(), p).bytes;
    };
    EXPECT_EQ(bytesFor(7), bytesFor(1));
    EXPECT_EQ(bytesFor(-3), bytesFor(1));
    // Shows that levels inside the range do have an effect; without it the equalities above would
    // also hold if the level were ignored.
    EXPECT_NE(bytesFor(0), bytesFor(2));
}

// A stream that takes only so many bytes.
class TShortStream : public TMemoryStream {
public:
    explicit TShortStream(int64_t limit) : limit_(limit) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        // The limit applies to the position, not to the total written, so going back to overwrite
        // earlier bytes still works. At position 1990 with a limit of 2000, a write of 50 stores
        // 10 and returns 10. The max keeps the room from turning negative when the position is
        // past the limit.
        const int64_t room = std::max<int64_t>(0, limit_ - Position());
        return TMemoryStream::Write(buffer, std::min(count, room));
    }

private:
    int64_t limit_;
};

TEST_F(TiffWriterTest, AShortWriteIsAFailure)
{
    // 300 * 300 * 3 = 270000 bytes of irregular pixels, far more than the 2000 the stream accepts.
    auto src = MakeRGB(300, 300, Busy);
    for (int compression : {0, 1, 4, 5, 7, 8, 9}) {
        SCOPED_TRACE(compression);
        TIOParamsVals p;
        p.TIFF_COMPRESSION = static_cast<uint8_t>(compression);
        TShortStream s(2000);
        const TWritten w = Encode(src.get(), p, &s);
        EXPECT_TRUE(w.aborted);
        EXPECT_EQ(w.result, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Pages inserted into existing files

TEST_F(TiffWriterTest, InsertPlacesThePageAtTheIndexOrAtTheEnd)
{
    REQUIRE_TOOLS();
    // Blue comes first in TRGB, so these are red, lime, blue and white: the three ImageMagick
    // pages in order, then the page to insert.
    const TRGB colours[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    auto page = [&](int i) { return MakeRGB(8, 6, [&](int, int) { return colours[i]; }); };
    // The three pages made by ImageMagick, the fourth added by us.
    const auto made = dir / "made.tif";
    plindertest::Run(plindertest::kConvert.string() + " -size 8x6 xc:red xc:lime xc:blue -compress lzw " + Quote(made));
    const std::vector<uint8_t> threePages = ReadFile(made);
    ASSERT_EQ(DumpTags(made).size(), 3u);
    struct {
        int index;
        // Entry i is the colour index of page i. Inserting at 1 gives 0, 3, 1, 2. Index 7 lies
        // past the end, so the new page goes last.
        std::vector<int> order;  // colours of the pages after the insert
    } cases[] = {{0, {3, 0, 1, 2}}, {1, {0, 3, 1, 2}}, {7, {0, 1, 2, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Each case starts again from the untouched three-page file.
        const auto file = Save("pages.tif", threePages);
        TVaruzIrIO io;
        io.IEBitmap()->Assign(page(3).get());
        io.Params().TIFF_IMAGEINDEX = c.index;
        EXPECT_EQ(io.InsertToFileTIFF(file), 4);
        EXPECT_FALSE(io.Aborting);
        // The old bytes stay where they were; only the pointer to the new page and the old
        // pages' numbers change.
        const auto after = ReadFile(file);
        ASSERT_GT(after.size(), threePages.size());
        size_t changed = 0;
        for (size_t i = 0; i < threePages.size(); ++i)
            changed += after[i] != threePages[i];
        // 4 bytes for the one directory pointer that now leads to the new page, and 4 for each of
        // the three old pages: their PageNumber tag holds two 16-bit values, the index and the
        // total.
        EXPECT_LE(changed, 4u + 3 * 4u);
        const auto dirs = DumpTags(file);
        ASSERT_EQ(dirs.size(), 4u);
        // Every page that has the PageNumber tag tells its place among the four.
        for (int i = 0; i < 4; ++i) {
            // Old pages may lack the tag and are then passed over, but the new page must have it.
            // Its place is the index, capped at 3 for the append case.
            if (dirs[size_t(i)].count(297) || i == std::min(c.index, 3)) {
                ASSERT_TRUE(dirs[size_t(i)].count(297)) << "page " << i;
                EXPECT_EQ(dirs[size_t(i)].at(297).values, (std::vector<std::string>{std::to_string(i), "4"})) << "page " << i;
            }
        }
        for (int i = 0; i < 4; ++i) {
            const auto img = ImDecode(file.string() + "[" + std::to_string(i) + "]");
            ASSERT_EQ(img.w, 8);
            const TRGB& want = colours[c.order[static_cast<size_t>(i)]];
            // Red and blue are enough to tell the four colours apart: red is 255 and 0, lime 0 and
            // 0, blue 0 and 255, white 255 and 255.
            EXPECT_EQ(img.At(3, 3)[0], want.r) << "page " << i;
            EXPECT_EQ(img.At(3, 3)[2], want.b) << "page " << i;
        }
    }
}

TEST_F(TiffWriterTest, AFailedInsertLeavesTheFileAsItWas)
{
    auto src = MakeRGB(4, 4, Busy);
    // A proper file is encoded first and then damaged, so that following the directory chain is
    // the one thing wrong with it.
    std::vector<uint8_t> loop;
    {
        TIOParamsVals p;
        loop = Encode(src.get(), p).bytes;
        // The only directory points back at itself.
        uint32_t ifd;
        std::memcpy(&ifd, &loop[4], 4);
        uint16_t n;
        std::memcpy(&n, &loop[ifd], 2);
        // The link to the next directory sits behind the 2-byte count and n entries of 12 bytes.
        // Putting the directory's own offset there makes a chain without an end.
        std::memcpy(&loop[ifd + 2 + 12 * n], &ifd, 4);
    }
    // Big-endian byte order, with an empty directory at offset 8.
    std::vector<uint8_t> motorola = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    // The directory offset is 0xFFF0 = 65520 in a file of 10 bytes.
    std::vector<uint8_t> beyond = {'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0, 0, 0};
    for (const auto* bytes : {&loop, &motorola, &beyond}) {
        const auto file = Save("bad.tif", *bytes);
        TVaruzIrIO io;
        io.IEBitmap()->Assign(src.get());
        EXPECT_EQ(io.InsertToFileTIFF(file), 0);
        EXPECT_TRUE(io.Aborting);
        EXPECT_EQ(ReadFile(file), *bytes);
        EXPECT_EQ(dir.Count(), 1u);  // no temporary file left behind
    }
    // The stream form writes nothing either.
    TMemoryStream s;
    s.Write(motorola.data(), static_cast<int64_t>(motorola.size()));
    TIOParamsVals p;
    EXPECT_EQ(Encode(src.get(), p, &s, true).result, 0);
    // The size is unchanged, so nothing was appended before the insert gave up.
    EXPECT_EQ(s.Size(), static_cast<int64_t>(motorola.size()));
}

// ---------------------------------------------------------------------------------------------
// EXIF

void FillExif(TIOParamsVals& p)
{
    // Sets text, numeric, rational, signed and UTF-16 fields, so that one encode covers the
    // different EXIF value types.
    p.EXIF_HASEXIF = true;
    p.EXIF_MAKE = "Maker";
    p.EXIF_MODEL = "Model X";
    p.EXIF_IMAGEDESCRIPTION = "desc";
    p.SetEXIF_Orientation(6);
    p.SetEXIF_XResolution(240);
    p.SetEXIF_YResolution(240);
    p.EXIF_EXPOSURETIME = 0.004;
    p.EXIF_FNUMBER = 2.8;
    p.EXIF_EXPOSUREBIASVALUE = -0.7;
    p.EXIF_ISOSpeedRatings[0] = 400;
    p.EXIF_EXIFVERSION = "0220";
    p.EXIF_DATETIMEORIGINAL = "2020:01:02 03:04:05";
    // The length is given explicitly, since the string would otherwise end at the first NUL. EXIF
    // expects an 8-byte character code in front of the comment.
    p.EXIF_USERCOMMENTCODE = std::string("ASCII\0\0\0", 8);
    p.EXIF_USERCOMMENT = "hello";
    p.EXIF_XPTitle = u"T\u00eftle";
    p.EXIF_EXIFIMAGEWIDTH = 640;
}

// Turns exiftool's "Name: value" lines into a map. -n turns off its friendly formatting, so an
// exposure time reads 0.004 and not 1/250. Splitting at the first ": " leaves the colons inside
// dates alone. Looking up a name that is missing gives an empty string, which then fails the
// comparison.
std::map<std::string, std::string> ExifTool(const std::filesystem::path& file)
{
    std::map<std::string, std::string> out;
    std::istringstream in(Run("/usr/bin/exiftool -s -s -n " + Quote(file) + " 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            out[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return out;
}

TEST_F(TiffWriterTest, WithoutABitmapOnlyTheExifDirectories)
{
    if (!std::filesystem::exists("/usr/bin/exiftool") || !HaveTiffTools())
        GTEST_SKIP() << "exiftool or tiffdump is not installed";
    TIOParamsVals p;
    FillExif(p);
    const TWritten w = Encode(nullptr, p);
    ASSERT_EQ(w.result, 1);
    const auto file = Save("exif.tif", w.bytes);
    const auto dirs = DumpTags(file);
    // The EXIF directory is reached through tag 34665 and is not linked as a page, so tiffdump
    // lists a single directory.
    ASSERT_EQ(dirs.size(), 1u);
    for (int imageTag : {256, 257, 273, 277, 279, 297})
        EXPECT_EQ(dirs[0].count(imageTag), 0u) << imageTag;
    EXPECT_EQ(TagValue(dirs[0], 274), 6);
    ASSERT_TRUE(dirs[0].count(34665));

    // exiftool sees the block as a JPEG APP1 payload would carry it.
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1};
    // The APP1 length counts its own 2 bytes, the 6 bytes of "Exif\0\0" and the TIFF block, hence
    // the 8. It is stored high byte first in 16 bits, so the whole has to stay below 65536.
    const size_t length = w.bytes.size() + 8;
    jpeg.push_back(static_cast<uint8_t>(length >> 8));
    jpeg.push_back(static_cast<uint8_t>(length));
    for (char ch : std::string("Exif\0\0", 6))
        jpeg.push_back(static_cast<uint8_t>(ch));
    jpeg.insert(jpeg.end(), w.bytes.begin(), w.bytes.end());
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    auto tags = ExifTool(Save("exif.jpg", jpeg));
    EXPECT_EQ(tags["Make"], "Maker");
    EXPECT_EQ(tags["Model"], "Model X");
    EXPECT_EQ(tags["Orientation"], "6");
    EXPECT_EQ(tags["XResolution"], "240");
    EXPECT_EQ(tags["ExposureTime"], "0.004");
    EXPECT_EQ(tags["FNumber"], "2.8");
    EXPECT_EQ(tags["ExposureCompensation"], "-0.7");
    EXPECT_EQ(tags["ISO"], "400");
    EXPECT_EQ(tags["ExifVersion"], "0220");
    EXPECT_EQ(tags["DateTimeOriginal"], "2020:01:02 03:04:05");
    // The same title in UTF-8, where U+00EF becomes the bytes C3 AF.
    EXPECT_EQ(tags["XPTitle"], "T\xc3\xaftle");
    EXPECT_EQ(tags["ExifImageWidth"], "640");
    EXPECT_NE(tags["UserComment"].find("hello"), std::string::npos);
}

TEST_F(TiffWriterTest, MakerNoteOffsetsFollowItsNewPlace)
{
    // A maker note directory with one out-of-line ASCII value at its own offset 18.
    std::vector<uint8_t> note = {1, 0, 0x01, 0x00, 2, 0, 8, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0,
                                 'a', 'b', 'c', 'd', 'e', 'f', 'g', 0};
    TIOParamsVals p;
    p.EXIF_HASEXIF = true;
    p.ExifMakerNoteTags = std::make_unique<TIETagsHandler>();
    // The note is laid out as a count (2 bytes), one 12-byte entry and a next-directory link (4
    // bytes), which is why its text starts at offset 18.
    p.ExifMakerNoteTags->Data().Write(note.data(), static_cast<int64_t>(note.size()));
    const TWritten w = Encode(nullptr, p);
    const std::string all(w.bytes.begin(), w.bytes.end());
    // Searches for the first 6 bytes only: count, tag and type. The offset further on is expected
    // to change, so the whole note would not be found.
    const size_t at = all.find(std::string(reinterpret_cast<const char*>(note.data()), 6));
    ASSERT_NE(at, std::string::npos);
    uint32_t moved;
    // The offset field lies 2 bytes of count plus 8 bytes into the entry, so at 10. It must now be
    // a position in the whole output: the note's new start plus the old 18.
    std::memcpy(&moved, &w.bytes[at + 10], 4);
    EXPECT_EQ(moved, at + 18);
    EXPECT_EQ(all.substr(moved, 7), "abcdefg");
}

// ---------------------------------------------------------------------------------------------
// The I/O component's saves

TEST_F(TiffWriterTest, FileSaveAppliesExifDefaultsAndStreamSaveItsHeader)
{
    REQUIRE_TOOLS();
    TVaruzIrIO io;
    io.IEBitmap()->Assign(MakeRGB(9, 7, Busy).get());
    TIOParamsVals& p = io.Params();
    p.DPIX = 300;
    // An empty EXIF resolution next to a DPI of 300. After the save the EXIF field holds 72, and
    // the resolution tag in the file follows it instead of the 300.
    p.EXIF_XRESOLUTION = 0;
    p.EXIF_HASEXIF = true;
    // One character too long: the version is expected to be cut to four, "0210".
    p.EXIF_EXIFVERSION = "02100";
    const auto file = dir / "saved.tif";
    io.SaveToFileByExtension(file);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(p.EXIF_XRESOLUTION, 72);
    EXPECT_EQ(p.EXIF_EXIFVERSION, "0210");
    EXPECT_EQ(p.EXIF_ORIENTATION, 1);
    EXPECT_EQ(p.EXIF_EXIFIMAGEWIDTH, 9);
    EXPECT_EQ(TagValue(DumpTags(file).at(0), 282), 72);
    ExpectSamePixels(ImDecode(file), *io.IEBitmap(), 0);

    TMemoryStream s;
    // Two bytes in front, so the header is expected at position 2 and not at the start of the
    // stream.
    s.Write("ab", 2);
    io.StreamHeaders = true;
    io.SaveToStreamFormat(s, ioTIFF);
    EXPECT_FALSE(io.Aborting);
    const auto* m = static_cast<const uint8_t*>(s.Memory());
    EXPECT_EQ(std::memcmp(m + 2, "TIFF", 4), 0);
    uint32_t length;
    std::memcpy(&length, m + 10, 4);
    // The header starts at 2 with "TIFF", has the length at 10 and ends at 14. The length covers
    // just the TIFF data that follows, hence the size minus 14.
    EXPECT_EQ(length, static_cast<uint32_t>(s.Size() - 14));
    EXPECT_EQ(std::memcmp(m + 14, "II*\0", 4), 0);
}

// Files of the public suite, read by our reader and saved again with the parameters the read
// left: what other readers see of the new file is what we loaded, and so is what we read back.
TEST_F(TiffWriterTest, CorpusFilesSurviveLoadAndSave)
{
    REQUIRE_TOOLS();
    const auto corpus = plindertest::CorpusDir() / "libtiffpic";
    if (!std::filesystem::exists(corpus))
        GTEST_SKIP() << "the corpus is not there";
    for (const char* name : {"fax2d.tif", "jello.tif", "jim___cg.tif", "cramps.tif", "strike.tif", "oxford.tif", "pc260001.tif"}) {
        SCOPED_TRACE(name);
        TVaruzIrIO io;
        io.LoadFromFile(corpus / name);
        ASSERT_FALSE(io.Aborting);
        // Compared at 24 bits whatever format the reader chose. The conversion is done on a copy,
        // so the save below still works from the bitmap as it was loaded.
        TIEBitmap loaded;
        loaded.Assign(io.IEBitmap());
        loaded.SetPixelFormat(ie24BGR);
        const auto file = dir / (std::string("again-") + name);
        io.SaveToFileTIFF(file);
        ASSERT_FALSE(io.Aborting);
        ExpectSamePixels(ImDecode(file), loaded, 0, loaded.HasAlphaChannel());

        // A new component, so that no parameters or pixels from the first load can hide an error
        // in the second.
        TVaruzIrIO back;
        back.LoadFromFile(file);
        ASSERT_FALSE(back.Aborting);
        back.IEBitmap()->SetPixelFormat(ie24BGR);
        ExpectSamePixels(ImDecode(file), *back.IEBitmap(), 0);
    }
}

TEST_F(TiffWriterTest, OurReaderFindsInsertedPagesAndStreamHeaders)
{
    const TRGB colours[3] = {{10, 20, 30}, {200, 100, 50}, {0, 255, 0}};
    const auto file = dir / "three.tif";
    TVaruzIrIO io;
    for (int i = 0; i < 3; ++i) {
        // Widths 6, 7 and 8 identify the pages as well as their colours do.
        io.IEBitmap()->Assign(MakeRGB(6 + i, 4, [&](int, int) { return colours[i]; }).get());
        io.Params().TIFF_COMPRESSION = static_cast<uint8_t>(i == 0 ? 5 : 8);
        if (i == 0) {
            io.SaveToFileTIFF(file);
        } else {
            io.Params().TIFF_IMAGEINDEX = 1;  // before the page added first
            EXPECT_EQ(io.InsertToFileTIFF(file), i + 1);
        }
        ASSERT_FALSE(io.Aborting);
    }
    // Pages: 0 the first saved, 1 the last inserted, 2 the second.
    const int order[3] = {0, 2, 1};
    for (int page = 0; page < 3; ++page) {
        TVaruzIrIO back;
        back.Params().TIFF_IMAGEINDEX = page;
        // Returns the number of pages in the file, not the index of the page loaded.
        EXPECT_EQ(back.LoadFromFileTIFF(file), 3);
        ASSERT_FALSE(back.Aborting);
        EXPECT_EQ(back.IEBitmap()->Width(), 6 + order[page]);
        EXPECT_EQ(*back.IEBitmap()->PixelRGBAddress(1, 1), colours[order[page]]);
    }

    TMemoryStream s;
    s.Write("lead", 4);
    io.StreamHeaders = true;
    // The component still holds the last picture of the loop, 8 pixels wide and in colours[2],
    // which is what the checks below expect.
    io.SaveToStreamTIFF(s);
    ASSERT_FALSE(io.Aborting);
    // Reading must start at the header, just behind the four bytes of "lead". The reading
    // component needs StreamHeaders set as well, to match how the data was written.
    s.SetPosition(4);
    TVaruzIrIO back;
    back.StreamHeaders = true;
    back.LoadFromStreamTIFF(s);
    ASSERT_FALSE(back.Aborting);
    EXPECT_EQ(back.IEBitmap()->Width(), 8);
    EXPECT_EQ(*back.IEBitmap()->PixelRGBAddress(2, 3), colours[2]);
}

TEST_F(TiffWriterTest, AFailedFileSaveKeepsTheOldFile)
{
    const auto file = dir / "keep.tif";
    WriteFile(file, {1, 2, 3});
    TVaruzIrIO io;
    // An empty bitmap makes the save fail. The old content must then still be there, and the count
    // of 1 shows that no temporary file remains.
    io.IEBitmap()->Allocate(0, 0, ie24BGR);
    io.SaveToFileTIFF(file);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(ReadFile(file), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(dir.Count(), 1u);
}

}  // namespace

#undef REQUIRE_TOOLS

}  // namespace tiff_writer_test
