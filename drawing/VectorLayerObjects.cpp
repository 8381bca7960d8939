// TVaruzIrVect: the operations through which the host and the mouse read and change objects:
// field accessors, boxes, pictures, polyline points, selection, z-order, adding and removing,
// copying between layers, merging, the creation mode, hit tests and the polygon measures.
#include "drawing/VectorLayer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "drawing/DrawingLog.h"
#include "drawing/LayerGeometry.h"
#include "drawing/LayerRenderer.h"
#include "drawing/LogFontConversion.h"
#include "drawing/MaskCache.h"
#include "drawing/ObjectBoxes.h"
#include "drawing/ObjectGeometry.h"
#include "drawing/ObjectPainter.h"
#include "drawing/ShapePrimitives.h"
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/IEHelpersQt.h"
#include "views/ViewSelection.h"

// ---- Field accessors ----

// Reads a field of a record, a neutral value for a handle that names none.
#define VECT_GET(field, fallback)                   \
    const TIEVObject* o = fStore.Resolve(hobj);     \
    return o ? decltype(fallback)(o->field) : fallback

// Writes a field and repaints unless the handle is the template.
#define VECT_SET(field, value)                  \
    if (TIEVObject* o = fStore.Resolve(hobj)) { \
        o->field = value;                       \
        fMaskCache->Invalidate(o->Identity);    \
        Repaint(hobj);                          \
    }

// vokNone doubles as the answer for a handle that names no object, so callers can test the kind
// without a separate liveness check.
TIEVObjectKind TVaruzIrVect::GetObjectKind(int32_t hobj) const { VECT_GET(Kind, vokNone); }

// Changing the kind also supplies the data the new kind needs, so an object turned into text or a
// memo has something to draw with. Values already present are kept; switching to a line and back
// does not lose the font or the text.
void TVaruzIrVect::SetObjectKind(int32_t hobj, TIEVObjectKind kind)
{
    TIEVObject* o = fStore.Resolve(hobj);
    if (!o)
        return;
    o->Kind = kind;
    const TIEVObject& t = fStore.Template;
    // Text and label lines borrow the template's font only if the object has none. If the template
    // has none either, FontRecord stays empty. Text is set to an empty string so that it holds a
    // value from here on.
    if ((kind == vokText || kind == vokLabelLine)) {
        if (!o->FontRecord && t.FontRecord)
            o->FontRecord = t.FontRecord;
        if (!o->Text)
            o->Text = std::u16string();
    } else if ((kind == vokMeasureLine || kind == vokMemo) && !o->FontRecord) {
        // Measure lines and memos end up with a font in every case: the template's, or else Arial.
        // In a log font a negative height means character height rather than cell height, so -11
        // asks for characters 11 units high.
        o->FontRecord = t.FontRecord ? *t.FontRecord : IEMakeLogFont("Arial", -11);
    }
    fMaskCache->Invalidate(o->Identity);
    Repaint(hobj);
}

