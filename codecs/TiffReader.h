// TIFF reader: walks the directory chain of a TIFF file (or of a TIFF-structured block such as
// an EXIF APP1 payload or a camera RAW file), turns one page's tags and its EXIF and GPS
// sub-directories into the parameter record, and hands the pixel data to the strip and tile
// decoders. The directory accessors are shared with the tag handler and the EXIF helpers.
#pragma once

#include "imaging/TIEIOProgress.h"
#include "platform/core/Streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// One 12-byte directory entry, in machine byte order once the directory is loaded.
struct TTIFFDirEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;  // the value field: a value held inline, or an offset from Base
};

// One loaded directory and the stream it came from.
struct TTIFFReadContext {
    bool Intel = true;                 // "II"; false for "MM"
    TStream* Stream = nullptr;
    std::vector<TTIFFDirEntry> Entries;
    int64_t Base = 0;                  // offsets count from here
    int32_t EntryCount() const { return static_cast<int32_t>(Entries.size()); }
};

// Byte size of a field type (BYTE 1 .. DOUBLE 8); 0 for an invalid type (0 or above 12).
int32_t TiffTypeSize(uint16_t type);

int32_t FindTiffTag(uint16_t tag, const TTIFFReadContext& context);
int32_t GetTiffTagCount(const TTIFFReadContext& context, uint16_t tag);
int32_t GetTiffTagInteger(const TTIFFReadContext& context, uint16_t tag, int32_t defaultValue);
int32_t GetTiffTagArrayValue(const TTIFFReadContext& context, uint16_t tag, int32_t index);
// The values of a SHORT or LONG tag; empty when absent or on error. The count is capped by
// what the stream can hold.
std::vector<int32_t> GetTiffTagArray(const TTIFFReadContext& context, uint16_t tag);
double GetTiffTagRational(const TTIFFReadContext& context, uint16_t tag);
double GetTiffTagRationalItem(const TTIFFReadContext& context, uint16_t tag, int32_t index);
double GetTiffTagURationalItem(const TTIFFReadContext& context, uint16_t tag, int32_t index);
// count x type-size bytes of the tag (inline values included); empty when absent or outside
// the stream.
std::vector<uint8_t> GetTiffTagBytes(const TTIFFReadContext& context, uint16_t tag);
std::string GetTiffTagString(const TTIFFReadContext& context, uint16_t tag);
std::u16string GetTiffTagWideString(const TTIFFReadContext& context, uint16_t tag);

// Loads directory pageIndex of the chain that starts at firstOffset (relative to
// context.Base); count receives the number of directories in the chain. True when the
// requested directory was loaded. Loops and absurd chains end the walk.
bool LoadTiffDirectory(int32_t pageIndex, int64_t firstOffset, TTIFFReadContext& context, int32_t& count);

// Reads page params.TIFF_IMAGEINDEX (the first without params). Never throws for bad data:
// failures set the progress record's abort flag. alphaMask receives an 8-bit mask when the
// image carries alpha and noAlpha is false. relativeOffsets: offsets count from the stream
// position at entry (else from 0). thumbnailMode: a small embedded preview (over 400 pixels
// is refused). topLevel: a file or stream load through the image I/O component.
void DecodeTiffFromStream(TIEBitmap* bitmap, TStream& stream, int32_t& pageCount, TIOParamsVals* params,
                          TIEIOProgress& progress, bool paramsOnly, std::unique_ptr<TIEMask>& alphaMask,
                          bool relativeOffsets, bool noAlpha, bool thumbnailMode, bool topLevel);

bool IsTiffStream(TStream& stream);
bool IsDngStream(TStream& stream);
