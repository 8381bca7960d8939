// The PCX and DCX codecs against the independent tools: files that ImageMagick and netpbm make,
// decoded by them and by us; our files read back by them; the public suites; header faults, run
// details, the DCX page table and page inserts.
#include "codecs/DcxCodec.h"
#include "codecs/PcxCodec.h"
#include "codecs/PnmCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "netpbm_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace pcx_test {

using namespace netpbmtest;

namespace {

std::unique_ptr<TDecoded> Decode(const Bytes& bytes, bool paramsOnly = false)
{
    return DecodeWith(
        [&](TStream& s, TDecoded& d, TIEIOProgress& p) {
            DecodePcxFromStream(s, &d.bitmap, d.params, s.Size(), p, paramsOnly);
        },
        bytes);
}

std::unique_ptr<TDecoded> DecodeDcx(const Bytes& bytes, int32_t page)
{
    return DecodeWith(
        [&](TStream& s, TDecoded& d, TIEIOProgress& p) { ReadDcxStream(s, &d.bitmap, d.params, p, false); }, bytes,
        [&](TIOParamsVals& p) { p.DCX_IMAGEINDEX = page; });
}

Bytes Encode(TIEBitmap& b, int bits, int samples, bool runLength, bool* failed = nullptr)
{
    TIOParamsVals params;
    params.BITSPERSAMPLE = bits;
    params.SAMPLESPERPIXEL = samples;
    params.PCX_COMPRESSION = runLength ? 1 : 0;
    params.DPIX = 150;
    params.DPIY = 75;
    return EncodeWith([&](TStream& s, TIEIOProgress& p) { EncodePcxToStream(s, &b, params, p); }, failed);
}

uint8_t Same(uint32_t v, uint32_t) { return uint8_t(v); }

TRGB8 Pcxtoppm(const std::filesystem::path& file)
{
    return ToRGB8(NetpbmDecode("/usr/bin/pcxtoppm " + Quote(file)), Same);
}

TRGB8 Im(const std::filesystem::path& file) { return FromRGBA(plindertest::ImDecode(file)); }

// A picture decoded from PNM bytes (24-bit).
std::unique_ptr<TDecoded> Picture(const Bytes& ppm)
{
    return DecodeWith([](TStream& s, TDecoded& d, TIEIOProgress& p) { ReadPnmStream(s, &d.bitmap, d.params, false, p); },
                      ppm);
}

// A 128-byte header; data follows.
Bytes Header(int bpp, int planes, int w, int h, int bytesPerLine, int encoding = 1)
{
    Bytes b(128, 0);
    b[0] = 10, b[1] = 5, b[2] = uint8_t(encoding), b[3] = uint8_t(bpp);
    b[8] = uint8_t(w - 1), b[9] = uint8_t((w - 1) >> 8), b[10] = uint8_t(h - 1), b[11] = uint8_t((h - 1) >> 8);
    b[12] = 72, b[14] = 72;
    b[65] = uint8_t(planes);
    b[66] = uint8_t(bytesPerLine), b[67] = uint8_t(bytesPerLine >> 8);
    return b;
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The fixtures the independent tools make from 37 x 23 pictures, by name; made once.
const std::map<std::string, Bytes>& ToolFiles()
{
    static const plindertest::TTempDir dir("pcxtools");
    static const std::map<std::string, Bytes> files = [] {
        std::map<std::string, Bytes> made;
        if (!plindertest::HaveConvert() || !HaveTool("ppmtopcx") || !HaveTool("pamtogif"))
            return made;
        WriteFile(dir / "src.ppm", TestPpm(37, 23));
        WriteFile(dir / "few16.ppm", FewColourPpm(37, 23, 16));
        WriteFile(dir / "few180.ppm", FewColourPpm(37, 23, 180));
        const std::string cd = "cd " + Quote(dir.Path()) + " && ";
        // ImageMagick writes a palette file for a picture it read with a palette.
        const std::pair<const char*, const char*> commands[] = {
            {"im-rgb.pcx", "/usr/bin/convert src.ppm im-rgb.pcx"},
            {"im-palette.pcx", "pamtogif few180.ppm | /usr/bin/convert gif:- im-palette.pcx"},
            {"im-gray.pcx", "/usr/bin/convert src.ppm -type grayscale im-gray.pcx"},
            {"nb-24bit.pcx", "ppmtopcx -24bit src.ppm > nb-24bit.pcx"},
            {"nb-8bit.pcx", "ppmtopcx -8bit few180.ppm > nb-8bit.pcx"},
            {"nb-packed16.pcx", "ppmtopcx -packed few16.ppm > nb-packed16.pcx"},
            {"nb-planes4.pcx", "ppmtopcx -planes 4 few16.ppm > nb-planes4.pcx"},
            {"nb-bilevel.pcx", "ppmtopgm src.ppm | pgmtopbm -threshold | ppmtopcx > nb-bilevel.pcx"},
        };
        for (const auto& [name, command] : commands) {
            Sh(cd + command);
            made[name] = ReadFile(dir / name);
        }
        return made;
    }();
    return files;
}

TRGB8 ImFile(const std::string& name, const Bytes& bytes)
{
    plindertest::TTempDir dir("pcxim");
    WriteFile(dir / name, bytes);
    return name.rfind("im-", 0) == 0 ? Im(dir / name) : Pcxtoppm(dir / name);
}

}  // namespace

// Each tool's file against that tool's own decode: ImageMagick's files against ImageMagick,
// netpbm's against pcxtoppm.
TEST(PcxTools, FilesOfEveryLayoutMatchTheirMakersDecode)
{
    const auto& files = ToolFiles();
    if (files.empty())
        GTEST_SKIP() << "needs ImageMagick and netpbm";
    const std::map<std::string, std::pair<int, int>> layout = {
        {"im-rgb.pcx", {8, 3}},      {"im-palette.pcx", {8, 1}},  {"im-gray.pcx", {8, 3}},
        {"nb-24bit.pcx", {8, 3}},    {"nb-8bit.pcx", {8, 1}},     {"nb-packed16.pcx", {4, 1}},
        {"nb-planes4.pcx", {4, 1}},  {"nb-bilevel.pcx", {1, 1}},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        auto d = Decode(bytes);
        ASSERT_FALSE(d->aborted);
        EXPECT_EQ(d->params.BITSPERSAMPLE, layout.at(name).first);
        EXPECT_EQ(d->params.SAMPLESPERPIXEL, layout.at(name).second);
        EXPECT_EQ(d->bitmap.PixelFormat(), name == "nb-bilevel.pcx" ? ie1bit : ie24BGR);
        EXPECT_EQ(FirstDifference(ToRGB8(d->bitmap), ImFile(name, bytes)), "");
    }
}

// The suites' PCX files against pcxtoppm, where it reads them and we have a decoding of the
// layout; the others must fail cleanly.
TEST(PcxCorpus, MatchesPcxtoppmOrFailsCleanly)
{
    const auto corpus = plindertest::CorpusDir();
    if (!std::filesystem::exists(corpus) || !HaveTool("pcxtoppm"))
        GTEST_SKIP() << "needs the corpus and netpbm";
    int compared = 0;
    for (const char* sub : {"zigimg-test-suite/pcx", "metadata-extractor-images/pcx", "pillow", "exiftool-t-images"}) {
        for (const auto& e : std::filesystem::directory_iterator(corpus / sub)) {
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (ext != ".pcx")
                continue;
            SCOPED_TRACE(e.path().string());
            const Bytes bytes = ReadFile(e.path());
            auto d = Decode(bytes);
            const int bpp = bytes[3], planes = bytes[65];
            const int width = (bytes[8] | bytes[9] << 8) - (bytes[4] | bytes[5] << 8) + 1;
            const int perLine = bytes[66] | bytes[67] << 8;
            const bool layoutKnown = (planes == 1 && (bpp == 1 || bpp == 4 || bpp == 8)) ||
                (planes == 3 && bpp == 8) || (planes == 4 && bpp == 1);
            if (bytes[0] != 10 || bytes[2] > 1 || !layoutKnown || perLine < (width * bpp + 7) / 8) {
                EXPECT_TRUE(d->aborted);
                continue;
            }
            ASSERT_FALSE(d->aborted);
            int status = 0;
            const TSamples ref = ParsePlain(
                plindertest::Run("/usr/bin/pcxtoppm " + Quote(e.path()) + " 2>/dev/null | /usr/bin/pnmtoplainpnm", &status));
            ASSERT_NE(ref.kind, 0);
            TRGB8 expected = ToRGB8(ref, Same);
            // A 1-bit picture is shown black and white whatever its header palette says: pixels of
            // palette colour 1 white, the others black.
            if (bpp == 1 && planes == 1) {
                ASSERT_NE(Bytes(bytes.begin() + 16, bytes.begin() + 19), Bytes(bytes.begin() + 19, bytes.begin() + 22));
                for (size_t i = 0; i < expected.rgb.size(); i += 3) {
                    const bool one = std::equal(expected.rgb.begin() + i, expected.rgb.begin() + i + 3, bytes.begin() + 19);
                    std::fill_n(expected.rgb.begin() + i, 3, one ? 255 : 0);
                }
            }
            EXPECT_EQ(FirstDifference(ToRGB8(d->bitmap), expected), "");
            ++compared;
        }
    }
    EXPECT_GE(compared, 8);
}

TEST(PcxRead, HeaderFaultsAndUndecodableLayoutsFail)
{
    struct Bad {
        const char* what;
        Bytes bytes;
    };
    Bytes notPcx = Header(8, 3, 2, 2, 2);
    notPcx[0] = 11;
    Bytes inverted = Header(8, 3, 2, 2, 2);
    inverted[4] = 5;  // XMin above XMax
    const Bad cases[] = {
        {"manufacturer", Cat(notPcx, Bytes(12, 1))},
        {"more than 8 bits", Cat(Header(9, 1, 2, 2, 2), Bytes(4, 1))},
        {"unknown encoding", Cat(Header(8, 1, 2, 2, 2, 2), Bytes(4, 1))},
        {"no width", Cat(inverted, Bytes(12, 1))},
        {"lines shorter than their pixels", Cat(Header(8, 3, 9, 2, 4), Bytes(64, 1))},
        {"two bits", Cat(Header(2, 1, 8, 2, 2), Bytes(4, 1))},
        {"two planes", Cat(Header(8, 2, 2, 2, 2), Bytes(8, 1))},
        {"a header alone", Header(8, 3, 2, 2, 2)},
        // 131 bytes claiming 60000 x 60000 in three planes: refused before anything is allocated.
        {"a huge claim", Cat(Header(8, 3, 60000, 60000, 60000), Bytes{0xFF, 0x00, 0xFF})},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.what);
        auto d = Decode(b.bytes);
        EXPECT_TRUE(d->aborted);
        EXPECT_TRUE(d->bitmap.IsEmpty());
    }
}

