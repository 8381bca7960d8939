// The image view's selection: shapes, grips, moving, the mask, the dashed outline and the
// selection stream.
#include "views/ViewSelection.h"

#include "imaging/IENumeric.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/IEHelpersQt.h"
#include "processing/core/MagicWand.h"

#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "platform/core/Streams.h"
#include "views/ImageView.h"
#include "views/ViewsLog.h"

namespace {

// Little-endian fields of the selection stream.
void Put32(TStream& s, int32_t v)
{
    // The value goes through uint32_t so that the shifts work on plain bits whatever the sign: 258
    // is written as 02 01 00 00 and -1 as FF FF FF FF, on a host of either byte order.
    const uint32_t u = uint32_t(v);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    s.WriteBuffer(b, 4);
}

void Put8(TStream& s, bool v)
{
    const uint8_t b = v ? 1 : 0;
    s.WriteBuffer(&b, 1);
}

// A short read returns false and leaves v as it was, so callers can give up without looking at the
// value.
bool Get32(TStream& s, int32_t& v)
{
    uint8_t b[4];
    if (s.Read(b, 4) != 4)
        return false;
    // Each byte is widened to uint32_t before its shift; as a promoted int, a high byte of 0x80 or
    // more would be shifted into the sign bit.
    v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

bool Get8(TStream& s, uint8_t& v)
{
    return s.Read(&v, 1) == 1;
}

// Bytes of one mask row, padded to a multiple of four. A width of 33 at 1 bit gives (33 + 31) / 32
// * 4 = 8, a width of 10 at 8 bits gives 12. The sum is 64-bit because the width can come straight
// from a stream.
int64_t MaskRowLength(int32_t width, int32_t bpp)
{
    return (int64_t(width) * bpp + 31) / 32 * 4;
}

}  // namespace

// Animated and Sizeable are copies of two option bits and have to be taken again whenever the
// options change, which SetOptions does. The timer is set up here but not started;
// UpdateAnimationTimer decides when it runs.
TIEViewSelection::TIEViewSelection(TVaruzIrView& view) : fView(view)
{
    GripSize = IERoundClamped(5 * view.DpiFactor());
    Animated = Has(iesoAnimated);
    Sizeable = Has(iesoSizeable);
    // The default outline source flattens the wand's points to x, y, x, y and reports an empty
    // outline as failure. MagicWandSelect depends on both.
    MagicWandOutline = [](TIEBitmap* bitmap, int32_t x, int32_t y, int32_t tolerance, std::vector<int32_t>& points) {
        points.clear();
        for (const TIEWandPoint& p : IEMagicWandOutline(bitmap, x, y, false, tolerance)) {
            points.push_back(p.X);
            points.push_back(p.Y);
        }
        return !points.empty();
    };
    fTimer = std::make_unique<QTimer>();
    fTimer->setInterval(210);
    // The lambda captures this without a context object. That holds because the timer belongs to
    // this object, so the connection ends with it.
    QObject::connect(fTimer.get(), &QTimer::timeout, [this] { AnimationStep(); });
}

TIEViewSelection::~TIEViewSelection() = default;

TIEMask& TIEViewSelection::Mask() const
{
    return *fView.Mask();
}

int32_t TIEViewSelection::ImageWidth() const
{
    return fView.GetIEBitmap()->Width();
}

int32_t TIEViewSelection::ImageHeight() const
{
    return fView.GetIEBitmap()->Height();
}

// With Base at iesbBitmap the point passes through unchanged and unclamped; client points are
// clamped to the image by the view.
QPoint TIEViewSelection::ToBitmapClamped(int32_t x, int32_t y) const
{
    if (Base == iesbBitmap)
        return QPoint(x, y);
    return QPoint(fView.ClientToBitmapClampedX(x), fView.ClientToBitmapClampedY(y));
}

QPoint TIEViewSelection::ToClient(int32_t bx, int32_t by) const
{
    return QPoint(fView.BitmapToClientX(bx), fView.BitmapToClientY(by));
}

// True while the points and box are ahead of the mask, so callers must read the box. A move counts
// only for a rectangle: MoveBy shifts the mask itself for other shapes, but leaves it behind for a
// rectangle until it is rebuilt.
bool TIEViewSelection::OperationRunning() const
{
    const TIEMouseState& m = fView.fMouse;
    return m.DrawingRectangle || m.DrawingPolygon || m.DrawingLasso || m.DrawingCircle || m.Grip != 0 ||
           (m.MovingSelection == 0 && MovingRectangle);
}

void TIEViewSelection::SetOptions(TIESelectionOptions options)
{
    fOptions = options;
    Animated = Has(iesoAnimated);
    Sizeable = Has(iesoSizeable);
    fView.Update();
}

// The ratio also selects a mode: 0 means the fixed selection size, -1 free proportions that can be
// held square, and a positive value is height divided by width. Any change to a non-zero ratio
// also turns iesoSizeable on.
void TIEViewSelection::SetAspectRatio(double ratio)
{
    if (ratio == fAspectRatio)
        return;
    fAspectRatio = ratio;
    // A fixed-size selection has no grips.
    SetOptions(ratio != 0 ? fOptions | iesoSizeable : fOptions & ~uint32_t(iesoSizeable));
}

// ---- Points ----

void TIEViewSelection::AddPoint(int32_t x, int32_t y)
{
    // Grows the storage by a fixed block, then keeps the box in step. The first point leaves the
    // box alone, the second sets it from both points and so drops the values of an earlier shape,
    // and later ones widen it. (10, 20) followed by (4, 30) gives X 4..10 and Y 20..30.
    if (fPoints.size() == fPoints.capacity())
        fPoints.reserve(fPoints.size() + BlockPoints);
    fPoints.push_back({x, y});
    if (fPoints.size() == 2) {
        const TIESelPoint& a = fPoints[0];
        BoxX1 = std::min(a.X, x);
        BoxY1 = std::min(a.Y, y);
        BoxX2 = std::max(a.X, x);
        BoxY2 = std::max(a.Y, y);
    } else if (fPoints.size() > 2) {
        BoxX1 = std::min(BoxX1, x);
        BoxY1 = std::min(BoxY1, y);
        BoxX2 = std::max(BoxX2, x);
        BoxY2 = std::max(BoxY2, y);
    }
    SelectionPresent = true;
}

// Polygons share one list with a separator entry between them. Refusing one at the start or after
// another keeps empty polygons out of the list.
void TIEViewSelection::AddSeparator()
{
    if (fPoints.empty() || LastIsSeparator())
        return;
    fPoints.push_back({Separator, Separator});
}

// Empties the list and repaints at once unless painting is locked. The mask and SelectionPresent
// are left for the caller to settle.
void TIEViewSelection::ClearPoints()
{
    fPoints = {};
    if (fView.PaintLockCount() == 0)
        fView.Paint();
}

// Cuts the list at its last separator, dropping the separator too: three points, a separator and
// three points become the first three. A list without separators is emptied.
void TIEViewSelection::RemoveLastPolygon()
{
    for (size_t i = fPoints.size(); i-- > 0;)
        if (fPoints[i].X == Separator) {
            fPoints.resize(i);
            return;
        }
    fPoints.clear();
}

// Drops the last entry whatever it is, then trailing separators, so that the list ends in a real
// point or is empty.
void TIEViewSelection::ClosePolygon()
{
    if (!fPoints.empty())
        fPoints.pop_back();
    while (LastIsSeparator())
        fPoints.pop_back();
}

// A negative count, or one past the end, removes no points, but trailing separators go in either
// case. The mouse shapes use this with the count noted at the press to take back the polygon of
// the previous mouse step.
void TIEViewSelection::TruncatePoints(int32_t count)
{
    if (count >= 0 && size_t(count) < fPoints.size())
        fPoints.resize(size_t(count));
    while (LastIsSeparator())
        fPoints.pop_back();
}

// Four points whose edges alternate between horizontal and vertical, starting with either and in
// either direction. For (1, 1), (5, 1), (5, 4), (1, 4) the tests compare Y, X, Y, X and all match.
// A list of several polygons fails on its length or on the separator.
bool TIEViewSelection::IsRectangle() const
{
    if (fPoints.size() != 4)
        return false;
    bool horizontal = fPoints[0].Y == fPoints[1].Y;
    for (size_t i = 0; i < 4; ++i) {
        const TIESelPoint& a = fPoints[i];
        const TIESelPoint& b = fPoints[(i + 1) % 4];
        if (horizontal ? a.Y != b.Y : a.X != b.X)
            return false;
        horizontal = !horizontal;
    }
    return true;
}

// ---- Shapes ----

void TIEViewSelection::PlacePoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // The order top-left, top-right, bottom-right, bottom-left matters: SelectionHitTest numbers
    // the corner grips by point index and ResizeWithGrip relies on those numbers. The points are
    // appended, so a caller that wants a lone rectangle clears the list first.
    AddPoint(x1, y1);
    AddPoint(x2, y1);
    AddPoint(x2, y2);
    AddPoint(x1, y2);
}

