// The deferred full-resolution reload: a picture first shown reduced (a JPEG decoded at a half or
// a quarter, a screen-size copy from the ring or the prefetch) is decoded again at full size in
// the background one second later and swapped in, keeping its size on screen and the view centre.
#include "viewer/ViewerFrame.h"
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
#include "viewer/TCacheResampleThread.h"
#include "views/ImageView.h"

#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>

using frameutil::FormReadyNow;
using frameutil::SetTimerInterval;

namespace {

int32_t IntervalOf(const QTimer* timer)
{
    return timer && timer->isActive() ? timer->interval() : 0;
}

}  // namespace

void TFImageViewer::DropDeferredLoad()
{
    GuardHandler(lcViewer(), "DropDeferredLoad", [&] {
        JPEGLoadTimerTag = 0;
        UpdateImageTimerTag = 0;
        SetTimerInterval(JPEGLoadTimer, 0);
        SetTimerInterval(UpdateImageTimer, 0);
        if (VaruzIrCache2->IsThreadRunning()) {
            VaruzIrCache2->Aborting = true;
            // A job reading the RAW preview's bytes must end before they go.
            if (DeferredStream)
                VaruzIrCache2->WaitThreads(true);
        } else if (VaruzIrCache2Tag == 1) {
            // A decode that will never be swapped in gives its memory back at once.
            VaruzIrCache2->WaitThreads(false);
            FullResBitmap->FreeImage(true);
            VaruzIrCache2Tag = 0;
        }
        if (!VaruzIrCache2->IsThreadRunning())
            DeferredStream.reset();
    });
}

void TFImageViewer::JPEGLoadTimerTimer(QObject* sender)
{
    if (!FormReadyNow(Host()))
        return;
    GuardHandler(lcViewer(), "JPEGLoadTimerTimer", [&] {
        if (sender == JPEGLoadTimer) {
            // The loader is still busy, or the slide show shows its own pictures: try again soon.
            if (VaruzIrCache2->IsThreadRunning() || SlideShowRunning()) {
                VaruzIrCache2->Aborting = true;
                SetTimerInterval(JPEGLoadTimer, 50);
                return;
            }
        } else if (VaruzIrCache2->IsThreadRunning()) {
            VaruzIrCache2->WaitThreads(true);
        }
        SetTimerInterval(JPEGLoadTimer, 0);
        TIOParamsVals& p = VaruzIrCache2->Params();
        p.JPEG_ENABLEADJUSTORIENTATION = Settings->AutoOrientation;
        p.TiffAutoUpright = Settings->AutoOrientation;
        p.JPEG_SCALE = 1;
        p.SetGetThumbnail(false);
        p.ConvertICCOnLoadJPEG = true;
        if (!GuardHandler(lcViewer(), "JPEGLoadTimerTimer", [&] {
            // Archive members are not reloaded by this frame: without a job the swap keeps the
            // reduced picture.
            if (DeferredStream) {
                // A RAW file's preview: its bytes, turned as the preview shown was.
                p.JPEG_ENABLEADJUSTORIENTATION = VaruzIr->GetIO()->Params().EXIF_ORIENTATION > 1;
                DeferredStream->SetPosition(0);
                VaruzIrCache2Tag = 1;
                VaruzIrCache2->LoadFromStreamJpeg(*DeferredStream);
            } else if (!ArchiveMode) {
                VaruzIrCache2Tag = 1;
                VaruzIrCache2->LoadFromFileJpeg(QFile::encodeName(CurrentFile).toStdString());
            }
        })) {
            // A loader that cannot start a job is replaced by a fresh one.
            VaruzIrCache2->WaitThreads(true);
            VaruzIrCache2.reset();
            FullResBitmap = std::make_unique<TIEBitmap>();
            FullResBitmap->SetLocation(ieHeap);
            VaruzIrCache2 = std::make_unique<TVaruzIrIO>(FullResBitmap.get());
            VaruzIrCache2->AsyncMode = true;
            VaruzIrCache2Tag = 0;
        }
        SwapCountdown = 40;
        SetTimerInterval(UpdateImageTimer, 50);
    });
}

