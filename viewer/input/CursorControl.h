// The cursors and mouse modes as the other owned objects use them: the navigation cursor, the
// hidden cursor, the mode keys and the selection tracking. Implemented by ViewerCursors.h.
#pragma once

#include "viewer/input/CursorHiding.h"
#include "viewer/input/SelectionTracking.h"

#include <cstdint>

class TCursorControl {
public:
    virtual void AutoHideCursor() = 0;
    virtual TCursorHiding& Hiding() = 0;
    virtual bool IsNavigationCursor() const = 0;
    virtual bool IsNavigationCursorOnGif() const = 0;
    virtual void ModeKeyDown(bool ctrl) = 0;
    virtual void ModeKeyUp() = 0;
    virtual int32_t NavigationZoneHeight() const = 0;
    virtual void RefreshNavigationCursor() = 0;
    virtual const TSelectionTracking& SelectionTrack() const = 0;
    virtual void SetGifCursor(int32_t id) = 0;
    virtual void SetViewCursor(int32_t id) = 0;
    virtual void ShowNavigationCursorOnView(bool next) = 0;
    virtual void UpdateMouseCursor(bool onlyWhenFocused, int32_t x, int32_t y) = 0;

protected:
    ~TCursorControl() = default;
};
