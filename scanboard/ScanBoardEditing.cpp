// The scan board's page editing: keeping the page in step with the view, undo and redo,
// rotation and straightening of one or many pages, and the commands on a selection.
#include "scanboard/ScanBoard.h"

#include "acquire/media/MultiImageIO.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageEditOperation.h"
#include "processing/ImageProcessor.h"
#include "scanboard/PageSkew.h"
#include "scanboard/ScanBoardLog.h"
#include "shell/MessageBoxes.h"
#include "shell/ViewGeometryHelpers.h"
#include "views/ImageView.h"
#include "views/ThumbnailGrid.h"

#include <QApplication>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Caption that BntUndoClick compares with the undone step. Undoing a step with this caption takes
// the page back to its acquired state in the store.
const QString kOldEditings = QStringLiteral("OldEditings");
const QString kDeleteSelected = QStringLiteral("Are you sure you want to delete selected image(s)?");
const QString kDeleteAll = QStringLiteral("Are you sure you want to delete all image(s)?");
// The draw board's keys start so (the key is the caption of the step before the drawing).
const QByteArray kDrawKeyStart = QByteArrayLiteral("17688_");
const QString kNotAvailable = QStringLiteral("\"%1\" is not available in this version of the program.");

// The wait cursor for the time of a command.
struct TWaitCursor {
    // Qt stacks override cursors, so the destructor pops just the one pushed here, also when a
    // command leaves early by return.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Folds a bitmap's size into one number, so that undo and redo can tell whether the step changed
// the dimensions. A page of 2480 x 3508 gives 251508; turned on its side it gives 353280, and the
// view is fitted again.
int32_t SizeKey(TIEBitmap* b)
{
    return b->Width() * 100 + b->Height();
}

// The page in the view takes picture as one undo step captioned caption. False, with the view
// as it was, when there was no room for the step (or the copy).
bool ShowEditedPage(TVaruzIrProc& proc, TVaruzIrView* view, const QString& caption, TIEBitmap& picture)
{
    const TImageEditOperation::TResult result = TImageEditOperation(proc, caption).Run([&] {
        TIEBitmap* shown = view->GetIEBitmap();
        shown->Assign(&picture);
        // The size comparison is how a failed copy is noticed: the result goes back to the edit
        // operation, and just a Done result lets the caller change the stored page as well.
        return shown->Width() == picture.Width() && shown->Height() == picture.Height();
    });
    view->Update();
    return result == TImageEditOperation::TResult::Done;
}

}  // namespace

// Carries the view's picture over to the shown page. With now the bitmap is copied into the store
// at once; otherwise editPending_ is set and CommitPendingEdit copies it later. Without a shown
// page that exists in the store nothing happens.
void TScan_Board::StorePageEdit(bool now)
{
    if (!ViewHasPage() || shownIndex_ < 0 || pages_.Page(shownObject_) == nullptr)
        return;
    if (now)
        pages_.StoreBitmap(shownObject_, VaruzIr->GetIEBitmap());
    else
        editPending_ = true;
    // A page changed after it was saved must be saved again (or asked about on Esc).
    pages_.MarkChanged(shownObject_);
    // The thumbnail is taken from the view, not from the store, because after a deferred edit the
    // store still holds the older picture.
    MView->SetImage(shownIndex_, VaruzIr->GetIEBitmap());
}

// Writes a deferred edit into the store. Commands that work on the stored bitmaps, such as
// RotatePages and DeskewPages, call it first; without it they would start from the picture before
// the last erase, blur or cut and lose that edit.
void TScan_Board::CommitPendingEdit()
{
    if (editPending_ && ViewHasPage() && pages_.Page(shownObject_) != nullptr)
        pages_.StoreBitmap(shownObject_, VaruzIr->GetIEBitmap());
    editPending_ = false;
}

