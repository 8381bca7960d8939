// State, life cycle, Update, messages and the delayed high-quality zoom of the image view.
#include "views/ImageView.h"

#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "io/ImageIO.h"
#include "platform/core/TBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/TIEMessageEvent.h"
#include "views/TransitionEngine.h"
#include "views/ViewsLog.h"
#include "views/ViewLayers.h"
#include "views/ViewSelection.h"

namespace {

// Milliseconds between ticks of fViewTimer. ViewTimerStep also runs outside these ticks, so a
// countdown can pass faster than its steps times 210 ms.
constexpr int32_t kViewTimerInterval = 210;
// First value of fDelayCountdown. Steps 4 and 3 just count down, step 2 starts the worker, step 1
// waits for its result, and 0 means no delay is pending.
constexpr int32_t kDelayCountdownStart = 4;
constexpr int32_t kSettleCountdownStart = 2;
// The visible source part must hold more pixels than this: 500 x 500 = 250000 is still refused,
// 501 x 500 = 250500 is taken.
constexpr int64_t kMinDelayJobPixels = 250000;

// A bitmap of the delayed-zoom job. The resampling engine polls a plain flag after each row it
// finishes; the view's abort flag is shared with the user-interface thread, so every row
// fetched copies it into the engine's flag on the thread that runs the engine.
class TZoomDelayBitmap : public TIEBitmap {
public:
    // Neither pointer is owned. Both lead to members of the view, so the view frees these bitmaps
    // before it goes.
    TZoomDelayBitmap(const std::atomic<bool>* abort, bool* engineStop) : fAbort(abort), fEngineStop(engineStop) {}
    void* Scanline(int32_t row) override
    {
        *fEngineStop = fAbort->load(std::memory_order_relaxed);
        return TIEBitmap::Scanline(row);
    }

private:
    const std::atomic<bool>* fAbort;
    bool* fEngineStop;
};

// Packs a colour with red in the low byte and drops its alpha: pure red gives 0x0000FF, pure blue
// 0xFF0000.
uint32_t ColourOf(const QColor& c)
{
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

}  // namespace

// The cap comes before the reduction, so the largest result is 2.75. 144 gives 1.5 and 216 gives
// 2.25 unreduced, while 240 gives 2.5 and then 2.25. The factor therefore drops just above 216
// instead of growing steadily.
double IEViewDpiFactor(double ppi)
{
    if (ppi <= 96)
        return 1.0;
    double f = std::min(ppi / 96.0, 3.0);
    if (f > 2.25)
        f -= 0.25;
    return f;
}

// ---- Construction and destruction ----

TVaruzIrView::TVaruzIrView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // While this is above 0, Update returns at once. Update goes through fLayers, fSelection and
    // fMask, which are created near the end of this constructor, so an Update reached earlier
    // would use null pointers.
    fCreationLockCount = 1;
    fHasOwnerComponent = parent != nullptr;
    // Done and Abort both set is the resting state: no worker runs and no fresh result waits to be
    // drawn.
    fZoomDelayJob.Done.store(true);
    fZoomDelayJob.Abort.store(true);

    const QScreen* s = screen();
    // Logical DPI times the device pixel ratio gives device pixels per inch: 96 at ratio 2 is 192,
    // hence a factor of 2.
    const double ppi = s != nullptr ? s->logicalDotsPerInch() * s->devicePixelRatio() : 96.0;
    fDpiFactor = IEViewDpiFactor(ppi);
    // Scales with the raw ppi, not with the capped factor: 8 pixels up to 96, 12 at 144.
    fChessboardSize = ppi > 96 ? int32_t(8 * ppi / 96) : 8;

    fOwnBitmap = std::make_unique<TIEBitmap>();
    // A 1 x 1 placeholder, so that fCurrentBitmap can be used from here on; IsEmpty counts this
    // size as empty.
    fOwnBitmap->Allocate(1, 1, ie24BGR);
    fCurrentBitmap = fOwnBitmap.get();
    fBackground = ColourOf(QApplication::palette().color(QPalette::Button));
    fImageExtentWidth = fCurrentBitmap->Width();
    fImageExtentHeight = fCurrentBitmap->Height();

