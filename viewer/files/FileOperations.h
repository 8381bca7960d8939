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

// A bare file name: no folder separators, no control characters, not made of dots alone.
bool IsPlainFileName(const QString& name);
