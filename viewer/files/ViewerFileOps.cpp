// Delete, rename, copy and move of the shown file.
#include "viewer/files/ViewerFileOps.h"
#include "viewer/archive/ArchiveBrowsing.h"
#include "viewer/files/FolderWatch.h"
#include "viewer/ShownEntry.h"
#include "viewer/display/StatusDisplay.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerQuestions.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/ZoomControl.h"

#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"
#include "platform/qt/TSafeSaveFile.h"

#include "viewer/loading/FullSizePause.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/files/RenameDialog.h"
#include "shell/MessageBoxes.h"
#include "shell/FileHelpers.h"
#include "shell/InputHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "viewer/archive/ArchiveBrowser.h"
#include "viewer/archive/ArchiveReader.h"
#include "viewer/files/CopyMoveDialog.h"
#include "viewer/files/FileOperations.h"
#include "viewer/ViewerFrameHelpers.h"
#include "viewer/ViewerLog.h"
#include "viewer/editing/ViewerEdits.h"
#include "views/ImageView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QThread>

#include <utility>

namespace {

using frameutil::WaitCursorScope;

}  // namespace

// ---- Delete ----

void TViewerFileOps::EnableMainPanels(bool enabled)
{
    TMainWindowHost* host = surface_.Host();
    if (host && host->ClientPanel())
        host->ClientPanel()->setEnabled(enabled);
    if (host && host->MenuPanel())
        host->MenuPanel()->setEnabled(enabled);
}

bool TViewerFileOps::DeleteFileWithWaitWindow(const QString& fileName)
{
    const int32_t mode = surface_.ProgramSettings()->SingleFileDeletion;
    std::unique_ptr<TWaitingMessageWindow> wait;
    QElapsedTimer shown;
    if (mode == 1 || mode == 3) {
        wait = std::make_unique<TWaitingMessageWindow>(questions_.DialogOwner());
        wait->MessageLabel->setText(QStringLiteral("Deleting the file ..."));
        wait->show();
        // Painted here and now: running the queue instead would run what waits in it (a switch,
        // a step, a timer) inside the delete.
        wait->repaint();
        shown.start();
    }
    const bool done = ShellDeleteFile(questions_.DialogOwner(), fileName, mode < 0 || mode > 3 ? 0 : mode);
    if (wait) {
        // Long enough to be read, also when the delete was instant.
        const qint64 rest = 200 - shown.elapsed();
        if (rest > 0)
            QThread::msleep(static_cast<unsigned long>(rest));
        wait->hide();
    }
    FlushKeyMessages();
    return done;
}

void TViewerFileOps::DeleteCurrentFile()
{
    WaitCursorScope cursor;
    try {
        if (shown_.Shown().CurrentFile.isEmpty() || modes_.ArchiveMode() || !WideFileExistsNoDir(shown_.Shown().CurrentFile))
            return;
        // The edits are asked about while their file is still there to be saved over; saved,
        // the delete comes after the write.
        if (!peers_.Edits().QuerySaveChanges([this] { DeleteCurrentFile(); }))
            return;
        EnableMainPanels(false);
        TFullSizePause pause(peers_.Prefetch(), true, 150);
        const bool done = DeleteFileWithWaitWindow(shown_.Shown().CurrentFile);
        EnableMainPanels(true);
        pause.Resume();
        if (done) {
            // Given up with their file: the picture that comes next asks nothing about them.
            peers_.Undo().ClearAllUndo();
            peers_.Undo().ClearAllRedo();
            peers_.FolderWatch()->RefreshFolder();
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "DeleteCurrentFile", e);
        EnableMainPanels(true);
    }
    peers_.ZoomControl().ResetZoomMouseMode();
    surface_.FocusView();
}

// ---- Rename ----

QString TViewerFileOps::AskRenameName(const QString& oldName)
{
    TFilesRename window(questions_.DialogOwner());
    window.ExtensionList = shown_.Extensions();
    window.OldName = oldName;
    window.NewName = oldName;
    window.exec();
    return window.NewName;
}

void TViewerFileOps::RenameCurrentFile()
{
    GuardHandler(lcViewer(), "RenameCurrentFile", [&] {
        if (!WideFileExistsNoDir(shown_.Shown().CurrentFile) || !WideDirExistsQuiet(shown_.CurrentFolder()))
            return;
        const QFileInfo old(AbsolutePathOf(shown_.Shown().CurrentFile));
        const QString newName = questions_.AskRenameName(old.fileName());
        if (newName == old.fileName())
            return;
        // A name is a name: a separator or ".." would move the file elsewhere.
        bool ok = IsPlainFileName(newName);
        const QString newPath = old.absolutePath() + QLatin1Char('/') + newName;
        if (ok) {
            TFullSizePause pause(peers_.Prefetch(), true, 150);
            // Never over another file, also one whose name differs only in letter case on a
            // file system that tells no case.
            const bool caseOnly = newName.compare(old.fileName(), Qt::CaseInsensitive) == 0;
            ok = (caseOnly || !LookAtPath(newPath).Exists) && RenamePath(shown_.Shown().CurrentFile, newPath);
            // The full size still to come is read under the new name.
            if (ok)
                shown_.NoteFileRenamed(newPath);
        }
        if (!ok) {
            questions_.AskUser(QStringLiteral("Failed to rename the file/folder.\n\nIt may be a read only object (Right click on "
                                   "it and select \"File Properties\" to see if it is read only) \nor use a "
                                   "duplicate name."),
                    mtError, mbOK);
            return;
        }
        peers_.StatusDisplay().UpdateStatusLine();
        peers_.StatusDisplay().UpdateWindowCaption();
        peers_.FolderWatch()->RefreshFolder();
    });
}