void TIEViewSelection::SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t op, bool keepInside,
                                  bool useAnchor, bool square, bool fixedStart)
{
    // Builds a rectangle from two corners in the units of Base. With op 0 it replaces the points
    // and clears the mask, with op 1 it appends a further polygon, and with other values it
    // replaces the points but leaves the mask. The mask is not filled here. A zero width or height
    // on entry returns with the old selection intact.
    if (x1 == x2 || y1 == y2)
        return;
    const int32_t w = ImageWidth(), h = ImageHeight();
    if (Base == iesbClientArea) {
        // The bitmap position noted at the press stays on the same pixel when the view scrolls
        // during the drag, which a converted client position would not. A negative one counts as
        // unset and falls back to x1, y1.
        const QPoint anchor = fView.fMouse.PressBitmap;
        const QPoint start = useAnchor && anchor.x() >= 0 && anchor.y() >= 0 ? anchor : ToBitmapClamped(x1, y1);
        // Both ends are pixel indices, so the larger one is raised by 1 to make it exclusive.
        // Pixels 3 and 7 become 3..8, dragged leftwards 8..3, five wide both ways; a drag inside
        // one magnified pixel still selects that pixel.
        const QPoint end = ToBitmapClamped(x2, y2);
        x1 = start.x();
        y1 = start.y();
        x2 = end.x();
        y2 = end.y();
        // Right and bottom coordinates are exclusive.
        (x1 > x2 ? x1 : x2) += 1;
        (y1 > y2 ? y1 : y2) += 1;
        // With fixedStart the fixed size acts as a minimum for drags to the right and down. The
        // far edge is extended first, then the near edge is pulled back if the image ends: x1 =
        // 90, a fixed width of 30 and an image width of 100 give x2 = 100 and x1 = 70.
        if (fixedStart && fAspectRatio == 0 && FixedSelectionWidth > 0 && FixedSelectionHeight > 0 && x1 < x2 &&
            y1 < y2) {
            if (x2 - x1 < FixedSelectionWidth) {
                x2 = std::min(x1 + FixedSelectionWidth, w);
                if (x2 - x1 < FixedSelectionWidth)
                    x1 = std::max(x2 - FixedSelectionWidth, 0);
            }
            if (y2 - y1 < FixedSelectionHeight) {
                y2 = std::min(y1 + FixedSelectionHeight, h);
                if (y2 - y1 < FixedSelectionHeight)
                    y1 = std::max(y2 - FixedSelectionHeight, 0);
            }
        }
    }
    SelectionPresent = true;
    if (op == 1 && !fPoints.empty())
        AddSeparator();
    else
        fPoints.clear();
    if (op == 0)
        Mask().Clear();

    // Square mode takes the width as the side and keeps the vertical direction of the drag.
    if (square && fAspectRatio == -1) {
        const int32_t d = std::abs(x2 - x1);
        y2 = y2 >= y1 ? y1 + d : y1 - d;
    } else if (fAspectRatio > 0) {
        // Height follows width: r = 0.5 and a width of 40 give 20. If that leaves the image, the
        // width is recomputed from the room left: y1 = 90, h = 100 and r = 0.5 leave 10 rows and
        // so a width of 20. Without keepInside, the last clamp then cuts y2 to h.
        const double r = fAspectRatio;
        const int32_t dx = std::abs(x2 - x1);
        const int32_t sx = x2 >= x1 ? 1 : -1;
        const int32_t dy = IERoundClamped(r * dx);
        y2 = y2 >= y1 ? y1 + dy : y1 - dy;
        if (y2 > h)
            x2 = x1 + sx * IERoundClamped((h - y1) / r);
        else if (y2 < 0)
            x2 = x1 + sx * IERoundClamped(y1 / r);
    }
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    // Both edges shift together so the size survives: 80..120 in a width of 100 becomes 60..100. A
    // box larger than the image cannot fit and is cut by the clamps below. The edges must already
    // be in ascending order.
    if (keepInside) {
        const int32_t shiftX = x1 < 0 ? -x1 : (x2 > w ? w - x2 : 0);
        const int32_t shiftY = y1 < 0 ? -y1 : (y2 > h ? h - y2 : 0);
        x1 += shiftX;
        x2 += shiftX;
        y1 += shiftY;
        y2 += shiftY;
    }
    // The near edges must name an existing pixel, hence w - 1 and h - 1; the far edges are
    // exclusive and may equal w and h. The inner max keeps the clamp limits in order for an empty
    // image, as std::clamp requires.
    x1 = std::clamp(x1, 0, std::max(w - 1, 0));
    y1 = std::clamp(y1, 0, std::max(h - 1, 0));
    x2 = std::clamp(x2, 0, w);
    y2 = std::clamp(y2, 0, h);
    PlacePoints(x1, y1, x2, y2);
    ShowSelection(true);
}

// The complete selection in one call: SelectRect sets the points, SelectionToMask turns them into
// mask bits. With op 1 the mask keeps what it held and the whole point list, older polygons
// included, is filled into it.
void TIEViewSelection::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t op)
{
    if (x1 == x2 || y1 == y2)
        return;
    SelectRect(x1, y1, x2, y2, op, false, false, false, false);
    if (op == 0)
        Mask().Clear();
    SelectionToMask();
    fView.MarkBackBufferDirty();
    fView.Paint();
}

// Adds one corner to the outline without touching the mask, which EndPolygonSelection fills.
// Points may lie on the right and bottom border, at exactly the image width or height, because
// those edges are exclusive.
void TIEViewSelection::AddSelectionPoint(int32_t x, int32_t y)
{
    if (Base == iesbClientArea) {
        x = fView.ClientToBitmapX(x);
        y = fView.ClientToBitmapY(y);
    }
    AddPoint(std::clamp(x, 0, ImageWidth()), std::clamp(y, 0, ImageHeight()));
    ShowSelection(false);
    fView.Paint();
}

// Finishes a clicked polygon; it does nothing for a lasso or when no polygon is open. With shift
// the mask keeps its earlier content.
void TIEViewSelection::EndPolygonSelection(bool shift)
{
    TIEMouseState& m = fView.fMouse;
    if (!m.DrawingPolygon || m.DrawingLasso)
        return;
    ClosePolygon();
    if (!shift)
        Mask().Clear();
    SelectionToMask();
    fView.Update();
    // The flag is cleared before the event so that a handler reading the selection corners gets
    // them from the finished mask and not from the box.
    m.DrawingPolygon = false;
    FireChange();
}

