// Shared libraries that only some features need (video frames, metafiles, archives, scanners,
// cameras, the slide show's music): opened the first time such a feature is used, so that
// showing a picture starts without them.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

class TLazyLibrary {
public:
    // files: the libraries' sonames (found by the system loader) or absolute paths, all needed.
    TLazyLibrary(const char* area, std::initializer_list<const char*> files);
    ~TLazyLibrary() = default;
    TLazyLibrary(const TLazyLibrary&) = delete;
    TLazyLibrary& operator=(const TLazyLibrary&) = delete;

    // Opens every file on the first call (from any thread); false, traced once, when one of
    // them cannot be opened, and on every later call.
    bool Open();
    // The function name of the opened files, or null (traced) when none of them has it.
    void* Symbol(const char* name) const;
    template <typename F>
    bool Resolve(F& function, const char* name) const
    {
        function = reinterpret_cast<F>(Symbol(name));
        return function != nullptr;
    }

private:
    const char* area_;
    std::vector<std::string> files_;
    std::vector<void*> handles_;
    std::once_flag once_;
    bool opened_ = false;
};

// Declares `struct Table`, one function pointer for each name of LIST (a list macro taking the
// macro to apply to each name), and `const Table* Loader()`, which opens the files (sonames as
// for TLazyLibrary) on its first call and gives the table filled whole, or null for good when a
// file or one of the functions is missing.
#define PLINDER_LAZY_FUNCTION_TABLE(Table, Loader, LIST, area, ...)                  \
    struct Table {                                                                 \
        LIST(PLINDER_LAZY_DECLARE_FUNCTION)                                        \
    };                                                                             \
    const Table* Loader()                                                          \
    {                                                                              \
        static const Table* const loaded = []() -> const Table* {                  \
            static TLazyLibrary library(area, {__VA_ARGS__});                      \
            static Table functions;                                                \
            if (!library.Open())                                                   \
                return nullptr;                                                    \
            bool ok = true;                                                        \
            LIST(PLINDER_LAZY_RESOLVE_FUNCTION)                                    \
            return ok ? &functions : nullptr;                                      \
        }();                                                                       \
        return loaded;                                                             \
    }
#define PLINDER_LAZY_DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;
#define PLINDER_LAZY_RESOLVE_FUNCTION(name) ok = library.Resolve(functions.name, #name) && ok;

// The folder of the running executable, where the program's own modules are built and installed;
// empty when the system does not say.
std::filesystem::path IEProgramFolder();
