// The frame's side of the main window's toolbar: the button commands, the rules that enable
// Previous, Next and the buttons that need a picture, the open dialog, the folder window, the
// fit-width zoom and the ready-made best-fit picture the view may borrow while it renders.
#include "viewer/UImageFrame.h"

#include "app/FullScreenWindow.h"
#include "app/MainMenus.h"
#include "app/MainToolbars.h"
#include "app/SharedUtils.h"
#include "app/TMForm.h"
#include "app/TProgramSettings.h"
#include "dialogs/PictureOpenDialog.h"
#include "imaging/TIEBitmap.h"
#include "imaging/varuzirio.h"
#include "processing/VaruzIrProc.h"
#include "viewer/ArchivePanel.h"
#include "viewer/FullScreenEdgePanels.h"
#include "viewer/Magnifier.h"
#include "viewer/OpenPictureFilter.h"
#include "views/varuzirview.h"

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

// A null control is skipped, so callers can pass toolbar members unchecked.
template <class W>
void SetEnabledWhenChanged(W* control, bool enabled)
{
    if (control && control->isEnabled() != enabled)
        control->setEnabled(enabled);
}

}  // namespace

// Hides the magnifier before the picture under it changes. Exceptions stop here, as in the other
// handlers, because Qt does not support them passing through its event loop.
void TFImageViewer::BntPreviousClick()
{
    try {
        if (Magnifier)
            Magnifier->HideMagnifier();
        GoPreviousImage(Settings->RepeatMode);
    } catch (...) {
    }
}