    // Qt does not clear the viewport before a paint with this attribute, so the painting code must
    // cover the whole area it is asked to paint.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnScrollBarAction(false, action); });
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnScrollBarAction(true, action); });
    // Letting go of the thumb is reported as code 4 (thumb position) with the slider's final
    // position.
    connect(horizontalScrollBar(), &QAbstractSlider::sliderReleased, this,
            [this] { ScrollAction(false, 4, horizontalScrollBar()->sliderPosition()); });
    connect(verticalScrollBar(), &QAbstractSlider::sliderReleased, this,
            [this] { ScrollAction(true, 4, verticalScrollBar()->sliderPosition()); });

    // Owned by the view through Qt's parent link. It is created stopped; RestartDelay sets it
    // going.
    fViewTimer = new QTimer(this);
    fViewTimer->setInterval(kViewTimerInterval);
    connect(fViewTimer, &QTimer::timeout, this, &TVaruzIrView::ViewTimerStep);
    InitTransition();

    resize(105, 105);
    SetDpi(300, 300);
    fMask = std::make_unique<TIEMask>();
    fMask->AllocateBits(fCurrentBitmap->Width(), fCurrentBitmap->Height(), 1);
    fSelection = std::make_unique<TIEViewSelection>(*this);
    fLayers = std::make_unique<TIEViewLayers>(*this);

    // The lock may go now that mask, selection and layers exist; the Update that follows is the
    // first to do its work.
    fCreationLockCount = 0;
    Update();
    fLegacyBitmap = false;  // the pixels live in the bitmap's own memory from here on
    InitInput();  // mouse, wheel and keys
}

TVaruzIrView::~TVaruzIrView()
{
    // The worker uses the job, the engine flag and the bitmaps of this view, so it is told to stop
    // and joined before they are freed. Destroying a std::thread that is still joinable would end
    // the program.
    fZoomDelayJob.Abort.store(true);
    WaitZoomDelayJob();
    fViewTimer->stop();
    fTransition.reset();
    fIO.reset();
    fMask.reset();
    FreeZoomDelayBitmaps();
    fRenderCache = QImage();
    // Tell the callbacks while this is still a whole view; the base then finds the list empty.
    fCurrentBitmap = nullptr;
    // The loop runs over a local list, so a callback that changes fBitmapChangeEvents does not
    // disturb it.
    auto list = std::move(fBitmapChangeEvents);
    for (auto& r : list)
        if (r && r->Event)
            r->Event(this, true);
}

// A finished result that was drawn, or whose view changed since, is never drawn again: the
// render cache keeps the picture, and a new job makes a result of its own.
void TVaruzIrView::DropSpentZoomDelayResult()
{
    // All three tests are needed. Without Done the worker may still be writing the bitmap; with
    // Done but Abort clear, the result is fresh and still waits to be drawn.
    if (fZoomDelayResult && fZoomDelayJob.Done.load(std::memory_order_acquire) && fZoomDelayJob.Abort.load())
        fZoomDelayResult.reset();
}

// Call after the worker is joined: the resampling thread holds plain pointers to the source and
// the result.
void TVaruzIrView::FreeZoomDelayBitmaps()
{
    fZoomDelayMaking.reset();
    fZoomDelaySource.reset();
    fZoomDelayResult.reset();
}

// ---- Update ----

