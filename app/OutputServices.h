// Connects the output windows and the picture dialogs to the program: the imaging core's
// save-options dialog (with the full-screen comparison), the viewer's print and e-mail commands,
// and, at start, the removal of e-mail attachments that ended runs left behind.
#pragma once

class TFImageViewer;
class TOutputHost;
struct TIEPlatformServices;

#include <memory>

void InstallOutputServices();
void AddSaveOptionsDialog(TIEPlatformServices& services);

// What the output windows need of the viewer, answered by the viewer frame.
std::unique_ptr<TOutputHost> MakeViewerOutputHost(TFImageViewer& viewer);
