// TIFF reader: directory chain, tag accessors, page parameters and the hand-over to the strip
// and tile decoders.
//
// Every offset and count in a TIFF file is untrusted: accessors check that what a tag claims
// lies inside the stream before they allocate or read, and the directory walk keeps the offsets
// it has seen so that a chain that loops back ends.
#include "codecs/TiffReader.h"

#include "codecs/ColorManagement.h"
#include "codecs/TiffStrips.h"
#include "imaging/IEGeometry.h"
#include "imaging/IELists.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIEICC.h"
#include "imaging/TIEImagingAnnot.h"
#include "imaging/TIEMask.h"
#include "imaging/TIEView.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Errors.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Longest directory chain walked: far beyond any real multi-page document.
constexpr int32_t kMaxPages = 65535;
// Longest text read from a tag.
constexpr uint32_t kMaxTextCount = 1048575;
// Largest bits per sample for which a palette or transfer table (2^bits entries) is read.
constexpr int32_t kMaxTableBits = 16;
// Embedded previews larger than this on a side are refused.
constexpr int32_t kMaxThumbnailSide = 400;

// The values are the type codes as they stand in the file, and TiffTypeSize uses them as indexes
// into its size table, so they cannot be renumbered.
enum : uint16_t {
    tBYTE = 1, tASCII = 2, tSHORT = 3, tLONG = 4, tRATIONAL = 5, tSBYTE = 6, tUNDEFINED = 7, tSSHORT = 8,
    tSLONG = 9, tSRATIONAL = 10, tFLOAT = 11, tDOUBLE = 12,
};

