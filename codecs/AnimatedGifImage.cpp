/*
 * Reads, edits and writes GIF images: a header with an optional global colour table, then frames
 * made of extensions, an optional local table and LZW-coded palette indices. Loading either reads
 * the whole stream at once, or keeps the stream and reads frames when HasFrame asks for them,
 * letting go of old pixels over a byte budget and decoding them again in Pixels. Code that changes
 * pixels goes through HoldPixels first, which takes the frame out of that scheme. Colour tables
 * tell their frame or image about edits so that the cached ARGB colours built by FrameColors are
 * dropped. Saving recomputes the packed header fields from the tables as they stand, and frames
 * write their extensions before their own data. Structural damage throws GIFException, while
 * smaller oddities go to OnParseWarning and reading continues.
 */
#include "codecs/AnimatedGifImage.h"

#include "codecs/AnimatedGifPainter.h"
#include "codecs/GifColorReduction.h"
#include "codecs/GifLzw.h"
#include "imaging/CoreServices.h"
#include "imaging/TIEBitmap.h"
#include "platform/core/ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>
#include <string>

// Consulted by IsDitherActive when the options limit dithering to palette displays.
bool PaletteDisplay = false;
// When set, a frame builds its ARGB colours as soon as it is loaded instead of at the first
// FrameColors call.
bool CreateBitmapsOnLoad = false;

namespace {

using byteorder::Le16;
using byteorder::Le32;
using byteorder::PutLe16;

// False means that no byte was left. Callers mostly take this as a quiet end of the data, where
// ReadExact would throw.
bool ReadByte(TStream& stream, uint8_t& b) { return stream.Read(&b, 1) == 1; }

// what names the block for the error: the file ends inside it.
void ReadExact(TStream& stream, void* buffer, int64_t count, const char* what)
{
    if (count <= 0)
        return;
    const int64_t got = stream.Read(buffer, count);
    if (got != count) {
        // The stream has moved past the bytes it did deliver, so they are subtracted to name the
        // block's start: 4 of 10 bytes read from offset 100 leave the position at 104 and report
        // 100. A negative result moves nothing back.
        const int64_t at = stream.Position() - std::max<int64_t>(got, 0);
        throw GIFException("the file ends inside " + std::string(what) + " (at byte " + std::to_string(at) + ")");
    }
}

// Gives back the byte just read, so it belongs after a successful ReadByte.
void StepBack(TStream& stream) { stream.Seek(-1, TSeekOrigin::soCurrent); }

// Moves forward, never past the end (a count from the file may claim more than there is).
void Skip(TStream& stream, int64_t count)
{
    if (count <= 0)
        return;
    const int64_t left = stream.Remaining();
    stream.Seek(std::min(count, std::max<int64_t>(left, 0)), TSeekOrigin::soCurrent);
}

// Collects the writes of one save; the first short write fails the save.
class TWriter {
public:
    explicit TWriter(TStream& stream) : stream_(stream) {}
    void Put(const void* data, int64_t count)
    {
        IEStreamWrite(stream_, failed_, data, count);
        if (failed_)
            throw GIFException("the stream refused a write");
    }
    void Byte(uint8_t b) { Put(&b, 1); }

private:
    TStream& stream_;
    bool failed_ = false;
};

// Each sub-block becomes one string, up to the zero size that ends the list. A file that ends
// between two sub-blocks keeps the strings read so far; one that ends inside a sub-block throws.
void ReadSubBlockStrings(TStream& stream, std::vector<std::string>& lines)
{
    lines.clear();
    uint8_t size = 0;
    if (!ReadByte(stream, size))
        return;
    while (size != 0) {
        std::string line(size, '\0');
        ReadExact(stream, line.data(), size, "a data sub-block");
        lines.push_back(std::move(line));
        if (!ReadByte(stream, size))
            return;
    }
}

void WriteSubBlockStrings(TWriter& w, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        // A size byte reaches 255 at most, so longer strings are split: 300 characters go out as
        // 255 and 45, and read back as two strings. An empty string writes nothing, because a zero
        // size would end the list early.
        for (size_t at = 0; at < line.size(); at += 255) {
            const size_t n = std::min<size_t>(255, line.size() - at);
            w.Byte(uint8_t(n));
            w.Put(line.data() + at, int64_t(n));
        }
    }
    w.Byte(0);
}

// The class an extension at the stream's position (after its introducer) is read as.
enum class TExtensionKind { None, Text, GraphicControl, Comment, Loop, UnknownApp, GenericApp };

struct TAppIdentifier {
    const char* id;
};
// Registered application identifiers; all of them are loop extensions.
constexpr TAppIdentifier kLoopIdentifiers[] = {{"NETSCAPE2.0"}, {"ANIMEXTS1.0"}};

// Peeks at the label and, for application blocks, at the identifier, to choose the class that will
// then read the same bytes itself. None covers an unknown label, the end of the file, and a
// 10-byte identifier cut short.
TExtensionKind FindExtensionClass(TStream& stream)
{
    const int64_t start = stream.Position();
    TExtensionKind kind = TExtensionKind::None;
    uint8_t label = 0;
    if (ReadByte(stream, label)) {
        switch (label) {
        case 0x01:
            kind = TExtensionKind::Text;
            break;
        case 0xF9:
            kind = TExtensionKind::GraphicControl;
            break;
        case 0xFE:
            kind = TExtensionKind::Comment;
            break;
        case 0xFF: {
            // This kind stays for sizes other than 10 and 11, and for an 11-byte identifier that
            // could not be read in full.
            kind = TExtensionKind::GenericApp;
            uint8_t size = 0;
            uint8_t id[11] = {};
            if (ReadByte(stream, size)) {
                if (size == 10) {
                    kind = stream.Read(id, 10) == 10 ? TExtensionKind::UnknownApp : TExtensionKind::None;
                } else if (size == 11 && stream.Read(id, 11) == 11) {
                    kind = TExtensionKind::UnknownApp;
                    for (int i = int(std::size(kLoopIdentifiers)) - 1; i >= 0; --i)
                        if (std::memcmp(id, kLoopIdentifiers[i].id, 11) == 0) {
                            kind = TExtensionKind::Loop;
                            break;
                        }
                }
            }
            break;
        }
        default:
            break;
        }
    }
    // Restored on every path, since LoadExtensions steps back from here to the introducer and the
    // chosen class reads the label again.
    stream.SetPosition(start);
    return kind;
}

// The frame is handed to the constructor, which for a graphic control extension already registers
// it with the frame before any data is read.
std::unique_ptr<TGIFExtension> CreateExtension(TExtensionKind kind, TGIFSubImage* frame)
{
    switch (kind) {
    case TExtensionKind::Text:
        return std::make_unique<TGIFTextExtension>(frame);
    case TExtensionKind::GraphicControl:
        return std::make_unique<TGIFGraphicControlExtension>(frame);
    case TExtensionKind::Comment:
        return std::make_unique<TGIFCommentExtension>(frame);
    case TExtensionKind::Loop:
        return std::make_unique<TGIFAppExtNSLoop>(frame);
    // An application block of another size than 11 is kept like an unknown one (its own checks
    // refuse sizes below 10).
    case TExtensionKind::UnknownApp:
    case TExtensionKind::GenericApp:
        return std::make_unique<TGIFUnknownAppExtension>(frame);
    case TExtensionKind::None:
        break;
    }
    throw GIFException("an extension of no known kind");
}

// The pixels every frame of one image may hold together: a quarter of the process-wide limit,
// so that a small damaged file claiming many huge frames fails before memory runs out.
int64_t TotalPixelLimit() { return std::max<int64_t>(IEMaxPixelBytes / 4, 1); }

}  // namespace

// State of an image whose frames are read on demand. Its presence is what switches TGIFImage into
// that mode, and it owns the stream for as long as let-go pixels may have to be decoded again.
struct TGIFImage::TProgressive {
    std::unique_ptr<TStream> stream;
    int64_t next = 0;  // where the next frame's blocks start
    // Set at the trailer, at an unexpected byte, at the frame limit or on an error; HasFrame tries
    // no further reads after that.
    bool ended = false;
    std::string error;
    // Pixel bytes the frames may keep together before NoteHeld lets go of the one used longest
    // ago.
    int64_t budget = 0;
    int64_t pixelsRead = 0;  // of every frame read
    // The frames that hold their pixels, the one used longest ago first, and the bytes held.
    std::list<TGIFSubImage*> held;
    // The sum of Data.size() over the held list. A frame must therefore leave the list through
    // ForgetHeld before its Data changes size.
    int64_t bytesHeld = 0;
    // The memory of pixels let go, for the next frame decoded: fresh memory for each would cost
    // more than the decode.
    std::vector<uint8_t> spare;
};

