// The one rule for what the program opens by name to read: a regular file, after symbolic
// links. A named pipe, a device or a socket may keep its reader waiting for ever or never end,
// so no opener reads one: not the command line, a hand-off, a folder's list, a drop, a dialog,
// an archive, a loader or an external converter.
#pragma once

#include <filesystem>

// Whether path names a regular file (following symbolic links); false when it names nothing.
bool IsRegularFile(const std::filesystem::path& path);

// What path names when it is there but is no regular file: "a folder", "a named pipe",
// "a device", "a socket"; empty when it is a regular file or names nothing.
const char* NonRegularKind(const std::filesystem::path& path);

// Opens path with flags (O_RDONLY, O_RDWR, O_CREAT ...) only when it is, or becomes, a regular
// file. The open itself never waits on a pipe. Returns the descriptor, or -1 with errno set
// (EINVAL for a name that is no regular file).
int OpenRegularFile(const std::filesystem::path& path, int flags, int mode = 0666);
