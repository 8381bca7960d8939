// The windows of other programs on an X11 desktop: the largest window of a running program, and
// bringing a window to the front. The top-level windows are those the window manager lists
// (_NET_CLIENT_LIST_STACKING, else _NET_CLIENT_LIST), or, with no window manager, the root
// window's mapped children; each window's process (_NET_WM_PID) and class (WM_CLASS) are asked
// from the X server. A session that is not X11 finds nothing: Wayland gives no program a list of
// the windows of others.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

// A process as it was when seen: another process that later gets the same id is not taken for it.
struct TProcessStamp {
    qint64 Id = 0;
    quint64 StartTime = 0;  // in clock ticks after boot, as /proc tells it
    bool operator==(const TProcessStamp&) const = default;
};

// The stamp of a running process; Id 0 when no process has that id.
TProcessStamp StampOfProcess(qint64 processId);

// What makes a window one of a program's. A program started through a launcher (a script, or a
// starter whose name is not the program's) runs under another name than the one its desktop entry
// gives: its windows are found by their class, or as windows of a process that the named or the
// started process spawned.
struct TProgramWindowKeys {
    // The window's process, or one that started it, has an executable whose name holds this
    // (case ignored).
    QString ExeName;
    // The window's WM_CLASS has this as its instance or its class name, as the desktop entry's
    // StartupWMClass gives it ('' matches nothing).
    QString WindowClass;
    // The window's process is one of these, or was started by one of them.
    QList<TProcessStamp> Processes;
};

// The largest visible top-level window (shown, or minimized) of a program of this machine; of
// windows of equal size the one highest in the stacking order. 0 when there is none, the keys
// are all empty, or the session is not X11.
uint32_t FindLargestProcessWindow(const TProgramWindowKeys& keys);
uint32_t FindLargestProcessWindow(const QString& exeName);

// Asks the window manager to make window the active one, raised and given the keyboard, as the
// user would by choosing it; a window manager may refuse. Nothing when the session is not X11,
// has no window manager that takes such requests, or window is 0.
void BringWindowToFront(uint32_t window);
