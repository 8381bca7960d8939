/*
 * Opens a set of shared libraries on first use and looks up symbols across them, reporting
 * failures through CoreTrace. Open must succeed before Symbol can be relied on.
 */
#include "platform/core/LazyLibrary.h"

#include "platform/core/Errors.h"

#include <dlfcn.h>

TLazyLibrary::TLazyLibrary(const char* area, std::initializer_list<const char*> files)
    : area_(area), files_(files.begin(), files.end())
{
}

bool TLazyLibrary::Open()
{
    // Runs once even with several threads calling. A failure is final too: later calls answer
    // false without trying again.
    std::call_once(once_, [this] {
        for (const std::string& file : files_) {
            // Local: the symbols are reached through Symbol only and never clash with others.
            void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                const char* why = dlerror();
                CoreTrace(area_, (file + " cannot be opened: " + (why != nullptr ? why : "?")).c_str());
                return;
            }
            handles_.push_back(handle);
        }
        opened_ = true;
    });
    return opened_;
}

void* TLazyLibrary::Symbol(const char* name) const
{
    // Libraries are searched in the order they were listed, and the first match wins.
    for (void* handle : handles_)
        if (void* symbol = dlsym(handle, name))
            return symbol;
    CoreTrace(area_, (std::string(name) + " is missing from the library").c_str());
    return nullptr;
}

// Folder of the running executable, or an empty path when the link cannot be read.
std::filesystem::path IEProgramFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}
