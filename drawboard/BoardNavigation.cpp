/*
 * Turns mouse, wheel, keys and menu choices on the drawing layer into zooming, panning and changes
 * to the selected objects. The constructor hooks into the layer's events, and KeyDown and the
 * object menu lead to the same methods, so both ways of deleting or editing behave alike. Methods
 * that move, reorder or copy objects treat a callout's picture and text as a pair. Copying leaves
 * a record of size, view and zoom that pasting uses for placement. A large paste continues after
 * PasteObjects returns: a drawing maker works behind a progress window until PasteDrawn completes
 * it or TakeBackPaste removes it.
 */
#include "drawboard/BoardNavigation.h"

#include <QCoreApplication>
#include <QCursor>
#include <QInputDevice>
#include <QMenu>
#include <QMouseEvent>
#include <QPointingDevice>

#include <algorithm>
#include <cmath>

#include "drawboard/BoardCallouts.h"
#include "drawboard/DrawBoardLog.h"
#include "drawing/DrawingMaker.h"
#include "drawing/VectorLayer.h"
#include "imaging/NumberHelpers.h"
#include "shell/MessageBoxes.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"

TObjectClipRecord& ObjectClipRecord()
{
    // One record serves the whole program, so objects copied on one board can be placed by the
    // same rules when pasted on another.
    static TObjectClipRecord record;
    return record;
}

TBoardNavigation::TBoardNavigation(TVaruzIrVect& layer, QObject* parent) : QObject(parent), fLayer(layer)
{
    fLayer.OnMouseDown = [this](TVaruzIrView*, Qt::MouseButton b, TIEShiftState, int32_t x, int32_t y) {
        GuardHandler(lcDrawBoard(), "VaruzIrVMouseDown", [&] { MouseDown(b, x, y); });
    };
    fLayer.OnMouseMove = [this](TVaruzIrView*, TIEShiftState s, int32_t x, int32_t y) {
        GuardHandler(lcDrawBoard(), "VaruzIrVMouseMove", [&] { MouseMove(s, x, y); });
    };
    fLayer.OnMouseUp = [this](TVaruzIrView*, Qt::MouseButton b, TIEShiftState, int32_t x, int32_t y) {
        GuardHandler(lcDrawBoard(), "VaruzIrVMouseUp", [&] { MouseUp(b, x, y); });
    };
    fLayer.OnMouseWheel = [this](TVaruzIrView*, TIEShiftState, int32_t delta, QPoint, bool& handled) {
        // The wheel scrolls; it never zooms here.
        const int32_t step = GetDPIScaled(100);
        // Just the direction of the wheel counts; a turn towards the user moves the view down by
        // one step.
        fLayer.SetViewXY(fLayer.ScrollOriginX(), fLayer.ScrollOriginY() + (delta < 0 ? step : -step));
        handled = true;
    };
    fLayer.OnKeyDown = [this](TVaruzIrView*, int32_t& key, TIEShiftState shift) {
        GuardHandler(lcDrawBoard(), "VaruzIrVKeyDown", [&] { KeyDown(key, shift); });
    };

    fLayer.viewport()->installEventFilter(this);
    // Remembered for eventFilter, which compares this address and does not ask the layer for its
    // viewport.
    fViewport = fLayer.viewport();

    fMenu = new QMenu;
    // The window becomes the menu's owner and deletes it. Qt::Popup has to be passed along,
    // because changing a widget's parent resets its window flags and the menu would no longer open
    // as a popup.
    fMenu->setParent(fLayer.window(), Qt::Popup);
    fEditText = fMenu->addAction(QStringLiteral("Edit Text"), this, [this] {
        if (fLayer.SelectedCount() != 1)
            return;
        // The board's own handler comes first, since for a callout picture the text to edit is
        // another object; without a handler the layer edits the selected object directly.
        if (EditText)
            EditText(fLayer.SelectedObject(0));
        else
            fLayer.StartTextEditing(fLayer.SelectedObject(0));
    });
    fActualSize = fMenu->addAction(QStringLiteral("Actual Size"), this, [this] {
        const int32_t h = fLayer.SelectedObject(0);
        // Callout pictures carry AltMode and are left out, as their size follows from the drawn
        // callout and its text.
        if (fLayer.SelectedCount() != 1 || fLayer.GetObjectKind(h) != vokPicture || fLayer.GetObjectAltMode(h))
            return;
        if (TIEBitmap* pic = fLayer.GetObjectPicture(h)) {
            fLayer.EndTextEditing();
            // The top left corner stays put. Corners are inclusive, so a picture 300 wide at left
            // 50 gets the right edge 349.
            fLayer.SetObjectRect(h, fLayer.GetObjectLeft(h), fLayer.GetObjectTop(h),
                                 fLayer.GetObjectLeft(h) + pic->Width() - 1, fLayer.GetObjectTop(h) + pic->Height() - 1);
            if (OnModified)
                OnModified();
        }
    });
    fSep = fMenu->addSeparator();
    fFront = fMenu->addAction(QStringLiteral("Bring to Front"), this, [this] { BringToFront(); });
    fBack = fMenu->addAction(QStringLiteral("Send to Back"), this, [this] { SendToBack(); });
    fMenu->addSeparator();
    QAction* del = fMenu->addAction(QStringLiteral("Delete"), this, [this] { DeleteSelection(); });
    del->setShortcut(QKeySequence(Qt::Key_Delete));
}

