// Mouse, wheel and keyboard interaction of the image view: the mouse modes and their
// exclusions, the click zoom, drag scrolling with the left or the right button, scrolling at
// the edge during a drag, the wheel, the keys the view claims and the cursors it shows on the
// way. The selection and layer branches of the press, move and release steps are in
// ImageViewSelection.cpp.
#include "platform/qt/ErrorGuards.h"
#include "views/ImageView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "views/ViewSelection.h"
#include "views/ViewsLog.h"

namespace {

// Percentages in ascending order. ClickZoomStep takes the first larger entry going up and the
// first smaller one going down, so an entry out of order would make clicks skip or repeat steps.
constexpr double kClickZoomSteps[] = {2, 5, 10, 25, 40, 60, 80, 100, 200, 300, 500, 700, 1000, 2000, 3000, 5000};
constexpr double kMaxClickZoom = 5000;
constexpr double kZoomEpsilon = 1e-6;  // zooms this close count as equal
constexpr int32_t kClickTolerance = 3;
// Both right-click tolerances are compared with ScreenPoint distances in MouseUp. The tight one
// applies when the right button could have dragged the image, the loose one when there was nothing
// to drag.
constexpr int32_t kRightClickToleranceDrag = 3;
constexpr int32_t kRightClickToleranceFixed = 20;
constexpr int32_t kAutoScrollInterval = 25;  // ms per pass
// Qt reports wheel travel in eighths of a degree, so one ordinary 15 degree notch is 15 * 8 = 120.
constexpr int32_t kWheelNotch = 120;

// Keeps only Shift, Ctrl and Alt; other modifiers such as the keypad flag are masked out, so
// handlers can compare Keys without meeting them.
TIEShiftState ShiftOf(Qt::KeyboardModifiers keys, Qt::MouseButtons buttons, bool dbl = false)
{
    return {keys & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier), buttons, dbl};
}

bool IsViewButton(Qt::MouseButton b)
{
    return b == Qt::LeftButton || b == Qt::RightButton || b == Qt::MiddleButton;
}

// Keys the window would otherwise take for moving the focus or for its default and cancel
// buttons; the view is asked first whether it wants them.
bool IsSpecialKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

// Page Up, Page Down, End, Home and the arrows: always the view's own.
bool IsCursorBlockKey(int key)
{
    switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

// A square test with inclusive edges: with tolerance 3, an offset of (3, -3) passes and (4, 0)
// fails. Subtracting in 64 bits keeps far-apart coordinates from overflowing.
bool Within(const QPoint& a, const QPoint& b, int32_t tolerance)
{
    return std::abs(int64_t(a.x()) - b.x()) <= tolerance && std::abs(int64_t(a.y()) - b.y()) <= tolerance;
}

}  // namespace

void TVaruzIrView::InitInput()
{
    // Moves without a button drive the cursor and the owner's hover handling.
    viewport()->setMouseTracking(true);
    IERegisterViewCursors();
    // Single shot: AutoScrollSelection starts it again after each pass that really moved the view,
    // so edge scrolling ends by itself once a pass moves nothing.
    fAutoScrollTimer = new QTimer(this);
    fAutoScrollTimer->setSingleShot(true);
    fAutoScrollTimer->setInterval(kAutoScrollInterval);
    connect(fAutoScrollTimer, &QTimer::timeout, this, [this] { ContinueAutoScroll(); });
}

// ---- Modes and anchors ----