// Fills the current points into the mask, translating this class's separator to the mask's own.
// The mask is not cleared first, so callers that replace a selection must do that. Raising the
// generation makes DrawMaskOutline trace again. If nothing ends up selected, for instance with
// points that enclose no pixels, the points and SelectionPresent are dropped too.
void TIEViewSelection::SelectionToMask()
{
    std::vector<int32_t> flat;
    flat.reserve(fPoints.size() * 2);
    for (const TIESelPoint& p : fPoints) {
        flat.push_back(p.X == Separator ? TIEMask::PolygonSeparator : p.X);
        flat.push_back(p.Y);
    }
    TIEMask& mask = Mask();
    ++fMaskGeneration;
    mask.FillPolygons(MaskFillValue, flat.data(), int32_t(fPoints.size()));
    if (mask.IsEmpty()) {
        SelectionPresent = false;
        ClearPoints();
    }
}

// Also abandons whatever mouse operation is under way, and fires no event. A running animation
// timer is not stopped here; its next AnimationStep finds no selection and stops it.
void TIEViewSelection::ClearSelection(bool restoreCursor)
{
    if (SelectionPresent) {
        SelectionPresent = false;
        HideSelection(true);
    }
    ClearPoints();
    Mask().Clear();
    ++fMaskGeneration;
    TIEMouseState& m = fView.fMouse;
    m.DrawingRectangle = m.DrawingPolygon = m.DrawingLasso = m.DrawingCircle = false;
    m.Grip = 0;
    // -1 means no move is going on, while 0 marks a running one.
    m.MovingSelection = -1;
    MovingRectangle = false;
    if (restoreCursor)
        fView.RestoreRequestedCursor();
    fView.Update();
}

// The four corner getters return inclusive pixels. During an operation the box is read, since the
// mask still shows the state before it.
int32_t TIEViewSelection::GetSelX1() const
{
    return OperationRunning() ? BoxX1 : Mask().X1;
}

int32_t TIEViewSelection::GetSelY1() const
{
    return OperationRunning() ? BoxY1 : Mask().Y1;
}

int32_t TIEViewSelection::GetSelX2() const
{
    // The box edge is exclusive and the mask edge inclusive, hence the 1: a BoxX2 of 50 is
    // reported as 49.
    return OperationRunning() ? BoxX2 - 1 : Mask().X2;
}

int32_t TIEViewSelection::GetSelY2() const
{
    return OperationRunning() ? BoxY2 - 1 : Mask().Y2;
}

// ---- Mouse shapes ----

void TIEViewSelection::MouseRectangle(int32_t x, int32_t y, bool shift, bool alt)
{
    // One step of a rectangle drag. The shape is rebuilt from the press point each time, so
    // nothing accumulates between steps. Base is switched to suit the coordinates and put back
    // before FireChanging, so a handler sees the caller's setting.
    TIEMouseState& m = fView.fMouse;
    GuardHandler(lcViews(), "MouseRectangle", [&] {
        fView.AutoScrollSelection();
        const QPoint anchor = m.Press;
        const TIESelectionBase saved = Base;
        if (fAspectRatio == 0) {
            // Fixed size, centred on the mouse, worked out in bitmap pixels so that the size
            // survives the image border; it is shifted inside rather than cut.
            const QPoint c(fView.ClientToBitmapX(x), fView.ClientToBitmapY(y));
            // Integer halves keep the exact size for odd widths as well: a width of 41 centred on
            // 100 runs from 80 to 121 exclusive.
            const int32_t x1 = c.x() - FixedSelectionWidth / 2, y1 = c.y() - FixedSelectionHeight / 2;
            Base = iesbBitmap;
            if (shift)
                TruncatePoints(m.PolygonPointsAtPress);
            SelectRect(x1, y1, x1 + FixedSelectionWidth, y1 + FixedSelectionHeight, shift ? 1 : 0, true, false,
                       false, false);
            Base = saved;
            FireChanging();
            return;
        }
        Base = iesbClientArea;
        if (shift) {
            // Takes back the polygon of the previous step before the new one is appended;
            // otherwise each mouse move would leave another rectangle in the list.
            TruncatePoints(m.PolygonPointsAtPress);
            SelectRect(anchor.x(), anchor.y(), x, y, 1, !Has(iesoSizeable), false, alt, false);
        } else {
            SelectRect(anchor.x(), anchor.y(), x, y, 0, !Has(iesoSizeable), true, alt, false);
        }
        Base = saved;
        FireChanging();
    });
}

// One step of an ellipse drag: the ellipse spanned by the press point and the mouse is
// approximated by a polygon, so the rest of the class treats it like any other outline. With
// shift, the previous step's polygon is taken back and earlier ones stay.
void TIEViewSelection::MouseCircle(int32_t x, int32_t y, bool shift, bool alt)
{
    TIEMouseState& m = fView.fMouse;
    fView.AutoScrollSelection();
    QPoint anchor = m.Press;
    QPoint mouse(x, y);
    if (fAspectRatio == 0) {
        anchor = mouse;
        mouse += QPoint(IERoundClamped(FixedSelectionWidth * fView.ZoomFactor()) / 2,
                        IERoundClamped(FixedSelectionHeight * fView.ZoomFactor()) / 2);
    }
    if (shift) {
        TruncatePoints(m.PolygonPointsAtPress);
        AddSeparator();
    } else {
        fPoints.clear();
    }
    // Extents are measured in client pixels. Alt with free proportions makes both equal to the
    // larger one, and a positive ratio sets the height from the larger one.
    const int32_t dx = std::abs(anchor.x() - mouse.x()), dy = std::abs(anchor.y() - mouse.y());
    int32_t ex = dx, ey = dy;
    if (alt && fAspectRatio == -1) {
        ex = ey = std::max(dx, dy);
    } else if (fAspectRatio > 0) {
        ex = std::max(dx, dy);
        ey = IERoundClamped(ex * fAspectRatio);
    }
    // Halved as whole client pixels, then scaled to bitmap pixels and truncated: an extent of 101
    // at an inverse zoom of 0.5 gives a radius of 25.
    const int32_t rx = int32_t((ex / 2) * fView.ZoomInverse());
    const int32_t ry = int32_t((ey / 2) * fView.ZoomInverse());
    // The point count follows the circumference of a circle with the smaller radius, with 50 as
    // the floor. Radii of 100 and 20 give 125 points; radii of 5 would give 31 and are raised to
    // 50.
    const int32_t n = std::max(int32_t(std::min(rx, ry) * 2 * M_PI), 50);
    // The centre is midway between press and mouse even when an extent was enlarged, so the
    // enlarged shape grows to both sides of that midpoint.
    const int32_t cx = fView.ClientToBitmapX((anchor.x() + mouse.x()) / 2);
    const int32_t cy = fView.ClientToBitmapY((anchor.y() + mouse.y()) / 2);
    const int32_t w = ImageWidth(), h = ImageHeight();
    for (int32_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        // Points beyond the image are moved onto its border, which flattens the ellipse there
        // instead of shifting it.
        AddPoint(std::clamp(IERoundClamped(cx + std::cos(a) * rx), 0, w), std::clamp(IERoundClamped(cy + std::sin(a) * ry), 0, h));
    }
    ShowSelection(true);
    FireChanging();
}

// (-1, -1) means there is no point to continue from, either because the list is empty or because a
// new polygon is about to start. DrawRubberBand checks for a negative x.
QPoint TIEViewSelection::LastPointClient() const
{
    if (fPoints.empty() || LastIsSeparator())
        return QPoint(-1, -1);
    return ToClient(fPoints.back().X, fPoints.back().Y);
}