// ---- Zoom ----

double TBoardNavigation::FitZoom() const
{
    TIEBitmap* b = fLayer.GetIEBitmap();
    const int32_t cw = fLayer.GetClientWidthExt(), ch = fLayer.GetClientHeightExt();
    // A picture that already fits is not enlarged, and a missing or empty one gets 100 as well,
    // which also keeps the divisions below away from zero.
    if (!b || b->Width() < 1 || b->Height() < 1 || (b->Width() <= cw && b->Height() <= ch))
        return 100;
    // The tighter side decides: 2000 by 1000 in a view of 800 by 600 gives the smaller of 0.4 and
    // 0.6, so 40 percent.
    return std::min(5000.0, std::min(double(cw) / b->Width(), double(ch) / b->Height()) * 100);
}

void TBoardNavigation::ZoomTo(double zoom, bool atCursor)
{
    if (fLayer.ZoomPercent() == zoom)
        return;
    fLayer.InvalidateAllMasks();
    // The cursor position is multiplied by the pixel ratio to match the client sizes, which are in
    // device pixels.
    const QPoint m = fLayer.viewport()->mapFromGlobal(QCursor::pos()) * fLayer.viewport()->devicePixelRatioF();
    const int32_t w = fLayer.GetClientWidthExt(), h = fLayer.GetClientHeightExt();
    // The point under the cursor stays fixed if the cursor is over the view and at least 20 pixels
    // away from its right and bottom edges; otherwise the middle of the view is used.
    if (atCursor && m.x() > 0 && m.x() < w - 20 && m.y() > 0 && m.y() < h - 20)
        fLayer.ZoomAt(m.x(), m.y(), zoom, false);
    else
        fLayer.ZoomAt(w / 2, h / 2, zoom, false);
}

void TBoardNavigation::ZoomToFit()
{
    fLayer.InvalidateAllMasks();
    fLayer.SetZoom(FitZoom());
}

void TBoardNavigation::OriginalSize(bool atCursor)
{
    // The masks are dropped here as well because ZoomTo returns early when the zoom is already
    // 100.
    fLayer.InvalidateAllMasks();
    fLayer.EndTextEditing();
    if (PressZoomButton)
        PressZoomButton(false);
    ZoomTo(100, atCursor);
}

void TBoardNavigation::Fit()
{
    fLayer.InvalidateAllMasks();
    fLayer.EndTextEditing();
    if (PressZoomButton)
        PressZoomButton(true);
    ZoomToFit();
}

