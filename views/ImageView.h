// The zoomable single-image view. It shows one TIEBitmap zoomed, scrolled and centred in its
// client area, rendered through an off-screen back buffer with a display filter, and replaces
// quick frames by a high-quality zoom computed on a worker thread once zooming and scrolling
// have paused.
//
// Units: every client coordinate, size and scroll position of this class is in device pixels,
// so that at 100 % one image pixel covers one device pixel also on a scaled screen. Qt's
// logical coordinates (events, widget sizes) are converted at the boundary.
//
// Split over three files: ImageView.cpp (state, life cycle, Update, messages, delayed zoom),
// ImageViewGeometry.cpp (zoom, scrolling, coordinate mapping) and ImageViewRender.cpp
// (painting, back buffer, backgrounds, the render kernel).
#pragma once

#include <QAbstractScrollArea>
#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imaging/ViewScrollParams.h"
#include "imaging/IEResample.h"
#include "imaging/TIEIOProgress.h"
#include "imaging/TIEView.h"
#include "views/ReusableImageMemory.h"
#include "views/ImageViewInput.h"

class QPainter;
class QTimer;
class TBitmap;
class TIEBitmap;
class TIEMask;
class TIETransitionEffects;
enum TIETransitionType : uint8_t;
class TIEViewLayers;
class TIEViewSelection;
class TStream;
class TVaruzIrIO;
struct TIEPlatformServices;
using TIEPlatformServicesPtr = std::shared_ptr<const TIEPlatformServices>;
class TVaruzIrView;

enum TIEBackgroundStyle : int32_t {
    iebsSolid,
    iebsHorizontal,
    iebsVertical,
    iebsFDiagonal,
    iebsBDiagonal,
    iebsCross,
    iebsDiagCross,
    iebsChessboard,
    iebsDiagonals,
    iebsCropped,
    iebsCropShadow,
    iebsGradient,
};

enum TIEWallPaperStyle : int32_t { iewoNormal, iewoStretch, iewoTile };

enum TScrollStyle : int32_t { ssNone, ssHorizontal, ssVertical, ssBoth };

// Where the visible part of the image lands (destination, client pixels) and which bitmap
// rectangle it shows (source). Keys the render cache and the delayed-zoom job.
struct TIEViewGeometry {
    int32_t DstLeft = 0, DstTop = 0, DstWidth = 0, DstHeight = 0;
    int32_t SrcLeft = 0, SrcTop = 0, SrcWidth = 0, SrcHeight = 0;
    bool operator==(const TIEViewGeometry&) const = default;
};

// One delayed high-quality zoom. The user-interface thread writes the geometry, the filter and
// the bitmaps only while Done is set; the worker reads them and writes the result, then sets
// Done (release). Abort may be set by the user-interface thread at any time.
struct TIEZoomDelayJob {
    TIEViewGeometry Geometry;
    TResampleFilter Filter = rfNone;
    std::atomic<bool> Abort{true};
    std::atomic<bool> Done{true};
};

// Screen scale used for grip sizes and similar pixel constants, from the screen's physical
// pixels per inch: 1 up to 96; else ppi / 96 capped at 3, less 0.25 above 2.25.
double IEViewDpiFactor(double ppi);

using TIEViewNotifyEvent = std::function<void(TVaruzIrView* Sender)>;
using TViewChangeEvent = std::function<void(TVaruzIrView* Sender, int32_t Change)>;
using TIEGetBestFitBmpEvent = std::function<void(TVaruzIrView* Sender, TIEBitmap*& bmp)>;
using TIEDrawBackgroundEvent =
    std::function<void(TVaruzIrView* Sender, QPainter& ACanvas, const QRect& ARect, bool& Handled)>;
using TIEDrawCanvasEvent = std::function<void(TVaruzIrView* Sender, QPainter& ACanvas, const QRect& ARect)>;

class TVaruzIrView : public QAbstractScrollArea, public TIEView {
    Q_OBJECT

public:
    // A view given a parent counts as owned: only then does it change the mouse cursor.
    explicit TVaruzIrView(QWidget* parent = nullptr);
    ~TVaruzIrView() override;

