#include "output/PrintStripTouch.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

#include "output/OutputLog.h"
#include "platform/qt/ErrorGuards.h"
#include "views/ThumbnailGrid.h"

namespace {

// A finger that strays less than this from where it went down taps.
constexpr int kTapSlop = 10;
// The run-out keeps this share of its speed from one step to the next, and ends below 1 pixel.
constexpr double kFriction = 0.92;
constexpr int kStepMs = 16;

}  // namespace

TPrintStripTouch::TPrintStripTouch(TVaruzIrMView* strip) : QObject(strip), strip_(strip)
{
    InertiaTimer = new QTimer(this);
    InertiaTimer->setInterval(kStepMs);
    connect(InertiaTimer, &QTimer::timeout, this, &TPrintStripTouch::InertiaTimerTimer);
    strip_->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    strip_->viewport()->installEventFilter(this);
}

void TPrintStripTouch::ScrollTo(double x)
{
    strip_->SetViewX(std::clamp(static_cast<int32_t>(std::lround(x)), 0, std::max(0, strip_->GetScrollLimitX())));
}

void TPrintStripTouch::FingerDown(const QPoint& point)
{
    InertiaTimer->stop();
    down_ = true;
    panning_ = cancelled_ = false;
    start_ = last_ = point;
    startViewX_ = strip_->ViewX();
    velocity_ = 0;
}

void TPrintStripTouch::FingerMoved(const QPoint& point)
{
    if (!down_ || cancelled_)
        return;
    if (!panning_ && (std::abs(point.x() - start_.x()) > kTapSlop || std::abs(point.y() - start_.y()) > kTapSlop))
        panning_ = true;
    if (!panning_)
        return;
    // The strip's content follows the finger; the speed is the last moves' average.
    ScrollTo(startViewX_ + start_.x() - point.x());
    velocity_ = 0.5 * velocity_ + 0.5 * (last_.x() - point.x());
    last_ = point;
}

void TPrintStripTouch::FingerUp(const QPoint& point)
{
    if (!down_)
        return;
    if (point != last_)
        FingerMoved(point);
    down_ = false;
    if (cancelled_)
        return;
    if (!panning_) {
        // A tap is the click it stands for: it selects the item as the mouse does.
        QWidget* vp = strip_->viewport();
        const QPointF at(point);
        QMouseEvent press(QEvent::MouseButtonPress, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(vp, &release);
        return;
    }
    if (std::abs(velocity_) >= 1)
        InertiaTimer->start();
}

void TPrintStripTouch::Cancel()
{
    cancelled_ = true;
    velocity_ = 0;
    InertiaTimer->stop();
}

void TPrintStripTouch::InertiaTimerTimer()
{
    GuardHandler(lcOutput(), "InertiaTimerTimer", [&] {
        const int32_t before = strip_->ViewX();
        ScrollTo(before + velocity_);
        velocity_ *= kFriction;
        // At an end of the strip, or slow enough to stop.
        if (std::abs(velocity_) < 1 || strip_->ViewX() == before) {
            velocity_ = 0;
            InertiaTimer->stop();
        }
    });
}

bool TPrintStripTouch::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t != QEvent::TouchBegin && t != QEvent::TouchUpdate && t != QEvent::TouchEnd && t != QEvent::TouchCancel)
        return QObject::eventFilter(watched, event);
    // Taken: no mouse events are made of these touches (a tap makes its own click).
    event->accept();
    const auto& points = static_cast<QTouchEvent*>(event)->points();
    GuardHandler(lcOutput(), "PrintStripTouch", [&] {
        if (t == QEvent::TouchCancel || points.size() > 1) {
            Cancel();
            return;
        }
        if (points.isEmpty())
            return;
        const QPoint p = points.first().position().toPoint();
        if (t == QEvent::TouchBegin)
            FingerDown(p);
        else if (t == QEvent::TouchUpdate)
            FingerMoved(p);
        else
            FingerUp(p);
    });
    return true;
}