// ---- Objects ----

void TBoardNavigation::DeleteSelection()
{
    // The selection handler is taken out so that the board does not react to selection changes
    // while objects are disappearing. It is put back before OnModified. A moved-from std::function
    // has no defined content, hence the explicit nullptr.
    auto saved = std::move(fLayer.OnSelectObject);
    fLayer.OnSelectObject = nullptr;
    fLayer.EndTextEditing();
    // A callout picture takes its text along; a text alone leaves its picture.
    for (int32_t h : std::vector<int32_t>(fLayer.Store().Selection()))
        if (IsCalloutPicture(fLayer, h) && fLayer.GetObjectUserTag(h) > 0)
            if (const int32_t text = CalloutPartner(fLayer, h); text >= 0 && !fLayer.IsObjectSelected(text))
                fLayer.AddToSelection(text);
    // Copied after the callout texts were added, and needed as a copy because removing objects
    // changes the layer's own list.
    const std::vector<int32_t> selection = fLayer.Store().Selection();
    for (auto it = selection.rbegin(); it != selection.rend(); ++it)
        fLayer.RemoveObject(*it);
    fLayer.PurgeMaskCache();
    fLayer.OnSelectObject = std::move(saved);
    // With nothing selected there was no deletion, so no change is reported, though text editing
    // has ended all the same.
    if (!selection.empty() && OnModified)
        OnModified();
}

namespace {

// The lower and the upper object of h's callout pair (its picture and its text), each h itself
// when h is no callout or that part is missing.
std::pair<int32_t, int32_t> PairOf(const TVaruzIrVect& layer, int32_t h)
{
    const int32_t partner = CalloutPartner(layer, h);
    // Returning h twice lets the callers handle a single object as a pair whose ends are equal;
    // they test for that and do not move it twice.
    if (partner < 0)
        return {h, h};
    return IsCalloutPicture(layer, h) ? std::pair{h, partner} : std::pair{partner, h};
}

}  // namespace

// A callout's text stays directly above its picture.
void TBoardNavigation::BringToFront()
{
    if (fLayer.SelectedCount() != 1)
        return;
    const auto [lower, upper] = PairOf(fLayer, fLayer.SelectedObject(0));
    // The picture goes up first and the text after it. In the other order the picture would end up
    // covering its own text.
    fLayer.BringObjectAbove(lower, -1);
    if (upper != lower)
        fLayer.BringObjectAbove(upper, -1);
    if (OnModified)
        OnModified();
}

void TBoardNavigation::SendToBack()
{
    if (fLayer.SelectedCount() != 1)
        return;
    const auto [lower, upper] = PairOf(fLayer, fLayer.SelectedObject(0));
    // Mirrors BringToFront: the text goes to the bottom first, then the picture goes beneath it.
    fLayer.SendObjectBelow(upper, -1);
    if (upper != lower)
        fLayer.SendObjectBelow(lower, -1);
    if (OnModified)
        OnModified();
}

void TBoardNavigation::MoveSelection(int32_t dx, int32_t dy)
{
    // Works on a copy of the selection. A text that is itself selected is moved on its own turn,
    // so it must not be added to its picture's list, or it would travel twice as far. A text
    // selected alone moves without its picture.
    for (int32_t h : std::vector<int32_t>(fLayer.Store().Selection())) {
        std::vector<int32_t> moved{h};
        // A callout picture takes its text along unless the text moves by itself.
        if (IsCalloutPicture(fLayer, h))
            if (const int32_t text = CalloutPartner(fLayer, h); text >= 0 && !fLayer.IsObjectSelected(text))
                moved.push_back(text);
        for (int32_t m : moved) {
            fLayer.MoveObjectBy(m, dx, dy);
            // The mask is found by the object's Identity, not by its handle.
            if (TIEVObject* o = fLayer.ObjectOf(m))
                fLayer.InvalidateObjectMask(o->Identity);
        }
    }
    fLayer.Update();
    if (OnModified)
        OnModified();
}

