/*
 * Converts annotation marks to and from a byte block of little-endian 32-bit values: an 8-byte
 * head, then a run of typed entries. TAnnotReader walks the entries, gathers one attributes record
 * and the named blocks after it, and turns them into a TIEImagingObject when the next record or
 * the end arrives. WriteMark puts out the same order through TAnnotWriter, attributes first.
 * Blocks that no field holds stay in KeptBlocks, so they survive loading and saving.
 */
#include "imaging/TIEImagingAnnot.h"

#include "imaging/IEPackedDIB.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEView.h"
#include "platform/core/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

using byteorder::Le32;
using byteorder::PutLe32;

// Entry types of the block.
constexpr uint32_t kDefaultBlock = 2;
// A fixed-size attributes record, which opens a new mark.
constexpr uint32_t kMarkAttributes = 5;
// A named block, belonging to the attributes record before it.
constexpr uint32_t kMarkBlock = 6;

// Byte offset of the font height inside the attributes record.
constexpr size_t kFontHeightOffset = 48;
constexpr size_t kRotationRecordSize = 56;

bool IsLine(int32_t type) { return type == 3 || type == 4; }
bool IsText(int32_t type) { return type >= 7 && type <= 10; }

// round(72000 / dpi): the creation scale a text record stores for a screen of dpi.
int32_t CreationScale(int32_t dpi) { return static_cast<int32_t>(std::lround(72000.0 / std::max(dpi, 1))); }

// ---- Reading ----

class TAnnotReader {
public:
    // Keeps the pointer without copying, so the data must outlive Run.
    TAnnotReader(const uint8_t* data, size_t length, TIEImagingAnnot& annot) : d_(data), n_(length), annot_(annot) {}

    void Run()
    {
        // In the loop below pos never passes n_, so the unsigned n_ - pos cannot wrap. Each length
        // is compared with what remains before pos moves.
        if (n_ < 8)
            return;
        flag_ = Le32(d_ + 4);
        size_t pos = 8;
        while (pos < n_) {
            if (n_ - pos < 8)
                break;
            const uint32_t type = Le32(d_ + pos);
            const uint32_t size = Le32(d_ + pos + 4);
            pos += 8;
            bool ok = true;
            if (type == kDefaultBlock) {
                TIEAnnotBlock ignored;
                ok = ReadNamedBlock(pos, ignored);  // the defaults apply to every mark: nothing to keep
            } else if (type == kMarkAttributes) {
                // The previous mark is complete only now. Before the first record, record_ is
                // still all zero, its type is 0 and nothing is added.
                FinishMark();
                if (n_ - pos < TIEImagingObject::kAttributesSize)
                    break;
                std::memcpy(record_.data(), d_ + pos, record_.size());
                pos += record_.size();
            } else if (type == kMarkBlock) {
                TIEAnnotBlock block;
                ok = ReadNamedBlock(pos, block);
                if (ok)
                    blocks_.push_back(std::move(block));
            } else {
                // Not a kind this program knows: passed over by its own size field.
                ok = size <= n_ - pos;
                pos += ok ? size : 0;
            }
            // A cut-off entry ends the walk, but the mark gathered so far is still added by the
            // FinishMark below.
            if (!ok)
                break;
        }
        FinishMark();
    }

private:
    // Name, data size (and 4 more bytes when the flag is 0) and the data; false, reading nothing,
    // when the block would reach past the end.
    bool ReadNamedBlock(size_t& pos, TIEAnnotBlock& block)
    {
        // The head is 8 bytes of name and 4 of data size, plus 4 more bytes that are skipped when
        // the flag is 0.
        const size_t head = flag_ == 0 ? 16 : 12;
        if (n_ - pos < head)
            return false;
        const auto* name = reinterpret_cast<const char*>(d_ + pos);
        // A name of exactly 8 characters, such as OiAnoDat, has no zero byte, so the length is
        // bounded.
        block.Name.assign(name, strnlen(name, 8));
        const uint32_t size = Le32(d_ + pos + 8);
        if (size > n_ - pos - head)
            return false;
        pos += head;
        block.Data.assign(d_ + pos, d_ + pos + size);
        pos += size;
        return true;
    }

