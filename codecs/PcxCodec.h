// Reader and writer of PCX images: 1-bit, 4-bit and 8-bit single-plane images with their
// palettes, 24-bit images in three planes and 16-colour images in four 1-bit planes, stored or
// run-length coded. Bad data sets the progress record's abort flag; neither function throws for it.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <cstdint>

class TStream;
class TIEBitmap;
class TIOParamsVals;

// Reads one PCX image of length bytes from the stream's position (length is clamped to what the
// stream holds). 1-bit single-plane images load as 1-bit, all others as 24-bit. Sets
// BITSPERSAMPLE, SAMPLESPERPIXEL, WIDTH, HEIGHT, DPIX, DPIY, PCX_VERSION and the colour map;
// paramsOnly stops there. A header that fails its checks, a plane layout without a decoding, or
// too little data for the size it claims is a failure; a run of data that ends early leaves the
// rows it does not reach as allocated.
void DecodePcxFromStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, int64_t length,
                         TIEIOProgress& progress, bool paramsOnly);

// Writes one PCX image at the stream's position, chosen by BITSPERSAMPLE x SAMPLESPERPIXEL
// (BITSPERSAMPLE 1 alone means 1-bit): 1 (two colours), 4 and 8 (quantized palettes), else 24-bit
// in three planes; with DPIX, DPIY, PCX_VERSION and PCX_COMPRESSION (non-zero: run-length).
// A 24-bit image with transparency is written over white. The caller's bitmap is never changed.
// A short write sets the abort flag.
void EncodePcxToStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress);
