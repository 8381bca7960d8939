// Selection, mouse, keys, wheel and playback of the thumbnail grid.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include "imaging/VirtualImageList.h"
#include "views/ThumbnailGrid.h"

namespace {

// Sets a flag for the life of a scope, restoring the earlier value.
class TFlagScope {
public:
    // Nested scopes on one flag unwind in reverse order, each restoring the value it found. The
    // flag is held by reference, so it must outlive the scope.
    TFlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
    ~TFlagScope() { flag_ = saved_; }

private:
    bool& flag_;
    bool saved_;
};

}  // namespace

// ---- Events for the owner ----

void TVaruzIrMView::DoImageSelect(int32_t Index)
{
    // The owner hears of a change only while fUserAction is set, which the mouse, key and wheel
    // handlers do for their own duration. The same call made by code outside them sends no event.
    if (fUserAction && OnImageSelect)
        OnImageSelect(this, Index);
}

void TVaruzIrMView::DoImageDeselect(int32_t Index)
{
    // During destruction the owner is not called back, even if a handler has fUserAction set.
    if (fUserAction && !fDestroying && OnImageDeselect)
        OnImageDeselect(this, Index);
}

void TVaruzIrMView::ViewChange(int32_t Change)
{
    if (fUserAction && OnViewChange)
        OnViewChange(this, Change);
}

// ---- Selection ----

bool TVaruzIrMView::IsSelected(int32_t Index) const
{
    // With multi-selection off this is false even for the current item; compare with
    // fSelectedImage for that case.
    return fEnableMultiSelect && std::find(fMultiSelected.begin(), fMultiSelected.end(), Index) != fMultiSelected.end();
}

int32_t TVaruzIrMView::GetMultiSelectedImage(int32_t i) const
{
    return i >= 0 && i < GetMultiSelectedImagesCount() ? fMultiSelected[static_cast<size_t>(i)] : -1;
}

// The one step through which the other methods make an item current. Without fExtending the new
// item replaces the multi-selection; with it the item is toggled, or moved to the end when fKeep
// is set; with fBatch it is only appended. fSelectionChanged tells mouseReleaseEvent whether the
// press already did the work.
void TVaruzIrMView::SelectIndex(int32_t Index)
{
    fSelectionChanged = false;
    if (fPlaying || Index < 0 || Index >= GetImageCount())
        return;
    // Comes before fSelectedImage changes, because the bitmap being written back belongs to the
    // item that is still current.
    ReleaseShownBitmap(true);
    if (fEnableMultiSelect) {
        if (!fExtending) {
            // Walks a copy, since the owner's handler may call back into the grid and change
            // fMultiSelected during the loop.
            for (const int32_t i : std::vector<int32_t>(fMultiSelected))
                DoImageDeselect(i);
            fMultiSelected.clear();
        } else if (!fBatch) {
            auto it = std::find(fMultiSelected.begin(), fMultiSelected.end(), Index);
            if (it != fMultiSelected.end()) {
                DoImageDeselect(Index);
                fMultiSelected.erase(it);
                // With fKeep the erased index is pushed again below, so it ends up last and
                // appears once: selecting 5 in {2, 5, 7} gives {2, 7, 5}. Without fKeep the result
                // is {2, 7} and no current item.
                if (!fKeep) {
                    // Ctrl+click on a selected item takes it out of the selection.
                    fSelectedImage = -1;
                    fSelectionChanged = true;
                    return;
                }
            }
        }
        fMultiSelected.push_back(Index);
    }
    // In a batch neither the current item nor the owner's events are touched for each index;
    // EndSelectImages sets the current item once.
    if (!fBatch) {
        fSelectedImage = Index;
        fShownBitmap = nullptr;
        CallBitmapChangeEvents();
        DoImageSelect(Index);
    }
    fSelectionChanged = true;
}

// Clears the selection without repainting, so that callers can combine it with further changes and
// call UpdateEx once at the end.
void TVaruzIrMView::DeselectNoUpdate()
{
    if (fSelectedImage >= 0)
        ReleaseShownBitmap(true);
    if (fEnableMultiSelect) {
        for (const int32_t i : std::vector<int32_t>(fMultiSelected))
            DoImageDeselect(i);
        fMultiSelected.clear();
    } else {
        DoImageDeselect(fSelectedImage);
    }
    fSelectedImage = -1;
}

