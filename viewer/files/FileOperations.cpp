#include "viewer/files/FileOperations.h"

#include "platform/core/TSafeFileStream.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerFrameHelpers.h"
#include "viewer/ViewerLog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

using frameutil::FsPath;

bool CopyIntoPlace(const QString& source, const QString& dest)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    try {
        TSafeFileStream out(FsPath(dest));
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const qint64 n = in.read(buffer.data(), qint64(buffer.size()));
            if (n < 0)
                return false;
            if (n == 0)
                break;
            if (out.Write(buffer.data(), n) != n)
                return false;
        }
        if (!out.Commit())
            return false;
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "CopyIntoPlace", e);
        return false;
    }
    // A copy keeps the source's permissions and date, as a file manager's does.
    const QFileInfo fi(source);
    QFile::setPermissions(dest, fi.permissions());
    QFile copy(dest);
    if (copy.open(QIODevice::ReadWrite))
        copy.setFileTime(fi.lastModified(), QFileDevice::FileModificationTime);
    return true;
}

}  // namespace

bool IsPlainFileName(const QString& name)
{
    // Dots alone are the folder itself, its parent, or a hidden name that means nothing.
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c.unicode() < 32 || c.unicode() == 127)
            return false;
    return true;
}

TCopyMoveResult CopyMoveFileToFolder(const QString& source, const QString& folder, bool move,
                                     const TOverwriteQuestion& askOverwrite)
{
    const QFileInfo src(source);
    if (!src.isFile() || !QFileInfo(folder).isDir())
        return TCopyMoveResult::Failed;
    const QString dest = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/') + src.fileName();
    const QFileInfo dst(dest);
    if (dst.exists()) {
        if (dst.canonicalFilePath() == src.canonicalFilePath())
            return TCopyMoveResult::SameFile;
        if (!dst.isFile())
            return TCopyMoveResult::Failed;
        if (!askOverwrite || !askOverwrite(dest))
            return TCopyMoveResult::Declined;
    }
    if (move) {
        // One file system: the rename is atomic and nothing can be half done.
        if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(dest).constData()) == 0)
            return TCopyMoveResult::Done;
        if (errno != EXDEV)
            return TCopyMoveResult::Failed;
    }
    if (!CopyIntoPlace(source, dest))
        return TCopyMoveResult::Failed;
    if (move && !QFile::remove(source))
        return TCopyMoveResult::Failed;  // the copy is complete; the source is still there
    return TCopyMoveResult::Done;
}

