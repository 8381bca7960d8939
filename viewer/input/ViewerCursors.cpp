// The frame's cursors over the picture: the cursor table, the Ctrl and Shift mouse modes, the
// choice of cursor for a mouse position, the previous and next arrows of the bottom click zone,
// the hidden cursor in full screen, and the tracking of the view's selection.
#include "viewer/input/ViewerCursors.h"
#include "viewer/commands/ButtonActions.h"
#include "viewer/info/InfoDisplay.h"
#include "viewer/ShownEntry.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/GifPicture.h"
#include "viewer/display/ZoomControl.h"


#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "shell/SystemHelpers.h"
#include "shell/UiHelpers.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/display/Magnifier.h"
#include "viewer/ViewerLog.h"
#include "views/ViewSelection.h"
#include "views/ImageView.h"

namespace {

// The view hands these ids back from Cursor(), so the methods below read the present state by
// comparing them. The four from kLeftOn to kRightOff are the navigation arrows, an enabled and a
// disabled form for each side.
constexpr TCursor kOpenHand = 1225, kMagnifier = 1226, kMagnifier2 = 1227, kZoom = 1228, kSpot = 1229,
                  kHourGlass = 1230, kFreeHand = 1231, kSwallow = 1232, kPen = 1233, kLeftOn = 1234,
                  kLeftOff = 1235, kRightOn = 1236, kRightOff = 1237, kCross = 1780, kCloseHand = 1782;

// Every cursor is drawn twice, a wide white pen under a narrow black one, so that it shows on
// any picture.
template <typename Draw>
QCursor Drawn(int hotX, int hotY, Draw draw)
{
    // Shapes and hot spots share the coordinates of this 32 by 32 picture, so a shape that moves
    // must take its hot spot along.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin), Qt::white);
    draw(p, QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin), Qt::black);
    p.end();
    return QCursor(pm, hotX, hotY);
}

QCursor Hand(bool open)
{
    return Drawn(15, 15, [open](QPainter& p, const QPen& pen, const QColor&) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(9, 14, 14, 12), 4, 4);
        // The fingers start at the palm's top edge, y 14: open ones reach up to y 5, closed ones
        // only to y 10.
        const int length = open ? 9 : 4;
        for (int f = 0; f < 4; ++f)
            p.drawLine(QPointF(10.5 + f * 3.7, 14), QPointF(10.5 + f * 3.7, 14 - length));
        p.drawLine(QPointF(9, 20), QPointF(open ? 4 : 7, open ? 15 : 18));
    });
}

QCursor Lens(bool plus)
{
    // The hot spot is the centre of the glass, where the two strokes of the plus also cross.
    return Drawn(12, 12, [plus](QPainter& p, const QPen& pen, const QColor&) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawLine(QPointF(18, 18), QPointF(28, 28));
        if (plus) {
            p.drawLine(QPointF(8, 12), QPointF(16, 12));
            p.drawLine(QPointF(12, 8), QPointF(12, 16));
        }
    });
}

// A fat arrow pointing left or right; the disabled form is hollow and grey.
QCursor Arrow(bool right, bool enabled)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The outline points left, with its tip at (2, 16).
    path.moveTo(2, 16);
    path.lineTo(14, 4);
    path.lineTo(14, 11);
    path.lineTo(29, 11);
    path.lineTo(29, 21);
    path.lineTo(14, 21);
    path.lineTo(14, 28);
    path.closeSubpath();
    // Mirrors the outline by x' = 31 - x, so the tip at 2 lands on 29. The hot spot returned below
    // has to follow the same sum.
    if (right)
        p.setTransform(QTransform(-1, 0, 0, 1, 31, 0));
    p.setPen(QPen(enabled ? Qt::white : QColor(200, 200, 200), 2));
    p.setBrush(enabled ? QColor(0, 90, 200) : QColor(128, 128, 128, 120));
    p.drawPath(path);
    p.end();
    return QCursor(pm, right ? 29 : 2, 16);
}

