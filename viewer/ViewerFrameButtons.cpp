// The frame's side of the main window's toolbar: the button commands, the rules that enable
// Previous, Next and the buttons that need a picture, the open dialog, the folder window, the
// fit-width zoom and the ready-made best-fit picture the view may borrow while it renders.
#include "viewer/ViewerFrame.h"

#include "viewer/ViewerArchive.h"
#include "viewer/ViewerCursors.h"
#include "viewer/ViewerPrefetch.h"
#include "shell/FileHelpers.h"
#include "shell/InputHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "viewer/ArchivePanel.h"
#include "viewer/FullScreenEdgePanels.h"
#include "viewer/Magnifier.h"
#include "viewer/OpenPictureFilter.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QUrl>

#include <algorithm>

namespace {

// Takes widgets and actions alike, needing only isEnabled and setEnabled. A null control is
// skipped, and an unchanged state causes no call and so no needless repaint or signal.
template <class W>
void SetEnabledWhenChanged(W* control, bool enabled)
{
    if (control && control->isEnabled() != enabled)
        control->setEnabled(enabled);
}

}  // namespace

// The magnifier is hidden before the picture under it changes. RepeatMode is handed on, the same
// setting that NavigationAllowed uses to keep the button enabled.
void TFImageViewer::BntPreviousClick()
{
    GuardHandler(lcViewer(), "BntPreviousClick", [&] {
        if (Magnifier())
            Magnifier()->HideMagnifier();
        GoPreviousImage(Settings->RepeatMode);
    });
}

void TFImageViewer::BntNextClick()
{
    GuardHandler(lcViewer(), "BntNextClick", [&] {
        if (Magnifier())
            Magnifier()->HideMagnifier();
        GoNextImage(Settings->RepeatMode);
    });
}

void TFImageViewer::BntZoomInClick()
{
    ZoomIn(false);
}

void TFImageViewer::BntZoomOutClick()
{
    ZoomOut(false);
}

void TFImageViewer::BntOpenClick()
{
    OpenFileDialog();
}

void TFImageViewer::BntCloseClick()
{
    FlushKeyMessages();
    if (Host())
        Host()->RunExitCommand();
}

void TFImageViewer::FitWidth1Click()
{
    FitWidth();
}

