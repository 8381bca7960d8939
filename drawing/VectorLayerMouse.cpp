// The mouse over the vector layer: creating objects by dragging or clicking in each creation
// mode, selecting by click or rectangle, moving and resizing through grips, drawing and editing
// polylines point by point, placing angle measures, and opening the text editor by double click.
// Client pixels for the mouse, grips and rubber bands; bitmap pixels for the objects.
#include <QCursor>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

#include "drawing/DrawingLog.h"
#include "drawing/LayerGeometry.h"
#include "drawing/ObjectBoxes.h"
#include "drawing/ObjectGeometry.h"
#include "drawing/ObjectPainter.h"
#include "drawing/ShapePrimitives.h"
#include "drawing/VectorLayer.h"
#include "imaging/IENumeric.h"
#include "imaging/NumberHelpers.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/IEHelpersQt.h"

namespace {

bool LineLike(TIEVObjectKind k) { return k == vokLine || k == vokMeasureLine || k == vokLabelLine; }
bool Ctrl(TIEShiftState s) { return s.Keys.testFlag(Qt::ControlModifier); }
bool ShiftKey(TIEShiftState s) { return s.Keys.testFlag(Qt::ShiftModifier); }
bool Alt(TIEShiftState s) { return s.Keys.testFlag(Qt::AltModifier); }

// The kind a press starts in a creation mode; the order settles a word with several bits.
TIEVObjectKind CreationKind(uint16_t mode)
{
    // The first matching row wins, so a word with both kModeLine and kModeBox set starts a line.
    // kModeDragLength stands last and borrows vokLine, which gives a length drag the line's rubber
    // band although CreateNewObject adds no object for it.
    static const std::pair<uint16_t, TIEVObjectKind> order[] = {
        {kModeLine, vokLine},       {kModeLabelLine, vokLabelLine}, {kModeMeasureLine, vokMeasureLine},
        {kModeBox, vokBox},         {kModeEllipse, vokEllipse},     {kModePicture, vokPicture},
        {kModeText, vokText},       {kModeMemo, vokMemo},           {kModeDragLength, vokLine}};
    for (const auto& [bit, kind] : order)
        if (mode & bit)
            return kind;
    // vokNone lets MouseDownSteps go on to its angle, polyline, point editing and selection
    // branches.
    return vokNone;
}

// Left and Top lie beyond Right and Bottom on purpose: the box stands for an object that has no
// extent yet, such as an angle or a polyline at its first press.
constexpr TIEVRect kEmptyBox{1000000, 1000000, -1000000, -1000000};

// Stores the corners as given, without ordering them. A line drawn from right to left keeps its
// start in X1, Y1, and grips 1 and 2 depend on that.
void SetBox(TIEVObject& o, const TIEVRect& r)
{
    o.X1 = r.Left;
    o.Y1 = r.Top;
    o.X2 = r.Right;
    o.Y2 = r.Bottom;
}

// A grip drag keeps each selected object's proportions from the box it had at the press.
void KeepAspectBoxes(TIEVObjectStore& store)
{
    // ApplyGripDrag takes its ratio from this box and not from the current one, so the rounding of
    // each small step does not add up over a long drag.
    for (int32_t h : store.Selection())
        if (TIEVObject* o = store.Resolve(h))
            o->AspectBox = {o->X1, o->Y1, o->X2, o->Y2};
}

// A new memo's two tails, below its box at a quarter and three quarters of its width.
void SetNewMemoTails(TIEVObject& t, const TIEVRect& box)
{
    // Tail tips are stored relative to the box's left top corner. For a box 180 wide and 25 high
    // the first tip comes to (135, 25) and the second to (45, 25). CreateNewObject has already
    // raised both sides to at least 10.
    const int32_t w = box.Right - box.Left, h = box.Bottom - box.Top;
    t.TailSide = t.Tail2Side = 0;
    t.TailFlag = t.Tail2Flag = 0;
    // The base ends are percentages of the box side: 70 to 80 centres the first base on its tip at
    // 75 percent, 20 to 30 the second on its tip at 25 percent.
    t.TailBaseFrom = 70;
    t.TailBaseTo = 80;
    t.Tail2BaseFrom = 20;
    t.Tail2BaseTo = 30;
    t.HasSecondTail = 1;
    t.TailX = std::min(w, std::max(0, IEVRound(0.75 * w)));
    t.TailY = h;
    IELayoutMemoTail(t, TIEVTail::First);
    t.Tail2X = std::min(w, std::max(0, IEVRound(0.25 * w)));
    t.Tail2Y = h;
    IELayoutMemoTail(t, TIEVTail::Second);
    if (t.CurveMode) {
        IEProjectTailTip(t, TIEVTail::First);
        IEProjectTailTip(t, TIEVTail::Second);
    }
}

}  // namespace

// ---- Changes ----

void TVaruzIrVect::BeginChange()
{
    // One undo snapshot and one announcement for a whole drag.
    if (!fBeforeChangeFired)
        DoBeforeVectorialChanged();
}

void TVaruzIrVect::EndChange()
{
    // A drag that changed nothing announces nothing.
    if (fBeforeChangeFired)
        DoVectorialChanged();
}

bool TVaruzIrVect::IsPolylinePending() const
{
    // Both conditions matter: PressPolyline opens no change for a corner-grips-only polyline, so
    // such a stroke is not pending merely because its kind is set.
    return fInteraction.PendingKind == vokPolyline && fBeforeChangeFired;
}

// Ends a polyline on a right click with the points placed so far; the position of the right click
// adds none. Unlike the double click that ends one in PressPolyline, it does not select the
// object.
void TVaruzIrVect::FinishPolyline()
{
    EndChange();
    // The pending state is cleared before OnNewObject runs, so a handler finds the drawing already
    // finished.
    fInteraction.PendingKind = vokNone;
    fInteraction.DrawingPolyline = false;
    EndTextEditing();
    if (fStore.ObjectCount() > 0 && OnNewObject)
        OnNewObject(this, fStore.Normalize(hobjNewest));
    Update();
}

QPoint TVaruzIrVect::DragOffset(int32_t x, int32_t y) const
{
    // Gives the whole distance from the press, not from the last move; callers subtract TotalX and
    // TotalY to get their step. At 400 percent zoom four moves of one client pixel add up to 1
    // bitmap pixel, while rounding each quarter pixel by itself would give 0.
    const QPoint a = fInteraction.Anchor;
    return QPoint(IEVRound((x - a.x()) * ZoomInverse()), IEVRound((y - a.y()) * ZoomInverse()));
}

// ---- Entry points: no exception leaves a mouse handler ----

void TVaruzIrVect::MouseDown(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y)
{
    GuardHandler(lcDrawing(), "mouse press", [&] { MouseDownSteps(button, shift, x, y); });
    // Derived again after the guard, so the flag agrees with PendingKind even when the steps
    // returned early or were cut short by an exception.
    fInteraction.DrawingPolyline = fInteraction.PendingKind == vokPolyline;
}

void TVaruzIrVect::MouseMove(TIEShiftState shift, int32_t x, int32_t y)
{
    GuardHandler(lcDrawing(), "mouse move", [&] { MouseMoveSteps(shift, x, y); });
}

void TVaruzIrVect::MouseUp(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y)
{
    GuardHandler(lcDrawing(), "mouse release", [&] { MouseUpSteps(button, shift, x, y); });
    fInteraction.DrawingPolyline = fInteraction.PendingKind == vokPolyline;
}

// ---- Press ----

