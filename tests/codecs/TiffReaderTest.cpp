// The TIFF reader: directory walk, tag accessors, page parameters, the component's TIFF loads,
// and pixels against independent tools.
#include "codecs/TiffReader.h"

#include "imaging/IELists.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEDetect.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace tiff_reader_test {

namespace fs = std::filesystem;

namespace {

// Builds small TIFF files byte by byte in either byte order: a header, data blocks and
// directories, each placed where the test says.
class TiffBytes {
public:
    // One 12-byte directory entry. value is the number that Put32 writes in the file's byte order,
    // so values shorter than four bytes must be shifted into place before they are stored here.
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };

    // Writes the 8-byte header, so the first block or directory added afterwards lands at offset
    // 8.
    explicit TiffBytes(bool intel) : intel_(intel)
    {
        b.push_back(intel ? 'I' : 'M');
        b.push_back(intel ? 'I' : 'M');
        Put16(b.size(), 42);
        Put32(b.size(), 0);  // first directory, set by SetFirst
    }

    void SetFirst(uint32_t offset) { Put32(4, offset); }

    // Inline values, placed as a writer in this byte order places them.
    Entry Short(uint16_t tag, uint16_t v) const { return {tag, 3, 1, intel_ ? v : uint32_t(v) << 16}; }
    // The first value has to come first in the file in both orders. For 2 and 9 the field is
    // 0x00090002 in Intel order and 0x00020009 in Motorola order.
    Entry Short2(uint16_t tag, uint16_t v0, uint16_t v1) const
    {
        return {tag, 3, 2, intel_ ? uint32_t(v0) | uint32_t(v1) << 16 : uint32_t(v0) << 16 | v1};
    }
    Entry Long(uint16_t tag, uint32_t v) const { return {tag, 4, 1, v}; }
    // Puts the first character into the first byte of the file in either order: "0210" becomes
    // 0x30313230 for Intel and 0x30323130 for Motorola. The count is the full length of s, though
    // no more than four bytes are stored.
    Entry Bytes4(uint16_t tag, uint16_t type, const std::string& s) const
    {
        uint32_t v = 0;
        for (size_t i = 0; i < s.size() && i < 4; ++i)
            v |= uint32_t(uint8_t(s[i])) << (intel_ ? 8 * i : 8 * (3 - i));
        return {tag, type, uint32_t(s.size()), v};
    }

    // Blocks appended at the end (word aligned); each returns an entry pointing at it.
    Entry Ascii(uint16_t tag, const std::string& s)
    {
        // The terminating zero is part of the count. "ab" takes 3 bytes and stays in the entry,
        // while "Maker Inc" takes 10 and goes to a block of its own.
        if (s.size() + 1 <= 4)
            return Bytes4(tag, 2, s + std::string(1, '\0'));
        const uint32_t at = Blob(std::vector<uint8_t>(s.begin(), s.end()), true);
        return {tag, 2, uint32_t(s.size() + 1), at};
    }
    // Up to four bytes go into the entry, longer data into a block. The type can be overridden, so
    // the same call also writes BYTE tags such as XMP.
    Entry Undefined(uint16_t tag, const std::vector<uint8_t>& data, uint16_t type = 7)
    {
        if (data.size() <= 4)
            return Bytes4(tag, type, std::string(data.begin(), data.end()));
        return {tag, type, uint32_t(data.size()), Blob(data, false)};
    }
    // The values go into a block whatever their number, and the entry holds the offset. One or two
    // SHORTs would fit the entry, where a reader looks for them, so this suits three values or
    // more; Short and Short2 cover the rest.
    Entry Shorts(uint16_t tag, const std::vector<uint16_t>& v)
    {
        const uint32_t at = Align();
        for (uint16_t x : v)
            Put16(b.size(), x);
        return {tag, 3, uint32_t(v.size()), at};
    }
    // Like Shorts, but a single LONG already fills the entry, so this is for two values or more.
    Entry Longs(uint16_t tag, const std::vector<uint32_t>& v)
    {
        const uint32_t at = Align();
        for (uint32_t x : v)
            Put32(b.size(), x);
        return {tag, 4, uint32_t(v.size()), at};
    }
    // A rational takes 8 bytes and never fits an entry, so a block is right for any count. Type 10
    // marks the signed kind.
    Entry Rationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& v, uint16_t type = 5)
    {
        const uint32_t at = Align();
        for (auto [n, d] : v) {
            Put32(b.size(), n);
            Put32(b.size(), d);
        }
        return {tag, type, uint32_t(v.size()), at};
    }
    // Returns the offset at which the data starts, taken after the padding and before anything is
    // appended.
    uint32_t Blob(const std::vector<uint8_t>& data, bool zero)
    {
        const uint32_t at = Align();
        b.insert(b.end(), data.begin(), data.end());
        if (zero)
            b.push_back(0);
        return at;
    }

    // A directory at the end; returns its offset. nextAt receives the position of its
    // next-directory field.
    uint32_t Ifd(const std::vector<Entry>& entries, size_t* nextAt = nullptr, uint32_t next = 0)
    {
        // Callers build entries before the directory itself is placed, so the blocks those entries
        // point at lie in front of it. The entries are written in the order given and are not
        // sorted by tag.
        const uint32_t at = Align();
        Put16(b.size(), uint16_t(entries.size()));
        for (const Entry& e : entries) {
            Put16(b.size(), e.tag);
            Put16(b.size(), e.type);
            Put32(b.size(), e.count);
            Put32(b.size(), e.value);
        }
        // At this moment the end of the buffer is where the next-directory field is about to be
        // written. A caller can patch that place with Put32 once the following directory has an
        // offset.
        if (nextAt)
            *nextAt = b.size();
        Put32(b.size(), next);
        return at;
    }

    // Writes at any position and grows the buffer only when needed, so passing b.size() appends
    // and a smaller position overwrites. The number 42 becomes 2A 00 in Intel order and 00 2A in
    // Motorola order.
    void Put16(size_t at, uint16_t v)
    {
        if (b.size() < at + 2)
            b.resize(at + 2);
        b[at] = uint8_t(intel_ ? v : v >> 8);
        b[at + 1] = uint8_t(intel_ ? v >> 8 : v);
    }
    void Put32(size_t at, uint32_t v)
    {
        if (b.size() < at + 4)
            b.resize(at + 4);
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (intel_ ? 8 * i : 8 * (3 - i)));
    }

    std::vector<uint8_t> b;

private:
    // Pads to an even offset, as TIFF asks of blocks and directories, and returns it. It has to
    // run before the first byte of a block is added.
    uint32_t Align()
    {
        if (b.size() & 1)
            b.push_back(0);
        return uint32_t(b.size());
    }
    bool intel_;
};

// A page of width x height, 8-bit gray, uncompressed, every pixel `value`; extra tags appended.
uint32_t GrayPage(TiffBytes& t, int w, int h, uint8_t value, std::vector<TiffBytes::Entry> extra = {},
                  size_t* nextAt = nullptr)
{
    // The pixels go in first because the directory needs their offset. The page is not linked to
    // anything: the caller has to enter the returned offset in the header or in the previous
    // directory. Extra tags follow the standard ones, whatever their numbers.
    const uint32_t data = t.Blob(std::vector<uint8_t>(size_t(w) * h, value), false);
    std::vector<TiffBytes::Entry> e = {t.Long(256, w),  t.Long(257, h),    t.Short(258, 8),
                                       t.Short(259, 1), t.Short(262, 1),   t.Long(273, data),
                                       t.Short(277, 1), t.Long(278, h),    t.Long(279, uint32_t(w * h))};
    e.insert(e.end(), extra.begin(), extra.end());
    return t.Ifd(e, nextAt);
}

