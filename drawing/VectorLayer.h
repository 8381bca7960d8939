// TVaruzIrVect, the vector-object layer: an image view that keeps a list of drawable objects
// (lines, boxes, ellipses, arcs, pictures, texts, measures, polylines, angles, memos, labelled
// lines) above its picture, in bitmap pixels, draws them over the zoomed picture on every
// rendering, streams them for the clipboard, re-editing and undo, and merges them into the
// picture's pixels.
//
// Objects are named by handles (VectorObject.h). The store is TIEVObjectStore; this class adds
// the view, repainting, events, units, the caches and the operations the host calls. Split over:
// VectorLayer.cpp (life cycle, overrides, units, properties, the view hooks),
// VectorLayerObjects.cpp (object accessors, selection, z-order, creation mode, measures),
// VectorLayerStream.cpp (layer stream, clipboard, undo), LayerRenderer.cpp (drawing),
// ObjectGeometry.cpp and ObjectBoxes.cpp (hit tests and boxes).
//
// Text and memo drawing and their in-place editing are hosted here through two seams
// (TIEVTextPainter, TIEVTextEditing); without them no text is drawn and no object is edited.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <array>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drawing/ObjectStore.h"
#include "drawing/VectorObject.h"
#include "views/ImageView.h"

class QMimeData;
class QPainter;
class TMemoryStream;
class TStream;
class TVaruzIrVect;
class TIEVCurveCache;
class TIEVMaskCache;
class TIEVRenderer;
struct TCurvedLinePoints;

using TIEVNotifyEvent = std::function<void(TVaruzIrVect* Sender)>;
using TIEVMeasureHintEvent = std::function<void(TVaruzIrVect* Sender, QString& Text, double Value)>;
using TIEVDragLenEndEvent = std::function<void(TVaruzIrVect* Sender, double Value)>;
using TIEVBeforeNewObject = std::function<void(TVaruzIrVect* Sender, TIEVObjectKind Kind)>;
using TIEVNewObject = std::function<void(TVaruzIrVect* Sender, int32_t hobj)>;
using TIEVObjectMoveResizeEvent =
    std::function<void(TVaruzIrVect* Sender, int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY)>;
using TIETextHeightChangeEvent = std::function<void(TVaruzIrVect* Sender, int32_t hobj, int32_t dx)>;
using TIEVObjectClickEvent = std::function<void(TVaruzIrVect* Sender, int32_t hobj)>;
using TIEVTextKeyEvent = std::function<void(QObject* Sender, int32_t& Key, TIEShiftState Shift)>;
using TIEVEditorNotifyEvent = std::function<void(QObject* Sender)>;

// Creation-mode bits: what the next press and drag of the mouse do. At most one mode bit is set;
// kModeNoClick stands apart and survives mode changes.
constexpr uint16_t kModeMeasureArea = 0x0001;
constexpr uint16_t kModeMeasureLength = 0x0002;
constexpr uint16_t kModeLine = 0x0004;
constexpr uint16_t kModeBox = 0x0008;
constexpr uint16_t kModeEllipse = 0x0010;
constexpr uint16_t kModePicture = 0x0020;
constexpr uint16_t kModeText = 0x0040;
constexpr uint16_t kModeSelect = 0x0080;
constexpr uint16_t kModeDragLength = 0x0100;
constexpr uint16_t kModeMeasureLine = 0x0200;
constexpr uint16_t kModePolyline = 0x0400;
constexpr uint16_t kModeAngle = 0x0800;
constexpr uint16_t kModeMemo = 0x1000;
constexpr uint16_t kModeLabelLine = 0x2000;
constexpr uint16_t kModeEditPoints = 0x4000;
constexpr uint16_t kModeNoClick = 0x8000;

// Draws the text of a text or memo object into the work painter of the renderer; the drawing
// rectangle (x1, y1)-(x2, y2) is in drawing pixels at scale s. Bounds grows by what was drawn.
// Returns whether a text was painted (the renderer keeps a memo background's cached bitmap only
// then).
class TIEVTextPainter {
public:
    virtual ~TIEVTextPainter() = default;
    virtual bool DrawTextObject(QPainter& Canvas, TIEVObject& Object, int32_t hobj, int32_t x1, int32_t y1,
                                int32_t x2, int32_t y2, double s, bool MaskPass, TIEVRect& Bounds) = 0;
};