// Assembles the number byte by byte, so the result does not depend on the host's byte order or on
// alignment: the bytes 01 02 give 0x0201 for an Intel file and 0x0102 otherwise.
uint16_t Get16(const uint8_t* p, bool intel)
{
    return intel ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

// Each byte is widened to uint32_t before the shift. A plain uint8_t would be promoted to int, and
// a top byte of 0x80 or more shifted by 24 would run into the sign bit.
uint32_t Get32(const uint8_t* p, bool intel)
{
    return intel ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                 : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Writes little-endian only: the copied maker note and GPS directories are stored in that order
// whatever the source file used.
void Put16LE(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32LE(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Reads exactly count bytes at the absolute position pos; false when the stream holds fewer.
bool ReadAt(TStream& stream, int64_t pos, void* buffer, int64_t count)
{
    // Comparing count with the bytes left, instead of adding pos and count, keeps a huge count
    // from overflowing the sum. A pos beyond the end makes the right side negative, so even a
    // count of 0 is refused there.
    if (pos < 0 || count < 0 || count > stream.Size() - pos)
        return false;
    // Moves the shared stream. No reader here relies on the position left behind, since each
    // access through this function seeks first.
    stream.SetPosition(pos);
    return stream.Read(buffer, count) == count;
}

// The pointer refers into context.Entries and stays valid only until that vector is changed, for
// example by LoadTiffDirectory.
const TTIFFDirEntry* FindDirEntry(const TTIFFReadContext& context, uint16_t tag)
{
    const int32_t i = FindTiffTag(tag, context);
    return i < 0 ? nullptr : &context.Entries[static_cast<size_t>(i)];
}

// The four bytes of the value field as they stand in the file.
void ValueFieldBytes(const TTIFFReadContext& context, uint32_t value, uint8_t out[4])
{
    // Undoes the Get32 that LoadTiffDirectory applied to the field. Short values are
    // left-justified in it: a big-endian SHORT 8 is stored as 00 08 00 00 and held as 0x00080000,
    // and only the restored bytes let Get16 find the 8 at the front.
    for (int i = 0; i < 4; ++i)
        out[i] = context.Intel ? uint8_t(value >> (8 * i)) : uint8_t(value >> (8 * (3 - i)));
}

// count x size bytes of an entry whose values lie at its offset, after checking that the stream
// holds them; empty otherwise.
std::vector<uint8_t> ReadOffsetValues(const TTIFFReadContext& context, const TTIFFDirEntry& e, int64_t bytes)
{
    std::vector<uint8_t> data;
    if (context.Stream == nullptr || bytes <= 0)
        return data;
    // Offsets in the file count from Base, which is not 0 when the TIFF is embedded in a larger
    // stream.
    const int64_t pos = context.Base + e.value;
    // This test comes before the resize, so a forged count cannot cause an allocation larger than
    // the stream itself.
    if (bytes > context.Stream->Size() - pos)
        return data;
    data.resize(static_cast<size_t>(bytes));
    if (!ReadAt(*context.Stream, pos, data.data(), bytes))
        data.clear();
    return data;
}

// Reads the index-th pair of 32-bit numbers, numerator first. A rational takes 8 bytes and so
// never fits in the entry, which is why the value field is used as an offset without testing the
// size. A missing tag, an index beyond the count or a failed read gives 0.
double RationalAt(const TTIFFReadContext& context, uint16_t tag, int32_t index, bool isSigned)
{
    const TTIFFDirEntry* e = FindDirEntry(context, tag);
    if (e == nullptr || context.Stream == nullptr || index < 0 || static_cast<uint32_t>(index) >= e->count)
        return 0;
    uint8_t b[8];
    if (!ReadAt(*context.Stream, context.Base + e->value + int64_t(index) * 8, b, 8))
        return 0;
    const uint32_t n = Get32(b, context.Intel), d = Get32(b + 4, context.Intel);
    // The same bits give different results: numerator 0xFFFFFFFF over 1 is -1 when signed and
    // 4294967295 when unsigned. A zero denominator is replaced by 1, so 72/0 yields 72 and not
    // infinity.
    if (isSigned) {
        const int32_t den = static_cast<int32_t>(d);
        return static_cast<double>(static_cast<int32_t>(n)) / (den == 0 ? 1 : den);
    }
    return static_cast<double>(n) / (d == 0 ? 1 : d);
}

// Strips blanks and control characters (codes up to 32) from both ends. The predicate takes
// unsigned char so that bytes above 127 count as text and not as negative numbers. A string of
// blanks is emptied by the first erase, and the second then has nothing to remove.
std::string TrimmedString(std::string s)
{
    const auto notSpace = [](unsigned char c) { return c > ' '; };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// Four bytes of a tag (ExifVersion, FlashpixVersion) as text in file order.
std::string FourCharacters(const TTIFFReadContext& context, uint16_t tag)
{
    const std::vector<uint8_t> b = GetTiffTagBytes(context, tag);
    // The tag may hold fewer than four bytes or be missing, so the range is cut to what was read;
    // a missing tag gives an empty text.
    std::string s(b.begin(), b.begin() + std::min<size_t>(b.size(), 4));
    while (!s.empty() && s.back() == 0)
        s.pop_back();
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Directory access

int32_t TiffTypeSize(uint16_t type)
{
    // Indexed by the type code; entry 0 is a filler. Callers rely on 0 for an unknown type: count
    // times 0 is no bytes, which they treat as no data.
    static const int32_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type <= 12 ? sizes[type] : 0;
}

// A linear search that does not need the entries to be sorted by tag. When a tag occurs twice the
// first one wins, and every accessor that goes through here sees the same one.
int32_t FindTiffTag(uint16_t tag, const TTIFFReadContext& context)
{
    for (size_t i = 0; i < context.Entries.size(); ++i)
        if (context.Entries[i].tag == tag)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t GetTiffTagCount(const TTIFFReadContext& context, uint16_t tag)
{
    const TTIFFDirEntry* e = FindDirEntry(context, tag);
    // The count is an unsigned 32-bit number in the file; clamping keeps a count of 2^31 or more
    // from turning negative.
    return e == nullptr ? 0 : static_cast<int32_t>(std::min<uint32_t>(e->count, INT32_MAX));
}

// Returns the tag's first value, and the default only when the tag is missing. A tag that is
// present but whose out-of-line value cannot be read gives 0, through GetTiffTagArrayValue.
int32_t GetTiffTagInteger(const TTIFFReadContext& context, uint16_t tag, int32_t defaultValue)
{
    const TTIFFDirEntry* e = FindDirEntry(context, tag);
    if (e == nullptr)
        return defaultValue;
    const int32_t size = TiffTypeSize(e->type);
    // A first value that does not sit in the entry (BitsPerSample 8,8,8) is read from the offset.
    if ((e->type == tSHORT || e->type == tLONG) && int64_t(e->count) * size > 4)
        return GetTiffTagArrayValue(context, tag, 0);
    // For types narrower than four bytes the number is taken from the front of the field in file
    // order, not from the low bits of e->value.
    uint8_t b[4];
    ValueFieldBytes(context, e->value, b);
    switch (e->type) {
    case tBYTE: case tASCII: case tUNDEFINED: return b[0];
    case tSBYTE: return static_cast<int8_t>(b[0]);
    case tSHORT: return Get16(b, context.Intel);
    case tSSHORT: return static_cast<int16_t>(Get16(b, context.Intel));
    // A LONG of 2^31 or more comes out negative; callers that need the unsigned number cast it
    // back, as ReadImageTags does for the rows per strip.
    default: return static_cast<int32_t>(e->value);
    }
}

// Reads one element without loading the whole array. Missing tag, index out of range, a type other
// than SHORT or LONG and a failed read all give 0, so a caller cannot tell these from a stored 0.
int32_t GetTiffTagArrayValue(const TTIFFReadContext& context, uint16_t tag, int32_t index)
{
    const TTIFFDirEntry* e = FindDirEntry(context, tag);
    if (e == nullptr || index < 0 || static_cast<uint32_t>(index) >= e->count)
        return 0;
    if (e->type != tSHORT && e->type != tLONG)
        return 0;
    const int32_t size = TiffTypeSize(e->type);
    uint8_t b[4];
    if (int64_t(e->count) * size <= 4) {
        ValueFieldBytes(context, e->value, b);
        // Only one LONG or up to two SHORTs fit in the field, and index is already below the
        // count, so index * 2 is at most 2 and stays inside the four bytes.
        return e->type == tLONG ? static_cast<int32_t>(e->value) : Get16(b + index * 2, context.Intel);
    }
    if (context.Stream == nullptr || !ReadAt(*context.Stream, context.Base + e->value + int64_t(index) * size, b, size))
        return 0;
    return e->type == tLONG ? static_cast<int32_t>(Get32(b, context.Intel)) : Get16(b, context.Intel);
}

// Loads all values of a SHORT or LONG tag, widened to int32_t. The result is either complete or
// empty, so a caller may compare its size with the number of values it needs.
std::vector<int32_t> GetTiffTagArray(const TTIFFReadContext& context, uint16_t tag)
{
    std::vector<int32_t> values;
    const TTIFFDirEntry* e = FindDirEntry(context, tag);
    if (e == nullptr || e->count == 0)
        return values;
    // A single value goes through GetTiffTagInteger, which also accepts the byte and signed types
    // that the array path below refuses.
    if (e->count == 1) {
        values.push_back(GetTiffTagInteger(context, tag, 0));
        return values;
    }
    if (e->type != tSHORT && e->type != tLONG)
        return values;
    const int32_t size = TiffTypeSize(e->type);
    const int64_t bytes = int64_t(e->count) * size;
    std::vector<uint8_t> raw;
    // Two SHORTs take 4 bytes and sit in the entry itself; three take 6 and are found at the
    // offset.
    if (bytes <= 4) {
        raw.resize(4);
        ValueFieldBytes(context, e->value, raw.data());
    } else {
        raw = ReadOffsetValues(context, *e, bytes);
        if (raw.empty())
            return values;
    }
    // The raw bytes have been obtained by now, so this allocation is bounded by data the file
    // really holds: at most two bytes of result for each byte read.
    values.resize(e->count);
    for (uint32_t i = 0; i < e->count; ++i) {
        const uint8_t* p = raw.data() + size_t(i) * size;
        values[i] = size == 2 ? Get16(p, context.Intel) : static_cast<int32_t>(Get32(p, context.Intel));
    }
    return values;
}

double GetTiffTagRational(const TTIFFReadContext& context, uint16_t tag)
{
    return RationalAt(context, tag, 0, true);
}

double GetTiffTagRationalItem(const TTIFFReadContext& context, uint16_t tag, int32_t index)
{
    return RationalAt(context, tag, index, true);
}

double GetTiffTagURationalItem(const TTIFFReadContext& context, uint16_t tag, int32_t index)
{
    return RationalAt(context, tag, index, false);
}

// Returns the values as raw bytes in file order, without swapping; callers that need numbers must
// apply the file's byte order themselves. A missing tag, an unknown type or unreadable values give
// an empty vector.
std::vector<uint8_t> GetTiffTagBytes(const TTIFFReadContext& context, uint16_t tag)
{
    const TTIFFDirEntry* e = FindDirEntry(context, tag);
    if (e == nullptr)
        return {};
    const int64_t bytes = int64_t(e->count) * TiffTypeSize(e->type);
    if (bytes <= 0)
        return {};
    if (bytes <= 4) {
        uint8_t b[4];
        ValueFieldBytes(context, e->value, b);
        return std::vector<uint8_t>(b, b + bytes);
    }
    return ReadOffsetValues(context, *e, bytes);
}

// Treats the count as a number of bytes whatever the entry's type. Texts above the length limit
// are refused, not cut.
std::string GetTiffTagString(const TTIFFReadContext& context, uint16_t tag)
{
    const TTIFFDirEntry* e = FindDirEntry(context, tag);
    if (e == nullptr || e->count == 0 || e->count > kMaxTextCount)
        return {};
    std::string s;
    // Up to four characters are stored in the entry itself; from five on the field is an offset.
    if (e->count < 5) {
        uint8_t b[4];
        ValueFieldBytes(context, e->value, b);
        s.assign(reinterpret_cast<const char*>(b), e->count);
    } else {
        const std::vector<uint8_t> raw = ReadOffsetValues(context, *e, e->count);
        s.assign(raw.begin(), raw.end());
    }
    // The stored count includes the terminating zero, and some writers pad with more; all zeros at
    // the end go, while zeros inside the text stay.
    while (!s.empty() && s.back() == 0)
        s.pop_back();
    return s;
}

std::u16string GetTiffTagWideString(const TTIFFReadContext& context, uint16_t tag)
{
    const TTIFFDirEntry* e = FindDirEntry(context, tag);
    if (e == nullptr || e->count > kMaxTextCount)
        return {};
    std::u16string s;
    // The XP tags hold UTF-16 in little-endian order whatever the file's byte order.
    if (e->count <= 4) {
        uint8_t b[4];
        ValueFieldBytes(context, e->value, b);
        s.push_back(static_cast<char16_t>(b[0] | b[1] << 8));
    } else {
        // The last two bytes are taken to be the terminator and are not read: a count of 10 gives
        // 4 characters. This branch starts at a count of 5, so the unsigned subtraction cannot
        // wrap.
        const uint32_t chars = (e->count - 2) / 2;
        const std::vector<uint8_t> raw = ReadOffsetValues(context, *e, int64_t(chars) * 2);
        for (size_t i = 0; i + 1 < raw.size(); i += 2)
            s.push_back(static_cast<char16_t>(raw[i] | raw[i + 1] << 8));
    }
    while (!s.empty() && s.back() == 0)
        s.pop_back();
    return s;
}

// Walks the chain of directories from firstOffset, loads the entries of the one at pageIndex and
// keeps walking to the end, because count must be the number of pages in the file. The result is
// false when the chain has no such page, but count still holds the pages found.
bool LoadTiffDirectory(int32_t pageIndex, int64_t firstOffset, TTIFFReadContext& context, int32_t& count)
{
    count = 0;
    // Entries are cleared before anything can fail, so after a false result the accessors find no
    // tags instead of those of an earlier page.
    context.Entries.clear();
    if (context.Stream == nullptr)
        return false;
    TStream& stream = *context.Stream;
    const int64_t size = stream.Size();
    std::set<int64_t> visited;
    bool found = false;
    int64_t offset = firstOffset;
    // Inserting an offset already in the set reports false, which ends a chain such as 8, 500, 8
    // after two directories. The page limit bounds a long chain that never repeats.
    while (offset > 0 && count < kMaxPages && visited.insert(offset).second) {
        const int64_t pos = context.Base + offset;
        uint8_t b[12];
        if (!ReadAt(stream, pos, b, 2))
            break;
        const uint16_t entries = Get16(b, context.Intel);
        // The next-directory offset follows the entries directly: a directory at 8 with 10 entries
        // has it at 8 + 2 + 120 = 130.
        const int64_t entriesEnd = pos + 2 + int64_t(entries) * 12;
        if (count == pageIndex) {
            // A directory cut short by the end of the stream keeps the entries it has.
            const int64_t whole = std::min<int64_t>(entries, (size - pos - 2) / 12);
            context.Entries.resize(static_cast<size_t>(whole));
            std::vector<uint8_t> raw(static_cast<size_t>(whole) * 12);
            // If the read fails the entries are emptied, and the loop below, which runs over
            // Entries and not over whole, then does nothing.
            if (whole > 0 && !ReadAt(stream, pos + 2, raw.data(), whole * 12))
                context.Entries.clear();
            for (int64_t i = 0; i < int64_t(context.Entries.size()); ++i) {
                const uint8_t* p = raw.data() + i * 12;
                context.Entries[size_t(i)] = {Get16(p, context.Intel), Get16(p + 2, context.Intel),
                                              Get32(p + 4, context.Intel), Get32(p + 8, context.Intel)};
            }
            found = true;
        }
        // The directory counts as a page before its link is checked, so one whose tail is cut off
        // is still included in the total.
        ++count;
        if (entriesEnd + 4 > size || !ReadAt(stream, entriesEnd, b, 4))
            break;
        const uint32_t next = Get32(b, context.Intel);
        // A link of 0 is the regular end of the chain, and 1 to 7 would point into the 8-byte
        // header. A link outside the stream also ends the walk without making the pages already
        // found invalid.
        if (int64_t(next) == offset || next >= 0x80000000u || next < 8 || context.Base + int64_t(next) >= size)
            break;
        offset = next;
    }
    return found;
}

// ---------------------------------------------------------------------------------------------
// Page parameters

namespace {

// Maps the file's compression number to the code kept in the parameter record. Value 3 is split by
// bit 0 of the T4 options, which marks two-dimensional coding; an unlisted number gives 11. The
// decoder works from the file's own number in TTIFFImageDescr, not from this code.
uint8_t CompressionCode(int32_t compression, int32_t t4Options)
{
    switch (compression) {
    case 1: return 0;
    case 2: return 1;
    case 3: return (t4Options & 1) ? 3 : 2;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 7;
    case 32773: return 8;
    case 32946: return 9;
    case 8: return 10;
    default: return 11;
    }
}

// The ColorMap as 2^bits colours; empty when the tag is missing or does not match the depth.
std::vector<TRGB> ReadColorMap(const TTIFFReadContext& context, int32_t bits)
{
    std::vector<TRGB> palette;
    // The depth is checked before it is used as a shift count, which also limits the table to
    // 65536 colours.
    if (bits < 1 || bits > kMaxTableBits || FindTiffTag(320, context) < 0)
        return palette;
    const size_t n = size_t(1) << bits;
    const std::vector<int32_t> v = GetTiffTagArray(context, 320);
    // The map holds three runs of n values, one for each colour: 8 bits need 768 values. A shorter
    // map is refused as a whole, and surplus values are ignored.
    if (v.size() < 3 * n)
        return palette;
    // Map values are normally 16 bits wide and the high byte is used, 65535 becoming 255. If no
    // value exceeds 255 the map is taken as 8-bit and used unchanged. The choice is made once for
    // the whole map, so in a wide map a 200 correctly becomes 0.
    const bool wide = std::any_of(v.begin(), v.begin() + 3 * n, [](int32_t x) { return x > 255; });
    const auto channel = [&](size_t i) { return static_cast<uint8_t>(wide ? (v[i] >> 8) & 0xFF : v[i]); };
    palette.resize(n);
    // The runs lie in the file as red, green, blue, while TRGB is filled starting with the third
    // run.
    for (size_t i = 0; i < n; ++i)
        palette[i] = TRGB{channel(2 * n + i), channel(n + i), channel(i)};
    return palette;
}

// Copies the maker note's directory into handler's stream, little-endian, with every value that
// does not fit in its entry moved behind the entries. Entries whose values lie outside the
// stream are left out; a note that is not a plausible directory is dropped.
void CopyMakerNote(const TTIFFReadContext& exif, const TTIFFDirEntry& note, TIETagsHandler& handler)
{
    TMemoryStream& out = handler.Data();
    // Cleared first, so that a note refused further down leaves no data of an earlier image in the
    // handler.
    out.Clear();
    const std::vector<uint8_t> bytes = GetTiffTagBytes(exif, note.tag);
    if (bytes.size() < 2)
        return;
    const bool intel = exif.Intel;
    const uint16_t n = Get16(bytes.data(), intel);
    // Many notes begin with a text and not with an entry count: the letters AB read as an Intel
    // count would be 16961, far above the limit.
    if (n > 256 || bytes.size() < 2 + size_t(n) * 12)
        return;
    struct Kept {
        TTIFFDirEntry e;
        std::vector<uint8_t> data;  // values that do not fit in the entry, little-endian
    };
    // The entries are collected before anything is laid out, because the place of the first moved
    // value depends on how many entries survive.
    std::vector<Kept> kept;
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t* p = bytes.data() + 2 + size_t(i) * 12;
        TTIFFDirEntry e{Get16(p, intel), Get16(p + 2, intel), Get32(p + 4, intel), 0};
        // An unknown type suggests that the bytes are no directory at all, so the whole note is
        // given up, whereas an entry with unreadable values is merely skipped.
        if (e.type > 12)
            return;
        const int32_t size = TiffTypeSize(e.type);
        const int64_t total = int64_t(e.count) * size;
        // Element width for the byte swap: rationals are two 32-bit numbers.
        const int32_t unit = size == 8 && e.type != tDOUBLE ? 4 : size;
        std::vector<uint8_t> values;
        if (total <= 4) {
            values.assign(p + 8, p + 12);
        } else {
            // The copy carries the original offset for the read; e.value stays 0 until the new
            // position is known. Offsets inside the note are taken from the same base as those of
            // the file, not from the start of the note.
            TTIFFDirEntry at = e;
            at.value = Get32(p + 8, intel);
            values = ReadOffsetValues(exif, at, total);
            if (values.empty())
                continue;
        }
        if (!intel && unit > 1) {
            // Only the bytes that belong to values are swapped. A single big-endian SHORT 00 02
            // followed by two filler bytes becomes 02 00 with the filler untouched.
            const size_t span = std::min<size_t>(values.size(), static_cast<size_t>(total));
            for (size_t k = 0; k + unit <= span; k += unit)
                std::reverse(values.begin() + k, values.begin() + k + unit);
        }
        if (total <= 4) {
            values.resize(4);
            e.value = uint32_t(values[0]) | uint32_t(values[1]) << 8 | uint32_t(values[2]) << 16 |
                      uint32_t(values[3]) << 24;
            values.clear();
        }
        // Empty data marks an entry whose value is already in e.value; the layout pass below tells
        // the two kinds apart by this.
        kept.push_back({e, std::move(values)});
    }
    std::vector<uint8_t> buf(2 + kept.size() * 12);
    Put16LE(buf.data(), static_cast<uint16_t>(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) {
        TTIFFDirEntry& e = kept[i].e;
        if (!kept[i].data.empty()) {
            // Offsets count from the start of the new buffer. With 3 entries kept, the first moved
            // value lands at 2 + 3 * 12 = 38.
            e.value = static_cast<uint32_t>(buf.size());
            buf.insert(buf.end(), kept[i].data.begin(), kept[i].data.end());
        }
        // The address is taken after the insert, since growing the vector may move its storage.
        uint8_t* p = buf.data() + 2 + i * 12;
        Put16LE(p, e.tag);
        Put16LE(p + 2, e.type);
        Put32LE(p + 4, e.count);
        Put32LE(p + 8, e.value);
    }
    out.WriteBuffer(buf.data(), static_cast<int64_t>(buf.size()));
    out.SetPosition(0);
    handler.ReadTags();
}

// Also runs when the page has no EXIF directory: the context then has no entries, and the
// accessors deliver their defaults, which overwrite what a reused record held from an earlier
// image.
void ReadExifDirectory(const TTIFFReadContext& x, TIOParamsVals& p)
{
    p.EXIF_EXPOSURETIME = GetTiffTagRational(x, 33434);
    p.EXIF_FNUMBER = GetTiffTagRational(x, 33437);
    p.EXIF_EXPOSUREPROGRAM = GetTiffTagInteger(x, 34850, 0);
    p.SetEXIF_ISOSpeedRatings(0, GetTiffTagArrayValue(x, 34855, 0));
    p.SetEXIF_ISOSpeedRatings(1, GetTiffTagArrayValue(x, 34855, 1));
    p.EXIF_EXIFVERSION = FourCharacters(x, 36864);
    p.EXIF_DATETIMEORIGINAL = GetTiffTagString(x, 36867);
    p.EXIF_DATETIMEDIGITIZED = GetTiffTagString(x, 36868);
    p.EXIF_COMPRESSEDBITSPERPIXEL = GetTiffTagRational(x, 37122);
    p.EXIF_SHUTTERSPEEDVALUE = GetTiffTagRational(x, 37377);
    p.EXIF_APERTUREVALUE = GetTiffTagRational(x, 37378);
    p.EXIF_BRIGHTNESSVALUE = GetTiffTagRational(x, 37379);
    p.EXIF_EXPOSUREBIASVALUE = GetTiffTagRational(x, 37380);
    p.EXIF_MAXAPERTUREVALUE = GetTiffTagRational(x, 37381);
    p.EXIF_SUBJECTDISTANCE = GetTiffTagRational(x, 37382);
    p.EXIF_METERINGMODE = GetTiffTagInteger(x, 37383, 0);
    p.EXIF_LIGHTSOURCE = GetTiffTagInteger(x, 37384, 0);
    p.EXIF_FLASH = GetTiffTagInteger(x, 37385, 0);
    p.EXIF_FOCALLENGTH = GetTiffTagRational(x, 37386);
    const int32_t note = FindTiffTag(37500, x);
    if (note >= 0) {
        if (!p.ExifMakerNoteTags)
            p.ExifMakerNoteTags = std::make_unique<TIETagsHandler>();
        CopyMakerNote(x, x.Entries[size_t(note)], *p.ExifMakerNoteTags);
    }
    const std::vector<uint8_t> comment = GetTiffTagBytes(x, 37510);
    // The first 8 bytes of the comment name its character code and the rest is the text: 13 bytes
    // split into 8 and 5. A comment shorter than 8 bytes goes entirely into the code and leaves
    // the text empty.
    const size_t codeLength = std::min<size_t>(comment.size(), 8);
    p.EXIF_USERCOMMENTCODE.assign(comment.begin(), comment.begin() + codeLength);
    p.EXIF_USERCOMMENT.assign(comment.begin() + codeLength, comment.end());
    while (!p.EXIF_USERCOMMENT.empty() && p.EXIF_USERCOMMENT.back() == 0)
        p.EXIF_USERCOMMENT.pop_back();
    p.EXIF_SUBSECTIME = GetTiffTagString(x, 37520);
    p.EXIF_SUBSECTIMEORIGINAL = GetTiffTagString(x, 37521);
    p.EXIF_SUBSECTIMEDIGITIZED = GetTiffTagString(x, 37522);
    p.EXIF_FLASHPIXVERSION = FourCharacters(x, 40960);
    p.EXIF_COLORSPACE = GetTiffTagInteger(x, 40961, 0);
    p.EXIF_EXIFIMAGEWIDTH = GetTiffTagInteger(x, 40962, 0);
    p.EXIF_EXIFIMAGEHEIGHT = GetTiffTagInteger(x, 40963, 0);
    p.EXIF_RELATEDSOUNDFILE = GetTiffTagString(x, 40964);
    p.EXIF_FOCALPLANEXRESOLUTION = GetTiffTagRational(x, 41486);
    p.EXIF_FOCALPLANEYRESOLUTION = GetTiffTagRational(x, 41487);
    p.EXIF_FOCALPLANERESOLUTIONUNIT = GetTiffTagInteger(x, 41488, 0);
    p.EXIF_EXPOSUREINDEX = GetTiffTagRational(x, 41493);
    p.EXIF_SENSINGMETHOD = GetTiffTagInteger(x, 41495, 0);
    p.EXIF_FILESOURCE = GetTiffTagInteger(x, 41728, 0);
    p.EXIF_SCENETYPE = GetTiffTagInteger(x, 41729, 0);
    p.EXIF_FocalLengthIn35mmFilm = GetTiffTagInteger(x, 41989, -1);
}

// The GPS directory in the stored form of ExifGpsDirectory: little-endian, the values that do not
// fit in their entry behind the entries. Entries of unknown type or with values outside the
// stream are left out, and so are tags above 31, which are no GPS tags (a GPS pointer that
// leads to another directory), and values beyond kMaxGpsValue: GPS values are short, and many
// entries sharing one huge value must not multiply it in memory.
std::vector<uint8_t> KeepGpsDirectory(const TTIFFReadContext& g)
{
    constexpr int64_t kMaxGpsValue = 65536;
    struct Kept {
        TTIFFDirEntry e;
        std::vector<uint8_t> data;
    };
    std::vector<Kept> kept;
    for (const TTIFFDirEntry& entry : g.Entries) {
        const int32_t size = TiffTypeSize(entry.type);
        const int64_t total = int64_t(entry.count) * size;
        // Tags 0 to 31 allow 32 different entries, and kept.size() > 31 stops at the same number
        // even if tags repeat. With 65536 bytes for each value the result stays near 2 MB at most.
        if (size == 0 || total == 0 || total > kMaxGpsValue || entry.tag > 31 || kept.size() > 31)
            continue;
        std::vector<uint8_t> values;
        if (total <= 4) {
            values.resize(4);
            ValueFieldBytes(g, entry.value, values.data());
        } else {
            values = ReadOffsetValues(g, entry, total);
            if (values.empty())
                continue;
        }
        // Element width for the byte swap: rationals are two 32-bit numbers.
        const int32_t unit = size == 8 && entry.type != tDOUBLE ? 4 : size;
        // The loop runs over total and not over the four-byte buffer, so the filler behind a short
        // value keeps its place.
        if (!g.Intel && unit > 1)
            for (int64_t k = 0; k + unit <= total; k += unit)
                std::reverse(values.begin() + k, values.begin() + k + unit);
        kept.push_back({entry, std::move(values)});
    }
    if (kept.empty())
        return {};
    std::vector<uint8_t> buf(2 + kept.size() * 12);
    Put16LE(buf.data(), static_cast<uint16_t>(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) {
        const TTIFFDirEntry& e = kept[i].e;
        uint8_t* p = buf.data() + 2 + i * 12;
        Put16LE(p, e.tag);
        Put16LE(p + 2, e.type);
        Put32LE(p + 4, e.count);
        // Values taken from the entry were padded to exactly 4 bytes, so the whole field is
        // written; anything longer had a total above 4 and goes behind the entries.
        if (kept[i].data.size() <= 4) {
            std::copy(kept[i].data.begin(), kept[i].data.end(), p + 8);
        } else {
            // The offset must be written before the insert: it is the buffer's size at that
            // moment, and the insert may move the storage that p points into.
            Put32LE(p + 8, static_cast<uint32_t>(buf.size()));
            buf.insert(buf.end(), kept[i].data.begin(), kept[i].data.end());
        }
    }
    return buf;
}

void ReadGpsDirectory(const TTIFFReadContext& g, TIOParamsVals& p)
{
    p.ExifGpsDirectory = KeepGpsDirectory(g);
    p.EXIF_GPSLatitudeRef = TrimmedString(GetTiffTagString(g, 1));
    p.EXIF_GPSLatitudeDegrees = GetTiffTagURationalItem(g, 2, 0);
    p.EXIF_GPSLatitudeMinutes = GetTiffTagURationalItem(g, 2, 1);
    p.EXIF_GPSLatitudeSeconds = GetTiffTagURationalItem(g, 2, 2);
    p.EXIF_GPSLongitudeRef = TrimmedString(GetTiffTagString(g, 3));
    p.EXIF_GPSLongitudeDegrees = GetTiffTagURationalItem(g, 4, 0);
    p.EXIF_GPSLongitudeMinutes = GetTiffTagURationalItem(g, 4, 1);
    p.EXIF_GPSLongitudeSeconds = GetTiffTagURationalItem(g, 4, 2);
}

// The page's own tags that go into the record as they are (texts, EXIF colour data, metadata).
void ReadPageMetadata(const TTIFFReadContext& c, TIOParamsVals& p)
{
    // A missing tag yields an empty text or 0, so these assignments also wipe the values of a page
    // read earlier into the same record.
    p.TIFF_DOCUMENTNAME = GetTiffTagString(c, 269);
    p.TIFF_IMAGEDESCRIPTION = GetTiffTagString(c, 270);
    p.TIFF_PAGENAME = GetTiffTagString(c, 285);
    p.TIFF_PAGENUMBER = GetTiffTagArrayValue(c, 297, 0);
    p.TIFF_PAGECOUNT = GetTiffTagArrayValue(c, 297, 1);
    p.EXIF_MAKE = GetTiffTagString(c, 271);
    p.EXIF_MODEL = GetTiffTagString(c, 272);
    p.EXIF_DATETIME = GetTiffTagString(c, 306);
    p.EXIF_SOFTWARE = GetTiffTagString(c, 305);
    p.EXIF_Artist = GetTiffTagString(c, 315);
    p.EXIF_COPYRIGHT = GetTiffTagString(c, 33432);
    p.EXIF_XPTitle = GetTiffTagWideString(c, 40091);
    p.EXIF_XPComment = GetTiffTagWideString(c, 40092);
    p.EXIF_XPAuthor = GetTiffTagWideString(c, 40093);
    p.EXIF_XPKeywords = GetTiffTagWideString(c, 40094);
    p.EXIF_XPSubject = GetTiffTagWideString(c, 40095);
    for (int i = 0; i < 2; ++i)
        p.SetEXIF_WhitePoint(i, GetTiffTagRationalItem(c, 318, i));
    for (int i = 0; i < 6; ++i)
        p.SetEXIF_PrimaryChromaticities(i, GetTiffTagRationalItem(c, 319, i));
    for (int i = 0; i < 3; ++i)
        p.SetEXIF_YCbCrCoefficients(i, GetTiffTagRationalItem(c, 529, i));
    p.EXIF_YCbCrPositioning = GetTiffTagInteger(c, 531, 0);
    for (int i = 0; i < 6; ++i)
        p.SetEXIF_ReferenceBlackWhite(i, GetTiffTagRationalItem(c, 532, i));

    p.XMP_INFO.clear();
    if (const int32_t i = FindTiffTag(700, c); i >= 0) {
        const uint16_t type = c.Entries[size_t(i)].type;
        // Other types are ignored, because their values would be multi-byte numbers and not a run
        // of text bytes.
        if (type == tBYTE || type == tUNDEFINED) {
            const std::vector<uint8_t> xmp = GetTiffTagBytes(c, 700);
            p.XMP_INFO.assign(xmp.begin(), xmp.end());
        }
    }
    if (FindTiffTag(32932, c) >= 0) {
        const std::vector<uint8_t> annot = GetTiffTagBytes(c, 32932);
        IEAnnotLoadFromBuffer(p.GetImagingAnnot(), annot.data(), static_cast<int64_t>(annot.size()));
    }
    if (!p.IptcDatasets)
        p.IptcDatasets = std::make_unique<TIEIPTCInfoList>();
    const std::vector<uint8_t> iptc = GetTiffTagBytes(c, 33723);
    // An empty block clears the list explicitly, so data sets of an earlier page do not survive in
    // a reused record.
    if (iptc.empty())
        p.IptcDatasets->Clear();
    else
        p.IptcDatasets->LoadFromBuffer(iptc.data(), static_cast<int32_t>(std::min<size_t>(iptc.size(), INT32_MAX)));
}

// The page's tags that describe its pixels, with their defaults.
void ReadImageTags(const TTIFFReadContext& c, TTIFFImageDescr& d)
{
    d.Width = GetTiffTagInteger(c, 256, 0);
    d.Height = GetTiffTagInteger(c, 257, 0);
    // Only the first sample's depth is kept: 8,8,8 gives 8.
    d.BitsPerSample = GetTiffTagInteger(c, 258, 1);
    d.Compression = GetTiffTagInteger(c, 259, 1);
    d.Photometric = GetTiffTagInteger(c, 262, 2);
    d.FillOrder = GetTiffTagInteger(c, 266, 1);
    d.SamplesPerPixel = GetTiffTagInteger(c, 277, 1);
    // The cast back to unsigned restores 4294967295, which GetTiffTagInteger returns as -1. For a
    // height of 1000, 64 rows stay 64, while 4000 becomes 1000.
    const uint32_t rowsPerStrip = static_cast<uint32_t>(GetTiffTagInteger(c, 278, d.Height));
    // A count of 0 or beyond the image (4294967295 among them) means one strip.
    d.RowsPerStrip = rowsPerStrip == 0 || rowsPerStrip > uint32_t(std::max(d.Height, 0)) ? d.Height
                                                                                         : int32_t(rowsPerStrip);
    d.PlanarConfig = GetTiffTagInteger(c, 284, 1);
    d.T4Options = GetTiffTagInteger(c, 292, 0);
    d.T6Options = GetTiffTagInteger(c, 293, 0);
    d.Predictor = GetTiffTagInteger(c, 317, 1);
    // -1 stands for a missing tag, so that it can be told from a stored size.
    d.TileWidth = GetTiffTagInteger(c, 322, -1);
    d.TileLength = GetTiffTagInteger(c, 323, -1);
    d.ExtraSamples = GetTiffTagInteger(c, 338, 0);
    d.JpegProc = GetTiffTagInteger(c, 512, 0);
    d.JpegInterchangeFormat = static_cast<uint32_t>(GetTiffTagInteger(c, 513, 0));
    d.Software = GetTiffTagString(c, 305);
    // The default of 2 for a missing photometric tag also arrives here, so an untagged bilevel
    // page is handled like one wrongly labelled.
    if (d.SamplesPerPixel == 1 && d.BitsPerSample == 1 && d.Compression >= 1 && d.Compression <= 4 &&
        d.Photometric == 2)
        d.Photometric = 0;  // bilevel data labelled RGB
}

// Resolution: centimetres become inches; none at all falls back to the default.
void ReadResolution(const TTIFFReadContext& c, TIOParamsVals& p)
{
    // The record keeps the resolution and its unit as stored; only DPIX and DPIY are converted.
    // With unit 3, 40 dots per centimetre become 101.6 and are cut to 101.
    p.EXIF_XRESOLUTION = GetTiffTagRational(c, 282);
    p.EXIF_YRESOLUTION = GetTiffTagRational(c, 283);
    p.EXIF_RESOLUTIONUNIT = GetTiffTagInteger(c, 296, 2);
    const double factor = p.EXIF_RESOLUTIONUNIT == 3 ? 2.54 : 1.0;
    const auto dpi = [](double v) {
        const double t = std::trunc(v);
        // The range test comes before the cast, since converting a double that int32_t cannot hold
        // is undefined. Zero, negative and NaN values fail it and give 0, which selects the
        // default below.
        return t >= 1 && t <= INT32_MAX ? static_cast<int32_t>(t) : 0;
    };
    p.DPIX = dpi(p.EXIF_XRESOLUTION * factor);
    p.DPIY = dpi(p.EXIF_YRESOLUTION * factor);
    if (p.DPIX == 0)
        p.DPIX = IEDefaultDpiX;
    if (p.DPIY == 0)
        p.DPIY = IEDefaultDpiY;
    // The limit of 2e9 keeps the cast inside the range of int32_t; anything else becomes 0.
    const auto position = [](double v) { return std::isfinite(v) && std::fabs(v) < 2e9 ? int32_t(std::trunc(v)) : 0; };
    p.TIFF_XPOS = position(GetTiffTagRational(c, 286) * factor);
    p.TIFF_YPOS = position(GetTiffTagRational(c, 287) * factor);
}

// A bitmap scanned with oblong dots (a fax at 204 x 98) is stretched to square pixels.
void ApplyFaxAspect(TIEBitmap& bitmap, TIOParamsVals& p)
{
    if (p.BITSPERSAMPLE != 1 || p.DPIY <= 10 || bitmap.Width() <= 4 || bitmap.Height() <= 4)
        return;
    // At 204 x 98 the ratio is about 2.08, so 1000 rows become 2082. Ratios outside 1.5 to 3 are
    // left alone, which includes dots that are denser vertically than horizontally.
    const double ratio = static_cast<double>(p.DPIX) / p.DPIY;
    if (ratio < 1.5 || ratio > 3)
        return;
    const int32_t newHeight = static_cast<int32_t>(std::lround(bitmap.Height() * ratio));
    // The stretch is built in a separate bitmap and assigned at the end, so a refused allocation
    // leaves the decoded image as it was.
    const bool stretched = CoreGuarded("tiff reader", false, [&] {
        TIEBitmap scaled;
        if (!scaled.Allocate(bitmap.Width(), newHeight, bitmap.PixelFormat()))
            return false;
        bitmap.CopyPaletteTo(&scaled);
        IEResampleNearest(&bitmap, &scaled);
        bitmap.Assign(&scaled);
        return true;
    });
    if (!stretched)
        return;
    // The record changes only after the stretch succeeded, because its size and resolution must
    // describe the bitmap that is returned.
    p.DPIY = p.DPIX;
    p.WIDTH = bitmap.Width();
    p.HEIGHT = bitmap.Height();
}

}  // namespace

// Reads in a fixed order: header, directory chain, EXIF and GPS directories, page parameters, then
// pixels. The record is filled before the size and codec checks, so a refused page still reports
// its parameters; paramsOnly or a null bitmap ends the work before the strip tables are loaded.
void DecodeTiffFromStream(TIEBitmap* bitmap, TStream& stream, int32_t& pageCount, TIOParamsVals* params,
                          TIEIOProgress& progress, bool paramsOnly, std::unique_ptr<TIEMask>& alphaMask,
                          bool relativeOffsets, bool noAlpha, bool thumbnailMode, bool /*topLevel*/)
{
    // The system codec never stands in for this reader, whatever IEGlobalWICDecode says. Here it
    // is Qt's image plug-ins, which read TIFF only with an optional plug-in installed: handing
    // pages over would refuse every TIFF ("Unsupported!") where it is missing and read the same
    // file otherwise where it is present. The own decoders read every page the hand-over is for
    // (more than 8 bits per sample, CMYK, CIE L*a*b*, LZW).
    const bool paramsGiven = params != nullptr;
    std::unique_ptr<TIOParamsVals> scratch;
    // Without a caller's record a local one takes its place, so the code below can use p without
    // testing for null. The page index is then 0.
    if (!paramsGiven)
        scratch = std::make_unique<TIOParamsVals>();
    TIOParamsVals& p = paramsGiven ? *params : *scratch;
    // Reset before the first early return, so that a failed read cannot leave the flag of an
    // earlier image set.
    p.ICCPending = false;

    TTIFFReadContext c;
    c.Stream = &stream;
    // Must be taken before the header is read, as the read moves the position.
    c.Base = relativeOffsets ? stream.Position() : 0;
    uint8_t header[8];
    const bool read = stream.Read(header, 8) == 8;
    if (!read || !((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M'))) {
        progress.Abort();
        return;
    }
    c.Intel = header[0] == 'I';
    const uint32_t firstOffset = Get32(header + 4, c.Intel);
    if (firstOffset == 0)
        return;
    const int32_t page = paramsGiven ? p.TIFF_IMAGEINDEX : 0;
    const bool found = LoadTiffDirectory(page, firstOffset, c, pageCount);
    // The page count is reported even when the requested page does not exist, so a caller can
    // learn the valid range from a failed request.
    p.SetImageCount(pageCount);
    if (!found)
        return;

    // Both directories hang off the page by an offset tag and use the same byte order and base.
    // They are loaded as page 0 of their own chain, and the page count this yields is discarded.
    TTIFFReadContext exif, gps;
    exif.Intel = gps.Intel = c.Intel;
    exif.Stream = gps.Stream = &stream;
    exif.Base = gps.Base = c.Base;
    int32_t ignored = 0;
    if (const int32_t at = GetTiffTagInteger(c, 34665, 0); at > 0) {
        LoadTiffDirectory(0, at, exif, ignored);
        p.EXIF_HASEXIF = true;
    }
    if (const int32_t at = GetTiffTagInteger(c, 34853, 0); at > 0)
        LoadTiffDirectory(0, at, gps, ignored);

    TTIFFImageDescr d;
    ReadImageTags(c, d);

    p.BITSPERSAMPLE = d.BitsPerSample;
    p.SAMPLESPERPIXEL = d.SamplesPerPixel;
    p.WIDTH = d.Width;
    p.HEIGHT = d.Height;
    p.SetTIFF_Orientation(GetTiffTagInteger(c, 274, 1));
    p.TIFF_COMPRESSION = CompressionCode(d.Compression, d.T4Options);
    // Values 0 to 6 are stored as they are; 8 (CIE L*a*b*) takes code 7 to close the gap.
    if (d.Photometric >= 0 && d.Photometric <= 6)
        p.TIFF_PHOTOMETINTEPRET = static_cast<uint8_t>(d.Photometric);
    else if (d.Photometric == 8)
        p.TIFF_PHOTOMETINTEPRET = 7;
    p.TIFF_PLANARCONF = d.PlanarConfig;
    p.TIFF_FILLORDER = d.FillOrder;
    ReadPageMetadata(c, p);
    ReadExifDirectory(exif, p);
    ReadGpsDirectory(gps, p);

    d.Palette = ReadColorMap(c, d.BitsPerSample);
    if (!d.Palette.empty())
        p.SetStoredPalette(d.Palette.data(), static_cast<int32_t>(d.Palette.size()));
    // The depth check keeps the shift below in range. A table may hold up to three curves of
    // 2^bits values, 768 at 8 bits; longer ones are cut, and the minimum keeps a shorter one at
    // its length.
    if (d.BitsPerSample >= 1 && d.BitsPerSample <= kMaxTableBits) {
        std::vector<int32_t> transfer = GetTiffTagArray(c, 301);
        transfer.resize(std::min(transfer.size(), size_t(3) << d.BitsPerSample));
        d.TransferFunction.assign(transfer.begin(), transfer.end());
    }

    bool profileLoaded = false;
    if (p.ReadICCProfile) {
        const std::vector<uint8_t> icc = GetTiffTagBytes(c, 34675);
        if (!icc.empty() && icc.size() <= size_t(INT32_MAX)) {
            p.GetInputICC()->LoadFromBuffer(icc.data(), static_cast<int32_t>(icc.size()));
            profileLoaded = true;
        }
    }

    ReadResolution(c, p);

    // Checked after the parameters were stored and before anything is allocated for pixels.
    if (!thumbnailMode && (d.Width <= 0 || d.Height <= 0)) {
        progress.Abort();
        return;
    }
    if (thumbnailMode && (d.Width > kMaxThumbnailSide || d.Height > kMaxThumbnailSide)) {
        progress.Abort();
        return;
    }
    // The record's own hook takes precedence over the process-wide one. The check below covers
    // parameter-only reads too, so an LZW page without a decoder is refused there as well.
    d.LzwDecode = p.TiffLzwDecodeHook != nullptr ? p.TiffLzwDecodeHook : IETiffLzwDecompressHook;
    if (d.Compression == 5 && d.LzwDecode == nullptr) {
        progress.Abort();
        return;
    }
    if (paramsOnly || bitmap == nullptr)
        return;

    // Loaded only now because these arrays grow with the number of strips or tiles, and a
    // parameter-only read has no use for them.
    d.StripOffsets = GetTiffTagArray(c, 273);
    d.StripByteCounts = GetTiffTagArray(c, 279);
    d.TileOffsets = GetTiffTagArray(c, 324);
    d.TileByteCounts = GetTiffTagArray(c, 325);
    d.JpegTables = GetTiffTagBytes(c, 347);
    d.NoAlpha = noAlpha;
    d.ThumbnailMode = thumbnailMode;
    d.Intel = c.Intel;
    d.Base = c.Base;
    if (!CoreGuard("tiff reader", [&] { TiffDecodeImage(d, bitmap, stream, p, alphaMask, progress); })) {
        progress.Abort();
    }

    // The flag tells the caller that the pixels are still in the embedded profile's colours. It is
    // lowered again when the conversion to sRGB is done right here.
    if (IEColorManagementOn && profileLoaded) {
        p.ICCPending = true;
        if (p.ConvertICCOnLoadTIFF) {
            p.ICCPending = false;
            ConvertEmbeddedProfileToSRGB(*bitmap, progress, p, false);
        }
    }
    // Runs on the finished bitmap, and before the fax stretch, which takes its width and height
    // from the bitmap as it then stands.
    if (p.TiffAutoUpright)
        IEApplyEXIFOrientation(bitmap, p.TiffOrientationCode);
    // A mask has the decoded size: a stretched bitmap would no longer match it.
    if (paramsGiven && !bitmap->IsEmpty() && !alphaMask)
        ApplyFaxAspect(*bitmap, p);
}
