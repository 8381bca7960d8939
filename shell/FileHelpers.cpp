// Files, folders, shell operations and processes of the utility unit.
#include "shell/FileHelpers.h"
#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"

#include "platform/qt/TSafeSaveFile.h"
#include "shell/DesktopBackground.h"
#include "shell/InputHelpers.h"
#include "shell/SystemHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/UiHelpers.h"

#include "shell/MessageBoxes.h"
#include "shell/ProgramWindow.h"
#include "platform/core/RegularFile.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

bool WideFileExistsNoDir(const QString& path)
{
    return !path.isEmpty() && IsRegularFile(FileSystemPath(path));
}

QString NotAFileSentence(const QString& path)
{
    const QString kind =
        path.isEmpty() ? QString() : QString::fromLatin1(NonRegularKind(FileSystemPath(path)));
    if (kind.isEmpty() || LookAtPath(path).IsFolder)
        return {};
    return QStringLiteral("It is %1, not a file.").arg(kind);
}

bool WideDirExistsQuiet(const QString& path)
{
    return LookAtPath(path).IsFolder;
}

QString IncludeTrailingBackslashW(const QString& path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString ExcludeTrailingBackslashW(const QString& path)
{
    if (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        return path.left(path.size() - 1);
    return path;
}

QString ExpandPathFrom(const QString& baseFolder, const QString& path)
{
    // Resolved against the folder without changing the process's current folder, which other
    // threads may rely on.
    if (path.startsWith(QLatin1Char('/')) || !WideDirExistsQuiet(baseFolder))
        return AbsolutePathOf(path);
    return AbsolutePathOf(IncludeTrailingBackslashW(baseFolder) + path);
}

bool SameFolderPath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    auto norm = [](const QString& p) {
        const QString canon = CanonicalPathOf(p);
        return IncludeTrailingBackslashW(canon.isEmpty() ? QDir::cleanPath(p) : canon);
    };
    return norm(a) == norm(b);  // Linux names are case-sensitive
}

QString GetTempFolderA()
{
    return IncludeTrailingBackslashW(QDir::tempPath());
}

QString GetDesktopFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString GetMyDocumentsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString GetAppDataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString GetLocalAppDataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

int64_t GetFileSizeByName(const QString& path)
{
    const TPathFacts facts = LookAtPath(path);
    return facts.Exists ? facts.Size : -1;
}

QPoint GetFileSizeTimeKey(const QString& path)
{
    const TPathFacts facts = LookAtPath(path);
    if (!facts.Exists)
        return {-1, -1};
    return {int(uint32_t(uint64_t(facts.Size))), int(uint32_t(facts.ModifiedNs / 1000000000))};
}

namespace {

void LeaseBroken(int) {}

// A lease's break is told by SIGIO, whose default action ends the process at once: a program
// that opened the probed file for writing while the probe held its lease would end this one.
// The signal says nothing the probe needs (it lets go of the lease at once anyway), so it is
// caught and dropped, unless some part of the process handles or ignores it already. Caught,
// not ignored: an ignored signal stays ignored in every program this one starts (its editors,
// the desktop's opener and what that opens), a caught one is back to its default there.
// Looked at on every probe, as a test or a library may have set the default back.
void KeepLeaseBreaksHarmless()
{
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
        return;
    struct sigaction caught {};
    caught.sa_handler = LeaseBroken;
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    ::sigaction(SIGIO, &caught, nullptr);
}

TFileLook LookOf(const struct stat& st)
{
    TFileLook look;
    look.size = st.st_size;
    look.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    look.device = st.st_dev;
    look.inode = st.st_ino;
    return look;
}

// Whether someone holds the open file for writing or locked against readers.
bool HeldForWriting(int fd)
{
    // Linux has no share modes. The system refuses a read lease on a file that someone holds
    // open for writing, which is what a deny-write open tells elsewhere. The lease lives only
    // between two calls: a writer's open meanwhile waits for that moment (one that must not
    // wait is told to try again), never for the lease-break time. Leases are granted on the
    // user's own files only, so locks are looked at as well, and growth catches the rest.
    KeepLeaseBreaksHarmless();
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    else if (errno == EAGAIN)
        return true;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return true;
    // A write lock on any part, a process's own record locks included.
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
}

}  // namespace

bool IsFileInUse(const QString& path, TFileLook* last)
{
    const int fd = OpenRegularFile(FileSystemPath(path), O_RDONLY);
    if (fd < 0) {
        const bool leased = errno == EWOULDBLOCK;  // another holds a lease: it has been told to let go
        if (last)
            *last = TFileLook{};
        return leased;
    }
    struct stat st {};
    const TFileLook look = ::fstat(fd, &st) == 0 ? LookOf(st) : TFileLook{};
    bool busy = HeldForWriting(fd);
    ::close(fd);
    if (last) {
        // Still growing: a writer that lets go between its writes is seen only by what it left.
        busy = busy || (last->Valid() && !(look == *last));
        *last = look;
    }
    return busy;
}

namespace {

std::mutex& FileWaitTickMutex()
{
    static std::mutex m;
    return m;
}

TFileWaitTick& FileWaitTickSlot()
{
    static TFileWaitTick tick;
    return tick;
}

TFileWaitTick& FileWaitMomentSlot()
{
    static TFileWaitTick moment;
    return moment;
}

// length, in short sleeps so that a stop is seen soon.
bool SleepFor(std::chrono::milliseconds length, const std::atomic<bool>* stop)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + length;
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
        if (stop && stop->load())
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), end - now));
    }
    return !(stop && stop->load());
}

