/*
 * Turns vector objects into bytes and back, in two containers that share one record layout. A
 * layer stream has a header, a table of PNG pictures and the records as one zlib stream; a
 * clipboard block has a count and plain records, with a picture's PNG right after its record.
 * Writing appends little-endian fields to a vector through TWriter. Reading runs a bounds-checked
 * TReader over the bytes, lets the version character decide which fields are present, clamps the
 * values and adds the objects to a scratch store. The field order in the writer and the reader has
 * to stay the same, since records carry no field names or lengths.
 */
#include "drawing/LayerStream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"

namespace {

// ---- Limits of what a stream may hold ----
// What one record may cost: names, tags and paths are short, texts are what a person types,
// strokes what a hand draws.
constexpr int32_t kMaxNesting = 4;            // group records inside group records
// Compared with the count that precedes the string, so a wide name at the limit takes twice as
// many bytes as an ANSI one.
constexpr int32_t kMaxNameLength = 1 << 16;   // a name, tag or path, ANSI bytes or UTF-16 units
constexpr int32_t kMaxTextLength = 1 << 20;   // the text of a text, memo or labelled line
constexpr int32_t kMaxPoints = 1 << 20;       // the points of a polyline
constexpr int32_t kMaxTextPath = 1 << 16;     // the points of a text's path
constexpr int32_t kMaxMemoFormats = 1 << 16;  // the character formats of a memo
// 64 MiB, the upper end of the output cap that IEReadLayerStream hands to IEInflateBounded.
constexpr size_t kMaxInflated = size_t(64) << 20;  // the records of one stream together
// 4194304. Sums and differences of two clamped coordinates fit in 32 bits; a product of two can
// reach 2^44 and needs 64-bit or floating arithmetic.
constexpr int32_t kMaxCoordinate = 1 << 22;  // far beyond any picture, short of overflow
// Limits the height and also the width of a font record, in both signs.
constexpr int32_t kMaxFontHeight = 4096;
constexpr int32_t kMaxFormatFontHeight = 1000;
constexpr int32_t kMaxPenWidth = 4096;
// No record of any version is shorter: rectangle, kind, five empty strings and the fields of
// rows 6, 7, 10 and 13.
constexpr size_t kMinRecordBytes = 16 + 1 + 20 + 22 + 19 + 43 + 10;
// Tells a PNG from other data in EmbeddedImageLength, and in a clipboard block tells a picture
// from the next record.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// ---- Writing ----

class TWriter {
public:
    // Keeps a reference and appends to what the vector already holds, so the vector has to outlive
    // the writer.
    explicit TWriter(std::vector<uint8_t>& out) : out_(out) {}
    void Bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void U8(uint8_t v) { out_.push_back(v); }
    // Low byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01. The
    // cast to unsigned makes the shifts of a negative value well defined.
    void I32(int32_t v)
    {
        const uint32_t u = uint32_t(v);
        const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
        Bytes(b, 4);
    }
    // Stores the bit pattern of the double, low byte first, so the value comes back exactly; 1.0
    // ends in the bytes F0 3F.
    void F64(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            U8(uint8_t(u >> (8 * i)));
    }
    // The length in bytes, then the characters without a terminator; an empty string is four zero
    // bytes.
    void Ansi(const std::string& s)
    {
        I32(int32_t(s.size()));
        Bytes(s.data(), s.size());
    }
    // The prefix counts UTF-16 units, not bytes: "ab" is the count 2 and then 61 00 62 00.
    void Wide(const std::u16string& s)
    {
        I32(int32_t(s.size()));
        for (char16_t c : s) {
            U8(uint8_t(c));
            U8(uint8_t(c >> 8));
        }
    }
    // One presence byte, then the record if there is a font. An absent font therefore costs one
    // byte and stays distinct from a font full of zeros.
    void Font(const std::optional<TLogFontA>& f)
    {
        U8(f ? 1 : 0);
        if (f)
            FontRecord(*f);
    }
    // A fixed 60 bytes: five 32-bit numbers, eight single bytes and the whole 32-byte face name,
    // including what follows its terminator.
    void FontRecord(const TLogFontA& f)
    {
        I32(f.lfHeight);
        I32(f.lfWidth);
        I32(f.lfEscapement);
        I32(f.lfOrientation);
        I32(f.lfWeight);
        const uint8_t b[8] = {f.lfItalic,       f.lfUnderline,     f.lfStrikeOut, f.lfCharSet,
                              f.lfOutPrecision, f.lfClipPrecision, f.lfQuality,   f.lfPitchAndFamily};
        Bytes(b, 8);
        Bytes(f.lfFaceName, 32);
    }

private:
    std::vector<uint8_t>& out_;
};

// ReadTail takes these fields in the same order. A change in one has to be made in the other, or
// the fields after the tail are read from the wrong place.
void WriteTail(TWriter& w, const TIEVObject& o)
{
    w.I32(o.TailX);
    w.I32(o.TailY);
    w.I32(o.TailSide);
    w.F64(o.TailBaseFrom);
    w.F64(o.TailBaseTo);
    w.F64(o.TailGripPercent);
    w.U8(o.TailFlag);
    w.U8(o.HasSecondTail);
    w.I32(o.Tail2X);
    w.I32(o.Tail2Y);
    w.I32(o.Tail2Side);
    w.F64(o.Tail2BaseFrom);
    w.F64(o.Tail2BaseTo);
    w.U8(o.Tail2Flag);
}

// Writes a picture as PNG; a large one first gives the memory stream room to grow once.
void WritePng(TStream& stream, TIEBitmap& picture)
{
    // The reserve is the size of an uncompressed 24-bit picture with rows padded to 4 bytes. For
    // 2000 x 1000 pixels, which is above the threshold, a row is 6000 bytes and 6000000 bytes are
    // added to the present size. Streams of another type and smaller pictures grow as they are
    // written.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream);
        memory && int64_t(picture.Width()) * picture.Height() > 1500000) {
        const int64_t rowLen = ((int64_t(picture.Width()) * 24 + 31) / 32) * 4;
        memory->SetCapacity(memory->Size() + rowLen * picture.Height());
    }
    TVaruzIrIO io(&picture);
    io.SaveToStreamPNG(stream);
    // A failed save is reported through this flag, so it is turned into an exception here;
    // otherwise the caller would go on behind a cut-off picture.
    if (io.Aborting)
        throw EWriteError("a picture of the drawing could not be written");
}