QCursor Cross()
{
    // The arms stop 3 units short of the centre on each side, which leaves the pixel under the hot
    // spot visible.
    return Drawn(15, 15, [](QPainter& p, const QPen& pen, const QColor&) {
        p.setPen(pen);
        p.drawLine(QPointF(15, 3), QPointF(15, 12));
        p.drawLine(QPointF(15, 18), QPointF(15, 27));
        p.drawLine(QPointF(3, 15), QPointF(12, 15));
        p.drawLine(QPointF(18, 15), QPointF(27, 15));
    });
}

QCursor Simple(int hotX, int hotY, void (*shape)(QPainter&))
{
    // The shape is a plain function pointer, so only lambdas without captures can be passed. It
    // must leave the pen alone, because Drawn runs it once with the white pen and once with the
    // black.
    return Drawn(hotX, hotY, [shape](QPainter& p, const QPen& pen, const QColor&) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        shape(p);
    });
}

TCursor CurrentViewCursor(const TVaruzIrView* v)
{
    return v->Cursor();
}

bool OneOf(TCursor c, std::initializer_list<TCursor> ids)
{
    return std::find(ids.begin(), ids.end(), c) != ids.end();
}

}  // namespace

void TViewerCursors::LoadCustomCursors()
{
    IERegisterCursor(kOpenHand, Hand(true));
    IERegisterCursor(kMagnifier, Lens(true));
    IERegisterCursor(kMagnifier2, Lens(true));
    IERegisterCursor(kZoom, Lens(false));
    IERegisterCursor(kSpot, Simple(15, 15, [](QPainter& p) { p.drawEllipse(QPointF(15, 15), 6, 6); }));
    IERegisterCursor(kHourGlass, QCursor(Qt::WaitCursor));
    IERegisterCursor(kFreeHand, Simple(3, 28, [](QPainter& p) {
                         QPainterPath path(QPointF(3, 28));
                         path.cubicTo(10, 10, 18, 30, 28, 4);
                         p.drawPath(path);
                     }));
    IERegisterCursor(kSwallow, Simple(15, 15, [](QPainter& p) {
                         p.drawLine(QPointF(4, 12), QPointF(15, 18));
                         p.drawLine(QPointF(15, 18), QPointF(26, 12));
                     }));
    IERegisterCursor(kPen, Simple(3, 28, [](QPainter& p) {
                         p.drawLine(QPointF(3, 28), QPointF(26, 5));
                         p.drawLine(QPointF(3, 28), QPointF(9, 27));
                     }));
    IERegisterCursor(kLeftOn, Arrow(false, true));
    IERegisterCursor(kLeftOff, Arrow(false, false));
    IERegisterCursor(kRightOn, Arrow(true, true));
    IERegisterCursor(kRightOff, Arrow(true, false));
    IERegisterCursor(kCross, Cross());
    IERegisterCursor(kCloseHand, Hand(false));
}

// The handlers installed here capture this object, so it must still exist whenever the view calls
// them. The cursor pictures are registered first, before a handler can ask for one by its id.
TViewerCursors::TViewerCursors(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown, TViewerPeers& peers)
    : surface_(surface), modes_(modes), shown_(shown), peers_(peers)
{
    LoadCustomCursors();
    TVaruzIrView* view = surface_.View();
    TIEViewSelection& s = view->Selection();
    s.OnSelectionChanging = [this](TVaruzIrView*) { VaruzIrSelectionChanging(); };
    s.OnSelectionChange = [this](TVaruzIrView*) { VaruzIrSelectionChange(); };
    // The handler already on the view is kept and run first; dropping it would cut off whatever
    // was bound there before.
    TIEMouseMoveEvent previous = view->OnMouseMove;
    view->OnMouseMove = [this, previous](TVaruzIrView* sender, TIEShiftState shift, int32_t x, int32_t y) {
        // The mode is read before the earlier handler runs, since that handler may change it.
        // TrackMouseMove compares both values to notice a zoom that has just ended.
        const TIEMouseInteract before = surface_.View()->MouseInteract();
        if (previous)
            previous(sender, shift, x, y);
        TrackMouseMove(shift, x, y, before);
    };
}

