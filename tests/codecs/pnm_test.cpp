// The PNM reader and writer against netpbm: files of every kind, depth and maxval made by netpbm's
// own tools and decoded by them, our files read back by them, header faults, cut-short rasters,
// and the content tests of PNM and of the metafiles.
#include "codecs/PnmCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEDetect.h"
#include "netpbm_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace pnm_test {

using namespace netpbmtest;

namespace {

std::unique_ptr<TDecoded> Decode(const Bytes& bytes, bool native = false, bool paramsOnly = false)
{
    return DecodeWith(
        [&](TStream& s, TDecoded& d, TIEIOProgress& p) { ReadPnmStream(s, &d.bitmap, d.params, paramsOnly, p); },
        bytes, [&](TIOParamsVals& p) { p.NativePixelFormat = native; });
}

std::unique_ptr<TDecoded> Decode(const std::string& text) { return Decode(Bytes(text.begin(), text.end())); }

// Our rule for samples: Trunc(v / maxval * 255), a 16-bit sample of maxval 65535 its high byte.
uint8_t To8(uint32_t v, uint32_t maxval) { return uint8_t(maxval == 65535 ? v >> 8 : uint64_t(v) * 255 / maxval); }

// The netpbm-made inputs: a command (reading src.ppm in the folder) and the record it leaves.
struct TCase {
    const char* name;
    const char* command;
    int bits;
    int samples;
};

const TCase kCases[] = {
    {"P6 255", "pamtopnm < src.ppm", 8, 3},
    {"P6 100", "pamdepth 100 src.ppm", 8, 3},
    {"P6 1023", "pamdepth 1023 src.ppm", 16, 3},
    {"P6 65535", "pamdepth 65535 src.ppm", 16, 3},
    {"P5 255", "ppmtopgm src.ppm", 8, 1},
    {"P5 1", "ppmtopgm src.ppm | pamdepth 1", 8, 1},
    {"P5 100", "ppmtopgm src.ppm | pamdepth 100", 8, 1},
    {"P5 4095", "ppmtopgm src.ppm | pamdepth 4095", 8, 1},
    {"P5 65535", "ppmtopgm src.ppm | pamdepth 65535", 8, 1},
    {"P4", "ppmtopgm src.ppm | pgmtopbm -threshold", 1, 1},
    {"P1", "ppmtopgm src.ppm | pgmtopbm -threshold | pnmtoplainpnm", 1, 1},
    {"P2 255", "ppmtopgm src.ppm | pnmtoplainpnm", 8, 1},
    {"P2 100", "ppmtopgm src.ppm | pamdepth 100 | pnmtoplainpnm", 8, 1},
    {"P2 65535", "ppmtopgm src.ppm | pamdepth 65535 | pnmtoplainpnm", 8, 1},
    {"P3 255", "pnmtoplainpnm src.ppm", 8, 3},
    {"P3 1023", "pamdepth 1023 src.ppm | pnmtoplainpnm", 8, 3},
    {"P3 65535", "pamdepth 65535 src.ppm | pnmtoplainpnm", 8, 3},
};

// Every case's file, made once from a 37 x 23 picture; empty when netpbm is missing.
const std::vector<std::pair<const TCase*, Bytes>>& NetpbmFiles()
{
    static const std::vector<std::pair<const TCase*, Bytes>> files = [] {
        std::vector<std::pair<const TCase*, Bytes>> made;
        if (!HaveTool("pamdepth") || !HaveTool("pnmtoplainpnm"))
            return made;
        plindertest::TTempDir dir("pnmcases");
        WriteFile(dir / "src.ppm", TestPpm(37, 23));
        for (const TCase& c : kCases) {
            Sh("cd " + Quote(dir.Path()) + " && " + c.command + " > case.pnm");
            made.emplace_back(&c, ReadFile(dir / "case.pnm"));
        }
        return made;
    }();
    return files;
}

}  // namespace

