// The mouse buttons over the picture: what a press, a release, a right click and a double
// click do by the click setting (magnifier, steps by the half or by the button, no action), the
// bottom click zone, the middle button's full-screen switch and the side buttons' steps. The
// view drags, zooms and selects by itself; the frame decides on top of that.
#include "viewer/ViewerFrame.h"

#include "viewer/ViewerButtons.h"
#include "viewer/ViewerCursors.h"
#include "viewer/ViewerMenuStates.h"
#include "viewer/ViewerPrefetch.h"
#include "shell/InputHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/SystemHelpers.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/Magnifier.h"
#include "viewer/ViewerLog.h"
#include "viewer/ViewerPopupMenu.h"
#include "views/ImageView.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>

#include <cstdlib>

namespace {

// PressTick, LastDblClickTick and the time handed to FullScreenSwitchGuarded are read from this
// one clock. The differences taken in VaruzIrTobrelMouseUp hold only while that stays so.
int64_t Now()
{
    return ProgramTickCount();
}

// Alt does not count here. The double-click handlers test for Alt as well and do not use this
// helper.
bool Modifier(TIEShiftState shift)
{
    return shift.Keys & (Qt::ShiftModifier | Qt::ControlModifier);
}

// The side buttons over the picture step through the list; the view leaves them to its parent.
class TSideButtonFilter : public QObject {
public:
    // The frame becomes the QObject parent, so the filter is deleted with it and frame_ stays
    // valid for the filter's whole life.
    TSideButtonFilter(TFImageViewer& frame) : QObject(&frame), frame_(frame) {}

protected:
    // Qt delivers the second press of a fast pair as a double-click event, so both types step;
    // with the press alone, fast clicking would lose every second step. Returning true for the two
    // side buttons keeps the event from the view, and the other buttons pass through untouched.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        const Qt::MouseButton b = static_cast<QMouseEvent*>(event)->button();
        if (b == Qt::BackButton)
            frame_.VaruzIrMouseBackward();
        else if (b == Qt::ForwardButton)
            frame_.VaruzIrMouseForward();
        else
            return false;
        return true;
    }

private:
    TFImageViewer& frame_;
};

// The buttons on the animated-GIF picture, which stands in for the view while a GIF plays.
class TGifMouseFilter : public QObject {
public:
    TGifMouseFilter(TFImageViewer& frame) : QObject(&frame), frame_(frame) {}

protected:
    // This filter only observes: it returns false on every path, also after a caught error, so the
    // GIF widget still gets its own event. The exception is caught here because it must not travel
    // up through Qt's event dispatch.
    bool eventFilter(QObject*, QEvent* event) override
    {
        try {
            switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* e = static_cast<QMouseEvent*>(event);
                frame_.GifPicMouseDown(e->button(), e->modifiers(), e->position().toPoint());
                break;
            }
            case QEvent::MouseMove:
                frame_.GifPicMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
                break;
            case QEvent::MouseButtonRelease: {
                auto* e = static_cast<QMouseEvent*>(event);
                frame_.GifPicMouseUp(e->button(), e->modifiers());
                break;
            }
            case QEvent::MouseButtonDblClick: {
                auto* e = static_cast<QMouseEvent*>(event);
                // Qt sends this event in place of the second press, so GifPicMouseDown does not
                // run for it, while the release after it still reaches GifPicMouseUp.
                if (e->button() == Qt::LeftButton)
                    frame_.GifPicDblClick(e->modifiers());
                break;
            }
            default:
                break;
            }
        } catch (const std::exception& e) {
            LogCaughtError(lcViewer(), "eventFilter", e);
        }
        return false;
    }

private:
    TFImageViewer& frame_;
};

}  // namespace

