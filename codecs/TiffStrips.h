// Strip and tile decoding of one TIFF page: allocates the bitmap in the pixel format the page
// calls for, undoes compression and predictor row by row and converts the samples, alpha into
// the caller's mask. Old-style JPEG data goes to the JPEG reader whole.
#pragma once

#include "imaging/IEColorTypes.h"
#include "imaging/TIEIOProgress.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TIEBitmap;
class TIEMask;

// What the reader found in the page's directory, handed over for one decode.
struct TTIFFImageDescr {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t SamplesPerPixel = 1;
    int32_t BitsPerSample = 1;       // of the first sample
    int32_t RowsPerStrip = 0;        // already the image height when absent or 4294967295
    int32_t TileWidth = -1;
    int32_t TileLength = -1;
    int32_t Photometric = 2;         // the tag's value (8 for CIELab)
    int32_t PlanarConfig = 1;
    int32_t Compression = 1;         // the tag's value (1, 2, 3, 4, 5, 6, 7, 8, 32773, 32946, ...)
    std::vector<int32_t> StripOffsets;
    std::vector<int32_t> StripByteCounts;
    std::vector<int32_t> TileOffsets;
    std::vector<int32_t> TileByteCounts;
    std::vector<TRGB> Palette;       // 2^bits entries, blue-green-red; empty without ColorMap
    std::vector<uint16_t> TransferFunction;
    int32_t Predictor = 1;
    int32_t T4Options = 0;
    int32_t T6Options = 0;
    int32_t FillOrder = 1;
    std::vector<uint8_t> JpegTables;
    int32_t JpegProc = 0;
    int64_t JpegInterchangeFormat = 0;  // relative to Base; 0 when absent
    int32_t ExtraSamples = 0;
    bool NoAlpha = false;
    bool ThumbnailMode = false;
    bool Intel = true;
    std::string Software;            // the Software tag (some producers store 12-bit data)
    int64_t Base = 0;                // offsets count from here
    TTiffLzwDecompressFunc LzwDecode = nullptr;
};

// Decodes the page described by descr from stream into bitmap. Never throws for bad data:
// failures set the progress record's abort flag; rows decoded before stay in the bitmap.
// alphaMask receives an 8-bit mask of the image size (255 where opaque) when the page carries
// alpha and descr.NoAlpha is false.
void TiffDecodeImage(const TTIFFImageDescr& descr, TIEBitmap* bitmap, TStream& stream, TIOParamsVals& params,
                     std::unique_ptr<TIEMask>& alphaMask, TIEIOProgress& progress);