void TScan_Board::BntUndoClick()
{
    if (!ViewHasPage() || proc_->UndoCount() == 0)
        return;
    TWaitCursor wait;
    GuardHandler(lcScanBoard(), "BntUndoClick", [&] {
        const int32_t key = SizeKey(VaruzIr->GetIEBitmap());
        // The caption has to be read while the step still exists. It goes along to the redo list,
        // so that a later redo can give it back to the undo list, and it is tested again at the
        // end.
        const QString caption = proc_->GetUndoCaption(0);
        // The current picture is saved for redo before Undo replaces it in the view.
        proc_->SaveRedoCaptioned(caption, 1);
        proc_->Undo();
        proc_->ClearUndo();
        // The zoom is left alone when the size stayed the same; after undoing a crop or a quarter
        // turn the old zoom would no longer suit the page.
        if (key != SizeKey(VaruzIr->GetIEBitmap()))
            BntFitClick();
        UpdateUndoButtons();
        StorePageEdit(true);
        // No steps are left and the view has just been stored, so there is nothing for
        // CommitPendingEdit to write.
        if (proc_->UndoCount() == 0) {
            editPending_ = false;
            // Only the acquired picture itself takes the page back to its acquired state: with
            // the oldest steps dropped by the undo limit, the view shows an edited picture.
            if (caption == kOldEditings)
                pages_.BackToScanned(shownObject_);
        }
    });
}

void TScan_Board::BntRedoClick()
{
    if (!ViewHasPage() || proc_->RedoCount() == 0)
        return;
    TWaitCursor wait;
    const int32_t key = SizeKey(VaruzIr->GetIEBitmap());
    GuardHandler(lcScanBoard(), "BntRedoClick", [&] {
        // Captions travel unchanged between the two lists; the step keeps the redo list.
        TImageEditOperation redo(*proc_, proc_->GetRedoCaption(0), TImageEditOperation::TRedoList::Keep);
        // The operation saves the present picture as an undo step before Redo replaces it. If that
        // fails, the return comes before ClearRedo, so the redo step stays available.
        if (redo.Run([&] { proc_->Redo(); }) != TImageEditOperation::TResult::Done)
            return;
        proc_->ClearRedo();
        if (key != SizeKey(VaruzIr->GetIEBitmap()))
            BntFitClick();
        UpdateUndoButtons();
        StorePageEdit(true);
    });
}

// Lets a command on selected pages fall back to the page in view. The selection timer is stopped
// because that page is already shown and needs no delayed handling of the new selection.
void TScan_Board::SelectShownWhenNothingSelected()
{
    if (PageCount() > 0 && MView->GetMultiSelectedImagesCount() == 0 && shownIndex_ >= 0 && shownIndex_ < PageCount()) {
        MView->SetSelectedImage(shownIndex_);
        selectionTimer_->stop();
    }
}

// Turns the selected pages by a quarter, 90 for left and -90 for right. Each page is rotated in a
// copy, and the store and thumbnail take the copy afterwards; for the shown page, the view must
// first have accepted it as an undo step.
void TScan_Board::RotatePages(bool left)
{
    CommitPendingEdit();
    bool refused = false;
    TWaitCursor wait;
    GuardHandler(lcScanBoard(), "RotatePages", [&] {
        SelectShownWhenNothingSelected();
        std::vector<int32_t> items;
        for (int32_t i = 0; i < MView->GetMultiSelectedImagesCount(); ++i)
            items.push_back(MView->GetMultiSelectedImage(i));
        std::sort(items.begin(), items.end());
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            const int32_t id = MView->GetImageID(*it);
            TScanObject* page = pages_.Page(id);
            if (page == nullptr)
                continue;
            TIEBitmap copy;
            copy.Assign(page->Bitmap.get());
            TVaruzIrProc rotator;
            rotator.AttachIEBitmap(&copy);
            rotator.Rotate(left ? 90 : -90, true, 0, 0xFFFFFFFF);
            // The shown page changes only with its undo step; without one it stays as it was.
            if (*it == shownIndex_ && !ShowEditedPage(*proc_, VaruzIr, QStringLiteral("Rotate"), copy)) {
                refused = true;
                continue;
            }
            // Called while the page's bitmap still holds the picture from before the rotation;
            // after the Assign below that picture is gone from it.
            pages_.KeepAsScanned(id);
            page->Bitmap->Assign(&copy);
            pages_.MarkChanged(id);
            MView->SetImage(*it, page->Bitmap.get());
            if (*it == shownIndex_)
                BntFitClick();
        }
    });
    UpdateUndoButtons();
    UpdateSelectionButtons();
    // Pages other than the shown one were still rotated, so the message waits until the loop is
    // through.
    if (refused)
        Ask(ImageEditNoRoomText(), mtError, mbOK);
}

