/*
 * Tests reading, writing and copying EXIF data and turning pictures by their orientation tag. Two
 * small tools written here stand apart from the code under test: one builds APP1 payloads with a
 * GPS directory in either byte order, the other parses a saved payload into a map of tags. Tests
 * that save a record can thus look at the stored bytes, and do not depend on the loader agreeing
 * with the saver. Orientation and TIFF stream loading are compared with files made by ImageMagick
 * and exiftool, and are skipped where these are not installed.
 */
#include "codecs/ExifBlock.h"

#include "imaging/IEGeometry.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"
#include "support/files.h"
#include "support/pixels.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace exif_test {

using namespace plindertest;

namespace {

bool HaveExiftool() { return std::filesystem::exists("/usr/bin/exiftool"); }

// Copies a decoded picture into a 24-bit bitmap. TRGB is filled blue first, hence the order 2, 1,
// 0 from RGBA bytes; alpha is dropped.
std::unique_ptr<TIEBitmap> FromRGBA(const TRGBAImage& img)
{
    auto b = TIEBitmap::CreateSized(img.w, img.h, ie24BGR);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const uint8_t* p = img.At(x, y);
            *b->PixelRGBAddress(x, y) = TRGB{p[2], p[1], p[0]};
        }
    return b;
}

// First differing pixel as text; empty when the bitmap equals the picture.
std::string Difference(TIEBitmap& b, const TRGBAImage& img)
{
    // The size is compared first because a wrong transposition shows up there, and because the
    // loops below index both pictures with the same coordinates.
    if (b.Width() != img.w || b.Height() != img.h)
        return "size " + std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + " against " +
               std::to_string(img.w) + "x" + std::to_string(img.h);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const uint8_t* p = img.At(x, y);
            if (!(*b.PixelRGBAddress(x, y) == TRGB{p[2], p[1], p[0]}))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    return {};
}

// A TIFF header of 8 bytes: byte order, magic and first-directory offset in that order.
std::vector<uint8_t> TiffHeader(bool motorola, uint16_t magic, uint32_t first)
{
    // Magic 42 becomes 0, 42 in this order and 42, 0 in the Intel order below; the offset is
    // turned round in the same way.
    if (motorola)
        return {'M', 'M', uint8_t(magic >> 8), uint8_t(magic), uint8_t(first >> 24), uint8_t(first >> 16),
                uint8_t(first >> 8), uint8_t(first)};
    return {'I', 'I', uint8_t(magic), uint8_t(magic >> 8), uint8_t(first), uint8_t(first >> 8),
            uint8_t(first >> 16), uint8_t(first >> 24)};
}

// Overwrites bytes at a given position and leaves the stream just after them, so callers set the
// position again before they search.
void Put(TMemoryStream& s, int64_t at, const std::vector<uint8_t>& bytes)
{
    s.SetPosition(at);
    s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}


// One entry of a directory: type, count and the value bytes in the block's byte order.
struct TTag {
    uint16_t type = 0;
    // Counts values, not bytes: a RATIONAL with count 3 takes 24 bytes.
    uint32_t count = 0;
    // Stays empty when the value would run past the end of the block.
    std::vector<uint8_t> bytes;
};
// Directory 0 is IFD0, 1 the EXIF directory, 2 the GPS directory.
using TTags = std::map<std::pair<int, uint16_t>, TTag>;

// The tags of a little-endian APP1 payload as this system writes it.
TTags TagsOf(const std::vector<uint8_t>& app1)
{
    TTags tags;
    // Offsets inside the block count from the TIFF header, so the six bytes "Exif", 0, 0 are
    // skipped here. The payload must have at least these six bytes, or the size below wraps round.
    const uint8_t* b = app1.data() + 6;
    const size_t size = app1.size() - 6;
    // Reads outside the block give 0 instead of failing, so a wrong offset ends as an empty
    // directory or a missing tag and the expectation reports it.
    auto u16 = [&](size_t at) { return at + 2 <= size ? uint32_t(b[at] | b[at + 1] << 8) : 0u; };
    auto u32 = [&](size_t at) { return at + 4 <= size ? u16(at) | u16(at + 2) << 16 : 0u; };
    // A lambda cannot name itself, so it receives itself as an argument in order to descend into
    // the sub-directories.
    auto walk = [&](auto& self, int dir, size_t at) -> void {
        const uint32_t n = u16(at);
        for (uint32_t i = 0; i < n; ++i) {
            // Entries of 12 bytes follow the 2-byte count: in a directory at 8, entry 1 starts at
            // 8 + 2 + 12 = 22. Type, count and value field lie at 2, 4 and 8 bytes into the entry.
            const size_t e = at + 2 + i * 12;
            TTag t{uint16_t(u16(e + 2)), u32(e + 4), {}};
            // Bytes per value: 2 for SHORT, 4 for LONG and SLONG, 8 for both rational types, and 1
            // for the rest.
            const size_t width = t.type == 3 ? 2 : t.type == 4 || t.type == 9 ? 4 : t.type == 5 || t.type == 10 ? 8 : 1;
            const size_t bytes = width * t.count;
            // Values of up to four bytes sit in the entry itself. For longer ones the field holds
            // their offset: "N" with its zero is inline, three RATIONALs are elsewhere.
            const size_t from = bytes <= 4 ? e + 8 : u32(e + 8);
            if (from + bytes <= size)
                t.bytes.assign(b + from, b + from + bytes);
            const uint16_t tag = uint16_t(u16(e));
            tags[{dir, tag}] = t;
            // 34665 points to the EXIF directory and 34853 to the GPS directory. They are followed
            // only from IFD0, so the descent is one level deep and cannot loop.
            if (dir == 0 && (tag == 34665 || tag == 34853))
                self(self, tag == 34665 ? 1 : 2, u32(e + 8));
        }
    };
    walk(walk, 0, u32(4));
    return tags;
}