void TBoardNavigation::ResizeSelection(int32_t dx, int32_t dy)
{
    for (int32_t h : std::vector<int32_t>(fLayer.Store().Selection())) {
        if (TIEVObject* o = fLayer.ObjectOf(h)) {
            // Just the right and bottom edges move, so the top left corner stays where it is.
            fLayer.SetObjectRect(h, o->X1, o->Y1, o->X2 + dx, o->Y2 + dy);
            fLayer.InvalidateObjectMask(o->Identity);
        }
    }
    fLayer.Update();
    if (OnModified)
        OnModified();
}

void TBoardNavigation::CopyObjects()
{
    // Taking the partners in first puts complete pairs on the clipboard, so a pasted callout has
    // its text. They stay selected afterwards.
    SelectCalloutPartners(fLayer);
    if (fLayer.SelectedCount() == 0)
        return;
    // The record is replaced when something was really written; after a failed copy the previous
    // one stays. Its size is what PasteObjects hands to the layer to recognise this program's last
    // copy, and its zoom is rounded to whole percent for comparison.
    const int64_t size = fLayer.CopyObjectsToClipboard();
    if (size > 0)
        ObjectClipRecord() = {size, fLayer.ScrollOriginX(), fLayer.ScrollOriginY(),
                              int32_t(std::lround(fLayer.ZoomPercent()))};
}

void TBoardNavigation::CutObjects()
{
    SelectCalloutPartners(fLayer);
    if (fLayer.SelectedCount() == 0)
        return;
    // The scroll position and zoom are noted just as for a copy, so a cut can be pasted back near
    // its old place.
    const int64_t size = fLayer.CutObjectsToClipboard();
    if (size > 0)
        ObjectClipRecord() = {size, fLayer.ScrollOriginX(), fLayer.ScrollOriginY(),
                              int32_t(std::lround(fLayer.ZoomPercent()))};
    fLayer.PurgeMaskCache();
    if (OnModified)
        OnModified();
}

void TBoardNavigation::PasteObjects()
{
    // One paste at a time: the last one's drawings are still being made.
    if (fPasteDrawings)
        return;
    // With the old selection gone, the selection after the paste consists of the pasted objects.
    // Centring, relinking and taking back all build on that.
    fLayer.DeselectAllObjects();
    if (SelectToolDown && !SelectToolDown() && ChooseSelectTool)
        ChooseSelectTool();
    const TObjectClipRecord& rec = ObjectClipRecord();
    const int32_t zoom = int32_t(std::lround(fLayer.ZoomPercent()));
    const double z = fLayer.ZoomPercent() / 100;
    int32_t dx = 10, dy = 10;
    // A record with size 0 means nothing usable was copied, and the fixed offset of 10 stays. The
    // zoom must match in whole percent for the old screen position to be meaningful.
    const bool sameZoom = rec.Size > 0 && zoom == rec.Zoom && z > 0;
    if (sameZoom) {
        // Where the copied objects were on the screen, 10 pixels further.
        dx = int32_t(std::lround((fLayer.ScrollOriginX() - rec.ViewX) / z)) + 10;
        // The scroll distance is in screen pixels and is divided by the zoom to give picture
        // pixels. Scrolled from 100 to 300 at 200 percent, the offset is 200 / 2 + 10 = 110.
        dy = int32_t(std::lround((fLayer.ScrollOriginY() - rec.ViewY) / z)) + 10;
    }
    const int32_t before = fLayer.ObjectCount();
    const bool ours = fLayer.PasteObjectsFromClipboard(dx, dy, rec.Size);
    // An unchanged object count means that nothing was pasted, so no change is reported.
    if (fLayer.ObjectCount() == before)
        return;
    if (!ours || !sameZoom) {
        // Other data, or another zoom: centred in the visible part of the picture. The pasted
        // objects have no drawings yet; those of the others stay as they are.
        int64_t sx = 0, sy = 0;
        // The sums are 64-bit so that many objects with large coordinates cannot overflow them.
        const std::vector<int32_t>& sel = fLayer.Store().Selection();
        for (int32_t h : sel) {
            const TIEVObject* o = fLayer.ObjectOf(h);
            sx += o->X1 + (o->X2 - o->X1) / 2;
            sy += o->Y1 + (o->Y2 - o->Y1) / 2;
        }
        // The average of the objects' centres is moved to the middle of the view: centres at 100
        // and 300 average 200, and with the view's middle at 500 everything moves by 300. An empty
        // selection is skipped, since it would divide by zero.
        if (!sel.empty()) {
            const int32_t cx = int32_t(std::lround(double(sx) / sel.size()));
            const int32_t cy = int32_t(std::lround(double(sy) / sel.size()));
            const int32_t tx = fLayer.ClientToBitmapX(fLayer.GetClientWidthExt() / 2);
            const int32_t ty = fLayer.ClientToBitmapY(fLayer.GetClientHeightExt() / 2);
            fLayer.MoveSelectedObjects(tx - cx, ty - cy);
            fLayer.Update();
        }
    }
    // Counted after the move. A small number is finished right away; from the threshold on, the
    // drawings are made first and FinishPaste follows from PasteDrawn.
    const int32_t total = fLayer.DrawingsToMake();
    if (total >= kPasteDrawingsWithProgress)
        MakePastedDrawings(total);
    else
        FinishPaste();
}