// Gives the smallest n of at least 1 for which 2^n covers the count: 1 and 2 give 1, 5 gives 3,
// 256 gives 8. An empty table gives 0, which callers must handle before they subtract 1.
int32_t BitsForColorCount(int32_t count)
{
    if (count <= 0)
        return 0;
    int32_t n = 1;
    while ((1 << n) < count)
        ++n;
    return n;
}

// --- Colour tables -------------------------------------------------------------------------

void TGIFColorMap::ReportWarning() const
{
    if (image_)
        image_->ReportWarning(this);
}

// Makes room without changing count_. Capacity starts at 16 and then goes in steps of 32, so 17
// needs 32 and 33 needs 64. After it data_ holds exactly capacity_ * 3 bytes, with new entries
// zeroed.
void TGIFColorMap::Grow(int32_t needed)
{
    if (needed <= capacity_)
        return;
    int32_t capacity = needed <= 16 ? 16 : (needed + 31) / 32 * 32;
    capacity = std::min(capacity, 256);
    capacity_ = capacity;
    data_.resize(size_t(capacity) * 3);
}

void TGIFColorMap::Clear()
{
    data_.clear();
    count_ = capacity_ = 0;
    optimized_ = false;
}

// Copies the table without a NotifyChange, so cached frame colours are left to the caller.
void TGIFColorMap::Assign(const TGIFColorMap& source)
{
    if (&source == this)
        return;
    data_ = source.data_;
    count_ = source.count_;
    capacity_ = source.capacity_;
    optimized_ = source.optimized_;
}

void TGIFColorMap::LoadFromStream(TStream& stream, int32_t count)
{
    Clear();
    count = std::clamp(count, 0, 256);
    Grow(count);
    ReadExact(stream, data_.data(), int64_t(count) * 3, "a colour table");
    // Set only after the read succeeded; a table cut short by the end of the file leaves the count
    // at 0 from Clear.
    count_ = count;
}

void TGIFColorMap::SaveToStream(TStream& stream) const
{
    if (count_ == 0)
        return;
    TWriter w(stream);
    w.Put(data_.data(), int64_t(count_) * 3);
    // The format stores table sizes as powers of two, so the rest is filled with black: 5 colours
    // need 3 bits, are written as 8 entries, and get 9 zero bytes.
    const int32_t padded = 1 << BitsForColorCount(count_);
    const std::vector<uint8_t> zeros(size_t(padded - count_) * 3, 0);
    w.Put(zeros.data(), int64_t(zeros.size()));
}

// An index outside the table is answered with the first colour and a warning, while an empty table
// has nothing to fall back on and throws.
uint32_t TGIFColorMap::ColorAt(int32_t index) const
{
    if (count_ == 0)
        throw GIFException("a colour looked up in an empty colour table");
    if (index < 0 || index >= count_) {
        ReportWarning();
        index = 0;
    }
    const auto e = Entry(index);
    return GIFColor(e[0], e[1], e[2]);
}

// Returns the index of the new colour, which is the count before the call. It does not look for
// duplicates; FindOrAppendColor does.
int32_t TGIFColorMap::AppendColor(uint32_t colour)
{
    if (count_ >= 256)
        throw GIFException("a colour table holds 256 colours at most");
    Grow(count_ + 1);
    uint8_t* p = data_.data() + size_t(count_) * 3;
    // Red is in the lowest byte: 0x030201 is stored as 1, 2, 3.
    p[0] = uint8_t(colour);
    p[1] = uint8_t(colour >> 8);
    p[2] = uint8_t(colour >> 16);
    optimized_ = false;
    NotifyChange();
    return count_++;
}

// Returns -1 if the colour is not there. With duplicates the answer depends on the direction: the
// lowest index in an optimised table, otherwise the highest, as that search begins with the
// colours appended last.
int32_t TGIFColorMap::FindColor(uint32_t colour) const
{
    const uint8_t r = uint8_t(colour), g = uint8_t(colour >> 8), b = uint8_t(colour >> 16);
    auto match = [&](int32_t i) {
        const uint8_t* p = data_.data() + size_t(i) * 3;
        return p[0] == r && p[1] == g && p[2] == b;
    };
    // An optimised table has its most used colours first.
    if (optimized_) {
        for (int32_t i = 0; i < count_; ++i)
            if (match(i))
                return i;
    } else {
        for (int32_t i = count_ - 1; i >= 0; --i)
            if (match(i))
                return i;
    }
    return -1;
}

int32_t TGIFColorMap::FindOrAppendColor(uint32_t colour)
{
    const int32_t i = FindColor(colour);
    return i >= 0 ? i : AppendColor(colour);
}

// Colours after the removed one move down by one index, and pixels are not adjusted here. Removing
// the last colour is the case that shifts nothing.
void TGIFColorMap::RemoveColor(int32_t index)
{
    if (index < 0 || index >= count_)
        throw GIFException("no colour " + std::to_string(index) + " in the colour table");
    data_.erase(data_.begin() + index * 3, data_.begin() + index * 3 + 3);
    // Erasing shortened data_ by 3 bytes; this restores the rule that it is capacity_ * 3 long,
    // which Grow relies on when it returns early.
    data_.resize(size_t(capacity_) * 3);
    --count_;
    optimized_ = false;
    NotifyChange();
}

// Entries take four bytes in the order blue, green, red, unused, and are turned round to the red,
// green, blue of the table.
void TGIFColorMap::LoadFromQuadTable(const uint8_t* entries, int32_t count)
{
    Clear();
    count = std::clamp(count, 0, 256);
    Grow(count);
    for (int32_t i = 0; i < count; ++i) {
        data_[size_t(i) * 3] = entries[i * 4 + 2];
        data_[size_t(i) * 3 + 1] = entries[i * 4 + 1];
        data_[size_t(i) * 3 + 2] = entries[i * 4];
    }
    count_ = count;
    NotifyChange();
}

// Orders the colours by how many pixels use them and rewrites the pixels to match. False means
// that there was nothing to sort; the table counts as optimised in all other cases, even if the
// order did not change.
bool TGIFColorMap::SortByUsage()
{
    if (count_ < 2)
        return false;
    optimized_ = true;
    std::vector<int64_t> counts(size_t(count_), 0);
    CountUsage(counts);
    std::vector<int32_t> order(static_cast<size_t>(count_));
    std::iota(order.begin(), order.end(), 0);
    // Being stable, the sort leaves equally used colours in their old order, so a table already in
    // order comes out unchanged and returns below, unused tail included.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return counts[size_t(a)] > counts[size_t(b)]; });
    bool same = true;
    for (int32_t i = 0; i < count_; ++i)
        same = same && order[size_t(i)] == i;
    if (same)
        return true;
    // Starts as the identity so that pixel values past the table's end, which are not counted,
    // keep their value.
    std::array<uint8_t, 256> translation{};
    for (int32_t i = 0; i < 256; ++i)
        translation[size_t(i)] = uint8_t(i);
    // order gives the old index for each new place, and the pixels need the reverse. Counts of 2,
    // 9, 5 give the order 1, 2, 0, so old index 1 becomes 0, 2 becomes 1 and 0 becomes 2.
    for (int32_t i = 0; i < count_; ++i)
        translation[size_t(order[size_t(i)])] = uint8_t(i);
    // Runs while count_ still has its old value, since the global version picks its frames by
    // whether this table has colours.
    RemapPixels(translation);
    std::vector<uint8_t> sorted(data_.size(), 0);
    int32_t used = count_;
    for (int32_t i = 0; i < count_; ++i) {
        std::memcpy(sorted.data() + size_t(i) * 3, data_.data() + size_t(order[size_t(i)]) * 3, 3);
        // Colours are now in falling order of use, so the first unused one marks where the table
        // can be cut; the second condition keeps later unused ones from moving the mark.
        if (counts[size_t(order[size_t(i)])] == 0 && used == count_)
            used = i;
    }
    data_ = std::move(sorted);
    count_ = used;
    NotifyChange();
    return true;
}

namespace {
// Has to agree with ActiveColorMap: a frame's own table wins as soon as it holds a colour.
bool UsesGlobal(const TGIFSubImage& frame, const TGIFImage& image)
{
    return frame.ColorMap.Count() == 0 && image.Header.ColorMap.Count() > 0;
}
// Values past the table are passed over, as they have no count to add to. In progressive mode
// Pixels may first decode the frame again.
void CountFrame(TGIFSubImage& frame, std::vector<int64_t>& counts)
{
    for (uint8_t v : frame.Pixels())
        if (v < counts.size())
            ++counts[v];
}
void RemapFrame(TGIFSubImage& frame, const std::array<uint8_t, 256>& translation)
{
    // HoldPixels rather than Pixels: the new values exist nowhere in the stream, so the frame must
    // not be let go and decoded again with its old indices.
    for (uint8_t& v : frame.HoldPixels())
        v = translation[v];
    // The transparent index moves with its colour; otherwise another colour would turn transparent
    // after the sort.
    if (frame.Transparent && frame.GraphicControlExtension)
        frame.GraphicControlExtension->TransparentColorIndex =
            translation[frame.GraphicControlExtension->TransparentColorIndex];
    frame.DropFrameColors();
}
}  // namespace

