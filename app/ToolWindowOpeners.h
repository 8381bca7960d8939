// Gives the viewer's launch table the editing windows that exist, once; the main window does it
// when it is made, before any frame can open one.
#pragma once

void InstallToolWindowOpeners();
