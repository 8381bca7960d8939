// The About window the frame opens for the main window's command.
#include "viewer/ViewerFrame.h"

#include "app/AboutDialog.h"
#include "app/MainWindow.h"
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
