/*
 * Shows and hides the menu, archive and info panels along the edges of the image area while the
 * host is in full screen. Mouse moves come in through the event filter and go to MouseMoveZones,
 * which opens a panel at a thin strip by its edge and hides it once the pointer is well clear.
 * Taps are sorted by EdgeZoneAt and acted on by TapOpensPanel, with wider zones. Hiding through
 * the Show...Panel methods stamps LastPanelHideTick, which EdgeZoneAt reads; hiding because the
 * pointer moved away leaves that tick alone. Positions are in ImagePanel coordinates throughout.
 */
#include "viewer/FullScreenEdgePanels.h"

#include "shell/UiHelpers.h"
#include "shell/MainWindowHost.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ArchivePanel.h"
#include "viewer/GifPicture.h"
#include "viewer/ViewerArchive.h"
#include "viewer/ViewerFrame.h"
#include "viewer/SwipeClock.h"
#include "viewer/ViewerFullScreenLook.h"
#include "viewer/ViewerLog.h"
#include "viewer/ViewerInfoPanel.h"
#include "viewer/ViewerStatus.h"
#include "views/ImageView.h"

#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>

TFullScreenEdgePanels::TFullScreenEdgePanels(TFImageViewer* frame) : QObject(frame), frame_(frame)
{
    // Qt sends a move to the widget under the pointer, so the GIF widget needs the filter as well
    // as the view's viewport.
    frame_->VaruzIr->viewport()->installEventFilter(this);
    frame_->GifPicture()->installEventFilter(this);
}

bool TFullScreenEdgePanels::InFullScreen() const
{
    // The null test matters to the whole class: the other methods dereference Host() only after
    // this has returned true.
    return frame_->Host() && frame_->Host()->InFullScreen();
}

bool TFullScreenEdgePanels::MenuPanelShown() const
{
    return InFullScreen() && frame_->Host()->MenuPanel() && frame_->Host()->MenuPanel()->isVisible();
}

bool TFullScreenEdgePanels::InfoPanelShown() const
{
    // A panel that sits in the properties window is visible too, but is not an edge panel and must
    // not be closed as one.
    return InFullScreen() && frame_->Info().Panel()->isVisible() && !frame_->Info().InPropertiesWindow();
}

bool TFullScreenEdgePanels::ArchivePanelShown() const
{
    const TArchivePanel* panel = frame_->Archives().Panel();
    return InFullScreen() && frame_->ArchiveMode() && panel && panel->IsShown();
}

void TFullScreenEdgePanels::MoveCursor(const QPoint& p)
{
    // QCursor::setPos takes screen coordinates, hence the mapping from the image panel.
    QCursor::setPos(frame_->ImagePanel->mapToGlobal(p));
}

void TFullScreenEdgePanels::Closed()
{
    // Starts the pause during which EdgeZoneAt does not report a tap on the open picture as zone
    // 10.
    LastPanelHideTick = SwipeNow();
}

void TFullScreenEdgePanels::ShowMenuPanel(bool show, bool moveCursor)
{
    if (!InFullScreen() || !frame_->Host()->MenuPanel())
        return;
    const QWidget* ip = frame_->ImagePanel;
    if (show) {
        // The pointer goes to the edge where the panel opens. Left lower down, its next move would
        // make MouseMoveZones hide the menu again.
        if (moveCursor)
            MoveCursor(QPoint(ip->width() / 2, 0));
        frame_->Status().UpdateFullScreenTitle();
        frame_->Host()->MenuPanel()->show();
        frame_->Host()->MenuPanel()->raise();
    } else {
        // The centre lies away from the opening strips, so the next move does not bring the panel
        // straight back.
        if (moveCursor)
            MoveCursor(QPoint(ip->width() / 2, ip->height() / 2));
        frame_->Host()->MenuPanel()->hide();
        if (frame_->Host()->TopMenuPanelCaption())
            frame_->Host()->TopMenuPanelCaption()->clear();
        Closed();
    }
}

