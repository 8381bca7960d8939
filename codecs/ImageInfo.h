// The EXIF directory parser: walks a TIFF-structured EXIF block (an APP1 payload, or the head of
// a TIFF file) into a list of tag records that are looked up by name, patches resolution, pixel
// size and orientation in place inside the owner's kept APP1 segment, and gives the photo date.
//
// Positions are 1-based byte positions in BlockData, as in the owner's segment data: for an APP1
// segment (two length bytes, "Exif", two zero bytes, TIFF header) a TIFF offset o is found at
// position o + 9.
//
// Bad data never leaves the block: every read is bounded by BlockData, directories already walked
// are not walked again, nesting depth and the total number of entries walked are capped.
#pragma once

#include "platform/core/Streams.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TimgData;

// A position outside the block (the directory walk traps it per entry).
class EIEExifError : public EPlinderError {
public:
    using EPlinderError::EPlinderError;
};

// A small byte-order-aware reader over BlockData.
class tEndInd {
public:
    bool BigEndianOrder = false;  // "MM"; false for "II"
    std::string BlockData;

    // Throw EIEExifError when the bytes are not all inside BlockData (or target).
    uint16_t ReadWord(int64_t position) const;
    uint32_t ReadLong(int64_t position) const;
    void WriteWord(std::string& target, uint32_t value, int64_t position) const;
    void WriteLong(std::string& target, uint32_t value, int64_t position) const;

    void SetBlockData(const std::string& data) { BlockData = data; }
    const std::string& GetBlockData() const { return BlockData; }
};

using TTagTextCallback = std::string (*)(const std::string& text);

// One tag record; also the row type of the tag tables and of the maker-note tables.
struct TTagEntry {
    int32_t Origin = 0;        // 0 from a directory entry, 1 added as text by the maker-note decoder
    uint16_t DataType = 0;     // TIFF field type 1..12
    uint16_t RecordNumber = 0; // IPTC records only
    uint32_t TagNumber = 0;    // 0: no tag
    std::string TagName;
    std::string Description;
    std::string ValueList;     // "code:text,code:text" for integer values
    std::string ValueText;
    std::string RawBytes;      // the value's bytes as stored in the block
    int32_t ValuePosition = 0;
    std::string FormatPattern;
    int32_t ByteLength = 0;
    TTagTextCallback TextCallback = nullptr;
};

// Tag names are looked up ignoring the case of their letters.
bool SameTagName(const std::string& a, const std::string& b);

// Byte width of a TIFF field type; 0 outside 1..12.
int32_t ExifTypeWidth(int32_t type);

// The tag tables, descriptions filled. The EXIF table holds 250 rows; the unknown entry is apart.
const std::vector<TTagEntry>& ExifTagTable();
const std::vector<TTagEntry>& GpsTagTable();
const TTagEntry& ExifUnknownEntry();

// Decoding integer values through value lists (on by default) and the separators of value texts.
extern bool ExifDecodeValues;
extern const char* const ExifListSeparator;  // ", "
extern const char* const ExifItemSeparator;  // ","
extern const char* const ExifTextSeparator;  // " = "
extern const char ExifHeaderText[5];         // "Exif" and a zero byte

// Value text helpers of the tag tables, exposed for the tests.
std::string ExifValueListText(const std::string& valueList, const std::string& code);
double ExifRationalTextToNumber(const std::string& text);

class TImageInfo : public tEndInd {
public:
    TImageInfo(TimgData* owner, int32_t mode);
    virtual ~TImageInfo() = default;

    int32_t XResolutionPos = -1;
    int32_t YResolutionPos = -1;
    int32_t ResolutionUnitPos = -1;
    int32_t OrientationPos = -1;
    std::vector<TTagEntry> Tags;
    TimgData* Owner = nullptr;
    std::string VersionText;  // at most 6 characters
    std::string MakeText;     // 32
    std::string ModelText;    // 40
    std::string DateText;     // 20: DateTime or DateTimeOriginal, whichever came last
    int32_t ImageHeight = 0;
    int32_t ImageWidth = 0;
    int32_t HeightPos = -1;
    int32_t WidthPos = -1;
    int32_t HeightType = 0;
    int32_t WidthType = 0;
    int32_t FlashValue = 0;
    int32_t ParseMode = 255;  // 2: value texts, 4: store records, 255: both
    std::string MakerNoteRaw;
    bool FromTiffFile = false;
    std::string UserCommentText;
    int32_t UserCommentPos = 0;
    int32_t UserCommentLength = 0;
    int32_t DateTimePos = 0;
    int32_t DateTimeOriginalPos = 0;
    int32_t DateTimeDigitizedPos = 0;
    int32_t ThumbnailOffset = 0;
    int32_t ThumbnailLength = 0;
    int32_t ThumbnailCompression = 0;
    std::vector<TTagEntry> ThumbTags;
    int32_t MakerNoteResult = 0;  // 1 when the maker-note decoder recognised the maker
    int32_t MakerNotePos = 0;

    // Directories already walked: (base, start).
    std::set<std::pair<int64_t, int64_t>> VisitedDirectories;

    int32_t TagCount() const { return static_cast<int32_t>(Tags.size()); }
    int32_t ThumbTagCount() const { return static_cast<int32_t>(ThumbTags.size()); }

    // First record of Tags whose name equals name ignoring case; -1 when none.
    virtual int32_t TagIndexByName(const std::string& name) const;
    virtual std::string TagTextByName(const std::string& name) const;
    // A copy of the record, or an empty one (TagNumber 0).
    TTagEntry GetTagByName(const std::string& name) const;
    double GetTagNumberByName(const std::string& name) const;
    // Rounded to the nearest integer, halves to even.
    int32_t GetTagIntegerByName(const std::string& name) const;

    // Walks one directory and the directories it points to. kind 1: main directories, 2: GPS,
    // 4: thumbnail (IFD1). Throws EIEExifError when the entry count itself is outside the block;
    // a bad entry or nested directory is passed over.
    void ProcessDirectory(int64_t start, int64_t base, int64_t length, int32_t kind, const std::string& name);
    void ProcessThumbnail();
    bool HasThumbnail() const;

    // The photo date (DateTimeOriginal, else DateTimeDigitized) as days since 30 December 1899
    // plus the fraction of the day; 0 when absent or unreadable.
    double GetExifDateTime() const;

    // In-place patches of the owner's kept APP1 segment; they never change its length.
    void PatchResolutionInPlace(int32_t x, int32_t y);
    void PatchExifImageSize(int32_t width, int32_t height);
    // 1 when written, 0 when the tag is not stored or is not 2 or 4 bytes wide.
    int32_t PatchTagValueByName(const std::string& name, int32_t value);

    // Append a copy when its TagNumber is not 0; the index of the last record.
    int32_t AddTag(const TTagEntry& entry);
    int32_t AddThumbTag(const TTagEntry& entry);
    void AddMakerNoteTag(const std::string& name, const std::string& text, uint16_t type);

    // The value of raw bytes of a field type, in this block's byte order.
    double NumericValue(const std::string& raw, int32_t type) const;

private:
    void ProcessEntry(int64_t e, int64_t base, int64_t length, int32_t kind);
    void WalkNested(int64_t start, int64_t base, int64_t length, int32_t kind);
    std::string ValueText(const TTagEntry& row, const std::string& raw, int32_t type) const;
    std::string FormatValue(const TTagEntry& row, const std::string& raw, int32_t type) const;
    std::string* OwnerSegment() const;
    void SetStatus(const std::string& text);

    int32_t depth_ = 0;
    int64_t entriesWalked_ = 0;
};
