// The frame's list of pictures and the moves through it. Every path that replaces the shown
// picture asks about unsaved edits first.
#include "viewer/files/ViewerFolderWalk.h"
#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"
#include "viewer/archive/ArchiveBrowsing.h"
#include "viewer/input/CursorControl.h"
#include "viewer/files/FolderWatch.h"
#include "viewer/PictureShowing.h"
#include "viewer/ShownEntry.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerSurface.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/editing/ViewerEdits.h"

#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/ViewerLog.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/FileHelpers.h"
#include "platform/core/TSafeFileStream.h"
#include "platform/qt/ErrorGuards.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>

void TViewerFolderWalk::ReplaceList(TMyFileList list)
{
    // Neither the position nor goneAt_ is touched here, so an index kept from the old list may
    // name another entry of the new one, or none, until the caller sets a position.
    list_ = std::move(list);
}

void TViewerFolderWalk::ClearImageList()
{
    list_.clear();
}

void TViewerFolderWalk::SetCurrentFolder(const QString& folder)
{
    // Folders compare exactly, as the file system names them. A change of folder drops the ring
    // of screen-size pictures and stops the prefetch; a first folder keeps them.
    if (!folder_.trimmed().isEmpty() && !folder.trimmed().isEmpty() && folder_ != folder) {
        peers_.Prefetch().ClearResampledCache(false);
        peers_.Prefetch().ClearViewerCaches();
    }
    folder_ = folder;
    // The watcher may be absent. When it is there it gets the folder on each call, also when the
    // folder has not changed.
    if (peers_.FolderWatch())
        peers_.FolderWatch()->Watch(folder);
}

// A regular file with a browsable extension: a named pipe named like a picture is left out.
// The listing's look is the rule of WideFileExistsNoDir.
bool TViewerFolderWalk::IsListable(const TFolderItem& item) const
{
    return item.Facts.IsFile && IsBrowsable(item.Name);
}

namespace {

// Rounds down for a positive b, where plain division rounds towards zero: -1500 by 1000 gives -1
// with a rest of -500, so the result is -2. Times before 1970 are negative and need this to keep
// their rest from falling below zero.
int64_t FloorDivide(int64_t a, int64_t b)
{
    return a / b - (a % b < 0 ? 1 : 0);
}

}  // namespace

bool TViewerFolderWalk::FolderHasImages(const QString& folder) const
{
    // Uses the same hidden-files setting and the same IsListable test as ScanFolderImages, so the
    // answer agrees with what a scan would list.
    const QList<TFolderItem> items = ListFolderItems(folder, surface_.ProgramSettings()->ShowHiddenFiles);
    return std::any_of(items.begin(), items.end(), [this](const TFolderItem& item) { return IsListable(item); });
}

// Sets no position: OpenFolder does it afterwards through ShowFirstOrLast, OpenImageFile by
// looking up its file. Archive mode ends first, before the list and the folder are replaced.
void TViewerFolderWalk::ScanFolderImages(const QString& folder)
{
    peers_.ArchiveBrowsing().LeaveArchiveMode();
    ClearImageList();
    // The trailing separator matters, because each entry's path is built below as folder_ +
    // item.Name with nothing put between.
    SetCurrentFolder(IncludeTrailingBackslashW(folder));
    // What a killed save or lossless turn left here goes before anyone sees it.
    TSafeFileStream::RemoveStaleTemps(FileSystemPath(folder_));
    // Entries are gathered and sorted in a local list before list_ gets them, so a failure while
    // listing or sorting leaves list_ empty and not half sorted.
    try {
        const QList<TFolderItem> found = ListFolderItems(folder_, surface_.ProgramSettings()->ShowHiddenFiles);
        QList<TMyFileInfo> entries;
        entries.reserve(found.size());
        for (const TFolderItem& item : found) {
            if (!IsListable(item))
                continue;
            // Whole milliseconds, as the list has always kept a file's time.
            const int64_t ms = FloorDivide(item.Facts.ModifiedNs, 1000000);
            // Splits the time into whole seconds and a rest of 0 to 999 milliseconds, passed on in
            // nanoseconds. 1234567 ms becomes 1234 s and 567000000 ns; -1 ms becomes -1 s and
            // 999000000 ns.
            const int64_t seconds = FloorDivide(ms, 1000);
            TMyFileInfo entry;
            entry.Path = folder_ + item.Name;
            entry.Size = item.Facts.Size;
            entry.FileTime = FileTimeToLocalDateTime(seconds, (ms - seconds * 1000) * 1000000);
            entries.append(entry);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const TMyFileInfo& a, const TMyFileInfo& b) { return CompareFileNames(a, b) < 0; });
        for (const TMyFileInfo& e : entries)
            list_.append(e);
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ScanFolderImages", e);
        // A scan that fails keeps the list as far as it was filled.
    }
}

