// The About window the frame opens for the main window's command.
#include "viewer/ViewerFrame.h"

#include "viewer/AboutDialog.h"
#include "app/MainWindow.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <memory>

void TFImageViewer::Menu_AboutClick()
{
    if (MForm && !MForm->FormReady)
        return;
    GuardHandler(lcViewer(), "Menu_AboutClick", [&] {
        TAboutWindow window(DialogOwner());
        window.exec();
    });
}
