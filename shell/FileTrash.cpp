// The user's trash as the desktop's file managers keep it: a file of the home file system goes
// to the trash of the user's data folder, one of another file system to the trash at the top of
// that file system. Each trashed file has a record of where it was and when, which the file
// managers read to put it back. Made here, by the file's own bytes, as the trash of Qt's files
// would trash a name that is not UTF-8 as a different name.
#include "shell/FileHelpers.h"

#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool MakeFolder(const QByteArray& folder)
{
    return ::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST;
}

QByteArray ParentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The device of the nearest folder of path that exists.
dev_t DeviceOf(QByteArray path)
{
    struct stat st {};
    while (::stat(path.constData(), &st) != 0 && path != "/")
        path = ParentOf(path);
    return st.st_dev;
}

// The top of the file system that holds folder: its highest folder on the same device.
QByteArray MountTopOf(const QByteArray& folder)
{
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0)
        return {};
    QByteArray top = folder;
    while (top != "/") {
        const QByteArray parent = ParentOf(top);
        struct stat up {};
        if (::stat(parent.constData(), &up) != 0 || up.st_dev != st.st_dev)
            break;
        top = parent;
    }
    return top;
}

// Makes the trash folder, or finds it made: false with errno set when it cannot be had, also
// when a link or another user's folder stands in its place.
bool MakeOwnFolder(const QByteArray& folder)
{
    if (!MakeFolder(folder))
        return false;
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0)
        return false;
    errno = !S_ISDIR(st.st_mode) ? ENOTDIR : st.st_uid != ::getuid() ? EPERM : 0;
    return errno == 0;
}

// The trash at the top of another file system: the administrator's shared ".Trash" (a folder
// with the sticky bit, not a link) holds one of the user's own, else the user's ".Trash-UID".
// Empty with errno set, and sought naming the user's own, when neither can be had.
QByteArray TopTrashOf(const QByteArray& top, QByteArray& sought)
{
    const QByteArray base = top == "/" ? QByteArray() : top;
    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
    const QByteArray shared = base + "/.Trash";
    struct stat st {};
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QByteArray own = shared + '/' + uid;
        if (MakeOwnFolder(own))
            return own;
    }
    sought = base + "/.Trash-" + uid;
    return MakeOwnFolder(sought) ? sought : QByteArray();
}

// Moves file into trash under its own name, or the first free "name N.ext", with its record.
// recorded is the path the record keeps. False with errno set; trashRefused tells whether the
// trash took nothing (rather than the file refusing to move).
bool MoveInto(const QByteArray& trash, const QByteArray& file, const QByteArray& recorded, bool& trashRefused)
{
    trashRefused = true;
    if (!MakeFolder(trash + "/files") || !MakeFolder(trash + "/info"))
        return false;
    const QByteArray name = file.mid(file.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray stem = dot > 0 ? name.left(dot) : name;
    const QByteArray extension = dot > 0 ? name.mid(dot) : QByteArray();
    const QByteArray record = "[Trash Info]\nPath=" + recorded.toPercentEncoding("/") + "\nDeletionDate=" +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() +
                              '\n';
    for (int n = 1; n <= 1000; ++n) {
        const QByteArray candidate = n == 1 ? name : stem + ' ' + QByteArray::number(n) + extension;
        // The record is made first and exclusively: it reserves the name among other trashers.
        const QByteArray info = trash + "/info/" + candidate + ".trashinfo";
        const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const QByteArray target = trash + "/files/" + candidate;
        struct stat st {};
        const bool taken = ::lstat(target.constData(), &st) == 0;
        const bool written = !taken && ::write(fd, record.constData(), size_t(record.size())) == record.size();
        const int writeError = errno;
        ::close(fd);
        trashRefused = !written;
        if (!taken && written && std::rename(file.constData(), target.constData()) == 0)
            return true;
        const int error = taken ? 0 : written ? errno : writeError;
        ::unlink(info.constData());
        if (taken)
            continue;
        errno = error;
        return false;
    }
    trashRefused = true;
    errno = EEXIST;
    return false;
}

// MoveFileToTrash, the failure told in why.
bool MoveToTrash(const QString& path, TTrashFailure& why)
{
    const QByteArray file = EncodeFileNameBytes(AbsolutePathOf(path));
    struct stat st {};
    if (file.isEmpty() || ::lstat(file.constData(), &st) != 0) {
        why.SystemError = file.isEmpty() ? ENOENT : errno;
        return false;
    }
    const auto refused = [&why](const QByteArray& trash) {
        why.SystemError = errno;
        why.Trash = DecodeFileNameBytes(trash);
        return false;
    };
    const auto moveInto = [&](const QByteArray& trash, const QByteArray& recorded) {
        bool trashRefused = false;
        if (MoveInto(trash, file, recorded, trashRefused))
            return true;
        if (trashRefused)
            return refused(trash);
        why.SystemError = errno;
        return false;
    };
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) {
        const QByteArray home = EncodeFileNameBytes(AbsolutePathOf(data));
        if (DeviceOf(home) == st.st_dev) {
            if (!QDir().mkpath(data) || !MakeFolder(home + "/Trash"))
                return refused(home + "/Trash");
            return moveInto(home + "/Trash", file);
        }
    }
    // Another file system: its own trash, which records the path from its top.
    const QByteArray top = MountTopOf(ParentOf(file));
    if (top.isEmpty()) {
        why.SystemError = errno;
        return false;
    }
    QByteArray sought;
    const QByteArray trash = TopTrashOf(top, sought);
    if (trash.isEmpty())
        return refused(sought);
    return moveInto(trash, top == "/" ? file.mid(1) : file.mid(top.size() + 1));
}

}  // namespace

bool MoveFileToTrash(const QString& path, TTrashFailure* failure)
{
    TTrashFailure why;
    const bool moved = MoveToTrash(path, why);
    if (failure)
        *failure = moved ? TTrashFailure() : why;
    return moved;
}
