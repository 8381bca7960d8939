/*
 * Runs the layer's life cycle, its reactions to the view, its settings, and the temporary marks
 * shown over the picture. Objects are rendered into the back buffer, whereas rubber bands and the
 * measure hint are only recorded as state and painted later by PaintOverlay. Setters store a
 * value, then refresh what depends on it: unit scales, kept drawings, the hint or the view.
 * Changes to objects are bracketed by DoBeforeVectorialChanged and DoVectorialChanged, which share
 * a flag. In-place editing hangs on fTextEditObject, the handle that decides whether an editor is
 * closed, moved or reopened.
 */
#include "drawing/VectorLayer.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>

#include "drawing/DrawingLog.h"
#include "drawing/LayerRenderer.h"
#include "drawing/LayerTextEditing.h"
#include "drawing/TextObjectPainter.h"
#include "drawing/MaskCache.h"
#include "drawing/ObjectGeometry.h"
#include "drawing/ShapePrimitives.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "views/IEDrawBitmap.h"
#include "views/ViewSelection.h"


TVaruzIrVect::TVaruzIrVect(QWidget* parent)
    : TVaruzIrView(parent),
      fMaskCache(std::make_unique<TIEVMaskCache>()),
      fCurveCache(std::make_unique<TIEVCurveCache>())
{
    fRenderer = std::make_unique<TIEVRenderer>(*this);
    RecomputeUnitScale();
    // The template: defaults of the record, the built-in picture, an Arial font in the text colour.
    TIEVObject& t = fStore.Template;
    // The record is reset before anything else is set on it; a later reset would wipe the unit,
    // picture and font.
    t = TIEVObject();
    t.MeasureUnit = fMUnit;
    SetObjectPictureFromIcon(hobjTemplate, 64, 64);
    t.FontRecord = IEMakeLogFont("Arial", -11);
    t.PenColor = 0;
    fHintFont = QFont(QStringLiteral("Arial"));
    fHintFont.setBold(true);
    Selection().GripSize = std::max(1, int32_t(std::lround(5 * DpiFactor())));
    fTextEditing = std::make_unique<TIEVLayerTextEditing>(*this);
    fTextPainter = std::make_unique<TIEVTextObjectPainter>(*this);
}

TVaruzIrVect::~TVaruzIrVect()
{
    fMaskCache->Clear();
    if (fTextEditing && IsEditingText())
        fTextEditing->DeactivateEditor(false);
    // The editor goes here, while the layer it refers to is still whole, rather than during the
    // destruction of members.
    fTextEditing.reset();
}

int32_t TVaruzIrVect::GripSize() const
{
    return Selection().GripSize;
}

// ---- Overrides ----

void TVaruzIrVect::Assign(TVaruzIrView* source)
{
    TVaruzIrView::Assign(source);
    auto* layer = dynamic_cast<TVaruzIrVect*>(source);
    // A null source also empties the layer, while a plain view as source leaves the objects alone
    // and changes only what the base class assigns.
    if (!source || layer) {
        EndTextEditing();
        RemoveAllObjects();
    }
    if (!layer)
        return;
    // Iterates over a copy of the z-order, so the loop does not depend on the source's list
    // staying unchanged.
    for (int32_t h : std::vector<int32_t>(layer->Store().ZOrder()))
        layer->CopyObjectTo(h, this);
    SetUserScale(layer->UserScale());
    DoVectorialChanged();
    Update();
}

void TVaruzIrVect::Update()
{
    TVaruzIrView::Update();
    UpdateTextEditor();
}

void TVaruzIrVect::SetDpiX(int32_t value)
{
    TVaruzIrView::SetDpiX(value);
    // A background load may hand the resolution over from its own thread: the rest waits for ours.
    if (QThread::currentThread() != thread()) {
        // The base class already has the value; this call only brings the remaining steps to the
        // layer's thread. Qt drops it if the layer is destroyed first.
        QMetaObject::invokeMethod(this, [this] { SetDpiX(0); }, Qt::QueuedConnection);
        return;
    }
    RecomputeUnitScale();
    RefreshMeasureHint();
    Update();
}

void TVaruzIrVect::SetDpiY(int32_t value)
{
    TVaruzIrView::SetDpiY(value);
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { SetDpiY(0); }, Qt::QueuedConnection);
        return;
    }
    RecomputeUnitScale();
    RefreshMeasureHint();
    Update();
}

void TVaruzIrVect::SetMouseInteract(TIEMouseInteract value)
{
    TVaruzIrView::SetMouseInteract(value);
    // A mouse interaction of the view ends object creation but keeps measuring and the no-click
    // bit: 0x8008 (box and no-click) becomes 0x8000.
    if (!value.Empty())
        fCreationMode &= kModeMeasureArea | kModeMeasureLength | kModeNoClick;
    EndTextEditing();
}

