// The EXIF directory parser and the maker-note recognition: value texts and numbers of small
// EXIF blocks made in code, the camera samples of the public suites against exiftool, in-place
// patches read back by exiftool, and damaged blocks that must end cleanly.
#include "codecs/ImageInfo.h"
#include "codecs/JpegMetadata.h"
#include "codecs/MakerNotes.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace exif_reader_test {

namespace {

namespace fs = std::filesystem;
using plindertest::Quote;
using plindertest::ReadFile;
using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

// The tests that compare against exiftool look for this path first and skip when it is absent,
// while the blocks made in code are tested without it.
const fs::path kExiftool = "/usr/bin/exiftool";

// ---------------------------------------------------------------------------------------------
// Small EXIF blocks made in code.

struct TEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    // Counts elements of the type, not bytes: one rational has count 1 and 8 value bytes. Nothing
    // checks it against the size of value, so whoever calls Add directly must pass a matching
    // pair.
    uint32_t count = 0;
    Bytes value;     // the value bytes, already in the block's byte order
    // When this is 0 or more, value stays empty and Tiff() writes the offset of that directory
    // instead. -1 marks an ordinary entry.
    int child = -1;  // a LONG pointing at this directory of the builder
};

// Directories laid out one after the other from offset 8, each followed by its long values;
// directory 0 is IFD0, dirs[0].next chains IFD1.
class TExifBuilder {
public:
    // IFD0 exists from the start, so index 0 can be filled at once and the first AddDir() returns
    // 1.
    explicit TExifBuilder(bool bigEndian) : mm(bigEndian) { dirs.resize(1); }

    bool mm;
    struct TDir {
        std::vector<TEntry> entries;
        // An index into dirs, not an offset; -1 ends the chain and is written as a zero link.
        int next = -1;
    };
    std::vector<TDir> dirs;

    // Hands out an index because growing the vector may move the directories, which would leave a
    // reference or pointer to one dangling.
    int AddDir()
    {
        dirs.emplace_back();
        return static_cast<int>(dirs.size()) - 1;
    }
    // Keeps the low 16 bits in the block's byte order: 0x0102 becomes 01 02 for MM and 02 01 for
    // II.
    Bytes U16(uint32_t v) const { return mm ? Bytes{uint8_t(v >> 8), uint8_t(v)} : Bytes{uint8_t(v), uint8_t(v >> 8)}; }
    Bytes U32(uint32_t v) const
    {
        return mm ? Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}
                  : Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }
    void Add(int dir, uint16_t tag, uint16_t type, uint32_t count, const Bytes& value)
    {
        dirs[dir].entries.push_back({tag, type, count, value, -1});
    }
    // Signed values go in as their 16-bit two's complement pattern with type 8, for example 0xFFFB
    // for -5.
    void Short(int dir, uint16_t tag, std::initializer_list<uint32_t> values, uint16_t type = 3)
    {
        Bytes b;
        for (uint32_t v : values)
            for (uint8_t x : U16(v))
                b.push_back(x);
        Add(dir, tag, type, static_cast<uint32_t>(values.size()), b);
    }
    void Long(int dir, uint16_t tag, uint32_t v, uint16_t type = 4) { Add(dir, tag, type, 1, U32(v)); }
    // Each pair is numerator then denominator, 8 bytes together, and the count is the number of
    // pairs. Signed rationals use type 10 with a cast numerator: uint32_t(-2) over 3 stands for
    // -2/3.
    void Rational(int dir, uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> values, uint16_t type = 5)
    {
        Bytes b;
        for (auto [n, d] : values) {
            for (uint8_t x : U32(n))
                b.push_back(x);
            for (uint8_t x : U32(d))
                b.push_back(x);
        }
        Add(dir, tag, type, static_cast<uint32_t>(values.size()), b);
    }
    // The closing zero is part of the count, as TIFF requires: "Canon" is stored as 6 bytes and
    // therefore lies outside its entry.
    void Ascii(int dir, uint16_t tag, const std::string& text)
    {
        Bytes b(text.begin(), text.end());
        b.push_back(0);
        Add(dir, tag, 2, static_cast<uint32_t>(b.size()), b);
    }
    // Takes a std::string so that zero bytes inside the data survive. A caller with embedded zeros
    // must give the length or use the s suffix, or the literal ends at its first zero.
    void Undefined(int dir, uint16_t tag, const std::string& bytes)
    {
        Add(dir, tag, 7, static_cast<uint32_t>(bytes.size()), Bytes(bytes.begin(), bytes.end()));
    }
    // Only the index of the target is kept, and Tiff() turns it into an offset later. A directory
    // can therefore point forward, back or at itself, which is how the loop tests are made.
    void Pointer(int dir, uint16_t tag, int child) { dirs[dir].entries.push_back({tag, 4, 1, {}, child}); }

    // The TIFF-structured block.
    Bytes Tiff() const
    {
        // The first pass fixes the offset of every directory before a byte is written, because a
        // pointer or a next link may refer to a directory further on.
        std::vector<uint32_t> at(dirs.size());
        uint32_t cur = 8;
        for (size_t i = 0; i < dirs.size(); ++i) {
            at[i] = cur;
            // A directory takes 2 bytes of entry count, 12 per entry and 4 for the next link. With
            // two entries at offset 8 that is 30 bytes, so its long values begin at 38.
            cur += 2 + 12 * static_cast<uint32_t>(dirs[i].entries.size()) + 4;
            // Values over 4 bytes are rounded up to an even size, 5 to 6 for example. This must
            // agree with the padding in the second pass, or the offsets of all later directories
            // would be wrong.
            for (const TEntry& e : dirs[i].entries)
                if (e.value.size() > 4)
                    cur += static_cast<uint32_t>((e.value.size() + 1) & ~size_t(1));
        }
        Bytes out = mm ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
        Append(out, U32(8));
        for (size_t i = 0; i < dirs.size(); ++i) {
            const TDir& d = dirs[i];
            Bytes data;
            // Offsets count from the start of the TIFF header, not from the start of the segment,
            // so this needs no allowance for the 8 bytes that SegmentOf() puts in front.
            uint32_t dataAt = at[i] + 2 + 12 * static_cast<uint32_t>(d.entries.size()) + 4;
            Append(out, U16(static_cast<uint32_t>(d.entries.size())));
            for (const TEntry& e : d.entries) {
                Append(out, U16(e.tag));
                Append(out, U16(e.type));
                Append(out, U32(e.count));
                if (e.child >= 0) {
                    Append(out, U32(at[e.child]));
                } else if (e.value.size() <= 4) {
                    // A short value sits at the start of the 4-byte field and is filled up with
                    // zeros behind it in both byte orders. A SHORT of 6 in an MM block is 00 06 00
                    // 00, not 00 00 00 06.
                    Bytes v = e.value;
                    v.resize(4, 0);
                    Append(out, v);
                } else {
                    Append(out, U32(dataAt + static_cast<uint32_t>(data.size())));
                    Append(data, e.value);
                    // The pad byte keeps the next value on an even offset. It is not counted in
                    // the entry, whose count was written above.
                    if (data.size() % 2 != 0)
                        data.push_back(0);
                }
            }
            Append(out, U32(d.next >= 0 ? at[d.next] : 0));
            Append(out, data);
        }
        return out;
    }

    // The APP1 segment data: two length bytes, "Exif", two zero bytes, the block.
    std::string Segment() const { return SegmentOf(Tiff()); }

    // Static, so that a test can alter or extend the TIFF bytes and wrap them again with a fitting
    // length.
    static std::string SegmentOf(const Bytes& tiff)
    {
        // The length covers its own 2 bytes and the 6 of the "Exif" mark as well as the block. It
        // is written high byte first whatever the block's order, and having 16 bits it is right
        // only for blocks of up to 65,527 bytes.
        const size_t n = tiff.size() + 8;
        std::string s{char(n >> 8), char(n), 'E', 'x', 'i', 'f', 0, 0};
        return s + std::string(tiff.begin(), tiff.end());
    }