// Meant to run once, when the view and the GIF widget exist. Each call installs new filter
// objects, and with two GIF filters one press would reach GifPicMouseDown twice and step twice.
void TFImageViewer::HookMouseAndMenus()
{
    VaruzIr->OnMouseDown = [this](TVaruzIrView*, Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y) {
        VaruzIrMouseDown(button, shift, x, y);
    };
    VaruzIr->OnTobrelMouseUp = [this](Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y) {
        VaruzIrTobrelMouseUp(button, shift, x, y);
    };
    VaruzIr->OnTobrelRightClick = [this](TIEShiftState shift, int32_t x, int32_t y) {
        VaruzIrTobrelRightClick(shift, x, y);
    };
    // The callback brings no key state, so the modifiers are asked from the application at the
    // moment of the double click.
    VaruzIr->OnDblClick = [this](TVaruzIrView*) { VaruzIrDblClick(QGuiApplication::keyboardModifiers()); };
    VaruzIr->OnGetBestFitBmp = [this](TVaruzIrView*, TIEBitmap*& bitmap) { buttons_->VaruzIrGetBestFitBmp(bitmap); };
    VaruzIr->viewport()->installEventFilter(new TSideButtonFilter(*this));
    if (GifPic) {
        // Without tracking, Qt sends move events only while a button is held, and GifPicMouseMove
        // could not change the cursor on plain hovering.
        GifPic->setMouseTracking(true);
        GifPic->installEventFilter(new TGifMouseFilter(*this));
    }
}

// Steps happen at the press here, not at the release. The point comes in the GIF widget's own
// coordinates; the half and the bottom zone that choose the step are measured on the panel around
// it.
void TFImageViewer::GifPicMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers keys, const QPoint& at)
{
    if (Host() && !Host()->FormReady())
        return;
    PressInNavigationZone = false;
    PressPoint = at;
    const bool left = button == Qt::LeftButton, right = button == Qt::RightButton;
    if (left)
        PressInNavigationZone = at.y() > GifPic->height() - cursors_->NavigationZoneHeight();
    // The middle button is served at the release, and a press with Ctrl makes no step, which
    // leaves Ctrl with the right button free for the menu in GifPicMouseUp.
    if (button == Qt::MiddleButton || keys.testFlag(Qt::ControlModifier))
        return;
    // The way over global coordinates allows for a GIF smaller than the panel or placed off its
    // corner. With a GIF starting at x 400 in a panel 1000 wide, a press at its x 50 is 450 on the
    // panel and so in the left half.
    const QPoint p = ImagePanel->mapFromGlobal(GifPic->mapToGlobal(at));
    const bool rightHalf = p.x() >= ImagePanel->width() / 2;
    const bool zone = p.y() > ImagePanel->height() - cursors_->NavigationZoneHeight();
    const int32_t click = Settings->MouseClick2Function;
    int32_t step = 0;  // -1 back, 1 forward
    // Mode 3 steps forward with the left button and back with the right, mode 4 the other way
    // round. Mode 2 goes by the half, and modes 0 and 1 do so only in the bottom zone with
    // BottomForNextPrev on. Anything else leaves step at 0.
    if (click == 3 && (left || right))
        step = left ? 1 : -1;
    else if (click == 4 && (left || right))
        step = right ? 1 : -1;
    else if (click == 2 && left)
        step = rightHalf ? 1 : -1;
    else if (click <= 1 && left && Settings->BottomForNextPrev && zone)
        step = rightHalf ? 1 : -1;
    if (step == 0)
        return;
    // The flag covers just this one step and is lowered behind the guarded call, so an early end
    // of the lambda does not skip the reset inside it.
    KeepFirstPage = true;
    GuardHandler(lcViewer(), "GifPicMouseDown", [&] {
        if (step > 0)
            GoNextImage(Settings->RepeatMode);
        else
            GoPreviousImage(Settings->RepeatMode);
    });
    KeepFirstPage = false;
}

void TFImageViewer::GifPicMouseMove(const QPoint& at)
{
    if (Host() && !Host()->FormReady())
        return;
    // Focus moves to the panel on hovering, but only while one of the program's own windows is
    // active and the panel accepts focus at all.
    if (!ImagePanel->hasFocus() && GifPic->isVisible() && QApplication::activeWindow() &&
        ImagePanel->focusPolicy() != Qt::NoFocus)
        ImagePanel->setFocus();
    const QPoint p = ImagePanel->mapFromGlobal(GifPic->mapToGlobal(at));
    const bool rightHalf = p.x() >= ImagePanel->width() / 2;
    const bool zone = p.y() > ImagePanel->height() - cursors_->NavigationZoneHeight();
    const int32_t click = Settings->MouseClick2Function;
    // The cursor announces what GifPicMouseDown would do at this point, so both must use the same
    // half, zone and mode rules. Modes 3 and up do not depend on the place and get the default
    // cursor.
    if (click <= 1) {
        if (zone && Settings->BottomForNextPrev) {
            cursors_->ShowNavigationCursorOnView(rightHalf);
        } else {
            cursors_->SetViewCursor(crDefault);
            cursors_->SetGifCursor(crDefault);
        }
    } else if (click == 2) {
        cursors_->ShowNavigationCursorOnView(rightHalf);
    } else {
        cursors_->SetGifCursor(crDefault);
    }
}

