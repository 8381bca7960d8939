// The slide show started from the main window's menu, toolbar or key.
#include "viewer/ViewerFrame.h"
#include "viewer/editing/ViewerEdits.h"

#include "viewer/archive/ViewerArchive.h"
#include "shell/MessageBoxes.h"
#include "viewer/slideshow/SlideShowStarter.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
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
    // Edits cannot be undone once the show has stepped through the list: settle them first.
    if (Settings->RemindChanges && Edits().HasUnsavedEdits()) {
        const int32_t answer = AskUser(QStringLiteral("Do you want to save the changes you have made to this image?"),
                                       mtConfirmation, mbYes | mbNo | mbCancel);
        if (answer == mrCancel || (answer != mrYes && answer != mrNo))
            return;
        if (answer == mrYes)
            BntSaveClick();
    }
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