// Measures the skew of the selected pages and straightens those that need it, in a copy first as
// RotatePages does. A page whose angle is out of range keeps its bitmap, its undo steps and its
// changed state.
void TScan_Board::DeskewPages()
{
    CommitPendingEdit();
    bool refused = false;
    TWaitCursor wait;
    GuardHandler(lcScanBoard(), "DeskewPages", [&] {
        SelectShownWhenNothingSelected();
        std::vector<int32_t> items;
        for (int32_t i = 0; i < MView->GetMultiSelectedImagesCount(); ++i)
            items.push_back(MView->GetMultiSelectedImage(i));
        std::sort(items.begin(), items.end());
        // Leaves just the guarded block; HideProgress and the button updates below still run.
        if (items.empty())
            return;
        // The bar has 100 units per page: with three pages it runs to 300, and the second page
        // starts from a base of 100.
        ShowProgress(QStringLiteral("Deskewing ..."), int32_t(items.size()) * 100);
        for (size_t k = 0; k < items.size(); ++k) {
            const int32_t index = items[k];
            const int32_t id = MView->GetImageID(index);
            TScanObject* page = pages_.Page(id);
            if (page == nullptr)
                continue;
            progressBase_ = int32_t(k) * 100;
            TIEBitmap copy;
            copy.Assign(page->Bitmap.get());
            const double a = DetectPageSkew(&copy);
            // Lets the window repaint between pages but holds back mouse and keyboard input, so
            // the user can't start another command while the collected indexes are in use.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            // Tiny angles are not worth resampling the page, and very large ones are not taken as
            // skew: 0.1 and 75 degrees are left alone, -1.5 is corrected.
            if (std::abs(a) > 0.12 && std::abs(a) < 60) {
                RotateOnPaper(&copy, a, [this](void*, int32_t percent) { ProcessProgress(percent); });
                const bool shown = index == shownIndex_;
                // Must be worked out before the view takes the new picture, whose size may differ.
                // The one percent of slack counts a zoom of 38 as fitted when the exact fit is 37.
                const bool wasFit = shown && GetFitZoomPercent(VaruzIr) + 1 >= VaruzIr->ZoomPercent();
                if (!shown || ShowEditedPage(*proc_, VaruzIr, QStringLiteral("DeSkew"), copy)) {
                    pages_.KeepAsScanned(id);
                    page->Bitmap->Assign(&copy);
                    pages_.MarkChanged(id);
                    MView->SetImage(index, page->Bitmap.get());
                    if (wasFit)
                        BntFitClick();
                } else {
                    refused = true;
                }
            }
            // A page that needed no rotation fills its share here too, and the maximum keeps the
            // bar from moving backwards.
            PBar->setValue(std::max(PBar->value(), progressBase_ + 100));
        }
    });
    HideProgress();
    UpdateUndoButtons();
    UpdateSelectionButtons();
    if (refused)
        Ask(ImageEditNoRoomText(), mtError, mbOK);
}

// Changes only the view and the undo list. The caller still has to pass the result on with
// StorePageEdit and refresh the undo buttons.
bool TScan_Board::EditShownPage(const QString& caption, const std::function<void()>& change)
{
    const bool done = TImageEditOperation(*proc_, caption).Run(change) == TImageEditOperation::TResult::Done;
    VaruzIr->Update();
    return done;
}