TMainWindowHost* TViewerCursors::Host() const
{
    return surface_.Host();
}

// ---- Cursor ids on the view and the GIF picture ----

void TViewerCursors::SetViewCursor(int32_t id)
{
    if (surface_.View()->Cursor() != id)
        surface_.View()->SetCursor(id);
}

void TViewerCursors::SetGifCursor(int32_t id)
{
    // A QWidget keeps a QCursor but not the id it came from, so the id is stored beside it as a
    // dynamic property. Before the first call the property is missing and reads as 0.
    if (surface_.GifPicture() && surface_.GifPicture()->property("cursorId").toInt() != id) {
        surface_.GifPicture()->setProperty("cursorId", id);
        surface_.GifPicture()->setCursor(IECursor(id));
    }
}

bool TViewerCursors::IsNavigationCursor() const
{
    return OneOf(surface_.View()->Cursor(), {kLeftOn, kLeftOff, kRightOn, kRightOff});
}

bool TViewerCursors::IsNavigationCursorOnGif() const
{
    return surface_.GifPicture() && OneOf(surface_.GifPicture()->property("cursorId").toInt(), {kLeftOn, kLeftOff, kRightOn, kRightOff});
}

bool TViewerCursors::NavigationButtonEnabled(bool next) const
{
    return peers_.ButtonActions().NavigationAllowed(next);
}

void TViewerCursors::ShowNavigationCursor(bool next)
{
    // With nothing in the view and no step allowed in either direction, an arrow would promise
    // nothing. Only the view's cursor is reset here; the GIF picture keeps its own.
    if (!NavigationButtonEnabled(false) && !NavigationButtonEnabled(true) && surface_.View()->IsEmpty()) {
        SetViewCursor(crDefault);
        return;
    }
    const TCursor id = next ? (NavigationButtonEnabled(true) ? kRightOn : kRightOff)
                            : (NavigationButtonEnabled(false) ? kLeftOn : kLeftOff);
    SetViewCursor(id);
    SetGifCursor(id);
}

void TViewerCursors::ShowNavigationCursorOnView(bool next)
{
    // Unlike ShowNavigationCursor, this shows an arrow even over an empty view with no step
    // allowed, in its disabled form.
    const TCursor id = next ? (NavigationButtonEnabled(true) ? kRightOn : kRightOff)
                            : (NavigationButtonEnabled(false) ? kLeftOn : kLeftOff);
    SetGifCursor(id);
    SetViewCursor(id);
}

void TViewerCursors::RefreshNavigationCursor()
{
    // The side stays as it is and only the enabled or disabled form is chosen anew, for example
    // kRightOn becomes kRightOff when stepping forward is no longer allowed. A view cursor that is
    // not an arrow ends the call with nothing changed.
    const TCursor c = surface_.View()->Cursor();
    TCursor id = c;
    if (c == kLeftOn || c == kLeftOff)
        id = NavigationButtonEnabled(false) ? kLeftOn : kLeftOff;
    else if (c == kRightOn || c == kRightOff)
        id = NavigationButtonEnabled(true) ? kRightOn : kRightOff;
    else
        return;
    SetViewCursor(id);
    SetGifCursor(id);
}

int32_t TViewerCursors::NavigationZoneHeight() const
{
    // The steps include their upper limits: a height of 500 gives 40, 501 gives 50 and 1000 gives
    // 65. Above that the zone grows with the screen's resolution but never falls below 75: at 96
    // dpi 65 is raised to 75, at 144 dpi 97.5 rounds to 98.
    const int h = surface_.Panel() ? surface_.Panel()->height() : surface_.FrameWidget()->height();
    if (h <= 500)
        return 40;
    if (h <= 600)
        return 50;
    if (h <= 1000)
        return 65;
    return std::max(75, int32_t(std::lround(65 * (surface_.FrameWidget()->logicalDpiY() / 96.0))));
}

// ---- The cursor for a mouse position ----

