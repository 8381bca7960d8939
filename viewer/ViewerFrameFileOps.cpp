// Delete, rename, copy and move of the shown file, and the folder refresh that makes the list
// and the shown picture follow.
#include "viewer/ViewerFrame.h"

#include "viewer/ViewerArchive.h"
#include "viewer/ViewerPrefetch.h"
#include "viewer/RenameDialog.h"
#include "shell/MessageBoxes.h"
#include "shell/FileHelpers.h"
#include "shell/InputHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/StartPictureDecode.h"
#include "viewer/TCacheResampleThread.h"
#include "processing/ImageProcessor.h"
#include "viewer/ArchiveBrowser.h"
#include "viewer/ArchiveReader.h"
#include "viewer/CopyMoveDialog.h"
#include "viewer/FileOperations.h"
#include "viewer/FolderRefresh.h"
#include "viewer/StartPictureDecode.h"
#include "viewer/TCacheResampleThread.h"
#include "viewer/ViewerFrameHelpers.h"
#include "viewer/ViewerLog.h"
#include "viewer/ViewerStatus.h"
#include "views/ImageView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QSaveFile>
#include <QThread>

namespace {

using frameutil::WaitCursorScope;

}  // namespace

// ---- Folder refresh (forwarded to the refresh object) ----

void TFImageViewer::RefreshFolder()
{
    folderRefresh_->RefreshFolder();
}

bool TFImageViewer::CheckCurrentFileChanged()
{
    return folderRefresh_->CheckCurrentFileChanged();
}

void TFImageViewer::SmartRefreshTimerTimer()
{
    folderRefresh_->SmartRefreshTimerTimer();
}

void TFImageViewer::FolderChangeNotified()
{
    folderRefresh_->FolderChangeNotified();
}

// Puts the frame into its state without a picture. The index goes to -1 before the menus and the
// toolbar are updated, so that whatever they read already describes the empty state.
void TFImageViewer::ClearCurrentImage()
{
    GuardHandler(lcViewer(), "ClearCurrentImage", [&] {
        ClearGif();
        ShowEmptyState();
        CurrentIndex = -1;
        prefetch_->SetSkipSmoothCache(false);
        // The parameters still describe the picture that went. The index is set after the
        // defaults, so it ends at 0 whatever the defaults hold.
        VaruzIr->GetIO()->Params().SetDefaultParams();
        VaruzIr->GetIO()->Params().SetImageIndex(0);
        UpdateUndoRedoMenus();
        UpdateToolbarState();
        VaruzIr->show();
    });
}

// ---- Delete ----

void TFImageViewer::EnableMainPanels(bool enabled)
{
    // The main window and its panels are looked up at each call and passed over when missing, so
    // the file commands also work in a frame without a main window.
    if (Host() && Host()->ClientPanel())
        Host()->ClientPanel()->setEnabled(enabled);
    if (Host() && Host()->MenuPanel())
        Host()->MenuPanel()->setEnabled(enabled);
}

// Deletes on the calling thread and returns the outcome of ShellDeleteFile. It does not touch the
// list or the shown picture; the caller refreshes the folder when the result is true.
bool TFImageViewer::DeleteFileWithWaitWindow(const QString& fileName)
{
    const int32_t mode = Settings->SingleFileDeletion;
    std::unique_ptr<TWaitingMessageWindow> wait;
    QElapsedTimer shown;
    // Modes 1 and 3 show the waiting window. In the other modes the pointer stays null, and the
    // closing steps below are skipped.
    if (mode == 1 || mode == 3) {
        wait = std::make_unique<TWaitingMessageWindow>(DialogOwner());
        wait->MessageLabel->setText(QStringLiteral("Deleting the file ..."));
        wait->show();
        // The delete blocks this thread, so the window gets its paint events now. User input is
        // left out so that no second command starts from inside this one.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        shown.start();
    }
    // A setting outside 0 to 3 is passed on as 0: both 7 and -1 become 0, while 2 stays 2.
    const bool done = ShellDeleteFile(DialogOwner(), fileName, mode < 0 || mode > 3 ? 0 : mode);
    if (wait) {
        // Long enough to be read, also when the delete was instant.
        const qint64 rest = 200 - shown.elapsed();
        // A delete that took 50 ms waits another 150 ms; one that took 350 ms gives -150 and does
        // not wait.
        if (rest > 0)
            QThread::msleep(static_cast<unsigned long>(rest));
        wait->hide();
    }
    FlushKeyMessages();
    return done;
}

