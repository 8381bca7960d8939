// The frame's widgets, settings and main window as its owned objects reach them. Implemented by
// the frame.
#pragma once

class QWidget;
class TGifPicture;
class TMainWindowHost;
class TProgramSettings;
class TVaruzIrView;

class TViewerSurface {
public:
    // The frame itself as a widget: its window, screen, style and size.
    virtual QWidget* FrameWidget() = 0;
    virtual TVaruzIrView* View() const = 0;
    // The panel the view, the message and the GIF picture are stacked in.
    virtual QWidget* Panel() const = 0;
    virtual TGifPicture* GifPicture() const = 0;
    virtual TProgramSettings* ProgramSettings() const = 0;
    // The main window's services, null without one (or once it went).
    virtual TMainWindowHost* Host() const = 0;
    virtual void FocusView() = 0;

protected:
    ~TViewerSurface() = default;
};
