// The drawable object of the vector layer: one plain record per object, in bitmap pixels, with its
// own copies of texts, fonts, points and formats (pictures are shared through the layer's picture
// table and named by slot). Also the object kinds, the handle constants, the measurement units
// and the small value types the layer's other files share. Plain C++: no Qt here, so the stream
// reader can parse into these records without a widget.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "imaging/IEColorTypes.h"       // TColor
#include "platform/core/TFontStyles.h"  // TLogFontA

enum TIEVObjectKind : uint8_t {
    vokNone = 0,  // in a stream: a group record that only holds other records
    vokLine = 1,
    vokBox = 2,
    vokEllipse = 3,
    vokArc = 4,
    vokPicture = 5,
    vokText = 6,
    vokMeasureLine = 7,
    vokPolyline = 8,
    vokAngleMeasure = 9,
    vokMemo = 10,
    vokLabelLine = 11,
};
constexpr int32_t kVectorKindCount = 12;

// Handles: 0 and up index the object array; these four have fixed meanings.
constexpr int32_t hobjTemplate = -1;
constexpr int32_t hobjNewest = -2;
constexpr int32_t hobjAll = -3;
constexpr int32_t hobjNone = -4;

// Style flag bits of an object.
constexpr uint8_t kStyleSelectable = 1;
constexpr uint8_t kStyleMovable = 2;
constexpr uint8_t kStyleResizable = 4;
constexpr uint8_t kStyleVisible = 8;

// UserTag value the renderer gives a memo while it draws the memo's balloon as a box or ellipse.
constexpr int32_t kMemoBalloonTag = 1829800;
// Coordinate of an angle-measure point not yet placed.
constexpr int32_t kUnsetPoint = -1000000;

enum TIEUnits : uint8_t {
    ieuPIXELS = 0,
    ieuINCHES,
    ieuKM,
    ieuMETERS,
    ieuCENTIMETERS,
    ieuMILLIMETERS,
    ieuMICRONS,
    ieuNANOMETERS,
};

// "pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers"; only the low seven bits of
// the unit select, and a value past the list gives "pixels".
const char* IEUnitLabel(int32_t unit);
// Size in the unit of one pixel at dpi pixels per inch (before the user scale): 1 for pixels.
// A resolution of 0 or less counts as 96, so that a file without one still measures.
double IEUnitPerPixel(int32_t unit, int32_t dpi);

struct TIEVPoint {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TIEVPoint&) const = default;
};

struct TIEVPointF {
    double X = 0;
    double Y = 0;
    bool operator==(const TIEVPointF&) const = default;
};

// Inclusive corners, as the record stores them.
struct TIEVRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const TIEVRect&) const = default;
};

// The soft shadow of one object; the host changes it in place through the layer.
struct TIEVSoftShadow {
    uint8_t Enabled = 0;
    double Radius = 3.0;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
    int32_t Intensity = 100;  // percent; 100 gives no darkening
    bool operator==(const TIEVSoftShadow&) const = default;
};

// One character format of a memo, 280 bytes as the text editor exchanges it; the layer only
// carries it. Byte 4 is the length of the font name that follows, 260 the font height
// (int32), 276 the background style and 277 the paragraph alignment.
using TIEMemoCharFormat = std::array<uint8_t, 280>;

