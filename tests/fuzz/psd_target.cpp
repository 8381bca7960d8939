// The PSD reader, which the viewer calls directly rather than through the I/O component.
#include "codecs/PsdReader.h"

#include <cstddef>
#include <cstdint>
#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TPSDGraphic graphic;
    TCustomMemoryStream stream(data, static_cast<int64_t>(size));
    try {
        graphic.LoadFromStream(stream);
    } catch (const EPlinderError&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
