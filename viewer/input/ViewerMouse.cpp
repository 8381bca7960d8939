// The mouse buttons over the picture: what a press, a release, a right click and a double
// click do by the click setting (magnifier, steps by the half or by the button, no action), the
// bottom click zone, the middle button's full-screen switch and the side buttons' steps. The
// view drags, zooms and selects by itself; the frame decides on top of that.
#include "viewer/input/ViewerMouse.h"
#include "viewer/commands/ButtonActions.h"
#include "viewer/input/CursorControl.h"
#include "viewer/commands/MenuStateQueries.h"
#include "viewer/PictureShowing.h"
#include "viewer/ShownEntry.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/GifPicture.h"
#include "viewer/display/ZoomControl.h"

#include "viewer/display/TiffPages.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "shell/InputHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/SystemHelpers.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/display/Magnifier.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>

#include <cstdlib>

namespace {

// Clears the frame's keep-first-page flag on every way out of a press.
struct TKeepFirstPageReset {
    TTiffPages& pages;
    ~TKeepFirstPageReset() { pages.SetKeepFirstPage(false); }
};

int64_t Now()
{
    return ProgramTickCount();
}

bool Modifier(TIEShiftState shift)
{
    // Alt does not count here, so an Alt click acts like a plain one. The double-click handlers
    // test Alt as well.
    return shift.Keys & (Qt::ShiftModifier | Qt::ControlModifier);
}

// The side buttons over the picture step through the list; the view leaves them to its parent.
class TSideButtonFilter : public QObject {
public:
    explicit TSideButtonFilter(TViewerMouse& mouse) : mouse_(mouse) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt delivers the second of two fast presses as a double click instead of a press. Without
        // that type here, quick clicking on a side button would lose every second step.
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        const Qt::MouseButton b = static_cast<QMouseEvent*>(event)->button();
        if (b == Qt::BackButton)
            mouse_.VaruzIrMouseBackward();
        else if (b == Qt::ForwardButton)
            mouse_.VaruzIrMouseForward();
        else
            return false;
        return true;
    }

private:
    TViewerMouse& mouse_;
};

// A press whose release can no longer reach the view: the flag it set would otherwise keep the
// full-screen edge panels, the cursor's hiding and the full-size reload waiting for good.
class TPressLostFilter : public QObject {
public:
    explicit TPressLostFilter(TViewerMouse& mouse) : mouse_(mouse) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Hiding covers both the closing of the window and its move to another one. PressLost does
        // nothing when no press is held, so an ordinary hide has no effect.
        if (event->type() == QEvent::Hide)
            mouse_.PressLost();
        return false;
    }

private:
    TViewerMouse& mouse_;
};

// The buttons on the animated-GIF picture, which stands in for the view while a GIF plays.
class TGifMouseFilter : public QObject {
public:
    explicit TGifMouseFilter(TViewerMouse& mouse) : mouse_(mouse) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        GuardHandler(lcViewer(), "GifPic eventFilter", [&] {
            switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* e = static_cast<QMouseEvent*>(event);
                mouse_.GifPicMouseDown(e->button(), e->modifiers(), e->position().toPoint());
                break;
            }
            case QEvent::MouseMove:
                mouse_.GifPicMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
                break;
            case QEvent::MouseButtonRelease: {
                auto* e = static_cast<QMouseEvent*>(event);
                mouse_.GifPicMouseUp(e->button(), e->modifiers());
                break;
            }
            case QEvent::MouseButtonDblClick: {
                // The second press of a fast pair arrives here and not as a press, so it runs no
                // GifPicMouseDown and makes no second step. Its release still reaches
                // GifPicMouseUp.
                auto* e = static_cast<QMouseEvent*>(event);
                if (e->button() == Qt::LeftButton)
                    mouse_.GifPicDblClick(e->modifiers());
                break;
            }
            default:
                break;
            }
        });
        // The events are watched and not consumed, so the GIF picture and its other filters still
        // get them.
        return false;
    }

private:
    TViewerMouse& mouse_;
};

}  // namespace