void TFImageViewer::GifPicMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers keys)
{
    if (Host() && !Host()->FormReady())
        return;
    const int32_t click = Settings->MouseClick2Function;
    // In modes 0 to 2 the right button is free and opens the menu; in the higher modes it takes
    // Ctrl, since a plain right press in modes 3 and 4 has already stepped.
    if (button == Qt::RightButton && (click < 3 || keys.testFlag(Qt::ControlModifier))) {
        menus_->SetPopupShowing(true);
        ShowImagePopupMenu(QCursor::pos());
        menus_->SetPopupShowing(false);
        FlushMouseMessages();
    }
    if (button == Qt::MiddleButton && Host()) {
        // From a window the host is asked to toggle. From full screen it toggles back only if
        // there is a window to return to, otherwise the close is queued.
        if (!InFullScreen() || Host()->ReturnToWindow())
            Host()->QueueToggleFullScreen();
        else
            Host()->QueueCloseFromFullScreen();
    }
}

void TFImageViewer::GifPicDblClick(Qt::KeyboardModifiers keys)
{
    if (Host() && !Host()->FormReady())
        return;
    // While the navigation cursor shows, fast clicks are steps, and the second one must not switch
    // full screen.
    if (cursors_->IsNavigationCursorOnGif())
        return;
    if (VaruzIr->IsEmpty() && !InFullScreen()) {
        // The zero timer lets the double-click event finish before the dialog opens. With the
        // frame as context object, the call is dropped if the frame is destroyed first.
        QTimer::singleShot(0, this, [this] { buttons_->OpenFileDialog(); });
        return;
    }
    // Modes 2 and up are left out. Shift, Ctrl or Alt held also stops the switch.
    if (Settings->MouseClick2Function <= 1 && !(keys & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) &&
        Host()) {
        if (!InFullScreen())
            Host()->QueueToggleFullScreen();
        else if (Host()->ReturnToWindow())
            Host()->QueueExitFullScreen();
        else
            Host()->QueueCloseFromFullScreen();
    }
}

