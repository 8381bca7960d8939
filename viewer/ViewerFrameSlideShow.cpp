// The slide show started from the main window's menu, toolbar or key, and the small routines
// that fit the viewer to full screen: background colours, the info panel's place and the
// full-screen switches of the popup menu and the buttons.
#include "viewer/ViewerFrame.h"

#include "viewer/ViewerArchive.h"
#include "shell/MessageBoxes.h"
#include "viewer/SlideShowStarter.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "viewer/ArchiveThumbnails.h"
#include "viewer/ViewerLog.h"
#include "viewer/ViewerInfoPanel.h"
#include "views/ImageView.h"

#include <QFrame>
#include <QPalette>

void TFImageViewer::StartSlideShow()
{
    if (LockedMode() || VaruzIr->IsEmpty())
        return;
    // Edits cannot be undone once the show has stepped through the list: settle them first.
    if (Settings->RemindChanges && HasUnsavedEdits()) {
        const int32_t answer = AskUser(QStringLiteral("Do you want to save the changes you have made to this image?"),
                                       mtConfirmation, mbYes | mbNo | mbCancel);
        if (answer == mrCancel || (answer != mrYes && answer != mrNo))
            return;
        if (answer == mrYes)
            BntSaveClick();
    }
    const bool pausedBefore = archive_->ThumbsPaused();
    archive_->SetThumbsPaused(true);
    GuardHandler(lcViewer(), "StartSlideShow", [&] {
        undo_->ClearAllUndo();
        undo_->ClearAllRedo();
        UpdateUndoRedoMenus();
        RunSlideShowForViewer(this, DialogOwner());
    });
    archive_->SetThumbsPaused(pausedBefore);
    if (Host())
        Host()->SlideShowRunning() = false;
    FocusView();
}

void TFImageViewer::PlaceInfoPanelInFullScreen()
{
    QFrame* panel = info_->Panel();
    if (!InFullScreen() || !Host()->FullScreenWindow() || info_->InPropertiesWindow())
        return;
    const QWidget* fs = Host()->FullScreenWindow();
    // The panel lives in the frame, which fills the full-screen window.
    panel->move(fs->width() - panel->width(), (fs->height() - panel->height()) / 2);
}

uint32_t TFImageViewer::CurrentBackgroundColor() const
{
    return InFullScreen() ? Settings->FullBKColor : Settings->NormalBKColor;
}

void TFImageViewer::ApplyBackgroundColor()
{
    const uint32_t c = CurrentBackgroundColor();
    if (VaruzIr->Background() != c)
        VaruzIr->SetBackground(c);
    const QColor q(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    if (ImagePanel->palette().color(QPalette::Window) != q) {
        QPalette pal = ImagePanel->palette();
        pal.setColor(QPalette::Window, q);
        ImagePanel->setPalette(pal);
        ImagePanel->setAutoFillBackground(true);
    }
}

void TFImageViewer::RefreshBackground()
{
    const uint32_t c = CurrentBackgroundColor();
    if (VaruzIr->Background() != c)
        VaruzIr->SetBackground(c);
    VaruzIr->InvalidateZoomCache();
    VaruzIr->Update();
    UpdateStatusLine();
}

void TFImageViewer::FullScreen1Click()
{
    if (Host())
        Host()->QueueToggleFullScreen();
}

void TFImageViewer::MenuFullScreenClick()
{
    if (Host())
        Host()->MenuFullScreenClick();
}

void TFImageViewer::BntFullScreenClick()
{
    if (Host())
        Host()->BntFullScreenClick();
}

void TFImageViewer::BntExitClick()
{
    if (Host())
        Host()->BntExitClick();
}