TColor TVaruzIrVect::GetObjectPenColor(int32_t hobj) const { VECT_GET(PenColor, TColor(0)); }
void TVaruzIrVect::SetObjectPenColor(int32_t hobj, TColor colour) { VECT_SET(PenColor, int32_t(colour)); }
void TVaruzIrVect::SetObjectPenStyle(int32_t hobj, uint8_t style) { VECT_SET(PenStyle, style); }
int32_t TVaruzIrVect::GetObjectPenWidth(int32_t hobj) const { VECT_GET(PenWidth, int32_t(0)); }
void TVaruzIrVect::SetObjectPenWidth(int32_t hobj, int32_t width) { VECT_SET(PenWidth, width); }
void TVaruzIrVect::SetObjectDashStyle(int32_t hobj, int32_t style) { VECT_SET(DashStyle, style); }
TColor TVaruzIrVect::GetObjectBrushColor(int32_t hobj) const { VECT_GET(BrushColor, TColor(0)); }
void TVaruzIrVect::SetObjectBrushColor(int32_t hobj, TColor colour) { VECT_SET(BrushColor, int32_t(colour)); }
// The fallback here is 1 rather than 0, so an unknown handle does not read as brush style 0, which
// the hit test treats specially for memos.
uint8_t TVaruzIrVect::GetObjectBrushStyle(int32_t hobj) const { VECT_GET(BrushStyle, uint8_t(1)); }
void TVaruzIrVect::SetObjectBrushStyle(int32_t hobj, uint8_t style) { VECT_SET(BrushStyle, style); }
bool TVaruzIrVect::GetObjectAltMode(int32_t hobj) const { VECT_GET(AltMode, false); }
void TVaruzIrVect::SetObjectAltMode(int32_t hobj, bool value) { VECT_SET(AltMode, uint8_t(value)); }
// An unknown handle reads as fully opaque, the top of the range that the setter enforces.
int32_t TVaruzIrVect::GetObjectAlpha(int32_t hobj) const { VECT_GET(Alpha, int32_t(255)); }
// Values outside 0..255 are pinned to the nearest end: 300 is stored as 255 and -5 as 0.
void TVaruzIrVect::SetObjectAlpha(int32_t hobj, int32_t alpha) { VECT_SET(Alpha, std::clamp(alpha, 0, 255)); }
void TVaruzIrVect::SetObjectLineStartMode(int32_t hobj, uint8_t mode) { VECT_SET(LineStartMode, mode); }
uint8_t TVaruzIrVect::GetObjectLineEndMode(int32_t hobj) const { VECT_GET(LineEndMode, uint8_t(0)); }
void TVaruzIrVect::SetObjectLineEndMode(int32_t hobj, uint8_t mode) { VECT_SET(LineEndMode, mode); }
TColor TVaruzIrVect::GetObjectBorderColor(int32_t hobj) const { VECT_GET(BorderColor, TColor(0)); }
void TVaruzIrVect::SetObjectBorderColor(int32_t hobj, TColor colour) { VECT_SET(BorderColor, int32_t(colour)); }
void TVaruzIrVect::SetObjectBorderStyle(int32_t hobj, uint8_t style) { VECT_SET(BorderStyle, style); }
void TVaruzIrVect::SetObjectMemoFlag(int32_t hobj, bool value) { VECT_SET(MemoFlag, uint8_t(value)); }
int32_t TVaruzIrVect::GetObjectUserTag(int32_t hobj) const { VECT_GET(UserTag, int32_t(0)); }
void TVaruzIrVect::SetObjectUserTag(int32_t hobj, int32_t tag) { VECT_SET(UserTag, tag); }
int32_t TVaruzIrVect::GetObjectIdentity(int32_t hobj) const { VECT_GET(Identity, int32_t(0)); }
void TVaruzIrVect::SetObjectTextAlign(int32_t hobj, uint8_t value) { VECT_SET(TextAlign, value); }
void TVaruzIrVect::SetObjectMemoValue1(int32_t hobj, int32_t value) { VECT_SET(MemoValue1, value); }
int32_t TVaruzIrVect::GetObjectMemoValue1(int32_t hobj) const { VECT_GET(MemoValue1, int32_t(0)); }
bool TVaruzIrVect::GetObjectCurveMode(int32_t hobj) const { VECT_GET(CurveMode, false); }
bool TVaruzIrVect::GetObjectPolyCornerGripsOnly(int32_t hobj) const { VECT_GET(PolyCornerGripsOnly, false); }
bool TVaruzIrVect::GetObjectCurvedPolyline(int32_t hobj) const { VECT_GET(CurvedPolyline, false); }
std::string TVaruzIrVect::GetObjectStyleName(int32_t hobj) const { VECT_GET(StyleName, std::string()); }
void TVaruzIrVect::SetObjectStyleName(int32_t hobj, const std::string& name) { VECT_SET(StyleName, name); }
std::u16string TVaruzIrVect::GetObjectWideName(int32_t hobj) const { VECT_GET(WideName, std::u16string()); }
void TVaruzIrVect::SetObjectWideName(int32_t hobj, const std::u16string& name) { VECT_SET(WideName, name); }

// Hands out a pointer into the record itself, or nullptr for an unknown handle. Changes made
// through it bypass the setters, so the cached drawing is neither invalidated nor repainted by
// them; the caller has to do both. The pointer must not be kept beyond the life of the record.
TIEVSoftShadow* TVaruzIrVect::GetObjectSoftShadow(int32_t hobj)
{
    TIEVObject* o = fStore.Resolve(hobj);
    return o ? &o->SoftShadow : nullptr;
}

TFontStyles TVaruzIrVect::GetObjectFontStyles(int32_t hobj) const
{
    const TIEVObject* o = fStore.Resolve(hobj);
    // The font is optional, so an object without one reports an empty style set, the same as an
    // unknown handle.
    return o && o->FontRecord ? IELogFontToFontStyles(&*o->FontRecord) : TFontStyles(0);
}

// The text colour has no field of its own here: it is written to PenColor, so setting a font also
// changes what GetObjectPenColor returns.
void TVaruzIrVect::SetObjectFont(int32_t hobj, const QFont& font, TColor colour)
{
    TIEVObject* o = fStore.Resolve(hobj);
    if (!o)
        return;
    o->FontRecord = IELogFontFromFont(font);
    o->PenColor = int32_t(colour);
    fMaskCache->Invalidate(o->Identity);
    Repaint(hobj);
}

// ---- Geometry ----

int32_t TVaruzIrVect::GetObjectLeft(int32_t hobj) const { VECT_GET(X1, int32_t(0)); }
int32_t TVaruzIrVect::GetObjectTop(int32_t hobj) const { VECT_GET(Y1, int32_t(0)); }

// Moves the object horizontally and keeps its width. X2 must be shifted first, because the shift
// is measured from the old X1: with X1 = 10, X2 = 50 and x = 30, X2 becomes 70 and then X1 becomes
// 30.
void TVaruzIrVect::SetObjectLeft(int32_t hobj, int32_t x)
{
    if (TIEVObject* o = fStore.Resolve(hobj)) {
        o->X2 += x - o->X1;
        o->X1 = x;
        Repaint(hobj);
    }
}