    static constexpr const char* VaruzIrVersion = "2.2.0";

    // ---- TIEView ----
    TIEBitmap* GetIEBitmap() override { return fCurrentBitmap; }
    TBitmap* GetBitmap() override { return fLegacyTBitmap; }
    // Recomputes the fit zoom, offsets, scroll limits and scroll bars, then repaints.
    void Update() override;
    // Fires OnImageChange.
    void ImageChange() override;
    void SetBackground(uint32_t colour) override;

    void UpdateNoInvalidate();
    virtual void LockPaint() { ++fPaintLockCount; }
    // Decrements when above 0; at 0 runs Update. Returns the count.
    virtual int32_t UnlockPaint();
    // Decrements when above 0 without Update.
    virtual int32_t DecPaintLock();
    void ResetPaintLock() { fPaintLockCount = 0; }
    int32_t PaintLockCount() const { return fPaintLockCount; }

    // The I/O component: the one lent by UseIO, else the view's own, created on first call and
    // attached to this view.
    TVaruzIrIO* GetIO();
    // Works with an I/O component its owner holds (attached to this view, not owned), or with
    // the view's own again for nullptr. The owner hands nullptr before its component goes.
    void UseIO(TVaruzIrIO* io);
    // The platform services the I/O component is created with; set by the view's owner before
    // the first GetIO.
    TIEPlatformServicesPtr IOServices;
    virtual void SetOnProgress(TIEProgressEvent handler);
    virtual TIEProgressEvent GetOnProgress() const { return fOnProgress; }

    // Shows a caller-owned bitmap (nullptr gives the view a new empty bitmap of its own).
    void AttachBitmap(TIEBitmap* bitmap);
    // Hands the bitmap of its own that the view shows to the caller and shows a new one of 1 x 1
    // in the background colour in its place; the attached components follow. nullptr, and nothing
    // changed, when the view shows a bitmap it does not own.
    std::unique_ptr<TIEBitmap> TakeBitmap();
    // A 1 x 1 image in the background colour.
    void ClearImage();
    // The whole image in the background colour, alpha channel dropped.
    void FillWithBackground();
    // nullptr fills with the background (the size stays); a view: image, background, DPI.
    virtual void Assign(TVaruzIrView* source);
    // A platform bitmap's pixels; formats other than 1-bit and 24-bit become 24-bit.
    void Assign(TBitmap* source);

    virtual TIEBitmap* GetAlphaChannel();
    virtual bool HasAlphaChannel();
    // With merge, a 24-bit image is blended towards the background by its alpha first.
    virtual void RemoveAlphaChannel(bool merge);
    // True when the image is less than 2 pixels wide and less than 2 pixels high.
    virtual bool IsEmpty();
    // Client size in device pixels; 50 without a parent window.
    virtual int32_t GetClientWidthExt() const;
    virtual int32_t GetClientHeightExt() const;
    // True when the view has a parent widget or a window of its own.
    virtual bool HasParentWindow() const;
    // Sizes bitmap (24-bit) to the client and copies what the view shows on screen into it.
    void CopyScreenToBitmap(TBitmap* bitmap);
    bool LegacyBitmap() const { return fLegacyBitmap; }
    virtual void SetLegacyBitmap(bool value);
    // Cursor requested for the view; applied only to an owned view.
    void SetViewCursor(const QCursor& cursor);
    QCursor ViewCursor() const { return fCurrentCursor; }
    void ApplyCursor(const QCursor& cursor);
    void RestoreCursor() { ApplyCursor(fRequestedCursor); }
    // While held (holds count), the view shows the wait cursor whatever cursor it is asked for;
    // the one asked for last comes back with the last release.
    void HoldWaitCursor(bool hold);
    bool WaitCursorHeld() const { return fWaitCursorHolds > 0; }

