// Reader and writer of Truevision TGA files: colour-mapped, true-colour and gray images (types
// 1, 2, 3) and their run-length forms (9, 10, 11); 1, 4, 8, 16, 24 and 32 bits per pixel; the
// origin bits of the descriptor; the TGA 2.0 footer and extension area (author, date, job name,
// key colour, pixel aspect, gamma), which the writer always adds.
// Both work on the stream at its position and neither closes it. Failures set the abort flag of
// the progress record; neither throws for bad data.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <cstdint>
#include <memory>
#include <vector>

class TStream;
class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// True when the 18-byte header at the stream's position has image type 1, 2, 3, 9, 10 or 11,
// pixel depth 1, 4, 8, 16, 24 or 32, colour-map type 0 or 1, and a width and height other than 0.
// The position is restored.
bool IsTgaStream(TStream& stream);

// Reads the TGA at the stream's position into a 1-bit (depth 1) or 24-bit bitmap. Unless noAlpha,
// a 32-bit image with alpha bits in its descriptor, a gray image with an alpha byte, or a colour
// map of 32-bit entries hands its alpha back in alphaMask (8-bit, 255 opaque; created when empty);
// an alpha that is 0 everywhere empties it. paramsOnly fills the record without reading pixels.
// Data that ends early leaves the rows it did not reach as they were allocated (black).
void ReadTgaStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool noAlpha,
                   std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly, TIEIOProgress& progress);

// Writes a 24-bit or 1-bit bitmap (anything else fails without writing) at the depth chosen by
// SAMPLESPERPIXEL and BITSPERSAMPLE (1, 4 or 8 bits with one sample; else 24, or 32 when alphaMask
// is given, matches the bitmap's size and is not full), with TGA_COMPRESSED, TGA_GRAYLEVEL,
// TGA_XPOS, TGA_YPOS, TGA_DESCRIPTOR and the extension fields. A colour-mapped write stores its
// palette in the record. Transparency of the bitmap's own alpha channel is blended over white in
// the file; the bitmap is left as it was. A short write sets the abort flag.
void WriteTgaStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEMask* alphaMask,
                    TIEIOProgress& progress);

// Run-length codes one row of count pixels of pixelBytes bytes each into TGA packets appended to
// out: runs of 2 to 128 equal pixels become run packets, the rest raw packets of at most 127
// pixels (128 when the packet ends the row). Packets never reach past the row.
void EncodeTgaRleRow(const uint8_t* pixels, int32_t count, int32_t pixelBytes, std::vector<uint8_t>& out);
