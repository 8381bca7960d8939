// The viewer frame's zoom: one step in or out (the frame's table of steps or doubling levels), a
// percentage of the full-size picture, actual size, best fit and the fit kept while the panel
// changes size, the click zoom at a point, the main window's zoom box and "Smooth" box, the
// opening zoom of a shown file and the wheel over the picture. It drives the view, or the GIF
// picture while an animation is shown in its place. Owned by the frame.
#pragma once

#include <QString>
#include <Qt>

#include <cstdint>

class TFImageViewer;
class TGifPicture;
class TProgramSettings;
class TVaruzIrView;

class TViewerZoom {
public:
    explicit TViewerZoom(TFImageViewer& frame) : frame_(frame) {}

    // atMouse: about the mouse when it is over the view (unless the settings say centre).
    void ZoomIn(bool atMouse);
    void ZoomOut(bool atMouse);
    // The next step above (below) current; fit takes the place of the nearest table entry.
    double ZoomLevelAbove(double current, double fit) const;
    double ZoomLevelBelow(double current, double fit) const;
    // zoom is a percentage of the full-size picture; fitIfSame turns a repeat into best fit.
    void SetZoomPercent(bool fitIfSame, bool atMouse, double zoom);
    void ZoomActualSize(bool atMouse, bool noFitToggle);
    void ResetViewToActualSize(bool anchorTop);
    // Click zoom; (x, y) is a client point with atMouse, else the new view origin.
    void ZoomAtPoint(bool atMouse, int32_t x, int32_t y);
    void ApplyBestFit();
    // Set by best fit: the picture is fitted again when the panel changes size.
    bool FitInForce() const { return fitInForce_; }
    // Best fit from the zoom box: the zoom label is refreshed on the next tick, which clears it.
    bool ZoomLabelPending() const { return zoomLabelPending_; }
    void ClearZoomLabelPending() { zoomLabelPending_ = false; }
    // The main window's zoom box (clicked, or Enter in it); the second form takes its selected
    // item (0 is "Fit") and its text.
    void ZoomCombobox1Click();
    void ZoomCombobox1Click(int32_t itemIndex, const QString& text);
    // The main window's "Smooth" box.
    void chkSmoothClick(bool checked);
    // Leaves the zoom mouse modes.
    void ResetZoomMouseMode();

    // ---- The fit and the opening zoom ----
    // The zoom that fits the view's picture into it (100 when it fits already, unless the
    // settings enlarge it), at most 5000.
    double ComputeFitZoom(TVaruzIrView* view) const;
    // The fit of the full-size picture while a reduced decode is shown.
    double ComputeInitialZoom() const;
    // The fit whether the picture is larger than the view or not.
    double ComputeFitZoomAlways(TVaruzIrView* view) const;
    // The zoom a newly shown picture opens at, by the settings.
    void ApplyOpenZoom();
    void ApplyZoomFilterSettings();
    // The view's client size, or the panel's while the GIF picture stands in for the view.
    int32_t ViewAreaWidth() const;
    int32_t ViewAreaHeight() const;

    // ---- The wheel over the picture ----
    // Binds the view's wheel and move events.
    void HookWheel();
    // Wheel notch over the picture (up: towards the user's back); sender nil skips the focus test.
    void VaruzIrMouseWheel(TVaruzIrView* sender, Qt::KeyboardModifiers keys, bool up, bool& handled);
    // A notch is being handled: the next one is dropped.
    bool WheelBusy() const { return wheelBusy_; }
    void SetWheelBusy(bool busy) { wheelBusy_ = busy; }

private:
    TVaruzIrView* View() const;
    TGifPicture* Gif() const;
    TProgramSettings& Settings() const;
    void ZoomStep(bool up, bool atMouse);
    void ZoomViewAbout(bool atMouse, double zoom);
    void ReloadAtFullSize();
    bool GifShownInsteadOfView() const;
    bool GifStretched() const;
    void SetGifStretch(bool stretch);
    // The mouse mode a move leaves the view in, by the Shift and Ctrl keys held.
    void VaruzIrMouseMoveMode(Qt::KeyboardModifiers keys);

    TFImageViewer& frame_;
    bool fitInForce_ = false;
    bool zoomLabelPending_ = false;
    bool wheelBusy_ = false;
};