QPoint TIEViewSelection::SnapToLast(QPoint client) const
{
    if (fPoints.empty() || LastIsSeparator())
        return client;
    // With the last point at (100, 100), a mouse at (150, 110) gives 10000 < 20700 and snaps to
    // (150, 100). At (140, 130) neither test holds, and the longer distance of 40 is used on both
    // axes: (140, 140).
    const QPoint last = LastPointClient();
    const int32_t dx = client.x() - last.x(), dy = client.y() - last.y();
    const int32_t ax = std::abs(dx), ay = std::abs(dy);
    // Nearest of 0, 45 and 90 degrees: tan 22.5 ~ 0.414.
    if (ay * 1000 < ax * 414)
        return QPoint(client.x(), last.y());
    if (ax * 1000 < ay * 414)
        return QPoint(last.x(), client.y());
    const int32_t d = std::max(ax, ay);
    return QPoint(last.x() + (dx < 0 ? -d : d), last.y() + (dy < 0 ? -d : d));
}

// ---- Grips ----

int32_t TIEViewSelection::SelectionHitTest(int32_t x, int32_t y) const
{
    // Returns 1 to 4 for the corners in point order, 5 left, 6 right, 7 top, 8 bottom. Corners are
    // tested first because the edge bands run through them; the other way round a corner could
    // hardly be grabbed.
    if (!Visible || !Sizeable || !IsRectangle() || fView.fMouse.DrawingRectangle)
        return 0;
    for (int32_t i = 0; i < 4; ++i) {
        const QPoint c = ToClient(fPoints[size_t(i)].X, fPoints[size_t(i)].Y);
        if (std::abs(x - c.x()) <= GripSize && std::abs(y - c.y()) <= GripSize)
            return i + 1;
    }
    const QPoint tl = ToClient(BoxX1, BoxY1), br = ToClient(BoxX2, BoxY2);
    const bool inY = y >= tl.y() && y <= br.y(), inX = x >= tl.x() && x <= br.x();
    if (inY && std::abs(x - tl.x()) < GripSize)
        return 5;
    if (inY && std::abs(x - br.x()) < GripSize)
        return 6;
    if (inX && std::abs(y - tl.y()) < GripSize)
        return 7;
    if (inX && std::abs(y - br.y()) < GripSize)
        return 8;
    return 0;
}

void TIEViewSelection::NotePressBox()
{
    // Keeps the box whose proportions ResizeWithGrip holds, so it has to be called when the grip
    // is pressed. Measuring the previous step's box instead would let the rounding of each step
    // drift. A QRect from two points includes both, so its width is BoxX2 - BoxX1.
    fPressBox = QRect(QPoint(BoxX1, BoxY1), QPoint(BoxX2 - 1, BoxY2 - 1));
}

// Moves the sides that belong to the grip to the mouse and returns the grip to go on with.
// Crossing the opposite side swaps it, so the caller must keep the returned value for the next
// step. The mask is not updated here.
int32_t TIEViewSelection::ResizeWithGrip(int32_t grip, int32_t x, int32_t y, bool keepAspect)
{
    if (!IsRectangle() || grip < 1 || grip > 8)
        return grip;
    const int32_t w = ImageWidth(), h = ImageHeight();
    const QPoint mouse(fView.ClientToBitmapClampedX(x), fView.ClientToBitmapClampedY(y));
    // The box in inclusive pixels.
    int32_t left = BoxX1, top = BoxY1, right = BoxX2 - 1, bottom = BoxY2 - 1;
    const bool movesLeft = grip == 1 || grip == 4 || grip == 5;
    const bool movesRight = grip == 2 || grip == 3 || grip == 6;
    const bool movesTop = grip == 1 || grip == 2 || grip == 7;
    const bool movesBottom = grip == 3 || grip == 4 || grip == 8;
    bool flipX = false, flipY = false;

    if (keepAspect) {
        double ratio = 1;  // width / height
        // fAspectRatio is height by width, the local ratio the reverse. Without a set ratio the
        // pressed box counts: 60 by 40 gives 1.5.
        if (fAspectRatio > 0)
            ratio = 1 / fAspectRatio;
        else if (fPressBox.height() > 0)
            ratio = double(fPressBox.width()) / fPressBox.height();
        // Edge grips act as corners: 5 and 7 as the top-left, 6 and 8 as the bottom-right.
        const bool topLeft = grip == 1 || grip == 5 || grip == 7;
        const bool topRight = grip == 2, bottomLeft = grip == 4;
        // The corner opposite the grip stays fixed and the new box is measured from it.
        const int32_t fx = topLeft || bottomLeft ? right : left;
        const int32_t fy = topLeft || topRight ? bottom : top;
        int32_t bw, bh, sx, sy;
        // The top and bottom grips are driven by the mouse's height and derive the width; the
        // others are driven by the width. With grip 3, the fixed corner at (10, 10), the mouse at
        // x = 40 and a ratio of 1.5, bw is 31 and bh 21. The 1 is added because both end pixels
        // count.
        if (grip == 7 || grip == 8) {
            sy = mouse.y() >= fy ? 1 : -1;
            bh = std::abs(mouse.y() - fy) + 1;
            bw = std::max(IERoundClamped(bh * ratio), 1);
            sx = topLeft ? -1 : 1;
        } else {
            sx = mouse.x() >= fx ? 1 : -1;
            bw = std::abs(mouse.x() - fx) + 1;
            bh = std::max(IERoundClamped(bw / ratio), 1);
            sy = (grip == 5) ? -1 : (grip == 6) ? 1 : (mouse.y() >= fy ? 1 : -1);
        }
        // Pulled back along the ratio when the box leaves the image.
        const int32_t roomX = sx > 0 ? w - fx : fx + 1, roomY = sy > 0 ? h - fy : fy + 1;
        if (bw > roomX) {
            bw = roomX;
            bh = std::max(IERoundClamped(bw / ratio), 1);
        }
        // Shrinking the height can only reduce the width already limited above, so both limits
        // hold afterwards.
        if (bh > roomY) {
            bh = roomY;
            bw = std::max(IERoundClamped(bh * ratio), 1);
        }
        const int32_t mx = fx + sx * (bw - 1), my = fy + sy * (bh - 1);
        left = std::min(fx, mx);
        right = std::max(fx, mx);
        top = std::min(fy, my);
        bottom = std::max(fy, my);
        const bool wasLeft = topLeft || bottomLeft;
        // The grip has crossed over when the moved corner lies beyond the fixed one. Equality
        // means a box one pixel wide, which does not count as crossing.
        flipX = wasLeft ? sx > 0 && mx != fx : sx < 0 && mx != fx;
        const bool wasTop = topLeft || topRight;
        flipY = wasTop ? sy > 0 && my != fy : sy < 0 && my != fy;
        // Edge grips are drawn along one axis, so only that axis may swap them; the result for
        // corners is overridden.
        if (grip >= 5) {
            flipX = grip == 5 ? sx > 0 && mx != fx : grip == 6 ? sx < 0 && mx != fx : false;
            flipY = grip == 7 ? sy > 0 && my != fy : grip == 8 ? sy < 0 && my != fy : false;
        }
    } else {
        if (movesLeft || movesRight) {
            // Without a fixed ratio each axis is independent. With grip 6, the left side at 20 and
            // the mouse at 12, the box becomes 12..20 and flipX turns the grip into 5.
            const int32_t fixed = movesLeft ? right : left;
            flipX = movesLeft ? mouse.x() > fixed : mouse.x() < fixed;
            left = std::min(fixed, mouse.x());
            right = std::max(fixed, mouse.x());
        }
        if (movesTop || movesBottom) {
            const int32_t fixed = movesTop ? bottom : top;
            flipY = movesTop ? mouse.y() > fixed : mouse.y() < fixed;
            top = std::min(fixed, mouse.y());
            bottom = std::max(fixed, mouse.y());
        }
    }
    if (flipX) {
        // Indexed by grip, with entry 0 as filler. A corner dragged across both axes passes
        // through both tables: 1 becomes 2 here and then 3.
        static constexpr int32_t kSwapX[9] = {0, 2, 1, 4, 3, 6, 5, 7, 8};
        grip = kSwapX[grip];
    }
    if (flipY) {
        static constexpr int32_t kSwapY[9] = {0, 4, 3, 2, 1, 5, 6, 8, 7};
        grip = kSwapY[grip];
    }
    // Rebuilt through PlacePoints so that the corner order matches the grip numbers again, with
    // right and bottom turned back to exclusive edges.
    fPoints.clear();
    PlacePoints(std::clamp(left, 0, w), std::clamp(top, 0, h), std::clamp(right + 1, 0, w),
                std::clamp(bottom + 1, 0, h));
    ShowSelection(true);
    return grip;
}

