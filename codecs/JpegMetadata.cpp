/*
 * Gathers the metadata segments of a JPEG, or the head of a TIFF or NEF file, puts them in front
 * of another JPEG's picture data, and changes single EXIF values in place. A read fills the slots
 * of Sections; the named section pointers point into those slots, and Info holds the tags parsed
 * from the EXIF block. Writing skips the leading segments of the new JPEG, emits the kept ones and
 * copies the rest. The patch methods depend on an earlier read of the same stream, because they
 * turn the positions that read recorded into stream offsets, then parse the stream again to prove
 * the change.
 */
#include "codecs/JpegMetadata.h"

#include "codecs/ColorManagement.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <sys/stat.h>
#include <thread>

// ReadFileMetadata holds this for a whole read. Being recursive, it can be locked again by the
// thread that already has it. ReadFile, the stream readers and the patch methods do not lock it
// themselves.
std::recursive_mutex IEExifCriticalSection;

namespace {

constexpr uint8_t kSOS = 0xDA, kEOI = 0xD9, kAPP0 = 0xE0, kAPP1 = 0xE1, kAPP2 = 0xE2, kAPP10 = 0xEA,
                  kAPP13 = 0xED, kCOM = 0xFE;

// Read from the file's first directory: a NEF or TIFF head is parsed from this much data only.
constexpr int64_t kTiffBlockSize = 256000;

// The segment walk reads byte by byte; this keeps it from asking a file for each byte.
class TSegmentReader {
public:
    // The walk starts wherever the stream stands. Until the reader is destroyed the stream itself
    // is up to 4096 bytes ahead of pos_, so nothing else should read from it meanwhile.
    explicit TSegmentReader(TStream& stream) : stream_(stream), pos_(stream.Position()) {}
    // Puts the stream just after the last byte handed out, not after the last block fetched: if
    // only the 2-byte SOI was taken from a stream at 0, it goes back from 4096 to 2.
    ~TSegmentReader()
    {
        try {
            stream_.SetPosition(pos_);
        } catch (const std::exception&) {
            // The position is a courtesy to the caller; the walk's result stands.
        }
    }
    TSegmentReader(const TSegmentReader&) = delete;
    TSegmentReader& operator=(const TSegmentReader&) = delete;

    bool Byte(uint8_t& b) { return Read(&b, 1) == 1; }

    // Refills the buffer as often as needed, so a result below count means the stream has ended. A
    // negative result of the stream's own Read counts as the end too.
    int64_t Read(void* out, int64_t count)
    {
        auto* dst = static_cast<uint8_t*>(out);
        int64_t done = 0;
        while (done < count) {
            if (at_ == end_) {
                at_ = 0;
                end_ = static_cast<size_t>(std::max<int64_t>(0, stream_.Read(buf_, sizeof buf_)));
                if (end_ == 0)
                    break;
            }
            const size_t n = std::min(static_cast<size_t>(count - done), end_ - at_);
            std::memcpy(dst + done, buf_ + at_, n);
            at_ += n;
            done += static_cast<int64_t>(n);
        }
        pos_ += done;
        return done;
    }

