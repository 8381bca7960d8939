// The source manager of the scanner protocol over SANE: every local SANE device is a source.
// Capabilities map onto the device's well-known options (mode, depth, resolution, source,
// scan area and the picture controls the device has); pages are read with SANE and handed
// out in the three transfer modes. SANE has no dialog of its own: a source asked to show its
// user interface shows the settings window installed here, built from the device's options;
// without one it starts scanning when it is enabled and cannot be enabled for settings only.
//
// All calls come from the thread that runs the acquisition; only IESaneCancelScans may come
// from another thread.
#pragma once

#include "acquire/TwainProtocol.h"

#include <functional>

class TSaneDevice;

// Shows the device's settings and returns once the user closed them: true to go on (scan, or
// keep the settings when settingsOnly). Called on the session's thread, which it may use for
// the device while the window is up; the device is never reached from another thread.
using TSaneSettingsWindow = std::function<bool(TSaneDevice& device, bool settingsOnly)>;
void IESaneSetSettingsWindow(TSaneSettingsWindow window);
bool IESaneHasSettingsWindow();

uint16_t IESaneDSMEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, uint32_t dg, uint16_t dat, uint16_t msg,
                        TW_MEMREF data);
// Ends the page that any open source is scanning.
void IESaneCancelScans();
