// Small helpers shared by the viewer frame's source files.
#pragma once

#include "shell/MainWindowHost.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QGuiApplication>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <filesystem>

namespace frameutil {

// False only while the main window is still being set up.
inline bool FormReadyNow(const TMainWindowHost* host)
{
    return !host || host->FormReady();
}

// A timer runs while its interval is not 0; setting an interval restarts the count.
inline void SetTimerInterval(QTimer* timer, int32_t ms)
{
    if (!timer)
        return;
    if (ms <= 0)
        timer->stop();
    else
        timer->start(ms);
}

// Paint lock of the view for one command, released on every way out.
class PaintLockScope {
public:
    explicit PaintLockScope(TVaruzIrView* view) : view_(view) { view_->LockPaint(); }
    ~PaintLockScope()
    {
        GuardHandler(lcViewer(), "SetTimerInterval", [&] {
            view_->UnlockPaint();
        });
    }
    PaintLockScope(const PaintLockScope&) = delete;
    PaintLockScope& operator=(const PaintLockScope&) = delete;

private:
    TVaruzIrView* view_;
};

// The busy cursor over the whole program while a file command works.
struct WaitCursorScope {
    WaitCursorScope() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursorScope() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;
};

}  // namespace frameutil
