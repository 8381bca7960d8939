// The commands of the main window's menus and toolbar, and of the picture's own menu, and the
// face that runs them on the frame (implemented by the frame through RunViewerCommand).
#pragma once

#include <cstdint>

enum class TMainCommand : int32_t {
    Open, SaveAs, Email, Print, OpenContainingFolder, CopyTo, MoveTo, Rename, Delete, Wallpaper, Histogram,
    ImageProperties, FileProperties, Download, Scan, Exit,
    Undo, Redo, AddRemovePrograms, RotateLeft, RotateRight, FlipHorizontal, FlipVertical, LosslessLeft,
    LosslessRight, LosslessHorizontal, LosslessVertical, Resize, Crop, Draw, Lighting, Colors, SharpenBlur,
    OilPainting, Sketch, GrayScale, Sepia, Negative,
    FullScreen, SlideShow, ActualSize, BestFit, Zoom100, Zoom200, Zoom300, Zoom400, Zoom500, Zoom600, Zoom700,
    Zoom800, Zoom900, ZoomIn, ZoomOut, ShowZipList,
    Settings, Help, About,
    // Toolbar buttons with an operation of their own.
    Previous, Next, ButtonZoomIn, ButtonZoomOut, ButtonActualSize, ExitFullScreen, Minimize, Terminate,
};

// True when the viewer frame has the operation of the command (the window's own commands
// always); false for the help.
bool MainCommandAvailable(TMainCommand command);

class TCommandRunner {
public:
    // Runs the frame's operation of a command; false when the frame does not have it.
    virtual bool RunCommand(TMainCommand command) = 0;

protected:
    ~TCommandRunner() = default;
};