// The view and its viewport must exist by now, while the GIF picture may be absent. The callbacks
// and filters hold this object, so they must not run after it is gone.
void TViewerMouse::Hook()
{
    View()->OnMouseDown = [this](TVaruzIrView*, Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y) {
        VaruzIrMouseDown(button, shift, x, y);
    };
    View()->OnTobrelMouseUp = [this](Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y) {
        VaruzIrTobrelMouseUp(button, shift, x, y);
    };
    View()->OnTobrelRightClick = [this](TIEShiftState shift, int32_t x, int32_t y) {
        VaruzIrTobrelRightClick(shift, x, y);
    };
    // The view's callback carries no modifiers, so they are read from the application at the
    // moment of the double click.
    View()->OnDblClick = [this](TVaruzIrView*) { VaruzIrDblClick(QGuiApplication::keyboardModifiers()); };
    View()->OnGetBestFitBmp = [this](TVaruzIrView*, TIEBitmap*& bitmap) { peers_.ButtonActions().VaruzIrGetBestFitBmp(bitmap); };
    sideButtonFilter_ = std::make_unique<TSideButtonFilter>(*this);
    View()->viewport()->installEventFilter(sideButtonFilter_.get());
    pressLostFilter_ = std::make_unique<TPressLostFilter>(*this);
    View()->viewport()->installEventFilter(pressLostFilter_.get());
    if (surface_.GifPicture()) {
        // Without tracking, Qt sends moves only while a button is down, and GifPicMouseMove could
        // not change the cursor on a plain hover.
        surface_.GifPicture()->setMouseTracking(true);
        gifMouseFilter_ = std::make_unique<TGifMouseFilter>(*this);
        surface_.GifPicture()->installEventFilter(gifMouseFilter_.get());
    }
}

// A filter that goes is left out of its widget's list by the system.
TViewerMouse::~TViewerMouse() = default;

TVaruzIrView* TViewerMouse::View() const
{
    return surface_.View();
}

TProgramSettings& TViewerMouse::Settings() const
{
    return *surface_.ProgramSettings();
}

// Shared by the presses on the view and on the GIF picture. The flag must be up before the step,
// because the showing call runs under it, and the guard object lowers it again even when that call
// leaves by an exception.
void TViewerMouse::StepByClick(bool forward)
{
    peers_.Pages().SetKeepFirstPage(true);
    const TKeepFirstPageReset reset{peers_.Pages()};
    if (forward)
        showing_.GoNextImage(Settings().RepeatMode);
    else
        showing_.GoPreviousImage(Settings().RepeatMode);
}

// Steps happen at the press, with no test of whether the picture fits. The press point and the
// zone flag are the same fields the view's handlers use, so the latest press on either widget
// overwrites them.
void TViewerMouse::GifPicMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers keys, const QPoint& at)
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    pressInNavigationZone_ = false;
    pressPoint_ = at;
    const bool left = button == Qt::LeftButton, right = button == Qt::RightButton;
    // This flag is measured against the GIF picture's own height, while the step decision below
    // measures its zone against the panel.
    if (left)
        pressInNavigationZone_ = at.y() > surface_.GifPicture()->height() - peers_.CursorControl().NavigationZoneHeight();
    // The middle button acts at its release, and Ctrl with the right button opens the menu there,
    // so neither may step at the press.
    if (button == Qt::MiddleButton || keys.testFlag(Qt::ControlModifier))
        return;
    // The halves belong to the panel and not to the GIF, which can be smaller. With a 1000-pixel
    // panel and a GIF starting at 400, a click at 150 in the GIF is at 550 in the panel and counts
    // as the right half.
    const QPoint p = surface_.Panel()->mapFromGlobal(surface_.GifPicture()->mapToGlobal(at));
    const bool rightHalf = p.x() >= surface_.Panel()->width() / 2;
    const bool zone = p.y() > surface_.Panel()->height() - peers_.CursorControl().NavigationZoneHeight();
    const int32_t click = Settings().MouseClick2Function;
    // Modes 3 and 4 step by the button and mirror each other: left goes forward in 3 and back in
    // 4. Mode 2 takes the left button by the half, and modes up to 1 do so in the bottom zone
    // alone. Other values leave 0, which means no step.
    int32_t step = 0;  // -1 back, 1 forward
    if (click == 3 && (left || right))
        step = left ? 1 : -1;
    else if (click == 4 && (left || right))
        step = right ? 1 : -1;
    else if (click == 2 && left)
        step = rightHalf ? 1 : -1;
    else if (click <= 1 && left && Settings().BottomForNextPrev && zone)
        step = rightHalf ? 1 : -1;
    if (step == 0)
        return;
    StepByClick(step > 0);
}

