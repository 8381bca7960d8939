// The viewer frame's keyboard table: the keys over the picture (zoom, steps through the list and
// the pages, scrolling, the file and edit commands), the Ctrl and Shift mode keys and the scroll
// step. Owned by the frame.
#pragma once

#include <Qt>

#include <cstdint>

class QKeyEvent;
class TFImageViewer;
class TProgramSettings;
class TVaruzIrView;

class TViewerKeys {
public:
    explicit TViewerKeys(TFImageViewer& frame) : frame_(frame) {}

    // The table: key is a virtual-key code, shift the modifiers held (only Shift, Ctrl and Alt
    // count, as a whole set). True when a row took the key.
    bool VaruzIrKeyDown(int32_t key, Qt::KeyboardModifiers shift);
    void VaruzIrKeyUp(int32_t key, Qt::KeyboardModifiers shift);
    // A key event over the view or the GIF picture; true when it is used up.
    bool HandleViewKeyEvent(QKeyEvent* event);
    // One arrow-key scroll step in device pixels, from the scroll-step setting.
    int32_t ScrollStepPixels() const;
    // Key steps that page through a multi-page TIFF first; with Alt the file is skipped whole.
    void StepForward(bool alt);
    void StepBack(bool alt);

private:
    TVaruzIrView* View() const;
    TProgramSettings& Settings() const;
    // The zoom at which the image height fills the view, at most 5000; 0 without an image.
    double ComputeFitHeightZoom(TVaruzIrView* view) const;
    bool MoveKeyDown(int32_t key, Qt::KeyboardModifiers set, int32_t step);
    bool KeyScrollWanted(Qt::KeyboardModifiers set);
    void KeyScroll(int32_t dx, int32_t dy, int32_t diagonalStep);

    TFImageViewer& frame_;
};