    // Stream offset of the next byte to be handed out; the stream's own position would include the
    // read-ahead.
    int64_t Position() const { return pos_; }

private:
    TStream& stream_;
    int64_t pos_;
    uint8_t buf_[4096];
    size_t at_ = 0, end_ = 0;
};

std::string ReadBytesAt(TStream& s, int64_t position, int64_t count)
{
    std::string bytes(static_cast<size_t>(count), '\0');
    s.SetPosition(position);
    s.ReadBuffer(bytes.data(), count);
    return bytes;
}

void WriteAt(TStream& s, int64_t position, const std::string& bytes)
{
    s.SetPosition(position);
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Bytes of a value in the block's byte order.
std::string Word16(bool bigEndian, uint32_t v)
{
    // Only the low 16 bits are kept: 300 (0x012C) gives 01 2C in big-endian order and 2C 01 in
    // little-endian order.
    std::string b(2, '\0');
    b[bigEndian ? 1 : 0] = static_cast<char>(v & 0xFF);
    b[bigEndian ? 0 : 1] = static_cast<char>((v >> 8) & 0xFF);
    return b;
}

std::string Long(bool bigEndian, uint32_t v)
{
    // Byte i counts from the least significant, so big-endian order fills the string from its end:
    // 300 becomes 00 00 01 2C, or 2C 01 00 00 in little-endian order.
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[bigEndian ? 3 - i : i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

// The verifying read of a patched stream: a fresh container over the stream from 0.
std::unique_ptr<TimgData> ReadAgain(TStream& s)
{
    auto check = std::make_unique<TimgData>(255);
    // The check only compares tags, so copying the profile chunks would be wasted work.
    check->KeepIcc = false;
    s.SetPosition(0);
    check->ReadJpegSections(s);
    return check;
}

// The minimum value stands for "no EXIF block was parsed". It cannot equal a resolution or size
// being checked, since those are positive, so a lost block fails the check.
int32_t TagOf(const TimgData& d, const char* name)
{
    return d.Info ? d.Info->GetTagIntegerByName(name) : std::numeric_limits<int32_t>::min();
}

// Errors that can clear up by themselves; anything else fails at once instead of sleeping.
bool IsTransientError(int error) { return error == EBUSY || error == ETXTBSY || error == EAGAIN || error == EINTR; }

// Tries up to 10 times with half a second between, so a busy target costs at most 4.5 seconds.
// Null means failure, with the reason in systemError; exceptions other than EFCreateError pass to
// the caller.
std::unique_ptr<TSafeFileStream> CreateTarget(const std::filesystem::path& fileName, int& systemError)
{
    constexpr int kAttempts = 10;
    for (int attempt = 1;; ++attempt) {
        try {
            return std::make_unique<TSafeFileStream>(fileName);
        } catch (const EFCreateError& e) {
            systemError = e.SystemError;
            if (attempt == kAttempts || !IsTransientError(e.SystemError))
                return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// Converts to a day count with the time of day as fraction, in local time: the UTC offset is added
// before the division, and 25569 is the day number of 1 January 1970. Time 0 in a zone one hour
// ahead of UTC gives 25569 + 3600/86400, about 25569.0417.
double LocalDateOf(const struct timespec& t)
{
    struct tm local {};
    const time_t seconds = t.tv_sec;
    localtime_r(&seconds, &local);
    const double s = static_cast<double>(seconds + local.tm_gmtoff) + t.tv_nsec / 1e9;
    return s / 86400.0 + 25569.0;
}

std::string LowerCaseExtension(const std::filesystem::path& p)
{
    std::string e = p.extension().string();
    // The parameter is unsigned char because tolower is undefined for negative values, which plain
    // char can give for bytes above 127.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

}  // namespace

TimgData::TimgData(int32_t mode) : ParseMode(mode) { Reset(); }

TimgData::~TimgData() = default;

// The section pointers refer to elements of Sections, so they must be cleared together with the
// slots. The mode and the switches KeepIcc and ReadingTiff are not touched.
void TimgData::Reset()
{
    SectionCount = 0;
    for (TJpegSection& s : Sections)
        s = TJpegSection{};
    ExifSection = SecondApp1Section = ThirdApp1Section = App10Section = IptcSection = CommentSection = App0Section =
        nullptr;
    IccChunks.clear();
    IccChunkCount = 0;
    FileName.clear();
    FileDate = 0;
    FileSize = 0;
    StatusText.clear();
    Info.reset();
    Iptc.reset();
    BigEndianOrder = false;
    BlockData.clear();
}

// The answer is whether metadata was found, not whether ReadFile succeeded, so what was gathered
// before a failure still counts.
bool TimgData::ReadFileMetadata(const std::filesystem::path& fileName)
{
    std::lock_guard<std::recursive_mutex> lock(IEExifCriticalSection);
    try {
        ReadFile(fileName);
        return HasMetadata();
    } catch (const std::exception&) {
        return false;
    }
}

// The extension alone picks the reader; a JPEG under another extension is not opened and gives
// false.
bool TimgData::ReadFile(const std::filesystem::path& fileName)
{
    Reset();
    // Only a regular file: a pipe or device of that name would block the reader.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    FileName = fileName;
    FileDate = LocalDateOf(st.st_mtim);
    // Only the low 32 bits are kept: a file of 5 GiB is recorded as 1 GiB (1073741824).
    FileSize = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
    // Doubles as a marker: if this text is still there after a successful read, the parser had
    // nothing to report and it is replaced below.
    StatusText = "Not an EXIF file";

    const std::string ext = LowerCaseExtension(fileName);
    bool ok = false;
    try {
        if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".tmp") {
            TFileStream f(fileName, fmOpenRead);
            ok = ReadJpegSections(f);
        } else if (ext == ".tif" || ext == ".tiff" || ext == ".nef") {
            // ReadTiffHeader copies this flag into Info, so it has to be set before the call and
            // dropped on every way out, including the exception handler.
            ReadingTiff = true;
            ok = ReadTiffFile(fileName);
            ReadingTiff = false;
        }
    } catch (const std::exception&) {
        ReadingTiff = false;
        StatusText = "Illegal Exif construction";
        return false;
    }
    if (!ok)
        return false;
    // A kept EXIF segment with a bad header keeps the reason the parser gave.
    if (StatusText == "Not an EXIF file")
        StatusText = "<none>";
    return true;
}

// Expects the SOI at the stream's current position and otherwise returns false before changing
// anything. Each kept segment takes one slot, and the result is whether metadata was found, even
// when the stream breaks off early.
bool TimgData::ReadJpegSections(TStream& stream)
{
    TSegmentReader r(stream);
    uint8_t soi[2];
    if (r.Read(soi, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8)
        return false;
    SectionCount = 0;
    IccChunks.clear();
    IccChunkCount = 0;

    // Undoes the latest slot only: it lowers the count, so calling it for an earlier slot would
    // drop the wrong one from the count.
    auto release = [this](TJpegSection& slot) {
        slot = TJpegSection{};
        --SectionCount;
    };

    while (SectionCount < kMaxSections) {
        // Starting at FF makes the loop read at least one byte and pass over fill bytes: FF FF E1
        // gives marker E1.
        uint8_t marker = 0xFF;
        while (marker == 0xFF)
            if (!r.Byte(marker))
                return HasMetadata();  // a stream that ends in fill bytes
        TJpegSection& slot = Sections[static_cast<size_t>(SectionCount)];
        ++SectionCount;
        uint8_t lengthBytes[2];
        if (r.Read(lengthBytes, 2) != 2) {
            release(slot);
            break;
        }
        // The length is big-endian and includes its own two bytes: 00 10 is 16, so 14 bytes of
        // content follow.
        const int32_t length = (lengthBytes[0] << 8) | lengthBytes[1];
        // A length below 2 cannot even hold itself: nothing after it can be trusted.
        if (length < 2) {
            release(slot);
            break;
        }
        // Records the offset of the first content byte, just past the length; an APP1 directly
        // after the SOI gives 2 + 2 + 2 = 6. The patch methods count from here.
        if (marker == kAPP1 && FirstApp1Position == -1)
            FirstApp1Position = static_cast<int32_t>(std::min<int64_t>(r.Position(), std::numeric_limits<int32_t>::max()));
        slot.Marker = marker;
        slot.Size = length;
        // Data begins with the two length bytes, so content starts at index 2 and a segment can be
        // written back by putting only FF and the marker before it.
        slot.Data.assign(reinterpret_cast<const char*>(lengthBytes), 2);
        slot.Data.resize(static_cast<size_t>(length));
        const int64_t got = r.Read(slot.Data.data() + 2, length - 2);
        if (got != length - 2) {
            // A cut-off segment keeps its slot with the bytes that were there, but no section
            // pointer is set to it. The next pass then meets the end of the stream.
            slot.Data.resize(static_cast<size_t>(2 + got));
            continue;
        }
        // Gives up early on files without metadata. The test comes before the fifth segment is
        // sorted, so it judges the earlier ones; released segments such as APP2 do not count
        // towards the five.
        if (SectionCount == 5 && !HasMetadata())
            return false;

        switch (marker) {
        case kEOI:
        // Compressed data follows the scan header and has no segment lengths to walk by, so the
        // walk must end here.
        case kSOS:
            return HasMetadata();
        case kAPP0:
            App0Section = &slot;
            break;
        case kAPP1:
            // The first APP1 within the first five kept segments is taken as EXIF whatever its
            // content; ParseExifSection checks the header. Later ones fill the second and third
            // places, and further ones are dropped.
            if (SectionCount <= 5 && ExifSection == nullptr) {
                ExifSection = &slot;
                Info = std::make_unique<TImageInfo>(this, ParseMode);
                BlockData = slot.Data;
                try {
                    ParseExifSection();
                } catch (const std::exception&) {
                    // A damaged EXIF block keeps what was parsed; the segment is still kept.
                }
            } else if (SecondApp1Section == nullptr) {
                SecondApp1Section = &slot;
            } else if (ThirdApp1Section == nullptr) {
                ThirdApp1Section = &slot;
            } else {
                release(slot);
            }
            break;
        case kAPP2:
            // Every segment has at least its two length bytes, so comparing from index 2 cannot
            // throw. Chunks are copied because the slot is released straight after, which keeps a
            // profile of many chunks from using up the slots.
            if (KeepIcc && slot.Data.compare(2, 11, "ICC_PROFILE") == 0 && IccChunkCount < kMaxIccChunks) {
                IccChunks.push_back(slot);
                ++IccChunkCount;
            }
            release(slot);
            break;
        case kAPP10:
            App10Section = &slot;
            break;
        case kAPP13:
            // The first APP13 wins, whereas for APP0, APP10 and COM a later segment replaces the
            // earlier one.
            if (IptcSection == nullptr) {
                IptcSection = &slot;
                Iptc = std::make_unique<TIPTCdata>(this);
            }
            break;
        case kCOM:
            CommentSection = &slot;
            break;
        default:
            break;
        }
    }
    // Also reached when the slots are full or a length was missing or below 2; what was gathered
    // until then counts.
    return HasMetadata();
}

bool TimgData::ReadTiffFile(const std::filesystem::path& fileName)
{
    TFileStream f(fileName, fmOpenRead);
    return ReadTiffHeader(f);
}

// Needs the stream at 0, since the block is then read from absolute offset 8. Only the two order
// letters are checked. True means they were valid, not that any tag was found.
bool TimgData::ReadTiffHeader(TStream& stream)
{
    char order[2];
    if (stream.Read(order, 2) != 2 || order[0] != order[1] || (order[0] != 'I' && order[0] != 'M'))
        return false;
    // The block holds what the file has: a short file gives a short block, never padding.
    const int64_t size = stream.Size();
    std::string block;
    if (size > 8) {
        // A file of 1000 bytes gives a block of 992, one of 300000 bytes gives 256000; a file of 8
        // bytes or less leaves the block empty.
        block.resize(static_cast<size_t>(std::min(size - 8, kTiffBlockSize)));
        stream.SetPosition(8);
        block.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Read(block.data(), static_cast<int64_t>(block.size())))));
    }
    // The block poses as a segment in slot 0 with marker 0, but unlike a JPEG segment it has no
    // length bytes in front.
    TJpegSection& slot = Sections[0];
    slot.Data = block;
    slot.Marker = 0;
    slot.Size = static_cast<int32_t>(block.size());
    SectionCount = 1;
    ExifSection = &slot;

    Info = std::make_unique<TImageInfo>(this, ParseMode);
    Info->FromTiffFile = ReadingTiff;
    Info->BlockData = block;
    Info->BigEndianOrder = order[0] == 'M';
    BlockData = block;
    // The first directory is taken at offset 8 whatever the header says; a file offset f lies
    // at block position f - 7.
    Info->ProcessDirectory(1, -7, kTiffBlockSize, 1, "");
    return true;
}

// Relies on the layout of a kept APP1: length at index 0, EXIF header at 2, byte order letters at
// 8. A bad header sets StatusText and leaves Info without tags instead of throwing.
void TimgData::ParseExifSection()
{
    if (!Info)
        Info = std::make_unique<TImageInfo>(this, ParseMode);
    if (ExifSection == nullptr)
        return;
    const std::string& data = ExifSection->Data;
    if (data.size() < 7 || std::memcmp(data.data() + 2, ExifHeaderText, 5) != 0) {
        StatusText = "Incorrect Exif header";
        return;
    }
    // The size test must come first, because compare throws when its start lies beyond the end of
    // the string.
    if (data.size() < 10 || (data.compare(8, 2, "II") != 0 && data.compare(8, 2, "MM") != 0)) {
        StatusText = "Invalid Exif alignment marker";
        return;
    }
    BigEndianOrder = data[8] == 'M';
    BlockData = data;
    Info->BlockData = data;
    Info->BigEndianOrder = BigEndianOrder;
    try {
        const int64_t length = static_cast<int64_t>(ExifSection->Size) - 6;
        // Positions handed to Info count from 1, so 13 is index 12, the offset of the first
        // directory. That offset counts from the order letters at position 9: the usual 8 gives 8
        // + 9 = 17, which is also the fallback for an offset of 0.
        const uint32_t o = Info->ReadLong(13);
        if (o != 0)
            Info->ProcessDirectory(static_cast<int64_t>(o) + 9, 9, length, 1, "");
        else
            Info->ProcessDirectory(17, 9, length, 1, "");
    } catch (const std::exception&) {
        // A first directory outside the block: no tags.
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

int64_t TimgData::BuildMetadataHeader(TStream& stream)
{
    // The result leaves out the two SOI bytes: with no sections at all, 20 bytes go to the stream
    // and 18 is returned.
    static const uint8_t kSOI[2] = {0xFF, 0xD8};
    // JFIF 1.02, 300 x 300 dots per inch, no thumbnail.
    static const uint8_t kDefaultApp0[18] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                             0x01, 0x02, 0x01, 0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00};
    stream.WriteBuffer(kSOI, 2);
    int64_t written = 0;
    // Absent sections are skipped. The length field is not recomputed; it is the first two bytes
    // of Data, so code that changes a section's Data must update them.
    auto put = [&](const TJpegSection* s) {
        if (s == nullptr)
            return;
        const uint8_t head[2] = {0xFF, static_cast<uint8_t>(s->Marker)};
        stream.WriteBuffer(head, 2);
        stream.WriteBuffer(s->Data.data(), static_cast<int64_t>(s->Data.size()));
        written += 2 + static_cast<int64_t>(s->Data.size());
    };
    // With an EXIF section the APP0 is not written, so a kept one is lost. Profile chunks go out
    // only in this branch, and only while colour management is off.
    if (ExifSection != nullptr) {
        put(ExifSection);
        put(SecondApp1Section);
        put(ThirdApp1Section);
        if (IccChunkCount > 0 && !IEColorManagementOn && IccChunks.size() == static_cast<size_t>(IccChunkCount))
            for (const TJpegSection& chunk : IccChunks)
                put(&chunk);
        put(App10Section);
    } else if (App0Section != nullptr) {
        put(App0Section);
    } else {
        stream.WriteBuffer(kDefaultApp0, sizeof kDefaultApp0);
        written += sizeof kDefaultApp0;
    }
    put(IptcSection);
    put(CommentSection);
    return written;
}

// Returns the offset where the copied part of the new JPEG begins, assuming an SOI at 0. Each
// marker is tried once, in this order, so a second APP1, or an APP0 behind an APP1, stays in the
// copy. An APP0 of length 16 moves p from 2 to 20.
int64_t TimgData::SkipLeadingSegments(TStream& newJpeg)
{
    int64_t p = 2;
    for (uint8_t marker : {kAPP0, kAPP1, kAPP13, kCOM}) {
        uint8_t head[12];
        newJpeg.SetPosition(p);
        // Four bytes are enough for marker and length, so a short read near the end of the stream
        // still counts.
        if (newJpeg.Read(head, sizeof head) >= 4 && head[1] == marker)
            p += ((head[2] << 8) | head[3]) + 2;
    }
    return p;
}

namespace {

void CopyRest(TStream& from, int64_t p, TStream& to)
{
    const int64_t rest = from.Size() - p;
    if (rest <= 0)
        return;
    from.SetPosition(p);
    to.CopyFrom(from, rest);
}

}  // namespace

bool TimgData::WriteJpegFileWithMetadata(TStream& newJpeg, const std::filesystem::path& fileName)
{
    WriteSystemError = 0;
    std::unique_ptr<TSafeFileStream> out;
    try {
        const int64_t p = SkipLeadingSegments(newJpeg);
        // The header is built in memory first, so an error while building it comes before the
        // target is created.
        TMemoryStream header;
        BuildMetadataHeader(header);
        out = CreateTarget(fileName, WriteSystemError);
        if (!out)
            return false;
        out->WriteBuffer(header.Memory(), header.Size());
        CopyRest(newJpeg, p, *out);
        // Only Commit puts the new content in place; each failure before it goes on to the error
        // path below.
        if (out->Commit())
            return true;
    } catch (const std::exception&) {
        // the target is left as it was
    }
    if (out)
        WriteSystemError = out->SystemError();
    return false;
}

// Writes directly to dest from its current position and rewinds it on success. After a failure
// dest may hold part of the output.
bool TimgData::WriteJpegStreamWithMetadata(TStream& newJpeg, TStream& dest)
{
    try {
        const int64_t p = SkipLeadingSegments(newJpeg);
        BuildMetadataHeader(dest);
        CopyRest(newJpeg, p, dest);
        dest.SetPosition(0);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Patches

bool TimgData::PatchResolutionAndSizeInStream(TStream& stream, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (FirstApp1Position <= 3 || !Info || Info->XResolutionPos <= 0 || Info->YResolutionPos <= 0)
        return false;
    // A resolution below 1 means there is nothing to patch and counts as success; width and height
    // are then ignored too.
    if (x < 1 || y < 1)
        return true;
    const bool mm = Info->BigEndianOrder;
    // Block positions count from 1 and include the two length bytes, so position 3 is the first
    // content byte. With FirstApp1Position 6, block position 17 lies at stream offset 20.
    auto at = [this](int32_t blockPos) { return static_cast<int64_t>(FirstApp1Position) + blockPos - 3; };
    try {
        const int64_t s = stream.Size();
        const int64_t px = at(Info->XResolutionPos), py = at(Info->YResolutionPos);
        // Without a unit tag this is 0, which the range test below refuses before anything is
        // written.
        const int64_t pu = Info->ResolutionUnitPos > 0 ? at(Info->ResolutionUnitPos) : 0;
        const int32_t unit = Info->GetTagIntegerByName("ResolutionUnit");
        if (!(px < s - 50 && py < s - 50 && pu < s - 50 && pu > 0) || (unit != 1 && unit != 2))
            return false;

        // Both values are saved before either is written. If the two tags share one stored value,
        // differing x and y fail the check, and the rollback still restores the original bytes.
        const std::string savedX = ReadBytesAt(stream, px, 8), savedY = ReadBytesAt(stream, py, 8);
        // A resolution is a fraction of two 32-bit numbers, so 300 is stored as 300 and 1, eight
        // bytes in all.
        WriteAt(stream, px, Long(mm, static_cast<uint32_t>(x)) + Long(mm, 1));
        WriteAt(stream, py, Long(mm, static_cast<uint32_t>(y)) + Long(mm, 1));
        {
            const auto check = ReadAgain(stream);
            if (TagOf(*check, "XResolution") != x || TagOf(*check, "YResolution") != y) {
                WriteAt(stream, px, savedX);
                WriteAt(stream, py, savedY);
                return false;
            }
        }
        // x and y are dots per inch, which is unit 2. The unit changes only once the new values
        // have been read back correctly.
        if (unit != 2)
            WriteAt(stream, pu, Word16(mm, 2));

        // The size is optional: if it cannot be patched, its old bytes stay or come back and the
        // result is still true, as the resolution is already in place.
        if (width > 0 && height > 0 && Info->WidthPos > 0 && Info->HeightPos > 0) {
            const int64_t pw = at(Info->WidthPos), ph = at(Info->HeightPos);
            // Stays 0, which skips the size, unless both tags have the same type: 3 is a 16-bit
            // and 4 a 32-bit number.
            int64_t bytes = 0;
            if (Info->WidthType == 3 && Info->HeightType == 3)
                bytes = 2;
            else if (Info->WidthType == 4 && Info->HeightType == 4)
                bytes = 4;
            if (bytes > 0 && pw > 0 && ph > 0 && pw < s - 50 && ph < s - 50) {
                const std::string savedW = ReadBytesAt(stream, pw, bytes), savedH = ReadBytesAt(stream, ph, bytes);
                const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
                // In a 16-bit field a width of 70000 would be cut to 4464; the check then sees the
                // difference and the old bytes are restored.
                WriteAt(stream, pw, bytes == 2 ? Word16(mm, w) : Long(mm, w));
                WriteAt(stream, ph, bytes == 2 ? Word16(mm, h) : Long(mm, h));
                const auto check = ReadAgain(stream);
                if (TagOf(*check, "ExifImageWidth") != width || TagOf(*check, "ExifImageLength") != height) {
                    WriteAt(stream, pw, savedW);
                    WriteAt(stream, ph, savedH);
                }
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// True only when the stream, parsed again, shows the new value. An orientation that is already set
// gives false, as nothing was changed.
bool TimgData::PatchOrientationInStream(TStream& stream, int32_t orientation)
{
    if (FirstApp1Position <= 3 || !Info || Info->OrientationPos <= 0)
        return false;
    const bool mm = Info->BigEndianOrder;
    bool result = false;
    try {
        const int32_t a = Info->GetTagIntegerByName("Orientation");
        const int64_t p = static_cast<int64_t>(FirstApp1Position) + Info->OrientationPos - 3;
        if (a < 1 || a > 8 || a == orientation || p <= 0 || p >= stream.Size() - 1)
            return false;
        const std::string saved = ReadBytesAt(stream, p, 2);
        const auto* b = reinterpret_cast<const unsigned char*>(saved.data());
        // Decodes the bytes at the computed offset to confirm that they hold the value parsed
        // earlier. If they differ, nothing new is written there.
        const int32_t stored = mm ? (b[0] << 8) | b[1] : b[0] | (b[1] << 8);
        // Only the low byte is used: 262 would be stored as 6, fail the comparison with 262 and be
        // rolled back.
        if (stored == a)
            WriteAt(stream, p, Word16(mm, static_cast<uint32_t>(orientation) & 0xFF));
        const auto check = ReadAgain(stream);
        if (TagOf(*check, "Orientation") == orientation)
            result = true;
        else
            WriteAt(stream, p, saved);
        // Rewinds after success and rollback alike; the early returns above leave the position as
        // it was.
        stream.SetPosition(0);
    } catch (const std::exception&) {
        return false;
    }
    return result;
}