void TViewerMouse::GifPicMouseMove(const QPoint& at)
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    // Hovering gives the panel the keyboard focus, but only while a window of this program is
    // active and the panel accepts focus.
    if (!surface_.Panel()->hasFocus() && surface_.GifPicture()->isVisible() && QApplication::activeWindow() &&
        surface_.Panel()->focusPolicy() != Qt::NoFocus)
        surface_.Panel()->setFocus();
    const QPoint p = surface_.Panel()->mapFromGlobal(surface_.GifPicture()->mapToGlobal(at));
    const bool rightHalf = p.x() >= surface_.Panel()->width() / 2;
    const bool zone = p.y() > surface_.Panel()->height() - peers_.CursorControl().NavigationZoneHeight();
    const int32_t click = Settings().MouseClick2Function;
    // The cursor announces what a left click would do, so these cases must follow the step rules
    // in GifPicMouseDown: the zone in modes up to 1, everywhere in mode 2, and a plain cursor
    // otherwise.
    if (click <= 1) {
        if (zone && Settings().BottomForNextPrev) {
            peers_.CursorControl().ShowNavigationCursorOnView(rightHalf);
        } else {
            peers_.CursorControl().SetViewCursor(crDefault);
            peers_.CursorControl().SetGifCursor(crDefault);
        }
    } else if (click == 2) {
        peers_.CursorControl().ShowNavigationCursorOnView(rightHalf);
    } else {
        peers_.CursorControl().SetGifCursor(crDefault);
    }
}

void TViewerMouse::GifPicMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers keys)
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    const int32_t click = Settings().MouseClick2Function;
    // In modes 3 and 4 a plain right press has already stepped, so the menu needs Ctrl there. The
    // flag is raised just around the menu call.
    if (button == Qt::RightButton && (click < 3 || keys.testFlag(Qt::ControlModifier))) {
        peers_.MenuStateQueries().SetPopupShowing(true);
        showing_.ShowImagePopupMenu(QCursor::pos());
        peers_.MenuStateQueries().SetPopupShowing(false);
        FlushMouseMessages();
    }
    // Leaving full screen depends on ReturnToWindow: when it is false the middle button closes
    // instead of going back to a window.
    if (button == Qt::MiddleButton && surface_.Host()) {
        if (!modes_.InFullScreen() || surface_.Host()->ReturnToWindow())
            surface_.Host()->QueueToggleFullScreen();
        else
            surface_.Host()->QueueCloseFromFullScreen();
    }
}

void TViewerMouse::GifPicDblClick(Qt::KeyboardModifiers keys)
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    // Under a navigation cursor the clicks were steps, so a fast pair of them must not switch full
    // screen too.
    if (peers_.CursorControl().IsNavigationCursorOnGif())
        return;
    if (View()->IsEmpty() && !modes_.InFullScreen()) {
        // The frame widget is the timer's context, so Qt drops the call if the frame is destroyed
        // before the event loop gets to it.
        QTimer::singleShot(0, surface_.FrameWidget(), [this] { peers_.ButtonActions().OpenFileDialog(); });
        return;
    }
    if (Settings().MouseClick2Function <= 1 && !(keys & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) &&
        surface_.Host()) {
        if (!modes_.InFullScreen())
            surface_.Host()->QueueToggleFullScreen();
        else if (surface_.Host()->ReturnToWindow())
            surface_.Host()->QueueExitFullScreen();
        else
            surface_.Host()->QueueCloseFromFullScreen();
    }
}

