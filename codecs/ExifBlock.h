// EXIF between the parameter record and its two stored forms: a JPEG APP1 payload ("Exif",
// two zero bytes, a TIFF-structured block) and a TIFF-structured block inside a camera RAW
// file. Both are read and written through the TIFF codec.
#pragma once

#include "platform/core/Streams.h"

#include <cstdint>
#include <vector>

class TIEBitmap;
class TIOParamsVals;

// The APP1 payload for the EXIF fields of params.
std::vector<uint8_t> IESaveEXIFToBuffer(TIOParamsVals& params);
// Parses an APP1 payload into params (EXIF fields and the thumbnail). False, with params
// unchanged, when the payload is not EXIF; false on a damaged block (what was read stays).
bool IELoadEXIFFromBuffer(const uint8_t* data, int64_t length, TIOParamsVals& params);
// Offset of a TIFF header within the next 128 KiB of the stream, relative to its position;
// -1 when there is none. The position is kept.
int64_t IEFindTIFFHeader(TStream& stream);
// Reads the EXIF fields and the thumbnail of the TIFF block at the stream's position.
bool IELoadEXIFFromTIFFStream(TStream& stream, TIOParamsVals& params);
void IECopyEXIFParams(const TIOParamsVals& source, TIOParamsVals& destination);
