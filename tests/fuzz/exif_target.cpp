// The metadata readers: the JPEG segment walk with its EXIF, IPTC and comment parsing, the
// TIFF-structured header walk, and the EXIF block read into a parameter record. An input that
// starts with "Exif" is also read as a lone APP1 payload.
#include "codecs/ExifBlock.h"
#include "codecs/JpegMetadata.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    IEInitializeIOUnit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        {
            TimgData meta(255);
            TCustomMemoryStream stream(data, static_cast<int64_t>(size));
            meta.ReadJpegSections(stream);
        }
        {
            TimgData meta(255);
            TCustomMemoryStream stream(data, static_cast<int64_t>(size));
            meta.ReadTiffHeader(stream);
        }
        TIOParamsVals params;
        if (size >= 4 && std::memcmp(data, "Exif", 4) == 0) {
            IELoadEXIFFromBuffer(data, static_cast<int64_t>(size), params);
            // The same payload as the first segment of a JPEG file.
            if (size + 2 <= 0xFFFF) {
                std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t((size + 2) >> 8), uint8_t(size + 2)};
                jpeg.insert(jpeg.end(), data, data + size);
                jpeg.insert(jpeg.end(), {0xFF, 0xD9});
                TimgData meta(255);
                TCustomMemoryStream stream(jpeg.data(), static_cast<int64_t>(jpeg.size()));
                meta.ReadJpegSections(stream);
            }
        } else {
            TCustomMemoryStream stream(data, static_cast<int64_t>(size));
            IELoadEXIFFromTIFFStream(stream, params);
        }
    } catch (const EPlinderError&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
