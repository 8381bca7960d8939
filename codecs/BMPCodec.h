// Reader and writer of device-independent bitmaps: "BM" files with OS/2 core headers, Windows
// info headers and the later longer headers (their first 64 bytes are used); 1, 4, 8, 16, 24
// and 32 bits per pixel, palettes, RLE4 and RLE8, bit-field masks, top-down rows, the alpha
// byte of 32-bit pixels, and the bare bitmap without file header.
// Both work on the stream at its position and neither closes it. Failures set the abort flag
// of the progress record; neither throws for bad data.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <cstdint>
#include <memory>
#include <vector>

class TStream;
class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// byteSize: bytes of BMP data in the stream, or 0 to take it from the file header.
// paramsOnly fills the record without allocating or reading pixels. headerless: the stream
// starts with the bitmap header. Unless ignoreAlpha, a 32-bit image with a meaningful alpha
// byte hands it back in alphaMask (8-bit, 255 opaque; created when empty) and an alpha that
// says nothing (all 0 or all 255) empties it. Other images leave alphaMask alone.
void ReadBmpStream(TStream& stream, TIEBitmap* bitmap, int32_t byteSize, TIOParamsVals& params,
                   TIEIOProgress& progress, bool paramsOnly, bool headerless,
                   std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha);

// Writes the bitmap (1-bit, 8-bit paletted and 24-bit as they stand; other formats through a
// 24-bit copy) with BMP_VERSION, BMP_COMPRESSION, BITSPERSAMPLE, SAMPLESPERPIXEL, DPIX, DPIY.
// A short write sets the abort flag. The bitmap is left as it was.
void WriteBmpStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress);

// Run-length encodes one row of indices (one per byte) for RLE8 (rle4 false) or RLE4,
// appending the records and the end-of-line record to out.
void EncodeBmpRleRow(const uint8_t* indices, int32_t count, bool rle4, std::vector<uint8_t>& out);
