#include "viewer/files/FolderRefresh.h"
#include "viewer/input/CursorControl.h"
#include "viewer/files/FolderMoves.h"
#include "viewer/commands/MenuStateQueries.h"
#include "viewer/PictureDocument.h"
#include "viewer/PictureShowing.h"
#include "viewer/editing/SaveProgress.h"
#include "viewer/ShownEntry.h"
#include "viewer/display/StatusDisplay.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/ZoomControl.h"

#include "shell/FileHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/FileNameBytes.h"
#include "viewer/display/ViewerGifPlayer.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QApplication>
#include <QFileInfo>
#include <QEvent>
#include <QFileSystemWatcher>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>

TFolderRefresh::TFolderRefresh(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown,
                               TPictureShowing& showing, TViewerPeers& peers)
    : QObject(surface.FrameWidget()), surface_(surface), modes_(modes), shown_(shown), showing_(showing), peers_(peers)
{
    SmartRefreshTimer = new QTimer(this);
    SmartRefreshTimer->setInterval(kIntervalMs);
    connect(SmartRefreshTimer, &QTimer::timeout, this, &TFolderRefresh::SmartRefreshTimerTimer);
    SmartRefreshTimer->start();
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { FolderChangeNotified(); });
    if (surface.Panel())
        surface.Panel()->installEventFilter(this);
}

bool TFolderRefresh::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == surface_.Panel() && event->type() == QEvent::Resize)
        ImagePanelResize();
    return QObject::eventFilter(watched, event);
}

void TFolderRefresh::ImagePanelResize()
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "ImagePanelResize", [&] {
        if (!peers_.Gif().PlayingGif().isEmpty())
            peers_.Gif().ReplayGif();
        if ((surface_.Host() && surface_.Host()->InFullScreen()) || surface_.View()->isHidden() || surface_.View()->IsEmpty())
            return;
        const bool smooth = surface_.ProgramSettings()->SmoothView2;
        if (smooth && surface_.View()->ZoomFilter() != rfNone)
            surface_.View()->SetZoomFilter(rfNone);
        TIEBitmap* bmp = surface_.View()->GetIEBitmap();
        if (peers_.ZoomControl().FitInForce() && bmp && (bmp->Width() >= 5 || bmp->Height() >= 5)) {
            const int32_t best = surface_.ProgramSettings()->BestFitWhenOpen;
            if (best != 0 && best != 5) {
                if (peers_.Prefetch().OriginalWidth() < 1 || (best != 1 && best != 2) || shown_.Shown().CurrentFile.isEmpty())
                    peers_.ZoomControl().ApplyBestFit();
                else
                    surface_.View()->SetZoom(peers_.ZoomControl().ComputeInitialZoom());
            }
        }
        if (smooth) {
            ZoomFilterPending = true;
            SmartRefreshTimer->start(1000);
        }
    });
}

TFolderRefresh::~TFolderRefresh() = default;

void TFolderRefresh::Watch(const QString& folder)
{
    const QString dir = folder.isEmpty() ? QString() : QFileInfo(folder).absoluteFilePath();
    if (dir == watched_)
        return;
    if (!watched_.isEmpty())
        watcher_->removePath(watched_);
    watched_.clear();
    if (!dir.isEmpty() && watcher_->addPath(dir))
        watched_ = dir;
}

void TFolderRefresh::FolderChangeNotified()
{
    if (watched_.isEmpty() || modes_.ArchiveMode())
        return;
    pending_ = true;
}