// Decides at the press whether to step, drag, show the lens or clear the selection. Where it
// leaves mouseHandled_ false, VaruzIrTobrelMouseUp settles the matter once it can tell a click
// from a drag.
void TViewerMouse::VaruzIrMouseDown(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y)
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "VaruzIrMouseDown", [&] {
        const double ratio = View()->devicePixelRatioF();
        // The view reports device pixels, while widget sizes are logical. At a ratio of 1.5 an x
        // of 900 becomes 600, which is then compared with the width. Bitmap conversion and
        // pressPoint_ keep the device values.
        const int32_t lx = int32_t(x / ratio), ly = int32_t(y / ratio);
        const TIEMouseInteract mode = View()->MouseInteract();
        // With a zoom or selection tool active the press is not plain, and it then leaves the
        // navigation-zone flag down.
        const bool plain = mode.Empty() || mode == TIEMouseInteract{miScroll};
        const bool left = button == Qt::LeftButton;
        const bool zone = ly > View()->height() - peers_.CursorControl().NavigationZoneHeight();
        const int32_t click = Settings().MouseClick2Function;
        // The small margin absorbs rounding: a fit of 33.333333 against a zoom of 33.333334 still
        // counts as fitting, while a zoom of 33.34 does not.
        const bool fits = peers_.ZoomControl().ComputeFitZoomAlways(View()) + 0.00001 >= View()->ZoomPercent();
        const int32_t bx = View()->ClientToBitmapX(x), by = View()->ClientToBitmapY(y);
        // The selection's edges count as inside, and all values are bitmap coordinates.
        const bool inSelection = View()->SelectionPresent() && bx >= View()->GetSelX1() && bx <= View()->GetSelX2() &&
                                 by >= View()->GetSelY1() && by <= View()->GetSelY2();
        const bool rightHalf = lx >= View()->width() / 2;
        // The magnifier starts on its own at a left press it can serve; it is taken down again
        // where this press does something else.
        const bool lensUp = peers_.Magnifier() && peers_.Magnifier()->MagnifierActive;
        const auto dropLens = [this] {
            if (peers_.Magnifier() && peers_.Magnifier()->MagnifierActive)
                peers_.Magnifier()->HideMagnifier();
        };

        pressInNavigationZone_ = plain && left && zone;
        pressPoint_ = QPoint(x, y);
        // Each press starts as unhandled, or a flag left by the previous one would silence this
        // press's release.
        mouseHandled_ = false;
        // Only the left and right buttons mark the view busy and take the time. The release, or
        // PressLost when there is none, has to clear what is set here.
        if (left || button == Qt::RightButton) {
            shown_.SetViewBusy(true);
            pressHeld_ = true;
            pressTick_ = Now();
        }
        // With the lens up, another button just puts it away and takes no other press action.
        if (lensUp && !left) {
            dropLens();
            return;
        }
        // An empty window has nothing to zoom or step, so a double press asks for a file. Marking
        // it handled keeps its release from acting as a click.
        if (left && shift.Double && View()->IsEmpty() && !modes_.InFullScreen() && !modes_.ArchiveMode()) {
            mouseHandled_ = true;
            // The dialog runs once the view has finished with this press.
            QTimer::singleShot(0, surface_.FrameWidget(), [this] { peers_.ButtonActions().OpenFileDialog(); });
            return;
        }
        const TKeepFirstPageReset keepFirst{peers_.Pages()};
        const auto step = [this](bool forward) { StepByClick(forward); };

        if (click >= 2 && click <= 4 && !Modifier(shift)) {
            // Scrolling is made the view's mode before any decision, so a press that turns out to
            // be a drag can pan.
            if (mode != TIEMouseInteract{miScroll})
                View()->SetMouseInteract({miScroll});
            // A right press inside the selection is used up here, so modes 3 and 4 do not step
            // away from a picture being worked on.
            if (button == Qt::RightButton && inSelection) {
                mouseHandled_ = true;
                return;
            }
            // A left press inside the selection is the one case that leaves this branch and goes
            // on to the general rules below.
            if (!(left && inSelection)) {
                // A picture larger than the view must stay draggable, so nothing steps yet and
                // mouseHandled_ stays false. The release then fits the picture or steps if the
                // pointer hardly moved.
                if (!fits)
                    return;  // the press drags the picture
                // On a fitting picture there is nothing to drag, so the step comes at once. In
                // mode 3 left passes true and goes forward; in mode 4 the same press passes false
                // and goes back.
                if (click == 3 && (left || button == Qt::RightButton))
                    step(left);
                else if (click == 4 && (left || button == Qt::RightButton))
                    step(!left);
                else if (click == 2 && left)
                    step(rightHalf);
                mouseHandled_ = true;
                return;
            }
        } else if (click == 5) {
            // Mode 5 is matched with or without modifiers. It lets the left button step in the
            // bottom zone and marks every press handled, so the release adds no click action.
            View()->SetMouseInteract({miScroll});
            if (left && Settings().BottomForNextPrev && fits && zone)
                step(rightHalf);
            mouseHandled_ = true;
            return;
        }

        // The mode is read again because the branch above may have just changed it.
        const TIEMouseInteract now = View()->MouseInteract();
        if ((now.Empty() || now == TIEMouseInteract{miScroll}) && left) {
            // The zone wins over the lens in modes up to 1, so a lens that came up at this press
            // is removed before the step.
            if (click <= 1 && Settings().BottomForNextPrev && fits && zone) {
                mouseHandled_ = true;
                dropLens();
                step(rightHalf);
                return;
            }
            // The lens is of no use when the picture already exceeds its magnification or is being
            // scrolled. With a factor of 2 the limit is 200 percent, so at 250 the press drags
            // instead.
            if (View()->IsEmpty() || View()->ZoomPercent() > modes_.MagnifierFactor() * 100 || !fits || inSelection) {
                dropLens();
                View()->SetMouseInteract({miScroll});
            } else {
                // The lens serves this press (modes 0 and 1).
                mouseHandled_ = peers_.Magnifier() && peers_.Magnifier()->MagnifierActive;
                if (mouseHandled_) {
                    // The view must not drag the picture under the lens, so its interaction is
                    // emptied. If no lens came up, the press goes on to the selection rule.
                    if (View()->MouseInteract() != TIEMouseInteract{})
                        View()->SetMouseInteract({});
                    return;
                }
            }
        }
        // The second press of a double click stops here, before it could clear the selection.
        if (left && shift.Double)
            return;
        // A press outside the selection removes it and counts as handled, so its release does not
        // step or zoom too. The right button keeps the selection, and so does the select tool,
        // which needs the press itself.
        if (View()->SelectionPresent() && button != Qt::RightButton && View()->MouseInteract() != TIEMouseInteract{miSelect} &&
            !inSelection) {
            mouseHandled_ = true;
            View()->ClearSelection(true);
        }
    });
}