// Level 6 into a zlib stream (libdeflate writes the same format, several times faster).
void Deflate(const std::vector<uint8_t>& in, TStream& out)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    if (!c)
        throw EWriteError("the drawing could not be compressed");
    // The bound is the largest result the compressor can give for this input size, so the output
    // fits in one call.
    std::vector<uint8_t> buffer(libdeflate_zlib_compress_bound(c, in.size()));
    const size_t produced = libdeflate_zlib_compress(c, in.data(), in.size(), buffer.data(), buffer.size());
    // Freed before the result is tested, so that the throw below does not leak it.
    libdeflate_free_compressor(c);
    if (produced == 0)
        throw EWriteError("the drawing could not be compressed");
    out.WriteBuffer(buffer.data(), int64_t(produced));
}

// ---- Reading ----

class TReader {
public:
    // A view over bytes owned elsewhere. Copying a reader copies its position, which
    // IEReadLayerStream uses to remember where each picture begins.
    TReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    size_t Remaining() const { return size_t(end_ - p_); }
    const uint8_t* Here() const { return p_; }
    // Moves by n or not at all. The size is compared with the bytes left rather than added to the
    // pointer, so a huge n cannot run past the end.
    bool Skip(size_t n)
    {
        if (n > Remaining())
            return false;
        p_ += n;
        return true;
    }
    bool Bytes(void* out, size_t n)
    {
        if (n > Remaining())
            return false;
        std::memcpy(out, p_, n);
        p_ += n;
        return true;
    }
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    // The reverse of TWriter::I32; built from single bytes, so neither alignment nor the machine's
    // byte order matters.
    bool I32(int32_t& v)
    {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        return true;
    }
    bool F64(double& v)
    {
        uint8_t b[8];
        if (!Bytes(b, 8))
            return false;
        uint64_t u = 0;
        // Starts at the last byte, the highest one, so that each shift makes room for the next
        // lower byte.
        for (int i = 7; i >= 0; --i)
            u = u << 8 | b[i];
        std::memcpy(&v, &u, 8);
        return true;
    }
    // A count of items of at least itemBytes each that the bytes left can hold.
    bool Count(int32_t& n, size_t itemBytes)
    {
        // The sign is tested before the cast, and the division avoids a product that could
        // overflow. With 100 bytes left and items of 16, counts up to 6 pass. Callers rely on this
        // before they resize a vector, so a false count cannot ask for more memory than the data
        // justifies.
        return I32(n) && n >= 0 && size_t(n) <= Remaining() / std::max<size_t>(itemBytes, 1);
    }
    bool Ansi(std::string& s)
    {
        int32_t n;
        // Count has already proved that n bytes are there, so the copy below needs no check of its
        // own.
        if (!Count(n, 1) || n > kMaxNameLength)
            return false;
        s.assign(reinterpret_cast<const char*>(p_), size_t(n));
        p_ += n;
        return true;
    }
    // The count is in UTF-16 units and is tested against two bytes each. Callers reading a body of
    // text pass the larger kMaxTextLength.
    bool Wide(std::u16string& s, int32_t maxLength = kMaxNameLength)
    {
        int32_t n;
        if (!Count(n, 2) || n > maxLength)
            return false;
        s.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i)
            s[size_t(i)] = char16_t(p_[2 * i] | p_[2 * i + 1] << 8);
        p_ += 2 * size_t(n);
        return true;
    }
    bool FontRecord(TLogFontA& f)
    {
        uint8_t b[8];
        if (!(I32(f.lfHeight) && I32(f.lfWidth) && I32(f.lfEscapement) && I32(f.lfOrientation) && I32(f.lfWeight) &&
              Bytes(b, 8) && Bytes(f.lfFaceName, 32)))
            return false;
        f.lfItalic = b[0];
        f.lfUnderline = b[1];
        f.lfStrikeOut = b[2];
        f.lfCharSet = b[3];
        f.lfOutPrecision = b[4];
        f.lfClipPrecision = b[5];
        f.lfQuality = b[6];
        f.lfPitchAndFamily = b[7];
        // The face name comes from the stream and may fill all 32 bytes; the last one is forced to
        // zero so that it can be used as a C string.
        f.lfFaceName[31] = 0;
        f.lfHeight = std::clamp(f.lfHeight, -kMaxFontHeight, kMaxFontHeight);
        f.lfWidth = std::clamp(f.lfWidth, -kMaxFontHeight, kMaxFontHeight);
        return true;
    }
    bool Font(std::optional<TLogFontA>& f)
    {
        uint8_t flag;
        if (!U8(flag))
            return false;
        // Any flag other than 1 means no font, and no further bytes are consumed for it.
        if (flag != 1) {
            f.reset();
            return true;
        }
        TLogFontA r;
        if (!FontRecord(r))
            return false;
        f = r;
        return true;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// The && chain evaluates from left to right and stops at the first field that is cut off, so the
// order of the terms is the order in the stream.
bool ReadTail(TReader& r, TIEVObject& o)
{
    return r.I32(o.TailX) && r.I32(o.TailY) && r.I32(o.TailSide) && r.F64(o.TailBaseFrom) && r.F64(o.TailBaseTo) &&
           r.F64(o.TailGripPercent) && r.U8(o.TailFlag) && r.U8(o.HasSecondTail) && r.I32(o.Tail2X) &&
           r.I32(o.Tail2Y) && r.I32(o.Tail2Side) && r.F64(o.Tail2BaseFrom) && r.F64(o.Tail2BaseTo) && r.U8(o.Tail2Flag);
}

int32_t ClampCoord(int32_t v)
{
    return std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
}

// NaN and infinities become the fallback, finite values are clamped to both signs of the limit:
// with fallback 70 and limit 1000, NaN gives 70 and 2000 gives 1000. The finite test has to come
// first because std::clamp would return a NaN unchanged.
double Finite(double v, double fallback, double limit)
{
    return std::isfinite(v) ? std::clamp(v, -limit, limit) : fallback;
}

// What a record may hold once read: every value the drawing and the geometry compute with kept
// in a range where their arithmetic stays exact.
void Sanitize(TIEVObject& o)
{
    // Each coordinate is limited on its own; the corners are not sorted, so X1 may still be
    // greater than X2.
    for (int32_t* c : {&o.X1, &o.Y1, &o.X2, &o.Y2, &o.TailX, &o.TailY, &o.Tail2X, &o.Tail2Y, &o.Ctrl1X, &o.Ctrl1Y,
                       &o.Ctrl2X, &o.Ctrl2Y, &o.PointsBox.Left, &o.PointsBox.Top, &o.PointsBox.Right,
                       &o.PointsBox.Bottom, &o.PolyBox.Left, &o.PolyBox.Top, &o.PolyBox.Right, &o.PolyBox.Bottom})
        *c = ClampCoord(*c);
    for (TIEVPoint& p : o.Points)
        p = {ClampCoord(p.X), ClampCoord(p.Y)};
    for (TIEVPoint& p : o.AnglePoints)
        p = {ClampCoord(p.X), ClampCoord(p.Y)};
    for (TIEVPointF& p : o.TextPath)
        p = {Finite(p.X, 0, 1e6), Finite(p.Y, 0, 1e6)};
    o.Alpha = std::clamp(o.Alpha, 0, 255);
    o.PenWidth = std::clamp(o.PenWidth, 0, kMaxPenWidth);
    o.OutlineWidth = std::clamp(o.OutlineWidth, 0, kMaxPenWidth);
    o.ArrowSize = std::clamp(o.ArrowSize, -1000, 1000);
    // A radius that is not a number becomes 3.0, the value that records without shadow fields get;
    // a negative one becomes 0 below.
    o.SoftShadow.Radius = Finite(o.SoftShadow.Radius, 3.0, 1000);
    if (o.SoftShadow.Radius < 0)
        o.SoftShadow.Radius = 0;
    o.SoftShadow.OffsetX = std::clamp(o.SoftShadow.OffsetX, -kMaxPenWidth, kMaxPenWidth);
    o.SoftShadow.OffsetY = std::clamp(o.SoftShadow.OffsetY, -kMaxPenWidth, kMaxPenWidth);
    o.SoftShadow.Intensity = std::clamp(o.SoftShadow.Intensity, -1000, 1000);
    o.StartAngle = Finite(o.StartAngle, 0, 1e6);
    o.EndAngle = Finite(o.EndAngle, 0, 1e6);
    o.TailBaseFrom = Finite(o.TailBaseFrom, 70, 1000);
    o.TailBaseTo = Finite(o.TailBaseTo, 80, 1000);
    o.Tail2BaseFrom = Finite(o.Tail2BaseFrom, 20, 1000);
    o.Tail2BaseTo = Finite(o.Tail2BaseTo, 30, 1000);
    o.TailGripPercent = Finite(o.TailGripPercent, 92, 1000);
    // A format is kept as raw bytes. The number at offset 260 is copied out and back with memcpy
    // because the array promises no alignment for an int32_t.
    for (TIEMemoCharFormat& f : o.MemoFormats) {
        int32_t h;
        std::memcpy(&h, f.data() + 260, 4);
        h = std::clamp(h, -kMaxFormatFontHeight, kMaxFormatFontHeight);
        std::memcpy(f.data() + 260, &h, 4);
        // The byte at 276 is reduced to 0 or 1, and one at 277 above 3 falls back to 0 rather than
        // to the nearest allowed value.
        f[276] = std::min<uint8_t>(f[276], 1);
        if (f[277] > 3)
            f[277] = 0;
    }
    // Every character names a format the memo has; without formats there is nothing to name.
    const int32_t formats = int32_t(o.MemoFormats.size());
    // Clearing also ends the work of the loop below, whose replacement index 0 is valid only when
    // at least one format exists.
    if (formats == 0)
        o.MemoCharAttr.clear();
    for (int32_t& a : o.MemoCharAttr)
        if (a < 0 || a >= formats)
            a = 0;
}

// The state of one read, passed by reference through nested groups so that all levels draw on the
// same Room and report through the same TooMany.
struct TParse {
    // Compared as a character. The codes run without a gap from '1' through '9', then ':', ';',
    // '<', '=', '>', '?', '@', 'A' and 'B', so v >= '=' means that version or a later one.
    char Version;
    // True for a clipboard block, where a PNG may follow a picture's record; false for a layer
    // stream, where the record names a slot of the picture table.
    bool PicturesFollow;
    TIEVObjectStore& Scratch;
    // Where picture data of the clipboard block is read from (the same bytes as the records).
    TReader* Reader;
    // How many more objects the records may create; TooMany once they would create more.
    int32_t Room;
    // Lets the entry points tell a drawing that is too big from damaged data, since ReadRecord
    // answers false for both.
    bool TooMany = false;

    // Called once for each object just before it is added. With Room 2 the third call fails and
    // sets TooMany.
    bool TakeRoom()
    {
        if (Room <= 0) {
            TooMany = true;
            return false;
        }
        --Room;
        return true;
    }
};

// Declared ahead because AddRecordObject needs it for the pictures of a clipboard block.
bool ReadPictureAt(TReader& r, char version, std::unique_ptr<TIEBitmap>& picture);

// Declared ahead because ReadGroupRecord and ReadRecord call each other.
bool ReadRecord(TReader& r, TParse& parse, int32_t depth);

// The fields every record has, up to its kind's own.
bool ReadRecordHead(TReader& r, char v, TIEVObject& o)
{
    // The stored handle is read to keep the position right and then dropped; the store hands out a
    // handle of its own when the object is added.
    int32_t handle;
    uint8_t kind;
    if (v >= '<' && !r.I32(handle))
        return false;
    if (!(r.I32(o.X1) && r.I32(o.Y1) && r.I32(o.X2) && r.I32(o.Y2) && r.U8(kind)))
        return false;
    // Tested before the cast, so that no value outside the enumeration reaches the comparisons
    // that choose the fields.
    if (kind >= kVectorKindCount)
        return false;
    o.Kind = TIEVObjectKind(kind);
    if (v >= '=') {
        if (!(r.U8(o.SoftShadow.Enabled) && r.F64(o.SoftShadow.Radius) && r.I32(o.SoftShadow.OffsetX) &&
              r.I32(o.SoftShadow.OffsetY) && r.I32(o.SoftShadow.Intensity)))
            return false;
    } else {
        // Records before '=' carry no shadow fields and get these fixed values.
        o.SoftShadow = {0, 3.0, 2, 2, 100};
    }
    if (!(r.Ansi(o.StyleName) && r.Wide(o.WideName) && r.Wide(o.WideTag) && r.Ansi(o.AnsiTag) && r.Wide(o.WideTag2)))
        return false;
    if (!(r.I32(o.UserTag) && r.I32(o.Identity) && r.I32(o.ShapeValue6) && r.U8(o.HasTail) && r.I32(o.ScaleMode) &&
          r.I32(o.HighlightShape) && r.U8(o.TextEditable)))
        return false;
    if (!(r.I32(o.PenColor) && r.U8(o.PenStyle) && r.I32(o.PenWidth) && r.I32(o.DashStyle) && r.I32(o.BrushColor) &&
          r.U8(o.BrushStyle) && r.U8(o.Style)))
        return false;
    // When the version lacks a field, the object keeps the value it was constructed with; the same
    // holds for the other version tests that have no else branch.
    if (v >= '=' && !r.I32(o.Alpha))
        return false;
    if (v >= '@' && !r.U8(o.AltMode))
        return false;
    return r.U8(o.SolidArrows) && r.U8(o.LineFlag2) && r.U8(o.PolyCornerGripsOnly) && r.U8(o.CurvedPolyline) &&
        r.I32(o.LineShape) && r.U8(o.LineFlag4) && r.U8(o.CurveMode) && r.I32(o.OutlineWidth) &&
        r.I32(o.OutlineColor) && r.U8(o.OutlineFlag) && r.I32(o.ArrowSize) && r.I32(o.ShapeValue1) &&
        r.I32(o.ShapeValue2) && r.I32(o.ShapeValue3) && r.I32(o.ShapeValue4) && r.I32(o.ShapeValue5);
}

// A group only holds other records: its members, then the group's own line fields.
bool ReadGroupRecord(TReader& r, TParse& parse, int32_t depth, TIEVObject& o)
{
    int32_t g;
    // Top-level records have depth 0, so groups are accepted at depths 0 to 3 and one at depth 4
    // is refused. This bounds the recursion whatever the data says.
    if (depth >= kMaxNesting || !r.Count(g, kMinRecordBytes))
        return false;
    // Refuses a group that announces more members than there is room for before reading them.
    // Members that pass are still counted one by one in AddRecordObject, because a group may hold
    // further groups.
    if (g > parse.Room) {
        parse.TooMany = true;
        return false;
    }
    // Members go into the scratch store as ordinary objects. The group's own fields are read only
    // to reach the next record: o is never added, so the grouping does not survive reading.
    for (int32_t i = 0; i < g; ++i)
        if (!ReadRecord(r, parse, depth + 1))
            return false;
    return r.U8(o.LineStartMode) && r.U8(o.LineEndMode) && r.I32(o.AuxValue1) && r.I32(o.AuxValue2);
}

bool ReadPictureFields(TReader& r, char v, TIEVObject& o)
{
    // The slot is taken as it stands here; AddRecordObject decides later whether it names a
    // picture.
    if (!r.I32(o.PictureSlot))
        return false;
    if (v >= 'B' && !r.U8(o.PictureFrame))
        return false;
    return r.U8(o.PictureFlag1) && r.U8(o.PictureFlag2) && r.U8(o.PictureFlag3) && r.I32(o.PictureValue1) &&
        r.I32(o.PictureValue2) && r.I32(o.PictureValue3) && r.I32(o.PictureColor) && r.U8(o.PictureFrac1) &&
        r.U8(o.PictureFrac2) && r.U8(o.PictureFlag4) && r.U8(o.PictureFlag5) && r.I32(o.PictureValue4);
}

// The text of a text object or a label line, with the path it may follow.
bool ReadTextFields(TReader& r, char v, TIEVObject& o)
{
    if (v >= '4' && !r.U8(o.TextAlign))
        return false;
    if (v >= '9' && !r.U8(o.TextLayout2))
        return false;
    std::u16string text;
    if (!(r.Wide(text, kMaxTextLength) && r.Font(o.FontRecord)))
        return false;
    // A text or label line gets a text even when it is empty, unlike a memo, whose Text stays
    // unset in that case.
    o.Text = std::move(text);
    if (v >= '?') {
        int32_t n;
        // A point is two doubles, 16 bytes.
        if (!r.Count(n, 16) || n > kMaxTextPath)
            return false;
        o.TextPath.resize(size_t(n));
        for (TIEVPointF& p : o.TextPath)
            if (!(r.F64(p.X) && r.F64(p.Y)))
                return false;
        // The parameter exists only behind a path that has points, just as IEWriteObjectRecord
        // writes it. Reading it for an empty path would take four bytes of the next field.
        if (n > 0 && !r.I32(o.TextPathParam))
            return false;
    }
    return true;
}

// A memo's text, the format index of each character and the formats.
bool ReadMemoFields(TReader& r, TIEVObject& o)
{
    std::u16string text;
    int32_t k;
    if (!(r.Wide(text, kMaxTextLength) && r.Font(o.FontRecord)))
        return false;
    if (!text.empty())
        o.Text = std::move(text);
    // The stream has no count for these indexes: there is one for each UTF-16 unit of the text,
    // none without a text. Whether they name an existing format is settled in Sanitize, once the
    // formats are known.
    o.MemoCharAttr.resize(o.Text ? o.Text->size() : 0);
    for (int32_t& a : o.MemoCharAttr)
        if (!r.I32(a))
            return false;
    // 280 is the size of one format in the stream; the test keeps the resize below within the
    // bytes that are left.
    if (!r.Count(k, 280) || k > kMaxMemoFormats)
        return false;
    o.MemoFormats.resize(size_t(k));
    for (TIEMemoCharFormat& f : o.MemoFormats)
        if (!r.Bytes(f.data(), f.size()))
            return false;
    return r.U8(o.MemoFlag) && r.U8(o.TextLayout2) && r.I32(o.MemoValue1) && r.I32(o.BorderColor) &&
        r.U8(o.BorderStyle) && r.U8(o.TextAlign) && r.I32(o.MemoValue2);
}

// A measure line's unit and label; without a font of its own it takes the template's at 12 pixels.
bool ReadMeasureFields(TReader& r, char v, const TIEVObjectStore& scratch, TIEVObject& o)
{
    // Version '5' brought the unit and label, 'A' the font. Older records pass both tests without
    // consuming anything.
    if (v >= '5' && !(r.U8(o.MeasureUnit) && r.U8(o.MeasureLabel)))
        return false;
    if (v >= 'A' && !r.Font(o.FontRecord))
        return false;
    if (!o.FontRecord) {
        TLogFontA f = scratch.Template.FontRecord.value_or(IEMakeLogFont("Arial", 12));
        f.lfHeight = 12;
        // The height and the face are replaced, while weight, style and the remaining fields come
        // from the template. The whole name is zeroed first so that no rest of a longer name stays
        // behind "Arial"; all 32 bytes are written out again when the object is saved.
        std::memset(f.lfFaceName, 0, sizeof f.lfFaceName);
        std::strcpy(f.lfFaceName, "Arial");
        o.FontRecord = f;
    }
    return true;
}

bool ReadPolylineFields(TReader& r, char v, TIEVObject& o)
{
    int32_t n;
    if (!r.Count(n, 8) || n > kMaxPoints)
        return false;
    o.Points.resize(size_t(n));
    for (TIEVPoint& p : o.Points)
        if (!(r.I32(p.X) && r.I32(p.Y)))
            return false;
    if (!(r.I32(o.PointsBox.Left) && r.I32(o.PointsBox.Top) && r.I32(o.PointsBox.Right) && r.I32(o.PointsBox.Bottom)))
        return false;
    // The negated form lets versions before ';' succeed here without reading; from ';' on, all six
    // fields have to be there.
    return !(v >= ';' && !(r.U8(o.Closed) && r.I32(o.PolyValue) && r.I32(o.PolyBox.Left) && r.I32(o.PolyBox.Top) &&
                           r.I32(o.PolyBox.Right) && r.I32(o.PolyBox.Bottom)));
}

// The fields after the head of a record that is not a group, in the order the stream has them.
bool ReadKindFields(TReader& r, const TParse& parse, TIEVObject& o)
{
    // The blocks follow the order in IEWriteObjectRecord. A label line is read in two places: its
    // colour and flags come before the line modes, its text after them. A memo likewise passes
    // through its own fields and then the tail it shares with the ellipse.
    const char v = parse.Version;
    if (o.Kind == vokLabelLine && !(r.I32(o.LabelBackColor) && r.U8(o.LabelFlag1) && r.U8(o.LabelFlag2)))
        return false;
    if (!(r.U8(o.LineStartMode) && r.U8(o.LineEndMode) && r.I32(o.AuxValue1) && r.I32(o.AuxValue2)))
        return false;
    if (o.Kind == vokArc && !(r.F64(o.StartAngle) && r.F64(o.EndAngle)))
        return false;
    if (o.Kind == vokPicture && !ReadPictureFields(r, v, o))
        return false;
    if ((o.Kind == vokText || o.Kind == vokLabelLine) && !ReadTextFields(r, v, o))
        return false;
    if (o.Kind == vokMemo && !ReadMemoFields(r, o))
        return false;
    if ((o.Kind == vokMemo || o.Kind == vokEllipse) && !ReadTail(r, o))
        return false;
    if (o.Kind == vokMeasureLine && !ReadMeasureFields(r, v, parse.Scratch, o))
        return false;
    if (o.Kind == vokPolyline && v >= '8' && !ReadPolylineFields(r, v, o))
        return false;
    // The number of points is fixed by the array, so no count is stored.
    if (o.Kind == vokAngleMeasure && v >= ':')
        for (TIEVPoint& p : o.AnglePoints)
            if (!(r.I32(p.X) && r.I32(p.Y)))
                return false;
    return !(o.Kind == vokLine && !(r.I32(o.Ctrl1X) && r.I32(o.Ctrl1Y) && r.U8(o.HasCtrl1) && r.I32(o.Ctrl2X) &&
                                    r.I32(o.Ctrl2Y) && r.U8(o.HasCtrl2)));
}

// Adds a read object to the scratch store, with the picture that follows it in a clipboard block.
bool AddRecordObject(TParse& parse, TIEVObject& o)
{
    TIEVObjectStore& scratch = parse.Scratch;
    // Room is taken before the store is touched, so an object over the limit is not added.
    if (!parse.TakeRoom())
        return false;
    if (parse.PicturesFollow) {
        // The slot number belongs to the table of the store that was copied from and means nothing
        // here; the picture is attached from the bytes that follow instead.
        o.PictureSlot = -1;
        const int32_t h = scratch.AddObjectFromRecord(o);
        // The writer leaves the PNG out when the object has no picture, so the signature has to be
        // looked for without consuming it. What would otherwise follow is a record, which begins
        // with a handle; only the handle 1196314761 has the same first four bytes as a PNG.
        if (o.Kind == vokPicture && parse.Reader->Remaining() >= 8 &&
            std::memcmp(parse.Reader->Here(), kPngSignature, 8) == 0) {
            std::unique_ptr<TIEBitmap> picture;
            if (!ReadPictureAt(*parse.Reader, kVectStreamVersion, picture))
                return false;
            scratch.AttachPicture(*scratch.Resolve(h), picture.get());
        }
        return true;
    }
    // The slot names an entry of the stream's table; one outside it, or an empty one, none.
    if (!scratch.PictureOfSlot(o.PictureSlot))
        o.PictureSlot = -1;
    scratch.AddObjectFromRecord(o);
    return true;
}

// Reads one record (and, for a group, its members) and adds the objects to the scratch store.
bool ReadRecord(TReader& r, TParse& parse, int32_t depth)
{
    TIEVObject o;
    if (!ReadRecordHead(r, parse.Version, o))
        return false;
    if (o.Kind == vokNone)
        return ReadGroupRecord(r, parse, depth, o);
    if (!ReadKindFields(r, parse, o))
        return false;
    // Done before the object is added, so the store receives clamped values. Members of groups
    // pass here as well, since each is read by its own call.
    Sanitize(o);
    return AddRecordObject(parse, o);
}

// PNG chunk lengths have the high byte first, unlike the numbers of the records.
uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The bytes of the embedded image that starts at data, from its own structure: a PNG runs to
// the end of its IEND chunk, a BMP file is as long as its header says. 0 when the image is cut
// off or malformed. Where a picture ends must not depend on the decoder: the system codec reads
// a PNG from memory of its own and leaves the stream where the header ended.
size_t EmbeddedImageLength(const uint8_t* data, size_t size, bool bmp)
{
    if (bmp) {
        // 54 bytes are the 14-byte file header and the 40-byte information header. The file length
        // stands in bytes 2 to 5, low byte first.
        if (size < 54 || data[0] != 'B' || data[1] != 'M')
            return 0;
        const size_t length = size_t(data[2]) | size_t(data[3]) << 8 | size_t(data[4]) << 16 | size_t(data[5]) << 24;
        return length >= 54 && length <= size ? length : 0;
    }
    if (size < 8 || std::memcmp(data, kPngSignature, 8) != 0)
        return 0;
    size_t at = 8;
    while (size - at >= 12) {
        // The 12 bytes are the length, type and checksum around the chunk's data. After the 8-byte
        // signature a header chunk with 13 data bytes takes 25, so the next chunk begins at 33.
        // Checksums are not verified here.
        const size_t chunk = 12 + size_t(BigEndian32(data + at));
        // Keeps at from passing size, so the unsigned subtraction in the loop condition cannot
        // wrap.
        if (chunk > size - at)
            return 0;
        const bool end = std::memcmp(data + at + 4, "IEND", 4) == 0;
        at += chunk;
        if (end)
            return at;
    }
    return 0;
}

// Steps over a picture entry's image (and, for versions '7' to '<', its alpha plane) without
// decoding it.
bool SkipPicture(TReader& r, char version)
{
    // Versions up to '2' hold pictures as BMP, later ones as PNG.
    const size_t length = EmbeddedImageLength(r.Here(), r.Remaining(), version <= '2');
    if (length == 0 || !r.Skip(length))
        return false;
    int32_t size;
    // Outside '7' to '<' there is no alpha plane and nothing more is read. Inside, a byte count
    // and that many compressed bytes are stepped over.
    return version < '7' || version > '<' || (r.Count(size, 1) && r.Skip(size_t(size)));
}

// The first bytes of a zlib stream, inflated alone.
bool InflatePrefix(const uint8_t* data, size_t size, uint8_t* out, size_t n)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(data);
    // zlib counts its input in a uInt, so a larger size is cut to what that type holds.
    z.avail_in = uInt(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
    z.next_out = out;
    z.avail_out = uInt(n);
    int rc = Z_OK;
    // Ends once n bytes are out, at the end of the stream, or with an error when the input runs
    // dry.
    while (rc == Z_OK && z.avail_out > 0)
        rc = inflate(&z, Z_SYNC_FLUSH);
    // Success means that n bytes came out; damage further on in the stream goes unnoticed here and
    // shows when the whole is inflated.
    const bool full = z.avail_out == 0;
    inflateEnd(&z);
    return full;
}

// A picture of a table entry or of the clipboard block, decoded where the reader stands.
bool ReadPictureAt(TReader& r, char version, std::unique_ptr<TIEBitmap>& picture)
{
    const bool bmp = version <= '2';
    const size_t length = EmbeddedImageLength(r.Here(), r.Remaining(), bmp);
    if (length == 0)
        return false;
    // The decoder sees exactly the bytes of this image, and the reader is moved by the measured
    // length afterwards, so how far the decoder reads has no effect on the position.
    TCustomMemoryStream in(r.Here(), int64_t(length));
    picture = std::make_unique<TIEBitmap>();
    TVaruzIrIO io(picture.get());
    if (bmp)
        io.LoadFromStreamBMP(in);
    else
        io.LoadFromStreamPNG(in);
    if (io.Aborting || picture->IsEmpty() || !r.Skip(length))
        return false;
    if (version >= '7' && version <= '<') {
        // The alpha channel apart: zlib rows of the alpha row length, the bottom row first.
        int32_t size;
        if (!r.Count(size, 1))
            return false;
        TIEBitmap* alpha = picture->GetAlphaChannel();
        const size_t rowLen = size_t(alpha->RowLen()), rows = size_t(alpha->Height());
        std::vector<uint8_t> plane;
        // The expected size serves as the output limit and is then compared exactly: a longer
        // plane fails while inflating, a shorter one in the comparison. The row copy below depends
        // on both.
        if (!IEInflateBounded(r.Here(), size_t(size), rowLen * rows, plane) || plane.size() != rowLen * rows)
            return false;
        // Cannot fail, because Count has checked the size against the bytes left.
        r.Skip(size_t(size));
        // Turns the rows over: with 3 rows, the first row of the plane goes to scanline 2 and the
        // last to scanline 0.
        for (size_t y = 0; y < rows; ++y)
            std::memcpy(alpha->Scanline(int32_t(rows - 1 - y)), plane.data() + y * rowLen, rowLen);
    }
    return true;
}

}  // namespace

