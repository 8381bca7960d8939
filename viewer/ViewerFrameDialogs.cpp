// The About window the frame opens for the main window's command.
#include "viewer/ViewerFrame.h"

#include "app/AboutDialog.h"
#include "app/MainWindow.h"
#include "viewer/SaveAsDialog.h"
#include "viewer/ViewerSaveAs.h"
#include "views/ImageView.h"

#include <memory>

void TFImageViewer::Menu_AboutClick()
{
    if (MForm && !MForm->FormReady)
        return;
    try {
        TAboutWindow window(DialogOwner());
        window.exec();
    } catch (...) {
    }
}

bool TFImageViewer::BntSaveClick()
{
    return saveAs_->Run();
}

bool TFImageViewer::RunSaveDialog(TSaveAsRequest& request)
{
    if (MForm)
        MForm->ShowDefaultCursor();
    return ExecSaveAsDialog(DialogOwner(), request);
}