// The in-place editing of texts and memos. The layer calls it where editing must follow the
// view or end; StartTextEditing and the editors themselves live with it.
class TIEVTextEditing {
public:
    virtual ~TIEVTextEditing() = default;
    // Places the editor over the text-edit object.
    virtual void UpdateEditor() = 0;
    // Opens the editor on the text-edit object (again, after the view changed).
    virtual void ActivateEditor() = 0;
    // Closes the editor and writes its text back; closing is false while the layer goes away.
    virtual void DeactivateEditor(bool closing) = 0;
    // Puts the caret at the character under a client point of the layer (a double click).
    virtual void PlaceCaretAtClient(QPoint point) = 0;
};

// State of the mouse handling between press, moves and release; the drawing reads the first
// few fields (what is being dragged and drawn).
struct TIEVInteraction {
    bool Dragging = false;        // objects are being moved or resized: pictures stretch unfiltered
    bool DrawingPolyline = false; // a polyline is being drawn with the mouse
    int32_t GripDrag = 0;         // active grip, 0 none
    int32_t GripDragObject = -1;
    QPoint RubberEnd;             // client end point of the rubber band

    TIEVObjectKind PendingKind = vokNone;  // kind being created
    bool GripDragStarted = false;  // a creation-mode press hit a grip: the release ends a drag
    QPoint Anchor;                 // client press point (fixed corner of the rubber band)
    QPoint Current;                // moving corner
    QPoint LastMouse;
    int32_t TotalX = 0, TotalY = 0;         // bitmap offset of the drag already applied
    std::array<int32_t, 4> CurveDrift{};  // left, top, right, bottom deltas on a bent line
    QPoint IgnorePoint{-1, -1};  // where the program itself put the cursor
    bool SkipNextMove = false;
    int32_t SelectionAtPress = -1;
    bool SelectionExisted = false;
    bool DeferredClick = false;
    int32_t DrawingHandle = -1;  // polyline or angle being drawn
    QPoint LastPolyClient;
    TIEVPoint LastPolyBitmap;
    int32_t GrabbedPoint = -1;
    int32_t HitSegment = -1;
};

// A rubber band shown over the view while the mouse creates an object.
enum class TIEVRubberKind : uint8_t { None, Line, Box, Ellipse, Measure, Angle };

class TVaruzIrVect : public TVaruzIrView {
    Q_OBJECT

public:
    explicit TVaruzIrVect(QWidget* parent = nullptr);
    ~TVaruzIrVect() override;

    TIEVObjectStore& Store() { return fStore; }
    const TIEVObjectStore& Store() const { return fStore; }
    // The record of a handle (template, newest, index); nullptr for -3, -4 and unknown indexes.
    TIEVObject* ObjectOf(int32_t hobj) { return fStore.Resolve(hobj); }

    // ---- Overrides of the view ----
    // Image, background and DPI; from another layer also its objects and user scale.
    void Assign(TVaruzIrView* source) override;
    using TVaruzIrView::Assign;
    void Update() override;
    void SetDpiX(int32_t value) override;
    void SetDpiY(int32_t value) override;
    void SetMouseInteract(TIEMouseInteract value) override;
    void RenderToBackBuffer(QImage& target, const QRect* updateRect) override;
    void OffsetMouseAnchors(int32_t dx, int32_t dy) override;

    // ---- The layer's own virtual operations ----
    // Clears the before-change flag and fires OnVectorialChanged.
    virtual void DoVectorialChanged();
    virtual void UpdateTextEditor();
    // The show-objects switch; repaints.
    virtual void SetObjectsShown(bool value);
    // With ObjAutoUndo a snapshot; OnBeforeVectorialChanged once per series of changes.
    virtual void DoBeforeVectorialChanged();
    bool ObjectsShown() const { return fObjectsShown; }
    // Paints show only the lowest count objects of the z-order, and no grips: objects above are
    // held back while their drawings are being made (a large paste). -1 shows every one.
    void SetShownObjectCount(int32_t count);
    int32_t ShownObjectCount() const { return fShownObjects; }