private:
    static void Append(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }
};

// An owner holding segment as its EXIF section, parsed.
std::unique_ptr<TimgData> Parse(const std::string& segment)
{
    auto d = std::make_unique<TimgData>(255);
    d->Sections[0].Data = segment;
    d->Sections[0].Marker = 0xE1;
    // Size comes from the stored length bytes, not from the string. A segment cut short thus
    // claims more than Data holds, as a damaged file would, and one of fewer than 2 bytes gets 0.
    d->Sections[0].Size = segment.size() >= 2 ? (uint8_t(segment[0]) << 8) | uint8_t(segment[1]) : 0;
    d->SectionCount = 1;
    // Points into the object itself, which works because the object stays at one heap address
    // while the unique_ptr is handed on.
    d->ExifSection = &d->Sections[0];
    d->ParseExifSection();
    return d;
}

// A moment as days since 30 December 1899, computed apart from the parser.
double Moment(int y, int mo, int d, int h, int mi, int s)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm reads the fields as UTC, so the machine's time zone plays no part. 25569 is the
    // number of days from 30 December 1899 to 1 January 1970: noon on 30 December 1899 gives
    // -25568.5 + 25569 = 0.5.
    return static_cast<double>(timegm(&t)) / 86400.0 + 25569.0;
}

// "year:month:day hour:minute:second" as a moment; 0 when it is not a valid one.
double DateOf(const std::string& text)
{
    int y, mo, d, h, mi, s;
    // All six numbers must be read, so a date of blanks fails here, and a date of zeros fails on
    // the year. Text after the seconds is ignored.
    if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6 || y < 1 || mo < 1 ||
        mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return 0.0;
    return Moment(y, mo, d, h, mi, s);
}

// ---------------------------------------------------------------------------------------------
// Value texts and numbers.

