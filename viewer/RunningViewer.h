// The running viewer as one, for the settings window, which re-applies its settings to every
// part of it: the frame's faces together. Implemented by the frame.
#pragma once

#include "viewer/PictureShowing.h"
#include "viewer/ShownEntry.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerSurface.h"

class TRunningViewer : public TViewerSurface,
                       public TViewerModes,
                       public TShownEntry,
                       public TPictureShowing,
                       public TViewerPeers {
protected:
    ~TRunningViewer() = default;
};