// The vertical twin of SetObjectLeft: Y2 takes the shift before Y1 is overwritten, which preserves
// the height.
void TVaruzIrVect::SetObjectTop(int32_t hobj, int32_t y)
{
    if (TIEVObject* o = fStore.Resolve(hobj)) {
        o->Y2 += y - o->Y1;
        o->Y1 = y;
        Repaint(hobj);
    }
}

// Both edges belong to the object, hence the + 1: X1 = 10 and X2 = 19 give a width of 10. The
// result is zero or negative if the corners are stored in reverse order.
int32_t TVaruzIrVect::GetObjectWidth(int32_t hobj) const
{
    const TIEVObject* o = fStore.Resolve(hobj);
    return o ? o->X2 - o->X1 + 1 : 0;
}

int32_t TVaruzIrVect::GetObjectHeight(int32_t hobj) const
{
    const TIEVObject* o = fStore.Resolve(hobj);
    return o ? o->Y2 - o->Y1 + 1 : 0;
}

// Keeps the left edge and moves the right one. The - 1 mirrors the inclusive count in
// GetObjectWidth: X1 = 10 and width 10 put X2 at 19.
void TVaruzIrVect::SetObjectWidth(int32_t hobj, int32_t width)
{
    TIEVObject* o = fStore.Resolve(hobj);
    if (!o)
        return;
    // A memo's box may not shrink below one pixel; other kinds take the width as given, so zero or
    // negative values can reverse their corners.
    if (o->Kind == vokMemo)
        width = std::max(width, 1);
    SetObjectRect(hobj, o->X1, o->Y1, o->X1 + width - 1, o->Y2);
}

void TVaruzIrVect::SetObjectHeight(int32_t hobj, int32_t height)
{
    TIEVObject* o = fStore.Resolve(hobj);
    if (!o)
        return;
    // The same lower bound as for the width, applied to memos only.
    if (o->Kind == vokMemo)
        height = std::max(height, 1);
    SetObjectRect(hobj, o->X1, o->Y1, o->X2, o->Y1 + height - 1);
}

// Width and height changes end here too. The corners are passed on as given, without ordering
// them, and the repaint follows the change.
void TVaruzIrVect::SetObjectRect(int32_t hobj, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (TIEVObject* o = fStore.Resolve(hobj)) {
        IESetObjectRect(*o, left, top, right, bottom);
        Repaint(hobj);
    }
}

// Moves without repainting or invalidating the cached drawing, so a caller that wants the result
// on screen has to request the repaint itself.
void TVaruzIrVect::MoveObjectBy(int32_t hobj, int32_t dx, int32_t dy)
{
    if (TIEVObject* o = fStore.Resolve(hobj))
        IEMoveObjectBy(*o, dx, dy);
}

namespace {

// Shifts the box corners, plus the tail tip where it is stored in absolute coordinates. Points and
// PointsBox are left alone, so for a polyline only the box moves while PointsBox keeps the extent
// in which the points were recorded.
void MoveWithTail(TIEVObject& o, int32_t dx, int32_t dy)
{
    o.X1 += dx;
    o.X2 += dx;
    o.Y1 += dy;
    o.Y2 += dy;
    // A magnifier's tail tip is absolute; a memo's is relative to its box.
    if (o.Kind == vokEllipse && o.HasTail) {
        o.TailX += dx;
        o.TailY += dy;
    }
}

}  // namespace

void TVaruzIrVect::MoveAllObjects(int32_t dx, int32_t dy)
{
    // The result of Resolve is used unchecked, which relies on the z-order holding live handles
    // only. Nothing is repainted here.
    for (int32_t h : fStore.ZOrder())
        MoveWithTail(*fStore.Resolve(h), dx, dy);
}

void TVaruzIrVect::MoveSelectedObjects(int32_t dx, int32_t dy)
{
    // Unlike the loop over the z-order, a selected handle that does not resolve is skipped.
    // Repainting is again left to the caller.
    for (int32_t h : fStore.Selection())
        if (TIEVObject* o = fStore.Resolve(h))
            MoveWithTail(*o, dx, dy);
}

// ---- Pictures ----

TIEBitmap* TVaruzIrVect::GetObjectPicture(int32_t hobj) const
{
    // The object holds only a slot number; the bitmap belongs to the store's picture table, so
    // callers must not delete it.
    const TIEVObject* o = fStore.Resolve(hobj);
    return o ? fStore.PictureOfSlot(o->PictureSlot) : nullptr;
}

// Hands the picture to the store and marks the cached drawing stale, but does not repaint.
// SetObjectPicture adds the repaint, while LoadObjectPicture leaves it to its caller.
void TVaruzIrVect::AttachPicture(int32_t hobj, TIEBitmap* picture)
{
    if (TIEVObject* o = fStore.Resolve(hobj)) {
        fStore.AttachPicture(*o, picture);
        fMaskCache->Invalidate(o->Identity);
    }
}

