// The per-operation context of the scanner protocol and the steps that the session, the
// transfers (TwainTransfers.cpp) and the capability negotiation (TwainCapabilities.h) share:
// calls into the source manager and the source, loading and opening them, the loop that waits
// for the source's notifications, aborting and closing.
#pragma once

#include "acquire/scanner/TwainProtocol.h"
#include "imaging/TIEIOProgress.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TIEBitmap;
class TIETWainParams;
class TIOParamsVals;
struct TIETWainSession;

namespace twain {

// Called once per page in multi-page mode; the page is freed when it returns, so it copies (or
// takes) what it keeps. It may leave a parameter record in params for the page's values.
using TIETWainPageCallback = std::function<void(TIEBitmap* page, TIOParamsVals*& params)>;

// The caller's progress: the event, its sender, the per-cent factor and the caller's aborting
// flag (may be set from another thread).
struct TIETWainProgress {
    TIEProgressEvent Event;
    void* Sender = nullptr;
    double PerFactor = 0;
    std::atomic<bool>* Aborting = nullptr;
    bool IsAborting() const { return Aborting != nullptr && Aborting->load(); }
    void SetAborting() const
    {
        if (Aborting != nullptr)
            *Aborting = true;
    }
};

// Transfer modes of a context.
constexpr int32_t IETW_XFER_NATIVE = 0;
constexpr int32_t IETW_XFER_BUFFERED = 1;
constexpr int32_t IETW_XFER_FILE = 2;

struct TIETWainContext {
    int32_t State = 1;  // 1 pre-session .. 7 transferring
    void* Library = nullptr;
    TIETWDSMEntry Entry = nullptr;
    TIETWMessageQueue* ParentWindow = nullptr;  // handed to the manager when it opens
    uint16_t ReturnCode = TWRC_SUCCESS;
    // Condition of the latest failed call, read once: reading a status clears it at the source.
    uint16_t LastCondition = TWCC_SUCCESS;
    TW_IDENTITY AppId{};
    TW_IDENTITY SourceId{};
    TW_USERINTERFACE UI{};
    struct {
        uint8_t State = 0;  // 0: no failure yet
        uint16_t ReturnCode = 0;
        uint16_t ConditionCode = 0;
    } Failure;
    TW_PENDINGXFERS PendingXfers{};
    bool MultiPage = false;
    TIETWainPageCallback Callback;
    // After each page's record was filled (the page's values are complete).
    std::function<void(TIOParamsVals* params)> PageDone;
    // Gives the bitmap for a page, or nullptr: one of the page's size and format is filled as it
    // is (rows the source leaves out are cleared), saving a fresh allocation per page.
    std::function<std::unique_ptr<TIEBitmap>()> NewPage;
    bool Aborted = false;
    TIETWainParams* Params = nullptr;
    TIOParamsVals* IOParams = nullptr;
    bool NativePixelFormat = false;
    int32_t TransferMode = IETW_XFER_NATIVE;
    bool Transferred = false;
    bool ClosedOK = false;
    bool Stop = false;
    TIEBitmap* Bitmap = nullptr;
    TIETWainProgress* Progress = nullptr;
    TIETWainSession* Session = nullptr;
    void* OwnerWindow = nullptr;
    TIETWMessageQueue* ProxyWindow = nullptr;
    bool InvertOneBit = false;
    bool SetupOnly = false;
    bool Modal = false;
    bool InTransfer = false;
};

// The source manager that later sessions load; nullptr: none (loading then fails).
void IETW_SetSourceManager(TIETWDSMEntry entry);
TIETWDSMEntry IETW_SourceManager();

// Text of a condition code.
std::string IETW_ConditionText(uint16_t condition);

// Masks every floating-point exception around a call into the source manager.
class TIE8087ExceptionsDisabler {
public:
    TIE8087ExceptionsDisabler();
    ~TIE8087ExceptionsDisabler();
    TIE8087ExceptionsDisabler(const TIE8087ExceptionsDisabler&) = delete;
    TIE8087ExceptionsDisabler& operator=(const TIE8087ExceptionsDisabler&) = delete;

private:
    bool saved_ = false;
    uint16_t controlWord_ = 0;
    uint32_t mxcsr_ = 0;
};

// Calls to the open source and to the manager; true for TWRC_SUCCESS.
bool IETW_DSCall(TIETWainContext& c, uint32_t dg, uint16_t dat, uint16_t msg, TW_MEMREF data);
bool IETW_MgrCall(TIETWainContext& c, uint32_t dg, uint16_t dat, uint16_t msg, TW_MEMREF data);
// Records the first failure of the operation (state, return code, condition).
void IETW_RecordFailure(TIETWainContext& c, int32_t state);
void IETW_ResetContext(TIETWainContext& c);
void IETW_FillAppIdentity(TIETWainContext& c);

bool IETW_LoadSourceManager(TIETWainContext& c);
void IETW_UnloadSourceManager(TIETWainContext& c, bool force);
void CreateProxyWindow(TIETWainContext& c);
void DestroyProxyWindow(TIETWainContext& c, bool force);
bool IETW_OpenSourceManager(TIETWainContext& c);
bool IETW_CloseSourceManager(TIETWainContext& c);
bool IETW_OpenSource(TIETWainContext& c);
bool IETW_EnableSource(TIETWainContext& c);
void IETW_ModalEventLoop(TIETWainContext& c);
bool IETW_MessageHook(TIETWainContext& c, const TIETWMsg& msg);
void IETW_EmptyMessageQueue(TIETWainContext& c);
void IETW_AbortAllPendingXfers(TIETWainContext& c);
void IETW_DisableSource(TIETWainContext& c);
void IETW_CloseSource(TIETWainContext& c);

// Transfers (TwainTransfers.cpp).
void IETW_XferReady(TIETWainContext& c);
void IETW_XferReadyMulti(TIETWainContext& c);

// The trace log: a line when the trace file is set, nothing (not even formatting) otherwise.
void IETW_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace twain