void TFImageViewer::BntNextClick()
{
    try {
        if (Magnifier)
            Magnifier->HideMagnifier();
        GoNextImage(Settings->RepeatMode);
    } catch (...) {
    }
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

// Leaves through the menus' Exit command instead of closing a window itself, so without a main
// window or its menus the program stays open.
void TFImageViewer::BntCloseClick()
{
    FlushKeyMessages();
    if (MForm && MForm->Menus)
        MForm->Menus->RunCommand(TMainCommand::Exit);
}

void TFImageViewer::FitWidth1Click()
{
    FitWidth();
}

// Sets the zoom at which the picture's width fills the view beside a vertical scroll bar. A view
// 1000 wide with a bar of 17 leaves 979, so a picture 1958 wide is shown at 50 percent.
void TFImageViewer::FitWidth()
{
    try {
        TIEBitmap* b = VaruzIr->GetIEBitmap();
        // A bitmap narrower than two pixels counts as no picture.
        if (!b || b->Width() < 2)
            return;
        const int32_t bar = std::min(50, std::max(0, style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
        // The floor of 5 keeps the zoom above zero in a view narrower than the bar.
        const int32_t w = std::max(5, VaruzIr->width() - bar - 4);
        VaruzIr->SetZoom(std::min(double(w) / b->Width() * 100.0, 5000.0));
    } catch (...) {
    }
}

// Locked mode overrules everything. With repeat on, a list of two or more entries has a neighbour
// in both directions; a single entry falls through to the real neighbours and the archive folders.
bool TFImageViewer::NavigationAllowed(bool next) const
{
    if (LockedMode())
        return false;
    if (Settings && Settings->RepeatMode && FileList.size() > 1)
        return true;
    return next ? HasNextImage() || HasNextArchiveFolder(false)
                : HasPreviousImage() || HasPreviousArchiveFolder(false);
}

void TFImageViewer::UpdateNavigationButtons()
{
    try {
        if (MForm && MForm->Toolbars) {
            SetEnabledWhenChanged(MForm->Toolbars->BntPrevious, NavigationAllowed(false));
            SetEnabledWhenChanged(MForm->Toolbars->BntNext, NavigationAllowed(true));
        }
        // Runs without a toolbar too, since the cursor does not depend on the buttons.
        RefreshNavigationCursor();
    } catch (...) {
    }
}

void TFImageViewer::EnableImageButtons(bool enabled)
{
    try {
        if (!MForm || !MForm->Toolbars)
            return;
        TMainToolbars* t = MForm->Toolbars;
        // Save is set ahead of the group below because it also depends on locked mode, which can
        // change while the zoom buttons keep their state.
        SetEnabledWhenChanged(t->BntSave, enabled && !LockedMode());
        // BntZoomIn stands for the whole group: when it already has the wanted state the rest is
        // skipped. These controls must therefore be switched together, here, or they drift apart.
        if (!t->BntZoomIn || t->BntZoomIn->isEnabled() == enabled)
            return;
        t->BntZoomIn->setEnabled(enabled);
        SetEnabledWhenChanged(t->BntZoomOut, enabled);
        SetEnabledWhenChanged(t->BntActualSize, enabled);
        SetEnabledWhenChanged(MForm->ZoomCombobox1, enabled);
        SetEnabledWhenChanged(MForm->FileIDLabel, enabled);
    } catch (...) {
    }
}

QWidget* TFImageViewer::DialogOwnerHandle()
{
    try {
        if (MForm) {
            // In full screen the dialog belongs to the window the user sees, not to the main
            // window.
            if (MForm->InFullScreen && MForm->FullScreenWin && MForm->FullScreenWin->isVisible())
                return MForm->FullScreenWin;
            return MForm;
        }
        return window();
    } catch (...) {
        return nullptr;
    }
}

// Runs the dialog with ModalDialogShown set. The earlier value is put back afterwards, so a dialog
// opened inside another does not clear the flag of the outer one. A cancelled dialog and an empty
// file name both give false.
bool TFImageViewer::ExecuteOwnedDialog(TOpenVaruzIrDialog& dialog)
{
    const bool was = MForm && MForm->ModalDialogShown;
    if (MForm)
        MForm->ModalDialogShown = true;
    dialog.OwnerHandle = DialogOwnerHandle();
    const bool result = dialog.Execute() && !dialog.FileName().isEmpty();
    if (MForm)
        MForm->ModalDialogShown = was;
    return result;
}

void TFImageViewer::OpenFileDialog()
{
    try {
        // Asked before the dialog appears, so a user who keeps the edited picture is not made to
        // choose a file first.
        if (!QuerySaveChanges())
            return;
        TOpenVaruzIrDialog dialog;
        dialog.setObjectName(QStringLiteral("OpenVaruzIrDialog1"));
        dialog.Title = QStringLiteral("Open");
        dialog.AutoSetFilter = false;
        dialog.Filter = OpenPictureFilterText();
        dialog.Options = ofHideReadOnly | ofFileMustExist;
        // The first folder that exists wins: the current one, the start-up folder, then the
        // desktop. If none does, the initial folder is left unset.
        QString folder;
        if (!CurrentFolder().isEmpty() && WideDirExistsQuiet(CurrentFolder()))
            folder = CurrentFolder();
        else if (!Settings->StartUpFolderW.isEmpty() && WideDirExistsQuiet(Settings->StartUpFolderW))
            folder = Settings->StartUpFolderW;
        else if (const QString desktop = GetDesktopPathA(window()); WideDirExistsQuiet(desktop))
            folder = desktop;
        if (!folder.isEmpty())
            dialog.SetInitialDir(folder);
        const bool chosen = ExecuteOwnedDialog(dialog);
        // Done before the test of chosen, so the panels are handled after a cancelled dialog too.
        // The pointer is passed in the coordinates of ImagePanel.
        if (EdgePanels)
            EdgePanels->CloseAwayFromPointer(ImagePanel->mapFromGlobal(QCursor::pos()));
        if (!chosen)
            return;
        const QString file = dialog.FileName();
        if (MForm)
            MForm->update();
        const QFileInfo fi(file);
        if (!fi.isFile() || !WideDirExistsQuiet(fi.absolutePath()))
            return;
        // Builds the form used in ExtensionList: photo.jpg gives .JPG. A name without a suffix
        // gives a lone dot, which leaves the choice to the format search below.
        const QString ext = QLatin1Char('.') + fi.suffix().toUpper();
        // The filter offers kinds that the browsing list leaves out (".pgm", ".emf", ".fax"):
        // a picture is told by its content, so such a file opens as the picture it is.
        if (ExtensionList.contains(ext) || IEFindFileFormat(file.toStdString(), false) > 0)
            OpenImageFile(file);
        else
            OpenArchive(file);
    } catch (...) {
    }
}

void TFImageViewer::OpenInExplorer()
{
    try {
        // An archive is shown as the file itself, not the member on display. If that path is empty
        // or gone, the current folder is opened without a selection.
        const QString path = ArchiveMode ? ArchivePath : CurrentFile;
        if (!path.isEmpty() && WideFileExistsNoDir(path))
            OpenFolderAndSelect(path);
        else if (!CurrentFolder().isEmpty() && WideDirExistsQuiet(CurrentFolder()))
            QDesktopServices::openUrl(QUrl::fromLocalFile(CurrentFolder()));
    } catch (...) {
    }
}

void TFImageViewer::Menu_OpenWinExplorerClick()
{
    OpenInExplorer();
}

// Lends the view a picture from the ring so that it need not render one. The ring keeps ownership,
// so the pointer is good only while the slot keeps its bitmap. When nothing fits, the caller's
// pointer is left untouched.
void TFImageViewer::VaruzIrGetBestFitBmp(TIEBitmap*& bitmap)
{
    try {
        // An edited picture no longer matches its stored copy. An empty name must not reach the
        // search, as free slots have an empty name too.
        if (FileTypeCode != 3 || Undo().UndoCount() > 0 || CurrentFile.trimmed().isEmpty())
            return;
        if ((Settings->BestFitWhenOpen != 1 && Settings->BestFitWhenOpen != 2) || !Settings->SmoothView2)
            return;
        // Copies are of screen size, so they serve only up to the fit zoom: with a fit of 25
        // percent, a view at 40 gets none. The small margin absorbs rounding when both are equal.
        if (ComputeFitZoomAlways(VaruzIr) + 0.00001 < VaruzIr->ZoomPercent())
            return;
        for (const ResampledCacheEntry& e : ResampledCache) {
            if (e.Name != CurrentFile)
                continue;
            // A copy stored for a smaller view is not offered: one made at 1280 x 720 is refused
            // once the view area is 1920 x 1080.
            if (e.ViewWidth >= ViewAreaWidth() && e.ViewHeight >= ViewAreaHeight() && e.Bitmap)
                bitmap = e.Bitmap.get();
            // The first slot with this name decides, even when its copy was refused.
            return;
        }
    } catch (...) {
    }
}
