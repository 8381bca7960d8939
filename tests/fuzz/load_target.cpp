// Loads the input through the image I/O component, as the viewer loads a file, with the reader
// chosen by FUZZ_FILE_TYPE (0: by content, as an unknown file is opened). A load that fails is
// the expected answer to most inputs; only crashes, leaks, undefined behaviour, hangs and
// runaway memory are findings.
#include "imaging/CoreServices.h"
#include "imaging/TIEBitmap.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"

#include <cstddef>
#include <cstdint>

#ifndef FUZZ_FILE_TYPE
#define FUZZ_FILE_TYPE 0
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    IEInitializeIOUnit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TVaruzIrIO io;
    try {
        io.LoadFromBuffer(data, static_cast<int64_t>(size), FUZZ_FILE_TYPE);
    } catch (const EPlinderError&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
