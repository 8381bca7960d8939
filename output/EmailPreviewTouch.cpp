/*
 * Turns touch events on the preview's viewport into scrolling and zooming of the view. eventFilter
 * sorts each event by its number of fingers and calls Pan or Pinch between GestureBegin and
 * GestureEnd. Pan moves the view at once, while Pinch only works out targetZoom_ and starts the
 * timer, whose handler applies it. Pan and Pinch ignore calls outside a gesture, but a zoom still
 * waiting when the fingers lift is applied.
 */
#include "output/EmailPreviewTouch.h"

#include <QLineF>
#include <QTimer>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

#include "output/OutputLog.h"
#include "platform/qt/ErrorGuards.h"
#include "views/ImageView.h"

// The view is the parent and so owns this object. The filter sits on the viewport because that is
// the widget the touch events reach.
TEmailPreviewTouch::TEmailPreviewTouch(TVaruzIrView* view) : QObject(view), view_(view)
{
    TouchZoom_ClickTimer = new QTimer(this);
    TouchZoom_ClickTimer->setSingleShot(true);
    connect(TouchZoom_ClickTimer, &QTimer::timeout, this, &TEmailPreviewTouch::TouchZoom_ClickTimerTimer);
    view_->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    view_->viewport()->installEventFilter(this);
}

void TEmailPreviewTouch::GestureBegin()
{
    active_ = true;
    panStarted_ = false;
    // A distance of -1 makes the first Pinch of the gesture record its starting values instead of
    // zooming.
    startDistance_ = lastDistance_ = -1;
    targetZoom_ = -1;
    baseZoom_ = view_->ZoomPercent();
}

void TEmailPreviewTouch::Pan(const QPoint& point)
{
    if (!active_)
        return;
    if (!panStarted_) {
        panStarted_ = true;
        panAnchor_ = point;
        originAtAnchor_ = QPoint(view_->ScrollOriginX(), view_->ScrollOriginY());
        return;
    }
    // The position is worked out from the anchor each time, so rounding does not add up. With the
    // origin at (100, 50) and the anchor at (200, 200), a finger at (180, 210) scrolls to (120,
    // 40).
    const QPoint to = originAtAnchor_ + panAnchor_ - point;
    view_->SetViewXY(to.x(), to.y());
}

void TEmailPreviewTouch::Pinch(const QPoint& centre, int32_t d)
{
    if (!active_ || d <= 0)
        return;
    // A jump in the fingers' distance (a finger lifted and put down again) starts a new pinch
    // rather than zooming by the jump.
    if (startDistance_ <= 0 || lastDistance_ <= 0 || double(d) / lastDistance_ >= 1.5 ||
        double(d) / lastDistance_ <= 0.75) {
        startDistance_ = lastDistance_ = d;
        pinchCentre_ = centre;
        baseZoom_ = view_->ZoomPercent();
        targetZoom_ = -1;
        TouchZoom_ClickTimer->stop();
        return;
    }
    if (d == lastDistance_)
        return;
    lastDistance_ = d;
    const double ratio = baseZoom_ * (double(d) / startDistance_);
    // The change is pushed a further tenth in its direction: from 100 percent and a distance of
    // 200, a distance of 240 gives 120 and then 132.
    targetZoom_ = d > startDistance_ ? ratio * 1.1 : d < startDistance_ ? ratio / 1.1 : baseZoom_;
    targetZoom_ = std::clamp(targetZoom_, 2.0, 5000.0);
    // Each change of distance restarts the 50 ms, so the zoom is applied once the fingers slow
    // down or rest.
    TouchZoom_ClickTimer->start(50);
}

void TEmailPreviewTouch::GestureEnd()
{
    active_ = false;
    panStarted_ = false;
}

void TEmailPreviewTouch::TouchZoom_ClickTimerTimer()
{
    GuardHandler(lcOutput(), "TouchZoom_ClickTimerTimer", [&] {
        TouchZoom_ClickTimer->stop();
        if (targetZoom_ <= 0)
            return;
        // A difference of one percent or less is not worth a redraw.
        if (std::abs(targetZoom_ - view_->ZoomPercent()) > 1)
            view_->ZoomAt(pinchCentre_.x(), pinchCentre_.y(), targetZoom_, false);
        // The applied zoom becomes the new base; otherwise the next move would count the same
        // spread of the fingers again.
        startDistance_ = lastDistance_;
        baseZoom_ = targetZoom_;
    });
}

bool TEmailPreviewTouch::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t != QEvent::TouchBegin && t != QEvent::TouchUpdate && t != QEvent::TouchEnd && t != QEvent::TouchCancel)
        return QObject::eventFilter(watched, event);
    const auto& pts = static_cast<QTouchEvent*>(event)->points();
    GuardHandler(lcOutput(), "EmailPreviewTouch", [&] {
        if (t == QEvent::TouchBegin) {
            GestureBegin();
            if (pts.size() == 1)
                Pan(pts.first().position().toPoint());
        } else if (t == QEvent::TouchUpdate) {
            if (pts.size() >= 2) {
                // A pinch ends the pan; lifting back to one finger anchors a new one.
                panStarted_ = false;
                const QPointF a = pts[0].position(), b = pts[1].position();
                Pinch(((a + b) / 2).toPoint(), int32_t(std::lround(QLineF(a, b).length())));
            } else if (pts.size() == 1) {
                Pan(pts.first().position().toPoint());
            }
        } else {
            GestureEnd();
        }
    });
    // Touch events end here and do not reach the viewport's own handling.
    return true;
}
