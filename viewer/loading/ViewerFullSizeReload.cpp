// The deferred full-resolution reload: a picture first shown reduced (a JPEG decoded at a half or
// a quarter, a screen-size copy from the ring or the prefetch) is decoded again at full size in
// the background one second later and swapped in, keeping its size on screen and the view centre.
// The decode runs on the document's reload lane; its result waits in the full-size bitmap for
// the swap.
#include "viewer/loading/ViewerPrefetch.h"
#include "platform/qt/FileNameBytes.h"

#include "viewer/ShownFileRecord.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerFrameHelpers.h"

#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/FileHelpers.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "processing/ImageProcessor.h"
#include "viewer/ViewerLog.h"
#include "viewer/loading/LaneRead.h"
#include "viewer/loading/PrefetchResample.h"
#include "viewer/loading/WorkerLane.h"
#include "views/ImageView.h"
#include "views/ViewSelection.h"

#include <QFile>
#include <QRect>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <cmath>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using frameutil::FormReadyNow;
using frameutil::SetTimerInterval;

namespace {

int32_t IntervalOf(const QTimer* timer)
{
    return timer && timer->isActive() ? timer->interval() : 0;
}

}  // namespace

void TViewerPrefetch::SetOriginalSize(int32_t width, int32_t height)
{
    originalWidth_ = width;
    originalHeight_ = height;
}

void TViewerPrefetch::ScheduleFullSizeReload()
{
    jpegLoadTimer_->start(1000);
}

bool TViewerPrefetch::ReloadPending() const
{
    return jpegLoadTimer_->isActive();
}

bool TViewerPrefetch::SwapPending() const
{
    return updateImageTimer_->isActive();
}

void TViewerPrefetch::RestartSwapTick()
{
    if (updateImageTimer_->isActive() && updateImageTimer_->interval() == 50)
        updateImageTimer_->start(50);
}

void TViewerPrefetch::PostponeSwap()
{
    if (swapCountdown_ >= 1 && swapCountdown_ < swapDelaySteps_)
        swapCountdown_ = swapDelaySteps_;
}

bool TViewerPrefetch::ReloadBusy() const
{
    return reloadLane_.Busy();
}

bool TViewerPrefetch::FullSizePending() const
{
    // A reload paused for a file operation is still to come.
    return jpegLoadTimer_->isActive() || updateImageTimer_->isActive() ||
           ((pauses_ > 0 || resumeDue_) && (jpegLoadTimerTag_ > 0 || updateImageTimerTag_ > 0));
}

bool TViewerPrefetch::FullSizeMissing() const
{
    // A camera RAW file shown from its preview is saved as that, as the save dialog tells.
    return originalWidth_ > 0 && !FullSizePending() && shown_.FullSizeShown;
}

void TViewerPrefetch::DropDeferredLoad()
{
    jpegLoadTimerTag_ = 0;
    updateImageTimerTag_ = 0;
    resumeDue_ = false;
    ++resumeTurn_;
    SetTimerInterval(jpegLoadTimer_, 0);
    SetTimerInterval(updateImageTimer_, 0);
    // A running decode is asked to stop and never swapped in; it holds the RAW preview's bytes
    // it reads until it ends.
    reloadLane_.Cancel();
    if (cache2Tag_ == 1) {
        // A decode that will never be swapped in gives its memory back at once.
        fullResBitmap_->FreeImage(true);
        cache2Tag_ = 0;
    }
    deferredStream_.reset();
    EndFullSizeWaits(false);
}

void TViewerPrefetch::EndFullSizeWaits(bool swapped)
{
    hurry_ = false;
    if (waitCursorHeld_) {
        waitCursorHeld_ = false;
        view_->HoldWaitCursor(false);
    }
    if (fullSizeWaits_.empty())
        return;
    std::vector<TFullSizeWait> waits;
    waits.swap(fullSizeWaits_);
    if (!swapped) {
        QMetaObject::invokeMethod(
            owner_,
            [waits = std::move(waits)] {
                for (const TFullSizeWait& w : waits)
                    if (w.then)
                        GuardHandler(lcViewer(), "full size dropped", w.then);
            },
            Qt::QueuedConnection);
        return;
    }
    const bool profile = std::any_of(waits.begin(), waits.end(), [](const TFullSizeWait& w) { return w.applyProfile; });
    if (profile && ApplyEmbeddedProfile(*view_->GetIEBitmap(), view_->GetIO()->Params()))
        view_->Update();
    for (const TFullSizeWait& w : waits)
        if (w.then)
            GuardHandler(lcViewer(), "full size in", w.then);
}

