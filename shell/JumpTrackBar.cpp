/*
 * Turns a left press on the groove into a jump followed by an ordinary drag. mousePressEvent finds
 * groove and thumb through the style, sets the value from PositionAt, then hands the same press to
 * QSlider. Other presses go to QSlider unchanged.
 */
#include "shell/JumpTrackBar.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

TTobrelTrackBar::TTobrelTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void TTobrelTrackBar::enterEvent(QEnterEvent* event)
{
    if (OnMouseEnter)
        OnMouseEnter(this);
    QSlider::enterEvent(event);
}

int TTobrelTrackBar::PositionAt(int x) const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // The thumb's centre can travel only to within half its width of either groove end. With a
    // groove from 0 to 110 and a thumb 10 wide, that is 5 to 105; x = 30 gives t = 0.25, or 50 in
    // a range of 0 to 200.
    const int half = handle.width() / 2;
    const int left = groove.left() + half;
    const int right = groove.right() - half;
    // No room to travel: keeps the value and avoids dividing by zero.
    if (right <= left)
        return value();
    const double t = double(x - left) / double(right - left);
    const int v = minimum() + int(std::nearbyint((maximum() - minimum()) * t));
    // Presses in the outer half-thumb strips give t below 0 or above 1.
    return std::clamp(v, minimum(), maximum());
}

void TTobrelTrackBar::mousePressEvent(QMouseEvent* event)
{
    if (redispatching_ || event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    if (groove.isEmpty() || handle.isEmpty()) {
        QSlider::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    // The groove counts over the thumb's full height, so a press beside a thin groove jumps too.
    const QRect channel(groove.left(), handle.top(), groove.width(), handle.height());
    if (handle.contains(p) || !channel.contains(p)) {
        QSlider::mousePressEvent(event);
        return;
    }
    // Must precede the QSlider call, which decides between dragging and paging by where the thumb
    // is.
    setValue(PositionAt(p.x()));
    // The thumb now lies under the mouse: a second press there starts the normal drag.
    redispatching_ = true;
    QSlider::mousePressEvent(event);
    redispatching_ = false;
}
