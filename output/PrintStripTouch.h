// Touch on the print window's strip: one finger pans the strip sideways with it, and a flick
// goes on after the finger lifts, slowing down; a tap is a click on the item under it. A second
// finger ends the one-finger pan (two fingers pan every scroll area of their own accord).
#pragma once

#include <QObject>
#include <QPoint>

#include <cstdint>

class QTimer;
class TVaruzIrMView;

class TPrintStripTouch : public QObject {
    Q_OBJECT
public:
    explicit TPrintStripTouch(TVaruzIrMView* strip);

    // One finger's way as the touch events report it.
    void FingerDown(const QPoint& point);
    void FingerMoved(const QPoint& point);
    void FingerUp(const QPoint& point);
    // Two or more fingers: the one-finger pan stops and nothing follows the lift.
    void Cancel();

    // A step of the pan's run-out, every 16 ms while the timer runs.
    void InertiaTimerTimer();
    QTimer* InertiaTimer = nullptr;
    // The run-out's speed in pixels per step (positive: the strip moves right).
    double Velocity() const { return velocity_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ScrollTo(double x);

    TVaruzIrMView* strip_;
    bool down_ = false, panning_ = false, cancelled_ = false;
    QPoint start_, last_;
    int32_t startViewX_ = 0;
    double velocity_ = 0;
};
