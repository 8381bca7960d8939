// Files, shell commands and the public suites for the tests: what many test programs repeat.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace plindertest {

// ImageMagick; /usr/local/bin/convert may be something else.
inline const std::filesystem::path kConvert = "/usr/bin/convert";

inline bool HaveConvert() { return std::filesystem::exists(kConvert); }

// A camera's card in folder: count small files, IMG_10000.JPG on, in DCIM/100TEST.
inline void FillCameraFolder(const std::filesystem::path& folder, int count)
{
    const std::filesystem::path dcim = folder / "DCIM" / "100TEST";
    std::filesystem::create_directories(dcim);
    for (int i = 0; i < count; ++i)
        std::ofstream(dcim / ("IMG_" + std::to_string(10000 + i) + ".JPG")) << i;
}

// PLINDER_CORPUS names the suites' folder for a build whose source tree is not beside it.
inline std::filesystem::path CorpusDir()
{
    const char* folder = std::getenv("PLINDER_CORPUS");
    return std::filesystem::path(folder != nullptr && *folder != '\0' ? folder : PLINDER_CORPUS_DIR);
}

// The sanitizer build runs many times slower, so there a sweep over the public suites visits a
// fixed sample of their files: every kSweepStride-th of the sorted list. The normal build visits
// every file. Crash fixtures and seeds are never sampled.
#ifdef PLINDER_SWEEP_STRIDE
inline constexpr size_t kSweepStride = PLINDER_SWEEP_STRIDE;
#else
inline constexpr size_t kSweepStride = 1;
#endif

template <class T>
std::vector<T> SweepSample(std::vector<T> items)
{
    std::sort(items.begin(), items.end());
    std::vector<T> kept;
    for (size_t i = 0; i < items.size(); i += kSweepStride)
        kept.push_back(std::move(items[i]));
    return kept;
}

// The files directly in a folder (none when it is missing).
inline std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file())
            files.push_back(e.path());
    return files;
}

// A count that a full sweep reaches, scaled to the sample.
constexpr size_t SweepCount(size_t full) { return full / kSweepStride; }

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline std::string ReadText(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A path as one single-quoted shell word.
inline std::string Quote(const std::filesystem::path& p)
{
    std::string s = "'";
    for (char c : p.string())
        s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

// Runs a shell command and returns its standard output; the exit status (-1 when it did not
// exit normally) in status.
inline std::string Run(const std::string& cmd, int* status = nullptr)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        if (status != nullptr)
            *status = -1;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    if (status != nullptr)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

}  // namespace plindertest