// Deletes the shown file and refreshes the folder only when the file is really gone. The early
// return leaves the whole method, so the mouse mode and the focus stay as they were when there is
// nothing to delete.
void TFImageViewer::DeleteCurrentFile()
{
    WaitCursorScope cursor;
    try {
        if (CurrentFile.isEmpty() || ArchiveMode() || !WideFileExistsNoDir(CurrentFile))
            return;
        // The main window is disabled and the deferred load suspended before the file is touched,
        // because the waiting window lets events run while the command is under way.
        EnableMainPanels(false);
        prefetch_->SuspendDeferredLoad(true, 0);
        const bool done = DeleteFileWithWaitWindow(CurrentFile);
        EnableMainPanels(true);
        prefetch_->SuspendDeferredLoad(false, 150);
        if (done)
            RefreshFolder();
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "DeleteCurrentFile", e);
        // The failure may have come between the two panel calls; without this the main window
        // would stay disabled.
        EnableMainPanels(true);
    }
    ResetZoomMouseMode();
    FocusView();
}

// ---- Rename ----

QString TFImageViewer::AskRenameName(const QString& oldName)
{
    TFilesRename window(DialogOwner());
    window.ExtensionList = ExtensionList;
    window.OldName = oldName;
    // The new name starts as the old one, so a dialog left without a change returns the old name.
    // The result of exec is not looked at; the caller compares the names instead.
    window.NewName = oldName;
    window.exec();
    return window.NewName;
}

// Renames the shown file within its own folder. The frame's paths change only after the rename on
// disk succeeded, so after a failure they still name the existing file.
void TFImageViewer::RenameCurrentFile()
{
    GuardHandler(lcViewer(), "RenameCurrentFile", [&] {
        if (!WideFileExistsNoDir(CurrentFile) || !WideDirExistsQuiet(CurrentFolder()))
            return;
        const QFileInfo old(CurrentFile);
        const QString newName = AskRenameName(old.fileName());
        // The comparison respects letter case, so "a.jpg" to "A.jpg" counts as a change and goes
        // on.
        if (newName == old.fileName())
            return;
        // A name is a name: a separator or ".." would move the file elsewhere.
        bool ok = IsPlainFileName(newName);
        const QString newPath = old.absolutePath() + QLatin1Char('/') + newName;
        if (ok) {
            prefetch_->SuspendDeferredLoad(true, 0);
            // Never over another file: QFile refuses an existing name, letter case included.
            const bool caseOnly = newName.compare(old.fileName(), Qt::CaseInsensitive) == 0;
            // A change of case skips the exists check, because on a file system that ignores case
            // the new name already "exists" as the file itself.
            ok = (caseOnly || !QFileInfo::exists(newPath)) && QFile::rename(CurrentFile, newPath);
            prefetch_->SuspendDeferredLoad(false, 150);
        }
        if (!ok) {
            AskUser(QStringLiteral("Failed to rename the file/folder.\r\rIt may be a read only object (Right click on "
                                   "it and select \"File Properties\" to see if it is read only) \ror use a "
                                   "duplicate name."),
                    mtError, mbOK);
            return;
        }
        // Both paths take the new name before the status line, the caption and the refresh run, so
        // that none of them works with a name that is no longer on disk.
        CurrentFile = newPath;
        ShownFile = newPath;
        UpdateStatusLine();
        status_->UpdateWindowCaption();
        RefreshFolder();
    });
}

// ---- Copy and move ----

QString TFImageViewer::RunCopyMoveDialog(int32_t mode, const QString& fileName)
{
    // The dialog is made at the first use and kept, so its parent is the window of that moment.
    // Everything that depends on the single call is set again below.
    if (!copyMoveDialog_)
        copyMoveDialog_ = new TCopyMoveFolder(Host() ? Host()->Window() : DialogOwner(), Settings);
    copyMoveDialog_->FileName = fileName;
    copyMoveDialog_->MoveMode = mode;
    copyMoveDialog_->CallerForm = Host() ? Host()->Window() : nullptr;
    copyMoveDialog_->CurrentFolder = CurrentFolder();
    copyMoveDialog_->exec();
    return copyMoveDialog_->ChosenFolder;
}