// Finishes what the press left open. The busy state is cleared first whatever the press did, then
// a click is sorted out by mode, and last the lens, the cursor and the paint lock are put back.
void TViewerMouse::VaruzIrTobrelMouseUp(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y)
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "VaruzIrTobrelMouseUp", [&] {
        shown_.SetViewBusy(false);
        pressHeld_ = false;
        peers_.MenuStateQueries().SetPopupShowing(false);
        // An exact match means the pointer stood still, which does not count as activity for the
        // cursor's hiding.
        if (QPoint(x, y) != pressPoint_)
            peers_.CursorControl().Hiding().NoteActivity();
        const int64_t now = Now();
        const double ratio = View()->devicePixelRatioF();
        const int32_t lx = int32_t(x / ratio), ly = int32_t(y / ratio);
        const int32_t click = Settings().MouseClick2Function;
        const int32_t bestFit = Settings().BestFitWhenOpen;
        const bool mod = Modifier(shift);
        const bool quick = now - pressTick_ < 500;
        const int32_t nearRadius = ScaleByDpi(6);
        const int32_t dx = x - pressPoint_.x(), dy = y - pressPoint_.y();
        // Squares save the root. With a radius of 6, a shift of 4 by 4 gives 32 against 36 and is
        // near, while 5 by 4 gives 41 and is a drag.
        const bool near = dx * dx + dy * dy <= nearRadius * nearRadius;
        // The second release of a double click comes right after VaruzIrDblClick stored its tick.
        // Within 250 ms it must not fit the picture as a single click would.
        const bool afterDbl = now - lastDblClickTick_ > 250;
        const bool fits = peers_.ZoomControl().ComputeFitZoomAlways(View()) + 0.00001 >= View()->ZoomPercent();
        const bool zone = ly > View()->height() - peers_.CursorControl().NavigationZoneHeight();
        const bool rightHalf = lx >= View()->width() / 2;
        const int32_t bx = View()->ClientToBitmapX(x), by = View()->ClientToBitmapY(y);
        const bool inSelection = View()->SelectionPresent() && bx >= View()->GetSelX1() && bx <= View()->GetSelX2() &&
                                 by >= View()->GetSelY1() && by <= View()->GetSelY2();
        const bool left = button == Qt::LeftButton, right = button == Qt::RightButton;

        peers_.Prefetch().RestartSwapTick();
        // With Shift or Ctrl held the mode is kept, because the selection test near the end looks
        // at it.
        if (!mod && View()->MouseInteract() != TIEMouseInteract{})
            View()->SetMouseInteract({});

        bool stopped = false;
        if (!mouseHandled_) {
            const bool bestFitRule = (bestFit == 1 || bestFit == 2) && !fits;
            if (left && click <= 1 && !mod) {
                // A click the lens did not take: the magnifier fits the picture back after it.
                if (near && quick && !inSelection && bestFit >= 0 && bestFit <= 5 && afterDbl && peers_.Magnifier()) {
                    // Mode 1 fits back under each of the accepted settings, mode 0 not under 0 or
                    // 3. For setting 2 in mode 0 the next test replaces this: a picture that
                    // already fits is left alone.
                    bool fitBack = click == 1 || (bestFit != 0 && bestFit != 3);
                    if (click == 0 && bestFit == 2)
                        fitBack = !fits;
                    if (fitBack)
                        peers_.Magnifier()->MagnifierMouseUp();
                }
            } else if (left && click == 2 && !mod && bestFitRule) {
                if (near && quick && !inSelection && afterDbl)
                    peers_.ZoomControl().ApplyBestFit();
            } else if ((left || right) && (click == 3 || click == 4) && !mod && bestFitRule) {
                if (near && quick && !inSelection && afterDbl)
                    peers_.ZoomControl().ApplyBestFit();
            } else if ((left || right) && (click == 3 || click == 4) && !mod) {
                // Reached without the best-fit rule, typically for an oversized picture whose
                // press could not step. This test has no time limit and its 6 pixels are not
                // scaled. The sum of squares decides: 5 by 4 passes both single tests but fails at
                // 41.
                if (std::abs(dx) <= 6 && std::abs(dy) <= 6 && dx * dx + dy * dy <= 36 && !inSelection) {
                    // The comparison covers both modes: in mode 3 left gives true and goes
                    // forward, and in mode 4 right gives false against false, which is also
                    // forward.
                    StepByClick((click == 3) == left);
                    stopped = true;
                }
            } else if (left && !(click <= 1 && !mod) && click != 5 && !(click >= 3 && mod)) {
                // Mode 2 on a fitting picture (or without the best-fit rule), and modes 0 to 2
                // with a modifier held: a click in the bottom zone, or anywhere in mode 2, works
                // as the Previous or Next button by the half.
                const bool still = std::abs(dx) <= 2 && std::abs(dy) <= 2;
                const bool where = click == 2 || (click <= 1 && Settings().BottomForNextPrev && zone);
                // The button action is asked for permission in the direction of the step first,
                // unlike the direct steps above.
                if (still && where && peers_.ButtonActions().NavigationAllowed(rightHalf)) {
                    if (rightHalf)
                        peers_.ButtonActions().BntNextClick();
                    else
                        peers_.ButtonActions().BntPreviousClick();
                }
            }
        }
        // After a step the view shows another picture, so the cursor and paint work below is
        // skipped. This leaves the lambda alone, and the page flag after it is still cleared.
        if (stopped)
            return;
        if (peers_.Magnifier() && peers_.Magnifier()->MagnifierActive)
            peers_.Magnifier()->HideMagnifier();
        const TIEMouseInteract mode = View()->MouseInteract();
        // A click without the slightest movement on the tracked selection zooms to it. Any
        // movement means the selection was being drawn or changed.
        if (left && QPoint(x, y) == pressPoint_ && View()->SelectionPresent() &&
            (mode == TIEMouseInteract{miSelect} || mode == TIEMouseInteract{miSelectCircle}) &&
            peers_.CursorControl().SelectionTrack().Contains(bx, by)) {
            View()->ZoomToSelection(false);
        }
        // The fit and zone values are those taken before the actions above, so this follows the
        // state at the moment of the release.
        if (shift.Keys == Qt::NoModifier) {
            if (click <= 1 && Settings().BottomForNextPrev && zone && fits)
                peers_.CursorControl().ShowNavigationCursorOnView(rightHalf);
            else
                peers_.CursorControl().UpdateMouseCursor(false, lx, ly);
        }
        if (button == Qt::MiddleButton)
            ToggleFullScreenGuarded();
        else if (!(peers_.Magnifier() && peers_.Magnifier()->TimerState() == TMagnifier::kUnlockView))
            // A click zoom keeps the painting locked until the magnifier's timer lets it go.
            View()->ResetPaintLock();
    });
    peers_.Pages().SetKeepFirstPage(false);
}

