#include "io/RawPreview.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using byteorder::PutLe16At;
using byteorder::PutLe32At;

// Record kinds (type & 0x3FFF).
constexpr uint16_t kDescription = 0x0805;
constexpr uint16_t kMakeModel = 0x080A;
constexpr uint16_t kSoftware = 0x080B;
constexpr uint16_t kImageSize = 0x1810;
constexpr uint16_t kMakerArray4 = 0x102A;
constexpr uint16_t kMakerArray1 = 0x102D;
constexpr uint16_t kJpegLarge = 0x2007;
constexpr uint16_t kJpegSmall = 0x2008;
constexpr uint16_t kDataInRecord = 0x4000;

bool IsSubHeap(uint16_t kind)
{
    switch (kind) {
    case 0x2800: case 0x2807: case 0x3000: case 0x3002: case 0x3003: case 0x3004: case 0x300A: case 0x300B:
        return true;
    default:
        return false;
    }
}

// A heap that points back into one being walked would loop; real files nest three deep and hold
// a few hundred records, so the budget only stops a file built to make the walk crawl.
constexpr int kMaxHeapDepth = 16;
constexpr int64_t kMaxRecords = 1000000;

// Where a record's data lies in the stream.
struct TRecord {
    uint16_t kind;
    int64_t position;
    int64_t size;
};

// Walks the heaps of one CIFF stream. Every read is checked against the stream's end and every
// record's data against its heap, so a damaged file cannot make it read or allocate beyond
// what the stream holds.
class TCiffWalker {
public:
    explicit TCiffWalker(TStream& stream) : s_(stream) {}

    // Reads and tests the header; false for a stream that is no CIFF file.
    bool Open()
    {
        base_ = s_.Position();
        end_ = s_.Size();
        uint8_t h[14];
        if (end_ - base_ < 14 || s_.Read(h, 14) != 14)
            return false;
        const bool ii = h[0] == 'I' && h[1] == 'I';
        const bool mm = h[0] == 'M' && h[1] == 'M';
        if (!ii && !mm && std::memcmp(h + 6, "HEAPCCDR", 8) != 0)
            return false;
        bigEndian_ = mm;
        const int64_t headerLength = U32(h + 2);
        rootStart_ = base_ + headerLength;
        rootLength_ = end_ - rootStart_;
        return true;
    }

    void Walk(const std::function<void(const TRecord&)>& act) { WalkHeap(rootStart_, rootLength_, 0, act); }

    uint16_t U16(const uint8_t* p) const { return bigEndian_ ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]); }
    uint32_t U32(const uint8_t* p) const
    {
        return bigEndian_ ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                          : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    bool BigEndian() const { return bigEndian_; }

    // The data of a record (already checked to lie in the stream).
    std::vector<uint8_t> Bytes(const TRecord& r)
    {
        std::vector<uint8_t> out(static_cast<size_t>(r.size));
        if (!ReadAt(r.position, out.data(), r.size))
            out.clear();
        return out;
    }

private:
    bool ReadAt(int64_t position, void* buffer, int64_t count)
    {
        if (position < base_ || count < 0 || position > end_ - count)
            return false;
        s_.SetPosition(position);
        return s_.Read(buffer, count) == count;
    }

    void WalkHeap(int64_t start, int64_t length, int depth, const std::function<void(const TRecord&)>& act)
    {
        if (length < 6 || start < base_ || start > end_ - length || depth > kMaxHeapDepth)
            return;
        if (!visited_.insert(start).second)
            return;
        const int64_t heapEnd = start + length;
        uint8_t b[10];
        if (!ReadAt(heapEnd - 4, b, 4))
            return;
        const int64_t table = start + U32(b);
        if (table < start || table > heapEnd - 6 || !ReadAt(table, b, 2))
            return;
        // Only records that fit between the count and the heap's closing offset.
        const int64_t room = (heapEnd - 4 - (table + 2)) / 10;
        const int64_t count = std::min<int64_t>(U16(b), room);
        for (int64_t i = 0; i < count && records_ < kMaxRecords; ++i, ++records_) {
            const int64_t at = table + 2 + i * 10;
            if (!ReadAt(at, b, 10))
                return;
            const uint16_t type = U16(b);
            TRecord r{static_cast<uint16_t>(type & 0x3FFF), 0, 0};
            if (type & kDataInRecord) {
                r.position = at + 2;
                r.size = 8;
            } else {
                r.position = start + U32(b + 6);
                r.size = U32(b + 2);
                if (r.position < start || r.size > heapEnd - r.position)
                    continue;
            }
            if (IsSubHeap(r.kind))
                WalkHeap(r.position, r.size, depth + 1, act);
            else
                act(r);
        }
    }

    TStream& s_;
    int64_t base_ = 0;
    int64_t end_ = 0;
    int64_t rootStart_ = 0;
    int64_t rootLength_ = 0;
    bool bigEndian_ = false;
    int64_t records_ = 0;
    std::set<int64_t> visited_;
};