// The picture comes first, then the objects, then the grips on top. A null updateRect means the
// whole target; otherwise drawing is clipped to the part inside it. OnBeforeDrawObjects runs
// before any object is drawn, so changes made there still reach this paint.
void TVaruzIrVect::RenderToBackBuffer(QImage& target, const QRect* updateRect)
{
    TVaruzIrView::RenderToBackBuffer(target, updateRect);
    fDrawnObjects = 0;
    if (OnBeforeDrawObjects)
        OnBeforeDrawObjects(this);
    const QRect clip = updateRect ? updateRect->intersected(target.rect()) : target.rect();
    TIEVCanvas canvas = TIEVCanvas::FromImage(target, clip);
    fRenderer->DrawObjects(GetIEBitmap(), false, false, -1, fObjAntialias, canvas);
    QPainter p(&target);
    p.setClipRect(clip);
    // Grips wait until no object is held back, which a negative count signals.
    if (fShownObjects < 0)
        DrawSelectionGrips(p);
    if (fCreationMode & kModeEditPoints)
        DrawFreehandPoints(p);
}

void TVaruzIrVect::OffsetMouseAnchors(int32_t dx, int32_t dy)
{
    TVaruzIrView::OffsetMouseAnchors(dx, dy);
    // The stored client points move with the scrolled content, so a drag in progress keeps its
    // place on the picture.
    fInteraction.RubberEnd -= QPoint(dx, dy);
    fInteraction.Anchor -= QPoint(dx, dy);
}

void TVaruzIrVect::ViewChange(int32_t change)
{
    TVaruzIrView::ViewChange(change);
    // Closing and reopening fits the editor to the new view. EndTextEditing would not do here: it
    // forgets the handle that ActivateEditor needs.
    if (IsEditingText() && fTextEditing) {
        fTextEditing->DeactivateEditor(true);
        fTextEditing->ActivateEditor();
    }
}

void TVaruzIrVect::resizeEvent(QResizeEvent* e)
{
    TVaruzIrView::resizeEvent(e);
    GuardHandler(lcDrawing(), "resizeEvent", [&] {
        EndTextEditing();
        Update();
    });
}

void TVaruzIrVect::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        GuardHandler(lcDrawing(), "keyPressEvent", [&] { EndTextEditing(); });
        fTextEditObject = -1;
    }
    TVaruzIrView::keyPressEvent(e);
}

// Objects are painted into the back buffer, so it may be shifted instead of redrawn only while the
// layer has none.
bool TVaruzIrVect::BackBufferShiftable() const
{
    return fStore.ObjectCount() == 0;
}

void TVaruzIrVect::DoVectorialChanged()
{
    fBeforeChangeFired = false;
    if (OnVectorialChanged)
        OnVectorialChanged(this);
}

void TVaruzIrVect::UpdateTextEditor()
{
    if (fTextEditing && IsEditingText())
        fTextEditing->UpdateEditor();
}

void TVaruzIrVect::SetShownObjectCount(int32_t count)
{
    fShownObjects = count;
    Update();
}

void TVaruzIrVect::SetObjectsShown(bool value)
{
    fObjectsShown = value;
    Update();
}

// Snapshots are taken on each call, the event fires once per series: two calls followed by
// DoVectorialChanged give two snapshots and one event. The flag is set even when no handler is
// attached.
void TVaruzIrVect::DoBeforeVectorialChanged()
{
    if (ObjAutoUndo)
        PushVectUndoSnapshot();
    if (!fBeforeChangeFired && OnBeforeVectorialChanged)
        OnBeforeVectorialChanged(this);
    fBeforeChangeFired = true;
}

// Also cancels a grip drag and a pending creation, whether or not text is being edited. The editor
// is closed before the handle is cleared, because IsEditingText reads that handle and would
// otherwise report that nothing is open.
void TVaruzIrVect::EndTextEditing()
{
    fInteraction.GripDrag = 0;
    fInteraction.GripDragObject = -1;
    fInteraction.PendingKind = vokNone;
    if (fTextEditing && IsEditingText())
        fTextEditing->DeactivateEditor(true);
    if (fTextEditObject >= 0) {
        fTextEditObject = -1;
        Update();
    }
}

void TVaruzIrVect::SetTextPainter(std::unique_ptr<TIEVTextPainter> painter)
{
    fTextPainter = std::move(painter);
    // Kept drawings may hold text made by the previous painter, so they must not be reused.
    InvalidateAllMasks();
}

// Does nothing for a dead handle or the object already being edited. The old session ends first,
// and the new handle is stored before ActivateEditor, which opens on whatever object that handle
// names.
void TVaruzIrVect::StartTextEditing(int32_t hobj)
{
    if (hobj == fTextEditObject || !fStore.IsLive(hobj))
        return;
    EndTextEditing();
    DeselectAllObjects();
    AddToSelection(hobj);
    fTextEditObject = hobj;
    if (fTextEditing)
        fTextEditing->ActivateEditor();
    Update();
}

