// Reader and writer of single GIF frames. The LZW coding goes through the record's hooks
// (GifLzwDecodeHook, GifLzwEncodeHook) or, when those are empty, the process-wide ones.
// Failures set the progress record's abort flag; nothing is thrown for bad data.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

class TStream;
class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// A GIF's logical screen of this many pixels is composed as it stands however small the file
// (room for a few frames on a 4K screen); a larger one only as far as the frames reach on it,
// since a few bytes may claim a screen of 65535 x 65535.
constexpr int64_t kGifScreenPixelsAlways = int64_t(1) << 23;

// Loads frame GIF_IMAGEINDEX: 1-bit when its table is exactly black then white, 8-bit paletted
// with NativePixelFormat, else 24-bit. Indices past the colour table read black; a frame without
// any colour table is read through a gray ramp. imageCount receives the number of frames in the
// file. paramsOnly reads no pixels; unless ignoreAlpha, a frame with a used transparent index
// returns an 8-bit alphaMask (0 where transparent; created when empty), otherwise alphaMask is
// emptied.
void ReadGifStream(TStream& stream, TIEBitmap* bitmap, int32_t& imageCount, bool paramsOnly, bool ignoreAlpha,
                   std::unique_ptr<TIEMask>& alphaMask, TIEIOProgress& progress, TIOParamsVals& params);

// What a decoder that takes whole files needs to show frame frameIndex (clamped into the
// stream's frames): the header, the frames up to that one with their graphic controls, and a
// trailer. The rest of the stream is walked through to count its frames (frameCount), without
// being held. Reads from the stream's position; abort is looked at between blocks. False when
// the stream holds no GIF or no frame, abort is set, or a frame to be handed is no LZW (a code
// size above 11) or has more data than a picture of its size ever needs.
bool CopyGifFramesUpTo(TStream& stream, int32_t frameIndex, const std::atomic<bool>* abort, std::vector<uint8_t>& gif,
                       int32_t& frameCount);

// Writes one frame at the stream's position with BITSPERSAMPLE colours (an alpha channel takes
// the last palette index as transparent), the GIF_ fields and the comment lines. The bitmap is
// left as it was.
void WriteGifStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress);

// WriteGifStream into a file that replaces fileName only when the whole frame was written.
// Throws EFCreateError when the file cannot be created.
void WriteGifFile(const std::filesystem::path& fileName, TIEBitmap* bitmap, TIOParamsVals& params,
                  TIEIOProgress& progress);