// ---- Moving ----

bool TIEViewSelection::InsideMoveable(int32_t x, int32_t y) const
{
    // Tests the mask and not the box, so a press in a corner of the box that an irregular shape
    // leaves out does not start a move.
    if (!Has(iesoMoveable) || !SelectionPresent)
        return false;
    return Mask().IsPointInside(fView.ClientToBitmapX(x), fView.ClientToBitmapY(y));
}

// Moves the selection by bitmap pixels. For a rectangle the box and points move while the mask
// waits for RebuildMask; other shapes have their mask translated on each call. The generation is
// raised so that the cached outline is traced again.
void TIEViewSelection::MoveBy(int32_t dx, int32_t dy)
{
    MovingRectangle = IsRectangle();
    ++fMaskGeneration;
    const bool cut = Has(iesoCutBorders);
    if (!MovingRectangle)
        Mask().Translate(dx, dy, cut);
    if (dx == 0 && dy == 0)
        return;
    fView.Paint();
    const int32_t w = ImageWidth(), h = ImageHeight();
    if (cut) {
        // Some of the box stays inside.
        dx = std::clamp(dx, 1 - BoxX2, w - 1 - BoxX1);
        // With BoxY1 = 10, BoxY2 = 30 and h = 100, dy is held to -29..89, which leaves at least
        // one row of the box in the image.
        dy = std::clamp(dy, 1 - BoxY2, h - 1 - BoxY1);
    } else {
        // Here the whole box must stay inside: 10..30 in a width of 100 allows -10..70. The inner
        // max keeps the upper limit from falling below the lower one when the box is wider than
        // the image.
        dx = std::clamp(dx, -BoxX1, std::max(w - BoxX2, -BoxX1));
        dy = std::clamp(dy, -BoxY1, std::max(h - BoxY2, -BoxY1));
    }
    // What is clamped is stored, so a box and points cut at the border do not regain their shape
    // when moved back.
    BoxX1 = std::clamp(BoxX1 + dx, 0, w);
    BoxX2 = std::clamp(BoxX2 + dx, 0, w);
    BoxY1 = std::clamp(BoxY1 + dy, 0, h);
    BoxY2 = std::clamp(BoxY2 + dy, 0, h);
    for (TIESelPoint& p : fPoints)
        if (p.X != Separator) {
            p.X = std::clamp(p.X + dx, 0, w);
            p.Y = std::clamp(p.Y + dy, 0, h);
        }
    ShowSelection(true);
}

// Brings the mask up to date with the points after a drag; add keeps the bits of earlier
// selections.
void TIEViewSelection::RebuildMask(bool add)
{
    if (!add)
        Mask().Clear();
    SelectionToMask();
}

// ---- Magic wand ----

void TIEViewSelection::MagicWandSelect(int32_t x, int32_t y, bool add)
{
    if (Base == iesbClientArea) {
        x = fView.ClientToBitmapX(x);
        y = fView.ClientToBitmapY(y);
    }
    const int32_t w = ImageWidth(), h = ImageHeight();
    // A position exactly on the right or bottom border is accepted and taken as the last pixel by
    // the min below.
    if (x < 0 || y < 0 || x > w || y > h)
        return;
    std::vector<int32_t> outline;
    if (MagicWandOutline && MagicWandOutline(fView.GetIEBitmap(), std::min(x, w - 1), std::min(y, h - 1),
                                             MagicWandTolerance, outline) &&
        outline.size() >= 2) {
        SelectionPresent = true;
        // Adding to an existing outline keeps its points and mask bits. Without an outline to add
        // to, the call starts afresh even when add is set.
        if (add && !fPoints.empty()) {
            AddSeparator();
        } else {
            fPoints.clear();
            Mask().Clear();
        }
        // The outline is read in pairs, so an odd value at the end is ignored.
        for (size_t i = 0; i + 1 < outline.size(); i += 2)
            AddPoint(std::clamp(outline[i], 0, w), std::clamp(outline[i + 1], 0, h));
        if (!add)
            Mask().Clear();
        SelectionToMask();
        ShowSelection(true);
    }
    // Runs even if the wand found nothing, so the view is repainted either way.
    fView.MarkBackBufferDirty();
    fView.Paint();
}

// ---- Copy ----

void TIEViewSelection::CopySelectionToBitmap(TIEBitmap* dest)
{
    if (dest == nullptr)
        return;
    // During a rectangle drag, a grip resize or a move the mask can lag behind the points, so it
    // is rebuilt first. An empty mask returns before dest is touched.
    const TIEMouseState& m = fView.fMouse;
    if (m.Grip != 0 || m.MovingSelection == 0 || m.DrawingRectangle)
        RebuildMask(false);
    TIEMask& mask = Mask();
    if (mask.IsEmpty())
        return;
    TIEBitmap* image = fView.GetIEBitmap();
    // Mask bounds are inclusive: X1 = 10 and X2 = 19 make a bitmap 10 wide.
    if (!dest->Allocate(mask.X2 - mask.X1 + 1, mask.Y2 - mask.Y1 + 1, image->PixelFormat()))
        return;
    // The fill has to come before the masked copy; afterwards it would wipe out the copied pixels.
    dest->Fill(double(fView.Background()));
    const bool alpha = image->HasAlphaChannel() || dest->HasAlphaChannel();
    mask.CopyBitmapThroughMask(dest, image, true, false, alpha);
}

// ---- Stream ----

void TIEViewSelection::SaveSelectionToStream(TStream& s) const
{
    // Field order and sizes are a contract with LoadSelectionFromStream: mask size, point count,
    // points with their separators, box, presence, bit depth, mask bounds, the full flag, then the
    // raw rows. PushSelection uses the same form, so a change here has to be made in both methods.
    const TIEMask& mask = Mask();
    Put32(s, mask.Width);
    Put32(s, mask.Height);
    Put32(s, int32_t(fPoints.size()));
    for (const TIESelPoint& p : fPoints) {
        Put32(s, p.X);
        Put32(s, p.Y);
    }
    Put32(s, BoxX1);
    Put32(s, BoxY1);
    Put32(s, BoxX2);
    Put32(s, BoxY2);
    Put8(s, SelectionPresent);
    Put32(s, mask.BitsPerPixel);
    Put32(s, mask.X1);
    Put32(s, mask.Y1);
    Put32(s, mask.X2);
    Put32(s, mask.Y2);
    Put8(s, mask.Full);
    const std::vector<uint8_t>& bits = mask.Bits();
    const int64_t rows = int64_t(mask.RowLen) * mask.Height;
    if (rows > 0 && int64_t(bits.size()) >= rows)
        s.WriteBuffer(bits.data(), rows);
}

