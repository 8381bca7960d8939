// What the frame draws over the picture after each render of the view's back buffer: the strips
// uncovered by a touch pan, the full-screen title with the zoom, and the page of a multi-page
// TIFF file. Owned by the frame.
#pragma once

#include <QString>

class QImage;
class TFImageViewer;

class TViewerOverlay {
public:
    // Binds the view's back-buffer event.
    explicit TViewerOverlay(TFImageViewer& frame);

    // The picture shifted by the over-scroll of a touch pan, the uncovered strips, the
    // full-screen title with the zoom and the page number, drawn into target (the view's back
    // buffer when fromView, else a transition frame). False when nothing was drawn.
    bool VaruzIrDrawBackBuffer(QImage& target, bool fromView);
    // The title line with the zoom of the full-size picture; empty when nothing is shown.
    QString FullScreenTitleText() const;

private:
    TFImageViewer& frame_;
};