TEST(ExifValueTexts, TextsAndNumbersOfOneEntry)
{
    constexpr double kAny = -1e300;  // the number of several values is not looked at
    struct TCase {
        const char* what;
        std::function<void(TExifBuilder&, int exif)> add;
        const char* name;
        std::string text;
        double number;
    };
    // The number stays the stored value even where the text converts it: a shutter value of 8
    // reads as 2^-8 = 1/256 sec but its number is 8. Flash 25 is 16 + 8 + 1: bit 0 for fired, bits
    // 3 and 4 for auto mode; 0x5F adds bits 1 and 2 for the strobe return and bit 6 for red-eye
    // reduction. A zero denominator gives the number 0, while the bias text still shows 28/0.
    const std::vector<TCase> cases = {
        {"FNumber 28/10", [](TExifBuilder& b, int x) { b.Rational(x, 33437, {{28, 10}}); }, "FNumber", "F2.8", 2.8},
        {"FNumber 28/0", [](TExifBuilder& b, int x) { b.Rational(x, 33437, {{28, 0}}); }, "FNumber", "F0.0", 0.0},
        {"bias 28/0", [](TExifBuilder& b, int x) { b.Rational(x, 37380, {{28, 0}}, 10); }, "ExposureBiasValue", "28/0", 0.0},
        {"bias -2/3", [](TExifBuilder& b, int x) { b.Rational(x, 37380, {{uint32_t(-2), 3}}, 10); },
         "ExposureBiasValue", "-2/3", -2.0 / 3},
        {"Flash 25", [](TExifBuilder& b, int x) { b.Short(x, 37385, {25}); }, "Flash", "On, auto mode", 25},
        {"Flash 0", [](TExifBuilder& b, int x) { b.Short(x, 37385, {0}); }, "Flash", "Off", 0},
        {"Flash 0x5F", [](TExifBuilder& b, int x) { b.Short(x, 37385, {0x5F}); }, "Flash",
         "On, strobe return, auto mode, red-eye reduction", 0x5F},
        {"shutter 8", [](TExifBuilder& b, int x) { b.Rational(x, 37377, {{8, 1}}, 10); }, "ShutterSpeedValue",
         "0.0039 sec (1/256)", 8},
        {"shutter 0", [](TExifBuilder& b, int x) { b.Rational(x, 37377, {{0, 1}}, 10); }, "ShutterSpeedValue",
         "1.0000 sec", 0},
        {"shutter -1", [](TExifBuilder& b, int x) { b.Rational(x, 37377, {{uint32_t(-1), 1}}, 10); },
         "ShutterSpeedValue", "2.0000 sec", -1},
        {"exposure", [](TExifBuilder& b, int x) { b.Rational(x, 33434, {{1, 250}}); }, "ExposureTime", "1/250 sec", 0.004},
        {"focal", [](TExifBuilder& b, int x) { b.Rational(x, 37386, {{63, 10}}); }, "FocalLength", " 6.30 mm", 6.3},
        {"metering listed", [](TExifBuilder& b, int x) { b.Short(x, 37383, {5}); }, "MeteringMode", "MultiSegment", 5},
        {"metering not listed", [](TExifBuilder& b, int x) { b.Short(x, 37383, {9}); }, "MeteringMode", "", 9},
        {"SSHORT -5", [](TExifBuilder& b, int x) { b.Short(x, 37393, {0xFFFB}, 8); }, "ImageNumber", "-5", -5},
        {"components", [](TExifBuilder& b, int x) { b.Undefined(x, 37121, std::string("\1\2\3\0", 4)); },
         "ComponentsConfiguration", "YCbCr", 0},
        {"version", [](TExifBuilder& b, int x) { b.Undefined(x, 36864, "0230"); }, "ExifVersion", "\"0230\"", 0},
        {"user comment", [](TExifBuilder& b, int x) { b.Undefined(x, 37510, std::string("ASCII\0\0\0  hello  \0", 18)); },
         "UserComment", "hello", 0},
        {"title", [](TExifBuilder& b, int x) { b.Add(x, 40091, 1, 6, {'H', 0, 'i', 0, 0, 0}); }, "Title", "Hi", kAny},
        // 100 characters are 200 BYTE values, of which the text holds 128.
        {"long title",
         [](TExifBuilder& b, int x) {
             Bytes t;
             // Each character is two bytes, low byte first, and the same bytes are expected to
             // read correctly in an MM block too, so this text does not follow the block's byte
             // order. The 128 bytes kept make 64 characters.
             for (int i = 0; i < 100; ++i)
                 t.insert(t.end(), {'A', 0});
             b.Add(x, 40091, 1, 200, t);
         },
         "Title", std::string(64, 'A'), kAny},
        {"ascii controls", [](TExifBuilder& b, int x) { b.Ascii(x, 270, "a\tb\nc"); }, "ImageDescription", "a.b.c", 0},
        {"ascii long", [](TExifBuilder& b, int x) { b.Ascii(x, 270, std::string(70, 'x')); }, "ImageDescription",
         std::string(50, 'x'), 0},
    };
    // Each case runs in both byte orders. The add functions write numbers through the builder, so
    // the same case yields a different layout but must give the same text and number.
    for (bool mm : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mm ? " MM" : " II"));
            TExifBuilder b(mm);
            const int exif = b.AddDir();
            b.Pointer(0, 34665, exif);
            c.add(b, exif);
            auto d = Parse(b.Segment());
            EXPECT_EQ(d->Info->TagTextByName(c.name), c.text);
            if (c.number != kAny) {
                EXPECT_NEAR(d->Info->GetTagNumberByName(c.name), c.number, 1e-9);
            }
        }
    }
}

// Covers values made of several rationals, lookups by name and the helper functions for tables and
// fractions.
TEST(ExifValueTexts, ListsGpsAndLookups)
{
    TExifBuilder b(true);
    const int gps = b.AddDir();
    b.Pointer(0, 34853, gps);
    b.Ascii(0, 271, "Canon");
    // Tag number 0 in the GPS directory. The lookup below expects -1 for it, so this entry is not
    // to be found by name although it is well formed.
    b.Add(gps, 0, 1, 4, {2, 2, 0, 0});
    b.Rational(gps, 2, {{35, 1}, {3930, 100}, {0, 1}});
    b.Rational(gps, 7, {{14, 1}, {22, 1}, {1, 1}});
    b.Short(gps, 30, {1});
    auto d = Parse(b.Segment());
    // Info belongs to the parsed object, so d must outlive this reference.
    TImageInfo& info = *d->Info;

    // The minutes are 3930/100 = 39.3 and the seconds 0. The fraction is carried down: 0.3 x 60 =
    // 18 seconds, leaving 39 whole minutes.
    EXPECT_EQ(info.TagTextByName("GPSLatitude"), "35 39' 18.00000000000\"");
    EXPECT_EQ(info.TagTextByName("GPSTimeStamp"), "14:22:1");
    EXPECT_EQ(info.TagIndexByName("GPSVersionID"), -1);
    EXPECT_EQ(info.TagTextByName("GPSDifferential"), "1");
    // An unknown name gives back an entry with tag number 0 rather than an error, so a caller can
    // tell a miss by that number.
    EXPECT_EQ(info.GetTagByName("nothing").TagNumber, 0u);
    EXPECT_EQ(info.MakeText, "Canon");
    // The lower-case name finds the entry described as "Make", so letter case does not matter in
    // this lookup.
    EXPECT_EQ(info.GetTagByName("make").Description, "Make");

    const auto& table = ExifTagTable();
    auto description = [&](uint32_t tag) {
        for (const TTagEntry& r : table)
            if (r.TagNumber == tag)
                return r.Description;
        return std::string();
    };
    EXPECT_EQ(description(33434), "Exposure Time");
    EXPECT_EQ(description(34855), "ISOSpeed Ratings");
    EXPECT_EQ(description(41989), "Focal Length in 35mm Film");
    // The key is given with spaces around it and must still match the 3 in the list.
    EXPECT_EQ(ExifValueListText("1:Normal,3:Rotated 180\u00B0", " 3 "), "Rotated 180\u00B0");
    // A whole number before the fraction is added to it: 1 + 1/2 = 1.5. A zero denominator, as in
    // the next line, yields 0 and not infinity.
    EXPECT_DOUBLE_EQ(ExifRationalTextToNumber(" 1 1/2"), 1.5);
    EXPECT_DOUBLE_EQ(ExifRationalTextToNumber("3/0"), 0.0);
}

