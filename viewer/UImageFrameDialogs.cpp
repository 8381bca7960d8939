// The small windows the frame opens for the main window's commands.
#include "viewer/UImageFrame.h"

#include "app/AboutDialog.h"
#include "app/ImagePropertiesDialog.h"
#include "app/TMForm.h"
#include "views/varuzirview.h"

#include <memory>

// Runs the image properties and About windows as locals, so each is destroyed once its run
// returns. Neither opens while an existing main form is not ready, and exceptions end here.
void TFImageViewer::ShowImageProperties()
{
    if (MForm && !MForm->FormReady)
        return;
    try {
        TMyImageProperties window(*this, DialogOwner());
        window.RunWithInfoPanel();
    } catch (...) {
    }
    FocusView();
}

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
