// The JPEG metadata container: which segments a walk keeps, the header written in front of a new
// JPEG (checked byte for byte and with exiftool -v2), in-place patches read back by exiftool,
// reading by file name, and damaged or truncated streams that must end cleanly.
#include "codecs/ColorManagement.h"
#include "codecs/JpegMetadata.h"
#include "platform/core/Streams.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace img_data_test {

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using plindertest::Quote;
using plindertest::ReadText;
using plindertest::Run;

const fs::path kExiftool = "/usr/bin/exiftool";

// Builds one whole marker segment. The length field is big-endian and counts its own two bytes but
// not the marker, so a payload of one byte "c" under 0xFE comes out as FF FE 00 03 63. A payload
// above 65,533 bytes would not fit the field.
std::string Seg(uint8_t marker, const std::string& payload)
{
    const size_t n = payload.size() + 2;
    return "\xFF"s + char(marker) + char(n >> 8) + char(n & 0xFF) + payload;
}

const std::string kSOI = "\xFF\xD8"s;
// Stands in for everything after a new JPEG's leading segments.
const std::string kBody = Seg(0xDB, "tables") + "\xFF\xDA"s + "scan" + "\xFF\xD9"s;
// A complete JFIF segment of 18 bytes: the marker, then a length of 16, version 1.02, density unit
// 1 and 0x012C = 300 for both densities, with no thumbnail. The expected headers below use it
// wherever the source kept neither an APP0 nor an EXIF segment.
const std::string kDefaultApp0 = "\xFF\xE0\x00\x10JFIF\x00\x01\x02\x01\x01\x2C\x01\x2C\x00\x00"s;

// The segments before the scan, each whole; the offset of the first one not listed.
std::vector<std::string> Split(const std::string& jpeg, size_t* rest = nullptr)
{
    std::vector<std::string> out;
    // Starts behind the two SOI bytes. The loop needs four readable bytes for marker and length,
    // and stops at SOS (0xDA) because entropy-coded data follows it.
    size_t p = 2;
    while (p + 4 <= jpeg.size() && uint8_t(jpeg[p + 1]) != 0xDA) {
        const size_t n = (uint8_t(jpeg[p + 2]) << 8) | uint8_t(jpeg[p + 3]);
        out.push_back(jpeg.substr(p, n + 2));
        // The length is taken from the data as it stands, so p can land beyond the end of a cut or
        // damaged stream; callers must clamp the returned offset before using it as a position.
        // Even a length of 0 moves p on by two, so the loop ends.
        p += n + 2;
    }
    if (rest != nullptr)
        *rest = p;
    return out;
}

// Replaces the whole content and rewinds, so that the code under test begins reading at the SOI
// and not behind the bytes just written.
void Fill(TMemoryStream& m, const std::string& bytes)
{
    m.Clear();
    m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    m.SetPosition(0);
}

// Copies the full content whatever the current position is, which lets a test compare a stream
// without disturbing its position.
std::string Bytes(TCustomMemoryStream& m) { return std::string(static_cast<const char*>(m.Memory()), m.Size()); }

// The marker names of exiftool -v2, in file order.
std::vector<std::string> ExiftoolOrder(const fs::path& file)
{
    std::vector<std::string> out;
    // A line such as "JPEG DQT (65 bytes):" gives "DQT": the name starts at offset 5 and runs to
    // the next space or bracket. Lines for the tags inside a segment do not begin with "JPEG " and
    // are passed over.
    std::istringstream lines(Run(Quote(kExiftool) + " -v2 " + Quote(file)));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("JPEG ", 0) == 0)
            out.push_back(line.substr(5, line.find_first_of(" (", 5) - 5));
    return out;
}