// A missing tag is inserted as an empty one, so a comparison of its bytes fails without a crash.
// Tests for absence must use count or find instead, and before any At for the same key.
const TTag& At(TTags& tags, int dir, uint16_t tag) { return tags[{dir, tag}]; }

// Values of the types used below, in either byte order: each unit is one byte (BYTE, ASCII,
// UNDEFINED), 16 bits (SHORT) or 32 bits (LONG, and the two halves of a RATIONAL).
struct TFixtureEntry {
    uint16_t tag, type;
    uint32_t count;
    // A RATIONAL needs two units for each value, so count 3 goes with six units.
    std::vector<uint32_t> units;
};

// Type 5 gives 4, not 8, because a unit is one half of a RATIONAL.
size_t UnitWidth(uint16_t type) { return type == 3 ? 2 : type == 4 || type == 5 ? 4 : 1; }

// Writes each unit high byte first for Motorola and low byte first for Intel: the SHORT 0x0102
// becomes 1, 2 or 2, 1. With motorola false it also gives the bytes expected in a saved block.
std::vector<uint8_t> Encoded(const TFixtureEntry& e, bool motorola)
{
    std::vector<uint8_t> out;
    const size_t w = UnitWidth(e.type);
    for (uint32_t u : e.units)
        for (size_t k = 0; k < w; ++k)
            out.push_back(uint8_t(u >> (8 * (motorola ? w - 1 - k : k))));
    return out;
}

// An APP1 payload whose IFD0 holds Make and the GPS pointer, and a GPS directory of the entries.
std::vector<uint8_t> GpsPayload(const std::vector<TFixtureEntry>& gps, bool motorola)
{
    std::vector<uint8_t> b = {uint8_t(motorola ? 'M' : 'I'), uint8_t(motorola ? 'M' : 'I')};
    // Writes a number of w bytes in the chosen byte order and grows the buffer when needed. The
    // gap that growing leaves is filled with zeros.
    auto put = [&](std::vector<uint8_t>& to, size_t at, uint32_t v, size_t w) {
        if (to.size() < at + w)
            to.resize(at + w);
        for (size_t k = 0; k < w; ++k)
            to[at + k] = uint8_t(v >> (8 * (motorola ? w - 1 - k : k)));
    };
    put(b, 2, 42, 2);
    put(b, 4, 8, 4);
    // IFD0: Make (ASCII "Cam", inline) and the GPS pointer.
    put(b, 8, 2, 2);
    put(b, 10, 271, 2), put(b, 12, 2, 2), put(b, 14, 4, 4);
    b.resize(22), b[18] = 'C', b[19] = 'a', b[20] = 'm', b[21] = 0;
    // The GPS directory follows IFD0 directly: 8 bytes of header, 2 of count, two entries of 12
    // and 4 for the next offset give 38.
    const size_t gpsAt = 8 + 2 + 24 + 4;
    put(b, 22, 34853, 2), put(b, 24, 4, 2), put(b, 26, 1, 4), put(b, 30, uint32_t(gpsAt), 4);
    put(b, 34, 0, 4);
    put(b, gpsAt, uint32_t(gps.size()), 2);
    // Long values are placed after the whole directory. With nine entries the first one goes to 38
    // + 2 + 108 + 4 = 152, and data moves on by the length of each.
    size_t data = gpsAt + 2 + gps.size() * 12 + 4;
    for (size_t i = 0; i < gps.size(); ++i) {
        const size_t e = gpsAt + 2 + i * 12;
        const std::vector<uint8_t> v = Encoded(gps[i], motorola);
        put(b, e, gps[i].tag, 2), put(b, e + 2, gps[i].type, 2), put(b, e + 4, gps[i].count, 4);
        if (v.size() <= 4) {
            // Clears the full field first, so that a value shorter than four bytes is followed by
            // zeros.
            put(b, e + 8, 0, 4);
            std::copy(v.begin(), v.end(), b.begin() + long(e + 8));
        } else {
            put(b, e + 8, uint32_t(data), 4);
            // Writing the last byte grows the buffer to hold the whole value; the copy that
            // follows does not grow it.
            put(b, data + v.size() - 1, 0, 1);
            std::copy(v.begin(), v.end(), b.begin() + long(data));
            data += v.size();
        }
    }
    put(b, gpsAt + 2 + gps.size() * 12, 0, 4);
    // The prefix goes in last, because all offsets above count from the byte order mark.
    b.insert(b.begin(), {'E', 'x', 'i', 'f', 0, 0});
    return b;
}

