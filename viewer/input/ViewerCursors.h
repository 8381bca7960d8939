// The frame's cursors over the picture: the cursor table, the Ctrl and Shift mouse modes, the
// choice of cursor for a mouse position, the previous and next arrows of the bottom click zone,
// the hidden cursor of full screen, and the view's selection as the frame saw it last. Owned by
// the frame.
#pragma once

#include "viewer/input/CursorControl.h"

#include "viewer/input/CursorHiding.h"
#include "viewer/input/SelectionTracking.h"
#include "views/ImageViewInput.h"

#include <cstdint>

class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TViewerPeers;
class TMainWindowHost;

class TViewerCursors : public TCursorControl {
public:
    // Binds the view's selection and mouse-move events.
    explicit TViewerCursors(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown, TViewerPeers& peers);

    // The cursor table's pictures; registered once per program.
    static void LoadCustomCursors();

    const TSelectionTracking& SelectionTrack() const override { return selection_; }
    // The hidden cursor of full screen (the refresh timer's idle ticks, the moves since hiding).
    TCursorHiding& Hiding() override { return hiding_; }
    // Hides the cursor in full screen when nothing needs it.
    void AutoHideCursor() override;
    // A window or a drag holds the view: the cursor and the edge panels leave it alone.
    void SetViewBusy(bool busy);

    // (-1, -1): the mouse position now.
    void UpdateMouseCursor(bool onlyWhenFocused, int32_t x, int32_t y) override;
    void RefreshZoomModeCursor(int32_t x, int32_t y);
    void SetViewCursor(int32_t id) override;
    void SetGifCursor(int32_t id) override;
    void ShowNavigationCursor(bool next);
    void ShowNavigationCursorOnView(bool next) override;
    void RefreshNavigationCursor() override;
    bool IsNavigationCursor() const override;
    bool IsNavigationCursorOnGif() const override;
    int32_t NavigationZoneHeight() const override;
    bool MouseInSelection() const;
    // Confining the pointer is not offered by every display system; the picture is not a cage.
    void ClipCursorToImage(bool on);
    // Ctrl or Shift pressed over the view (the key table), or released.
    void ModeKeyDown(bool ctrl) override;
    void ModeKeyUp() override;
    void VaruzIrSelectionChanging();
    void VaruzIrSelectionChange();

private:
    TMainWindowHost* Host() const;
    void TrackMouseMove(TIEShiftState shift, int32_t x, int32_t y, TIEMouseInteract modeBefore);
    bool NavigationButtonEnabled(bool next) const;

    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TViewerPeers& peers_;
    TSelectionTracking selection_;
    TCursorHiding hiding_;
};
