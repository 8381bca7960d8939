// Libraries opened on first use: a missing one fails for good without a crash, a present one
// hands out its functions, and a function it lacks is refused rather than called.
#include "platform/core/LazyLibrary.h"

#include <gtest/gtest.h>

#include <string>

TEST(LazyLibrary, OpensOnceAndResolvesOnlyWhatIsThere)
{
    TLazyLibrary zlib("test", {"libz.so.1"});
    ASSERT_TRUE(zlib.Open());
    EXPECT_TRUE(zlib.Open());
    const char* (*version)() = nullptr;
    ASSERT_TRUE(zlib.Resolve(version, "zlibVersion"));
    EXPECT_FALSE(std::string(version()).empty());
    void (*missing)() = nullptr;
    EXPECT_FALSE(zlib.Resolve(missing, "no_such_function_here"));
    EXPECT_EQ(missing, nullptr);
}

TEST(LazyLibrary, OneMissingFileFailsTheWholeSetForGood)
{
    TLazyLibrary set("test", {"libz.so.1", "libplinder-not-installed.so.9"});
    EXPECT_FALSE(set.Open());
    EXPECT_FALSE(set.Open());
    EXPECT_FALSE(IEProgramFolder().empty());
}
