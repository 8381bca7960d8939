// System version, input state and window helpers of the utility unit.
#include "shell/SystemHelpers.h"
#include "imaging/TIEThreadPool.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
// The version the program's version query reports on every current Windows (no manifest).
constexpr int kPlatform = 2;
constexpr int kMajor = 6;
constexpr int kMinor = 2;
// Read by IsWindows10 alone. The other tests use 6.2, so IsWindows10 and IsWinNT6x are both true.
constexpr int kTrueMajor = 10;

Qt::KeyboardModifiers Mods()
{
    // Asks for the state of the keys at this moment, not the one left by the last event the
    // program handled.
    return QGuiApplication::queryKeyboardModifiers();
}
}  // namespace

int WindowsVersionClassOf(int platform, int major, int minor, const QString& servicePack)
{
    if (platform == 1) {
        if (major == 4 && minor == 0)
            return 0;
        // The second character of the service pack text decides: " A " gives 2, an empty text
        // gives 1. The size test must come first, as it guards the index.
        if (major == 4 && minor == 10)
            return servicePack.size() >= 2 && servicePack[1] == QLatin1Char('A') ? 2 : 1;
        if (major == 4 && minor == 90)
            return 3;
        return -1;
    }
    if (platform == 2) {
        if (major <= 4)
            return 4;
        if (major == 5 && minor == 0)
            return 5;
        if (major == 5 && (minor == 1 || minor == 2))
            return 6;
        if (major == 6)
            return 7;
        return -1;
    }
    return -1;
}

int GetWindowsVersionClass()
{
    return WindowsVersionClassOf(kPlatform, kMajor, kMinor, {});
}

bool IsWin2000OrLater()
{
    const int c = GetWindowsVersionClass();
    // An unknown version (-1) counts as later: platform 2 with major 10 has no class of its own,
    // yet passes here.
    return c < 0 || c > 4;
}
bool IsWinXPOrLater() { return (kMajor == 5 && kMinor >= 1) || kMajor >= 6; }
bool IsWinVistaOrLater() { return kMajor >= 6; }
bool IsWinVistaOr7() { return kMajor == 6 && (kMinor == 0 || kMinor == 1); }
bool IsWin7OrLater() { return (kMajor == 6 && kMinor >= 1) || kMajor >= 7; }
bool IsWin8OrLater() { return (kMajor == 6 && kMinor >= 2) || kMajor >= 7; }
bool IsWinNT6x() { return kMajor == 6; }
bool IsWindows10() { return kTrueMajor == 10; }

int GetProcessorCount()
{
    return IEMachineProcessorCount();
}

bool IsCtrlDown() { return Mods() & Qt::ControlModifier; }
bool IsCtrlHeld() { return IsCtrlDown(); }
bool IsShiftDown() { return Mods() & Qt::ShiftModifier; }
bool IsShiftHeld() { return IsShiftDown(); }
bool IsAltDown() { return Mods() & Qt::AltModifier; }
// Asked on every refresh tick: the state the program's own input left, without a question to the
// display server, which a starved machine may answer late. Its callers ask only while their
// window is active, which gets the modifier keys.
bool IsModifierDown()
{
    return QGuiApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
}

QPoint GetCursorPoint() { return QCursor::pos(); }
QPoint GetCursorPointZ() { return QCursor::pos(); }
QPoint GetCursorPointOrNone()
{
    return QGuiApplication::primaryScreen() ? QCursor::pos() : QPoint(-1, -1);
}
void SetCursorPoint(const QPoint& p) { QCursor::setPos(p); }

bool IsCursorOverControl(QWidget* control)
{
    if (!control)
        return false;
    const QPoint p = control->mapFromGlobal(QCursor::pos());
    return p.x() >= 0 && p.x() <= control->width() && p.y() >= 0 && p.y() <= control->height();
}

QRect GetWindowNormalRect(QWidget* window)
{
    if (!window)
        return {};
    const QRect n = window->normalGeometry();
    // Falls back to the current geometry when Qt has no valid normal rectangle for the window.
    return n.isValid() ? n : window->geometry();
}