bool Wait(TFileWaitTick& slot, std::chrono::milliseconds length, const std::atomic<bool>* stop)
{
    TFileWaitTick tick;
    {
        std::lock_guard lock(FileWaitTickMutex());
        tick = slot;
    }
    return tick ? tick(stop) : SleepFor(length, stop);
}

// Whether the file was written within the last seconds (or carries a time just ahead of now).
bool WrittenJustNow(const TFileLook& look)
{
    const int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    return look.Valid() && std::abs(nowNs - look.modifiedNs) < 2000000000;
}

// Up to 8 ticks while busyNow and then busy() after each; true when it is no longer busy.
bool WaitWhile(bool busyNow, const std::function<bool()>& busy, const std::atomic<bool>* stop)
{
    for (int ticks = 0; busyNow; ++ticks) {
        if (ticks == 8 || !FileWaitSecond(stop))
            return false;
        busyNow = busy();
    }
    return true;
}

}  // namespace

bool FileWaitSecond(const std::atomic<bool>* stop)
{
    return Wait(FileWaitTickSlot(), std::chrono::seconds(1), stop);
}

void SetFileWaitTick(TFileWaitTick tick)
{
    std::lock_guard lock(FileWaitTickMutex());
    FileWaitTickSlot() = std::move(tick);
}

void SetFileWaitMoment(TFileWaitTick moment)
{
    std::lock_guard lock(FileWaitTickMutex());
    FileWaitMomentSlot() = std::move(moment);
}

bool WaitWhileFileInUse(const QString& path, bool testExists, const std::atomic<bool>* stop,
                        const std::function<void(bool waiting)>& waiting)
{
    if (path.contains(QLatin1Char('?')) || (testExists && !WideFileExistsNoDir(path)))
        return true;
    // Growth shows only between two looks. The waits run on workers, so the first look at a
    // file that nobody holds may be followed by a second a moment later; only for a file written
    // just now, as any other would make every read of a picture that long slower. Each later look
    // is compared with the one a tick before it.
    TFileLook last;
    bool busy = IsFileInUse(path, &last);
    if (!busy && WrittenJustNow(last)) {
        if (!Wait(FileWaitMomentSlot(), std::chrono::milliseconds(100), stop))
            return false;
        busy = IsFileInUse(path, &last);
    }
    if (!busy)
        return true;
    if (waiting)
        waiting(true);
    const bool free = WaitWhile(busy, [&] { return IsFileInUse(path, &last); }, stop);
    if (waiting)
        waiting(false);
    return free;
}