    // ---- Published settings ----
    TIEBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
    void SetBackgroundStyle(TIEBackgroundStyle style);
    bool Center() const { return fCenter; }
    void SetCenter(bool value);
    TResampleFilter ZoomFilter() const { return fZoomFilter; }
    void SetZoomFilter(TResampleFilter filter);
    bool DelayZoomFilter = false;
    bool NoZoomFileterWhenZoomIn = false;
    bool AutoFit() const { return fAutoFit; }
    bool AutoShrink() const { return fAutoShrink; }
    bool AutoStretch() const { return fAutoStretch; }
    void SetAutoFit(bool value);
    void SetAutoShrink(bool value);
    void SetAutoStretch(bool value);
    TScrollStyle ScrollBars() const { return fScrollBars; }
    virtual void SetScrollBars(TScrollStyle style);
    // Kept for stored settings; this platform has one kind of scroll bar.
    bool FlatScrollBars = false;
    bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
    void SetEnableAlphaChannel(bool value);
    bool DoubleBuffer = true;  // painting always goes through the back buffer
    const QImage& WallPaper() const { return fWallPaper; }
    void SetWallPaper(const QImage& picture);
    TIEWallPaperStyle WallPaperStyle() const { return fWallPaperStyle; }
    void SetWallPaperStyle(TIEWallPaperStyle style);
    bool RightClickToDrag = false;
    bool DrawVersion() const { return fDrawVersion; }
    void SetDrawVersion(bool value);
    bool ScrollBarsAlwaysVisible() const { return fScrollBarsAlwaysVisible; }
    void SetScrollBarsAlwaysVisible(bool value);

    // ---- Switches set by other windows ----
    bool AllowZoomDelayJob = false;  // high-quality zoom on a worker after zooming stops
    bool UseRenderCache = false;     // keep the last filtered rendering; enables OnGetBestFitBmp
    bool ColorManageDisplay = true;
    bool BackBufferRendered = false;  // set by every render; the viewer clears and tests it
    uint32_t GradientEndColor = 0xFF0000;  // blue
    int32_t ChessboardSize() const { return fChessboardSize; }
    Qt::BrushStyle ChessboardBrushStyle() const { return fChessboardBrushStyle; }
    void SetChessboardStyle(int32_t size, Qt::BrushStyle brushStyle);

    // ---- Events ----
    TIEViewNotifyEvent OnImageChange;
    TViewChangeEvent OnViewChange;  // Change 0: scroll position, 1: zoom
    TIEGetBestFitBmpEvent OnGetBestFitBmp;
    TIEViewNotifyEvent OnMouseForward;   // stored only; the viewer calls them
    TIEViewNotifyEvent OnMouseBackward;
    TIEViewNotifyEvent OnPaint;
    TIEViewNotifyEvent OnDrawBackBuffer;
    // Set before OnDrawBackBuffer fires; a handler that drew nothing clears it, so that a scroll
    // may still move the back buffer instead of rendering it again.
    bool BackBufferDrawnOver = false;
    TIEDrawBackgroundEvent OnDrawBackground;
    TIEDrawCanvasEvent OnDrawCanvas;
    // A connected video source delivered a frame, or reported an event of its graph. The source
    // fires them through this view's event loop, and only while it is alive and connected.
    TIEViewNotifyEvent OnDShowNewFrame;
    std::function<void(TVaruzIrView* Sender, int32_t Event)> OnDShowEvent;