void TVaruzIrVect::SetTextEditing(std::unique_ptr<TIEVTextEditing> editing)
{
    fTextEditing = std::move(editing);
}

void TVaruzIrVect::Repaint(int32_t hobj)
{
    if (hobj != hobjTemplate)
        Update();
}

// ---- Properties and units ----

void TVaruzIrVect::RecomputeUnitScale()
{
    fUnitScaleX = IEUnitPerPixel(fMUnit, DpiX()) * fUserScale;
    fUnitScaleY = IEUnitPerPixel(fMUnit, DpiY()) * fUserScale;
}

void TVaruzIrVect::SetMUnit(TIEUnits value)
{
    fMUnit = value;
    // The template carries the unit too, so objects made from it start with the new one.
    fStore.Template.MeasureUnit = value;
    RecomputeUnitScale();
    RefreshMeasureHint();
}

void TVaruzIrVect::SetFloatDigits(int32_t value)
{
    fFloatDigits = std::clamp(value, 0, 18);
    RefreshMeasureHint();
}

void TVaruzIrVect::SetFloatPrecision(int32_t value)
{
    fFloatPrecision = std::clamp(value, 1, 18);
    RefreshMeasureHint();
}

void TVaruzIrVect::SetZoomObjectsWidth(bool value)
{
    fZoomObjectsWidth = value;
    // Kept drawings were made under the old setting and would otherwise be blended unchanged.
    InvalidateAllMasks();
    Update();
}

void TVaruzIrVect::SetBitmapResampleFilter(TResampleFilter value)
{
    fBitmapResampleFilter = value;
    InvalidateAllMasks();
    Update();
}

void TVaruzIrVect::SetObjAntialias(bool value)
{
    if (value == fObjAntialias)
        return;
    fObjAntialias = value;
    Update();
}

void TVaruzIrVect::SetUserScale(double value)
{
    // Zero, infinity and NaN fall back to 1, since they would make every measure useless; negative
    // values pass.
    fUserScale = std::isfinite(value) && value != 0 ? value : 1.0;
    RecomputeUnitScale();
    RefreshMeasureHint();
    Update();
}

QString TVaruzIrVect::FormatMeasure(double value) const
{
    // Fixed point unless the number has more integer digits than the precision allows.
    if (!std::isfinite(value))
        return QString::number(value);
    const double magnitude = std::abs(value);
    // Values below 1 count as one digit, which also avoids the logarithm of zero. 1234.5 has 4
    // digits: precision 15 with 2 decimals gives 1234.50, precision 3 gives 1.23E+03.
    const int32_t intDigits = magnitude < 1 ? 1 : int32_t(std::floor(std::log10(magnitude))) + 1;
    if (intDigits > fFloatPrecision)
        return QString::number(value, 'E', std::max(fFloatPrecision - 1, 0));
    return QString::number(value, 'f', fFloatDigits);
}

// ---- Measure hint ----

double TVaruzIrVect::MeasureValue(int32_t x, int32_t y) const
{
    if (fCreationMode & kModeMeasureArea)
        return MeasuredPolygonArea();
    if (fCreationMode & kModeMeasureLength)
        return MeasuredPolygonLength();
    // Each axis is scaled by its own unit factor before the two are combined, so unequal
    // resolutions still give a true length.
    if (fCreationMode & kModeDragLength) {
        const QPoint anchor = fInteraction.Anchor;
        const double dx = (x - anchor.x() + 1) * fUnitScaleX * ZoomInverse();
        const double dy = (y - anchor.y() + 1) * fUnitScaleY * ZoomInverse();
        return std::sqrt(dx * dx + dy * dy);
    }
    return 0;
}

void TVaruzIrVect::ShowMeasureHint(int32_t x, int32_t y)
{
    if (!fHintVisible)
        return;
    if (x != -1000000)
        fHintPos.setX(std::max(x, 0));
    if (y != -1000000)
        fHintPos.setY(std::max(y, 0));
    double value = MeasureValue(fHintPos.x(), fHintPos.y());
    // A zero measure, as when no measuring mode is active, repeats the last value so the hint does
    // not drop to 0.
    if (value == 0)
        value = fLastMeasured;
    fLastMeasured = value;
    QString text = FormatMeasure(value) + QLatin1Char(' ') + QString::fromLatin1(IEUnitLabel(fMUnit));
    if (fCreationMode & kModeMeasureArea)
        text += QChar(0x00B2);
    // The handler gets the text by reference and may replace it; the value is a copy, so
    // fLastMeasured stays as measured.
    if (OnMeasureHint)
        OnMeasureHint(this, text, value);
    fHintText = text;
    viewport()->update();
}