void TBoardNavigation::FinishPaste()
{
    // The copy of a callout is a pair of its own.
    RelinkSelectedCallouts(fLayer);
    if (OnModified)
        OnModified();
}

void TBoardNavigation::MakePastedDrawings(int32_t total)
{
    // Kept apart from the selection so that a cancel removes exactly what was pasted. The maker
    // being non-null is also what blocks a second paste until EndPasteDrawings clears it.
    fPasted = fLayer.Store().Selection();
    fPasteDrawings = new TIEVDrawingMaker(fLayer, this);
    fPasteProgress = new TMyProgressDialog(this);
    fPasteProgress->Caption = fLayer.window()->windowTitle();
    fPasteProgress->LabelCaption = QStringLiteral("Drawing %1 pasted objects ...").arg(total);
    fPasteProgress->Modal = true;
    // The callbacks are in place before the window opens and the maker starts, so no early cancel
    // or finish goes unnoticed.
    fPasteProgress->OnCancel = [this](TMyProgressDialog*) {
        GuardHandler(lcDrawBoard(), "cancelling a paste", [&] { TakeBackPaste(); });
    };
    fPasteDrawings->OnProgress = [this](int32_t done, int32_t all) {
        if (fPasteProgress)
            fPasteProgress->SetValue(int32_t(int64_t(done) * 99 / std::max(all, 1)));
    };
    // Reached when the maker has finished; PasteDrawn then does what a small paste does at once.
    fPasteDrawings->OnFinished = [this] { GuardHandler(lcDrawBoard(), "drawing a paste", [&] { PasteDrawn(); }); };
    // The board shows the objects once they are all drawn.
    fLayer.SetShownObjectCount(fLayer.ObjectCount() - int32_t(fPasted.size()));
    // Before this, the shown count is lowered by the number of pasted objects: with 40 objects of
    // which 30 are new, 10 stay visible. This counts on the pasted ones being the last in the
    // order.
    fPasteProgress->Execute(true, fLayer.window());
    fPasteDrawings->Start();
}

