// How the viewer fits full screen: the background colours of the two modes, the info panel's
// place at the full-screen window's edge, and the full-screen switches of the popup menu and
// the buttons, which the main window carries out. Owned by the frame.
#pragma once

#include <cstdint>
#include <functional>

class QFrame;
class QWidget;
class TMainWindowHost;
class TProgramSettings;
class TVaruzIrView;

// What the look asks of the frame that owns it.
struct TViewerFullScreenLookHooks {
    std::function<TMainWindowHost*()> host;  // null without a main window
    std::function<bool()> inFullScreen;
    std::function<QFrame*()> infoPanel;  // null while the panel shows in the properties window
    std::function<void()> updateStatusLine;
};

class TViewerFullScreenLook {
public:
    // panel: the widget that holds the view, painted in the background colour too.
    TViewerFullScreenLook(TVaruzIrView* view, QWidget* panel, const TProgramSettings& settings,
                          TViewerFullScreenLookHooks hooks)
        : view_(view), panel_(panel), settings_(settings), hooks_(std::move(hooks))
    {
    }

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
    TMainWindowHost* Host() const { return hooks_.host(); }

    TVaruzIrView* view_;
    QWidget* panel_;
    const TProgramSettings& settings_;
    TViewerFullScreenLookHooks hooks_;
};
