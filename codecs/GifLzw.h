// The LZW coding of GIF image data, in the shape of the process-wide GIF hooks
// (TGifLzwDecompressFunc and TGifLzwCompressFunc of TIOParamsVals.h).
#pragma once

#include <cstdint>

class TStream;

// Reads the initial code size and the data sub-blocks at the stream's position and stores one
// colour index per byte into pixels (width x height bytes, rows from the top, or in the four
// interlace passes). Indices past the image are dropped. On failure (a code size outside 2..9,
// a code past the table, a full table not followed by a clear code) the stream is put back where
// it was; otherwise it is left after the data. Data that ends early leaves the rest of pixels as
// it was.
void GifLzwDecompress(TStream* stream, int32_t height, int32_t width, uint8_t* pixels, bool interlaced);

// Decodes the data sub-blocks that follow the initial code size byte (minSize, 0..11) as a
// player does: a code past the table repeats the previous string plus its first byte, and a
// full table is kept until a clear code comes. The stream is left after the terminator, or at its
// end. Indices not decoded keep what pixels held.
struct TGifLzwFrameResult {
    bool complete = false;    // every index of the frame was decoded
    bool terminated = false;  // the zero-length terminator was read
};
TGifLzwFrameResult GifLzwDecodeFrame(TStream& stream, int minSize, int32_t width, int32_t height, uint8_t* pixels,
                                     bool interlaced);

// Writes the initial code size (bitsPerPixel, at least 2), the codes of width x height indices
// in sub-blocks of at most 254 bytes, and the block terminator.
void GifLzwCompress(TStream* stream, int32_t height, int32_t width, int32_t bitsPerPixel, uint8_t* pixels,
                    bool interlaced);

// Installs both coders as the process-wide GIF hooks (IEGifLzwDecompressHook, IEGifLzwCompressHook).
void IEInstallGifLzwHooks();
