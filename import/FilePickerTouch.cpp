/*
 * Turns the touch events of the grid's viewport into taps, scrolling and sideways swipes.
 * eventFilter calls GestureBegin on touch-down, feeds Pan with the start point and then with the
 * moves beyond the tap range, and finishes with GestureEnd, after Tap if the finger stayed put.
 * Cells change through Toggle alone, which also reports to the owner. The distances may be cleared
 * during a stroke, whereas SwipedCount, FirstCell and FirstChanged last until the next
 * GestureBegin.
 */
#include "import/FilePickerTouch.h"

#include "import/ImportLog.h"
#include "platform/qt/ErrorGuards.h"
#include "views/ThumbnailGrid.h"

#include <QTouchEvent>

#include <cstdlib>

namespace {

// A finger that moves less than this is a tap.
constexpr int PickerkTapSlop = 10;
// A sideways swipe reaches the next cell after this much travel, when it is this many times
// longer than the vertical travel.
constexpr int32_t PickerkSwipeStep = 45;
constexpr int32_t PickerkSwipeRatio = 10;

}  // namespace

TFilePickerTouch::TFilePickerTouch(TVaruzIrMView* grid, std::function<void()> selectionChanged)
    : QObject(grid), grid_(grid), viewport_(grid->viewport()), selectionChanged_(std::move(selectionChanged))
{
    viewport_->setAttribute(Qt::WA_AcceptTouchEvents);
    viewport_->installEventFilter(this);
}

void TFilePickerTouch::ClearSwipe()
{
    LastPoint = QPoint(kNoPoint, kNoPoint);
    LeftDistance = RightDistance = VerticalDistance = 0;
}

void TFilePickerTouch::GestureBegin()
{
    ClearSwipe();
    SwipedCount = 0;
    SwipeCell = FirstCell = -1;
    FirstChanged = false;
}

bool TFilePickerTouch::Toggle(int32_t cell)
{
    // Cell positions count from the start of the whole grid, clicks from the visible part: a cell
    // at 300 in a view scrolled by 250 is clicked at 51, one pixel inside its edge.
    grid_->SelectAtPos(grid_->GetImageX(cell) - grid_->ViewX() + 1, grid_->GetImageY(cell) - grid_->ViewY() + 1,
                       Qt::ControlModifier);
    if (selectionChanged_)
        selectionChanged_();
    return grid_->IsSelected(cell);
}

void TFilePickerTouch::Pan(const QPoint& point)
{
    if (LastPoint.x() == kNoPoint) {
        LastPoint = SwipeStart = point;
        return;
    }
    const int32_t dx = point.x() - LastPoint.x(), dy = point.y() - LastPoint.y();
    // A step is sideways when its horizontal part is at least twice the vertical: (6, 4) scrolls,
    // (8, 4) counts towards a swipe.
    if (std::abs(dx) < 2 * std::abs(dy)) {
        // The pictures follow the finger.
        grid_->SetViewY(grid_->ViewY() - dy);
        grid_->ViewChange(0);
        VerticalDistance += std::abs(dy);
    } else {
        (dx < 0 ? LeftDistance : RightDistance) += std::abs(dx);
        const int32_t along = LeftDistance > 0 ? LeftDistance : RightDistance;
        // Both distances above 0 mean the finger turned back, and the stroke then reaches no
        // further cell.
        if ((LeftDistance == 0) != (RightDistance == 0) && along > PickerkSwipeStep &&
            along > PickerkSwipeRatio * VerticalDistance) {
            // The probed point trails the finger: from 100 with level steps to 120, 140 and 150,
            // the third step passes 45 and looks at (100 + 140) / 2 = 120. Meeting the last cell
            // again clears the distances, so more than 45 must be travelled anew.
            SwipeStart = (SwipeStart + LastPoint) / 2;
            const int32_t cell = grid_->ImageAtPos(SwipeStart.x(), SwipeStart.y());
            if (cell == SwipeCell) {
                LeftDistance = RightDistance = VerticalDistance = 0;
            } else if (cell >= 0) {
                SwipeCell = cell;
                ++SwipedCount;
                if (SwipedCount == 1) {
                    // The first cell is only ever added: a swipe starts by choosing.
                    FirstCell = cell;
                    // Tells whether the swipe itself chose this cell; if it was chosen already,
                    // the second cell or the end of the stroke settles it.
                    FirstChanged = !grid_->IsSelected(cell);
                    if (FirstChanged)
                        Toggle(cell);
                } else {
                    const bool selected = Toggle(cell);
                    // Swiping on from a chosen cell over another chosen one leaves both out.
                    if (SwipedCount == 2 && !FirstChanged && !selected && grid_->IsSelected(FirstCell))
                        Toggle(FirstCell);
                }
            }
        }
    }
    LastPoint = point;
}

void TFilePickerTouch::GestureEnd()
{
    // A swipe over a single chosen cell leaves it out.
    if (SwipedCount == 1 && !FirstChanged && grid_->IsSelected(FirstCell))
        Toggle(FirstCell);
    ClearSwipe();
}

void TFilePickerTouch::Tap(const QPoint& point)
{
    const int32_t cell = grid_->ImageAtPos(point.x(), point.y());
    if (cell >= 0)
        Toggle(cell);
}

bool TFilePickerTouch::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (watched != viewport_ ||
        (t != QEvent::TouchBegin && t != QEvent::TouchUpdate && t != QEvent::TouchEnd && t != QEvent::TouchCancel))
        return false;
    const auto& points = static_cast<QTouchEvent*>(event)->points();
    GuardHandler(lcImport(), "ListProcessTouchGesture", [&] {
        if (t == QEvent::TouchBegin) {
            GestureBegin();
            touchStart_ = points.isEmpty() ? QPoint() : points.first().position().toPoint();
            moved_ = false;
            // Holds the most fingers seen in this stroke, so a second finger rules out panning and
            // tapping until the next touch-down, even after it lifts.
            maxPoints_ = int(points.size());
            if (points.size() == 1)
                Pan(touchStart_);
        } else if (t == QEvent::TouchUpdate) {
            maxPoints_ = std::max(maxPoints_, int(points.size()));
            if (points.size() == 1 && maxPoints_ == 1) {
                const QPoint p = points.first().position().toPoint();
                // An offset of (5, 5) adds up to 10 and is still a tap, (6, 5) is not. moved_
                // stays set if the finger comes back.
                if ((p - touchStart_).manhattanLength() > PickerkTapSlop)
                    moved_ = true;
                if (moved_)
                    Pan(p);
            }
        } else {
            if (t == QEvent::TouchEnd && !moved_ && maxPoints_ == 1)
                Tap(touchStart_);
            GestureEnd();
        }
    });
    // Stops these touches here, so the viewport does not handle them a second time.
    return true;
}
