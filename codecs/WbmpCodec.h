// Reader and writer of wireless bitmaps (WBMP type 0): 1-bit rows, a set bit white.
// Width and height are read as the format's multi-byte integers; a file whose sizes only fit its
// data when each is one byte (128 to 255, as some writers stored them) is read that way. The
// writer keeps at most 255 x 255 pixels (the top-left part of a larger picture).
// Bad data sets the progress record's abort flag; neither function throws for it.
#pragma once

#include "imaging/TIEIOProgress.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;

// Reads the image at the stream's position as a 1-bit image. paramsOnly fills the record only.
// A type or fixed-header byte other than 0, or a size of 0, is a failure; rows the data does
// not reach stay black.
void ReadWbmpStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                    TIEIOProgress& progress);

// Writes a 1-bit picture of the bitmap (converted on a copy when it is not 1-bit); the caller's
// bitmap is never changed. A short write sets the abort flag.
void WriteWbmpStream(TStream& stream, TIEBitmap* bitmap, TIEIOProgress& progress);