void TFImageViewer::UpdateImageTimerTimer(QObject* sender)
{
    if (!FormReadyNow(Host()))
        return;
    // The swap draws at once, unfiltered only while the handler runs.
    struct FilterRestore {
        TFImageViewer* f;
        ~FilterRestore()
        {
            if (f->VaruzIr->DelayZoomFilter != f->Settings->NoZoom2FileterWhen)
                f->VaruzIr->DelayZoomFilter = f->Settings->NoZoom2FileterWhen;
        }
    } restore{this};
    VaruzIr->DelayZoomFilter = false;
    GuardHandler(lcViewer(), "UpdateImageTimerTimer", [&] {
        if (sender == UpdateImageTimer) {
            if (ViewBusy || VaruzIrCache2->IsThreadRunning())
                return;
            if (SwapCountdown > 0) {
                // A smoothed whole picture may wait longer; a zoomed-in one is swapped soon.
                if (Settings->SmoothView2 && ComputeFitZoom(VaruzIr) >= VaruzIr->ZoomPercent())
                    --SwapCountdown;
                else
                    SwapCountdown = std::min(SwapCountdown, SwapDelaySteps) - 1;
                return;
            }
        }
        // Waits for a direct call; for a tick the job has ended and this only joins its thread.
        VaruzIrCache2->WaitThreads(false);
        SetTimerInterval(UpdateImageTimer, 0);
        DeferredStream.reset();

        TIEBitmap* shown = VaruzIr->GetIEBitmap();
        const int32_t fw = FullResBitmap->Width(), fh = FullResBitmap->Height();
        const bool expectedSize = OriginalWidth <= 0 || (fw == OriginalWidth && fh == OriginalHeight) ||
                                  (fw == OriginalHeight && fh == OriginalWidth);
        // Only a complete decode of the expected size replaces the picture, and never one the
        // user has edited meanwhile; otherwise the shown picture stays.
        if (VaruzIrCache2Tag != 1 || VaruzIrCache2->Aborting || FullResBitmap->IsEmpty() || !expectedSize ||
            undo_->UndoCount() > 0) {
            VaruzIrCache2Tag = 0;
            FullResBitmap->FreeImage(true);
            return;
        }
        VaruzIr->LockPaint();
        OriginalWidth = fw;
        OriginalHeight = fh;
        const int32_t sw = shown->Width();
        const double fit = ComputeFitZoom(VaruzIr), zoom = VaruzIr->ZoomPercent();
        const bool atFit = fit - 1 <= zoom && zoom <= fit + 1;
        double newZoom = 0;
        if (!atFit && OriginalWidth >= 1 && sw >= 1)
            newZoom = sw * zoom / OriginalWidth;  // the full picture at the size the reduced one had
        VaruzIrCache2Tag = 0;
        FullResBitmap->MoveContentTo(shown);
        VaruzIr->InvalidateZoomCache();
        if (VaruzIr->GetIO()->Params().FILETYPE == ioJPEG)
            VaruzIr->GetIO()->AssignParams(*VaruzIrCache2);
        OriginalWidth = OriginalHeight = 0;
        const int32_t cx = VaruzIr->GetClientWidthExt() / 2, cy = VaruzIr->GetClientHeightExt() / 2;
        if (newZoom > 0) {
            if (newZoom >= 99 && newZoom <= 101)
                newZoom = 100;
            VaruzIr->ZoomAt(cx, cy, newZoom, true);
        } else {
            VaruzIr->ZoomAt(cx, cy, ComputeFitZoom(VaruzIr), true);
        }
        GuardHandler(lcViewer(), "UpdateImageTimerTimer", [&] {
            VaruzIr->UpdateNoInvalidate();
            VaruzIr->RecalcCoordinates();
        });
        VaruzIr->UnlockPaint();
        UpdateStatusLine();
    });
}

void TFImageViewer::FinishDeferredLoad(bool restoreCursor, bool showHourglass, bool applyProfile)
{
    bool hourglass = false;
    if (showHourglass && (JPEGLoadTimer->isActive() || UpdateImageTimer->isActive())) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        hourglass = true;
    }
    struct CursorRestore {
        bool active;
        ~CursorRestore()
        {
            if (active)
                QGuiApplication::restoreOverrideCursor();
        }
    } cursor{hourglass && restoreCursor};
    if (JPEGLoadTimer->isActive()) {
        JPEGLoadTimerTimer(nullptr);
        UpdateImageTimerTimer(nullptr);
    } else if (UpdateImageTimer->isActive()) {
        UpdateImageTimerTimer(nullptr);
    }
    if (applyProfile && ApplyEmbeddedProfile(*VaruzIr->GetIEBitmap(), VaruzIr->GetIO()->Params()))
        VaruzIr->Update();
}

void TFImageViewer::SuspendDeferredLoad(bool suspend, int32_t delayMs)
{
    GuardHandler(lcViewer(), "SuspendDeferredLoad", [&] {
        if (suspend) {
            JPEGLoadTimerTag = IntervalOf(JPEGLoadTimer);
            SetTimerInterval(JPEGLoadTimer, 0);
            UpdateImageTimerTag = IntervalOf(UpdateImageTimer);
            SetTimerInterval(UpdateImageTimer, 0);
            if (VaruzIrCache2->IsThreadRunning()) {
                // The file is about to change: the reload starts again from the beginning.
                VaruzIrCache2->WaitThreads(true);
                JPEGLoadTimerTag = 100;
                UpdateImageTimerTag = 0;
            }
            return;
        }
        if (JPEGLoadTimerTag < 1 && UpdateImageTimerTag < 1)
            return;
        // The pause after the file operation runs on a timer, not in a sleep of the UI thread;
        // a new picture shown meanwhile has dropped the Tags.
        const QString file = CurrentFile;
        QTimer::singleShot(std::max(delayMs, 0), this, [this, file] {
            if (CurrentFile != file || (JPEGLoadTimerTag < 1 && UpdateImageTimerTag < 1))
                return;
            if (WideFileExistsNoDir(CurrentFile)) {
                SetTimerInterval(JPEGLoadTimer, JPEGLoadTimerTag);
                SetTimerInterval(UpdateImageTimer, UpdateImageTimerTag);
            }
            JPEGLoadTimerTag = UpdateImageTimerTag = 0;
        });
    });
}