void TVaruzIrView::SetMouseInteract(TIEMouseInteract value)
{
    if (value == fMouseInteract)
        return;
    // An unfinished polygon is closed and written to the mask before the mode changes, even if the
    // new set still has miSelectPolygon. The mask is cleared first, so it holds just what
    // SelectionToMask writes from the closed selection.
    if (fMouse.DrawingPolygon && fMouseInteract.Has(miSelectPolygon)) {
        fSelection->ClosePolygon();
        fMask->Clear();
        fSelection->SelectionToMask();
        fMouse.DrawingPolygon = false;
        viewport()->update();
    }
    struct TRule {
        TIEMouseInteractItems Added;
        TIEMouseInteract Keeps;
    };
    // Row order is priority: the first row whose mode is newly added decides alone. If miScroll
    // and miSelect are both new, miScroll wins. Layer modes appear in no Keeps set, so any newly
    // added mode from this table drops them.
    static const TRule kRules[] = {
        {miScroll, {miZoom, miScroll}},
        {miSelect, {miZoom, miSelect}},
        {miSelectPolygon, {miSelectPolygon}},
        {miSelectCircle, {miZoom, miSelectCircle}},
        {miSelectLasso, {miZoom, miSelectLasso}},
        {miSelectZoom, {miZoom, miSelectZoom}},
        {miZoom, {miZoom, miScroll, miSelect, miSelectCircle, miSelectZoom, miSelectLasso}},
        {miSelectMagicWand, {miSelectMagicWand}},
    };
    bool decided = false;
    for (const TRule& r : kRules)
        if (value.Has(r.Added) && !fMouseInteract.Has(r.Added)) {
            value = value * r.Keeps;
            decided = true;
            break;
        }
    // Reached with effect only when no table mode was added. Layer modes then push out the rest:
    // going from miZoom to miZoom plus miMoveLayers leaves miMoveLayers.
    if (!decided && (value.Has(miMoveLayers) || value.Has(miResizeLayers)))
        value = value * TIEMouseInteract{miMoveLayers, miResizeLayers};
    fMouseInteract = value;
}

// Press and ScrollAnchor belong together: MouseMove and MouseUp compute the new origin as anchor +
// press - current position, so changing one without the other makes the image jump on the next
// drag move.
void TVaruzIrView::SetScrollAnchor(int32_t x, int32_t y)
{
    fMouse.Press = QPoint(x, y);
    fMouse.ScrollAnchor = QPoint(fScrollOriginX, fScrollOriginY);
}

// When the origin grows by d, the same image pixel sits d further left or up in the client area,
// hence the subtraction. Press is not touched here; AutoScrollSelection shifts it separately.
void TVaruzIrView::OffsetMouseAnchors(int32_t dx, int32_t dy)
{
    const QPoint d(dx, dy);
    fMouse.Last -= d;
    fMouse.LastClamped -= d;
    fMouse.LastRaw -= d;
}

// ---- Cursors ----

void TVaruzIrView::SetCursor(TCursor id)
{
    fRequestedCursorId = id;
    SetViewCursor(IECursor(id));
    if (fHasOwnerComponent)
        fCurrentCursorId = id;
}

// Does nothing without an owner component, so fCurrentCursorId follows the cursor only when there
// is one. The tests against crMyCloseHand in the mouse steps rely on that field.
void TVaruzIrView::ApplyCursorId(TCursor id)
{
    if (!fHasOwnerComponent)
        return;
    ApplyCursor(IECursor(id));
    fCurrentCursorId = id;
}

// ---- Geometry helpers ----

QPoint TVaruzIrView::ClientPoint(const QPointF& logical) const
{
    const double r = DeviceRatio();
    return QPoint(IESaturateToInt(std::floor(logical.x() * r)), IESaturateToInt(std::floor(logical.y() * r)));
}

// Converts device pixels to logical ones for mapToGlobal and scales the result back. The
// right-button drag and click test use these positions because they do not depend on where the
// viewport lies on the screen.
QPoint TVaruzIrView::ScreenPoint(int32_t x, int32_t y) const
{
    const double r = DeviceRatio();
    const QPointF g = viewport()->mapToGlobal(QPointF(x / r, y / r));
    return QPoint(IERoundClamped(g.x() * r), IERoundClamped(g.y() * r));
}