void TVaruzIrVect::SetObjectPicture(int32_t hobj, TIEBitmap* picture)
{
    AttachPicture(hobj, picture);
    Repaint(hobj);
}

bool TVaruzIrVect::LoadObjectPicture(int32_t hobj, const std::u16string& fileName)
{
    // Checked first so that no file is read for a handle that names no object.
    if (!fStore.Resolve(hobj))
        return false;
    try {
        // The image is loaded into a local bitmap, so the object keeps its old picture if loading
        // throws, is aborted or yields nothing. The local dies on return, so AttachPicture must
        // not leave the store holding a pointer to it.
        TIEBitmap picture;
        TVaruzIrIO io(&picture, IOServices);
        io.LoadFromFile(std::filesystem::path(fileName));
        if (io.Aborting || picture.IsEmpty())
            return false;
        AttachPicture(hobj, &picture);
        return true;
    } catch (const std::exception& e) {
        // A failed load is logged and reported as false rather than passed on to the host.
        LogCaughtError(lcDrawing(), "LoadObjectPicture", e);
    }
    return false;
}

// ---- Polyline points ----

void TVaruzIrVect::SetObjectPolylinePoints(int32_t hobj, const std::vector<TIEVPoint>& points, bool noRepaint)
{
    TIEVObject* o = fStore.Resolve(hobj);
    if (!o)
        return;
    // Old points and their box are dropped before the new ones go in, otherwise the new box would
    // grow from the old one.
    o->Points.clear();
    o->PointsBox = {};
    // The box starts inside out so that the first point sets all four sides. Points (5,8) and
    // (2,9) give 5,8,5,8 and then 2,8,5,9. This works for coordinates within plus or minus
    // 1000000; with an empty list the box stays inside out.
    o->X1 = o->Y1 = 1000000;
    o->X2 = o->Y2 = -1000000;
    for (const TIEVPoint& p : points)
        AddObjectPolylinePoint(hobj, p.X, p.Y);
    // Done once after all points are in, since AddObjectPolylinePoint does not invalidate or
    // repaint by itself.
    fMaskCache->Invalidate(o->Identity);
    if (!noRepaint)
        Repaint(hobj);
}

// Appends a point and widens the box to contain it, then records that box as PointsBox. A point
// equal to the last one is dropped, which avoids segments of zero length; a repeat of an earlier
// point, such as a return to the start, is kept.
void TVaruzIrVect::AddObjectPolylinePoint(int32_t hobj, int32_t x, int32_t y)
{
    TIEVObject* o = fStore.Resolve(hobj);
    if (!o || (!o->Points.empty() && o->Points.back() == TIEVPoint{x, y}))
        return;
    o->Points.push_back({x, y});
    o->X1 = std::min(o->X1, x);
    o->Y1 = std::min(o->Y1, y);
    o->X2 = std::max(o->X2, x);
    o->Y2 = std::max(o->Y2, y);
    o->PointsBox = {o->X1, o->Y1, o->X2, o->Y2};
}

void TVaruzIrVect::StraightenPolyline(int32_t hobj, int32_t threshold)
{
    if (TIEVObject* o = fStore.Resolve(hobj))
        IEStraightenPolyline(o->Points, threshold);
}

namespace {

// The one selected polyline, nullptr when the selection is not exactly that.
const TIEVObject* SinglePolyline(const TIEVObjectStore& store)
{
    // The count is tested first, so Selection()[0] is read only when it exists.
    if (store.SelectedCount() != 1)
        return nullptr;
    const TIEVObject* o = store.Resolve(store.Selection()[0]);
    return o && o->Kind == vokPolyline ? o : nullptr;
}

}  // namespace

// Finds the vertex under a position, or -1. The test is a square reaching 3 units each way,
// borders included, and the lowest index wins where squares overlap.
int32_t TVaruzIrVect::PolylinePointAt(int32_t x, int32_t y) const
{
    const TIEVObject* o = SinglePolyline(fStore);
    if (!o)
        return -1;
    for (size_t i = 0; i < o->FreehandPoints.size(); ++i)
        if (std::abs(o->FreehandPoints[i].X - x) <= 3 && std::abs(o->FreehandPoints[i].Y - y) <= 3)
            return int32_t(i);
    return -1;
}

// Returns the index of the segment's first point, or -1. On a closed polyline of 4 points the loop
// covers segments 0 to 2 and the closing segment from the last point to the first is reported as
// 3. An open one has no such segment.
int32_t TVaruzIrVect::PolylineSegmentAt(int32_t x, int32_t y) const
{
    const TIEVObject* o = SinglePolyline(fStore);
    if (!o)
        return -1;
    const auto& p = o->FreehandPoints;
    const int32_t n = int32_t(p.size());
    for (int32_t i = 0; i + 1 < n; ++i)
        if (IEPointSegmentDistance(x, y, p[size_t(i)].X, p[size_t(i)].Y, p[size_t(i + 1)].X, p[size_t(i + 1)].Y) < 1.5)
            return i;
    if (o->Closed && n > 1 && IEPointSegmentDistance(x, y, p.back().X, p.back().Y, p[0].X, p[0].Y) < 1.5)
        return n - 1;
    return -1;
}

