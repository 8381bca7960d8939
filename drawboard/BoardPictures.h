// Pictures on the draw board: the text area a callout file's name gives, the recolouring of a
// callout picture (dark outline, light fill, transparent outside) with a thickened outline, and
// watermark pictures loaded from files only when they are regular files of bounded size.
#pragma once

#include <QString>

#include <cstdint>

#include "imaging/IEColorTypes.h"

class TIEBitmap;
class TVaruzIrVect;

// The largest watermark file the board loads (a picture object's path may come from pasted data).
constexpr int64_t kMaxWatermarkFileSize = int64_t(512) << 20;

// The text area of a callout picture at (x, y) of w x h from the last eight characters of the
// file name body (left, top, right, bottom percentages); false, with nothing changed, when the
// name holds no valid code.
bool CalloutTextRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h, const QString& nameBody);
// Grows the dark opaque outline by n pixels on every side; the bitmap grows by 2n each way.
void ThickenOutline(TIEBitmap& bitmap, int32_t n);
// Outline in the border colour (thickened by weight - 1, at most 10), fill and outside in the
// background colour; weight 0 gives the outline the background colour. Only for 24-bit pictures
// with an alpha channel.
void ColorizeCallout(TIEBitmap& bitmap, TColor border, int32_t weight, TColor back);
// Loads a watermark file into the object's picture: only a regular file no larger than
// kMaxWatermarkFileSize; with keepBackground false the corner colour becomes transparent.
bool LoadWatermarkPicture(TVaruzIrVect& layer, int32_t hobj, const QString& path, bool keepBackground);
