// Touch on the file picker's grid: a tap acts as a Ctrl-click (it adds its cell to the selection
// or takes it out), a mostly vertical pan scrolls the grid with the finger, and a sideways swipe
// across cells toggles each cell it reaches, so that a row is chosen or left out in one stroke.
// The picker owns one.
#pragma once

#include <QObject>
#include <QPoint>

#include <climits>
#include <cstdint>
#include <functional>

class QWidget;
class TVaruzIrMView;

class TFilePickerTouch : public QObject {
    Q_OBJECT
public:
    // selectionChanged: after a touch changed the selection (the picker counts it again).
    TFilePickerTouch(TVaruzIrMView* grid, std::function<void()> selectionChanged);

    // One stroke as the touch events report it, in the grid's client coordinates.
    void GestureBegin();
    void Pan(const QPoint& point);
    void GestureEnd();
    void Tap(const QPoint& point);

    static constexpr int32_t kNoPoint = INT_MAX;
    QPoint LastPoint{kNoPoint, kNoPoint};
    QPoint SwipeStart;
    int32_t LeftDistance = 0, RightDistance = 0, VerticalDistance = 0;
    int32_t SwipedCount = 0;   // cells the swipe reached
    int32_t SwipeCell = -1;    // the last of them
    int32_t FirstCell = -1;    // the first of them, and whether the swipe changed it
    bool FirstChanged = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Toggles a cell as a Ctrl-click does; answers whether it is selected afterwards.
    bool Toggle(int32_t cell);
    void ClearSwipe();

    TVaruzIrMView* grid_;
    // The grid's viewport, compared by its address only: its last events pass here while the
    // grid around it is half destroyed.
    QWidget* viewport_;
    std::function<void()> selectionChanged_;
    QPoint touchStart_;
    bool moved_ = false;
    int maxPoints_ = 0;
};
