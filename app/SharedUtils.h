// The shared utility unit: text and number formatting, name keys, files and folders, external
// processes, DPI scaling and control helpers, system version and input state. Free functions;
// none of them throws. Paths use "/" as the folder separator (the Linux form of the
// program's "\"), and the program's wide and 8-bit texts are both QString here.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

class QComboBox;
class QLineEdit;
class QPainter;
class QTabWidget;
class QWidget;

// ---- Text, number and name-key formatting (SharedUtilsText.cpp) ----

// Replaces every "%1%" by s1 (also by an empty s1), then "%2%".."%4%" by s2..s4 where those are
// non-empty; an empty one leaves its placeholder.
QString FormatPlaceholders(const QString& templ, const QString& s1, const QString& s2 = {},
                           const QString& s3 = {}, const QString& s4 = {});
QString FormatPlaceholdersW(const QString& templ, const QString& s1, const QString& s2 = {},
                            const QString& s3 = {}, const QString& s4 = {});
// The file name without folder and extension; a name whose only "." is its first character is
// returned whole.
QString ExtractFileBody(const QString& path);
QString IntToStrZeroPad(int64_t value, int minDigits);
QString RepeatString(const QString& s, int count);
// "1023 Bytes", "9.99 KB", "101 KB", "1.00 MB" ... ; "." decimals, "," thousands.
QString FormatFileSizeText(int64_t size, const QString& separator);
// Value rounded to digits decimals without trailing zeros ("2.5", "3").
QString FloatToStrTrimmed(double value, int precision, int digits);
QString CleanNulString(const QString& s);

struct TShadowParams {
    int32_t Shadow1 = 4;
    int32_t Shadow2 = 3;
    int32_t Shadow3 = 3;
    int32_t Shadow4 = 80;
};
QString ShadowParamsToText(const TShadowParams& p);
TShadowParams TextToShadowParams(const QString& text);

double GpsDmsToDegrees(const QString& ref, double degrees, double minutes, double seconds);
// D° MM' S.SS" REF. The seconds carry into the minutes (and the minutes into the degrees) when
// they round to 60.00.
QString FormatGpsDms(const QString& ref, double degrees, double minutes, double seconds);

// Name keys. The digest of the UTF-16 bytes of a name: weighted sum, separator, mixed sum.
QString WideNameToAnsiDigest(const QString& name);
QString WideNameToAnsiKey(const QString& name, bool equalsSign);
QString WideNameToAnsiKeyNoExt(const QString& name);
// Lists and caches of the viewer key files by the exact path: on Linux names are
// case-sensitive and any Unicode name is a valid 8-bit (UTF-8) name, so no case folding and no
// digest are needed to make a key.
QString PathToAnsiKey(const QString& path);
QString PathToAnsiKeyNoExt(const QString& path);
// True when text does not survive the ANSI (code page 1252) round trip.
bool HasNonAnsiChars(const QString& text);
QString SanitizeArchivePath(const QString& path);

// ---- Files, folders, shell operations and processes (SharedUtilsFiles.cpp) ----

bool WideFileExistsNoDir(const QString& path);
bool WideDirExistsQuiet(const QString& path);
QString IncludeTrailingBackslashW(const QString& path);
// Drops one trailing "/" or "\" from a path longer than one character (the root stays).
QString ExcludeTrailingBackslashW(const QString& path);
QString ExpandPathFrom(const QString& baseFolder, const QString& path);
bool SameFolderPath(const QString& a, const QString& b);
QString GetTempFolderA();

// Per-user folders: roaming data is the XDG config folder, local data the XDG data folder.
QString GetDesktopFolderPath();
QString GetMyDocumentsPath();
QString GetAppDataPath();
QString GetLocalAppDataPath();

int64_t GetFileSizeByName(const QString& path);
// (low 32 bits of the size, modification time in seconds); (-1, -1) when missing.
QPoint GetFileSizeTimeKey(const QString& path);
bool IsFileInUse(const QString& path);
void WaitWhileFileInUse(const QString& path, bool testExists);