// Common end of a finished and a cancelled paste, and harmless when none is running. It can be
// called from within a callback of the maker or of the progress window, so both are released with
// deleteLater and not deleted on the spot.
void TBoardNavigation::EndPasteDrawings()
{
    if (fPasteDrawings) {
        fPasteDrawings->Stop();
        fPasteDrawings->deleteLater();
        // From here on PasteObjects accepts a new paste.
        fPasteDrawings = nullptr;
    }
    if (fPasteProgress) {
        // Its window has closed, or closes with it.
        fPasteProgress->deleteLater();
        fPasteProgress = nullptr;
    }
    // Callers that still need the list must copy it before, as TakeBackPaste does.
    fPasted.clear();
    // Lifts the limit set by MakePastedDrawings, so the pasted objects become visible.
    fLayer.SetShownObjectCount(-1);
}

void TBoardNavigation::PasteDrawn()
{
    // Progress reports stop at 99 percent, and the last step is taken here, when the work is
    // really done.
    if (fPasteProgress)
        fPasteProgress->SetValue(fPasteProgress->MaxValue);
    EndPasteDrawings();
    // Comes after the clean-up, so whoever hears of the change finds the objects shown and pasting
    // possible again.
    FinishPaste();
}

void TBoardNavigation::TakeBackPaste()
{
    // The workers are told to stop and what they still finish is dropped; the pasted objects go
    // at once, and with them only their own drawings.
    const std::vector<int32_t> pasted = fPasted;
    // This empties fPasted, hence the copy above. The maker has to stop before its objects are
    // removed.
    EndPasteDrawings();
    fLayer.RemoveObjects(pasted);
    fLayer.PurgeMaskCache();
    // OnModified is not called, because the board holds the same objects as before the paste.
    fLayer.Update();
}

// ---- Keys ----

void TBoardNavigation::KeyDown(int32_t& key, TIEShiftState shift)
{
    // During text editing the key stays unhandled here, so letters, arrows and Delete reach the
    // editor instead of acting on objects.
    if (fLayer.IsEditingText())
        return;
    const Qt::KeyboardModifiers m = shift.Keys;
    // These are exact comparisons: Ctrl+Shift+C is neither ctrlOnly nor shiftOnly and does not
    // copy.
    const bool ctrlOnly = m == Qt::ControlModifier, shiftOnly = m == Qt::ShiftModifier, none = m == Qt::NoModifier;
    const bool selection = fLayer.SelectedCount() > 0;
    bool handled = true;
    switch (key) {
    case Qt::Key_F2:
        // The menu is prepared but not shown, just to learn whether Edit Text applies to the
        // selected object. F2 counts as handled either way.
        if (none && PrepareObjectMenu() && fEditText->isVisible())
            fEditText->trigger();
        break;
    case Qt::Key_A:
        // Ctrl+A on a board without objects matches neither branch and is passed on as unhandled.
        if (ctrlOnly && fLayer.ObjectCount() > 0) {
            if (ChooseSelectTool)
                ChooseSelectTool();
            fLayer.SelectAllObjects();
        } else if (none)
            OriginalSize(true);
        else
            handled = false;
        break;
    case Qt::Key_D:
        if (ctrlOnly && fLayer.ObjectCount() > 0) {
            if (ChooseSelectTool)
                ChooseSelectTool();
            fLayer.DeselectAllObjects();
        } else
            handled = false;
        break;
    // Both branches of the conditional must be void, hence the cast around the assignment. The
    // same form is used for the single keys below.
    case Qt::Key_B: none ? Fit() : void(handled = false); break;
    case Qt::Key_X: ctrlOnly ? CutObjects() : void(handled = false); break;
    case Qt::Key_C: ctrlOnly ? CopyObjects() : void(handled = false); break;
    case Qt::Key_V: ctrlOnly ? PasteObjects() : void(handled = false); break;
    case Qt::Key_Insert:
        if (ctrlOnly)
            CopyObjects();
        else if (shiftOnly)
            PasteObjects();
        else
            handled = false;
        break;
    case Qt::Key_Delete: DeleteSelection(); break;
    case Qt::Key_Slash: OriginalSize(true); break;
    case Qt::Key_1:
        // Switches to and fro: at exactly 100 percent the key fits the picture, at any other zoom
        // it returns to 100.
        if (fLayer.ZoomPercent() != 100)
            OriginalSize(true);
        else
            ZoomToFit();
        break;
    case Qt::Key_Asterisk:
    case Qt::Key_0: Fit(); break;
    case Qt::Key_8: shiftOnly ? Fit() : void(handled = false); break;
    case Qt::Key_Space:
        // Goes by the state of the zoom button, not by the zoom itself as the 1 key does.
        if (OriginalSizeDown && OriginalSizeDown())
            Fit();
        else
            OriginalSize(true);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int32_t dx = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
        const int32_t dy = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
        // Plain arrows scroll when nothing is selected. With a selection, plain or Ctrl arrows
        // move it by one and Shift arrows resize it by one. Ctrl is tested first, so Ctrl+Shift
        // moves. Ctrl or Shift without a selection is left unhandled.
        if (none && !selection) {
            const int32_t step = GetDPIScaled(50);
            fLayer.SetViewXY(fLayer.ScrollOriginX() + dx * step, fLayer.ScrollOriginY() + dy * step);
        } else if (selection && (none || m.testFlag(Qt::ControlModifier))) {
            MoveSelection(dx, dy);
        } else if (selection && m.testFlag(Qt::ShiftModifier)) {
            ResizeSelection(dx, dy);
        } else {
            handled = false;
        }
        break;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // Three quarters of the view's height, so a quarter of the old view stays in sight: 600 of
        // 800.
        const int32_t step = fLayer.GetClientHeightExt() * 3 / 4;
        fLayer.SetViewXY(fLayer.ScrollOriginX(), fLayer.ScrollOriginY() + (key == Qt::Key_PageUp ? -step : step));
        break;
    }
    default: handled = false; break;
    }
    // A key of 0 tells the layer that the key has been used up.
    if (handled)
        key = 0;
}