bool TViewerFolderWalk::OpenFolder(const QString& folder)
{
    if (!WideDirExistsQuiet(folder))
        return false;
    // On false nothing has been changed yet. The callback holds its own copy of the folder and
    // repeats the whole call, including the check that the folder exists.
    if (!peers_.Edits().QuerySaveChanges([this, folder] { OpenFolder(folder); }))
        return false;
    ScanFolderImages(AbsolutePathOf(folder));
    ShowFirstOrLast(false);
    return true;
}

bool TViewerFolderWalk::OpenImageFile(const QString& path)
{
    if (!WideFileExistsNoDir(path))
        return false;
    if (!peers_.Edits().QuerySaveChanges([this, path] { OpenImageFile(path); }))
        return false;
    GuardHandler(lcViewer(), "OpenImageFile", [&] {
        const QString full = AbsolutePathOf(path);
        shown_.SetSteppedBack(false);
        peers_.ArchiveBrowsing().StopArchiveThumbs();
        // A cursor that is already overridden belongs to someone else, so the wait cursor is shown
        // and taken back only when there was none at the start.
        const bool wait = !QGuiApplication::overrideCursor() && surface_.Host();
        if (wait)
            surface_.Host()->ShowWaitCursor();
        // Size, time and next name stay empty because no list entry exists yet to take them from.
        showing_.ShowImageFile(full, 0, 0, QString());
        if (wait)
            surface_.Host()->ShowDefaultCursor();
        surface_.FocusView();
        // The picture is on screen before the folder is listed.
        ScanFolderImages(QFileInfo(full).absolutePath());
        goneAt_ = -1;
        // The position is found by the full path. A file the scan leaves out, such as one whose
        // extension IsBrowsable refuses, is shown without a place in the list.
        shown_.SetListPosition(list_.indexOf(full));
        peers_.Prefetch().QueuePrefetch(GetNextEntryName());
        showing_.UpdateToolbarState();
    });
    // True means that the file existed and the save question let the call go on; a failure inside
    // the guarded block does not change it.
    return true;
}

bool TViewerFolderWalk::ShowImageAtIndex(int32_t index)
{
    if (index < 0 || index >= list_.size())
        return false;
    if (index == shown_.Shown().CurrentIndex)
        return true;
    GoToImage(index);
    // GoToImage returns nothing and may decline, in locked mode or at the save question, so
    // success is read from the position it leaves.
    return shown_.Shown().CurrentIndex == index;
}

namespace {

// Shows the wait cursor for one step and gives the screen its cursor back on every exit.
class FormWaitCursorScope {
public:
    FormWaitCursorScope(TMainWindowHost* host, bool show) : host_(host)
    {
        if (show && host_ && !QGuiApplication::overrideCursor()) {
            host_->ShowWaitCursor();
            // Remembers whether an override cursor really appeared, so the destructor does not
            // take back one that was never set.
            active_ = QGuiApplication::overrideCursor() != nullptr;
        }
    }
    ~FormWaitCursorScope()
    {
        if (active_ && host_)
            host_->ShowDefaultCursor();
    }
    // A copy would have its own destructor and take the cursor back a second time.
    FormWaitCursorScope(const FormWaitCursorScope&) = delete;
    FormWaitCursorScope& operator=(const FormWaitCursorScope&) = delete;

private:
    TMainWindowHost* host_;
    bool active_ = false;
};

}  // namespace