    // ---- Published properties ----
    TIEUnits MUnit() const { return fMUnit; }
    void SetMUnit(TIEUnits value);
    int32_t FloatDigits() const { return fFloatDigits; }
    void SetFloatDigits(int32_t value);
    int32_t FloatPrecision() const { return fFloatPrecision; }
    void SetFloatPrecision(int32_t value);
    bool ShareBitmaps() const { return fStore.ShareBitmaps; }
    void SetShareBitmaps(bool value) { fStore.ShareBitmaps = value; }
    bool ZoomObjectsWidth() const { return fZoomObjectsWidth; }
    void SetZoomObjectsWidth(bool value);
    TResampleFilter BitmapResampleFilter() const { return fBitmapResampleFilter; }
    void SetBitmapResampleFilter(TResampleFilter value);
    int32_t ObjUndoLimit = 1;
    bool ObjAutoUndo = false;
    bool ObjAntialias() const { return fObjAntialias; }
    void SetObjAntialias(bool value);
    bool SelectOnMouseDown = true;
    // When 0 or more, the object search ignores objects farther than this many client pixels.
    int32_t PickDistanceLimit = -1;
    bool ObjAllowOutside = true;
    bool ObjRubberBand = true;
    bool ObjAutoEditText = true;
    bool ObjCenterNew = false;
    // Hit tolerance of the pick in client pixels; extra reach of the grips (set by a host
    // during touch gestures).
    int32_t PickTolerance = 0;
    int32_t GripMargin = 0;
    int32_t GripSize() const;

    // ---- Events ----
    TIEVNotifyEvent OnSelectObject;
    TIEVMeasureHintEvent OnMeasureHint;
    TIEVNotifyEvent OnVectorialChanged;
    TIEVNotifyEvent OnBeforeVectorialChanged;
    TIEVDragLenEndEvent OnDragLenEnd;
    TIEVBeforeNewObject OnBeforeNewObject;
    TIEVNewObject OnNewObject;
    TIEVObjectMoveResizeEvent OnObjectMoveResize;
    TIETextHeightChangeEvent OnTextHeightChange;
    TIEVObjectClickEvent OnObjectClick;
    TIEVObjectClickEvent OnObjectDblClick;
    TIEVObjectClickEvent OnObjectOver;
    TIEVTextKeyEvent OnTextKeyDown;
    TIEVNotifyEvent OnActivateTextEdit;
    TIEVNotifyEvent OnBeforeActivateTextEdit;
    TIEVNotifyEvent OnDeactivateTextEdit;
    TIEVEditorNotifyEvent OnTextEditCursorMoved;
    // Called before the objects are drawn on the back buffer.
    TIEVNotifyEvent OnBeforeDrawObjects;

    // ---- Units and measures ----
    double UnitScaleX() const { return fUnitScaleX; }
    double UnitScaleY() const { return fUnitScaleY; }
    double UserScale() const { return fUserScale; }
    void SetUserScale(double value);
    // Fixed-point text of a value with FloatPrecision and FloatDigits.
    QString FormatMeasure(double value) const;
    // Length of the view's polygon selection in the unit (bitmap points; 0xFFFFF separates polygons).
    double MeasuredPolygonLength() const;
    double MeasuredPolygonArea() const;