// The coordinates arrive in device pixels. The press either does the click's work itself and sets
// MouseHandled, or leaves the flag down so that VaruzIrTobrelMouseUp can decide once it knows
// whether the mouse was dragged.
void TFImageViewer::VaruzIrMouseDown(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y)
{
    if (Host() && !Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "VaruzIrMouseDown", [&] {
        const double ratio = VaruzIr->devicePixelRatioF();
        // Widget sizes are in logical pixels, so the point is divided down for the zone and half
        // tests: at a ratio of 1.5, x 900 becomes 600. The bitmap conversions below take the
        // undivided values.
        const int32_t lx = int32_t(x / ratio), ly = int32_t(y / ratio);
        const TIEMouseInteract mode = VaruzIr->MouseInteract();
        // Plain means that no tool is chosen in the view: the interaction is empty or exactly
        // scrolling. With a selection or zoom tool active, a press at the bottom is not counted as
        // navigation.
        const bool plain = mode.Empty() || mode == TIEMouseInteract{miScroll};
        const bool left = button == Qt::LeftButton;
        const bool zone = ly > VaruzIr->height() - cursors_->NavigationZoneHeight();
        const int32_t click = Settings->MouseClick2Function;
        // True when the zoom is not above the fit zoom; the small addend absorbs rounding in the
        // doubles. With a fit of 50 percent, a picture at 50 fits and one at 80 does not.
        const bool fits = ComputeFitZoomAlways(VaruzIr) + 0.00001 >= VaruzIr->ZoomPercent();
        const int32_t bx = VaruzIr->ClientToBitmapX(x), by = VaruzIr->ClientToBitmapY(y);
        // Compared in bitmap coordinates, so the test holds at any zoom and scroll position. The
        // border pixels count as inside.
        const bool inSelection = VaruzIr->SelectionPresent() && bx >= VaruzIr->GetSelX1() && bx <= VaruzIr->GetSelX2() &&
                                 by >= VaruzIr->GetSelY1() && by <= VaruzIr->GetSelY2();
        const bool rightHalf = lx >= VaruzIr->width() / 2;
        // The magnifier starts on its own at a left press it can serve; it is taken down again
        // where this press does something else.
        const bool lensUp = Magnifier() && Magnifier()->MagnifierActive;
        const auto dropLens = [this] {
            if (Magnifier() && Magnifier()->MagnifierActive)
                Magnifier()->HideMagnifier();
        };

        // Kept for VaruzIrDblClick, which ignores a double click whose press began in the zone.
        PressInNavigationZone = plain && left && zone;
        // Stored in device pixels, the same unit the release gets, so the two points can be
        // subtracted directly.
        PressPoint = QPoint(x, y);
        MouseHandled = false;
        if (left || button == Qt::RightButton) {
            // VaruzIrTobrelMouseUp and VaruzIrTobrelRightClick lower this again. PressTick starts
            // the time limit for a quick click.
            ViewBusy = true;
            PressTick = Now();
        }
        // Another button pressed while the lens is up takes the lens down and does nothing more at
        // this press.
        if (lensUp && !left) {
            dropLens();
            return;
        }
        if (left && shift.Double && VaruzIr->IsEmpty() && !InFullScreen() && !ArchiveMode()) {
            MouseHandled = true;
            // The dialog runs once the view has finished with this press.
            QTimer::singleShot(0, this, [this] { buttons_->OpenFileDialog(); });
            return;
        }
        // Lowers KeepFirstPage on each way out from here on, including an exception inside a step,
        // where the reset at the end of the step lambda would not be reached.
        struct KeepFirst {
            bool& flag;
            ~KeepFirst() { flag = false; }
        } keepFirst{KeepFirstPage};
        const auto step = [this](bool forward) {
            KeepFirstPage = true;
            if (forward)
                GoNextImage(Settings->RepeatMode);
            else
                GoPreviousImage(Settings->RepeatMode);
            KeepFirstPage = false;
        };

        if (click >= 2 && click <= 4 && !Modifier(shift)) {
            // These modes put scrolling in place of whatever tool was set, so that a picture
            // larger than the view can be dragged.
            if (mode != TIEMouseInteract{miScroll})
                VaruzIr->SetMouseInteract({miScroll});
            if (button == Qt::RightButton && inSelection) {
                MouseHandled = true;
                return;
            }
            if (!(left && inSelection)) {
                // MouseHandled stays false here: whether this was a drag or a click is known only
                // at the release, which then steps or fits the picture.
                if (!fits)
                    return;  // the press drags the picture
                // On a fitting picture there is nothing to drag, so the step comes at once. In
                // mode 3, left gives step(true) and right step(false); mode 4 swaps them.
                if (click == 3 && (left || button == Qt::RightButton))
                    step(left);
                else if (click == 4 && (left || button == Qt::RightButton))
                    step(!left);
                else if (click == 2 && left)
                    step(rightHalf);
                // Without this the release would take the same click for a second step.
                MouseHandled = true;
                return;
            }
        } else if (click == 5) {
            VaruzIr->SetMouseInteract({miScroll});
            if (left && Settings->BottomForNextPrev && fits && zone)
                step(rightHalf);
            MouseHandled = true;
            return;
        }

        // Read again, because the branch above may have changed it. Modes 0 and 1 come here, and
        // so do modes 2 to 4 with a modifier held or with a left press inside the selection.
        const TIEMouseInteract now = VaruzIr->MouseInteract();
        if ((now.Empty() || now == TIEMouseInteract{miScroll}) && left) {
            if (click <= 1 && Settings->BottomForNextPrev && fits && zone) {
                MouseHandled = true;
                // The lens may already have started on this press, so it goes before the step
                // changes the picture.
                dropLens();
                step(rightHalf);
                return;
            }
            // The lens is of no use on an empty view or on a picture already above its own
            // enlargement: a factor of 2 sets the limit at 200 percent. In these cases, and inside
            // a selection or on an overflowing picture, the press becomes a scroll drag.
            if (VaruzIr->IsEmpty() || VaruzIr->ZoomPercent() > MagnifierFactor() * 100 || !fits || inSelection) {
                dropLens();
                VaruzIr->SetMouseInteract({miScroll});
            } else {
                // The lens serves this press (modes 0 and 1).
                MouseHandled = Magnifier() && Magnifier()->MagnifierActive;
                if (MouseHandled) {
                    // The interaction is emptied so that the view does not scroll by itself while
                    // the lens follows the mouse.
                    if (VaruzIr->MouseInteract() != TIEMouseInteract{})
                        VaruzIr->SetMouseInteract({});
                    return;
                }
            }
        }
        // The second press of a double click leaves the selection as it is.
        if (left && shift.Double)
            return;
        // A left or middle press outside the selection removes it. In the pure selection tool this
        // is left to the view. The press counts as handled, so the release does not act as a click
        // too.
        if (VaruzIr->SelectionPresent() && button != Qt::RightButton && VaruzIr->MouseInteract() != TIEMouseInteract{miSelect} &&
            !inSelection) {
            MouseHandled = true;
            VaruzIr->ClearSelection(true);
        }
    });
}