void TVaruzIrVect::MouseDownSteps(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y)
{
    TIEVInteraction& m = fInteraction;
    // A double click tells the host of the object under it and opens the editor on a text hit
    // inside its box.
    const auto DoubleClickAt = [&](bool selectableOnly) {
        // FindObjectAt also hands back the distance to the object. Zero is required before the
        // editor opens, so a double click that only comes near a text does not start editing.
        double d;
        const int32_t h = FindObjectAt(ClientToBitmapX(x), ClientToBitmapY(y), selectableOnly, d);
        if (h < 0)
            return;
        DoObjectDblClick(h);
        const TIEVObjectKind k = GetObjectKind(h);
        if ((k == vokText || k == vokMemo) && d == 0)
            StartEditingAt(h, QPoint(x, y));
    };
    // A right click finishes a plain polyline and goes no further. With a curved one the press
    // falls through to the normal handling below and the polyline stays pending.
    if (IsPolylinePending() && button == Qt::RightButton) {
        const TIEVObject* o = fStore.Resolve(m.DrawingHandle);
        if (!o || !o->CurvedPolyline) {
            FinishPolyline();
            return;
        }
    }
    // The selection is recorded before anything below can change it. The test for grips 16 and 17
    // further down compares against it to tell a line that was selected before the press.
    m.SelectionAtPress = fStore.SelectedCount() > 0 ? fStore.Selection()[0] : -1;
    // In line mode with line shape 100 SelectionExisted keeps its earlier value;
    // NewObjectLargeEnough reads it when a plain click is about to make a line.
    if (!(fCreationMode == kModeLine && fStore.Template.LineShape == 100))
        m.SelectionExisted = fStore.SelectedCount() > 0;
    TVaruzIrView::MouseDown(button, shift, x, y);
    m.Anchor = QPoint(x, y);
    if (button == Qt::LeftButton) {
        EraseRubberBand();
        // CurveDrift, GripDragStarted and the two move filters belong to a single press. Left over
        // from the last drag, they could straighten a bent line too early or swallow a real move.
        m.CurveDrift = {};
        m.GripDragStarted = false;
        m.SkipNextMove = shift.Double;
        m.IgnorePoint = QPoint(-1, -1);
    }
    // Other buttons only reach the base view and set the anchor.
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    // The open editor is closed before hit testing and before fTextEditObject is cleared, while it
    // still has its object.
    if (fTextEditing && IsEditingText())
        fTextEditing->DeactivateEditor(true);
    fTextEditObject = -1;
    m.HitSegment = -1;

    const uint16_t mode = fCreationMode;
    int32_t index = -1;
    // The branches exclude each other and the creation kinds come first, so a mode word that also
    // holds kModeSelect creates rather than selects.
    if (const TIEVObjectKind kind = CreationKind(mode); kind != vokNone) {
        m.PendingKind = kind;
    } else if ((mode & kModeAngle) && !shift.Double) {
        PressAngle(shift, x, y);
    } else if ((mode & kModePolyline) && button == Qt::LeftButton) {
        PressPolyline(shift, x, y);
    } else if (mode & kModeEditPoints) {
        // A vertex goes before a segment, so at most one of GrabbedPoint and HitSegment is set. On
        // release the first can remove a vertex and the second inserts one.
        m.GrabbedPoint = PolylinePointAt(x, y);
        if (m.GrabbedPoint < 0)
            m.HitSegment = PolylineSegmentAt(x, y);
    } else if ((mode & kModeSelect) && !shift.Double) {
        // Grips of the present selection are tried first. Only a miss or a body hit may change the
        // selection, so pressing a resize grip that overlaps another object does not select that
        // object.
        m.GripDrag = GripAt(x, y, index);
        if ((m.GripDrag == 0 || m.GripDrag == 3) && SelectOnMouseDown) {
            SelectAtPoint(shift, QPoint(x, y), true);
            // The selection may have changed, so the grip is looked up again. A line selected by
            // this very press is moved, not bent, even when the press lands on one of its control
            // points.
            m.GripDrag = GripAt(x, y, index);
            if (m.GripDrag == 16 || m.GripDrag == 17)
                m.GripDrag = 3;
        }
        if (m.GripDrag > 0)
            KeepAspectBoxes(fStore);
    } else if (mode & kModeSelect) {
        DoubleClickAt(true);
    }

    // Point editing takes its presses for the points: every vertex lies on a grip or the body.
    if (!(mode & (kModeSelect | kModePolyline | kModeEditPoints)) && button == Qt::LeftButton) {
        // While creating, a press on a grip of a selected object drags that object instead.
        // PendingKind may be set as well, so GripDrag decides in MouseMoveSteps and
        // GripDragStarted in MouseUpSteps.
        m.GripDrag = GripAt(x, y, index);
        // Control points react only when the same line was already selected before the press;
        // otherwise the press moves the line.
        if ((m.GripDrag == 16 || m.GripDrag == 17) &&
            (!m.SelectionExisted || SelectedObject(0) != m.SelectionAtPress))
            m.GripDrag = 3;
        if (m.GripDrag > 0) {
            m.GripDragStarted = true;
            KeepAspectBoxes(fStore);
        }
        if (shift.Double)
            DoubleClickAt(false);
    }
    // Current starts on the press point and the totals at zero, so a release without a move counts
    // as a click and the first move's step is its whole offset.
    m.Current = QPoint(x, y);
    m.TotalX = m.TotalY = 0;
}

// An angle takes three presses. The first adds the object with one point and opens the change, the
// second sets the middle point both legs share, and the third completes the box, selects the
// object and closes the change. PendingKind stays set across the releases between them.
void TVaruzIrVect::PressAngle(TIEShiftState shift, int32_t x, int32_t y)
{
    TIEVInteraction& m = fInteraction;
    TIEVObject& t = fStore.Template;
    TIEVPoint p{ClientToBitmapX(x), ClientToBitmapY(y)};
    // If the half-drawn object no longer resolves, the press starts a new angle instead of writing
    // to a lost one.
    TIEVObject* o = m.PendingKind == vokAngleMeasure ? fStore.Resolve(m.DrawingHandle) : nullptr;
    if (!o) {
        m.PendingKind = vokAngleMeasure;
        t.Kind = vokAngleMeasure;
        t.AnglePoints = {p, TIEVPoint{kUnsetPoint, kUnsetPoint}, TIEVPoint{kUnsetPoint, kUnsetPoint}};
        SetBox(t, kEmptyBox);
        // Opened before the add, so that the undo snapshot does not hold the unfinished angle.
        BeginChange();
        m.DrawingHandle = AddObjectFromRecord(t);
        // The add orders a box; an angle without its points has none yet.
        SetBox(*fStore.Resolve(m.DrawingHandle), kEmptyBox);
        DeselectAllObjects();
        Update();
        return;
    }
    // kUnsetPoint in the middle point is the only record of whether this is the second or the
    // third press.
    if (o->AnglePoints[1].X == kUnsetPoint) {
        if (Ctrl(shift)) {
            IESnapLineTo45(o->AnglePoints[0].X, o->AnglePoints[0].Y, p.X, p.Y);
            // The anchor follows the snapped point, because HoverMove snaps the preview of the
            // second leg around it.
            m.Anchor = QPoint(BitmapToClientX(p.X), BitmapToClientY(p.Y));
        }
        o->AnglePoints[1] = t.AnglePoints[1] = p;
    } else {
        if (Ctrl(shift))
            IESnapLineTo45(o->AnglePoints[1].X, o->AnglePoints[1].Y, p.X, p.Y);
        o->AnglePoints[2] = t.AnglePoints[2] = p;
        // Only now are all three points known, so the box can be computed; the template receives
        // the same points and box.
        const TIEVRect box = IEAngleObjectBox(o->AnglePoints);
        SetBox(*o, box);
        SetBox(t, box);
        InvalidateObjectMask(o->Identity);
        DeselectAllObjectsNoRepaint();
        AddToSelection(m.DrawingHandle);
        EndChange();
        if (OnNewObject)
            OnNewObject(this, m.DrawingHandle);
        m.PendingKind = vokNone;
    }
    Update();
}

void TVaruzIrVect::PressPolyline(TIEShiftState shift, int32_t x, int32_t y)
{
    TIEVInteraction& m = fInteraction;
    TIEVObject& t = fStore.Template;
    // With these templates a press on a grip starts a grip drag; for other polylines the grips are
    // left out and the press places a point.
    if (t.PolyCornerGripsOnly || t.CurvedPolyline) {
        int32_t index;
        if (const int32_t grip = GripAt(x, y, index); grip > 0) {
            m.GripDrag = grip;
            KeepAspectBoxes(fStore);
            return;
        }
    }
    TIEVObject* o = m.PendingKind == vokPolyline ? fStore.Resolve(m.DrawingHandle) : nullptr;
    if (o) {
        int32_t cx = x, cy = y;
        // Snapping works in client pixels from the last placed point, so the new segment runs at a
        // multiple of 45 degrees as seen on screen.
        if (Ctrl(shift)) {
            IESnapLineTo45(m.LastPolyClient.x(), m.LastPolyClient.y(), cx, cy);
            m.Anchor = QPoint(cx, cy);
        }
        const TIEVPoint p{ClientToBitmapX(cx), ClientToBitmapY(cy)};
        AddObjectPolylinePoint(m.DrawingHandle, p.X, p.Y);
        m.LastPolyClient = QPoint(cx, cy);
        m.LastPolyBitmap = p;
        // The double click's own point has already been added above. The change is closed and the
        // object selected before the host hears of it.
        if (shift.Double) {
            SetBox(t, {o->X1, o->Y1, o->X2, o->Y2});
            DeselectAllObjectsNoRepaint();
            AddToSelection(m.DrawingHandle);
            EndChange();
            if (OnNewObject)
                OnNewObject(this, m.DrawingHandle);
            m.PendingKind = vokNone;
        }
        InvalidateObjectMask(o->Identity);
        Update();
        return;
    }
    m.PendingKind = vokPolyline;
    t.Kind = vokPolyline;
    SetBox(t, kEmptyBox);
    // A corner-grips-only stroke opens no change yet. FinishFreehand decides whether it is large
    // enough to keep and opens the change then.
    if (!t.PolyCornerGripsOnly)
        BeginChange();
    m.DrawingHandle = AddObjectFromRecord(t);
    SetObjectPolylinePoints(m.DrawingHandle, {}, true);
    const TIEVPoint p{ClientToBitmapX(x), ClientToBitmapY(y)};
    // Two points go in at once, one pixel apart, so the polyline has a segment from the start. A
    // press at X 40 gives 39 and 40; at X 0 the extra point goes to 1 so that it does not turn
    // negative.
    AddObjectPolylinePoint(m.DrawingHandle, p.X - 1 >= 0 ? p.X - 1 : p.X + 1, p.Y);
    AddObjectPolylinePoint(m.DrawingHandle, p.X, p.Y);
    m.LastPolyClient = QPoint(x, y);
    m.LastPolyBitmap = p;
    DeselectAllObjects();
    Update();
}

// Applies a click to the selection. A plain click leaves only the object hit, Shift or Ctrl
// toggles it, and a click on nothing clears the selection unless Shift is held.
void TVaruzIrVect::SelectAtPoint(TIEShiftState shift, QPoint point, bool allowDeferral)
{
    TIEVInteraction& m = fInteraction;
    double d;
    const int32_t h = FindObjectAt(ClientToBitmapX(point.x()), ClientToBitmapY(point.y()), true, d);
    if (h < 0) {
        if (!ShiftKey(shift))
            DeselectAllObjects();
        return;
    }
    const bool selected = IsObjectSelected(h);
    // A press on an object that is already selected may begin a drag of the whole selection, so
    // the change waits. MouseUpSteps calls again with allowDeferral false if the mouse did not
    // move.
    m.DeferredClick = selected && SelectOnMouseDown && allowDeferral;
    if (m.DeferredClick)
        return;
    const bool adding = ShiftKey(shift) || Ctrl(shift);
    if (!selected) {
        if (!adding)
            DeselectAllObjectsNoRepaint();
        AddToSelection(h);
    } else if (adding) {
        DeselectObject(h);
    } else {
        DeselectAllObjectsNoRepaint();
        AddToSelection(h);
    }
    Update();
}

