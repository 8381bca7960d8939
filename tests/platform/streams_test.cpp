#include "platform/core/RegularFile.h"
#include "platform/core/Streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// The buffered reader gives the bytes, positions and sizes of the stream it reads, whatever mix of
// small reads, steps back, skips, large reads and peeks a parser makes, with a call on the source
// only when the buffer has none of the bytes asked for; when it goes, the source stands where it
// stood.
TEST(BufferedReadStream, ReadsAsItsSourceWithFewCallsOnIt)
{
    struct TCountingSource : TCustomMemoryStream {
        using TCustomMemoryStream::TCustomMemoryStream;
        int64_t Read(void* buffer, int64_t count) override
        {
            ++reads;
            return TCustomMemoryStream::Read(buffer, count);
        }
        int64_t Seek(int64_t offset, TSeekOrigin origin) override
        {
            seeks += !(offset == 0 && origin == TSeekOrigin::soCurrent);
            return TCustomMemoryStream::Seek(offset, origin);
        }
        int reads = 0, seeks = 0;
    };
    std::vector<uint8_t> bytes(100000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + i / 251);
    TCountingSource source(bytes.data(), int64_t(bytes.size()));
    TCustomMemoryStream plain(bytes.data(), int64_t(bytes.size()));
    source.SetPosition(10);
    plain.SetPosition(10);
    {
        TBufferedReadStream in(source, 4096);
        EXPECT_EQ(in.Position(), 10);
        EXPECT_EQ(in.Size(), int64_t(bytes.size()));
        // A parser's walk: a byte, a step back, the byte again, a skip over a block.
        int64_t skipped = 0;
        while (in.Position() < 60000) {
            uint8_t a = 0, b = 0, want = 0;
            ASSERT_EQ(in.Read(&a, 1), 1);
            in.Seek(-1, TSeekOrigin::soCurrent);
            ASSERT_EQ(in.Read(&b, 1), 1);
            ASSERT_EQ(plain.Read(&want, 1), 1);
            ASSERT_EQ(a, want);
            ASSERT_EQ(b, want);
            const int64_t skip = want % 200;
            in.Seek(skip, TSeekOrigin::soCurrent);
            plain.Seek(skip, TSeekOrigin::soCurrent);
            skipped += skip;
        }
        EXPECT_GT(skipped, 0);
        // Every 4096 bytes walked cost one read of the source, and seeks only where a skip left
        // the buffer.
        EXPECT_LE(source.reads, 60000 / 4096 + 2);
        EXPECT_LE(source.seeks, 60000 / 4096 + 2);

        struct TStep {
            const char* what;
            TSeekOrigin origin;
            int64_t offset;
            int64_t count;
        };
        const TStep steps[] = {
            {"a large read past the buffer", TSeekOrigin::soCurrent, 0, 20000},
            {"back into what was read", TSeekOrigin::soCurrent, -15000, 300},
            {"from the end, cut short", TSeekOrigin::soEnd, -10, 64},
            {"past the end", TSeekOrigin::soEnd, 5, 8},
            {"from the start", TSeekOrigin::soBeginning, 0, 5000},
        };
        for (const TStep& step : steps) {
            SCOPED_TRACE(step.what);
            EXPECT_EQ(in.Seek(step.offset, step.origin), plain.Seek(step.offset, step.origin));
            std::vector<uint8_t> got(size_t(step.count)), want(size_t(step.count));
            const int64_t n = in.Read(got.data(), step.count);
            ASSERT_EQ(n, plain.Read(want.data(), step.count));
            got.resize(size_t(n));
            want.resize(size_t(n));
            EXPECT_EQ(got, want);
            EXPECT_EQ(in.Position(), plain.Position());
        }
        // A peek shows the bytes at the position without moving it.
        int64_t available = 0;
        const uint8_t* peeked = in.Peek(100, available);
        ASSERT_GT(available, 0);
        EXPECT_LE(available, 100);
        EXPECT_EQ(std::memcmp(peeked, bytes.data() + in.Position(), size_t(available)), 0);
        EXPECT_EQ(in.Position(), plain.Position());
        EXPECT_EQ(in.Write("x", 1), 0);
        in.SetPosition(777);
    }
    EXPECT_EQ(source.Position(), 777);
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