// The value of a RATIONAL entry written by this system (little-endian), as numbers.
std::vector<double> Rationals(const TTag& t)
{
    std::vector<double> out;
    for (size_t i = 0; i + 8 <= t.bytes.size(); i += 8) {
        // The top byte is widened before the shift, since moving a byte above 127 by 24 bits would
        // not fit into an int.
        const uint32_t n = t.bytes[i] | t.bytes[i + 1] << 8 | t.bytes[i + 2] << 16 | uint32_t(t.bytes[i + 3]) << 24;
        const uint32_t d = t.bytes[i + 4] | t.bytes[i + 5] << 8 | t.bytes[i + 6] << 16 | uint32_t(t.bytes[i + 7]) << 24;
        out.push_back(double(n) / d);
    }
    return out;
}

}  // namespace

// Every orientation turns a picture upright the way ImageMagick's -auto-orient does for a file
// that exiftool tagged with it.
TEST(Exif, OrientationMatchesAutoOrient)
{
    if (!HaveConvert() || !HaveExiftool())
        GTEST_SKIP() << "needs /usr/bin/convert and exiftool";
    TTempDir dir("exif-orient");
    // 7 x 5 so that a transposition shows; every pixel distinct.
    std::string ppm = "P6\n7 5\n255\n";
    // The factors keep each channel within a byte: the largest values are 216, 240 and 222.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            ppm += static_cast<char>(x * 36);
            ppm += static_cast<char>(y * 60);
            ppm += static_cast<char>((x * 5 + y * 11) * 3);
        }
    WriteFile(dir / "base.ppm", std::vector<uint8_t>(ppm.begin(), ppm.end()));
    plindertest::Run(kConvert.string() + " " + Quote(dir / "base.ppm") + " -quality 95 " + Quote(dir / "base.jpg"));
    // The starting picture is the decoded JPEG, not the PPM. JPEG changes pixel values, and an
    // exact comparison works only when both sides went through the same decoding.
    const TRGBAImage base = ImDecode(dir / "base.jpg");
    ASSERT_EQ(base.w, 7);
    for (int n = 1; n <= 8; ++n) {
        const auto file = dir / ("o" + std::to_string(n) + ".jpg");
        std::filesystem::copy_file(dir / "base.jpg", file);
        int status = 0;
        // With -n exiftool takes the orientation as a number instead of as a description.
        plindertest::Run("exiftool -q -overwrite_original -n -Orientation=" + std::to_string(n) + " " + Quote(file), &status);
        ASSERT_EQ(status, 0);
        const TRGBAImage want =
            ParsePam(plindertest::Run(kConvert.string() + " " + Quote(file) + " -auto-orient -depth 8 pam:- 2>/dev/null"));
        auto ours = FromRGBA(base);
        IEApplyEXIFOrientation(ours.get(), n);
        EXPECT_EQ(Difference(*ours, want), "") << "orientation " << n;
    }
}

// Needs no outside tools. Orientations 3, 6 and 8 must equal plain rotations, while 1 and the
// values outside 1 to 8 leave the picture alone. The mirrored orientations are left to the
// comparison with ImageMagick.
TEST(Exif, OrientationEdgeCases)
{
    auto make = [] {
        auto b = TIEBitmap::CreateSized(5, 3, ie24BGR);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                *b->PixelRGBAddress(x, y) = TRGB{uint8_t(x), uint8_t(y), 9};
        return b;
    };
    auto same = [](TIEBitmap& a, TIEBitmap& b) {
        if (a.Width() != b.Width() || a.Height() != b.Height())
            return false;
        // Compares only the pixel bytes of a row, 15 for a width of 5, and leaves out whatever
        // pads the row.
        for (int y = 0; y < a.Height(); ++y)
            if (std::memcmp(a.Scanline(y), b.Scanline(y), static_cast<size_t>(a.Width()) * 3) != 0)
                return false;
        return true;
    };
    struct Case {
        int32_t orientation;
        double angle;  // the rotation it must equal; 0 = unchanged
    };
    // The sign matters: orientation 6 matches -90 and 8 matches 90. Swapping them would still give
    // the right size of 3 x 5, so only the pixels tell them apart.
    for (const Case c : {Case{3, 180}, Case{6, -90}, Case{8, 90}, Case{1, 0}, Case{0, 0}, Case{9, 0}}) {
        auto a = make();
        auto b = make();
        IEApplyEXIFOrientation(a.get(), c.orientation);
        IERotateBitmap(b.get(), false, TRGB{}, c.angle);
        EXPECT_TRUE(same(*a, *b)) << "orientation " << c.orientation;
    }
}

