/*
 * Forwards a download to an entry point in a separately loaded module, adding the core's size and
 * time limits; failures before that come back as a result with Error set.
 */
#include "acquire/media/HttpDownload.h"

#include "platform/core/LazyLibrary.h"
#include "platform/qt/HttpModule.h"

#include <QCoreApplication>

namespace {

// The network libraries come with the module, the first time an address is loaded.
THttpDownload HttpModule()
{
    // Initialised once, so a failed load is remembered too and is not tried again. The library
    // object is static as well and outlives this initialiser, as the returned function pointer
    // needs.
    static const THttpDownload entry = []() -> THttpDownload {
        static const std::string path = (IEProgramFolder() / kHttpModuleFile).string();
        static TLazyLibrary module("web addresses", {path.c_str()});
        THttpDownload download = nullptr;
        if (!module.Open() || !module.Resolve(download, kHttpDownloadEntry))
            return nullptr;
        return download;
    }();
    return entry;
}

}  // namespace

TIEHttpResult IEHttpDownload(const std::string& url, const TIEHttpProgress& progress)
{
    if (QCoreApplication::instance() == nullptr) {
        TIEHttpResult result;
        result.Error = "no application object";
        return result;
    }
    const THttpDownload download = HttpModule();
    if (download == nullptr) {
        TIEHttpResult result;
        result.Error = "the module for web addresses cannot be used";
        return result;
    }
    return download(url, progress, IEHttpMaxBodyBytes, IEHttpIdleTimeoutMs, IEHttpTotalTimeoutMs);
}
