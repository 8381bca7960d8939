// The import window as the viewer's launch table opens it (the main window's "Import Photos and
// Videos"); the first imported picture opens in the viewer afterwards.
#pragma once

#include "import/ImportWindow.h"

struct TToolWindowRequest;

// Over the system's volumes, cameras and phones.
void OpenImportWindow(const TToolWindowRequest& request);
// Over the volumes and devices of sources (its Volumes and Cameras; the rest is filled here).
void OpenImportWindowOn(const TToolWindowRequest& request, TImportHost sources);