TEST(PcxRead, PalettesResolutionAndRuns)
{
    // 256 colours whose 0x0C marker is missing: the last 768 bytes are still the palette.
    Bytes pal(768, 0);
    pal[3 * 7] = 200, pal[3 * 7 + 1] = 100, pal[3 * 7 + 2] = 50;
    Bytes file = Cat(Cat(Header(8, 1, 2, 1, 2), Bytes{0xC2, 7}), pal);
    file[12] = 200, file[14] = 0;  // HDpi 200 and VDpi 0: both take the default
    auto d = Decode(file);
    ASSERT_FALSE(d->aborted);
    EXPECT_EQ(ToRGB8(d->bitmap).rgb, (std::vector<uint8_t>{200, 100, 50, 200, 100, 50}));
    EXPECT_EQ(d->params.DPIX, 300);
    EXPECT_EQ(d->params.DPIY, 300);
    EXPECT_EQ(d->params.COLORMAPCOUNT, 256);

    // Four 1-bit planes: a 16-colour index per pixel, loaded as 24-bit with the header palette.
    Bytes four = Header(1, 4, 3, 1, 2);
    for (int i = 0; i < 16; ++i)
        four[16 + 3 * i] = uint8_t(i * 16), four[17 + 3 * i] = uint8_t(i), four[18 + 3 * i] = uint8_t(255 - i);
    // Pixel 0 sets planes 0 and 2 (index 5), pixel 1 plane 3 (index 8), pixel 2 none.
    four = Cat(four, Bytes{0x80, 0, 0, 0, 0x80, 0, 0x40, 0});
    auto f = Decode(four);
    ASSERT_FALSE(f->aborted);
    EXPECT_EQ(f->bitmap.PixelFormat(), ie24BGR);
    EXPECT_EQ(f->params.BITSPERSAMPLE, 4);
    EXPECT_EQ(f->params.SAMPLESPERPIXEL, 1);
    EXPECT_EQ(f->params.COLORMAPCOUNT, 16);
    EXPECT_EQ(ToRGB8(f->bitmap).rgb, (std::vector<uint8_t>{80, 5, 250, 128, 8, 247, 0, 0, 255}));

    // A run that crosses from one plane line into the next decodes as two separate runs would.
    const Bytes crossing = Cat(Header(8, 3, 2, 1, 2), Bytes{0xC3, 9, 0xC3, 4});
    const Bytes separate = Cat(Header(8, 3, 2, 1, 2), Bytes{0xC2, 9, 9, 0xC2, 4, 4});
    auto a = Decode(crossing), b = Decode(separate);
    EXPECT_EQ(ToRGB8(a->bitmap).rgb, (std::vector<uint8_t>{9, 9, 4, 9, 4, 4}));
    EXPECT_EQ(ToRGB8(a->bitmap), ToRGB8(b->bitmap));

    // Data that ends early keeps the rows it holds, and that is no failure.
    auto cut = Decode(Cat(Header(8, 3, 1, 3, 2), Bytes{0xC6, 50, 0xC2, 60}));
    ASSERT_FALSE(cut->aborted);
    EXPECT_EQ(ToRGB8(cut->bitmap).rgb, (std::vector<uint8_t>{50, 50, 50, 60, 0, 0, 0, 0, 0}));
}

