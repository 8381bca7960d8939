/*
 * Takes the stamp from stat, which follows symbolic links, so it describes the target. An empty
 * path, a failed call or a non-regular file gives the default, invalid stamp.
 */
#include "viewer/loading/FileStamp.h"
#include "platform/qt/FileNameBytes.h"

#include <QFile>

#include <sys/stat.h>

TFileStamp TFileStamp::Of(const QString& path)
{
    TFileStamp s;
    struct stat st {};
    if (path.isEmpty() || ::stat(EncodeFileNameBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return s;
    s.Device = uint64_t(st.st_dev);
    s.Inode = uint64_t(st.st_ino);
    s.Size = int64_t(st.st_size);
    s.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.Valid = true;
    return s;
}
