// The panels that open at the edges of the full-screen picture: the menu panel at the top, the
// archive panel at the left (archive mode only) and the info panel at the right. The mouse opens
// them by touching an edge, a tap or a pan that starts in an edge zone opens them by touch. Outside
// full screen none of this does anything.
#pragma once

#include "viewer/display/EdgePanelControl.h"

#include <QObject>
#include <QPoint>

#include <cstdint>

class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TViewerPeers;

class TFullScreenEdgePanels : public QObject, public TEdgePanelControl {
    Q_OBJECT
public:
    explicit TFullScreenEdgePanels(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown,
                                   TViewerPeers& peers);

    bool InFullScreen() const;
    bool MenuPanelShown() const;
    bool InfoPanelShown() const;
    bool ArchivePanelShown() const;
    // moveCursor: the pointer goes to the panel's edge on opening, to the centre on closing.
    void ShowMenuPanel(bool show, bool moveCursor);
    void ShowInfoPanel(bool show, bool moveCursor);
    void ShowArchivePanel(bool show, bool moveCursor);
    void HideFullScreenPanels(bool moveCursor) override;
    // After a modal dialog: the menu and archive panels close unless the pointer (image panel
    // coordinates) is still on or near them.
    void CloseAwayFromPointer(const QPoint& pos) override;

    // The zone of a touch at point (image panel coordinates): 0 none, 1 menu, 2 archive, 3 info,
    // 10 the picture itself (a tap zooms there).
    int32_t EdgeZoneAt(const QPoint& point) const;
    // A tap in full screen: the zone's panel opens and the others close. False for zone 10 and
    // outside full screen, where the tap zooms instead.
    bool TapOpensPanel(const QPoint& point) override;
    // True when a touch starting at point begins at an edge of the full-screen picture.
    bool AtTouchEdge(const QPoint& point) const override;
    // The mouse at pos (image panel coordinates) with no button and no key held.
    void MouseMoveZones(const QPoint& pos);

    // Milliseconds on the frame's clock of the last closing of a panel.
    int64_t LastPanelHideTick = -1000000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MoveCursor(const QPoint& imagePanelPoint);
    void Closed();
    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TViewerPeers& peers_;
};
