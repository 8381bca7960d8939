// The imaging-annotation reader of TIFF tag 32932: any block is read into marks, and the marks
// read are written and read once more.
#include "imaging/TIEImagingAnnot.h"

#include <cstddef>
#include <cstdint>
#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        TIEImagingAnnot annot;
        IEAnnotLoadFromBuffer(&annot, data, static_cast<int64_t>(size));
        const std::vector<uint8_t> again = IEAnnotSaveToBuffer(&annot);
        TIEImagingAnnot reread;
        IEAnnotLoadFromBuffer(&reread, again.data(), static_cast<int64_t>(again.size()));
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
