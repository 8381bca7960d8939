#include "platform/core/TSafeFileStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string RandomSuffix()
{
    static thread_local std::mt19937_64 gen(std::random_device{}());
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    return buf;
}

}  // namespace

TSafeFileStream::TSafeFileStream(const std::filesystem::path& target) : target_(target)
{
    std::filesystem::path folder = target.parent_path();
    const std::string base = target.filename().string();
    // A hidden name in the same folder, so the final rename stays on one file system.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = folder / ("." + base + "." + RandomSuffix() + ".tmp");
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            break;
        if (errno != EEXIST) {
            const int error = errno;
            throw EFCreateError("Cannot create file \"" + target.string() + "\". " + std::strerror(error), error);
        }
    }
    if (fd_ < 0)
        throw EFCreateError("Cannot create file \"" + target.string() + "\". Too many temporary files");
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
    done_ = true;
    // A full disk may show only here, when the data reach it.
    bool ok = ::fsync(fd_) == 0;
    if (!ok)
        error_ = errno;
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
