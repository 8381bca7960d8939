#include "platform/core/RegularFile.h"
#include "platform/core/Streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// What is no regular file is refused at once, in any mode: a named pipe (whose open would wait
// for a writer), a device, a socket and a folder; a link to a file is a file.
TEST(FileStream, OpensRegularFilesOnly)
{
    const auto dir = std::filesystem::temp_directory_path() / ("plinder-rf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "a.jpg", pipe = dir / "p.jpg", link = dir / "l.jpg", pipeLink = dir / "pl.jpg";
    const auto socketPath = dir / "s.jpg";
    { TFileStream(file, fmCreate).WriteBuffer("x", 1); }
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink(file, link);
    std::filesystem::create_symlink(pipe, pipeLink);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const struct {
        std::filesystem::path path;
        const char* kind;  // empty: a regular file
    } rows[] = {{file, ""},       {link, ""},           {pipe, "a named pipe"}, {pipeLink, "a named pipe"},
                {"/dev/null", "a device"}, {socketPath, "a socket"}, {dir, "a folder"}};
    for (const auto& row : rows) {
        const bool regular = *row.kind == 0;
        EXPECT_EQ(IsRegularFile(row.path), regular) << row.path;
        EXPECT_STREQ(NonRegularKind(row.path), row.kind) << row.path;
        for (const uint32_t mode : {uint32_t(fmOpenRead), uint32_t(fmOpenWrite), uint32_t(fmOpenReadWrite)}) {
            if (regular) {
                EXPECT_NO_THROW(TFileStream(row.path, mode)) << row.path;
            } else {
                try {
                    TFileStream(row.path, mode);
                    ADD_FAILURE() << row.path << " opened";
                } catch (const EFOpenError& e) {
                    EXPECT_NE(std::string(e.what()).find(std::string("It is ") + row.kind), std::string::npos) << e.what();
                }
            }
        }
    }
    EXPECT_FALSE(IsRegularFile(dir / "none.jpg"));
    EXPECT_STREQ(NonRegularKind(dir / "none.jpg"), "");
    ::close(sock);
    std::filesystem::remove_all(dir);
}

}  // namespace streams_test
