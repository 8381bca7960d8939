// The selection of the image view: polygons in bitmap coordinates (what the user draws and what
// is outlined) and the view's 1-bit mask (what processing, copying and cropping use). Holds the
// shapes, grips, moving, the dashed outline, the byte stream a selection is saved in and the
// stack of saved selections of select-zoom. The view owns one and forwards its selection
// operations here; the mouse code of the view decides when each operation starts and ends.
#pragma once

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QImage;
class QPainter;
class QTimer;
class TIEBitmap;
class TIEMask;
class TMemoryStream;
class TStream;
class TVaruzIrView;

enum TIESelectionOption : uint32_t {
    iesoAnimated = 1u << 0,
    iesoSizeable = 1u << 1,
    iesoMoveable = 1u << 2,
    iesoFilled = 1u << 3,
    iesoCutBorders = 1u << 4,
    iesoMarkOuter = 1u << 5,
    iesoCanScroll = 1u << 6,
    iesoSelectTranspLayers = 1u << 7,
};
using TIESelectionOptions = uint32_t;
constexpr TIESelectionOptions kDefaultSelectionOptions = iesoAnimated | iesoSizeable | iesoMoveable | iesoCanScroll;

enum TIESelectionBase : int32_t { iesbClientArea, iesbBitmap };

// Traces the outline of the region of colours within tolerance of the pixel at (x, y) and
// returns its points (x, y pairs, bitmap pixels); false or no points: nothing selected.
using TIEMagicWandOutline =
    std::function<bool(TIEBitmap* bitmap, int32_t x, int32_t y, int32_t tolerance, std::vector<int32_t>& points)>;

using TIESelectionEvent = std::function<void(TVaruzIrView* Sender)>;

struct TIESelPoint {
    int32_t X = 0, Y = 0;
    bool operator==(const TIESelPoint&) const = default;
};

class TIEViewSelection {
public:
    static constexpr int32_t Separator = 0xFFFFF;
    static constexpr int32_t BlockPoints = 64;
    // Bytes of the fixed part of the stream around the points and rows.
    static constexpr int64_t StreamHeaderBytes = 12;
    static constexpr int64_t StreamMiddleBytes = 16 + 1 + 4 + 16 + 1;

    explicit TIEViewSelection(TVaruzIrView& view);
    ~TIEViewSelection();
    TIEViewSelection(const TIEViewSelection&) = delete;
    TIEViewSelection& operator=(const TIEViewSelection&) = delete;

    // ---- Record ----
    const std::vector<TIESelPoint>& Points() const { return fPoints; }
    int32_t PointCount() const { return int32_t(fPoints.size()); }
    uint32_t FirstColor = 0x000000, SecondColor = 0xFFFFFF;
    bool Animated = true;
    int32_t DashPhase = 0;
    int32_t OutlinePhase = 0;
    int32_t BoxX1 = 0, BoxY1 = 0, BoxX2 = 0, BoxY2 = 0;
    bool Visible = false;
    bool Sizeable = true;

    // ---- State ----
    bool SelectionPresent = false;
    bool MovingRectangle = false;
    int32_t MaskFillValue = 1;
    int32_t FixedSelectionWidth = 100, FixedSelectionHeight = 100;
    int32_t GripSize = 5;
    uint32_t GripPenColor = 0x000000, GripBrushColor = 0xFFFFFF;
    int32_t MagicWandTolerance = 15;
    TIEMagicWandOutline MagicWandOutline;

    TIESelectionOptions Options() const { return fOptions; }
    void SetOptions(TIESelectionOptions options);
    bool Has(TIESelectionOption o) const { return (fOptions & o) != 0; }
    TIESelectionBase Base = iesbClientArea;
    double AspectRatio() const { return fAspectRatio; }
    void SetAspectRatio(double ratio);

    // ---- Points ----
    void AddPoint(int32_t x, int32_t y);
    void AddSeparator();
    void ClearPoints();
    void RemoveLastPolygon();
    // Drops the last point, then any separators at the end.
    void ClosePolygon();
    // Cuts the points back to count (and the separator then left at the end).
    void TruncatePoints(int32_t count);
    bool LastIsSeparator() const { return !fPoints.empty() && fPoints.back().X == Separator; }
    // Exactly four points whose consecutive edges alternate between horizontal and vertical.
    bool IsRectangle() const;

