// ICC colour management through the optional plug-in library "kvplugin04.so" (or "kvplugin03.so"
// / "kvplugin06.so"), a shared object that exports the Little CMS 2 interface. The library is
// loaded at most once per process (until UnloadColorPlugin), only by absolute path from the
// plug-in folder (IEPluginFolder), and its entry points are bound by name. While no library is
// loaded, or IEColorManagementOn is false, every conversion here does nothing.
//
// LoadColorPlugin and UnloadColorPlugin run on the user-interface thread; the conversions may
// run on any thread and split large images into bands on worker threads that all call the
// library's transform with the same handle. A conversion holds the library for its whole run:
// loading and unloading wait for the conversions under way, and a conversion that starts after
// an unload finds no library and leaves the pixels as they are.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class TBitmap;
class TIEBitmap;
class TIOParamsVals;
struct TIEIOProgress;

// Embedded profiles are converted to sRGB (and views may apply monitor transforms) only while
// this is true. Its owners set it to the result of LoadColorPlugin; readers on workers see it
// change between their files.
extern std::atomic<bool> IEColorManagementOn;

// The library's entry points, with their published signatures. Profiles and transforms are the
// library's opaque handles.
using TcmsHandle = void*;
struct TIECmsEntryPoints {
    double (*cmsSetAdaptationState)(double d) = nullptr;
    TcmsHandle (*cmsOpenProfileFromMem)(const void* data, uint32_t size) = nullptr;
    TcmsHandle (*cmsCreate_sRGBProfile)() = nullptr;
    TcmsHandle (*cmsCreateTransform)(TcmsHandle input, uint32_t inputFormat, TcmsHandle output,
                                     uint32_t outputFormat, uint32_t intent, uint32_t flags) = nullptr;
    int (*cmsCloseProfile)(TcmsHandle profile) = nullptr;
    void (*cmsDoTransform)(TcmsHandle transform, const void* input, void* output, uint32_t pixels) = nullptr;
    void (*cmsDeleteTransform)(TcmsHandle transform) = nullptr;
    uint32_t (*cmsGetProfileInfoASCII)(TcmsHandle profile, int info, const char language[3], const char country[3],
                                       char* buffer, uint32_t size) = nullptr;
};
// Bound by LoadColorPlugin, emptied by UnloadColorPlugin, both on the user-interface thread: that
// thread may call through them at any time (the image view builds and applies its monitor
// transforms through them); another thread only inside the conversions below.
extern TIECmsEntryPoints IECms;

// 8-bit blue-green-red pixels, the byte order of 24-bit rows.
constexpr uint32_t IECmsTypeBGR8 = 0x40419;
constexpr uint32_t IECmsPerceptual = 0;

// Load state: 0 not tried, -1 tried and failed, 1 loaded and bound. Never waits.
int32_t IEColorPluginState();

// Only the first call after start (or after UnloadColorPlugin) tries to load: selector "3" gives
// "kvplugin03.so", "4" "kvplugin04.so", anything else "kvplugin06.so". True when the library is
// loaded and all eight entry points are bound; later calls return that outcome, whatever their
// selector. Never throws.
bool LoadColorPlugin(const std::string& selector);
// The load state back to 0, so that the next LoadColorPlugin tries again (the viewer frame does
// so as it is made). A library already loaded is forgotten, not released: transforms made
// through it may still be held. Waits for the conversions under way. Never throws.
void ResetColorPluginState();
// Waits for the conversions under way, then releases the view's monitor profiles
// (IEReleaseMonitorProfilesHook) and the library; the state returns to 0. Never throws.
void UnloadColorPlugin();
// Set by the view unit that caches monitor profiles opened through IECms; called before the
// library goes away, while UnloadColorPlugin holds it alone: it calls IECms directly and none of
// the conversions below, which would wait for that hold on its own thread for ever.
extern void (*IEReleaseMonitorProfilesHook)();

// Converts a 24-bit bitmap larger than 1 x 1 from Params' embedded profile to sRGB, in place.
// Clears Params.ICCPending. An sRGB IEC61966 profile, a profile that cannot be opened or a
// transform that cannot be made leaves the pixels as they are. Stops after the row at which the
// progress record's abort flag is seen set. Errors are swallowed. evenWhenSwitchedOff: for a
// picture managed whatever IEColorManagementOn says (a loaded library is still needed).
void ConvertEmbeddedProfileToSRGB(TIEBitmap& bitmap, TIEIOProgress& progress, TIOParamsVals& params,
                                  bool singleThread, bool evenWhenSwitchedOff = false);
// Apply a ready transform (BGR8 to BGR8) in place to every row of a 24-bit bitmap larger than 1 x 1.
void ApplyColorTransformToTBitmap(TBitmap& bitmap, TcmsHandle transform, bool singleThread);
void ApplyColorTransformToIEBitmap(TIEBitmap& bitmap, TcmsHandle transform, bool singleThread);
// The same for the rectangle with inclusive corners (x1, y1) and (x2, y2), in any order, clamped
// into the bitmap; nothing for a rectangle less than 2 pixels wide or high.
void ApplyColorTransformToTBitmapRect(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                      TcmsHandle transform, bool singleThread);
