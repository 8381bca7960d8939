/*
 * Saves through a locked temporary file beside the target, which takes the target's name only once
 * its data are on disk. The constructor makes that file and gives it the target's permission bits,
 * writing goes through the descriptor fd_, and Commit() or Discard() then ends its life. done_
 * records that one of them ran; the destructor discards when neither did. Unless told otherwise,
 * making a temporary file first sweeps its folder for abandoned ones, which are judged by name,
 * owner, age and lock together.
 */
#include "platform/core/TSafeFileStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char kTempPrefix[] = ".plinder-";
// The name earlier builds gave the import's temporary files: still cleaned up.
constexpr const char kOldImportPrefix[] = ".plinder-import-";
constexpr size_t kOldImportChars = 6;
constexpr const char kTempSuffix[] = ".tmp";
constexpr size_t kTempDigits = 16;
// A temporary file unchanged for this long is no longer being written.
constexpr time_t kStaleSeconds = 60;

std::string RandomSuffix()
{
    // One generator per thread needs no lock. The format pads to the 16 digits that IsTempName()
    // insists on: the value 0xab gives fourteen zeros and then "ab".
    static thread_local std::mt19937_64 gen(std::random_device{}());
    char buf[kTempDigits + 1];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    return buf;
}

// Removes the entry name of the open folder dir when it is one of our stale temporary files.
bool RemoveIfStale(int dir, const char* name, time_t now)
{
    // O_NONBLOCK keeps a FIFO of this name from holding up the open, and O_NOFOLLOW refuses a
    // link. Type, owner and age are then read from the descriptor, so they describe one file even
    // if the name changes hands.
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    // A live writer holds the lock, so failing to get it means the file is in use. The age test
    // covers the moment between a writer's creating its file and locking it: a file 60 seconds old
    // stays, one of 61 may go.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        now - st.st_mtim.tv_sec > kStaleSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The name must still be the file we hold.
        struct stat named {};
        if (::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
            named.st_ino == st.st_ino)
            removed = ::unlinkat(dir, name, 0) == 0;
    }
    ::close(fd);
    return removed;
}

}  // namespace

bool TSafeFileStream::IsTempName(const std::string& name)
{
    // Length alone tells the two forms apart: an old name has 16 + 6 = 22 characters, a new one 9
    // + 16 + 4 = 29. sizeof counts the closing zero, hence the - 1.
    const size_t oldPrefix = sizeof kOldImportPrefix - 1;
    if (name.size() == oldPrefix + kOldImportChars && name.compare(0, oldPrefix, kOldImportPrefix) == 0) {
        for (size_t i = oldPrefix; i < name.size(); ++i) {
            const char c = name[i];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                return false;
        }
        return true;
    }
    const size_t prefix = sizeof kTempPrefix - 1, suffix = sizeof kTempSuffix - 1;
    if (name.size() != prefix + kTempDigits + suffix || name.compare(0, prefix, kTempPrefix) != 0 ||
        name.compare(prefix + kTempDigits, suffix, kTempSuffix) != 0)
        return false;
    for (size_t i = prefix; i < prefix + kTempDigits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

int TSafeFileStream::RemoveStaleTemps(const std::filesystem::path& folder)
{
    // A target given as a bare file name has an empty parent path, which stands for the current
    // folder.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    // From here the listing owns dir and closedir() closes it; only when fdopendir() fails must
    // dir be closed by hand.
    DIR* listing = ::fdopendir(dir);
    if (listing == nullptr) {
        ::close(dir);
        return 0;
    }
    const time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (IsTempName(entry->d_name) && RemoveIfStale(dir, entry->d_name, now))
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

int TSafeFileStream::CreateTemp(const std::filesystem::path& folder, std::filesystem::path& name, bool removeStale)
{
    if (removeStale)
        RemoveStaleTemps(folder);
    // A hidden name in the target's folder, so the final rename stays on one file system.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder / (kTempPrefix + RandomSuffix() + kTempSuffix);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            (void)::flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        // Only a name already taken is worth another try. Any other error would come back each
        // time, so it goes to the caller in errno.
        if (errno != EEXIST)
            return -1;
    }
    // The constructor reads this value as "too many temporary files".
    errno = EEXIST;
    return -1;
}

TSafeFileStream::TSafeFileStream(const std::filesystem::path& target) : target_(target)
{
    fd_ = CreateTemp(target.parent_path(), temp_);
    if (fd_ < 0) {
        const int error = errno;
        if (error == EEXIST)
            throw EFCreateError("Cannot create file \"" + target.string() + "\". Too many temporary files");
        throw EFCreateError("Cannot create file \"" + target.string() + "\". " + std::strerror(error), error);
    }
    // A replaced file keeps its permissions.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        (void)::fchmod(fd_, st.st_mode & 07777);
}

TSafeFileStream::~TSafeFileStream()
{
    if (!done_)
        Discard();
}

bool TSafeFileStream::Commit(bool syncFolder)
{
    if (done_)
        return false;
    // Set before any step can fail, so a failed Commit() is final: a second call answers false and
    // the destructor leaves the file alone.
    done_ = true;
    // A full disk may show only here, when the data reach it.
    bool ok = ::fsync(fd_) == 0;
    if (!ok)
        error_ = errno;
    // The descriptor is closed even after a failed fsync, and error_ keeps the first failure.
    if (::close(fd_) != 0 && ok) {
        error_ = errno;
        ok = false;
    }
    fd_ = -1;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp_.c_str());
        return false;
    }
    if (!syncFolder)
        return true;
    // Make the rename itself durable.
    std::filesystem::path folder = target_.parent_path();
    if (folder.empty())
        folder = ".";
    // A failure from here on does not change the answer, because the target has already been
    // replaced.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

void TSafeFileStream::Discard()
{
    done_ = true;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    ::unlink(temp_.c_str());
}
