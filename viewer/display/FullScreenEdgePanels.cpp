/*
 * Opens and closes the panels at the edges of the full-screen picture, by two paths. Mouse moves
 * caught by the event filter go to MouseMoveZones, which works with narrow strips and leaves the
 * pointer alone. Taps go through TapOpensPanel and EdgeZoneAt, which use wide zones, and then to
 * the Show methods, which may move the pointer. Closing through a Show method stamps
 * LastPanelHideTick, which keeps a tap soon afterwards from counting as one on the picture.
 */
#include "viewer/display/FullScreenEdgePanels.h"
#include "viewer/archive/ArchivePanel.h"
#include "viewer/archive/ArchiveBrowsing.h"
#include "viewer/info/InfoDisplay.h"
#include "viewer/ShownEntry.h"
#include "viewer/display/StatusDisplay.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerSurface.h"

#include "shell/UiHelpers.h"
#include "shell/MainWindowHost.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/display/GifPicture.h"
#include "viewer/input/SwipeClock.h"
#include "viewer/display/ViewerFullScreenLook.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>

TFullScreenEdgePanels::TFullScreenEdgePanels(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown,
                                             TViewerPeers& peers)
    : QObject(surface.FrameWidget()), surface_(surface), modes_(modes), shown_(shown), peers_(peers)
{
    // The GIF picture is a widget of its own, and a move goes to the widget under the pointer, so
    // both are watched.
    surface_.View()->viewport()->installEventFilter(this);
    surface_.GifPicture()->installEventFilter(this);
}

// True also guarantees a host, which is why the methods that test this first use Host() without a
// check of their own.
bool TFullScreenEdgePanels::InFullScreen() const
{
    return surface_.Host() && surface_.Host()->InFullScreen();
}

bool TFullScreenEdgePanels::MenuPanelShown() const
{
    return InFullScreen() && surface_.Host()->MenuPanel() && surface_.Host()->MenuPanel()->isVisible();
}

// The same panel can sit in the properties window, where it does not count as an edge panel.
bool TFullScreenEdgePanels::InfoPanelShown() const
{
    return InFullScreen() && peers_.InfoDisplay().Panel()->isVisible() && !peers_.InfoDisplay().InPropertiesWindow();
}

bool TFullScreenEdgePanels::ArchivePanelShown() const
{
    const TArchivePanel* panel = peers_.ArchiveBrowsing().Panel();
    return InFullScreen() && modes_.ArchiveMode() && panel && panel->IsShown();
}

void TFullScreenEdgePanels::MoveCursor(const QPoint& p)
{
    QCursor::setPos(surface_.Panel()->mapToGlobal(p));
}

// Called by the Show methods only; the direct hides in MouseMoveZones and CloseAwayFromPointer
// leave the tick as it was.
void TFullScreenEdgePanels::Closed()
{
    LastPanelHideTick = SwipeNow();
}

void TFullScreenEdgePanels::ShowMenuPanel(bool show, bool moveCursor)
{
    if (!InFullScreen() || !surface_.Host()->MenuPanel())
        return;
    const QWidget* ip = surface_.Panel();
    if (show) {
        // Row 0 lies in the strip that MouseMoveZones opens the menu for, so the next move does
        // not close it again.
        if (moveCursor)
            MoveCursor(QPoint(ip->width() / 2, 0));
        peers_.StatusDisplay().UpdateFullScreenTitle();
        surface_.Host()->MenuPanel()->show();
        surface_.Host()->MenuPanel()->raise();
    } else {
        // Left at the top edge, the pointer would reopen the panel with its next move.
        if (moveCursor)
            MoveCursor(QPoint(ip->width() / 2, ip->height() / 2));
        surface_.Host()->MenuPanel()->hide();
        if (surface_.Host()->TopMenuPanelCaption())
            surface_.Host()->TopMenuPanelCaption()->clear();
        Closed();
    }
}

void TFullScreenEdgePanels::ShowInfoPanel(bool show, bool moveCursor)
{
    if (!InFullScreen() || peers_.InfoDisplay().InPropertiesWindow())
        return;
    const QWidget* ip = surface_.Panel();
    if (show) {
        if (moveCursor)
            MoveCursor(QPoint(ip->width() - 1, ip->height() / 2));
        peers_.FullScreenLook().PlaceInfoPanelInFullScreen();
        peers_.InfoDisplay().Panel()->show();
        // Refreshed before FitColumns measures, so the width is worked out from the current
        // values.
        peers_.InfoDisplay().RefreshIfStale();
        // Wider when a label or a value would be cut.
        if (const int more = peers_.InfoDisplay().FitColumns(); more > 0) {
            QFrame* panel = peers_.InfoDisplay().Panel();
            // Never wider than half the image panel: 300 plus 80 more gives 380 on a width of
            // 1920, but 350 on a width of 700.
            panel->resize(std::min(panel->width() + more, ip->width() / 2), panel->height());
            // Placed a second time because the width has changed since the first.
            peers_.FullScreenLook().PlaceInfoPanelInFullScreen();
            peers_.InfoDisplay().PlaceGpsPanel();
        }
        peers_.InfoDisplay().Panel()->raise();
    } else {
        if (moveCursor)
            MoveCursor(QPoint(ip->width() / 2, ip->height() / 2));
        peers_.InfoDisplay().Panel()->hide();
        Closed();
    }
}