void TFolderRefresh::SmartRefreshTimerTimer()
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    try {
        if (peers_.ZoomControl().ZoomLabelPending()) {
            peers_.ZoomControl().ClearZoomLabelPending();
            peers_.StatusDisplay().UpdateZoomLabel();
            SmartRefreshTimer->start(kIntervalMs);
            return;
        }
        if (ZoomFilterPending) {
            ZoomFilterPending = false;
            peers_.ZoomControl().ApplyZoomFilterSettings();
            SmartRefreshTimer->start(kIntervalMs);
            return;
        }
        if (surface_.Host() && surface_.Host()->InFullScreen() && !peers_.MenuStateQueries().PopupShowing()) {
            if (peers_.CursorControl().Hiding().IdleTick())
                peers_.CursorControl().AutoHideCursor();
        }
        // A save, the question about the edits, an edit still to be made or a window that works
        // on the picture decides what is shown: the folder is looked at once it is over.
        if (peers_.SaveProgress().InProgress() || modes_.ArchiveMode() || peers_.Edits().Asking() ||
            peers_.Edits().EditsAhead() || QApplication::activeModalWidget())
            return;
        // The watcher may have been set before the folder existed, or lost it.
        Watch(shown_.CurrentFolder());
        if (CheckCurrentFileChanged())
            pending_ = true;
        if (pending_) {
            SmartRefreshTimer->stop();
            pending_ = false;
            const QScopedValueRollback<bool> byTick(byTick_, true);
            RefreshFolder();
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "SmartRefreshTimerTimer", e);
    }
    if (!SmartRefreshTimer->isActive() || SmartRefreshTimer->interval() != kIntervalMs)
        SmartRefreshTimer->start(kIntervalMs);
}

bool TFolderRefresh::CheckCurrentFileChanged()
{
    const TShownFileRecord& shown = shown_.Shown();
    return GuardHandlerValue(lcViewer(), "CheckCurrentFileChanged", false, [&] {
        if (modes_.ArchiveMode() || shown.CurrentFileTime == 0 || shown.CurrentFile.isEmpty())
            return false;
        // The times are those of the file on screen. While another is being read they say
        // nothing of it, and showing that one again would only start its read anew, tick after
        // tick on a machine too busy to finish a read within one.
        if (peers_.Document().Loading() || shown.LoadInProgress || shown.ShownFile != shown.CurrentFile)
            return false;
        if (shown.DiskFileTime == 0) {
            shown_.NoteDiskState(TFileStamp::Of(shown.CurrentFile));
            return false;
        }
        if (shown.DiskFileTime <= 1.0)
            return false;  // found gone before: no more checks for this picture
        // The file's whole state, not its time alone: a rewrite of the same size within the same
        // second, or another file renamed over it, is a change too.
        const TFileStamp disk = TFileStamp::Of(shown.CurrentFile);
        if (!disk.Valid) {
            shown_.NoteDiskState(disk);
            return false;
        }
        if (!shown.DiskStamp.Valid) {
            // Not known as the file was read: this look is the one later looks compare with.
            shown_.NoteDiskState(disk);
            return false;
        }
        if (disk == shown.DiskStamp)
            return false;
        // Still being written, or changed since the tick before (a writer may let go between
        // its writes), or looked at for the first time: the next tick looks again. So a rewrite
        // shows once two ticks have found it the same, and no tick waits on the interface thread.
        const bool firstLook = !diskLook_.Valid();
        if (IsFileInUse(shown.CurrentFile, &diskLook_) || firstLook)
            return false;
        // Showing the file again would drop the user's edits of the picture.
        if (peers_.Edits().HasUnsavedEdits()) {
            peers_.StatusDisplay().ShowFileNote(
                shown.CurrentFile,
                QStringLiteral("%1 was changed by another program; the edited picture stays until you leave it.")
                    .arg(ShownFileName(QFileInfo(shown.CurrentFile).fileName())));
            return false;
        }
        showing_.ShowImageFile(shown.CurrentFile, 0, 0, QString());
        return true;
    });
}

void TFolderRefresh::KeepShownEntry(int32_t index)
{
    peers_.FolderMoves().SetCurrentIndex(index);
    peers_.StatusDisplay().UpdateStatusLine();
    surface_.View()->update();
    showing_.UpdateToolbarState();
    // A rescan keeps the prefetch in the direction the user moves: after a step back the
    // neighbour already read is the one before.
    const QString next = peers_.FolderMoves().NeighbourInTravel();
    if (!(surface_.Host() && surface_.Host()->SlideShowRunning()) && !next.isEmpty() && next != shown_.Shown().CurrentFile)
        peers_.Prefetch().RequeueNeighbour(next);
}

