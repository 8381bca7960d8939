// What the application shell uses of the viewer frame, until that subsystem provides it
// itself: the few values the settings save reads from the frame. When the view and the frame are
// built, they take these over (the frame implements TViewerFrameSettingsSource).
#pragma once

#include <QString>

// The resampling filters are the imaging core's own.
#include "imaging/IEResample.h"

// The viewer frame's live values that the settings save stores, and its archive history.
class TViewerFrameSettingsSource {
public:
    virtual ~TViewerFrameSettingsSource() = default;
    virtual QString CurrentFolder() const = 0;
    virtual int MagnifierSize() const = 0;
    virtual double MagnifierFactor() const = 0;
    // Zoom of the frame's image view in percent (100 = 1:1).
    virtual double ViewZoom() const = 0;
    virtual void SaveArchiveHistory() = 0;
};
