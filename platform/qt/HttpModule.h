// Web addresses are fetched over Qt Network in a module of the program folder (plinder-http.so),
// opened the first time an address is loaded, so that the program starts without the network
// libraries.
#pragma once

#include "io/IEMediaHooks.h"

#include <cstdint>
#include <string>

// The limits come from the caller: the module has no view of the program's settings.
using THttpDownload = TIEHttpResult (*)(const std::string& url, const TIEHttpProgress& progress, int64_t maxBytes,
                                        int32_t idleMs, int32_t totalMs);

inline constexpr const char* kHttpModuleFile = "plinder-http.so";
inline constexpr const char* kHttpDownloadEntry = "PlinderHttpDownload";
