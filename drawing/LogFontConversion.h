// Between the 60-byte logical-font records that objects carry and the toolkit's fonts.
#pragma once

#include <QFont>

#include "platform/core/TFontStyles.h"

// The record's face, styles and height; a negative height is the character height in pixels, a
// positive one the cell height, 0 a default size. scale multiplies the height; the result has at
// least minPixels pixels.
QFont IEFontFromLogFont(const TLogFontA& record, double scale = 1.0, int32_t minPixels = 1);
// The font's character height in pixels, also for a font whose size was given in points (at 96
// pixels per inch, as the records count them); at least 1.
int32_t IEFontPixelHeight(const QFont& font);
// A record of the font: face (31 characters at most), weight, italic, underline, strike-out and
// the pixel height as a character height.
TLogFontA IELogFontFromFont(const QFont& font);