// Our files of every layout, stored and run-length coded, read back by pcxtoppm and ImageMagick.
TEST(PcxWrite, ToolsReadWhatWeWrite)
{
    if (!plindertest::HaveConvert() || !HaveTool("pcxtoppm"))
        GTEST_SKIP() << "needs ImageMagick and netpbm";
    plindertest::TTempDir dir("pcxw");
    // Sources with as many colours as each layout holds, so that every colour survives.
    struct Kind {
        const char* name;
        int colours;
        int bits, samples;
    };
    for (const Kind& k : {Kind{"24-bit", 0, 8, 3}, Kind{"8-bit", 200, 8, 1}, Kind{"4-bit", 16, 4, 1},
                          Kind{"1-bit", 2, 1, 1}}) {
        auto src = Picture(k.colours ? FewColourPpm(37, 23, k.colours) : TestPpm(37, 23));
        ASSERT_FALSE(src->aborted);
        const TRGB8 picture = ToRGB8(src->bitmap);
        for (bool runLength : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (runLength ? " run-length" : " stored"));
            bool failed = true;
            const Bytes out = Encode(src->bitmap, k.bits, k.samples, runLength, &failed);
            ASSERT_FALSE(failed);
            EXPECT_EQ(out[2], runLength ? 1 : 0);
            EXPECT_EQ(out[66] % 2, 0);  // BytesPerLine is even
            EXPECT_EQ(out[12] | out[13] << 8, 150);
            EXPECT_EQ(out[14] | out[15] << 8, 75);
            WriteFile(dir / "ours.pcx", out);
            // pcxtoppm reads run-length data only; ImageMagick reads both.
            if (runLength) {
                EXPECT_EQ(FirstDifference(Pcxtoppm(dir / "ours.pcx"), picture), "");
            }
            auto back = Decode(out);
            ASSERT_FALSE(back->aborted);
            // ImageMagick shows a 1-bit file black and white with the bits the other way round (so it
            // does netpbm's own files): the negative of our black and white reading.
            TRGB8 bits = ToRGB8(back->bitmap);
            for (auto& v : bits.rgb)
                v = uint8_t(255 - v);
            EXPECT_EQ(FirstDifference(Im(dir / "ours.pcx"), k.bits == 1 ? bits : picture), "");
            if (k.bits != 1) {
                EXPECT_EQ(FirstDifference(ToRGB8(back->bitmap), picture), "");
            }
        }
    }
}

