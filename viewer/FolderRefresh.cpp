/*
 * Keeps the shown picture and the folder's file list in step with the disk. One timer drives it:
 * the folder watcher merely raises a flag, and the next free tick checks the shown file, rescans
 * the folder and settles which picture is current. The same tick also does delayed display work,
 * namely the zoom label, the zoom filter after a resize and the hiding of the idle cursor in full
 * screen. Ticks pass over the disk work during a save and in archive mode.
 */
#include "viewer/FolderRefresh.h"

#include "shell/FileHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerCursors.h"
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerGifPlayer.h"
#include "viewer/ViewerEdits.h"
#include "viewer/ViewerFolderWalk.h"
#include "viewer/ViewerMenuStates.h"
#include "viewer/ViewerPrefetch.h"
#include "viewer/ViewerLog.h"
#include "viewer/ViewerSaveAs.h"
#include "viewer/ViewerStatus.h"
#include "views/ImageView.h"
#include "viewer/ViewerZoom.h"

#include <QFileInfo>
#include <QEvent>
#include <QFileSystemWatcher>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// 0.864 seconds: file systems and copies round the time.
constexpr double kSameTime = 0.00001;

}  // namespace

TFolderRefresh::TFolderRefresh(TFImageViewer& frame) : QObject(&frame), frame_(frame)
{
    SmartRefreshTimer = new QTimer(this);
    SmartRefreshTimer->setInterval(kIntervalMs);
    connect(SmartRefreshTimer, &QTimer::timeout, this, &TFolderRefresh::SmartRefreshTimerTimer);
    SmartRefreshTimer->start();
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { FolderChangeNotified(); });
    if (frame.ImagePanel)
        frame.ImagePanel->installEventFilter(this);
}

bool TFolderRefresh::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == frame_.ImagePanel && event->type() == QEvent::Resize)
        ImagePanelResize();
    return QObject::eventFilter(watched, event);
}

void TFolderRefresh::ImagePanelResize()
{
    if (frame_.Host() && !frame_.Host()->FormReady())
        return;
    TFImageViewer& f = frame_;
    GuardHandler(lcViewer(), "ImagePanelResize", [&] {
        // Comes before the full-screen check below, so a playing GIF is restarted there as well.
        if (!f.Gif().PlayingGif().isEmpty())
            f.Gif().ReplayGif();
        if ((frame_.Host() && frame_.Host()->InFullScreen()) || f.VaruzIr->isHidden() || f.VaruzIr->IsEmpty())
            return;
        const bool smooth = f.Settings->SmoothView2;
        // Drawing goes on without the filter while the panel changes size; the timer tick puts the
        // configured one back.
        if (smooth && f.VaruzIr->ZoomFilter() != rfNone)
            f.VaruzIr->SetZoomFilter(rfNone);
        TIEBitmap* bmp = f.VaruzIr->GetIEBitmap();
        if (f.Zoom().FitInForce() && bmp && (bmp->Width() >= 5 || bmp->Height() >= 5)) {
            const int32_t best = f.Settings->BestFitWhenOpen;
            if (best != 0 && best != 5) {
                // Modes 1 and 2 compute the zoom afresh, which is done only with a known original
                // width and a current file; otherwise, and for the remaining modes, the general
                // fit is applied.
                if (f.Prefetch().OriginalWidth() < 1 || (best != 1 && best != 2) || f.Shown().CurrentFile.isEmpty())
                    f.Zoom().ApplyBestFit();
                else
                    f.VaruzIr->SetZoom(f.Zoom().ComputeInitialZoom());
            }
        }
        if (smooth) {
            ZoomFilterPending = true;
            // Starting a running timer begins its wait again, so during a drag the filter returns
            // about a second after the last resize. This also changes the interval, which the tick
            // sets back.
            SmartRefreshTimer->start(1000);
        }
    });
}

TFolderRefresh::~TFolderRefresh() = default;

void TFolderRefresh::Watch(const QString& folder)
{
    const QString dir = folder.isEmpty() ? QString() : QFileInfo(folder).absoluteFilePath();
    // Called on each tick that reaches the disk work, so an unchanged folder must cost nothing.
    if (dir == watched_)
        return;
    if (!watched_.isEmpty())
        watcher_->removePath(watched_);
    watched_.clear();
    // When the folder cannot be watched, watched_ stays empty and the next call tries again.
    if (!dir.isEmpty() && watcher_->addPath(dir))
        watched_ = dir;
}

void TFolderRefresh::FolderChangeNotified()
{
    if (watched_.isEmpty() || frame_.ArchiveMode())
        return;
    // Copying many files into the folder sends many notifications; those between two ticks end in
    // a single rescan.
    pending_ = true;
}