bool TGIFGlobalColorMap::SortByUsage()
{
    if (!image_ || image_->Empty())
        return false;
    return TGIFColorMap::SortByUsage();
}

// The counts add up over the frames that share the table, because one translation has to suit them
// all.
void TGIFGlobalColorMap::CountUsage(std::vector<int64_t>& counts)
{
    for (const auto& frame : image_->Images)
        if (UsesGlobal(*frame, *image_))
            CountFrame(*frame, counts);
}

void TGIFGlobalColorMap::RemapPixels(const std::array<uint8_t, 256>& translation)
{
    for (const auto& frame : image_->Images)
        if (UsesGlobal(*frame, *image_))
            RemapFrame(*frame, translation);
}

// Many frames may draw with this table, so the caches of all frames go, not those of one.
void TGIFGlobalColorMap::NotifyChange()
{
    if (image_)
        image_->ResetRenderCaches();
}

void TGIFLocalColorMap::CountUsage(std::vector<int64_t>& counts) { CountFrame(*frame_, counts); }
void TGIFLocalColorMap::RemapPixels(const std::array<uint8_t, 256>& translation) { RemapFrame(*frame_, translation); }
void TGIFLocalColorMap::NotifyChange() { frame_->DropFrameColors(); }

// --- Header --------------------------------------------------------------------------------

void TGIFHeader::LoadFromStream(TStream& stream)
{
    const int64_t start = stream.Position();
    uint8_t signature[6];
    ReadExact(stream, signature, 6, "the signature");
    // Upper and lower case are both accepted, and the three version characters are read but not
    // checked.
    auto isGif = [&] { return std::toupper(signature[0]) == 'G' && std::toupper(signature[1]) == 'I' && std::toupper(signature[2]) == 'F'; };
    if (!isGif()) {
        // Some files carry 4 bytes of something else before the signature.
        stream.SetPosition(start + 4);
        ReadExact(stream, signature, 6, "the signature");
        if (!isGif())
            throw GIFException("no GIF signature");
    }
    uint8_t d[7];
    ReadExact(stream, d, 7, "the logical screen descriptor");
    ScreenWidth = Le16(d);
    ScreenHeight = Le16(d + 2);
    PackedFields = d[4];
    BackgroundColorIndex = d[5];
    AspectRatio = d[6];
    // The low three bits hold n for a table of 2^(n+1) colours: 0 gives 2 entries and 7 gives 256.
    if (PackedFields & 0x80)
        ColorMap.LoadFromStream(stream, 2 << (PackedFields & 7));
    else
        ColorMap.Clear();
}

// Throws without a global table, and through ColorAt gives the first colour for an index past it.
uint32_t TGIFHeader::BackgroundColor() const { return ColorMap.ColorAt(BackgroundColorIndex); }

// Rebuilds the packed byte from the tables in memory, whatever was loaded or set before. With 5
// global colours and a frame table of 256, the resolution bits are 0x70, the table flag 0x80 and
// the size field 2, together 0xF2.
void TGIFHeader::Prepare()
{
    int32_t bits = BitsForColorCount(ColorMap.Count());
    for (const auto& frame : image_->Images)
        bits = std::max(bits, BitsForColorCount(frame->ColorMap.Count()));
    const int32_t resolution = std::max(bits - 1, 0);
    uint8_t packed = uint8_t((resolution & 7) << 4);
    if (ColorMap.Count() > 0) {
        packed |= 0x80;
        if (ColorMap.Optimized())
            packed |= 0x08;
        // The size field describes the global table as written, not the largest table.
        packed |= uint8_t((BitsForColorCount(ColorMap.Count()) - 1) & 7);
    }
    PackedFields = packed;
}

void TGIFHeader::SaveToStream(TStream& stream)
{
    // Must come before the byte is stored below, as the same byte also decides whether the table
    // follows.
    Prepare();
    uint8_t d[7];
    PutLe16(d, ScreenWidth);
    PutLe16(d + 2, ScreenHeight);
    d[4] = PackedFields;
    d[5] = BackgroundColorIndex;
    d[6] = AspectRatio;
    TWriter(stream).Put(d, 7);
    if (PackedFields & 0x80)
        ColorMap.SaveToStream(stream);
}

// --- Extensions ----------------------------------------------------------------------------

void TGIFExtension::LoadFromStream(TStream& stream)
{
    uint8_t head[2];
    ReadExact(stream, head, 2, "an extension's introducer");
    if (head[0] != 0x21 || head[1] != ExtensionLabel())
        throw GIFException("an extension's introducer or label is not its own");
    LoadData(stream);
}

void TGIFExtension::SaveToStream(TStream& stream) const
{
    TWriter w(stream);
    w.Byte(0x21);
    w.Byte(ExtensionLabel());
    SaveData(stream);
}

// The first control extension of a frame becomes the one it obeys; later ones stay in the list
// without replacing it. The pointer does not own, as Extensions does.
TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame)
{
    if (frame_ && !frame_->GraphicControlExtension)
        frame_->GraphicControlExtension = this;
}

// Undoes the registration so that the frame keeps no pointer to a deleted extension. It writes to
// the frame, which must therefore still be alive.
TGIFGraphicControlExtension::~TGIFGraphicControlExtension()
{
    if (!frame_)
        return;
    if (Transparent())
        frame_->Transparent = false;
    if (frame_->GraphicControlExtension == this)
        frame_->GraphicControlExtension = nullptr;
}

// Setting the bit also sets the frame's own flag, which decoding, remapping and FrameColors test
// together with the extension pointer.
void TGIFGraphicControlExtension::SetTransparent(bool transparent)
{
    PackedFields = uint8_t(transparent ? PackedFields | 1 : PackedFields & ~1);
    if (transparent && frame_)
        frame_->Transparent = true;
}

// Checks against the table the frame draws with: an index past it gives a warning and 0. An empty
// table sets no bound, so the frame's colours should be in place first.
void TGIFGraphicControlExtension::SetTransparentColorIndex(int32_t index)
{
    if (frame_) {
        const TGIFColorMap& table = frame_->ActiveColorMap();
        if (table.Count() > 0 && index >= table.Count()) {
            frame_->Image()->ReportWarning(this);
            index = 0;
        }
    }
    TransparentColorIndex = uint8_t(index);
}

void TGIFGraphicControlExtension::LoadData(TStream& stream)
{
    uint8_t d[6] = {};
    // A short read is not fatal: missing bytes stay zero and a warning is given, but the frame is
    // then not marked transparent.
    const int64_t got = stream.Read(d, 6);
    BlockSize = d[0];
    PackedFields = d[1];
    Delay = Le16(d + 2);
    TransparentColorIndex = d[4];
    Terminator = d[5];
    if (got < 6) {
        if (frame_)
            frame_->Image()->ReportWarning(this);
    } else if (Transparent() && frame_) {
        // Extensions are read before the pixels, so DecodeData already finds this flag when it
        // picks its fill value.
        frame_->Transparent = true;
    }
}

void TGIFGraphicControlExtension::SaveData(TStream& stream) const
{
    uint8_t d[6] = {BlockSize, PackedFields, 0, 0, TransparentColorIndex, Terminator};
    PutLe16(d + 2, Delay);
    TWriter(stream).Put(d, 6);
}

// The block size is kept as read and written back as such; the fixed part is taken to be 13 bytes
// with it, and the text follows in sub-blocks.
void TGIFTextExtension::LoadData(TStream& stream)
{
    uint8_t d[13];
    ReadExact(stream, d, 13, "a plain text extension");
    BlockSize = d[0];
    Left = Le16(d + 1);
    Top = Le16(d + 3);
    Width = Le16(d + 5);
    Height = Le16(d + 7);
    CellWidth = d[9];
    CellHeight = d[10];
    ForegroundColorIndex = d[11];
    BackgroundColorIndex = d[12];
    ReadSubBlockStrings(stream, Text);
}