TEST(PcxWrite, LineLayoutAndRunCoding)
{
    // Five pixels at 4 bits: 3 bytes of nibbles, the last low nibble 0, BytesPerLine 4; the stored
    // line is padded with 0, and so is the run-length one (its fourth byte).
    // (Colours, not grays: a gray picture takes the quantizer's gray ramp.)
    TIEBitmap b(5, 1, ie24BGR);
    const bool second[5] = {false, true, false, true, true};
    for (int x = 0; x < 5; ++x)
        *b.PixelRGBAddress(x, 0) = second[x] ? TRGB{200, 10, 0} : TRGB{0, 10, 200};
    const Bytes stored = Encode(b, 4, 1, false);
    ASSERT_EQ(stored.size(), 128u + 4);
    EXPECT_EQ(stored[66], 4);
    const uint8_t dark = stored[128] >> 4, light = stored[128] & 15;
    EXPECT_NE(dark, light);
    EXPECT_EQ(Bytes(stored.begin() + 128, stored.end()),
              (Bytes{uint8_t(dark << 4 | light), uint8_t(dark << 4 | light), uint8_t(light << 4), 0}));
    const Bytes coded = Encode(b, 4, 1, true);
    auto back = Decode(coded);
    EXPECT_EQ(ToRGB8(back->bitmap), ToRGB8(b));

    // Runs of up to 63 equal bytes, a single byte of 0xC0 or more behind 0xC1, others as they are.
    TIEBitmap g(70, 1, ie24BGR);
    for (int x = 0; x < 70; ++x)
        *g.PixelRGBAddress(x, 0) = x < 66 ? TRGB{0, 0, 0} : x < 67 ? TRGB{0xC5, 0xC5, 0xC5} : TRGB{7, 7, 7};
    const Bytes runs = Encode(g, 8, 3, true);
    const Bytes red(runs.begin() + 128, runs.begin() + 128 + 7);
    EXPECT_EQ(red, (Bytes{0xFF, 0, 0xC3, 0, 0xC1, 0xC5, 0xC3}));
}