// The result counts from the stream position at the call, not from the start of the stream: with
// the position at 16 and the header at 116 the answer is 100. No usable header gives -1, and the
// position is kept in both outcomes.
TEST(Exif, FindTiffHeader)
{
    struct Case {
        const char* what;
        int64_t start;                // stream position at the call
        int64_t at;                   // where the header is written
        std::vector<uint8_t> header;
        int64_t size;                 // stream size
        int64_t want;
    };
    // The cases at 100,000 and 200,000 bytes bracket the search limit. An offset of 0x80000000 is
    // negative when read as a signed 32-bit number and must be refused just like one past the end.
    const Case cases[] = {
        {"Intel at the position", 0, 0, TiffHeader(false, 42, 8), 64, 0},
        {"Motorola after the position", 16, 116, TiffHeader(true, 42, 8), 4096, 100},
        {"Olympus magic", 0, 30, TiffHeader(false, 0x4F52, 8), 4096, 30},
        {"Panasonic magic", 0, 30, TiffHeader(false, 0x5352, 8), 4096, 30},
        {"other magic", 0, 30, TiffHeader(false, 43, 8), 4096, -1},
        {"at 100,000 bytes", 0, 100000, TiffHeader(true, 42, 8), 300000, 100000},
        {"at 200 KB", 0, 200000, TiffHeader(true, 42, 8), 300000, -1},
        {"first directory beyond the end", 0, 0, TiffHeader(true, 42, 5000), 4096, -1},
        {"first directory negative", 0, 0, TiffHeader(false, 42, 0x80000000u), 4096, -1},
        {"header cut by the end", 0, 60, TiffHeader(false, 42, 8), 66, -1},
    };
    for (const Case& c : cases) {
        TMemoryStream s;
        s.SetSize(c.size);
        // Filled explicitly, so that no leftover bytes can look like a header, whatever SetSize
        // leaves in the new space.
        std::vector<uint8_t> zeros(static_cast<size_t>(c.size), 0);
        Put(s, 0, zeros);
        std::vector<uint8_t> header = c.header;
        // Keeps the stream at its stated size: at position 60 of 66 only six of the eight header
        // bytes are written.
        if (c.at + static_cast<int64_t>(header.size()) > c.size)
            header.resize(static_cast<size_t>(c.size - c.at));
        Put(s, c.at, header);
        s.SetPosition(c.start);
        EXPECT_EQ(IEFindTIFFHeader(s), c.want) << c.what;
        EXPECT_EQ(s.Position(), c.start) << c.what;
    }
    // A skipped candidate does not hide a valid header after it.
    TMemoryStream s;
    // The first header points to 65535 in a stream of 64 bytes and is passed over. The second,
    // right behind it at 8, has its directory 8 bytes further on, inside the stream.
    Put(s, 0, TiffHeader(true, 42, 0xFFFF));
    Put(s, 8, TiffHeader(false, 42, 8));
    Put(s, 16, std::vector<uint8_t>(48, 0));
    s.SetPosition(0);
    EXPECT_EQ(IEFindTIFFHeader(s), 8);
}

