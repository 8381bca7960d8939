// The small shared helpers that need windows or drawing: owner windows, centring a window on a
// monitor, plotting a pixel, font styles of a logical font and the drop-shadow strips that the
// view paints around an image. The rest of the helpers are plain C++ in imaging/IEHelpers.h.
#pragma once

#include <cstdint>

#include "imaging/IENumeric.h"          // TColor
#include "platform/core/TFontStyles.h"  // TFontStyles, TLogFontA

class QObject;
class QPainter;
class QWidget;

// Walks the parent chain of the component (not the component itself) and returns the first
// widget found; nullptr when none.
QWidget* IEGetOwnerWindowHandle(QObject* component);

// Moves the window, keeping its size, so that its frame is centred on a monitor: the one
// IEDialogMonitor names, else the main window's (clamped to the screens there are), else the
// first. When IECenterWindowHook is set, it is called with the window instead and its result
// returned. False for nullptr or when there is no screen.
bool IECenterWindowOnMonitor(QWidget* window);

// Sets the painter's pen to width 1 and the colour and sets the one pixel at (x, y).
void IEPlotPixel(QPainter* canvas, int32_t x, int32_t y, TColor colour);

// Bold (weight 700 or more), italic, underline and strike-out of the record; empty for nullptr.
TFontStyles IELogFontToFontStyles(const TLogFontA* font);

// Drop-shadow strips, corners inclusive: IEDrawRightShadow paints the strip right of an image,
// IEDrawBottomShadow the strip below it. Shadow type 1 fills the strip (moved along by its
// thickness) with the painter's brush; type 2 draws a soft shadow graded from the colour (dark
// next to the image, light at the outer edge); type 3 a gray gradient that ignores the colour.
// Other types and empty strips draw nothing. The painter's state is left as it was.
void IEDrawRightShadow(QPainter* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t shadowType, TColor colour);
void IEDrawBottomShadow(QPainter* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t shadowType, TColor colour);