// Crops to the selection when both sides are longer than 10, so an accidental small drag does
// nothing: 10 x 200 is ignored, 11 x 11 is cropped. The result is stored at once rather than left
// pending.
void TScan_Board::CropSelection()
{
    if (ViewHasPage() && VaruzIr->SelectionPresent() && shownIndex_ >= 0 &&
        std::abs(VaruzIr->GetSelX2() - VaruzIr->GetSelX1()) > 10 && std::abs(VaruzIr->GetSelY2() - VaruzIr->GetSelY1()) > 10) {
        bool cropped = true;
        GuardHandler(lcScanBoard(), "CropSelection", [&] {
            const bool wasFit = GetFitZoomPercent(VaruzIr) + 1 >= VaruzIr->ZoomPercent();
            cropped = EditShownPage(QStringLiteral("CropSel"), [&] { proc_->CropSel(); });
            if (!cropped)
                return;
            if (wasFit)
                BntFitClick();
            StorePageEdit(true);
            UpdateUndoButtons();
        });
        if (!cropped)
            Ask(ImageEditNoRoomText(), mtError, mbOK);
    }
    UpdateSelectionButtons();
}

// Fills the selection with white as one undo step. The store is updated later through
// editPending_, and the selection is dropped even when the step was refused.
void TScan_Board::EraseSelection()
{
    if (ViewHasPage() && VaruzIr->SelectionPresent() && shownIndex_ >= 0) {
        TWaitCursor wait;
        bool erased = true;
        GuardHandler(lcScanBoard(), "EraseSelection", [&] {
            erased = EditShownPage(QStringLiteral("ClearSel"), [&] { proc_->ClearSel(0xFFFFFF); });
            if (erased)
                StorePageEdit(false);
            VaruzIr->ClearSelection(false);
            UpdateUndoButtons();
        });
        if (!erased)
            Ask(ImageEditNoRoomText(), mtError, mbOK);
    }
    UpdateSelectionButtons();
}

// Scales the blur with the page's resolution, so that text is covered about equally at any dpi. At
// 600 dpi a 1-bit page gets 14 and others 42; at 250 dpi the lower limits 7 and 22 apply. The
// upper limits are 20 and 50, the latter reached at 720 dpi.
int32_t TScan_Board::BlurRadius(bool bilevel) const
{
    const double d = pageDpi_;
    if (bilevel)
        return d <= 100 ? 4 : d <= 200 ? 5 : int32_t(std::min(std::max((d - 300) / 300 * 7 + 7, 7.0), 20.0));
    return d <= 100 ? 10 : d <= 200 ? 15 : int32_t(std::min(std::max((d - 300) / 300 * 20 + 22, 22.0), 50.0));
}

void TScan_Board::BlurSelection()
{
    if (ViewHasPage() && VaruzIr->SelectionPresent() && shownIndex_ >= 0) {
        TWaitCursor wait;
        ShowProgress(QStringLiteral("Processing ..."), 100);
        proc_->OnProgress = [this](void*, int32_t percent) { ProcessProgress(percent); };
        // Read before the edit, because the conversion inside it changes the pixel format that
        // decides whether to go back to 1 bit.
        const bool bilevel = VaruzIr->GetIEBitmap()->PixelFormat() == ie1bit;
        const int32_t r = BlurRadius(bilevel);
        bool blurred = true;
        GuardHandler(lcScanBoard(), "BlurSelection", [&] {
            // The format conversions belong inside the step: the undo picture is then the page in
            // its original format, and one undo reverts both blur and conversion.
            blurred = EditShownPage(QStringLiteral("Blur"), [&] {
                TIEBitmap* page = VaruzIr->GetIEBitmap();
                // A 1-bit page is blurred in colour and made 1-bit again, in one step.
                if (bilevel || (page->PixelFormat() != ie24BGR && page->PixelFormat() != ie8gray))
                    page->SetPixelFormat(ie24BGR);
                proc_->Blur(r);
                if (bilevel)
                    page->SetPixelFormat(ie1bit);
            });
        });
        if (blurred)
            StorePageEdit(false);
        VaruzIr->ClearSelection(false);
        HideProgress();
        // The processor outlives this command, so the progress handler is taken off again;
        // otherwise later operations would report to a hidden bar.
        proc_->OnProgress = nullptr;
        UpdateUndoButtons();
        if (!blurred)
            Ask(ImageEditNoRoomText(), mtError, mbOK);
    }
    UpdateSelectionButtons();
}

