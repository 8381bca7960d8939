/*
 * Carries each TWAIN call to the registered manager entry point and keeps the context's state in
 * step with it. The state climbs from 2 (manager loaded) through 3 (manager open), 4 (source open)
 * and 5 (source enabled) to 6 and 7 (transfer ready and running), and the closing functions walk
 * it back down. Manager and source calls go through two wrappers that catch exceptions and note
 * the error condition. While a source is enabled, messages from the proxy queue pass through
 * IETW_MessageHook, which starts transfers and disables the source. A session, when given, keeps
 * the manager and proxy between contexts.
 */
#include "acquire/scanner/TwainContext.h"

#include "io/IEAcquireHooks.h"
#include "io/TIETWainParams.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>

namespace twain {

namespace {

// Atomic because one thread may register the manager while another loads it.
std::atomic<TIETWDSMEntry> gSourceManager{nullptr};
// Stands for a loaded manager library: the manager is a registered entry point, never a file.
int gLibraryToken = 0;


// Clears the whole field, then copies at most 33 bytes, so the last byte is always the terminating
// zero: a 40-character name is cut to 33.
void CopyName(char (&field)[34], const std::string& text)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), sizeof field - 1));
}

// Stops at the end of the field, because a source may fill all 34 bytes without a terminating
// zero.
std::string NameOf(const char (&field)[34])
{
    return std::string(field, strnlen(field, sizeof field));
}

// The condition of the latest failure, asked of the manager in state 3 and of the source from
// state 4 on.
uint16_t AskCondition(TIETWainContext& c)
{
    // Below state 3 there is no open manager to ask, so the answer is a sequence error without a
    // call.
    if (c.State < 3 || c.Entry == nullptr)
        return TWCC_SEQERROR;
    TW_STATUS status{};
    uint16_t rc = TWRC_FAILURE;
    {
        TIE8087ExceptionsDisabler guard;
        // Calls the entry point directly: going through IETW_DSCall would ask for the condition of
        // a failed status call again. It also leaves c.ReturnCode with the code of the call that
        // failed.
        rc = c.Entry(&c.AppId, c.State >= 4 ? &c.SourceId : nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    }
    return rc == TWRC_SUCCESS ? status.ConditionCode : TWCC_BUMMER;
}

// Keeps the number and its text together in the parameters. Without parameters the condition
// remains only in the context.
void StoreLastError(TIETWainContext& c, uint16_t condition)
{
    if (c.Params == nullptr)
        return;
    c.Params->LastError = condition;
    c.Params->LastErrorText = IETW_ConditionText(condition);
}

}  // namespace

// Affects later loads only: a context that is already loaded, or a session that keeps an entry
// point, goes on using the earlier one.
void IETW_SetSourceManager(TIETWDSMEntry entry)
{
    gSourceManager = entry;
}

TIETWDSMEntry IETW_SourceManager()
{
    return gSourceManager.load();
}

// ---------------------------------------------------------------------------------------------
// Trace log