// Text up to a zero byte or the end of the data, from offset.
std::string TextAt(const std::vector<uint8_t>& data, size_t offset, size_t* next = nullptr)
{
    size_t end = offset;
    while (end < data.size() && data[end] != 0)
        ++end;
    if (next != nullptr)
        *next = end + 1;
    return offset < data.size() ? std::string(data.begin() + static_cast<std::ptrdiff_t>(offset),
                                              data.begin() + static_cast<std::ptrdiff_t>(end))
                                : std::string();
}

// Width and height of the JPEG in data; false when it is no readable JPEG.
bool JpegSize(TMemoryStream& jpeg, int32_t& width, int32_t& height)
{
    TIEBitmap scratch;
    TVaruzIrIO io(&scratch);
    jpeg.SetPosition(0);
    io.ParamsFromStreamFormat(jpeg, ioJPEG);
    if (io.Aborting || io.Params().FILETYPE != ioJPEG)
        return false;
    width = io.Params().WIDTH;
    height = io.Params().HEIGHT;
    return width > 0 && height > 0;
}

void ToMemory(const std::vector<uint8_t>& bytes, TMemoryStream& out)
{
    out.SetSize(0);
    if (!bytes.empty())
        out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    out.SetPosition(0);
}

// Picks one embedded JPEG: with largest, the one larger in both dimensions than every one
// before it; otherwise the one smaller in both.
class TJpegChoice {
public:
    explicit TJpegChoice(bool largest) : largest_(largest), w_(largest ? 0 : 0x7FFFFFFE), h_(w_) {}

    void Offer(TCiffWalker& walker, const TRecord& r)
    {
        TMemoryStream jpeg;
        ToMemory(walker.Bytes(r), jpeg);
        int32_t w = 0, h = 0;
        if (!JpegSize(jpeg, w, h))
            return;
        if (largest_ ? (w > w_ && h > h_) : (w < w_ && h < h_)) {
            w_ = w;
            h_ = h;
            chosen_ = std::make_unique<TMemoryStream>();
            jpeg.SetPosition(0);
            chosen_->LoadFromStream(jpeg);
        }
    }

    // Decodes the chosen JPEG into bitmap; nothing when none was chosen.
    void LoadInto(TIEBitmap* bitmap)
    {
        if (!chosen_ || bitmap == nullptr)
            return;
        chosen_->SetPosition(0);
        TVaruzIrIO io(bitmap);
        io.LoadFromStreamJpeg(*chosen_);
    }

private:
    bool largest_;
    int32_t w_, h_;
    std::unique_ptr<TMemoryStream> chosen_;
};

struct TMakerArray {
    uint16_t tag;
    std::vector<uint16_t> values;
};