TEST(Exif, CopyParams)
{
    TIOParamsVals s;
    TIOParamsVals d;
    // The two descriptions differ on purpose: the copy must take its EXIF description from the
    // TIFF field.
    s.TIFF_IMAGEDESCRIPTION = "tag 270";
    s.EXIF_IMAGEDESCRIPTION = "not this";
    s.EXIF_MAKE = "Maker";
    s.EXIF_GPSLatitudeRef = "N";
    s.EXIF_GPSLatitudeSeconds = 18.5;
    // Assigned directly, without the setters, so the coupled fields of the source are not set
    // here. The values expected in the target's TiffOrientationCode, DPIX and DPIY must therefore
    // come from the copying.
    s.EXIF_ORIENTATION = 6;
    s.EXIF_XRESOLUTION = 180;
    s.EXIF_YRESOLUTION = 90;
    // Elements other than the first are set here and in the next line, so that copying only
    // element 0 would show.
    s.EXIF_ISOSpeedRatings[1] = 400;
    s.EXIF_ReferenceBlackWhite[5] = 255;
    s.EXIF_FocalLengthIn35mmFilm = 28;
    s.EXIF_XPAuthor = u"Auteur";
    // Little-endian: one entry, tag 0x10, type 3 (SHORT), count 1, value 7, and 14 bytes in all.
    const uint8_t note[] = {1, 0, 0x10, 0, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0};  // one entry
    s.ExifMakerNoteTags->Data().Write(note, sizeof note);
    // The bytes are written raw, so they have to be parsed before the entries can be looked up.
    s.ExifMakerNoteTags->ReadTags();
    d.DPIX = 1;
    IECopyEXIFParams(s, d);
    EXPECT_EQ(d.EXIF_IMAGEDESCRIPTION, "tag 270");
    EXPECT_EQ(d.EXIF_MAKE, "Maker");
    EXPECT_EQ(d.EXIF_GPSLatitudeRef, "N");
    EXPECT_EQ(d.EXIF_GPSLatitudeSeconds, 18.5);
    EXPECT_EQ(d.EXIF_ISOSpeedRatings[1], 400);
    EXPECT_EQ(d.EXIF_ReferenceBlackWhite[5], 255);
    EXPECT_EQ(d.EXIF_FocalLengthIn35mmFilm, 28);
    EXPECT_EQ(d.EXIF_XPAuthor, u"Auteur");
    // Orientation and resolution go through their setters, which keep the coupled fields.
    EXPECT_EQ(d.EXIF_ORIENTATION, 6);
    EXPECT_EQ(d.TiffOrientationCode, 6);
    EXPECT_EQ(d.EXIF_XRESOLUTION, 180);
    EXPECT_EQ(d.DPIX, 180);
    EXPECT_EQ(d.DPIY, 90);
    EXPECT_EQ(d.ExifMakerNoteTags->Data().Size(), static_cast<int64_t>(sizeof note));
    EXPECT_EQ(d.ExifMakerNoteTags->EntryCount(), 1);
    EXPECT_EQ(d.ExifMakerNoteTags->GetTagArrayValue(0x10, 0), 7);
}