// Cuts the selection to the clipboard as one undo step. White is set as the processor's background
// for the cut and the former colour is put back afterwards, since other commands share the
// processor. Painting is locked until the selection is cleared, so the steps between are not seen.
void TScan_Board::CutSelection()
{
    if (!ViewHasPage() || !VaruzIr->SelectionPresent())
        return;
    TWaitCursor wait;
    const uint32_t background = proc_->GetBackground();
    VaruzIr->LockPaint();
    proc_->SetBackground(0xFFFFFF);
    bool cut = true;
    GuardHandler(lcScanBoard(), "CutSelection", [&] {
        cut = EditShownPage(QStringLiteral("SelCutToClip"), [&] { proc_->SelCutToClip(); });
    });
    proc_->SetBackground(background);
    if (cut)
        StorePageEdit(false);
    VaruzIr->ClearSelection(false);
    VaruzIr->UnlockPaint();
    UpdateUndoButtons();
    UpdateSelectionButtons();
    if (!cut)
        Ask(ImageEditNoRoomText(), mtError, mbOK);
}

// Copies the selection, or the whole page when there is none. The page, its undo steps and the
// store are not touched.
void TScan_Board::CopySelection()
{
    if (!ViewHasPage())
        return;
    GuardHandler(lcScanBoard(), "CopySelection", [&] {
        if (VaruzIr->SelectionPresent()) {
            const uint32_t background = proc_->GetBackground();
            proc_->SetBackground(0xFFFFFF);
            proc_->SelCopyToClip();
            proc_->SetBackground(background);
        } else {
            proc_->CopyToClipboard();
        }
    });
}

// Makes a new page from the selection and whitens that area on the shown page. The new page goes
// through ReceivePage like a scanned one and is expected at the end of the strip.
void TScan_Board::ExtractSelection()
{
    if (!ViewHasPage() || !VaruzIr->SelectionPresent() || shownIndex_ < 0)
        return;
    TWaitCursor wait;
    // The selection handler is set aside while the strip gains a page and the selection is put
    // back on the source page, so these changes don't start the handler.
    auto onSelect = MView->OnImageSelect;
    MView->OnImageSelect = nullptr;
    GuardHandler(lcScanBoard(), "ExtractSelection", [&] {
        TIEBitmap part;
        part.Allocate(1, 1, VaruzIr->GetIEBitmap()->PixelFormat());
        VaruzIr->CopySelectionToBitmap(&part);
        part.RemoveAlphaChannel();
        // Ends a duplex pass, so that the extracted page is not placed among the fronts as a back
        // side; the index computed below relies on it being last.
        duplexPass_ = false;
        TIOParamsVals* record = nullptr;
        ReceivePage(&part, record, true);
        const int32_t added = PageCount() - 1;
        MView->DeselectAll();
        MView->SetSelectedImage(shownIndex_);
        // No parameters were passed to ReceivePage, so the new page takes over those of the page
        // it was cut from.
        if (TIOParamsVals* from = MIO().GetParams(shownIndex_))
            if (TIOParamsVals* to = MIO().GetParams(added))
                to->Assign(*from);
        proc_->ClearSel(0xFFFFFF);
        StorePageEdit(false);
        VaruzIr->ClearSelection(false);
    });
    MView->OnImageSelect = onSelect;
    UpdatePageToolbar();
    UpdateUndoButtons();
    UpdateSelectionButtons();
}