// Opens the menu for the right clicks that do not step: modes below 3, mode 5, and modes 3 and 4
// with Shift or Ctrl. An active zoom tool keeps the right button for itself.
void TViewerMouse::VaruzIrTobrelRightClick(TIEShiftState shift, int32_t, int32_t)
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "VaruzIrTobrelRightClick", [&] {
        const int32_t click = Settings().MouseClick2Function;
        if (View()->MouseInteract() != TIEMouseInteract{miZoom} &&
            (click == 5 || click < 3 || ((click == 3 || click == 4) && Modifier(shift)))) {
            peers_.MenuStateQueries().SetPopupShowing(true);
            showing_.ShowImagePopupMenu(QCursor::pos());
            peers_.MenuStateQueries().SetPopupShowing(false);
            const double ratio = View()->devicePixelRatioF();
            // The pointer may have travelled while the menu was open, so its place is asked for
            // again. The anchor is in device pixels: at a ratio of 1.5 the point 200, 100 becomes
            // 300, 150.
            const QPoint p = View()->viewport()->mapFromGlobal(QCursor::pos());
            const int32_t cx = int32_t(p.x() * ratio), cy = int32_t(p.y() * ratio);
            // Only a picture larger than the view can scroll, so a fitting one needs no anchor.
            if (peers_.ZoomControl().ComputeFitZoomAlways(View()) + 0.00001 < View()->ZoomPercent())
                View()->SetScrollAnchor(cx, cy);
            FlushMouseMessages();
        }
    });
    shown_.SetViewBusy(false);
}