void TViewerCursors::UpdateMouseCursor(bool onlyWhenFocused, int32_t x, int32_t y)
{
    // Positions are in the view's logical pixels. The choice runs from the outside in: first
    // whether the cursor may be touched at all, then the mouse mode, then whether the picture
    // fits, and last the click setting and the zone.
    if ((Host() && !Host()->FormReady()) || modes_.SlideShowRunning())
        return;
    if (onlyWhenFocused && !surface_.View()->hasFocus())
        return;
    if (!surface_.View()->isVisible())
        return;
    const int32_t w = surface_.View()->width(), h = surface_.View()->height();
    // The real position replaces the marker before the range test, so a pointer outside the view
    // still ends the call there.
    if (x == -1 && y == -1) {
        const QPoint p = surface_.View()->mapFromGlobal(QCursor::pos());
        x = p.x();
        y = p.y();
    }
    if (x < 0 || y < 0 || x > w || y > h)
        return;
    const TIEMouseInteract mode = surface_.View()->MouseInteract();
    if (shown_.Shown().CurrentFile.isEmpty() && surface_.View()->IsEmpty()) {
        // An empty mode or plain scrolling leaves the choice to this method. In any other mode,
        // such as miZoom or miSelectZoom, the cursor set by ModeKeyDown stays.
        SetViewCursor(crDefault);
    } else if (mode.Empty() || mode == TIEMouseInteract{miScroll}) {
        // The small margin absorbs rounding in the zoom: with a fit of 66.666666 and a zoom of
        // 66.66667 the picture still counts as fitting.
        const bool fits = peers_.ZoomControl().ComputeFitZoomAlways(surface_.View()) + 0.00001 >= surface_.View()->ZoomPercent();
        // With a view 600 high and a zone of 50, the zone begins at y 551.
        const bool zone = y > h - NavigationZoneHeight();
        const bool bottom = surface_.ProgramSettings()->BottomForNextPrev;
        const TCursor c = CurrentViewCursor(surface_.View());
        if (fits) {
            switch (surface_.ProgramSettings()->MouseClick2Function) {
            case 0:
            case 1:
                // Outside the zone only the listed cursors give way to the magnifier, so a tool's
                // cursor such as kPen or kSpot survives a mouse move. crNone is listed, which is
                // how a hidden cursor becomes visible again.
                if (zone && bottom)
                    ShowNavigationCursor(x >= w / 2);
                else if (OneOf(c, {crDefault, kOpenHand, kZoom, kLeftOn, kLeftOff, kRightOn, kRightOff, kCross,
                                   crHourGlass, crNone}))
                    SetViewCursor(kMagnifier);
                break;
            // With this setting the whole view steps through the files, so the arrows split it at
            // the middle and the zone does not matter: in a view 800 wide, x 399 gives the left
            // arrow and x 400 the right one.
            case 2: ShowNavigationCursor(x >= w / 2); break;
            case 3:
            case 4: SetViewCursor(crDefault); break;
            default:
                if (zone && bottom)
                    ShowNavigationCursor(x >= w / 2);
                else
                    SetViewCursor(crDefault);
                break;
            }
        } else if (OneOf(c, {crDefault, kMagnifier, kZoom, kLeftOn, kLeftOff, kRightOn, kRightOff, kCross,
                             crHourGlass, crNone})) {
            // The picture is larger than the view and can be dragged. As above, a cursor that is
            // not listed stays.
            SetViewCursor(kOpenHand);
        }
    }
    // Reached even when the cursor did not change, so the pointer's presence over the view
    // restarts the idle count. The early returns skip it, and a position outside the view does not
    // count as activity.
    if (surface_.ProgramSettings()->AutoHideMouseCursorInFullScreen)
        hiding_.NoteActivity();
}

