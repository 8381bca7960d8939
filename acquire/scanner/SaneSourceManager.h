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

#include "acquire/scanner/TwainProtocol.h"

#include <functional>
#include <string>

class TSaneDevice;

// Shows the device's settings and returns once the user closed them: true to go on (scan, or
// keep the settings when settingsOnly). Called on the session's thread, which it may use for
// the device while the window is up; the device is never reached from another thread.
using TSaneSettingsWindow = std::function<bool(TSaneDevice& device, bool settingsOnly)>;
void IESaneSetSettingsWindow(TSaneSettingsWindow window);
bool IESaneHasSettingsWindow();

// Where the sources keep each device's own settings between runs of the program, as a scanner
// driver keeps its own: Recall gives the settings text kept for a device's name (empty: none),
// Keep stores it. Both may be called on any thread that runs a session. Without a memory every
// run starts from the devices' defaults.
struct TSaneSettingsMemory {
    std::function<std::string(const std::string& device)> Recall;
    std::function<void(const std::string& device, const std::string& settings)> Keep;
};
void IESaneSetSettingsMemory(TSaneSettingsMemory memory);

uint16_t IESaneDSMEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, uint32_t dg, uint16_t dat, uint16_t msg,
                        TW_MEMREF data);
// Asks every open source to end the page it is scanning; each source's own thread stops the
// device after the read under way.
void IESaneCancelScans();
