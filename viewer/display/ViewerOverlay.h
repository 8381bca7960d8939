// What the frame draws over the picture after each render of the view's back buffer: the strips
// uncovered by a touch pan, the full-screen title with the zoom, and the page of a multi-page
// TIFF file. Owned by the frame.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QImage;
class TMainWindowHost;
class TProgramSettings;
class TVaruzIrView;

// A touch pan's shift of the picture, and whether a swipe that way has a picture to go to.
struct TOverlaySwipe {
    int32_t dx = 0, dy = 0;
    bool canForward = false, canBack = false;
};

// What the overlay asks of the frame that owns it.
struct TViewerOverlayHooks {
    std::function<TMainWindowHost*()> host;  // null without a main window
    std::function<bool()> inFullScreen;
    std::function<QString()> titleText;  // the window caption's title; empty when nothing is shown
    std::function<bool()> titleIsUnicode;
    std::function<int32_t()> originalWidth;  // full width while a reduced decode is shown, else 0
    std::function<TOverlaySwipe()> swipe;
};

class TViewerOverlay {
public:
    // Binds the view's back-buffer event.
    TViewerOverlay(TVaruzIrView* view, const TProgramSettings& settings, TViewerOverlayHooks hooks);

    // The picture shifted by the over-scroll of a touch pan, the uncovered strips, the
    // full-screen title with the zoom and the page number, drawn into target (the view's back
    // buffer when fromView, else a transition frame). False when nothing was drawn.
    bool VaruzIrDrawBackBuffer(QImage& target, bool fromView);
    // The title line with the zoom of the full-size picture; empty when nothing is shown.
    QString FullScreenTitleText() const;

private:
    TVaruzIrView* view_;
    const TProgramSettings& settings_;
    TViewerOverlayHooks hooks_;
};
