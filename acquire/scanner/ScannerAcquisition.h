// Acquisitions from scanners as the window side runs them: the scanner session works on a
// thread of its own, while the calling (user-interface) thread keeps its events going and
// receives the pages and the progress by queued calls. The user's cancel (the aborting flag)
// ends the page being scanned at once and the acquisition before the next page.
#pragma once

struct TIEPlatformServices;
struct TIETWainAcquireRequest;

// Makes the SANE source manager the scanner layer of services: the scanner parameters' source
// list, capabilities and session release, and the multi-page acquisition.
void IEAddScannerLayer(TIEPlatformServices& services);

// One multi-page acquisition for the request; see TIETWainAcquireRequest. Other windows of the
// program take no input while it runs.
bool IERunScannerAcquisition(const TIETWainAcquireRequest& request);