void TVaruzIrMView::SetSelectedImage(int32_t Index)
{
    // The current item is accepted again only while extending, where a second selection has a
    // meaning: it toggles the item.
    if (fPlaying || Index < 0 || Index >= GetImageCount() || (Index == fSelectedImage && !fExtending))
        return;
    SelectIndex(Index);
    if (!fBatch)
        UpdateEx(false);
}

void TVaruzIrMView::SelectAtPos(int32_t X, int32_t Y, Qt::KeyboardModifiers Shift)
{
    const bool extend = (Shift & (Qt::ControlModifier | Qt::ShiftModifier)) || ClickTogglesSelection;
    // Without a modifier the earlier value stays, so a click cannot end the extending state that
    // BeginSelectImages opened.
    TFlagScope extending(fExtending, extend ? true : fExtending);
    const int32_t idx = ImageAtPos(X, Y);
    if (idx < 0)
        return;
    if ((Shift & Qt::ShiftModifier) && (idx != fSelectedImage || (fExtending && fEnableMultiSelect))) {
        // Saved first, because each SelectIndex below moves fSelectedImage.
        const int32_t cur = fSelectedImage;
        // The region is the rectangle between the two cells. With 5 columns, going from item 1
        // (row 0, column 1) to 13 (row 2, column 3) adds 2, 3, 6, 7, 8, 11 and 12 here, and 13 at
        // the end.
        if (MultiSelectionOptions & iemoRegion) {
            const int32_t r0 = cur >= 0 ? GetImageRow(cur) : 0, c0 = cur >= 0 ? GetImageCol(cur) : 0;
            const int32_t r1 = GetImageRow(idx), c1 = GetImageCol(idx);
            // Items already selected are skipped, since selecting them again while extending would
            // toggle them out.
            for (int32_t i = 0; i < GetImageCount(); ++i) {
                const int32_t r = GetImageRow(i), c = GetImageCol(i);
                if (i != cur && i != idx && r >= std::min(r0, r1) && r <= std::max(r0, r1) && c >= std::min(c0, c1)
                    && c <= std::max(c0, c1) && !IsSelected(i))
                    SelectIndex(i);
            }
        } else {
            const int32_t step = idx > cur ? 1 : -1;
            for (int32_t i = cur + step; i != idx; i += step)
                if (!IsSelected(i))
                    SelectIndex(i);
        }
    }
    // The clicked item comes last, so that it ends as the current one.
    SelectIndex(idx);
    if (fVisibleSelection)
        UpdateEx(false);
    CallBitmapChangeEvents();
}

void TVaruzIrMView::DeselectAll()
{
    DeselectNoUpdate();
    UpdateEx(false);
}

void TVaruzIrMView::UnselectImage(int32_t Index)
{
    if (Index >= 0 && Index < GetImageCount()) {
        if (Index == fSelectedImage) {
            ReleaseShownBitmap(true);
            DropCachedCell(Index);
            std::erase(fMultiSelected, Index);
            // No other item takes over as current, even when some remain in the multi-selection.
            fSelectedImage = -1;
        } else {
            std::erase(fMultiSelected, Index);
        }
        // Sent after the removal, so a handler that asks IsSelected about this item gets false.
        DoImageDeselect(Index);
    }
    UpdateEx(false);
}

// Only the last item goes through SelectIndex, to become current and send a select event; the
// others enter the list directly. With 4 items, 0 to 2 are pushed and 3 is selected. fExtending
// must be on, or SelectIndex would clear the items just pushed.
void TVaruzIrMView::SelectAll()
{
    if (!fEnableMultiSelect)
        return;
    DeselectNoUpdate();
    const int32_t count = GetImageCount();
    if (count > 0) {
        TFlagScope extending(fExtending, true);
        for (int32_t i = 0; i < count - 1; ++i)
            fMultiSelected.push_back(i);
        SelectIndex(count - 1);
    }
    UpdateEx(false);
}

// Must be paired with EndSelectImages. In between, SetSelectedImage only collects indexes, with no
// repaint and no change of the current item.
void TVaruzIrMView::BeginSelectImages()
{
    DeselectNoUpdate();
    fBatch = true;
    fExtending = true;
}

