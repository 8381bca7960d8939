// The drawing layer's "IEV" stream reader: a layer stream as the draw board keeps it for undo and
// re-editing, here of any content. A refused stream is the expected answer to most inputs; only
// crashes, leaks, undefined behaviour, hangs and runaway memory are findings.
#include "drawing/LayerStream.h"
#include "drawing/ObjectStore.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    IEInitializeIOUnit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TIEVObjectStore scratch;
    scratch.Template.FontRecord = IEMakeLogFont("Arial", -11);
    TCustomMemoryStream stream(data, int64_t(size));
    double userScale = 1.0;
    if (IEReadLayerStream(stream, scratch, userScale) == TIEVReadResult::Ok) {
        // What was read must write back.
        TMemoryStream out;
        IEWriteLayerStream(out, scratch, userScale);
    }
    return 0;
}
