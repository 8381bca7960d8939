// The drawing layer's clipboard block reader: any program can put a block under the layer's
// clipboard format. A refused block is the expected answer to most inputs; only crashes, leaks,
// undefined behaviour, hangs and runaway memory are findings.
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
    if (IEReadClipboardBlock(data, int64_t(size), scratch) == TIEVReadResult::Ok) {
        // What was pasted can be copied again.
        for (int32_t h : scratch.ZOrder())
            scratch.AddToSelection(h);
        TMemoryStream out;
        IEWriteClipboardBlock(out, scratch);
    }
    return 0;
}