// ---- Selection ----

void TVaruzIrVect::AddToSelection(int32_t hobj)
{
    // Adds and notifies without repainting; SelectObject wraps it with a repaint.
    fStore.AddToSelection(hobj);
    FireSelectObject();
}

void TVaruzIrVect::SelectObject(int32_t hobj)
{
    // Selecting an object again does nothing, so the host gets no second notification.
    if (fStore.IsSelected(hobj))
        return;
    AddToSelection(hobj);
    Update();
}

void TVaruzIrVect::SelectAllObjects()
{
    fStore.SelectAll();
    FireSelectObject();
    Update();
}

void TVaruzIrVect::DeselectObject(int32_t hobj)
{
    // The host is notified only if the object was really selected. There is no repaint here.
    if (fStore.Deselect(hobj))
        FireSelectObject();
}

// Notifies the host even if nothing was selected. DeselectAllObjects builds on it and adds the
// repaint.
void TVaruzIrVect::DeselectAllObjectsNoRepaint()
{
    fStore.ClearSelection();
    FireSelectObject();
}

void TVaruzIrVect::DeselectAllObjects()
{
    DeselectAllObjectsNoRepaint();
    Update();
}

int32_t TVaruzIrVect::SelectedObject(int32_t index) const
{
    // An index past the list names no object (handle 0 is a live object).
    return index >= 0 && index < fStore.SelectedCount() ? fStore.Selection()[size_t(index)] : hobjNone;
}

// Gives the box around the selected objects, accepting corners in either order. It starts inside
// out from the image size, so with nothing selected on an 800 by 600 image the result is 800, 600,
// 0, 0; callers must expect Left greater than Right.
TIEVRect TVaruzIrVect::SelectionBounds()
{
    TIEBitmap* b = GetIEBitmap();
    TIEVRect r{b ? b->Width() : 0, b ? b->Height() : 0, 0, 0};
    for (int32_t h : fStore.Selection())
        if (const TIEVObject* o = fStore.Resolve(h)) {
            r.Left = std::min({r.Left, o->X1, o->X2});
            r.Top = std::min({r.Top, o->Y1, o->Y2});
            r.Right = std::max({r.Right, o->X1, o->X2});
            r.Bottom = std::max({r.Bottom, o->Y1, o->Y2});
        }
    return r;
}

// ---- Z-order ----

void TVaruzIrVect::BringObjectAbove(int32_t hobj, int32_t other)
{
    // The repaint is requested only when the store reports success.
    if (fStore.BringAbove(hobj, other))
        Update();
}

void TVaruzIrVect::SendObjectBelow(int32_t hobj, int32_t other)
{
    if (fStore.SendBelow(hobj, other))
        Update();
}

// ---- Adding, removing, copying, merging ----

int32_t TVaruzIrVect::AddObjectFromTemplate()
{
    // The new object starts with the template's current settings, so the template has to be filled
    // in beforehand. The returned handle names the new object.
    const int32_t h = fStore.AddObjectFromRecord(fStore.Template);
    Update();
    return h;
}

void TVaruzIrVect::RemoveObject(int32_t hobj)
{
    EndTextEditing();
    // A dead handle stops here, so it costs no undo step and sends no change notification.
    if (fStore.IsLive(hobj))
        RemoveObjects({hobj});
}

// The order matters: text editing ends first, the undo snapshot is taken while the objects still
// exist, and the cached drawings go before the records, because the identity that keys them is
// read from the record.
void TVaruzIrVect::RemoveObjects(const std::vector<int32_t>& handles)
{
    EndTextEditing();
    if (ObjAutoUndo)
        PushVectUndoSnapshot();
    // Their drawings go with them (the highlight spot of a picture is kept under the negative).
    for (int32_t h : handles)
        if (const TIEVObject* o = fStore.Resolve(h); o && o->Identity > 0) {
            fMaskCache->Remove(o->Identity);
            fMaskCache->Remove(-o->Identity);
        }
    // The selection event depends on something having been removed, while the change notification
    // and the repaint below happen regardless.
    if (fStore.RemoveObjects(handles) > 0)
        FireSelectObject();
    DoVectorialChanged();
    Update();
}

void TVaruzIrVect::RemoveAllObjects()
{
    EndTextEditing();
    // The snapshot must precede the removal, or there would be nothing left in it to restore.
    if (ObjAutoUndo)
        PushVectUndoSnapshot();
    fStore.RemoveAllObjects();
    fMaskCache->Clear();
    DoVectorialChanged();
    Update();
}

