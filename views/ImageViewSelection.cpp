// The image view's selection and layer operations, their branches of the mouse steps, and
// zooming to the selection.
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "platform/qt/ErrorGuards.h"
#include "views/ViewLayers.h"
#include "views/ViewSelection.h"
#include "views/ImageView.h"
#include "views/ViewsLog.h"

namespace {

// In percent, like the zoom it limits. A selection from x 10 to 11 gets w = 4, so a 1000-pixel
// client would ask for 25000 and is held at 5000.
constexpr double kMaxZoomWhileSelecting = 5000;

bool Alt(const TIEShiftState& s)
{
    return s.Keys.testFlag(Qt::AltModifier);
}

bool ShiftKey(const TIEShiftState& s)
{
    return s.Keys.testFlag(Qt::ShiftModifier);
}

// Swaps the user's coordinate base out while the mouse code runs.
class TClientBase {
public:
    // Saves the base before overwriting it, and the destructor puts it back on each early return
    // and on an exception. The mouse methods create it before their first selection call.
    explicit TClientBase(TIEViewSelection& s) : fSel(s), fSaved(s.Base) { s.Base = iesbClientArea; }
    ~TClientBase() { fSel.Base = fSaved; }

private:
    TIEViewSelection& fSel;
    TIESelectionBase fSaved;
};

}  // namespace

// ---- Operations ----

void TVaruzIrView::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t op)
{
    fSelection->Select(x1, y1, x2, y2, op);
}

void TVaruzIrView::AddSelectionPoint(int32_t x, int32_t y)
{
    fSelection->AddSelectionPoint(x, y);
}

void TVaruzIrView::SelectionToMask()
{
    fSelection->SelectionToMask();
}

void TVaruzIrView::EndPolygonSelection(bool shift)
{
    fSelection->EndPolygonSelection(shift);
}

void TVaruzIrView::ClearSelection(bool restoreCursor)
{
    fSelection->ClearSelection(restoreCursor);
}

bool TVaruzIrView::SelectionPresent() const
{
    return fSelection->SelectionPresent;
}

int32_t TVaruzIrView::GetSelX1() const
{
    return fSelection->GetSelX1();
}

int32_t TVaruzIrView::GetSelY1() const
{
    return fSelection->GetSelY1();
}

int32_t TVaruzIrView::GetSelX2() const
{
    return fSelection->GetSelX2();
}

int32_t TVaruzIrView::GetSelY2() const
{
    return fSelection->GetSelY2();
}

int32_t TVaruzIrView::SelectionHitTest(int32_t x, int32_t y) const
{
    return fSelection->SelectionHitTest(x, y);
}

void TVaruzIrView::SaveSelectionToStream(TStream& stream) const
{
    fSelection->SaveSelectionToStream(stream);
}

bool TVaruzIrView::LoadSelectionFromStream(TStream& stream)
{
    return fSelection->LoadSelectionFromStream(stream);
}

void TVaruzIrView::ShowSelection(bool redraw)
{
    fSelection->ShowSelection(redraw);
}

void TVaruzIrView::HideSelection(bool repaint)
{
    fSelection->HideSelection(repaint);
}

void TVaruzIrView::CopySelectionToBitmap(TIEBitmap* dest)
{
    fSelection->CopySelectionToBitmap(dest);
}

void TVaruzIrView::MagicWandSelect(int32_t x, int32_t y, bool add)
{
    fSelection->MagicWandSelect(x, y, add);
}

void TVaruzIrView::SetSelectionAspectRatio(double ratio)
{
    fSelection->SetAspectRatio(ratio);
}

