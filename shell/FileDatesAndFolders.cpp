// File dates, locks, flag files, special folders, desktop associations and processes of the
// utility unit.
#include "shell/FileHelpers.h"
#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"

#include "platform/core/TSafeFileStream.h"
#include "shell/DesktopEntries.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Converts file times to and from local TDateTime day counts, and answers questions about locks,
// folders, desktop openers and processes. This flag picks the date rule in both directions: true
// applies the UTC offset in force at the file's own date, false applies the present offset to
// every date and keeps DOS 2-second steps for file dates. Reading goes from GetFileDateLocal
// through FileDateLocalAt to LocalSecondsToDateTime, and SetFileDateLocal does the reverse, so
// both must run under the same setting for a date to survive the round trip. Most failures come
// back as fallback values; CreateFlagFile throws instead.
bool UseTzFileTimes = true;

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a TDateTime
constexpr double k1980 = 29221.0;           // 1980-01-01
constexpr int64_t kSecondsPerDay = 86400;

long CurrentUtcOffset()
{
    const time_t now = ::time(nullptr);
    struct tm tm {};
    return ::localtime_r(&now, &tm) ? tm.tm_gmtoff : 0;
}

// Expects seconds with the UTC offset already added: 129600 gives 25569 + 1.5 = 25570.5, noon on 2
// January 1970.
TDateTime LocalSecondsToDateTime(int64_t localSeconds, int64_t nanoseconds)
{
    return kUnixEpochDays + (double(localSeconds) + double(nanoseconds) / 1e9) / double(kSecondsPerDay);
}

// DOS file dates keep local time in 2-second steps from 1980 to 2107.
bool ToDosPrecision(int64_t& localSeconds)
{
    // The seconds are already local, so gmtime_r splits them without a second shift; tm_year
    // counts from 1900, which makes 80 to 207 the years 1980 to 2107.
    const time_t t = time_t(localSeconds);
    struct tm tm {};
    if (!::gmtime_r(&t, &tm) || tm.tm_year < 80 || tm.tm_year > 207)
        return false;
    // Rounds down to an even second: 1000000001 becomes 1000000000.
    localSeconds -= localSeconds & 1;
    return true;
}