// The upper bounds are inclusive, so a clamped point can lie one pixel past the last visible
// column or row. std::clamp needs ordered bounds, so fVisibleWidth and fVisibleHeight must not be
// negative.
QPoint TVaruzIrView::ClampToImage(int32_t x, int32_t y) const
{
    if (!MouseClampedToImage())
        return QPoint(x, y);
    return QPoint(std::clamp(x, fImageOffsetX, fImageOffsetX + fVisibleWidth),
                  std::clamp(y, fImageOffsetY, fImageOffsetY + fVisibleHeight));
}

// Tests where the first and last bitmap pixels land, so an image counts as exceeding the client
// area as soon as one edge pixel is outside. It reads fCurrentBitmap directly; MouseDown asks
// IsEmpty first.
bool TVaruzIrView::ImageExceedsClient()
{
    const int32_t w = fCurrentBitmap->Width(), h = fCurrentBitmap->Height();
    return BitmapToClientX(0) < 0 || BitmapToClientY(0) < 0 || BitmapToClientX(w - 1) >= GetClientWidthExt() ||
           BitmapToClientY(h - 1) >= GetClientHeightExt();
}

// ---- Press, move, release ----

void TVaruzIrView::MouseDown(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y)
{
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
    // A scroll since the last paint leaves the conversion windows behind the origin.
    RecalcCoordinates();
    // MouseUp puts this filter back, so a drag may switch the filter for its duration.
    fMouse.SavedZoomFilter = fZoomFilter;
    // A right press during a left drag stops here, before the anchors are written; otherwise the
    // running drag would continue from the wrong point.
    if (button == Qt::RightButton && shift.Buttons.testFlag(Qt::LeftButton))
        return;
    const bool left = button == Qt::LeftButton;
    if (left)
        fMouse.Captured = true;
    // With miZoom, other buttons record the anchors too, because the click test in MouseUp
    // measures the release against Press for the right button as well.
    if (left || fMouseInteract.Has(miZoom)) {
        const QPoint c = ClampToImage(x, y);
        fMouse.Press = c;
        fMouse.LastClamped = c;
        fMouse.RawPress = QPoint(x, y);
        fMouse.ScrollAnchor = QPoint(fScrollOriginX, fScrollOriginY);
        fMouse.Last = c;
        fMouse.PolygonPointsAtPress = 0;
        // A bitmap position is kept only when a new rectangle may start, that is in miSelect with
        // no selection present; (-1, -1) marks that there is none.
        fMouse.PressBitmap = fMouseInteract.Has(miSelect) && !fSelection->SelectionPresent
                                 ? QPoint(ClientToBitmapClampedX(c.x()), ClientToBitmapClampedY(c.y()))
                                 : QPoint(-1, -1);
        if (left)
            SelectionMouseDown(shift, x, y);
        if (left && fMouseInteract.Has(miScroll) && CanScroll())
            ApplyCursorId(crMyCloseHand);
    }
    if (RightClickToDrag && button == Qt::RightButton) {
        fMouse.RightPress = true;
        fMouse.RightDragPossible = !IsEmpty() && ImageExceedsClient();
        // If a switched cursor is still pending, the current one may be the closed hand, and
        // saving it would lose the cursor to return to.
        if (!fMouse.CursorSwitched)
            fMouse.SavedCursor = fCurrentCursorId;
        if (fMouse.RightDragPossible && fCurrentCursorId == crMyOpenHand) {
            ApplyCursorId(crMyCloseHand);
            fMouse.CursorSwitched = true;
        }
        // The start position and the start origin are stored as a pair; MouseMove derives every
        // drag position from them.
        fMouse.RightPressScreen = ScreenPoint(x, y);
        fMouse.RightPressOrigin = QPoint(fScrollOriginX, fScrollOriginY);
    }
}