TEST(PcxWrite, TransparencyIsWrittenOverWhiteAndTheCallersImageKept)
{
    TIEBitmap b(2, 1, ie24BGR);
    *b.PixelRGBAddress(0, 0) = TRGB{0, 0, 0};
    *b.PixelRGBAddress(1, 0) = TRGB{0, 0, 0};
    b.SetAlpha(0, 0, 0);
    b.SetAlpha(1, 0, 255);
    const Bytes out = Encode(b, 8, 3, false);
    auto back = Decode(out);
    EXPECT_EQ(ToRGB8(back->bitmap).rgb, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
    EXPECT_TRUE(b.HasAlphaChannel());
    EXPECT_EQ(b.GetAlpha(0, 0), 0);
    EXPECT_EQ(b.PixelRGBAddress(0, 0)->r, 0);
}

TEST(PcxRead, TruncationAndBitFlipSweep)
{
    const auto& files = ToolFiles();
    if (files.empty())
        GTEST_SKIP() << "needs ImageMagick and netpbm";
    const TReader read = [](TStream& s, TDecoded& d, TIEIOProgress& p) {
        DecodePcxFromStream(s, &d.bitmap, d.params, s.Size(), p, false);
    };
    uint32_t seed = 7;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        TruncateAndFlip(read, bytes, seed++);
    }
}