std::string Exiftool(const std::string& args, const fs::path& file)
{
    // With -s3 only the values are printed, one to a line, and -n keeps them numeric, so
    // orientation reads "6" and not a phrase. The arguments go in unquoted so that one call can
    // ask for several tags; the newlines between their values stay, only the trailing ones are
    // removed.
    std::string s = Run(Quote(kExiftool) + " -s3 -n " + args + " " + Quote(file));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// A small real JPEG (ImageMagick) and the same with an EXIF segment written by exiftool.
class ImgDataFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests may rely on both
        // tools and on base being there.
        if (!plindertest::HaveConvert() || !fs::exists(kExiftool))
            GTEST_SKIP() << "needs ImageMagick and exiftool";
        base = dir / "base.jpg";
        plindertest::Run(Quote(plindertest::kConvert) + " -size 8x8 xc:red " + Quote(base));
        ASSERT_TRUE(fs::exists(base));
    }
    // base with EXIF: orientation 6, 72 x 72 per unit, ExifImageWidth/Height 8.
    std::string WithExif(const std::string& order, int unit)
    {
        // Byte order and unit are part of the name because exiftool -o does not overwrite an
        // existing file; each combination needs a path of its own within the test's folder.
        const fs::path out = dir / ("exif-" + order + std::to_string(unit) + ".jpg");
        plindertest::Run(Quote(kExiftool) + " -q -o " + Quote(out) + " -ExifByteOrder=" + order +
            " -n -Orientation=6 -XResolution=72 -YResolution=72 -ResolutionUnit=" + std::to_string(unit) +
            " -ExifImageWidth=8 -ExifImageHeight=8 " + Quote(base));
        return ReadText(out);
    }
    // Made anew for each test, so files from one test never count in another's directory listing.
    plindertest::TTempDir dir{"imgdata"};
    fs::path base;
};

// ---------------------------------------------------------------------------------------------