void TViewerCursors::RefreshZoomModeCursor(int32_t x, int32_t y)
{
    // Runs when a zoom drag has gone over into scrolling. It replaces whatever cursor is set and
    // asks neither for the mode nor for a list of replaceable cursors. The position has to be a
    // real one in logical pixels, as (-1, -1) has no special meaning here.
    if (shown_.Shown().CurrentFile.isEmpty() && surface_.View()->IsEmpty()) {
        SetViewCursor(crDefault);
        return;
    }
    const int32_t w = surface_.View()->width(), h = surface_.View()->height();
    const bool zone = y > h - NavigationZoneHeight();
    const bool bottom = surface_.ProgramSettings()->BottomForNextPrev;
    const int32_t click = surface_.ProgramSettings()->MouseClick2Function;
    const bool fits = peers_.ZoomControl().ComputeFitZoomAlways(surface_.View()) + 0.00001 >= surface_.View()->ZoomPercent();
    if (fits) {
        if (click == 5) {
            if (zone)
                ShowNavigationCursor(x >= w / 2);
            else
                SetViewCursor(crDefault);
        } else if (click == 2) {
            ShowNavigationCursor(x >= w / 2);
        } else if (click == 3 || click == 4) {
            SetViewCursor(crDefault);
        } else if (zone && bottom) {
            ShowNavigationCursor(x >= w / 2);
        } else {
            SetViewCursor(kMagnifier);
        }
    } else if ((click == 0 || click == 1) && bottom && zone) {
        ShowNavigationCursor(x >= w / 2);
    } else {
        SetViewCursor(kOpenHand);
    }
}

// ---- Mode keys ----

void TViewerCursors::ModeKeyDown(bool ctrl)
{
    if (ctrl) {
        // The mode is set only when it differs, so a repeated call for a held key does not set it
        // again.
        if (surface_.View()->MouseInteract() != TIEMouseInteract{miSelectZoom})
            surface_.View()->SetMouseInteract({miSelectZoom});
        // Over the info grid in full screen the mode still changes, but the cursor is left to the
        // grid.
        if (!(modes_.InFullScreen() && peers_.InfoDisplay().MouseOverGrid()))
            SetViewCursor(kCross);
        return;
    }
    // With these click settings Shift starts no zoom mode. It only shows the cursor that tells
    // whether the picture fits or can be dragged.
    if (surface_.ProgramSettings()->MouseClick2Function > 1) {
        const bool fits = peers_.ZoomControl().ComputeFitZoomAlways(surface_.View()) + 0.00001 >= surface_.View()->ZoomPercent();
        SetViewCursor(fits ? kMagnifier : kOpenHand);
        return;
    }
    if (surface_.View()->MouseInteract() != TIEMouseInteract{miZoom})
        surface_.View()->SetMouseInteract({miZoom});
    SetViewCursor(kZoom);
}

void TViewerCursors::ModeKeyUp()
{
    // Clears every interaction of the view, not only those ModeKeyDown set. It has to come first:
    // UpdateMouseCursor chooses a cursor only in an empty or scrolling mode, and would otherwise
    // leave kCross or kZoom standing.
    surface_.View()->SetMouseInteract({});
    if (!(modes_.InFullScreen() && peers_.InfoDisplay().MouseOverGrid()))
        UpdateMouseCursor(false, -1, -1);
}

// The view's mouse moves: leaving the modes when their keys are up, and the hidden cursor of
// full screen, which comes back only after ten moves, the last ones real.
void TViewerCursors::TrackMouseMove(TIEShiftState shift, int32_t x, int32_t y, TIEMouseInteract modeBefore)
{
    if (Host() && !Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "TrackMouseMove", [&] {
        const TIEMouseInteract mode = surface_.View()->MouseInteract();
        // The handler's coordinates are in device pixels, while the view's width and height are
        // logical ones. At a ratio of 2, x 600 becomes 300; without this the zone and the middle
        // would be missed on scaled screens.
        const double ratio = surface_.View()->devicePixelRatioF();
        const int32_t lx = int32_t(x / ratio), ly = int32_t(y / ratio);
        // The earlier handler ended the zoom during this very move, so the zoom cursor is replaced
        // at once, even with a button still down.
        if (modeBefore == TIEMouseInteract{miZoom} && mode == TIEMouseInteract{miScroll}) {
            RefreshZoomModeCursor(lx, ly);
            return;
        }
        // While a button is held, the drag keeps the cursor it began with.
        if (shift.Buttons != Qt::NoButton)
            return;
        bool update = true;
        // In full screen nine moves are counted wherever they are, and the tenth counts only when
        // the pointer is at least one pixel from where it was hidden. Outside full screen
        // CountMove answers true at once. Until then the update is skipped, because it would
        // replace crNone.
        if (surface_.ProgramSettings()->AutoHideMouseCursorInFullScreen && surface_.View()->Cursor() == crNone)
            update = hiding_.CountMove(QCursor::pos(), modes_.InFullScreen());
        if (update)
            UpdateMouseCursor(false, lx, ly);
    });
}