TEST(ExifDirectories, ThumbnailLoopsAndBadHeaders)
{
    // IFD0 and IFD1 both hold Orientation; the Exif directory points back at IFD0 and at itself.
    TExifBuilder b(false);
    const int exif = b.AddDir();
    const int ifd1 = b.AddDir();
    b.dirs[0].next = ifd1;
    b.Short(0, 274, {6});
    b.Pointer(0, 34665, exif);
    // Two loops, one back to IFD0 and one from the Exif directory to itself. A parser that
    // followed them would not end, or would list the Orientation of IFD0 more than once.
    b.Pointer(exif, 40965, 0);
    b.Pointer(exif, 34665, exif);
    b.Ascii(exif, 36867, "2019:03:05 14:22:01");
    b.Short(ifd1, 274, {1});
    b.Short(ifd1, 259, {6});
    b.Add(ifd1, 513, 4, 1, b.U32(0));
    Bytes tiff = b.Tiff();
    // The zeros are added before SegmentOf() runs, so the stored length includes them and they
    // count as part of the block.
    tiff.resize(tiff.size() + 300, 0);  // room for a thumbnail
    auto d = Parse(TExifBuilder::SegmentOf(tiff));
    TImageInfo& info = *d->Info;

    int orientations = 0;
    for (const TTagEntry& t : info.Tags)
        orientations += t.TagNumber == 274;
    // One entry and not two: IFD0 is not read again through the loop, and the Orientation of IFD1
    // is kept out of the main list.
    EXPECT_EQ(orientations, 1);
    EXPECT_EQ(info.GetTagIntegerByName("Orientation"), 6);
    EXPECT_EQ(info.TagTextByName("Orientation"), "CounterClockwise 90\u00B0");
    EXPECT_TRUE(info.HasThumbnail());
    // The thumbnail's entries are not parsed with the rest. ProcessThumbnail() fills them on
    // request, here with the three tags of IFD1: Orientation, Compression and the thumbnail
    // offset.
    EXPECT_EQ(info.ThumbTagCount(), 0);
    info.ProcessThumbnail();
    EXPECT_EQ(info.ThumbnailCompression, 6);
    ASSERT_EQ(info.ThumbTagCount(), 3);
    EXPECT_EQ(info.ThumbTags[0].ValueText, "Normal");
    // The thumbnail's Orientation of 1 must not replace the picture's own 6.
    EXPECT_EQ(info.GetTagIntegerByName("Orientation"), 6);

    // Not EXIF, a bad byte-order mark, an entry table longer than the block.
    std::string notExif = b.Segment();
    // Position 2 follows the length bytes. The replacement has the same 4 characters, so nothing
    // behind it moves.
    notExif.replace(2, 4, "http");
    auto bad = Parse(notExif);
    EXPECT_EQ(bad->StatusText, "Incorrect Exif header");
    EXPECT_EQ(bad->Info->TagCount(), 0);
    std::string order = b.Segment();
    // Offset 8 is the first byte of the TIFF header, the "II" mark of this little-endian block.
    order[8] = 'X';
    EXPECT_EQ(Parse(order)->StatusText, "Invalid Exif alignment marker");
    std::string huge = b.Segment();
    // Bytes 16 and 17 are the entry count of IFD0: 8 bytes of segment header and 8 of TIFF header
    // come before it. 0xFFFF entries of 12 bytes would need 786,420 bytes, far more than the block
    // has.
    huge[16] = char(0xFF);
    huge[17] = char(0xFF);
    auto sized = Parse(huge);
    EXPECT_EQ(sized->StatusText, "Illegally sized directory");
    EXPECT_EQ(sized->Info->TagCount(), 0);
}

TEST(ExifDirectories, DeepChainEnds)
{
    // Each directory points at the next, further than any camera nests.
    TExifBuilder b(true);
    int prev = 0;
    // No directory is visited twice here, so a check for loops alone would not stop the descent.
    for (int i = 0; i < 200; ++i) {
        const int next = b.AddDir();
        b.Pointer(prev, 34665, next);
        b.Short(next, 37393, {static_cast<uint32_t>(i)});
        prev = next;
    }
    auto d = Parse(b.Segment());
    // The test does not fix the depth at which the parser gives up. It asks only that ordinary
    // nesting is read and that the chain is not followed to its end.
    EXPECT_GT(d->Info->TagCount(), 8);
    EXPECT_LT(d->Info->TagCount(), 200);
}

