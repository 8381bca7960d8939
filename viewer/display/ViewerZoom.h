// The viewer frame's zoom: one step in or out (the frame's table of steps or doubling levels), a
// percentage of the full-size picture, actual size, best fit and the fit kept while the panel
// changes size, the click zoom at a point, the main window's zoom box and "Smooth" box, the
// opening zoom of a shown file and the wheel over the picture. It drives the view, or the GIF
// picture while an animation is shown in its place. Owned by the frame.
#pragma once

#include "viewer/display/ZoomControl.h"

#include <QString>
#include <Qt>

#include <cstdint>
#include <functional>

class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TPictureShowing;
class TViewerPeers;
class TGifPicture;
class TProgramSettings;
class TVaruzIrView;

class TViewerZoom : public TZoomControl {
public:
    explicit TViewerZoom(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown, TPictureShowing& showing,
                         TViewerPeers& peers)
        : surface_(surface), modes_(modes), shown_(shown), showing_(showing), peers_(peers)
    {
    }

    // atMouse: about the mouse when it is over the view (unless the settings say centre).
    void ZoomIn(bool atMouse) override;
    void ZoomOut(bool atMouse) override;
    // The next step above (below) current; fit takes the place of the nearest table entry.
    double ZoomLevelAbove(double current, double fit) const;
    double ZoomLevelBelow(double current, double fit) const;
    // zoom is a percentage of the full-size picture; fitIfSame turns a repeat into best fit.
    void SetZoomPercent(bool fitIfSame, bool atMouse, double zoom) override;
    void ZoomActualSize(bool atMouse, bool noFitToggle) override;
    void ResetViewToActualSize(bool anchorTop) override;
    // Click zoom; (x, y) is a client point with atMouse, else the new view origin.
    void ZoomAtPoint(bool atMouse, int32_t x, int32_t y) override;
    void ApplyBestFit() override;
    // Set by best fit: the picture is fitted again when the panel changes size.
    bool FitInForce() const override { return fitInForce_; }
    // The user zoomed the picture since it came or was last fitted: its full size, swapped in
    // later, keeps that zoom however near the fit it is.
    bool ZoomGiven() const { return zoomGiven_; }
    // Best fit from the zoom box: the zoom label is refreshed on the next tick, which clears it.
    bool ZoomLabelPending() const override { return zoomLabelPending_; }
    void ClearZoomLabelPending() override { zoomLabelPending_ = false; }
    // The main window's zoom box (clicked, or Enter in it); the second form takes its selected
    // item (0 is "Fit") and its text.
    void ZoomCombobox1Click();
    void ZoomCombobox1Click(int32_t itemIndex, const QString& text);
    // The main window's "Smooth" box.
    void chkSmoothClick(bool checked);
    // Leaves the zoom mouse modes.
    void ResetZoomMouseMode() override;

    // ---- The fit and the opening zoom ----
    // The zoom that fits the view's picture into it (100 when it fits already, unless the
    // settings enlarge it), at most 5000.
    double ComputeFitZoom(TVaruzIrView* view) const override;
    // The fit of the full-size picture while a reduced decode is shown.
    double ComputeInitialZoom() const override;
    // The fit whether the picture is larger than the view or not.
    double ComputeFitZoomAlways(TVaruzIrView* view) const override;
    // The zoom a newly shown picture opens at, by the settings.
    void ApplyOpenZoom() override;
    void ApplyZoomFilterSettings() override;
    // The view's client size, or the panel's while the GIF picture stands in for the view.
    int32_t ViewAreaWidth() const override;
    int32_t ViewAreaHeight() const override;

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
    // The commands' own work, run once the picture they act on is there (with its full size
    // where they work in percent of it).
    void ZoomStep(bool up, bool atMouse);
    void ZoomStepNow(bool up, bool atMouse);
    void SetZoomPercentNow(bool fitIfSame, bool atMouse, double zoom);
    void ZoomActualSizeNow(bool atMouse, bool noFitToggle);
    void ResetViewToActualSizeNow(bool anchorTop);
    void ZoomAtPointNow(bool atMouse, int32_t x, int32_t y);
    void ChooseZoomBoxItem(int32_t itemIndex, const QString& text);
    void ZoomViewAbout(bool atMouse, double zoom);
    // then runs once the full-size picture is on screen.
    void ReloadAtFullSize(std::function<void()> then);
    bool GifShownInsteadOfView() const;
    bool GifStretched() const;
    void SetGifStretch(bool stretch);
    // The mouse mode a move leaves the view in, by the Shift and Ctrl keys held.
    void VaruzIrMouseMoveMode(Qt::KeyboardModifiers keys);

    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TPictureShowing& showing_;
    TViewerPeers& peers_;
    bool fitInForce_ = false;
    bool zoomGiven_ = false;
    bool zoomLabelPending_ = false;
    bool wheelBusy_ = false;
};
