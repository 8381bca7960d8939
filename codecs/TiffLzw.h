// LZW coding of TIFF strips (compression 5): a decoder that serves one row per call and an
// encoder fed one row per call. Reached through the process-wide hooks and their copies in
// each parameter record.
#pragma once

#include "platform/core/Streams.h"

#include <cstdint>

// No state: creates it over the strip (length = the row length) and returns the first row.
// State and data: the next row (data only has to be non-null). State and no data: frees the
// state, returns null. Null also on a damaged strip. A row is read, never changed: later rows
// are copied out of it.
uint8_t* TiffLzwDecompress(uint8_t* data, int32_t length, void** state);

// The same decoder told the strip's byte count, so that a strip without EOI is never read
// past its end: a new state gets data, dataLength and rowLength; later calls as above.
// TiffLzwDecompress knows no strip length and relies on the strip's EOI.
uint8_t* TiffLzwDecompressBounded(const uint8_t* data, int64_t dataLength, int32_t rowLength, void** state);

// No state: creates it, writes Clear and encodes count bytes. State and data: encodes them.
// State and no data: writes the pending code and EOI, pads, flushes and frees the state.
void TiffLzwCompress(uint8_t* data, int32_t count, TStream* stream, void** state);