    // ---- Field accessors (a setter repaints unless hobj is the template) ----
    TIEVObjectKind GetObjectKind(int32_t hobj) const;
    void SetObjectKind(int32_t hobj, TIEVObjectKind kind);
    TColor GetObjectPenColor(int32_t hobj) const;
    void SetObjectPenColor(int32_t hobj, TColor colour);
    void SetObjectPenStyle(int32_t hobj, uint8_t style);
    int32_t GetObjectPenWidth(int32_t hobj) const;
    void SetObjectPenWidth(int32_t hobj, int32_t width);
    void SetObjectDashStyle(int32_t hobj, int32_t style);
    TColor GetObjectBrushColor(int32_t hobj) const;
    void SetObjectBrushColor(int32_t hobj, TColor colour);
    uint8_t GetObjectBrushStyle(int32_t hobj) const;
    void SetObjectBrushStyle(int32_t hobj, uint8_t style);
    bool GetObjectAltMode(int32_t hobj) const;
    void SetObjectAltMode(int32_t hobj, bool value);
    int32_t GetObjectAlpha(int32_t hobj) const;
    void SetObjectAlpha(int32_t hobj, int32_t alpha);
    void SetObjectLineStartMode(int32_t hobj, uint8_t mode);
    uint8_t GetObjectLineEndMode(int32_t hobj) const;
    void SetObjectLineEndMode(int32_t hobj, uint8_t mode);
    TColor GetObjectBorderColor(int32_t hobj) const;
    void SetObjectBorderColor(int32_t hobj, TColor colour);
    void SetObjectBorderStyle(int32_t hobj, uint8_t style);
    void SetObjectMemoFlag(int32_t hobj, bool value);
    int32_t GetObjectUserTag(int32_t hobj) const;
    void SetObjectUserTag(int32_t hobj, int32_t tag);
    int32_t GetObjectIdentity(int32_t hobj) const;
    // The object's own shadow settings, changed in place by the host (which repaints itself).
    TIEVSoftShadow* GetObjectSoftShadow(int32_t hobj);
    std::string GetObjectStyleName(int32_t hobj) const;
    void SetObjectStyleName(int32_t hobj, const std::string& name);
    std::u16string GetObjectWideName(int32_t hobj) const;
    void SetObjectWideName(int32_t hobj, const std::u16string& name);
    void SetObjectTextAlign(int32_t hobj, uint8_t value);
    void SetObjectMemoValue1(int32_t hobj, int32_t value);
    int32_t GetObjectMemoValue1(int32_t hobj) const;
    bool GetObjectCurveMode(int32_t hobj) const;
    bool GetObjectPolyCornerGripsOnly(int32_t hobj) const;
    bool GetObjectCurvedPolyline(int32_t hobj) const;
    TFontStyles GetObjectFontStyles(int32_t hobj) const;
    // Gives the object a font record when it has none, stores the font in it; PenColor becomes
    // colour.
    void SetObjectFont(int32_t hobj, const QFont& font, TColor colour);

    // ---- Geometry ----
    int32_t GetObjectLeft(int32_t hobj) const;
    int32_t GetObjectTop(int32_t hobj) const;
    void SetObjectLeft(int32_t hobj, int32_t x);
    void SetObjectTop(int32_t hobj, int32_t y);
    int32_t GetObjectWidth(int32_t hobj) const;
    int32_t GetObjectHeight(int32_t hobj) const;
    void SetObjectWidth(int32_t hobj, int32_t width);
    void SetObjectHeight(int32_t hobj, int32_t height);
    // The box of an object; a memo's tails stay attached and polyline vertices follow.
    void SetObjectRect(int32_t hobj, int32_t left, int32_t top, int32_t right, int32_t bottom);
    void MoveObjectBy(int32_t hobj, int32_t dx, int32_t dy);
    // Adds the offsets to every object (or every selected one); a magnifier's tail tip moves too.
    // No repaint.
    void MoveAllObjects(int32_t dx, int32_t dy);
    void MoveSelectedObjects(int32_t dx, int32_t dy);

    // ---- Pictures ----
    TIEBitmap* GetObjectPicture(int32_t hobj) const;
    void SetObjectPicture(int32_t hobj, TIEBitmap* picture);
    // Loads the file and attaches it; false (picture unchanged) when it cannot be loaded.
    bool LoadObjectPicture(int32_t hobj, const std::u16string& fileName);
    // The built-in error picture drawn at width x height, attached; repaints.
    void SetObjectPictureFromIcon(int32_t hobj, int32_t height, int32_t width);
    void AttachPicture(int32_t hobj, TIEBitmap* picture);
    TIEBitmap* PictureOfSlot(int32_t slot) const { return fStore.PictureOfSlot(slot); }
    int32_t FindEqualPicture(TIEBitmap* picture) const { return fStore.FindEqualPicture(picture); }

    // ---- Polyline points ----
    void SetObjectPolylinePoints(int32_t hobj, const std::vector<TIEVPoint>& points, bool noRepaint);
    void AddObjectPolylinePoint(int32_t hobj, int32_t x, int32_t y);
    // Straightens the jogs of a right-angle stroke (runs of at most threshold pixels).
    void StraightenPolyline(int32_t hobj, int32_t threshold = 7);
    // With exactly one polyline selected: the index of its point (as last drawn, client pixels)
    // within 3 pixels of client (x, y), or of its segment nearer than 1.5 pixels; -1 for none.
    int32_t PolylinePointAt(int32_t x, int32_t y) const;
    int32_t PolylineSegmentAt(int32_t x, int32_t y) const;

