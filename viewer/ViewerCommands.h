// The commands of the main window's menus and toolbar, and of the picture's own menu: nearly every
// one runs an operation of the viewer frame. The help, which is not built, is unavailable, so its
// items show disabled.
#pragma once

#include <cstdint>

class TFImageViewer;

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
// Runs the frame's operation of a command (the frame's own menu uses it); false when the frame
// does not have that operation.
bool RunViewerCommand(TFImageViewer& frame, TMainCommand command);
