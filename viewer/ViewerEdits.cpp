// Undo and redo of edits of the shown picture, and the question asked before unsaved edits
// would be dropped.
#include "viewer/ViewerEdits.h"
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerStatus.h"

#include "shell/MessageBoxes.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"
#include "viewer/ViewerZoom.h"


namespace {

// Signature of the picture's size: a change means the view must be fitted again.
int64_t SizeSignature(TIEBitmap* bmp)
{
    return bmp ? int64_t(bmp->Width()) * 100 + bmp->Height() : 0;
}

}  // namespace

bool TViewerEdits::HasUnsavedEdits() const
{
    return !frame_.LockedMode() && frame_.Undo().UndoCount() > 0;
}

bool TViewerEdits::QuerySaveChanges()
{
    // Archive members are asked about too: they can be saved like files.
    if (!frame_.Settings->RemindChanges || !HasUnsavedEdits())
        return true;
    const int32_t answer = frame_.AskUser(QStringLiteral("Do you want to save the changes you have made to this image?"),
                                   mtConfirmation, mbYes | mbNo | mbCancel);
    if (answer == mrYes)
        return frame_.BntSaveClick();  // stay when the file was not written: the edits are kept
    return answer == mrNo;
}

void TViewerEdits::UndoEdit()
{
    if (frame_.VaruzIr->IsEmpty() || frame_.Undo().UndoCount() == 0)
        return;
    frame_.ImagePanel->setUpdatesEnabled(false);
    GuardHandler(lcViewer(), "UndoEdit", [&] {
        TIEBitmap* bmp = frame_.VaruzIr->GetIEBitmap();
        const int64_t before = SizeSignature(bmp);
        // The picture goes to the redo list first: without room for it, nothing is undone.
        if (frame_.Undo().SaveRedoCaptioned(frame_.Undo().GetUndoCaption(0), 1)) {
            frame_.Undo().Undo();
            frame_.Undo().ClearUndo();
            if (SizeSignature(bmp) != before)
                frame_.VaruzIr->SetZoom(frame_.Zoom().ComputeFitZoom(frame_.VaruzIr));
        }
    });
    frame_.ImagePanel->setUpdatesEnabled(true);
    UpdateUndoRedoMenus();
    frame_.Status().UpdateStatusLine();  // the size of the picture taken back
}

void TViewerEdits::RedoEdit()
{
    if (frame_.VaruzIr->IsEmpty() || frame_.Undo().RedoCount() == 0)
        return;
    frame_.ImagePanel->setUpdatesEnabled(false);
    if (!GuardHandler(lcViewer(), "RedoEdit", [&] {
        TIEBitmap* bmp = frame_.VaruzIr->GetIEBitmap();
        const int64_t before = SizeSignature(bmp);
        // Without this the new undo entry would empty the redo list being walked.
        frame_.Undo().AutoClearRedo = false;
        const bool saved = frame_.Undo().SaveUndoCaptioned(frame_.Undo().GetRedoCaption(0), 1);
        frame_.Undo().AutoClearRedo = true;
        if (saved) {
            frame_.Undo().Redo();
            frame_.Undo().ClearRedo();
            if (SizeSignature(bmp) != before)
                frame_.VaruzIr->SetZoom(frame_.Zoom().ComputeFitZoom(frame_.VaruzIr));
        }
    })) {
        frame_.Undo().AutoClearRedo = true;
    }
    frame_.ImagePanel->setUpdatesEnabled(true);
    UpdateUndoRedoMenus();
    frame_.Status().UpdateStatusLine();
}

void TViewerEdits::UpdateUndoRedoMenus()
{
    // The main window's Edit menu and the popup menu read these when they are built.
    RefreshUndoStates();
    if (frame_.Host())
        frame_.Host()->UpdateCommandStates();
}

void TViewerEdits::RefreshUndoStates()
{
    undoEnabled_ = frame_.Undo().UndoCount() >= 1;
    redoEnabled_ = frame_.Undo().RedoCount() >= 1;
}