// ---- Selection tracking ----

void TViewerCursors::VaruzIrSelectionChanging()
{
    selection_.Changing();
}

void TViewerCursors::VaruzIrSelectionChange()
{
    if (Host() && !Host()->FormReady())
        return;
    // Copies the edges in bitmap coordinates and ends the changing state that
    // VaruzIrSelectionChanging began.
    selection_.Changed(surface_.View()->GetSelX1(), surface_.View()->GetSelY1(), surface_.View()->GetSelX2(), surface_.View()->GetSelY2());
}

bool TViewerCursors::MouseInSelection() const
{
    // Asks the view itself rather than the tracked copy in selection_. A pressed button answers
    // false, so the test holds only for a resting or freely moving pointer.
    if (QGuiApplication::mouseButtons() != Qt::NoButton || !surface_.View()->SelectionPresent())
        return false;
    const double ratio = surface_.View()->devicePixelRatioF();
    // The mapped point is logical and is scaled up to device pixels for the bitmap conversion: at
    // a ratio of 1.5, 200 becomes 300. This is the reverse of the division in TrackMouseMove.
    const QPoint p = surface_.View()->viewport()->mapFromGlobal(QCursor::pos());
    const int32_t bx = surface_.View()->ClientToBitmapX(int32_t(p.x() * ratio));
    const int32_t by = surface_.View()->ClientToBitmapY(int32_t(p.y() * ratio));
    // Both edges belong to the selection, as in TSelectionTracking::Contains.
    return bx >= surface_.View()->GetSelX1() && bx <= surface_.View()->GetSelX2() && by >= surface_.View()->GetSelY1() &&
           by <= surface_.View()->GetSelY2();
}

void TViewerCursors::ClipCursorToImage(bool on)
{
    if (peers_.Magnifier())
        peers_.Magnifier()->ClipCursorToImage(on);
}

void TViewerCursors::AutoHideCursor()
{
    // Each test below names a case in which the pointer must stay visible, and one of them is
    // enough to give up. The cursor is hidden only when all of them have passed.
    if (!Host() || !Host()->FormReady() || !surface_.ProgramSettings()->AutoHideMouseCursorInFullScreen)
        return;
    if (!Host()->InFullScreen() || !Host()->FullScreenWindow() || !surface_.FrameWidget()->isActiveWindow() || shown_.Shown().ViewBusy)
        return;
    if ((Host()->MenuPanel() && Host()->MenuPanel()->isVisible()) || (Host()->ZipListPanel() && Host()->ZipListPanel()->isVisible()))
        return;
    // Whether the info display has been made is asked first, so that this check does not reach for
    // one that has not.
    if (peers_.InfoDisplayMade() && peers_.InfoDisplay().Panel()->isVisible())
        return;
    if (surface_.View()->Mask() && !surface_.View()->Mask()->IsEmpty())
        return;
    // A held modifier may have set a mode cursor through ModeKeyDown, and hiding it would take
    // away the sign of that mode.
    if (IsModifierDown())
        return;
    if (surface_.View()->Cursor() != crNone)
        surface_.View()->SetCursor(crNone);
    // Runs even when the cursor was hidden already: both counts restart and the present position
    // becomes the point from which CountMove measures the next real move.
    hiding_.Hidden(GetCursorPoint());
}

void TViewerCursors::SetViewBusy(bool busy)
{
    // AutoHideCursor consults ViewBusy on the shown entry, so the busy state is kept there and not
    // in this class.
    shown_.SetViewBusy(busy);
}
