/*
 * Creates empty temporary files in a folder that belongs to the user. IEMakePrivateTempFile takes
 * the folder from IEPrivateTempFolder, which tries the runtime folder and then the cache folder,
 * and accepts one only when Private has approved it. Failures come back as an empty path. The
 * created file stays on disk for the caller to remove.
 */
#include "acquire/scanner/PrivateTempFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A folder of ours: a real directory (not a link), owned by this user, closed to others.
bool Private(const std::filesystem::path& folder)
{
    // A folder left from an earlier run is fine; the checks below decide whether it will do.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // A mode of 0755 leaves 055 under the mask and is tightened to 0700.
    return (st.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

}  // namespace

std::filesystem::path IEPrivateTempFolder()
{
    // A relative path would depend on the current directory, so it counts as unset.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        const std::filesystem::path folder = std::filesystem::path(runtime) / "plinder";
        if (Private(folder))
            return folder;
    }
    std::filesystem::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
        cache = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        cache = std::filesystem::path(home) / ".cache";
    else
        return {};
    std::error_code ec;
    // An error here needs no test: without the parent folder, the mkdir in Private fails.
    std::filesystem::create_directories(cache, ec);
    const std::filesystem::path folder = cache / "plinder";
    return Private(folder) ? folder : std::filesystem::path();
}

std::filesystem::path IEMakePrivateTempFile(const std::string& prefix, const std::string& suffix)
{
    const std::filesystem::path folder = IEPrivateTempFolder();
    if (folder.empty())
        return {};
    const std::string pattern = (folder / (prefix + "XXXXXX" + suffix)).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemps wants the six X just before a suffix of the given length and writes the chosen name
    // over them, hence the writable copy.
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        return {};
    close(fd);
    return std::filesystem::path(name.data());
}
