// The small helpers of the imaging core that callers across the program share: screen-DPI
// scaling, numbers as text, placeholders, substrings, file tests and byte order.
#include "imaging/BitsAndRows.h"
#include "imaging/CoreServices.h"
#include "imaging/NumberHelpers.h"
#include "imaging/SystemQueries.h"
#include "imaging/TextRoutines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace text_dpi_helpers_test {

// The factor is IEScreenPPI / 96, applied only above 96, so at 72 ten pixels stay ten. At 120 it
// is 1.25: 6 gives 7.5 and becomes 8, while 2 gives 2.5 and becomes 2, the even neighbour.
TEST(DpiScaling, ScalesOnlyAbove96AndRoundsHalvesToEven)
{
    // The setting is global, so it is put back at the end; a failed EXPECT does not leave the
    // function, so the restore is still reached.
    const int32_t saved = IEScreenPPI;
    struct Case { int32_t ppi, pixels, expected; };
    for (const Case& c : {Case{144, 10, 15}, Case{96, 10, 10}, Case{120, 10, 12}, Case{120, 6, 8},
                          Case{72, 10, 10}, Case{192, -7, -14}, Case{120, 2, 2}}) {
        IEScreenPPI = c.ppi;
        EXPECT_EQ(GetDPIScaled(c.pixels), c.expected) << c.ppi << " " << c.pixels;
    }
    IEScreenPPI = saved;
}

TEST(NumbersAsText, ReadEitherSeparatorAndWriteADot)
{
    struct Case { const char* text; double expected; };
    // Either mark may stand for the decimal point, but only one in a number: "1.234,5" and "1,2,3"
    // are refused and yield the default, here -7.
    for (const Case& c : {Case{"1.5", 1.5}, Case{"1,5", 1.5}, Case{" -2,25 ", -2.25}, Case{"1e3", 1000},
                          Case{"abc", -7}, Case{"", -7}, Case{"1.234,5", -7}, Case{"1,2,3", -7}})
        EXPECT_EQ(IEStrToFloatDef(c.text, -7), c.expected) << c.text;

    struct Out { double value; const char* text; };
    for (const Out& o : {Out{1.5, "1.5"}, Out{100, "100"}, Out{-0.25, "-0.25"}, Out{0.00001, "1E-5"},
                         Out{1e20, "1E20"}, Out{1.0 / 3, "0.333333333333333"}}) {
        std::string text;
        IEFloatToStrDot(text, o.value);
        EXPECT_EQ(text, o.text);
        // Compared with the expected text rather than o.value, because 1/3 written with 15 digits
        // no longer reads back as the same double.
        EXPECT_EQ(IEStrToFloatDef(text, 0), std::stod(o.text));
    }
}

// An empty first value erases its mark, while an empty later value leaves its mark standing.
TEST(Placeholders, FirstAlwaysOthersOnlyWhenGiven)
{
    struct Case { const char* templ; const char* a; const char* b; const char* c; const char* d; const char* expected; };
    const Case cases[] = {
        {"%1% and %2%", "one", "", "", "", "one and %2%"},
        {"%1%%1%-%2%", "", "x", "", "", "-x"},
        {"%4%%3%%2%%1%", "a", "b", "c", "d", "dcba"},
        // The marks are replaced in turn, so a first value may bring in a later mark.
        {"%1%|%2%", "%2%", "z", "", "", "z|z"},
        {"no marks", "a", "b", "c", "d", "no marks"},
    };
    for (const Case& c : cases) {
        // Starts non-empty to show that the result replaces the old content.
        std::string out = "old";
        IEReplacePlaceholders(c.templ, c.a, c.b, c.c, c.d, out);
        EXPECT_EQ(out, c.expected) << c.templ;
    }
}

TEST(Strings, IntegersAndSubstrings)
{
    std::string text;
    // Written as a subtraction because 2147483648 does not fit an int32_t; this value has no
    // positive counterpart to convert instead.
    IEIntToStr(-2147483647 - 1, text);
    EXPECT_EQ(text, "-2147483648");

    struct Case { int32_t start, count; const char* expected; };
    // Positions count from 1. A start below 1 acts as 1 with the count kept whole, so {0, 2} gives
    // "ab"; a count past the end is cut short.
    for (const Case& c : {Case{1, 3, "abc"}, Case{4, 10, "def"}, Case{0, 2, "ab"}, Case{-5, 1, "a"},
                          Case{7, 1, ""}, Case{2, 0, ""}, Case{2, -1, ""}}) {
        IECopyString("abcdef", c.start, c.count, text);
        EXPECT_EQ(text, c.expected) << c.start << "," << c.count;
    }
}

TEST(Files, ExistsIsTrueForFilesOnly)
{
    const auto dir = std::filesystem::temp_directory_path() / ("iefileexists-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // checks.
    std::ofstream(dir / "a.txt") << "x";
    EXPECT_TRUE(IEFileExists((dir / "a.txt").string()));
    EXPECT_FALSE(IEFileExists(dir.string()));
    EXPECT_FALSE(IEFileExists((dir / "missing").string()));
    EXPECT_FALSE(IEFileExists(""));
    std::filesystem::remove_all(dir);
}

TEST(ByteOrder, SwapsOnlyWhenAsked)
{
    EXPECT_EQ(IESwapWordIf(0x1234, true), 0x3412);
    EXPECT_EQ(IESwapWordIf(0x1234, false), 0x1234);
    EXPECT_EQ(IESwapDWordIf(0x12345678u, true), 0x78563412u);
    EXPECT_EQ(IESwapDWordIf(0x12345678u, false), 0x12345678u);
}

}  // namespace text_dpi_helpers_test