// Finishes what VaruzIrMouseDown left open, and relies on its PressPoint, PressTick and
// MouseHandled. The figures at the top are taken anew, since the press may have changed picture or
// zoom.
void TFImageViewer::VaruzIrTobrelMouseUp(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y)
{
    if (Host() && !Host()->FormReady())
        return;
    try {
        ViewBusy = false;
        menus_->SetPopupShowing(false);
        if (QPoint(x, y) != PressPoint)
            cursors_->Hiding().NoteActivity();
        const int64_t now = Now();
        const double ratio = VaruzIr->devicePixelRatioF();
        const int32_t lx = int32_t(x / ratio), ly = int32_t(y / ratio);
        const int32_t click = Settings->MouseClick2Function;
        const int32_t bestFit = Settings->BestFitWhenOpen;
        const bool mod = Modifier(shift);
        const bool quick = now - PressTick < 500;
        const int32_t nearRadius = ScaleByDpi(6);
        const int32_t dx = x - PressPoint.x(), dy = y - PressPoint.y();
        // Squared distances avoid a root. With a scaled radius of 6, a move of 4 by 4 gives 32
        // against 36 and is still a click, while 5 by 4 gives 41 and is a drag.
        const bool near = dx * dx + dy * dy <= nearRadius * nearRadius;
        // Keeps the release that ends a double click from also fitting the picture;
        // VaruzIrDblClick sets the tick.
        const bool afterDbl = now - LastDblClickTick > 250;
        const bool fits = ComputeFitZoomAlways(VaruzIr) + 0.00001 >= VaruzIr->ZoomPercent();
        const bool zone = ly > VaruzIr->height() - cursors_->NavigationZoneHeight();
        const bool rightHalf = lx >= VaruzIr->width() / 2;
        const int32_t bx = VaruzIr->ClientToBitmapX(x), by = VaruzIr->ClientToBitmapY(y);
        const bool inSelection = VaruzIr->SelectionPresent() && bx >= VaruzIr->GetSelX1() && bx <= VaruzIr->GetSelX2() &&
                                 by >= VaruzIr->GetSelY1() && by <= VaruzIr->GetSelY2();
        const bool left = button == Qt::LeftButton, right = button == Qt::RightButton;

        prefetch_->RestartSwapTick();
        // Takes back the scrolling that the press may have switched on. With Shift or Ctrl held,
        // the interaction stays as it is.
        if (!mod && VaruzIr->MouseInteract() != TIEMouseInteract{})
            VaruzIr->SetMouseInteract({});

        bool stopped = false;
        if (!MouseHandled) {
            // Under these two settings a click on a picture zoomed past its fit brings it back to
            // the fit instead of stepping.
            const bool bestFitRule = (bestFit == 1 || bestFit == 2) && !fits;
            if (left && click <= 1 && !mod) {
                // A click the lens did not take: the magnifier fits the picture back after it.
                if (near && quick && !inSelection && bestFit >= 0 && bestFit <= 5 && afterDbl && Magnifier()) {
                    // Mode 1 fits back under each of the settings 0 to 5. Mode 0 does so for 1, 4
                    // and 5, not for 0 and 3, and for 2 only if the picture overflows the view.
                    bool fitBack = click == 1 || (bestFit != 0 && bestFit != 3);
                    if (click == 0 && bestFit == 2)
                        fitBack = !fits;
                    if (fitBack)
                        Magnifier()->MagnifierMouseUp();
                }
            } else if (left && click == 2 && !mod && bestFitRule) {
                if (near && quick && !inSelection && afterDbl)
                    ApplyBestFit();
            } else if ((left || right) && (click == 3 || click == 4) && !mod && bestFitRule) {
                if (near && quick && !inSelection && afterDbl)
                    ApplyBestFit();
            } else if ((left || right) && (click == 3 || click == 4) && !mod) {
                // Reached in modes 3 and 4 when the press did not step, as with an overflowing
                // picture outside the best-fit rule. The step needs a release within 6 device
                // pixels of the press but has no time limit, so a slow click counts too.
                if (std::abs(dx) <= 6 && std::abs(dy) <= 6 && dx * dx + dy * dy <= 36 && !inSelection) {
                    KeepFirstPage = true;
                    // Equality covers all four cases: mode 3 with left and mode 4 with right go
                    // forward, mode 3 with right and mode 4 with left go back.
                    if ((click == 3) == left)
                        GoNextImage(Settings->RepeatMode);
                    else
                        GoPreviousImage(Settings->RepeatMode);
                    KeepFirstPage = false;
                    // After a step the rest of the release is skipped, including the cursor update
                    // and the paint lock reset.
                    stopped = true;
                }
            } else if (left && !(click <= 1 && !mod) && click != 5 && !(click >= 3 && mod)) {
                // Mode 2 on a fitting picture (or without the best-fit rule), and modes 0 to 2
                // with a modifier held: a click in the bottom zone, or anywhere in mode 2, works
                // as the Previous or Next button by the half.
                const bool still = std::abs(dx) <= 2 && std::abs(dy) <= 2;
                const bool where = click == 2 || (click <= 1 && Settings->BottomForNextPrev && zone);
                // The button's own permission for this direction is asked first, so a click cannot
                // do what the button would refuse.
                if (still && where && buttons_->NavigationAllowed(rightHalf)) {
                    if (rightHalf)
                        buttons_->BntNextClick();
                    else
                        buttons_->BntPreviousClick();
                }
            }
        }
        if (stopped)
            return;
        if (Magnifier() && Magnifier()->MagnifierActive)
            Magnifier()->HideMagnifier();
        // Read after the reset above, so it shows the interaction that is still in force now.
        const TIEMouseInteract mode = VaruzIr->MouseInteract();
        // An unmoved left click on the marked area zooms to it; a release at any other point ends
        // a drag and must not zoom.
        if (left && QPoint(x, y) == PressPoint && VaruzIr->SelectionPresent() &&
            (mode == TIEMouseInteract{miSelect} || mode == TIEMouseInteract{miSelectCircle}) &&
            cursors_->SelectionTrack().Contains(bx, by)) {
            VaruzIr->ZoomToSelection(false);
        }
        if (shift.Keys == Qt::NoModifier) {
            if (click <= 1 && Settings->BottomForNextPrev && zone && fits)
                cursors_->ShowNavigationCursorOnView(rightHalf);
            else
                cursors_->UpdateMouseCursor(false, lx, ly);
        }
        // The middle button acts after the lens is down and the cursor is updated, and on this
        // path the paint lock is not reset here.
        if (button == Qt::MiddleButton)
            ToggleFullScreenGuarded();
        else if (!(Magnifier() && Magnifier()->TimerState() == TMagnifier::kUnlockView))
            // A click zoom keeps the painting locked until the magnifier's timer lets it go.
            VaruzIr->ResetPaintLock();
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "VaruzIrTobrelMouseUp", e);
    }
    // Stands behind the catch so that a step that threw cannot leave the flag raised. The early
    // return after a step has lowered it already.
    KeepFirstPage = false;
}

