// The zoom as the frame's other owned objects drive it: steps, fits, the opening zoom and the
// pending zoom label. Implemented by the frame's zoom (ViewerZoom.h).
#pragma once

#include <cstdint>

class TVaruzIrView;

class TZoomControl {
public:
    virtual void ApplyBestFit() = 0;
    virtual void ApplyOpenZoom() = 0;
    virtual void ApplyZoomFilterSettings() = 0;
    virtual void ClearZoomLabelPending() = 0;
    virtual double ComputeFitZoom(TVaruzIrView* view) const = 0;
    virtual double ComputeFitZoomAlways(TVaruzIrView* view) const = 0;
    virtual double ComputeInitialZoom() const = 0;
    virtual bool FitInForce() const = 0;
    virtual void ResetViewToActualSize(bool anchorTop) = 0;
    virtual void ResetZoomMouseMode() = 0;
    virtual void SetZoomPercent(bool fitIfSame, bool atMouse, double zoom) = 0;
    virtual int32_t ViewAreaHeight() const = 0;
    virtual int32_t ViewAreaWidth() const = 0;
    virtual void ZoomActualSize(bool atMouse, bool noFitToggle) = 0;
    virtual void ZoomAtPoint(bool atMouse, int32_t x, int32_t y) = 0;
    virtual void ZoomIn(bool atMouse) = 0;
    virtual bool ZoomLabelPending() const = 0;
    virtual void ZoomOut(bool atMouse) = 0;

protected:
    ~TZoomControl() = default;
};
