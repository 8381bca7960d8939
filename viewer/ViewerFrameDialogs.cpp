// The About window the frame opens for the main window's command, the Save As dialog it runs, and
// the commands its owned objects run on it.
#include "viewer/ViewerFrame.h"

#include "viewer/commands/AboutDialog.h"
#include "viewer/commands/ViewerCommands.h"
#include "viewer/commands/ViewerButtons.h"
#include "viewer/files/ViewerFileOps.h"
#include "viewer/commands/ViewerMenuStates.h"
#include "viewer/commands/ViewerPopupMenu.h"
#include "shell/MainWindowHost.h"
#include "dialogs/PictureSaveDialog.h"
#include "viewer/editing/ViewerSaveAs.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QDialog>

#include <memory>

void TFImageViewer::Menu_AboutClick()
{
    if (Host() && !Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "Menu_AboutClick", [&] {
        TAboutWindow window(DialogOwner());
        window.exec();
    });
}

void TFImageViewer::BntSaveClick(std::function<void(const TSaveAsOutcome&)> done)
{
    SaveAs().Run(std::move(done));
}

bool TFImageViewer::RunSaveDialog(TSaveVaruzIrDialog& dialog)
{
    if (Host())
        Host()->ShowDefaultCursor();
    dialog.OwnerHandle = DialogOwner();
    return dialog.Execute();
}

int TFImageViewer::RunPropertiesWindow(QDialog& window)
{
    return window.exec();
}

bool TFImageViewer::RunCommand(TMainCommand command)
{
    return RunViewerCommand(*this, command);
}

// The frame runs the open dialog itself, so that a test can answer it.
bool TFImageViewer::ExecuteOwnedDialog(TOpenVaruzIrDialog& dialog)
{
    // The main window's modal flag is given back on every way out, to the main window the frame
    // has then (it may have gone meanwhile).
    struct TModalScope {
        TFImageViewer& frame;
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

// The frame's questions, which tests answer in their place.

QString TFImageViewer::RunCopyMoveDialog(int32_t mode, const QString& fileName)
{
    return FileOps().RunCopyMoveDialog(mode, fileName);
}

QString TFImageViewer::AskRenameName(const QString& oldName)
{
    return FileOps().AskRenameName(oldName);
}

void TFImageViewer::ShowImagePopupMenu(const QPoint& globalPos)
{
    Menus().PopupMenu()->PopupAt(globalPos);
}
