// Touch on the e-mail window's preview: one finger scrolls the picture with it, two fingers
// zoom about their centre. The zoom is applied by a short timer, so that a burst of finger
// moves costs one redraw.
#pragma once

#include <QObject>
#include <QPoint>

#include <cstdint>

class QTimer;
class TVaruzIrView;

class TEmailPreviewTouch : public QObject {
    Q_OBJECT
public:
    explicit TEmailPreviewTouch(TVaruzIrView* view);

    // One gesture as the touch events report it: begin, pan or pinch steps, end.
    void GestureBegin();
    void Pan(const QPoint& point);
    void Pinch(const QPoint& centre, int32_t distance);
    void GestureEnd();
    void TouchZoom_ClickTimerTimer();

    bool TouchActive() const { return active_; }
    // The zoom the running pinch asks for; below 0 when none.
    double TargetZoom() const { return targetZoom_; }
    QTimer* TouchZoom_ClickTimer = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TVaruzIrView* view_;
    bool active_ = false;
    bool panStarted_ = false;
    QPoint panAnchor_;
    QPoint originAtAnchor_;
    int32_t startDistance_ = -1;
    int32_t lastDistance_ = -1;
    QPoint pinchCentre_;
    double baseZoom_ = 100;
    double targetZoom_ = -1;
};
