// The slide show started from the main window's menu, toolbar or key.
#include "viewer/ViewerFrame.h"
#include "viewer/editing/ViewerEdits.h"

#include "viewer/archive/ViewerArchive.h"
#include "viewer/slideshow/SlideShowStarter.h"
#include "shell/MainWindowHost.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "viewer/archive/ArchiveThumbnails.h"
#include "viewer/ViewerLog.h"
#include "viewer/info/ViewerInfoPanel.h"
#include "views/ImageView.h"

#include <QFrame>
#include <QPalette>

void TFImageViewer::StartSlideShow()
{
    if (LockedMode() || VaruzIr->IsEmpty())
        return;
    // Edits cannot be undone once the show has stepped through the list: settle them first. A
    // save that was cancelled or failed stops here, the edits kept and undoable; one that is
    // written starts the show then.
    if (!Edits().QuerySaveChanges([this] { StartSlideShow(); }))
        return;
    const bool pausedBefore = Archives().ThumbsPaused();
    Archives().SetThumbsPaused(true);
    GuardHandler(lcViewer(), "StartSlideShow", [&] {
        Undo().ClearAllUndo();
        Undo().ClearAllRedo();
        Edits().UpdateUndoRedoMenus();
        RunSlideShowForViewer(this, DialogOwner());
    });
    Archives().SetThumbsPaused(pausedBefore);
    if (Host())
        Host()->SlideShowRunning() = false;
    FocusView();
}