void TFullScreenEdgePanels::ShowArchivePanel(bool show, bool moveCursor)
{
    // Closing is refused outside archive mode as well, not only opening.
    if (!InFullScreen() || !modes_.ArchiveMode() || !peers_.ArchiveBrowsing().Panel())
        return;
    const QWidget* ip = surface_.Panel();
    if (show) {
        if (moveCursor)
            MoveCursor(QPoint(0, ip->height() / 2));
        // Laid out over the full-screen window, not wherever the windowed layout left it.
        peers_.ArchiveBrowsing().LayoutArchivePanel();
        peers_.ArchiveBrowsing().Panel()->ZipListPanel->raise();
    } else {
        if (moveCursor)
            MoveCursor(QPoint(ip->width() / 2, ip->height() / 2));
        peers_.ArchiveBrowsing().Panel()->Show(false);
        Closed();
    }
}

void TFullScreenEdgePanels::CloseAwayFromPointer(const QPoint& pos)
{
    if (!InFullScreen())
        return;
    if (MenuPanelShown()) {
        QWidget* menu = surface_.Host()->MenuPanel();
        // Goes through screen coordinates, so it holds whichever parent the menu panel has.
        const QPoint top = surface_.Panel()->mapFromGlobal(menu->mapToGlobal(QPoint(0, 0)));
        // A menu 60 high at the top has its last row at 59, so it stays up to y = 69 and closes
        // from 70. The archive panel below follows the same pattern with 30 columns; the info
        // panel is not touched.
        if (pos.y() > top.y() + menu->height() - 1 + 10) {
            menu->hide();
            if (surface_.Host()->TopMenuPanelCaption())
                surface_.Host()->TopMenuPanelCaption()->clear();
        }
    }
    if (ArchivePanelShown()) {
        QWidget* zip = peers_.ArchiveBrowsing().Panel()->ZipListPanel;
        const QPoint left = surface_.Panel()->mapFromGlobal(zip->mapToGlobal(QPoint(0, 0)));
        if (pos.x() > left.x() + zip->width() - 1 + 30)
            peers_.ArchiveBrowsing().Panel()->Show(false);
    }
}

// Each panel is tested first, because a Show method told to close a hidden panel would still stamp
// the tick and could move the pointer.
void TFullScreenEdgePanels::HideFullScreenPanels(bool moveCursor)
{
    if (MenuPanelShown())
        ShowMenuPanel(false, moveCursor);
    if (ArchivePanelShown())
        ShowArchivePanel(false, moveCursor);
    if (InfoPanelShown())
        ShowInfoPanel(false, moveCursor);
}

// The top strip is tested first, so a corner belongs to the menu. If ScaleByDpi changes nothing
// and the panel is 1920 by 1080, zone 1 is y 0 to 120, zone 2 is x 0 to 200 and zone 3 is x from
// 1760, both for y 130 to 950. The rows between 120 and 130 belong to no panel.
int32_t TFullScreenEdgePanels::EdgeZoneAt(const QPoint& pt) const
{
    if (!InFullScreen())
        return 0;
    const int32_t W = surface_.Panel()->width(), H = surface_.Panel()->height();
    const int32_t x = pt.x(), y = pt.y();
    if (y >= 0 && y <= ScaleByDpi(120) && x >= 0 && x <= W)
        return 1;
    const bool middle = y >= ScaleByDpi(130) && y <= H - ScaleByDpi(130);
    // Outside archive mode the left band falls through and counts as picture.
    if (middle && x >= 0 && x <= ScaleByDpi(200) && modes_.ArchiveMode())
        return 2;
    // Narrow windows give up less of the picture: 1000 wide, the band is 120 and starts at x =
    // 880.
    if (middle && x >= W - ScaleByDpi(W < ScaleByDpi(1200) ? 120 : 160) && x <= W)
        return 3;
    // With a panel open, a tap on the picture gives 0, which TapOpensPanel turns into closing the
    // panels.
    if (surface_.GifPicture()->isVisible() || MenuPanelShown() || InfoPanelShown() || ArchivePanelShown())
        return 0;
    // A tap right after a panel closed only closed it.
    if (SwipeNow() - LastPanelHideTick > 500)
        return 10;
    // Closed at tick 10000, a tap at 10400 still ends here, while one at 10501 gives 10.
    return 0;
}

