/*
 * Wraps the system's file calls so that paths travel as the bytes of EncodeFileNameBytes() and
 * names come back through DecodeFileNameBytes(). LookAtPath() and ListFolderItems() share
 * FactsOf() to turn a stat result into TPathFacts. Failure shows in the return value: empty facts,
 * an empty list or string, or false.
 */
#include "platform/qt/FileSystemCalls.h"

#include "platform/core/RegularFile.h"
#include "platform/qt/FileNameBytes.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TPathFacts FactsOf(const struct stat& st)
{
    TPathFacts facts;
    facts.Exists = true;
    facts.IsFolder = S_ISDIR(st.st_mode);
    facts.IsFile = S_ISREG(st.st_mode);
    // The size the system reports for a folder is not that of its contents, so it is left at 0.
    facts.Size = facts.IsFolder ? 0 : int64_t(st.st_size);
    facts.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    facts.Mode = uint32_t(st.st_mode & 07777);
    facts.Owner = st.st_uid;
    return facts;
}

}  // namespace

TPathFacts LookAtPath(const QString& path)
{
    struct stat st {};
    // stat() follows links, so a link that leads nowhere counts as not existing.
    if (path.isEmpty() || ::stat(EncodeFileNameBytes(path).constData(), &st) != 0)
        return {};
    return FactsOf(st);
}

QList<TFolderItem> ListFolderItems(const QString& folder, bool withHidden)
{
    QList<TFolderItem> items;
    if (folder.isEmpty())
        return items;
    const int fd = ::open(EncodeFileNameBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return items;
    // The stream takes over fd, which stays usable for fstatat() below until closedir() closes it.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    // A null pointer never reaches the deleter, so the descriptor still has to be closed here.
    if (!dir) {
        ::close(fd);
        return items;
    }
    while (const dirent* e = ::readdir(dir.get())) {
        const QByteArray name(e->d_name);
        if (name == "." || name == ".." || (!withHidden && name.startsWith('.')))
            continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, 0) != 0)
            continue;  // gone meanwhile, or a link that leads nowhere
        items.append({DecodeFileNameBytes(name), FactsOf(st)});
    }
    return items;
}

QString AbsolutePathOf(const QString& path)
{
    if (path.isEmpty())
        return {};
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    // getcwd() allocates the buffer itself, hence free(). With /home/a current, "../b.png" gives
    // /home/b.png; when the current folder cannot be read, the path is only cleaned and stays
    // relative.
    std::unique_ptr<char, void (*)(void*)> current(::getcwd(nullptr, 0), std::free);
    if (!current)
        return QDir::cleanPath(path);
    return QDir::cleanPath(DecodeFileNameBytes(current.get()) + QLatin1Char('/') + path);
}

QString CanonicalPathOf(const QString& path)
{
    if (path.isEmpty())
        return {};
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(EncodeFileNameBytes(path).constData(), nullptr), std::free);
    return resolved ? DecodeFileNameBytes(resolved.get()) : QString();
}

bool OpenFileToRead(QFile& file, const QString& path)
{
    const int fd = OpenRegularFile(FileSystemPath(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    // QFile reports its failure without promising an errno, so one is set here, after close(),
    // which could overwrite it.
    errno = EIO;
    return false;
}

bool RenamePath(const QString& from, const QString& to)
{
    // An existing file at the new name is replaced in one step; a move to another file system
    // fails.
    return std::rename(EncodeFileNameBytes(from).constData(), EncodeFileNameBytes(to).constData()) == 0;
}

bool RemoveFilePath(const QString& path)
{
    return ::unlink(EncodeFileNameBytes(path).constData()) == 0;
}
