// The viewer frame's keyboard table: the keys over the picture (zoom, steps through the list and
// the pages, scrolling, the file and edit commands), the Ctrl and Shift mode keys and the scroll
// step. Owned by the frame.
#pragma once

#include "viewer/input/KeyCommands.h"

#include <Qt>

#include <cstdint>

class QKeyEvent;
class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TPictureShowing;
class TViewerQuestions;
class TViewerPeers;
class TCommandRunner;
class TProgramSettings;
class TVaruzIrView;

// The row of the table that a key runs; at most one row matches a key with its modifier set.
enum class TKeyRow {
    None, Space, ZoomDigit, FitZero, AltDigit, ShiftDigit, ModeKey, Move, ZoomIn, ZoomOut, Back, Nothing,
    Delete, Histogram, ImageProperties, FileProperties, RotateFlip, Lossless, Resize, Crop, Colors, Lighting,
    Copy, CopyTo, MoveTo, Negative, ExternalProgram, Draw, ActualSize, ResetActualSize, BestFit, SlideShow,
    SaveAs, SharpenBlur, Print, Explorer, Wallpaper, Undo, Redo, Rename,
};

class TViewerKeys : public TKeyCommands {
public:
    explicit TViewerKeys(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown, TPictureShowing& showing,
                         TViewerQuestions& questions, TViewerPeers& peers, TCommandRunner& commands)
        : surface_(surface), modes_(modes), shown_(shown), showing_(showing), questions_(questions), peers_(peers), commands_(commands)
    {
    }

    // key is a virtual-key code, shift the modifiers held (only Shift, Ctrl and Alt count, as a
    // whole set).
    static TKeyRow KeyRowOf(int32_t key, Qt::KeyboardModifiers shift);
    // The table: true when a row took the key.
    bool VaruzIrKeyDown(int32_t key, Qt::KeyboardModifiers shift);
    // A key pressed over the view that a row of the table takes: the menus' shortcuts leave it
    // to the table, whose rows may differ from the items of the same key.
    bool ClaimsKey(QKeyEvent* event) const;
    // Ctrl+C and Ctrl+Insert (qtKey a Qt key code): the picture to the clipboard, or in full
    // screen the cell of the info table under the mouse.
    void CopyPictureOrCell(int qtKey, Qt::KeyboardModifiers shift);
    void VaruzIrKeyUp(int32_t key, Qt::KeyboardModifiers shift) override;
    // A key event over the view or the GIF picture; true when it is used up.
    bool HandleViewKeyEvent(QKeyEvent* event) override;
    // One arrow-key scroll step in device pixels, from the scroll-step setting.
    int32_t ScrollStepPixels() const;
    // Key steps that page through a multi-page TIFF first; with Alt the file is skipped whole.
    void StepForward(bool alt) override;
    void StepBack(bool alt) override;

private:
    TVaruzIrView* View() const;
    TProgramSettings& Settings() const;
    // The zoom at which the image height fills the view, at most 5000; 0 without an image.
    double ComputeFitHeightZoom(TVaruzIrView* view) const;
    // A row that acts on the picture runs once the picture the window is going to show is there.
    bool RunKeyRow(TKeyRow row, int32_t key, Qt::KeyboardModifiers set);
    bool RunKeyRowNow(TKeyRow row, int32_t key, Qt::KeyboardModifiers set);
    bool MoveKeyDown(int32_t key, Qt::KeyboardModifiers set, int32_t step);
    // Up zooms, scrolls or shows the actual size from the top, on the full picture.
    void UpKeyDown(Qt::KeyboardModifiers set, int32_t step);
    // Down with the arrows set to zoom zooms out (Ctrl: scrolls) the picture being read.
    void DownZoomKeyDown(Qt::KeyboardModifiers set, int32_t step);
    bool KeyScrollWanted(Qt::KeyboardModifiers set);
    void KeyScroll(int32_t dx, int32_t dy, int32_t diagonalStep);
    void SpaceKey(bool alt);
    void GoToListEnd(bool last);
    // While the magnifier is up only the keys that move through the list act; the lens then
    // shows the picture they reach.
    bool MagnifierKeyDown(int32_t key, Qt::KeyboardModifiers set);
    // The E key: the first external program; without one the user is told so and the settings
    // open at the program list.
    void RunFirstExternalProgram();

    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TPictureShowing& showing_;
    TViewerQuestions& questions_;
    TViewerPeers& peers_;
    TCommandRunner& commands_;
};
