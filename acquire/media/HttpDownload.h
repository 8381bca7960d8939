// Downloads one web address with Qt Network for the imaging core's address loads: certificates
// are checked, proxies come from the system's settings (never for the machine itself), and the
// body size and the time are limited by the core's settings (IEMediaHooks.h).
#pragma once

#include "io/IEMediaHooks.h"

#include <string>

// Runs a local event loop until the transfer ends; needs the application object.
TIEHttpResult IEHttpDownload(const std::string& url, const TIEHttpProgress& progress);