struct TIEVObject {
    int32_t X1 = 0;
    int32_t Y1 = 0;
    int32_t X2 = 63;
    int32_t Y2 = 63;
    TIEVObjectKind Kind = vokNone;
    int32_t Alpha = 255;
    uint8_t LineStartMode = 0;
    uint8_t LineEndMode = 0;
    int32_t AuxValue1 = 10;
    int32_t AuxValue2 = 20;
    int32_t LabelBackColor = 0xFFFFFF;
    uint8_t LabelFlag1 = 0;
    uint8_t LabelFlag2 = 1;
    int32_t PenColor = 0;
    uint8_t PenStyle = 0;
    int32_t PenWidth = 1;
    int32_t DashStyle = 0;
    int32_t BrushColor = 0xFFFFFF;
    uint8_t BrushStyle = 1;  // 0 solid, 1 clear
    uint8_t AltMode = 0;
    double StartAngle = 0;
    double EndAngle = 2 * std::numbers::pi;
    int32_t PictureSlot = -1;
    uint8_t PictureFrame = 0;
    std::optional<std::u16string> Text;  // absent and empty differ: an absent text draws nothing
    std::optional<TLogFontA> FontRecord;
    uint8_t TextAlign = 0;
    uint8_t TextLayout2 = 0;
    uint8_t MemoFlag = 1;
    std::vector<TIEVPointF> TextPath;  // fractions of the object's width and height
    int32_t TextPathParam = -10;
    std::vector<int32_t> MemoCharAttr;  // one format index per character
    std::vector<TIEMemoCharFormat> MemoFormats;
    int32_t MemoValue1 = 0;
    int32_t BorderColor = 0xFFFFFF;
    uint8_t BorderStyle = 0;
    int32_t MemoValue2 = 0;
    std::string StyleName;  // "Round" rounds a box's corners
    std::u16string WideName;
    std::u16string WideTag;
    std::string AnsiTag;
    std::u16string WideTag2;
    int32_t UserTag = 0;
    int32_t Identity = 0;  // 0: not drawn yet
    uint8_t Style = kStyleSelectable | kStyleMovable | kStyleResizable | kStyleVisible;
    uint8_t MeasureUnit = ieuPIXELS;
    uint8_t MeasureLabel = 2;
    std::vector<TIEVPoint> Points;
    TIEVRect PointsBox;
    uint8_t Closed = 0;
    // While a stroke is drawn: its recorded points; after drawing: the vertices in drawing pixels
    // as last drawn (the point editor and its markers read them).
    std::vector<TIEVPoint> FreehandPoints;
    std::array<TIEVPoint, 3> AnglePoints{TIEVPoint{0, 0}, TIEVPoint{50, 0}, TIEVPoint{50, 50}};
    TIEVRect AspectBox;
    TIEVRect DrawnExtent;
    int32_t DrawnPenWidth = 0;
    TIEVSoftShadow SoftShadow;
    int32_t TailX = 0;
    int32_t TailY = 0;
    int32_t TailSide = 0;  // 1 top, 2 bottom, 3 left, 4 right
    double TailBaseFrom = 70.0;
    double TailBaseTo = 80.0;
    double TailGripPercent = 92.0;
    uint8_t TailFlag = 0;
    uint8_t HasSecondTail = 1;
    int32_t Tail2X = 0;
    int32_t Tail2Y = 0;
    int32_t Tail2Side = 0;
    double Tail2BaseFrom = 20.0;
    double Tail2BaseTo = 30.0;
    uint8_t Tail2Flag = 0;
    int32_t Ctrl1X = 0;
    int32_t Ctrl1Y = 0;
    uint8_t HasCtrl1 = 0;
    int32_t Ctrl2X = 0;
    int32_t Ctrl2Y = 0;
    uint8_t HasCtrl2 = 0;
    uint8_t PictureFlag1 = 0;
    uint8_t PictureFlag2 = 0;
    uint8_t PictureFlag3 = 0;
    int32_t PictureValue1 = 0;
    int32_t PictureValue2 = 0;
    int32_t PictureValue3 = 1;
    int32_t PictureColor = 0xFFFFFF;
    uint8_t PictureFrac1 = 0;
    uint8_t PictureFrac2 = 0;
    uint8_t PictureFlag4 = 0;
    uint8_t PictureFlag5 = 0;
    int32_t PictureValue4 = 0;
    uint8_t SolidArrows = 0;
    uint8_t LineFlag2 = 0;
    uint8_t PolyCornerGripsOnly = 0;
    uint8_t CurvedPolyline = 0;
    int32_t LineShape = 0;
    uint8_t LineFlag4 = 0;
    uint8_t CurveMode = 0;
    int32_t OutlineWidth = 0;
    int32_t OutlineColor = 0xFFFFFF;
    uint8_t OutlineFlag = 0;
    int32_t ArrowSize = 5;
    int32_t ShapeValue1 = 20;
    int32_t ShapeValue2 = 0;
    int32_t ShapeValue3 = 1;
    int32_t ShapeValue4 = 0;
    int32_t ShapeValue5 = 0;
    int32_t PolyValue = 0;
    TIEVRect PolyBox;
    int32_t ShapeValue6 = 0;
    uint8_t HasTail = 0;
    int32_t ScaleMode = 1;
    int32_t HighlightShape = 0;
    uint8_t TextEditable = 1;

    int32_t TextPathCount() const { return int32_t(TextPath.size()); }
    int32_t PointCount() const { return int32_t(Points.size()); }
    // Kinds whose points keep their drawing order (start and end are not swapped).
    bool KeepsPointOrder() const
    {
        return Kind == vokLine || Kind == vokMeasureLine || Kind == vokPolyline || Kind == vokLabelLine;
    }
    bool Visible() const { return (Style & kStyleVisible) != 0; }
    bool Selectable() const { return (Style & kStyleSelectable) != 0; }
    bool IsRoundBox() const { return StyleName == "Round"; }
};

// The same record with every owned part as a kind's add gives it: texts and font kept only for
// the kinds that carry them, strings present, points only for polylines (Points, PointsBox) and the
// angle points otherwise, no freehand data, identity 0, picture slot -1 (the caller attaches the
// picture) and the rectangle ordered for kinds that do not keep their point order.
TIEVObject IECopyObjectForAdd(const TIEVObject& source);

// Rounds half away from zero, as every measure of the drawing does.
inline int32_t IEVRound(double v) { return int32_t(std::lround(v)); }

// A logical font of the given face and pixel height (negative: character height), weight 400.
TLogFontA IEMakeLogFont(const char* face, int32_t height);
