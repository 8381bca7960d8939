// Moving through the list: next, previous, first, last, a given index and the pages of a
// multi-page TIFF. Every path that replaces the shown picture asks about unsaved edits first.
#include "viewer/ViewerFrame.h"

#include "viewer/TiffPages.h"
#include "viewer/ViewerArchive.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/FileHelpers.h"
#include "io/IEFormats.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerCursors.h"
#include "viewer/ViewerLog.h"
#include "viewer/ViewerStatus.h"
#include "io/IEFormats.h"
#include "views/ImageView.h"

#include <QComboBox>
#include <QFile>
#include <QGuiApplication>

namespace {

// Shows the wait cursor for one step and gives the screen its cursor back on every exit.
class FormWaitCursorScope {
public:
    FormWaitCursorScope(TMainWindowHost* host, bool show) : host_(host)
    {
        // A cursor that is already overridden belongs to an outer step, so it is left alone and
        // active_ stays false.
        if (show && host_ && !QGuiApplication::overrideCursor()) {
            host_->ShowWaitCursor();
            // Read back rather than assumed, so that the destructor undoes only a cursor that was
            // really set.
            active_ = QGuiApplication::overrideCursor() != nullptr;
        }
    }
    ~FormWaitCursorScope()
    {
        if (active_ && host_)
            host_->ShowDefaultCursor();
    }
    FormWaitCursorScope(const FormWaitCursorScope&) = delete;
    FormWaitCursorScope& operator=(const FormWaitCursorScope&) = delete;

private:
    TMainWindowHost* host_;
    bool active_ = false;
};

}  // namespace

// False while nothing is shown (CurrentIndex is -1), even if the list has entries. With five
// entries, index 3 has a next one and index 4 has none.
bool TFImageViewer::HasNextImage() const
{
    return CurrentIndex >= 0 && CurrentIndex < FileList.count() - 1;
}

// The second test covers an index beyond the end of the list: with five entries, index 5 still has
// a predecessor at 4, index 6 has none.
bool TFImageViewer::HasPreviousImage() const
{
    return CurrentIndex > 0 && CurrentIndex - 1 < FileList.count();
}

// The result points into FileList, so it holds only until the list changes. Null stands for an
// index out of range.
const TMyFileInfo* TFImageViewer::GetEntry(int32_t index) const
{
    if (index < 0 || index > FileList.count() - 1)
        return nullptr;
    return &FileList.at(index);
}

// The neighbours wrap at the ends whatever the repeat setting says: they only feed the prefetch.
QString TFImageViewer::GetNextEntryName() const
{
    if (FileList.isEmpty())
        return {};
    // With nothing shown, CurrentIndex is -1 and the first entry comes out. A one-entry list
    // yields its own path, which QueuePrefetch drops when it is the current file.
    const TMyFileInfo* e = GetEntry(CurrentIndex + 1);
    return e ? e->Path : FileList.at(0).Path;
}

QString TFImageViewer::GetPreviousEntryName() const
{
    if (FileList.isEmpty())
        return {};
    // Index 0 and the -1 of an empty display both wrap to the last entry.
    const TMyFileInfo* e = CurrentIndex > 0 ? GetEntry(CurrentIndex - 1) : nullptr;
    return e ? e->Path : FileList.at(FileList.count() - 1).Path;
}

void TFImageViewer::ShowEntry(int32_t index, const QString& nextName)
{
    CurrentIndex = index;
    const TMyFileInfo* e = GetEntry(index);
    if (!e)
        return;
    // Copied: the entry may go with a rescan while the file is shown.
    const TMyFileInfo entry = *e;
    if (ArchiveMode()) {
        archive_->ShowArchiveEntry(entry.Path, entry.Index, entry.Size);
        return;
    }
    ShowImageFile(entry.Path, entry.Size, entry.FileTime, nextName);
}