    // ---- Zoom, scrolling and coordinates ----
    double ZoomPercent() const { return fZoomPercent; }
    double ZoomFactor() const { return fZoomFactor; }
    double ZoomInverse() const { return fZoomInverse; }
    // Ignored for zoom <= 0 and for the current zoom.
    void SetZoom(double zoom);
    // About client point (x, y), or about the view centre with center.
    void ZoomAt(int32_t x, int32_t y, double zoom, bool center);
    double GetFitZoom() const;
    double GetFitZoomWithMargins() const;
    void Fit();
    QPoint GetScrollLimits();
    bool CanScroll();
    void SetViewXY(int32_t x, int32_t y);
    void SetViewX(int32_t x);
    void SetViewY(int32_t y);
    void CenterImage();
    int32_t ClientToBitmapX(int32_t x) const;
    int32_t ClientToBitmapY(int32_t y) const;
    int32_t ClientToBitmapClampedX(int32_t x) const;
    int32_t ClientToBitmapClampedY(int32_t y) const;
    int32_t BitmapToClientX(int32_t x) const;
    int32_t BitmapToClientY(int32_t y) const;
    void RecalcCoordinates();
    // One scroll-bar action: codes 0 line up, 1 line down, 2 page up, 3 page down, 4 thumb
    // position, 5 thumb track, 6 top, 7 bottom; position in scroll-bar units for 4 and 5.
    void ScrollAction(bool vertical, int32_t code, int32_t position);
    TIEScrollBarParams& HorizontalScrollBarParams() { return fHScrollParams; }
    TIEScrollBarParams& VerticalScrollBarParams() { return fVScrollParams; }
    TIEMouseWheelParams& MouseWheelParams() { return fWheelParams; }

    int32_t ScrollOriginX() const { return fScrollOriginX; }
    int32_t ScrollOriginY() const { return fScrollOriginY; }
    int32_t ImageExtentWidth() const { return fImageExtentWidth; }
    int32_t ImageExtentHeight() const { return fImageExtentHeight; }
    int32_t ImageOffsetX() const { return fImageOffsetX; }
    int32_t ImageOffsetY() const { return fImageOffsetY; }
    int32_t VisibleWidth() const { return fVisibleWidth; }
    int32_t VisibleHeight() const { return fVisibleHeight; }
    int32_t ZoomedWidth() const { return fZoomedWidth; }
    int32_t ZoomedHeight() const { return fZoomedHeight; }
    int32_t VisibleSourceX() const { return fVisibleSourceX; }
    int32_t VisibleSourceY() const { return fVisibleSourceY; }
    int32_t VisibleSourceWidth() const { return fVisibleSourceWidth; }
    int32_t VisibleSourceHeight() const { return fVisibleSourceHeight; }
    int32_t VisibleDestWidth() const { return fVisibleDestWidth; }
    int32_t VisibleDestHeight() const { return fVisibleDestHeight; }
    double HorzScrollScale() const { return fHorzScrollScale; }
    double VertScrollScale() const { return fVertScrollScale; }
    bool HorzBarShown() const { return fHorzBarShown; }
    bool VertBarShown() const { return fVertBarShown; }

    // ---- Rendering ----
    // Renders the view into a client-size target (24-bit or 32-bit RGB image); updateRect,
    // when given, limits the drawing.
    virtual void RenderToBackBuffer(QImage& target, const QRect* updateRect);
    // Renders again and repaints.
    void RedrawView();
    void InvalidateRectangle(const QRect& rect);
    // Call after changing the pixels without changing the geometry.
    void InvalidateZoomCache();
    const QImage& BackBuffer() const { return fBackBuffer; }
    // For drawing over the picture in OnDrawBackBuffer.
    QImage& BackBufferForDrawing() { return fBackBuffer; }
    const QImage& RenderCacheImage() const { return fRenderCache; }
    // The 32-bit copy of a source part that the system scaler keeps between paints; empty when
    // the scaler reads the image's own rows.
    QSize SystemScaleBufferSize() const { return fSystemScaleSource.size(); }
    bool BackBufferDirty() const { return fBackBufferDirty; }
    // A view that sits idle for ms after its last paint gives its back buffer's memory back; the
    // next paint renders the whole buffer again (from the render cache where it holds the
    // picture). 0, the default, keeps the buffer.
    void SetBackBufferIdleRelease(int32_t ms);
    // What the idle timer does; a running transition or a paint lock keeps the buffer.
    void ReleaseIdleBackBuffer();
    // The filter a frame is drawn with now (rfNone while a delayed zoom counts down).
    TResampleFilter DisplayFilter() const;

