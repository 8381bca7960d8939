// Holds a window's own timers for a test that drives their ticks itself: the timers go on being
// started and stopped by the code under test, but their ticks never arrive, so a slow machine
// cannot run a tick between two steps of the test.
#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>

#include <initializer_list>

namespace plindertest {

class TimerHold : public QObject {
public:
    TimerHold(std::initializer_list<QTimer*> timers)
    {
        for (QTimer* t : timers)
            t->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace plindertest