// A chain of pages of widths 10, 11, 12, ... linked in order.
std::vector<uint8_t> MultiPage(int pages, bool intel = true)
{
    TiffBytes t(intel);
    // Position 4 is the header's first-directory field, so the first page is linked by the same
    // step as the later ones.
    size_t previousNext = 4;
    for (int i = 0; i < pages; ++i) {
        size_t nextAt = 0;
        // Page i can be told apart by its width 10 + i and its gray value 40 * i: the third page
        // is 12 wide and filled with 80.
        const uint32_t at = GrayPage(t, 10 + i, 3, uint8_t(40 * i), {}, &nextAt);
        t.Put32(previousNext, at);
        previousNext = nextAt;
    }
    return t.b;
}

// pages starts at -1, a value that no page count takes, so a count the decoder never set stands
// out.
struct ReadResult {
    int32_t pages = -1;
    bool aborted = false;
};

// DecodeTiffFromStream over a memory copy of data with a fresh record.
ReadResult Read(const std::vector<uint8_t>& data, TIOParamsVals& params, TIEBitmap* bitmap, bool paramsOnly,
                std::unique_ptr<TIEMask>* mask = nullptr, bool relative = true)
{
    IEInitializeIOUnit();  // installs the LZW decoder
    TMemoryStream s;
    // An empty vector may have a null data pointer, so nothing is written and the decoder gets an
    // empty stream. The truncation sweep does come here with no bytes.
    if (!data.empty())
        s.WriteBuffer(data.data(), int64_t(data.size()));
    // Writing left the position at the end, and the decoder has to start at the header.
    s.SetPosition(0);
    std::atomic<bool> abort{false};
    TIEIOProgress progress;
    progress.Aborting = &abort;
    std::unique_ptr<TIEMask> local;
    // Without a mask from the caller this local one stands in and is dropped on return. The call
    // is told about the difference through mask == nullptr.
    ReadResult r;
    DecodeTiffFromStream(bitmap, s, r.pages, &params, progress, paramsOnly, mask ? *mask : local, relative,
                         mask == nullptr, false, true);
    r.aborted = abort;
    return r;
}

// Reads the parameters without decoding pixels, hence no bitmap.
ReadResult ReadParams(const std::vector<uint8_t>& data, TIOParamsVals& params)
{
    return Read(data, params, nullptr, true);
}

// Works out the first directory's offset from the header by hand and loads directory 0. The
// context keeps a pointer to s, so the stream has to outlive what is returned.
TTIFFReadContext FirstDirectory(TMemoryStream& s, bool intel, int32_t& count)
{
    TTIFFReadContext c;
    c.Intel = intel;
    c.Stream = &s;
    uint8_t h[8];
    s.SetPosition(0);
    s.ReadBuffer(h, 8);
    const uint32_t first = intel ? uint32_t(h[4] | h[5] << 8 | h[6] << 16 | h[7] << 24)
                                 : uint32_t(h[4] << 24 | h[5] << 16 | h[6] << 8 | h[7]);
    LoadTiffDirectory(0, first, c, count);
    return c;
}

void ToStream(const std::vector<uint8_t>& data, TMemoryStream& s)
{
    s.WriteBuffer(data.data(), int64_t(data.size()));
    s.SetPosition(0);
}