// ---- Copy and move ----

QString TViewerFileOps::RunCopyMoveDialog(int32_t mode, const QString& fileName)
{
    if (!copyMoveDialog_)
        copyMoveDialog_ = new TCopyMoveFolder(surface_.Host() ? surface_.Host()->Window() : questions_.DialogOwner(), surface_.ProgramSettings());
    copyMoveDialog_->FileName = fileName;
    copyMoveDialog_->MoveMode = mode;
    copyMoveDialog_->CallerForm = surface_.Host() ? surface_.Host()->Window() : nullptr;
    copyMoveDialog_->CurrentFolder = shown_.CurrentFolder();
    copyMoveDialog_->exec();
    return copyMoveDialog_->ChosenFolder;
}

bool TViewerFileOps::CopyArchiveMemberToFolder()
{
    const std::shared_ptr<TMemoryStream> stream = peers_.ArchiveBrowsing().MemberStream();
    if (shown_.Shown().CurrentFile.isEmpty() || !stream)
        return false;
    // Only the name's last part: a member called "../x.jpg" still lands in the chosen folder.
    const QString name = ArchiveMemberFileName(shown_.Shown().CurrentFile);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QString folder = questions_.RunCopyMoveDialog(0, name);
    if (folder.isEmpty() || !WideDirExistsQuiet(folder))
        return false;
    const QString target = QDir(folder).filePath(name);
    if (LookAtPath(target).Exists) {
        const QString text = QStringLiteral("This folder already contains a file named \"%1\".\n\nWould you like "
                                            "to overwrite the existing file?")
                                 .arg(name);
        // In the way of the Return that chose the folder: a Return typed after it is no answer.
        const TAskedInTheWay inTheWay;
        if (questions_.AskUser(text, mtConfirmation, mbYes | mbNo) != mrYes)
            return false;
    }
    WaitCursorScope cursor;
    TSafeSaveFile out(target);
    const bool done = out.open(QIODevice::WriteOnly) &&
                      out.write(static_cast<const char*>(stream->Memory()), stream->Size()) == stream->Size() &&
                      out.commit();
    if (!done)
        questions_.AskUser(QStringLiteral("Failed to copy the file \"%1\".").arg(name), mtError, mbOK);
    surface_.FocusView();
    return done;
}

bool TViewerFileOps::CopyOrMoveCurrentFile(bool move)
{
    // In an archive the shown picture is a member, not a file of that name on disk.
    if (modes_.ArchiveMode())
        return move ? false : CopyArchiveMemberToFolder();
    if (shown_.Shown().CurrentFile.isEmpty() || !WideFileExistsNoDir(shown_.Shown().CurrentFile))
        return false;
    const QString name = QFileInfo(shown_.Shown().CurrentFile).fileName();
    const QString folder = questions_.RunCopyMoveDialog(move ? 1 : 0, name);
    if (folder.isEmpty() || !WideDirExistsQuiet(folder))
        return false;
    WaitCursorScope cursor;
    EnableMainPanels(false);
    TFullSizePause pause(peers_.Prefetch(), move, 150);
    const TCopyMoveResult result = CopyMoveFileToFolder(shown_.Shown().CurrentFile, folder, move, [this](const QString& dest) {
        const QString text = QStringLiteral("This folder already contains a file named \"%1\".\n\nWould you like "
                                            "to overwrite the existing file?")
                                 .arg(ShownFileName(QFileInfo(dest).fileName()));
        // In the way of the Return that chose the folder: a Return typed after it is no answer.
        const TAskedInTheWay inTheWay;
        return questions_.AskUser(text, mtConfirmation, mbYes | mbNo) == mrYes;
    });
    EnableMainPanels(true);
    if (result == TCopyMoveResult::Failed)
        questions_.AskUser(QStringLiteral("Failed to %1 the file \"%2\".")
                    .arg(move ? QStringLiteral("move") : QStringLiteral("copy"), ShownFileName(name)),
                mtError, mbOK);
    pause.Resume();
    if (move && result == TCopyMoveResult::Done)
        peers_.FolderWatch()->RefreshFolder();
    surface_.FocusView();
    return result == TCopyMoveResult::Done;
}

void TViewerFileOps::CopyCurrentFileToFolder()
{
    if (!GuardHandler(lcViewer(), "CopyCurrentFileToFolder", [&] {
        CopyOrMoveCurrentFile(false);
    })) {
        EnableMainPanels(true);
    }
}

void TViewerFileOps::MoveCurrentFileToFolder()
{
    if (!GuardHandler(lcViewer(), "MoveCurrentFileToFolder", [&] {
        CopyOrMoveCurrentFile(true);
    })) {
        EnableMainPanels(true);
    }
}
