// Joins the import window to the viewer's table of windows: the main window's "Import Photos and
// Videos" command opens it, and the first imported picture opens in the viewer afterwards.
#pragma once

void RegisterImportWindow();