// Returns what the command prints on standard output, or an empty string when it cannot be
// started. The exit status is dropped, so callers have to judge by the text.
std::string RunTool(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // Appends by length and not as a C string, since raw pixels with zero bytes come through here
    // too.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

bool HaveTool(const char* path) { return fs::exists(path); }

const fs::path kCorpus = PLINDER_CORPUS_DIR;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> FileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tag accessors

TEST(TiffReaderAccessors, ValuesReadAlikeInBothByteOrders)
{
    for (bool intel : {true, false}) {
        SCOPED_TRACE(intel ? "II" : "MM");
        TiffBytes t(intel);
        // The mix covers values held inside the entry and values held in blocks, for several
        // types. The tag numbers mostly serve as keys: 259 with three values is no real
        // compression tag, but shows that the first of several outside values is fetched.
        std::vector<TiffBytes::Entry> e = {
            t.Short(258, 8),
            t.Shorts(259, {5, 6, 7}),
            t.Short2(297, 2, 9),
            t.Long(278, 123456),
            t.Longs(273, {100, 200, 70000}),
            t.Ascii(271, "Maker Inc"),
            t.Ascii(272, "ab"),
            t.Bytes4(36864, 7, "0210"),
            t.Rationals(282, {{300, 2}, {7, 0}}),
            t.Rationals(37380, {{uint32_t(-3), 2}}, 10),
            t.Undefined(41728, {3}),
            TiffBytes::Entry{40000, 8, 1, intel ? 0xFFFEu : 0xFFFE0000u},  // SSHORT -2
        };
        t.SetFirst(t.Ifd(e));
        TMemoryStream s;
        ToStream(t.b, s);
        int32_t count = 0;
        const TTIFFReadContext c = FirstDirectory(s, intel, count);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(c.EntryCount(), int32_t(e.size()));
        EXPECT_EQ(GetTiffTagInteger(c, 258, 1), 8);
        EXPECT_EQ(GetTiffTagInteger(c, 259, 1), 5) << "first of three values lying outside the entry";
        // The default is an unlikely number, so it cannot be mistaken for a zero read from
        // somewhere.
        EXPECT_EQ(GetTiffTagInteger(c, 999, -7), -7);
        EXPECT_EQ(GetTiffTagInteger(c, 41728, 0), 3) << "an UNDEFINED byte";
        EXPECT_EQ(GetTiffTagInteger(c, 40000, 0), -2);
        EXPECT_EQ(GetTiffTagArrayValue(c, 297, 0), 2);
        EXPECT_EQ(GetTiffTagArrayValue(c, 297, 1), 9);
        // An index equal to the count is already outside and gives 0.
        EXPECT_EQ(GetTiffTagArrayValue(c, 297, 2), 0);
        EXPECT_EQ(GetTiffTagArrayValue(c, 259, 2), 7);
        EXPECT_EQ(GetTiffTagArrayValue(c, 278, 0), 123456);
        EXPECT_EQ(GetTiffTagArrayValue(c, 271, 0), 0) << "not SHORT or LONG";
        EXPECT_EQ(GetTiffTagArray(c, 273), (std::vector<int32_t>{100, 200, 70000}));
        EXPECT_EQ(GetTiffTagArray(c, 297), (std::vector<int32_t>{2, 9}));
        EXPECT_EQ(GetTiffTagArray(c, 278), (std::vector<int32_t>{123456}));
        EXPECT_TRUE(GetTiffTagArray(c, 999).empty());
        EXPECT_EQ(GetTiffTagCount(c, 273), 3);
        EXPECT_EQ(GetTiffTagCount(c, 999), 0);
        EXPECT_EQ(GetTiffTagString(c, 271), "Maker Inc");
        EXPECT_EQ(GetTiffTagString(c, 272), "ab");
        EXPECT_EQ(GetTiffTagBytes(c, 36864), (std::vector<uint8_t>{'0', '2', '1', '0'}));
        EXPECT_DOUBLE_EQ(GetTiffTagRational(c, 282), 150.0);
        EXPECT_DOUBLE_EQ(GetTiffTagRationalItem(c, 282, 1), 7.0) << "zero denominator taken as 1";
        EXPECT_DOUBLE_EQ(GetTiffTagRationalItem(c, 282, 2), 0.0);
        // The stored numerator is the bit pattern of -3. Read as signed it gives -3 / 2 = -1.5,
        // and the unsigned accessor below sees 4294967293 / 2 in the same bytes.
        EXPECT_DOUBLE_EQ(GetTiffTagRational(c, 37380), -1.5);
        EXPECT_DOUBLE_EQ(GetTiffTagURationalItem(c, 37380, 0), 4294967293.0 / 2);
    }
}

TEST(TiffReaderAccessors, WideStringsAreLittleEndianUtf16)
{
    TiffBytes t(false);
    // The file is in Motorola order, yet the low byte of each character comes first, so a reader
    // that swapped the text along with the numbers would fail. The second text fits into the
    // entry, the first does not, and both lose their closing zero.
    const std::vector<uint8_t> title = {'H', 0, 0xE9, 0, 'y', 0, 0, 0};
    t.SetFirst(t.Ifd({t.Undefined(40091, title, 1), t.Undefined(40092, {'Q', 0, 0, 0}, 1)}));
    TMemoryStream s;
    ToStream(t.b, s);
    int32_t count = 0;
    const TTIFFReadContext c = FirstDirectory(s, false, count);
    EXPECT_EQ(GetTiffTagWideString(c, 40091), u"H\u00e9y");
    EXPECT_EQ(GetTiffTagWideString(c, 40092), u"Q");
    EXPECT_EQ(GetTiffTagWideString(c, 40093), u"");
}

// Counts and offsets are the file's word: none of them may make the reader allocate more than
// the stream holds or read outside it.
TEST(TiffReaderAccessors, ClaimsBeyondTheStreamGiveNothing)
{
    TiffBytes t(true);
    // The sizes are chosen to upset narrow arithmetic: 0x40000000 offsets of 4 bytes are
    // 0x100000000 bytes, which is 0 in 32 bits and would pass a check made in that width.
    t.SetFirst(t.Ifd({
        TiffBytes::Entry{273, 4, 0x40000000u, 8},   // a billion strip offsets
        TiffBytes::Entry{700, 1, 0xFFFFFFF0u, 8},   // 4 GB of XMP
        TiffBytes::Entry{271, 2, 500, 0x7FFFFFF0u},  // text far past the end
        TiffBytes::Entry{282, 5, 1, 0xFFFFFFF8u},    // rational past the end
        TiffBytes::Entry{40091, 1, 0x100000u, 8},    // too long a wide text
        TiffBytes::Entry{258, 3, 3, 0x7FFFFFF0u},    // bits per sample out of reach
    }));
    TMemoryStream s;
    ToStream(t.b, s);
    int32_t count = 0;
    const TTIFFReadContext c = FirstDirectory(s, true, count);
    EXPECT_TRUE(GetTiffTagArray(c, 273).empty());
    // The address would be 8 + 4 * 0x3FFFFFFF = 0x100000004, which in 32 bits wraps round to 4,
    // inside the file.
    EXPECT_EQ(GetTiffTagArrayValue(c, 273, 0x3FFFFFFF), 0);
    EXPECT_TRUE(GetTiffTagBytes(c, 700).empty());
    EXPECT_EQ(GetTiffTagString(c, 271), "");
    EXPECT_EQ(GetTiffTagRational(c, 282), 0.0);
    EXPECT_EQ(GetTiffTagWideString(c, 40091), u"");
    // The tag exists but its values cannot be reached, and that gives 0. The default of 1 is kept
    // for a tag that is absent.
    EXPECT_EQ(GetTiffTagInteger(c, 258, 1), 0);
}

// ---------------------------------------------------------------------------------------------
// Directory chain

TEST(TiffReaderDirectories, ChainWalkCountsPagesAndEndsLoops)
{
    // page is the zero-based directory asked for, and count is the number of different directories
    // in the chain. The count has to be complete even when the page is found early: the
    // self-pointing chain is asked for page 0 and still counts 2.
    struct Case {
        const char* name;
        std::vector<int> order;  // next directory of each directory (-1: end, else its index)
        int page;
        bool found;
        int count;
    };
    const Case cases[] = {
        {"three pages, third", {1, 2, -1}, 2, true, 3},
        {"three pages, beyond", {1, 2, -1}, 3, false, 3},
        {"points to itself", {1, 1}, 0, true, 2},
        {"A to B to A", {1, 0}, 1, true, 2},
        {"long loop back", {1, 2, 3, 1}, 3, true, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TiffBytes t(true);
        std::vector<uint32_t> at;
        std::vector<size_t> nextAt;
        // First all directories are placed, then they are linked, because a link can point forward
        // to a directory whose offset is not yet known. The width 100 + i tells afterwards which
        // one was loaded.
        for (size_t i = 0; i < k.order.size(); ++i) {
            size_t n = 0;
            at.push_back(t.Ifd({t.Long(256, uint32_t(100 + i))}, &n));
            nextAt.push_back(n);
        }
        for (size_t i = 0; i < k.order.size(); ++i)
            if (k.order[i] >= 0)
                t.Put32(nextAt[i], at[size_t(k.order[i])]);
        t.SetFirst(at[0]);
        TMemoryStream s;
        ToStream(t.b, s);
        TTIFFReadContext c;
        c.Stream = &s;
        int32_t count = -1;
        EXPECT_EQ(LoadTiffDirectory(k.page, at[0], c, count), k.found);
        EXPECT_EQ(count, k.count);
        // The context is looked at only when the page was found; for a page beyond the chain the
        // test asks for nothing but the count.
        if (k.found) {
            EXPECT_EQ(GetTiffTagInteger(c, 256, 0), 100 + k.page);
        }
    }
}

TEST(TiffReaderDirectories, NextOffsetsOutsideTheStreamEndTheChain)
{
    // Two of the offsets turn negative when held as signed 32-bit numbers, 4 points back into the
    // header, and 100000 lies past the end of this 26-byte file.
    for (uint32_t next : {0xFFFFFFFFu, 0x80000000u, 4u, 100000u}) {
        TiffBytes t(true);
        size_t n = 0;
        t.SetFirst(t.Ifd({t.Long(256, 5)}, &n));
        t.Put32(n, next);
        TMemoryStream s;
        ToStream(t.b, s);
        TTIFFReadContext c;
        c.Stream = &s;
        int32_t count = 0;
        // The directory was the first thing added after the header, so it starts at offset 8.
        EXPECT_TRUE(LoadTiffDirectory(0, 8, c, count));
        EXPECT_EQ(count, 1) << next;
    }
}

TEST(TiffReaderDirectories, ContentTests)
{
    // "II" with a first offset inside the stream, whatever follows the byte order mark.
    std::vector<uint8_t> ii = {'I', 'I', 0, 0, 9, 0, 0, 0, 0, 0};
    TMemoryStream a;
    ToStream(ii, a);
    EXPECT_TRUE(IsTiffStream(a));
    EXPECT_EQ(a.Position(), 0);
    // The stream has 10 bytes, so an offset of 9 still points inside it and 10 is the first that
    // does not.
    ii[4] = 10;
    TMemoryStream b;
    ToStream(ii, b);
    EXPECT_FALSE(IsTiffStream(b));

    std::vector<uint8_t> mm = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    TMemoryStream c;
    ToStream(mm, c);
    EXPECT_TRUE(IsTiffStream(c));
    // The header's offset 8 leads to this byte. Changing it from 0 to 0xBA is the sole difference
    // between the stream accepted above and the one refused here.
    mm[8] = 0xBA;
    TMemoryStream d;
    ToStream(mm, d);
    EXPECT_FALSE(IsTiffStream(d));

    TiffBytes t(false);
    t.SetFirst(t.Ifd({t.Long(256, 1), t.Bytes4(50706, 1, std::string("\1\4\0\0", 4))}));
    TMemoryStream e;
    ToStream(t.b, e);
    EXPECT_TRUE(IsDngStream(e));
    EXPECT_EQ(e.Position(), 0);
}

// ---------------------------------------------------------------------------------------------
// Page parameters

TEST(TiffReaderParams, PageIndexAndPageCount)
{
    const std::vector<uint8_t> file = MultiPage(3);
    TIOParamsVals p;
    // The index counts from zero, so 2 asks for the third page, which MultiPage makes 12 wide.
    p.TIFF_IMAGEINDEX = 2;
    ReadResult r = ReadParams(file, p);
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(r.pages, 3);
    EXPECT_EQ(p.IMAGECOUNT, 3);
    EXPECT_EQ(p.WIDTH, 12);

    TIOParamsVals q;
    q.TIFF_IMAGEINDEX = 3;
    // A width no file can give, so that finding it unchanged shows the record was left alone.
    q.WIDTH = -5;
    r = ReadParams(file, q);
    EXPECT_FALSE(r.aborted) << "a page beyond the last is not a failure";
    EXPECT_EQ(r.pages, 3);
    EXPECT_EQ(q.TIFF_IMAGECOUNT, 3);
    EXPECT_EQ(q.WIDTH, -5) << "nothing of any page was read";
}

TEST(TiffReaderParams, HeaderFailures)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool aborted;
    };
    // Size and compression are valid, so the missing decoder is the one thing left to make this
    // file fail.
    TiffBytes lzw(true);
    lzw.SetFirst(lzw.Ifd({lzw.Long(256, 4), lzw.Long(257, 4), lzw.Short(259, 5)}));
    // Has no tag 257 at all, and a height that is missing counts as zero.
    TiffBytes zero(true);
    zero.SetFirst(zero.Ifd({zero.Long(256, 4), zero.Short(259, 1)}));
    const Case cases[] = {
        {"unknown byte order", {'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}, true},
        {"shorter than a header", {'I', 'I', 42}, true},
        {"no first directory", {'I', 'I', 42, 0, 0, 0, 0, 0, 0, 0}, false},
        {"LZW without a decoder", lzw.b, true},
        {"zero height", zero.b, true},
    };
    IEInitializeIOUnit();  // installs the hooks; it must not run again inside the loop
    // The hook is global and other tests need it, so it is put back after the loop. An ASSERT
    // inside the loop would return before that and leave the hook null for the tests that follow.
    TTiffLzwDecompressFunc saved = IETiffLzwDecompressHook;
    IETiffLzwDecompressHook = nullptr;
    for (const Case& k : cases) {
        TIOParamsVals p;
        // The record has a hook of its own besides the global one, and both have to be null for
        // the decoder to be missing.
        p.TiffLzwDecodeHook = nullptr;
        EXPECT_EQ(ReadParams(k.data, p).aborted, k.aborted) << k.name;
    }
    IETiffLzwDecompressHook = saved;
}

TEST(TiffReaderParams, CodesResolutionAndTexts)
{
    // The expected compression and photometric numbers are the record's own codes, not the values
    // of the tags. Compression 3 gives 3 when bit 0 of tag 292 is set and 2 without that tag, 8
    // gives 10, and the unknown 34712 gives 11. A file without resolution tags is expected to
    // report 300 dpi.
    struct Case {
        const char* name;
        std::vector<TiffBytes::Entry> (*tags)(TiffBytes&);
        int compression, photometric, dpiX, dpiY;
    };
    const Case cases[] = {
        {"bilevel labelled RGB",
         [](TiffBytes& t) {
             return std::vector<TiffBytes::Entry>{t.Short(258, 1), t.Short(259, 4), t.Short(262, 2)};
         },
         4, 0, 300, 300},
        {"per centimetre",
         [](TiffBytes& t) {
             // Unit 3 is the centimetre: 118 * 2.54 = 299.72, which is cut to 299 and not rounded.
             // The vertical 236 / 2 is the same 118.
             return std::vector<TiffBytes::Entry>{t.Rationals(282, {{118, 1}}), t.Rationals(283, {{236, 2}}),
                                                  t.Short(296, 3), t.Short(262, 8)};
         },
         0, 7, 299, 299},
        {"fax group 3 two-dimensional",
         [](TiffBytes& t) {
             return std::vector<TiffBytes::Entry>{t.Short(259, 3), t.Long(292, 1), t.Rationals(282, {{204, 1}}),
                                                  t.Rationals(283, {{98, 1}})};
         },
         3, 0, 204, 98},
        {"fax group 3 one-dimensional", [](TiffBytes& t) { return std::vector<TiffBytes::Entry>{t.Short(259, 3)}; }, 2,
         0, 300, 300},
        {"adobe deflate", [](TiffBytes& t) { return std::vector<TiffBytes::Entry>{t.Short(259, 8)}; }, 10, 2, 300,
         300},
        {"unknown compression",
         [](TiffBytes& t) { return std::vector<TiffBytes::Entry>{t.Short(259, 34712), t.Short(262, 9)}; }, 11, 2,
         300, 300},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TiffBytes t(true);
        // Gives each case a valid size, since a page of zero height would fail before the codes
        // are looked at.
        std::vector<TiffBytes::Entry> e = {t.Long(256, 8), t.Long(257, 8)};
        for (auto& x : k.tags(t))
            e.push_back(x);
        t.SetFirst(t.Ifd(e));
        TIOParamsVals p;
        ASSERT_FALSE(ReadParams(t.b, p).aborted);
        EXPECT_EQ(p.TIFF_COMPRESSION, k.compression);
        EXPECT_EQ(p.TIFF_PHOTOMETINTEPRET, k.photometric);
        EXPECT_EQ(p.DPIX, k.dpiX);
        EXPECT_EQ(p.DPIY, k.dpiY);
    }
}

TEST(TiffReaderParams, MetadataOfPageExifAndGps)
{
    for (bool intel : {true, false}) {
        SCOPED_TRACE(intel ? "II" : "MM");
        TiffBytes t(intel);
        // A maker note directory of two entries, one with values outside it (at an offset
        // from the file start, as cameras write them).
        const uint32_t noteStart = uint32_t(t.b.size() + (t.b.size() & 1));
        TiffBytes note(intel);
        // Drops the header the constructor wrote, so that the byte order aware Put calls can lay
        // out a bare directory from position 0. The count is at 0, the entries at 2 and 14, the
        // next-directory field at 26 and the outside values at 30.
        note.b.clear();
        note.Put16(0, 2);
        note.Put16(2, 1);
        note.Put16(4, 3);
        note.Put32(6, 1);
        // A single SHORT sits in the first two bytes of the field, so in Motorola order it is
        // shifted up by hand.
        note.Put32(10, intel ? 77u : 77u << 16);
        note.Put16(14, 2);
        note.Put16(16, 3);
        note.Put32(18, 3);
        // Three SHORTs need 6 bytes and do not fit the entry, so it points to position 30 of the
        // note, counted from the start of the file.
        note.Put32(22, noteStart + 30);
        note.Put32(26, 0);
        note.Put16(30, 11);
        note.Put16(32, 22);
        note.Put16(34, 33);
        const TiffBytes::Entry noteEntry = t.Undefined(37500, note.b);
        // Confirms the position assumed above; if it were off, the offset inside the note would
        // lead elsewhere.
        ASSERT_EQ(noteEntry.value, noteStart);

        // A user comment opens with an 8-byte character code, followed by the text. The two parts
        // are expected in separate fields, the text without its closing zero.
        const std::vector<uint8_t> comment = {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i', 0};
        // The Exif and GPS directories are built before the page, because tags 34665 and 34853 of
        // the page hold their offsets.
        const uint32_t exif = t.Ifd({t.Rationals(33437, {{28, 10}}), t.Rationals(33434, {{1, 250}}),
                                     t.Short(34855, 400), t.Bytes4(36864, 7, "0210"),
                                     t.Ascii(36867, "2020:01:02 03:04:05"), t.Short(37385, 25), noteEntry,
                                     t.Undefined(37510, comment), t.Short(40962, 640), t.Long(40963, 480),
                                     t.Undefined(41728, {3}), t.Short(41989, 35)});
        // The latitude is 35 degrees, 39 minutes and 3930 / 100 = 39.3 seconds. The blank in "E "
        // is expected to be trimmed, while the blanks closing the description and the XMP text
        // have to survive.
        const uint32_t gps = t.Ifd({t.Ascii(1, "N"), t.Rationals(2, {{35, 1}, {39, 1}, {3930, 100}}),
                                    t.Ascii(3, "E "), t.Rationals(4, {{139, 1}, {44, 1}, {0, 1}})});
        const uint32_t data = t.Blob(std::vector<uint8_t>(16, 0), false);
        t.SetFirst(t.Ifd({t.Long(256, 4), t.Long(257, 4), t.Short(258, 8), t.Short(262, 1), t.Long(273, data),
                          t.Long(279, 16), t.Ascii(269, "doc"), t.Ascii(270, "described "), t.Ascii(285, "p1"),
                          t.Ascii(271, "Make"), t.Ascii(272, "Model X"), t.Ascii(305, "sw"),
                          t.Ascii(306, "2021:05:06 07:08:09"), t.Short(274, 6), t.Short2(297, 1, 4),
                          t.Undefined(700, {'<', 'x', '/', '>', ' '}, 1), t.Long(34665, exif), t.Long(34853, gps),
                          t.Undefined(40091, {'T', 0, 'i', 0, 0, 0}, 1)}));
        TIOParamsVals p;
        ASSERT_FALSE(ReadParams(t.b, p).aborted);
        EXPECT_EQ(p.TIFF_DOCUMENTNAME, "doc");
        EXPECT_EQ(p.TIFF_IMAGEDESCRIPTION, "described ");
        EXPECT_EQ(p.TIFF_PAGENAME, "p1");
        // Both numbers come from the one tag 297, whose two SHORTs hold the page number and the
        // number of pages.
        EXPECT_EQ(p.TIFF_PAGENUMBER, 1);
        EXPECT_EQ(p.TIFF_PAGECOUNT, 4);
        EXPECT_EQ(p.EXIF_MAKE, "Make");
        EXPECT_EQ(p.EXIF_MODEL, "Model X");
        EXPECT_EQ(p.EXIF_SOFTWARE, "sw");
        EXPECT_EQ(p.EXIF_DATETIME, "2021:05:06 07:08:09");
        // Tag 274 has to reach both orientation fields of the record.
        EXPECT_EQ(p.TiffOrientationCode, 6);
        EXPECT_EQ(p.EXIF_ORIENTATION, 6);
        EXPECT_EQ(p.XMP_INFO, "<x/> ");
        EXPECT_EQ(p.EXIF_XPTitle, u"Ti");
        EXPECT_TRUE(p.EXIF_HASEXIF);
        EXPECT_DOUBLE_EQ(p.EXIF_FNUMBER, 2.8);
        EXPECT_DOUBLE_EQ(p.EXIF_EXPOSURETIME, 0.004);
        EXPECT_EQ(p.GetEXIF_ISOSpeedRatings(0), 400);
        EXPECT_EQ(p.EXIF_EXIFVERSION, "0210");
        EXPECT_EQ(p.EXIF_DATETIMEORIGINAL, "2020:01:02 03:04:05");
        EXPECT_EQ(p.EXIF_FLASH, 25);
        // The length is given explicitly because the code ends in three zero bytes, which a plain
        // literal would lose.
        EXPECT_EQ(p.EXIF_USERCOMMENTCODE, std::string("ASCII\0\0\0", 8));
        EXPECT_EQ(p.EXIF_USERCOMMENT, "hi");
        EXPECT_EQ(p.EXIF_EXIFIMAGEWIDTH, 640);
        EXPECT_EQ(p.EXIF_EXIFIMAGEHEIGHT, 480);
        EXPECT_EQ(p.EXIF_FILESOURCE, 3);
        EXPECT_EQ(p.EXIF_FocalLengthIn35mmFilm, 35);
        EXPECT_EQ(p.EXIF_GPSLatitudeRef, "N");
        EXPECT_EQ(p.EXIF_GPSLongitudeRef, "E");
        EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeDegrees, 35);
        EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeMinutes, 39);
        EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeSeconds, 39.3);
        EXPECT_DOUBLE_EQ(p.EXIF_GPSLongitudeDegrees, 139);
        // Must stop the test when missing, as the handler is dereferenced on the next line.
        ASSERT_TRUE(p.ExifMakerNoteTags);
        TIETagsHandler& h = *p.ExifMakerNoteTags;
        EXPECT_EQ(h.EntryCount(), 2);
        // Tag 1 is read from the entry itself, and the values of tag 2 come from the outside
        // offset, so both ways of storing values work after the note has been copied into the
        // record.
        EXPECT_EQ(h.GetTagArrayValue(1, 0), 77);
        EXPECT_EQ(h.GetTagArrayValue(2, 0), 11);
        EXPECT_EQ(h.GetTagArrayValue(2, 2), 33);
    }
}

