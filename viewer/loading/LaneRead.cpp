// A read on a worker lane.
#include "viewer/loading/LaneRead.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"

#include <limits>

TLaneRead::TLaneRead() : picture(std::make_unique<TIEBitmap>()), params(std::make_unique<TIOParamsVals>())
{
    picture->SetSizeThreshold(std::numeric_limits<int64_t>::max());
    picture->SetLocation(ieHeap);
}

TLaneRead::~TLaneRead() = default;

void TLaneRead::Run(const TIEPlatformServicesPtr& services, const std::atomic<bool>& abort,
                    const std::function<void(TVaruzIrIO&)>& load)
{
    TVaruzIrIO io(picture.get(), services);
    // The reader works on its own parameters: params goes in here and is overwritten with the
    // result after the load.
    io.AssignParams(*params);
    io.OnProgress = [&](void*, int32_t) {
        if (abort.load())
            io.Aborting = true;
    };
    load(io);
    // The handler refers to locals of this call, so it is removed once the load returns.
    io.OnProgress = nullptr;
    params->Assign(io.Params());
    // An abort raised after the last progress report still counts as stopped.
    ok = !io.Aborting && !abort.load();
}