void TGIFTextExtension::SaveData(TStream& stream) const
{
    uint8_t d[13] = {BlockSize};
    PutLe16(d + 1, Left);
    PutLe16(d + 3, Top);
    PutLe16(d + 5, Width);
    PutLe16(d + 7, Height);
    d[9] = CellWidth;
    d[10] = CellHeight;
    d[11] = ForegroundColorIndex;
    d[12] = BackgroundColorIndex;
    TWriter w(stream);
    w.Put(d, 13);
    WriteSubBlockStrings(w, Text);
}

void TGIFCommentExtension::LoadData(TStream& stream) { ReadSubBlockStrings(stream, Text); }

void TGIFCommentExtension::SaveData(TStream& stream) const
{
    TWriter w(stream);
    WriteSubBlockStrings(w, Text);
}

// Reads the identifier and leaves the sub-blocks after it to the subclass. A 10-byte identifier
// keeps a zero as its eleventh byte, and bytes beyond 11 are skipped to reach the first sub-block.
void TGIFApplicationExtension::LoadData(TStream& stream)
{
    uint8_t size = 0;
    ReadExact(stream, &size, 1, "an application extension");
    Identifier.fill(0);
    if (size < 10)
        throw GIFException("an application extension's block of " + std::to_string(size) + " bytes (10 at least)");
    if (size == 10) {
        ReadExact(stream, Identifier.data(), 10, "an application identifier");
    } else {
        ReadExact(stream, Identifier.data(), 11, "an application identifier");
        Skip(stream, size - 11);
    }
    ReadAppData(stream);
}

// The block is written with 11 bytes whatever size was read, so a 10-byte identifier goes out with
// its zero at the end.
void TGIFApplicationExtension::SaveData(TStream& stream) const
{
    TWriter w(stream);
    w.Byte(11);
    w.Put(Identifier.data(), 11);
    WriteAppData(stream);
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame)
{
    // Serves extensions made in memory. LoadData replaces it with the identifier from the file, so
    // the other registered name survives a save.
    std::memcpy(Identifier.data(), "NETSCAPE2.0", 11);
}

void TGIFAppExtNSLoop::ReadAppData(TStream& stream)
{
    for (;;) {
        uint8_t size = 0;
        if (!ReadByte(stream, size) || size == 0)
            return;
        uint8_t id = 0;
        ReadExact(stream, &id, 1, "a loop extension");
        // The low three bits of the first byte tell what the sub-block holds. That byte is part of
        // the size, hence at least 3 for a two-byte count and 5 for a four-byte buffer size.
        switch (id & 7) {
        case 1: {
            if (size < 3)
                throw GIFException("a loop count sub-block shorter than its count");
            uint8_t v[2];
            ReadExact(stream, v, 2, "a loop extension");
            LoopCount = Le16(v);
            // Steps over surplus bytes so that the next read lands on a size byte; a sub-block of
            // exactly 3 skips nothing.
            Skip(stream, size - 3);
            break;
        }
        case 2: {
            if (size < 5)
                throw GIFException("a buffer size sub-block shorter than its size");
            uint8_t v[4];
            ReadExact(stream, v, 4, "a loop extension");
            BufferSize = Le32(v);
            Skip(stream, size - 5);
            break;
        }
        default:
            Skip(stream, size - 1);
            break;
        }
    }
}

// The loop count is written even when it is 0, the buffer size only when it is not. A count of 10
// gives the bytes 3, 1, 10, 0.
void TGIFAppExtNSLoop::WriteAppData(TStream& stream) const
{
    TWriter w(stream);
    uint8_t loop[4] = {3, 1, 0, 0};
    PutLe16(loop + 2, LoopCount);
    w.Put(loop, 4);
    if (BufferSize != 0) {
        const uint8_t buffer[6] = {5, 2, uint8_t(BufferSize), uint8_t(BufferSize >> 8), uint8_t(BufferSize >> 16),
                                   uint8_t(BufferSize >> 24)};
        w.Put(buffer, 6);
    }
    w.Byte(0);
}

// Keeps the sub-blocks unread and with their borders, so that they are saved again exactly as they
// were cut.
void TGIFUnknownAppExtension::ReadAppData(TStream& stream)
{
    Blocks.clear();
    uint8_t size = 0;
    while (ReadByte(stream, size) && size != 0) {
        std::vector<uint8_t> block(size);
        ReadExact(stream, block.data(), size, "an application extension's data");
        Blocks.push_back(std::move(block));
    }
}

void TGIFUnknownAppExtension::WriteAppData(TStream& stream) const
{
    TWriter w(stream);
    for (const auto& block : Blocks) {
        w.Byte(uint8_t(block.size()));
        w.Put(block.data(), int64_t(block.size()));
    }
    w.Byte(0);
}

// --- Frames --------------------------------------------------------------------------------

TGIFSubImage::TGIFSubImage(TGIFImage* image) : ColorMap(image, this), image_(image) {}

TGIFSubImage::~TGIFSubImage()
{
    // Has to happen while Data still has its size, since ForgetHeld subtracts that from the bytes
    // held.
    image_->ForgetHeld(*this);
    // Done in the body because a control extension's destructor writes to this frame's members,
    // which must not be destroyed yet.
    Extensions.clear();
}

void TGIFSubImage::Clear()
{
    // Comes before Data is emptied, or the image would go on counting these bytes as held.
    image_->ForgetHeld(*this);
    DataPosition = -1;
    Extensions.clear();
    GraphicControlExtension = nullptr;
    Transparent = false;
    Data.clear();
    // clear() alone keeps the memory; this asks for it to be given back.
    Data.shrink_to_fit();
    ColorMap.Clear();
    Separator = 0x2C;
    Left = Top = Width = Height = 0;
    PackedFields = 0;
    DropFrameColors();
}

// The local table if it has colours, else the global one. If both are empty the empty local table
// is returned, so callers have to cope with a count of 0.
const TGIFColorMap& TGIFSubImage::ActiveColorMap() const
{
    if (ColorMap.Count() == 0 && image_ && image_->Header.ColorMap.Count() > 0)
        return image_->Header.ColorMap;
    return ColorMap;
}

// Without a control extension a frame has disposal 1 and a delay of 0.
int32_t TGIFSubImage::Disposal() const { return GraphicControlExtension ? GraphicControlExtension->Disposal() : 1; }
int32_t TGIFSubImage::Delay() const { return GraphicControlExtension ? GraphicControlExtension->Delay : 0; }

// Extensions or a sorted table raise the level to 2, which makes SaveToStream write the GIF89a
// signature.
int32_t TGIFSubImage::VersionLevel() const { return ColorMap.Optimized() || !Extensions.empty() ? 2 : 1; }

// Reads extensions until an image separator or the trailer and leaves the stream on that byte. Any
// other byte gives a warning and is left for the caller as well. Running out of data between
// extensions is a normal end, which Assign relies on.
void TGIFSubImage::LoadExtensions(TStream& stream)
{
    uint8_t b = 0;
    if (!ReadByte(stream, b))
        return;
    while (b != 0x2C && b != 0x3B) {
        if (b != 0x21) {
            image_->ReportWarning(this);
            break;
        }
        const TExtensionKind kind = FindExtensionClass(stream);
        if (kind == TExtensionKind::None) {
            // The label is read once more just for the message. The position is then two past the
            // introducer, so 2 is subtracted: an introducer at 50 leaves the stream at 52.
            uint8_t label = 0;
            const bool any = ReadByte(stream, label);
            char text[96];
            std::snprintf(text, sizeof text, "an extension label 0x%02X that no GIF knows (at byte %lld)", label,
                          static_cast<long long>(stream.Position() - 2));
            throw GIFException(any ? text : "the file ends inside an extension");
        }
        // Back onto the introducer, which the extension reads and checks itself.
        StepBack(stream);
        std::unique_ptr<TGIFExtension> extension = CreateExtension(kind, this);
        extension->LoadFromStream(stream);
        // Stored once it is complete. If loading throws, the extension is destroyed here and its
        // destructor takes it off the frame again.
        Extensions.push_back(std::move(extension));
        if (!ReadByte(stream, b))
            return;
    }
    StepBack(stream);
}

void TGIFSubImage::LoadFromStream(TStream& stream)
{
    Clear();
    LoadExtensions(stream);
    uint8_t b = 0;
    if (!ReadByte(stream, b))
        return;
    StepBack(stream);
    // Extensions with no image after them are accepted: the frame keeps them and has no size or
    // pixels.
    if (b == 0x3B || b == 0)
        return;
    uint8_t d[10];
    ReadExact(stream, d, 10, "an image descriptor");
    Separator = d[0];
    Left = Le16(d + 1);
    Top = Le16(d + 3);
    Width = Le16(d + 5);
    Height = Le16(d + 7);
    PackedFields = d[9];
    // A missing width or height makes both take the screen's size, and the change is reported as a
    // warning.
    if (Width == 0 || Height == 0) {
        Width = image_->Header.ScreenWidth;
        Height = image_->Header.ScreenHeight;
        image_->ReportWarning(this);
    }
    if (PackedFields & 0x80)
        ColorMap.LoadFromStream(stream, 2 << (PackedFields & 7));
    DecodePixels(stream);
    if (CreateBitmapsOnLoad)
        FrameColors();
}

