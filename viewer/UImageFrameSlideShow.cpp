// The slide show started from the main window's menu, toolbar or key.
#include "viewer/UImageFrame.h"

#include "app/SlideShowStarter.h"
#include "views/varuzirview.h"

void TFImageViewer::StartSlideShow()
{
    if (LockedMode() || VaruzIr->IsEmpty())
        return;
    try {
        RunSlideShowForViewer(this, DialogOwner());
    } catch (...) {
    }
    FocusView();
}