void TVaruzIrMView::EndSelectImages()
{
    fBatch = false;
    fExtending = false;
    if (!fMultiSelected.empty()) {
        // The index added last becomes the current item; an empty batch leaves none.
        fSelectedImage = fMultiSelected.back();
        fShownBitmap = nullptr;
    }
    CallBitmapChangeEvents();
    UpdateEx(false);
}

void TVaruzIrMView::MoveSelection(int32_t Movement)
{
    const int32_t count = GetImageCount();
    if (count == 0)
        return;
    const int32_t cur = fSelectedImage;
    const int32_t columns = Columns();
    // At least 1, because it divides the client height below.
    const int32_t pitchY = std::max(fThumbHeight + fVertBorder, 1);
    // Only whole rows count: a client height of 500 with 100-pixel cells and a border of 4 gives
    // 496 / 104 = 4 rows, so 20 items with 5 columns.
    const int32_t perPage = columns * ((ClientHeight() - fVertBorder) / pitchY);
    // Aligns the cell with the top of the view, and scrolls sideways only if it is still not fully
    // visible. Both helpers read fSelectedImage when called, so they must follow SetSelectedImage.
    auto scrollUp = [this] {
        const TIEMItem* item = Item(fSelectedImage);
        if (!item || ItemVisibility(fSelectedImage) == 2)
            return;
        SetViewY(item->CellY - fVertBorder);
        if (ItemVisibility(fSelectedImage) != 2)
            SetViewX(item->CellX - fHorizBorder);
    };
    auto scrollDown = [this] {
        const TIEMItem* item = Item(fSelectedImage);
        if (!item || ItemVisibility(fSelectedImage) == 2)
            return;
        // Puts the cell's lower border at the bottom of the view: a cell at 628, 100 high with a
        // border of 4, in a client height of 500, gives 628 + 104 - 500 = 232.
        SetViewY(item->CellY + fThumbHeight + fVertBorder - ClientHeight());
        if (ItemVisibility(fSelectedImage) != 2)
            SetViewX(item->CellX + fThumbWidth + fHorizBorder - ClientWidth());
    };
    switch (Movement) {
    case 0:
        if (cur >= 0) {
            // On item 0 this asks for -1, which SetSelectedImage turns down, so the move stops at
            // the first item. Moving right past the last item ends the same way.
            SetSelectedImage(cur - 1);
            const TIEMItem* item = Item(fSelectedImage);
            if (item && ItemVisibility(fSelectedImage) != 2)
                SetViewXY(item->CellX - fHorizBorder, item->CellY - fVertBorder);
        }
        break;
    case 1:
        // With no current item cur is -1, so the move lands on item 0.
        if (cur >= -1) {
            SetSelectedImage(cur + 1);
            const TIEMItem* item = Item(fSelectedImage);
            if (item && ItemVisibility(fSelectedImage) != 2)
                SetViewXY(item->CellX + fThumbWidth + fHorizBorder - ClientWidth(),
                          item->CellY + fThumbHeight + fVertBorder - ClientHeight());
        }
        break;
    case 2:
        if (cur >= 0) {
            // With 5 columns, up from item 7 goes to 2, and from item 3 is held at 0. A GridWidth
            // of 0 steps by single items instead.
            SetSelectedImage(fGridWidth == 0 ? cur - 1 : std::max(cur - columns, 0));
            scrollUp();
        }
        break;
    case 3:
        if (cur >= -1) {
            SetSelectedImage(fGridWidth == 0 ? cur + 1 : std::min(cur + columns, count - 1));
            scrollDown();
        }
        break;
    case 4:
        SetSelectedImage(0);
        if (ItemVisibility(fSelectedImage) != 2)
            SetViewXY(0, 0);
        break;
    case 5:
        SetSelectedImage(count - 1);
        scrollDown();
        break;
    case 6:
        if (cur >= -1) {
            SetSelectedImage(std::min(cur + perPage, count - 1));
            scrollDown();
        }
        break;
    case 7:
        if (cur >= 0) {
            SetSelectedImage(std::max(cur - perPage, 0));
            scrollUp();
        }
        break;
    default: break;
    }
}

// ---- Mouse, keys and wheel ----

