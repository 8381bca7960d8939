#include "codecs/ColorManagement.h"

#include "codecs/JpegPlugin.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEICC.h"
#include "imaging/TIEIOProgress.h"
#include "imaging/TIEThreadPool.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Errors.h"
#include "platform/core/TBitmap.h"
#include "platform/core/UnloadFirstLock.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <shared_mutex>

std::atomic<bool> IEColorManagementOn{false};
TIECmsEntryPoints IECms;
void (*IEReleaseMonitorProfilesHook)() = nullptr;

namespace {

// Conversions hold it shared for their whole run, their band workers under that hold; loading
// and unloading hold it alone. So the library is never freed under a conversion still under
// way on a worker (a window closing while its thumbnails are made), and the state and the entry
// points never change while a conversion reads them.
TUnloadFirstLock gPluginLock;
using TExclusiveHold = std::unique_lock<TUnloadFirstLock>;
// Written only under the exclusive hold; atomic so that a caller of IEColorPluginState (and
// LoadColorPlugin's quick answer) may read it without waiting for conversions.
std::atomic<int32_t> gState{0};
void* gHandle = nullptr;

// Above this many pixels in both directions a conversion is split over worker threads.
constexpr int32_t kThreadMinSize = 300;

// Workers of one conversion: each transforms its band of rows.
class TConvertCMSThread : public TIEBandThread {
public:
    using TIEBandThread::TIEBandThread;
};
class TConvertRectCMSThread : public TIEBandThread {
public:
    using TIEBandThread::TIEBandThread;
};

template <typename F>
bool Bind(F& entry, const char* name)
{
    entry = reinterpret_cast<F>(dlsym(gHandle, name));
    return entry != nullptr;
}

bool BindAll()
{
    TIECmsEntryPoints& e = IECms;
    // Every lookup is made, so that a missing one does not hide the others from a debugger.
    bool ok = Bind(e.cmsSetAdaptationState, "cmsSetAdaptationState");
    ok = Bind(e.cmsOpenProfileFromMem, "cmsOpenProfileFromMem") && ok;
    ok = Bind(e.cmsCreate_sRGBProfile, "cmsCreate_sRGBProfile") && ok;
    ok = Bind(e.cmsCreateTransform, "cmsCreateTransform") && ok;
    ok = Bind(e.cmsCloseProfile, "cmsCloseProfile") && ok;
    ok = Bind(e.cmsDoTransform, "cmsDoTransform") && ok;
    ok = Bind(e.cmsDeleteTransform, "cmsDeleteTransform") && ok;
    ok = Bind(e.cmsGetProfileInfoASCII, "cmsGetProfileInfoASCII") && ok;
    return ok;
}

void Release(const TExclusiveHold&)
{
    if (gHandle != nullptr)
        dlclose(gHandle);
    gHandle = nullptr;
    IECms = TIECmsEntryPoints();
}

const char* LibraryName(const std::string& selector)
{
    if (selector == "3")
        return "kvplugin03.so";
    if (selector == "4")
        return "kvplugin04.so";
    return "kvplugin06.so";
}

bool IsSRGBProfile(TcmsHandle profile)
{
    char text[256] = {};
    IECms.cmsGetProfileInfoASCII(profile, 0, "En", "us", text, sizeof text);
    text[sizeof text - 1] = 0;
    if (std::strlen(text) <= 10)
        return false;
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::strstr(text, "SRGB IEC61966") != nullptr;
}

// An sRGB transform for the profile bytes, or none.
TcmsHandle TransformToSRGB(const TIEICC& icc)
{
    IECms.cmsSetAdaptationState(0.0);
    TcmsHandle embedded = IECms.cmsOpenProfileFromMem(icc.Data(), static_cast<uint32_t>(icc.Length()));
    if (embedded != nullptr && IsSRGBProfile(embedded)) {
        IECms.cmsCloseProfile(embedded);
        return nullptr;
    }
    TcmsHandle srgb = IECms.cmsCreate_sRGBProfile();
    TcmsHandle transform = nullptr;
    if (embedded != nullptr && srgb != nullptr)
        transform = IECms.cmsCreateTransform(embedded, IECmsTypeBGR8, srgb, IECmsTypeBGR8, IECmsPerceptual, 0);
    if (embedded != nullptr)
        IECms.cmsCloseProfile(embedded);
    if (srgb != nullptr)
        IECms.cmsCloseProfile(srgb);
    return transform;
}

// Transforms rows [0, rows) through rowAt(y) + left pixel offset, width pixels each, stopping
// after the row at which abort is seen set; on workers when threaded.
template <class TWorker, typename RowAt>
void TransformRows(int32_t rows, int32_t width, TcmsHandle transform, const std::atomic<bool>& abort,
                   bool threaded, RowAt rowAt)
{
    auto band = [&](int32_t first, int32_t count) {
        for (int32_t y = first; y < first + count; ++y) {
            uint8_t* row = rowAt(y);
            IECms.cmsDoTransform(transform, row, row, static_cast<uint32_t>(width));
            if (abort)
                break;
        }
    };
    if (threaded)
        IERunBands<TWorker>(rows, band);
    else
        band(0, rows);
}

bool UseWorkers(bool singleThread, int32_t width, int32_t height)
{
    return !singleThread && IEGlobalCPUCount >= 2 && width > kThreadMinSize && height > kThreadMinSize;
}

}  // namespace

int32_t IEColorPluginState()
{
    return gState;
}