TEST(PnmNetpbm, EveryKindDepthAndMaxvalMatchesNetpbmsDecode)
{
    plindertest::TTempDir dir("pnm");
    const auto& files = NetpbmFiles();
    if (files.empty())
        GTEST_SKIP() << "needs netpbm";
    for (const auto& [c, bytes] : files) {
        SCOPED_TRACE(c->name);
        WriteFile(dir / "case.pnm", bytes);
        const TSamples ref = NetpbmDecode("cat " + Quote(dir / "case.pnm"));
        ASSERT_NE(ref.kind, 0);
        auto d = Decode(bytes);
        ASSERT_FALSE(d->aborted);
        EXPECT_EQ(d->bitmap.PixelFormat(), c->bits == 1 ? ie1bit : ie24BGR);
        EXPECT_EQ(d->params.BITSPERSAMPLE, c->bits);
        EXPECT_EQ(d->params.SAMPLESPERPIXEL, c->samples);
        EXPECT_TRUE(d->params.PnmCommentList.empty());
        const TRGB8 ours = ToRGB8(d->bitmap);
        EXPECT_EQ(FirstDifference(ours, ToRGB8(ref, To8)), "");

        // 16-bit colour keeps its samples as 48-bit when asked, scaled to the full 16-bit range.
        if (c->bits == 16) {
            auto n = Decode(bytes, true);
            ASSERT_EQ(n->bitmap.PixelFormat(), ieRGB48);
            int wrong = 0;
            for (int y = 0; y < ref.h; ++y)
                for (int x = 0; x < ref.w; ++x) {
                    TRGB48 px;
                    n->bitmap.GetPixelRGB48(x, y, px);
                    const uint32_t* s = &ref.v[(size_t(y) * ref.w + x) * 3];
                    auto full = [&](uint32_t v) { return uint16_t(uint64_t(v) * 65535 / ref.maxval); };
                    wrong += px.r != full(s[0]) || px.g != full(s[1]) || px.b != full(s[2]);
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The public suites' netpbm files (those netpbm itself reads), against netpbm's decode.
TEST(PnmNetpbm, CorpusFilesMatchNetpbmsDecode)
{
    const auto corpus = plindertest::CorpusDir();
    if (!std::filesystem::exists(corpus) || !HaveTool("pnmtoplainpnm"))
        GTEST_SKIP() << "needs the corpus and netpbm";
    int compared = 0;
    for (const char* sub : {"zigimg-test-suite/netpbm", "metadata-extractor-images/netpbm", "pillow",
                            "image-rs/images/pbm/images", "libjpeg-turbo-testimages", "exiftool-t-images"}) {
        for (const auto& e : std::filesystem::directory_iterator(corpus / sub)) {
            const std::string ext = e.path().extension().string();
            if (ext != ".pbm" && ext != ".pgm" && ext != ".ppm" && ext != ".pnm")
                continue;
            SCOPED_TRACE(e.path().string());
            int status = 0;
            const TSamples ref = ParsePlain(plindertest::Run("/usr/bin/pnmtoplainpnm " + Quote(e.path()) + " 2>/dev/null", &status));
            auto d = Decode(ReadFile(e.path()));
            if (status != 0 || ref.kind == 0) {
                // What netpbm refuses we may show in part, but never as a picture of another size.
                EXPECT_TRUE(d->aborted || d->bitmap.Width() > 0);
                continue;
            }
            ASSERT_FALSE(d->aborted);
            EXPECT_EQ(FirstDifference(ToRGB8(d->bitmap), ToRGB8(ref, To8)), "");
            ++compared;
        }
    }
    EXPECT_GE(compared, 20);
}

TEST(PnmRead, CommentsGoToTheCommentList)
{
    // A gray file with a comment among the header words: black then white.
    auto d = Decode("P2\n# made by hand  \n2 1\n15\n0 15\n");
    ASSERT_FALSE(d->aborted);
    ASSERT_EQ(d->bitmap.Width(), 2);
    const TRGB8 img = ToRGB8(d->bitmap);
    EXPECT_EQ(img.rgb, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(d->params.PnmCommentList, std::vector<std::string>{"made by hand"});

    // A comment right after maxval ends the header at its line end, as netpbm reads it; a comment
    // inside a plain raster is not a sample.
    auto raw = Decode(Bytes{'P', '5', ' ', '2', ' ', '1', ' ', '2', '5', '5', '#', 'x', '\n', 10, 20});
    ASSERT_FALSE(raw->aborted);
    EXPECT_EQ(ToRGB8(raw->bitmap).rgb, (std::vector<uint8_t>{10, 10, 10, 20, 20, 20}));
    EXPECT_EQ(raw->params.PnmCommentList, std::vector<std::string>{"x"});
    auto plain = Decode("P2 2 1 255 7 # 99\n 9");
    EXPECT_EQ(ToRGB8(plain->bitmap).rgb, (std::vector<uint8_t>{7, 7, 7, 9, 9, 9}));
}

TEST(PnmRead, HeadersWithoutAUsableSizeOrMaxvalFail)
{
    struct Bad {
        const char* what;
        std::string bytes;
    };
    const Bad cases[] = {
        {"maxval 0 would divide by it", "P5 2 2 0\nabcd"},
        {"maxval above 16 bits", "P6 1 1 65536\nabcdef"},
        {"unknown magic", "P7 1 1 255\nabc"},
        {"no height", "P4 8 "},
        {"a size that is not a number", "P5 2x 2 255\nabcd"},
        {"zero widths to the end", "P6 0 0 0 0"},
        {"a size past 32 bits", "P5 4294967297 1 255\nab"},
        // 20 bytes claiming 30 GB: refused before anything is allocated.
        {"a huge claim in a tiny file", "P6 100000 100000 255\nabc"},
        {"a huge plain claim", "P1 60000 60000 0101"},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.what);
        auto d = Decode(b.bytes);
        EXPECT_TRUE(d->aborted);
        EXPECT_TRUE(d->bitmap.IsEmpty());
    }
    // A zero width is passed over for the next number, as is a zero height before a maxval.
    auto d = Decode("P5 0 2 0 1 255\nab");
    ASSERT_FALSE(d->aborted);
    EXPECT_EQ(d->bitmap.Width(), 2);
    EXPECT_EQ(d->bitmap.Height(), 1);
}

TEST(PnmRead, CutShortRastersKeepTheRowsTheyHold)
{
    // Two of three rows of a 2 x 3 colour file: the third stays black, and that is no failure.
    auto d = Decode(Bytes{'P', '6', ' ', '2', ' ', '3', ' ', '2', '5', '5', '\n', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    ASSERT_FALSE(d->aborted);
    const TRGB8 img = ToRGB8(d->bitmap);
    EXPECT_EQ(img.rgb, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 0, 0, 0, 0}));
    // Bilevel rows not reached are white, as inverted zeros.
    auto b = Decode(Bytes{'P', '4', ' ', '8', ' ', '2', '\n', 0x0F});
    ASSERT_FALSE(b->aborted);
    EXPECT_EQ(ToRGB8(b->bitmap).rgb[0], 255);
    EXPECT_EQ(ToRGB8(b->bitmap).rgb[3 * 4], 0);
    EXPECT_EQ(ToRGB8(b->bitmap).rgb[3 * 8], 255);
    // A plain file that ends early keeps its samples.
    auto p = Decode("P1 3 2 0 1");
    ASSERT_FALSE(p->aborted);
    EXPECT_EQ(ToRGB8(p->bitmap).rgb, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PnmRead, ParametersOnly)
{
    const std::string header = "P6 # a\n640 480 65535\n";
    auto d = Decode(Bytes(header.begin(), header.end()), false, true);
    ASSERT_FALSE(d->aborted);
    EXPECT_TRUE(d->bitmap.IsEmpty());
    EXPECT_EQ(d->params.WIDTH, 640);
    EXPECT_EQ(d->params.HEIGHT, 480);
    EXPECT_EQ(d->params.BITSPERSAMPLE, 16);
    EXPECT_EQ(d->params.SAMPLESPERPIXEL, 3);
    EXPECT_EQ(d->params.DPIX, 300);
    EXPECT_EQ(d->params.PnmCommentList, std::vector<std::string>{"a"});
}

// Our files, of each kind the writer chooses, read back by netpbm.
TEST(PnmWrite, NetpbmReadsWhatWeWrite)
{
    if (!HaveTool("pnmtoplainpnm"))
        GTEST_SKIP() << "needs netpbm";
    plindertest::TTempDir dir("pnmw");
    auto src = Decode(TestPpm(29, 17));
    ASSERT_FALSE(src->aborted);
    const TRGB8 picture = ToRGB8(src->bitmap);
    auto gray = [&](const TRGB8& p) {
        TRGB8 g = p;
        for (size_t i = 0; i < g.rgb.size(); i += 3)
            g.rgb[i] = g.rgb[i + 1] = g.rgb[i + 2] = uint8_t((p.rgb[i] * 30 + p.rgb[i + 1] * 59 + p.rgb[i + 2] * 11) / 100);
        return g;
    };
    struct Kind {
        const char* name;
        int bits, samples;
        const char* magic;
        uint32_t maxval;
    };
    for (const Kind& k : {Kind{"P6", 8, 3, "P6", 255}, Kind{"P5", 8, 1, "P5", 255}, Kind{"P6 16", 16, 3, "P6", 65535},
                          Kind{"P4", 1, 1, "P4", 1}}) {
        SCOPED_TRACE(k.name);
        TIOParamsVals params;
        params.BITSPERSAMPLE = k.bits;
        params.SAMPLESPERPIXEL = k.samples;
        bool failed = true;
        const Bytes out = EncodeWith([&](TStream& s, TIEIOProgress& p) { WritePnmStream(s, &src->bitmap, params, p); }, &failed);
        ASSERT_FALSE(failed);
        ASSERT_EQ(std::string(out.begin(), out.begin() + 2), k.magic);
        WriteFile(dir / "ours.pnm", out);
        const TSamples back = NetpbmDecode("cat " + Quote(dir / "ours.pnm"));
        ASSERT_NE(back.kind, 0);
        EXPECT_EQ(back.maxval, k.maxval);
        if (k.bits == 1) {
            // netpbm's bits against our threshold conversion of the same picture.
            auto bilevel = Decode(out);
            EXPECT_EQ(FirstDifference(ToRGB8(back, To8), ToRGB8(bilevel->bitmap)), "");
        } else if (k.maxval == 65535) {
            for (size_t i = 0; i < back.v.size(); ++i)
                ASSERT_EQ(back.v[i], picture.rgb[i] * 257u) << i;
        } else {
            EXPECT_EQ(FirstDifference(ToRGB8(back, To8), k.samples == 1 ? gray(picture) : picture), "");
        }
    }
}

TEST(PnmWrite, SixteenBitImagesKeepTheirSamples)
{
    TIEBitmap b(3, 2, ieRGB48);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            b.SetPixelRGB48(x, y, TRGB48{uint16_t(x * 1000 + 1), uint16_t(y * 30000 + 2), uint16_t(65535 - x)});
    TIOParamsVals params;
    const Bytes out = EncodeWith([&](TStream& s, TIEIOProgress& p) { WritePnmStream(s, &b, params, p); });
    const std::string head = "P6 3 2 65535\n";
    ASSERT_EQ(std::string(out.begin(), out.begin() + head.size()), head);
    auto back = Decode(out, true);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            TRGB48 a, c;
            b.GetPixelRGB48(x, y, a);
            back->bitmap.GetPixelRGB48(x, y, c);
            EXPECT_EQ(a, c);
        }
}

TEST(PnmWrite, CommentLinesSitBetweenMagicAndSize)
{
    TIEBitmap b(2, 1, ie24BGR);
    TIOParamsVals params;
    params.PnmCommentList = {"first", "second"};
    const Bytes out = EncodeWith([&](TStream& s, TIEIOProgress& p) { WritePnmStream(s, &b, params, p); });
    const std::string head = "P6 \n# first\n\n# second\n2 1 255\n";
    EXPECT_EQ(std::string(out.begin(), out.begin() + head.size()), head);
    auto back = Decode(out);
    EXPECT_EQ(back->params.PnmCommentList, (std::vector<std::string>{"first", "second"}));
}

TEST(PnmWrite, BilevelFileSavedAgainGivesTheSameRows)
{
    const Bytes file{'P', '4', '\n', '1', '0', ' ', '2', '\n', 0xA5, 0xC0, 0x3C, 0x40};
    auto d = Decode(file);
    ASSERT_EQ(d->bitmap.PixelFormat(), ie1bit);
    EXPECT_EQ(ToRGB8(d->bitmap).rgb[0], 0);  // 1 is black
    const Bytes out = EncodeWith([&](TStream& s, TIEIOProgress& p) { WritePnmStream(s, &d->bitmap, d->params, p); });
    EXPECT_EQ(std::string(out.begin(), out.begin() + 8), "P4 10 2\n");
    EXPECT_EQ(Bytes(out.begin() + 8, out.end()), Bytes(file.begin() + 8, file.end()));
}

TEST(PnmTest, RecognisesMagicAndSize)
{
    struct Case {
        std::string bytes;
        bool pnm;
    };
    const Case cases[] = {
        {"P6 1 1 255\nabc", true},
        {"# lead\nP1\n# c\n0 0 3 2", true},  // zero widths are passed over
        {"P5 2 0 3 255", true},               // so is a zero height before maxval
        {"P4 2 0 3", false},                  // not for bilevel
        {"P7 1 1", false},
        {"P6 x 1 255", false},
        {"PX", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TCustomMemoryStream s(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
        EXPECT_EQ(IsPnmStream(s), c.pnm);
        EXPECT_EQ(s.Position(), 0);
    }
    // A magic behind more than 500 comment tokens is not looked for.
    std::string many;
    for (int i = 0; i < 501; ++i)
        many += "#\n";
    many += "P6 1 1 255\nabc";
    TCustomMemoryStream s(many.data(), static_cast<int64_t>(many.size()));
    EXPECT_FALSE(IsPnmStream(s));
}

TEST(MetafileTest, RecognisesPlaceableAndPlainMetafilesAndEnhancedOnes)
{
    // The metafile header: type 1, header size 9 words, parameter count (offset 16) 0.
    Bytes plain(18 + 20, 0);
    plain[0] = 1;
    plain[2] = 9;
    Bytes placeable(22, 0);
    placeable[0] = 0xD7, placeable[1] = 0xCD, placeable[2] = 0xC6, placeable[3] = 0x9A;
    placeable.insert(placeable.end(), plain.begin(), plain.end());
    Bytes notWmf = plain;
    notWmf[16] = 1;
    for (auto [bytes, wmf] : {std::pair{plain, true}, std::pair{placeable, true}, std::pair{notWmf, false}}) {
        TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(IsWmfStream(s), wmf);
        EXPECT_EQ(s.Position(), 0);
    }
    Bytes emf(100, 0);
    emf[0] = 1;
    std::memcpy(&emf[40], " EMF", 4);
    Bytes shifted(100, 0);
    shifted[0] = 1;
    std::memcpy(&shifted[44], " EMF", 4);
    for (auto [bytes, isEmf] : {std::pair{emf, true}, std::pair{shifted, false}}) {
        TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(IsEmfStream(s), isEmf);
        EXPECT_EQ(s.Position(), 0);
    }
}

TEST(PnmRead, TruncationAndBitFlipSweep)
{
    const auto& files = NetpbmFiles();
    if (files.empty())
        GTEST_SKIP() << "needs netpbm";
    const TReader read = [](TStream& s, TDecoded& d, TIEIOProgress& p) {
        ReadPnmStream(s, &d.bitmap, d.params, false, p);
    };
    uint32_t seed = 1;
    for (const auto& [c, bytes] : files) {
        SCOPED_TRACE(c->name);
        TruncateAndFlip(read, bytes, seed++);
    }
}

}  // namespace pnm_test
