// Whole-image flips and rotations.
#pragma once

#include "imaging/IEColorTypes.h"
#include "imaging/TIEIOProgress.h"

class TIEBitmap;

enum TIEFlipDirection : int32_t { fdHorizontal = 0, fdVertical = 1 };

// direction 0 reverses the columns of every row, 1 the order of the rows; alpha follows.
void IEFlipBitmap(TIEBitmap* bitmap, int32_t direction);
// Rotates in place; positive angles turn counter-clockwise; multiples of 90 degrees are exact
// row and column exchanges; the area other angles uncover takes background. False, with the
// bitmap as it was, when there was no room for the turned copy.
bool IERotateBitmap(TIEBitmap* bitmap, bool antiAlias, TRGB background, double angle);
// The same with the background as a packed triple (blue bits 0-7, green 8-15, red 16-23).
bool IERotateBitmap(TIEBitmap* Bitmap, bool AntiAlias, const TIEProgressEvent& OnProgress, void* Sender,
                    int32_t Background, double Angle);
// Three-shear rotation of one byte per pixel (8-bit gray or paletted; other formats are left
// alone). Palette indices are never blended: a paletted image turns without antialiasing.
void IERotateBitmap8(TIEBitmap* Bitmap, bool AntiAlias, uint8_t Background, const TIEProgressEvent& OnProgress,
                     void* Sender, double Angle);
// Nearest-pixel rotation of a 1-bit bitmap: exactly 90, -90, 270, 180 and -180 are exact turns,
// any other angle maps each output pixel back into the source; outside pixels are set when
// FillWhite. Progress (when the record has a handler) after each output row.
void IERotate1bit(TIEBitmap* Bitmap, bool FillWhite, TIEIOProgress* Progress, double Angle);
// The same geometry for 8-bit gray or paletted bitmaps; outside pixels take Background.
void IERotate8bitNearest(TIEBitmap* Bitmap, uint8_t Background, double Angle);
// Dest := Source turned by a quarter, in Source's format (24-bit, resp. one byte per pixel).
void IETurn24Clockwise(TIEBitmap* Source, TIEBitmap* Dest);
void IETurn24CounterClockwise(TIEBitmap* Source, TIEBitmap* Dest);
void IETurn8Clockwise(TIEBitmap* Source, TIEBitmap* Dest);
void IETurn8CounterClockwise(TIEBitmap* Source, TIEBitmap* Dest);
// No fractional part and trunc(Angle) mod 90 = 0.
bool IEIsMultipleOf90(double Angle);
// Turns the bitmap upright by an EXIF orientation (1 to 8; other values do nothing).
void IEApplyEXIFOrientation(TIEBitmap* bitmap, int32_t orientation);