// Follows links and accepts anything that exists and is not a folder, devices and pipes included.
bool StatRegular(const QString& path, struct stat& st)
{
    return !path.isEmpty() && ::stat(EncodeFileNameBytes(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

TDateTime NowLocalDateTime()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    const long offset = ::localtime_r(&ts.tv_sec, &tm) ? tm.tm_gmtoff : 0;
    return LocalSecondsToDateTime(int64_t(ts.tv_sec) + offset, ts.tv_nsec);
}

TDateTime FileTimeToLocalDateTime(int64_t utcSeconds, int64_t nanoseconds)
{
    long offset = 0;
    if (UseTzFileTimes) {
        const time_t t = time_t(utcSeconds);
        struct tm tm {};
        if (!::localtime_r(&t, &tm))
            return k1980;
        offset = tm.tm_gmtoff;
    } else {
        // Summer and winter dates get the same offset here, so a file's shown time moves by an
        // hour when the clocks change.
        offset = CurrentUtcOffset();
    }
    return LocalSecondsToDateTime(utcSeconds + offset, nanoseconds);
}

TDateTime GetFileDateLocal(const QString& path)
{
    struct stat st {};
    // A missing file, a folder or an empty path yields the current time, which the caller cannot
    // tell from a real date.
    if (!StatRegular(path, st))
        return NowLocalDateTime();
    return FileDateLocalAt(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

TDateTime FileDateLocalAt(int64_t utcSeconds, int64_t nanoseconds)
{
    if (UseTzFileTimes)
        return FileTimeToLocalDateTime(utcSeconds, nanoseconds);
    // The offset comes first because the DOS range and the even seconds apply to local time.
    int64_t local = utcSeconds + CurrentUtcOffset();
    if (!ToDosPrecision(local))
        return NowLocalDateTime();
    return LocalSecondsToDateTime(local, 0);
}

void SetFileDateLocal(const QString& path, TDateTime localDateTime)
{
    if (path.isEmpty() || !std::isfinite(localDateTime))
        return;
    // Rounding to whole milliseconds absorbs the error of a day fraction held in a double.
    const double ms = std::round((localDateTime - kUnixEpochDays) * double(kSecondsPerDay) * 1000.0);
    // Keeps the cast to int64_t and the arithmetic after it within range.
    if (std::fabs(ms) > 1e17)
        return;
    const auto localMs = int64_t(ms);
    // Rounds towards the past, as the nanoseconds must not be negative: -1500 ms gives -2 s and
    // 500000000 ns.
    int64_t localSeconds = localMs >= 0 ? localMs / 1000 : -((-localMs + 999) / 1000);
    int64_t nanoseconds = (localMs - localSeconds * 1000) * 1000000;

    // The first entry is the access time, left as it is; the second is the modification time.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    if (UseTzFileTimes) {
        // gmtime_r only splits the local seconds into calendar fields; mktime below reads those
        // fields as local time and finds the UTC moment.
        const time_t t = time_t(localSeconds);
        struct tm tm {};
        if (!::gmtime_r(&t, &tm))
            return;
        tm.tm_isdst = -1;  // the rules of that date decide
        const time_t utc = ::mktime(&tm);
        if (utc == time_t(-1))
            return;
        times[1] = {utc, long(nanoseconds)};
    } else {
        if (!ToDosPrecision(localSeconds))
            return;
        // Takes off the same present offset that FileDateLocalAt adds, after the rounding to even
        // seconds.
        times[1] = {time_t(localSeconds - CurrentUtcOffset()), 0};
    }
    // Opened for writing, as a read-only file keeps its date.
    const int fd = ::open(EncodeFileNameBytes(path).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    ::futimens(fd, times);
    ::close(fd);
}

// A file that cannot be opened counts as locked, so callers that wait on the answer, such as
// WaitWhileFileLocked, check first that it exists.
bool IsFileLockedExclusive(const QString& path)
{
    if (path.isEmpty())
        return true;
    const int fd = ::open(EncodeFileNameBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return true;
    bool locked = false;
    // An exclusive request also collides with shared locks. Errors other than EWOULDBLOCK do not
    // count as a lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        locked = errno == EWOULDBLOCK;
    else
        ::flock(fd, LOCK_UN);
    if (!locked) {
        // Record locks of other processes (writers that lock with fcntl or lockf).
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        // F_GETLK takes no lock: it overwrites the probe with a conflicting one, or sets F_UNLCK
        // when there is none. Zero start and length cover the whole file.
        locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    }
    ::close(fd);
    return locked;
}

// The flag is a real 10 by 10 black bitmap, encoded in memory first so that a failed encoding
// leaves the disk untouched. Failure throws; the result is never false.
bool CreateFlagFile(const QString& path)
{
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        throw EFCreateError("Cannot create file " + path.toStdString());
    TSafeFileStream out(FileSystemPath(path));
    out.WriteBuffer(bytes.constData(), bytes.size());
    if (!out.Commit())
        throw EFCreateError("Cannot create file " + path.toStdString());
    return true;
}

bool IsLocalDrivePath(const QString& path)
{
    const QString p = path.trimmed();
    if (p.size() < 1 || !p.startsWith(QLatin1Char('/')))
        return false;
    // The file system of the nearest part of the path that exists.
    QString existing = QDir::cleanPath(p);
    // Climbs to the parent until something exists: with only /mnt present, /mnt/a/b is judged by
    // /mnt. The root ends the loop.
    while (!LookAtPath(existing).Exists && existing != QLatin1String("/"))
        existing = QFileInfo(existing).path();
    const QStorageInfo storage(existing);
    if (!storage.isValid())
        return false;
    const QByteArray type = storage.fileSystemType();
    // Names must match exactly, and a type not listed counts as local.
    static const char* const kRemoteOrOptical[] = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "smb2", "ncpfs", "afs", "9p", "ceph", "glusterfs", "davfs",
        "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.gvfsd-fuse", "iso9660", "udf"};
    for (const char* t : kRemoteOrOptical)
        if (type == t)
            return false;
    return true;
}

// A remote or missing path comes back unchanged, surrounding spaces included.
QString ShellNormalizePath(const QString& path)
{
    if (!IsLocalDrivePath(path) || !LookAtPath(path.trimmed()).Exists)
        return path;
    return AbsolutePathOf(path.trimmed());
}

QString GetShellFolderPath(int csidl)
{
    QStandardPaths::StandardLocation location;
    switch (csidl) {
    case 0:   // desktop
    case 16:  // desktop folder
        location = QStandardPaths::DesktopLocation;
        break;
    case 5:
        location = QStandardPaths::DocumentsLocation;
        break;
    case 13:
        location = QStandardPaths::MusicLocation;
        break;
    case 14:
        location = QStandardPaths::MoviesLocation;
        break;
    case 26:
        location = QStandardPaths::GenericConfigLocation;
        break;
    case 28:
        location = QStandardPaths::GenericDataLocation;
        break;
    case 39:
        location = QStandardPaths::PicturesLocation;
        break;
    default:
        // Unknown numbers give an empty string; callers must also expect a returned folder that
        // does not exist yet.
        return {};
    }
    return QStandardPaths::writableLocation(location);
}

QString GetDesktopPathA(QWidget*)
{
    return GetShellFolderPath(0);
}

QString GetProgramFilesDir()
{
    const QString bin = QStringLiteral("/usr/bin");
    return WideDirExistsQuiet(bin) ? bin : QString();
}

int ShellOpenQuoted(QWidget*, const QString& path, int)
{
    constexpr int kFileNotFound = 2;
    constexpr int kNoAssociation = 31;
    constexpr int kOpened = 42;
    if (path.isEmpty() || !LookAtPath(path).Exists)
        return kFileNotFound;
    // Success means only that the desktop accepted the request, not that a program showed the
    // file.
    return QDesktopServices::openUrl(UrlOfLocalPath(AbsolutePathOf(path))) ? kOpened
                                                                                                : kNoAssociation;
}

bool HasAssociatedProgram(const QString& path)
{
    return !FindAssociatedProgram(path).isEmpty();
}

QString GetProcessModuleName(qint64 processId)
{
    if (processId <= 0)
        return {};
    const QByteArray proc = "/proc/" + QByteArray::number(processId);
    char target[4096];
    // readlink writes no terminating zero, so the name is built from the returned length.
    const ssize_t n = ::readlink((proc + "/exe").constData(), target, sizeof target - 1);
    if (n > 0) {
        QString name = QFileInfo(DecodeFileNameBytes(QByteArray(target, int(n)))).fileName();
        // The kernel adds this suffix once the running executable has been removed or replaced on
        // disk: "viewer (deleted)" becomes "viewer".
        const QString deleted = QStringLiteral(" (deleted)");
        if (name.endsWith(deleted))
            name.chop(deleted.size());
        return name;
    }
    // The executable of another user's process cannot be read; its short name can.
    QFile comm(DecodeFileNameBytes(proc + "/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // The kernel ends this name with a newline, which trimmed removes, and cuts long names to 15
    // bytes.
    return QString::fromUtf8(comm.read(256)).trimmed();
}