// Writes the member's bytes from memory to the chosen folder. It returns false without a message
// when there is no member, no usable name, no folder, or when the user declines to overwrite.
bool TFImageViewer::CopyArchiveMemberToFolder()
{
    // Holding the shared pointer keeps the bytes alive while the dialogs run their own event
    // loops.
    const std::shared_ptr<TMemoryStream> stream = archive_->MemberStream();
    if (CurrentFile.isEmpty() || !stream)
        return false;
    // Only the name's last part: a member called "../x.jpg" still lands in the chosen folder.
    const QString name = ArchiveMemberFileName(CurrentFile);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QString folder = RunCopyMoveDialog(0, name);
    if (folder.isEmpty() || !WideDirExistsQuiet(folder))
        return false;
    const QString target = QDir(folder).filePath(name);
    if (QFileInfo::exists(target)) {
        const QString text = QStringLiteral("This folder already contains a file named \"%1\".\r\rWould you like "
                                            "to overwrite the existing file?")
                                 .arg(name);
        if (AskUser(text, mtConfirmation, mbYes | mbNo) != mrYes)
            return false;
    }
    WaitCursorScope cursor;
    // The deferred full-size load reads the same stream.
    FinishDeferredLoad(false, false, true);
    // QSaveFile writes to a temporary file and replaces the target only in commit. A short write
    // stops the chain before commit, so an existing file of that name keeps its old content.
    QSaveFile out(target);
    const bool done = out.open(QIODevice::WriteOnly) &&
                      out.write(static_cast<const char*>(stream->Memory()), stream->Size()) == stream->Size() &&
                      out.commit();
    if (!done)
        AskUser(QStringLiteral("Failed to copy the file \"%1\".").arg(name), mtError, mbOK);
    FocusView();
    return done;
}

bool TFImageViewer::CopyOrMoveCurrentFile(bool move)
{
    // In an archive the shown picture is a member, not a file of that name on disk.
    if (ArchiveMode())
        return move ? false : CopyArchiveMemberToFolder();
    if (CurrentFile.isEmpty() || !WideFileExistsNoDir(CurrentFile))
        return false;
    // Mode 1 is a move and 0 a copy. An empty folder in return ends the command before anything is
    // disabled or suspended.
    const QString folder = RunCopyMoveDialog(move ? 1 : 0, QFileInfo(CurrentFile).fileName());
    if (folder.isEmpty() || !WideDirExistsQuiet(folder))
        return false;
    WaitCursorScope cursor;
    EnableMainPanels(false);
    // Only a move takes the file away from its path, so a copy leaves the deferred load running.
    if (move)
        prefetch_->SuspendDeferredLoad(true, 0);
    // The overwrite question is a callback, so it is asked only if the copy or move calls for it.
    const TCopyMoveResult result = CopyMoveFileToFolder(CurrentFile, folder, move, [this](const QString& dest) {
        const QString text = QStringLiteral("This folder already contains a file named \"%1\".\r\rWould you like "
                                            "to overwrite the existing file?")
                                 .arg(QFileInfo(dest).fileName());
        return AskUser(text, mtConfirmation, mbYes | mbNo) == mrYes;
    });
    EnableMainPanels(true);
    // The panels are enabled again before this message. A result that is neither Done nor Failed
    // gets no message and makes the method return false.
    if (result == TCopyMoveResult::Failed)
        AskUser(QStringLiteral("Failed to %1 the file \"%2\".")
                    .arg(move ? QStringLiteral("move") : QStringLiteral("copy"), QFileInfo(CurrentFile).fileName()),
                mtError, mbOK);
    if (move) {
        prefetch_->SuspendDeferredLoad(false, 150);
        if (result == TCopyMoveResult::Done)
            RefreshFolder();
    }
    FocusView();
    return result == TCopyMoveResult::Done;
}

void TFImageViewer::CopyCurrentFileToFolder()
{
    // GuardHandler returns false when the body threw. The enabling call inside the body was then
    // possibly skipped, so it is repeated here.
    if (!GuardHandler(lcViewer(), "CopyCurrentFileToFolder", [&] {
        CopyOrMoveCurrentFile(false);
    })) {
        EnableMainPanels(true);
    }
}

void TFImageViewer::MoveCurrentFileToFolder()
{
    // As with the copy, a failure part of the way through must not leave the main window disabled.
    if (!GuardHandler(lcViewer(), "MoveCurrentFileToFolder", [&] {
        CopyOrMoveCurrentFile(true);
    })) {
        EnableMainPanels(true);
    }
}