void TVaruzIrVect::HideMeasureHint()
{
    if (fHintText.isEmpty())
        return;
    fHintText.clear();
    viewport()->update();
}

void TVaruzIrVect::RefreshMeasureHint()
{
    // The two sentinels keep the hint where it is while its text is rebuilt.
    if (fHintVisible && !fHintText.isEmpty())
        ShowMeasureHint(-1000000, -1000000);
}

void TVaruzIrVect::PaintMeasureHint(QPainter& p)
{
    if (!fHintVisible || fHintText.isEmpty())
        return;
    int32_t x = fHintPos.x(), y = fHintPos.y();
    QImage background;
    p.save();
    p.setPen(Qt::black);
    IEDrawTextHint(p, x, y, fHintText, fHintFont, QBrush(QColor(255, 255, 96)), background, GetClientWidthExt(),
                   GetClientHeightExt(), 0xFFFFFF, 0x808080);
    p.restore();
    fHintPos = QPoint(x, y);
}

// ---- Rubber bands ----

void TVaruzIrVect::SetRubber(TIEVRubberKind kind, QPoint from, QPoint to)
{
    fRubber = kind;
    fRubberFrom = from;
    fRubberTo = to;
    fInteraction.RubberEnd = to;
    viewport()->update();
}

void TVaruzIrVect::DrawRubberLine(QPoint from, QPoint to) { SetRubber(TIEVRubberKind::Line, from, to); }
void TVaruzIrVect::DrawRubberBox(QPoint from, QPoint to) { SetRubber(TIEVRubberKind::Box, from, to); }
void TVaruzIrVect::DrawRubberEllipse(QPoint from, QPoint to) { SetRubber(TIEVRubberKind::Ellipse, from, to); }
void TVaruzIrVect::DrawMeasurePreview(QPoint from, QPoint to) { SetRubber(TIEVRubberKind::Measure, from, to); }
void TVaruzIrVect::DrawAnglePreview(QPoint current) { SetRubber(TIEVRubberKind::Angle, current, current); }

void TVaruzIrVect::EraseRubberBand()
{
    if (fRubber == TIEVRubberKind::None)
        return;
    fRubber = TIEVRubberKind::None;
    viewport()->update();
}

void TVaruzIrVect::PaintRubberBand(QPainter& p)
{
    if (fRubber == TIEVRubberKind::None)
        return;
    p.save();
    // These two kinds are drawn by the renderer in normal colours' mode, before the inverting mode
    // is set for the simple shapes.
    if (fRubber == TIEVRubberKind::Measure || fRubber == TIEVRubberKind::Angle) {
        fRenderer->DrawPreview(p, fRubber, fRubberFrom, fRubberTo);
        p.restore();
        return;
    }
    // Inverted pixels show on any picture, as the band always has.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPoint a = fRubberFrom, b = fRubberTo;
    const QRect box = QRect(a, b).normalized();
    switch (fRubber) {
    case TIEVRubberKind::Line: p.drawLine(a, b); break;
    case TIEVRubberKind::Box:
        // Qt's one-pixel outline reaches one pixel past the rectangle's size. From (0, 0) to (10,
        // 10) the box is 11 wide, so it is shrunk to 10 and the outline ends at 10.
        p.drawRect(box.adjusted(0, 0, -1, -1));
        if (box.width() > 1 && box.height() > 1)
            p.drawPoint(box.bottomRight());
        break;
    case TIEVRubberKind::Ellipse: p.drawEllipse(box); break;
    default: break;
    }
    p.restore();
}

// The hint is painted last so that the band cannot cover or invert it.
void TVaruzIrVect::PaintOverlay(QPainter& p)
{
    PaintRubberBand(p);
    PaintMeasureHint(p);
}

// ---- Events for the mouse handling ----

void TVaruzIrVect::FireSelectObject()
{
    if (OnSelectObject)
        OnSelectObject(this);
}

// The offsets are references, so a handler can limit or alter the move before the caller goes on
// with them.
void TVaruzIrVect::DoObjectMoveResize(int32_t hobj, int32_t grip, int32_t& offsetX, int32_t& offsetY)
{
    if (OnObjectMoveResize)
        OnObjectMoveResize(this, hobj, grip, offsetX, offsetY);
}

void TVaruzIrVect::DoObjectClick(int32_t hobj)
{
    if (OnObjectClick)
        OnObjectClick(this, hobj);
}

void TVaruzIrVect::DoObjectDblClick(int32_t hobj)
{
    if (OnObjectDblClick)
        OnObjectDblClick(this, hobj);
}

void TVaruzIrVect::DoObjectOver(int32_t hobj)
{
    if (OnObjectOver)
        OnObjectOver(this, hobj);
}