    // ---- Transitions (ImageViewTransition.cpp) ----
    // Sizes the engine's frames to the client and renders the current view into the start frame.
    void PrepareTransition();
    // The same from the back buffer as it stands.
    void PrepareTransitionFromBackBuffer();
    // Renders the view into the end frame and starts the effect (a duration below 1 ms runs 1 ms).
    void RunTransition(TIETransitionType effect, int32_t duration);
    void StopTransition();
    bool IsTransitionRunning() const;
    TIETransitionEffects* TransitionEngine() const { return fTransition.get(); }
    bool DrawOverlayOnTransition = false;

    // ---- View timer and the delayed high-quality zoom ----
    // One step of the view timer (210 ms); also runs after every paint and scroll.
    void ViewTimerStep();
    bool ViewTimerActive() const;
    int32_t DelayCountdown() const { return fDelayCountdown; }
    int32_t SettleCountdown() const { return fSettleCountdown; }
    // Blocks until a running delayed-zoom job has ended (at once when none runs).
    void WaitZoomDelayJob();
    bool ZoomDelayJobRunning() const { return !fZoomDelayJob.Done.load(std::memory_order_acquire); }
    const TIEZoomDelayJob& ZoomDelayJob() const { return fZoomDelayJob; }

    double DpiFactor() const { return fDpiFactor; }
    TIEMask* Mask() const { return fMask.get(); }

protected:
    virtual void ViewChange(int32_t change);
    virtual void UpdateImageExtent();
    virtual void UpdateViewRectangles();
    virtual void BuildCoordinateTables();
    virtual void AdjustViewForZoom(double newZoom);
    // Drawn over the back buffer on every paint, in device pixels (a layer's rubber bands and
    // hints, which come and go without a new rendering).
    virtual void PaintOverlay(QPainter&) {}
    // False when the rendering holds more than the picture at its place (objects drawn over it),
    // so that a scroll renders the whole back buffer again instead of moving it.
    virtual bool BackBufferShiftable() const { return true; }

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    struct TAxisTables {
        std::vector<int32_t> ZoomedToBitmap;
        std::vector<int32_t> BitmapToZoomed;
        int32_t ClientWindowStart = 0;   // index into ZoomedToBitmap
        int32_t ClientWindowLength = 0;
        int32_t BitmapWindowStart = 0;   // index into BitmapToZoomed
        int32_t BitmapWindowLength = 0;
    };

    // Geometry (ImageViewGeometry.cpp)
    double DeviceRatio() const;
    int32_t ControlWidth() const;
    int32_t ControlHeight() const;
    void BackgroundMargins(bool forFitInUpdate, int32_t& mx, int32_t& my) const;
    double ComputeUpdateFitZoom() const;
    void LayoutScrollBars();
    void LayoutScrollBar(bool vertical, int32_t limit);
    void SyncScrollBarPosition(bool vertical);
    void BuildAxis(TAxisTables& t, int32_t zoomed, int32_t dest, int32_t extent) const;
    void PlaceAxisWindows(TAxisTables& t, int32_t origin, int32_t sourceStart) const;
    int32_t FirstZoomedOfColumn(const TAxisTables& t, int32_t origin, int32_t zoomed) const;
    int32_t ClientToBitmap(const TAxisTables& t, int32_t d, int32_t source) const;
    int32_t ClientToBitmapClamped(const TAxisTables& t, int32_t d, int32_t extent) const;
    int32_t BitmapToClient(const TAxisTables& t, int32_t x, int32_t source, int32_t offset, int32_t origin,
                           int32_t zoomed) const;
    void AfterScroll(bool restartDelay, int32_t oldX, int32_t oldY);
    int32_t KeepColumnUnder(const TAxisTables& t, int32_t origin, int32_t d, int32_t column) const;
    void OnScrollBarAction(bool vertical, int action);

