// JPEG 2000 images, the JP2 file format and the bare J2K code stream, read and written through
// OpenJPEG. The library reads and writes our streams directly (no temporary files).
// Failures set the abort flag of the progress record; neither function throws for bad data.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <cstdint>
#include <string>

class TStream;
class TIEBitmap;
class TIOParamsVals;

// The writer's format argument.
constexpr int32_t ieJ2000FormatJP2 = 0;
constexpr int32_t ieJ2000FormatJ2K = 1;

// The first 12 bytes are the JP2 signature box (length 12, type "jP  ", 0x0D0A870A).
// The position is restored.
bool IsJp2Stream(TStream& stream);
// The first two big-endian 16-bit values are SOC (0xFF4F) and SIZ (0xFF51). Position restored.
bool IsJ2kStream(TStream& stream);

// Reads a JP2 or J2K stream (by content) at the stream's position: a gray image of precision 1
// becomes a 1-bit bitmap, everything else 24-bit, each sample cut or widened to 8 bits
// (signed samples are moved up by half their range first); YCbCr images are turned into RGB and
// subsampled components shared by the pixels they cover. Sets WIDTH, HEIGHT, BITSPERSAMPLE,
// SAMPLESPERPIXEL, the default DPI, and empties the colour map. paramsOnly reads the headers only.
void ReadJpeg2000Stream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                        TIEIOProgress& progress);

// Writes a 24-bit or 1-bit bitmap as JP2 (format 0) or J2K (format 1) with BITSPERSAMPLE bits a
// component (1 to 16), J2000_COLORSPACE (0 one gray component; 1 and 2 RGB), J2000_RATE and
// J2000_SCALABLEBY. A 1-bit bitmap sets BITSPERSAMPLE 1 and J2000_COLORSPACE 0. Transparency of
// the bitmap's alpha channel is blended over white in the file; the bitmap is left as it was.
// Other colour spaces, formats or an encoder failure set the abort flag.
void WriteJpeg2000Stream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, int32_t format,
                         TIEIOProgress& progress);

// The encoder options of a record: "rate=" and J2000_RATE in its shortest form (always with a
// point), then " prg=lrcp" (J2000_SCALABLEBY 0: layer first) or " prg=rlcp" (1: resolution
// first). A rate of 1 or more, or none above 0, codes losslessly; below 1 it is the compressed
// size as a fraction of the uncompressed one.
std::string IEJ2000Options(const TIOParamsVals& params);