void TGIFSubImage::DecodePixels(TStream& stream)
{
    // Computed in 64 bits and checked before DecodeData asks for the memory. With 99 bytes left, a
    // frame may claim 1,100,000 pixels at most.
    const int64_t pixels = int64_t(Width) * Height;
    // One data byte never codes more than about 11,000 indices.
    if (pixels > (stream.Remaining() + 1) * 11000)
        throw GIFException("a frame of " + std::to_string(Width) + " x " + std::to_string(Height) + " at byte " +
                           std::to_string(stream.Position()) + " claims more pixels than the rest of the file holds");
    // The pixels the frames of one image hold at once have a limit.
    const bool progressive = image_->Progressive();
    // In progressive mode just the pixels in memory count against the limit, since others can be
    // let go; otherwise those of all frames loaded so far do.
    if ((progressive ? image_->PixelBytesHeld() : image_->PixelsHeld()) + pixels > TotalPixelLimit())
        throw GIFException("the frames' pixels exceed the limit of one image");
    // Remembers where the code size byte stands. A value of 0 or more tells Pixels that this frame
    // can be decoded again.
    if (progressive)
        DataPosition = stream.Position();
    DecodeData(stream, true);
    // Follows the decode because NoteHeld adds Data.size() to the total.
    if (progressive)
        image_->NoteHeld(*this);
}

void TGIFSubImage::DecodeData(TStream& stream, bool warn)
{
    // Pixels that damaged or short data never reaches keep this value, so in a transparent frame
    // they stay see-through.
    const uint8_t fill = Transparent && GraphicControlExtension ? GraphicControlExtension->TransparentColorIndex : 0;
    const size_t pixels = size_t(Width) * size_t(Height);
    // Takes the buffer of a frame let go earlier if it is large enough and this frame's own is
    // not, which saves an allocation.
    if (image_->progressive_ && Data.capacity() < pixels && image_->progressive_->spare.capacity() >= pixels)
        Data.swap(image_->progressive_->spare);
    Data.assign(pixels, fill);
    uint8_t size = 0;
    if (!ReadByte(stream, size))
        return;
    if (size > 11)
        throw GIFException("ClearCode too large");
    const TGifLzwFrameResult result = GifLzwDecodeFrame(stream, size, Width, Height, Data.data(), Interlaced());
    // Decoding again passes warn as false, so the same damage is not reported each time the pixels
    // come back.
    if (warn && (!result.complete || !result.terminated))
        image_->ReportWarning(this);
}

// Gives the indices, decoding them again if they were let go, and marks the frame as the one used
// last. In progressive mode, using another frame may let these pixels go, so do not keep the
// reference across such a call.
const std::vector<uint8_t>& TGIFSubImage::Pixels()
{
    if (DataPosition >= 0 && image_->progressive_) {
        if (Data.empty()) {
            TStream& stream = *image_->progressive_->stream;
            stream.SetPosition(DataPosition);
            DecodeData(stream, false);
        }
        image_->NoteHeld(*this);
    }
    return Data;
}

std::vector<uint8_t>& TGIFSubImage::HoldPixels()
{
    // Must come first: it needs DataPosition to bring back pixels that were let go, and the line
    // after next erases it.
    Pixels();
    // From here on the pixels are outside the budget: they are neither counted nor let go, because
    // changed pixels could not be recovered from the stream.
    image_->ForgetHeld(*this);
    DataPosition = -1;
    return Data;
}

void TGIFSubImage::SaveToStream(TStream& stream)
{
    for (const auto& extension : Extensions)
        extension->SaveToStream(stream);
    // A frame without an image still writes its extensions, mirroring what LoadFromStream accepts.
    if (Empty())
        return;
    const TGIFColorMap& table = ActiveColorMap();
    const std::vector<uint8_t>& pixels = Pixels();
    // A table of 4 colours needs 2 bits, but a pixel of value 9 raises the code size to 4, enough
    // for 10 values.
    const int32_t highest = *std::max_element(pixels.begin(), pixels.end());
    // The code size must cover every index the pixels hold, also one past a short table.
    const int32_t bits = std::clamp(std::max(BitsForColorCount(table.Count()), BitsForColorCount(highest + 1)), 1, 8);
    // Of the old packed byte just the interlace bit is kept; the table bits are worked out again,
    // as the table may have changed. Six local colours give 0x80 and a size field of 2.
    uint8_t packed = uint8_t(PackedFields & 0x40);
    if (ColorMap.Count() > 0) {
        packed |= 0x80 | uint8_t(BitsForColorCount(ColorMap.Count()) - 1);
        if (ColorMap.Optimized())
            packed |= 0x20;
    }
    uint8_t d[10] = {0x2C};
    PutLe16(d + 1, Left);
    PutLe16(d + 3, Top);
    PutLe16(d + 5, Width);
    PutLe16(d + 7, Height);
    d[9] = packed;
    TWriter(stream).Put(d, 10);
    ColorMap.SaveToStream(stream);
    // Whether the compressor wrote anything is judged by the stream position, so this must be
    // taken right before the call.
    const int64_t before = stream.Position();
    GifLzwCompress(&stream, Height, Width, bits, const_cast<uint8_t*>(pixels.data()), Interlaced());
    if (stream.Position() == before)
        throw GIFException("the stream refused a frame's image data");
}

void TGIFSubImage::Assign(const TGIFSubImage& source)
{
    if (&source == this)
        return;
    Clear();
    if (source.Empty())
        return;
    Separator = source.Separator;
    Left = source.Left;
    Top = source.Top;
    Width = source.Width;
    Height = source.Height;
    PackedFields = source.PackedFields;
    Transparent = source.Transparent;
    // A real copy, so this frame needs nothing from the source's stream; DataPosition is still -1
    // from Clear. The source may have to decode its pixels again, which is why its const is cast
    // away.
    Data = const_cast<TGIFSubImage&>(source).Pixels();
    ColorMap.Assign(source.ColorMap);
    // Written and read back, so that each extension is made anew for this frame.
    TMemoryStream buffer;
    for (const auto& extension : source.Extensions)
        extension->SaveToStream(buffer);
    buffer.SetPosition(0);
    LoadExtensions(buffer);
}

// Gives a row for writing, and so takes the frame out of the let-go scheme through HoldPixels even
// if the caller just reads.
uint8_t* TGIFSubImage::Scanline(int32_t row)
{
    if (row < 0 || row >= Height)
        throw GIFException("no row " + std::to_string(row) + " in the frame");
    // Only a frame that never had pixels is filled with zeros; one whose pixels were let go has a
    // DataPosition and is decoded by HoldPixels instead.
    if (Data.empty() && DataPosition < 0) {
        if (Width == 0 || Height == 0)
            throw GIFException("a row of a frame of no size");
        Data.assign(size_t(Width) * Height, 0);
    }
    return HoldPixels().data() + size_t(row) * Width;
}

// Moving a frame keeps its pixels, while a new size replaces them with zeros. The screen grows to
// contain the frame: with a screen 100 wide, left 20 and width 100 make it 120 and give a warning.
// A screen of size 0 takes the size without one.
void TGIFSubImage::SetFrameBounds(int32_t left, int32_t top, int32_t width, int32_t height)
{
    const bool resized = width != Width || height != Height;
    Left = uint16_t(left);
    Top = uint16_t(top);
    Width = uint16_t(width);
    Height = uint16_t(height);
    if (resized) {
        // Before the new assignment, so that the old size is the one subtracted from the bytes
        // held.
        image_->ForgetHeld(*this);
        DataPosition = -1;
        DropFrameColors();
        Data.assign(size_t(Width) * Height, 0);
    }
    bool exceeded = false;
    TGIFHeader& header = image_->Header;
    if (left + width > header.ScreenWidth) {
        if (header.ScreenWidth != 0) {
            image_->ReportWarning(this);
            exceeded = true;
        }
        header.ScreenWidth = uint16_t(std::min(left + width, 65535));
    }
    if (top + height > header.ScreenHeight) {
        if (header.ScreenHeight != 0) {
            image_->ReportWarning(this);
            exceeded = true;
        }
        header.ScreenHeight = uint16_t(std::min(top + height, 65535));
    }
    if (exceeded)
        image_->ReportWarning(this);
}