// ---------------------------------------------------------------------------------------------
// DCX

namespace {

// A DCX of the given pages (each a PCX file), with its table ended by a zero entry.
Bytes MakeDcx(const std::vector<Bytes>& pages)
{
    Bytes b{0xB1, 0x68, 0xDE, 0x3A};
    uint32_t at = 4 + 4 * uint32_t(pages.size() + 1);
    for (const Bytes& p : pages) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(at >> (8 * i)));
        at += uint32_t(p.size());
    }
    b.insert(b.end(), 4, 0);
    for (const Bytes& p : pages)
        b = Cat(b, p);
    return b;
}

// A one-row 24-bit page of a single grey level.
Bytes Page(uint8_t level, int w = 3)
{
    TIEBitmap b(w, 1, ie24BGR);
    for (int x = 0; x < w; ++x)
        *b.PixelRGBAddress(x, 0) = TRGB{level, level, level};
    return Encode(b, 8, 3, true);
}

uint8_t Level(const Bytes& dcx, int32_t page)
{
    auto d = DecodeDcx(dcx, page);
    EXPECT_FALSE(d->aborted);
    return d->bitmap.IsEmpty() ? 0 : ToRGB8(d->bitmap).rgb[0];
}

Bytes Insert(const Bytes& dcx, uint8_t level, int32_t at, bool* failed = nullptr)
{
    TMemoryStream s;
    if (!dcx.empty())
        s.WriteBuffer(dcx.data(), int64_t(dcx.size()));
    TIEBitmap b(3, 1, ie24BGR);
    for (int x = 0; x < 3; ++x)
        *b.PixelRGBAddress(x, 0) = TRGB{level, level, level};
    TIOParamsVals params;
    params.DCX_IMAGEINDEX = at;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    InsertDcxPage(s, &b, params, progress);
    if (failed != nullptr)
        *failed = aborted;
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return Bytes(p, p + s.Size());
}

int32_t Pages(const Bytes& dcx)
{
    TCustomMemoryStream s(dcx.data(), int64_t(dcx.size()));
    return GetDcxPageCount(s);
}

}  // namespace