// Fits the selection's bounding box into the client area and centres it. It does nothing without a
// selection, with a negative top-left corner, or when either side is under 2 pixels.
void TVaruzIrView::ZoomToSelection(bool keepSelection)
{
    if (!fSelection->SelectionPresent)
        return;
    // The bounds are read before ClearSelection, which would otherwise leave nothing to zoom to.
    const int32_t x1 = GetSelX1(), y1 = GetSelY1(), x2 = GetSelX2(), y2 = GetSelY2();
    if (x1 < 0 || y1 < 0 || x2 - x1 + 1 < 2 || y2 - y1 + 1 < 2)
        return;
    if (!keepSelection)
        ClearSelection(true);
    // Both ends are inclusive, so the size is the difference plus 1; the other 2 pixels leave a
    // small margin.
    const int32_t w = x2 - x1 + 3, h = y2 - y1 + 3;
    const int32_t cw = GetClientWidthExt(), ch = GetClientHeightExt();
    // The smaller ratio wins so both sides fit. For x 100 to 297 and y 100 to 197, w is 200 and h
    // is 100; a client of 800 by 600 allows 400 and 600 percent, so 400 is used.
    SetZoom(std::min(std::min(ch / (h / 100.0), cw / (w / 100.0)), kMaxZoomWhileSelecting));
    // Read back from the view after SetZoom, so the scroll position matches the zoom in force
    // rather than the one requested.
    const double f = fZoomPercent / 100;
    // Subtracts half of the unused client space to centre the box. In the example f is 4, giving
    // 400 - 0 = 400 across and 400 - (600 - 400) / 2 = 300 down.
    SetViewXY(int32_t(x1 * f) - (cw - int32_t(w * f)) / 2, int32_t(y1 * f) - (ch - int32_t(h * f)) / 2);
}

// ---- Layers ----

int32_t TVaruzIrView::GetLayersCount() const
{
    return fLayers->Count();
}

void TVaruzIrView::SetCurrentLayer(int32_t index)
{
    fLayers->SetCurrent(index);
}

int32_t TVaruzIrView::AddLayer()
{
    return fLayers->Add();
}

void TVaruzIrView::RemoveLayer(int32_t index)
{
    fLayers->Remove(index);
}

void TVaruzIrView::LayerNotify(int32_t layer, int32_t event)
{
    if (fLayers->OnLayerNotify)
        fLayers->OnLayerNotify(this, layer, event);
}

// ---- Mouse ----

bool TVaruzIrView::SelectionMouseDown(TIEShiftState shift, int32_t x, int32_t y)
{
    TIEViewSelection& s = *fSelection;
    TClientBase base(s);
    // Shapes start from the stored press point, while the grip and layer hit tests below take the
    // x and y passed in.
    const QPoint c = fMouse.Press;
    const TIEMouseInteract mode = fMouseInteract;
    fMouse.PolygonPointsAtPress = s.PointCount();
    if (mode.Has(miSelectPolygon) || mode.Has(miSelectLasso)) {
        s.FireBefore();
        // While a polygon is open, a click inside the selection must add a point, so a move can
        // start only when none is being drawn. MovingSelection is 0 during a move and -1
        // otherwise.
        if (!fMouse.DrawingPolygon && s.InsideMoveable(c.x(), c.y())) {
            fMouse.MovingSelection = 0;
            return true;
        }
        const QPoint p = Alt(shift) ? s.SnapToLast(c) : c;
        // Only the first click of a polygon gets here: Shift keeps the existing outline and
        // separates the new one from it, a plain click starts afresh. Later clicks just add
        // points.
        if (!fMouse.DrawingPolygon) {
            if (ShiftKey(shift))
                s.AddSeparator();
            else
                s.ClearSelection(true);
            // The separator or the clearing has changed the number of points, so the count taken
            // on entry is stale.
            fMouse.PolygonPointsAtPress = s.PointCount();
        }
        s.AddSelectionPoint(p.x(), p.y());
        fMouse.DrawingPolygon = true;
        // A lasso sets DrawingPolygon too; this flag is what tells the two apart in hovering,
        // painting and release.
        fMouse.DrawingLasso = mode.Has(miSelectLasso);
        s.FireChanging();
        return true;
    }
    if (mode.Has(miSelect)) {
        s.FireBefore();
        // Shift turns the grips off, so a press on one starts an additional rectangle instead of a
        // resize.
        const int32_t grip = ShiftKey(shift) ? 0 : s.SelectionHitTest(x, y);
        if (grip != 0) {
            fMouse.Grip = grip;
            s.NotePressBox();
        } else if (s.InsideMoveable(c.x(), c.y())) {
            fMouse.MovingSelection = 0;
        } else {
            fMouse.DrawingRectangle = true;
            // With a fixed ratio no rectangle is made at the press; it first appears when the
            // mouse moves.
            if (s.AspectRatio() == 0)
                s.MouseRectangle(c.x(), c.y(), ShiftKey(shift), Alt(shift));
            s.FireChanging();
        }
        return true;
    }
    if (mode.Has(miSelectZoom)) {
        // The zoom rectangle is temporary. The user's selection is pushed here and popped in
        // SelectionMouseUp, on both of its zoom branches, so pushes and pops stay paired.
        s.PushSelection();
        fMouse.DrawingRectangle = true;
        s.FireChanging();
        return true;
    }
    if (mode.Has(miSelectCircle)) {
        s.FireBefore();
        if (s.InsideMoveable(c.x(), c.y())) {
            fMouse.MovingSelection = 0;
            return true;
        }
        fMouse.DrawingCircle = true;
        s.HideSelection(false);
        if (s.AspectRatio() == 0)
            s.MouseCircle(c.x(), c.y(), ShiftKey(shift), Alt(shift));
        s.FireChanging();
        return true;
    }
    // The press only decides between moving and selecting; the wand itself runs on release, if no
    // move was started.
    if (mode.Has(miSelectMagicWand)) {
        s.FireBefore();
        if (s.InsideMoveable(c.x(), c.y()))
            fMouse.MovingSelection = 0;
        return true;
    }
    if (mode.Has(miMoveLayers) || mode.Has(miResizeLayers))
        return fLayers->MouseDown(x, y);
    return false;
}