// Handles the left drag, or the hover when no button is down, then the right drag, and finally the
// cursor clean-up. The owner is told first.
void TVaruzIrView::MouseMove(TIEShiftState shift, int32_t x, int32_t y)
{
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
    const QPoint c = ClampToImage(x, y);
    const bool leftHeld = shift.Buttons.testFlag(Qt::LeftButton);
    const bool rightHeld = shift.Buttons.testFlag(Qt::RightButton);
    if (fMouse.Captured && leftHeld) {
        // Computed from the press state rather than from the previous move, so errors do not add
        // up and returning to the press point restores the origin. With origin 200 and press at
        // 50, a move to 30 gives 200 + 50 - 30 = 220.
        if (fMouseInteract.Has(miScroll))
            SetViewXY(fMouse.ScrollAnchor.x() + fMouse.Press.x() - x, fMouse.ScrollAnchor.y() + fMouse.Press.y() - y);
        else
            SelectionMouseMove(shift, x, y);
    } else if (shift.Buttons == Qt::NoButton) {
        SelectionHover(shift, x, y);
    }
    if (OnMouseInSel && fMask && !fMask->IsEmpty()) {
        // The owner's handler or the scroll above may have moved the origin, and the conversion to
        // bitmap coordinates must match it before the mask is asked.
        RecalcCoordinates();
        if (fMask->IsPointInside(ClientToBitmapX(x), ClientToBitmapY(y)))
            OnMouseInSel(this);
    }
    // Updated only after the selection steps have run, so those still find the previous position
    // in these fields.
    fMouse.Last = c;
    fMouse.LastClamped = c;
    fMouse.LastRaw = QPoint(x, y);

    if (fMouse.RightPress) {
        // The release was never delivered to MouseUp, so the pending right press is dropped
        // instead of dragging with no button held.
        if (!rightHeld) {
            fMouse.RightPress = false;
        } else if (fMouse.RightDragPossible) {
            const QPoint s = ScreenPoint(x, y);
            // Any move off the press point starts the drag, while a release within 3 pixels still
            // counts as a click; a tiny drag can therefore scroll and also raise the right-click
            // event.
            if (s != fMouse.RightPressScreen) {
                if (fCurrentCursorId != crMyCloseHand)
                    ApplyCursorId(crMyCloseHand);
                fMouse.CursorSwitched = true;
                const QPoint o = fMouse.RightPressOrigin + fMouse.RightPressScreen - s;
                SetViewXY(o.x(), o.y());
            }
        }
    }
    // Covers a switched cursor left behind without a normal release. The saved cursor returns only
    // if the closed hand is still showing, so a cursor set meanwhile survives.
    if (fMouse.CursorSwitched && !leftHeld && !rightHeld) {
        if (fCurrentCursorId == crMyCloseHand)
            ApplyCursorId(fMouse.SavedCursor);
        fMouse.CursorSwitched = false;
    }
}

