// A file stream for saving that never destroys the file it replaces: the bytes go to a new
// temporary file beside the target, and Commit() renames it over the target. Without a
// successful Commit the temporary file is removed and the target is left untouched.
#pragma once

#include "platform/core/Streams.h"

#include <filesystem>
#include <string>

class TSafeFileStream : public THandleStream {
public:
    // Creates the temporary file (exclusively, in the target's folder), after removing the
    // stale temporary files of earlier runs from that folder.
    // Throws EFCreateError when the folder refuses it.
    explicit TSafeFileStream(const std::filesystem::path& target);
    ~TSafeFileStream() override;

    // Flushes the data to disk and renames the temporary file over the target.
    // Returns false (and removes the temporary file) when that fails. Called once.
    // Without syncFolder the rename is not flushed: after a crash the folder holds the old or
    // the new file, each whole, and a caller that must be fast may take that.
    bool Commit(bool syncFolder = true);
    // Removes the temporary file; the target stays as it was.
    void Discard();

    const std::filesystem::path& FileName() const { return target_; }
    const std::filesystem::path& TempName() const { return temp_; }

    // Creates a new empty file with the program's temporary name in folder (exclusively, never
    // through a link), after removing the stale temporary files of earlier runs from that
    // folder unless removeStale is false (a writer of many files cleans each folder once). The
    // file stays locked for as long as the descriptor is open, which tells a clean-up in
    // another process that its writer is alive. Every temporary file the program writes beside
    // a target comes from here. Answers the descriptor and sets name, or -1 with errno set.
    static int CreateTemp(const std::filesystem::path& folder, std::filesystem::path& name, bool removeStale = true);

    // Whether a file name has the form of our temporary files: ".plinder-" and 16 hex digits
    // and ".tmp" (or the form ".plinder-import-" and six characters that imports of earlier
    // builds left behind).
    static bool IsTempName(const std::string& name);
    // Removes from folder the temporary files of ours that a killed or crashed run left behind:
    // regular files of the current user with such a name, unchanged for more than a minute and
    // not locked by a live stream. Never follows a link, never touches any other file.
    // Returns how many were removed.
    static int RemoveStaleTemps(const std::filesystem::path& folder);

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    bool done_ = false;
};