void TFolderRefresh::SmartRefreshTimerTimer()
{
    if (frame_.Host() && !frame_.Host()->FormReady())
        return;
    TFImageViewer& f = frame_;
    try {
        // The label and the filter each take a tick of their own and return early, so the disk
        // work waits for a later one.
        if (f.Zoom().ZoomLabelPending()) {
            f.Zoom().ClearZoomLabelPending();
            f.Status().UpdateZoomLabel();
            SmartRefreshTimer->start(kIntervalMs);
            return;
        }
        if (ZoomFilterPending) {
            ZoomFilterPending = false;
            f.Zoom().ApplyZoomFilterSettings();
            SmartRefreshTimer->start(kIntervalMs);
            return;
        }
        if (frame_.Host() && frame_.Host()->InFullScreen() && !f.Menus().PopupShowing()) {
            if (f.Cursors().Hiding().IdleTick())
                f.Cursors().AutoHideCursor();
        }
        // A pending_ raised earlier is kept here and served by the first tick after the save or
        // the archive mode ends.
        if (f.SaveAs().InProgress() || f.ArchiveMode())
            return;
        // The watcher may have been set before the folder existed, or lost it.
        Watch(f.CurrentFolder());
        if (CheckCurrentFileChanged())
            pending_ = true;
        if (pending_) {
            // The timer rests during the rescan so that a tick cannot start a second one inside
            // it. The flag is cleared first, so a change reported meanwhile causes another rescan.
            SmartRefreshTimer->stop();
            pending_ = false;
            RefreshFolder();
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "SmartRefreshTimerTimer", e);
    }
    // Reached after a caught exception too, so the timer cannot stay stopped.
    if (!SmartRefreshTimer->isActive() || SmartRefreshTimer->interval() != kIntervalMs)
        SmartRefreshTimer->start(kIntervalMs);
}

bool TFolderRefresh::CheckCurrentFileChanged()
{
    TFImageViewer& f = frame_;
    const TShownFileRecord& shown = f.Shown();
    return GuardHandlerValue(lcViewer(), "CheckCurrentFileChanged", false, [&] {
        if (f.ArchiveMode() || shown.CurrentFileTime == 0 || shown.CurrentFile.isEmpty())
            return false;
        // DiskFileTime has three states: 0 is not read yet, 1.0 is file gone, and anything larger
        // is the time to compare with. The first check only records it.
        if (shown.DiskFileTime == 0) {
            f.SetDiskFileTime(WideFileExistsNoDir(shown.CurrentFile) ? GetFileDateLocal(shown.CurrentFile) : 1.0);
            return false;
        }
        if (shown.DiskFileTime <= 1.0)
            return false;  // found gone before: no more checks for this picture
        if (!WideFileExistsNoDir(shown.CurrentFile)) {
            f.SetDiskFileTime(1.0);
            return false;
        }
        const TDateTime disk = GetFileDateLocal(shown.CurrentFile);
        // Times are in days: a file saved 2 seconds later differs by about 0.000023 and counts as
        // changed, half a second (0.000006) does not.
        if (std::abs(disk - shown.DiskFileTime) <= kSameTime)
            return false;
        if (IsFileInUse(shown.CurrentFile))
            return false;  // still being written: the next tick looks again
        // Showing the file again would drop the user's edits of the picture.
        if (f.Edits().HasUnsavedEdits())
            return false;
        f.ShowImageFile(shown.CurrentFile, 0, 0, QString());
        return true;
    });
}

void TFolderRefresh::RefreshFolder()
{
    TFImageViewer& f = frame_;
    GuardHandler(lcViewer(), "RefreshFolder", [&] {
        const QString folder = f.CurrentFolder();
        // If the folder itself has gone, the picture and the list stay as they are.
        if (folder.trimmed().isEmpty() || !WideDirExistsQuiet(folder) || f.ArchiveMode())
            return;
        const int32_t oldIndex = f.Shown().CurrentIndex;
        f.Walk().ScanFolderImages(folder);
        const int32_t index = f.Shown().CurrentFile.isEmpty() ? -1 : f.Files().indexOf(PathToAnsiKey(f.Shown().CurrentFile));
        // The shown file is still listed: its position may have moved, but the picture is not
        // loaded again.
        if (index >= 0) {
            f.Walk().SetCurrentIndex(index);
            f.Status().UpdateStatusLine();
            f.VaruzIr->update();
            f.UpdateToolbarState();
            const QString next = f.Walk().GetNextEntryName();
            // In a folder with one picture the next entry can be the shown file itself, which
            // needs no loading ahead.
            if (!(frame_.Host() && frame_.Host()->SlideShowRunning()) && !next.isEmpty() && next != f.Shown().CurrentFile) {
                f.Prefetch().RequeueNeighbour(next);
            }
            return;
        }
        if (f.Files().count() > 0) {
            // The file that moved into the old place is shown. If the last of 10 was deleted,
            // index 9 becomes 8; an old index of -1 becomes 0.
            const int32_t at = std::max(0, std::min(oldIndex, f.Files().count() - 1));
            f.Walk().SetCurrentIndex(-1);
            f.Walk().ShowImageAtIndex(at);
        } else {
            f.ClearCurrentImage();
        }
    });
}
