// The import window as the viewer's launch table opens it (the main window's "Import Photos and
// Videos"); the first imported picture opens in the viewer afterwards.
#pragma once

struct TToolWindowRequest;

void OpenImportWindow(const TToolWindowRequest& request);