void TViewerPrefetch::RequestFullSize()
{
    const std::shared_ptr<TLaneRead> read = NewLaneRead(true);
    TIOParamsVals& p = *read->params;
    const TIEPlatformServicesPtr services = ReadServices();
    TWorkerLane::TWork work;
    if (deferredStream_) {
        // The bytes in memory (the job holds them): a RAW file's preview, turned as the preview
        // shown was, or an archive member's JPEG, turned as the settings say like its first read.
        const TIOParamsVals& shown = view_->GetIO()->Params();
        if (shown.FILETYPE != ioJPEG)
            p.JPEG_ENABLEADJUSTORIENTATION = shown.EXIF_ORIENTATION > 1;
        work = [read, services, stream = deferredStream_](const std::atomic<bool>& abort) {
            read->Run(services, abort, [&](TVaruzIrIO& io) {
                stream->SetPosition(0);
                io.LoadFromStreamJpeg(*stream);
            });
        };
    } else if (!hooks_.archiveMode()) {
        work = [read, services, path = shown_.CurrentFile, file = FileSystemPath(shown_.CurrentFile)](
                   const std::atomic<bool>& abort) {
            read->stamp = TFileStamp::Of(path);
            read->Run(services, abort, [&](TVaruzIrIO& io) { io.LoadFromFileJpeg(file); });
        };
    } else {
        // Archive members are not reloaded by this frame: without a decode the swap keeps the
        // reduced picture.
        return;
    }
    cache2Tag_ = 1;
    fullResFailed_ = true;
    fullResFile_ = shown_.CurrentFile;
    fullResStamp_ = {};
    reloadLane_.Request(std::move(work), [this, read] { TakeFullSize(*read); });
}

void TViewerPrefetch::TakeFullSize(TLaneRead& read)
{
    read.picture->MoveContentTo(fullResBitmap_.get());
    fullResParams_->Assign(*read.params);
    fullResFailed_ = !read.ok;
    fullResStamp_ = read.stamp;
    // Waited for: swapped in now rather than on a later tick.
    if (hurry_ && updateImageTimer_->isActive() && SwapStep(false, true))
        EndFullSizeWaits(true);
}

void TViewerPrefetch::JPEGLoadTimerTimer(QObject* sender)
{
    if (!FormReadyNow(hooks_.host()))
        return;
    GuardHandler(lcViewer(), "JPEGLoadTimerTimer", [&] {
        if (sender == jpegLoadTimer_) {
            // The lane is still busy, or the slide show shows its own pictures: try again soon.
            if (reloadLane_.Busy() || hooks_.slideShowRunning()) {
                reloadLane_.Cancel();
                SetTimerInterval(jpegLoadTimer_, 50);
                return;
            }
        } else {
            // A decode still running is let wind down; the lane starts this one after it.
            reloadLane_.Cancel();
        }
        SetTimerInterval(jpegLoadTimer_, 0);
        if (!GuardHandler(lcViewer(), "JPEGLoadTimerTimer", [&] { RequestFullSize(); })) {
            reloadLane_.Cancel();
            cache2Tag_ = 0;
        }
        swapCountdown_ = 40;
        SetTimerInterval(updateImageTimer_, 50);
    });
}

void TViewerPrefetch::UpdateImageTimerTimer(QObject* sender)
{
    if (SwapStep(sender == updateImageTimer_, false))
        EndFullSizeWaits(true);
}