// The list neighbour comes first, then the next archive folder if ZipAutoJump is on, then the wrap
// to the first entry. At the end of a folder without wrap the picture stays and just the toolbar
// is refreshed.
void TFImageViewer::GoNextImage(bool wrap)
{
    // Locked mode is tested first, so that nobody is asked about edits for a step that will not
    // happen.
    if (LockedMode() || !QuerySaveChanges())
        return;
    WentBackwards = 0;
    FormWaitCursorScope cursor(Host(), !SlideShowRunning() && !FileList.isEmpty());
    GuardHandler(lcViewer(), "GoNextImage", [&] {
        if (HasNextImage()) {
            // The index moves before the name is fetched, because GetNextEntryName counts from
            // CurrentIndex: from 2 the step shows 3 and offers 4 for the prefetch.
            CurrentIndex = CurrentIndex + 1;
            ShowEntry(CurrentIndex, GetNextEntryName());
        } else if (ArchiveMode() && Settings->ZipAutoJump && archive_->HasNextArchiveFolder(wrap)) {
            archive_->GoNextArchiveFolder(wrap);
        } else if (wrap) {
            ShowFirstOrLast(false);
        }
        UpdateToolbarState();
    });
    if (InFullScreen() && !SlideShowRunning())
        cursors_->AutoHideCursor();
}

void TFImageViewer::GoPreviousImage(bool wrap)
{
    if (LockedMode() || !QuerySaveChanges())
        return;
    WentBackwards = 1;
    FormWaitCursorScope cursor(Host(), !SlideShowRunning() && !FileList.isEmpty());
    GuardHandler(lcViewer(), "GoPreviousImage", [&] {
        if (HasPreviousImage()) {
            // Going back from 3 shows 2 and offers 1, so the prefetch follows the direction of
            // travel.
            CurrentIndex = CurrentIndex - 1;
            ShowEntry(CurrentIndex, GetPreviousEntryName());
        } else if (ArchiveMode() && Settings->ZipAutoJump && archive_->HasPreviousArchiveFolder(wrap)) {
            archive_->GoPreviousArchiveFolder(wrap);
        } else if (wrap) {
            ShowFirstOrLast(true);
        }
        UpdateToolbarState();
    });
    if (InFullScreen() && !SlideShowRunning())
        cursors_->AutoHideCursor();
}

void TFImageViewer::GoToImage(int32_t index)
{
    // The question about edits stands last: a jump to the current or a missing index returns
    // without asking.
    if (index < 0 || index == CurrentIndex || index > FileList.count() - 1 || LockedMode() || !QuerySaveChanges())
        return;
    FormWaitCursorScope cursor(Host(), !FileList.isEmpty());
    GuardHandler(lcViewer(), "GoToImage", [&] {
        CurrentIndex = index;
        ShowEntry(index, GetNextEntryName());
        UpdateToolbarState();
    });
    if (InFullScreen())
        cursors_->AutoHideCursor();
}

void TFImageViewer::GoFirstImage()
{
    if (QuerySaveChanges())
        ShowFirstOrLast(false);
}

void TFImageViewer::GoLastImage()
{
    if (QuerySaveChanges())
        ShowFirstOrLast(true);
}

// Does not ask about unsaved edits itself; the callers have done so before they get here.
void TFImageViewer::ShowFirstOrLast(bool last)
{
    WentBackwards = 0;
    GuardHandler(lcViewer(), "ShowFirstOrLast", [&] {
        if (FileList.isEmpty()) {
            ClearDisplay();
        } else if (last) {
            // No prefetch candidate: the step after the last wraps to the first by itself.
            ShowEntry(FileList.count() - 1, QString());
        } else {
            CurrentIndex = 0;
            ShowEntry(0, GetNextEntryName());
        }
        UpdateToolbarState();
    });
}

// GoToImage ignores the current index, so showing the same entry again needs this way in.
void TFImageViewer::ReloadCurrentImage()
{
    if (CurrentIndex < 0 || CurrentIndex >= FileList.count() || !QuerySaveChanges())
        return;
    ShowEntry(CurrentIndex, GetNextEntryName());
}

void TFImageViewer::ClearDisplay()
{
    // With -1 both HasNextImage and HasPreviousImage are false, and GetNextEntryName starts again
    // from the first entry.
    CurrentIndex = -1;
    VaruzIr->ClearImage();
    VaruzIr->SetZoom(100);
    ShowGifPicture(false);
    ShownFile.clear();
    CurrentFile.clear();
    FileDateText.clear();
    FileTypeText.clear();
    CurrentFileSize = 0;
    CurrentFileTime = 0;
    DiskFileTime = 0;
    InfoWidth = InfoHeight = 0;
    FileTypeCode = 0;
    ShowLoadFailure(false);
    // The zoom box belongs to the host, so a frame that is not the host's current viewer leaves it
    // alone.
    if (Host() && Host()->Viewer() == this && Host()->ZoomCombobox())
        Host()->ZoomCombobox()->setEditText(QStringLiteral("100%"));
    UpdateStatusLine();
    status_->UpdateWindowCaption();
}
