// Scratch folders for the tests, removed with all they hold when the test ends.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "imaging/CoreServices.h"

namespace plindertest {

// A new private folder in the temp folder, named plinder-<tag>-XXXXXX.
class TTempDir {
public:
    explicit TTempDir(const std::string& tag = "test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / ("plinder-" + tag + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a folder like " + pattern);
        path = pattern;
    }
    ~TTempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return path; }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    size_t Count() const
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path), {}));
    }
    // Writes bytes to name in the folder and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path / name, std::ios::binary) << bytes;
        return path / name;
    }

    std::filesystem::path path;
};

// Points the imaging core's temporary files at a private folder for the scope, so that a test
// can count them; restores the previous folder at the end.
class TIETempFolderScope {
public:
    explicit TIETempFolderScope(const std::string& tag = "ietemp") : dir_(tag), path(dir_.path.string())
    {
        IETempFolder = path + "/";
    }
    ~TIETempFolderScope() { IETempFolder = saved_; }
    TIETempFolderScope(const TIETempFolderScope&) = delete;
    TIETempFolderScope& operator=(const TIETempFolderScope&) = delete;

    int Files() const { return static_cast<int>(dir_.Count()); }

private:
    const std::string saved_ = IETempFolder;
    TTempDir dir_;

public:
    const std::string path;  // the private folder, without a trailing '/'
};

}  // namespace plindertest