// Order matters: the owner's event, the right-button decision, then click zoom, scrolling or
// selection as exclusive branches, and last the reset of the drag state. The result of the
// right-button test is kept for the event raised at the end.
void TVaruzIrView::MouseUp(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y)
{
    bool rightClick = false;
    GuardHandler(lcViews(), "MouseUp", [&] {
        if (OnMouseUp)
            OnMouseUp(this, button, shift, x, y);
        if (fMouse.RightPress) {
            const int32_t tolerance = fMouse.RightDragPossible ? kRightClickToleranceDrag : kRightClickToleranceFixed;
            rightClick = button == Qt::RightButton && Within(ScreenPoint(x, y), fMouse.RightPressScreen, tolerance);
            if (fMouse.CursorSwitched && fCurrentCursorId == crMyCloseHand)
                ApplyCursorId(fMouse.SavedCursor);
            fMouse.CursorSwitched = false;
            fMouse.RightPress = false;
        }
        RecalcCoordinates();
        const QPoint c = ClampToImage(x, y);
        const bool left = button == Qt::LeftButton;
        // Click zoom takes precedence over finishing a scroll or a selection. A release within 3
        // pixels of the press counts as a click, so with miZoom and miScroll together only a
        // longer move is a scroll.
        if (fMouseInteract.Has(miZoom) && Within(QPoint(x, y), fMouse.Press, kClickTolerance) && !IsEmpty()) {
            double zoom = fZoomPercent;
            if (left) {
                if (fMouseInteract.Has(miScroll))
                    RestoreRequestedCursor();
                zoom = ClickZoomStep(true);
            } else if (button == Qt::RightButton) {
                zoom = ClickZoomStep(false);
            }
            // At the end of the ladder ClickZoomStep returns the current zoom, and a middle click
            // never changes it; both are skipped here.
            if (std::abs(zoom - fZoomPercent) > kZoomEpsilon)
                ZoomAt(c.x(), c.y(), zoom, false);
            fMouse.DrawingPolygon = false;
        } else if (left && fMouseInteract.Has(miScroll) && CanScroll()) {
            SetViewXY(fMouse.ScrollAnchor.x() + fMouse.Press.x() - x, fMouse.ScrollAnchor.y() + fMouse.Press.y() - y);
            RestoreRequestedCursor();
        } else if (left) {
            SelectionMouseUp(button, shift, x, y);
        }
        // Only the left button owns the drag state, so releasing another button must not cancel a
        // left drag in progress.
        if (left) {
            // An open polygon stays open across clicks until a double click closes it.
            fMouse.DrawingPolygon = fMouse.DrawingPolygon && !fMouse.DrawingLasso && fMouseInteract.Has(miSelectPolygon);
            fMouse.DrawingRectangle = fMouse.DrawingLasso = fMouse.DrawingCircle = false;
            fMouse.Grip = 0;
            fMouse.MovingSelection = -1;
            fMouse.MovingLayer = -1;
            fMouse.ResizingLayer = 0;
            fMouse.Captured = false;
        }
        SetZoomFilter(fMouse.SavedZoomFilter);
    });
    if (OnTobrelMouseUp)
        OnTobrelMouseUp(button, shift, x, y);
    // Raised after the right press has been cleared, so a handler that opens a menu does not leave
    // a drag waiting for the next move.
    if (rightClick && OnTobrelRightClick)
        OnTobrelRightClick(shift, x, y);
}

// Returns the next zoom above or below the current one on the step ladder, with the fit-to-window
// zoom built in. If no step lies further in that direction, it returns the current zoom unchanged.
double TVaruzIrView::ClickZoomStep(bool up)
{
    const int32_t iw = fCurrentBitmap->Width(), ih = fCurrentBitmap->Height();
    double fit = 100;
    if (!IsEmpty() && iw > 0 && ih > 0) {
        // Multiplied first, so that an exact fit such as 370 / 1000 stays exactly 37.
        fit = std::min(GetClientHeightExt() * 100.0 / ih, GetClientWidthExt() * 100.0 / iw);
        fit = std::min(fit, kMaxClickZoom);
        if (fit >= 100)
            fit = 100;
    }
    double steps[std::size(kClickZoomSteps)];
    std::copy(std::begin(kClickZoomSteps), std::end(kClickZoomSteps), steps);
    const size_t n = std::size(steps);
    // Outside this range the ladder stays as it is. Inside it the search below is bounded: it
    // starts with a lower neighbour at index 0 and must stop at the last step, which is greater
    // than fit.
    if (fit > steps[0] && fit < steps[n - 1]) {
        size_t upper = 1;
        while (steps[upper] < fit)
            ++upper;
        // The fit replaces its nearer neighbour and the order stays ascending, since fit lies
        // between the two. A 1000 x 500 image in a 370 x 400 client gives min(80, 37) = 37; 37 is
        // 12 above 25 and 3 below 40, so the ladder runs 25, 37, 60. A tie replaces the upper
        // step.
        const size_t nearest = fit - steps[upper - 1] < steps[upper] - fit ? upper - 1 : upper;
        steps[nearest] = fit;
    }
    const double zoom = fZoomPercent;
    if (up) {
        // The epsilon keeps a zoom that differs from a step only by rounding from counting as
        // below it, which would make a click appear to do nothing.
        for (size_t i = 0; i < n; ++i)
            if (steps[i] > zoom + kZoomEpsilon)
                return steps[i];
    } else {
        for (size_t i = n; i-- > 0;)
            if (steps[i] < zoom - kZoomEpsilon)
                return steps[i];
    }
    return zoom;
}

