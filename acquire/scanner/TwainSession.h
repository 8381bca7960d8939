// Scanner sessions over a source manager: listing the sources, one complete acquisition of an
// image or of a feeder's pages, and freeing what a session kept, each an operation on the
// per-operation context of TwainContext.h.
//
// An operation runs entirely on the thread that calls it; the source's notifications arrive
// through the session's message queue. The source manager is the one registered with
// IETW_SetSourceManager (the scanner layer over SANE, or a test's own).
#pragma once

#include "acquire/scanner/TwainContext.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TIEBitmap;
class TIETWainParams;
class TIOParamsVals;
struct TIETWainSession;

// The imaging core reaches these through the hooks of IEAcquireHooks.h, whose dispatchers
// carry the same names; the namespace keeps the two apart.
namespace twain {

// Entry points for the scanner parameters and the multi-image component.
bool IETW_GetSourceList(std::vector<std::vector<uint8_t>>& list, TIETWainSession* session, void* parentWindow);
bool IETW_Acquire(TIEBitmap* bitmap, bool multiPage, TIETWainParams* params, bool nativePixelFormat,
                  void* parentWindow, TIETWainSession* session, TIETWainProgress* progress, TIOParamsVals* ioParams,
                  TIETWainPageCallback callback, std::function<void(TIOParamsVals*)> pageDone = {},
                  std::function<std::unique_ptr<TIEBitmap>()> newPage = {});
void IETW_FreeResources(TIETWainSession* session, void* parentWindow);

}  // namespace twain
