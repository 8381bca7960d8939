#include "shell/ProgramWindow.h"

#include <QWidget>

namespace {
TProgramWindow* g_programWindow = nullptr;
}  // namespace

TProgramWindow* ProgramWindow() { return g_programWindow; }

void SetProgramWindow(TProgramWindow* window) { g_programWindow = window; }

TProgramSettings* ProgramSettingsOrNull() { return g_programWindow ? g_programWindow->ProgramSettings() : nullptr; }

void SetFormClientSize(QWidget* form, int width, int height)
{
    // A Qt widget's size is its client size: the frame lies outside it.
    if (g_programWindow && form)
        form->resize(width, height);
}

void CenterFormOnMainMonitor(QWidget* form)
{
    if (g_programWindow)
        g_programWindow->CenterOnProgramMonitor(form);
}
