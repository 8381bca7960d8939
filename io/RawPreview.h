// Camera RAW files around the RAW decoder: the JPEG images and metadata embedded in Canon CIFF
// files (CRW, a "HEAPCCDR" heap of records) and the empty camera RAW format record.
//
// A CIFF file starts with its byte order ("II" or "MM"), the 32-bit length of the header (the
// offset of the root heap) and "HEAPCCDR"; a file with either byte-order mark, or with
// "HEAPCCDR" at offset 6 (then little-endian), is walked. A heap ends with the offset of its
// record table: a 16-bit count of 10-byte records (type, size, offset). Offsets count from the
// stream's position on entry.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <cstdint>

class TStream;
class TIEBitmap;
class TIOParamsVals;

// Loads the largest JPEG embedded in a CIFF file (the one larger in both width and height than
// every one before it) into bitmap. A stream that is no CIFF file, or holds no usable JPEG,
// leaves bitmap as it was. Every error is swallowed; the result is always false.
bool ReadRawEmbeddedPreview(TIEBitmap* bitmap, TStream& stream);

// Reads the metadata of a CIFF file into params: description, make and model, software, the
// image size (EXIF_EXIFIMAGEWIDTH/HEIGHT) and the maker-note arrays 0x102A and 0x102D as tags 4
// and 1 of params.ExifMakerNoteTags; loads the smallest embedded JPEG into
// params.ExifThumbnailImage (created when absent, emptied first). A stream that is no CIFF file
// changes nothing. The result is always false.
bool ExtractRawPreview(TStream& stream, TIOParamsVals& params);

// The reader and the content test of the built-in camera RAW format record: the program has no
// RAW decoder of its own (the RAW plug-in library decodes), so the reader does nothing and the
// test answers false.
void ReadRawStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
                   TIEIOProgress& progress);
