// Undo and redo of edits of the shown picture, and the question asked before unsaved edits
// would be dropped.
#include "viewer/editing/ViewerEdits.h"

#include "shell/MessageBoxes.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QScopedValueRollback>
#include <QWidget>

#include <utility>


namespace {

// Signature of the picture's size: a change means the view must be fitted again.
int64_t SizeSignature(TIEBitmap* bmp)
{
    return bmp ? int64_t(bmp->Width()) * 100 + bmp->Height() : 0;
}

}  // namespace

bool TViewerEdits::HasUnsavedEdits() const
{
    return !hooks_.lockedMode() && undo_.UndoCount() > 0;
}

bool TViewerEdits::QuerySaveChanges(std::function<void()> goOn)
{
    // A second question over the first would let its caller go on under the first one's.
    if (asking_)
        return false;
    if (std::exchange(answered_, false))
        return true;
    if (!settings_.RemindChanges || hooks_.lockedMode())
        return true;
    // An edit given and not yet made is an edit: the step comes after it and asks then.
    if (goOn && hooks_.after && EditsAhead()) {
        hooks_.after(std::move(goOn));
        return false;
    }
    // Archive members are asked about too: they can be saved like files.
    if (!HasUnsavedEdits())
        return true;
    // Left now, the edits would be gone if the write fails: the step waits for its end.
    if (hooks_.writingShownPicture && hooks_.writingShownPicture() && hooks_.holdStep) {
        hooks_.holdStep([this, goOn = std::move(goOn)] { StepAfterWrite(goOn); });
        return false;
    }
    int32_t answer = mrCancel;
    {
        const QScopedValueRollback<bool> asking(asking_, true);
        const TAskedInTheWay inTheWay;
        answer = hooks_.askUser(QStringLiteral("Do you want to save the changes you have made to this image?"),
                                mtConfirmation, mbYes | mbNo | mbCancel);
    }
    if (answer == mrYes) {
        // Stay for now: the caller goes on once the file is written, and not at all when it is
        // not (the edits are kept).
        hooks_.save([goOn = std::move(goOn)](bool written) {
            if (written && goOn)
                goOn();
        });
        return false;
    }
    // The user stays on the picture: the other steps given during a write go with this one.
    if (answer != mrNo && hooks_.dropHeldSteps)
        hooks_.dropHeldSteps();
    return answer == mrNo;
}

void TViewerEdits::StepAfterWrite(const std::function<void()>& goOn)
{
    // Written, nothing is left to ask about; else the edits are there and the question comes.
    if (!QuerySaveChanges(goOn) || !goOn)
        return;
    // The step asks again when it runs: the answer given holds for it.
    const QScopedValueRollback<bool> answered(answered_, true);
    goOn();
}

void TViewerEdits::UndoEdit()
{
    TakeBack(true, false);
}

void TViewerEdits::RedoEdit()
{
    TakeBack(false, false);
}

void TViewerEdits::TakeBack(bool undo, bool readDone)
{
    if (view_->IsEmpty() || (undo ? undo_.UndoCount() : undo_.RedoCount()) == 0)
        return;
    // A picture read back from its file would hold the window: it is read on a worker first.
    if (!readDone && hooks_.readBack && hooks_.readBack(undo, [this, undo] { TakeBack(undo, true); }))
        return;
    panel_->setUpdatesEnabled(false);
    GuardHandler(lcViewer(), undo ? "UndoEdit" : "RedoEdit", [&] {
        TIEBitmap* bmp = view_->GetIEBitmap();
        const int64_t before = SizeSignature(bmp);
        view_->InvalidateZoomCache();
        // The picture and the step change places without a copy of the picture; one that
        // must be read back from its file and finds no room leaves everything as it was. A step
        // forward makes the picture an undo step that leaves the redo list being walked alone.
        if ((undo ? undo_.TakeBackUndo() : undo_.TakeBackRedo()) && SizeSignature(bmp) != before)
            hooks_.fitView();
        PictureTakenBack();
        if (undo && hooks_.buildExifTable)
            hooks_.buildExifTable();
    });
    panel_->setUpdatesEnabled(true);
    UpdateUndoRedoMenus();
    hooks_.updateStatusLine();  // the size of the picture taken back
}

void TViewerEdits::PictureTakenBack()
{
    // The magnifier draws from a copy of its own, made for the picture that was shown.
    if (hooks_.rebuildMagnifier)
        hooks_.rebuildMagnifier();
}

void TViewerEdits::UpdateUndoRedoMenus()
{
    // The main window's Edit menu and the popup menu read these when they are built.
    RefreshUndoStates();
    hooks_.updateCommandStates();
}

void TViewerEdits::RefreshUndoStates()
{
    undoEnabled_ = undo_.UndoCount() >= 1;
    redoEnabled_ = undo_.RedoCount() >= 1;
}
