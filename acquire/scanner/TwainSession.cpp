/*
 * Runs scanner operations from start to finish: listing the sources, acquiring images and
 * releasing what a session holds on to. Listing and acquiring first claim the shared IETWBusy
 * flag, and a call that finds it taken returns false instead of waiting. They then set up a
 * context and bring up the proxy window, the source manager and, for an acquisition, the source,
 * and take them down in reverse. The images move while IETW_ModalEventLoop runs, and the flags it
 * leaves in the context decide the result.
 */
#include "acquire/scanner/TwainSession.h"

#include "acquire/scanner/TwainCapabilities.h"
#include "imaging/IEBitRoutines.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEAcquireHooks.h"
#include "io/TIETWainParams.h"

#include <memory>

namespace twain {

namespace {

struct TBusyScope {
    bool owned = false;
    // False when another operation holds the flag.
    bool Take()
    {
        bool expected = false;
        // Testing and setting happen in one atomic step, so two threads cannot both find the flag
        // free.
        owned = IETWBusy.compare_exchange_strong(expected, true);
        return owned;
    }
    ~TBusyScope()
    {
        // A refused call must leave the flag alone, or its return would free it under the
        // operation that still runs.
        if (owned)
            IETWBusy = false;
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry points

bool IETW_GetSourceList(std::vector<std::vector<uint8_t>>& list, TIETWainSession* session, void* parentWindow)
{
    TBusyScope busy;
    if (!busy.Take())
        return false;
    list.clear();
    TIETWainContext c;
    c.OwnerWindow = parentWindow;
    c.Session = session;
    IETW_FillAppIdentity(c);
    CreateProxyWindow(c);
    bool result = false;
    if (IETW_LoadSourceManager(c) && IETW_OpenSourceManager(c)) {
        auto record = std::make_unique<TW_IDENTITY>();
        bool more = IETW_MgrCall(c, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, record.get());
        // Any answer but success ends the list: a manager that keeps failing cannot loop us.
        while (more) {
            if (record->ProductName[0] != 0) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(record.get());
                // Each source is handed on as the raw bytes of its identity record,
                // sizeof(TW_IDENTITY) long; records without a product name are left out but do not
                // end the list.
                list.emplace_back(bytes, bytes + sizeof(TW_IDENTITY));
            }
            *record = TW_IDENTITY{};
            more = IETW_MgrCall(c, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, record.get());
        }
        IETW_CloseSourceManager(c);
        result = true;
        IETW_UnloadSourceManager(c, false);
    }
    DestroyProxyWindow(c, false);
    return result;
}

bool IETW_Acquire(TIEBitmap* bitmap, bool multiPage, TIETWainParams* params, bool nativePixelFormat,
                  void* parentWindow, TIETWainSession* session, TIETWainProgress* progress, TIOParamsVals* ioParams,
                  TIETWainPageCallback callback, std::function<void(TIOParamsVals*)> pageDone,
                  std::function<std::unique_ptr<TIEBitmap>()> newPage)
{
    if (params == nullptr)
        return false;
    if (!params->CapabilitiesRead)
        params->ReadCapabilities();
    TBusyScope busy;
    if (!busy.Take())
        return false;
    TIETWainContext c;
    c.NativePixelFormat = nativePixelFormat;
    c.OwnerWindow = parentWindow;
    c.Session = session;
    c.Modal = true;
    c.SetupOnly = params->SourceSettingsOnly;
    c.MultiPage = multiPage;
    c.Params = params;
    c.Progress = progress;
    // Pages of a multi-page run reach the caller through the callback, so the single targets stay
    // null.
    c.Bitmap = multiPage ? nullptr : bitmap;
    c.IOParams = multiPage ? nullptr : ioParams;
    c.Callback = std::move(callback);
    c.PageDone = std::move(pageDone);
    c.NewPage = std::move(newPage);
    // The parameters number the modes 2 buffered, 1 file, 0 native.
    switch (params->TransferMode()) {
    case 2: c.TransferMode = IETW_XFER_BUFFERED; break;
    case 1: c.TransferMode = IETW_XFER_FILE; break;
    default: c.TransferMode = IETW_XFER_NATIVE; break;
    }
    IETW_FillAppIdentity(c);
    IETW_Log("IETW_Acquire");

    CreateProxyWindow(c);
    bool ready = IETW_LoadSourceManager(c) && IETW_OpenSourceManager(c) && IETW_OpenSource(c);
    if (ready) {
        // With minimal negotiation the source's own settings stand.
        if (!params->MinimalNegotiation)
            IETW_SetCapabilities(c);
        ready = IETW_EnableSource(c);
    }
    // Any step of the chain may have failed, so the manager is closed only if State is 3, the
    // TWAIN state of an open manager without an open source.
    if (!ready) {
        IETW_CloseSource(c);
        if (c.State == 3)
            IETW_CloseSourceManager(c);
        IETW_UnloadSourceManager(c, false);
        DestroyProxyWindow(c, false);
        IETW_Log("IETW_Acquire : FAILED!");
        return false;
    }
    IETW_ModalEventLoop(c);
    IETW_DisableSource(c);
    IETW_CloseSource(c);
    if (c.State == 3)
        IETW_CloseSourceManager(c);
    IETW_UnloadSourceManager(c, false);
    DestroyProxyWindow(c, false);
    if (!multiPage && c.InvertOneBit && bitmap != nullptr && bitmap->PixelFormat() == ie1bit)
        IENegative1bit(bitmap);
    // A run that only shows the source's settings moves no image, so closing them with ClosedOK
    // counts as success.
    const bool result = c.Transferred || (c.SetupOnly && c.ClosedOK);
    IETW_Log("IETW_Acquire : end");
    return result;
}

void IETW_FreeResources(TIETWainSession* session, void* parentWindow)
{
    if (session == nullptr)
        return;
    TIETWainContext c;
    c.Session = session;
    c.OwnerWindow = parentWindow;
    // The operations above pass false to these two calls; true is for giving up what the session
    // kept between them.
    if (session->ProxyWindow != nullptr)
        DestroyProxyWindow(c, true);
    if (session->Library != nullptr)
        IETW_UnloadSourceManager(c, true);
}

}  // namespace twain
