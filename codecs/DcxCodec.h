// Multi-page PCX (DCX) files: a 32-bit magic, a table of up to 1024 absolute page offsets ended by
// a zero entry, then one PCX image per page. Bad data sets the progress record's abort flag;
// no function here throws for it.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <cstdint>

class TStream;
class TIEBitmap;
class TIOParamsVals;

// True when the stream holds the DCX magic and every page offset of its table lies inside the
// stream (also for an empty table). The position is kept.
bool TestDcxStream(TStream& stream);

// The number of page offsets in the table at the stream's position (the magic is not checked).
// The position is kept.
int32_t GetDcxPageCount(TStream& stream);

// Reads page DCX_IMAGEINDEX, clamped to the pages there are and stored back into every image index
// of the record. A stream that fails the test, or holds no page, is a failure.
void ReadDcxStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress,
                   bool paramsOnly);

// Rewrites the whole stream as a DCX with the bitmap inserted as page DCX_IMAGEINDEX (appended
// when that is the page count; an index outside 0..count inserts nothing). An empty stream has no
// pages; any other must pass the test. The stream is left as it was when the new file cannot be
// made, and a table already full takes no page.
void InsertDcxPage(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress);