// Inflates a zlib stream in steps of 64 KiB and succeeds only when its end marker was reached
// within maxOutput bytes. Bytes after the end marker are ignored. On failure out may hold the part
// inflated so far, so callers must look at the result before using it.
bool IEInflateBounded(const uint8_t* data, size_t size, size_t maxOutput, std::vector<uint8_t>& out)
{
    out.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
    int rc = Z_OK;
    uint8_t chunk[65536];
    while (rc != Z_STREAM_END) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        const size_t got = sizeof chunk - z.avail_out;
        // Tested before the insert, so out never grows beyond maxOutput, however far a small input
        // would expand.
        if (out.size() + got > maxOutput) {
            rc = Z_DATA_ERROR;
            break;
        }
        out.insert(out.end(), chunk, chunk + got);
        // The input is used up and nothing came out, yet the stream has not ended: it was cut off,
        // and another turn would make no progress.
        if (rc == Z_OK && got == 0 && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// Appends one record in the newest layout, with no version tests. ReadRecordHead and
// ReadKindFields mirror it field by field. A new field needs a new version character and a test
// for it in the reader, or older streams would be read out of step.
void IEWriteObjectRecord(std::vector<uint8_t>& out, const TIEVObject& o, int32_t handle)
{
    TWriter w(out);
    w.I32(handle);
    w.I32(o.X1);
    w.I32(o.Y1);
    w.I32(o.X2);
    w.I32(o.Y2);
    w.U8(o.Kind);
    w.U8(o.SoftShadow.Enabled);
    w.F64(o.SoftShadow.Radius);
    w.I32(o.SoftShadow.OffsetX);
    w.I32(o.SoftShadow.OffsetY);
    w.I32(o.SoftShadow.Intensity);
    w.Ansi(o.StyleName);
    w.Wide(o.WideName);
    w.Wide(o.WideTag);
    w.Ansi(o.AnsiTag);
    w.Wide(o.WideTag2);
    w.I32(o.UserTag);
    w.I32(o.Identity);
    w.I32(o.ShapeValue6);
    w.U8(o.HasTail);
    w.I32(o.ScaleMode);
    w.I32(o.HighlightShape);
    w.U8(o.TextEditable);
    w.I32(o.PenColor);
    w.U8(o.PenStyle);
    w.I32(o.PenWidth);
    w.I32(o.DashStyle);
    w.I32(o.BrushColor);
    w.U8(o.BrushStyle);
    w.U8(o.Style);
    w.I32(o.Alpha);
    w.U8(o.AltMode);
    w.U8(o.SolidArrows);
    w.U8(o.LineFlag2);
    w.U8(o.PolyCornerGripsOnly);
    w.U8(o.CurvedPolyline);
    w.I32(o.LineShape);
    w.U8(o.LineFlag4);
    w.U8(o.CurveMode);
    w.I32(o.OutlineWidth);
    w.I32(o.OutlineColor);
    w.U8(o.OutlineFlag);
    w.I32(o.ArrowSize);
    w.I32(o.ShapeValue1);
    w.I32(o.ShapeValue2);
    w.I32(o.ShapeValue3);
    w.I32(o.ShapeValue4);
    w.I32(o.ShapeValue5);
    if (o.Kind == vokLabelLine) {
        w.I32(o.LabelBackColor);
        w.U8(o.LabelFlag1);
        w.U8(o.LabelFlag2);
    }
    w.U8(o.LineStartMode);
    w.U8(o.LineEndMode);
    w.I32(o.AuxValue1);
    w.I32(o.AuxValue2);
    if (o.Kind == vokArc) {
        w.F64(o.StartAngle);
        w.F64(o.EndAngle);
    }
    if (o.Kind == vokPicture) {
        // An index into the picture table as it is now. For a layer stream the table therefore has
        // to be compacted before the records are written; a clipboard reader discards the number.
        w.I32(o.PictureSlot);
        w.U8(o.PictureFrame);
        w.U8(o.PictureFlag1);
        w.U8(o.PictureFlag2);
        w.U8(o.PictureFlag3);
        w.I32(o.PictureValue1);
        w.I32(o.PictureValue2);
        w.I32(o.PictureValue3);
        w.I32(o.PictureColor);
        w.U8(o.PictureFrac1);
        w.U8(o.PictureFrac2);
        w.U8(o.PictureFlag4);
        w.U8(o.PictureFlag5);
        w.I32(o.PictureValue4);
    }
    if (o.Kind == vokText || o.Kind == vokLabelLine) {
        w.U8(o.TextAlign);
        w.U8(o.TextLayout2);
        // A missing text is written as an empty one, since the record has no flag for the
        // difference.
        w.Wide(o.Text.value_or(std::u16string()));
        w.Font(o.FontRecord);
        w.I32(o.TextPathCount());
        for (const TIEVPointF& p : o.TextPath) {
            w.F64(p.X);
            w.F64(p.Y);
        }
        // Left out for an empty path; ReadTextFields makes the same distinction by the count.
        if (!o.TextPath.empty())
            w.I32(o.TextPathParam);
    }
    if (o.Kind == vokMemo) {
        const std::u16string text = o.Text.value_or(std::u16string());
        w.Wide(text);
        w.Font(o.FontRecord);
        // Writes exactly one index per UTF-16 unit, because the reader takes their number from the
        // text. A text of 5 units with 3 stored indexes gets two zeros at the end.
        for (size_t i = 0; i < text.size(); ++i)
            w.I32(i < o.MemoCharAttr.size() ? o.MemoCharAttr[i] : 0);
        w.I32(int32_t(o.MemoFormats.size()));
        for (const TIEMemoCharFormat& f : o.MemoFormats)
            w.Bytes(f.data(), f.size());
        w.U8(o.MemoFlag);
        w.U8(o.TextLayout2);
        w.I32(o.MemoValue1);
        w.I32(o.BorderColor);
        w.U8(o.BorderStyle);
        w.U8(o.TextAlign);
        w.I32(o.MemoValue2);
    }
    if (o.Kind == vokMemo || o.Kind == vokEllipse)
        WriteTail(w, o);
    if (o.Kind == vokMeasureLine) {
        w.U8(o.MeasureUnit);
        w.U8(o.MeasureLabel);
        w.Font(o.FontRecord);
    }
    if (o.Kind == vokPolyline) {
        w.I32(o.PointCount());
        for (const TIEVPoint& p : o.Points) {
            w.I32(p.X);
            w.I32(p.Y);
        }
        w.I32(o.PointsBox.Left);
        w.I32(o.PointsBox.Top);
        w.I32(o.PointsBox.Right);
        w.I32(o.PointsBox.Bottom);
        w.U8(o.Closed);
        w.I32(o.PolyValue);
        w.I32(o.PolyBox.Left);
        w.I32(o.PolyBox.Top);
        w.I32(o.PolyBox.Right);
        w.I32(o.PolyBox.Bottom);
    }
    if (o.Kind == vokAngleMeasure)
        for (const TIEVPoint& p : o.AnglePoints) {
            w.I32(p.X);
            w.I32(p.Y);
        }
    if (o.Kind == vokLine) {
        w.I32(o.Ctrl1X);
        w.I32(o.Ctrl1Y);
        w.U8(o.HasCtrl1);
        w.I32(o.Ctrl2X);
        w.I32(o.Ctrl2Y);
        w.U8(o.HasCtrl2);
    }
}

// Writes the layer at the stream's current position and leaves the position behind it. The length
// in the header counts from the first signature byte, so the stream may stand inside a larger one.
// The store is changed on the way: its picture table is compacted first, because slots are written
// as indexes into that table.
void IEWriteLayerStream(TMemoryStream& stream, TIEVObjectStore& store, double userScale)
{
    store.CompactPictureTable();
    const int64_t start = stream.Position();
    std::vector<uint8_t> header;
    TWriter h(header);
    h.Bytes("IEV", 3);
    h.U8(uint8_t(kVectStreamVersion));
    // Holds the place of the total length, which is known only after compression and is filled in
    // at the end.
    h.I32(0);
    h.F64(userScale);
    h.I32(int32_t(store.Pictures().size()));
    stream.WriteBuffer(header.data(), int64_t(header.size()));
    const auto& pictures = store.Pictures();
    for (size_t i = 0; i < pictures.size(); ++i) {
        // The template's own reference is not counted: the template is never streamed.
        const int32_t refs = pictures[i].RefCount - (store.Template.PictureSlot == int32_t(i) ? 1 : 0);
        std::vector<uint8_t> count;
        TWriter(count).I32(refs);
        stream.WriteBuffer(count.data(), 4);
        // An entry without references is written as its count alone, and the reader expects no
        // image behind such a count. The entry still has to be there so that the slots after it
        // keep their numbers.
        if (refs > 0 && pictures[i].Picture)
            WritePng(stream, *pictures[i].Picture);
    }
    std::vector<uint8_t> objects;
    // 200 bytes a record is only an estimate that spares reallocations; longer records make the
    // vector grow.
    objects.reserve(size_t(store.ObjectCount()) * 200 + 4);
    TWriter(objects).I32(store.ObjectCount());
    // The order of the records is the stacking order, and the reader adds the objects in the same
    // order.
    for (int32_t handle : store.ZOrder())
        IEWriteObjectRecord(objects, *store.Resolve(handle), handle);
    Deflate(objects, stream);
    const int64_t end = stream.Position();
    std::vector<uint8_t> length;
    TWriter(length).I32(int32_t(end - start));
    // Goes back over the signature and version to the length field, then returns to the end so
    // that the caller can go on writing.
    stream.SetPosition(start + 4);
    stream.WriteBuffer(length.data(), 4);
    stream.SetPosition(end);
}

// Writes the selected objects uncompressed, each picture directly behind its record. They go out
// in z-order rather than in the order of selection, so that a paste stacks them as they were.
void IEWriteClipboardBlock(TMemoryStream& stream, TIEVObjectStore& store)
{
    std::vector<uint8_t> out;
    TWriter(out).I32(store.SelectedCount());
    stream.WriteBuffer(out.data(), int64_t(out.size()));
    // One flag per handle, so the walk over the z-order need not search the selection for each
    // object.
    std::vector<bool> selected(size_t(store.ArrayCount()), false);
    for (int32_t handle : store.Selection())
        selected[size_t(handle)] = true;
    for (int32_t handle : store.ZOrder()) {
        if (!selected[size_t(handle)])
            continue;
        const TIEVObject& o = *store.Resolve(handle);
        out.clear();
        IEWriteObjectRecord(out, o, handle);
        stream.WriteBuffer(out.data(), int64_t(out.size()));
        // A picture object without a picture writes nothing here; AddRecordObject notices this by
        // the missing PNG signature.
        if (o.Kind == vokPicture)
            if (TIEBitmap* picture = store.PictureOfSlot(o.PictureSlot))
                WritePng(stream, *picture);
    }
}

// Reads a layer into the scratch store in two passes over the pictures: first their places are
// noted, then, once the object count is accepted, they are decoded. After success the stream
// stands behind the layer; after the failures reported here it is back where it began. userScale
// may already have been overwritten when the result is not Ok.
TIEVReadResult IEReadLayerStream(TStream& stream, TIEVObjectStore& scratch, double& userScale, int32_t maxObjects)
{
    scratch.Template.PictureSlot = -1;
    const int64_t start = stream.Position();
    uint8_t head[8];
    // A wrong signature or an unknown version is no error of the data: the position is restored so
    // that the caller can try another format.
    if (stream.Read(head, 8) != 8 || std::memcmp(head, "IEV", 3) != 0 || head[3] < '1' || head[3] > 'B') {
        stream.SetPosition(start);
        return TIEVReadResult::NotAStream;
    }
    const char version = char(head[3]);
    const int64_t length = int64_t(uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24);
    const int64_t available = stream.Size() - start;
    // Signature, version and length take 8 bytes, the picture count 4. The scale is a 32-bit
    // integer in version '1' and a double later, which makes 16 or 20.
    const int64_t headerBytes = version == '1' ? 16 : 20;
    // The length includes the 8 bytes already read, so it is compared with everything from start
    // on. Passing this test also makes the size of the buffer below positive and no larger than
    // the stream.
    if (length < headerBytes + 2 || length > available || length > int64_t(1) << 31) {
        stream.SetPosition(start);
        return TIEVReadResult::Damaged;
    }
    std::vector<uint8_t> bytes(size_t(length - 8));
    stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    // Undoes a partial read: position, objects and picture table. It is used from here on for
    // damaged data, so that no half-read layer is left in scratch.
    auto fail = [&] {
        stream.SetPosition(start);
        scratch.RemoveAllObjects();
        scratch.MutablePictures().clear();
        return TIEVReadResult::Damaged;
    };
    TReader r(bytes.data(), bytes.size());
    if (version == '1') {
        int32_t scale;
        if (!r.I32(scale))
            return fail();
        userScale = scale;
    } else if (!r.F64(userScale)) {
        return fail();
    }
    int32_t n;
    if (!r.Count(n, 4))
        return fail();
    // The pictures are only stepped over until the object count is known: a stream that claims
    // more objects than a drawing may hold is refused before anything is decoded or inflated.
    std::vector<TReader> pictureAt;
    for (int32_t i = 0; i < n; ++i) {
        int32_t refs;
        if (!r.I32(refs))
            return fail();
        // A copy of the reader before the image is stepped over, kept for decoding later.
        pictureAt.push_back(r);
        if (refs > 0 && !SkipPicture(r, version))
            return fail();
        if (refs <= 0)
            pictureAt.back() = TReader(nullptr, 0);
    }
    uint8_t countBytes[4];
    int32_t claimed;
    // The reader now stands at the compressed records, whose first four bytes are the object
    // count. They are inflated alone to learn it cheaply.
    if (!InflatePrefix(r.Here(), r.Remaining(), countBytes, 4) || !TReader(countBytes, 4).I32(claimed) || claimed < 0)
        return fail();
    // Nothing has been added to scratch yet, so restoring the position is enough.
    if (claimed > maxObjects) {
        stream.SetPosition(start);
        return TIEVReadResult::TooManyObjects;
    }
    auto& table = scratch.MutablePictures();
    table.clear();
    table.resize(size_t(n));
    for (size_t i = 0; i < table.size(); ++i) {
        if (pictureAt[i].Remaining() > 0 && !ReadPictureAt(pictureAt[i], version, table[i].Picture))
            return fail();
        table[i].RefCount = 0;  // each object that names the entry counts itself in
    }
    std::vector<uint8_t> objects;
    // Deflate cannot expand data more than about 1032 times, so a factor of 1100 does not limit a
    // valid stream; 1000 compressed bytes allow 1104096. The fixed limit takes over for larger
    // input.
    const size_t cap = std::min(kMaxInflated, r.Remaining() * 1100 + 4096);
    if (!IEInflateBounded(r.Here(), r.Remaining(), cap, objects))
        return fail();
    TReader records(objects.data(), objects.size());
    int32_t m;
    if (!records.Count(m, kMinRecordBytes))
        return fail();
    const bool share = scratch.ShareBitmaps;
    // Switched on while the records are added and put back on both ways out of the loop.
    scratch.ShareBitmaps = true;
    // The full maxObjects is passed although the claimed count was checked: that count covers the
    // top-level records, and groups among them can hold more.
    TParse parse{version, false, scratch, &records, maxObjects};
    for (int32_t i = 0; i < m; ++i)
        if (!ReadRecord(records, parse, 0)) {
            scratch.ShareBitmaps = share;
            // The store is emptied in both cases; TooMany only chooses which result is reported.
            const TIEVReadResult result = fail();
            return parse.TooMany ? TIEVReadResult::TooManyObjects : result;
        }
    scratch.ShareBitmaps = share;
    // A scale of 0, NaN or infinity becomes 1.0; other values, negative ones included, are passed
    // on.
    if (!std::isfinite(userScale) || userScale == 0)
        userScale = 1.0;
    // Set from the stored length rather than from where the compressed data ended, so bytes
    // between the two are passed over.
    stream.SetPosition(start + length);
    return TIEVReadResult::Ok;
}

// Reads a block from memory that the caller keeps. There is no signature, so apart from missing or
// too short data a foreign block shows as Damaged or TooManyObjects. Bytes after the last record
// are not looked at.
TIEVReadResult IEReadClipboardBlock(const void* data, int64_t size, TIEVObjectStore& scratch, int32_t maxObjects)
{
    scratch.Template.PictureSlot = -1;
    if (!data || size < 4)
        return TIEVReadResult::NotAStream;
    TReader r(static_cast<const uint8_t*>(data), size_t(size));
    int32_t count;
    if (!r.I32(count))
        return TIEVReadResult::Damaged;
    if (count > maxObjects)
        return TIEVReadResult::TooManyObjects;
    // Each record needs at least kMinRecordBytes, 131 bytes, so 1000 bytes behind the count can
    // hold no more than 7. A false count is refused before the loop starts.
    if (count < 0 || size_t(count) > r.Remaining() / kMinRecordBytes)
        return TIEVReadResult::Damaged;
    // The same reader serves the records and the pictures, because in this block they alternate;
    // decoding a picture moves it on to the next record.
    TParse parse{kVectStreamVersion, true, scratch, &r, maxObjects};
    for (int32_t i = 0; i < count; ++i)
        if (!ReadRecord(r, parse, 0)) {
            scratch.RemoveAllObjects();
            return parse.TooMany ? TIEVReadResult::TooManyObjects : TIEVReadResult::Damaged;
        }
    return TIEVReadResult::Ok;
}
