// Touch on the view: a pan scrolls the picture and, pulled past its edge, swipes to the previous
// or next picture; a pinch zooms about the fingers; a tap zooms in at the tap or back to best fit.
// The frame owns one; the swipe leaves the frame's SwipeDirection and SwipeTick for the loader.
#pragma once

#include <QObject>
#include <QPoint>

#include <climits>
#include <cstdint>

class QTimer;
class QTouchEvent;
class TViewerSurface;
class TShownEntry;
class TPictureShowing;
class TViewerPeers;

class TViewerTouchGestures : public QObject {
    Q_OBJECT
public:
    explicit TViewerTouchGestures(TViewerSurface& surface, TShownEntry& shown, TPictureShowing& showing,
                                  TViewerPeers& peers);

    // One gesture as the touch events report it: begin, pan or pinch steps, end.
    void GestureBegin();
    void Pan(const QPoint& point);
    void Zoom(const QPoint& centre, int32_t distance);
    void GestureEnd();
    void Tap(const QPoint& point);

    // The horizontal over-scroll limit for the view and picture as they are.
    int32_t PanLimit() const;
    bool ImageFits() const;
    // checked false steps without asking CanSwipeBack and CanSwipeForward (the GIF picture).
    void SwipeStep(bool back, bool checked = true);

    // Touch on the animated-GIF picture: a pan swipes at once, once the finger travelled
    // min(50, picture width / 8) sideways; a tap or a pan from a full-screen edge opens that
    // edge's panel. It neither scrolls nor zooms.
    void GifGestureMessage(QTouchEvent* event);
    void GifPan(const QPoint& point);

    void TouchPanTimerTimer();
    void TouchZoom_ClickTimerTimer();

    // False while the view is in a selection mode: a one-finger touch is then the mouse's, and
    // draws the selection; two fingers still pinch.
    bool PanAllowed = true;

    static constexpr int32_t kNoPoint = INT_MAX;
    QPoint PanLastPoint{kNoPoint, kNoPoint};
    int32_t SwipeOffsetX = 0, SwipeOffsetY = 0;
    bool PanDone = false;
    bool PanAtLimit = false;
    int32_t PanLimitX = 0, PanLatestX = 0;
    bool CanSwipeBack = false, CanSwipeForward = false;
    bool SwipeRunning = false;
    int32_t ZoomStartDistance = -1, ZoomLastDistance = -1;
    double ZoomStartZoom = 100;
    QPoint ZoomCentre;
    double TouchTargetZoom = -1;
    QPoint TapPoint;
    int64_t LastDblClickTick = 0;
    QTimer* TouchPanTimer = nullptr;
    QTimer* TouchZoom_ClickTimer = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TViewerSurface& surface_;
    TShownEntry& shown_;
    TPictureShowing& showing_;
    TViewerPeers& peers_;
    QPoint touchStart_;
    QPoint gifTouchStart_;
    bool moved_ = false;
    int maxPoints_ = 0;
};
