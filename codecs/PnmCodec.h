// Reader and writer of the portable anymap family: bilevel, gray and colour images as plain text
// (P1, P2, P3) or raw bytes (P4, P5, P6), with sample maxima up to 65535.
// The reader delivers P1 and P4 as 1-bit images, everything else as 24-bit (P6 with 16-bit
// samples as 48-bit when NativePixelFormat is set); header comments go to PnmCommentList.
// Bad data sets the progress record's abort flag; neither function throws for it.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <cstdint>

class TStream;
class TIEBitmap;
class TIOParamsVals;

// True when the stream starts with a magic "P1" to "P6" (after comments) followed by a width and
// a height of at least 1. Reads at most 501 header tokens; the position is restored.
bool IsPnmStream(TStream& stream);

// Reads the image at the stream's position. paramsOnly fills the record only. A raster cut short
// leaves the rows it does not reach as allocated (P4: white) and is not a failure; a header
// without a usable size, an unknown magic or a maxval outside 1..65535 is.
void ReadPnmStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TIEIOProgress& progress);

// Writes the bitmap as P4 (BITSPERSAMPLE 1 and SAMPLESPERPIXEL 1, or a 1-bit image), P5
// (8 and 1), or P6: 16-bit samples for a 48-bit image or for 16 and 3, else 8-bit. Each line of
// PnmCommentList becomes a header comment. Images of other formats are written from a copy;
// the caller's bitmap is never changed. A short write sets the abort flag.
void WritePnmStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress);