TEST(TiffReaderParams, PaletteAndIptc)
{
    TiffBytes t(true);
    // Two bits per sample make four colours, and the colour map stores all reds first, then all
    // greens, then all blues.
    std::vector<uint16_t> map(3 * 4);
    for (int i = 0; i < 4; ++i) {
        map[size_t(i)] = uint16_t(i * 0x1100);          // red: high bytes 0, 17, 34, 51
        map[size_t(4 + i)] = uint16_t(0xFF00);          // green
        map[size_t(8 + i)] = uint16_t(i << 8);          // blue
    }
    TIEIPTCInfoList iptc;
    iptc.AddItem(2, 120, "caption", 7);
    const std::vector<uint8_t> block = iptc.SaveToBuffer(false);
    t.SetFirst(t.Ifd({t.Long(256, 4), t.Long(257, 4), t.Short(258, 2), t.Short(262, 3), t.Shorts(320, map),
                      t.Undefined(33723, block)}));
    TIOParamsVals p;
    ASSERT_FALSE(ReadParams(t.b, p).aborted);
    ASSERT_EQ(p.COLORMAPCOUNT, 4);
    // The high byte of each 16-bit value counts: red 2 * 0x1100 = 0x2200 gives 34, green 0xFF00
    // gives 255 and blue 0x0200 gives 2. The initialiser therefore lists blue, green, red.
    EXPECT_EQ(p.StoredPalette[2], (TRGB{2, 255, 34}));
    // Looks at the last dataset, so others stored in front of the caption do not matter. The count
    // has to be at least 1, or the index below would be -1.
    ASSERT_GE(p.IptcDatasets->Count(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.IptcDatasets->ItemData(p.IptcDatasets->Count() - 1)), 7),
              "caption");
}

