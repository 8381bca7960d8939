/*
 * Turns a one-finger drag on a list or tree into scroll bar steps, and a touch that hardly moves
 * into a mouse click. Touch hands each position to Move, which answers with the steps not yet
 * given, and Steps plays them on the bars. The scroller, the tap point and the panned flag carry
 * the gesture from event to event, so a TouchBegin has to set them first.
 */
#include "shell/TouchLinePan.h"

#include "shell/ShellLog.h"
#include "platform/qt/ErrorGuards.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTouchEvent>

#include <cstdlib>

TPanLineScroller::TSteps TPanLineScroller::Move(QPoint point, int32_t lineHeight)
{
    TSteps out;
    if (!started_) {
        // The first point only sets the origin; its line height holds for the whole gesture.
        started_ = true;
        start_ = last_ = point;
        stepsX_ = stepsY_ = distX_ = distY_ = 0;
        lineHeight_ = lineHeight;
        return out;
    }
    if (lineHeight_ <= 0)
        return out;
    const int32_t dx = point.x() - start_.x(), dy = point.y() - start_.y();
    distX_ += std::abs(point.x() - last_.x());
    distY_ += std::abs(point.y() - last_.y());
    last_ = point;
    // Compares path lengths, not displacement, and favours the vertical: 60 across and 40 down
    // still scrolls lines, since 80 > 60.
    if (2 * distY_ > distX_) {
        // Whole lines since the start minus those already given, so remainders aren't lost: with a
        // height of 20, dy 50 after one step gives one more. Moving back gives a negative count.
        const int32_t n = dy / lineHeight_ - stepsY_;
        out.LinesUp = n;
        stepsY_ += n;
    } else {
        const int32_t m = dx / 5 - stepsX_;
        out.ColumnsLeft = m;
        stepsX_ += m;
    }
    return out;
}

namespace {

// The height of a line of the list or tree: its first row's, else a line of its font.
int32_t LineHeight(QAbstractItemView* list)
{
    const int32_t row = list->model() && list->model()->rowCount() > 0 ? list->sizeHintForRow(0) : 0;
    return row > 0 ? row : list->fontMetrics().height();
}

void Steps(QScrollBar* bar, int32_t n)
{
    // A positive count steps towards the start, so the content follows the finger.
    for (int32_t i = 0; i < std::abs(n); ++i)
        bar->triggerAction(n > 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
}

void Click(QWidget* viewport, QPoint at)
{
    const QPointF global = viewport->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &release);
}

}  // namespace

bool TTouchLinePan::Touch(QAbstractItemView* list, QTouchEvent* event)
{
    const auto& points = event->points();
    const QPoint at = points.isEmpty() ? QPoint() : points.first().position().toPoint();
    bool ended = false;
    GuardHandler(lcShell(), "TouchLinePan", [&] {
        switch (event->type()) {
        case QEvent::TouchBegin:
            pan_.Begin();
            pan_.Move(at, LineHeight(list));
            tapPoint_ = at;
            panned_ = false;
            break;
        case QEvent::TouchUpdate: {
            if (points.size() != 1)
                break;
            // Once set, this stays until the next TouchBegin; returning to the start doesn't make
            // a tap again.
            if ((at - tapPoint_).manhattanLength() >= QApplication::startDragDistance())
                panned_ = true;
            const TPanLineScroller::TSteps steps = pan_.Move(at, LineHeight(list));
            // With painting held, several steps show as one repaint.
            if (lockPainting_)
                list->setUpdatesEnabled(false);
            Steps(list->verticalScrollBar(), steps.LinesUp);
            if (across_)
                Steps(list->horizontalScrollBar(), steps.ColumnsLeft);
            if (lockPainting_)
                list->setUpdatesEnabled(true);
            break;
        }
        case QEvent::TouchEnd:
            // A tap is a click: it picks the row under the finger.
            if (!panned_ && points.size() == 1)
                Click(list->viewport(), tapPoint_);
            // An ended touch shares the reset below with a cancelled one, which never clicks.
            [[fallthrough]];
        default:
            pan_.Begin();
            ended = true;
            break;
        }
    });
    event->accept();
    return ended;
}