// Copies one object, with its own copy of the picture, into another layer and returns the handle
// there. The template cannot be copied this way; it, an unknown handle and a null destination give
// hobjNone.
int32_t TVaruzIrVect::CopyObjectTo(int32_t hobj, TVaruzIrVect* destination)
{
    TIEVObject* o = fStore.Resolve(hobj);
    if (!o || !destination || hobj == hobjTemplate)
        return hobjNone;
    TIEVObject record = *o;
    // A slot number is an index into the source layer's picture table and would name a different
    // picture, or none, in the destination. It is cleared before the record is added and set again
    // once the picture has its own place there.
    record.PictureSlot = -1;
    const int32_t h = destination->Store().AddObjectFromRecord(record);
    if (TIEBitmap* picture = fStore.PictureOfSlot(o->PictureSlot)) {
        auto& table = destination->Store().MutablePictures();
        TIEVPictureEntry entry;
        entry.Picture = std::make_unique<TIEBitmap>();
        entry.Picture->Assign(picture);
        // The new table entry has exactly one user, the object just added.
        entry.RefCount = 1;
        table.push_back(std::move(entry));
        // The entry was appended, so its slot is the last index: a table that grew from 3 to 4
        // entries gives slot 3.
        destination->Store().Resolve(h)->PictureSlot = int32_t(table.size()) - 1;
    }
    destination->Update();
    return h;
}

void TVaruzIrVect::CopyAllObjectsTo(TVaruzIrVect* destination)
{
    if (!destination)
        return;
    // Iterates over a copy of the z-order, because the destination may be this same layer and
    // adding objects would then change the list during the loop.
    for (int32_t h : std::vector<int32_t>(fStore.ZOrder()))
        CopyObjectTo(h, destination);
    destination->Update();
}

// Paints the objects into the image pixels; the objects themselves stay in the layer. The zoom
// cache is invalidated before the repaint, since it would otherwise still show the image without
// them.
void TVaruzIrVect::MergeObjectsIntoImage(bool antialias)
{
    DrawObjectsOnBitmap(GetIEBitmap(), antialias);
    InvalidateZoomCache();
    Update();
    ImageChange();
}

void TVaruzIrVect::DrawObjectsOnBitmap(TIEBitmap* bitmap, bool antialias)
{
    if (!bitmap || bitmap->IsEmpty())
        return;
    fRenderer->DrawOnBitmap(*bitmap, antialias);
}

// A magnifier is recognised by the pair ellipse and HasTail, the same test that decides whether a
// move carries the tail tip along.
bool TVaruzIrVect::HasMagnifier() const
{
    const auto& z = fStore.ZOrder();
    return std::any_of(z.rbegin(), z.rend(), [&](int32_t h) {
        const TIEVObject* o = fStore.Resolve(h);
        return o && o->Kind == vokEllipse && o->HasTail;
    });
}

// Reduces a request to one newly asked mode. Of the bits that are set in the request but not in
// the current mode, the first in the order table wins. With kModeLine active, a request for
// kModeLine and kModeBox gives kModeBox alone.
void TVaruzIrVect::SetCreationMode(uint16_t mode)
{
    EndTextEditing();
    if (mode == fCreationMode)
        return;
    static const uint16_t order[] = {kModeMeasureArea, kModeMeasureLength, kModeLine, kModeLabelLine, kModeBox,
                                     kModeEllipse, kModePicture, kModeText, kModeMemo, kModeSelect,
                                     kModeDragLength, kModeMeasureLine, kModePolyline, kModeAngle, kModeEditPoints};
    // Read before fCreationMode is overwritten; the repaint decision at the end needs the old
    // mode.
    const bool wasEditingPoints = (fCreationMode & kModeEditPoints) != 0;
    uint16_t chosen = 0;
    for (uint16_t bit : order)
        if ((mode & bit) && !(fCreationMode & bit)) {
            chosen = bit;
            break;
        }
    if (chosen) {
        // The object modes clear the mouse interactions of the view; the two measuring modes leave
        // them as they are.
        if (chosen != kModeMeasureArea && chosen != kModeMeasureLength)
            SetMouseInteract({});
        // Only the chosen bit survives, plus kModeNoClick if requested, which modifies a mode
        // rather than being one.
        fCreationMode = uint16_t(chosen | (mode & kModeNoClick));
    } else {
        // No new mode bit was requested, for instance when modes are switched off, so the value is
        // stored as given and may hold several bits.
        fCreationMode = mode;
    }
    HideMeasureHint();
    const bool measuring = (fCreationMode & (kModeMeasureArea | kModeMeasureLength)) != 0;
    fHintVisible = measuring;
    // The hint first appears in the middle of the client area.
    if (measuring)
        ShowMeasureHint(GetClientWidthExt() / 2, GetClientHeightExt() / 2);
    fLastMeasured = 0;
    // Only entering or leaving point editing triggers a repaint here; other mode changes do not.
    if (wasEditingPoints || chosen == kModeEditPoints)
        Update();
}

// ---- Caches ----