    // ---- Selection ----
    void SelectObject(int32_t hobj);
    void AddToSelection(int32_t hobj);
    void SelectAllObjects();
    bool IsObjectSelected(int32_t hobj) const { return fStore.IsSelected(hobj); }
    void DeselectObject(int32_t hobj);
    void DeselectAllObjects();
    void DeselectAllObjectsNoRepaint();
    int32_t SelectedCount() const { return fStore.SelectedCount(); }
    // The handle at that selection index; hobjNone when out of range.
    int32_t SelectedObject(int32_t index) const;
    // Union of the selected boxes, from (image width, image height, 0, 0).
    TIEVRect SelectionBounds();

    // ---- Z-order ----
    int32_t ObjectCount() const { return fStore.ObjectCount(); }
    int32_t ObjectAtZ(int32_t index) const { return fStore.ObjectAtZ(index); }
    int32_t ZIndexOf(int32_t hobj) const { return fStore.ZIndexOf(hobj); }
    void BringObjectAbove(int32_t hobj, int32_t other);
    void SendObjectBelow(int32_t hobj, int32_t other);

    // ---- Layer-level operations ----
    int32_t AddObjectFromTemplate();
    // Adds a copy of the record (no repaint, no event).
    int32_t AddObjectFromRecord(const TIEVObject& record) { return fStore.AddObjectFromRecord(record); }
    void RemoveObject(int32_t hobj);
    // Live objects among the handles go at once, as RemoveObject would take them one by one.
    void RemoveObjects(const std::vector<int32_t>& handles);
    void RemoveAllObjects();
    void CopyAllObjectsTo(TVaruzIrVect* destination);
    int32_t CopyObjectTo(int32_t hobj, TVaruzIrVect* destination);
    // Draws every object into the view's own image; the objects stay.
    void MergeObjectsIntoImage(bool antialias);
    // Draws every object into the bitmap at 100 %.
    void DrawObjectsOnBitmap(TIEBitmap* bitmap, bool antialias);
    void SetCreationMode(uint16_t mode);
    uint16_t GetCreationMode() const { return fCreationMode; }
    bool IsEditingText() const { return fTextEditObject >= 0; }
    int32_t TextEditObject() const { return fTextEditObject; }
    void SetTextEditObject(int32_t hobj) { fTextEditObject = hobj; }
    void EndTextEditing();
    bool HasMagnifier() const;

    // ---- Caches ----
    // Frees the kept drawings that no object uses any more.
    void PurgeMaskCache();
    void InvalidateObjectMask(int32_t identity);
    void InvalidateAllMasks();
    void PurgeCurveCache();
    TIEVMaskCache& MaskCache() { return *fMaskCache; }
    TIEVCurveCache& CurveCache() { return *fCurveCache; }

    // ---- Hit testing ----
    // The object nearest to the bitmap point, hobjAll when none qualifies.
    int32_t FindObjectAt(int32_t x, int32_t y, bool selectableOnly, double& distance);
    double ObjectDistance(const TIEVObject& object, int32_t x, int32_t y);
    int32_t ObjectAtClientPoint(int32_t x, int32_t y, bool selectable);
    // The cached curve of a curved line or smoothed polyline, built on first use; nullptr when
    // it has none.
    TCurvedLinePoints* GetCurvePoints(TIEVObject& object);
    bool GripHit(QPoint gripCentre, QPoint point, double& bestDistance) const;

    // ---- Drawing ----
    // Renders objects (hobj -1: all) at the view's zoom onto a client-size 32-bit canvas, within
    // clip, through their work bitmaps (LayerRenderer.h). Target is the picture under them.
    void DrawObjects(TIEBitmap* target, int32_t hobj, bool antialias, QImage& canvas, const QRect& clip);
    TIEVRect ObjectDrawBounds(int32_t hobj);
    // What the object covers on the client area, grips included; a host that moves an object
    // along with a drag repaints that before and after the move.
    QRect ObjectClientReach(int32_t hobj);
    // Visible by its style bit and, with checkArea, on the view's client area (drawing pixels
    // of a pass with this factor).
    bool IsObjectVisible(TIEVObject& object, bool checkArea, int32_t factor, bool onScreen);
    TIEVRect AllObjectsBounds();
    int32_t ZoomedPenWidth(const TIEVObject& object, double scale) const;
    void DrawSelectionGrips(QPainter& canvas);
    void DrawFreehandPoints(QPainter& canvas);
    int32_t DrawnObjectsCount() const { return fDrawnObjects; }
    // The object drawings made since the layer was created, by paints and ahead of them.
    int64_t DrawingsMade() const { return fDrawingsMade; }
    // The object being drawn at the moment, -1 between objects.
    int32_t CurrentObject() const { return fCurrentObject; }
    // The text of the last memo painted as the current object, as its lines were laid out
    // (UTF-8, "\n" at every line end); the memo drawing writes it.
    const std::string& MemoResultText() const { return fMemoResultText; }
    void SetMemoResultText(std::string text) { fMemoResultText = std::move(text); }
    // The objects the next paint draws whose drawing is not kept and could be; a
    // TIEVDrawingMaker makes them ahead of that paint, which then only blends them.
    int32_t DrawingsToMake();
    void SetTextPainter(std::unique_ptr<TIEVTextPainter> painter);
    TIEVTextPainter* TextPainter() const { return fTextPainter.get(); }
    void SetTextEditing(std::unique_ptr<TIEVTextEditing> editing);
    TIEVTextEditing* TextEditing() const { return fTextEditing.get(); }
    // Opens the in-place editor on a text or memo object (selecting it alone).
    void StartTextEditing(int32_t hobj);
    TIEVInteraction& Interaction() { return fInteraction; }