    // ---- Operations (coordinates by Base unless said) ----
    void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t op);
    // The rectangle rule shared by Select and the mouse.
    void SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t op, bool keepInside, bool useAnchor,
                    bool square, bool fixedStart);
    void AddSelectionPoint(int32_t x, int32_t y);
    void EndPolygonSelection(bool shift);
    void SelectionToMask();
    void ClearSelection(bool restoreCursor);
    int32_t GetSelX1() const;
    int32_t GetSelY1() const;
    int32_t GetSelX2() const;
    int32_t GetSelY2() const;
    int32_t SelectionHitTest(int32_t x, int32_t y) const;
    void MagicWandSelect(int32_t x, int32_t y, bool add);
    void CopySelectionToBitmap(TIEBitmap* dest);
    void SaveSelectionToStream(TStream& stream) const;
    // False (and no selection) when the stream is damaged: short, counts or sizes that do not
    // fit the stream, points outside the stored mask, an unknown mask depth.
    bool LoadSelectionFromStream(TStream& stream);
    void ShowSelection(bool redraw);
    void HideSelection(bool repaint);

    // ---- Mouse steps (client coordinates) ----
    void MouseRectangle(int32_t x, int32_t y, bool shift, bool alt);
    void MouseCircle(int32_t x, int32_t y, bool shift, bool alt);
    // Resizes with grip (1..8) to client point (x, y); returns the grip, swapped when the drag
    // crossed the opposite side.
    int32_t ResizeWithGrip(int32_t grip, int32_t x, int32_t y, bool keepAspect);
    void NotePressBox();
    // Moves by (dx, dy) bitmap pixels.
    void MoveBy(int32_t dx, int32_t dy);
    void RebuildMask(bool add);
    // A press at client point (x, y) lies inside a moveable selection.
    bool InsideMoveable(int32_t x, int32_t y) const;
    // Snaps (x, y) so that the segment from the last point is horizontal, vertical or diagonal.
    QPoint SnapToLast(QPoint client) const;
    QPoint LastPointClient() const;

    // ---- Select-zoom stack ----
    void PushSelection();
    void PopSelection();
    int32_t StackDepth() const { return int32_t(fStack.size()); }

    // ---- Drawing ----
    // One step of the view timer: advances the dashes of an animated selection.
    bool AnimationStep();
    bool NeedsTimer() const;
    // Runs the 210 ms animation timer while an animated selection is shown.
    void UpdateAnimationTimer();
    // The outline and grips, over a client-size painter.
    void Draw(QPainter& p);
    // The rubber band of an open polygon, to (x, y).
    void DrawRubberBand(QPainter& p, QPoint to);
    // Inverts the selected area, or marks the area outside it, in a client-size back buffer,
    // within clip.
    void FillOrMark(QImage& target, const QRect& clip);

    TIESelectionEvent OnBeforeSelectionChange;
    TIESelectionEvent OnSelectionChanging;
    TIESelectionEvent OnSelectionChange;

    void FireBefore();
    void FireChanging();
    void FireChange();

private:
    TIEMask& Mask() const;
    int32_t ImageWidth() const;
    int32_t ImageHeight() const;
    // Client to bitmap by Base, clamped to the last column or row.
    QPoint ToBitmapClamped(int32_t x, int32_t y) const;
    QPoint ToClient(int32_t bx, int32_t by) const;
    bool OperationRunning() const;
    void DrawDashed(std::vector<QPoint>& a, std::vector<QPoint>& b, QPoint p0, QPoint p1, int32_t phase,
                    const QRect& clip, bool skipLast) const;
    void PlacePoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void DrawMaskOutline(QPainter& p, const QRect& client);

    TVaruzIrView& fView;
    std::vector<TIESelPoint> fPoints;
    TIESelectionOptions fOptions = kDefaultSelectionOptions;
    double fAspectRatio = -1;
    QRect fPressBox;  // bounding box at the press of a grip drag (exclusive right, bottom)
    std::vector<std::unique_ptr<TMemoryStream>> fStack;
    std::unique_ptr<QTimer> fTimer;
    // The mask outline's pixels for one geometry and mask state; only the colours change from
    // frame to frame of the animation.
    struct TOutlineKey {
        int32_t Values[12] = {};
        uint64_t Generation = 0;
        bool operator==(const TOutlineKey&) const = default;
    };
    TOutlineKey fOutlineKey;
    bool fOutlineValid = false;
    std::vector<QPoint> fOutline;
    uint64_t fMaskGeneration = 0;
};