TEST(ExifPhotoDate, OriginalThenDigitizedNeverDateTime)
{
    struct TCase {
        std::vector<std::pair<uint16_t, std::string>> dates;
        double expected;
    };
    // An original date that is present decides even when blank or invalid: the second case gives 0
    // although a good digitized date is there. 29 February 2019 does not exist and gives 0 too.
    // Tag 306 alone is not used.
    const std::vector<TCase> cases = {
        {{{36867, "2019:03:05 14:22:01"}}, Moment(2019, 3, 5, 14, 22, 1)},
        {{{36868, "2001:02:19 06:40:05"}, {36867, "    :  :     :  :  "}}, 0.0},
        {{{36868, "2001:02:19 06:40:05"}}, Moment(2001, 2, 19, 6, 40, 5)},
        {{{36867, "0000:00:00 00:00:00"}}, 0.0},
        {{{36867, "2019:02:29 10:00:00"}}, 0.0},
        {{{36867, "1899:12:30 12:00:00"}}, 0.5},
        {{{306, "2019:03:05 14:22:01"}}, 0.0},
    };
    for (const TCase& c : cases) {
        TExifBuilder b(false);
        const int exif = b.AddDir();
        b.Pointer(0, 34665, exif);
        // Tag 306 belongs in IFD0, the other two in the Exif directory.
        for (const auto& [tag, text] : c.dates)
            b.Ascii(tag == 306 ? 0 : exif, tag, text);
        auto d = Parse(b.Segment());
        SCOPED_TRACE(c.dates[0].second);
        // One second is about 1.2e-5 of a day, so a tolerance of 1e-7 still catches an error of a
        // single second.
        EXPECT_NEAR(d->Info->GetExifDateTime(), c.expected, 1e-7);
    }
}

TEST(ExifPatches, InPlaceAndBounded)
{
    for (bool mm : {false, true}) {
        TExifBuilder b(mm);
        const int exif = b.AddDir();
        b.Short(0, 274, {6});
        b.Rational(0, 282, {{72, 1}});
        b.Rational(0, 283, {{72, 1}});
        // Starts as 3, centimetres, so that the "Inch" read back below shows that the unit was
        // patched along with the two resolutions.
        b.Short(0, 296, {3});
        b.Pointer(0, 34665, exif);
        b.Short(exif, 40962, {640});
        b.Short(exif, 40963, {480});
        auto d = Parse(b.Segment());
        // A copy, since the patches change the section's bytes in place.
        const std::string before = d->ExifSection->Data;
        TImageInfo& info = *d->Info;

        EXPECT_EQ(info.PatchTagValueByName("Orientation", 1), 1);
        info.PatchResolutionInPlace(150, 200);
        info.PatchExifImageSize(64, 48);
        EXPECT_EQ(d->ExifSection->Data.size(), before.size());
        EXPECT_EQ(info.ImageWidth, 640);  // the parsed values stay

        // The patched bytes are parsed afresh because the first object goes on reporting the
        // values it read before the patches.
        auto again = Parse(d->ExifSection->Data);
        EXPECT_EQ(again->Info->GetTagIntegerByName("Orientation"), 1);
        EXPECT_EQ(again->Info->TagTextByName("XResolution"), "150.00");
        EXPECT_EQ(again->Info->GetTagIntegerByName("YResolution"), 200);
        EXPECT_EQ(again->Info->TagTextByName("ResolutionUnit"), "Inch");
        EXPECT_EQ(again->Info->GetTagIntegerByName("ExifImageWidth"), 64);
        EXPECT_EQ(again->Info->GetTagIntegerByName("ExifImageLength"), 48);

        // Without the tag, or with a resolution too short to hold a rational: nothing changes.
        TExifBuilder c(mm);
        // A SHORT keeps its 2 bytes inside the entry. Writing the 8 bytes of a rational there
        // would run over the following entry, so no position is recorded for it.
        c.Short(0, 282, {72});
        c.Rational(0, 283, {{72, 1}});
        auto e = Parse(c.Segment());
        const std::string untouched = e->ExifSection->Data;
        EXPECT_EQ(e->Info->PatchTagValueByName("Orientation", 1), 0);
        EXPECT_EQ(e->Info->XResolutionPos, -1);
        // The horizontal value has nowhere to go, and the 0 for the vertical one must leave the
        // valid rational in tag 283 as it was.
        e->Info->PatchResolutionInPlace(300, 0);
        EXPECT_EQ(e->ExifSection->Data, untouched);
    }
}

// ---------------------------------------------------------------------------------------------
// Maker notes.