bool TVaruzIrView::SelectionMouseMove(TIEShiftState shift, int32_t x, int32_t y)
{
    TIEViewSelection& s = *fSelection;
    TClientBase base(s);
    const QPoint c = ClampToImage(x, y);
    // The branches follow the state set at the press, not the mouse mode, and a held grip comes
    // first. The returned grip is stored because the next step must continue from it.
    if (fMouse.Grip != 0) {
        AutoScrollSelection();
        fMouse.Grip = s.ResizeWithGrip(fMouse.Grip, x, y, Alt(shift) || s.AspectRatio() > 0);
        s.FireChanging();
    } else if (fMouse.MovingSelection == 0) {
        if (s.Has(iesoCanScroll))
            AutoScrollSelection();
        // Scrolling may just have shifted the image, so the coordinates are refreshed before
        // client positions are converted.
        RecalcCoordinates();
        // Converts both positions and subtracts, rather than converting the distance: at 400
        // percent a single client pixel could round to 0 each time and the selection would lag.
        // LastClamped must still hold the previous position here.
        const int32_t dx = ClientToBitmapX(c.x()) - ClientToBitmapX(fMouse.LastClamped.x());
        const int32_t dy = ClientToBitmapY(c.y()) - ClientToBitmapY(fMouse.LastClamped.y());
        s.MoveBy(dx, dy);
        s.FireChanging();
    } else if (fMouse.DrawingRectangle) {
        s.MouseRectangle(c.x(), c.y(), ShiftKey(shift), Alt(shift));
    } else if (fMouse.DrawingPolygon) {
        AutoScrollSelection();
        const QPoint p = Alt(shift) ? s.SnapToLast(c) : c;
        s.AddSelectionPoint(p.x(), p.y());
        s.FireChanging();
    } else if (fMouse.DrawingCircle) {
        s.MouseCircle(c.x(), c.y(), ShiftKey(shift), Alt(shift));
    } else if (fMouse.MovingLayer >= 0 || fMouse.ResizingLayer > 0) {
        fLayers->MouseMove(x, y, Alt(shift));
    } else {
        return false;
    }
    return true;
}

void TVaruzIrView::SelectionHover(TIEShiftState shift, int32_t x, int32_t y)
{
    TIEViewSelection& s = *fSelection;
    TClientBase base(s);
    const TIEMouseInteract mode = fMouseInteract;
    if (fMouse.DrawingPolygon && !fMouse.DrawingLasso) {
        // The rubber band follows the mouse; the paint draws it.
        viewport()->update();
        s.FireChanging();
        return;
    }
    const bool selectionMode = mode.Has(miSelect) || mode.Has(miSelectPolygon) || mode.Has(miSelectCircle) ||
                               mode.Has(miSelectMagicWand) || mode.Has(miSelectLasso);
    if (selectionMode) {
        // Indexed by grip number, so SelectionHitTest must stay within 0 to 8. Entry 0 is a
        // filler, as grip 0 takes the other branches.
        static constexpr TCursor kGripCursors[9] = {crDefault, crSizeNWSE, crSizeNESW, crSizeNWSE, crSizeNESW,
                                                     crSizeWE,  crSizeWE,   crSizeNS,   crSizeNS};
        const int32_t grip = ShiftKey(shift) ? 0 : s.SelectionHitTest(x, y);
        // Also called with 0, which lets the handler notice that the mouse has left a grip.
        if (OnMouseInResizingGrip)
            OnMouseInResizingGrip(this, grip);
        if (grip != 0)
            ApplyCursorId(kGripCursors[grip]);
        else if (s.InsideMoveable(x, y))
            ApplyCursorId(crSizeAll);
        else
            RestoreRequestedCursor();
    } else if (mode.Has(miMoveLayers) || mode.Has(miResizeLayers)) {
        fLayers->Hover(x, y);
    }
}

