// The frame's side of the main window's toolbar: the button commands, the rules that enable
// Previous, Next and the buttons that need a picture, the open dialog, the folder window, the
// fit-width zoom and the ready-made best-fit picture the view may borrow while it renders.
#include "viewer/ViewerButtons.h"

#include "viewer/ViewerFrame.h"
#include "viewer/ViewerEdits.h"
#include "viewer/ViewerFolderWalk.h"

#include "dialogs/PictureOpenDialog.h"
#include "viewer/ViewerArchive.h"
#include "viewer/ViewerCursors.h"
#include "viewer/ViewerPrefetch.h"
#include "viewer/ViewerZoom.h"
#include "shell/FileHelpers.h"
#include "shell/InputHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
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
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QUrl>

#include <algorithm>

namespace {

// Carries out the toolbar's commands for the frame and keeps its buttons in step with the picture
// and the folder. Clicks are forwarded to the frame's zoom, navigation and archive parts, while
// the enabling rules ask those same parts what is possible. Opening a file first settles unsaved
// edits, then runs the dialog through the frame with the main window's modal flag raised, and
// finally sends the choice to the picture or the archive path. The view can also be lent a cached
// resampled bitmap. Most toolbar access goes through Host(), which may be null.
template <class W>
void SetEnabledWhenChanged(W* control, bool enabled)
{
    if (control && control->isEnabled() != enabled)
        control->setEnabled(enabled);
}

}  // namespace

TMainWindowHost* TViewerButtons::Host() const
{
    return frame_.Host();
}

void TViewerButtons::BntPreviousClick()
{
    GuardHandler(lcViewer(), "BntPreviousClick", [&] {
        // The magnifier is hidden before the step, so it does not stay up over the next picture.
        if (frame_.Magnifier())
            frame_.Magnifier()->HideMagnifier();
        frame_.GoPreviousImage(frame_.Settings->RepeatMode);
    });
}

void TViewerButtons::BntNextClick()
{
    GuardHandler(lcViewer(), "BntNextClick", [&] {
        if (frame_.Magnifier())
            frame_.Magnifier()->HideMagnifier();
        frame_.GoNextImage(frame_.Settings->RepeatMode);
    });
}

void TViewerButtons::BntZoomInClick()
{
    frame_.Zoom().ZoomIn(false);
}

void TViewerButtons::BntZoomOutClick()
{
    frame_.Zoom().ZoomOut(false);
}

void TViewerButtons::BntOpenClick()
{
    OpenFileDialog();
}

void TViewerButtons::BntCloseClick()
{
    FlushKeyMessages();
    if (Host())
        Host()->RunExitCommand();
}

void TViewerButtons::FitWidth1Click()
{
    FitWidth();
}

