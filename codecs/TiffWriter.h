// TIFF writer: one image as a page of a new little-endian file, or inserted into an existing
// file at params.TIFF_IMAGEINDEX; with no bitmap only a directory of information and EXIF
// tags (the EXIF helpers wrap it into a JPEG APP1 block).
#pragma once

#include "imaging/TIEIOProgress.h"
#include "platform/core/Streams.h"

#include <cstdint>

class TIEBitmap;
class TIOParamsVals;

// Returns the page count of the resulting file (1 for a new file, 0 after an insert failure).
// Offsets in the file are stream positions. Failures set the progress record's abort flag.
int32_t EncodeTiffToStream(TStream& stream, bool insertMode, TIEBitmap* bitmap, TIEIOProgress& progress,
                           TIOParamsVals& params);