// With position 4 the steps lead to 5 and 3. When the picture at 4 is gone, the position is -1 and
// goneAt_ is 4, so the steps lead to 4 and 3. The result may lie outside the list; HasNextImage
// and HasPreviousImage test the range. An old goneAt_ does no harm, as it is ignored while the
// position is 0 or more.
int32_t TViewerFolderWalk::StepIndex(bool forward) const
{
    const int32_t at = shown_.Shown().CurrentIndex;
    if (at >= 0 || goneAt_ < 0 || modes_.ArchiveMode())
        return at < 0 ? -1 : at + (forward ? 1 : -1);
    // The entry that took the gone picture's place comes next, the one before it before.
    return forward ? goneAt_ : goneAt_ - 1;
}

bool TViewerFolderWalk::HasNextImage() const
{
    const int32_t to = StepIndex(true);
    return to >= 0 && to < list_.count();
}

bool TViewerFolderWalk::HasPreviousImage() const
{
    const int32_t to = StepIndex(false);
    return to >= 0 && to < list_.count();
}

// The pointer leads into list_ and holds only until the list changes; null stands for an index
// outside it.
const TMyFileInfo* TViewerFolderWalk::GetEntry(int32_t index) const
{
    if (index < 0 || index > list_.count() - 1)
        return nullptr;
    return &list_.at(index);
}

// The neighbours wrap at the ends whatever the repeat setting says: they only feed the prefetch.
QString TViewerFolderWalk::GetNextEntryName() const
{
    if (list_.isEmpty())
        return {};
    // In a list of three at position 2, index 3 has no entry and the first one is taken. Position
    // -1 leads to entry 0 as well.
    const TMyFileInfo* e = GetEntry(shown_.Shown().CurrentIndex + 1);
    return e ? e->Path : list_.at(0).Path;
}

QString TViewerFolderWalk::GetPreviousEntryName() const
{
    if (list_.isEmpty())
        return {};
    // Position 0 and position -1 both go round to the last entry.
    const TMyFileInfo* e = shown_.Shown().CurrentIndex > 0 ? GetEntry(shown_.Shown().CurrentIndex - 1) : nullptr;
    return e ? e->Path : list_.at(list_.count() - 1).Path;
}

QString TViewerFolderWalk::NeighbourInTravel() const
{
    return shown_.Shown().WentBackwards == 1 ? GetPreviousEntryName() : GetNextEntryName();
}

void TViewerFolderWalk::ShowEntry(int32_t index, const QString& nextName)
{
    // The position is set before the range test, so the callers in this class check the index or
    // the empty list first.
    shown_.SetListPosition(index);
    const TMyFileInfo* e = GetEntry(index);
    if (!e)
        return;
    // Copied: the entry may go with a rescan while the file is shown.
    const TMyFileInfo entry = *e;
    if (modes_.ArchiveMode()) {
        peers_.ArchiveBrowsing().ShowArchiveEntry(entry.Path, entry.Index, entry.Size);
        return;
    }
    showing_.ShowImageFile(entry.Path, entry.Size, entry.FileTime, nextName);
}

void TViewerFolderWalk::GoNextImage(bool wrap)
{
    Step(true, wrap);
}

void TViewerFolderWalk::GoPreviousImage(bool wrap)
{
    Step(false, wrap);
}

// Tries the neighbour in the list first, then the neighbouring archive folder if the setting
// allows it, and then goes round to the other end if wrap is set. Without wrap a step past the end
// shows nothing new and only refreshes the toolbar.
void TViewerFolderWalk::Step(bool forward, bool wrap)
{
    if (modes_.LockedMode() || !peers_.Edits().QuerySaveChanges([this, forward, wrap] { Step(forward, wrap); }))
        return;
    shown_.SetSteppedBack(!forward);
    FormWaitCursorScope cursor(surface_.Host(), !modes_.SlideShowRunning() && !list_.isEmpty());
    GuardHandler(lcViewer(), forward ? "GoNextImage" : "GoPreviousImage", [&] {
        TArchiveBrowsing& archives = peers_.ArchiveBrowsing();
        if (forward ? HasNextImage() : HasPreviousImage()) {
            // ShowEntry sets the position too, but its arguments are worked out before it runs.
            // Stepping from 4 to 5, the prefetch candidate must be 6; without this line it would
            // be 5, the picture being shown.
            shown_.SetListPosition(StepIndex(forward));
            ShowEntry(shown_.Shown().CurrentIndex, forward ? GetNextEntryName() : GetPreviousEntryName());
        } else if (modes_.ArchiveMode() && surface_.ProgramSettings()->ZipAutoJump &&
                   (forward ? archives.HasNextArchiveFolder(wrap) : archives.HasPreviousArchiveFolder(wrap))) {
            if (forward)
                archives.GoNextArchiveFolder(wrap);
            else
                archives.GoPreviousArchiveFolder(wrap);
        } else if (wrap) {
            ShowFirstOrLast(!forward);
        }
        showing_.UpdateToolbarState();
    });
    if (modes_.InFullScreen() && !modes_.SlideShowRunning())
        peers_.CursorControl().AutoHideCursor();
}

