// The JPEG stream helpers: start, length, embedded ICC profile, quality estimation.
#include "jpeg_support.h"

#include "codecs/JpegStream.h"
#include "imaging/TIEICC.h"
#include "io/ImageIO.h"

#include <cstring>

namespace jpeg_stream_test {

using namespace jpegtest;

namespace {

// A marker segment: FF, type, length, payload.
Bytes Segment(uint8_t type, const Bytes& payload)
{
    // The length field counts its own two bytes but not FF and the type, and goes out high byte
    // first: a 6-byte payload gives 00 08. The field holds 16 bits, so the payload must stay
    // within 65533 bytes.
    const size_t len = payload.size() + 2;
    Bytes s = {0xFF, type, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len & 0xFF)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// Builds one APP2 segment whose payload is a 14-byte header (identifier, sequence number, chunk
// count) followed by the profile bytes. The two numbers are written as given, so that tests can
// make inconsistent sets.
Bytes IccChunk(uint8_t seq, uint8_t count, const std::string& bytes)
{
    Bytes p(12 + 2);
    // Twelve bytes take the eleven letters and the literal's closing zero, which is part of the
    // identifier.
    std::memcpy(p.data(), "ICC_PROFILE", 12);
    p[12] = seq;
    p[13] = count;
    p.insert(p.end(), bytes.begin(), bytes.end());
    return Segment(0xE2, p);
}

// jpeg with the segments inserted after its SOI marker.
Bytes WithSegments(const Bytes& jpeg, const std::vector<Bytes>& segments)
{
    // The first two bytes are taken to be SOI, so jpeg must hold at least those two.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const auto& s : segments)
        out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes SmallJpeg(int quality = 75)
{
    auto pic = TestPicture(16, 16);
    return Encode(*pic, [&](TIOParamsVals& p) { p.JPEG_QUALITY = quality; });
}

std::string Profile(const Bytes& jpeg, int64_t offset = 0)
{
    TCustomMemoryStream s(jpeg.data(), static_cast<int64_t>(jpeg.size()));
    s.SetPosition(offset);
    TIOParamsVals params;
    ReadJpegICCProfile(s, params);
    EXPECT_EQ(s.Position(), offset);
    if (!params.EmbeddedProfile || !params.EmbeddedProfile->IsValid())
        return "<none>";
    return std::string(reinterpret_cast<const char*>(params.EmbeddedProfile->Data()), params.EmbeddedProfile->Length());
}

// The vector is resized to the returned count, so size() in the tests stands for the number of
// tables the estimator reported.
std::vector<int32_t> Qualities(const Bytes& jpeg)
{
    TCustomMemoryStream s(jpeg.data(), static_cast<int64_t>(jpeg.size()));
    std::vector<int32_t> q;
    const int32_t n = EstimateJpegQualities(s, q);
    q.resize(static_cast<size_t>(n));
    return q;
}

}  // namespace

TEST(JpegStream, FindJpegStartLooksAtTheFirstHundredBytes)
{
    const Bytes jpeg = SmallJpeg();
    // The limit applies to the FF of the SOI marker: at prefix 99 it is the last of the first
    // hundred bytes and D8 already lies beyond them, yet the start is found. At prefix 100 it is
    // not.
    for (auto [prefix, expected] : std::vector<std::pair<size_t, int64_t>>{{0, 0}, {50, 50}, {99, 99}, {100, -1}}) {
        // The filler 0x11 contains no FF, so the prefix cannot be mistaken for a marker.
        Bytes data(prefix + jpeg.size(), 0x11);
        std::copy(jpeg.begin(), jpeg.end(), data.begin() + static_cast<std::ptrdiff_t>(prefix));
        TCustomMemoryStream s(data.data(), static_cast<int64_t>(data.size()));
        s.SetPosition(0);
        EXPECT_EQ(FindJpegStart(s), expected) << prefix;
        EXPECT_EQ(s.Position(), 0);
        // The reader refuses what it cannot find.
        auto d = Decode(data);
        EXPECT_EQ(d->aborted, expected < 0) << prefix;
    }
    // A bare SOI with nothing after it is too short to count as a start.
    const Bytes tiny = {0xFF, 0xD8};
    TCustomMemoryStream s(tiny.data(), 2);
    EXPECT_EQ(FindJpegStart(s), -1);
}

TEST(JpegStream, LengthEndsAtTheFirstEndOfImageOutsideSegments)
{
    const Bytes jpeg = SmallJpeg();
    // An APP1 segment holding FF D9 (as an embedded thumbnail would), then trailing data.
    Bytes data = WithSegments(jpeg, {Segment(0xE1, {'x', 0xFF, 0xD9, 0xFF, 0xD8, 'y'})});
    // Measured before the trailing bytes are added, so it ends just after the picture's own
    // end-of-image marker.
    const size_t expected = data.size();
    // The trailing data opens with a second FF D9; a search for the last marker instead of the
    // first would come out two bytes too long.
    for (uint8_t b : {0xFF, 0xD9, 0x00, 0x42})
        data.push_back(b);
    // Seven leading bytes show that the length counts from the current position: the expected
    // value does not include them.
    Bytes shifted(7 + data.size(), 0);
    std::copy(data.begin(), data.end(), shifted.begin() + 7);
    TCustomMemoryStream s(shifted.data(), static_cast<int64_t>(shifted.size()));
    s.SetPosition(7);
    EXPECT_EQ(GetJpegStreamLength(s), expected);
    EXPECT_EQ(s.Position(), 7);
    // Without an end-of-image marker the length runs to the end of the data.
    const Bytes cut(jpeg.begin(), jpeg.end() - 2);
    TCustomMemoryStream c(cut.data(), static_cast<int64_t>(cut.size()));
    EXPECT_EQ(GetJpegStreamLength(c), cut.size());
}

TEST(JpegStream, IccChunksAreJoinedInSequenceOrder)
{
    const Bytes jpeg = SmallJpeg();
    struct TCase {
        const char* name;
        std::vector<Bytes> segments;
        std::string expected;
    };
    // Thirteen payload bytes: the identifier and a sequence number, but no count, one short of the
    // 14-byte chunk header.
    Bytes shortChunk = Segment(0xE2, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1});
    // Each expected string lists the chunks that survive, in their joined order. A gap in the
    // numbering leaves no filler, so chunks 1 and 3 of 3 give "AC", and a rejected chunk does not
    // spoil the good ones after it.
    const std::vector<TCase> cases = {
        {"order 2 1 3", {IccChunk(2, 3, "BB"), IccChunk(1, 3, "AA"), IccChunk(3, 3, "CC")}, "AABBCC"},
        {"other APP2 passed over", {Segment(0xE2, {'M', 'P', 'F', 0}), IccChunk(1, 1, "P")}, "P"},
        {"missing chunk contributes nothing", {IccChunk(1, 3, "A"), IccChunk(3, 3, "C")}, "AC"},
        {"sequence 0 skipped", {IccChunk(0, 2, "Z"), IccChunk(1, 2, "A"), IccChunk(2, 2, "B")}, "AB"},
        {"sequence above count skipped", {IccChunk(5, 2, "Z"), IccChunk(1, 1, "A")}, "A"},
        {"too short for a chunk header", {shortChunk, IccChunk(1, 1, "A")}, "A"},
        {"none", {}, "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Profile(WithSegments(jpeg, c.segments)), c.expected) << c.name;

    // A chunk after the frame header is not found.
    const auto segs = Segments(jpeg);
    // Zero can mean "not found" because Segments starts at offset 2, after SOI.
    size_t sof = 0;
    for (auto [m, off] : segs)
        if (m == 0xC0)
            sof = off;
    ASSERT_GT(sof, 0u);
    Bytes late(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(sof));
    const Bytes chunk = IccChunk(1, 1, "late");
    late.insert(late.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(sof), jpeg.end());
    // The insertion point is just behind the frame header: two marker bytes plus the segment
    // length, which counts itself. With a length of 17, as for three components, that is sof + 19.
    late.insert(late.begin() + static_cast<std::ptrdiff_t>(sof) + 2 + ((jpeg[sof + 2] << 8) | jpeg[sof + 3]),
                chunk.begin(), chunk.end());
    EXPECT_EQ(Profile(late), "<none>");
}

TEST(JpegStream, IccProfileOfCorpusFilesMatchesExiftool)
{
    if (!HaveTools({kExiftool}))
        GTEST_SKIP() << "exiftool missing";
    const fs::path dir = Corpus() / "jpeg-decoder";
    int compared = 0;
    for (const char* name : {"reftest/images/mozilla/jpg-srgb-icc.jpg", "icc/icc_chunk_order.jpeg"}) {
        const fs::path f = dir / name;
        if (!fs::exists(f))
            continue;
        const std::string ref = jpegtest::Run(kExiftool.string() + " -b -ICC_Profile " + Quote(f));
        ASSERT_FALSE(ref.empty()) << f;
        EXPECT_EQ(Profile(ReadFile(f)), ref) << f;
        ++compared;
    }
    // Absent files are passed over in the loop, so this keeps the test from succeeding without a
    // comparison.
    EXPECT_GT(compared, 0);
}

TEST(JpegStream, QualityOfOurFilesAndCjpegFiles)
{
    // The estimate of the luminance table (the first DQT segment). With baseline (8-bit) entries
    // the largest values are capped at 255 below about quality 25, which the estimate cannot undo.
    const std::vector<std::pair<int, int>> expectedAverage = {
        {10, 12}, {25, 25}, {50, 50}, {75, 75}, {90, 90}, {95, 95}, {99, 98}, {100, 100}};
    TTempDir tmp;
    const bool haveCjpeg = HaveTools({kCjpeg});
    auto pic = TestPicture(16, 16);
    const TImage src = FromBitmap(*pic);
    std::string ppm = "P6\n16 16\n255\n";
    ppm.append(src.rgb.begin(), src.rgb.end());
    WriteFile(tmp / "in.ppm", Bytes(ppm.begin(), ppm.end()));
    // At quality 10 libjpeg scales the example table by 500 per cent, so 99 becomes 495 and is
    // capped at 255; the estimate then reads 12. At 99 the scale is 2 per cent and small entries
    // are held at 1, which makes the table coarser than asked and gives 98.
    for (auto [q, expected] : expectedAverage) {
        const Bytes ours = SmallJpeg(q);
        TCustomMemoryStream s(ours.data(), static_cast<int64_t>(ours.size()));
        EXPECT_EQ(IEJpegQualityOfStream(s), expected) << "ours at " << q;
        // The library stores each table in its own DQT segment: only the first is examined.
        EXPECT_EQ(Qualities(ours).size(), 1u);
        if (!haveCjpeg)
            continue;
        jpegtest::Run(kCjpeg.string() + " -baseline -quality " + std::to_string(q) + " -outfile " +
                      Quote(tmp / "c.jpg") + " " + Quote(tmp / "in.ppm"));
        TFileStream f(tmp / "c.jpg", fmOpenRead);
        EXPECT_EQ(IEJpegQualityOfStream(f), expected) << "cjpeg at " << q;
    }
}

TEST(JpegStream, QualityOfHandMadeTables)
{
    // Puts all given tables into a single DQT segment, each as an id byte and 64 equal entries.
    // Two tables make a payload of 130 bytes.
    auto dqt = [](std::initializer_list<std::pair<uint8_t, uint8_t>> tables) {
        Bytes p;
        for (auto [id, value] : tables) {
            p.push_back(id);
            for (int i = 0; i < 64; ++i)
                p.push_back(value);
        }
        return Segment(0xDB, p);
    };
    Bytes exampleScale = {0x00};  // the luminance example table itself: every ratio 100
    // The entries stand in zigzag order, as DQT stores them: the table's first row begins 16, 11,
    // 10, but the 10 comes sixth here.
    for (int v : {16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22, 22, 24, 49,
                  35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56,
                  80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99})
        exampleScale.push_back(static_cast<uint8_t>(v));
    const Bytes soi = {0xFF, 0xD8};
    // SOI, the given segment and end of image, with no frame or scan: the estimator needs nothing
    // but the tables.
    auto file = [&](const Bytes& seg) {
        Bytes f = soi;
        f.insert(f.end(), seg.begin(), seg.end());
        f.push_back(0xFF);
        f.push_back(0xD9);
        return f;
    };
    EXPECT_EQ(Qualities(file(Segment(0xDB, exampleScale))), (std::vector<int32_t>{50}));
    // Two tables in one segment give two estimates, unlike the encoder's files with one table per
    // segment.
    EXPECT_EQ(Qualities(file(dqt({{0, 1}, {1, 1}}))), (std::vector<int32_t>{100, 100}));
    // Table 2 yields no entry, but its 64 values still have to be stepped over to reach table 1.
    EXPECT_EQ(Qualities(file(dqt({{2, 9}, {1, 1}}))), (std::vector<int32_t>{100})) << "table 2 has no reference";
    const Bytes none = file({});
    TCustomMemoryStream s(none.data(), static_cast<int64_t>(none.size()));
    // Without a DQT segment there is nothing to average, and the result is 0.
    EXPECT_EQ(IEJpegQualityOfStream(s), 0);
}

}  // namespace jpeg_stream_test
