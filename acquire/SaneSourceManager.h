// The source manager of the scanner protocol over SANE: every local SANE device is a source.
// Capabilities map onto the device's well-known options (mode, depth, resolution, source,
// scan area and the picture controls the device has); pages are read with SANE and handed
// out in the three transfer modes. SANE has no dialog of its own, so a source shows none and
// starts scanning when it is enabled.
//
// All calls come from the thread that runs the acquisition; only IESaneCancelScans may come
// from another thread.
#pragma once

#include "acquire/TwainProtocol.h"

uint16_t IESaneDSMEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, uint32_t dg, uint16_t dat, uint16_t msg,
                        TW_MEMREF data);
// Ends the page that any open source is scanning.
void IESaneCancelScans();