    // Rendering (ImageViewRender.cpp)
    void Paint();
    void BringBackBufferToScreen(QPainter& painter, const QRect& rect);
    void BackgroundStep(QImage& target, const QRect* updateRect, bool skipTest);
    void PaintBackground(QPainter& p, const QRect& area, const QRect& imageRect);
    void PaintChessboard(QImage& target, QPainter& p, const QRect& area);
    void DrawMainImage(QImage& target, const QRect* updateRect, TResampleFilter filter);
    // Where the picture lies in a client-size target: the part the render cache holds.
    QRect RenderCachePart(const QImage& target) const;
    bool RenderCacheHit(const QImage& target, TResampleFilter filter) const;
    void StoreRenderCache(const QImage& target, TResampleFilter filter);
    TIEViewGeometry CurrentGeometry() const;
    bool ScrollBackBuffer(QImage& buffer);
    void DrawVersionText(QPainter& p);

    // Delayed zoom (ImageView.cpp)
    bool ZoomDelayJobAllowed() const;
    // False while a worker makes the memory of the copy: the job starts at a later step.
    bool StartZoomDelayJob();
    void RestartDelay();

    void SetViewTimerEnabled(bool enabled);
    // Every change other than a plain scroll: the next paint renders the whole back buffer.
    void MarkBackBufferDirty();
    void FreeZoomDelayBitmaps();
    void DropSpentZoomDelayResult();

    TIEBitmap* fCurrentBitmap = nullptr;
    std::unique_ptr<TIEBitmap> fOwnBitmap;  // set while the view owns the shown bitmap
    TBitmap* fLegacyTBitmap = nullptr;
    bool fLegacyBitmap = true;
    bool fHasOwnerComponent = false;
    QCursor fRequestedCursor;
    QCursor fCurrentCursor;
    int32_t fWaitCursorHolds = 0;

    int32_t fImageExtentWidth = 1, fImageExtentHeight = 1;
    double fZoomPercent = 100, fZoomFactor = 1, fZoomInverse = 1;
    int32_t fScrollOriginX = 0, fScrollOriginY = 0;
    int32_t fImageOffsetX = 0, fImageOffsetY = 0;
    int32_t fVisibleWidth = 0, fVisibleHeight = 0;
    int32_t fZoomedWidth = 0, fZoomedHeight = 0;
    int32_t fVisibleSourceX = 0, fVisibleSourceY = 0, fVisibleSourceWidth = 0, fVisibleSourceHeight = 0;
    int32_t fVisibleDestWidth = 0, fVisibleDestHeight = 0;
    TAxisTables fTablesX, fTablesY;
    double fTablesZoom = -1;
    int32_t fTablesDestWidth = 0, fTablesDestHeight = 0, fTablesExtentWidth = 0, fTablesExtentHeight = 0;
    double fHorzScrollScale = 1.0, fVertScrollScale = 1.0;
    bool fHorzBarShown = false, fVertBarShown = false;
    bool fScrollBarsAlwaysVisible = false;
    TIEScrollBarParams fHScrollParams, fVScrollParams;
    TIEMouseWheelParams fWheelParams;

    int32_t fPaintLockCount = 0;
    int32_t fCreationLockCount = 0;
    bool fInUpdate = false;
    bool fUpdateReentered = false;
    bool fSuppressInvalidate = false;
    int32_t fLastImageWidth = -1, fLastImageHeight = -1;

    QImage fBackBuffer;
    TReusableImageMemory fBackBufferMemory;  // a narrower view keeps painting on the same memory
    QTimer* fBackBufferIdleTimer = nullptr;
    bool fBackBufferDirty = true;
    bool fFullRepaint = true;
    // Scroll since the last render that may be served by moving the back buffer.
    int32_t fPendingScrollX = 0, fPendingScrollY = 0;
    bool fScrollShiftValid = false;
    double fDpiFactor = 1.0;

    TIEBackgroundStyle fBackgroundStyle = iebsSolid;
    bool fCenter = true;
    TResampleFilter fZoomFilter = rfNone;
    bool fAutoFit = false, fAutoShrink = false, fAutoStretch = false;
    TScrollStyle fScrollBars = ssBoth;
    bool fEnableAlphaChannel = false;
    QImage fWallPaper;
    TIEWallPaperStyle fWallPaperStyle = iewoNormal;
    bool fDrawVersion = false;
    int32_t fChessboardSize = 8;
    Qt::BrushStyle fChessboardBrushStyle = Qt::SolidPattern;
    bool fBackgroundPending = false;

