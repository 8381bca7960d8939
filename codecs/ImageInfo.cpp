/*
 * Reads the directories of an EXIF block into tag records and summary fields, and writes a few
 * values back. ProcessDirectory walks the entries of one directory, ProcessEntry decodes each, and
 * pointer entries lead through WalkNested back to ProcessDirectory. The walk leaves behind value
 * positions, which count from 1 within BlockData. The Patch methods and GetExifDateTime use those
 * positions later, so they need a finished walk, and the patches change the owner's segment, not
 * BlockData. ProcessThumbnail depends on the offset and length that an earlier ProcessDirectory
 * stored.
 */
#include "codecs/ImageInfo.h"

#include "codecs/JpegMetadata.h"
#include "codecs/MakerNotes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Far beyond any camera's EXIF; keeps a crafted block of directories pointing at directories
// from taking minutes (nesting) or the stack (depth).
constexpr int32_t kMaxDirectoryDepth = 16;
constexpr int64_t kMaxEntriesWalked = 65536;

// Without characters up to the blank at either end.
std::string TrimControls(const std::string& s)
{
    size_t a = 0, b = s.size();
    // The cast to unsigned keeps bytes from 128 up, such as accented letters, from comparing as
    // negative and being trimmed.
    while (a < b && static_cast<unsigned char>(s[a]) <= 32)
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= 32)
        --b;
    return s.substr(a, b - a);
}