bool TIEViewSelection::LoadSelectionFromStream(TStream& s)
{
    // Everything is read and checked in local variables before the selection is changed. On any
    // failure, refuse leaves an empty selection with a mask of the image's size and returns false;
    // it does not restore the previous selection.
    TIEMask& mask = Mask();
    auto refuse = [&] {
        fPoints.clear();
        SelectionPresent = false;
        mask.AllocateBits(ImageWidth(), ImageHeight(), 1);
        fView.Update();
        return false;
    };
    int32_t mw = 0, mh = 0, n = 0;
    if (!Get32(s, mw) || !Get32(s, mh) || !Get32(s, n))
        return refuse();
    // Every count is checked against what the stream still holds before anything is allocated.
    const int64_t remaining = s.Size() - s.Position();
    // A point takes 8 bytes, so a count of 1000000 needs 8000000 bytes in the stream. The product
    // is 64-bit, as a large count would overflow 32 bits and pass the test.
    if (mw < 0 || mh < 0 || n < 0 || int64_t(n) * 8 + StreamMiddleBytes > remaining)
        return refuse();
    std::vector<TIESelPoint> points(static_cast<size_t>(n));
    for (TIESelPoint& p : points) {
        if (!Get32(s, p.X) || !Get32(s, p.Y))
            return refuse();
        const bool separator = p.X == Separator && p.Y == Separator;
        // Coordinates equal to the mask's width or height are valid, since right and bottom edges
        // are exclusive.
        if (!separator && (p.X < 0 || p.Y < 0 || p.X > mw || p.Y > mh))
            return refuse();
    }
    int32_t box[4], bpp = 0, mbox[4];
    uint8_t present = 0, full = 0;
    for (int32_t& v : box)
        if (!Get32(s, v))
            return refuse();
    if (!Get8(s, present) || !Get32(s, bpp))
        return refuse();
    for (int32_t& v : mbox)
        if (!Get32(s, v))
            return refuse();
    if (!Get8(s, full) || (bpp != 1 && bpp != 8) || present > 1 || full > 1)
        return refuse();
    const int64_t rowLen = MaskRowLength(mw, bpp);
    const int64_t rowBytes = rowLen * mh;
    // Too few bytes for the rows are refused; data following them is accepted and left unread.
    if (rowBytes != s.Size() - s.Position() && rowBytes > s.Size() - s.Position())
        return refuse();
    // A first bound equal to EmptyBox marks a mask with nothing selected, and the other three are
    // then not checked. Otherwise the bounds are inclusive, in order and inside the mask.
    const bool emptyBox = mbox[0] == TIEMask::EmptyBox;
    if (!emptyBox && (mbox[0] < 0 || mbox[1] < 0 || mbox[0] > mbox[2] || mbox[1] > mbox[3] || mbox[2] >= mw ||
                      mbox[3] >= mh))
        return refuse();
    std::vector<uint8_t> rows(static_cast<size_t>(rowBytes));
    if (rowBytes > 0 && s.Read(rows.data(), rowBytes) != rowBytes)
        return refuse();

    // Nothing from here on refuses, so the members can be replaced one after another.
    ++fMaskGeneration;
    fPoints = std::move(points);
    fPoints.reserve(fPoints.size() + BlockPoints);
    BoxX1 = box[0];
    BoxY1 = box[1];
    BoxX2 = box[2];
    BoxY2 = box[3];
    SelectionPresent = present != 0;
    mask.AllocateBits(mw, mh, bpp);
    // The stream holds the rows in the reverse of ScanLine's order: with three rows, the first
    // goes to ScanLine(2) and the last to ScanLine(0).
    for (int32_t i = 0; i < mh; ++i)
        std::memcpy(mask.ScanLine(mh - 1 - i), rows.data() + size_t(i) * size_t(rowLen), size_t(rowLen));
    mask.X1 = mbox[0];
    mask.Y1 = mbox[1];
    mask.X2 = mbox[2];
    mask.Y2 = mbox[3];
    mask.Full = full != 0;
    ShowSelection(true);
    fView.Update();

    // A selection saved for an image of the same size is finished here; otherwise it is fitted to
    // the present one.
    const int32_t iw = fView.ImageExtentWidth(), ih = fView.ImageExtentHeight();
    if (mw == iw && mh == ih)
        return true;
    // The shift goes left and up at most, and stops at 0. For an image 100 wide, mask columns
    // 80..129 move by -30 to 50..99, while 10..129 move by -10 to 0..119 and lose the rest in the
    // resize.
    if (!mask.IsEmpty()) {
        // A selection beyond the smaller image is moved inside as far as it goes.
        const int32_t dx = std::max(std::min(0, iw - 1 - mask.X2), -mask.X1);
        const int32_t dy = std::max(std::min(0, ih - 1 - mask.Y2), -mask.Y1);
        if (dx != 0 || dy != 0) {
            int32_t tx = dx, ty = dy;
            mask.Translate(tx, ty, true);
            BoxX1 += dx;
            BoxX2 += dx;
            BoxY1 += dy;
            BoxY2 += dy;
            for (TIESelPoint& p : fPoints)
                if (p.X != Separator) {
                    p.X += dx;
                    p.Y += dy;
                }
        }
    }
    mask.Resize(iw, ih);
    // The resize may have cut selected pixels, so the bounds are brought up to date before IsEmpty
    // decides whether anything is left.
    mask.SyncBoundingBox();
    for (TIESelPoint& p : fPoints)
        if (p.X != Separator) {
            p.X = std::clamp(p.X, 0, iw);
            p.Y = std::clamp(p.Y, 0, ih);
        }
    BoxX1 = std::clamp(BoxX1, 0, iw);
    BoxX2 = std::clamp(BoxX2, 0, iw);
    BoxY1 = std::clamp(BoxY1, 0, ih);
    BoxY2 = std::clamp(BoxY2, 0, ih);
    // When nothing remains the selection is dropped, yet the result is still true because the
    // stream itself was read correctly.
    if (mask.IsEmpty()) {
        SelectionPresent = false;
        fPoints.clear();
    }
    fView.Update();
    return true;
}

// Saved states form a stack, so pushes can be nested and PopSelection brings back the latest. The
// live selection is not changed.
void TIEViewSelection::PushSelection()
{
    auto stream = std::make_unique<TMemoryStream>();
    SaveSelectionToStream(*stream);
    fStack.push_back(std::move(stream));
}

void TIEViewSelection::PopSelection()
{
    if (fStack.empty())
        return;
    // Taken off the stack before loading, so the entry is used up whether or not the load
    // succeeds. Writing left the stream at its end, hence the return to position 0.
    std::unique_ptr<TMemoryStream> stream = std::move(fStack.back());
    fStack.pop_back();
    stream->SetPosition(0);
    LoadSelectionFromStream(*stream);
}

// ---- Visibility and events ----

void TIEViewSelection::ShowSelection(bool redraw)
{
    // Also the place where the animation gets started, so shape code calls it after changing
    // points. SelectionPresent should be set by then, or the timer stays off.
    Visible = true;
    if (redraw)
        fView.viewport()->update();
    UpdateAnimationTimer();
}

void TIEViewSelection::HideSelection(bool repaint)
{
    // Hides the outline without dropping the selection; the points and mask stay, and
    // ShowSelection brings it back.
    Visible = false;
    if (repaint && fView.PaintLockCount() == 0)
        fView.Paint();
}

void TIEViewSelection::FireBefore()
{
    // Calling an empty std::function throws, so each event is tested before it is fired.
    if (OnBeforeSelectionChange)
        OnBeforeSelectionChange(&fView);
}

void TIEViewSelection::FireChanging()
{
    if (OnSelectionChanging)
        OnSelectionChanging(&fView);
}

void TIEViewSelection::FireChange()
{
    if (OnSelectionChange)
        OnSelectionChange(&fView);
}

// ---- Drawing ----

bool TIEViewSelection::NeedsTimer() const
{
    return Visible && Animated && SelectionPresent;
}

void TIEViewSelection::UpdateAnimationTimer()
{
    const bool on = NeedsTimer() && fView.HasParentWindow();
    // Starting an active QTimer restarts its interval. ShowSelection runs on every step of a drag,
    // and without this test it could keep putting the next tick off.
    if (on && !fTimer->isActive())
        fTimer->start();
    else if (!on && fTimer->isActive())
        fTimer->stop();
}

