// How the viewer fits full screen: the background colours of the two modes, the info panel's
// place at the full-screen window's edge, and the full-screen switches of the popup menu and
// the buttons, which the main window carries out. Owned by the frame.
#pragma once

#include <cstdint>

class TFImageViewer;
class TMainWindowHost;

class TViewerFullScreenLook {
public:
    explicit TViewerFullScreenLook(TFImageViewer& frame) : frame_(frame) {}

    // The info panel at the right edge of the full-screen window, centred in its height.
    void PlaceInfoPanelInFullScreen();
    // The full-screen or the window background, by the mode shown.
    uint32_t CurrentBackgroundColor() const;
    void ApplyBackgroundColor();
    void RefreshBackground();
    void FullScreen1Click();
    void MenuFullScreenClick();
    void BntFullScreenClick();
    void BntExitClick();

private:
    TMainWindowHost* Host() const;

    TFImageViewer& frame_;
};