void TVaruzIrView::Update()
{
    if (fCreationLockCount > 0)
        return;
    // The earlier value is put back at the end, so the nested call further down does not clear the
    // flag while the outer one still runs. resizeEvent reads it to stay out of an Update in
    // progress.
    const bool wasInUpdate = fInUpdate;
    fInUpdate = true;
    fImageExtentWidth = fCurrentBitmap->Width();
    fImageExtentHeight = fCurrentBitmap->Height();
    fLayers->Sync();

    // With a fit mode on, each Update computes the zoom anew and replaces the one set before. The
    // 1 x 1 placeholder is shown at 100 instead of being blown up, and a fit below 1 percent is
    // raised to 1.
    if ((fAutoStretch || fAutoShrink || fAutoFit) && !(fImageExtentWidth == 0 && fImageExtentHeight == 0)) {
        double z = fImageExtentWidth == 1 && fImageExtentHeight == 1 ? 100.0 : ComputeUpdateFitZoom();
        if (z < 1)
            z = 1;
        // The three zoom fields must change together: 50 percent is factor 0.5 and inverse 2.
        fZoomPercent = z;
        fZoomFactor = z / 100.0;
        fZoomInverse = 100.0 / z;
        UpdateViewRectangles();
        BuildCoordinateTables();
        ViewChange(1);
        // A fit zoom does not wait for the delay: DisplayFilter gives rfNone while a countdown
        // runs, so ending it lets the next frame use the zoom filter. The timer stops at its next
        // step.
        fDelayCountdown = 0;
        fSettleCountdown = 0;
    }

    const int32_t w = fCurrentBitmap->Width(), h = fCurrentBitmap->Height();
    // Selection, mask and alpha channel are tied to the image size and are renewed when it
    // changes. The stored size starts at -1, so the first Update comes through here. Another image
    // of the same size keeps the selection and the mask.
    if (w != fLastImageWidth || h != fLastImageHeight) {
        fLastImageWidth = w;
        fLastImageHeight = h;
        if (fSelection->SelectionPresent)
            ClearSelection(true);
        // The mask keeps its bit depth; 1 bit is used when it has none yet.
        fMask->AllocateBits(w, h, fMask->BitsPerPixel > 0 ? fMask->BitsPerPixel : 1);
        if (fCurrentBitmap->HasAlphaChannel()) {
            TIEBitmap* a = fCurrentBitmap->GetAlphaChannel();
            if (a->Width() != w || a->Height() != h) {
                a->Allocate(w, h, ie8gray);
                a->Fill(255);
            }
        }
    }

    // Client size before the scroll bars are laid out, compared again afterwards.
    const int32_t cw = GetClientWidthExt(), ch = GetClientHeightExt();
    const QPoint limits = GetScrollLimits();
    const int32_t ox = fScrollOriginX, oy = fScrollOriginY;
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires. With a
    // limit of 300 an origin of 500 becomes 300; with a limit of -20 it becomes 0.
    fScrollOriginX = std::clamp(fScrollOriginX, 0, std::max(limits.x(), 0));
    fScrollOriginY = std::clamp(fScrollOriginY, 0, std::max(limits.y(), 0));
    if (ox != fScrollOriginX || oy != fScrollOriginY)
        ViewChange(0);
    LayoutScrollBars();
    // Showing or hiding a bar changes the client size, and with it the fit zoom and the scroll
    // limits, so everything is computed once more. fUpdateReentered allows a single extra pass;
    // without it, a bar that appears and vanishes in turn would recurse without end.
    if ((cw != GetClientWidthExt() || ch != GetClientHeightExt()) && !fUpdateReentered) {
        fUpdateReentered = true;
        Update();
        fUpdateReentered = false;
    }

    UpdateImageExtent();
    // The next paint must render the whole buffer: its old content can no longer be reused by
    // shifting it.
    fBackBufferDirty = true;
    fFullRepaint = true;
    fScrollShiftValid = false;
    if (HasParentWindow() && !fSuppressInvalidate)
        viewport()->update();
    fInUpdate = wasInUpdate;
}

// Holds back just the repaint request. The back buffer is still marked dirty, so the next paint
// from elsewhere renders it again.
void TVaruzIrView::UpdateNoInvalidate()
{
    // A destructor clears the flag, so repaints come back even when Update throws.
    struct TRestore {
        bool& Flag;
        ~TRestore() { Flag = false; }
    } restore{fSuppressInvalidate};
    fSuppressInvalidate = true;
    Update();
}

int32_t TVaruzIrView::UnlockPaint()
{
    if (fPaintLockCount > 0)
        --fPaintLockCount;
    // Also true when the count was 0 on entry: 2 goes to 1 without Update, 1 goes to 0 with it,
    // and 0 stays 0 but still updates.
    if (fPaintLockCount == 0)
        Update();
    return fPaintLockCount;
}

int32_t TVaruzIrView::DecPaintLock()
{
    if (fPaintLockCount > 0)
        --fPaintLockCount;
    return fPaintLockCount;
}

void TVaruzIrView::ImageChange()
{
    if (OnImageChange)
        OnImageChange(this);
}

void TVaruzIrView::ViewChange(int32_t change)
{
    if (OnViewChange)
        OnViewChange(this, change);
}

// ---- Image, components and alpha ----

TVaruzIrIO* TVaruzIrView::GetIO()
{
    // A lent component takes precedence. The view's own one, if already made, is kept and comes
    // back after UseIO(nullptr).
    if (fLentIO)
        return fLentIO;
    if (!fIO) {
        // IOServices is read here once; setting it later does not reach a component that already
        // exists.
        fIO = std::make_unique<TVaruzIrIO>(nullptr, IOServices);
        fIO->SetAttachedVaruzIr(this);
        fIO->OnProgress = fOnProgress;
    }
    return fIO.get();
}

void TVaruzIrView::UseIO(TVaruzIrIO* io)
{
    if (io == fLentIO)
        return;
    // The component handed back keeps no tie to this view: it may outlive it.
    if (fLentIO) {
        fLentIO->OnProgress = nullptr;
        fLentIO->SetAttachedVaruzIr(nullptr);
    }
    fLentIO = io;
    if (io) {
        io->SetAttachedVaruzIr(this);
        io->OnProgress = fOnProgress;
    }
}

