// The program's own video, web-address and acquisition services, made once for a test program.
#pragma once

#include "acquire/media/MediaHooks.h"
#include "io/PlatformServices.h"

namespace plindertest {

inline const TIEPlatformServicesPtr& MediaServices()
{
    static const TIEPlatformServicesPtr services = [] {
        auto made = std::make_shared<TIEPlatformServices>();
        IEAddMediaServices(*made);
        return made;
    }();
    return services;
}

}  // namespace plindertest