// Makes the pixels with a nonzero mask value transparent by giving them an index of their own, so
// that no visible pixel shares it. With no room for one more colour the frame stays opaque.
void TGIFSubImage::AddMask(const std::vector<uint8_t>& mask)
{
    // Sorting can cut off unused colours, which may free the one entry needed even in a table of
    // 256.
    ColorMap.SortByUsage();
    if (ColorMap.Count() >= 256)
        return;
    const int32_t index = ColorMap.AppendColor(0);
    bool any = false;
    for (size_t i = 0; i < Data.size() && i < mask.size(); ++i)
        if (mask[i]) {
            Data[i] = uint8_t(index);
            any = true;
        }
    if (!any) {
        // The entry is the last in the table, so taking it out shifts no other index.
        ColorMap.RemoveColor(index);
        return;
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(this);
    control->TransparentColorIndex = uint8_t(index);
    control->SetTransparent(true);
    if (GraphicControlExtension == nullptr)
        GraphicControlExtension = control.get();
    Extensions.push_back(std::move(control));
}

// Replaces the frame with a picture: builds a local table to suit the pixel format, fills the
// index rows, then turns the alpha channel into a transparent colour. An empty picture leaves a
// cleared frame.
void TGIFSubImage::AssignBitmap(TIEBitmap& picture)
{
    Clear();
    if (picture.IsEmpty() || picture.Width() <= 0 || picture.Height() <= 0)
        return;
    if (picture.Width() > 65535 || picture.Height() > 65535)
        throw GIFException("a frame is 65535 pixels wide and high at most");
    SetFrameBounds(0, 0, picture.Width(), 0);
    SetFrameBounds(0, 0, picture.Width(), picture.Height());
    const int32_t w = picture.Width(), h = picture.Height();
    image_->Progress(this, TGIFProgressStage::psStarting, 0);
    // Calls perRow with each row's number and writable memory, and reports progress every 32 rows:
    // row 64 of 200 reports 32 percent.
    auto rows = [&](auto&& perRow) {
        for (int32_t y = 0; y < h; ++y) {
            if (y % 32 == 0)
                image_->Progress(this, TGIFProgressStage::psRunning, int32_t(int64_t(y) * 100 / h));
            perRow(y, Scanline(y));
        }
    };
    auto tableFromPalette = [&](TIEBitmap& source, int32_t entries) {
        std::vector<uint8_t> quads(size_t(entries) * 4, 0);
        for (int32_t i = 0; i < entries; ++i) {
            TRGB c;
            source.GetPalette(i, c);
            quads[size_t(i) * 4] = c.b;
            quads[size_t(i) * 4 + 1] = c.g;
            quads[size_t(i) * 4 + 2] = c.r;
        }
        ColorMap.LoadFromQuadTable(quads.data(), entries);
    };
    const TIEPixelFormat format = picture.PixelFormat();
    if (format == ie1bit) {
        // The pixel container's 1-bit pictures are black and white, bit 1 white.
        const uint8_t quads[8] = {0, 0, 0, 0, 255, 255, 255, 0};
        ColorMap.LoadFromQuadTable(quads, 2);
        rows([&](int32_t y, uint8_t* out) {
            const uint8_t* in = static_cast<const uint8_t*>(picture.Scanline(y));
            // The leftmost pixel is the highest bit of its byte: x = 10 is found in byte 1,
            // shifted down by 5.
            for (int32_t x = 0; x < w; ++x)
                out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
        });
    } else if (format == ie8pal || format == ie8gray) {
        // 8-bit gray levels are indices into a table of the 256 grays.
        if (format == ie8pal) {
            // At least one entry is made even for a palette that reports no length, so the frame
            // never ends up with an empty table.
            tableFromPalette(picture, std::clamp(picture.PaletteLength(), 1, 256));
        } else {
            std::vector<uint8_t> quads(256 * 4, 0);
            for (int32_t i = 0; i < 256; ++i)
                quads[size_t(i) * 4] = quads[size_t(i) * 4 + 1] = quads[size_t(i) * 4 + 2] = uint8_t(i);
            ColorMap.LoadFromQuadTable(quads.data(), 256);
        }
        // The source bytes are already indices into the table just built, so rows are copied as
        // they are.
        rows([&](int32_t y, uint8_t* out) { std::memcpy(out, picture.Scanline(y), size_t(w)); });
    } else {
        // The conversion to 24 bits is done on a separate bitmap, leaving the caller's pixel
        // format as it was.
        TIEBitmap rgb;
        rgb.Assign(&picture);
        if (rgb.PixelFormat() != ie24BGR)
            rgb.SetPixelFormat(ie24BGR);
        TGIFReduction reduced =
            ReduceToPalette(rgb, image_->ReductionMethod, image_->DitherKind, image_->ReductionColorBits, nullptr);
        if (reduced.bitmap && reduced.bitmap->PixelFormat() == ie8pal && !reduced.palette.empty()) {
            std::vector<uint8_t> quads;
            // The reduced palette comes as red, green, blue triples and is turned into blue-first
            // quads; the bound ignores an incomplete triple at the end.
            for (size_t i = 0; i + 2 < reduced.palette.size(); i += 3)
                quads.insert(quads.end(), {reduced.palette[i + 2], reduced.palette[i + 1], reduced.palette[i], 0});
            ColorMap.LoadFromQuadTable(quads.data(), int32_t(quads.size() / 4));
            rows([&](int32_t y, uint8_t* out) { std::memcpy(out, reduced.bitmap->Scanline(y), size_t(w)); });
        } else {
            // Unreduced colours: a table of the colours met, at most 256 of them.
            int32_t cache[8];
            // A ring of the last 8 colours met, with their indices in cache, spares a search of
            // the table for colours that repeat nearby.
            uint32_t cached[8];
            int32_t filled = 0, last = 0;
            rows([&](int32_t y, uint8_t* out) {
                const TRGB* in = static_cast<const TRGB*>(rgb.Scanline(y));
                for (int32_t x = 0; x < w; ++x) {
                    const uint32_t colour = GIFColor(in[x].r, in[x].g, in[x].b);
                    int32_t found = -1;
                    for (int32_t k = 0; k < filled && found < 0; ++k) {
                        // Goes from the newest entry backwards round the ring: with last = 1, k =
                        // 3 looks at slot 6.
                        const int32_t at = (last - k + 8) % 8;
                        if (cached[at] == colour)
                            found = cache[at];
                    }
                    if (found < 0) {
                        // The 257th different colour makes AppendColor throw, which ends the whole
                        // assignment.
                        found = ColorMap.FindOrAppendColor(colour);
                        last = (last + 1) % 8;
                        cache[last] = found;
                        cached[last] = colour;
                        filled = std::min(filled + 1, 8);
                    }
                    out[x] = uint8_t(found);
                }
            });
        }
    }
    if (picture.HasAlphaChannel()) {
        TIEBitmap* alpha = picture.GetAlphaChannel();
        std::vector<uint8_t> mask(size_t(w) * h, 0);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* a = static_cast<const uint8_t*>(alpha->Scanline(y));
            // A GIF pixel is either opaque or transparent, so just an alpha of 0 is masked and
            // partly transparent pixels become opaque.
            for (int32_t x = 0; x < w; ++x)
                mask[size_t(y) * w + x] = a[x] == 0;
        }
        AddMask(mask);
    }
    image_->Progress(this, TGIFProgressStage::psEnding, 100);
}

// --- The image -----------------------------------------------------------------------------

TGIFImage::TGIFImage() : Header(this) {}

TGIFImage::~TGIFImage()
{
    // Painters are stopped before the frames go. The frames in turn go before progressive_, as
    // their destructors take them off its held list.
    StopAllPainters();
    Images.clear();
    progressive_.reset();
}

void TGIFImage::ReportWarning(const void* sender, int32_t severity, const std::string& message) const
{
    if (OnParseWarning)
        OnParseWarning(sender, severity, message);
}

void TGIFImage::Progress(const void* sender, TGIFProgressStage stage, int32_t percent) const
{
    if (OnProgress)
        OnProgress(sender, stage, percent);
}

// Progressive images count every pixel read, let go or not. During a load the running counter
// answers, which avoids adding up all frames for each new one; otherwise the sum is made here.
int64_t TGIFImage::PixelsHeld() const
{
    if (progressive_)
        return progressive_->pixelsRead;
    if (pixelsLoaded_ >= 0)
        return pixelsLoaded_;
    int64_t total = 0;
    for (const auto& frame : Images)
        total += int64_t(frame->Data.size());
    return total;
}

void TGIFImage::ResetImage()
{
    StopAllPainters();
    Images.clear();
    progressive_.reset();
    Header.ColorMap.Clear();
    Header.ScreenWidth = Header.ScreenHeight = 0;
    // With no tables and no frames left this sets the packed byte to 0.
    Header.Prepare();
}

