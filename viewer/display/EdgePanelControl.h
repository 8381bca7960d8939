// The full-screen edge panels as the touch gestures and the buttons reach them. Implemented by
// FullScreenEdgePanels.h.
#pragma once

#include <QPoint>

class TEdgePanelControl {
public:
    virtual bool AtTouchEdge(const QPoint& point) const = 0;
    virtual void CloseAwayFromPointer(const QPoint& pos) = 0;
    virtual void HideFullScreenPanels(bool moveCursor) = 0;
    virtual bool TapOpensPanel(const QPoint& point) = 0;

protected:
    ~TEdgePanelControl() = default;
};
