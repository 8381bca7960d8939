// Undo and redo of edits of the shown picture, and the question asked before unsaved edits
// would be dropped.
#include "viewer/UImageFrame.h"

#include "app/MyMessager.h"
#include "app/TMForm.h"
#include "app/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "imaging/varuzirio.h"
#include "viewer/ViewerUndo.h"
#include "views/varuzirview.h"

#include <QFile>
#include <QFileDialog>

namespace {

// Signature of the picture's size: a change means the view must be fitted again.
int64_t SizeSignature(TIEBitmap* bmp)
{
    return bmp ? int64_t(bmp->Width()) * 100 + bmp->Height() : 0;
}

}  // namespace

bool TFImageViewer::HasUnsavedEdits() const
{
    try {
        return !LockedMode() && undo_->UndoCount() > 0;
    } catch (...) {
        return false;
    }
}

bool TFImageViewer::QuerySaveChanges()
{
    // Archive members are asked about too: they can be saved like files.
    if (!Settings->RemindChanges || !HasUnsavedEdits())
        return true;
    const int32_t answer = AskUser(QStringLiteral("Do you want to save the changes you have made to this image?"),
                                   mtConfirmation, mbYes | mbNo | mbCancel);
    if (answer == mrYes)
        return BntSaveClick();  // stay when the file was not written: the edits are kept
    return answer == mrNo;
}

bool TFImageViewer::BntSaveClick()
{
    if (LockedMode() || VaruzIr->IsEmpty())
        return false;
    const QString target = QFileDialog::getSaveFileName(DialogOwner(), QStringLiteral("Save As"), CurrentFile);
    if (target.isEmpty())
        return false;
    try {
        TVaruzIrIO* io = VaruzIr->GetIO();
        io->SaveToFileByExtension(QFile::encodeName(target).toStdString());
        if (io->Aborting)
            return false;
    } catch (...) {
        return false;
    }
    // A saved picture has nothing left to lose.
    undo_->ClearAllUndo();
    undo_->ClearAllRedo();
    SavedEdits = true;
    UpdateUndoRedoMenus();
    return true;
}

void TFImageViewer::UndoEdit()
{
    if (VaruzIr->IsEmpty() || undo_->UndoCount() == 0)
        return;
    ImagePanel->setUpdatesEnabled(false);
    try {
        TIEBitmap* bmp = VaruzIr->GetIEBitmap();
        const int64_t before = SizeSignature(bmp);
        VaruzIr->InvalidateZoomCache();
        const QString caption = undo_->GetUndoCaption(0);
        if (undo_->SaveRedoCaptioned(bmp, caption) && undo_->RestoreNewestUndo(bmp)) {
            undo_->ClearUndo();
            VaruzIr->Update();
            if (SizeSignature(bmp) != before)
                VaruzIr->SetZoom(ComputeFitZoom(VaruzIr));
        }
    } catch (...) {
    }
    ImagePanel->setUpdatesEnabled(true);
    UpdateUndoRedoMenus();
}

void TFImageViewer::RedoEdit()
{
    if (VaruzIr->IsEmpty() || undo_->RedoCount() == 0)
        return;
    ImagePanel->setUpdatesEnabled(false);
    try {
        TIEBitmap* bmp = VaruzIr->GetIEBitmap();
        const int64_t before = SizeSignature(bmp);
        VaruzIr->InvalidateZoomCache();
        // Without this the new undo entry would empty the redo list being walked.
        undo_->AutoClearRedo = false;
        const bool saved = undo_->SaveUndoCaptioned(bmp, undo_->GetRedoCaption(0));
        undo_->AutoClearRedo = true;
        if (saved && undo_->RestoreNewestRedo(bmp)) {
            undo_->ClearNewestRedo();
            VaruzIr->Update();
            if (SizeSignature(bmp) != before)
                VaruzIr->SetZoom(ComputeFitZoom(VaruzIr));
        }
    } catch (...) {
        undo_->AutoClearRedo = true;
    }
    ImagePanel->setUpdatesEnabled(true);
    UpdateUndoRedoMenus();
}

void TFImageViewer::UpdateUndoRedoMenus()
{
    // The main window's Edit menu and the popup menu read these when they are built.
    UndoEnabled = undo_->UndoCount() >= 1;
    RedoEnabled = undo_->RedoCount() >= 1;
    if (MForm)
        MForm->UpdateCommandStates();
}
