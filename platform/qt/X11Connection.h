// The connection to the X server that the program's windows use, for the few things Qt does not
// ask the server itself (the monitor's colour profile, the windows of other programs).
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <vector>

// Null when the session is not X11 (a Wayland session, the offscreen platform).
xcb_connection_t* X11Connection();

// The X server's time now, as it stamps the events it sends (asked in a round trip); 0 when the
// session is not X11.
uint32_t X11ServerTime();

// The window that has the keyboard focus on the X server (a round trip); 0 when it cannot be asked.
uint32_t X11InputFocus();

// The windows that hold a window, from its parent up to the root's child: the frames a window
// manager put around it (round trips, one a level).
std::vector<uint32_t> X11Frames(uint32_t window);

// Whether the X server's keyboard focus, as X11InputFocus gave it, is on no window that takes
// keys: none, the root window, the window manager's own window (the one its check property
// names), where a manager parks the keys it gives to no window, or a frame the manager put around
// one of the program's windows, where the keys fall back when the window in it goes.
bool X11FocusOnNoWindow(uint32_t focused);

// The keys down now, by key code (bit k % 8 of byte k / 8, as the server reports them; asked in a
// round trip); all up when the session is not X11.
std::array<uint8_t, 32> X11KeysDown();