bool WaitWhileFileLocked(const QString& path, const std::atomic<bool>* stop)
{
    if (path.contains(QLatin1Char('?')) || !WideFileExistsNoDir(path))
        return true;
    return WaitWhile(IsFileLockedExclusive(path), [&] { return IsFileLockedExclusive(path); }, stop);
}

void ForceDeleteFile(const QString& path)
{
    if (!WideFileExistsNoDir(path))
        return;
    const TPathFacts facts = LookAtPath(path);
    if (!(facts.Mode & S_IWUSR))
        ::chmod(EncodeFileNameBytes(path).constData(), facts.Mode | S_IWUSR);
    RemoveFilePath(path);
}

void DeleteFilesInFolder(const QString& folder)
{
    if (!WideDirExistsQuiet(folder))
        return;
    const QDir dir(folder);
    // Hidden files are not listed, as the original walk left hidden and system files alone.
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        QFile::remove(fi.absoluteFilePath());
}

void RemoveUserDataFiles()
{
    // Only the program's own files: the per-user folders may hold anything else the user put
    // there, and a blanket delete would take it with it.
    static const char* const kOwnFiles[] = {"KVPLSettings.db", "KVPLSettings2.db", "TBSettings.db",
                                            "KVViewerWallPaper.bmp", "KVPLScanners.ini"};
    for (const QString& base : {GetAppDataPath(), GetLocalAppDataPath()}) {
        if (base.isEmpty() || !WideDirExistsQuiet(base))
            continue;
        const QString folder = IncludeTrailingBackslashW(base) + QStringLiteral("Korvahlen/KVPL/");
        // The desktop must not be left showing a wallpaper file that is about to go.
        const QString wallpaper = folder + QStringLiteral("KVViewerWallPaper.bmp");
        if (WideFileExistsNoDir(wallpaper))
            TDesktopBackground().ClearWallpaperShowing(wallpaper);
        for (const char* name : kOwnFiles)
            QFile::remove(folder + QLatin1String(name));
    }
}

QString SystemErrorSentence(int systemError)
{
    if (systemError == 0)
        return {};
    const char* text = ::strerrordesc_np(systemError);
    return text ? QString::fromLocal8Bit(text) + QLatin1Char('.') : QString();
}

namespace {

bool AskPermanentDelete(QWidget* owner, const QString& path)
{
    const QString name = ShownFileName(QFileInfo(ExcludeTrailingBackslashW(path)).fileName());
    const QString text = FormatPlaceholdersW(
        QStringLiteral("Are you sure you want to permanently delete \"%1%\"?"), name);
    return QMessageBox::question(DialogOwnerWindow(owner), QStringLiteral("Delete File"), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

// The recycle question: Y answers Yes, N and Esc answer No.
class TConfirmRecycleDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Y)
            accept();
        else if (e->key() == Qt::Key_N || e->key() == Qt::Key_Escape)
            reject();
        else
            QDialog::keyPressEvent(e);
    }
};

// A delete of path failed: an error box names it and, where known, the system's reason: the
// trash's when no trash could be made or written for it, else error, else the folder's refusal
// to be changed (the usual cause, when the system gives none).
void TellDeleteFailed(QWidget* owner, const QString& path, int error, const QString& trash = {})
{
    const QByteArray folder = EncodeFileNameBytes(QFileInfo(AbsolutePathOf(path)).absolutePath());
    if (error == 0 && trash.isEmpty() && ::access(folder.constData(), W_OK) != 0)
        error = errno;
    const QString text = LookAtPath(path).IsFolder ? QStringLiteral("Failed to delete the folder \"%1%\".")
                                                   : QStringLiteral("Failed to delete the file \"%1%\".");
    QString sentence = FormatPlaceholdersW(text, ShownFileName(QFileInfo(path).fileName()));
    if (!trash.isEmpty()) {
        const QString noTrash = QStringLiteral("No trash can be made on its file system (\"%1%\")");
        sentence += QStringLiteral("\n\n") + FormatPlaceholdersW(noTrash, ShownFileName(trash)) +
                    (error != 0 ? QStringLiteral(": ") + SystemErrorSentence(error) : QStringLiteral("."));
    } else if (error != 0) {
        sentence += QStringLiteral("\n\n") + SystemErrorSentence(error);
    }
    TMyMessager messager;
    messager.ShowMessageBox(sentence, mtError, mbOK, 0, DialogOwnerWindow(owner));
}