TEST(ExifMakerNotes, RecognisedMakersAndNoRecords)
{
    // Recognition goes by the start of the Make text, in any letter case. "Nik" is too short to
    // count as Nikon.
    const std::vector<std::pair<std::string, int>> makes = {
        {"Canon", 1}, {"NIKON CORPORATION", 1}, {"OLYMPUS IMAGING CORP.", 1}, {"CASIO COMPUTER CO.,LTD.", 1},
        {"FUJIFILM", 1}, {"SEIKO EPSON CORP.", 1}, {"SANYO Electric Co.,Ltd.", 1}, {"Minolta Co., Ltd.", 1},
        {"Panasonic", 0}, {"SONY", 0}, {"Nik", 0},
    };
    for (const auto& [make, expected] : makes) {
        SCOPED_TRACE(make);
        // Big-endian, with a SHORT after the note: the Fuji walk must give the byte order back.
        TExifBuilder b(true);
        const int exif = b.AddDir();
        b.Ascii(0, 271, make);
        b.Pointer(0, 34665, exif);
        // Every maker gets the same note bytes, with a Nikon header, so the differing results can
        // come only from the Make text.
        b.Undefined(exif, 37500, "Nikon\0\2\0\0\0MM\0*\0\0\0\x08\0\0"s);
        // The two bytes differ so that a wrong order shows: 0x0102 is 258, but read low byte first
        // it would be 513.
        b.Short(exif, 37393, {0x0102});
        auto d = Parse(b.Segment());
        TImageInfo& info = *d->Info;
        EXPECT_EQ(info.MakerNoteResult, expected);
        EXPECT_GT(info.MakerNotePos, 0);
        EXPECT_EQ(info.MakerNoteRaw.substr(0, 5), "Nikon");
        EXPECT_TRUE(info.BigEndianOrder);
        EXPECT_EQ(info.GetTagIntegerByName("ImageNumber"), 0x0102);
        // Origin stays 0 throughout, so even a recognised maker note adds no entries of its own to
        // the list.
        for (const TTagEntry& t : info.Tags)
            EXPECT_EQ(t.Origin, 0);

        TmsInfo ms(false, &info);
        EXPECT_EQ(ms.Decode(&info), expected == 1);
        // Despite the member's name the text keeps its letter case: "Minolta Co., Ltd." is
        // expected back as written. For an unrecognised maker it stays empty.
        EXPECT_EQ(ms.MakeUpper, expected == 1 ? make : "");
    }
    TImageInfo lone(nullptr, 255);
    lone.AddMakerNoteTag("LensType", "EF 50mm", 2);
    EXPECT_EQ(lone.TagCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// The public suites.

// The first APP1 segment's data (length bytes and payload) and its offset in the file; empty
// when there is none before the scan.
std::pair<std::string, size_t> FirstApp1(const Bytes& j)
{
    // Starts behind the two bytes of the start-of-image marker, which the loop condition checks.
    size_t p = 2;
    while (j.size() >= 2 && j[0] == 0xFF && j[1] == 0xD8 && p + 4 <= j.size() && j[p] == 0xFF) {
        const uint8_t m = j[p + 1];
        // A marker may be preceded by extra 0xFF fill bytes, so this steps one byte and looks
        // again.
        if (m == 0xFF) {
            ++p;
            continue;
        }
        // The length includes its own 2 bytes, so anything below 2 is invalid and the segment runs
        // from p + 2 to p + 2 + len. For an APP1 directly after the start marker p is 2 and the
        // offset returned is 4.
        const size_t len = (j[p + 2] << 8) | j[p + 3];
        if (m == 0xDA || m == 0xD9 || len < 2 || p + 2 + len > j.size())
            break;
        // Takes the first APP1 whatever it holds. It may carry XMP instead of EXIF, which a caller
        // has to check for.
        if (m == 0xE1)
            return {std::string(j.begin() + static_cast<long>(p) + 2, j.begin() + static_cast<long>(p + 2 + len)), p + 2};
        p += 2 + len;
    }
    return {};
}

std::vector<fs::path> CorpusJpegs()
{
    std::vector<fs::path> files;
    const fs::path root = plindertest::CorpusDir();
    for (const char* dir : {"exif-samples/jpg", "metadata-extractor-images/jpg", "exiftool-t-images"}) {
        // The iterator below would throw on a missing folder; this way a partly installed corpus
        // still gives the files it has.
        if (!fs::exists(root / dir))
            continue;
        for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
            const std::string ext = e.path().extension().string();
            // Paths are stored in canonical form because they serve later as keys into exiftool's
            // output, which is looked up by its FilePath column.
            if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg" || ext == ".JPG"))
                files.push_back(fs::canonical(e.path()));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// exiftool's numeric values of the tags for each file, by path; "-" for a missing one.
std::map<std::string, std::vector<std::string>> ExifToolValues(const std::vector<fs::path>& files,
                                                               const std::vector<std::string>& tags,
                                                               const plindertest::TTempDir& tmp)
{
    std::string args;
    for (const fs::path& f : files)
        args += f.string() + "\n";
    const fs::path list = tmp.Write("files.txt", args);
    // The output is one line per file with tab-separated columns in the order of tags, the path
    // first. -n asks for plain numbers and -f for a "-" in place of a missing tag, which keeps the
    // columns aligned.
    std::string cmd = kExiftool.string() + " -n -T -f -charset filename=utf8 -FilePath";
    for (const std::string& t : tags)
        cmd += " -" + t;
    std::stringstream out(plindertest::Run(cmd + " -@ " + Quote(list) + " 2>/dev/null"));
    std::map<std::string, std::vector<std::string>> values;
    std::string line;
    while (std::getline(out, line)) {
        std::vector<std::string> items;
        std::stringstream ls(line);
        std::string item;
        while (std::getline(ls, item, '\t'))
            items.push_back(item);
        // A line with another number of columns is dropped, since its values could not be matched
        // to tags.
        if (items.size() == tags.size() + 1)
            values[items[0]] = std::vector<std::string>(items.begin() + 1, items.end());
    }
    return values;
}

// A number of exiftool's output; false for "-", empty or other text.
bool Number(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must have been used up. For "-" nothing is converted and end still points at
    // the dash. An empty text needs its own test because end would then be at the closing zero.
    return !text.empty() && *end == 0;
}

// "d mm' s.sss\"" as decimal degrees.
double Degrees(const std::string& text)
{
    double d = 0, m = 0, s = 0;
    if (std::sscanf(text.c_str(), "%lf %lf' %lf\"", &d, &m, &s) != 3)
        return -1;
    // 35 39' 18" gives 35 + 0.65 + 0.005 = 35.655. The hemisphere is not part of the text, so the
    // result is unsigned, and -1 for unreadable text cannot be mistaken for a position.
    return d + m / 60 + s / 3600;
}

bool KnownMaker(std::string make)
{
    // A separate statement of the rule, so that the parser is not checked against itself. The
    // names are all five letters long, so a shorter Make matches none.
    make = make.substr(0, 5);
    for (char& c : make)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* m : {"NIKON", "OLYMP", "CASIO", "FUJIF", "CANON", "SEIKO", "SANYO", "MINOL"})
        if (make == m)
            return true;
    return false;
}

TEST(ExifCorpus, NumbersEqualExiftool)
{
    if (!fs::exists(kExiftool))
        GTEST_SKIP() << "exiftool is not installed";
    const std::vector<fs::path> files = CorpusJpegs();
    if (files.empty())
        GTEST_SKIP() << "no corpus under " << plindertest::CorpusDir();
    plindertest::TTempDir tmp("exif");
    // The values are picked by position below, v[0] to v[10], so a tag inserted in the middle
    // shifts the indices after it. ExposureCompensation and CreateDate are exiftool's names for
    // the exposure bias and the digitized date.
    const std::vector<std::string> tags = {"EXIF:Make", "EXIF:FNumber", "EXIF:ShutterSpeedValue", "EXIF:Flash",
                                           "EXIF:ExposureCompensation", "GPS:GPSLatitude", "GPS:GPSLongitude",
                                           "EXIF:DateTimeOriginal", "EXIF:CreateDate", "IFD0:Orientation",
                                           "IFD0:XResolution"};
    const auto expected = ExifToolValues(files, tags, tmp);

    int compared = 0, makers = 0;
    for (const fs::path& f : files) {
        const auto [segment, at] = FirstApp1(ReadFile(f));
        // 16 bytes are the segment header plus the TIFF header. The mark is given with its length
        // because it ends in two zeros, and a first APP1 with other content is passed over.
        if (segment.size() < 16 || segment.compare(2, 6, std::string("Exif\0\0", 6)) != 0)
            continue;
        const auto it = expected.find(f.string());
        if (it == expected.end())
            continue;
        SCOPED_TRACE(f.string());
        const std::vector<std::string>& v = it->second;
        auto d = Parse(segment);
        const TImageInfo& info = *d->Info;
        auto check = [&](const std::string& name, const std::string& want) {
            double w;
            // Missing or textual values are not compared. The tolerance is one millionth of the
            // value, but never below 1e-6, so that values near 0 do not demand an exact match.
            if (!Number(want, w))
                return;
            SCOPED_TRACE(name);
            ASSERT_GE(info.TagIndexByName(name), 0);
            EXPECT_NEAR(info.GetTagNumberByName(name), w, std::max(std::fabs(w), 1.0) * 1e-6);
        };
        check("FNumber", v[1]);
        check("Flash", v[3]);
        check("ExposureBiasValue", v[4]);
        check("Orientation", v[9]);
        check("XResolution", v[10]);
        // exiftool gives 0 for an APEX value beyond 100.
        const double apex = info.GetTagNumberByName("ShutterSpeedValue");
        double w;
        if (Number(v[2], w) && std::fabs(apex) < 100) {
            // exiftool reports seconds while the parser's number is the stored APEX value, so it
            // is converted first: 8 becomes 2^-8 = 0.0039 s.
            EXPECT_NEAR(std::pow(2.0, -apex), w, w * 1e-6);
            const double shown = std::atof(info.TagTextByName("ShutterSpeedValue").c_str());
            // The text has four decimals, so rounding alone can be off by 5e-5. The bound sits
            // just above that.
            EXPECT_NEAR(shown, w, 5.1e-5);
        }
        for (int g : {5, 6}) {
            if (Number(v[g], w)) {
                EXPECT_NEAR(Degrees(info.TagTextByName(g == 5 ? "GPSLatitude" : "GPSLongitude")), w, 1e-8);
            }
        }
        if (v[7] != "-") {
            // A second padding zero shows as "." after the date.
            EXPECT_EQ(info.TagTextByName("DateTimeOriginal").substr(0, 19), v[7]);
        }
        // The same order as GetExifDateTime(): the digitized date counts only when the original is
        // missing altogether, not when it is merely invalid.
        const double date = v[7] != "-" ? DateOf(v[7]) : v[8] != "-" ? DateOf(v[8]) : 0.0;
        EXPECT_NEAR(info.GetExifDateTime(), date, 1e-7);
        if (!info.MakerNoteRaw.empty()) {
            EXPECT_EQ(info.MakerNoteResult, KnownMaker(v[0]) ? 1 : 0) << v[0];
            ++makers;
        }
        ++compared;
    }
    // Files are skipped for several reasons above, so these floors keep the test from passing with
    // hardly anything compared.
    EXPECT_GT(compared, 60);
    EXPECT_GT(makers, 40);
}

// Every maker-note sample of the exiftool suite, by maker.
TEST(ExifCorpus, MakerOfEachMakerNoteSample)
{
    const fs::path dir = plindertest::CorpusDir() / "exiftool-t-images";
    if (!fs::exists(dir))
        GTEST_SKIP() << "no corpus at " << dir;
    const std::vector<std::pair<const char*, int>> samples = {
        {"Canon.jpg", 1}, {"Canon1DmkIII.jpg", 1}, {"Casio.jpg", 1}, {"Casio2.jpg", 1},
        {"FujiFilm.jpg", 1}, {"Minolta.jpg", 1}, {"Nikon.jpg", 1}, {"NikonD2Hs.jpg", 1}, {"NikonD70.jpg", 1},
        {"Olympus.jpg", 1}, {"Olympus2.jpg", 1}, {"OlympusE1.jpg", 1}, {"Sanyo.jpg", 1}, {"Kodak.jpg", 0},
        {"Panasonic.jpg", 0}, {"Pentax.jpg", 0}, {"Ricoh.jpg", 0}, {"Sony.jpg", 0}, {"Sigma.jpg", 0},
        {"GE.jpg", 0}, {"JVC.jpg", 0},
    };
    for (const auto& [name, expected] : samples) {
        SCOPED_TRACE(name);
        const auto [segment, at] = FirstApp1(ReadFile(dir / name));
        auto d = Parse(segment);
        // Required for the unrecognised makers too, so an expected 0 means an unknown maker and
        // not a note that was never found.
        EXPECT_GT(d->Info->MakerNotePos, 0);
        EXPECT_EQ(d->Info->MakerNoteResult, expected) << d->Info->MakeText;
    }
}

// Orientation, resolution and pixel size patched in the kept segment, the segment put back in
// the file, the file read by exiftool.
TEST(ExifCorpus, PatchesReadBackByExiftool)
{
    if (!fs::exists(kExiftool))
        GTEST_SKIP() << "exiftool is not installed";
    const fs::path root = plindertest::CorpusDir();
    plindertest::TTempDir tmp("exifpatch");
    for (const char* name : {"exif-samples/jpg/orientation/landscape_6.jpg", "exif-samples/jpg/Nikon_D70.jpg",
                             "exif-samples/jpg/Canon_40D.jpg"}) {
        if (!fs::exists(root / name))
            GTEST_SKIP() << "no corpus at " << root / name;
        SCOPED_TRACE(name);
        Bytes file = ReadFile(root / name);
        const auto [segment, at] = FirstApp1(file);
        auto d = Parse(segment);
        TImageInfo& info = *d->Info;
        ASSERT_GT(info.OrientationPos, 0);
        const int oldOrientation = info.GetTagIntegerByName("Orientation");
        // Chosen to differ from the old value in every case, 1 to 8 and anything else to 1, so
        // reading it back proves that the byte was written.
        const int newOrientation = oldOrientation == 1 ? 8 : 1;
        EXPECT_EQ(info.PatchTagValueByName("Orientation", newOrientation), 1);
        info.PatchResolutionInPlace(123, 45);
        if (info.ImageWidth > 0)
            info.PatchExifImageSize(info.ImageWidth / 2, info.ImageHeight / 2);
        const std::string& patched = d->ExifSection->Data;
        // The copy below overwrites the file in place. A patched segment of another size would run
        // into the following segments or leave old bytes behind.
        ASSERT_EQ(patched.size(), segment.size());
        // at is the file offset of the length bytes. They are skipped on both sides because the
        // size has not changed.
        std::copy(patched.begin() + 2, patched.end(), file.begin() + static_cast<long>(at) + 2);
        const fs::path out = tmp / "patched.jpg";
        plindertest::WriteFile(out, file);

        std::stringstream ss(plindertest::Run(kExiftool.string() +
                                 " -n -T -IFD0:Orientation -IFD0:XResolution -IFD0:YResolution -IFD0:ResolutionUnit"
                                 " -ExifIFD:ExifImageWidth -ExifIFD:ExifImageHeight -Warning " + Quote(out)));
        std::vector<std::string> v;
        std::string item;
        while (std::getline(ss, item, '\t'))
            v.push_back(item.substr(0, item.find_last_not_of("\r\n") + 1));
        ASSERT_EQ(v.size(), 7u);
        EXPECT_EQ(v[0], std::to_string(newOrientation));
        EXPECT_EQ(v[1], "123");
        EXPECT_EQ(v[2], "45");
        EXPECT_EQ(v[3], "2");
        if (info.ImageWidth > 0) {
            // info still holds the size parsed before the patch, so the expected values are its
            // halves, rounded down as they were when written.
            EXPECT_EQ(v[4], std::to_string(info.ImageWidth / 2));
            EXPECT_EQ(v[5], std::to_string(info.ImageHeight / 2));
        }
        // A dash here means that exiftool has no warning about the patched file.
        EXPECT_EQ(v[6], "-");
    }
}

// Cut and damaged EXIF segments end cleanly, with every patch staying inside the segment.
TEST(ExifCorpus, TruncationAndBitFlipSweep)
{
    const fs::path root = plindertest::CorpusDir();
    std::vector<std::string> segments;
    for (const char* name : {"exif-samples/jpg/Nikon_D70.jpg", "exif-samples/jpg/Canon_40D.jpg",
                             "exif-samples/jpg/gps/DSCN0010.jpg", "exiftool-t-images/FujiFilm.jpg",
                             "exiftool-t-images/Olympus.jpg"})
        if (fs::exists(root / name))
            segments.push_back(FirstApp1(ReadFile(root / name)).first);
    // The corpus files in folders named "invalid" are damaged already, which makes them good
    // starting points.
    for (const fs::path& f : CorpusJpegs())
        if (f.parent_path().filename() == "invalid")
            segments.push_back(FirstApp1(ReadFile(f)).first);
    // A block made in code, so the sweep runs without the corpus too.
    TExifBuilder b(true);
    const int exif = b.AddDir();
    const int gps = b.AddDir();
    b.Ascii(0, 271, "FUJIFILM");
    b.Pointer(0, 34665, exif);
    b.Pointer(0, 34853, gps);
    b.Ascii(exif, 36867, "2019:03:05 14:22:01");
    b.Undefined(exif, 37500, "FUJIFILM\x0c\0\0\0"s);
    b.Rational(gps, 2, {{35, 1}, {3930, 100}, {0, 1}});
    segments.push_back(b.Segment());

    // Runs the date, thumbnail and patch code on one segment. The patches may or may not find
    // their tags, but must not change the size in either case. A failed ASSERT leaves only this
    // lambda, so the sweep goes on.
    auto exercise = [](const std::string& segment) {
        auto d = Parse(segment);
        TImageInfo& info = *d->Info;
        const size_t size = d->ExifSection->Data.size();
        info.GetExifDateTime();
        info.ProcessThumbnail();
        info.PatchResolutionInPlace(300, 300);
        info.PatchExifImageSize(7, 9);
        info.PatchTagValueByName("Orientation", 1);
        info.PatchTagValueByName("DateTimeOriginal", 1);
        ASSERT_EQ(d->ExifSection->Data.size(), size);
        for (const TTagEntry& t : info.Tags)
            ASSERT_LE(t.RawBytes.size(), size);
    };
    // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (const std::string& s : segments) {
        // The bit flips below start at offset 8 and take a remainder by the size less 8, which
        // must not be 0 or wrap around. Empty results of FirstApp1() drop out here as well.
        if (s.size() < 10)
            continue;
        // Begins with an empty segment and makes about 400 cuts. A segment shorter than 800 bytes
        // is cut at every length.
        for (size_t cut = 0; cut < s.size(); cut += std::max<size_t>(1, s.size() / 400))
            exercise(s.substr(0, cut));
        for (int round = 0; round < 300; ++round) {
            std::string damaged = s;
            // Four flips between offset 8 and at most 599 leave the length and the "Exif" mark
            // whole, so the damage reaches the TIFF header, entries and offsets instead of being
            // turned away at the segment header.
            for (int k = 0; k < 4; ++k)
                damaged[8 + random() % (std::min<size_t>(s.size(), 600) - 8)] ^= static_cast<char>(1 << (random() % 8));
            exercise(damaged);
        }
    }
}

}  // namespace

}  // namespace exif_reader_test