    // Adds the gathered mark if its type is at least 1, then resets for the next one. Blocks found
    // before a valid record are dropped with it.
    void FinishMark()
    {
        const auto type = static_cast<int32_t>(Le32(record_.data()));
        if (type >= 1) {
            TIEImagingObject* o = annot_.Add();
            // The attributes must be in place before the blocks are taken, because a text block
            // rescales the font height stored in them.
            o->Attributes = record_;
            for (TIEAnnotBlock& b : blocks_)
                TakeBlock(*o, type, b);
        }
        record_.fill(0);
        blocks_.clear();
    }

    // Turns one block of the mark into its field; what no field holds is kept as read, and points
    // or text that contradict their own sizes are left out.
    void TakeBlock(TIEImagingObject& o, int32_t type, TIEAnnotBlock& b)
    {
        const std::vector<uint8_t>& v = b.Data;
        if (b.Name == "OiGroup" || b.Name == "OiIndex")
            return;  // written anew for every mark
        if (b.Name == "OiDIB" && type == 1) {
            auto image = std::make_unique<TIEBitmap>();
            // When decoding gives no picture, control falls through to KeptBlocks, and WriteMark
            // later writes the raw bytes back.
            if (IEDIBToIEBitmap(v.data(), v.size(), image.get()) > 0) {
                o.Image = std::move(image);
                return;
            }
            // A picture of a kind not decoded here still travels with its mark.
        }
        // Layout: two 32-bit counts, of which the second is used, then 8 bytes for each point. A
        // block of 32 bytes can hold at most (32 - 8) / 8 = 3 points. For other mark types
        // OiAnoDat is kept raw.
        if (b.Name == "OiAnoDat" && IsLine(type)) {
            if (v.size() < 8)
                return;
            const auto count = static_cast<int32_t>(Le32(v.data() + 4));
            if (count < 0 || uint64_t(count) > (v.size() - 8) / 8)
                return;
            o.Points.resize(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* p = v.data() + 8 + 8 * size_t(i);
                o.Points[size_t(i)] = {static_cast<int32_t>(Le32(p)), static_cast<int32_t>(Le32(p + 4))};
            }
            return;
        }
        if (b.Name == "OiAnText" && IsText(type)) {
            if (v.size() < 16)
                return;
            // Layout: orientation at 0, creation scale at 8, text length at 12, text from 16. The
            // bytes at 4 are not read.
            const uint32_t textLength = Le32(v.data() + 12);
            if (textLength > v.size() - 16)
                return;
            const auto* text = reinterpret_cast<const char*>(v.data() + 16);
            // The text ends at its first zero byte or at the stated length, whichever comes first.
            o.Text = std::string(text, strnlen(text, textLength));
            o.TextOrientation = static_cast<int32_t>(Le32(v.data()));
            const auto creationScale = static_cast<int32_t>(Le32(v.data() + 8));
            // A zero scale would divide by zero, so the stored height is then left alone. A scale
            // of 750 on a 96-dpi screen gives 72000 / 750 / 96 = 1, and the height is unchanged.
            if (creationScale != 0)
                o.SetFontHeight(static_cast<int32_t>(
                    std::lround(72000.0 / creationScale * o.FontHeight() / std::max(IEScreenLogPixelsY, 1))));
            return;
        }
        o.KeptBlocks.push_back(std::move(b));
    }

    const uint8_t* d_;
    size_t n_;
    TIEImagingAnnot& annot_;
    uint32_t flag_ = 1;
    std::array<uint8_t, TIEImagingObject::kAttributesSize> record_{};
    std::vector<TIEAnnotBlock> blocks_;
};

// ---- Writing ----

class TAnnotWriter {
public:
    void Entry(uint32_t type, const void* data, size_t size)
    {
        Put(type);
        Put(static_cast<uint32_t>(size));
        Bytes(data, size);
    }

