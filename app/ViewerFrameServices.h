// What the application shell uses of the image view and of the viewer frame, until those
// subsystems provide it themselves: the imaging library's resampling-filter enumeration and
// the few values the settings save reads from the frame. When the view and the frame are
// built, they take these over (the frame implements TViewerFrameSettingsSource).
#pragma once

#include <QString>

// The imaging library's resampling filters, codes 0..19.
enum TResampleFilter : int {
    rfNone = 0,
    rfTriangle = 1,
    rfHermite = 2,
    rfBell = 3,
    rfBSpline = 4,
    rfLanczos3 = 5,
    rfMitchell = 6,
    rfNearest = 7,
    rfLinear = 8,
    rfLanczos1 = 9,
    rfLanczos2 = 10,
    rfLanczos4 = 11,
    rfLanczos5 = 12,
    rfFastLinear = 13,
    rfBilinear = 14,
    rfBicubic = 15,
    rfProjectBW = 16,
    rfProjectWB = 17,
    rfFastestLinear = 18,
    rfIEWic = 19,
};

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