void TFullScreenEdgePanels::ShowInfoPanel(bool show, bool moveCursor)
{
    if (!InFullScreen() || frame_->Info().InPropertiesWindow())
        return;
    const QWidget* ip = frame_->ImagePanel;
    if (show) {
        if (moveCursor)
            MoveCursor(QPoint(ip->width() - 1, ip->height() / 2));
        frame_->FullScreenLook().PlaceInfoPanelInFullScreen();
        frame_->Info().Panel()->show();
        // The refresh comes before FitColumns, so that the columns are measured on the texts that
        // will be seen.
        frame_->Info().RefreshIfStale();
        // Wider when a label or a value would be cut.
        if (const int more = frame_->Info().FitColumns(); more > 0) {
            QFrame* panel = frame_->Info().Panel();
            // The panel grows by what is missing, up to half the image area: 300 wide with 80
            // missing becomes 380 in an area of 1000, but 350 in one of 700. The new width then
            // needs a second placing.
            panel->resize(std::min(panel->width() + more, ip->width() / 2), panel->height());
            frame_->FullScreenLook().PlaceInfoPanelInFullScreen();
            frame_->Info().PlaceGpsPanel();
        }
        frame_->Info().Panel()->raise();
    } else {
        if (moveCursor)
            MoveCursor(QPoint(ip->width() / 2, ip->height() / 2));
        frame_->Info().Panel()->hide();
        Closed();
    }
}

void TFullScreenEdgePanels::ShowArchivePanel(bool show, bool moveCursor)
{
    // Panel() can be null, so it is tested here before either branch uses it.
    if (!InFullScreen() || !frame_->ArchiveMode() || !frame_->Archives().Panel())
        return;
    const QWidget* ip = frame_->ImagePanel;
    if (show) {
        if (moveCursor)
            MoveCursor(QPoint(0, ip->height() / 2));
        // Laid out over the full-screen window, not wherever the windowed layout left it.
        frame_->Archives().LayoutArchivePanel();
        frame_->Archives().Panel()->ZipListPanel->raise();
    } else {
        if (moveCursor)
            MoveCursor(QPoint(ip->width() / 2, ip->height() / 2));
        frame_->Archives().Panel()->Show(false);
        Closed();
    }
}

// Closes the menu and the archive list once pos is beyond their far side plus a margin. The info
// panel is not handled here, and the pointer is not moved.
void TFullScreenEdgePanels::CloseAwayFromPointer(const QPoint& pos)
{
    if (!InFullScreen())
        return;
    if (MenuPanelShown()) {
        QWidget* menu = frame_->Host()->MenuPanel();
        const QPoint top = frame_->ImagePanel->mapFromGlobal(menu->mapToGlobal(QPoint(0, 0)));
        // The last row of the menu is top + height - 1. With the menu at 0 and 40 high, y = 49
        // keeps it and y = 50 hides it.
        if (pos.y() > top.y() + menu->height() - 1 + 10) {
            menu->hide();
            if (frame_->Host()->TopMenuPanelCaption())
                frame_->Host()->TopMenuPanelCaption()->clear();
        }
    }
    if (ArchivePanelShown()) {
        QWidget* zip = frame_->Archives().Panel()->ZipListPanel;
        const QPoint left = frame_->ImagePanel->mapFromGlobal(zip->mapToGlobal(QPoint(0, 0)));
        if (pos.x() > left.x() + zip->width() - 1 + 30)
            frame_->Archives().Panel()->Show(false);
    }
}

void TFullScreenEdgePanels::HideFullScreenPanels(bool moveCursor)
{
    if (MenuPanelShown())
        ShowMenuPanel(false, moveCursor);
    if (ArchivePanelShown())
        ShowArchivePanel(false, moveCursor);
    if (InfoPanelShown())
        ShowInfoPanel(false, moveCursor);
}

// Returns 1 for the top (menu), 2 for the left (archive), 3 for the right (info), 10 for a tap on
// the open picture and 0 for nothing to do. The top is tested first and over the full width, so
// the upper corners belong to the menu.
int32_t TFullScreenEdgePanels::EdgeZoneAt(const QPoint& pt) const
{
    if (!InFullScreen())
        return 0;
    const int32_t W = frame_->ImagePanel->width(), H = frame_->ImagePanel->height();
    const int32_t x = pt.x(), y = pt.y();
    if (y >= 0 && y <= ScaleByDpi(120) && x >= 0 && x <= W)
        return 1;
    // The side zones stop short of the top zone and of the bottom, which leaves a narrow band
    // below the top zone that belongs to no edge.
    const bool middle = y >= ScaleByDpi(130) && y <= H - ScaleByDpi(130);
    if (middle && x >= 0 && x <= ScaleByDpi(200) && frame_->ArchiveMode())
        return 2;
    // The right zone is narrower in a small window. Where ScaleByDpi leaves values unchanged, a
    // width of 1000 starts it at 880 and a width of 1920 at 1760.
    if (middle && x >= W - ScaleByDpi(W < ScaleByDpi(1200) ? 120 : 160) && x <= W)
        return 3;
    // With a panel open the result is 0, not 10, so TapOpensPanel takes the tap and closes that
    // panel.
    if (frame_->GifPicture()->isVisible() || MenuPanelShown() || InfoPanelShown() || ArchivePanelShown())
        return 0;
    // A tap right after a panel closed only closed it.
    if (SwipeNow() - LastPanelHideTick > 500)
        return 10;
    return 0;
}