// The desktop's trash picture; a desktop without an icon theme gets the toolkit's own.
QPixmap TrashPicture(const QWidget* box, int side)
{
    QPixmap picture = QIcon::fromTheme(QStringLiteral("user-trash")).pixmap(side);
    if (picture.isNull())
        picture = box->style()->standardIcon(QStyle::SP_TrashIcon, nullptr, box).pixmap(side);
    return picture;
}

// The recycle question under title.
bool AskToRecycle(const QString& path, const QString& title)
{
    const QString name = ShownFileName(QFileInfo(ExcludeTrailingBackslashW(path)).fileName());
    const QString text = FormatPlaceholdersW(
        QStringLiteral("Are you sure you want to send \"%1%\" to the Trash?"), name);

    TConfirmRecycleDialog dlg(DialogOwnerWindow());
    dlg.setWindowTitle(title);
    auto* icon = new QLabel(&dlg);
    icon->setGeometry(ScaleByDpi(20), ScaleByDpi(15), ScaleByDpi(40), ScaleByDpi(60));
    icon->setPixmap(TrashPicture(&dlg, ScaleByDpi(32)));
    auto* label = new QLabel(text, &dlg);
    const int textWidth = label->fontMetrics().horizontalAdvance(text);
    label->setGeometry(ScaleByDpi(65), ScaleByDpi(20), textWidth + ScaleByDpi(5), ScaleByDpi(20));
    const int w = qMax(ScaleByDpi(280), textWidth + ScaleByDpi(90));
    auto* yes = new QPushButton(QStringLiteral("&Yes"), &dlg);
    yes->setGeometry(w - ScaleByDpi(210), ScaleByDpi(60), ScaleByDpi(90), ScaleByDpi(22));
    auto* no = new QPushButton(QStringLiteral("&No"), &dlg);
    no->setGeometry(w - ScaleByDpi(110), ScaleByDpi(60), ScaleByDpi(90), ScaleByDpi(22));
    QObject::connect(yes, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(no, &QPushButton::clicked, &dlg, &QDialog::reject);
    dlg.setFixedSize(w, ScaleByDpi(100));
    CenterFormOnMainMonitor(&dlg);
    return dlg.exec() == QDialog::Accepted;
}

}  // namespace

bool ConfirmRecycleFile(const QString& path)
{
    return AskToRecycle(path, QStringLiteral("Delete File"));
}

bool ShellDeleteFile(QWidget* owner, const QString& path, int mode)
{
    if (mode < 0 || mode > 3)
        mode = 0;
    const bool shift = IsShiftHeld();
    bool toTrash = false;
    bool ask = false;
    switch (mode) {
    case 0:
        if (!shift) {
            if (!ConfirmRecycleFile(path))
                return false;
            toTrash = true;
        } else
            ask = true;
        break;
    case 1:
        toTrash = !shift;
        // Shift turns this silent trash mode into a permanent delete: that one asks first.
        ask = shift;
        break;
    case 2:
        ask = true;
        break;
    default:  // 3: the user chose permanent deletion without a question
        break;
    }
    if (ask && !AskPermanentDelete(owner, path))
        return false;
    TTrashFailure failure;
    const bool done = toTrash ? MoveFileToTrash(path, &failure) : RemoveFilePath(path);
    if (!toTrash && !done)
        failure.SystemError = errno;
    if (done || !WideFileExistsNoDir(path))
        return true;
    TellDeleteFailed(owner, path, failure.SystemError, failure.Trash);
    return false;
}