// Returns true when the dashes were advanced. The timer is checked first, so a tick after the
// selection has gone is also what stops it.
bool TIEViewSelection::AnimationStep()
{
    UpdateAnimationTimer();
    if (!NeedsTimer() || fView.PaintLockCount() > 0 || fView.AutoScrolling())
        return false;
    const TIEMouseState& m = fView.fMouse;
    // Outlines under construction are drawn with a fixed phase, so advancing it would repaint for
    // nothing.
    if (m.DrawingRectangle || m.DrawingPolygon || m.DrawingLasso || m.DrawingCircle || m.Grip != 0 ||
        m.MovingSelection == 0)
        return false;
    DashPhase = (DashPhase + 1) % 10;
    OutlinePhase = (OutlinePhase + 1) % 10;
    fView.viewport()->update();
    return true;
}

// Pixels of one dashed segment from p0 to p1 (both inclusive unless skipLast), split into the
// two colours: counter c = (phase + step) mod 8, 0..3 first colour, 4..7 second. Only the
// steps that fall inside clip are visited, so a long segment far outside costs nothing.
void TIEViewSelection::DrawDashed(std::vector<QPoint>& a, std::vector<QPoint>& b, QPoint p0, QPoint p1,
                                  int32_t phase, const QRect& clip, bool skipLast) const
{
    const int64_t dx = int64_t(p1.x()) - p0.x(), dy = int64_t(p1.y()) - p0.y();
    const int64_t steps = std::max(std::abs(dx), std::abs(dy));
    // Leaving out the last pixel lets a following segment start there without drawing it twice.
    // For a single point nothing remains and the method returns.
    int64_t last = skipLast ? steps - 1 : steps;
    if (last < 0)
        return;
    int64_t first = 0;
    // Visit only the steps whose major coordinate lies within the clip.
    if (steps > 0) {
        const bool xMajor = std::abs(dx) >= std::abs(dy);
        const int64_t start = xMajor ? p0.x() : p0.y();
        const int64_t dir = (xMajor ? dx : dy) < 0 ? -1 : 1;
        const int64_t lo = xMajor ? clip.left() : clip.top(), hi = xMajor ? clip.right() : clip.bottom();
        // Turns the clip into a range of steps, whichever way the segment runs. Starting at x =
        // -1000000 towards the right with a clip of 0..799, steps 1000000 to 1000799 are left.
        // Steps still count from p0, so clipping does not shift the dashes.
        const int64_t t0 = dir > 0 ? lo - start : start - hi, t1 = dir > 0 ? hi - start : start - lo;
        first = std::max<int64_t>(first, t0);
        last = std::min<int64_t>(last, t1);
    }
    for (int64_t i = first; i <= last; ++i) {
        // Integer division truncates towards zero, so half of steps is added in the direction of
        // travel to round to the nearest pixel. With dx = 10, dy = 3 and i = 5, y moves by (15 +
        // 5) / 10 = 2, and for dy = -3 by -2.
        const int64_t x = steps == 0 ? p0.x() : p0.x() + (dx * i + (dx >= 0 ? steps / 2 : -steps / 2)) / steps;
        const int64_t y = steps == 0 ? p0.y() : p0.y() + (dy * i + (dy >= 0 ? steps / 2 : -steps / 2)) / steps;
        if (x < clip.left() || x > clip.right() || y < clip.top() || y > clip.bottom())
            continue;
        ((phase + i) % 8 < 4 ? a : b).push_back(QPoint(int32_t(x), int32_t(y)));
    }
}

void TIEViewSelection::Draw(QPainter& p)
{
    // Draws the outline from one of three sources: the points while an operation runs or the mask
    // is empty, the box for a finished rectangle, and the mask's contour for other finished
    // shapes. The thirds grid and the grips go on top.
    if (!Visible || fView.PaintLockCount() > 0 || fView.AutoScrolling() || fPoints.empty())
        return;
    const TIEMouseState& m = fView.fMouse;
    const int32_t cw = fView.GetClientWidthExt(), ch = fView.GetClientHeightExt();
    const QRect client(0, 0, cw, ch);
    const bool rect = IsRectangle();
    const bool drawingNew = m.DrawingRectangle;
    const bool moving = m.MovingSelection == 0;
    std::vector<QPoint> first, second;
    const bool running = OperationRunning() || m.DrawingPolygon || m.DrawingLasso || m.DrawingCircle || moving;

    if (running || Mask().IsEmpty()) {
        if (rect) {
            // The far corner is exclusive, so its client position is one pixel past the selection.
            // At zoom 2 with no offset, 10..20 maps to 20..40 and the last drawn column is 39.
            const QPoint tl = ToClient(BoxX1, BoxY1), br = ToClient(BoxX2, BoxY2) - QPoint(1, 1);
            const QPoint tr(br.x(), tl.y()), bl(tl.x(), br.y());
            DrawDashed(first, second, tl, tr, 0, client, false);
            DrawDashed(first, second, tr, br, 0, client, false);
            DrawDashed(first, second, br, bl, 0, client, false);
            DrawDashed(first, second, bl, tl, 0, client, false);
        } else {
            size_t start = 0;
            // A polygon still being clicked stays open at its end, where DrawRubberBand continues
            // it to the mouse. A lasso is shown closed.
            const bool open = m.DrawingPolygon && !m.DrawingLasso;
            // Runs one past the last entry so that the end of the list closes a polygon just as a
            // separator does.
            for (size_t i = 0; i <= fPoints.size(); ++i) {
                if (i < fPoints.size() && fPoints[i].X != Separator)
                    continue;
                for (size_t k = start; k + 1 < i; ++k)
                    DrawDashed(first, second, ToClient(fPoints[k].X, fPoints[k].Y),
                               ToClient(fPoints[k + 1].X, fPoints[k + 1].Y), 0, client, false);
                const bool lastPolygon = i == fPoints.size();
                if (i > start + 1 && !(lastPolygon && open))
                    DrawDashed(first, second, ToClient(fPoints[i - 1].X, fPoints[i - 1].Y),
                               ToClient(fPoints[start].X, fPoints[start].Y), 0, client, false);
                start = i + 1;
            }
        }
    } else if (fView.SettleCountdown() == 0) {
        // A finished selection gets its outline only once the view's countdown has reached 0;
        // until then this part draws nothing.
        if (rect) {
            const QPoint tl = ToClient(BoxX1, BoxY1), br = ToClient(BoxX2, BoxY2) - QPoint(1, 1);
            const QPoint tr(br.x(), tl.y()), bl(tl.x(), br.y());
            // Marching dashes, each edge clipped to the client area and 30 pixels around it.
            const QRect clip = QRect(-30, -30, cw + 60, ch + 60).intersected(client);
            DrawDashed(first, second, tl, tr, DashPhase, clip, false);
            DrawDashed(first, second, tr, br, DashPhase, clip, false);
            DrawDashed(first, second, br, bl, DashPhase, clip, false);
            DrawDashed(first, second, bl, tl, DashPhase, clip, false);
        } else {
            // Does its own painting, so both pixel lists stay empty in this case.
            DrawMaskOutline(p, client);
        }
    }
    // Collecting pixels by colour keeps this to two draw calls instead of a pen change for each
    // dash.
    p.setPen(IEQColorOf(FirstColor));
    if (!first.empty())
        p.drawPoints(first.data(), int(first.size()));
    p.setPen(IEQColorOf(SecondColor));
    if (!second.empty())
        p.drawPoints(second.data(), int(second.size()));

    if (rect && fView.Tag == 168) {
        // Thirds grid.
        const QPoint tl = ToClient(BoxX1, BoxY1), br = ToClient(BoxX2, BoxY2) - QPoint(1, 1);
        const int32_t tw = (br.x() - tl.x()) / 3, th = (br.y() - tl.y()) / 3;
        if (tw > 1 && th > 1) {
            p.save();
            // The mode inverts the pen's C0 to 3F and ORs it into the picture, so a channel of
            // 0x40 becomes 0x7F. The save and restore around it keep the mode away from the grips.
            p.setCompositionMode(QPainter::RasterOp_NotSourceOrDestination);
            p.setPen(QColor(0xC0, 0xC0, 0xC0));
            for (int32_t k = 1; k <= 2; ++k) {
                p.drawLine(tl.x() + k * tw, tl.y() + 1, tl.x() + k * tw, br.y() - 1);
                p.drawLine(tl.x() + 1, tl.y() + k * th, br.x() - 1, tl.y() + k * th);
            }
            p.restore();
        }
    }

    // Grips are left out while a rectangle is first drawn or is being moved, but stay visible
    // during a resize.
    if (Sizeable && rect && !drawingNew && !moving) {
        const QPoint tl = ToClient(BoxX1, BoxY1), br = ToClient(BoxX2, BoxY2) - QPoint(1, 1);
        const QPoint mid((tl.x() + br.x()) / 2, (tl.y() + br.y()) / 2);
        // The same order as the grip numbers 1 to 8 of SelectionHitTest; a change here needs the
        // same change there.
        const QPoint grips[8] = {tl, {br.x(), tl.y()}, br, {tl.x(), br.y()}, {tl.x(), mid.y()}, {br.x(), mid.y()},
                                 {mid.x(), tl.y()}, {mid.x(), br.y()}};
        p.save();
        p.setPen(IEQColorOf(GripPenColor));
        p.setBrush(IEQColorOf(GripBrushColor));
        // A pen one pixel wide makes drawRect cover one more pixel to the right and below. With
        // GripSize 5 the rectangle runs from -4 to 3 and is painted from -4 to 4, centred on the
        // grip.
        for (const QPoint& g : grips)
            p.drawRect(QRect(QPoint(g.x() - GripSize + 1, g.y() - GripSize + 1),
                             QPoint(g.x() + GripSize - 2, g.y() + GripSize - 2)));
        p.restore();
    }
}