    // ---- Rubber bands (painted over the view; each call replaces the band) ----
    void DrawRubberLine(QPoint from, QPoint to);
    void DrawRubberBox(QPoint from, QPoint to);
    void DrawRubberEllipse(QPoint from, QPoint to);
    void DrawMeasurePreview(QPoint from, QPoint to);
    void DrawAnglePreview(QPoint current);
    void EraseRubberBand();
    bool RubberBandOnScreen() const { return fRubber != TIEVRubberKind::None; }
    TIEVRubberKind RubberBandKind() const { return fRubber; }

    // ---- Measure hint ----
    // Shows the measurement of the current mode at client (x, y); -1,000,000 keeps a coordinate.
    void ShowMeasureHint(int32_t x, int32_t y);
    void HideMeasureHint();
    bool MeasureHintVisible() const { return fHintVisible; }
    void SetMeasureHintVisible(bool value) { fHintVisible = value; }
    QString MeasureHintText() const { return fHintText; }
    QPoint MeasureHintPosition() const { return fHintPos; }
    double LastMeasuredValue() const { return fLastMeasured; }

    // ---- Layer stream, clipboard and undo ----
    // Appends the layer stream at the stream's position.
    void WriteVectLayerStream(TMemoryStream& stream);
    // Replaces the objects with those of a layer stream; false, with nothing changed, for a
    // stream that is not one or is damaged.
    bool ReadVectLayerStream(TStream& stream);
    // One object record (hobjAll or hobjNone: every object in z-order; the template and -2:
    // nothing).
    void WriteVectObjectRecord(TStream& stream, int32_t hobj);
    int64_t CopyObjectsToClipboard();
    int64_t CutObjectsToClipboard();
    bool PasteObjectsFromClipboard(int32_t dx, int32_t dy, int64_t lastSize);
    // The selected objects as a clipboard block, and pasting one (used by the clipboard calls).
    void WriteClipboardBlock(TMemoryStream& stream);
    bool PasteClipboardBlock(const void* data, int64_t size, int32_t dx, int32_t dy, int64_t lastSize);
    void PushVectUndoSnapshot();
    const std::vector<std::unique_ptr<TMemoryStream>>& UndoSnapshots() const { return fUndo; }

    // ---- Mouse interaction (VectorLayerMouse.cpp) ----
    // A polyline is being drawn click by click.
    bool IsPolylinePending() const;
    // The selection index and grip (1..19) under client (x, y); grip 0 and index -1 when none.
    int32_t GripAt(int32_t x, int32_t y, int32_t& selIndex);
    // Ends a click-by-click polyline as a right press does.
    void FinishPolyline();

    // ---- Events fired for the mouse handling ----
    void DoObjectMoveResize(int32_t hobj, int32_t grip, int32_t& offsetX, int32_t& offsetY);
    void DoObjectClick(int32_t hobj);
    void DoObjectDblClick(int32_t hobj);
    void DoObjectOver(int32_t hobj);

protected:
    void MouseDown(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y) override;
    void MouseMove(TIEShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y) override;
    bool MouseClampedToImage() const override { return false; }
    void ViewChange(int32_t change) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void PaintOverlay(QPainter& p) override;
    bool BackBufferShiftable() const override;

private:
    friend class TIEVRenderer;
    friend class TIEVDrawingMaker;