// ---- Mouse: panning and the object menu ----

bool TBoardNavigation::eventFilter(QObject* watched, QEvent* e)
{
    // The viewport is compared by its address only: the layer may be half destroyed when its
    // viewport's last events pass here.
    if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) && watched == fViewport) {
        // Qt sends a double click in place of the second press, so both types are checked. The
        // filter sees the press before the layer does, which gives the wider grip margin time to
        // work for this very press. MouseUp sets it back to 0.
        const QPointingDevice* device = static_cast<QMouseEvent*>(e)->pointingDevice();
        if (device && device->type() == QInputDevice::DeviceType::TouchScreen)
            fLayer.GripMargin = kTouchGripMargin;
    }
    return QObject::eventFilter(watched, e);
}

void TBoardNavigation::ClearPan()
{
    // INT_MAX marks that no press is under way; MouseMove and MouseUp test fPress.x() for it.
    fPress = fOrigin = fRef = fRefOrigin = QPoint(INT_MAX, INT_MAX);
}

void TBoardNavigation::MouseDown(Qt::MouseButton button, int32_t x, int32_t y)
{
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    // Two anchors are taken. fPress and fOrigin stay at the start of the drag and serve the right
    // button and the click test, while fRef and fRefOrigin follow along during a left drag.
    fPress = fRef = fLayer.viewport()->mapToGlobal(QPoint(x, y));
    fOrigin = fRefOrigin = QPoint(fLayer.ScrollOriginX(), fLayer.ScrollOriginY());
    if (button == Qt::RightButton)
        fLayer.ApplyCursorId(crMyCloseHand);
}