void TFImageViewer::ShowImagePopupMenu(const QPoint& globalPos)
{
    menus_->PopupMenu()->PopupAt(globalPos);
}

// The menu opens where the cursor is now, so the passed point is unused. Modes 3 and 4 need Shift
// or Ctrl, because their plain right click steps, and the zoom tool alone keeps the menu away.
void TFImageViewer::VaruzIrTobrelRightClick(TIEShiftState shift, int32_t, int32_t)
{
    if (Host() && !Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "VaruzIrTobrelRightClick", [&] {
        const int32_t click = Settings->MouseClick2Function;
        if (VaruzIr->MouseInteract() != TIEMouseInteract{miZoom} &&
            (click == 5 || click < 3 || ((click == 3 || click == 4) && Modifier(shift)))) {
            menus_->SetPopupShowing(true);
            ShowImagePopupMenu(QCursor::pos());
            menus_->SetPopupShowing(false);
            const double ratio = VaruzIr->devicePixelRatioF();
            // The mouse may have moved while the menu was open, so the position is read afresh and
            // multiplied up to device pixels, the reverse of the division at the press. The anchor
            // matters only for a picture larger than the view.
            const QPoint p = VaruzIr->viewport()->mapFromGlobal(QCursor::pos());
            const int32_t cx = int32_t(p.x() * ratio), cy = int32_t(p.y() * ratio);
            if (ComputeFitZoomAlways(VaruzIr) + 0.00001 < VaruzIr->ZoomPercent())
                VaruzIr->SetScrollAnchor(cx, cy);
            FlushMouseMessages();
        }
    });
    // Outside the guarded part, so the flag raised by the right press also falls when no menu was
    // shown.
    ViewBusy = false;
}

