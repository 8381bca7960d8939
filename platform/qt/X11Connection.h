// The connection to the X server that the program's windows use, for the few things Qt does not
// ask the server itself (the monitor's colour profile, the windows of other programs).
#pragma once

#include <xcb/xcb.h>

// Null when the session is not X11 (a Wayland session, the offscreen platform).
xcb_connection_t* X11Connection();
