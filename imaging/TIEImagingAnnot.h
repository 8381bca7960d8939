// Imaging annotations of TIFF files (tag 32932): the marks (lines, freehand strokes, text notes,
// embedded pictures) of the imaging-annotation block, held by the parameter record so that they
// travel with the image from the TIFF reader to the TIFF writer. Nothing here draws them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TIEBitmap;

struct TIEAnnotPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const TIEAnnotPoint&) const = default;
};

// A named block of a mark that no field below holds (a referenced file name, the rotation record
// of a picture mark, names this program does not know), kept as read and written back after the
// mark's own blocks, so that saving an annotated page loses none of its marks' data.
struct TIEAnnotBlock {
    std::string Name;  // at most 8 characters
    std::vector<uint8_t> Data;
    bool operator==(const TIEAnnotBlock&) const = default;
};

// One mark.
class TIEImagingObject {
public:
    static constexpr size_t kAttributesSize = 164;

    TIEImagingObject();
    ~TIEImagingObject();
    TIEImagingObject(const TIEImagingObject&) = delete;
    TIEImagingObject& operator=(const TIEImagingObject&) = delete;

    // The mark attribute record exactly as stored (little-endian): the mark type at 0, the bounds
    // at 4, the font (a LOGFONTA record, height first) at 48; the rest is not interpreted.
    std::array<uint8_t, kAttributesSize> Attributes{};
    // The points of a line or freehand mark (types 3 and 4).
    std::vector<TIEAnnotPoint> Points;
    // The text of a text mark (types 7 to 10); none for other marks.
    std::optional<std::string> Text;
    // The picture of an embedded-image mark (type 1), or none.
    std::unique_ptr<TIEBitmap> Image;
    // The orientation field of a text mark's text record, as stored.
    int32_t TextOrientation = 0;
    std::vector<TIEAnnotBlock> KeptBlocks;

    int32_t PointCount() const { return static_cast<int32_t>(Points.size()); }
    int32_t MarkType() const;
    void SetMarkType(int32_t type);
    int32_t FontHeight() const;
    void SetFontHeight(int32_t height);
    // A deep copy of other's record, points, text, picture and kept blocks.
    void Assign(const TIEImagingObject& other);
};

// The marks of one page, in stored order; owns them.
class TIEImagingAnnot {
public:
    TIEImagingAnnot();
    ~TIEImagingAnnot();
    TIEImagingAnnot(const TIEImagingAnnot&) = delete;
    TIEImagingAnnot& operator=(const TIEImagingAnnot&) = delete;

    void Clear();
    // Clears, then appends a copy of every object of other (nothing more for nullptr).
    void Assign(const TIEImagingAnnot* other);
    int32_t Count() const { return static_cast<int32_t>(fObjects.size()); }
    TIEImagingObject* Objects(int32_t index) const { return fObjects.at(static_cast<size_t>(index)).get(); }
    // Appends a new empty object and returns it.
    TIEImagingObject* Add();

private:
    std::vector<std::unique_ptr<TIEImagingObject>> fObjects;
};

// Parses an annotation block and appends its marks to annot; a length of 0 does nothing.
// Truncated or foreign data is read as far as it goes: a named block or record that would reach
// past the end ends the reading; point, text and picture data whose own sizes do not fit their
// block are left out; entries of unknown type are skipped by their size field. Text marks get
// their font height scaled from the creation resolution to IEScreenLogPixelsY.
void IEAnnotLoadFromBuffer(TIEImagingAnnot* annot, const void* data, int64_t length);

// The annotation block of annot's marks; empty for no annot or an empty one.
std::vector<uint8_t> IEAnnotSaveToBuffer(const TIEImagingAnnot* annot);