// Replaces the image. On failure the stream returns to where it started and the exception goes on,
// but frames read before the failure stay in Images.
void TGIFImage::LoadFromStream(TStream& stream)
{
    Progress(this, TGIFProgressStage::psStarting, 0);
    ResetImage();
    const int64_t start = stream.Position();
    try {
        Header.LoadFromStream(stream);
        LoadFrames(stream);
        uint8_t trailer = 0;
        // A file that simply stops without a trailer is accepted; a different byte in its place is
        // worth a warning.
        if (ReadByte(stream, trailer) && trailer != 0x3B)
            ReportWarning(this);
    } catch (const std::exception&) {
        stream.SetPosition(start);
        Progress(this, TGIFProgressStage::psEnding, 0);
        throw;
    }
    Progress(this, TGIFProgressStage::psEnding, 100);
}

void TGIFImage::LoadFromFile(const std::filesystem::path& fileName)
{
    TFileStream file(fileName, fmOpenRead);
    // Parsing asks for many single bytes, which the buffer spares the file.
    TBufferedReadStream buffered(file);
    LoadFromStream(buffered);
}

void TGIFImage::LoadFrames(TStream& stream)
{
    // Keeps pixelsLoaded_ valid just for the duration of the load; the destructor puts back -1
    // even when a frame throws, so that PixelsHeld adds up the frames again.
    struct TLoadCount {
        int64_t& count;
        explicit TLoadCount(int64_t& c, int64_t start) : count(c) { count = start; }
        ~TLoadCount() { count = -1; }
    } loaded(pixelsLoaded_, PixelsHeld());
    // At least 1, as it divides the progress below.
    const int64_t size = std::max<int64_t>(stream.Size(), 1);
    while (ReadFrame(stream))
        Progress(this, TGIFProgressStage::psRunning, int32_t(stream.Position() * 100 / size));
}

// Reads one frame, after passing over zero bytes before it. False means no further frame: the end,
// the trailer, a byte that starts neither an extension nor an image, or the frame limit. The
// deciding byte is left in the stream for the caller.
bool TGIFImage::ReadFrame(TStream& stream)
{
    uint8_t b = 0;
    do {
        if (!ReadByte(stream, b))
            return false;
    } while (b == 0);
    StepBack(stream);
    if (b == 0x3B)
        return false;
    if ((b != 0x21 && b != 0x2C) || Count() >= kGifMaxFrames) {
        ReportWarning(this);
        return false;
    }
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->LoadFromStream(stream);
    // Data is still filled here even with a budget of 0, because NoteHeld spares the frame used
    // last.
    const int64_t pixels = int64_t(frame->Data.size());
    if (progressive_)
        progressive_->pixelsRead += pixels;
    else if (pixelsLoaded_ >= 0)
        pixelsLoaded_ += pixels;
    // Added after it loaded completely, so a frame that throws never shows up in Images.
    Images.push_back(std::move(frame));
    return true;
}

// Reads the header alone and takes ownership of the stream; frames follow through HasFrame. If the
// header fails, the image drops out of progressive mode and the exception goes on.
void TGIFImage::LoadProgressive(std::unique_ptr<TStream> stream, int64_t pixelBudget)
{
    ResetImage();
    progressive_ = std::make_unique<TProgressive>();
    TProgressive& p = *progressive_;
    p.stream = std::move(stream);
    p.budget = std::max<int64_t>(pixelBudget, 0);
    try {
        Header.LoadFromStream(*p.stream);
    } catch (const std::exception&) {
        progressive_.reset();
        throw;
    }
    p.next = p.stream->Position();
}

// Reads ahead until the frame exists or no more can be read, so asking for index 5 first also
// reads frames 0 to 4. Bad data and lack of memory do not throw here: they end the reading, leave
// a text for ReadError, and earlier frames stay usable.
bool TGIFImage::HasFrame(int32_t index)
{
    if (index < 0)
        return false;
    while (index >= Count() && progressive_ && !progressive_->ended) {
        TProgressive& p = *progressive_;
        // Needed each time, since Pixels moves the same stream when it decodes a frame again.
        p.stream->SetPosition(p.next);
        try {
            if (!ReadFrame(*p.stream)) {
                p.ended = true;
                if (Count() >= kGifMaxFrames)
                    p.error = "more than " + std::to_string(kGifMaxFrames) + " frames: the rest are not read";
            }
        } catch (const GIFException& e) {
            p.ended = true;
            p.error = e.what();
        } catch (const std::bad_alloc&) {
            p.ended = true;
            p.error = "out of memory";
        }
        p.next = p.stream->Position();
    }
    return index < Count();
}

bool TGIFImage::AllFramesRead() const { return !progressive_ || progressive_->ended; }

std::string TGIFImage::ReadError() const { return progressive_ ? progressive_->error : std::string(); }

int64_t TGIFImage::PixelBytesHeld() const { return progressive_ ? progressive_->bytesHeld : 0; }

// Marks a frame as used last and then lets go of the oldest until the budget is met. With a budget
// of 100 and frames of 60 bytes, noting the second brings the total to 120, so the first goes and
// 60 remain.
void TGIFImage::NoteHeld(TGIFSubImage& frame)
{
    if (!progressive_)
        return;
    TProgressive& p = *progressive_;
    if (frame.isHeld_) {
        // Moves the list node itself to the end, so the iterator kept in the frame stays valid.
        p.held.splice(p.held.end(), p.held, frame.held_);
        return;
    }
    frame.held_ = p.held.insert(p.held.end(), &frame);
    frame.isHeld_ = true;
    p.bytesHeld += int64_t(frame.Data.size());
    // The frame just used keeps its pixels whatever their size.
    while (p.bytesHeld > p.budget && p.held.size() > 1) {
        TGIFSubImage& old = *p.held.front();
        p.held.pop_front();
        old.isHeld_ = false;
        p.bytesHeld -= int64_t(old.Data.size());
        // The larger of the two buffers is kept as the spare for DecodeData, and the swap below
        // frees the other. An empty Data is also the sign by which Pixels knows that it must
        // decode again.
        if (old.Data.capacity() > p.spare.capacity())
            p.spare.swap(old.Data);
        std::vector<uint8_t>().swap(old.Data);
        old.DropFrameColors();
    }
}

// Takes a frame off the held list without touching its pixels. Call it before Data is resized or
// cleared; for a frame not on the list it does nothing.
void TGIFImage::ForgetHeld(TGIFSubImage& frame)
{
    if (!frame.isHeld_ || !progressive_)
        return;
    progressive_->bytesHeld -= int64_t(frame.Data.size());
    progressive_->held.erase(frame.held_);
    frame.isHeld_ = false;
}

// The highest level among the frames; 0 means there are none, which SaveToStream refuses.
int32_t TGIFImage::VersionLevel() const
{
    int32_t level = 0;
    for (const auto& frame : Images)
        level = std::max(level, frame->VersionLevel());
    return level;
}

void TGIFImage::SaveToStream(TStream& stream)
{
    Progress(this, TGIFProgressStage::psStarting, 0);
    try {
        const int32_t level = VersionLevel();
        if (level == 0)
            throw GIFException("an image without frames is not written");
        TWriter(stream).Put(level >= 2 ? "GIF89a" : "GIF87a", 6);
        // The header recomputes its packed byte here, so it reflects the tables at the time of the
        // save.
        Header.SaveToStream(stream);
        for (size_t i = 0; i < Images.size(); ++i) {
            Images[i]->SaveToStream(stream);
            Progress(this, TGIFProgressStage::psRunning, int32_t((i + 1) * 100 / Images.size()));
        }
        TWriter(stream).Byte(0x3B);
    } catch (const std::exception&) {
        Progress(this, TGIFProgressStage::psEnding, 0);
        throw;
    }
    Progress(this, TGIFProgressStage::psEnding, 100);
}