TEST_F(ImgDataFiles, KeptSegmentsWrittenBeforeTheNewJpeg)
{
    const std::string baseBytes = ReadText(base);
    size_t afterApp0 = 0;
    const std::vector<std::string> baseSegs = Split(baseBytes, &afterApp0);
    ASSERT_EQ(uint8_t(baseSegs.at(0)[1]), 0xE0);
    // Split returned the offset of the scan; what is needed here is the offset just behind APP0,
    // which is SOI plus the first segment. Everything from there on is what must follow the new
    // header.
    afterApp0 = 2 + baseSegs[0].size();
    // Index 1 because exiftool puts the EXIF segment straight after APP0. Offset 4 in the next
    // check skips the marker and the length.
    const std::string exif = Split(WithExif("MM", 2)).at(1);
    ASSERT_EQ(exif.substr(4, 4), "Exif");

    // The s suffix matters in these literals: it keeps the zero bytes inside them, where a plain C
    // string would end at the first one.
    const std::string xmp = Seg(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"s);
    // The two bytes after the identifier are the chunk's number and the total, here 1 of 2 and
    // then 2 of 2. The different filling shows if the chunks are swapped.
    const std::string icc1 = Seg(0xE2, "ICC_PROFILE\0\1\2"s + std::string(100, 'a'));
    const std::string icc2 = Seg(0xE2, "ICC_PROFILE\0\2\2"s + std::string(100, 'b'));
    // One 8BIM resource 0x0404 with an empty name and size 0x0D = 13: five header bytes for
    // dataset 2:90 plus the eight of "Budapest". The last zero pads the odd size to an even one.
    // The literal is split before "Budapest" because the B would otherwise be read as another hex
    // digit of \x08.
    const std::string iptc = Seg(0xED, "Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\x0D\x1C\x02\x5A\0\x08" "Budapest\0"s);
    const std::string com = Seg(0xFE, "a comment");
    const fs::path source = dir.Write("source.jpg", kSOI + baseSegs[0] + exif + xmp + icc1 + icc2 + iptc + com +
                                                        baseBytes.substr(afterApp0));

    // The flag is global and decides whether ICC chunks are written, so it is saved here and put
    // back after the loop for the tests that follow.
    const bool savedCm = IEColorManagementOn;
    for (bool cm : {false, true}) {
        SCOPED_TRACE(cm ? "colour management on" : "colour management off");
        IEColorManagementOn = cm;
        TimgData d(255);
        ASSERT_TRUE(d.ReadFileMetadata(source));
        EXPECT_EQ(d.StatusText, "<none>");
        EXPECT_EQ(d.IccChunkCount, 2);
        EXPECT_EQ(d.Info->GetTagIntegerByName("Orientation"), 6);
        ASSERT_NE(d.Iptc, nullptr);

        TMemoryStream fresh;
        Fill(fresh, baseBytes);
        // The target exists beforehand with other content, so the write has to replace a file and
        // not merely create one.
        const fs::path target = dir.Write("target.jpg", "old");
        ASSERT_TRUE(d.WriteJpegFileWithMetadata(fresh, target));
        // Neither APP0 appears: a kept EXIF segment takes its place in the header, and the new
        // JPEG's own APP0 is skipped. With colour management on, the two ICC chunks are left out
        // as well; the remaining order is the same.
        const std::string expected =
            kSOI + exif + xmp + (cm ? "" : icc1 + icc2) + iptc + com + baseBytes.substr(afterApp0);
        EXPECT_EQ(ReadText(target), expected);

        std::vector<std::string> order = ExiftoolOrder(target);
        // Cut to the header's segments plus the DQT that follows them, since the rest depends on
        // how ImageMagick wrote the image: seven names with the ICC chunks, five without.
        order.resize(std::min<size_t>(order.size(), cm ? 5 : 7));
        const std::vector<std::string> want = cm ? std::vector<std::string>{"APP1", "APP1", "APP13", "COM", "DQT"}
                                                 : std::vector<std::string>{"APP1", "APP1", "APP2", "APP2",
                                                                            "APP13", "COM", "DQT"};
        EXPECT_EQ(order, want);
        EXPECT_EQ(Exiftool("-City", target), "Budapest");
        // The four are base.jpg, the EXIF copy made by WithExif, source.jpg and target.jpg; the
        // second pass overwrites target.jpg, so the count does not grow.
        EXPECT_EQ(dir.Count(), 4u) << "no temporary file stays behind";

        // The same through memory.
        TMemoryStream dest;
        // fresh is used again without a rewind, so the result must not depend on where the file
        // write left its position.
        ASSERT_TRUE(d.WriteJpegStreamWithMetadata(fresh, dest));
        EXPECT_EQ(dest.Position(), 0);
        EXPECT_EQ(Bytes(dest), expected);
    }
    IEColorManagementOn = savedCm;
}

// What goes in front when no EXIF was kept, and what of the new JPEG is skipped.
TEST(ImgDataHeader, WithoutExifAndSkippedSegments)
{
    // Density 0x60 = 96 here, against 300 in the default segment, so the comparison shows which of
    // the two was written.
    const std::string app0 = Seg(0xE0, "JFIF\0\1\1\1\0\x60\0\x60\0\0"s);
    const std::string com = Seg(0xFE, "note");
    const std::string icc = Seg(0xE2, "ICC_PROFILE\0\1\1xyz"s);
    struct TCase {
        const char* what;
        std::string source;  // after SOI
        std::string header;  // after SOI
    };
    // Only the last APP0 of the source is kept, and the default one steps in when there is none.
    // ICC chunks go out only together with an EXIF segment.
    const std::vector<TCase> sources = {
        {"APP0 kept", app0 + com, app0 + com},
        {"later APP0 wins", app0 + Seg(0xE0, "JFIF\0second"s) + com, Seg(0xE0, "JFIF\0second"s) + com},
        {"no APP0: default", com, kDefaultApp0 + com},
        {"ICC without EXIF is not written", app0 + icc + com, app0 + com},
    };
    const bool savedCm = IEColorManagementOn;
    // Off, so that the missing ICC chunk in the last case can come only from the missing EXIF
    // segment and not from this flag.
    IEColorManagementOn = false;
    for (const TCase& c : sources) {
        SCOPED_TRACE(c.what);
        TMemoryStream src, fresh, dest;
        Fill(src, kSOI + c.source + kBody);
        TimgData d(255);
        ASSERT_TRUE(d.ReadJpegSections(src));
        // The new JPEG has nothing in front of its tables, so all of it except the SOI must
        // reappear behind the header.
        Fill(fresh, kSOI + kBody);
        ASSERT_TRUE(d.WriteJpegStreamWithMetadata(fresh, dest));
        EXPECT_EQ(Bytes(dest), kSOI + c.header + kBody);
        TMemoryStream header;
        // The returned size leaves out the SOI, which is why it is compared with the header text
        // alone.
        EXPECT_EQ(d.BuildMetadataHeader(header), static_cast<int64_t>(c.header.size()));
    }
    IEColorManagementOn = savedCm;

    const std::string a0 = Seg(0xE0, "JFIF\0new"s), a1 = Seg(0xE1, "Exif\0\0new"s), a13 = Seg(0xED, "ps"),
                      c = Seg(0xFE, "new comment");
    struct TSkip {
        const char* what;
        std::string fresh;  // after SOI
        std::string kept;   // what of it follows the header
    };
    // The leading segments are skipped in one pass in the order APP0, APP1, APP13, COM, each of
    // them optional. One that comes out of turn ends the pass: after APP1 an APP0 is no longer
    // expected, so it stays in the output. In the last row the length 0x4000 = 16,384 reaches past
    // the end, and nothing of the new JPEG is left to copy.
    const std::vector<TSkip> skips = {
        {"all four in order", a0 + a1 + a13 + c + kBody, kBody},
        {"COM first", c + kBody, kBody},
        {"APP1 then APP0", a1 + a0 + kBody, a0 + kBody},
        {"APP13 then APP1", a13 + a1 + kBody, a1 + kBody},
        {"none", kBody, kBody},
        {"SOI only", "", ""},
        {"length past the end", "\xFF\xE0\x40\x00JFIF"s, ""},
    };
    TMemoryStream src;
    // This source holds just a comment, so the header is the same for each row: the default APP0,
    // then the comment.
    Fill(src, kSOI + com + kBody);
    TimgData d(255);
    ASSERT_TRUE(d.ReadJpegSections(src));
    for (const TSkip& s : skips) {
        SCOPED_TRACE(s.what);
        TMemoryStream fresh, dest;
        Fill(fresh, kSOI + s.fresh);
        ASSERT_TRUE(d.WriteJpegStreamWithMetadata(fresh, dest));
        EXPECT_EQ(Bytes(dest), kSOI + kDefaultApp0 + com + s.kept);
    }
}

TEST(ImgDataWalk, WhichSegmentsAreKept)
{
    // The smallest usable EXIF block: big-endian TIFF header, first directory at offset 8, and a
    // directory with no entries.
    const std::string exif = Seg(0xE1, "Exif\0\0MM\0\x2A\0\0\0\x08\0\0"s);
    const std::string com = Seg(0xFE, "c");
    // Gives APP3 to APP7 for 0 to 4, segments which the walk counts but has no field for.
    auto other = [](int i) { return Seg(static_cast<uint8_t>(0xE3 + i), "x"); };
    // The stream is gone when the lambda returns, so the checks afterwards see only what the
    // container holds itself.
    auto read = [](TimgData& d, const std::string& bytes) {
        TMemoryStream m;
        Fill(m, bytes);
        return d.ReadJpegSections(m);
    };

    {
        SCOPED_TRACE("EXIF as the sixth segment, a comment before");
        TimgData d(255);
        EXPECT_TRUE(read(d, kSOI + com + other(0) + other(1) + other(2) + other(3) + exif + kBody));
        // EXIF is recognised only among the first five segments. Here a comment and four others
        // come first, so the APP1 is kept as an ordinary second one and is not parsed, which
        // leaves Info null.
        EXPECT_FALSE(d.HasExifBlock());
        ASSERT_NE(d.SecondApp1Section, nullptr);
        // Data begins with the two length bytes; only the marker is dropped, hence substr(2).
        EXPECT_EQ(d.SecondApp1Section->Data, exif.substr(2));
        EXPECT_EQ(d.Info, nullptr);
    }
    {
        SCOPED_TRACE("nothing among the first five");
        TimgData d(255);
        EXPECT_FALSE(read(d, kSOI + other(0) + other(1) + other(2) + other(3) + other(4) + com + kBody));
        // With nothing worth keeping among the first five, the walk gives up there and never
        // reaches the comment in sixth place.
        EXPECT_EQ(d.SectionCount, 5);
        EXPECT_EQ(d.CommentSection, nullptr);
    }
    {
        SCOPED_TRACE("300 ICC chunks and four APP1");
        std::string s = kSOI + exif;
        // Each chunk ends in its own index, so the check on element 254 proves that the first 255
        // were kept in order and the later 45 dropped.
        for (int i = 0; i < 300; ++i)
            s += Seg(0xE2, "ICC_PROFILE\0"s + char(i & 0xFF));
        s += Seg(0xE1, "second") + Seg(0xE1, "third") + Seg(0xE1, "fourth") + com;
        TimgData d(255);
        EXPECT_TRUE(read(d, s + kBody));
        EXPECT_EQ(d.IccChunkCount, 255);
        EXPECT_EQ(d.IccChunks.size(), 255u);
        EXPECT_EQ(d.IccChunks[254].Data.back(), char(254));
        ASSERT_NE(d.ThirdApp1Section, nullptr);
        EXPECT_EQ(d.ThirdApp1Section->Data.substr(2), "third");
        // ICC chunks and the fourth APP1 are not counted.
        EXPECT_EQ(d.SectionCount, 6);  // EXIF, two APP1, COM, DQT, SOS
        // Two bytes of SOI, two of marker and two of length: the position is that of the "E" in
        // "Exif", not of the marker. The patch test relies on this.
        EXPECT_EQ(d.FirstApp1Position, 6);

        TimgData noIcc(255);
        // Must be set before reading. The chunks are then passed over, and the walk still goes on
        // to the segments behind them.
        noIcc.KeepIcc = false;
        EXPECT_TRUE(read(noIcc, s + kBody));
        EXPECT_EQ(noIcc.IccChunkCount, 0);
    }
    {
        SCOPED_TRACE("first APP13 is the IPTC one, later comments replace");
        TimgData d(255);
        EXPECT_TRUE(read(d, kSOI + Seg(0xED, "one") + Seg(0xED, "two") + com + Seg(0xFE, "last") + Seg(0xEA, "ten") + kBody));
        EXPECT_EQ(d.IptcSection->Data.substr(2), "one");
        // The holder is made for the first APP13 whatever it contains; "one" has no dataset in it.
        EXPECT_NE(d.Iptc, nullptr);
        EXPECT_EQ(d.CommentSection->Data.substr(2), "last");
        EXPECT_EQ(d.App10Section->Data.substr(2), "ten");
    }
    struct TBad {
        const char* what;
        std::string bytes;
        bool result;
        int sections;
    };
    // A length counts its own two bytes, so 0 and 1 are impossible and stop the walk. The result
    // tells whether something was kept before that point: true after a comment, false without one.
    // A segment whose payload is cut short still counts, hence 2 in the last row, but it does not
    // become the EXIF section.
    const std::vector<TBad> bad = {
        {"not a JPEG", "\xFF\xD9"s + com, false, 0},
        {"empty", "", false, 0},
        {"length 1 ends the walk", kSOI + com + "\xFF\xE1\x00\x01"s + exif, true, 1},
        {"length 0 ends the walk", kSOI + "\xFF\xE1\x00\x00"s + com, false, 0},
        {"ends in fill bytes", kSOI + com + std::string(5000, '\xFF'), true, 1},
        {"ends inside a length", kSOI + com + "\xFF\xE1\x00"s, true, 1},
        {"payload cut short", kSOI + com + "\xFF\xE1\x01\x00" "Exif"s, true, 2},
    };
    for (const TBad& b : bad) {
        SCOPED_TRACE(b.what);
        TimgData d(255);
        EXPECT_EQ(read(d, b.bytes), b.result);
        EXPECT_EQ(d.SectionCount, b.sections);
        EXPECT_EQ(d.ExifSection, nullptr);
    }
}

TEST_F(ImgDataFiles, ReadFileByExtension)
{
    const std::string jpeg = WithExif("II", 2);
    const fs::path tiff = dir / "t.tif";
    plindertest::Run(Quote(plindertest::kConvert) + " -size 4x4 xc:blue " + Quote(tiff) + " && " + Quote(kExiftool) +
        " -q -overwrite_original -Make=Maker -Model=Model9 " + Quote(tiff));
    // A folder with a JPEG name: the extension alone must not make the read succeed.
    fs::create_directory(dir / "folder.jpg");
    const fs::path nef = plindertest::CorpusDir() / "exiftool-t-images" / "Nikon.nef";
    struct TCase {
        std::string name;
        std::string bytes;  // empty: the path is used as it is
        bool result;
        std::string status;
        std::string make;
    };
    // Result and status are separate: a JPEG with a bad EXIF segment still reads as true because
    // the segment is kept, while the status names the problem. The name decides the format, so the
    // same JPEG bytes fail as .png or without an extension but pass as .tmp. A missing file and a
    // folder give false and leave the status empty.
    const std::vector<TCase> cases = {
        {"a.jpg", jpeg, true, "<none>", ""},
        {"b.JPEG", jpeg, true, "<none>", ""},
        {"c.jpe", jpeg, true, "<none>", ""},
        {"d.tmp", jpeg, true, "<none>", ""},
        {"e.png", jpeg, false, "Not an EXIF file", ""},
        {"f", jpeg, false, "Not an EXIF file", ""},
        {"g.jpg", "not a jpeg at all", false, "Not an EXIF file", ""},
        {"bad-header.jpg", kSOI + Seg(0xE1, "Exix\0\0MM"s) + kBody, true, "Incorrect Exif header", ""},
        {"bad-order.jpg", kSOI + Seg(0xE1, "Exif\0\0XY\0\x2A"s) + kBody, true, "Invalid Exif alignment marker", ""},
        {"t.tif", "", true, "<none>", "Maker"},
        {"t.tiff", "II", false, "Illegal Exif construction", ""},  // no directory at offset 8
        {"missing.jpg", "", false, "", ""},
        {"folder.jpg", "", false, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty byte string means that nothing is written, so t.tif and folder.jpg from above
        // are read as they are and missing.jpg stays missing.
        const fs::path p = c.bytes.empty() ? dir / c.name : dir.Write(c.name, c.bytes);
        TimgData d(255);
        EXPECT_EQ(d.ReadFile(p), c.result);
        EXPECT_EQ(d.StatusText, c.status);
        if (c.result && c.status == "<none>") {
            EXPECT_EQ(d.FileName, p);
            EXPECT_EQ(d.FileSize, fs::file_size(p));
            if (!c.make.empty())
                EXPECT_EQ(d.Info->MakeText, c.make);
            else
                EXPECT_EQ(d.Info->GetTagIntegerByName("Orientation"), 6);
        }
    }

    // The kept bad segment is still written back.
    TimgData bad(255);
    ASSERT_TRUE(bad.ReadFile(dir / "bad-header.jpg"));
    TMemoryStream fresh, dest;
    Fill(fresh, kSOI + kBody);
    ASSERT_TRUE(bad.WriteJpegStreamWithMetadata(fresh, dest));
    // No default APP0 in front, since the unreadable segment still fills the EXIF slot.
    EXPECT_EQ(Bytes(dest), kSOI + Seg(0xE1, "Exix\0\0MM"s) + kBody);

    // The last-write time, as local days since 30 December 1899.
    struct tm when {};
    // 2 January 2020, 03:04:05 local time; tm_year counts from 1900 and tm_mon from 0. The -1 for
    // tm_isdst leaves daylight saving to mktime.
    when.tm_year = 120, when.tm_mon = 0, when.tm_mday = 2, when.tm_hour = 3, when.tm_min = 4, when.tm_sec = 5;
    when.tm_isdst = -1;
    // Access time first, then modification time; the second is the one read back.
    const struct timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a.jpg").c_str(), times, 0), 0);
    TimgData dated(255);
    ASSERT_TRUE(dated.ReadFile(dir / "a.jpg"));
    // 43,832 whole days, plus 11,045 seconds of 86,400 = about 0.1278. The tolerance of 1e-6 day
    // is under a tenth of a second.
    EXPECT_NEAR(dated.FileDate, 43832.0 + (3 * 3600 + 4 * 60 + 5) / 86400.0, 1e-6);

    if (fs::exists(nef)) {
        TimgData n(255);
        ASSERT_TRUE(n.ReadFileMetadata(nef));
        EXPECT_EQ(n.Info->MakeText, Exiftool("-Make", nef));
        EXPECT_EQ(n.Info->ModelText, Exiftool("-Model", nef));
    }
}

TEST_F(ImgDataFiles, PatchesReadBackByExiftool)
{
    for (const char* order : {"MM", "II"}) {
        for (int unit : {1, 2}) {
            SCOPED_TRACE(std::string(order) + " unit " + std::to_string(unit));
            const std::string original = WithExif(order, unit);
            const bool mm = order[0] == 'M';
            TMemoryStream m;
            Fill(m, original);
            TimgData d(255);
            d.KeepIcc = false;
            ASSERT_TRUE(d.ReadJpegSections(m));

            // Orientation 6 to 1: the two bytes become 1 and 0 in the block's order.
            const int64_t at = d.FirstApp1Position + d.Info->OrientationPos - 3;
            // Asking for the value already there returns false and must not touch a byte.
            EXPECT_FALSE(d.PatchOrientationInStream(m, 6));
            EXPECT_EQ(Bytes(m), original);
            ASSERT_TRUE(d.PatchOrientationInStream(m, 1));
            EXPECT_EQ(m.Position(), 0);
            EXPECT_EQ(Bytes(m).substr(at, 2), mm ? "\0\1"s : "\1\0"s);

            EXPECT_TRUE(d.PatchResolutionAndSizeInStream(m, 0, 300, 10, 10));
            const std::string beforeResolution = Bytes(m);
            ASSERT_TRUE(d.PatchResolutionAndSizeInStream(m, 300, 200, 1234, 567));
            const fs::path out = dir.Write("patched.jpg", Bytes(m));
            EXPECT_EQ(Exiftool("-Orientation", out), "1");
            // Unit 2 is expected for both starting units, so the patch has to write the unit along
            // with the two densities.
            EXPECT_EQ(Exiftool("-XResolution -YResolution -ResolutionUnit", out), "300\n200\n2");
            EXPECT_EQ(Exiftool("-ExifImageWidth -ExifImageHeight", out), "1234\n567");
            // Values are overwritten where they stand; a change in size would shift the segments
            // and the scan behind them.
            EXPECT_EQ(Bytes(m).size(), beforeResolution.size());

            // A size a SHORT cannot hold fails its check and is put back; resolution stays.
            ASSERT_TRUE(d.PatchResolutionAndSizeInStream(m, 96, 96, 70000, 5));
            const fs::path out2 = dir.Write("patched2.jpg", Bytes(m));
            EXPECT_EQ(Exiftool("-XResolution -ExifImageWidth -ExifImageHeight", out2), "96\n1234\n567");

            // A stream whose EXIF no longer reads fails the check and is left as it was.
            std::string broken = Bytes(m);
            broken[d.FirstApp1Position + 2] = 'X';  // "Exif" -> "ExXf"
            TMemoryStream other;
            Fill(other, broken);
            // d still holds the positions it found in m, so only a fresh look at this stream's own
            // bytes can show that they no longer lead to an EXIF block.
            EXPECT_FALSE(d.PatchResolutionAndSizeInStream(other, 150, 150, 0, 0));
            EXPECT_FALSE(d.PatchOrientationInStream(other, 3));
            EXPECT_EQ(Bytes(other), broken);
        }
    }
    // Nothing to patch without EXIF.
    TMemoryStream m;
    Fill(m, kSOI + Seg(0xFE, "c") + kBody);
    TimgData d(255);
    ASSERT_TRUE(d.ReadJpegSections(m));
    EXPECT_FALSE(d.PatchOrientationInStream(m, 1));
    // False even when no change is asked for, because there is no EXIF block to work on.
    EXPECT_FALSE(d.PatchResolutionAndSizeInStream(m, 0, 0, 0, 0));
}

// A stream whose reads fail part-way through: the write must leave the target as it was.
class TFailingStream : public TCustomMemoryStream {
public:
    // The base reads straight from bytes_, so that string must not be changed or moved while the
    // stream is in use.
    explicit TFailingStream(const std::string& bytes) : bytes_(bytes) { SetPointer(bytes_.data(), bytes_.size()); }
    // Claims 1000 bytes more than the memory holds, so a copy that trusts the size runs short
    // after the valid bytes.
    int64_t Size() override { return TCustomMemoryStream::Size() + 1000; }

private:
    std::string bytes_;
};

TEST(ImgDataWrite, FailedWriteKeepsTheTarget)
{
    plindertest::TTempDir dir("imgdata-fail");
    const fs::path target = dir.Write("keep.jpg", "the original");
    TMemoryStream src;
    Fill(src, kSOI + Seg(0xFE, "c") + kBody);
    TimgData d(255);
    ASSERT_TRUE(d.ReadJpegSections(src));
    TFailingStream fresh(kSOI + kBody);
    EXPECT_FALSE(d.WriteJpegFileWithMetadata(fresh, target));
    EXPECT_EQ(ReadText(target), "the original");
    // Only keep.jpg remains, so a failed write also has to remove any temporary file it made.
    EXPECT_EQ(dir.Count(), 1u);
    TMemoryStream good;
    Fill(good, kSOI + kBody);
    // The stream is sound here; the missing folder alone must give false and not an exception.
    EXPECT_FALSE(d.WriteJpegFileWithMetadata(good, dir / "no-such-folder" / "x.jpg"));
}

// Every prefix and a flipped byte at every position of the metadata must end cleanly, and what
// is kept must still be written back whole.
TEST(ImgDataWalk, TruncationAndBitFlipSweep)
{
    std::vector<std::string> inputs;
    const fs::path corpus = plindertest::CorpusDir();
    for (const char* name : {"pillow/iptc.jpg", "pillow/exif_gps.jpg", "pillow/multiple_exif.jpg",
                             "pillow/invalid-exif.jpg", "exiftool-t-images/Nikon.jpg"}) {
        // A corpus file that reads as empty is left out, and the hand-made input below is always
        // there, so the sweep has at least one input. The cut at 70,000 bytes limits the length of
        // the others.
        std::string bytes = ReadText(corpus / name);
        if (!bytes.empty())
            inputs.push_back(bytes.substr(0, 70000));
    }
    // An EXIF block with one entry, tag 0x0112 of type SHORT with the value 6, so that Info and
    // the orientation patch have something to work on, followed by a keyword dataset without an
    // 8BIM resource.
    inputs.push_back(kSOI + Seg(0xE1, "Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\3\0\0\0\1\0\6\0\0"s) +
                     Seg(0xED, "Photoshop 3.0\0\x1C\x02\x19\0\3sea"s) + Seg(0xFE, "c") + kBody);
    for (const std::string& input : inputs) {
        size_t scan = 0;
        Split(input, &scan);
        // The sweep covers the segments and the first four bytes from the scan on; min guards
        // against a scan offset beyond the end. Up to 2000 each position is tried, after that one
        // in 97, which bounds the number of runs.
        for (size_t n = 0; n <= std::min(scan + 4, input.size()); n += n < 2000 ? 1 : 97) {
            for (int flip = 0; flip < 2; ++flip) {
                // The first pass cuts the input to n bytes, the second keeps it whole and changes
                // byte n. XOR with a non-zero value is sure to change it; at n equal to the size
                // there is no byte to change.
                std::string bytes = input.substr(0, flip ? input.size() : n);
                if (flip && n < bytes.size())
                    bytes[n] = static_cast<char>(bytes[n] ^ 0x5A);
                TMemoryStream m, fresh, dest;
                Fill(m, bytes);
                TimgData d(255);
                // The result is ignored, as either answer is right for damaged input. What counts
                // is that the walk ends and the checks below hold.
                d.ReadJpegSections(m);
                ASSERT_LE(d.SectionCount, 20);
                for (TJpegSection* s : {d.ExifSection, d.SecondApp1Section, d.IptcSection, d.CommentSection})
                    if (s != nullptr) {
                        // Data and Size must agree even for a segment cut off by the end of the
                        // stream, because the write depends on them.
                        ASSERT_EQ(s->Data.size(), static_cast<size_t>(s->Size));
                    }
                if (d.Iptc && d.IptcSection)
                    d.Iptc->ParseBlock(d.IptcSection->Data);
                Fill(fresh, kSOI + kBody);
                // Must succeed even when nothing was kept; the new JPEG itself is intact in each
                // round.
                ASSERT_TRUE(d.WriteJpegStreamWithMetadata(fresh, dest));
                if (d.Info) {
                    // Run on the damaged stream itself. The return values do not matter, only that
                    // both calls end cleanly.
                    d.PatchOrientationInStream(m, 3);
                    d.PatchResolutionAndSizeInStream(m, 10, 10, 10, 10);
                }
            }
        }
    }
}

}  // namespace

}  // namespace img_data_test