// Makes the object the sole selection and names it in fTextEditObject before the editor is
// activated. With no text editor present the object is just selected.
void TVaruzIrVect::StartEditingAt(int32_t hobj, QPoint press)
{
    DeselectAllObjectsNoRepaint();
    AddToSelection(hobj);
    fTextEditObject = hobj;
    if (fTextEditing) {
        fTextEditing->ActivateEditor();
        fTextEditing->PlaceCaretAtClient(press);
    }
    Update();
}

// ---- Grips ----

int32_t TVaruzIrVect::GripAt(int32_t x, int32_t y, int32_t& selIndex)
{
    // Returns 0 for a miss, 1 and 2 for line ends or opposite corners, 3 for the body, 4 and 5 for
    // the other corners, 6 to 9 for side middles, 10 to 15 for memo tails, 16 and 17 for line
    // control points, 18 and 19 for an ellipse's tail. Only selected objects are tested, and
    // selIndex is a position in the selection, not a handle.
    selIndex = -1;
    const QPoint pt(x, y);
    // At least one pixel each way, since an image zoomed down to nothing would give an empty
    // rectangle that intersects no object.
    const QRect image(BitmapToClientX(0), BitmapToClientY(0),
                      std::max(1, IEVRound(GetIEBitmap()->Width() * ZoomFactor())),
                      std::max(1, IEVRound(GetIEBitmap()->Height() * ZoomFactor())));
    auto client = [this](int32_t bx, int32_t by) { return QPoint(BitmapToClientX(bx), BitmapToClientY(by)); };
    auto clientRect = [&](const TIEVRect& r) { return QRect(client(r.Left, r.Top), client(r.Right, r.Bottom)).normalized(); };
    const std::vector<int32_t> selection = fStore.Selection();
    for (size_t si = 0; si < selection.size(); ++si) {
        TIEVObject* po = fStore.Resolve(selection[si]);
        if (!po)
            continue;
        TIEVObject& o = *po;
        // The grips lie where the painter draws them: the box grown by half a pen for boxes and
        // ellipses.
        const int32_t off = (o.Kind == vokBox || o.Kind == vokEllipse) ? ZoomedPenWidth(o, ZoomFactor()) / 2 : 0;
        QPoint c1 = client(o.X1, o.Y1), c2 = client(o.X2, o.Y2);
        // Lines keep their corners as stored, so grip 1 stays on the start point. For other kinds
        // the corners are ordered, so grip 1 is the left top corner even while a box is flipped.
        if (!LineLike(o.Kind)) {
            const TIEVRect b = IEOrderedRect(o);
            c1 = client(b.Left, b.Top) - QPoint(off, off);
            c2 = client(b.Right, b.Bottom) + QPoint(off, off);
            if (ZoomPercent() == 400 && o.Kind == vokEllipse && off > 0)
                c2 -= QPoint(2, 2);
        }
        // An object wholly outside the image offers no grips. The three checks that follow let it
        // back in when a memo's tail, a bent line or a curve's path reaches into the image
        // although the plain box does not.
        bool candidate = QRect(c1, c2).normalized().intersects(image);
        if (!candidate && o.Kind == vokMemo && o.BrushStyle == 0)
            candidate = clientRect(IECalloutBounds(o)).intersects(image);
        if (!candidate && o.Kind == vokLine && (o.HasCtrl1 || o.HasCtrl2))
            candidate = clientRect(IELineBounds(o, nullptr, IEVectGripScale)).intersects(image);
        if (!candidate && o.Kind == vokLine && o.LineShape == 100)
            if (TCurvedLinePoints* c = GetCurvePoints(o); c && c->HasPath)
                candidate = clientRect(c->Bounds).intersects(image);
        if (!candidate)
            continue;

        // One running best is handed to the tests of this object, so a later grip replaces an
        // earlier one only when GripHit accepts it against the hits before it.
        double best = 1000;
        int32_t grip = 0;
        auto test = [&](int32_t g, QPoint at) {
            if (GripHit(at, pt, best))
                grip = g;
        };
        test(1, c1);
        test(2, c2);
        if (!LineLike(o.Kind)) {
            const int32_t mx = (c1.x() + c2.x()) / 2, my = (c1.y() + c2.y()) / 2;
            test(4, QPoint(c2.x(), c1.y()));
            test(5, QPoint(c1.x(), c2.y()));
            if (!(o.Kind == vokPolyline && o.PolyCornerGripsOnly)) {
                test(6, QPoint(c1.x(), my));
                test(7, QPoint(c2.x(), my));
                test(8, QPoint(mx, c1.y()));
                test(9, QPoint(mx, c2.y()));
            }
        }
        const TIEVRect box = IEOrderedRect(o);
        if (o.Kind == vokMemo && o.BrushStyle == 0) {
            if (!o.CurveMode) {
                TIEVPoint s, e;
                // The base ends can be gripped only while the tip lies outside the box; the tip
                // itself can be gripped in either case.
                if (!IETailTipInside(o, TIEVTail::First)) {
                    IETailBasePoints(o, TIEVTail::First, s, e);
                    test(11, client(s.X, s.Y));
                    test(12, client(e.X, e.Y));
                }
                if (o.HasSecondTail && !IETailTipInside(o, TIEVTail::Second)) {
                    IETailBasePoints(o, TIEVTail::Second, s, e);
                    test(14, client(s.X, s.Y));
                    test(15, client(e.X, e.Y));
                }
            }
            // A memo's tip is an offset from the ordered box, so the box corner is added here. An
            // ellipse's tail, below, is kept in plain bitmap coordinates.
            test(10, client(box.Left + o.TailX, box.Top + o.TailY));
            if (o.HasSecondTail)
                test(13, client(box.Left + o.Tail2X, box.Top + o.Tail2Y));
        }
        if (o.Kind == vokEllipse && o.HasTail && box.Right - box.Left > 2 && box.Bottom - box.Top > 2) {
            const TIEVPoint tip{o.TailX, o.TailY};
            const TIEVPoint centre{(box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2};
            const bool outside = !IEPointInEllipse(tip, box);
            const bool neckUsable = outside && box.Right - box.Left >= 3 && box.Bottom - box.Top > 2;
            const QPoint tipC = client(tip.X, tip.Y);
            // The neck sits at a percentage of the way from the centre to the tip: centre (100,
            // 100), tip (200, 100) and 92 percent put it at (192, 100).
            const TIEVPoint neck = IEPointAlong(centre, tip, std::clamp(o.TailGripPercent, 0.0, 100.0));
            // With the tip almost on the centre, tip and neck compete like the other grips.
            // Farther out a neck hit wins outright, even over a corner found earlier, and it is
            // tried on a copy of best so that a miss leaves the tip's own test unaffected.
            if (std::hypot(double(tip.X - centre.X), double(tip.Y - centre.Y)) < GetDPIScaled(5)) {
                test(18, tipC);
                if (neckUsable)
                    test(19, client(neck.X, neck.Y));
            } else {
                bool neckHit = false;
                if (neckUsable) {
                    double b2 = best;
                    neckHit = GripHit(client(neck.X, neck.Y), pt, b2);
                }
                if (neckHit) {
                    grip = 19;
                } else {
                    test(18, tipC);
                }
            }
        }
        // Angle measures and objects without the resizable style can only be moved, so any grip
        // hit on them becomes the body.
        if (grip != 0 && (o.Kind == vokAngleMeasure || !(o.Style & kStyleResizable)))
            grip = 3;
        const int32_t bx = ClientToBitmapX(x), by = ClientToBitmapY(y);
        if (grip == 0 && ObjectDistance(o, bx, by) < 1)
            grip = 3;
        if (grip != 0 && grip != 3 && grip != 18 && grip != 19 && ObjectDistance(o, bx, by) < 1) {
            // Small objects are moved rather than resized from their middle.
            const int32_t mx = (c1.x() + c2.x()) / 2, my = (c1.y() + c2.y()) / 2, q = (c2.x() - c1.x()) / 4;
            // The middle means three points on the horizontal centre line. For client corners at x
            // 100 and 120 they lie at 105, 110 and 115, and a hit on one of them turns a corner or
            // side grip into a move.
            double b3 = 1000;
            if (GripHit(QPoint(mx, my), pt, b3) || GripHit(QPoint(mx - q, my), pt, b3) ||
                GripHit(QPoint(mx + q, my), pt, b3))
                grip = 3;
        }
        // Control points are tried last and replace only a miss or a body hit, so a line's ends
        // stay reachable when a control point lies on top of them.
        if (o.Kind == vokLine && (grip == 0 || grip == 3)) {
            TIEVPoint k1, k2;
            IELineControlPoints(o, k1, k2);
            double b4 = 1000;
            int32_t control = 0;
            if (GripHit(client(k1.X, k1.Y), pt, b4))
                control = 16;
            if (GripHit(client(k2.X, k2.Y), pt, b4))
                control = 17;
            if (control)
                grip = control;
        }
        // The search ends at the first object with a hit, so on overlapping objects the order of
        // the selection decides.
        if (grip != 0) {
            selIndex = int32_t(si);
            return grip;
        }
    }
    return 0;
}

TCursor TVaruzIrVect::GripCursor(int32_t grip, bool dragging) const
{
    // The dragging flag matters only for 16 and 17: hovering over a control point shows the hand,
    // while dragging one leaves the current cursor alone.
    switch (grip) {
    case 1:
    case 2: return crSizeNWSE;
    case 3: return crSizeAll;
    case 4:
    case 5: return crSizeNESW;
    case 6:
    case 7: return crSizeWE;
    case 8:
    case 9: return crSizeNS;
    case 16:
    case 17: return dragging ? Cursor() : TCursor(crHandPoint);
    default: return grip >= 10 && grip <= 19 ? TCursor(crHandPoint) : Cursor();
    }
}

// ---- Move ----

void TVaruzIrVect::MouseMoveSteps(TIEShiftState shift, int32_t x, int32_t y)
{
    TIEVInteraction& m = fInteraction;
    // CreationDragMove puts the cursor back on a right-angle stroke, which raises a move of its
    // own. That move goes to the base view only, or it would add another point; a move to any
    // other place clears the filter.
    if (m.IgnorePoint != QPoint(-1, -1) && QPoint(x, y) == m.IgnorePoint) {
        TVaruzIrView::MouseMove(shift, x, y);
        return;
    }
    m.IgnorePoint = QPoint(-1, -1);
    // The first move after a double click's press or release is dropped, so it cannot start a drag
    // or a rubber band.
    if (m.SkipNextMove) {
        m.SkipNextMove = false;
        return;
    }
    HideMeasureHint();
    TVaruzIrView::MouseMove(shift, x, y);
    m.LastMouse = QPoint(x, y);
    const bool captured = (shift.Buttons & (Qt::LeftButton | Qt::RightButton)) != 0;
    if (captured) {
        // GripDrag is tested before PendingKind because a creation-mode press on a grip sets both,
        // and the grip must win.
        if (m.GripDrag > 0)
            GripDragMove(shift, x, y);
        else if (m.PendingKind != vokNone)
            CreationDragMove(shift, x, y);
        else if ((fCreationMode & kModeEditPoints) && m.GrabbedPoint >= 0)
            PointDragMove(x, y);
        else if ((fCreationMode & kModeSelect) && ObjRubberBand)
            RubberSelectMove(shift, x, y);
    } else {
        HoverMove(shift, x, y);
    }
    HideMeasureHint();
    ShowMeasureHint(m.LastMouse.x(), m.LastMouse.y());
}

void TVaruzIrVect::HoverMove(TIEShiftState shift, int32_t x, int32_t y)
{
    TIEVInteraction& m = fInteraction;
    if (m.PendingKind == vokPolyline) {
        // Scrolling comes first, because it changes how bitmap points map to the client and the
        // last polyline point is converted below.
        AutoScrollSelection();
        int32_t cx = m.LastMouse.x(), cy = m.LastMouse.y();
        if (Ctrl(shift))
            IESnapLineTo45(m.LastPolyClient.x(), m.LastPolyClient.y(), cx, cy);
        m.Current = QPoint(cx, cy);
        // The last point is mapped again from bitmap pixels so that it follows a scroll. If it
        // maps to 120 and the click was at 123, the line starts at 123; after a scroll that maps
        // it to 70, it starts at 70.
        const QPoint last(BitmapToClientX(m.LastPolyBitmap.X), BitmapToClientY(m.LastPolyBitmap.Y));
        // The stored client point wins within 6 pixels: it is where the user clicked.
        m.Anchor = QPoint(std::abs(last.x() - m.LastPolyClient.x()) < 6 ? m.LastPolyClient.x() : last.x(),
                          std::abs(last.y() - m.LastPolyClient.y()) < 6 ? m.LastPolyClient.y() : last.y());
        DrawRubberLine(m.Anchor, m.Current);
    } else if (m.PendingKind == vokAngleMeasure) {
        AutoScrollSelection();
        int32_t cx = x, cy = y;
        // Anchor holds the angle point placed last, so the open leg snaps around it.
        if (Ctrl(shift))
            IESnapLineTo45(m.Anchor.x(), m.Anchor.y(), cx, cy);
        m.Current = QPoint(cx, cy);
        DrawAnglePreview(m.Current);
    } else {
        double d;
        const int32_t h = FindObjectAt(ClientToBitmapX(x), ClientToBitmapY(y), false, d);
        if (h >= 0)
            DoObjectOver(h);
    }
    if (fCreationMode & kModeEditPoints) {
        // The cursor foretells what a release does: Ctrl over a vertex has its own cursor because
        // it removes the vertex, and a segment has another because it gains one. Vertices are
        // tested first, as on the press.
        if (PolylinePointAt(x, y) >= 0)
            ApplyCursorId(Ctrl(shift) ? 1792 : crSizeAll);
        else if (PolylineSegmentAt(x, y) >= 0)
            ApplyCursorId(1791);
        else
            RestoreRequestedCursor();
        return;
    }
    const TIEVObject& t = fStore.Template;
    // A plain polyline's presses place points and ignore grips, so no grip cursor is shown for it;
    // the condition mirrors the one in PressPolyline.
    if (fCreationMode != 0 && (!(fCreationMode & kModePolyline) || t.PolyCornerGripsOnly || t.CurvedPolyline)) {
        int32_t index;
        const int32_t grip = GripAt(x, y, index);
        if (grip == 3) {
            // An unselected object under a selected one's body is what a click would take.
            double d;
            const int32_t h = FindObjectAt(ClientToBitmapX(x), ClientToBitmapY(y), true, d);
            if (h >= 0 && !IsObjectSelected(h) && d <= 1) {
                ApplyCursorId(crDefault);
                return;
            }
        }
        if (grip > 0)
            ApplyCursorId(GripCursor(grip, false));
        else
            RestoreRequestedCursor();
    }
}

void TVaruzIrVect::GripDragMove(TIEShiftState shift, int32_t x, int32_t y)
{
    TIEVInteraction& m = fInteraction;
    QPoint offset = DragOffset(x, y);
    // The change opens with the first offset of a whole bitmap pixel, so a click or a tremble on a
    // grip leaves no undo step.
    if (offset.x() != 0 || offset.y() != 0)
        BeginChange();
    m.Dragging = true;
    // The places the selection leaves: with what it takes, all a step has to draw again.
    const int32_t originX = ScrollOriginX(), originY = ScrollOriginY();
    QRect changed;
    for (int32_t h : fStore.Selection())
        changed = changed.united(ObjectClientReach(h));
    AutoScrollSelection();
    const int32_t first = SelectedObject(0);
    TIEVObject* lead = fStore.Resolve(first);
    // Only the first selected object can snap, and only when it is a line dragged by one of its
    // ends; the other end is the fixed point of the snap.
    const bool snapLine = (Ctrl(shift) || ShiftKey(shift)) && lead && LineLike(lead->Kind) &&
                          (m.GripDrag == 1 || m.GripDrag == 2);
    if (snapLine) {
        int32_t bx = ClientToBitmapX(x), by = ClientToBitmapY(y);
        if (m.GripDrag == 1)
            IESnapLineTo45(lead->X2, lead->Y2, bx, by);
        else
            IESnapLineTo45(lead->X1, lead->Y1, bx, by);
        x = BitmapToClientX(bx);
        y = BitmapToClientY(by);
    }
    // Taken a second time because the snap above may have replaced x and y. Subtracting the totals
    // leaves this move's step: a total of 5 and a new offset of 7 give dx 2.
    offset = DragOffset(x, y);
    m.Current = QPoint(x, y);
    int32_t dx = offset.x() - m.TotalX, dy = offset.y() - m.TotalY;
    m.TotalX = offset.x();
    m.TotalY = offset.y();
    if (fStore.SelectedCount() > 0)
        ApplyCursorId(GripCursor(m.GripDrag, true));
    const TIEVPoint mouse{ClientToBitmapX(x), ClientToBitmapY(y)};
    bool keepAspect = Alt(shift);
    const std::vector<int32_t> selection = fStore.Selection();
    // Measured before any object moves, so every object of the selection gets the same answer
    // below and they stay together. Measured inside the loop, the first move would already shift
    // the limit for the next object.
    const TIEVRect united = SelectionBounds();
    for (int32_t h : selection) {
        TIEVObject* o = fStore.Resolve(h);
        if (!o)
            continue;
        // Tips are relative to the box, so their bitmap positions are noted before the box
        // changes. The keep step below uses them to hold the tips in place.
        bool out1 = false, out2 = false;
        TIEVPoint tip1, tip2;
        if (o->Kind == vokMemo && (o->CurveMode || o->BrushStyle == 0)) {
            const TIEVRect b = IEOrderedRect(*o);
            out1 = !IETailTipInside(*o, TIEVTail::First);
            out2 = o->HasSecondTail && !IETailTipInside(*o, TIEVTail::Second);
            tip1 = {b.Left + o->TailX, b.Top + o->TailY};
            tip2 = {b.Left + o->Tail2X, b.Top + o->Tail2Y};
        }
        // The host is told before the step is applied, so a handler still sees the old geometry.
        DoObjectMoveResize(h, m.GripDrag, dx, dy);
        if (o->Kind == vokPicture && !o->AltMode)
            keepAspect = true;
        else if (o->Kind == vokMemo || o->Kind == vokPolyline)
            keepAspect = false;
        const int32_t g = m.GripDrag;
        if ((o->Style & kStyleResizable) && o->Kind != vokAngleMeasure) {
            // Each grip moves only the sides it touches. The body grip and grips from 10 up leave
            // all four at zero; ApplyGripDrag handles the latter from dx, dy and the mouse.
            std::array<int32_t, 4> sides{};  // left, top, right, bottom
            switch (g) {
            case 1: sides = {dx, dy, 0, 0}; break;
            case 2: sides = {0, 0, dx, dy}; break;
            case 4: sides = {0, dy, dx, 0}; break;
            case 5: sides = {dx, 0, 0, dy}; break;
            case 6: sides = {dx, 0, 0, 0}; break;
            case 7: sides = {0, 0, dx, 0}; break;
            case 8: sides = {0, dy, 0, 0}; break;
            case 9: sides = {0, 0, 0, dy}; break;
            default: break;
            }
            ApplyGripDrag(h, g, keepAspect, sides, dx, dy, mouse);
        }
        if ((o->Style & kStyleMovable) && g == 3) {
            const TIEVRect& u = united;
            const int32_t w = GetIEBitmap()->Width(), hgt = GetIEBitmap()->Height();
            // Without ObjAllowOutside the step is applied only if the whole selection stays
            // inside. In an image 800 wide a right edge at 795 cannot take a step of 5, since 800
            // is no longer a valid column.
            if (ObjAllowOutside ||
                (u.Left + dx >= 0 && u.Top + dy >= 0 && u.Right + dx < w && u.Bottom + dy < hgt)) {
                MoveObjectBy(h, dx, dy);
                InvalidateObjectMask(o->Identity);
            }
        }
        // When a single memo is moved or resized without Ctrl, tips that were outside keep
        // pointing at the same bitmap spot. With Left 100 and TailX 50 the tip is at 150; after
        // the box moves to 110, TailX becomes 40. With Ctrl held the tails travel with the box.
        if (selection.size() == 1 && o->Kind == vokMemo && ((g >= 1 && g <= 9) || (g >= 16 && g <= 19)) &&
            !Ctrl(shift)) {
            const TIEVRect b = IEOrderedRect(*o);
            auto keep = [&](TIEVTail tail, bool wasOut, TIEVPoint tip) {
                if (!wasOut || IETailTipInside(*o, tail))
                    return;
                int32_t& tx = tail == TIEVTail::First ? o->TailX : o->Tail2X;
                int32_t& ty = tail == TIEVTail::First ? o->TailY : o->Tail2Y;
                tx = tip.X - b.Left;
                ty = tip.Y - b.Top;
                if (o->CurveMode) {
                    if (IETailTipInside(*o, tail))
                        IEProjectTailTip(*o, tail);
                } else if (o->BrushStyle == 0) {
                    IELayoutMemoTail(*o, tail);
                    // The box may have grown over the old tip position; the tip is then clamped
                    // and its flag cleared.
                    if (IETailTipInside(*o, tail)) {
                        IEClampMemoTailTip(*o, tail);
                        (tail == TIEVTail::First ? o->TailFlag : o->Tail2Flag) = 0;
                    }
                }
            };
            keep(TIEVTail::First, out1, tip1);
            keep(TIEVTail::Second, out2, tip2);
            InvalidateObjectMask(o->Identity);
        }
    }
    // The client position was rounded on its way back to bitmap pixels, so the dragged end is
    // snapped once more in bitmap coordinates. A snapped line also gives up its bend.
    if (snapLine && lead) {
        if (m.GripDrag == 1)
            IESnapLineTo45(lead->X2, lead->Y2, lead->X1, lead->Y1);
        else
            IESnapLineTo45(lead->X1, lead->Y1, lead->X2, lead->Y2);
        lead->Ctrl1X = lead->Ctrl1Y = lead->Ctrl2X = lead->Ctrl2Y = 0;
        lead->HasCtrl1 = lead->HasCtrl2 = 0;
        InvalidateObjectMask(lead->Identity);
    }
    if (lead && lead->Kind == vokEllipse && lead->HasTail && m.GripDrag == 3)
        InvalidateObjectMask(lead->Identity);
    // Adding the places after the step to those before it also erases the old picture of each
    // object.
    for (int32_t h : fStore.Selection())
        changed = changed.united(ObjectClientReach(h));
    // A scroll, a measure hint or an open editor change more than the selection's places.
    if (ScrollOriginX() == originX && ScrollOriginY() == originY && !fHintVisible && !IsEditingText() &&
        !RubberBandOnScreen())
        InvalidateRectangle(changed);
    else
        Update();
}

void TVaruzIrVect::ApplyGripDrag(int32_t hobj, int32_t grip, bool keepAspect, const std::array<int32_t, 4>& sides,
                                 int32_t dx, int32_t dy, TIEVPoint mouse)
{
    TIEVObject* po = fStore.Resolve(hobj);
    if (!po)
        return;
    TIEVObject& o = *po;
    InvalidateObjectMask(o.Identity);
    // The grip's sides move first, then a corner grip's height is recomputed from the new width.
    // With an aspect box of 200 by 100 and a width of 240 the height is 120: grips 1 and 4 move
    // the top, 2 and 5 the bottom. Side grips stretch freely.
    if (grip >= 1 && grip <= 9 && keepAspect) {
        o.X1 += sides[0];
        o.Y1 += sides[1];
        o.X2 += sides[2];
        o.Y2 += sides[3];
        const int32_t aw = o.AspectBox.Right - o.AspectBox.Left, ah = o.AspectBox.Bottom - o.AspectBox.Top;
        // A box without width or height at the press has no proportion to keep, so the sides stay
        // as just moved.
        if (aw == 0 || ah == 0)
            return;
        const int32_t w = o.X2 - o.X1;
        if (grip == 1 || grip == 4)
            o.Y1 = o.Y2 - IEVRound(double(w) * ah / aw);
        else if (grip == 2 || grip == 5)
            o.Y2 = o.Y1 + IEVRound(double(w) * ah / aw);
        return;
    }
    // Tail grips work only on memos with brush style 0, and the base ends only on those that are
    // not in curve mode, matching the grips GripAt offers.
    const bool solidMemo = o.Kind == vokMemo && o.BrushStyle == 0;
    const bool rectMemo = solidMemo && !o.CurveMode;
    switch (grip) {
    case 10:
    case 13: {
        if (!solidMemo || (grip == 13 && !o.HasSecondTail))
            return;
        const TIEVTail tail = grip == 10 ? TIEVTail::First : TIEVTail::Second;
        (grip == 10 ? o.TailX : o.Tail2X) += dx;
        (grip == 10 ? o.TailY : o.Tail2Y) += dy;
        if (rectMemo) {
            IELayoutMemoTail(o, tail);
            if (IETailTipInside(o, tail))
                (grip == 10 ? o.TailFlag : o.Tail2Flag) = 0;
        }
        return;
    }
    case 11:
    case 12:
    case 14:
    case 15: {
        if (!rectMemo || (grip >= 14 && !o.HasSecondTail))
            return;
        const bool first = grip <= 12;
        const bool start = grip == 11 || grip == 14;
        double& from = first ? o.TailBaseFrom : o.Tail2BaseFrom;
        double& to = first ? o.TailBaseTo : o.Tail2BaseTo;
        const int32_t side = first ? o.TailSide : o.Tail2Side;
        const TIEVRect b = IEOrderedRect(o);
        double p;
        // Sides 1 and 2 run horizontally and 3 and 4 vertically, which picks the mouse coordinate.
        // For a box from 100 to 300 a mouse at 250 is 75 percent. A side of no length returns
        // first, as it would divide by zero.
        if (side == 1 || side == 2) {
            if (b.Right == b.Left)
                return;
            p = double(mouse.X - b.Left) / (b.Right - b.Left) * 100.0;
        } else if (side == 3 || side == 4) {
            if (b.Bottom == b.Top)
                return;
            p = double(mouse.Y - b.Top) / (b.Bottom - b.Top) * 100.0;
        } else {
            return;
        }
        const double before = start ? from : to;
        // The base stays inside 0 to 100 and at least 2 percent wide, so its ends cannot cross.
        // With the far end at 80 a mouse at 79 leaves the near end at 78.
        if (start)
            from = std::max(0.0, std::min(p, to - 2));
        else
            to = std::min(100.0, std::max(p, from + 2));
        if ((start ? from : to) != before)
            (first ? o.TailFlag : o.Tail2Flag) = 1;
        if (!start)
            IELayoutMemoTail(o, first ? TIEVTail::First : TIEVTail::Second);
        return;
    }
    case 16:
    case 17: {
        if (o.Kind != vokLine)
            return;
        TIEVPoint k1, k2;
        IELineControlPoints(o, k1, k2);
        if (grip == 16) {
            // A line that was never bent has only computed control points. The first drag stores
            // that position as an offset, so the bend starts where the grip was shown. Both
            // control points are relative to X1, Y1, the second one too.
            if (!o.HasCtrl1) {
                o.Ctrl1X = k1.X - o.X1;
                o.Ctrl1Y = k1.Y - o.Y1;
            }
            o.Ctrl1X += dx;
            o.Ctrl1Y += dy;
            o.HasCtrl1 = 1;
        } else {
            if (!o.HasCtrl2) {
                o.Ctrl2X = k2.X - o.X1;
                o.Ctrl2Y = k2.Y - o.Y1;
            }
            o.Ctrl2X += dx;
            o.Ctrl2Y += dy;
            o.HasCtrl2 = 1;
        }
        return;
    }
    case 18:
        // This tip is an absolute bitmap position, so the step is added directly and the ellipse's
        // box does not matter.
        if (o.Kind == vokEllipse && o.HasTail) {
            o.TailX += dx;
            o.TailY += dy;
        }
        return;
    case 19: {
        if (o.Kind != vokEllipse || !o.HasTail)
            return;
        const TIEVRect b = IEOrderedRect(o);
        const TIEVPoint centre{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2};
        const TIEVPoint tip{o.TailX, o.TailY};
        int32_t side = 0;
        // Projects the mouse onto the line from centre to tip. Beyond the tip the neck is at 100
        // percent, before the centre at 0.
        const double h = IEPointSegmentDistanceEx(mouse, centre, tip, side);
        if (side == 2) {
            o.TailGripPercent = 100;
        } else if (side == 1) {
            o.TailGripPercent = 0;
        } else {
            const double d = std::hypot(double(mouse.X - centre.X), double(mouse.Y - centre.Y));
            const double c = std::hypot(double(tip.X - centre.X), double(tip.Y - centre.Y));
            if (d > h && c > 0) {
                // Pythagoras gives the distance along the line: a mouse 50 from the centre and 30
                // off the line is 40 along it, which is 50 percent of a tail 80 long.
                const double l = std::sqrt(d * d - h * h);
                if (l < c)
                    o.TailGripPercent = std::clamp(double(IEVRound(l / c * 100)), 0.0, 100.0);
            }
        }
        return;
    }
    default: break;
    }
    if (grip < 1 || grip > 9)
        return;
    if (o.Kind == vokLine && (o.HasCtrl1 || o.HasCtrl2) && o.LineShape != 100) {
        // A bent line dragged far by a corner straightens: its bend no longer fits.
        const int32_t limit = IEVRound(DpiFactor() * 200);
        // Each side's steps are summed over the drag, because a single move is too small to judge.
        // With a DPI factor of 1 the bend goes once a side has moved more than 200 bitmap pixels
        // from the press. Moving the whole line adds zeros and never straightens it.
        bool far = false;
        for (size_t i = 0; i < 4; ++i) {
            fInteraction.CurveDrift[i] += sides[i];
            far = far || std::abs(fInteraction.CurveDrift[i]) > limit;
        }
        if (far) {
            o.HasCtrl1 = o.HasCtrl2 = 0;
            o.Ctrl1X = o.Ctrl1Y = o.Ctrl2X = o.Ctrl2Y = 0;
        }
    }
    IESetObjectRect(o, o.X1 + sides[0], o.Y1 + sides[1], o.X2 + sides[2], o.Y2 + sides[3]);
}

void TVaruzIrVect::CreationDragMove(TIEShiftState shift, int32_t x, int32_t y)
{
    TIEVInteraction& m = fInteraction;
    const TIEVObjectKind k = m.PendingKind;
    const bool sized = k == vokLine || k == vokLabelLine || k == vokBox || k == vokEllipse || k == vokPicture ||
                       k == vokText || k == vokMemo || k == vokMeasureLine;
    // A template that cannot be resized is not drawn out. The anchor follows the mouse, so on
    // release Current equals Anchor and NewObjectBox takes the template's own size.
    if (sized && !(fStore.Template.Style & kStyleResizable)) {
        m.Anchor = m.Current = QPoint(x, y);
        return;
    }
    const bool square = Ctrl(shift) || ShiftKey(shift);
    switch (k) {
    case vokLine:
    case vokLabelLine:
        if (fCreationMode & kModeDragLength)
            fHintVisible = true;
        AutoScrollSelection();
        if (square)
            IESnapLineTo45(m.Anchor.x(), m.Anchor.y(), x, y);
        m.Current = QPoint(x, y);
        DrawRubberLine(m.Anchor, m.Current);
        break;
    case vokBox:
    case vokEllipse: {
        AutoScrollSelection();
        if (square) {
            // The longer distance serves both directions while each keeps its sign. From an anchor
            // at (100, 100) a cursor at (60, 130) gives a side of 40 and the corner (60, 140).
            const int32_t s = std::max(std::abs(x - m.Anchor.x()), std::abs(y - m.Anchor.y()));
            m.Current = m.Anchor + QPoint(x >= m.Anchor.x() ? s : -s, y >= m.Anchor.y() ? s : -s);
        } else {
            m.Current = QPoint(x, y);
        }
        if (k == vokBox)
            DrawRubberBox(m.Anchor, m.Current);
        else
            DrawRubberEllipse(m.Anchor, m.Current);
        break;
    }
    case vokPicture:
    case vokText:
    case vokMemo:
        m.Current = QPoint(x, y);
        DrawRubberBox(m.Anchor, m.Current);
        break;
    case vokMeasureLine:
        AutoScrollSelection();
        // For a measuring line only Ctrl snaps; Shift, which also snaps plain lines, has no effect
        // here.
        if (Ctrl(shift))
            IESnapLineTo45(m.Anchor.x(), m.Anchor.y(), x, y);
        m.Current = QPoint(x, y);
        DrawMeasurePreview(m.Anchor, m.Current);
        break;
    case vokPolyline: {
        TIEVObject* o = fStore.Resolve(m.DrawingHandle);
        if (!o)
            return;
        // While a button is held, each move that arrives here adds a point, so the polyline grows
        // as a freehand stroke.
        InvalidateObjectMask(o->Identity);
        if (ShiftKey(shift) || Ctrl(shift) || o->PolyCornerGripsOnly) {
            // Right-angle stroke: one horizontal or vertical step per move, the cursor held on
            // the step's line so that the next step starts from it.
            const QPoint mp = m.LastMouse, l = m.LastPolyClient;
            QPoint step;
            QPoint pinned;
            // The axis with the smaller distance is held. From (100, 100) a cursor at (103, 140)
            // gives the point (100, 140) and the cursor is put back to x 100. A tie goes
            // horizontally.
            if (std::abs(mp.x() - l.x()) < std::abs(mp.y() - l.y())) {
                step = QPoint(l.x(), mp.y());
                pinned = QPoint(l.x(), mp.y());
            } else {
                step = QPoint(mp.x(), l.y());
                pinned = QPoint(mp.x(), l.y());
            }
            const TIEVPoint p{ClientToBitmapX(step.x()), ClientToBitmapY(step.y())};
            AddObjectPolylinePoint(m.DrawingHandle, p.X, p.Y);
            m.LastPolyClient = step;
            m.LastPolyBitmap = p;
            // The mouse arrives in device pixels while Qt maps logical ones, so the point is
            // divided first: at a ratio of 2, (200, 100) becomes (100, 50).
            const QPoint global = viewport()->mapToGlobal(QPointF(pinned) / viewport()->devicePixelRatioF()).toPoint();
            QCursor::setPos(global);
            // The platform may refuse to move the cursor. The filter is set only when the cursor
            // really arrived, so no move of the user's own is lost.
            m.IgnorePoint = QCursor::pos() == global ? pinned : QPoint(-1, -1);
        } else {
            const TIEVPoint p{ClientToBitmapX(m.LastMouse.x()), ClientToBitmapY(m.LastMouse.y())};
            AddObjectPolylinePoint(m.DrawingHandle, p.X, p.Y);
            m.LastPolyClient = m.LastMouse;
            m.LastPolyBitmap = p;
        }
        Update();
        break;
    }
    case vokAngleMeasure:
        AutoScrollSelection();
        m.Current = QPoint(x, y);
        DrawAnglePreview(m.Current);
        break;
    default: break;
    }
}

void TVaruzIrVect::PointDragMove(int32_t x, int32_t y)
{
    TIEVInteraction& m = fInteraction;
    AutoScrollSelection();
    const QPoint offset = DragOffset(x, y);
    m.Current = QPoint(x, y);
    const int32_t dx = offset.x() - m.TotalX, dy = offset.y() - m.TotalY;
    m.TotalX = offset.x();
    m.TotalY = offset.y();
    // The object is looked up on each move, and the index is checked against its present point
    // count before Points is touched.
    TIEVObject* o = fStore.Resolve(SelectedObject(0));
    if (!o || o->Kind != vokPolyline || m.GrabbedPoint >= o->PointCount())
        return;
    if (dx == 0 && dy == 0)
        return;
    BeginChange();
    InvalidateObjectMask(o->Identity);
    // The margin of 8 bitmap pixels on each side leaves room for what is drawn just outside the
    // polyline's box. It is called before and after the move, so the old and the new place are
    // both repainted.
    auto extent = [&] {
        const TIEVRect b = IEOrderedRect(*o);
        return QRect(QPoint(BitmapToClientX(b.Left - 8), BitmapToClientY(b.Top - 8)),
                     QPoint(BitmapToClientX(b.Right + 8), BitmapToClientY(b.Bottom + 8)))
            .normalized();
    };
    const QRect before = extent();
    o->Points[size_t(m.GrabbedPoint)].X += dx;
    o->Points[size_t(m.GrabbedPoint)].Y += dy;
    IEFitPolylineRectangle(*o);
    InvalidateRectangle(before.united(extent()));
}

void TVaruzIrVect::RubberSelectMove(TIEShiftState shift, int32_t x, int32_t y)
{
    TIEVInteraction& m = fInteraction;
    AutoScrollSelection();
    m.Current = QPoint(x, y);
    // The selection is rebuilt on each move, so objects drop out again when the rectangle shrinks.
    // With Shift held it only grows.
    if (!ShiftKey(shift))
        DeselectAllObjectsNoRepaint();
    int32_t x1 = ClientToBitmapX(m.Anchor.x()), y1 = ClientToBitmapY(m.Anchor.y());
    int32_t x2 = ClientToBitmapX(x), y2 = ClientToBitmapY(y);
    IEOrderCorners(x1, y1, x2, y2);
    // Walks a copy of the stacking order, so the list cannot change under the loop while the
    // selection does.
    for (int32_t h : std::vector<int32_t>(fStore.ZOrder())) {
        if (IsObjectSelected(h))
            continue;
        const TIEVObject& o = *fStore.Resolve(h);
        // Lines, polylines and angles may have their corners stored in reverse and are ordered
        // before the comparison. An object must lie wholly inside the rectangle; touching its edge
        // from within still counts.
        TIEVRect b{o.X1, o.Y1, o.X2, o.Y2};
        if (LineLike(o.Kind) || o.Kind == vokPolyline || o.Kind == vokAngleMeasure)
            b = IEOrderedRect(o);
        if (b.Left >= x1 && b.Top >= y1 && b.Right <= x2 && b.Bottom <= y2)
            fStore.AddToSelection(h);
    }
    // Objects are added straight to the store in the loop, so the host is told after it and not
    // per object.
    FireSelectObject();
    DrawRubberBox(m.Anchor, m.Current);
}

// ---- Release ----

void TVaruzIrVect::MouseUpSteps(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y)
{
    TIEVInteraction& m = fInteraction;
    TVaruzIrView::MouseUp(button, shift, x, y);
    if (button == Qt::LeftButton)
        EraseRubberBand();
    m.Dragging = false;
    m.CurveDrift = {};
    m.SkipNextMove = shift.Double;
    m.IgnorePoint = QPoint(-1, -1);
    if (button == Qt::RightButton)
        return;
    const bool left = button == Qt::LeftButton;
    const uint16_t mode = fCreationMode;
    // For a polyline that is not curved, one press, drag and release is the whole stroke. A curved
    // one stays pending and goes on growing with each further press.
    if (m.PendingKind == vokPolyline && left) {
        const TIEVObject* o = fStore.Resolve(m.DrawingHandle);
        if (o && !o->CurvedPolyline) {
            FinishFreehand();
            return;
        }
    }
    const bool moved = m.Current != m.Anchor;
    // With AltMode set on the template, a plain click in box mode makes nothing.
    if (m.PendingKind == vokBox && left && !moved && !m.GripDragStarted && fStore.Template.AltMode)
        return;
    // Polylines and angles skip this block, so PendingKind survives their releases. For the rest a
    // click without movement counts unless kModeNoClick is set, and in selection and the two
    // measuring modes it counts even then.
    if (m.PendingKind != vokPolyline && m.PendingKind != vokAngleMeasure && left &&
        (moved || !(mode & kModeNoClick) || (mode & (kModeSelect | kModeMeasureLength | kModeMeasureArea)))) {
        if (IsEditingText())
            return;
        if (m.GripDragStarted || m.PendingKind == vokNone) {
            // A still click on nothing or on a body is a matter of selection; it is settled here
            // if the press did not select or put it off.
            if ((m.GripDrag == 0 || (m.GripDrag == 3 && !moved)) && (mode & (kModeSelect | kModeEditPoints)) &&
                !moved) {
                if (!SelectOnMouseDown || m.DeferredClick)
                    SelectAtPoint(shift, QPoint(x, y), false);
            } else if (m.GripDrag > 0) {
                for (int32_t h : fStore.Selection()) {
                    TIEVObject* o = fStore.Resolve(h);
                    if (!o || LineLike(o->Kind) || o->Kind == vokPolyline)
                        continue;
                    // Noted before the corners are ordered, because afterwards nothing shows that
                    // the box was dragged past its opposite side. Lines and polylines were skipped
                    // above, as their corner order carries their direction.
                    const bool flipped = o->X2 < o->X1 || o->Y2 < o->Y1;
                    IEOrderCorners(o->X1, o->Y1, o->X2, o->Y2);
                    if (o->Kind == vokMemo) {
                        IEClampMemoTailTip(*o, TIEVTail::First);
                        IEClampMemoTailTip(*o, TIEVTail::Second);
                    }
                    if (((o->Kind == vokPicture || flipped) && m.GripDrag < 10 && m.GripDrag != 3) ||
                        (o->Kind == vokEllipse && o->HasTail))
                        InvalidateObjectMask(o->Identity);
                }
                EndChange();
            }
        } else {
            CreateNewObject();
        }
        // Releasing a grabbed vertex with Ctrl removes it, but only from more than two points, so
        // at least one segment remains.
        if ((mode & kModeEditPoints) && m.GrabbedPoint >= 0 && Ctrl(shift) && fStore.SelectedCount() == 1) {
            TIEVObject* o = fStore.Resolve(SelectedObject(0));
            if (o && o->Kind == vokPolyline && o->PointCount() > 2 && m.GrabbedPoint < o->PointCount()) {
                BeginChange();
                o->Points.erase(o->Points.begin() + m.GrabbedPoint);
                IEFitPolylineRectangle(*o);
                InvalidateObjectMask(o->Identity);
            }
        }
        if ((mode & kModeEditPoints) && m.HitSegment >= 0 && fStore.SelectedCount() == 1) {
            TIEVObject* o = fStore.Resolve(SelectedObject(0));
            if (o && o->Kind == vokPolyline && m.HitSegment < o->PointCount()) {
                const TIEVRect& pb = o->PointsBox;
                // A flat box (or a polyline squeezed flat) maps one to one instead of dividing by 0.
                double sx = pb.Right != pb.Left ? double(o->X2 - o->X1) / (pb.Right - pb.Left) : 1.0;
                double sy = pb.Bottom != pb.Top ? double(o->Y2 - o->Y1) / (pb.Bottom - pb.Top) : 1.0;
                if (sx == 0)
                    sx = 1.0;
                if (sy == 0)
                    sy = 1.0;
                // The click is converted from the object's box to the scale of the stored points.
                // With points from 0 to 100 shown in a box from 50 to 250, sx is 2 and a click at
                // 150 becomes 50.
                const TIEVPoint p{pb.Left + IEVRound((ClientToBitmapX(x) - o->X1) / sx),
                                  pb.Top + IEVRound((ClientToBitmapY(y) - o->Y1) / sy)};
                BeginChange();
                // The new vertex goes in after the segment's first point, which keeps the order
                // along the polyline.
                o->Points.insert(o->Points.begin() + m.HitSegment + 1, p);
                IEFitPolylineRectangle(*o);
                InvalidateObjectMask(o->Identity);
            }
            m.HitSegment = -1;
        }
        // Also closes the change PointDragMove opened for a dragged vertex.
        if (mode & kModeEditPoints)
            EndChange();
        Update();
        m.PendingKind = vokNone;
        m.GripDrag = 0;
    }
    // The click event is independent of the selection work above: it follows a drag too, and it
    // also reports objects that cannot be selected.
    if ((mode & kModeSelect) && m.PendingKind != vokPolyline && m.PendingKind != vokAngleMeasure && left) {
        double d;
        const int32_t h = FindObjectAt(ClientToBitmapX(x), ClientToBitmapY(y), false, d);
        if (h >= 0)
            DoObjectClick(h);
    }
    if (left)
        m.GrabbedPoint = -1;
    ShowMeasureHint(x, y);
    PurgeCurveCache();
}

void TVaruzIrVect::FinishFreehand()
{
    TIEVInteraction& m = fInteraction;
    TIEVObject* o = fStore.Resolve(m.DrawingHandle);
    m.PendingKind = vokNone;
    m.DrawingPolyline = false;
    // The stroke's object is gone; a change that may have been opened for it still has to be
    // closed.
    if (!o) {
        EndChange();
        return;
    }
    TIEVObject& t = fStore.Template;
    SetBox(t, {o->X1, o->Y1, o->X2, o->Y2});
    const bool cornerOnly = o->PolyCornerGripsOnly != 0;
    // Too small takes both at most 5 points and at most 5 bitmap pixels in each direction, so a
    // short stroke of many points is kept, and so is a long one of few.
    const bool tooSmall = cornerOnly && o->PointCount() <= 5 && o->X2 - o->X1 <= 5 && o->Y2 - o->Y1 <= 5;
    if (cornerOnly) {
        if (!tooSmall && o->PointCount() > 5)
            IEStraightenPolyline(o->Points, 7);
        if (tooSmall) {
            // A stroke too small to keep goes without a trace: no change it did not make, no
            // new-object event naming some other object.
            fStore.RemoveObject(m.DrawingHandle);
            m.DrawingHandle = -1;
            m.GripDrag = 0;
            Update();
            return;
        }
        IEFitPolylineRectangle(*o);
        InvalidateObjectMask(o->Identity);
        // Re-added as the newest object, so that a stroke that started as a draft is a whole
        // change of its own.
        TIEVObject copy = *o;
        // The copy must be made before the removal, since o points into the store. The draft is
        // removed before the change opens, which keeps it out of the undo snapshot.
        fStore.RemoveObject(m.DrawingHandle);
        BeginChange();
        m.DrawingHandle = AddObjectFromRecord(copy);
    }
    DeselectAllObjectsNoRepaint();
    AddToSelection(m.DrawingHandle);
    EndChange();
    if (OnNewObject)
        OnNewObject(this, m.DrawingHandle);
    Update();
    m.GripDrag = 0;
}

void TVaruzIrVect::CreateNewObject()
{
    TIEVInteraction& m = fInteraction;
    TIEVObject& t = fStore.Template;
    const TIEVObjectKind kind = m.PendingKind;
    // An ellipse with a tail is a magnifier: it gets a larger minimum size, and its box is placed
    // beside the dragged area instead of on it.
    const bool magnifier = kind == vokEllipse && t.HasTail;
    const int32_t adx = std::abs(m.Current.x() - m.Anchor.x()), ady = std::abs(m.Current.y() - m.Anchor.y());
    if (!NewObjectLargeEnough(kind, magnifier, adx, ady)) {
        Update();
        return;
    }
    TIEVRect box = NewObjectBox(kind);
    if (magnifier)
        PlaceNewMagnifier(box);
    t.Kind = kind;
    // A length drag ends here: the host gets the last measured length and no object is added.
    if (fCreationMode & kModeDragLength) {
        HideMeasureHint();
        fHintVisible = false;
        if (OnDragLenEnd)
            OnDragLenEnd(this, fLastMeasured);
        return;
    }
    if (kind == vokLine) {
        // The template may still carry the bend of an earlier line; a new line starts straight.
        t.HasCtrl1 = t.HasCtrl2 = 0;
        t.Ctrl1X = t.Ctrl1Y = t.Ctrl2X = t.Ctrl2Y = 0;
    } else if (kind == vokMemo) {
        // A side below 10 bitmap pixels, as after a plain click, is replaced by a default of 180
        // or 25, measured from the anchor.
        if (box.Right - box.Left < 10)
            box.Right = box.Left + 180;
        if (box.Bottom - box.Top < 10)
            box.Bottom = box.Top + 25;
    } else if (kind == vokPicture && !t.AltMode) {
        FitNewPicture(box, adx, ady);
    }
    SetBox(t, box);
    // The tails need the final box, so they come after the size defaults.
    if (kind == vokMemo)
        SetNewMemoTails(t, box);
    AddNewObject(kind);
}

bool TVaruzIrVect::NewObjectLargeEnough(TIEVObjectKind kind, bool magnifier, int32_t adx, int32_t ady)
{
    TIEVInteraction& m = fInteraction;
    const TIEVObject& t = fStore.Template;
    // Minimums are in client pixels, and passing one in a single direction is enough. The
    // comparison is strict: a plain line drawn 10 pixels long is dropped, one of 11 is made.
    int32_t minimum = 2;
    bool anySize = false;
    switch (kind) {
    case vokEllipse: minimum = magnifier ? GetDPIScaled(15) : GetDPIScaled(3); break;
    case vokBox: minimum = t.AltMode ? GetDPIScaled(5) : GetDPIScaled(3); break;
    case vokMemo: minimum = 5; break;
    case vokPicture: anySize = !t.AltMode; break;
    case vokLine: minimum = (fCreationMode & kModeDragLength) ? 2 : (t.LineShape == 100 ? GetDPIScaled(15) : 10); break;
    default: break;
    }
    if (kind == vokLabelLine || kind == vokMeasureLine)
        minimum = 2;
    if (anySize || adx > minimum || ady > minimum)
        return true;
    // A click with line shape 100 makes a line of a set length.
    if (kind == vokLine && t.LineShape == 100 && !m.SelectionExisted && !(fCreationMode & kModeDragLength)) {
        // Moves the end of the drag itself, so NewObjectBox then sees an ordinary horizontal drag
        // to the right.
        m.Current = m.Anchor + QPoint(IEVRound(IEScaleFloatToScreenDPI(200) * ZoomFactor()), 0);
        return true;
    }
    return false;
}

TIEVRect TVaruzIrVect::NewObjectBox(TIEVObjectKind kind) const
{
    const TIEVInteraction& m = fInteraction;
    const TIEVObject& t = fStore.Template;
    // A click reuses the template's size. With 60 by 40 and a click at (100, 100), ObjCenterNew
    // gives a box from (70, 80) to (130, 120); without it the box starts at the click. Memos are
    // left out because CreateNewObject gives them their own default size.
    if (m.Current == m.Anchor && kind != vokMemo) {
        const int32_t w = t.X2 - t.X1, h = t.Y2 - t.Y1;
        int32_t left = ClientToBitmapX(m.Anchor.x()), top = ClientToBitmapY(m.Anchor.y());
        if (ObjCenterNew) {
            left -= w / 2;
            top -= h / 2;
        }
        return {left, top, left + w, top + h};
    }
    // The corners stay in drag order, which is what gives a line its direction.
    return {ClientToBitmapX(m.Anchor.x()), ClientToBitmapY(m.Anchor.y()), ClientToBitmapX(m.Current.x()),
            ClientToBitmapY(m.Current.y())};
}

void TVaruzIrVect::PlaceNewMagnifier(TIEVRect& box)
{
    TIEVObject& t = fStore.Template;
    IEOrderCorners(box.Left, box.Top, box.Right, box.Bottom);
    t.TailGripPercent = 92;
    // The tip marks the middle of the dragged area and is fixed before the box is limited and
    // moved away.
    const TIEVPoint tip{(box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2};
    t.TailX = tip.X;
    t.TailY = tip.Y;
    if (box.Right - box.Left > GetDPIScaled(300)) {
        box.Left = tip.X - GetDPIScaled(150);
        box.Right = tip.X + GetDPIScaled(150);
    }
    if (box.Bottom - box.Top > GetDPIScaled(300)) {
        box.Top = tip.Y - GetDPIScaled(150);
        box.Bottom = tip.Y + GetDPIScaled(150);
    }
    const double f = IEBalloonScale(t.ScaleMode);
    // Picks a place along one axis: after the area if the enlarged box fits, else before it, else
    // at 0. With factor 2, unscaled DPI and size 100: in an image of 1000 a start at 100 shifts by
    // 120, to 220; in an image of 500 a start at 350 shifts by -220, to 130, and ends 20 short of
    // the area.
    auto shift = [&](int32_t imageSize, int32_t start, int32_t size) {
        const double d = size * f;
        if (imageSize > GetDPIScaled(10) + d + size + start)
            return std::min(IEVRound(imageSize - d - GetDPIScaled(10) - start), size + GetDPIScaled(20));
        if (start - d - GetDPIScaled(30) > 0)
            return -(IEVRound(d) + GetDPIScaled(20));
        return -start;
    };
    // The sizes are saved first, because both the shift and the enlargement work from the unscaled
    // area.
    const int32_t bw = box.Right - box.Left, bh = box.Bottom - box.Top;
    const int32_t sx = shift(GetIEBitmap()->Width(), box.Left, bw);
    const int32_t sy = shift(GetIEBitmap()->Height(), box.Top, bh);
    box.Left += sx;
    box.Top += sy;
    box.Right = box.Left + IEVRound(f * bw);
    box.Bottom = box.Top + IEVRound(f * bh);
}

void TVaruzIrVect::FitNewPicture(TIEVRect& box, int32_t adx, int32_t ady) const
{
    const TIEVInteraction& m = fInteraction;
    const TIEVObject& t = fStore.Template;
    TIEBitmap* pic = fStore.PictureOfSlot(t.PictureSlot);
    // Without a picture larger than one pixel there is no proportion to fit, so the dragged box
    // stays as it is.
    if (!pic || pic->Width() * pic->Height() <= 1)
        return;
    int32_t u = std::max(3, std::abs(box.Right - box.Left) + 1);
    int32_t v = std::max(3, std::abs(box.Bottom - box.Top) + 1);
    if (adx > 3 || ady > 3) {
        // Fits the picture inside the dragged area by shortening the side that is too long. A
        // picture of 200 by 100 in an area of 120 by 100 becomes 120 by 60. The products are
        // formed in 64 bits so that large pictures do not overflow the comparison.
        if (int64_t(v) * pic->Width() < int64_t(u) * pic->Height())
            u = IEVRound(double(pic->Width()) * v / pic->Height());
        else
            v = IEVRound(double(pic->Height()) * u / pic->Width());
        box.Left = std::min(box.Left, box.Right);
        box.Top = std::min(box.Top, box.Bottom);
    } else {
        // A drag of at most 3 client pixels counts as a click and gives the picture its natural
        // size at the press point.
        u = pic->Width();
        v = pic->Height();
        box.Left = ClientToBitmapX(m.Anchor.x());
        box.Top = ClientToBitmapY(m.Anchor.y());
    }
    // The right and bottom edges belong to the box, hence the 1 taken off to match the 1 added
    // when u and v were measured.
    box.Right = box.Left + u - 1;
    box.Bottom = box.Top + v - 1;
    if (t.PictureFlag1 || t.PictureFlag2) {
        int32_t shiftBy = t.PictureValue3 == 0 ? 11 : (t.PictureValue3 == 2 ? 17 : 12);
        const double ppi = IEScaleFloatToScreenDPI(96.0);
        // The offset grows with the screen's density: a base of 12 stays 12 below 144, becomes 18
        // from 144 and 24 from 168.
        if (ppi >= 168)
            shiftBy *= 2;
        else if (ppi >= 144)
            shiftBy = IEVRound(shiftBy * 1.5);
        box.Left -= shiftBy;
        box.Right -= shiftBy;
        box.Top -= shiftBy;
        box.Bottom -= shiftBy;
    }
}

void TVaruzIrVect::AddNewObject(TIEVObjectKind kind)
{
    BeginChange();
    // Raised before the template is read, so changes the host makes to the template still reach
    // the new object.
    if (OnBeforeNewObject)
        OnBeforeNewObject(this, kind);
    const int32_t h = AddObjectFromRecord(fStore.Template);
    DeselectAllObjectsNoRepaint();
    AddToSelection(h);
    Update();
    if (OnNewObject)
        OnNewObject(this, h);
    // When the editor opens, the change is left open here, so the new object and the first typing
    // are not split by this method. Without an editor it is closed at once.
    if (ObjAutoEditText && (kind == vokText || kind == vokMemo)) {
        fTextEditObject = h;
        if (fTextEditing)
            fTextEditing->ActivateEditor();
        else
            EndChange();
    } else {
        EndChange();
    }
}