void TVaruzIrMView::mousePressEvent(QMouseEvent* e)
{
    QAbstractScrollArea::mousePressEvent(e);
    // The base class ignores mouse events, so accepting has to come after it; otherwise the event
    // would go on to the parent widget.
    e->accept();
    TFlagScope action(fUserAction, true);
    if (fDoubleClickPending) {
        fDoubleClickPending = false;
        return;
    }
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    const QPoint pos = e->position().toPoint();
    fPressX = pos.x();
    fPressY = pos.y();
    // The view origin is kept with the press point, so a drag is computed from the start of the
    // gesture and does not add up errors from move to move.
    fPressViewX = fViewX;
    fPressViewY = fViewY;
    fRangeAtPress = false;
    fSelectionChanged = false;
    fPressed = true;
    // Placed after fPressed is set, so that drag scrolling works even when the press itself
    // selects nothing.
    if ((MultiSelectionOptions & iemoSelectOnMouseUp) || e->button() != Qt::LeftButton || !(MouseInteract & mmiSelect))
        return;
    const int32_t idx = ImageAtPos(pos.x(), pos.y());
    if (e->modifiers() & Qt::ShiftModifier) {
        {
            // A Shift press rebuilds the range from fAnchor, which it leaves unchanged: with
            // anchor 2, Shift+click on 6 selects 2 to 6, and a following one on 4 leaves 2 to 4.
            // The anchor is selected with fExtending off, and fKeep stops the clicked item from
            // being toggled out.
            TFlagScope keep(fKeep, true);
            {
                TFlagScope extending(fExtending, false);
                DeselectNoUpdate();
                SelectIndex(fAnchor < 0 ? 0 : fAnchor);
            }
            SelectAtPos(pos.x(), pos.y(), Qt::ShiftModifier);
        }
        fRangeAtPress = true;
    } else if (idx >= 0 && IsSelected(idx) && !ClickTogglesSelection) {
        fAnchor = idx;  // the group stays selected, so that it can be dragged
    } else {
        fAnchor = idx;
        SelectAtPos(pos.x(), pos.y(), e->modifiers());
    }
}

void TVaruzIrMView::mouseMoveEvent(QMouseEvent* e)
{
    QAbstractScrollArea::mouseMoveEvent(e);
    e->accept();
    TFlagScope action(fUserAction, true);
    if (fPressed && (MouseInteract & mmiScroll)) {
        const QPoint pos = e->position().toPoint();
        // The content follows the pointer: pressed at x 200 with ViewX 50 and now at 170, the view
        // moves to 50 + 200 - 170 = 80.
        SetViewXY(fPressViewX + fPressX - pos.x(), fPressViewY + fPressY - pos.y());
        ViewChange(0);
    }
}

void TVaruzIrMView::mouseReleaseEvent(QMouseEvent* e)
{
    QAbstractScrollArea::mouseReleaseEvent(e);
    e->accept();
    TFlagScope action(fUserAction, true);
    if (!fPressed)
        return;
    fPressed = false;
    if (fPlaying || e->button() != Qt::LeftButton)
        return;
    const QPoint pos = e->position().toPoint();
    if (MultiSelectionOptions & iemoSelectOnMouseUp) {
        if (!fRangeAtPress && (MouseInteract & mmiSelect))
            SelectAtPos(pos.x(), pos.y(), e->modifiers());
    } else if (!fSelectionChanged && (MouseInteract & mmiSelect)) {
        // The press changed nothing, as on an item already in the group, so the click takes effect
        // now: a plain one reduces the group to this item, a Ctrl+click takes the item out.
        SelectAtPos(pos.x(), pos.y(), e->modifiers());
    }
    if (MouseInteract & mmiScroll)
        SetViewXY(fPressViewX + fPressX - pos.x(), fPressViewY + fPressY - pos.y());
}

void TVaruzIrMView::mouseDoubleClickEvent(QMouseEvent* e)
{
    fDoubleClickPending = true;
    QAbstractScrollArea::mouseDoubleClickEvent(e);  // its press reaches mousePressEvent
}

