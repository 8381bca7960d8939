// The plug-in presents Little CMS 2 under the plug-in's name: the program binds the cms*
// entry points by name on this object's handle, and the dynamic loader finds them in the
// library this object depends on. The table below keeps that dependency in place.
#include <lcms2.h>

namespace {

template <typename F>
const void* Address(F f)
{
    return reinterpret_cast<const void*>(f);
}

[[gnu::used]] const void* const kEntryPoints[] = {
    Address(cmsSetAdaptationState), Address(cmsOpenProfileFromMem), Address(cmsCreate_sRGBProfile),
    Address(cmsCreateTransform),    Address(cmsCloseProfile),       Address(cmsDoTransform),
    Address(cmsDeleteTransform),    Address(cmsGetProfileInfoASCII),
};

}  // namespace
