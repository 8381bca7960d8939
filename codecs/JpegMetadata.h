// The JPEG metadata container: reads the metadata segments of a JPEG file (or the first directory
// of a TIFF or NEF file), keeps them byte for byte, parses the EXIF block through TImageInfo, and
// writes the kept segments back in front of a newly encoded JPEG. It also patches resolution,
// pixel size and orientation in place inside a JPEG held in memory, checking each patch by
// reading the result again.
//
// Each use makes its own object (mode 255) for one task; an object is used by one thread at a
// time. Bad input never throws out of the public operations: they report by their result and
// StatusText.
#pragma once

#include "codecs/ImageInfo.h"
#include "codecs/IptcData.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TStream;

// One kept marker segment: "FF", Marker and Data reproduce it exactly.
struct TJpegSection {
    std::string Data;    // the two length bytes, then the payload
    int32_t Marker = 0;  // 0xE0 for APP0 ... 0xFE for COM
    int32_t Size = 0;    // the length field: payload + 2
};

// Serialises ReadFileMetadata across threads. Re-entrant.
extern std::recursive_mutex IEExifCriticalSection;

class TimgData : public tEndInd {
public:
    explicit TimgData(int32_t mode = 255);
    ~TimgData();
    TimgData(const TimgData&) = delete;
    TimgData& operator=(const TimgData&) = delete;

    static constexpr int32_t kMaxSections = 20;
    static constexpr int32_t kMaxIccChunks = 255;

    bool KeepIcc = true;              // collect APP2 "ICC_PROFILE" segments
    int32_t FirstApp1Position = -1;   // stream position after the first APP1's length field
    std::array<TJpegSection, kMaxSections> Sections;  // slots 1..20 are indices 0..19
    std::vector<TJpegSection> IccChunks;
    int32_t IccChunkCount = 0;
    bool ReadingTiff = false;
    int32_t ParseMode = 255;
    int32_t SectionCount = 0;
    // Slots of Sections, or none.
    TJpegSection* ExifSection = nullptr;
    TJpegSection* SecondApp1Section = nullptr;
    TJpegSection* ThirdApp1Section = nullptr;
    TJpegSection* App10Section = nullptr;
    TJpegSection* IptcSection = nullptr;
    TJpegSection* CommentSection = nullptr;
    TJpegSection* App0Section = nullptr;
    std::filesystem::path FileName;
    double FileDate = 0;    // last-write time, days since 30 December 1899 (local time)
    uint32_t FileSize = 0;  // low 32 bits of the size
    std::string StatusText;
    std::unique_ptr<TImageInfo> Info;
    std::unique_ptr<TIPTCdata> Iptc;  // made empty for the first APP13 segment

    // Forgets everything read; FirstApp1Position and KeepIcc stay.
    void Reset();

    // ReadFile under IEExifCriticalSection; true when EXIF, a comment or IPTC was found.
    bool ReadFileMetadata(const std::filesystem::path& fileName);
    // Chooses by the extension: .jpg .jpeg .jpe .tmp as JPEG, .tif .tiff .nef as TIFF.
    bool ReadFile(const std::filesystem::path& fileName);
    // The segment walk over a JPEG from the stream's position: keeps at most 20 segments, stops
    // at the scan. False when the stream is no JPEG or holds no metadata among its first five.
    bool ReadJpegSections(TStream& stream);
    bool ReadTiffFile(const std::filesystem::path& fileName);
    // Takes the first directory of a TIFF (at offset 8) into slot 1 and Info.
    bool ReadTiffHeader(TStream& stream);

    bool HasMetadata() const { return ExifSection != nullptr || CommentSection != nullptr || IptcSection != nullptr; }
    bool HasExifBlock() const { return ExifSection != nullptr; }
    bool HasThumbnail() const { return ExifSection != nullptr && Info && Info->HasThumbnail(); }

    // Writes SOI and the kept segments; the number of bytes written after the SOI.
    int64_t BuildMetadataHeader(TStream& stream);
    // The kept segments, then newJpeg after its own leading APP0, APP1, APP13 and COM. The file
    // is replaced only when everything was written. A failure of the system leaves its errno
    // in WriteSystemError.
    bool WriteJpegFileWithMetadata(TStream& newJpeg, const std::filesystem::path& fileName);
    int WriteSystemError = 0;
    // The same into dest at its position; dest is rewound to 0.
    bool WriteJpegStreamWithMetadata(TStream& newJpeg, TStream& dest);

    // In-place patches of the JPEG this object has read (stream from 0). Each is checked by
    // reading the stream again; a failed check restores the bytes it changed.
    bool PatchResolutionAndSizeInStream(TStream& stream, int32_t x, int32_t y, int32_t width, int32_t height);
    bool PatchOrientationInStream(TStream& stream, int32_t orientation);

    // Checks the "Exif" header and the byte-order mark of ExifSection and walks its first
    // directory into Info (created when there is none). A bad header leaves Info without tags
    // and says why in StatusText; never throws for bad data.
    void ParseExifSection();

private:
    int64_t SkipLeadingSegments(TStream& newJpeg);
};
