// The main window as the shared services see it. They are free functions and small windows used
// from every window, so the main window cannot hand itself to each of them: it registers here for
// its lifetime, and ProgramWindow() is null before and after. A window that needs more of the main
// window (menus, full screen, panels) gets a host interface from it at creation instead.
#pragma once

#include <cstdint>

class QWidget;
class TMyMessager;
class TProgramSettings;

class TProgramWindow {
public:
    virtual ~TProgramWindow() = default;
    virtual QWidget* ProgramWidget() = 0;
    // The main window has been set up (its creation finished, its closing not begun).
    virtual bool ProgramReady() const = 0;
    virtual int32_t ProgramScreenDPI() const = 0;
    virtual int32_t ProgramScrollBarWidth() const = 0;
    // The program's message box, in the main window's font; null before the window made it.
    virtual TMyMessager* ProgramMessager() = 0;
    // The settings object every window reads; null before the window loaded it.
    virtual TProgramSettings* ProgramSettings() = 0;
    // Centres form on the full bounds of the monitor that shows the main window.
    virtual void CenterOnProgramMonitor(QWidget* form) = 0;
    // The viewer frame has been made: the windows that act on the shown picture may open.
    virtual bool ProgramHasViewer() const = 0;
    // Puts a window that belongs to no other over the full-screen window while that shows, else
    // over the main window (nothing before the main window is ready).
    virtual void OwnDialogWindow(QWidget* dialog) = 0;
};

TProgramWindow* ProgramWindow();
void SetProgramWindow(TProgramWindow* window);
// The main window's settings object, or null.
TProgramSettings* ProgramSettingsOrNull();

// Only while there is a main window (a window opened without one keeps its own size and place):
// gives form a client area of exactly width x height, and centres it on the main window's
// monitor.
void SetFormClientSize(QWidget* form, int width, int height);
void CenterFormOnMainMonitor(QWidget* form);