void TViewerFolderWalk::GoToImage(int32_t index)
{
    if (index < 0 || index == shown_.Shown().CurrentIndex || index > list_.count() - 1 || modes_.LockedMode())
        return;
    // The entry is found again by its name: the save may add its file to the list.
    const auto goOn = [this, path = list_.at(index).Path] {
        const int32_t at = list_.indexOf(path);
        if (at >= 0)
            GoToImage(at);
    };
    if (!peers_.Edits().QuerySaveChanges(goOn))
        return;
    FormWaitCursorScope cursor(surface_.Host(), !list_.isEmpty());
    GuardHandler(lcViewer(), "GoToImage", [&] {
        shown_.SetListPosition(index);
        ShowEntry(index, GetNextEntryName());
        showing_.UpdateToolbarState();
    });
    if (modes_.InFullScreen())
        peers_.CursorControl().AutoHideCursor();
}

void TViewerFolderWalk::GoFirstImage()
{
    if (peers_.Edits().QuerySaveChanges([this] { GoFirstImage(); }))
        ShowFirstOrLast(false);
}

void TViewerFolderWalk::GoLastImage()
{
    if (peers_.Edits().QuerySaveChanges([this] { GoLastImage(); }))
        ShowFirstOrLast(true);
}

void TViewerFolderWalk::ShowFirstOrLast(bool last)
{
    shown_.SetSteppedBack(false);
    GuardHandler(lcViewer(), "ShowFirstOrLast", [&] {
        if (list_.isEmpty()) {
            showing_.ClearDisplay();
        } else if (last) {
            // No prefetch candidate: the step after the last wraps to the first by itself.
            ShowEntry(list_.count() - 1, QString());
        } else {
            // Set ahead of the call so that GetNextEntryName counts from entry 0 and names entry
            // 1.
            shown_.SetListPosition(0);
            ShowEntry(0, GetNextEntryName());
        }
        showing_.UpdateToolbarState();
    });
}

void TViewerFolderWalk::ReloadCurrentImage()
{
    if (shown_.Shown().CurrentIndex < 0 || shown_.Shown().CurrentIndex >= list_.count() ||
        !peers_.Edits().QuerySaveChanges([this] { ReloadCurrentImage(); }))
        return;
    ShowEntry(shown_.Shown().CurrentIndex, GetNextEntryName());
}

bool TViewerFolderWalk::IsBrowsable(const QString& path) const
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    // In "/a.b/photo" the last dot is at 2 and the last slash at 4, so the dot belongs to the
    // folder and the file has no extension. With neither character both are -1, which is refused
    // too.
    if (dot <= slash)
        return false;
    return shown_.Extensions().contains(path.mid(dot).toUpper());
}

void TViewerFolderWalk::SetCurrentIndex(int32_t index)
{
    goneAt_ = -1;
    shown_.SetListPosition(index);
}

// The position of -1 is what makes StepIndex turn to goneAt_, so the two are set together.
void TViewerFolderWalk::KeepGoneEntry(int32_t index)
{
    goneAt_ = index;
    shown_.SetListPosition(-1);
}

void TViewerFolderWalk::SetCurrentFile(const QString& path)
{
    shown_.SetCurrentPath(path);
}

void TViewerFolderWalk::NoteSwipe(bool back, int64_t tick)
{
    shown_.NoteSwipe(back ? 1 : 2, tick);
}