// Returns true when the tap has been used up, even if it opened nothing; false leaves it to the
// caller.
bool TFullScreenEdgePanels::TapOpensPanel(const QPoint& point)
{
    if (!InFullScreen())
        return false;
    const int32_t zone = EdgeZoneAt(point);
    if (zone == 10)
        return false;
    // Other panels close first. Each close sends the pointer to the centre, so the opening call
    // must come last to leave it at its own edge.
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
    return true;
}

// Margins are plain pixels, not scaled, and points outside the image area count as edge too. For a
// width of 1000, x up to 30 or from 970 on qualifies.
bool TFullScreenEdgePanels::AtTouchEdge(const QPoint& p) const
{
    if (!InFullScreen())
        return false;
    const int32_t W = frame_->ImagePanel->width(), H = frame_->ImagePanel->height();
    return p.y() <= 50 || p.x() <= 30 || p.x() >= W - 30 || p.y() >= H - 50;
}

void TFullScreenEdgePanels::MouseMoveZones(const QPoint& pos)
{
    if (!InFullScreen() || frame_->Shown().ViewBusy)
        return;
    GuardHandler(lcViewer(), "MouseMoveZones", [&] {
        QWidget* menu = frame_->Host()->MenuPanel();
        if (menu) {
            // Opening and closing limits differ on purpose: between the strip and the menu's
            // height plus the margin nothing changes, so the menu does not flicker.
            if (pos.y() < ScaleByDpi(5)) {
                if (!menu->isVisible()) {
                    frame_->Status().UpdateFullScreenTitle();
                    menu->show();
                    menu->raise();
                }
            } else if (menu->isVisible() && pos.y() >= menu->height() + ScaleByDpi(10)) {
                menu->hide();
                if (frame_->Host()->TopMenuPanelCaption())
                    frame_->Host()->TopMenuPanelCaption()->clear();
            }
        }
        const int32_t H = frame_->ImagePanel->height();
        if (frame_->ArchiveMode() && frame_->Archives().Panel()) {
            // The strip leaves out both ends of the left edge, so a pointer heading for the top
            // corner opens the menu alone.
            if (pos.x() < ScaleByDpi(5) && pos.y() > ScaleByDpi(50) && pos.y() < H - ScaleByDpi(50)) {
                if (!frame_->Archives().Panel()->IsShown())
                    ShowArchivePanel(true, false);
            } else if (frame_->Archives().Panel()->IsShown() &&
                       pos.x() > frame_->Archives().Panel()->ZipListPanel->width() + ScaleByDpi(30)) {
                frame_->Archives().Panel()->Show(false);
            }
        }
        if (QFrame* info = frame_->Info().Panel(); !frame_->Info().InPropertiesWindow()) {
            // The strip is the last four pixel columns of the view, 996 to 999 for a width of
            // 1000, and only as tall as the panel.
            const bool edge = pos.x() > frame_->VaruzIr->width() - 5 && pos.y() >= info->y() &&
                              pos.y() <= info->y() + info->height();
            // geometry() is in the coordinates of the panel's parent, so pos is mapped to the
            // frame before testing whether the pointer is still over the panel.
            if (edge && !info->isVisible())
                ShowInfoPanel(true, false);
            else if (!edge && info->isVisible() && !info->geometry().contains(frame_->ImagePanel->mapTo(frame_, pos)))
                info->hide();
        }
    });
}

// Returns false on every path, so the watched widgets still get their moves.
bool TFullScreenEdgePanels::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseMove || !InFullScreen())
        return false;
    auto* e = static_cast<QMouseEvent*>(event);
    // The move's own state: the application's is that of the last event the window system sent.
    if (e->buttons() != Qt::NoButton || e->modifiers() != Qt::NoModifier)
        return false;
    auto* w = static_cast<QWidget*>(watched);
    // The position is relative to the watched widget. mapTo needs ImagePanel to be an ancestor of
    // that widget.
    MouseMoveZones(w->mapTo(frame_->ImagePanel, e->position().toPoint()));
    return false;
}
