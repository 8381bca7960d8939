// Reader and writer of Windows icon files and reader of cursor files. An icon file holds
// several pictures of one subject; the reader decodes the largest (a 256-pixel one first),
// from its device-independent bitmap (1, 4, 8, 24 or 32 bits, with the transparency rows as
// alpha) or from its embedded PNG file. The cursor reader decodes the picture CUR_IMAGEINDEX
// names and reports its hot spot. The writer stores one picture per requested size, each
// resampled from the image and kept at its own depth.
// The content tests of both formats live with the other content tests (io/IEDetect.h).
#pragma once

#include "imaging/TIEIOProgress.h"
#include "platform/core/Streams.h"

#include <cstdint>
#include <memory>
#include <span>

class TStream;
class TIEBitmap;
class TIEMask;
class TIOParamsVals;
struct TIEIcoSize;

// Raised by the icon reader for a picture depth that NativePixelFormat cannot keep:
// "Unsupported pixel format".
class EIcoError : public EPlinderError {
public:
    using EPlinderError::EPlinderError;
};

// The picture count of the header at the stream's position (no test of the header); the
// position is restored.
int32_t GetIcoImageCount(TStream& stream);

// Reads the largest picture of the icon at the stream's position and sets ICO_IMAGEINDEX to
// it; IcoWriteSizes and IcoWriteDepths receive what the directory lists. A file that is really
// a BMP is read as one. Unless ignoreAlpha, transparency comes back in alphaMask (8-bit, 255
// opaque; created when empty, emptied when the picture is opaque). paramsOnly stops before the
// pixels of a bitmap picture (a PNG picture is decoded whole). An implausible size gives a
// 1 x 1 image without failure; anything that cannot be decoded sets the abort flag.
void ReadIcoStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TIEIOProgress& progress, std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha);

// Reads picture CUR_IMAGEINDEX of the cursor at the stream's position and sets CUR_XHOTSPOT
// and CUR_YHOTSPOT. Transparent pixels of 1-, 4- and 8-bit pictures take CUR_BACKGROUND; the
// mask is always handed back unless ignoreAlpha.
void ReadCurStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TIEIOProgress& progress, std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha);

// The number of leading IcoWriteSizes entries whose width is above 0: the pictures a save writes.
int32_t IcoWriteCount(const TIOParamsVals& params);

// Writes an icon with one picture per size: bitCounts[i] (1, 4, 8, 24, 32; 0 from
// SAMPLESPERPIXEL and BITSPERSAMPLE; a missing entry counts as 0) gives its depth. The bitmap
// is left as it was. StoredPalette ends as the table of the last 4- or 8-bit picture. A short
// write, no sizes or a size below 1 set the abort flag.
void WriteIcoStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress,
                    std::span<const TIEIcoSize> sizes, std::span<const int32_t> bitCounts);