void TVaruzIrMView::keyPressEvent(QKeyEvent* e)
{
    TFlagScope action(fUserAction, true);
    int32_t movement = -1;
    switch (e->key()) {
    case Qt::Key_Left: movement = 0; break;
    case Qt::Key_Right: movement = 1; break;
    case Qt::Key_Up: movement = 2; break;
    case Qt::Key_Down: movement = 3; break;
    case Qt::Key_Home: movement = 4; break;
    case Qt::Key_End: movement = 5; break;
    case Qt::Key_PageDown: movement = 6; break;
    case Qt::Key_PageUp: movement = 7; break;
    default: break;
    }
    // Ignored keys pass on to the parent widget.
    if (movement < 0 || fPlaying || !(KeyInteract & mkiMoveSelected)) {
        e->ignore();
        return;
    }
    const bool extend = fEnableMultiSelect && (e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    {
        TFlagScope extending(fExtending, extend ? true : fExtending);
        // Keeps an item that the move reaches a second time: with {3, 4} and 4 current, Shift+Left
        // gives {4, 3} with 3 current, where a toggle would drop 3.
        TFlagScope keep(fKeep, extend ? true : fKeep);
        MoveSelection(movement);
    }
    ViewChange(0);
    UpdateEx(false);
}

void TVaruzIrMView::wheelEvent(QWheelEvent* e)
{
    TFlagScope action(fUserAction, true);
    const int32_t delta = e->angleDelta().y();
    if (delta == 0) {
        e->ignore();
        return;
    }
    const int32_t pitch = fThumbHeight + fVertBorder;
    // Only the sign of the delta counts; each event moves one row, 104 pixels with the default
    // sizes.
    SetViewY(delta > 0 ? fViewY - pitch : fViewY + pitch);
    ViewChange(0);
}

void TVaruzIrMView::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();  // the selection frame depends on the focus
}

void TVaruzIrMView::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

bool TVaruzIrMView::event(QEvent* e)
{
    // Page and arrow keys belong to the grid, not to focus moves or shortcuts.
    if (e->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Qt numbers Home, End, the four arrows, PageUp and PageDown consecutively, so one range
        // test covers them. Accepting the override makes Qt deliver the key to keyPressEvent.
        if (key >= Qt::Key_Home && key <= Qt::Key_PageDown) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

// ---- Playback ----

void TVaruzIrMView::StopPlaying()
{
    SetPlaying(false);
}

void TVaruzIrMView::SetPlaying(bool Value)
{
    if (Value == fPlaying)
        return;
    if (Value) {
        // Both values are saved before DeselectAll, which resets the current item to -1.
        // fPlayIndex is not reset, so playback resumes where it stopped.
        fSavedDisplayMode = fDisplayMode;
        fSavedSelected = fSelectedImage;
        DeselectAll();
    }
    fPlaying = Value;
    PlayStep();
    if (!Value) {
        // fPlaying is already false here, otherwise SetSelectedImage would refuse to restore the
        // item. A saved -1 is refused too and leaves nothing selected.
        fDisplayMode = fSavedDisplayMode;
        Update();
        SetSelectedImage(fSavedSelected);
    }
}

void TVaruzIrMView::PlayStep()
{
    // The repaint and the callbacks below can lead back here, so a nested call returns at once.
    if (fInPlayStep || fDestroying)
        return;
    TFlagScope step(fInPlayStep, true);
    fPlayTimer->stop();
    if (!fPlaying)
        return;
    if (fDisplayMode != mdSingle) {
        fDisplayMode = mdSingle;
        Update();
    }
    const int32_t count = GetImageCount();
    // Items may have been removed since the last step, so the index is brought back into range; an
    // empty grid resets it to 0 and starts no timer.
    fPlayIndex = std::min(fPlayIndex, count - 1);
    if (count == 0) {
        fPlayIndex = 0;
        return;
    }
    fPlayIndex = std::max(fPlayIndex, 0);
    // Unlike update, repaint paints before it returns, while fPlayIndex still names the item to
    // show; the index moves on only afterwards.
    viewport()->repaint();
    const int32_t shown = fPlayIndex;
    if (fPlayIndex == count - 1) {
        fPlayIndex = 0;
        CallBitmapChangeEvents();
    } else {
        ++fPlayIndex;
    }
    // Uses the delay of the item just shown, since fPlayIndex already names the next one. A Delay
    // of 0 still waits 10 ms.
    fPlayTimer->start(std::max(fItems[static_cast<size_t>(shown)]->Delay, 10));
}
