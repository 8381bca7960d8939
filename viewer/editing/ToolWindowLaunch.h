// The one table through which the viewer frame opens the editing and output windows. Each row
// pairs a window's id with a function that creates it, runs it modally (through the frame's
// RunModalOwned, so that it comes up in front of full screen) and frees it. A window that is not
// built yet has no function: the frame then tells the user it is not available and does nothing
// else. The frame does the checks, hand-overs and clean-up around each launch; the function only
// opens its window.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;
class TFImageViewer;
class TIEBitmap;

enum class TToolWindowId {
    Resize,              // the resize window; the window reads the frame
    CropBoard,           // the crop board; Bitmap is a copy of the shown picture
    EnhanceColors,       // lighting (Page 1) and colours (Page 0)
    SharpenBlur,         // sharpen and blur (Page 0), oil painting (1), sketch (2)
    Histogram,           // Bitmap: the working copy, Channel 0..4, Caption: " - " and the file name
    DrawBoard,           // the draw board; UndoIndex: the undo entry to re-edit, -1 none
    Print,               // Bitmap: the picture or its selection, Path: the shown file, Pages
    Email,               // the e-mail window
    DownloadMemoryCard,  // Path: the source folder
    ScanBoard,           // the scan board
    Wallpaper,           // the wallpaper window; it calls back the frame's SetWallpaper* routines
};

// What the frame hands a window when it opens it.
struct TToolWindowRequest {
    TFImageViewer* Frame = nullptr;
    // The owner the window is created with: the frame, the main window, or none.
    QWidget* Owner = nullptr;
    int32_t Page = 0;
    int32_t Channel = 0;
    int32_t Pages = 1;
    int32_t UndoIndex = -1;
    QString Path;
    QString Caption;
    // Owned by the frame for the time of the call; the window copies what it keeps.
    TIEBitmap* Bitmap = nullptr;
};

using TToolWindowOpener = std::function<void(const TToolWindowRequest&)>;

struct TToolWindowEntry {
    TToolWindowId Id;
    // The command's caption, used to name the window when it is not available.
    QString Caption;
    TToolWindowOpener Open;  // empty while the window does not exist
};

// The table, one row per window. Tests may replace a row's function for their run.
std::vector<TToolWindowEntry>& ToolWindowTable();
TToolWindowEntry* FindToolWindow(TToolWindowId id);

// "%1" is the command's caption.
extern const QString kToolWindowNotAvailable;