bool TVaruzIrView::SelectionMouseUp(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y)
{
    if (button != Qt::LeftButton)
        return false;
    TIEViewSelection& s = *fSelection;
    TClientBase base(s);
    const QPoint c = ClampToImage(x, y);
    const TIEMouseInteract mode = fMouseInteract;
    // Either match counts as a click: the clamped point against the clamped press, or the raw
    // point against the raw press.
    const bool atPress = c == fMouse.Press || QPoint(x, y) == fMouse.RawPress;
    // True once a move was started, even if the mouse never travelled, so a click inside a
    // moveable selection does not clear it.
    const bool moved = fMouse.MovingSelection == 0;
    bool change = false;
    if (mode.Has(miSelectZoom)) {
        if (s.SelectionPresent) {
            LockPaint();
            GuardHandler(lcViews(), "SelectionMouseUp", [&] {
                // The zoom reads the temporary rectangle and clears it, so the saved selection may
                // be popped only afterwards. The paint lock spans all these steps.
                ZoomToSelection(false);
                fMouse.DrawingRectangle = false;
                s.PopSelection();
            });
            UnlockPaint();
        } else {
            s.PopSelection();
        }
    } else if (mode.Has(miSelect)) {
        if (atPress && fMouse.Grip == 0 && !moved) {
            s.ClearSelection(true);
        } else {
            // Shift matters only for a newly drawn rectangle; a grip resize passes false.
            if (fMouse.DrawingRectangle || fMouse.Grip != 0)
                s.RebuildMask(ShiftKey(shift) && fMouse.DrawingRectangle);
            if (s.Has(iesoMarkOuter))
                Update();
        }
        change = true;
    } else if (mode.Has(miSelectCircle)) {
        if (atPress && !moved && s.AspectRatio() != 0) {
            s.ClearSelection(true);
        } else {
            if (fMouse.DrawingCircle)
                s.RebuildMask(ShiftKey(shift));
            if (s.Has(iesoMarkOuter))
                Update();
        }
        change = true;
    } else if (mode.Has(miSelectLasso)) {
        if (atPress && !moved) {
            s.ClearSelection(true);
        } else {
            if (fMouse.DrawingLasso)
                s.RebuildMask(ShiftKey(shift));
            fMouse.DrawingPolygon = fMouse.DrawingLasso = false;
            Update();
        }
        change = true;
    } else if (mode.Has(miSelectPolygon)) {
        // A click that adds a point does not finish the polygon, so only a move reports a change
        // here.
        change = moved;
        Update();
    } else if (mode.Has(miSelectMagicWand)) {
        if (!moved) {
            ApplyCursorId(crHourGlass);
            s.MagicWandSelect(c.x(), c.y(), ShiftKey(shift));
            RestoreRequestedCursor();
        }
        Update();
        change = true;
    }
    if (moved) {
        s.RebuildMask(false);
        s.MovingRectangle = false;
    }
    if (fMouse.MovingLayer >= 0 || fMouse.ResizingLayer > 0)
        fLayers->MouseUp();
    // The polygon stays open across clicks until a double click closes it.
    const bool polygonOpen = fMouse.DrawingPolygon && !fMouse.DrawingLasso;
    // polygonOpen is worked out before this reset: with DrawingLasso already cleared, a lasso
    // would pass for an open polygon.
    fMouse.DrawingRectangle = fMouse.DrawingLasso = fMouse.DrawingCircle = false;
    fMouse.DrawingPolygon = polygonOpen;
    fMouse.Grip = 0;
    fMouse.MovingSelection = -1;
    // Fired after the drag state is reset, so a handler finds no drag in progress.
    if (change)
        s.FireChange();
    viewport()->update();
    return true;
}

void TVaruzIrView::DrawSelectionOverlay(QPainter& p)
{
    fSelection->Draw(p);
    if (fMouse.DrawingPolygon && !fMouse.DrawingLasso)
        fSelection->DrawRubberBand(p, fMouse.LastClamped);
    fLayers->DrawFrame(p);
}