int32_t TFolderRefresh::RenamedShownFile() const
{
    const TShownFileRecord& shown = shown_.Shown();
    // Only edits would be lost to the picture that now stands at the file's place.
    if (!shown.ShownStamp.Valid || shown.ShownFile != shown.CurrentFile || !peers_.Edits().HasUnsavedEdits())
        return -1;
    // A rename keeps the file's whole state; an entry that only took over its inode number once
    // the file had gone (the number is given again to the next file made) is another picture.
    for (int32_t i = 0; i < shown_.Files().count(); ++i) {
        const TFileStamp entry = TFileStamp::Of(shown_.Files().at(i).Path);
        if (entry.Valid && entry == shown.ShownStamp)
            return i;
    }
    return -1;
}

void TFolderRefresh::NoteEditedFileGone()
{
    const QString& file = shown_.Shown().CurrentFile;
    if (file.isEmpty() || WideFileExistsNoDir(file))
        return;
    peers_.StatusDisplay().ShowFileNote(
        file, QStringLiteral("%1 is no longer in its folder; the edited picture stays until you leave it.")
                  .arg(ShownFileName(QFileInfo(file).fileName())));
}

void TFolderRefresh::RefreshFolder()
{
    bool read = false;
    GuardHandler(lcViewer(), "RefreshFolder", [&] {
        const QString folder = shown_.CurrentFolder();
        if (folder.trimmed().isEmpty() || !WideDirExistsQuiet(folder) || modes_.ArchiveMode())
            return;
        const int32_t oldIndex = shown_.Shown().CurrentIndex;
        peers_.FolderMoves().ScanFolderImages(folder);
        read = true;
        const int32_t index = shown_.Shown().CurrentFile.isEmpty() ? -1 : shown_.Files().indexOf(PathToAnsiKey(shown_.Shown().CurrentFile));
        if (index >= 0) {
            KeepShownEntry(index);
            return;
        }
        // The edited picture's file given another name in the folder by another program: the
        // picture and its edits stay, under the file's new name and at its place.
        const int32_t renamed = RenamedShownFile();
        if (renamed >= 0) {
            shown_.NoteFileRenamed(shown_.Files().at(renamed).Path);
            shown_.NoteDiskState(TFileStamp::Of(shown_.Shown().CurrentFile));
            peers_.StatusDisplay().UpdateWindowCaption();
            KeepShownEntry(renamed);
            return;
        }
        // Another program took the edited picture's file away: no question comes over what the
        // user may be typing; the picture stays with its note, with no place in the list, and
        // leaving it asks about its edits.
        if (byTick_ && peers_.Edits().HasUnsavedEdits()) {
            // Kept so by an earlier rescan, it keeps the place found then.
            if (oldIndex >= 0)
                peers_.FolderMoves().KeepGoneEntry(oldIndex);
            peers_.StatusDisplay().UpdateStatusLine();
            NoteEditedFileGone();
            showing_.UpdateToolbarState();
            return;
        }
        if (shown_.Files().count() > 0) {
            const int32_t at = std::max(0, std::min(oldIndex, shown_.Files().count() - 1));
            peers_.FolderMoves().SetCurrentIndex(-1);
            // The picture now at its place comes, in the restricted mode too: the list follows
            // the folder whatever the user may do. Edits of the picture that went are asked
            // about first; kept, they stay on screen with no place in the list.
            const auto showAt = [this, at] {
                if (at >= shown_.Files().count())
                    return;
                peers_.FolderMoves().SetCurrentIndex(at);
                peers_.FolderMoves().ShowEntry(at, peers_.FolderMoves().GetNextEntryName());
            };
            if (peers_.Edits().QuerySaveChanges(showAt))
                showAt();
            else
                NoteEditedFileGone();
            showing_.UpdateToolbarState();
        } else {
            // The last picture gone: its edits are asked about as above.
            const auto clear = [this] {
                if (shown_.Files().count() == 0)
                    showing_.ClearCurrentImage();
            };
            if (peers_.Edits().QuerySaveChanges(clear))
                clear();
            else
                NoteEditedFileGone();
        }
    });
    if (read)
        emit ListRead();
}