// Data that is not an EXIF block must be refused with false and leave the record as it was,
// including the text already in it. A null pointer is refused even when the size given with it is
// not zero.
TEST(Exif, LoadFromBufferRefusals)
{
    struct Case {
        const char* what;
        std::string payload;
    };
    // A complete little-endian TIFF block with an empty directory. The length is given because the
    // text has zeros inside, at which a plain literal would end.
    const std::string tiff("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
    const Case cases[] = {
        {"header and nothing else", std::string("Exif\0\0", 6)},
        {"no zero after Exif", "ExifX\0" + tiff},
        {"an XMP packet", std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33)},
        {"not TIFF-structured", std::string("Exif\0\0", 6) + "garbage bytes here"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        TIOParamsVals p;
        p.EXIF_MAKE = "kept";
        EXPECT_FALSE(IELoadEXIFFromBuffer(reinterpret_cast<const uint8_t*>(c.payload.data()),
                                          static_cast<int64_t>(c.payload.size()), p))
            << c.what;
        EXPECT_FALSE(p.EXIF_HASEXIF) << c.what;
        EXPECT_EQ(p.EXIF_MAKE, "kept") << c.what;
        EXPECT_EQ(p.ExifThumbnailImage, nullptr) << c.what;
    }
    TIOParamsVals p;
    EXPECT_FALSE(IELoadEXIFFromBuffer(nullptr, 100, p));
}

// What the record says survives a trip through an APP1 payload.
TEST(Exif, SaveAndLoadBuffer)
{
    TIOParamsVals s;
    s.EXIF_HASEXIF = true;
    s.EXIF_MAKE = "Maker";
    s.EXIF_MODEL = "Model 1";
    s.EXIF_Artist = "Somebody";
    s.EXIF_DATETIME = "2024:02:29 12:34:56";
    s.SetEXIF_Orientation(8);
    s.SetEXIF_XResolution(300);
    s.SetEXIF_YResolution(150);
    s.EXIF_EXPOSURETIME = 0.004;
    s.EXIF_FNUMBER = 2.8;
    s.EXIF_ISOSpeedRatings[0] = 400;
    s.EXIF_EXIFVERSION = "0221";
    const std::vector<uint8_t> block = IESaveEXIFToBuffer(s);
    // More than the 6-byte prefix and the 8-byte TIFF header, so the block must hold something
    // beyond its frame.
    ASSERT_GT(block.size(), 14u);
    EXPECT_EQ(std::memcmp(block.data(), "Exif\0\0", 6), 0);

    TIOParamsVals d;
    ASSERT_TRUE(IELoadEXIFFromBuffer(block.data(), static_cast<int64_t>(block.size()), d));
    EXPECT_TRUE(d.EXIF_HASEXIF);
    EXPECT_EQ(d.EXIF_MAKE, "Maker");
    EXPECT_EQ(d.EXIF_MODEL, "Model 1");
    EXPECT_EQ(d.EXIF_Artist, "Somebody");
    EXPECT_EQ(d.EXIF_DATETIME, "2024:02:29 12:34:56");
    EXPECT_EQ(d.EXIF_ORIENTATION, 8);
    EXPECT_EQ(d.TiffOrientationCode, 8);
    EXPECT_EQ(d.EXIF_XRESOLUTION, 300);
    EXPECT_EQ(d.EXIF_YRESOLUTION, 150);
    // Compared with a tolerance because EXIF stores these numbers as fractions of two integers.
    EXPECT_NEAR(d.EXIF_EXPOSURETIME, 0.004, 1e-9);
    EXPECT_NEAR(d.EXIF_FNUMBER, 2.8, 1e-9);
    EXPECT_EQ(d.EXIF_ISOSpeedRatings[0], 400);
    EXPECT_EQ(d.EXIF_EXIFVERSION, "0221");
    ASSERT_NE(d.ExifThumbnailImage, nullptr);  // created and empty: the block holds no thumbnail
    EXPECT_TRUE(d.ExifThumbnailImage->IsEmpty());
}

// A TIFF block behind other bytes, as in a camera RAW file: found, its tags read, its first
// image taken as the thumbnail unless that image is all zero.
TEST(Exif, LoadFromTiffStream)
{
    if (!HaveConvert() || !HaveExiftool())
        GTEST_SKIP() << "needs /usr/bin/convert and exiftool";
    TTempDir dir("exif-tiff");
    struct Case {
        const char* picture;
        bool thumbnail;
    };
    for (const Case& c : {Case{"gradient:red-blue", true}, Case{"xc:black", false}}) {
        const auto file = dir / "raw.tif";
        // Both rounds use the same name, so the file of the first one is removed before the next
        // is made.
        std::filesystem::remove(file);
        plindertest::Run(kConvert.string() + " -size 40x30 " + c.picture + " -type TrueColor -compress none " +
                         Quote(file));
        int status = 0;
        plindertest::Run("exiftool -q -overwrite_original -Make=Cam -Model=M1 -ExposureTime=0.01 " + Quote(file),
                         &status);
        ASSERT_EQ(status, 0);
        std::vector<uint8_t> bytes(1000, 0x4D);  // "MMMM..." that is no header
        const std::vector<uint8_t> tiff = ReadFile(file);
        ASSERT_FALSE(tiff.empty());
        bytes.insert(bytes.end(), tiff.begin(), tiff.end());

        TMemoryStream s;
        s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        s.SetPosition(0);
        const int64_t at = IEFindTIFFHeader(s);
        ASSERT_EQ(at, 1000) << c.picture;
        // The loader is given the stream at the header itself, because the offsets in the block
        // count from there. It must leave the position there too.
        s.SetPosition(at);
        TIOParamsVals p;
        EXPECT_TRUE(IELoadEXIFFromTIFFStream(s, p));
        EXPECT_EQ(s.Position(), at);
        EXPECT_TRUE(p.EXIF_HASEXIF);
        EXPECT_EQ(p.EXIF_MAKE, "Cam");
        EXPECT_EQ(p.EXIF_MODEL, "M1");
        EXPECT_NEAR(p.EXIF_EXPOSURETIME, 0.01, 1e-9);
        // The thumbnail object exists in both cases; only whether it is empty tells them apart.
        ASSERT_NE(p.ExifThumbnailImage, nullptr);
        if (c.thumbnail) {
            EXPECT_EQ(p.ExifThumbnailImage->Width(), 40);
            EXPECT_EQ(p.ExifThumbnailImage->Height(), 30);
        } else {
            EXPECT_TRUE(p.ExifThumbnailImage->IsEmpty()) << "an all-black first image is no thumbnail";
        }
    }
}

// The GPS directory of a file survives a save, in either byte order of the file; only the
// position is rewritten, and only once the record's position has changed.
TEST(Exif, SaveKeepsGpsDirectory)
{
    // The seconds of latitude are 281400000 / 100000000 = 2.814, an unusual fraction chosen so
    // that recomputing it would probably change the bytes. Tags 1 to 4 are the position; altitude,
    // time, map datum and date stand for the rest of the directory.
    const std::vector<TFixtureEntry> gps = {
        {1, 2, 2, {'N', 0}},
        {2, 5, 3, {43, 1, 28, 1, 281400000, 100000000}},
        {3, 2, 2, {'W', 0}},
        {4, 5, 3, {120, 1, 20, 1, 625, 100}},
        {5, 1, 1, {0}},
        {6, 5, 1, {12345, 10}},
        {7, 5, 3, {14, 1, 27, 1, 724, 100}},
        {18, 2, 7, {'W', 'G', 'S', '-', '8', '4', 0}},
        {29, 2, 11, {'2', '0', '0', '8', ':', '1', '0', ':', '2', '3', 0}},
    };
    for (const bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "MM" : "II");
        const std::vector<uint8_t> in = GpsPayload(gps, motorola);
        TIOParamsVals p;
        ASSERT_TRUE(IELoadEXIFFromBuffer(in.data(), static_cast<int64_t>(in.size()), p));
        EXPECT_EQ(p.EXIF_GPSLatitudeRef, "N");
        EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeSeconds, 2.814);
        EXPECT_EQ(p.EXIF_GPSLongitudeRef, "W");

        // The saved block is little-endian whatever the source was, so entries from a Motorola
        // file are compared with their Intel encoding.
        TTags out = TagsOf(IESaveEXIFToBuffer(p));
        for (const TFixtureEntry& e : gps) {
            const auto t = out.find({2, e.tag});
            ASSERT_NE(t, out.end()) << "GPS tag " << e.tag;
            EXPECT_EQ(t->second.type, e.type) << "GPS tag " << e.tag;
            EXPECT_EQ(t->second.count, e.count) << "GPS tag " << e.tag;
            EXPECT_EQ(t->second.bytes, Encoded(e, false)) << "GPS tag " << e.tag;
        }
        // The file had no version; the directory gets the one every GPS directory carries.
        EXPECT_EQ(At(out, 2, 0).bytes, (std::vector<uint8_t>{2, 2, 0, 0}));
        // The kept directory travels with the record and goes with the other EXIF data.
        TIOParamsVals copy;
        copy.Assign(p);
        EXPECT_EQ(copy.ExifGpsDirectory, p.ExifGpsDirectory);
        copy.ResetEXIF();
        EXPECT_TRUE(copy.ExifGpsDirectory.empty());

        // An edited position reaches the file; the rest of the directory stays.
        p.EXIF_GPSLatitudeDegrees = 44;
        p.EXIF_GPSLongitudeRef = "E";
        out = TagsOf(IESaveEXIFToBuffer(p));
        EXPECT_EQ(Rationals(At(out, 2, 2)), (std::vector<double>{44, 28, 2.814}));
        EXPECT_EQ(At(out, 2, 3).bytes, (std::vector<uint8_t>{'E', 0}));
        EXPECT_EQ(At(out, 2, 6).bytes, Encoded(gps[5], false));
        EXPECT_EQ(At(out, 2, 29).bytes, Encoded(gps[8], false));
    }
}