// Hands the handler to both components, so the one not in use is up to date when UseIO switches
// back to it.
void TVaruzIrView::SetOnProgress(TIEProgressEvent handler)
{
    fOnProgress = std::move(handler);
    if (fIO)
        fIO->OnProgress = fOnProgress;
    if (fLentIO)
        fLentIO->OnProgress = fOnProgress;
}

void TVaruzIrView::AttachBitmap(TIEBitmap* bitmap)
{
    TIELayer* layer = fLayers ? fLayers->Current() : nullptr;
    // The bitmap shown now goes when this view or its layer owns it; a layer above the image
    // keeps what it is given itself, the view keeps the image's own bitmap.
    auto releaseCurrent = [&] {
        // Frees the shown bitmap if the view or the current layer owns it, and leaves a caller's
        // bitmap alone. fCurrentBitmap keeps the old address afterwards, so each path below must
        // set it before it is used.
        if (fOwnBitmap && fOwnBitmap.get() == fCurrentBitmap)
            fOwnBitmap.reset();
        else if (layer && layer->OwnsBitmap && layer->Bitmap == fCurrentBitmap)
            delete layer->Bitmap;
        if (layer) {
            layer->Bitmap = nullptr;
            layer->OwnsBitmap = false;
        }
    };
    if (bitmap == nullptr) {
        releaseCurrent();
        // Layer 0 is the image itself, whose bitmap the view owns. For a layer above it, the new
        // bitmap belongs to the layer.
        if (layer && fLayers->CurrentIndex() != 0) {
            layer->Bitmap = new TIEBitmap;
            layer->OwnsBitmap = true;
            fCurrentBitmap = layer->Bitmap;
        } else {
            fOwnBitmap = std::make_unique<TIEBitmap>();
            fCurrentBitmap = fOwnBitmap.get();
            if (layer)
                layer->Bitmap = fCurrentBitmap;
        }
        fLegacyTBitmap = nullptr;
        // This branch ends without calling the change events or Update; both run just for a bitmap
        // that is newly attached.
        return;
    }
    // Must come before releaseCurrent, which could otherwise delete the very bitmap that is being
    // attached.
    if (bitmap == fCurrentBitmap)
        return;
    releaseCurrent();
    if (layer)
        layer->Bitmap = bitmap;
    fCurrentBitmap = bitmap;
    fLegacyTBitmap = bitmap->Location() == ieTBitmap ? bitmap->GetVclBitmap() : nullptr;
    CallBitmapChangeEvents();
    Update();
}

std::unique_ptr<TIEBitmap> TVaruzIrView::TakeBitmap()
{
    if (!fOwnBitmap || fOwnBitmap.get() != fCurrentBitmap)
        return nullptr;
    StopTransition();
    // Read before the bitmap is moved out, so that the 1 x 1 replacement keeps the pixel format; a
    // bitmap without one gives 24-bit.
    const TIEPixelFormat format = fCurrentBitmap->PixelFormat() == ieNone ? ie24BGR : fCurrentBitmap->PixelFormat();
    std::unique_ptr<TIEBitmap> taken = std::move(fOwnBitmap);
    fOwnBitmap = std::make_unique<TIEBitmap>();
    fCurrentBitmap = fOwnBitmap.get();
    // The layer would otherwise go on pointing to a bitmap that now belongs to the caller.
    if (TIELayer* layer = fLayers ? fLayers->Current() : nullptr; layer && layer->Bitmap == taken.get())
        layer->Bitmap = fCurrentBitmap;
    fLegacyTBitmap = nullptr;
    InvalidateZoomCache();
    // Listeners switch to the new bitmap before FillWithBackground runs Update on it.
    CallBitmapChangeEvents();
    fCurrentBitmap->Allocate(1, 1, format);
    FillWithBackground();
    return taken;
}

// Keeps the bitmap object and its pixel format, so the change events need not run.
void TVaruzIrView::ClearImage()
{
    StopTransition();
    fCurrentBitmap->Allocate(1, 1, fCurrentBitmap->PixelFormat() == ieNone ? ie24BGR : fCurrentBitmap->PixelFormat());
    FillWithBackground();
}

void TVaruzIrView::FillWithBackground()
{
    fCurrentBitmap->Fill(double(fBackground));
    // No merge: the pixels have just been overwritten, so there is nothing left to blend.
    RemoveAlphaChannel(false);
    Update();
}