bool AskAndMoveToTrash(QWidget* owner, const QString& path)
{
    const bool folder = LookAtPath(path).IsFolder;
    if (!AskToRecycle(path, folder ? QStringLiteral("Delete Folder") : QStringLiteral("Delete File")))
        return false;
    TTrashFailure failure;
    if (MoveFileToTrash(path, &failure) || !LookAtPath(path).Exists)
        return true;
    TellDeleteFailed(owner, path, failure.SystemError, failure.Trash);
    return false;
}

bool CopyFileWhole(const QString& source, const QString& dest)
{
    const int in = OpenRegularFile(FileSystemPath(source), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    TSafeSaveFile out(dest);
    bool done = ::fstat(in, &st) == 0 && out.open(QIODevice::WriteOnly);
    QByteArray chunk(done ? 1 << 20 : 0, Qt::Uninitialized);
    while (done) {
        const ssize_t n = ::read(in, chunk.data(), size_t(chunk.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            done = n == 0;
            break;
        }
        done = out.write(chunk.constData(), n) == n;
    }
    ::close(in);
    if (!done || !out.commit())
        return false;  // out removes its temporary file
    const QByteArray target = EncodeFileNameBytes(dest);
    ::chmod(target.constData(), st.st_mode & 07777);
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::utimensat(AT_FDCWD, target.constData(), times, 0);
    return true;
}

bool ShellCopyMoveFile(QWidget* owner, bool move, const QString& source, const QString& target)
{
    if (!LookAtPath(source).Exists)
        return false;
    QString dest = target;
    if (WideDirExistsQuiet(target))
        dest = IncludeTrailingBackslashW(target) + QFileInfo(source).fileName();
    if (AbsolutePathOf(dest) == AbsolutePathOf(source))
        return false;
    if (LookAtPath(dest).Exists) {
        const QString text =
            FormatPlaceholdersW(QStringLiteral("%1% already exists.\nDo you want to replace it?"), ShownFileName(dest));
        if (QMessageBox::question(DialogOwnerWindow(owner),
                                  move ? QStringLiteral("Moving...") : QStringLiteral("Copying..."), text,
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return false;
    }
    if (move && RenamePath(source, dest))
        return true;  // same file system: an atomic move
    if (!CopyFileWhole(source, dest))
        return false;
    if (move)
        RemoveFilePath(source);
    return true;
}

void ShellOpenFile(const QString& path)
{
    if (!path.isEmpty())
        QDesktopServices::openUrl(UrlOfLocalPath(AbsolutePathOf(path)));
}

namespace {

// The freedesktop file manager interface: shows items selected in their folders.
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");

bool ShowItemsOverSessionBus(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(kFileManagerService);
    const QDBusReply<QStringList> activatable =
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")),
                 QDBus::Block, 2000);
    if (!(registered.isValid() && registered.value()) &&
        !(activatable.isValid() && activatable.value().contains(kFileManagerService)))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       kFileManagerService, QStringLiteral("ShowItems"));
    call << QStringList{UrlOfLocalPath(path).toString(QUrl::FullyEncoded)} << QString();
    // Starting the file manager on demand may take a while.
    return bus.call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

void OpenWithDesktop(const QString& target, std::function<void()> failed)
{
    // The desktop's opener answers only once it has handed the target on (or, without a desktop,
    // once the program it chose ends): its answer comes later.
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({target});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    auto done = [opener, failed](bool ok) {
        opener->disconnect();
        opener->deleteLater();
        if (!ok && failed)
            failed();
    };
    QObject::connect(opener, &QProcess::finished, opener, [opener, done](int code, QProcess::ExitStatus status) {
        done(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done(false);
    });
    opener->start();
}

void ShowFileInExplorer(const QString& path, std::function<void()> failed)
{
    const QString full = AbsolutePathOf(path);
    const QString folder = WideDirExistsQuiet(full) ? full : QFileInfo(full).absolutePath();
    if (!WideDirExistsQuiet(folder) || ShowItemsOverSessionBus(full))
        return;
    OpenWithDesktop(folder, std::move(failed));
}

void OpenFolderAndSelect(const QString& path)
{
    ShowFileInExplorer(path);
}

int RunProcessAndWait(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted())
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