// ---- Scrolling at the edge during a drag ----

int32_t TVaruzIrView::AutoScrollStep(int32_t pos, int32_t offset, int32_t visible, int32_t base, bool halve)
{
    const int64_t p = pos, o = offset, v = visible;
    if (p <= o) {
        const int64_t d = halve ? (p - o) / 2 : p - o;
        return int32_t(std::clamp<int64_t>(std::min<int64_t>(-base, d), INT32_MIN, INT32_MAX));
    }
    if (p <= o + v - 1)
        return 0;
    const int64_t d = halve ? (p - o - v + 1) / 2 : p - o - v + 1;
    return int32_t(std::clamp<int64_t>(std::max<int64_t>(base, d), INT32_MIN, INT32_MAX));
}

// Runs one pass of edge scrolling and returns true only if the origin really changed.
// AutoScrolling is set for exactly the length of the pass.
bool TVaruzIrView::AutoScrollSelection()
{
    fMouse.AutoScrolling = true;
    bool result = false;
    GuardHandler(lcViews(), "AutoScrollSelection", [&] {
        const QScreen* s = screen();
        const double ppi = s != nullptr ? s->logicalDotsPerInch() * s->devicePixelRatio() : 96.0;
        // Speeds grow with the pixel density so that scrolling looks equally fast: at 144 ppi the
        // scale is 1.5, making the horizontal base 30 and the limit 45. Below 96 ppi they are not
        // reduced.
        const double scale = ppi > 96 ? ppi / 96.0 : 1.0;
        const QPoint c = ClientPoint(viewport()->mapFromGlobal(QCursor::pos()));
        int32_t dx = AutoScrollStep(c.x(), fImageOffsetX, fVisibleWidth, IERoundClamped(20 * scale), false);
        int32_t dy = AutoScrollStep(c.y(), fImageOffsetY, fVisibleHeight, IERoundClamped(15 * scale), true);
        if (dx != 0 || dy != 0) {
            const int32_t limit = IERoundClamped(30 * scale);
            // Caps the distance-dependent step, so at scale 1 a cursor far outside moves the view
            // by at most 30 pixels per pass.
            dx = std::clamp(dx, -limit, limit);
            dy = std::clamp(dy, -limit, limit);
            const QPoint before(fScrollOriginX, fScrollOriginY);
            SetViewXY(before.x() + dx, before.y() + dy);
            // The real movement is measured because SetViewXY may stop at the edge of the scroll
            // range. Press follows it, keeping the start of the drag on the same image pixel.
            const QPoint moved = QPoint(fScrollOriginX, fScrollOriginY) - before;
            if (!moved.isNull()) {
                result = true;
                fMouse.Press -= moved;
                OffsetMouseAnchors(dx, dy);
                // The next pass runs as a move at the same place, so the drag follows the scroll.
                fAutoScrollTimer->start();
            }
        }
    });
    fMouse.AutoScrolling = false;
    return result;
}

void TVaruzIrView::ContinueAutoScroll()
{
    // The button may have been released between two passes, so the live state is asked instead of
    // the last event's.
    const Qt::MouseButtons buttons = QApplication::mouseButtons();
    if (!fMouse.Captured || !buttons.testFlag(Qt::LeftButton))
        return;
    GuardHandler(lcViews(), "ContinueAutoScroll", [&] {
        const QPoint c = ClientPoint(viewport()->mapFromGlobal(QCursor::pos()));
        // Replays a move at the live cursor position, because a mouse held still outside the view
        // sends no move events of its own.
        MouseMove(ShiftOf(QApplication::keyboardModifiers(), buttons), c.x(), c.y());
    });
}

// ---- Wheel ----