void TVaruzIrView::Assign(TVaruzIrView* source)
{
    if (source == nullptr) {
        FillWithBackground();
        return;
    }
    if (source == this)
        return;
    fCurrentBitmap->Assign(source->GetIEBitmap());
    // The field is written directly because SetBackground would run Update and ImageChange of its
    // own; both follow once, after everything is copied.
    fBackground = source->Background();
    fDpiX = source->DpiX();
    fDpiY = source->DpiY();
    Update();
    ImageChange();
}

void TVaruzIrView::Assign(TBitmap* source)
{
    if (source == nullptr) {
        FillWithBackground();
        return;
    }
    fCurrentBitmap->CopyFromTBitmap(source);
    const TIEPixelFormat f = fCurrentBitmap->PixelFormat();
    if (f != ie1bit && f != ie24BGR)
        fCurrentBitmap->SetPixelFormat(ie24BGR);
    Update();
    ImageChange();
}

TIEBitmap* TVaruzIrView::GetAlphaChannel()
{
    return fCurrentBitmap->GetAlphaChannel();
}

bool TVaruzIrView::HasAlphaChannel()
{
    return fCurrentBitmap->HasAlphaChannel();
}

// Blending is done for 24-bit images with an alpha channel. In other formats merge has no effect
// and the alpha is simply dropped.
void TVaruzIrView::RemoveAlphaChannel(bool merge)
{
    TIEBitmap* b = fCurrentBitmap;
    if (merge && b->PixelFormat() == ie24BGR && b->HasAlphaChannel()) {
        TIEBitmap* a = b->GetAlphaChannel();
        // Taken apart into the byte order of a 24-bit row: 0x0000FF, pure red, becomes 0, 0, 255.
        const int32_t bg[3] = {int32_t(fBackground >> 16 & 0xFF), int32_t(fBackground >> 8 & 0xFF),
                               int32_t(fBackground & 0xFF)};  // blue, green, red
        // The alpha row is copied before the image row is fetched, so the blend does not rely on
        // the first Scanline pointer staying valid after the second call.
        std::vector<uint8_t> alphaRow(size_t(std::max(b->Width(), 0)));
        for (int32_t y = 0; y < b->Height(); ++y) {
            const auto* ar = static_cast<const uint8_t*>(a->Scanline(y));
            std::copy(ar, ar + alphaRow.size(), alphaRow.begin());
            auto* p = static_cast<uint8_t*>(b->Scanline(y));
            for (int32_t x = 0; x < b->Width(); ++x)
                for (int32_t c = 0; c < 3; ++c) {
                    // A floor shift: a plain logical shift would wrap pixels darker than the background.
                    const int32_t d = ((p[3 * x + c] - bg[c]) * alphaRow[size_t(x)] * 1024) >> 18;
                    // Times 1024, then shifted by 18, is a division by 256. Background 200, pixel
                    // 100 and alpha 128 give d = -50, so 150. The result lies between background
                    // and pixel, so the cast cannot wrap. Full alpha 255 may still lose a level:
                    // 255 over background 0 becomes 254.
                    p[3 * x + c] = uint8_t(bg[c] + d);
                }
        }
    }
    b->RemoveAlphaChannel();
}

bool TVaruzIrView::IsEmpty()
{
    // Both sides must be under 2: a strip of 1 x 100 pixels is not empty.
    return fCurrentBitmap->Width() < 2 && fCurrentBitmap->Height() < 2;
}

bool TVaruzIrView::HasParentWindow() const
{
    // A top-level view has no windowHandle until its native window is created. Until then Update
    // requests no repaint and ViewTimerStep does nothing.
    return parentWidget() != nullptr || windowHandle() != nullptr;
}

void TVaruzIrView::CopyScreenToBitmap(TBitmap* bitmap)
{
    if (bitmap == nullptr)
        return;
    // A copy that cannot be made leaves the bitmap as it was.
    GuardHandler(lcViews(), "copy of the screen", [&] {
        // BGR888 has the byte order of a 24-bit platform bitmap, so rows can be copied as they
        // are. Going row by row leaves out the padding: 5 pixels are 15 bytes in a QImage row of
        // 16.
        const QImage screen = viewport()->grab().toImage().convertToFormat(QImage::Format_BGR888);
        bitmap->SetPixelFormat(pf24bit);
        bitmap->SetSize(screen.width(), screen.height());
        for (int32_t y = 0; y < screen.height(); ++y)
            std::memcpy(bitmap->ScanLine(y), screen.constScanLine(y), size_t(screen.width()) * 3);
    });
}