void IETW_Log(const char* format, ...)
{
    // Shared by all callers, so lines from different threads do not mix. It is held from reading
    // the file name until the file is closed.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string& name = IEAcquireLogFileName();
    if (name.empty())
        return;
    char message[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char stamp[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(stamp, sizeof stamp, "%x %X", &local);
    // Created when missing; closed after every line so that a crash keeps what was written.
    std::FILE* file = std::fopen(name.c_str(), "a");
    if (file == nullptr)
        return;
    std::fprintf(file, "%s  : %s\n", stamp, message);
    std::fclose(file);
}

// Turns a condition code into text for the user and the log. A code without a case keeps its
// number, so 7 gives "Unknown Condition 7".
std::string IETW_ConditionText(uint16_t condition)
{
    switch (condition) {
    case 0: return "Operation worked.";
    case 1: return "General failure. Unload Source immediately.";
    case 2: return "Not enough memory to complete operation.";
    case 3: return "Source Manager unable to find the specified Source.";
    case 4: return "Source is connected to maximum supported number of applications.";
    case 5:
        return "Source or Source Manager reported an error to the user and handled the error; no application "
               "action required.";
    case 6:
        return "Capability not supported by Source or operation (get, set) is not supported on capability, or "
               "capability had dependencies on other capabilities and cannot be operated upon at this time";
    case 9: return "Unrecognized operation triplet.";
    case 10: return "Data parameter out of supported range.";
    case 11: return "Illegal operation for current Source Manager Source state.";
    case 12: return "Unknown destination in DSM_Entry.";
    case 13: return "Capability not supported by Source.";
    case 14: return "Operation not supported on capability.";
    case 15: return "Capability has dependencies on other capabilities and cannot be operated upon at this time.";
    case 16: return "File System operation is denied (file is protected).";
    case 17: return "Operation failed because file already exists.";
    case 18: return "File not found.";
    case 19: return "Operation failed because directory is not empty.";
    case 20:
    case 21: return "Transfer failed because of a feeder error";
    default: return "Unknown Condition " + std::to_string(condition);
    }
}

// ---------------------------------------------------------------------------------------------
// Calls

TIE8087ExceptionsDisabler::TIE8087ExceptionsDisabler()
{
#if defined(__x86_64__) || defined(__i386__)
    uint16_t cw = 0;
    uint32_t csr = 0;
    // Both units are saved, since scanner code may calculate with x87 or SSE instructions and each
    // has its own exception masks.
    asm volatile("fnstcw %0" : "=m"(cw));
    asm volatile("stmxcsr %0" : "=m"(csr));
    controlWord_ = cw;
    mxcsr_ = csr;
    saved_ = true;
    // The low six bits mask all x87 exceptions, so an invalid operation or a division by zero
    // yields a value instead of a trap.
    const uint16_t masked = 0x133F;
    // Bits 7 to 12 are the six SSE exception masks; the other settings of the thread are kept.
    const uint32_t maskedCsr = csr | 0x1F80;
    asm volatile("fldcw %0" : : "m"(masked));
    asm volatile("ldmxcsr %0" : : "m"(maskedCsr));
#endif
}

TIE8087ExceptionsDisabler::~TIE8087ExceptionsDisabler()
{
#if defined(__x86_64__) || defined(__i386__)
    // Restores the caller's settings, also when an exception leaves the scope of the call.
    if (saved_) {
        asm volatile("fldcw %0" : : "m"(controlWord_));
        asm volatile("ldmxcsr %0" : : "m"(mxcsr_));
    }
#endif
}

// Sends a call to the source. True means TWRC_SUCCESS only, so callers for whom another code is a
// good answer, such as TWRC_XFERDONE or TWRC_DSEVENT, have to look at c.ReturnCode.
bool IETW_DSCall(TIETWainContext& c, uint32_t dg, uint16_t dat, uint16_t msg, TW_MEMREF data)
{
    // Set beforehand so that a missing entry point ends as a failure too.
    c.ReturnCode = TWRC_FAILURE;
    if (c.Entry != nullptr) {
        try {
            TIE8087ExceptionsDisabler guard;
            c.ReturnCode = c.Entry(&c.AppId, &c.SourceId, dg, dat, msg, data);
        } catch (const std::exception& e) {
            IETW_Log("IETW_DS : Exception -> %s", e.what());
            c.ReturnCode = TWRC_FAILURE;
        }
    }
    // For DAT_EVENT, other codes are ordinary answers telling whose message it was, so they are
    // not treated as errors.
    if (c.ReturnCode != TWRC_SUCCESS && c.ReturnCode != TWRC_XFERDONE && dat != DAT_EVENT) {
        // A condition exists only for TWRC_FAILURE. Another code, such as a cancel, is noted with
        // TWCC_SUCCESS instead of a leftover condition.
        c.LastCondition = c.ReturnCode == TWRC_FAILURE ? AskCondition(c) : TWCC_SUCCESS;
        // A capability the source refuses is no error of the operation: it must not hide one.
        if (c.Params != nullptr && dat != DAT_CAPABILITY) {
            StoreLastError(c, c.LastCondition);
            IETW_Log("IETW_DS : %s", c.Params->LastErrorText.c_str());
        }
    }
    return c.ReturnCode == TWRC_SUCCESS;
}

// The counterpart of IETW_DSCall for the manager itself, which TWAIN addresses with a null
// destination.
bool IETW_MgrCall(TIETWainContext& c, uint32_t dg, uint16_t dat, uint16_t msg, TW_MEMREF data)
{
    c.ReturnCode = TWRC_FAILURE;
    if (c.Entry != nullptr) {
        try {
            TIE8087ExceptionsDisabler guard;
            c.ReturnCode = c.Entry(&c.AppId, nullptr, dg, dat, msg, data);
        } catch (const std::exception& e) {
            IETW_Log("IETW_Mgr : Exception -> %s", e.what());
            c.ReturnCode = TWRC_FAILURE;
        }
    }
    if (c.ReturnCode != TWRC_SUCCESS) {
        // The manager answers for itself: ask it even when a source is open.
        const int32_t state = c.State;
        // AskCondition picks whom to ask by the state, so it is lowered for the question and
        // restored afterwards: 5 becomes 3, while 2 stays 2 and gives a sequence error.
        c.State = std::min(state, 3);
        c.LastCondition = c.ReturnCode == TWRC_FAILURE ? AskCondition(c) : TWCC_SUCCESS;
        c.State = state;
        // The end of the source list is how an enumeration finishes, so it must not replace the
        // last error.
        if (c.Params != nullptr && c.ReturnCode != TWRC_ENDOFLIST) {
            StoreLastError(c, c.LastCondition);
            IETW_Log("IETW_Mgr : %s", c.Params->LastErrorText.c_str());
        }
    }
    return c.ReturnCode == TWRC_SUCCESS;
}

// Keeps the first failure only, since later ones are often its consequences; a state of 0 means
// none yet. The codes are copied from the context, so this has to run before another call changes
// them.
void IETW_RecordFailure(TIETWainContext& c, int32_t state)
{
    if (c.Failure.State != 0)
        return;
    c.Failure.State = static_cast<uint8_t>(state);
    if (state >= 2 && state <= 5) {
        c.Failure.ReturnCode = c.ReturnCode;
        c.Failure.ConditionCode = c.LastCondition;
    }
}

// Overwrites the pointers without releasing anything, so a proxy that no session keeps must be
// destroyed first.
void IETW_ResetContext(TIETWainContext& c)
{
    c = TIETWainContext{};
}

// Has to run before the manager is opened, because AppId accompanies each call. The parameters, if
// present, supply language, country and names.
void IETW_FillAppIdentity(TIETWainContext& c)
{
    TW_IDENTITY& id = c.AppId;
    id = TW_IDENTITY{};
    // The manager assigns the id when it is opened.
    id.Id = 0;
    id.Version.MajorNum = 1;
    id.Version.MinorNum = 0;
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 9;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    if (c.Params != nullptr) {
        id.Version.Language = static_cast<uint16_t>(c.Params->AppLanguage);
        id.Version.Country = static_cast<uint16_t>(c.Params->AppCountry);
        CopyName(id.Version.Info, c.Params->AppVersionInfo);
        CopyName(id.Manufacturer, c.Params->AppManufacturer);
        CopyName(id.ProductFamily, c.Params->AppProductFamily);
        CopyName(id.ProductName, c.Params->AppProductName);
    } else {
        id.Version.Language = static_cast<uint16_t>(-1);
        id.Version.Country = 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Manager, proxy window and source

bool IETW_LoadSourceManager(TIETWainContext& c)
{
    IETW_Log("IETW_LoadSourceManager");
    if (c.State >= 2) {
        IETW_Log("IETW_LoadSourceManager : already loaded");
        return true;
    }
    // The session's copy wins over the registered entry, so contexts sharing a session keep
    // talking to the same manager.
    if (c.Session != nullptr && c.Session->Library != nullptr) {
        c.Library = c.Session->Library;
        c.Entry = reinterpret_cast<TIETWDSMEntry>(c.Session->EntryPoint);
        c.State = 2;
        IETW_Log("IETW_LoadSourceManager : already loaded");
        return true;
    }
    // Only a manager registered in the process is used: nothing is loaded from a path.
    const TIETWDSMEntry entry = gSourceManager.load();
    if (entry != nullptr) {
        IETW_Log("IETW_LoadSourceManager : Load OK");
        // Only a non-null mark: the session's Library is tested above to see whether a manager is
        // kept.
        c.Library = &gLibraryToken;
        c.Entry = entry;
        c.State = 2;
    }
    if (c.Session != nullptr) {
        c.Session->Library = c.Library;
        c.Session->EntryPoint = reinterpret_cast<void*>(c.Entry);
    }
    IETW_Log(c.State >= 2 ? "IETW_LoadSourceManager : Ok" : "IETW_LoadSourceManager : FAILED!");
    return c.State >= 2;
}

void IETW_UnloadSourceManager(TIETWainContext& c, bool force)
{
    IETW_Log("IETW_UnloadSourceManager");
    // Force makes the session forget the manager. Without it, only the context's copies are
    // dropped from state 2, and the next context picks the manager up from the session again.
    if (force && c.Session != nullptr && c.Session->Library != nullptr) {
        c.Session->Library = nullptr;
        c.Session->EntryPoint = nullptr;
        c.Library = nullptr;
        c.Entry = nullptr;
        c.State = 1;
        IETW_Log("IETW_UnloadSourceManager : Unload OK");
    } else if (!force && c.State == 2) {
        c.Library = nullptr;
        c.Entry = nullptr;
        c.State = 1;
        IETW_Log("IETW_UnloadSourceManager not Unloaded, for future uses");
    }
}

void CreateProxyWindow(TIETWainContext& c)
{
    IETW_Log("CreateProxyWindow");
    // A proxy kept by the session is reused; a new one is handed to the session, which then keeps
    // it beyond this context.
    if (c.Session != nullptr && c.Session->ProxyWindow != nullptr) {
        c.ProxyWindow = static_cast<TIETWMessageQueue*>(c.Session->ProxyWindow);
        IETW_Log("CreateProxyWindow : already created");
        return;
    }
    c.ProxyWindow = new TIETWMessageQueue;
    if (c.Session != nullptr)
        c.Session->ProxyWindow = c.ProxyWindow;
    IETW_Log("CreateProxyWindow : created");
}

void DestroyProxyWindow(TIETWainContext& c, bool force)
{
    IETW_Log("DestroyProxyWindow");
    if (!force) {
        // A proxy the session does not keep would otherwise be lost.
        if (c.Session == nullptr || c.Session->ProxyWindow != c.ProxyWindow) {
            delete c.ProxyWindow;
            c.ProxyWindow = nullptr;
            return;
        }
        IETW_Log("DestroyProxyWindow : not destroyed, for future uses");
        return;
    }
    TIETWMessageQueue* proxy = c.ProxyWindow;
    // A new context may not have picked up the session's proxy yet, so it is taken from there.
    // Both pointers are cleared below so that neither refers to the deleted queue.
    if (proxy == nullptr && c.Session != nullptr)
        proxy = static_cast<TIETWMessageQueue*>(c.Session->ProxyWindow);
    delete proxy;
    c.ProxyWindow = nullptr;
    if (c.Session != nullptr)
        c.Session->ProxyWindow = nullptr;
    IETW_Log("DestroyProxyWindow : destroyed");
}

bool IETW_OpenSourceManager(TIETWainContext& c)
{
    IETW_Log("IETW_OpenSourceManager");
    // Remembered because closing the manager has to name the same parent. The call takes the
    // address of a handle, hence the local copy.
    c.ParentWindow = c.ProxyWindow;
    TW_HANDLE parent = c.ParentWindow;
    if (IETW_MgrCall(c, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent)) {
        c.State = 3;
        IETW_Log("IETW_OpenSourceManager : Ok");
        return true;
    }
    IETW_RecordFailure(c, 3);
    IETW_Log("IETW_OpenSourceManager : FAILED!");
    return false;
}

bool IETW_CloseSourceManager(TIETWainContext& c)
{
    IETW_Log("IETW_CloseSourceManager");
    // Remaining messages are handled while the proxy still exists; below state 5 the hook merely
    // discards them.
    IETW_EmptyMessageQueue(c);
    c.ReturnCode = TWRC_SUCCESS;
    TW_HANDLE parent = c.ParentWindow;
    if (IETW_MgrCall(c, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent))
        c.State = 2;
    return c.State == 2;
}

// Moves from state 3 to 4. The selected entry is matched by product name; a missing or unusable
// selection opens the default source.
bool IETW_OpenSource(TIETWainContext& c)
{
    IETW_Log("IETW_OpenSource");
    if (c.State != 3)
        return false;
    std::string wanted;
    if (c.Params != nullptr) {
        const int32_t index = c.Params->SelectedSource();
        if (index >= 0 && static_cast<size_t>(index) < c.Params->SourceList.size()) {
            const std::vector<uint8_t>& record = c.Params->SourceList[static_cast<size_t>(index)];
            // An entry holds the raw bytes of an identity. One that is too short is not read and
            // counts as no selection.
            if (record.size() >= sizeof(TW_IDENTITY)) {
                TW_IDENTITY id;
                std::memcpy(&id, record.data(), sizeof id);
                wanted = NameOf(id.ProductName);
            }
        }
    }
    c.SourceId = TW_IDENTITY{};
    if (!wanted.empty()) {
        // The chosen scanner or none: another one is never opened in its place.
        bool found = false;
        TW_IDENTITY id{};
        bool more = IETW_MgrCall(c, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
        while (more) {
            if (NameOf(id.ProductName) == wanted) {
                found = true;
                break;
            }
            // Emptied so that nothing of the previous source remains in the next answer.
            id = TW_IDENTITY{};
            more = IETW_MgrCall(c, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id);
        }
        IETW_Log("Opening \"%s\"", wanted.c_str());
        if (!found) {
            // The search ended with the end of the list, which carries no condition, so the reason
            // is filled in by hand before IETW_RecordFailure copies it.
            c.ReturnCode = TWRC_FAILURE;
            c.LastCondition = TWCC_NODS;
            StoreLastError(c, TWCC_NODS);
            IETW_RecordFailure(c, 4);
            IETW_Log("IETW_OpenSource : FAILED!");
            return false;
        }
        c.SourceId = id;
    } else {
        IETW_Log("Opening default source");
    }
    // When no name was wanted, SourceId is still empty here, which asks the manager for its
    // default source.
    if (!IETW_MgrCall(c, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &c.SourceId)) {
        IETW_RecordFailure(c, 4);
        IETW_Log("IETW_OpenSource : FAILED!");
        return false;
    }
    // Raised before the custom data is sent, so that a failure there is asked of the source and
    // not of the manager.
    c.State = 4;
    if (c.Params != nullptr && c.Params->SourceCustomData.Size() > 0) {
        const auto length = static_cast<size_t>(c.Params->SourceCustomData.Size());
        TW_CUSTOMDSDATA custom{};
        custom.hData = IETW_GlobalAlloc(length);
        if (custom.hData != nullptr) {
            custom.InfoLength = static_cast<uint32_t>(length);
            std::memcpy(IETW_GlobalLock(custom.hData), c.Params->SourceCustomData.Memory(), length);
            // The result is not checked: a source that refuses its stored settings still counts as
            // open.
            IETW_DSCall(c, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &custom);
            IETW_GlobalFree(custom.hData);
        }
    }
    const std::string info = NameOf(c.SourceId.Version.Info);
    IETW_Log("Success opening name:\"%s\" ver:\"%s\" twain:%u.%u", NameOf(c.SourceId.ProductName).c_str(),
             info.c_str(), c.SourceId.ProtocolMajor, c.SourceId.ProtocolMinor);
    return true;
}

bool IETW_EnableSource(TIETWainContext& c)
{
    IETW_Log("IETW_EnableSource");
    if (c.State != 4)
        return false;
    c.UI.ShowUI = (c.Params != nullptr && c.Params->ShowSourceUI) ? 0xFFFF : 0;
    c.UI.ModalUI = c.Modal ? 0xFFFF : 0;
    c.UI.hParent = c.ProxyWindow;
    IETW_Log("IETW_EnableSource : ShowUI=%u hParent=%p ModalUI=%u", c.UI.ShowUI, c.UI.hParent, c.UI.ModalUI);
    // The return code is examined instead of the result, because a source may be enabled and still
    // answer with a code other than success; only failure and cancel leave the state at 4.
    IETW_DSCall(c, DG_CONTROL, DAT_USERINTERFACE, c.SetupOnly ? MSG_ENABLEDSUIONLY : MSG_ENABLEDS, &c.UI);
    if (c.ReturnCode == TWRC_FAILURE || c.ReturnCode == TWRC_CANCEL) {
        IETW_RecordFailure(c, 5);
        IETW_Log("IETW_EnableSource : FAILED!");
        return false;
    }
    c.State = 5;
    IETW_Log("IETW_EnableSource : Ok");
    return true;
}

// ---------------------------------------------------------------------------------------------
// The loop and the hook

void IETW_ModalEventLoop(TIETWainContext& c)
{
    IETW_Log("IETW_ModalEventLoop");
    // Cleared so that a stop requested before the loop does not end it at once. Disabling or
    // closing the source, or aborting, sets it again.
    c.Stop = false;
    TIETWMsg msg;
    while (c.State > 4 && !c.Transferred && !c.Stop && c.ProxyWindow != nullptr) {
        if (!c.ProxyWindow->Get(msg))
            break;
        IETW_Log("IETW_ModalEventLoop : event.msg=$%.4x", msg.message);
        // No window of this thread takes other messages.
        IETW_MessageHook(c, msg);
    }
    c.Stop = false;
    IETW_Log("IETW_ModalEventLoop : end");
}

// Offers a message to the source and acts on what the source reports back. The result tells
// whether the message belonged to the source.
bool IETW_MessageHook(TIETWainContext& c, const TIETWMsg& msg)
{
    if (c.State < 5) {
        IETW_Log("IETW_MessageHook : state = %d", c.State);
        return false;
    }
    // TWAIN takes a writable pointer, so the source gets a copy and the caller's message stays as
    // it was.
    TIETWMsg copy = msg;
    TW_EVENT event{};
    event.pEvent = &copy;
    event.TWMessage = MSG_NULL;
    IETW_DSCall(c, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    IETW_Log("IETW_MessageHook : event.msg=$%.4x", event.TWMessage);
    // Taken now because the calls made in the switch overwrite c.ReturnCode.
    const bool consumed = c.ReturnCode == TWRC_DSEVENT;
    switch (event.TWMessage) {
    case MSG_XFERREADY:
        // Emptying the queue during a transfer leads back into this function, so a second ready
        // notice must not start a transfer inside the running one.
        if (!c.InTransfer) {
            c.InTransfer = true;
            c.State = 6;
            if (c.MultiPage)
                IETW_XferReadyMulti(c);
            else
                IETW_XferReady(c);
            if (c.Aborted)
                IETW_DisableSource(c);
            c.InTransfer = false;
            IETW_Log("IETW_MessageHook : processed MSG_XFERREADY");
        }
        break;
    case MSG_CLOSEDSREQ: IETW_DisableSource(c); break;
    case MSG_CLOSEDSOK: {
        c.ClosedOK = true;
        // Comes before the read because custom data may be exchanged only in state 4.
        IETW_DisableSource(c);
        TW_CUSTOMDSDATA custom{};
        if (IETW_DSCall(c, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &custom)) {
            // The length the source states is believed only if the block really holds that many
            // bytes.
            if (custom.InfoLength > 0 && custom.hData != nullptr && IETW_GlobalSize(custom.hData) >= custom.InfoLength &&
                c.Params != nullptr) {
                c.Params->SourceCustomData.Clear();
                c.Params->SourceCustomData.Write(IETW_GlobalLock(custom.hData), custom.InfoLength);
            }
            IETW_GlobalFree(custom.hData);
        }
        break;
    }
    default: break;
    }
    return consumed;
}

void IETW_EmptyMessageQueue(TIETWainContext& c)
{
    if (c.ProxyWindow == nullptr)
        return;
    TIETWMsg msg;
    while (c.ProxyWindow->Peek(msg)) {
        if (msg.message == IETW_WM_QUIT) {
            // Put back so that the loop that has to end on it still finds it.
            c.ProxyWindow->Post(msg);
            break;
        }
        IETW_MessageHook(c, msg);
    }
}

void IETW_AbortAllPendingXfers(TIETWainContext& c)
{
    IETW_Log("IETW_AbortAllPendingXfers");
    c.Stop = true;
    // The page in progress is ended first, then the waiting ones are discarded. With 3 pages still
    // pending the state becomes 6 and the reset follows; with 0 it goes straight to 5 and no reset
    // is sent.
    if (c.State == 7) {
        c.PendingXfers = TW_PENDINGXFERS{};
        if (IETW_DSCall(c, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &c.PendingXfers))
            c.State = c.PendingXfers.Count != 0 ? 6 : 5;
        else
            c.State = 6;
    }
    if (c.State == 6) {
        IETW_DSCall(c, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &c.PendingXfers);
        c.State = 5;
    }
    IETW_EmptyMessageQueue(c);
}

void IETW_DisableSource(TIETWainContext& c)
{
    IETW_Log("IETW_DisableSource");
    c.Stop = true;
    if (c.State == 5) {
        IETW_DSCall(c, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &c.UI);
        // Lowered whatever the source answered, and before the queue is emptied, so leftover
        // messages are discarded by the hook instead of starting another transfer.
        c.State = 4;
    }
    IETW_EmptyMessageQueue(c);
}

// Steps down from 5 to 4 to 3. In state 6 or 7 it only sets Stop, so IETW_AbortAllPendingXfers has
// to come first. If the manager refuses, the state stays at 4.
void IETW_CloseSource(TIETWainContext& c)
{
    IETW_Log("IETW_CloseSource");
    c.Stop = true;
    if (c.State == 5)
        IETW_DisableSource(c);
    if (c.State == 4 && IETW_MgrCall(c, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &c.SourceId))
        c.State = 3;
}

}  // namespace twain