// Rounds by the current floating-point mode, by default to the even neighbour on a tie (2.5 gives
// 2), and clamps to the int32_t range, since casting a value outside it would be undefined.
int32_t RoundToInt(double v)
{
    const double r = std::nearbyint(v);
    // The negated comparison is also true for NaN, which therefore returns the minimum and never
    // reaches the cast.
    if (!(r > std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (!(r < std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

bool SignedType(int32_t type) { return type == 6 || type == 8 || type == 9 || type == 10; }

// Positions count from 1, so the last byte of a block of 10 is at 10 and a 4-byte value may start
// at 7 at the latest (7 + 4 - 1 = 10). The 64-bit sum cannot wrap for a 32-bit file offset plus a
// base.
void CheckRange(int64_t position, int64_t bytes, size_t size)
{
    if (position < 1 || position + bytes - 1 > static_cast<int64_t>(size))
        throw EIEExifError("EXIF position outside the block");
}

// Days from 30 December 1899 to the date; the date must exist.
bool DaysSince1899(int y, int m, int d, double& days)
{
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The lower bound on the year also keeps yy at 0 or above, so the divisions below never round
    // a negative number.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > monthDays[m - 1] + (m == 2 && leap ? 1 : 0))
        return false;
    // Days from the civil date (proleptic Gregorian), counted from 1 March of year 0.
    const int yy = y - (m <= 2 ? 1 : 0);
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    // With the year starting in March, the leap day falls at its end and month lengths follow one
    // formula. For 1 January 1970: yy is 1969, era 4, yoe 369, doy 306 and doe 135080, so 4 *
    // 146097 + 135080 - 719468 gives 0.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long fromEpoch = static_cast<long long>(era) * 146097 + doe - 719468;  // days since 1970-01-01
    days = static_cast<double>(fromEpoch + 25569);
    return true;
}

// Digits only.
bool ReadNumber(const std::string& s, size_t at, size_t count, int& value)
{
    // The caller guarantees that at + count lies within s. On failure value holds the digits read
    // so far, so it counts only when the result is true.
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

bool SameTagName(const std::string& a, const std::string& b)
{
    // The size test must come first, because this form of std::equal reads as many characters from
    // b as a has. The unsigned char parameters keep bytes above 127 from reaching std::tolower as
    // negative numbers, which is undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

uint16_t tEndInd::ReadWord(int64_t position) const
{
    CheckRange(position, 2, BlockData.size());
    // The byte at position 1 is at index 0, hence the - 1 here and in the other accessors.
    const auto* p = reinterpret_cast<const unsigned char*>(BlockData.data()) + position - 1;
    return BigEndianOrder ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t tEndInd::ReadLong(int64_t position) const
{
    CheckRange(position, 4, BlockData.size());
    const auto* p = reinterpret_cast<const unsigned char*>(BlockData.data()) + position - 1;
    // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 128 or more
    // would be shifted into the sign bit.
    if (BigEndianOrder)
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// Writes in the block's byte order, but into the string passed in, so a segment held elsewhere can
// be patched. Only the low 16 bits of value are kept.
void tEndInd::WriteWord(std::string& target, uint32_t value, int64_t position) const
{
    CheckRange(position, 2, target.size());
    char* p = target.data() + position - 1;
    p[BigEndianOrder ? 1 : 0] = static_cast<char>(value & 0xFF);
    p[BigEndianOrder ? 0 : 1] = static_cast<char>((value >> 8) & 0xFF);
}

void tEndInd::WriteLong(std::string& target, uint32_t value, int64_t position) const
{
    CheckRange(position, 4, target.size());
    char* p = target.data() + position - 1;
    for (int i = 0; i < 4; ++i)
        p[BigEndianOrder ? 3 - i : i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TImageInfo::TImageInfo(TimgData* owner, int32_t mode) : Owner(owner), ParseMode(mode)
{
    ExifTagTable();
    GpsTagTable();
}

int32_t TImageInfo::TagIndexByName(const std::string& name) const
{
    // Several directories can add tags of the same name; the first one added wins, and every
    // lookup by name follows that choice.
    for (size_t i = 0; i < Tags.size(); ++i)
        if (SameTagName(Tags[i].TagName, name))
            return static_cast<int32_t>(i);
    return -1;
}

std::string TImageInfo::TagTextByName(const std::string& name) const
{
    const int32_t i = TagIndexByName(name);
    return i < 0 ? std::string() : Tags[i].ValueText;
}

TTagEntry TImageInfo::GetTagByName(const std::string& name) const
{
    const int32_t i = TagIndexByName(name);
    return i < 0 ? TTagEntry() : Tags[i];
}

double TImageInfo::GetTagNumberByName(const std::string& name) const
{
    // A result of 0 is ambiguous: the tag may be absent, hold zero, or have a type that
    // NumericValue does not convert.
    const int32_t i = TagIndexByName(name);
    return i < 0 ? 0.0 : NumericValue(Tags[i].RawBytes, Tags[i].DataType);
}

int32_t TImageInfo::GetTagIntegerByName(const std::string& name) const { return RoundToInt(GetTagNumberByName(name)); }

// Integer types take all of raw as one number, so a list must be cut into elements first, as
// FormatValue does: two big-endian 16-bit values 1 and 2 passed together read as 65538. Rationals
// and floating-point types use the first element only and give 0 when raw is too short for it.
double TImageInfo::NumericValue(const std::string& raw, int32_t type) const
{
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    const int32_t width = ExifTypeWidth(type);
    // An unsigned integer of n bytes at p in the block's order.
    auto integer = [this](const unsigned char* q, size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            if (BigEndianOrder)
                v = (v << 8) | q[i];
            else if (i < 8)
                v |= uint64_t(q[i]) << (8 * i);
        }
        return v;
    };
    switch (type) {
    case 1: case 3: case 4: case 6: case 8: case 9: {
        const uint64_t v = integer(p, raw.size());
        // Only a single complete element is sign-extended. The shifts move its top bit to bit 63
        // and back: for a 2-byte value 0xFFFE the shift is 48 and the result is -2.
        if (SignedType(type) && raw.size() == static_cast<size_t>(width)) {
            const int shift = 64 - 8 * width;
            return static_cast<double>(static_cast<int64_t>(v << shift) >> shift);
        }
        return static_cast<double>(v);
    }
    case 5: case 10: {
        if (raw.size() < 8)
            return 0.0;
        const auto num = static_cast<uint32_t>(integer(p, 4));
        const auto den = static_cast<uint32_t>(integer(p + 4, 4));
        // A zero denominator yields 0, so callers never receive an infinity or NaN from a
        // rational.
        if (den == 0)
            return 0.0;
        if (type == 10)
            return static_cast<double>(static_cast<int32_t>(num)) / static_cast<double>(static_cast<int32_t>(den));
        return static_cast<double>(num) / static_cast<double>(den);
    }
    case 11: {
        if (raw.size() < 4)
            return 0.0;
        // The integer is already assembled in the block's order, so copying its bits gives the
        // right float whatever the byte order of the host.
        const auto bits = static_cast<uint32_t>(integer(p, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    case 12: {
        if (raw.size() < 8)
            return 0.0;
        const uint64_t bits = integer(p, 8);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    default:
        return 0.0;
    }
}

std::string TImageInfo::FormatValue(const TTagEntry& row, const std::string& raw, int32_t type) const
{
    const int32_t width = ExifTypeWidth(type);
    // Leaving here for a type without a width also protects the division below from a zero
    // divisor.
    if (width == 0)
        return "0";
    // At most 128 elements are turned into text, and an incomplete element at the end is dropped
    // by the division.
    const size_t count = std::min<size_t>(raw.size() / width, 128);
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ExifListSeparator;
        const std::string item = raw.substr(i * width, width);
        std::string value;
        switch (type) {
        case 5: case 10: {
            // The two halves are read as separate integers, signed for type 10, so the fraction is
            // shown unreduced and a zero denominator stays visible: 72 over 1 becomes "72/1".
            const double halves[2] = {NumericValue(item.substr(0, 4), type == 10 ? 9 : 4),
                                      NumericValue(item.substr(4, 4), type == 10 ? 9 : 4)};
            value = std::to_string(static_cast<int64_t>(halves[0])) + "/" + std::to_string(static_cast<int64_t>(halves[1]));
            break;
        }
        case 11: case 12:
            value = "-9999.99";
            break;
        default: {
            value = std::to_string(static_cast<int64_t>(NumericValue(item, type)));
            if (!row.ValueList.empty() && ExifDecodeValues)
                value = ExifValueListText(row.ValueList, value);
        }
        }
        text += value;
    }
    if (!row.FormatPattern.empty()) {
        const std::string& pattern = row.FormatPattern;
        const size_t s = pattern.find("%s");
        // With %s the pattern wraps the list built above. Without it the list is thrown away and
        // the pattern formats one number taken from raw, so such a pattern must expect exactly one
        // double.
        if (s != std::string::npos) {
            text = pattern.substr(0, s) + text + pattern.substr(s + 2);
        } else {
            char buf[64];
            std::snprintf(buf, sizeof buf, pattern.c_str(), NumericValue(raw, type));
            text = buf;
        }
    }
    return text;
}

std::string TImageInfo::ValueText(const TTagEntry& row, const std::string& raw, int32_t type) const
{
    std::string text;
    if (type == 2)
        text = !raw.empty() && raw.back() == 0 ? raw.substr(0, raw.size() - 1) : raw;
    else if (type == 7)
        text = "\"" + raw + "\"";
    else
        text = FormatValue(row, raw, type);
    // The callback gets the whole text and its result is returned as it is; the 50-character limit
    // and the replacement of control characters apply only to rows without a callback or when
    // decoding is off.
    if (row.TextCallback != nullptr && ExifDecodeValues)
        return row.TextCallback(text);
    text.resize(std::min<size_t>(text.size(), 50));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32)
            c = '.';
    return text;
}

std::string* TImageInfo::OwnerSegment() const
{
    // The pointer leads into the owner's section and is not owned here; null means there is
    // nothing to patch.
    return Owner != nullptr && Owner->ExifSection != nullptr ? &Owner->ExifSection->Data : nullptr;
}

void TImageInfo::SetStatus(const std::string& text)
{
    if (Owner != nullptr)
        Owner->StatusText = text;
}

// Start is the 1-based position of the entry count, and base is the position that a stored offset
// of 0 refers to. Kind selects the tag table and the list that receives the records: 2 uses the
// GPS table, 4 is the thumbnail's directory. An unreadable count or link throws out of this
// method, while errors inside an entry are absorbed.
void TImageInfo::ProcessDirectory(int64_t start, int64_t base, int64_t length, int32_t kind, const std::string& /*name*/)
{
    // Recorded before any entry is read, so a pointer leading back to this directory is refused by
    // WalkNested while the walk is still going on.
    VisitedDirectories.insert({base, start});
    const int64_t n = ReadWord(start);
    if (2 + 12 * n > base + length) {
        SetStatus("Illegally sized directory");
        return;
    }
    // The link after the last entry gives the thumbnail's directory: with start 9 and 10 entries
    // it is read at 9 + 2 + 120 = 131. It is taken before the entries are walked, so once it is
    // nonzero, nested directories of kind 1 leave it alone.
    if (kind == 1 && ThumbnailOffset == 0 && !FromTiffFile) {
        ThumbnailOffset = static_cast<int32_t>(ReadLong(start + 2 + 12 * n));
        ThumbnailLength = static_cast<int32_t>(base + length - ThumbnailOffset);
    }
    const auto size = static_cast<int64_t>(BlockData.size());
    for (int64_t i = 0; i < n; ++i) {
        const int64_t e = start + 2 + 12 * i;
        // This entry and all after it lie beyond the block: each would fail on its own.
        if (e + 7 > size || entriesWalked_ >= kMaxEntriesWalked)
            break;
        // The count runs on across nested directories, so many small ones share one limit.
        ++entriesWalked_;
        try {
            ProcessEntry(e, base, length, kind);
        } catch (const std::exception&) {
            // A bad entry is passed over; the walk goes on with the next one.
        }
    }
}

void TImageInfo::WalkNested(int64_t start, int64_t base, int64_t length, int32_t kind)
{
    // The pair of base and start identifies a directory, so each is walked at most once through
    // here and loops of pointers end.
    if (VisitedDirectories.count({base, start}) != 0 || depth_ >= kMaxDirectoryDepth)
        return;
    ++depth_;
    try {
        ProcessDirectory(start, base, length, kind, "");
    } catch (const std::exception&) {
        // A damaged nested directory leaves the outer walk going.
    }
    --depth_;
}

void TImageInfo::ProcessEntry(int64_t e, int64_t base, int64_t length, int32_t kind)
{
    const uint16_t tag = ReadWord(e);
    const uint16_t type = ReadWord(e + 2);
    // The product is formed in 64 bits, so a huge element count cannot wrap. It is 0 for a type
    // without a width or a count of 0, and such entries are skipped.
    const int64_t byteLength = static_cast<int64_t>(ReadLong(e + 4)) * ExifTypeWidth(type);
    if (byteLength == 0)
        return;
    // Values of up to 4 bytes sit in the entry itself; longer ones are reached by offset. With
    // base 9, an offset of 26 means position 35.
    const int64_t valuePos = byteLength < 5 ? e + 8 : static_cast<int64_t>(ReadLong(e + 8)) + base;
    const auto size = static_cast<int64_t>(BlockData.size());
    CheckRange(valuePos, 1, BlockData.size());
    // A value running past the block is cut at its end. CheckRange has made sure that at least one
    // byte is there, so substr cannot throw.
    const std::string raw = BlockData.substr(valuePos - 1, static_cast<size_t>(std::min(byteLength, size - valuePos + 1)));
    const auto pos = static_cast<int32_t>(valuePos);

    // A patch writes a whole rational, so only a position with room for one is remembered.
    switch (tag) {
    case 282: if (byteLength >= 8) XResolutionPos = pos; break;
    case 283: if (byteLength >= 8) YResolutionPos = pos; break;
    case 296: ResolutionUnitPos = pos; break;
    case 274: OrientationPos = pos; break;
    }

    const TTagEntry* row = &ExifUnknownEntry();
    std::string text;
    // Modes 2 and 255 produce text, modes 4 and 255 keep records. In mode 4 text therefore stays
    // empty and a record's content is in RawBytes. Pointers to nested directories are followed in
    // every mode.
    if (ParseMode == 2 || ParseMode == 255 || ParseMode == 4) {
        if (kind == 1 || kind == 4 || kind == 2) {
            for (const TTagEntry& r : kind == 2 ? GpsTagTable() : ExifTagTable())
                if (r.TagNumber == tag)
                    row = &r;
        }
    }
    if (ParseMode == 2 || ParseMode == 255) {
        text = ValueText(*row, raw, type);
        if (tag == 37510) {
            // Drops the 8-byte character code at the front and the last byte: of 20 bytes, the 11
            // from index 8 to 18 remain. Nine bytes or fewer give an empty comment.
            text = TrimControls(raw.size() > 9 ? raw.substr(8, raw.size() - 9) : std::string());
            UserCommentText = text;
            UserCommentPos = pos;
            UserCommentLength = static_cast<int32_t>(byteLength - 9);
        }
    }

    switch (tag) {
    case 256: case 40962:
        WidthType = type;
        // This is the entry's own value field, where a single 2- or 4-byte number is stored;
        // PatchExifImageSize writes there. Both tags of this case share the fields, so the one
        // walked last stands.
        WidthPos = static_cast<int32_t>(e + 8);
        ImageWidth = RoundToInt(NumericValue(raw, type));
        break;
    case 257: case 40963:
        HeightType = type;
        HeightPos = static_cast<int32_t>(e + 8);
        ImageHeight = RoundToInt(NumericValue(raw, type));
        break;
    case 259:
        if (kind == 4)
            ThumbnailCompression = RoundToInt(NumericValue(raw, type));
        break;
    case 271: MakeText = text.substr(0, 32); break;
    case 272: ModelText = text.substr(0, 40); break;
    case 306:
        DateTimePos = pos;
        DateText = text.substr(0, 20);
        break;
    case 36867:
        DateTimeOriginalPos = pos;
        DateText = text.substr(0, 20);
        break;
    case 36868: DateTimeDigitizedPos = pos; break;
    case 36864: VersionText = raw.substr(0, 6); break;
    case 37385: FlashValue = RoundToInt(NumericValue(raw, type)); break;
    case 330: case 34665: case 40965:
        // Only the first offset is followed when the entry lists several. The nested walk ends
        // before this entry's own record is added below, so the nested tags come earlier in Tags
        // than the tag that points to them.
        WalkNested(static_cast<int64_t>(ReadLong(valuePos)) + base, base, length, 1);
        break;
    case 34853:
        WalkNested(static_cast<int64_t>(ReadLong(valuePos)) + base, base, length, 2);
        break;
    case 37500: {
        MakerNoteRaw = raw;
        MakerNotePos = pos;
        TmsInfo maker(FromTiffFile, this);
        MakerNoteResult = maker.Decode(this) ? 1 : 0;
        break;
    }
    }

    if (ParseMode == 4 || ParseMode == 255) {
        TTagEntry record = *row;
        record.ValueText = text;
        record.RawBytes = raw;
        record.ByteLength = static_cast<int32_t>(raw.size());
        record.ValuePosition = pos;
        record.DataType = type;
        if (kind == 4)
            AddThumbTag(record);
        else
            AddTag(record);
    }
}

void TImageInfo::ProcessThumbnail()
{
    try {
        // Offsets here count from position 9, hence the same 9 in start and base. Kind 4 sends the
        // records to ThumbTags and keeps ProcessDirectory from reading another thumbnail link.
        ProcessDirectory(static_cast<int64_t>(ThumbnailOffset) + 9, 9, static_cast<int64_t>(ThumbnailLength) - 12, 4,
                         "Thumbnail");
    } catch (const std::exception&) {
        // No thumbnail directory inside the block.
    }
}

bool TImageInfo::HasThumbnail() const { return ThumbnailOffset > 21 && ThumbnailLength > 256; }

int32_t TImageInfo::AddTag(const TTagEntry& entry)
{
    if (entry.TagNumber != 0)
        Tags.push_back(entry);
    // An entry with tag number 0 is not stored; the result is then the index of the previous last
    // tag, or -1 when the list is empty.
    return TagCount() - 1;
}

int32_t TImageInfo::AddThumbTag(const TTagEntry& entry)
{
    if (entry.TagNumber != 0)
        ThumbTags.push_back(entry);
    return ThumbTagCount() - 1;
}

void TImageInfo::AddMakerNoteTag(const std::string& name, const std::string& text, uint16_t type)
{
    if (ParseMode != 4 && ParseMode != 255)
        return;
    TTagEntry e;
    e.Origin = 1;
    e.DataType = type;
    e.TagName = name;
    e.Description = name;
    e.ValueText = text;
    e.RawBytes = text;
    e.ByteLength = static_cast<int32_t>(text.size());
    AddTag(e);
}

double TImageInfo::GetExifDateTime() const
{
    // The original time is preferred to the digitized one; DateTimePos is not consulted. Every
    // failure gives 0.0.
    const int32_t pos = DateTimeOriginalPos >= 1 ? DateTimeOriginalPos : DateTimeDigitizedPos >= 1 ? DateTimeDigitizedPos : 0;
    if (pos < 1)
        return 0.0;
    const std::string* segment = OwnerSegment();
    // The owner's segment goes first, so a date changed there is seen even though BlockData still
    // holds the old one.
    const std::string& data = segment != nullptr ? *segment : BlockData;
    // The text covers pos to pos + 18, which is 19 characters; the last field read below ends
    // exactly there.
    if (static_cast<size_t>(pos) + 18 > data.size())
        return 0.0;
    const std::string s = data.substr(static_cast<size_t>(pos) - 1, 19);
    int y, mo, d, h, mi, sec;
    if (!ReadNumber(s, 0, 4, y) || !ReadNumber(s, 5, 2, mo) || !ReadNumber(s, 8, 2, d) || !ReadNumber(s, 11, 2, h) ||
        !ReadNumber(s, 14, 2, mi) || !ReadNumber(s, 17, 2, sec))
        return 0.0;
    double days;
    if (!DaysSince1899(y, mo, d, days) || h > 23 || mi > 59 || sec > 59)
        return 0.0;
    // The day is the whole part and the time the fraction: 2004:07:15 12:00:00 gives 38183.5. The
    // separators are not checked.
    return days + (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
}

// The positions were found in BlockData, so the segment must have the same layout. A value of 0 or
// less leaves that axis as it was.
void TImageInfo::PatchResolutionInPlace(int32_t x, int32_t y)
{
    std::string* segment = OwnerSegment();
    if (segment == nullptr)
        return;
    try {
        if (XResolutionPos > 0 && x > 0) {
            WriteLong(*segment, static_cast<uint32_t>(x), XResolutionPos);
            // The denominator is set to 1, so the rational equals the whole number passed in,
            // whatever fraction stood there.
            WriteLong(*segment, 1, static_cast<int64_t>(XResolutionPos) + 4);
        }
        if (YResolutionPos > 0 && y > 0) {
            WriteLong(*segment, static_cast<uint32_t>(y), YResolutionPos);
            WriteLong(*segment, 1, static_cast<int64_t>(YResolutionPos) + 4);
        }
        // Unit 2 is the inch in TIFF; it is written whenever the entry exists, even if neither
        // resolution was changed.
        if (ResolutionUnitPos > 0)
            WriteWord(*segment, 2, ResolutionUnitPos);
    } catch (const EIEExifError&) {
        // A position outside the segment: what was written stays.
    }
}

void TImageInfo::PatchExifImageSize(int32_t width, int32_t height)
{
    std::string* segment = OwnerSegment();
    if (segment == nullptr || ImageWidth < 1 || ImageHeight < 1 || (ImageWidth == width && ImageHeight == height))
        return;
    try {
        // Both sizes must have the same type, 16-bit or 32-bit; any other combination leaves the
        // segment untouched.
        if (WidthType == 3 && HeightType == 3) {
            WriteWord(*segment, static_cast<uint32_t>(width), WidthPos);
            WriteWord(*segment, static_cast<uint32_t>(height), HeightPos);
        } else if (WidthType == 4 && HeightType == 4) {
            WriteLong(*segment, static_cast<uint32_t>(width), WidthPos);
            WriteLong(*segment, static_cast<uint32_t>(height), HeightPos);
        }
    } catch (const EIEExifError&) {
        // A position outside the segment: what was written stays.
    }
}

// Returns 1 after a write and 0 when there is no segment, no such tag, a width other than 2 or 4,
// or a position outside the segment. Only the first element of a list changes, and the record in
// Tags keeps its old text and bytes, so later lookups still give the former value.
int32_t TImageInfo::PatchTagValueByName(const std::string& name, int32_t value)
{
    std::string* segment = OwnerSegment();
    const int32_t i = TagIndexByName(name);
    if (segment == nullptr || i < 0)
        return 0;
    const TTagEntry& tag = Tags[i];
    try {
        switch (ExifTypeWidth(tag.DataType)) {
        case 2: WriteWord(*segment, static_cast<uint32_t>(value), tag.ValuePosition); return 1;
        case 4: WriteLong(*segment, static_cast<uint32_t>(value), tag.ValuePosition); return 1;
        default: return 0;
        }
    } catch (const EIEExifError&) {
        return 0;
    }
}