void TVaruzIrView::SetLegacyBitmap(bool value)
{
    if (value == fLegacyBitmap)
        return;
    fLegacyBitmap = value;
    if (value) {
        fLegacyTBitmap = fCurrentBitmap->GetVclBitmap();
    } else {
        // The pixels are moved to the heap before the view lets go of its platform bitmap pointer.
        fCurrentBitmap->SetLocation(ieHeap);
        fLegacyTBitmap = nullptr;
    }
    CallBitmapChangeEvents();
    Update();
}

void TVaruzIrView::SetViewCursor(const QCursor& cursor)
{
    // Remembered apart from the cursor on screen, so that RestoreCursor can return to it after
    // ApplyCursor has shown another.
    fRequestedCursor = cursor;
    ApplyCursor(cursor);
}

void TVaruzIrView::ApplyCursor(const QCursor& cursor)
{
    if (!fHasOwnerComponent)
        return;
    // During a hold the wait cursor stays on screen, but the cursor asked for is still recorded
    // below, and the last release shows it.
    viewport()->setCursor(fWaitCursorHolds > 0 ? QCursor(Qt::WaitCursor) : cursor);
    fCurrentCursor = cursor;
}

void TVaruzIrView::HoldWaitCursor(bool hold)
{
    // Cut off at 0, so a release too many is not carried over: a count of -1 would cancel the next
    // hold.
    fWaitCursorHolds = std::max(0, fWaitCursorHolds + (hold ? 1 : -1));
    if (fHasOwnerComponent)
        viewport()->setCursor(fWaitCursorHolds > 0 ? QCursor(Qt::WaitCursor) : fCurrentCursor);
}

// ---- Published settings ----

void TVaruzIrView::SetBackground(uint32_t colour)
{
    TIEView::SetBackground(colour);
    Update();
    ImageChange();
}

void TVaruzIrView::SetBackgroundStyle(TIEBackgroundStyle style)
{
    fBackgroundStyle = style;
    viewport()->update();
    Update();
}

void TVaruzIrView::SetCenter(bool value)
{
    if (value == fCenter)
        return;
    fCenter = value;
    Update();
}

void TVaruzIrView::SetZoomFilter(TResampleFilter filter)
{
    if (filter == fZoomFilter)
        return;
    fZoomFilter = filter;
    Update();
}

void TVaruzIrView::SetAutoFit(bool value)
{
    // Update writes the zoom just while a fit mode is on, so switching the mode off leaves the
    // last fitted zoom in place.
    fAutoFit = value;
    Update();
}

void TVaruzIrView::SetAutoShrink(bool value)
{
    fAutoShrink = value;
    Update();
}

void TVaruzIrView::SetAutoStretch(bool value)
{
    fAutoStretch = value;
    Update();
}

void TVaruzIrView::SetEnableAlphaChannel(bool value)
{
    fEnableAlphaChannel = value;
    Update();
}

void TVaruzIrView::SetWallPaper(const QImage& picture)
{
    fWallPaper = picture;
    Update();
}

void TVaruzIrView::SetWallPaperStyle(TIEWallPaperStyle style)
{
    fWallPaperStyle = style;
    Update();
}

void TVaruzIrView::SetDrawVersion(bool value)
{
    fDrawVersion = value;
    Update();
}

void TVaruzIrView::SetChessboardStyle(int32_t size, Qt::BrushStyle brushStyle)
{
    // Stores the values without Update; the new pattern shows when the view is next rendered.
    fChessboardSize = size;
    fChessboardBrushStyle = brushStyle;
}

// ---- Messages and widget events ----

bool TVaruzIrView::event(QEvent* e)
{
    // Messages of this type end here, whether or not their code is known; the type test is what
    // makes the cast valid.
    if (e->type() == TIEMessageEvent::EventType()) {
        // Video frames and events (8025, 8026) arrive as the source's own guarded signals.
        if (static_cast<TIEMessageEvent*>(e)->Message() == IEM_UPDATE)
            GuardHandler(lcViews(), "update message", [&] { Update(); });
        return true;
    }
    if (InputEvent(e))  // mouse, wheel and keys
        return true;
    return QAbstractScrollArea::event(e);
}

void TVaruzIrView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Laying out the scroll bars inside Update can resize the viewport and lead back here. Update
    // checks the client size itself, so a second one is not started. A transition is stopped
    // because its frames have the old client size.
    if (!fInUpdate) {
        StopTransition();
        Update();
    }
}

void TVaruzIrView::scrollContentsBy(int, int)
{
    // Scroll-bar moves arrive through the scroll actions; the view scrolls itself.
}

