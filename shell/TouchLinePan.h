// One finger on a list or tree, scrolled the way a touch screen scrolls such windows: a pan
// becomes line scrolling that follows the finger, a tap clicks the row under it. The archive
// panel's list and tree and the folder picker's tree take their touches through it.
#pragma once

#include <QPoint>

#include <cstdint>

class QAbstractItemView;
class QTouchEvent;

// Turns the points of one pan into line scroll steps. The content follows the finger: moving
// down by one line height scrolls one line up. A mostly vertical pan scrolls by lines of the
// line height, a mostly horizontal one by steps of 5 px.
class TPanLineScroller {
public:
    void Begin() { started_ = false; }
    // Line steps to send for the next point of the pan: positive up / left, negative down /
    // right.
    struct TSteps {
        int32_t LinesUp = 0;
        int32_t ColumnsLeft = 0;
    };
    TSteps Move(QPoint point, int32_t lineHeight);

private:
    bool started_ = false;
    QPoint start_, last_;
    int32_t stepsX_ = 0, stepsY_ = 0, distX_ = 0, distY_ = 0, lineHeight_ = 0;
};

class TTouchLinePan {
public:
    // across: a sideways pan scrolls too (else only vertical pans do); lockPainting: the view
    // repaints once for the steps of a point rather than once a step.
    TTouchLinePan(bool across, bool lockPainting) : across_(across), lockPainting_(lockPainting) {}

    // Takes one touch event of list's viewport; true once the touch has ended.
    bool Touch(QAbstractItemView* list, QTouchEvent* event);

private:
    const bool across_;
    const bool lockPainting_;
    TPanLineScroller pan_;
    QPoint tapPoint_;
    bool panned_ = false;
};
