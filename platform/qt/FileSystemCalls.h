// The calls of the Qt side on files and folders named by a path of its own, made with the
// path's bytes (platform/qt/FileNameBytes.h): QFile, QFileInfo and QDir encode a path as UTF-8
// and would miss or mislist a file whose name is not. None of them throws.
#pragma once

#include <QList>
#include <QString>

class QFile;

#include <cstdint>

// What one look at a path saw, after symbolic links.
struct TPathFacts {
    bool Exists = false;
    bool IsFolder = false;
    bool IsFile = false;  // a regular file
    int64_t Size = 0;
    int64_t ModifiedNs = 0;  // modification time, nanoseconds since the epoch
    uint32_t Mode = 0;       // the permission bits
    uint32_t Owner = 0;      // the owner's user id
};
TPathFacts LookAtPath(const QString& path);

// One item of a folder: its name and what a look at it saw.
struct TFolderItem {
    QString Name;
    TPathFacts Facts;
};
// The items of a folder, without "." and "..", hidden ones (a name that begins with ".") only
// with withHidden, in the order the system gives them. An item that goes while it is looked at
// is left out; a folder that cannot be read has none.
QList<TFolderItem> ListFolderItems(const QString& folder, bool withHidden);

// The path made absolute against the current folder and cleaned ("." and ".." resolved as
// text); links are not followed and the path need not exist.
QString AbsolutePathOf(const QString& path);
// The path with every link, "." and ".." resolved; empty when it names nothing.
QString CanonicalPathOf(const QString& path);

// Opens file for reading on the regular file at path (platform/core/RegularFile.h's rule); the
// file owns the descriptor. False with errno set.
bool OpenFileToRead(QFile& file, const QString& path);

// rename(2) and unlink(2); false with errno set.
bool RenamePath(const QString& from, const QString& to);
bool RemoveFilePath(const QString& path);