// Makes a deep copy; a null source just empties this image. Of a progressive source, only the
// frames read so far are copied.
void TGIFImage::Assign(const TGIFImage* source)
{
    if (source == this)
        return;
    if (source == nullptr) {
        ResetImage();
        return;
    }
    ResetImage();
    OnProgress = source->OnProgress;
    OnParseWarning = source->OnParseWarning;
    // The source's progress and warning handlers are borrowed for the copy. This takes them off
    // again on every way out, a throw included, so the image ends up with neither.
    struct TClear {
        TGIFImage* self;
        ~TClear()
        {
            self->OnProgress = nullptr;
            self->OnParseWarning = nullptr;
        }
    } clearHandlers{this};
    Progress(this, TGIFProgressStage::psStarting, 0);
    try {
        Header.ScreenWidth = source->Header.ScreenWidth;
        Header.ScreenHeight = source->Header.ScreenHeight;
        Header.PackedFields = source->Header.PackedFields;
        Header.BackgroundColorIndex = source->Header.BackgroundColorIndex;
        Header.AspectRatio = source->Header.AspectRatio;
        Header.ColorMap.Assign(source->Header.ColorMap);
        PainterPriority = source->PainterPriority;
        BackgroundOverride = source->BackgroundOverride;
        AnimationOptions = source->AnimationOptions;
        ReductionMethod = source->ReductionMethod;
        DitherKind = source->DitherKind;
        StillFrameIndex = source->StillFrameIndex;
        OnPlayStart = source->OnPlayStart;
        OnFramePaint = source->OnFramePaint;
        OnFramePainted = source->OnFramePainted;
        OnLoopStart = source->OnLoopStart;
        OnPlayEnd = source->OnPlayEnd;
        const size_t count = source->Images.size();
        for (size_t i = 0; i < count; ++i) {
            auto frame = std::make_unique<TGIFSubImage>(this);
            frame->Assign(*source->Images[i]);
            AddFrame(std::move(frame));
            Progress(this, TGIFProgressStage::psRunning, int32_t((i + 1) * 100 / count));
        }
    } catch (const std::exception&) {
        Progress(this, TGIFProgressStage::psEnding, 0);
        throw;
    }
    Progress(this, TGIFProgressStage::psEnding, 100);
}

// Takes ownership and returns the new index. The frame must have been constructed for this image,
// because it keeps reaching its image through the pointer given then.
int32_t TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame)
{
    if (!frame)
        throw GIFException("no frame to add");
    Images.push_back(std::move(frame));
    return int32_t(Images.size()) - 1;
}

int32_t TGIFImage::AddFrame(TIEBitmap& picture)
{
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->AssignBitmap(picture);
    return AddFrame(std::move(frame));
}

// Refuses a width that would cut off a frame, checking all of them before anything changes; a
// frame at left 20 and 100 wide needs at least 120.
void TGIFImage::SetWidth(int32_t width)
{
    for (const auto& frame : Images)
        if (frame->Left + frame->Width > width)
            throw GIFException("a frame reaches past the width " + std::to_string(width));
    Header.ScreenWidth = uint16_t(std::clamp(width, 0, 65535));
}

void TGIFImage::SetHeight(int32_t height)
{
    for (const auto& frame : Images)
        if (frame->Top + frame->Height > height)
            throw GIFException("a frame reaches past the height " + std::to_string(height));
    Header.ScreenHeight = uint16_t(std::clamp(height, 0, 65535));
}

// The web palette option is required. If the palette display option is set too, dithering also
// needs PaletteDisplay to be true.
bool TGIFImage::IsDitherActive() const
{
    return (AnimationOptions & aoDitherToWebPalette) != 0 &&
           ((AnimationOptions & aoDitherOnPaletteDisplay) == 0 || PaletteDisplay);
}

// Returns red, green, blue triples from the first source that applies: the web palette, the global
// table, the first frame's table. An image with none of these gives an empty vector.
std::vector<uint8_t> TGIFImage::GetPalette()
{
    if (IsDitherActive())
        return WebPaletteEntries();
    if (Header.ColorMap.Count() > 0)
        return std::vector<uint8_t>(Header.ColorMap.Data(), Header.ColorMap.Data() + Header.ColorMap.Count() * 3);
    if (!Images.empty())
        return std::vector<uint8_t>(Images[0]->ColorMap.Data(), Images[0]->ColorMap.Data() + Images[0]->ColorMap.Count() * 3);
    return {};
}

void TGIFImage::SetAnimationOptions(uint16_t options)
{
    if (options == AnimationOptions)
        return;
    {
        // Painters are stopped before the options change. Stop runs under this lock, so it must
        // not come back to AttachPainter or DetachPainter on the same thread. The lock ends before
        // the caches are reset.
        std::lock_guard<std::mutex> lock(paintersLock_);
        for (TGIFPainter* painter : painters_)
            painter->Stop();
    }
    AnimationOptions = options;
    ResetRenderCaches();
}

// Besides dropping the cached colours, this turns the local table of a lone frame into the global
// one if there is none. The frame looks the same, as ActiveColorMap then finds the same colours in
// the header.
void TGIFImage::ResetRenderCaches()
{
    for (const auto& frame : Images)
        frame->DropFrameColors();
    if (Header.ColorMap.Count() == 0 && Images.size() == 1 && Images[0]->ColorMap.Count() > 0) {
        Header.ColorMap.Assign(Images[0]->ColorMap);
        Images[0]->ColorMap.Clear();
    }
}

void TGIFImage::AttachPainter(TGIFPainter* painter)
{
    std::lock_guard<std::mutex> lock(paintersLock_);
    painters_.push_back(painter);
}

void TGIFImage::DetachPainter(TGIFPainter* painter)
{
    std::lock_guard<std::mutex> lock(paintersLock_);
    painters_.erase(std::remove(painters_.begin(), painters_.end(), painter), painters_.end());
}

// Stops the painters, last attached first, and clears their owner_ so that none keeps pointing at
// this image.
void TGIFImage::StopAllPainters()
{
    std::lock_guard<std::mutex> lock(paintersLock_);
    for (auto it = painters_.rbegin(); it != painters_.rend(); ++it) {
        (*it)->Stop();
        (*it)->owner_ = nullptr;
    }
    painters_.clear();
}

// --- Frame colours -------------------------------------------------------------------------

const TGIFFrameColors& TGIFSubImage::FrameColors()
{
    // Built once and kept until DropFrameColors, so changes to pixels, tables or options must lead
    // there.
    if (colors_)
        return *colors_;
    auto colors = std::make_unique<TGIFFrameColors>();
    // Indices past the end of the table come out as opaque black.
    colors->argb.fill(0xFF000000u);
    // The frame's own table; else the global one; else, as for the image's palette, the first
    // frame's table.
    const TGIFColorMap* table = &ActiveColorMap();
    if (table->Count() == 0 && !image_->Images.empty())
        table = &image_->Images[0]->ColorMap;
    for (int32_t i = 0; i < table->Count(); ++i) {
        const auto e = table->Entry(i);
        // Packed as alpha, red, green, blue: an entry of 1, 2, 3 becomes 0xFF010203.
        colors->argb[size_t(i)] = 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    }
    const std::vector<uint8_t>& pixels = Pixels();
    const bool wantMask = maskNeeded_ && Transparent && GraphicControlExtension;
    maskNeeded_ = false;
    const uint8_t transparentIndex = wantMask ? GraphicControlExtension->TransparentColorIndex : 0;
    // A mask is noted only if some pixel really has the transparent index, so a frame that merely
    // declares one counts as opaque.
    if (wantMask)
        colors->hasMask = std::memchr(pixels.data(), transparentIndex, pixels.size()) != nullptr;
    if (image_->IsDitherActive() && !Empty()) {
        // Frames dithered to the web palette, transparent pixels kept out of the error walk.
        TNetscapeColorLookup lookup;
        TFloydSteinbergDitherer ditherer(&lookup, Width);
        colors->dithered.assign(pixels.size(), 0);
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* in = pixels.data() + size_t(y) * Width;
            uint32_t* out = colors->dithered.data() + size_t(y) * Width;
            for (int32_t n = 0; n < Width; ++n) {
                // The ditherer decides which column comes next; n just counts the pixels of the
                // row, so it must not be used as the position.
                const int32_t x = ditherer.Column();
                const uint8_t v = in[x];
                if (colors->hasMask && v == transparentIndex) {
                    out[x] = colors->argb[v] & 0x00FFFFFFu;
                    // A transparent pixel still has to be passed to the ditherer, or its column
                    // would not move on and the rest of the row would be misplaced.
                    ditherer.Skip();
                    continue;
                }
                const uint32_t c = colors->argb[v];
                const int32_t index = ditherer.MapDithered(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
                const auto web = WebPaletteColor(index);
                out[x] = 0xFF000000u | uint32_t(web[0]) << 16 | uint32_t(web[1]) << 8 | web[2];
            }
            ditherer.NextRow();
        }
    }
    // Takes the alpha off the transparent entry and keeps its colour, as was done for the dithered
    // pixels.
    if (colors->hasMask)
        colors->argb[transparentIndex] &= 0x00FFFFFFu;
    image_->Progress(this, TGIFProgressStage::psEnding, 100);
    // Stored as the last step, so an exception on the way leaves no half-built colours behind.
    colors_ = std::move(colors);
    return *colors_;
}