void TVaruzIrView::MouseWheelAction(int32_t delta, int32_t x, int32_t y, bool ctrl)
{
    const TIEMouseWheelParams& w = fWheelParams;
    if (w.WheelAction == 0 || fAutoFit)
        return;
    int32_t direction = delta > 0 ? -1 : 1;
    if (w.ReverseWheel)
        direction = -direction;
    if (w.WheelAction == 1) {
        const QPoint limits = GetScrollLimits();
        // Ctrl scrolls sideways, and so does a plain wheel when only the horizontal direction has
        // room to scroll.
        const bool horizontal = ctrl || (limits.x() > 0 && limits.y() == 0);
        const int32_t client = horizontal ? GetClientWidthExt() : GetClientHeightExt();
        // Mode 0 scales the amount by the whole part of the zoom factor, at least 1: amount 10 at
        // factor 3.7 moves 30 pixels, at 0.5 it moves 10. Mode 1 is a percentage of the client
        // size, at least one pixel: 10 percent of 900 is 90. A double holds the sum until it is
        // saturated.
        double step = 0;
        if (w.StepMode == 0)
            step = double(direction) * w.StepAmount * std::max(std::trunc(fZoomFactor), 1.0);
        else if (w.StepMode == 1)
            step = direction * std::max(IERoundClamped(double(client) * w.StepAmount / 100.0), 1);
        else
            return;
        if (horizontal)
            SetViewX(IESaturateToInt(fScrollOriginX + step));
        else
            SetViewY(IESaturateToInt(fScrollOriginY + step));
    } else if (w.WheelAction == 2) {
        // Mode 0 adds percentage points, mode 1 a share of the current zoom: amount 10 at 200
        // percent changes it by 20. The minimum of 1 keeps small zooms from getting stuck.
        double zoom = fZoomPercent;
        if (w.StepMode == 0)
            zoom += double(direction) * w.StepAmount;
        else if (w.StepMode == 1)
            zoom += direction * std::max(IERoundClamped(w.StepAmount * fZoomPercent / 100.0), 1);
        if (zoom > fZoomPercent && OnZoomIn)
            OnZoomIn(this, zoom);
        if (zoom < fZoomPercent && OnZoomOut)
            OnZoomOut(this, zoom);
        if (w.ZoomAtCursor != 0) {
            // The zoom handlers above may have scrolled the view, and ZoomAt needs conversions
            // that match the current origin.
            RecalcCoordinates();
            ZoomAt(x, y, zoom, false);
        } else {
            SetZoom(zoom);
        }
    }
}

// ---- Qt events ----

bool TVaruzIrView::InputEvent(QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (!IsSpecialKey(k->key()))
        return false;
    bool claimed = false;
    GuardHandler(lcViews(), "InputEvent", [&] {
        bool handled = false;
        if (OnSpecialKey)
            OnSpecialKey(this, k->key(), handled);
        if (handled) {
            claimed = true;
        } else if (IsCursorBlockKey(k->key())) {
            claimed = true;
            // The owner hears of these keys at once, as if released.
            KeyUp(k->key(), ShiftOf(k->modifiers(), QApplication::mouseButtons()));
        }
    });
    if (!claimed)
        return false;  // focus moves and the window's buttons keep them
    keyPressEvent(k);
    k->accept();  // claimed: the window must not act on it as well
    return true;
}

void TVaruzIrView::keyPressEvent(QKeyEvent* e)
{
    int32_t key = e->key();
    GuardHandler(lcViews(), "keyPressEvent", [&] {
        if (OnKeyDown)
            OnKeyDown(this, key, ShiftOf(e->modifiers(), QApplication::mouseButtons()));
        const QString text = e->text();
        if (!text.isEmpty() && OnKeyPress) {
            QChar c = text.at(0);
            OnKeyPress(this, c);
        }
    });
    // A special key nobody consumed may still serve the window (focus, default button).
    const bool passOn = key != 0 && IsSpecialKey(key) && !IsCursorBlockKey(key);
    e->setAccepted(!passOn);
}

void TVaruzIrView::keyReleaseEvent(QKeyEvent* e)
{
    e->accept();
    if (e->isAutoRepeat())  // a held key repeats its press, not its release
        return;
    GuardHandler(lcViews(), "keyReleaseEvent", [&] {
        KeyUp(e->key(), ShiftOf(e->modifiers(), QApplication::mouseButtons()));
    });
}