    // The entry's size field is always 12, covering the name and the data size but not the data.
    // This is the 12-byte head ReadNamedBlock expects when the flag is not 0.
    void Named(uint32_t type, std::string_view name, const void* data, size_t size)
    {
        Put(type);
        Put(12);
        // Zero-filled first, so a shorter name is padded to its 8 bytes.
        char n[8] = {};
        std::memcpy(n, name.data(), std::min<size_t>(name.size(), 8));
        Bytes(n, 8);
        Put(static_cast<uint32_t>(size));
        Bytes(data, size);
    }

    // A text with its zero byte, the size counting it.
    void NamedText(uint32_t type, std::string_view name, const std::string& text)
    {
        Named(type, name, text.c_str(), text.size() + 1);
    }

    void Put(uint32_t v)
    {
        uint8_t b[4];
        PutLe32(b, v);
        Bytes(b, 4);
    }

    void Bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + size);
    }

    std::vector<uint8_t> out;
};

// Stands in for an image mark that has no OiAnoDat of its own. Six values fill the first 24 of the
// 56 bytes and the rest stay zero.
std::vector<uint8_t> DefaultRotationRecord()
{
    std::vector<uint8_t> r(kRotationRecordSize, 0);
    const uint32_t values[6] = {1,
                                1000,
                                static_cast<uint32_t>(IEScreenLogPixelsX),
                                static_cast<uint32_t>(IEScreenLogPixelsY),
                                static_cast<uint32_t>(IEScreenLogPixelsX),
                                static_cast<uint32_t>(IEScreenLogPixelsY)};
    for (int i = 0; i < 6; ++i)
        PutLe32(r.data() + 4 * i, values[i]);
    return r;
}

void WriteMark(TAnnotWriter& w, const TIEImagingObject& o, int32_t index)
{
    // Must come first: the reader attaches blocks to the attributes record before them.
    w.Entry(kMarkAttributes, o.Attributes.data(), o.Attributes.size());
    const int32_t type = o.MarkType();
    // Points at the first kept OiAnoDat of an image mark, which is written early and then left out
    // of the loop over KeptBlocks.
    const TIEAnnotBlock* rotation = nullptr;
    if (type == 1) {
        for (const TIEAnnotBlock& b : o.KeptBlocks)
            if (b.Name == "OiAnoDat" && rotation == nullptr)
                rotation = &b;
        const std::vector<uint8_t> record = rotation != nullptr ? rotation->Data : DefaultRotationRecord();
        w.Named(kMarkBlock, "OiAnoDat", record.data(), record.size());
        if (o.Image) {
            const std::vector<uint8_t> dib = IEBitmapToDIB(o.Image.get());
            w.Named(kMarkBlock, "OiDIB", dib.data(), dib.size());
        }
    } else if (IsLine(type)) {
        TAnnotWriter points;
        // The count goes out twice; TakeBlock reads the second.
        points.Put(static_cast<uint32_t>(o.PointCount()));
        points.Put(static_cast<uint32_t>(o.PointCount()));
        for (const TIEAnnotPoint& p : o.Points) {
            points.Put(static_cast<uint32_t>(p.x));
            points.Put(static_cast<uint32_t>(p.y));
        }
        w.Named(kMarkBlock, "OiAnoDat", points.out.data(), points.out.size());
    } else if (IsText(type)) {
        // A mark without text is written as an empty one, so after loading it holds an empty
        // string rather than none.
        const std::string text = o.Text.value_or(std::string());
        TAnnotWriter record;
        record.Put(static_cast<uint32_t>(o.TextOrientation));
        record.Put(1000);
        record.Put(static_cast<uint32_t>(CreationScale(IEScreenLogPixelsY)));
        // The length leaves out the zero byte that follows the text: "abc" gives 3, then 4 bytes.
        record.Put(static_cast<uint32_t>(text.size()));
        record.Bytes(text.c_str(), text.size() + 1);
        w.Named(kMarkBlock, "OiAnText", record.out.data(), record.out.size());
    }
    // Comparing addresses skips just the block already written; another one of the same name still
    // goes out.
    for (const TIEAnnotBlock& b : o.KeptBlocks)
        if (&b != rotation)
            w.Named(kMarkBlock, b.Name, b.Data.data(), b.Data.size());
    // The reader drops both of these blocks, so they do not pile up over repeated loads and saves.
    // The index is the mark's position, counted from 0.
    w.NamedText(kMarkBlock, "OiGroup", "0");
    w.NamedText(kMarkBlock, "OiIndex", std::to_string(index));
}

}  // namespace