TEST(DcxTools, ImageMagicksPagesMatchItsDecode)
{
    if (!plindertest::HaveConvert() || !HaveTool("pamtogif"))
        GTEST_SKIP() << "needs ImageMagick";
    plindertest::TTempDir dir("dcx");
    WriteFile(dir / "src.ppm", TestPpm(37, 23));
    WriteFile(dir / "few.ppm", FewColourPpm(37, 23, 60));
    Sh("cd " + Quote(dir.Path()) +
       " && pamtogif few.ppm > a.gif && /usr/bin/convert src.ppm -flip b.ppm &&"
       " /usr/bin/convert src.ppm a.gif b.ppm three.dcx");
    const Bytes dcx = ReadFile(dir / "three.dcx");
    ASSERT_EQ(Pages(dcx), 3);
    for (int32_t page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        auto d = DecodeDcx(dcx, page);
        ASSERT_FALSE(d->aborted);
        EXPECT_EQ(d->params.DCX_IMAGEINDEX, page);
        EXPECT_EQ(FirstDifference(ToRGB8(d->bitmap), Im(dir / ("three.dcx[" + std::to_string(page) + "]"))), "");
    }
    // A page past the last is the last, and every image index of the record says so.
    auto last = DecodeDcx(dcx, 9);
    EXPECT_EQ(last->params.DCX_IMAGEINDEX, 2);
    EXPECT_EQ(last->params.TIFF_IMAGEINDEX, 2);
    EXPECT_EQ(ToRGB8(last->bitmap), ToRGB8(DecodeDcx(dcx, 2)->bitmap));

    // Our inserts, read back page by page by ImageMagick.
    Bytes ours = Insert(Insert({}, 40, 0), 90, 1);
    WriteFile(dir / "ours.dcx", ours);
    for (int32_t page = 0; page < 2; ++page)
        EXPECT_EQ(FirstDifference(Im(dir / ("ours.dcx[" + std::to_string(page) + "]")), ToRGB8(DecodeDcx(ours, page)->bitmap)),
                  "");
}

TEST(DcxTest, PageTableChecks)
{
    const Bytes two = MakeDcx({Page(10), Page(20)});
    auto test = [](Bytes b) {
        TCustomMemoryStream s(b.data(), int64_t(b.size()));
        const bool ok = TestDcxStream(s);
        EXPECT_EQ(s.Position(), 0);
        return ok;
    };
    EXPECT_TRUE(test(two));
    EXPECT_EQ(Pages(two), 2);
    // An offset equal to the stream size lies outside it.
    Bytes outside = two;
    const uint32_t size = uint32_t(two.size());
    std::memcpy(&outside[8], &size, 4);
    EXPECT_FALSE(test(outside));
    // An empty table passes the test, but there is no page to read.
    const Bytes empty = MakeDcx({});
    EXPECT_TRUE(test(empty));
    EXPECT_EQ(Pages(empty), 0);
    EXPECT_TRUE(DecodeDcx(empty, 0)->aborted);
    Bytes wrongMagic = two;
    wrongMagic[0] = 0;
    EXPECT_FALSE(test(wrongMagic));
    EXPECT_TRUE(DecodeDcx(wrongMagic, 0)->aborted);
}

TEST(DcxTest, InsertingPages)
{
    const Bytes two = MakeDcx({Page(10), Page(20)});
    const Bytes first = Insert(two, 99, 0);
    ASSERT_EQ(Pages(first), 3);
    EXPECT_EQ(Level(first, 0), 99);
    EXPECT_EQ(Level(first, 1), 10);
    EXPECT_EQ(Level(first, 2), 20);
    const Bytes appended = Insert(two, 99, 2);
    ASSERT_EQ(Pages(appended), 3);
    EXPECT_EQ(Level(appended, 2), 99);
    // An index outside the pages inserts nothing; the old pages are written again.
    for (int32_t at : {-1, 3}) {
        const Bytes same = Insert(two, 99, at);
        ASSERT_EQ(Pages(same), 2);
        EXPECT_EQ(Level(same, 0), 10);
        EXPECT_EQ(Level(same, 1), 20);
    }
    // A stream that is not a DCX is left as it was.
    const Bytes junk{1, 2, 3, 4, 5};
    bool failed = false;
    EXPECT_EQ(Insert(junk, 99, 0, &failed), junk);
    EXPECT_TRUE(failed);
}

TEST(DcxRead, TruncationAndBitFlipSweep)
{
    const TReader read = [](TStream& s, TDecoded& d, TIEIOProgress& p) {
        d.params.DCX_IMAGEINDEX = 1;
        ReadDcxStream(s, &d.bitmap, d.params, p, false);
    };
    TruncateAndFlip(read, MakeDcx({Page(10, 40), Page(20, 33), Page(30, 7)}), 99);
}

}  // namespace pcx_test
