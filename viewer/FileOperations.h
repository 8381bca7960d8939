// File operations on one picture file that never lose it: a copy or move is written beside
// its destination under a temporary name and renamed into place only when complete, and a
// move removes its source only after that. Also the checks of a new name typed for a rename.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

enum class TCopyMoveResult {
    Done,
    SameFile,   // the destination is the source itself: nothing to do
    Declined,   // the destination exists and the user kept it
    Failed,     // nothing changed
};

// Asked before an existing destination is replaced; true replaces it.
using TOverwriteQuestion = std::function<bool(const QString& destination)>;

// Copies (or moves) source into folder under its own name.
TCopyMoveResult CopyMoveFileToFolder(const QString& source, const QString& folder, bool move,
                                     const TOverwriteQuestion& askOverwrite);

// The rename window's rule for the typed name. Returns the name to use, or an empty text with
// error set (the window stays open); confirm is set when the extension changes to another
// browsable one and the user must agree first.
QString CheckNewFileName(const QString& oldName, const QString& typed, bool extensionShown,
                         const QStringList& extensionList, QString& error, bool& confirm);
// A bare file name: no folder separators, no control characters, not "." or "..".
bool IsPlainFileName(const QString& name);