bool TViewerPrefetch::SwapStep(bool tick, bool decoded)
{
    TVaruzIrView* view = view_;
    if (!FormReadyNow(hooks_.host()))
        return false;
    bool ran = false;
    // The swap draws at once, unfiltered only while the handler runs.
    struct FilterRestore {
        TVaruzIrView* view;
        const TProgramSettings& settings;
        ~FilterRestore()
        {
            if (view->DelayZoomFilter != settings.NoZoom2FileterWhen)
                view->DelayZoomFilter = settings.NoZoom2FileterWhen;
        }
    } restore{view_, settings_};
    view->DelayZoomFilter = false;
    GuardHandler(lcViewer(), "UpdateImageTimerTimer", [&] {
        // A worker still reads the pixels on screen: the swap comes with a later tick.
        if (hooks_.shownPictureRead && hooks_.shownPictureRead()) {
            hurry_ = hurry_ || !tick;
            return;
        }
        if (tick) {
            // Waited for, the swap comes at once, as a direct call's does.
            if ((shown_.ViewBusy && !hurry_) || reloadLane_.Busy())
                return;
            if (swapCountdown_ > 0 && !hurry_) {
                // A smoothed whole picture may wait longer; a zoomed-in one is swapped soon.
                if (settings_.SmoothView2 && hooks_.fitZoom() >= view->ZoomPercent())
                    --swapCountdown_;
                else
                    swapCountdown_ = std::min(swapCountdown_, swapDelaySteps_) - 1;
                return;
            }
        } else if (!decoded && reloadLane_.Busy()) {
            // Never waited for on this thread: the swap follows the decode's end.
            hurry_ = true;
            return;
        }
        ran = true;
        SetTimerInterval(updateImageTimer_, 0);
        deferredStream_.reset();

        TIEBitmap* shown = view->GetIEBitmap();
        const int32_t fw = fullResBitmap_->Width(), fh = fullResBitmap_->Height();
        const bool expectedSize = originalWidth_ <= 0 || (fw == originalWidth_ && fh == originalHeight_) ||
                                  (fw == originalHeight_ && fh == originalWidth_);
        // The decode is of the file whose reduced picture is on screen, or it is not swapped in.
        const bool sameFile = fullResFile_ == shown_.ShownFile && shown_.ShownFile == shown_.CurrentFile;
        if (cache2Tag_ == 1 && !sameFile)
            qCWarning(lcViewer) << "The full size of" << fullResFile_ << "was not swapped in: the window shows"
                                << shown_.ShownFile;
        // Only a complete decode of the expected size replaces the picture, and never one the
        // user has edited meanwhile; otherwise the shown picture stays.
        if (cache2Tag_ != 1 || fullResFailed_ || fullResBitmap_->IsEmpty() || !expectedSize || !sameFile ||
            undo_.UndoCount() > 0) {
            cache2Tag_ = 0;
            fullResBitmap_->FreeImage(true);
            return;
        }
        view->LockPaint();
        originalWidth_ = fw;
        originalHeight_ = fh;
        const int32_t sw = shown->Width();
        const double fit = hooks_.fitZoom(), zoom = view->ZoomPercent();
        // A zoom the user gave is kept, however near the fit it came.
        const bool zoomGiven = hooks_.zoomGiven && hooks_.zoomGiven();
        const bool atFit = !zoomGiven && fit - 1 <= zoom && zoom <= fit + 1;
        double newZoom = 0;
        if (!atFit && originalWidth_ >= 1 && sw >= 1)
            newZoom = sw * zoom / originalWidth_;  // the full picture at the size the reduced one had
        // A selection made on the reduced picture covers the same part of the full one; one that
        // touches an edge keeps touching it.
        QRect selection;
        if (view->SelectionPresent() && originalWidth_ > 0 && sw > 0) {
            const double g = double(originalWidth_) / sw;
            const int32_t sh = shown->Height();
            const int32_t x1 = view->GetSelX1(), y1 = view->GetSelY1(), x2 = view->GetSelX2(), y2 = view->GetSelY2();
            int32_t left = int32_t(std::floor(x1 * g)), top = int32_t(std::floor(y1 * g));
            int32_t right = int32_t(std::ceil(x2 * g)), bottom = int32_t(std::ceil(y2 * g));
            if (x1 < 1)
                left = 0;
            if (y1 < 1)
                top = 0;
            if (x2 >= sw - 1)
                right = originalWidth_;
            if (y2 >= sh - 1)
                bottom = originalHeight_;
            selection.setCoords(left, top, right, bottom);
        }
        cache2Tag_ = 0;
        fullResBitmap_->MoveContentTo(shown);
        view->InvalidateZoomCache();
        if (view->GetIO()->Params().FILETYPE == ioJPEG)
            view->GetIO()->AssignParams(*fullResParams_);
        originalWidth_ = originalHeight_ = 0;
        // The file was still being written when its reduced picture was read: its size and time
        // on the status line are those of the read on screen now.
        if (fullResStamp_.Valid && !(fullResStamp_ == shown_.ShownStamp) && hooks_.fileReadAgain)
            hooks_.fileReadAgain(fullResStamp_);
        const int32_t cx = view->GetClientWidthExt() / 2, cy = view->GetClientHeightExt() / 2;
        if (newZoom > 0) {
            if (newZoom >= 99 && newZoom <= 101)
                newZoom = 100;
            view->ZoomAt(cx, cy, newZoom, true);
        } else {
            view->ZoomAt(cx, cy, hooks_.fitZoom(), true);
        }
        GuardHandler(lcViewer(), "UpdateImageTimerTimer", [&] {
            view->UpdateNoInvalidate();
            view->RecalcCoordinates();
            if (selection.isValid()) {
                // The rectangle is in the picture's pixels, whatever the view's selection base.
                TIEViewSelection& sel = view->Selection();
                const TIESelectionBase base = sel.Base;
                sel.Base = iesbBitmap;
                view->Select(selection.left(), selection.top(), selection.right(), selection.bottom(), 0);
                sel.Base = base;
            }
        });
        view->UnlockPaint();
        hooks_.updateStatusLine();
        // The screen-size copy is off screen now: it is packed like the older entries, a while later.
        ScheduleShownEntryPacking();
#ifdef __GLIBC__
        // The show of a picture ends here: what its decodes left free in the heaps goes back.
        malloc_trim(0);
#endif
    });
    return ran;
}