// A purge leaves every drawing stale, and stale drawings are freed: nothing is left.
void TVaruzIrVect::PurgeMaskCache()
{
    // Only the drawings that no object uses any more go (a picture's highlight spot is kept
    // under its negative identity).
    std::unordered_set<int32_t> live;
    // An object with identity 7 protects the keys 7 and -7. Identities of zero or less protect
    // nothing.
    for (int32_t h : fStore.ZOrder())
        if (const int32_t identity = fStore.Resolve(h)->Identity; identity > 0) {
            live.insert(identity);
            live.insert(-identity);
        }
    // The predicate answers which drawings to keep, not which to drop.
    fMaskCache->Purge([&](int32_t identity) { return live.count(identity) > 0; });
}

void TVaruzIrVect::InvalidateObjectMask(int32_t identity) { fMaskCache->Invalidate(identity); }
void TVaruzIrVect::InvalidateAllMasks() { fMaskCache->InvalidateAll(); }

// Mark and sweep: the flags are cleared, each object with a curve key looks up its points, and
// entries nobody asked for are dropped. A curve missing from the cache is built along the way.
// Changing the order would drop curves still in use.
void TVaruzIrVect::PurgeCurveCache()
{
    fCurveCache->ClearUsedFlags();
    for (int32_t h : fStore.ZOrder()) {
        TIEVObject* o = fStore.Resolve(h);
        if (!IECurveCacheKey(*o).empty())
            GetCurvePoints(*o);
    }
    fCurveCache->DropUnused();
}

// ---- Hit testing ----

TCurvedLinePoints* TVaruzIrVect::GetCurvePoints(TIEVObject& o)
{
    const std::string key = IECurveCacheKey(o);
    if (key.empty())
        return nullptr;
    if (TCurvedLinePoints* hit = fCurveCache->Find(key))
        return hit;
    const TIEVRect box = IEOrderedRect(o);
    auto entry = std::make_unique<TCurvedLinePoints>();
    if (o.Kind == vokPolyline) {
        // Two points make only a straight line, and a box under 2 units in both directions has no
        // visible curve. One that is thin in a single direction is still built.
        if (o.PointCount() < 3 || (box.Right - box.Left < 2 && box.Bottom - box.Top < 2))
            return nullptr;
        IEBuildCurveOutline(o, *entry, false, fInteraction.DrawingPolyline);
    } else if (o.LineShape == 100) {
        TIEVPoint c1, c2;
        IELineControlPoints(o, c1, c2);
        // The extent includes both control points, because they can pull the curve well outside
        // its end points.
        const int32_t w = std::max({o.X1, o.X2, c1.X, c2.X}) - std::min({o.X1, o.X2, c1.X, c2.X});
        const int32_t h = std::max({o.Y1, o.Y2, c1.Y, c2.Y}) - std::min({o.Y1, o.Y2, c1.Y, c2.Y});
        if (w < 2 && h < 2)
            return nullptr;
    } else {
        entry->Points = IERasterizeCurve(o);
        if (entry->Points.empty())
            return nullptr;
    }
    return fCurveCache->Add(key, std::move(entry));
}

// Bundles the current tolerance, zoom and DPI for the distance calculation. Curves are fetched
// through a callback so that they come from the shared cache; the const_cast is needed because
// GetCurvePoints takes a mutable object.
double TVaruzIrVect::ObjectDistance(const TIEVObject& object, int32_t x, int32_t y)
{
    TIEVHitParams hp;
    hp.Tolerance = PickTolerance;
    hp.DpiFactor = DpiFactor();
    hp.ZoomFactor = ZoomFactor();
    hp.GripScale = IEVectGripScale;
    return IEObjectDistance(object, x, y, hp,
                            [this](const TIEVObject& o) { return GetCurvePoints(const_cast<TIEVObject&>(o)); });
}

// Finds the nearest object to a bitmap position, walking from the end of the z-order. Objects
// outside the visible area are skipped before the costlier distance calculation. Returns hobjAll
// if nothing qualifies; distance then still holds the last value computed, or the large start
// value.
int32_t TVaruzIrVect::FindObjectAt(int32_t x, int32_t y, bool selectableOnly, double& distance)
{
    const int32_t cw = GetClientWidthExt(), ch = GetClientHeightExt();
    // The client corners are converted to bitmap coordinates, as object boxes are stored in those.
    // The max keeps the range valid for a window of zero size.
    const TIEVRect visible{ClientToBitmapX(0), ClientToBitmapY(0), ClientToBitmapX(std::max(cw - 1, 0)),
                           ClientToBitmapY(std::max(ch - 1, 0))};
    distance = 2147483647;
    int32_t result = hobjAll;
    const auto& z = fStore.ZOrder();
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        TIEVObject& o = *fStore.Resolve(*it);
        if (selectableOnly && !o.Selectable())
            continue;
        // The plain box is tried first. The checks after it cover objects that reach beyond their
        // box: memo callouts, lines bent by control points and lines with a curved path.
        bool candidate = IERectsMeet(IEOrderedRect(o), visible);
        if (!candidate && o.Kind == vokMemo && o.BrushStyle == 0)
            candidate = IERectsMeet(IECalloutBounds(o), visible);
        if (!candidate && o.Kind == vokLine && (o.HasCtrl1 || o.HasCtrl2))
            candidate = IERectsMeet(IELineBounds(o, nullptr, IEVectGripScale), visible);
        if (!candidate && o.Kind == vokLine && o.LineShape == 100)
            if (TCurvedLinePoints* c = GetCurvePoints(o); c && c->HasPath)
                candidate = IERectsMeet(c->Bounds, visible);
        if (!candidate)
            continue;
        const double d = ObjectDistance(o, x, y);
        // The comparison is strict, so at equal distance the object met first, nearer the end of
        // the z-order, is kept.
        if (d < distance) {
            distance = d;
            result = *it;
        }
    }
    // A negative limit switches the check off. Otherwise the limit is scaled by ZoomInverse()
    // before it is compared with the distance, which was measured in bitmap coordinates.
    if (PickDistanceLimit >= 0 && distance > PickDistanceLimit * ZoomInverse())
        result = hobjAll;
    return result;
}