// A value far longer than any GPS value is not kept: a damaged file may point many entries at
// one huge block.
TEST(Exif, GpsDirectoryKeepsNoHugeValues)
{
    // Tag 27 carries 70,000 bytes, which is valid in form. Loading must still succeed and keep the
    // small entry beside it.
    const std::vector<TFixtureEntry> gps = {{1, 2, 2, {'N', 0}}, {27, 7, 70000, std::vector<uint32_t>(70000, 'x')}};
    const std::vector<uint8_t> in = GpsPayload(gps, false);
    TIOParamsVals p;
    ASSERT_TRUE(IELoadEXIFFromBuffer(in.data(), static_cast<int64_t>(in.size()), p));
    TTags out = TagsOf(IESaveEXIFToBuffer(p));
    EXPECT_EQ(out.count(std::pair<int, uint16_t>(2, 27)), 0u);
    EXPECT_EQ(At(out, 2, 1).bytes, (std::vector<uint8_t>{'N', 0}));
}

// What the GPS fields alone say makes a GPS directory; a record without GPS data writes none.
TEST(Exif, SaveWritesGpsFromFields)
{
    TIOParamsVals p;
    p.EXIF_HASEXIF = true;
    // A record marked as having EXIF data but with no GPS field set must not even get the pointer
    // in IFD0.
    EXPECT_EQ(TagsOf(IESaveEXIFToBuffer(p)).count({0, 34853}), 0u);
    p.EXIF_GPSLatitudeRef = "S";
    p.EXIF_GPSLatitudeDegrees = 33;
    p.EXIF_GPSLatitudeMinutes = 52;
    p.EXIF_GPSLatitudeSeconds = 4.5;
    p.EXIF_GPSLongitudeRef = "E";  // on the prime meridian: all zero, still a position
    TTags out = TagsOf(IESaveEXIFToBuffer(p));
    ASSERT_EQ(out.count({0, 34853}), 1u);
    EXPECT_EQ(At(out, 2, 0).bytes, (std::vector<uint8_t>{2, 2, 0, 0}));
    EXPECT_EQ(At(out, 2, 1).bytes, (std::vector<uint8_t>{'S', 0}));
    EXPECT_EQ(Rationals(At(out, 2, 2)), (std::vector<double>{33, 52, 4.5}));
    EXPECT_EQ(At(out, 2, 3).bytes, (std::vector<uint8_t>{'E', 0}));
    EXPECT_EQ(Rationals(At(out, 2, 4)), (std::vector<double>{0, 0, 0}));
}

