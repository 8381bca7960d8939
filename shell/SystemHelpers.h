// The system version class, the processor count, modifier and cursor state, window rectangles and
// the desktop's panel (the taskbar).
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>

class QWidget;

// The program runs as on a current Windows of the 6.x family as its version query reports it:
// class 7; the version tests answer for 6.2, and IsWindows10 for the true version 10.
int GetWindowsVersionClass();
bool IsWin2000OrLater();
bool IsWinXPOrLater();
bool IsWinVistaOrLater();
bool IsWinVistaOr7();
bool IsWin7OrLater();
bool IsWin8OrLater();
bool IsWinNT6x();
bool IsWindows10();
// Maps a reported version onto the class table (platform 1 = 9x, 2 = NT).
int WindowsVersionClassOf(int platform, int major, int minor, const QString& servicePack);
// Processors available to this process, clamped to 1..5.
int GetProcessorCount();
// Milliseconds of a monotonic clock that starts with the program (the tick count of its timings).
int64_t ProgramTickCount();

bool IsCtrlDown();
bool IsCtrlHeld();
bool IsShiftDown();
bool IsShiftHeld();
bool IsAltDown();
bool IsModifierDown();

QPoint GetCursorPoint();
QPoint GetCursorPointZ();
QPoint GetCursorPointOrNone();
void SetCursorPoint(const QPoint& p);
bool IsCursorOverControl(QWidget* control);

QRect GetWindowNormalRect(QWidget* window);
void SetWindowNormalRect(QWidget* window, int left, int top, int width, int height);
bool ForceForegroundWindow(QWidget* window);
// A rectangle as Left, Top, Right, Bottom with Right and Bottom exclusive, in screen pixels.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TRect&) const = default;
};
// The taskbar (the desktop's panel) of the primary screen: what the screen's available area
// leaves out along one whole edge; (-1,-1,-1,-1) when there is none.
TRect GetTrayWindowRect();
bool IsTaskbarInLowerHalf(const TRect& rect, const TRect& tray);
// The monitor rectangle without a taskbar that lies inside it and spans one whole edge.
TRect SubtractTaskbarFromRect(const TRect& monitor, const TRect& tray);
