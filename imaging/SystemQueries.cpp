/*
 * Answers questions about memory, folders, files and the processor through Linux and POSIX calls.
 * Only the total memory size keeps state between calls, in two variables guarded by a mutex. In
 * the queries a failed system call shows as 0 or false, not as an exception.
 */
#include "imaging/SystemQueries.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/sysinfo.h>

#include "platform/core/Errors.h"

namespace {
std::mutex gMemoryCacheLock;
// -1 matches no real total, so the first answer starts a new count.
int64_t gMemoryCacheValue = -1;
int32_t gMemoryCacheCount = 0;

int64_t AskTotalMemory()
{
    // The struct keyword is required, as a function has the same name.
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    // totalram counts units of mem_unit bytes.
    return static_cast<int64_t>(info.totalram) * static_cast<int64_t>(info.mem_unit);
}

int64_t AskAvailableMemory()
{
    // MemAvailable counts reclaimable caches; free RAM alone understates what can be had.
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        long long kib = -1;
        // Lines with other labels convert nothing; a value of 2048 kB is returned as 2097152.
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1)
                break;
        }
        std::fclose(f);
        if (kib >= 0)
            return static_cast<int64_t>(kib) * 1024;
    }
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    return static_cast<int64_t>(info.freeram) * static_cast<int64_t>(info.mem_unit);
}
}  // namespace

int64_t IEGetMemorySize(bool available)
{
    if (available)
        return AskAvailableMemory();
    std::lock_guard lock(gMemoryCacheLock);
    // After four equal totals, the fifth call is the first to skip the system. A total of 0 is
    // asked for again each time.
    if (gMemoryCacheValue > 0 && gMemoryCacheCount >= 4)
        return gMemoryCacheValue;
    int64_t total = AskTotalMemory();
    if (total > 4000000000LL)
        total = 4000000000LL;
    if (total == gMemoryCacheValue) {
        ++gMemoryCacheCount;
    } else {
        gMemoryCacheValue = total;
        gMemoryCacheCount = 1;
    }
    return total;
}

void IEResetMemorySizeCache()
{
    std::lock_guard lock(gMemoryCacheLock);
    gMemoryCacheValue = -1;
    gMemoryCacheCount = 0;
}

bool IEDirectoryExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void IEForceDirectories(const std::string& path)
{
    if (path.empty())
        throw EPlinderError("Cannot Create Directory");
    std::string dir = path;
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.size() <= 2 || IEDirectoryExists(dir))
        return;
    const auto slash = dir.find_last_of('/');
    // Parents come first, since mkdir makes one level. The slash > 0 test stops at the root, where
    // an empty parent path would throw.
    if (slash != std::string::npos && slash > 0)
        IEForceDirectories(dir.substr(0, slash));
    ::mkdir(dir.c_str(), 0777);
}

bool IEIsWindows2000OrLater()
{
    return true;
}

bool IEIsRemoteSession()
{
    return false;
}

bool IEFileExists(const std::string& name)
{
    struct stat st {};
    // Anything that is not a folder counts, devices included; a dangling link does not.
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IEIsMMXSupported()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

std::string IEGUIDToString(const TGUID& g)
{
    // 38 characters and the terminator take 39 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.D1, g.D2, g.D3, g.D4[0],
        g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
    return text;
}