// ---------------------------------------------------------------------------------------------
// Real files: parameters against the independent tools

namespace {

// Values from tiffinfo's report of the first directory, and its directory count.
std::map<std::string, std::string> TiffInfo(const fs::path& file, int& directories)
{
    std::map<std::string, std::string> v;
    directories = 0;
    int listed = 0;
    std::istringstream in(RunTool("tiffinfo '" + file.string() + "' 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        // Two different lines are counted: this one gives the number of pages, and the next one
        // tells when the report has moved past the first directory.
        if (line.rfind("=== TIFF directory", 0) == 0)
            ++directories;
        if (line.rfind("TIFF Directory at offset", 0) == 0)
            ++listed;  // sub-directories are listed too: only the first one's lines count
        if (listed != 1)
            continue;
        int w = 0, h = 0;
        // Both numbers have to match before either is stored, so the keys width and height appear
        // together or not at all.
        if (std::sscanf(line.c_str(), "  Image Width: %d Image Length: %d", &w, &h) == 2) {
            v["width"] = std::to_string(w);
            v["height"] = std::to_string(h);
        }
        for (const char* key : {"Bits/Sample", "Samples/Pixel"}) {
            const std::string k = std::string("  ") + key + ": ";
            if (line.rfind(k, 0) == 0)
                v[key] = line.substr(k.size());
        }
    }
    return v;
}

}  // namespace

TEST(TiffReaderCorpus, ParametersAndPageCountsMatchTiffinfo)
{
    if (!HaveTool("/usr/bin/tiffinfo"))
        GTEST_SKIP() << "tiffinfo is not installed";
    const fs::path dirs[] = {kCorpus / "libtiffpic", kCorpus / "golang-x-image", kCorpus / "pillow",
                             kCorpus / "qt-imageformats" / "tiff", kCorpus / "zigimg-test-suite"};
    std::vector<fs::path> files;
    for (const fs::path& dir : dirs) {
        if (!fs::is_directory(dir))
            continue;
        for (const auto& f : fs::recursive_directory_iterator(dir)) {
            // Files named after a defect are left out, since there the tool and the reader may
            // well differ on what can still be read.
            const std::string name = f.path().filename().string();
            const std::string ext = f.path().extension().string();
            if ((ext != ".tif" && ext != ".tiff") || name.find("crash") != std::string::npos ||
                name.find("oom") != std::string::npos || name.find("bigtiff") != std::string::npos ||
                name.find("loop") != std::string::npos || name.find("segfault") != std::string::npos ||
                name.find("corrupt") != std::string::npos || name.find("seek_too_large") != std::string::npos)
                continue;
            files.push_back(f.path());
        }
    }
    int checked = 0;
    for (const fs::path& file : plindertest::SweepSample(files)) {
        const std::vector<uint8_t> bytes = FileBytes(file);
        // The version is 43 in either byte order when one of the two bytes is 43 and the other 0,
        // so the sum needs no look at the byte order mark. The size is tested first to keep the
        // indexing inside the file.
        if (bytes.size() < 4 || bytes[2] + bytes[3] == 43)
            continue;  // BigTIFF is another format
        int directories = 0;
        const auto info = TiffInfo(file, directories);
        // Without a width from tiffinfo there is nothing to compare with, so the file does not
        // count as checked.
        if (!info.count("width"))
            continue;
        SCOPED_TRACE(file.string());
        TIOParamsVals p;
        const ReadResult r = ReadParams(bytes, p);
        EXPECT_EQ(r.pages, directories);
        EXPECT_EQ(std::to_string(p.WIDTH), info.at("width"));
        EXPECT_EQ(std::to_string(p.HEIGHT), info.at("height"));
        // Compared only when the tool printed the line, as it may leave out tags that the file
        // does not have.
        if (info.count("Bits/Sample")) {
            EXPECT_EQ(std::to_string(p.BITSPERSAMPLE), info.at("Bits/Sample"));
        }
        if (info.count("Samples/Pixel")) {
            EXPECT_EQ(std::to_string(p.SAMPLESPERPIXEL), info.at("Samples/Pixel"));
        }
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "no TIFF files in the corpus";
}

TEST(TiffReaderCorpus, ExifOfCameraFilesMatchesExiftool)
{
    if (!HaveTool("/usr/bin/exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    for (const char* name : {"pc260001.tif", "dscf0013.tif"}) {
        const fs::path file = kCorpus / "libtiffpic" / name;
        if (!fs::exists(file))
            GTEST_SKIP() << "corpus file missing: " << file;
        SCOPED_TRACE(name);
        // With -n the values are plain numbers and with -s3 they come one to a line without names,
        // in the order asked for. A tag missing from the file prints no line, so the check for 8
        // lines also protects the meaning of each index.
        std::istringstream in(RunTool("exiftool -n -s3 -FNumber -ISO -ExifVersion -Make -Model -FocalLength -Flash "
                                  "-DateTimeOriginal '" + file.string() + "'"));
        std::vector<std::string> v;
        for (std::string line; std::getline(in, line);)
            v.push_back(line);
        ASSERT_EQ(v.size(), 8u);
        TIOParamsVals p;
        ASSERT_FALSE(ReadParams(FileBytes(file), p).aborted);
        EXPECT_TRUE(p.EXIF_HASEXIF);
        EXPECT_NEAR(p.EXIF_FNUMBER, std::stod(v[0]), 1e-9);
        EXPECT_EQ(p.GetEXIF_ISOSpeedRatings(0), std::stoi(v[1]));
        EXPECT_EQ(p.EXIF_EXIFVERSION, v[2]);
        EXPECT_EQ(p.EXIF_MAKE, v[3]);
        EXPECT_EQ(p.EXIF_MODEL, v[4]);
        EXPECT_NEAR(p.EXIF_FOCALLENGTH, std::stod(v[5]), 1e-9);
        EXPECT_EQ(p.EXIF_FLASH, std::stoi(v[6]));
        EXPECT_EQ(p.EXIF_DATETIMEORIGINAL, v[7]);
    }
}

TEST(TiffReaderCorpus, LoopingChainsEnd)
{
    for (const char* name : {"multipage_multiple_frame_loop.tiff", "multipage_single_frame_loop.tiff"}) {
        const fs::path file = kCorpus / "pillow" / name;
        if (!fs::exists(file))
            GTEST_SKIP() << "corpus file missing: " << file;
        TIOParamsVals p;
        // Far beyond any page, so the walk cannot stop early at the page asked for and has to
        // notice the loop by itself.
        p.TIFF_IMAGEINDEX = 1000;
        const ReadResult r = ReadParams(FileBytes(file), p);
        EXPECT_GT(r.pages, 0) << name;
        EXPECT_LT(r.pages, 10) << name;
    }
}

// ---------------------------------------------------------------------------------------------
// Pages decoded

namespace {

// The bitmap's pixels as rows of red, green, blue.
std::vector<uint8_t> Rgb(TIEBitmap& bitmap)
{
    // Converts a copy, so the caller's bitmap keeps its format. Rows are fetched through Scanline,
    // which keeps any padding at their ends out of the result, and the stored blue, green, red
    // order is turned round.
    TIEBitmap copy;
    copy.Assign(&bitmap);
    copy.SetPixelFormat(ie24BGR);
    std::vector<uint8_t> out;
    out.reserve(size_t(copy.Width()) * copy.Height() * 3);
    for (int32_t y = 0; y < copy.Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(copy.Scanline(y));
        for (int32_t x = 0; x < copy.Width(); ++x) {
            out.push_back(row[3 * x + 2]);
            out.push_back(row[3 * x + 1]);
            out.push_back(row[3 * x]);
        }
    }
    return out;
}

// Page 0 as libtiff's RGBA reader decodes it (tiff2rgba, its output unpacked by ImageMagick),
// red-green-blue rows; empty when it cannot.
std::vector<uint8_t> ReferenceRgb(const fs::path& file, int& w, int& h)
{
    // The process number in the name keeps test processes running at the same time from
    // overwriting each other's file.
    const fs::path rgba = fs::temp_directory_path() / ("tiffreader-ref-" + std::to_string(getpid()) + ".tif");
    RunTool("tiff2rgba -c none '" + file.string() + "' '" + rgba.string() + "' 2>/dev/null");
    const std::string name = "'" + rgba.string() + "[0]'";
    std::string raw;
    // The size is asked for first, and pixels are fetched only when both numbers arrive. Otherwise
    // raw stays empty and so does the result.
    if (std::sscanf(RunTool("/usr/bin/convert " + name + " -format '%w %h' info: 2>/dev/null").c_str(), "%d %d", &w,
                    &h) == 2)
        raw = RunTool("/usr/bin/convert " + name + " -alpha off -depth 8 rgb:- 2>/dev/null");
    fs::remove(rgba);
    // Three bytes per pixel are expected, so output that was cut short or has another layout is
    // refused here and not compared.
    if (raw.size() != size_t(w) * h * 3)
        return {};
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

// A bilevel page, uncompressed, white with black row `blackRow`, at the given resolution.
std::vector<uint8_t> BilevelPage(int w, int h, int blackRow, uint32_t dpiX, uint32_t dpiY)
{
    TiffBytes t(true);
    const int rowBytes = (w + 7) / 8;
    // Photometric 0 means that zero bits are white, so a cleared buffer is a white page and 0xFF
    // bytes make the black row. A row of 1728 pixels takes 216 bytes.
    std::vector<uint8_t> pixels(size_t(rowBytes) * h, 0);
    std::fill_n(pixels.begin() + size_t(blackRow) * rowBytes, rowBytes, 0xFF);
    const uint32_t data = t.Blob(pixels, false);
    t.SetFirst(t.Ifd({t.Long(256, w), t.Long(257, h), t.Short(258, 1), t.Short(259, 1), t.Short(262, 0),
                      t.Long(273, data), t.Long(278, h), t.Long(279, uint32_t(pixels.size())),
                      t.Rationals(282, {{dpiX, 1}}), t.Rationals(283, {{dpiY, 1}})}));
    return t.b;
}

}  // namespace

TEST(TiffReaderDecode, FaxResolutionIsStretchedToSquarePixels)
{
    struct Case {
        uint32_t dpiX, dpiY;
        int height, dpiYAfter;
    };
    // At 204 x 98 the page grows to 1100 * 204 / 98 = 2289.8, rounded to 2290 rows, and the
    // vertical resolution becomes 204. Equal resolutions change nothing, and neither does the 4 to
    // 1 ratio of 400 x 100.
    for (const Case& k : {Case{204, 98, 2290, 204}, Case{200, 200, 1100, 200}, Case{400, 100, 1100, 100}}) {
        SCOPED_TRACE(std::to_string(k.dpiX) + "x" + std::to_string(k.dpiY));
        TIOParamsVals p;
        TIEBitmap bitmap;
        ASSERT_FALSE(Read(BilevelPage(1728, 1100, 10, k.dpiX, k.dpiY), p, &bitmap, false).aborted);
        EXPECT_EQ(bitmap.Width(), 1728);
        EXPECT_EQ(bitmap.Height(), k.height);
        EXPECT_EQ(p.HEIGHT, k.height);
        EXPECT_EQ(p.DPIX, int(k.dpiX));
        EXPECT_EQ(p.DPIY, k.dpiYAfter);
        // Nearest rows: source row 10 becomes rows 21 and 22 of the stretched page.
        const std::vector<uint8_t> rgb = Rgb(bitmap);
        const auto at = [&](int y) { return rgb[size_t(y) * 1728 * 3]; };
        // Row y is taken from source row y * 1100 / 2290, cut to a whole number: 20 gives 9, 21
        // and 22 give 10, and 23 gives 11.
        if (k.height == 2290) {
            EXPECT_EQ(at(20), 255);
            EXPECT_EQ(at(21), 0);
            EXPECT_EQ(at(22), 0);
            EXPECT_EQ(at(23), 255);
        } else {
            EXPECT_EQ(at(10), 0);
            EXPECT_EQ(at(11), 255);
        }
    }
}

TEST(TiffReaderDecode, ThirdOfThreePages)
{
    TIOParamsVals p;
    p.TIFF_IMAGEINDEX = 2;
    TIEBitmap bitmap;
    const ReadResult r = Read(MultiPage(3, false), p, &bitmap, false);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.pages, 3);
    ASSERT_EQ(bitmap.Width(), 12);
    // The third page is filled with 40 * 2 = 80, and this file is in Motorola order.
    EXPECT_EQ(Rgb(bitmap)[0], 80);

    TIOParamsVals q;
    q.TIFF_IMAGEINDEX = 3;
    TIEBitmap untouched;
    // A page beyond the last is not an error, but the bitmap has to stay as it was, which its
    // width of 2 shows.
    untouched.Allocate(2, 2, ie24BGR);
    EXPECT_FALSE(Read(MultiPage(3), q, &untouched, false).aborted);
    EXPECT_EQ(untouched.Width(), 2);
}

TEST(TiffReaderDecode, PixelsMatchLibtiff)
{
    if (!HaveTool("/usr/bin/convert") || !HaveTool("/usr/bin/tiff2rgba"))
        GTEST_SKIP() << "tiff2rgba or ImageMagick is not installed";
    // Lossless pages of many kinds; the fax pages come out stretched and are compared row by row
    // through the nearest-row mapping.
    const char* files[] = {
        "libtiffpic/cramps.tif",        "libtiffpic/cramps-tile.tif",     "libtiffpic/jello.tif",
        "libtiffpic/jim___ah.tif",      "libtiffpic/jim___cg.tif",        "libtiffpic/jim___dg.tif",
        "libtiffpic/quad-tile.tif",       "libtiffpic/oxford.tif",
        "libtiffpic/pc260001.tif",      "libtiffpic/fax2d.tif",           "libtiffpic/g3test.tif",
        "pillow/hopper.tif",            "pillow/hopper_lzw.tif",          "pillow/hopper_g4.tif",
        "pillow/hopper_gray_4bpp.tif",  "pillow/tiff_gray_2_4_bpp/hopper2I.tif", "pillow/tiff_gray_2_4_bpp/hopper4.tif",
        "golang-x-image/testdata/bw-deflate.tiff", "golang-x-image/testdata/bw-packbits.tiff",
        "golang-x-image/testdata/video-001-paletted.tiff", "golang-x-image/testdata/video-001-tile-64x64.tiff",
        "golang-x-image/testdata/bw-gopher_ccittGroup3.tiff", "golang-x-image/testdata/bw-gopher_ccittGroup4.tiff",
        "zigimg-test-suite/tiff/big-endian/sample-pal8-raw.tiff",
    };
    for (const char* name : files) {
        const fs::path file = kCorpus / name;
        if (!fs::exists(file))
            continue;
        SCOPED_TRACE(name);
        int w = 0, h = 0;
        const std::vector<uint8_t> expected = ReferenceRgb(file, w, h);
        TIOParamsVals p;
        TIEBitmap bitmap;
        // The reference is tested first, so the reader is not run without one. The widths have to
        // agree because the row offsets below use w for both images.
        if (expected.empty() || Read(FileBytes(file), p, &bitmap, false).aborted || bitmap.Width() != w) {
            ADD_FAILURE() << "not read alike: width " << bitmap.Width() << ", expected " << w;
            continue;
        }
        const std::vector<uint8_t> got = Rgb(bitmap);
        const int gotHeight = bitmap.Height();
        int differing = 0;
        // Stops at the first differing row, so a bad file reports one failure and not one for each
        // row.
        for (int y = 0; y < gotHeight && differing == 0; ++y) {
            // Picks the reference row nearest to row y of a stretched page. When the heights are
            // equal this is simply row y. The product is taken in 64 bits.
            const size_t from = size_t(int64_t(y) * h / gotHeight) * w * 3;
            differing += !std::equal(got.begin() + size_t(y) * w * 3, got.begin() + size_t(y + 1) * w * 3,
                                     expected.begin() + from);
            if (differing)
                ADD_FAILURE() << "row " << y << " differs";
        }
    }
}

TEST(TiffReaderDecode, EmptyPagesFail)
{
    for (const char* name : {"0x0.tiff", "0x1.tiff", "1x0.tiff"}) {
        const fs::path file = kCorpus / "golang-x-image/tiff/testdata" / name;
        if (!fs::exists(file))
            GTEST_SKIP() << "corpus file missing: " << file;
        TIOParamsVals p;
        TIEBitmap bitmap;
        // A page without width or height has to be reported through the abort flag, even though
        // its directory can be read.
        EXPECT_TRUE(Read(FileBytes(file), p, &bitmap, false).aborted) << name;
    }
}

// Cut and damaged files end, with or without an image, and never read outside the stream.
TEST(TiffReaderDecode, TruncationAndBitFlipSweep)
{
    std::vector<std::vector<uint8_t>> fixtures = {MultiPage(3), MultiPage(2, false),
                                                  BilevelPage(40, 30, 3, 204, 98)};
    for (const char* name : {"pillow/hopper_lzw.tif", "pillow/hopper_g4.tif", "libtiffpic/quad-tile.tif",
                             "libtiffpic/pc260001.tif", "libtiffpic/jello.tif"}) {
        if (fs::exists(kCorpus / name))
            fixtures.push_back(FileBytes(kCorpus / name));
    }
    // A fixed seed repeats the same damage on each run over the same set of fixtures. The
    // generator is shared, so a corpus file that is missing changes what the later fixtures get.
    std::mt19937 random(20240611);
    for (const std::vector<uint8_t>& original : fixtures) {
        for (int i = 0; i < 40; ++i) {
            std::vector<uint8_t> data = original;
            // The first 12 rounds keep i twelfths of the file, from nothing at all to 11 / 12. The
            // other 28 keep the length and flip one to four random bits.
            if (i < 12) {
                data.resize(data.size() * size_t(i) / 12);
            } else {
                for (int flips = 0; flips < 1 + i % 4; ++flips)
                    data[random() % data.size()] ^= uint8_t(1u << (random() % 8));
            }
            TIOParamsVals p;
            // Moves through the first three pages, so damage in later directories is reached as
            // well. For fixtures with fewer pages this also asks for one beyond the end.
            p.TIFF_IMAGEINDEX = i % 3;
            TIEBitmap bitmap;
            std::unique_ptr<TIEMask> mask;
            // Nothing is compared: the sweep passes when both calls return. Handing over a mask
            // takes the path that the other tests here leave out.
            Read(data, p, &bitmap, false, &mask);
            TIOParamsVals q;
            ReadParams(data, q);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The image I/O component's TIFF loads

TEST(TiffReaderComponent, LoadsByContentExtensionAndStream)
{
    const fs::path dir = fs::temp_directory_path() / ("tiffreader-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<uint8_t> three = MultiPage(3);
    // The same bytes under two names: the .dat file can be recognised by its content alone. The
    // temporary stream is closed at the end of the statement, so each file is complete before it
    // is loaded.
    for (const char* name : {"pages.tif", "pages.dat"}) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(three.data()),
                                                          std::streamsize(three.size()));
    }
    TVaruzIrIO io;
    // Page index 1 is the second page, 11 wide, while the return value is still the count of all
    // three pages. The loads further down leave the index alone and get the first page, 10 wide.
    io.Params().TIFF_IMAGEINDEX = 1;
    EXPECT_EQ(io.LoadFromFileTIFF(dir / "pages.tif"), 3);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.IEBitmap()->Width(), 11);
    EXPECT_EQ(io.Params().FILETYPE, ioTIFF);
    EXPECT_EQ(io.Params().IMAGECOUNT, 3);

    for (const char* name : {"pages.tif", "pages.dat"}) {
        TVaruzIrIO byName;
        byName.LoadFromFile(dir / name);
        EXPECT_FALSE(byName.Aborting) << name;
        EXPECT_EQ(byName.IEBitmap()->Width(), 10) << name;
        EXPECT_EQ(byName.Params().FILETYPE, ioTIFF) << name;
    }
    TVaruzIrIO params;
    params.ParamsFromFile(dir / "pages.dat");
    EXPECT_FALSE(params.Aborting);
    EXPECT_EQ(params.Params().WIDTH, 10);
    EXPECT_EQ(params.Params().TIFF_IMAGECOUNT, 3);
    fs::remove_all(dir);

    // A bare TIFF anywhere in a stream counts its offsets from where it begins.
    TMemoryStream bare;
    const std::vector<uint8_t> junk(7, 0xEE);
    bare.WriteBuffer(junk.data(), 7);
    bare.WriteBuffer(three.data(), int64_t(three.size()));
    // The load starts behind the 7 junk bytes. The offsets inside the TIFF data were made for
    // position 0, so the reader has to add 7 to each of them.
    bare.SetPosition(7);
    TVaruzIrIO fromStream;
    EXPECT_EQ(fromStream.LoadFromStreamTIFF(bare), 3);
    EXPECT_FALSE(fromStream.Aborting);
    EXPECT_EQ(fromStream.IEBitmap()->Width(), 10);

    // With stream headers the offsets count from the stream's start, and a stream without the
    // header loads nothing.
    TMemoryStream headed;
    TiffBytes t(true);
    // Done before any block is added, so the offsets returned by Blob and Ifd already include the
    // 12 bytes of the stream header.
    t.b.insert(t.b.begin(), 12, 0);  // room for the stream header; offsets stay stream positions
    const uint32_t data = t.Blob(std::vector<uint8_t>(6, 99), false);
    const uint32_t ifd = t.Ifd({t.Long(256, 3), t.Long(257, 2), t.Short(258, 8), t.Short(262, 1),
                                t.Long(273, data), t.Long(278, 2), t.Long(279, 6)});
    // The field for the first directory moved from 4 to 16 with the insertion. SetFirst would
    // still write to 4 and hit the stream header.
    t.Put32(12 + 4, ifd);
    std::memcpy(t.b.data(), "TIFF", 4);
    t.b[4] = 0;
    // Counts the bytes behind the 12-byte header and is taken before the trailing byte is added.
    // It is stored at 8 to 11, low byte first.
    const uint32_t length = uint32_t(t.b.size() - 12);
    for (int i = 0; i < 4; ++i)
        t.b[8 + i] = uint8_t(length >> (8 * i));
    t.b.push_back(0x5A);  // what follows the headed data
    headed.WriteBuffer(t.b.data(), int64_t(t.b.size()));
    headed.SetPosition(0);
    TVaruzIrIO withHeaders;
    withHeaders.StreamHeaders = true;
    EXPECT_EQ(withHeaders.LoadFromStreamTIFF(headed), 1);
    EXPECT_FALSE(withHeaders.Aborting);
    EXPECT_EQ(withHeaders.IEBitmap()->Width(), 3);
    // The reader has to stop right behind the headed data, in front of the one extra byte, so that
    // whatever follows in the stream can be read next.
    EXPECT_EQ(headed.Position(), int64_t(t.b.size()) - 1);
    // The earlier load moved the position, so it is set back to the start of the bare TIFF. That
    // data was loaded without trouble before, so the missing stream header is what makes it fail
    // now.
    bare.SetPosition(7);
    withHeaders.LoadFromStreamTIFF(bare);
    EXPECT_TRUE(withHeaders.Aborting);
}

}  // namespace tiff_reader_test
