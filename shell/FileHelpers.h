// Files and folders: existence, paths, per-user folders, sizes, dates, locks, the trash, opening
// with the desktop's handler, special folders, associations and external processes. Paths use "/"
// as the folder separator (the Linux form of the program's "\"). Free functions; none of them
// throws unless it says so.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

class QWidget;

// Whether path names a file the program may open to read: a regular file, after symbolic links
// (platform/core/RegularFile.h). A folder, a named pipe, a device or a socket is not.
bool WideFileExistsNoDir(const QString& path);
// Why path is not opened when it names something other than a file, as a sentence ("It is a
// named pipe, not a file."); empty when it is a regular file, a folder or nothing.
QString NotAFileSentence(const QString& path);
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
// What one look at a file saw: enough to tell that the file changed since an earlier look.
// Invalid (size -1) for a file that was not there.
struct TFileLook {
    int64_t size = -1;
    int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
    uint64_t device = 0;
    uint64_t inode = 0;
    bool Valid() const { return size >= 0; }
    bool operator==(const TFileLook&) const = default;
};
// Whether another program is still writing the file: it holds the file open for writing (told
// by the system for the user's own files), holds an exclusive lock on the whole file or a write
// lock on a part of it, or holds a lease that a reader must first break. With last, also when
// the file is still growing: its size, time or identity differ from the valid look in last;
// last then takes this look. False for a missing file. Never waits.
bool IsFileInUse(const QString& path, TFileLook* last = nullptr);
// How the waits for a file let one second pass: answers false to stop waiting at once. stop,
// when given, ends the second early as soon as it turns true (then the answer is false).
using TFileWaitTick = std::function<bool(const std::atomic<bool>* stop)>;
// The tick of every wait: a second's sleep unless a test puts its own (empty: the sleep again).
void SetFileWaitTick(TFileWaitTick tick);
// One second of a wait for a file, by that tick.
bool FileWaitSecond(const std::atomic<bool>* stop = nullptr);
// The moment between the two first looks at a file written a moment ago (a tenth of a second),
// told the same way; a test may put its own (empty: the sleep again).
void SetFileWaitMoment(TFileWaitTick moment);
// When the path holds no "?" (and, with testExists, names an existing file): up to 8 ticks of a
// second while IsFileInUse, each look compared with the one before it. A file that nobody holds
// but that was written in the last seconds gets a second look a moment after the first. True
// when the file is free, at once or after waiting; false when it is still in use after the last
// tick or the wait was stopped. waiting, when given, is told true as the ticks begin and false
// as they end, not at all when the file is free at the first looks. Waits: never on the
// interface thread.
bool WaitWhileFileInUse(const QString& path, bool testExists, const std::atomic<bool>* stop = nullptr,
                        const std::function<void(bool waiting)>& waiting = {});

void ForceDeleteFile(const QString& path);
void DeleteFilesInFolder(const QString& folder);
// Removes the program's own files from the per-user settings folders; a wallpaper file of the
// program that the desktop shows is taken off the desktop first.
void RemoveUserDataFiles();

// Why a move to the trash failed: the system's reason, and the trash folder that could not be
// made or written when it was the trash that took nothing (empty when the file itself would not
// move).
struct TTrashFailure {
    int SystemError = 0;
    QString Trash;
};
// Moves path to the user's trash (made in the user's data folder when there is none yet). False
// when it could not be trashed; failure, when given, then tells why.
bool MoveFileToTrash(const QString& path, TTrashFailure* failure = nullptr);
// The system's own description of an errno value, as a sentence ("No space left on device.");
// empty for 0. Untranslated, like the program's other texts.
QString SystemErrorSentence(int systemError);
// Deletes one file by the delete mode of the settings (0..3; others count as 0): 0 asks and
// trashes, 1 trashes, 2 and 3 delete for good. Shift with mode 0 or 1 deletes for good.
// Permanent deletion always asks first. True when the file is gone afterwards; a delete that
// fails is told in an error box, with the system's reason where it gives one.
bool ShellDeleteFile(QWidget* owner, const QString& path, int mode);
bool ShellCopyMoveFile(QWidget* owner, bool move, const QString& source, const QString& target);
// Copies the file source to dest whole or not at all: the copy is written to a temporary file
// beside dest and renamed over it only when complete, so a failed copy never leaves dest half
// written. The copy keeps the source's permissions and modification time, as a file manager's
// does. False when nothing was replaced.
bool CopyFileWhole(const QString& source, const QString& dest);
// "Are you sure you want to send "name" to the Trash?" under "Delete File"; True for Yes.
bool ConfirmRecycleFile(const QString& path);
// Asks ConfirmRecycleFile's question (under "Delete Folder" for a folder) and moves path, a file
// or a folder with everything in it, to the trash; never deletes for good. True when it went; a
// move that failed is told in an error box over owner, with the system's reason.
bool AskAndMoveToTrash(QWidget* owner, const QString& path);

// Opens a file or folder with the desktop's handler; never runs it as a program.
void ShellOpenFile(const QString& path);
// Hands a file, folder or address to the desktop's opener. failed, when given, is called on the
// interface thread once nothing took it (no opener, or none of the desktop's programs opens it).
void OpenWithDesktop(const QString& target, std::function<void()> failed = {});
// Shows the file selected in the desktop's file manager (through its session-bus service),
// else opens the file's folder with the desktop's opener. failed, when given, is called on the
// interface thread once neither could show it (no file manager): at once, or when the opener
// gives up.
void ShowFileInExplorer(const QString& path, std::function<void()> failed = {});
void OpenFolderAndSelect(const QString& path);

// Runs program with its arguments (never through a shell) and waits at most timeoutMs for it;
// answers its exit code, -1 when it could not be started, crashed or ran out of time (then it
// is killed).
int RunProcessAndWait(const QString& program, const QStringList& arguments, int timeoutMs);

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
// The time GetFileDateLocal gives for a file last written at utcSeconds and nanoseconds.
TDateTime FileDateLocalAt(int64_t utcSeconds, int64_t nanoseconds);
// Sets only the modification time (the file must be writable); errors are swallowed.
void SetFileDateLocal(const QString& path, TDateTime localDateTime);

// True when the file cannot be opened, or someone holds any lock on it (a shared or
// exclusive whole-file lock, or a record lock).
bool IsFileLockedExclusive(const QString& path);
// For an existing file whose path holds no "?": up to 8 ticks of a second while it is locked.
// True when it is not locked (any more), false when it still is or the wait was stopped.
bool WaitWhileFileLocked(const QString& path, const std::atomic<bool>* stop = nullptr);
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
// True when the file exists and a desktop application is registered for its own type
// (FindAssociatedProgram of shell/DesktopEntries.h).
bool HasAssociatedProgram(const QString& path);
// The file name of the executable of a process ('' when it cannot be read).
QString GetProcessModuleName(qint64 processId);
// The largest window of a running program is in shell/ProcessWindows.h.
