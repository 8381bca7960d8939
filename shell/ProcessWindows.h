// The windows of other programs on an X11 desktop: the largest window of a running program, and
// bringing a window to the front. The window manager's list of the windows it manages
// (_NET_CLIENT_LIST) and each window's process (_NET_WM_PID) are asked from the X server; a
// session without them (Wayland gives no program a list of the windows of others) finds nothing.
#pragma once

#include <QString>

#include <cstdint>

// The largest visible top-level window (shown, or minimized) of a program of this machine whose
// executable's name holds exeName (case ignored); the first in the window manager's order of the
// windows of equal size. 0 when there is none, exeName is empty, or the session is not X11 or
// has no window manager that lists its windows.
uint32_t FindLargestProcessWindow(const QString& exeName);

// Asks the window manager to make window the active one, raised and given the keyboard, as the
// user would by choosing it; a window manager may refuse. Nothing when the session is not X11,
// has no window manager that takes such requests, or window is 0.
void BringWindowToFront(uint32_t window);