int32_t TVaruzIrVect::ObjectAtClientPoint(int32_t x, int32_t y, bool selectable)
{
    double d;
    return FindObjectAt(ClientToBitmapX(x), ClientToBitmapY(y), selectable, d);
}

// Tests one grip and keeps the best distance so far in best, so a caller can try several grips in
// turn with the same variable, which must start at a large value. At equal distance the grip
// tested later wins.
bool TVaruzIrVect::GripHit(QPoint centre, QPoint point, double& best) const
{
    // The larger of zoom and DPI factor widens the reach: factors 2 and 1 add 6 pixels to the grip
    // size, tolerance and margin. The square test then rejects distant grips before the exact
    // distance is computed.
    const int32_t reach =
        GripSize() + int32_t(std::lround(3 * std::max(ZoomFactor(), DpiFactor()))) + PickTolerance + GripMargin;
    if (std::abs(point.x() - centre.x()) > reach || std::abs(point.y() - centre.y()) > reach)
        return false;
    const double d = std::hypot(point.x() - centre.x(), point.y() - centre.y());
    if (d > best)
        return false;
    best = d;
    return true;
}

// ---- Polygon measures ----

double TVaruzIrVect::MeasuredPolygonLength() const
{
    const auto& pts = Selection().Points();
    const int32_t n = int32_t(pts.size());
    if (n < 2)
        return 0;
    auto seg = [&](const TIESelPoint& a, const TIESelPoint& b) {
        // Each axis is scaled before the root is taken, since the two scales may differ.
        const double dx = (double(b.X) - a.X) * fUnitScaleX, dy = (double(b.Y) - a.Y) * fUnitScaleY;
        return std::sqrt(dx * dx + dy * dy);
    };
    const int32_t sep = TIEViewSelection::Separator;
    double sum = 0;
    int32_t first = 0;
    for (int32_t i = 1; i < n; ++i) {
        // A separator ends a polygon: its last point is joined to its first, and the next polygon
        // starts right after it.
        if (pts[size_t(i)].X == sep) {
            if (pts[size_t(i - 1)].X != sep)
                sum += seg(pts[size_t(i - 1)], pts[size_t(first)]);
            first = i + 1;
            continue;
        }
        if (pts[size_t(i - 1)].X != sep)
            sum += seg(pts[size_t(i - 1)], pts[size_t(i)]);
    }
    const bool drawing = MouseState().DrawingPolygon;
    const TIESelPoint& last = pts.back();
    // The last polygon has no separator to close it. Two points alone are a single line, which
    // must not be counted back and forth; first < n guards against a list that ends in a
    // separator.
    if (!drawing && n > 2 && first < n && last.X != sep)
        sum += seg(pts[size_t(first)], last);
    if (drawing && last.X != sep) {
        const QPoint m = MouseState().Last;
        sum += seg(last, TIESelPoint{ClientToBitmapX(m.x()), ClientToBitmapY(m.y())});
    }
    return sum;
}

// Adds a signed trapezoid for each side and halves the total. For (0,0), (4,0), (4,3) at scale 1
// the terms are 0, 0 and 12, so the area is 6. The sign depends on the drawing direction, hence
// the absolute value.
double TVaruzIrVect::MeasuredPolygonArea() const
{
    const auto& pts = Selection().Points();
    const int32_t n = int32_t(pts.size());
    if (n < 3)
        return 0;
    const int32_t sep = TIEViewSelection::Separator;
    double sum = 0;
    int32_t first = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (pts[size_t(i)].X == sep) {
            first = i + 1;
            continue;
        }
        // The last point of a polygon pairs with its first one, so the outline is treated as
        // closed even while it is still being drawn.
        const bool closes = i + 1 >= n || pts[size_t(i + 1)].X == sep;
        const TIESelPoint& a = pts[size_t(i)];
        const TIESelPoint& b = closes ? pts[size_t(first)] : pts[size_t(i + 1)];
        sum += (double(a.X) - b.X) * (double(b.Y) + a.Y) * fUnitScaleX * fUnitScaleY;
    }
    return std::abs(sum / 2);
}
