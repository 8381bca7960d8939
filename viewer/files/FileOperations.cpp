#include "viewer/files/FileOperations.h"

#include "platform/qt/FileSystemCalls.h"
#include "shell/FileHelpers.h"

#include <QFileInfo>

#include <cerrno>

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
    if (!LookAtPath(source).IsFile || !LookAtPath(folder).IsFolder)
        return TCopyMoveResult::Failed;
    const QString dest = AbsolutePathOf(folder) + QLatin1Char('/') + QFileInfo(source).fileName();
    const TPathFacts there = LookAtPath(dest);
    if (there.Exists) {
        if (CanonicalPathOf(dest) == CanonicalPathOf(source))
            return TCopyMoveResult::SameFile;
        if (!there.IsFile)
            return TCopyMoveResult::Failed;
        if (!askOverwrite || !askOverwrite(dest))
            return TCopyMoveResult::Declined;
    }
    if (move) {
        // One file system: the rename is atomic and nothing can be half done.
        if (RenamePath(source, dest))
            return TCopyMoveResult::Done;
        if (errno != EXDEV)
            return TCopyMoveResult::Failed;
    }
    if (!CopyFileWhole(source, dest))
        return TCopyMoveResult::Failed;
    if (move && !RemoveFilePath(source))
        return TCopyMoveResult::Failed;  // the copy is complete; the source is still there
    return TCopyMoveResult::Done;
}
