// The About window the frame opens for the main window's command, the Save As dialog it runs, and
// the commands its owned objects run on it.
#include "viewer/ViewerFrame.h"

#include "viewer/AboutDialog.h"
#include "viewer/ViewerCommands.h"
#include "shell/MainWindowHost.h"
#include "dialogs/PictureSaveDialog.h"
#include "viewer/ViewerSaveAs.h"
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

bool TFImageViewer::BntSaveClick()
{
    return SaveAs().Run();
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