void ForceDeleteFile(const QString& path);
void DeleteFilesInFolder(const QString& folder);
// Removes the program's own files from the per-user settings folders.
void RemoveUserDataFiles();

// Moves path to the user's trash. False when it could not be trashed.
bool MoveFileToTrash(const QString& path);
// The system's own description of an errno value, as a sentence ("No space left on device.");
// empty for 0. Untranslated, like the program's other texts.
QString SystemErrorSentence(int systemError);
// Deletes one file by the delete mode of the settings (0..3; others count as 0): 0 asks and
// trashes, 1 trashes, 2 and 3 delete for good. Shift with mode 0 or 1 deletes for good.
// Permanent deletion always asks first. True when the file is gone afterwards; a delete that
// fails is told in an error box, with the system's reason where it gives one.
bool ShellDeleteFile(QWidget* owner, const QString& path, int mode);
bool ShellCopyMoveFile(QWidget* owner, bool move, const QString& source, const QString& target);
// "Are you sure you want to send "name" to the Trash?"; True for Yes.
bool ConfirmRecycleFile(const QString& path);

// Opens a file or folder with the desktop's handler; never runs it as a program.
void ShellOpenFile(const QString& path);
// Shows the file's folder in the file manager.
void ShowFileInExplorer(const QString& path);
void OpenFolderAndSelect(const QString& path);

// Runs program with its arguments (never through a shell) and waits at most timeoutMs for it;
// answers its exit code, -1 when it could not be started, crashed or ran out of time (then it
// is killed).
int RunProcessAndWait(const QString& program, const QStringList& arguments, int timeoutMs);

// ---- DPI scaling, dark skin and control helpers (SharedUtilsUi.cpp) ----

// value * dpi / 96 rounded half to even when dpi > 96, else value.
int ScaleByDpiAt(int value, int dpi);
int UnscaleByDpiAt(int value, int dpi);
// The same at MForm's screen DPI (96 without a main window).
int ScaleByDpi(int value);
int UnscaleByDpi(int value);
// Process-wide: the dark skin is on.
extern bool DarkSkinOn;
void ApplyDarkThemeToForm(QWidget* form, bool viewsToo, bool progressBarsToo);
void ApplyDarkThemeToControl(QWidget* control, bool viewsToo, bool progressBarsToo);
bool AnyComboDroppedDown(QWidget* control);
void AlignRowControls(QWidget* reference, QWidget* target, QWidget* other1 = nullptr,
                      QWidget* other2 = nullptr, QWidget* other3 = nullptr, QWidget* other4 = nullptr,
                      QWidget* other5 = nullptr);
void SafeSetFocus(QWidget* control);
// Ctrl+A selects all, Ctrl+D clears the selection; Ctrl alone. True when handled.
bool EditCtrlKeys(QLineEdit* edit, int key, Qt::KeyboardModifiers modifiers);
bool ComboCtrlKeys(QComboBox* combo, int key, Qt::KeyboardModifiers modifiers);
void SetControlRedraw(QWidget* control, bool lock);
// Owner-draws one page tab: gradient background and the caption.
void DrawPageControlTab(QPainter& painter, const QRect& rect, const QString& caption, bool active,
                        int xOffset);

// ---- System version, input state and window helpers (SharedUtilsSystem.cpp) ----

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

// ---- File dates, locks, flag files, special folders, associations, processes
//      (SharedUtilsFileTimes.cpp) ----

// Days since 1899-12-30 with the time of day as the fraction, in local time.
using TDateTime = double;
// Process-wide: convert file times with the time-zone rules of the date in question (true,
// the default here: the zone database always has them), else with the current UTC offset and
// the 2-second precision of DOS file dates.
extern bool UseTzFileTimes;
// The current local time.
TDateTime NowLocalDateTime();
// A UTC file time (seconds since 1970 and nanoseconds) as local time; 1980-01-01 when the
// time cannot be converted.
TDateTime FileTimeToLocalDateTime(int64_t utcSeconds, int64_t nanoseconds = 0);
// Last-modification time in local time; the current time for a missing file, a folder or on
// any error.
TDateTime GetFileDateLocal(const QString& path);
// Sets only the modification time (the file must be writable); errors are swallowed.
void SetFileDateLocal(const QString& path, TDateTime localDateTime);

