// The plug-in library list of the I/O unit: empty at start-up, libraries only by absolute path,
// everything released at shutdown.
#include "imaging/CoreServices.h"
#include "io/IEFormats.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <zlib.h>

#include <filesystem>

namespace plugin_list_test {

namespace {

// The absolute path of a library this program has loaded anyway.
std::string ZlibPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&zlibVersion), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return std::filesystem::canonical(info.dli_fname).string();
}

}  // namespace

TEST(PluginList, OnlyFilesInTheProgramFolderOrAbsolutePathsLoad)
{
    // A bare name that the system's search would find is not looked for there.
    for (const char* name : {"", "libz.so.1", "libc.so.6", "no-such-plugin.so"})
        EXPECT_EQ(IEOpenPluginLibrary(name), nullptr) << name;
    const std::string zlib = ZlibPath();
    if (zlib.empty())
        GTEST_SKIP() << "zlib is linked statically";
    void* handle = IEOpenPluginLibrary(zlib);
    ASSERT_NE(handle, nullptr);
    dlclose(handle);
}

TEST(PluginList, ShutdownUnregistersAndReleasesAndStartupIsEmpty)
{
    const std::string zlib = ZlibPath();
    if (zlib.empty())
        GTEST_SKIP() << "zlib is linked statically";
    IEInitializeIOUnit();
    IETempFolder = "/tmp";
    for (int32_t i = 0; i < 2; ++i) {
        auto record = std::make_unique<TIEPluginRecord>();
        record->LibraryHandle = IEOpenPluginLibrary(zlib);
        ASSERT_NE(record->LibraryHandle, nullptr);
        record->FileType = ioPluginFirst + i;
        record->FormatIndex = i;
        record->Lock = std::make_unique<std::mutex>();
        TIEFileFormatInfo info;
        info.FileType = record->FileType;
        info.FormatDescription = "Test format";
        info.Extensions = "TST" + std::to_string(i);
        IEAddPluginRecord(std::move(record));
        IERegisterFileFormat(info);
    }
    EXPECT_NE(IEFindPlugin(ioPluginFirst + 1), nullptr);
    EXPECT_NE(IEFindFormatByExtension("tst1"), nullptr);

    IEUnloadPlugins();
    EXPECT_EQ(IEPluginRecordCount(), 0);
    EXPECT_EQ(IEFindPlugin(ioPluginFirst), nullptr);
    EXPECT_EQ(IEFindFormatById(ioPluginFirst), nullptr);
    EXPECT_EQ(IEFindFormatById(ioPluginFirst + 1), nullptr);
    EXPECT_NE(IEFindFormatById(ioJPEG), nullptr);  // the built-in records stay

    // Shutdown with a plug-in still loaded, then a fresh start.
    auto record = std::make_unique<TIEPluginRecord>();
    record->LibraryHandle = IEOpenPluginLibrary(zlib);
    record->FileType = ioPluginFirst;
    IEAddPluginRecord(std::move(record));
    IEFinalizeIOUnit();
    EXPECT_EQ(IEPluginRecordCount(), 0);
    EXPECT_TRUE(IETempFolder.empty());
    IEInitializeIOUnit();
    EXPECT_EQ(IEPluginRecordCount(), 0);
    EXPECT_NE(IEFindFormatById(ioTIFF), nullptr);
}

}  // namespace plugin_list_test