// ---- Objects ----

TIEImagingObject::TIEImagingObject() = default;
TIEImagingObject::~TIEImagingObject() = default;

// The type is the first four bytes of Attributes and has no field of its own, so a change reaches
// the saved record directly.
int32_t TIEImagingObject::MarkType() const { return static_cast<int32_t>(Le32(Attributes.data())); }

void TIEImagingObject::SetMarkType(int32_t type) { PutLe32(Attributes.data(), static_cast<uint32_t>(type)); }

int32_t TIEImagingObject::FontHeight() const
{
    return static_cast<int32_t>(Le32(Attributes.data() + kFontHeightOffset));
}

void TIEImagingObject::SetFontHeight(int32_t height)
{
    PutLe32(Attributes.data() + kFontHeightOffset, static_cast<uint32_t>(height));
}

// A deep copy: the picture is duplicated, so neither object depends on the other afterwards.
void TIEImagingObject::Assign(const TIEImagingObject& other)
{
    if (&other == this)
        return;
    Attributes = other.Attributes;
    Points = other.Points;
    Text = other.Text;
    TextOrientation = other.TextOrientation;
    KeptBlocks = other.KeptBlocks;
    // Dropped first, so that a source without a picture leaves none behind here.
    Image.reset();
    if (other.Image) {
        Image = std::make_unique<TIEBitmap>();
        Image->Assign(other.Image.get());
    }
}

TIEImagingAnnot::TIEImagingAnnot() = default;
TIEImagingAnnot::~TIEImagingAnnot() = default;

void TIEImagingAnnot::Clear() { fObjects.clear(); }

void TIEImagingAnnot::Assign(const TIEImagingAnnot* other)
{
    // Clear would otherwise destroy the marks about to be copied.
    if (other == this)
        return;
    Clear();
    if (other == nullptr)
        return;
    for (const auto& o : other->fObjects)
        Add()->Assign(*o);
}

// The list owns the new object. Each one has its own allocation, so the returned pointer stays
// good while the list grows, until Clear.
TIEImagingObject* TIEImagingAnnot::Add()
{
    fObjects.push_back(std::make_unique<TIEImagingObject>());
    return fObjects.back().get();
}

// ---- Block ----

void IEAnnotLoadFromBuffer(TIEImagingAnnot* annot, const void* data, int64_t length)
{
    if (annot == nullptr || data == nullptr || length <= 0)
        return;
    // Marks are added to those already in annot; a caller who wants only the loaded ones calls
    // Clear first.
    TAnnotReader(static_cast<const uint8_t*>(data), static_cast<size_t>(length), *annot).Run();
}

std::vector<uint8_t> IEAnnotSaveToBuffer(const TIEImagingAnnot* annot)
{
    // With no marks the result is empty, without even the 8-byte head.
    if (annot == nullptr || annot->Count() == 0)
        return {};
    TAnnotWriter w;
    w.Put(0);
    // This is the flag the reader takes from offset 4; 1 matches the 12-byte heads that Named
    // writes.
    w.Put(1);
    w.NamedText(kDefaultBlock, "OiGroup", "0");
    w.NamedText(kDefaultBlock, "OiIndex", "1");
    for (int32_t i = 0; i < annot->Count(); ++i)
        WriteMark(w, *annot->Objects(i), i);
    return w.out;
}
