// Waits of the tests that drive windows and processes: the event loop runs, or the test sleeps
// until a watched folder changes, until a condition holds or the time is up. No fixed sleeps.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QString>

#include <functional>

#include "support/wait_limit.h"

namespace plindertest {

// Runs the event loop until cond holds; false at the deadline.
inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs = kWaitLimitMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Waits until pred holds, woken by changes in the watched folder; false at the deadline.
inline bool WaitInFolder(const QString& folder, const std::function<bool()>& pred, int timeoutMs = kWaitLimitMs)
{
    QFileSystemWatcher watcher({folder});
    QSignalSpy spy(&watcher, &QFileSystemWatcher::directoryChanged);
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0)
            return false;
        spy.wait(int(qMin<qint64>(left, 500)));
    }
    return true;
}

}  // namespace plindertest