    QImage fRenderCache;
    QImage fSystemScaleSource;  // 32-bit copy of the source for the system scaler, kept between paints
    bool fRenderCacheValid = false;
    TIEViewGeometry fRenderCacheGeometry;
    TResampleFilter fRenderCacheFilter = rfNone;
    int64_t fBackBufferSizeKey = 0;
    bool fBackBufferSizeKeyChanged = false;

    QTimer* fViewTimer = nullptr;
    int32_t fDelayCountdown = 0;
    int32_t fSettleCountdown = 0;
    TIEZoomDelayJob fZoomDelayJob;
    std::unique_ptr<TIEBitmap> fZoomDelaySource;
    std::unique_ptr<TIEBitmap> fZoomDelayResult;
    // The copy's memory as a worker makes it (null when there was no room), taken once the
    // worker is joined.
    std::shared_ptr<std::unique_ptr<TIEBitmap>> fZoomDelayMaking;
    std::thread fZoomDelayThread;
    // The engine's own stop flag: written by the thread that owns the job's bitmaps at the time
    // (the worker while the job runs, this thread otherwise), never by both at once.
    bool fEngineStop = false;

    std::unique_ptr<TIETransitionEffects> fTransition;
    void InitTransition();
    // Draws the transition's current frame; false when no transition shows one.
    bool PaintTransitionFrame(QPainter& painter);
    std::unique_ptr<TIEMask> fMask;
    std::unique_ptr<TVaruzIrIO> fIO;
    TVaruzIrIO* fLentIO = nullptr;
    TIEProgressEvent fOnProgress;

    // ---- Mouse, wheel and keys (ImageViewInput.cpp) ----
public:
    TIEMouseInteract MouseInteract() const { return fMouseInteract; }
    virtual void SetMouseInteract(TIEMouseInteract value);
    // Press point (X, Y) and the current origin as the scroll anchor: starts a drag.
    void SetScrollAnchor(int32_t x, int32_t y);
    // Subtracts (dx, dy) from the last, last clamped and last raw mouse points.
    virtual void OffsetMouseAnchors(int32_t dx, int32_t dy);
    // One pass of scrolling while the mouse is held outside the image area during a drag;
    // true when it scrolled. While it scrolls, the drag is continued every 25 ms.
    bool AutoScrollSelection();
    // Scroll step of one axis for a mouse position: base (already scaled) or more outside the
    // visible image part, 0 inside; halved distance for the vertical axis.
    static int32_t AutoScrollStep(int32_t pos, int32_t offset, int32_t visible, int32_t base, bool halve);
    // The view's wheel action for one notch (Delta > 0: away from the user) at client (X, Y).
    void MouseWheelAction(int32_t delta, int32_t x, int32_t y, bool ctrl);
    // The zoom a click steps to from the current zoom (up with the left button, down with the
    // right); the fit zoom takes the place of its nearest table entry.
    double ClickZoomStep(bool up);
    bool AutoScrolling() const { return fMouse.AutoScrolling; }
    const TIEMouseState& MouseState() const { return fMouse; }

    // Cursor ids: the requested cursor and the one on screen (what Cursor reads).
    TCursor Cursor() const { return fCurrentCursorId; }
    void SetCursor(TCursor id);
    void ApplyCursorId(TCursor id);
    void RestoreRequestedCursor() { ApplyCursorId(fRequestedCursorId); }