void TVaruzIrView::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void TVaruzIrView::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

// ---- View timer and the delayed high-quality zoom ----

void TVaruzIrView::SetViewTimerEnabled(bool enabled)
{
    // A stopped timer stands for the interval 0 of a timer that never fires.
    if (enabled && !fViewTimer->isActive())
        fViewTimer->start();
    else if (!enabled && fViewTimer->isActive())
        fViewTimer->stop();
}

bool TVaruzIrView::ViewTimerActive() const
{
    return fViewTimer->isActive();
}

void TVaruzIrView::RestartDelay()
{
    // A job still running would compute a view that is no longer shown. Setting Abort also marks a
    // finished result as spent, and each new call puts the countdown back to 4.
    fZoomDelayJob.Abort.store(true);
    fDelayCountdown = kDelayCountdownStart;
    SetViewTimerEnabled(true);
}

void TVaruzIrView::ViewTimerStep()
{
    if (!HasParentWindow())
        return;
    // Decided from the counts before this step, so the step that reaches 0 leaves the timer
    // running and the following one stops it.
    SetViewTimerEnabled(fDelayCountdown != 0 || fSettleCountdown != 0);
    if (fDelayCountdown > 0) {
        // The acquire pairs with the worker's release: once Done is seen, everything the worker
        // wrote is visible here.
        const bool done = fZoomDelayJob.Done.load(std::memory_order_acquire);
        if (fDelayCountdown >= 3) {
            fZoomDelayJob.Abort.store(true);
            --fDelayCountdown;
        } else if (fDelayCountdown == 2) {
            // An older job may still be running. The countdown stays at 2 until it is done, so
            // this thread does not block on it.
            fZoomDelayJob.Abort.store(true);
            if (done) {
                // Joins a thread that has already set Done, so the wait is short. It is needed
                // because assigning to a joinable std::thread ends the program.
                WaitZoomDelayJob();
                // Stays at this step while a worker makes the copy's memory.
                if (!ZoomDelayJobAllowed() || StartZoomDelayJob())
                    fDelayCountdown = 1;
            }
        } else if (done) {
            // Step 1 lasts until the worker is done; when no job was started, Done is set already
            // and the countdown ends here. The source copy is freed at once, while the result
            // stays for the paint that Update requests.
            WaitZoomDelayJob();
            fZoomDelaySource.reset();
            fDelayCountdown = 0;
        }
        if (fDelayCountdown == 0) {
            GuardHandler(lcViews(), "view timer", [&] { Update(); });
            if (fViewTimer->interval() < 50)
                fViewTimer->setInterval(kViewTimerInterval);
        }
    }
    if (fSettleCountdown > 0)
        --fSettleCountdown;
    DropSpentZoomDelayResult();
}

void TVaruzIrView::WaitZoomDelayJob()
{
    // Just waits and does not set Abort, so a caller that wants a quick end must set it first. The
    // test covers a thread never started or already joined.
    if (fZoomDelayThread.joinable())
        fZoomDelayThread.join();
}

bool TVaruzIrView::ZoomDelayJobAllowed() const
{
    TIEBitmap* b = fCurrentBitmap;
    if (!AllowZoomDelayJob || b->PixelFormat() != ie24BGR || b->HasAlphaChannel())
        return false;
    // The source rectangle must lie inside the bitmap, since StartZoomDelayJob copies exactly that
    // part.
    if (fVisibleSourceX < 0 || fVisibleSourceY < 0 || fVisibleSourceX + fVisibleSourceWidth > b->Width() ||
        fVisibleSourceY + fVisibleSourceHeight > b->Height())
        return false;
    // The job is meant for shrinking: the target must be smaller than the source on both axes.
    if (fVisibleDestWidth <= 0 || fVisibleDestHeight <= 0 || fVisibleDestWidth >= fVisibleSourceWidth ||
        fVisibleDestHeight >= fVisibleSourceHeight)
        return false;
    // The product is taken in 64 bits, as 50000 x 50000 would overflow 32.
    return int64_t(fVisibleSourceWidth) * fVisibleSourceHeight > kMinDelayJobPixels;
}

