// Runs a slide show over the viewer's list: the options window first, then, only after Play,
// the show in its own borderless window over the main window's monitor, until it ends.
#pragma once

class QWidget;
class TFImageViewer;

// False when the show did not start (Close, Esc, no viewer or no settings).
bool RunSlideShowForViewer(TFImageViewer* viewer, QWidget* owner);