void TViewerMouse::VaruzIrDblClick(Qt::KeyboardModifiers keys)
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "VaruzIrDblClick", [&] {
        // Two quick clicks in the navigation zone are two steps, so they must not switch full
        // screen. This way out also leaves the double-click tick unchanged.
        if (peers_.CursorControl().IsNavigationCursor() || pressInNavigationZone_)
            return;
        const int32_t click = Settings().MouseClick2Function;
        const bool full = modes_.InFullScreen();
        bool acts = false;
        // An empty view in an ordinary window is left out, because the double press has already
        // asked for the open dialog. Modes 2 to 4 use fast clicks for stepping, so there the
        // double click acts only in an empty full screen with no current file.
        if (!View()->IsEmpty() || full || modes_.ArchiveMode()) {
            if (click <= 1 || click == 5)
                acts = true;
            else
                acts = shown_.Shown().CurrentFile.isEmpty() && View()->IsEmpty() && full;
        }
        if (acts && !(keys & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) && surface_.Host()) {
            // A zoomed picture is fitted before full screen is left, when BestFitWhenOpen is 1 or
            // 2.
            if (full && (Settings().BestFitWhenOpen == 1 || Settings().BestFitWhenOpen == 2) &&
                peers_.ZoomControl().ComputeFitZoomAlways(View()) + 0.00001 < View()->ZoomPercent())
                peers_.ZoomControl().ApplyBestFit();
            if (!full)
                surface_.Host()->QueueToggleFullScreen();
            else if (surface_.Host()->ReturnToWindow())
                surface_.Host()->QueueExitFullScreen();
            else
                surface_.Host()->QueueCloseFromFullScreen();
        }
        // The tick is stored even when nothing was switched, since the release that follows must
        // be recognised as part of a double click either way.
        lastDblClickTick_ = Now();
    });
}

void TViewerMouse::PressLost()
{
    // Without this test a hide with no button down would clear a busy mark that no press here had
    // set.
    if (!pressHeld_)
        return;
    pressHeld_ = false;
    shown_.SetViewBusy(false);
}

void TViewerMouse::ToggleFullScreenGuarded()
{
    if (surface_.Host())
        surface_.Host()->FullScreenSwitchGuarded(Now());
}

// The side buttons step without raising the keep-first-page flag that StepByClick uses.
void TViewerMouse::VaruzIrMouseForward()
{
    showing_.GoNextImage(Settings().RepeatMode);
}

void TViewerMouse::VaruzIrMouseBackward()
{
    showing_.GoPreviousImage(Settings().RepeatMode);
}
