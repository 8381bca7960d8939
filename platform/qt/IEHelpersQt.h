// The small shared helpers that need windows or drawing: owner windows, centring a window on a
// monitor, plotting a pixel, font styles of a logical font and the drop-shadow strips that the
// view paints around an image. The rest of the helpers are plain C++ in imaging/, a header a subject.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <QColor>
#include <QtCore/qnamespace.h>

#include "imaging/IENumeric.h"          // TColor
#include "platform/core/TFontStyles.h"  // TFontStyles, TLogFontA

class QAbstractScrollArea;
class QImage;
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
// A TColor (red in the lowest byte) as a QColor, system colours not resolved.
inline QColor IEQColorOf(uint32_t colour)
{
    return QColor(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF));
}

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

// ---- Screen resolution ----

// value * the primary screen's logical pixels per inch / 96, unrounded; value itself without a
// screen.
double IEScaleFloatToScreenDPI(double value);
// Scales a form laid out by fixed geometry to IEScreenPPI: when IEScaleFormsSwitch is on, the form
// has no layout of its own (a laid-out form follows the screen by itself) and IEScreenPPI is above
// 96, the form's size and the geometry of every child outside a layout are multiplied by
// round(IEScreenPPI / 96 * 100) per cent. Nothing for nullptr.
void IEScaleFormToDPI(QWidget* form);
// Enlarges button glyphs for a high-resolution screen: only when IEDPIScaleLevel >= 1 and
// PPI >= 120. Each glyph of at least 2 x 2 pixels becomes a 24-bit image of round(size * factor),
// factor = min(PPI / 96, 3): at a whole factor of 2, 3 or 4 by repeating pixels; otherwise smoothly
// (Hermite), with the magenta key (red 255, green 0, blue 255) first turned into the transparent
// colour and every pixel within 5 of that colour on each channel turned back into magenta, so
// that the key stays one colour. Null pointers and null images are skipped.
void IEScaleGlyphsToDPI(int32_t PPI, TColor TransparentColour, std::initializer_list<QImage*> Glyphs);

// ---- Scroll bars ----

// What a scroll-bar call sets: range Min..Max of which Page units are visible (the position runs
// from Min to Max - Page + 1), and the position. Mask bits say which fields count.
struct TIEScrollInfo {
    uint32_t Mask = 0;
    int32_t Min = 0;
    int32_t Max = 0;
    uint32_t Page = 0;
    int32_t Pos = 0;
    int32_t TrackPos = 0;
};
constexpr uint32_t SIF_RANGE = 0x1;
constexpr uint32_t SIF_PAGE = 0x2;
constexpr uint32_t SIF_POS = 0x4;
constexpr uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS;
// Arrow states of IEEnableScrollBar: 0 both enabled, 3 both disabled; the toolkit's scroll bar
// cannot disable one arrow alone, so 1 and 2 leave it enabled.
constexpr uint32_t ESB_ENABLE_BOTH = 0;
constexpr uint32_t ESB_DISABLE_BOTH = 3;

// The scroll bars of a scroll area (Qt::Horizontal or Qt::Vertical). Flat asks for the flat look
// of the original system; the toolkit's bars have one look, so it changes nothing. Redraw is left
// to the toolkit, which repaints a changed bar itself. Nothing for a null window.
void IESetScrollRange(QAbstractScrollArea* window, Qt::Orientation bar, int32_t min, int32_t max, bool redraw, bool flat);
// Answers the bar's position after the change (0 for a null window).
int32_t IESetScrollInfo(QAbstractScrollArea* window, Qt::Orientation bar, const TIEScrollInfo& info, bool redraw, bool flat);
int32_t IESetScrollPage(QAbstractScrollArea* window, Qt::Orientation bar, int32_t page, bool redraw, bool flat);
void IESetScrollPos(QAbstractScrollArea* window, Qt::Orientation bar, int32_t position, bool redraw, bool flat);
void IEEnableScrollBar(QAbstractScrollArea* window, Qt::Orientation bar, uint32_t arrows, bool flat);
void IEShowScrollBar(QAbstractScrollArea* window, Qt::Orientation bar, bool show, bool flat);

// ---- Clipboard ----

// True when the desktop clipboard can be reached (a GUI application is running). The toolkit's
// clipboard needs no opening and is never held by another program, so there is nothing to retry
// and nothing to close.
bool IEOpenClipboard();