void TIEViewSelection::DrawRubberBand(QPainter& p, QPoint to)
{
    const TIEMouseState& m = fView.fMouse;
    if (!m.DrawingPolygon || m.DrawingLasso)
        return;
    const QPoint from = LastPointClient();
    if (from.x() < 0)
        return;
    p.save();
    // Inverts the pixels under the line whatever the pen colour, so the line shows on any
    // background and drawing it a second time removes it.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(Qt::black);
    p.drawLine(from, to);
    p.restore();
}

namespace {

// Collects the mask outline's pixels by colour for two point draws.
class TPointCanvas : public TIEMaskCanvas {
public:
    TPointCanvas(uint32_t first, const QRect& clip) : fFirst(first), fClip(clip) {}
    void PixelLine(int32_t x, int32_t y, uint32_t colour) override
    {
        // The colour serves as a mark for choosing a list and is not painted; pixels outside the
        // clip are dropped here.
        if (fClip.contains(x, y))
            (colour == fFirst ? A : B).push_back(QPoint(x, y));
    }
    void InvertStretch(const TIEMask&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t) override
    {
    }
    std::vector<QPoint> A, B;

private:
    uint32_t fFirst;
    QRect fClip;
};

}  // namespace

void TIEViewSelection::DrawMaskOutline(QPainter& p, const QRect& client)
{
    // Tracing the mask is kept apart from colouring it. The traced client pixels are cached and
    // used again until the view's geometry, the mask bounds or the generation differ, so an
    // animation frame only sorts the stored pixels anew.
    TIEMask& mask = Mask();
    TOutlineKey key;
    const int32_t values[12] = {fView.ImageOffsetX(),       fView.ImageOffsetY(),        fView.VisibleSourceX(),
                                fView.VisibleSourceY(),     fView.VisibleSourceWidth(),  fView.VisibleSourceHeight(),
                                fView.VisibleDestWidth(),   fView.VisibleDestHeight(),   mask.X1,
                                mask.Y1,                    mask.X2,                     mask.Y2};
    std::copy(std::begin(values), std::end(values), key.Values);
    // A mask change that keeps the same bounds shows up only in the generation, so code that
    // alters the bits must raise it or the old contour stays on screen.
    key.Generation = fMaskGeneration;
    if (!fOutlineValid || !(key == fOutlineKey)) {
        // Traced once with the colours told apart by a phase of 0; later frames recolour.
        constexpr uint32_t kFirst = 0x000000, kSecond = 0xFFFFFF;
        TPointCanvas canvas(kFirst, client);
        mask.DrawOutline(canvas, values[0], values[1], kFirst, kSecond, 0, values[2], values[3], values[4],
                         values[5], values[6], values[7]);
        // Both lists are joined because the colours of the trace are not used; only the positions
        // matter.
        fOutline = std::move(canvas.A);
        fOutline.insert(fOutline.end(), canvas.B.begin(), canvas.B.end());
        fOutlineKey = key;
        fOutlineValid = true;
    }
    std::vector<QPoint> a, b;
    a.reserve(fOutline.size());
    b.reserve(fOutline.size());
    // Colour depends on the position and the phase, which gives diagonal stripes that move as the
    // phase advances: x + y = 10 leaves 2 at phase 0 and goes to b, and 4 at phase 2 and goes to
    // a. Cached pixels lie inside the client area, so the sum is not negative.
    for (const QPoint& q : fOutline)
        ((q.x() + q.y() + OutlinePhase) % 8 < 4 ? b : a).push_back(q);
    p.setPen(IEQColorOf(FirstColor));
    if (!a.empty())
        p.drawPoints(a.data(), int(a.size()));
    p.setPen(IEQColorOf(SecondColor));
    if (!b.empty())
        p.drawPoints(b.data(), int(b.size()));
}

void TIEViewSelection::FillOrMark(QImage& target, const QRect& clip)
{
    // Writes into the back buffer pixel by pixel and therefore accepts only the 32-bit format the
    // row pointer assumes. With both options set, the inside is inverted and the outside
    // patterned.
    const bool fill = Has(iesoFilled), mark = Has(iesoMarkOuter);
    if ((!fill && !mark) || !Visible || !SelectionPresent || target.format() != QImage::Format_RGB32)
        return;
    const TIEMask& mask = Mask();
    const QRect dst =
        QRect(fView.ImageOffsetX(), fView.ImageOffsetY(), fView.VisibleDestWidth(), fView.VisibleDestHeight())
            .intersected(target.rect())
            .intersected(clip);
    if (dst.isEmpty())
        return;
    // The bitmap column of each client column is the same in every row, so it is worked out once.
    std::vector<int32_t> columns(size_t(dst.width()));
    for (int32_t c = 0; c < dst.width(); ++c)
        columns[size_t(c)] = fView.ClientToBitmapX(dst.left() + c);
    for (int32_t r = dst.top(); r <= dst.bottom(); ++r) {
        const int32_t by = fView.ClientToBitmapY(r);
        auto* row = reinterpret_cast<uint32_t*>(target.scanLine(r));
        for (int32_t c = 0; c < dst.width(); ++c) {
            const int32_t x = dst.left() + c;
            // Inside, the XOR flips the three colour bytes and keeps the top one; a second run
            // over the same pixels would undo it, so the image must be drawn afresh before each
            // call. Outside, the even sums of x and r get grey, a checkerboard fixed to the client
            // area and independent of scrolling.
            const bool inside = mask.IsPointInside(columns[size_t(c)], by);
            if (fill && inside)
                row[x] ^= 0x00FFFFFFu;
            else if (mark && !inside && ((x + r) & 1) == 0)
                row[x] = 0xFF616161u;
        }
    }
}