void TViewerPrefetch::FinishDeferredLoad(bool /*restoreCursor*/, bool showHourglass, bool applyProfile,
                                         std::function<void()> then)
{
    if (!FullSizePending()) {
        if (applyProfile)
            ApplyPendingProfile();
        if (then)
            then();
        return;
    }
    fullSizeWaits_.push_back({std::move(then), applyProfile});
    if (showHourglass && !waitCursorHeld_) {
        waitCursorHeld_ = true;
        view_->HoldWaitCursor(true);
    }
    hurry_ = true;
    // Paused for a file operation: its resume hurries on.
    if (pauses_ > 0 || resumeDue_)
        return;
    if (jpegLoadTimer_->isActive())
        JPEGLoadTimerTimer(nullptr);
    else
        UpdateImageTimerTimer(nullptr);
}

bool TViewerPrefetch::ApplyPendingProfile()
{
    auto applied = std::make_shared<bool>(false);
    ChangeShownPicture([this, applied] {
        *applied = ApplyEmbeddedProfile(*view_->GetIEBitmap(), view_->GetIO()->Params());
        if (*applied)
            view_->Update();
    });
    return *applied;
}

void TViewerPrefetch::SuspendDeferredLoad(bool suspend, int32_t delayMs)
{
    if (suspend) {
        ++pauses_;
        resumeDue_ = false;
        ++resumeTurn_;
        // A timer that runs now is the shown picture's, also during another pause: the picture
        // was shown since that pause began, and what it kept was dropped with the picture before.
        // Otherwise the Tags keep what is to resume.
        if (jpegLoadTimer_->isActive() || updateImageTimer_->isActive()) {
            jpegLoadTimerTag_ = IntervalOf(jpegLoadTimer_);
            updateImageTimerTag_ = IntervalOf(updateImageTimer_);
        }
        SetTimerInterval(jpegLoadTimer_, 0);
        SetTimerInterval(updateImageTimer_, 0);
        if (reloadLane_.Busy()) {
            // The file is about to change: the reload starts again from the beginning. The decode
            // under way is not waited for: its result is never taken, and the file it has open
            // may be renamed, deleted or replaced meanwhile.
            reloadLane_.Cancel();
            jpegLoadTimerTag_ = 100;
            updateImageTimerTag_ = 0;
        }
        return;
    }
    // Only the end of the last pause resumes; one with no pause to end changes nothing.
    if (pauses_ < 1 || --pauses_ > 0)
        return;
    if (jpegLoadTimerTag_ < 1 && updateImageTimerTag_ < 1) {
        if (!FullSizePending())
            EndFullSizeWaits(false);
        return;
    }
    // The pause after the file operation runs on a timer, not in a sleep of the UI thread;
    // a new picture shown meanwhile, or another pause, makes it another turn.
    resumeDue_ = true;
    const uint64_t turn = ++resumeTurn_;
    QTimer::singleShot(std::max(delayMs, 0), owner_, [this, turn] {
        if (turn != resumeTurn_ || !resumeDue_)
            return;
        resumeDue_ = false;
        // A decode of the file under its old name (renamed meanwhile) is not this name's: the
        // file is read again.
        if (updateImageTimerTag_ > 0 && cache2Tag_ == 1 && fullResFile_ != shown_.CurrentFile) {
            fullResBitmap_->FreeImage(true);
            cache2Tag_ = 0;
            jpegLoadTimerTag_ = 100;
            updateImageTimerTag_ = 0;
        }
        if (WideFileExistsNoDir(shown_.CurrentFile)) {
            SetTimerInterval(jpegLoadTimer_, jpegLoadTimerTag_);
            SetTimerInterval(updateImageTimer_, updateImageTimerTag_);
        }
        jpegLoadTimerTag_ = updateImageTimerTag_ = 0;
        // A file gone meanwhile has no full size to wait for.
        if (!FullSizePending()) {
            EndFullSizeWaits(false);
            return;
        }
        // Waited for during the pause: it comes as soon as it can.
        if (!fullSizeWaits_.empty()) {
            if (jpegLoadTimer_->isActive())
                JPEGLoadTimerTimer(nullptr);
            else
                UpdateImageTimerTimer(nullptr);
        }
    });
}