    TIEMouseEvent OnMouseDown;
    TIEMouseMoveEvent OnMouseMove;
    TIEMouseEvent OnMouseUp;
    TIEViewNotifyEvent OnDblClick;
    TIEMouseWheelEvent OnMouseWheel;
    TIEMouseWheelUpDownEvent OnMouseWheelUp;
    TIEMouseWheelUpDownEvent OnMouseWheelDown;
    TIEKeyEvent OnKeyDown;
    TIEKeyEvent OnKeyUp;
    TIEKeyPressEvent OnKeyPress;
    TIESpecialKeyEvent OnSpecialKey;
    TIEZoomEvent OnZoomIn;
    TIEZoomEvent OnZoomOut;
    TIETobrelMouseUpEvent OnTobrelMouseUp;
    TIETobrelRightClickEvent OnTobrelRightClick;
    TIEMouseInResizingGripEvent OnMouseInResizingGrip;
    TIEViewNotifyEvent OnMouseInSel;
    TIEViewNotifyEvent OnTobrelBeforeDragSelection;  // stored only

protected:
    virtual void MouseDown(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y);
    virtual void MouseMove(TIEShiftState shift, int32_t x, int32_t y);
    virtual void MouseUp(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y);
    // The drawing layer takes presses outside the image too.
    virtual bool MouseClampedToImage() const { return true; }
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void InitInput();
    // Claims the special keys before focus navigation sees them; true when handled here.
    bool InputEvent(QEvent* e);
    QPoint ClientPoint(const QPointF& logical) const;
    QPoint ScreenPoint(int32_t x, int32_t y) const;
    QPoint ClampToImage(int32_t x, int32_t y) const;
    bool ImageExceedsClient();
    void KeyUp(int32_t key, TIEShiftState shift);
    void ContinueAutoScroll();

    TIEMouseInteract fMouseInteract;
    TIEMouseState fMouse;
    TCursor fRequestedCursorId = crDefault;
    TCursor fCurrentCursorId = crDefault;
    QTimer* fAutoScrollTimer = nullptr;
    // ---- end of mouse, wheel and keys ----

    // ---- Selection and layers (ImageViewSelection.cpp, ViewSelection.*, ViewLayers.*) ----
public:
    TIEViewSelection& Selection() { return *fSelection; }
    const TIEViewSelection& Selection() const { return *fSelection; }
    TIEViewLayers& Layers() { return *fLayers; }
    int32_t Tag = 0;  // 168: a rectangular selection shows a thirds grid
    // Op 0 replaces the selection, 1 adds a rectangle to it.
    virtual void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t op);
    virtual void AddSelectionPoint(int32_t x, int32_t y);
    virtual void SelectionToMask();
    void EndPolygonSelection(bool shift);
    void ClearSelection(bool restoreCursor);
    bool SelectionPresent() const;
    int32_t GetSelX1() const;
    int32_t GetSelY1() const;
    int32_t GetSelX2() const;
    int32_t GetSelY2() const;
    int32_t SelectionHitTest(int32_t x, int32_t y) const;
    void ZoomToSelection(bool keepSelection);
    void SaveSelectionToStream(TStream& stream) const;
    bool LoadSelectionFromStream(TStream& stream);
    void ShowSelection(bool redraw);
    void HideSelection(bool repaint);
    void CopySelectionToBitmap(TIEBitmap* dest);
    void MagicWandSelect(int32_t x, int32_t y, bool add);
    void SetSelectionAspectRatio(double ratio);
    // The layer list; layer 0 is the image itself.
    int32_t GetLayersCount() const;
    virtual void SetCurrentLayer(int32_t index);
    int32_t AddLayer();
    void RemoveLayer(int32_t index);
    virtual void LayerNotify(int32_t layer, int32_t event);

private:
    friend class TIEViewSelection;
    friend class TIEViewLayers;
    // Selection and layer branches of the mouse steps; true when the branch took the step.
    bool SelectionMouseDown(TIEShiftState shift, int32_t x, int32_t y);
    bool SelectionMouseMove(TIEShiftState shift, int32_t x, int32_t y);
    void SelectionHover(TIEShiftState shift, int32_t x, int32_t y);
    bool SelectionMouseUp(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y);
    void DrawSelectionOverlay(QPainter& p);
    std::unique_ptr<TIEViewSelection> fSelection;
    std::unique_ptr<TIEViewLayers> fLayers;
};