void SetWindowNormalRect(QWidget* window, int left, int top, int width, int height)
{
    if (window)
        window->setGeometry(left, top, width, height);
}

bool ForceForegroundWindow(QWidget* window)
{
    if (!window)
        return false;
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    // Activation is a request to the window system, so this can still be false just after a call
    // that later succeeds.
    return window->isActiveWindow();
}

// Finds the taskbar as the strip by which the primary screen's available area falls short of the
// whole on exactly one side. On 1920 by 1080 with 1040 rows available the result is {0, 1040,
// 1920, 1080}. No strip, or space taken on several sides, gives all -1.
TRect GetTrayWindowRect()
{
    const TRect none{-1, -1, -1, -1};
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return none;
    const QRect g = s->geometry();
    const QRect a = s->availableGeometry();
    const TRect G{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
    const TRect A{a.left(), a.top(), a.right() + 1, a.bottom() + 1};
    if (A.Left == G.Left && A.Right == G.Right && A.Top == G.Top && A.Bottom < G.Bottom)
        return {G.Left, A.Bottom, G.Right, G.Bottom};
    if (A.Left == G.Left && A.Right == G.Right && A.Bottom == G.Bottom && A.Top > G.Top)
        return {G.Left, G.Top, G.Right, A.Top};
    if (A.Top == G.Top && A.Bottom == G.Bottom && A.Right == G.Right && A.Left > G.Left)
        return {G.Left, G.Top, A.Left, G.Bottom};
    if (A.Top == G.Top && A.Bottom == G.Bottom && A.Left == G.Left && A.Right < G.Right)
        return {A.Right, G.Top, G.Right, G.Bottom};
    return none;
}

// True when the middle of rect lies above the taskbar's top and the taskbar's centre is strictly
// inside rect. For {0, 0, 1920, 1080} and a bar from row 1040, 540 is above 1040 and (960, 1060)
// is inside; a bar along the top fails the first test.
bool IsTaskbarInLowerHalf(const TRect& rect, const TRect& t)
{
    const int cx = (t.Left + t.Right) / 2;
    const int cy = (t.Top + t.Bottom) / 2;
    if ((rect.Top + rect.Bottom) / 2 >= t.Top)
        return false;
    return rect.Left < cx && cx < rect.Right && rect.Top < cy && cy < rect.Bottom;
}

// Cuts t off r only if it lies inside r and covers one whole side: {0, 0, 1920, 1080} less a bar
// from row 1040 ends at 1040. For a rectangle starting at 0, the all -1 result of
// GetTrayWindowRect fails the first test and r comes back unchanged.
TRect SubtractTaskbarFromRect(const TRect& r, const TRect& t)
{
    if (!(t.Left >= r.Left && t.Right <= r.Right && t.Top >= r.Top && t.Bottom <= r.Bottom))
        return r;
    if (t.Left == r.Left && t.Right == r.Right && t.Top > r.Top && t.Bottom == r.Bottom)
        return {r.Left, r.Top, r.Right, t.Top};
    if (t.Left == r.Left && t.Right == r.Right && t.Top == r.Top && t.Bottom < r.Bottom)
        return {r.Left, t.Bottom, r.Right, r.Bottom};
    if (t.Left == r.Left && t.Right < r.Right && t.Top == r.Top && t.Bottom == r.Bottom)
        return {t.Right, r.Top, r.Right, r.Bottom};
    // Right edges are exclusive: the work area ends where the taskbar begins.
    if (t.Left > r.Left && t.Right == r.Right && t.Top == r.Top && t.Bottom == r.Bottom)
        return {r.Left, r.Top, t.Left, r.Bottom};
    return r;
}

// Milliseconds since the first call, which starts the clock and so returns about 0. Use only
// differences between two results; the value is unrelated to system time or uptime.
int64_t ProgramTickCount()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
