// A picture read on a worker lane into a bitmap of its own, with the parameters it was read with
// and found; the interface thread takes it from there once the lane hands it back.
#pragma once

#include "io/PlatformServices.h"
#include "viewer/loading/FileStamp.h"

#include <atomic>
#include <functional>
#include <memory>

class TIEBitmap;
class TIOParamsVals;
class TVaruzIrIO;

struct TLaneRead {
    TLaneRead();
    ~TLaneRead();

    std::unique_ptr<TIEBitmap> picture;
    // Set before the read: what to read with; after it: what the read found.
    std::unique_ptr<TIOParamsVals> params;
    // The read ended complete, not stopped.
    bool ok = false;
    // The file's state as the read began; invalid for bytes read from memory.
    TFileStamp stamp;

    // Runs load with a reader over picture, made with services and params; abort stops it at
    // the codec's next report.
    void Run(const TIEPlatformServicesPtr& services, const std::atomic<bool>& abort,
             const std::function<void(TVaruzIrIO&)>& load);
};