void TFImageViewer::FitWidth()
{
    GuardHandler(lcViewer(), "FitWidth", [&] {
        TIEBitmap* b = VaruzIr->GetIEBitmap();
        // Besides leaving out pictures too narrow to fit, this keeps a zero width out of the
        // division below.
        if (!b || b->Width() < 2)
            return;
        // Room for a vertical scroll bar is set aside whether or not one shows, with the style's
        // value held to 0..50. A view 1004 wide with a bar of 20 leaves 980, so a picture 1960
        // wide gets a zoom of 50 percent; the zoom is capped at 5000.
        const int32_t bar = std::min(50, std::max(0, style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
        const int32_t w = std::max(5, VaruzIr->width() - bar - 4);
        VaruzIr->SetZoom(std::min(double(w) / b->Width() * 100.0, 5000.0));
    });
}

// The lock is tested first and overrides everything. In repeat mode two or more files allow both
// directions, even at the ends of the list; a single file falls through to the ordinary test,
// where a neighbouring archive folder also counts.
bool TFImageViewer::NavigationAllowed(bool next) const
{
    if (LockedMode())
        return false;
    if (Settings && Settings->RepeatMode && FileList.size() > 1)
        return true;
    return next ? HasNextImage() || archive_->HasNextArchiveFolder(false)
                : HasPreviousImage() || archive_->HasPreviousArchiveFolder(false);
}

void TFImageViewer::UpdateNavigationButtons()
{
    GuardHandler(lcViewer(), "UpdateNavigationButtons", [&] {
        if (Host()) {
            const TViewerToolbarButtons t = Host()->ToolbarButtons();
            SetEnabledWhenChanged(t.Previous, NavigationAllowed(false));
            SetEnabledWhenChanged(t.Next, NavigationAllowed(true));
        }
        // Runs without a host too, so the navigation cursor is refreshed even when there are no
        // toolbar buttons to set.
        cursors_->RefreshNavigationCursor();
    });
}

void TFImageViewer::EnableImageButtons(bool enabled)
{
    GuardHandler(lcViewer(), "EnableImageButtons", [&] {
        if (!Host())
            return;
        const TViewerToolbarButtons t = Host()->ToolbarButtons();
        // Save also depends on the lock, which can change while the zoom buttons stay as they are,
        // so it is set before the early return.
        SetEnabledWhenChanged(t.Save, enabled && !LockedMode());
        // ZoomIn stands for the whole group below: if it already has the wanted state, the others
        // are taken to have it too. Code that switches one of them alone would break this.
        if (!t.ZoomIn || t.ZoomIn->isEnabled() == enabled)
            return;
        t.ZoomIn->setEnabled(enabled);
        SetEnabledWhenChanged(t.ZoomOut, enabled);
        SetEnabledWhenChanged(t.ActualSize, enabled);
        SetEnabledWhenChanged(Host()->ZoomCombobox(), enabled);
        SetEnabledWhenChanged(Host()->FileIDLabel(), enabled);
    });
}

QWidget* TFImageViewer::DialogOwnerHandle()
{
    if (Host()) {
        // A full-screen window that is not visible is passed over, since a dialog owned by a
        // hidden window could end up behind the one the user sees.
        if (Host()->InFullScreen() && Host()->FullScreenWindow() && Host()->FullScreenWindow()->isVisible())
            return Host()->FullScreenWindow();
        return Host()->Window();
    }
    return window();
}

// The earlier flag value is put back rather than cleared, so a caller that raised it beforehand
// still finds it raised. This happens after the guard and therefore also when the dialog fails,
// which counts as not chosen.
bool TFImageViewer::ExecuteOwnedDialog(QFileDialog& dialog)
{
    const bool was = Host() && Host()->ModalDialogShown();
    if (Host())
        Host()->ModalDialogShown() = true;
    bool result = false;
    if (!GuardHandler(lcViewer(), "ExecuteOwnedDialog", [&] {
        if (QWidget* owner = DialogOwnerHandle()) {
            // QWidget::setParent without flags would reset the window flags and embed the dialog
            // in its owner, so they are passed again with Qt::Dialog.
            dialog.setParent(owner, dialog.windowFlags() | Qt::Dialog);
            dialog.setWindowModality(Qt::WindowModal);
        }
        result = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    })) {
        result = false;
    }
    if (Host())
        Host()->ModalDialogShown() = was;
    return result;
}

// Unsaved changes are settled first, and refusing there ends the command before a dialog appears.
// The chosen file then goes to OpenImageFile or OpenArchive.
void TFImageViewer::OpenFileDialog()
{
    GuardHandler(lcViewer(), "OpenFileDialog", [&] {
        if (!QuerySaveChanges())
            return;
        QFileDialog dialog;
        dialog.setObjectName(QStringLiteral("OpenVaruzIrDialog1"));
        dialog.setWindowTitle(QStringLiteral("Open"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setNameFilters(OpenPictureNameFilters());
        QString folder;
        // The first folder that exists wins: the current one, then the start-up folder, then the
        // desktop. If none does, the dialog keeps its own default.
        if (!CurrentFolder().isEmpty() && WideDirExistsQuiet(CurrentFolder()))
            folder = CurrentFolder();
        else if (!Settings->StartUpFolderW.isEmpty() && WideDirExistsQuiet(Settings->StartUpFolderW))
            folder = Settings->StartUpFolderW;
        else if (const QString desktop = GetDesktopPathA(window()); WideDirExistsQuiet(desktop))
            folder = desktop;
        if (!folder.isEmpty())
            dialog.setDirectory(folder);
        // The dialog never changes the process's working folder (the option is Windows-only
        // there); nothing to switch off here.
        if (Host())
            Host()->ModalDialogShown() = true;
        bool chosen = false;
        // This inner guard lets the steps after it, clearing the flag and closing the edge panels,
        // run even if the dialog fails; chosen then stays false.
        GuardHandler(lcViewer(), "OpenFileDialog", [&] {
            chosen = ExecuteOwnedDialog(dialog);
        });
        if (Host())
            Host()->ModalDialogShown() = false;

        if (EdgePanels())
            EdgePanels()->CloseAwayFromPointer(ImagePanel->mapFromGlobal(QCursor::pos()));
        if (!chosen)
            return;
        const QString file = dialog.selectedFiles().value(0);
        if (Host())
            Host()->Window()->update();
        const QFileInfo fi(file);
        if (!fi.isFile() || !WideDirExistsQuiet(fi.absolutePath()))
            return;
        const QString ext = QLatin1Char('.') + fi.suffix().toUpper();
        // The filter offers kinds that the browsing list leaves out (".pgm", ".emf", ".fax"):
        // a picture is told by its content, so such a file opens as the picture it is.
        if (ExtensionList.contains(ext) || IEFindFileFormat(file.toStdString(), false) > 0)
            OpenImageFile(file);
        else
            OpenArchive(file);
    });
}

void TFImageViewer::OpenInExplorer()
{
    GuardHandler(lcViewer(), "OpenInExplorer", [&] {
        // A member inside an archive has no path of its own to select, so the archive file is
        // selected instead. If that file is gone, the current folder is opened without a
        // selection.
        const QString path = ArchiveMode() ? archive_->ArchivePath() : CurrentFile;
        if (!path.isEmpty() && WideFileExistsNoDir(path))
            OpenFolderAndSelect(path);
        else if (!CurrentFolder().isEmpty() && WideDirExistsQuiet(CurrentFolder()))
            QDesktopServices::openUrl(QUrl::fromLocalFile(CurrentFolder()));
    });
}

void TFImageViewer::Menu_OpenWinExplorerClick()
{
    OpenInExplorer();
}

// The caller's pointer is left as it was unless every condition holds. A bitmap handed out still
// belongs to the prefetch ring: the caller must not delete it or keep it beyond the cache entry's
// life.
void TFImageViewer::VaruzIrGetBestFitBmp(TIEBitmap*& bitmap)
{
    try {
        // Once there are undo steps, the copy cached for the file may no longer match the edited
        // picture.
        if (FileTypeCode != 3 || Undo().UndoCount() > 0 || CurrentFile.trimmed().isEmpty())
            return;
        if ((Settings->BestFitWhenOpen != 1 && Settings->BestFitWhenOpen != 2) || !Settings->SmoothView2)
            return;
        // A zoom above best fit needs more detail than the cached copy has. The small margin
        // absorbs rounding: with a fit of 40, a zoom of 40.000005 passes and 41 does not.
        if (ComputeFitZoomAlways(VaruzIr) + 0.00001 < VaruzIr->ZoomPercent())
            return;
        if (const ResampledCacheEntry* e = prefetch_->Ring().Find(CurrentFile))
            if (e->ViewWidth >= ViewAreaWidth() && e->ViewHeight >= ViewAreaHeight() && e->Bitmap)
                bitmap = e->Bitmap.get();
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "VaruzIrGetBestFitBmp", e);
    }
}