    void Repaint(int32_t hobj);  // Update unless hobj is the template
    void RecomputeUnitScale();
    void RefreshMeasureHint();
    void FireSelectObject();
    double MeasureValue(int32_t x, int32_t y) const;
    void PaintRubberBand(QPainter& p);
    void PaintMeasureHint(QPainter& p);
    void SetRubber(TIEVRubberKind kind, QPoint from, QPoint to);
    // ---- Mouse steps ----
    void MouseDownSteps(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y);
    void MouseMoveSteps(TIEShiftState shift, int32_t x, int32_t y);
    void MouseUpSteps(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y);
    void PressAngle(TIEShiftState shift, int32_t x, int32_t y);
    void PressPolyline(TIEShiftState shift, int32_t x, int32_t y);
    void SelectAtPoint(TIEShiftState shift, QPoint point, bool allowDeferral);
    void StartEditingAt(int32_t hobj, QPoint press);
    void GripDragMove(TIEShiftState shift, int32_t x, int32_t y);
    void ApplyGripDrag(int32_t hobj, int32_t grip, bool keepAspect, const std::array<int32_t, 4>& sides,
                       int32_t dx, int32_t dy, TIEVPoint mouse);
    void CreationDragMove(TIEShiftState shift, int32_t x, int32_t y);
    void PointDragMove(int32_t x, int32_t y);
    void RubberSelectMove(TIEShiftState shift, int32_t x, int32_t y);
    void HoverMove(TIEShiftState shift, int32_t x, int32_t y);
    void FinishFreehand();
    void CreateNewObject();
    // The parts of CreateNewObject. False when the drag is too short for the kind; a click with
    // line shape 100 moves the drag's end to make a line of a set length.
    bool NewObjectLargeEnough(TIEVObjectKind kind, bool magnifier, int32_t adx, int32_t ady);
    // The new object's box in bitmap pixels: the drag's, or the template's size at a click.
    TIEVRect NewObjectBox(TIEVObjectKind kind) const;
    // A magnifier looks at the dragged box's centre from a box beside it.
    void PlaceNewMagnifier(TIEVRect& box);
    // A picture keeps its proportions in the dragged box, or its own size at a click.
    void FitNewPicture(TIEVRect& box, int32_t adx, int32_t ady) const;
    // Adds the template as a new selected object, opening its editor where the kind has one.
    void AddNewObject(TIEVObjectKind kind);
    // Offsets of the drag in bitmap pixels from the anchor to client (x, y).
    QPoint DragOffset(int32_t x, int32_t y) const;
    TCursor GripCursor(int32_t grip, bool dragging) const;
    void BeginChange();
    void EndChange();

    // Applies the changes of a read stream: every object goes, the scratch store's content comes.
    void CommitStore(TIEVObjectStore& scratch, double userScale);

    TIEVObjectStore fStore;
    std::unique_ptr<TIEVMaskCache> fMaskCache;
    std::unique_ptr<TIEVCurveCache> fCurveCache;
    std::unique_ptr<TIEVRenderer> fRenderer;
    std::unique_ptr<TIEVTextPainter> fTextPainter;
    std::unique_ptr<TIEVTextEditing> fTextEditing;
    std::vector<std::unique_ptr<TMemoryStream>> fUndo;
    TIEVInteraction fInteraction;

    bool fObjectsShown = true;
    int32_t fShownObjects = -1;
    bool fZoomObjectsWidth = true;
    bool fObjAntialias = false;
    TResampleFilter fBitmapResampleFilter = rfNone;
    TIEUnits fMUnit = ieuPIXELS;
    int32_t fFloatDigits = 2;
    int32_t fFloatPrecision = 15;
    double fUnitScaleX = 1.0;
    double fUnitScaleY = 1.0;
    double fUserScale = 1.0;
    uint16_t fCreationMode = 0;
    int32_t fTextEditObject = -1;
    bool fBeforeChangeFired = false;
    int32_t fDrawnObjects = 0;
    int64_t fDrawingsMade = 0;
    int32_t fCurrentObject = -1;
    std::string fMemoResultText;

    TIEVRubberKind fRubber = TIEVRubberKind::None;
    QPoint fRubberFrom;
    QPoint fRubberTo;

    bool fHintVisible = false;
    QString fHintText;
    QPoint fHintPos{0, 0};
    double fLastMeasured = 0;
    QFont fHintFont;
};