bool LoadColorPlugin(const std::string& selector)
{
    // Already decided: answered without waiting for the conversions under way.
    if (const int32_t state = gState; state != 0)
        return state == 1;
    const TExclusiveHold hold(gPluginLock);
    if (gState != 0)
        return gState == 1;
    gState = -1;
    bool loaded = false;
    const bool ran = CoreGuard("colour management", [&] {
        const std::filesystem::path folder = IEPluginFolder();
        if (!folder.is_absolute())
            return;
        gHandle = dlopen((folder / LibraryName(selector)).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (gHandle == nullptr)
            return;
        if (!BindAll()) {
            Release(hold);
            return;
        }
        gState = 1;
        loaded = true;
    });
    if (!ran)
        Release(hold);
    return loaded;
}

void ResetColorPluginState()
{
    const TExclusiveHold hold(gPluginLock);
    gHandle = nullptr;
    gState = 0;
}

void UnloadColorPlugin()
{
    // Waits for the conversions under way; the ones after it find no library and do nothing.
    const TExclusiveHold hold(gPluginLock);
    CoreGuardEntry("colour management", [&] {
        if (IEReleaseMonitorProfilesHook != nullptr)
            IEReleaseMonitorProfilesHook();
    });
    Release(hold);
    gState = 0;
}

void ConvertEmbeddedProfileToSRGB(TIEBitmap& bitmap, TIEIOProgress& progress, TIOParamsVals& params,
                                  bool singleThread, bool evenWhenSwitchedOff)
{
    const std::shared_lock hold(gPluginLock);
    if ((!IEColorManagementOn && !evenWhenSwitchedOff) || gState != 1 || bitmap.PixelFormat() != ie24BGR || progress.IsAborted() ||
        bitmap.Width() <= 1 || bitmap.Height() <= 1)
        return;
    params.ICCPending = false;
    if (!params.EmbeddedProfile || !params.EmbeddedProfile->IsValid())
        return;
    TcmsHandle transform = nullptr;
    CoreGuard("colour management", [&] {
        transform = TransformToSRGB(*params.EmbeddedProfile);
        if (transform != nullptr) {
            const std::atomic<bool> never{false};
            const std::atomic<bool>& abort = progress.Aborting != nullptr ? *progress.Aborting : never;
            const int32_t w = bitmap.Width();
            const int32_t h = bitmap.Height();
            // A temporary-file image maps one row at a time: only the calling thread may walk it.
            const bool threaded = !singleThread && IEGlobalCPUCount >= 2 && w > kThreadMinSize &&
                                  h > kThreadMinSize && bitmap.Location() != ieTempFile;
            TransformRows<TConvertCMSThread>(h, w, transform, abort, threaded,
                                             [&](int32_t y) { return static_cast<uint8_t*>(bitmap.Scanline(y)); });
        }
    });
    if (transform != nullptr)
        IECms.cmsDeleteTransform(transform);
}

void ApplyColorTransformToTBitmap(TBitmap& bitmap, TcmsHandle transform, bool singleThread)
{
    const std::shared_lock hold(gPluginLock);
    if (!IEColorManagementOn || gState != 1 || transform == nullptr || bitmap.PixelFormat() != pf24bit ||
        bitmap.Width() <= 1 || bitmap.Height() <= 1)
        return;
    CoreGuard("colour management", [&] {
        const std::atomic<bool> never{false};
        TransformRows<TConvertCMSThread>(bitmap.Height(), bitmap.Width(), transform, never,
                                         UseWorkers(singleThread, bitmap.Width(), bitmap.Height()),
                                         [&](int32_t y) { return static_cast<uint8_t*>(bitmap.ScanLine(y)); });
    });
}

void ApplyColorTransformToIEBitmap(TIEBitmap& bitmap, TcmsHandle transform, bool singleThread)
{
    const std::shared_lock hold(gPluginLock);
    if (!IEColorManagementOn || gState != 1 || transform == nullptr || bitmap.PixelFormat() != ie24BGR ||
        bitmap.Width() <= 1 || bitmap.Height() <= 1)
        return;
    CoreGuard("colour management", [&] {
        const std::atomic<bool> never{false};
        const bool threaded =
            UseWorkers(singleThread, bitmap.Width(), bitmap.Height()) && bitmap.Location() != ieTempFile;
        TransformRows<TConvertCMSThread>(bitmap.Height(), bitmap.Width(), transform, never, threaded,
                                         [&](int32_t y) { return static_cast<uint8_t*>(bitmap.Scanline(y)); });
    });
}

void ApplyColorTransformToTBitmapRect(TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                      TcmsHandle transform, bool singleThread)
{
    const std::shared_lock hold(gPluginLock);
    if (!IEColorManagementOn || gState != 1 || transform == nullptr || bitmap.PixelFormat() != pf24bit ||
        bitmap.Width() <= 1 || bitmap.Height() <= 1)
        return;
    CoreGuard("colour management", [&] {
        IEOrderCorners(x1, y1, x2, y2);
        const int32_t maxX = bitmap.Width() - 1;
        const int32_t maxY = bitmap.Height() - 1;
        x1 = std::clamp(x1, 0, maxX);
        x2 = std::clamp(x2, 0, maxX);
        y1 = std::clamp(y1, 0, maxY);
        y2 = std::clamp(y2, 0, maxY);
        const int32_t width = x2 - x1 + 1;
        const int32_t height = y2 - y1 + 1;
        if (width < 2 || height < 2)
            return;
        const std::atomic<bool> never{false};
        TransformRows<TConvertRectCMSThread>(
            height, width, transform, never, UseWorkers(singleThread, width, height),
            [&](int32_t y) { return static_cast<uint8_t*>(bitmap.ScanLine(y1 + y)) + 3 * static_cast<size_t>(x1); });
    });
}