// Hands the shown page to the draw board, either for a new drawing or, with ReeditKey set, to
// reopen the last one.
void TScan_Board::DrawOnPage()
{
    if (!ViewHasPage())
        return;
    if (!OnDrawBoard) {
        Ask(QString(kNotAvailable).arg(BntDraw->toolTip()), mtInformation, mbOK);
        return;
    }
    TScanDrawRequest request;
    request.Owner = this;
    request.SourceView = VaruzIr;
    request.SourceUndo = proc_.get();
    request.DrawStreams = &drawStreams_;
    // The last drawing stays editable while its keyed step is the newest of the page.
    const QByteArray key = ExtractUndoKey(kDrawKeyStart, proc_->GetUndoCaption(0).toLatin1());
    // All three must hold to edit again: the newest caption carries a key, a step exists, and the
    // drawing is still kept under that key. Otherwise ReeditKey stays empty and UndoIndex -1.
    if (!key.isEmpty() && proc_->UndoCount() > 0 && drawStreams_.contains(QString::fromLatin1(key))) {
        request.ReeditKey = QString::fromLatin1(key);
        request.UndoIndex = FindUndoStepByKey(*proc_, key);
        if (request.UndoIndex < 0)
            request.UndoIndex = proc_->UndoCount() - 1;
    }
    GuardHandler(lcScanBoard(), "DrawOnPage", [&] { OnDrawBoard(request); });
    update();
    // The opener reports through the request. A drawing closed without a change leaves the page's
    // saved state alone.
    if (request.Changed) {
        StorePageEdit(false);
        UpdateUndoButtons();
    }
}

// Removes the selected pages from store and strip, then shows whichever page the strip has
// selected, or an empty view when none is left in view.
void TScan_Board::DeletePages(bool ask)
{
    CommitPendingEdit();
    if (MView->GetMultiSelectedImagesCount() == 0)
        return;
    if (ask && Ask(kDeleteSelected, mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    GuardHandler(lcScanBoard(), "DeletePages", [&] {
        std::vector<int32_t> items;
        for (int32_t i = 0; i < MView->GetMultiSelectedImagesCount(); ++i)
            items.push_back(MView->GetMultiSelectedImage(i));
        std::sort(items.begin(), items.end());
        // Deleting moves the strip's selection; with the handler on, that could start the
        // selection timer in the middle of the loop.
        MView->OnImageSelect = nullptr;
        // Going from the highest index down keeps the remaining indexes valid, as a removal only
        // shifts the pages behind it.
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            // The store entry goes first, because its id is looked up through the strip item that
            // the next line deletes.
            pages_.Remove(MView->GetImageID(*it));
            MView->DeleteImage(*it);
            if (*it == shownIndex_) {
                shownIndex_ = -1;
                shownObject_ = -1;
                // The undo and redo lists belong to the page in view and must not be applied to
                // the page shown next.
                proc_->ClearAllUndo();
                proc_->ClearAllRedo();
                VaruzIr->ClearImage();
                UpdateViewCursor();
            } else if (*it < shownIndex_) {
                // Keeps the index on the same page: with page 3 shown, deleting 4 and then 1
                // leaves it at 2.
                --shownIndex_;
            }
        }
        // Starting a running timer restarts it, so quick successive selections lead to one
        // timeout, 200 ms after the last.
        MView->OnImageSelect = [this](TVaruzIrMView*, int32_t) { selectionTimer_->start(200); };
        if (MView->SelectedImage() >= 0)
            ShowPage(MView->SelectedImage(), true, true);
        else if (shownIndex_ < 0)
            ShowPage(-1, false, true);
    });
    UpdatePageToolbar();
    UpdateUndoButtons();
    UpdateSelectionButtons();
}

// Asks its own question about all pages, then calls DeletePages without its question, so the user
// confirms once.
void TScan_Board::ClearPages()
{
    if (Ask(kDeleteAll, mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    SelectAllPages();
    DeletePages(false);
}

// Stops the timer that selecting may have started, so the page in view is not changed by it.
void TScan_Board::SelectAllPages()
{
    MView->SelectAll();
    selectionTimer_->stop();
}