void TVaruzIrView::KeyUp(int32_t key, TIEShiftState shift)
{
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

void TVaruzIrView::mousePressEvent(QMouseEvent* e)
{
    if (!IsViewButton(e->button())) {
        QAbstractScrollArea::mousePressEvent(e);  // side buttons go to the window's commands
        return;
    }
    e->accept();
    if ((focusPolicy() & Qt::ClickFocus) != 0 && !hasFocus())
        setFocus(Qt::MouseFocusReason);
    // The position is converted once here, so MouseDown and everything behind it works in device
    // pixels.
    const QPoint p = ClientPoint(e->position());
    GuardHandler(lcViews(), "mousePressEvent", [&] {
        MouseDown(e->button(), ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
    });
}

void TVaruzIrView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!IsViewButton(e->button())) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    e->accept();
    const QPoint p = ClientPoint(e->position());
    GuardHandler(lcViews(), "mouseDoubleClickEvent", [&] {
        if (e->button() == Qt::LeftButton && OnDblClick)
            OnDblClick(this);
        // Qt sends a double click in place of the second press, so MouseDown must run here too, or
        // the following release would have no press of its own. The polygon is ended only after
        // that press has been handled.
        MouseDown(e->button(), ShiftOf(e->modifiers(), e->buttons(), true), p.x(), p.y());
        if (e->button() == Qt::LeftButton)
            EndPolygonSelection(e->modifiers().testFlag(Qt::ShiftModifier));
    });
}

void TVaruzIrView::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    const QPoint p = ClientPoint(e->position());
    GuardHandler(lcViews(), "mouseMoveEvent", [&] {
        MouseMove(ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
    });
}

void TVaruzIrView::mouseReleaseEvent(QMouseEvent* e)
{
    if (!IsViewButton(e->button())) {
        QAbstractScrollArea::mouseReleaseEvent(e);
        return;
    }
    e->accept();
    const QPoint p = ClientPoint(e->position());
    GuardHandler(lcViews(), "mouseReleaseEvent", [&] {
        // On a release, Qt's buttons() no longer contains the released button, so the shift state
        // describes only those still held.
        MouseUp(e->button(), ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
    });
}

void TVaruzIrView::wheelEvent(QWheelEvent* e)
{
    // The view scrolls and zooms itself; the scroll bars never take the wheel.
    e->accept();
    const int32_t delta = e->angleDelta().y();
    // A purely horizontal wheel movement has no vertical part; it is accepted but has no effect.
    if (delta == 0)
        return;
    GuardHandler(lcViews(), "wheelEvent", [&] {
        const TIEShiftState shift = ShiftOf(e->modifiers(), e->buttons());
        const QPoint p = ClientPoint(e->position());
        bool handled = false;
        if (OnMouseWheel)
            OnMouseWheel(this, shift, delta, p, handled);
        // Fine-grained wheels send parts of a notch; the notch events and the view's own
        // action come once per whole notch.
        if ((fMouse.WheelRemainder > 0) != (delta > 0))
            fMouse.WheelRemainder = 0;
        fMouse.WheelRemainder += delta;
        // One event can carry several notches: a delta of 360 runs the loop three times.
        while (std::abs(fMouse.WheelRemainder) >= kWheelNotch) {
            const bool up = fMouse.WheelRemainder > 0;
            fMouse.WheelRemainder -= up ? kWheelNotch : -kWheelNotch;
            if (!handled) {
                bool notchHandled = false;
                if (up && OnMouseWheelUp)
                    OnMouseWheelUp(this, shift, p, notchHandled);
                else if (!up && OnMouseWheelDown)
                    OnMouseWheelDown(this, shift, p, notchHandled);
            }
            MouseWheelAction(up ? kWheelNotch : -kWheelNotch, p.x(), p.y(), shift.Keys.testFlag(Qt::ControlModifier));
        }
    });
}