bool TFullScreenEdgePanels::TapOpensPanel(const QPoint& point)
{
    if (!InFullScreen())
        return false;
    const int32_t zone = EdgeZoneAt(point);
    // Zone 10 is given only while no panel is shown, so nothing is left open by returning here.
    if (zone == 10)
        return false;
    // The others close before the new one opens: closing sends the pointer to the centre, and
    // opening must have the last word to leave it at the new panel's edge.
    if (zone != 1 && MenuPanelShown())
        ShowMenuPanel(false, true);
    if (zone != 2 && ArchivePanelShown())
        ShowArchivePanel(false, true);
    if (zone != 3 && InfoPanelShown())
        ShowInfoPanel(false, true);
    if (zone == 1)
        ShowMenuPanel(true, true);
    else if (zone == 2)
        ShowArchivePanel(true, true);
    else if (zone == 3)
        ShowInfoPanel(true, true);
    // Also for zone 0, so a tap that only closed panels, or did nothing, is not taken for a zoom.
    return true;
}

bool TFullScreenEdgePanels::AtTouchEdge(const QPoint& p) const
{
    if (!InFullScreen())
        return false;
    const int32_t W = surface_.Panel()->width(), H = surface_.Panel()->height();
    // Plain pixels, apart from the zones of EdgeZoneAt: at 1920 by 1080 an edge is y up to 50 or
    // from 1030, x up to 30 or from 1890. The bottom counts although no panel opens there.
    return p.y() <= 50 || p.x() <= 30 || p.x() >= W - 30 || p.y() >= H - 50;
}

// Opening and closing use different limits, so a panel does not flicker when the pointer rests
// near one of them.
void TFullScreenEdgePanels::MouseMoveZones(const QPoint& pos)
{
    if (!InFullScreen() || shown_.Shown().ViewBusy)
        return;
    GuardHandler(lcViewer(), "MouseMoveZones", [&] {
        QWidget* menu = surface_.Host()->MenuPanel();
        if (menu) {
            // With no scaling and a menu 60 high, it opens above y = 5 and closes from y = 70;
            // between the two it stays as it is.
            if (pos.y() < ScaleByDpi(5)) {
                if (!menu->isVisible()) {
                    peers_.StatusDisplay().UpdateFullScreenTitle();
                    menu->show();
                    menu->raise();
                }
            } else if (menu->isVisible() && pos.y() >= menu->height() + ScaleByDpi(10)) {
                menu->hide();
                if (surface_.Host()->TopMenuPanelCaption())
                    surface_.Host()->TopMenuPanelCaption()->clear();
            }
        }
        const int32_t H = surface_.Panel()->height();
        if (modes_.ArchiveMode() && peers_.ArchiveBrowsing().Panel()) {
            // The strip stops short of the top and bottom, which keeps the upper corner for the
            // menu.
            if (pos.x() < ScaleByDpi(5) && pos.y() > ScaleByDpi(50) && pos.y() < H - ScaleByDpi(50)) {
                if (!peers_.ArchiveBrowsing().Panel()->IsShown())
                    ShowArchivePanel(true, false);
            } else if (peers_.ArchiveBrowsing().Panel()->IsShown() &&
                       pos.x() > peers_.ArchiveBrowsing().Panel()->ZipListPanel->width() + ScaleByDpi(30)) {
                peers_.ArchiveBrowsing().Panel()->Show(false);
            }
        }
        if (QFrame* info = peers_.InfoDisplay().Panel(); !peers_.InfoDisplay().InPropertiesWindow()) {
            // Only the rows the info panel takes up count as its edge, even while it is hidden.
            const bool edge = pos.x() > surface_.View()->width() - 5 && pos.y() >= info->y() &&
                              pos.y() <= info->y() + info->height();
            // Off the edge the panel stays as long as the pointer is over it; pos is mapped to the
            // frame widget before it is compared with the panel's geometry.
            if (edge && !info->isVisible())
                ShowInfoPanel(true, false);
            else if (!edge && info->isVisible() && !info->geometry().contains(surface_.Panel()->mapTo(surface_.FrameWidget(), pos)))
                info->hide();
        }
    });
}

// Returns false on every path, so the watched widget still handles the event itself.
bool TFullScreenEdgePanels::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseMove || !InFullScreen())
        return false;
    auto* e = static_cast<QMouseEvent*>(event);
    // The move's own state: the application's is that of the last event the window system sent.
    if (e->buttons() != Qt::NoButton || e->modifiers() != Qt::NoModifier)
        return false;
    auto* w = static_cast<QWidget*>(watched);
    // mapTo needs an ancestor as its target, so both watched widgets must stay inside the image
    // panel.
    MouseMoveZones(w->mapTo(surface_.Panel(), e->position().toPoint()));
    return false;
}