// True when the file cannot be opened, or someone holds any lock on it (a shared or
// exclusive whole-file lock, or a record lock).
bool IsFileLockedExclusive(const QString& path);
// For an existing file whose path holds no "?": up to 8 checks one second apart while it is
// locked.
void WaitWhileFileLocked(const QString& path);
// Writes a small bitmap file whose only purpose is to exist; answers true. Throws
// EFCreateError when the file cannot be written.
bool CreateFlagFile(const QString& path);

// True for an absolute path on a local file system (not a network share or an optical disc).
bool IsLocalDrivePath(const QString& path);
// For an existing path on a local file system its absolute, clean form; otherwise path.
QString ShellNormalizePath(const QString& path);
// The special folder of a folder id (0 desktop, 5 documents, 13 music, 14 videos, 16 desktop,
// 26 roaming application data, 28 local application data, 39 pictures); '' for other ids.
QString GetShellFolderPath(int csidl);
QString GetDesktopPathA(QWidget* owner = nullptr);
// Where installed programs live ("/usr/bin"); '' when missing.
QString GetProgramFilesDir();

// Opens the file with the desktop's handler for its type (never runs it). Answers > 32 on
// success, 2 when the file does not exist, 31 when nothing could open it.
int ShellOpenQuoted(QWidget* owner, const QString& path, int showCommand);
// True when the file exists and a desktop application is registered for its type (the
// freedesktop MIME associations: mimeapps.list and mimeinfo.cache of the XDG folders).
bool HasAssociatedProgram(const QString& path);
// The file name of the executable of a process ('' when it cannot be read).
QString GetProcessModuleName(qint64 processId);

// ---- Input state, message queue, windows and sleep (SharedUtilsInput.cpp) ----

// True while the key of a Windows virtual-key code is held, as the program's own windows
// have seen it: letters, digits, arrows, paging keys, function and keypad keys, Enter, Esc,
// Space, Tab, Backspace, Insert, Delete; 16..18 are the modifiers and 1, 2, 4 the mouse
// buttons. Keys held while the program had no focus read False.
bool IsKeyDown(int virtualKey);
// Discard the pending keyboard or mouse input of the user-interface thread; nothing while
// the main window is not ready.
void FlushKeyMessages();
void FlushMouseMessages();
// Lets a long loop on the user-interface thread keep its windows painted and answering the
// desktop, without taking any user input; nothing while the main window is not ready.
void PumpMessageQueue();
// Applies a Windows show command (0 hide, 1 normal, 2/6/7 minimised, 3 maximised, 4/5/8
// shown, 9 restore). Animations belong to the desktop's compositor, so none is switched.
void ShowWindowNoAnimation(QWidget* window, int showCommand);
// Activates the program's top window: the active modal window, else the first visible,
// enabled top-level window that does not stay on top, else the first one that does.
// Answers the window, or null.
QWidget* ActivateTopAppWindow();
// The same as GetTrayWindowRect.
TRect GetTaskbarRect();
// Keeps the system from suspending while idle until PreventSleepEnd (through the login
// manager's idle inhibitor; nothing where there is none).
void PreventSleepBegin();
void PreventSleepEnd();
// Makes window an owned window of owner: it stays above it.
void SetWindowOwner(QWidget* window, QWidget* owner);
// The window a dialog belongs to: owner's window when given, else the modal window that is up
// (a dialog opened from a dialog), else the active window, else the visible main window; null
// when there is none. A dialog without one may open behind the program's windows.
QWidget* DialogOwnerWindow(QWidget* owner = nullptr);