void TViewerButtons::FitWidth()
{
    TIEBitmap* b = frame_.VaruzIr->GetIEBitmap();
    if (!b || b->Width() < 2)
        return;
    // The scroll bar's extent is held between 0 and 50, and a further 4 pixels are kept free. A
    // view 1024 wide with a bar of 17 leaves 1003, so a picture 2006 wide gets a zoom of 50.
    const int32_t bar = std::min(50, std::max(0, frame_.style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
    const int32_t w = std::max(5, frame_.VaruzIr->width() - bar - 4);
    // The cap of 5000 percent matters for very narrow pictures: 1003 pixels over a width of 2
    // would ask for 50150.
    frame_.VaruzIr->SetZoom(std::min(double(w) / b->Width() * 100.0, 5000.0));
}

bool TViewerButtons::NavigationAllowed(bool next) const
{
    if (frame_.LockedMode())
        return false;
    // With repeat on, two files are enough for both directions, even at the first or last one. A
    // single file falls through to the checks for neighbours.
    if (frame_.Settings && frame_.Settings->RepeatMode && frame_.Files().size() > 1)
        return true;
    // At the end of the file list a neighbouring archive folder still keeps the button enabled.
    return next ? frame_.Walk().HasNextImage() || frame_.Archives().HasNextArchiveFolder(false)
                : frame_.Walk().HasPreviousImage() || frame_.Archives().HasPreviousArchiveFolder(false);
}

void TViewerButtons::UpdateNavigationButtons()
{
    if (Host()) {
        const TViewerToolbarButtons t = Host()->ToolbarButtons();
        SetEnabledWhenChanged(t.Previous, NavigationAllowed(false));
        SetEnabledWhenChanged(t.Next, NavigationAllowed(true));
    }
    // Refreshed without a host too, because the cursor belongs to the frame and not to the
    // toolbar.
    frame_.Cursors().RefreshNavigationCursor();
}

void TViewerButtons::EnableImageButtons(bool enabled)
{
    if (!Host())
        return;
    const TViewerToolbarButtons t = Host()->ToolbarButtons();
    // Save is handled before the early return because it also depends on locked mode, which can
    // change while the zoom buttons stay as they are.
    SetEnabledWhenChanged(t.Save, enabled && !frame_.LockedMode());
    // ZoomIn stands for the whole group: if it already has the wanted state, the rest are taken to
    // have it too. Code that enables one of the others separately would break this shortcut.
    if (!t.ZoomIn || t.ZoomIn->isEnabled() == enabled)
        return;
    t.ZoomIn->setEnabled(enabled);
    SetEnabledWhenChanged(t.ZoomOut, enabled);
    SetEnabledWhenChanged(t.ActualSize, enabled);
    SetEnabledWhenChanged(Host()->ZoomCombobox(), enabled);
    SetEnabledWhenChanged(Host()->FileIDLabel(), enabled);
}

QWidget* TViewerButtons::DialogOwnerHandle()
{
    if (Host()) {
        // A visible full-screen window must own the dialog, otherwise the dialog could open behind
        // it.
        if (Host()->InFullScreen() && Host()->FullScreenWindow() && Host()->FullScreenWindow()->isVisible())
            return Host()->FullScreenWindow();
        return Host()->Window();
    }
    return frame_.window();
}

void TViewerButtons::OpenFileDialog()
{
    GuardHandler(lcViewer(), "OpenFileDialog", [&] {
        // Asked before the dialog opens; a refusal leaves the current picture and its edits in
        // place.
        if (!frame_.Edits().QuerySaveChanges())
            return;
        TOpenVaruzIrDialog dialog;
        dialog.setObjectName(QStringLiteral("OpenVaruzIrDialog1"));
        dialog.Title = QStringLiteral("Open");
        dialog.AutoSetFilter = false;
        dialog.Filter = OpenPictureFilterText();
        dialog.Options = ofHideReadOnly | ofFileMustExist;
        QString folder;
        // The first folder that exists wins: the current one, the start-up folder, then the
        // desktop. If none does, the dialog's own default stands.
        if (!frame_.CurrentFolder().isEmpty() && WideDirExistsQuiet(frame_.CurrentFolder()))
            folder = frame_.CurrentFolder();
        else if (!frame_.Settings->StartUpFolderW.isEmpty() && WideDirExistsQuiet(frame_.Settings->StartUpFolderW))
            folder = frame_.Settings->StartUpFolderW;
        else if (const QString desktop = GetDesktopPathA(frame_.window()); WideDirExistsQuiet(desktop))
            folder = desktop;
        if (!folder.isEmpty())
            dialog.SetInitialDir(folder);
        const bool chosen = frame_.ExecuteOwnedDialog(dialog);
        // Done after a cancel as well, since the pointer may have left the edge panels while the
        // dialog was up.
        if (frame_.EdgePanels())
            frame_.EdgePanels()->CloseAwayFromPointer(frame_.ImagePanel->mapFromGlobal(QCursor::pos()));
        if (!chosen)
            return;
        const QString file = dialog.FileName();
        if (Host())
            Host()->Window()->update();
        const QFileInfo fi(file);
        // A non-empty sentence says why the path cannot be read as a file, and is shown in the
        // error message.
        if (const QString why = NotAFileSentence(file); !why.isEmpty()) {
            frame_.AskUser(QStringLiteral("Failed to read the file.\n\n") + why + QStringLiteral("\n\n") + file, mtError,
                           mbOK);
            return;
        }
        if (!WideFileExistsNoDir(file) || !WideDirExistsQuiet(fi.absolutePath()))
            return;
        // Only the part after the last dot counts: "scan.tar.gz" gives ".GZ".
        const QString ext = QLatin1Char('.') + fi.suffix().toUpper();
        // The filter offers kinds that the browsing list leaves out (".pgm", ".emf", ".fax"):
        // a picture is told by its content, so such a file opens as the picture it is.
        if (frame_.Extensions().contains(ext) || IEFindFileFormat(file.toStdString(), false) > 0)
            frame_.OpenImageFile(file);
        else
            frame_.Archives().OpenArchive(file);
    });
}

void TViewerButtons::OpenInExplorer()
{
    // In archive mode the archive itself is selected, as its members have no path of their own in
    // the folder.
    const QString path = frame_.ArchiveMode() ? frame_.Archives().ArchivePath() : frame_.Shown().CurrentFile;
    if (!path.isEmpty() && WideFileExistsNoDir(path))
        OpenFolderAndSelect(path);
    else if (!frame_.CurrentFolder().isEmpty() && WideDirExistsQuiet(frame_.CurrentFolder()))
        QDesktopServices::openUrl(QUrl::fromLocalFile(frame_.CurrentFolder()));
}

void TViewerButtons::Menu_OpenWinExplorerClick()
{
    OpenInExplorer();
}

void TViewerButtons::VaruzIrGetBestFitBmp(TIEBitmap*& bitmap)
{
    // Each early return leaves the caller's bitmap pointer untouched, which means nothing is lent.
    // Pending undo entries rule out the cached copy, because it would not show the edits.
    if (frame_.Shown().FileTypeCode != 3 || frame_.Undo().UndoCount() > 0 || frame_.Shown().CurrentFile.trimmed().isEmpty())
        return;
    if ((frame_.Settings->BestFitWhenOpen != 1 && frame_.Settings->BestFitWhenOpen != 2) || !frame_.Settings->SmoothView2)
        return;
    // The small constant absorbs rounding in the comparison. A fit zoom of 40 with the view at 100
    // returns here; with the view at 40 it goes on.
    if (frame_.Zoom().ComputeFitZoomAlways(frame_.VaruzIr) + 0.00001 < frame_.VaruzIr->ZoomPercent())
        return;
    // The entry must have been made for a view area at least as large as the present one in both
    // directions.
    if (const ResampledCacheEntry* e = frame_.Prefetch().Ring().Find(frame_.Shown().CurrentFile))
        if (e->ViewWidth >= frame_.Zoom().ViewAreaWidth() && e->ViewHeight >= frame_.Zoom().ViewAreaHeight())
            if (TIEBitmap* fit = frame_.Prefetch().ResampledBitmapOf(frame_.Shown().CurrentFile))
                bitmap = fit;
}

// The frame runs the open dialog itself, so that a test can answer it.
bool TFImageViewer::ExecuteOwnedDialog(TOpenVaruzIrDialog& dialog)
{
    // The main window's modal flag is given back on every way out, to the main window the frame
    // has then (it may have gone meanwhile).
    struct TModalScope {
        TFImageViewer& frame;
        // Keeps the earlier value rather than assuming false, so a dialog opened inside another
        // does not clear the outer one's flag.
        bool was;
        explicit TModalScope(TFImageViewer& f) : frame(f), was(f.Host() && f.Host()->ModalDialogShown())
        {
            if (frame.Host())
                frame.Host()->ModalDialogShown() = true;
        }
        ~TModalScope()
        {
            if (frame.Host())
                frame.Host()->ModalDialogShown() = was;
        }
    } modal(*this);
    dialog.OwnerHandle = Buttons().DialogOwnerHandle();
    return dialog.Execute() && !dialog.FileName().isEmpty();
}