void TBoardNavigation::MouseMove(TIEShiftState shift, int32_t x, int32_t y)
{
    if (!fLayer.IsEditingText())
        fLayer.setFocus();
    const QPoint now = fLayer.viewport()->mapToGlobal(QPoint(x, y));
    const bool left = shift.Buttons.testFlag(Qt::LeftButton), right = shift.Buttons.testFlag(Qt::RightButton);
    // A move without buttons also ends a pan whose release did not arrive here, and gives the tool
    // its cursor back.
    if (!left && !right) {
        ClearPan();
        if (fLayer.Cursor() == crMyCloseHand && ToolCursor)
            fLayer.ApplyCursorId(ToolCursor());
        return;
    }
    if (fPress.x() == INT_MAX)
        return;
    // The left button pans just in select mode with nothing selected; otherwise the drag belongs
    // to the layer's own handling.
    if (left && (fLayer.GetCreationMode() & kModeSelect) && fLayer.SelectedCount() == 0) {
        fLayer.ApplyCursorId(crMyCloseHand);
        const QPoint to = fRefOrigin + fRef - now;
        fLayer.SetViewXY(to.x(), to.y());
        fRef = now;
        // The scroll position is read back, not assumed. If the view did not go as far as asked,
        // the next move starts from where it really is, so turning back takes effect at once.
        fRefOrigin = QPoint(fLayer.ScrollOriginX(), fLayer.ScrollOriginY());
    } else if (right) {
        fLayer.ApplyCursorId(crMyCloseHand);
        // Measured from the press: pressed at 400 with the view at 100 and the cursor now at 350,
        // the view goes to 150, so the picture follows the hand.
        const QPoint to = fOrigin + fPress - now;
        fLayer.SetViewXY(to.x(), to.y());
    }
}

// Sets up the menu's entries for the single selected object without opening the menu, and returns
// false when there is nothing to offer. MouseUp and the F2 key both call it first.
bool TBoardNavigation::PrepareObjectMenu()
{
    if (fLayer.SelectedCount() != 1)
        return false;
    const int32_t h = fLayer.SelectedObject(0);
    const int32_t page = PageOfObject ? PageOfObject(h) : 0;
    if (page <= 0)
        return false;
    const TIEVObject* o = fLayer.ObjectOf(h);
    fEditText->setVisible((page == 1 || page == 11) && !fLayer.IsEditingText());
    const bool picture = o->Kind == vokPicture && !o->AltMode;
    TIEBitmap* pic = picture ? fLayer.GetObjectPicture(h) : nullptr;
    fActualSize->setVisible(picture);
    // Actual Size is enabled when the rectangle, with its inclusive corners, differs in size from
    // the picture.
    fActualSize->setEnabled(pic && (pic->Width() != o->X2 - o->X1 + 1 || pic->Height() != o->Y2 - o->Y1 + 1));
    fSep->setVisible(fEditText->isVisible() || picture);
    const auto [lower, upper] = PairOf(fLayer, h);
    if (fLayer.ZIndexOf(lower) < 0 || fLayer.ZIndexOf(upper) < 0)
        return false;
    // For a callout the pair is judged as a whole: its text must not be topmost for Bring to
    // Front, and its picture must not be lowest for Send to Back. With a picture at 0, its text at
    // 1 and no other objects, both entries are disabled.
    fFront->setEnabled(fLayer.ZIndexOf(upper) != fLayer.ObjectCount() - 1);
    fBack->setEnabled(fLayer.ZIndexOf(lower) != 0);
    return true;
}

void TBoardNavigation::MouseUp(Qt::MouseButton button, int32_t x, int32_t y)
{
    const QPoint at = fLayer.viewport()->mapToGlobal(QPoint(x, y));
    // Saved before ClearPan wipes it, because the click test below needs the place of the press.
    const QPoint press = fPress;
    fLayer.GripMargin = 0;
    ClearPan();
    // A right button released within 2 pixels of its press in both directions is a click and opens
    // the menu; anything further was a pan.
    if (button == Qt::RightButton && press.x() != INT_MAX && std::abs(at.x() - press.x()) <= 2 &&
        std::abs(at.y() - press.y()) <= 2 && PrepareObjectMenu())
        fMenu->popup(at);
    // popup returns without waiting for a choice, so the cursor changes back while the menu is
    // still open.
    if (fLayer.Cursor() == crMyCloseHand && ToolCursor)
        fLayer.ApplyCursorId(ToolCursor());
}