// Fields the record never had are not written as zeros; those it has are.
TEST(Exif, SaveLeavesOutUnsetFields)
{
    TIOParamsVals p;
    p.EXIF_HASEXIF = true;
    p.EXIF_MAKE = "Cam";
    // Pairs of directory and tag number, for example 274 for orientation, 33437 for the f-number
    // and 34855 for the ISO speed. A zero written there would read as a real value.
    const std::pair<int, uint16_t> unset[] = {
        {0, 274}, {0, 318}, {0, 319}, {0, 529}, {0, 531}, {0, 532}, {1, 33434}, {1, 33437}, {1, 34855},
        {1, 37122}, {1, 37377}, {1, 37378}, {1, 37379}, {1, 37380}, {1, 37381}, {1, 37382}, {1, 37386},
        {1, 37510}, {1, 40962}, {1, 40963}, {1, 41486}, {1, 41487}, {1, 41488}, {1, 41493},
        {1, 41495}, {1, 41728}, {1, 41729}};
    TTags out = TagsOf(IESaveEXIFToBuffer(p));
    ASSERT_EQ(At(out, 0, 271).bytes, (std::vector<uint8_t>{'C', 'a', 'm', 0}));
    for (const auto& key : unset)
        EXPECT_EQ(out.count(key), 0u) << "directory " << key.first << " tag " << key.second;
    // Required of every EXIF directory: the values that claim nothing.
    EXPECT_EQ(At(out, 1, 40960).bytes, (std::vector<uint8_t>{'0', '1', '0', '0'}));
    // 0xFFFF is the EXIF value for an uncalibrated colour space. Setting the field to 1, sRGB,
    // replaces it further down.
    EXPECT_EQ(At(out, 1, 40961).bytes, (std::vector<uint8_t>{0xFF, 0xFF}));

    // The same record is saved again with some fields set, which shows that the tags missing
    // before were left out for lack of a value and not dropped for good.
    p.SetEXIF_WhitePoint(0, 0.3127);
    p.SetEXIF_WhitePoint(1, 0.329);
    p.EXIF_ISOSpeedRatings[0] = 200;
    p.EXIF_FNUMBER = 2.8;
    p.EXIF_COLORSPACE = 1;
    out = TagsOf(IESaveEXIFToBuffer(p));
    EXPECT_EQ(Rationals(At(out, 0, 318)), (std::vector<double>{0.3127, 0.329}));
    EXPECT_EQ(At(out, 1, 34855).bytes, (std::vector<uint8_t>{200, 0}));
    EXPECT_EQ(Rationals(At(out, 1, 33437)), std::vector<double>{2.8});
    EXPECT_EQ(At(out, 1, 40961).bytes, (std::vector<uint8_t>{1, 0}));
}

// The user comment is UNDEFINED and starts with its 8-byte character code.
TEST(Exif, SaveUserCommentWithCharacterCode)
{
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string code, text, stored;
    };
    // Plain ASCII keeps one byte per character. Other text becomes little-endian UTF-16: the emoji
    // U+1F642 is the pair D83D DE42, stored as 3D D8 42 DE. Bytes that are not valid UTF-8 are
    // taken as Latin-1, so E9 becomes E9 00. A code already in the record is kept, and UTF-16 text
    // of odd length gets its last zero byte back.
    const Case cases[] = {
        {"plain text", "", "Hello", "ASCII\0\0\0Hello"s},
        {"UTF-8 text", "", "caf\xC3\xA9 \xF0\x9F\x99\x82", "UNICODE\0c\0a\0f\0\xE9\0 \0\x3D\xD8\x42\xDE"s},
        {"Latin-1 text", "", "caf\xE9", "UNICODE\0c\0a\0f\0\xE9\0"s},
        {"the file's code", "ASCII\0\0\0"s, "Hi", "ASCII\0\0\0Hi"s},
        {"UTF-16 read back without its last zero byte", "UNICODE\0"s, "A\0B"s, "UNICODE\0A\0B\0"s},
        {"a code of another set", "JIS\0\0\0\0\0"s, "\x1B$B", "JIS\0\0\0\0\0\x1B$B"s},
    };
    for (const Case& c : cases) {
        TIOParamsVals p;
        p.EXIF_HASEXIF = true;
        p.EXIF_USERCOMMENTCODE = c.code;
        p.EXIF_USERCOMMENT = c.text;
        const std::vector<uint8_t> block = IESaveEXIFToBuffer(p);
        TTags out = TagsOf(block);
        const TTag& t = At(out, 1, 37510);
        EXPECT_EQ(t.type, 7) << c.what;
        EXPECT_EQ(std::string(t.bytes.begin(), t.bytes.end()), c.stored) << c.what;
        TIOParamsVals back;
        ASSERT_TRUE(IELoadEXIFFromBuffer(block.data(), static_cast<int64_t>(block.size()), back)) << c.what;
        // Loading drops zero bytes at the end, so the expected text is cut after its last non-zero
        // byte. For "A", 0, "B", 0 the last zero is missing again, which is the form the fifth
        // case starts from.
        EXPECT_EQ(back.EXIF_USERCOMMENTCODE + back.EXIF_USERCOMMENT, c.stored.substr(0, c.stored.find_last_not_of('\0') + 1))
            << c.what;
    }
}

}  // namespace exif_test