// The collected arrays as a little-endian directory of SHORT entries, each entry's values after
// the entries (or in the entry itself when they fit in four bytes, as the directory expects).
void BuildMakerNoteDirectory(const std::vector<TMakerArray>& arrays, TIETagsHandler& tags)
{
    const size_t entries = std::min<size_t>(arrays.size(), 0xFFFF);
    std::vector<uint8_t> out(2 + entries * 12, 0);
    PutLe16At(out, 0, static_cast<uint32_t>(entries));
    for (size_t i = 0; i < entries; ++i) {
        const TMakerArray& a = arrays[i];
        const size_t e = 2 + i * 12;
        PutLe16At(out, e, a.tag);
        PutLe16At(out, e + 2, 3);
        PutLe32At(out, e + 4, static_cast<uint32_t>(a.values.size()));
        if (a.values.size() <= 2) {
            for (size_t k = 0; k < a.values.size(); ++k)
                PutLe16At(out, e + 8 + k * 2, a.values[k]);
            continue;
        }
        PutLe32At(out, e + 8, static_cast<uint32_t>(out.size()));
        const size_t at = out.size();
        out.resize(at + a.values.size() * 2);
        for (size_t k = 0; k < a.values.size(); ++k)
            PutLe16At(out, at + k * 2, a.values[k]);
    }
    TMemoryStream& data = tags.Data();
    data.SetSize(0);
    data.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    data.SetPosition(0);
    tags.ReadTags();
}

}  // namespace

bool ReadRawEmbeddedPreview(TIEBitmap* bitmap, TStream& stream)
{
    CoreGuard("raw preview", [&] {
        TCiffWalker walker(stream);
        if (!walker.Open())
            return;
        TJpegChoice choice(true);
        walker.Walk([&](const TRecord& r) {
            if (r.kind == kJpegLarge || r.kind == kJpegSmall)
                choice.Offer(walker, r);
        });
        choice.LoadInto(bitmap);
    });
    return false;
}

bool ExtractRawPreview(TStream& stream, TIOParamsVals& params)
{
    std::vector<TMakerArray> arrays;
    TCiffWalker walker(stream);
    if (!walker.Open())
        return false;
    TJpegChoice choice(false);
    walker.Walk([&](const TRecord& r) {
        switch (r.kind) {
        case kJpegLarge:
        case kJpegSmall:
            choice.Offer(walker, r);
            break;
        case kDescription:
            params.EXIF_IMAGEDESCRIPTION = TextAt(walker.Bytes(r), 0);
            break;
        case kMakeModel: {
            const std::vector<uint8_t> data = walker.Bytes(r);
            size_t next = 0;
            params.EXIF_MAKE = TextAt(data, 0, &next);
            params.EXIF_MODEL = TextAt(data, next);
            break;
        }
        case kSoftware:
            params.EXIF_SOFTWARE = TextAt(walker.Bytes(r), 0);
            break;
        case kImageSize: {
            const std::vector<uint8_t> data = walker.Bytes(r);
            if (data.size() >= 8) {
                params.EXIF_EXIFIMAGEWIDTH = static_cast<int32_t>(walker.U32(data.data()));
                params.EXIF_EXIFIMAGEHEIGHT = static_cast<int32_t>(walker.U32(data.data() + 4));
            }
            break;
        }
        case kMakerArray4:
        case kMakerArray1: {
            // The record's size counts bytes: it holds size / 2 values.
            const std::vector<uint8_t> data = walker.Bytes(r);
            TMakerArray a{static_cast<uint16_t>(r.kind == kMakerArray4 ? 4 : 1), {}};
            a.values.reserve(data.size() / 2);
            for (size_t i = 0; i + 1 < data.size(); i += 2)
                a.values.push_back(walker.U16(data.data() + i));
            arrays.push_back(std::move(a));
            break;
        }
        default:
            break;
        }
    });
    if (!params.ExifThumbnailImage)
        params.ExifThumbnailImage = std::make_unique<TIEBitmap>();
    params.ExifThumbnailImage->FreeImage(true);
    choice.LoadInto(params.ExifThumbnailImage.get());
    if (!params.ExifMakerNoteTags)
        params.ExifMakerNoteTags = std::make_unique<TIETagsHandler>();
    BuildMakerNoteDirectory(arrays, *params.ExifMakerNoteTags);
    return false;
}

void ReadRawStream(TStream&, TIEBitmap*, TIOParamsVals&, bool, TIEIOProgress&)
{
}
