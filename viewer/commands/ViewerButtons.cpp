// The frame's side of the main window's toolbar: the button commands, the rules that enable
// Previous, Next and the buttons that need a picture, the open dialog, the folder window, the
// fit-width zoom and the ready-made best-fit picture the view may borrow while it renders.
#include "viewer/commands/ViewerButtons.h"
#include "viewer/archive/ArchiveBrowsing.h"
#include "viewer/PictureCommands.h"
#include "viewer/PictureDocument.h"
#include "viewer/input/CursorControl.h"
#include "viewer/display/EdgePanelControl.h"
#include "viewer/files/FolderMoves.h"
#include "viewer/PictureShowing.h"
#include "viewer/ShownEntry.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerQuestions.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/ZoomControl.h"

#include "viewer/editing/ViewerEdits.h"

#include "dialogs/PictureOpenDialog.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "shell/FileHelpers.h"
#include "shell/InputHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/MessageBoxes.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "viewer/display/Magnifier.h"
#include "viewer/files/OpenPictureFilter.h"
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

// Null is accepted, so callers can pass toolbar parts straight from the host without checking that
// each exists. A control already in the wanted state is left alone.
template <class W>
void SetEnabledWhenChanged(W* control, bool enabled)
{
    if (control && control->isEnabled() != enabled)
        control->setEnabled(enabled);
}

}  // namespace

TMainWindowHost* TViewerButtons::Host() const
{
    return surface_.Host();
}

void TViewerButtons::BntPreviousClick()
{
    GuardHandler(lcViewer(), "BntPreviousClick", [&] {
        // The magnifier can be missing, and it is put away before the step so that it does not
        // stay up over the next picture.
        if (peers_.Magnifier())
            peers_.Magnifier()->HideMagnifier();
        showing_.GoPreviousImage(surface_.ProgramSettings()->RepeatMode);
    });
}

void TViewerButtons::BntNextClick()
{
    GuardHandler(lcViewer(), "BntNextClick", [&] {
        if (peers_.Magnifier())
            peers_.Magnifier()->HideMagnifier();
        showing_.GoNextImage(surface_.ProgramSettings()->RepeatMode);
    });
}

void TViewerButtons::BntZoomInClick()
{
    peers_.ZoomControl().ZoomIn(false);
}

void TViewerButtons::BntZoomOutClick()
{
    peers_.ZoomControl().ZoomOut(false);
}

void TViewerButtons::BntOpenClick()
{
    OpenFileDialog();
}

void TViewerButtons::BntCloseClick()
{
    FlushKeyMessages();
    // With no host window there is nothing to leave, so the click ends after the flush.
    if (Host())
        Host()->RunExitCommand();
}

void TViewerButtons::FitWidth1Click()
{
    FitWidth();
}

