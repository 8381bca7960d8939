// The scroll-bar and mouse-wheel settings of an image view, with their start values.
#pragma once

#include <cstdint>

// Scroll settings of one scroll bar of a view.
struct TIEScrollBarParams {
    int32_t LineIncrement = -1;  // multiplier of the view's line step; -1 = the line step itself
    int32_t PageIncrement = -1;  // page step in line steps; -1 = one client height or width
    bool TrackThumb = true;      // false: scroll only when the thumb is released
};

// Mouse-wheel settings of a view.
struct TIEMouseWheelParams {
    bool ReverseWheel = false;
    uint8_t WheelAction = 2;   // 0 nothing, 1 scroll, 2 zoom
    uint8_t StepMode = 1;      // 0 absolute amount, 1 percentage
    int32_t StepAmount = 8;
    int32_t ZoomAtCursor = 0;  // 0 zoom about the view's centre, else about the mouse position
};
