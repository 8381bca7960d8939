// Whole-image flips and rotations.
#pragma once

#include "imaging/IEColorTypes.h"

class TIEBitmap;

// direction 0 reverses the columns of every row, 1 the order of the rows; alpha follows.
void IEFlipBitmap(TIEBitmap* bitmap, int32_t direction);
// Rotates in place; positive angles turn counter-clockwise; multiples of 90 degrees are exact
// row and column exchanges; the area other angles uncover takes background.
void IERotateBitmap(TIEBitmap* bitmap, bool antiAlias, TRGB background, double angle);
