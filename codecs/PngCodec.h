// Reader and writer of PNG files over libpng.
// The reader delivers 1-bit gray files as 1-bit images, 8-bit gray and paletted files as they
// are when NativePixelFormat is set, everything else as 24-bit (16-bit samples are cut to their
// high byte) with an 8-bit alpha mask when the file has alpha. The gamma and chromaticity chunks
// are not applied. Bad data sets the progress record's abort flag; the reader never throws for it.
#pragma once

#include "imaging/TIEIOProgress.h"
#include "platform/core/Streams.h"

#include <cstdint>
#include <memory>

class TStream;
class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// True when the first four bytes at the stream's position are 0x89 "PNG". Reads 8 bytes and
// leaves the position where it was.
bool IsPngStream(TStream& stream);

// Reads the image at the stream's position. With composite the alpha is blended over the file's
// bKGD colour (stored in PNG_BACKGROUND) or, without one, over PNG_BACKGROUND. Otherwise an image
// with alpha returns it in alphaMask (8-bit, 255 opaque; created when empty). paramsOnly fills
// the record and reads no pixels.
void ReadPngStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool composite,
                   std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly, TIEIOProgress& progress);

// Decodes the PNG that starts at position start of the stream through the system codec, only
// when it has exactly one frame; the stream position is restored. False when that did not work
// or progress (when given) was aborted, which stops the decode early.
bool ReadPngThroughWic(TIEBitmap* bitmap, TStream& stream, int64_t start = 0, const TIEIOProgress* progress = nullptr);

// Writes the bitmap with BITSPERSAMPLE, SAMPLESPERPIXEL, PNG_INTERLACED, PNG_FILTER,
// PNG_COMPRESSION, DPIX, DPIY and the text lists; alphaMask (or nullptr) gives the transparency.
// Sets PNG_BACKGROUND to white. The bitmap is left as it was. A short write sets the abort flag;
// a library failure throws EInvalidGraphic.
void WritePngStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEMask* alphaMask,
                    TIEIOProgress& progress);
