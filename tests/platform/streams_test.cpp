#include "platform/core/Streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace streams_test {

TEST(MemoryStream, GrowsReadsBackAndSeeks)
{
    TMemoryStream s;
    const char text[] = "0123456789";
    EXPECT_EQ(s.Write(text, 10), 10);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Seek(-4, TSeekOrigin::soEnd), 6);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 4);  // a short read reports what was there
    EXPECT_EQ(std::string(buf, 4), "6789");
    s.SetPosition(3);
    EXPECT_THROW(s.ReadBuffer(buf, 8), EReadError);
    s.SetSize(2);
    EXPECT_EQ(s.Position(), 2);
    // Writing past the end leaves zeros in the gap, also where earlier bytes had been.
    s.SetPosition(6);
    EXPECT_EQ(s.Write("x", 1), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), 7), std::string("01\0\0\0\0x", 7));
    // Room asked for is exactly what is held; emptying keeps it, clearing gives it back.
    s.SetCapacity(1000);
    EXPECT_EQ(s.Capacity(), 1000);
    s.SetSize(0);
    EXPECT_EQ(s.Capacity(), 1000);
    s.Clear();
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(s.Memory(), nullptr);
}

TEST(CustomMemoryStream, NeverWritesPastTheCallersBlock)
{
    char block[4] = {'a', 'b', 'c', 'd'};
    TCustomMemoryStream s(block, 4);
    s.SetPosition(2);
    EXPECT_EQ(s.Write("XYZ", 3), 2);
    EXPECT_EQ(std::string(block, 4), "abXY");
    EXPECT_THROW(s.SetSize(10), EStreamError);
}

TEST(FileStream, CreatesWritesReopensAndReportsMissingFiles)
{
    const auto path = std::filesystem::temp_directory_path() / ("plinder-fs-" + std::to_string(::getpid()));
    {
        TFileStream f(path, fmCreate);
        f.WriteBuffer("hello", 5);
        EXPECT_EQ(f.Size(), 5);
    }
    {
        TFileStream f(path, fmOpenRead);
        TMemoryStream m;
        EXPECT_EQ(m.CopyFrom(f, 0), 5);
        EXPECT_EQ(std::memcmp(m.Memory(), "hello", 5), 0);
    }
    std::filesystem::remove(path);
    EXPECT_THROW(TFileStream(path, fmOpenRead), EFOpenError);
}

}  // namespace streams_test