// The zoom is the usable view width over the picture width, in percent. A view 1024 wide with a 17
// pixel scroll bar leaves 1024 - 17 - 4 = 1003, so a picture 2006 wide is shown at 50 percent.
void TViewerButtons::FitWidth()
{
    TIEBitmap* b = surface_.View()->GetIEBitmap();
    // A width below 2 counts as no picture, which also keeps the division below away from zero.
    if (!b || b->Width() < 2)
        return;
    // Room for a scroll bar is taken off whether or not one is showing. The style's figure is held
    // between 0 and 50.
    const int32_t bar = std::min(50, std::max(0, surface_.FrameWidget()->style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
    const int32_t w = std::max(5, surface_.View()->width() - bar - 4);
    // The cap matters for tiny pictures: 1003 over a width of 10 would be 10030 percent and
    // becomes 5000. The floor of 5 on the width keeps the zoom above zero in a very narrow view.
    surface_.View()->SetZoom(std::min(double(w) / b->Width() * 100.0, 5000.0));
}

bool TViewerButtons::NavigationAllowed(bool next) const
{
    // Tested first, so that restricted mode wins over the repeat setting.
    if (modes_.LockedMode())
        return false;
    // With repeat on and two or more files, both directions are open even at the ends of the list.
    // A single file falls through to the neighbour tests.
    if (surface_.ProgramSettings() && surface_.ProgramSettings()->RepeatMode && shown_.Files().size() > 1)
        return true;
    return next ? peers_.FolderMoves().HasNextImage() || peers_.ArchiveBrowsing().HasNextArchiveFolder(false)
                : peers_.FolderMoves().HasPreviousImage() || peers_.ArchiveBrowsing().HasPreviousArchiveFolder(false);
}

void TViewerButtons::UpdateNavigationButtons()
{
    if (Host()) {
        const TViewerToolbarButtons t = Host()->ToolbarButtons();
        SetEnabledWhenChanged(t.Previous, NavigationAllowed(false));
        SetEnabledWhenChanged(t.Next, NavigationAllowed(true));
    }
    // Outside the host test, so the cursor is refreshed even when there are no toolbar buttons to
    // update.
    peers_.CursorControl().RefreshNavigationCursor();
}

void TViewerButtons::EnableImageButtons(bool enabled)
{
    if (!Host())
        return;
    const TViewerToolbarButtons t = Host()->ToolbarButtons();
    // Save also depends on restricted mode, which can change while the enabled flag does not, so
    // it must be set before the early return below.
    SetEnabledWhenChanged(t.Save, enabled && !modes_.LockedMode());
    // The zoom-in button's state stands for the whole group below. Code that switches one of these
    // controls alone would put it out of step, and a missing zoom-in button leaves the others
    // untouched.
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
        if (Host()->InFullScreen() && Host()->FullScreenWindow() && Host()->FullScreenWindow()->isVisible())
            return Host()->FullScreenWindow();
        return Host()->Window();
    }
    return surface_.FrameWidget()->window();
}

void TViewerButtons::OpenFileDialog()
{
    GuardHandler(lcViewer(), "OpenFileDialog", [&] {
        // A false answer ends this call. The callback passed along can start the whole dialog
        // again from the top.
        if (!peers_.Edits().QuerySaveChanges([this] { OpenFileDialog(); }))
            return;
        TOpenVaruzIrDialog dialog;
        dialog.setObjectName(QStringLiteral("OpenVaruzIrDialog1"));
        dialog.Title = QStringLiteral("Open");
        dialog.AutoSetFilter = false;
        dialog.Filter = OpenPictureFilterText();
        dialog.Options = ofHideReadOnly | ofFileMustExist;
        // The first folder that exists wins: the current one, the start-up setting, then the
        // desktop. If none does, the dialog keeps its own starting place.
        QString folder;
        if (!shown_.CurrentFolder().isEmpty() && WideDirExistsQuiet(shown_.CurrentFolder()))
            folder = shown_.CurrentFolder();
        else if (!surface_.ProgramSettings()->StartUpFolderW.isEmpty() && WideDirExistsQuiet(surface_.ProgramSettings()->StartUpFolderW))
            folder = surface_.ProgramSettings()->StartUpFolderW;
        else if (const QString desktop = GetDesktopPathA(surface_.FrameWidget()->window()); WideDirExistsQuiet(desktop))
            folder = desktop;
        if (!folder.isEmpty())
            dialog.SetInitialDir(folder);
        const bool chosen = questions_.ExecuteOwnedDialog(dialog);
        // Done before the choice is looked at, so a cancelled dialog closes the panels too. The
        // pointer is read now because it may have moved while the dialog was up.
        if (peers_.EdgePanelControl())
            peers_.EdgePanelControl()->CloseAwayFromPointer(surface_.Panel()->mapFromGlobal(QCursor::pos()));
        if (!chosen)
            return;
        const QString file = dialog.FileName();
        if (Host())
            Host()->Window()->update();
        const QFileInfo fi(file);
        if (const QString why = NotAFileSentence(file); !why.isEmpty()) {
            questions_.AskUser(QStringLiteral("Failed to read the file.\n\n") + why + QStringLiteral("\n\n") + file, mtError,
                           mbOK);
            return;
        }
        if (!WideFileExistsNoDir(file) || !WideDirExistsQuiet(fi.absolutePath()))
            return;
        // Only the last suffix counts, in capitals and with its dot: "a.b.jpg" gives ".JPG". A
        // file that matches neither the list nor a known picture format goes to the archive side.
        const QString ext = QLatin1Char('.') + fi.suffix().toUpper();
        // The filter offers kinds that the browsing list leaves out (".dib", ".emf", ".fax"):
        // a picture is told by its content, so such a file opens as the picture it is.
        if (shown_.Extensions().contains(ext) || IEFindFileFormat(file.toStdString(), false) > 0)
            showing_.OpenImageFile(file);
        else
            peers_.ArchiveBrowsing().OpenArchive(file);
    });
}

void TViewerButtons::OpenInExplorer()
{
    // The file the window is going to show, once its picture is there.
    peers_.Document().Commands().Run([this] {
        // In archive mode the archive itself is selected, not the member on screen. If the file is
        // gone, its folder is opened without a selection.
        const QString path = modes_.ArchiveMode() ? peers_.ArchiveBrowsing().ArchivePath() : shown_.Shown().CurrentFile;
        if (!path.isEmpty() && WideFileExistsNoDir(path))
            OpenFolderAndSelect(path);
        else if (!shown_.CurrentFolder().isEmpty() && WideDirExistsQuiet(shown_.CurrentFolder()))
            QDesktopServices::openUrl(QUrl::fromLocalFile(shown_.CurrentFolder()));
    });
}

void TViewerButtons::Menu_OpenWinExplorerClick()
{
    OpenInExplorer();
}

// Each early return leaves the caller's bitmap pointer as it was; it is replaced only when a
// fitting copy is found.
void TViewerButtons::VaruzIrGetBestFitBmp(TIEBitmap*& bitmap)
{
    // Only JPEG files (type code 3) qualify. The copy is looked up by file path, so once there are
    // undo steps it may no longer match the edited picture.
    if (shown_.Shown().FileTypeCode != 3 || peers_.Undo().UndoCount() > 0 || shown_.Shown().CurrentFile.trimmed().isEmpty())
        return;
    if ((surface_.ProgramSettings()->BestFitWhenOpen != 1 && surface_.ProgramSettings()->BestFitWhenOpen != 2) || !surface_.ProgramSettings()->SmoothView2)
        return;
    // Beyond the fit zoom the copy has too few pixels. The small addition absorbs rounding: with a
    // fit of 40, a view at 40 passes and one at 55 returns.
    if (peers_.ZoomControl().ComputeFitZoomAlways(surface_.View()) + 0.00001 < surface_.View()->ZoomPercent())
        return;
    // The copy must have been made for a view at least as large as the present one in both
    // directions: one made for 1280 x 900 is passed over at 1920 x 1080.
    if (const ResampledCacheEntry* e = peers_.Prefetch().Ring().Find(shown_.Shown().CurrentFile))
        if (e->ViewWidth >= peers_.ZoomControl().ViewAreaWidth() && e->ViewHeight >= peers_.ZoomControl().ViewAreaHeight())
            if (TIEBitmap* fit = peers_.Prefetch().ResampledBitmapOf(shown_.Shown().CurrentFile))
                bitmap = fit;
}