void TFImageViewer::VaruzIrDblClick(Qt::KeyboardModifiers keys)
{
    if (Host() && !Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "VaruzIrDblClick", [&] {
        // Two fast clicks in the zone are two steps. This return also leaves LastDblClickTick
        // unchanged.
        if (cursors_->IsNavigationCursor() || PressInNavigationZone)
            return;
        const int32_t click = Settings->MouseClick2Function;
        const bool full = InFullScreen();
        bool acts = false;
        // An empty view in a window is left out, because VaruzIrMouseDown opens the file dialog
        // for it. Modes 2 to 4 use clicks for stepping, so there a double click acts only in full
        // screen with no file and no picture.
        if (!VaruzIr->IsEmpty() || full || ArchiveMode()) {
            if (click <= 1 || click == 5)
                acts = true;
            else
                acts = CurrentFile.isEmpty() && VaruzIr->IsEmpty() && full;
        }
        if (acts && !(keys & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) && Host()) {
            // A picture zoomed past its fit is fitted first, before full screen is left.
            if (full && (Settings->BestFitWhenOpen == 1 || Settings->BestFitWhenOpen == 2) &&
                ComputeFitZoomAlways(VaruzIr) + 0.00001 < VaruzIr->ZoomPercent())
                ApplyBestFit();
            if (!full)
                Host()->QueueToggleFullScreen();
            else if (Host()->ReturnToWindow())
                Host()->QueueExitFullScreen();
            else
                Host()->QueueCloseFromFullScreen();
        }
        // Set even when the double click did nothing, so that the release right after it is not
        // taken for a single click.
        LastDblClickTick = Now();
    });
}

// Takes the direct way with the current tick, where the GIF's middle button uses the host's queued
// calls.
void TFImageViewer::ToggleFullScreenGuarded()
{
    if (Host())
        Host()->FullScreenSwitchGuarded(Now());
}

// Steps without raising KeepFirstPage, unlike the steps made by clicks on the picture. The click
// mode plays no part.
void TFImageViewer::VaruzIrMouseForward()
{
    GuardHandler(lcViewer(), "VaruzIrMouseForward", [&] {
        GoNextImage(Settings->RepeatMode);
    });
}

// The counterpart of VaruzIrMouseForward, under the same repeat setting; TSideButtonFilter calls
// both.
void TFImageViewer::VaruzIrMouseBackward()
{
    GuardHandler(lcViewer(), "VaruzIrMouseBackward", [&] {
        GoPreviousImage(Settings->RepeatMode);
    });
}
