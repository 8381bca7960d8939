// The platform services of the whole program: video files, metafiles, web addresses, scanners,
// cameras and the save-options and PDF page-setup dialogs. Made once at start-up and handed to the
// main window, which hands it on to what creates image I/O components.
#pragma once

#include "io/PlatformServices.h"

TIEPlatformServicesPtr MakePlatformServices();
