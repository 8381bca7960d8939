// The commands of the main window's menus and toolbar, and of the picture's own menu: nearly every
// one runs an operation of the viewer frame. The help, which is not built, is unavailable, so its
// items show disabled.
#pragma once

#include "viewer/commands/MainCommand.h"

#include <cstdint>

class TFImageViewer;

// Runs the frame's operation of a command (the frame's own menu uses it); false when the frame
// does not have that operation.
bool RunViewerCommand(TFImageViewer& frame, TMainCommand command);
