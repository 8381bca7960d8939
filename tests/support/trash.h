// Folders made for a delete in a test, and the private home's trash that a delete must put
// them in: $XDG_DATA_HOME/Trash, as the desktop's trash keeps a home's deleted files.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace plindertest {

// Makes the folder parent/name holding the file "inside.txt", whose text is the folder's name.
inline bool MakeFolderWithAFile(const QString& parent, const QString& name)
{
    if (!QDir().mkpath(parent + "/" + name))
        return false;
    QFile f(parent + "/" + name + "/inside.txt");
    return f.open(QIODevice::WriteOnly) && f.write(name.toUtf8()) == name.toUtf8().size();
}

// Whether the trash under dataHome holds the folder name as MakeFolderWithAFile made it, with
// the record of the place it came from.
inline bool FolderWithItsFileInTrash(const QString& dataHome, const QString& name)
{
    QFile inside(dataHome + "/Trash/files/" + name + "/inside.txt");
    return inside.open(QIODevice::ReadOnly) && inside.readAll() == name.toUtf8() &&
           QFile::exists(dataHome + "/Trash/info/" + name + ".trashinfo");
}

}  // namespace plindertest