// Needs the previous thread joined and Done set. Without a fitting source copy, the first call
// starts a worker that makes the memory and returns false; the countdown stays at 2. A later call
// takes that memory, copies the pixels, starts the resampling and returns true.
bool TVaruzIrView::StartZoomDelayJob()
{
    TIEZoomDelayJob& job = fZoomDelayJob;
    // Taken anew on each call, so memory made for an earlier view size no longer fits and is
    // replaced.
    job.Geometry = CurrentGeometry();
    job.Filter = fZoomFilter;
    const TIEViewGeometry& g = job.Geometry;
    const auto fits = [&g](TIEBitmap* b) { return b && b->Width() == g.SrcWidth && b->Height() == g.SrcHeight; };
    bool noRoom = false;
    if (fZoomDelayMaking) {
        std::unique_ptr<TIEBitmap> made = std::move(*fZoomDelayMaking);
        fZoomDelayMaking.reset();
        // An empty holder means the allocation failed; giving up then keeps the countdown from
        // trying again at every step.
        noRoom = !made;
        if (!fits(fZoomDelaySource.get()) && fits(made.get()))
            fZoomDelaySource = std::move(made);
    }
    if (!fits(fZoomDelaySource.get())) {
        fZoomDelaySource.reset();
        if (noRoom)
            return true;  // the quick zoom stays
        // The copy of a large picture's visible part is fresh memory that the system fills with
        // zeros page by page as it is first written: a worker writes it first, so that the copy
        // made here is only the copy. A later step of the view timer makes it.
        auto made = std::make_shared<std::unique_ptr<TIEBitmap>>(
            std::make_unique<TZoomDelayBitmap>(&job.Abort, &fEngineStop));
        fZoomDelayMaking = made;
        // Cleared before the thread starts. Done after it, this could overwrite the worker's own
        // true, and the countdown would wait for ever.
        job.Done.store(false, std::memory_order_release);
        try {
            // The thread shares ownership of the holder and does not look at Abort, so this phase
            // runs to its end even after RestartDelay.
            fZoomDelayThread = std::thread([&job, made, w = g.SrcWidth, h = g.SrcHeight] {
                GuardThread(lcViews(), "delayed zoom memory", [&] {
                    TIEBitmap& b = **made;
                    if (!b.Allocate(w, h, ie24BGR)) {
                        made->reset();
                        return;
                    }
                    // Writing each row makes the system supply its pages here. Naming the base
                    // Scanline skips the override, so this worker does not touch fEngineStop.
                    for (int32_t y = 0; y < h; ++y)
                        std::memset(b.TIEBitmap::Scanline(y), 0, size_t(b.RowLen()));
                });
                // Set outside the guarded part, so a failed allocation ends the phase too.
                job.Done.store(true, std::memory_order_release);
            });
            return false;
        } catch (const std::system_error& e) {
            qCWarning(lcViews, "delayed zoom: no thread: %s", e.what());
            fZoomDelayMaking.reset();
            // No worker exists to set it, so Done is put back here; otherwise the job would count
            // as running for good.
            job.Done.store(true, std::memory_order_release);
            return true;
        }
    }
    // Copied on the user-interface thread, so the worker never reads the shown bitmap, which may
    // change or go while it runs.
    fCurrentBitmap->CopyRectTo(fZoomDelaySource.get(), g.SrcLeft, g.SrcTop, 0, 0, g.SrcWidth, g.SrcHeight);
    // A result of the right size is used again; the worker overwrites it.
    if (!fZoomDelayResult || fZoomDelayResult->Width() != g.DstWidth || fZoomDelayResult->Height() != g.DstHeight) {
        fZoomDelayResult = std::make_unique<TZoomDelayBitmap>(&job.Abort, &fEngineStop);
        if (!fZoomDelayResult->Allocate(g.DstWidth, g.DstHeight, ie24BGR)) {
            fZoomDelayResult.reset();
            return true;
        }
    }
    // Cleared after the copy above, because the rows fetched there may have carried the still set
    // Abort into this flag. Both flags must be clear before the worker starts, or the engine would
    // stop at once.
    fEngineStop = false;
    job.Abort.store(false);
    job.Done.store(false, std::memory_order_release);
    TIEBitmap* source = fZoomDelaySource.get();
    TIEBitmap* result = fZoomDelayResult.get();
    bool* engineStop = &fEngineStop;
    try {
        fZoomDelayThread = std::thread([&job, source, result, engineStop] {
            // A failed resampling leaves the quick zoom on screen.
            GuardThread(lcViews(), "delayed zoom", [&] { IEResampleAbortable(source, result, job.Filter, {}, nullptr, engineStop); });
            // Publishes the finished pixels; from here on the user-interface thread may use the
            // bitmaps again.
            job.Done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        qCWarning(lcViews, "delayed zoom: no thread: %s", e.what());
        job.Done.store(true, std::memory_order_release);
    }
    return true;
}
