// Backing stores, temporary files, the buffered read view, stream writes with a failure flag,
// large memory blocks and the raw TIFF directory holder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imaging/CoreServices.h"
#include "imaging/TIEFileBuffer.h"
#include "support/temp_dir.h"

namespace filebuffer_test {

namespace fs = std::filesystem;

namespace {
using PrivateTempFolder = plindertest::TIETempFolderScope;
}  // namespace

TEST(TempFileNames, PatternAndVariety)
{
    // regex_match needs the whole string to fit, so the name must be folder, prefix, hyphen,
    // exactly eight uppercase hex digits and the extension.
    const std::regex pattern(R"(/some/folder/IMG-[0-9A-F]{8}\.tmp)");
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        const std::string name = IEMakeTempFileName("IMG", "/some/folder/");
        EXPECT_TRUE(std::regex_match(name, pattern)) << name;
        names.insert(name);
    }
    // The set drops repeats, so this tolerates up to four collisions among the 50 names but fails
    // a generator that keeps returning the same one.
    EXPECT_GT(names.size(), 45u);

    PrivateTempFolder temp;
    std::string name;
    IEGetTempFileName(name);
    EXPECT_TRUE(std::regex_match(name, std::regex(temp.path + R"(/ietemp-[0-9A-F]{8}\.tmp)"))) << name;
}

TEST(TemporaryFileStream, CreatesOnlyNewFilesAndLeavesNoNameBehind)
{
    PrivateTempFolder temp;
    const std::string name = temp.path + "/IMG-00000001.tmp";
    {
        TIETemporaryFileStream stream(name);
        // The name is gone at once; the open file still holds the data.
        EXPECT_FALSE(fs::exists(name));
        EXPECT_EQ(stream.Write("abc", 3), 3);
        char back[3] = {};
        // The write left the position at 3, so without this seek the read would start at the end
        // of the data.
        stream.Seek(0, TSeekOrigin::soBeginning);
        EXPECT_EQ(stream.Read(back, 3), 3);
        EXPECT_EQ(std::memcmp(back, "abc", 3), 0);
        struct stat st {};
        ASSERT_EQ(::fstat(stream.Handle(), &st), 0);
        // A link count of zero means no directory entry refers to the file any more; its storage
        // lasts only as long as a handle stays open.
        EXPECT_EQ(st.st_nlink, 0u);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // A file already under the name is refused as "exists" and kept.
    std::ofstream(name) << "other";
    // A plain EXPECT_THROW would not do here, because both the Exists() flag and the message have
    // to be checked on the caught exception.
    try {
        TIETemporaryFileStream again(name);
        ADD_FAILURE() << "created over an existing file";
    } catch (const EIETempFileError& e) {
        EXPECT_TRUE(e.Exists());
        EXPECT_EQ(std::string(e.what()), "Unable to create " + name);
    }
    EXPECT_TRUE(fs::exists(name));

    // A planted link under the picked name is never followed.
    const std::string target = temp.path + "/target";
    std::ofstream(target) << "keep";
    const std::string link = temp.path + "/IMG-00000002.tmp";
    fs::create_symlink(target, link);
    // Braces matter: with parentheses this statement would declare a new variable called link
    // instead of opening a stream on that path.
    EXPECT_THROW(TIETemporaryFileStream{link}, EIETempFileError);
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");

    EXPECT_THROW(TIETemporaryFileStream{temp.path + "/missing/IMG-1.tmp"}, EIETempFileError);
}

TEST(FileBuffer, MapReadsAndWritesBackByAccess)
{
    PrivateTempFolder temp;
    // Both kinds of store have to pass the same checks, including a non-empty FileName() and an
    // empty temporary folder.
    for (bool toFile : {true, false}) {
        SCOPED_TRACE(toFile);
        TIEFileBuffer fb;
        EXPECT_FALSE(fb.IsAllocated());
        ASSERT_TRUE(fb.AllocateFile("ILIST", toFile, 100));
        EXPECT_TRUE(fb.IsAllocated());
        EXPECT_FALSE(fb.FileName().empty());
        EXPECT_TRUE(fs::is_empty(temp.path)) << "a store leaves no file by name";

        // Map takes access, offset and length, so this region covers bytes 10 to 13 of the
        // 100-byte store.
        auto* w = static_cast<uint8_t*>(fb.Map(ieFileBufferRead | ieFileBufferWrite, 10, 4));
        std::memcpy(w, "WXYZ", 4);
        fb.Unmap(w);
        auto* r = static_cast<uint8_t*>(fb.Map(ieFileBufferRead, 10, 4));
        EXPECT_EQ(std::memcmp(r, "WXYZ", 4), 0);
        r[0] = 'Q';  // read-only region: the change never reaches the store
        fb.Unmap(r);
        // This region, wo and past all stay mapped until UnmapAll, which is why MappedCount() is 3
        // below; w and r were already released.
        auto* again = static_cast<uint8_t*>(fb.Map(ieFileBufferRead, 10, 4));
        EXPECT_EQ(again[0], 'W');
        // A write-only region starts as zeros, whatever the store holds.
        auto* wo = static_cast<uint8_t*>(fb.Map(ieFileBufferWrite, 10, 4));
        EXPECT_EQ(wo[0], 0);
        // Regions past the end read as zero.
        auto* past = static_cast<uint8_t*>(fb.Map(ieFileBufferRead, 98, 8));
        EXPECT_EQ(past[7], 0);
        EXPECT_EQ(fb.MappedCount(), 3);
        fb.UnmapAll();
        EXPECT_EQ(fb.MappedCount(), 0);

        fb.Clear();
        EXPECT_FALSE(fb.IsAllocated());
    }
}

// A process killed while it holds a file store (a large picture being loaded) leaves nothing in
// the temporary folder.
TEST(FileBuffer, KilledHolderLeavesNoFile)
{
    PrivateTempFolder temp;
    // The pipe makes the parent wait until the child holds its store. Without it the kill could
    // land before anything was allocated, and the empty folder would prove nothing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TIEFileBuffer fb;
        const char ok = fb.AllocateFile("IMG", true, 4 * 1048576) ? 1 : 0;
        if (ok) {
            auto* row = static_cast<uint8_t*>(fb.Map(ieFileBufferWrite, 1048576, 4096));
            std::memset(row, 7, 4096);
            fb.Unmap(row);
        }
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
        // The child must never leave this block: returning would run destructors and then the rest
        // of the test runner in a second process.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    // The parent has closed its own write end, so if the child dies early this read returns 0
    // instead of blocking for ever.
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, 1);
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child ensures that it has ended and its descriptors are closed before the
    // folder is inspected.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(fs::is_empty(temp.path));
}

TEST(FileBuffer, CopyFromGoesInOneMebibyteSteps)
{
    PrivateTempFolder temp;
    const int64_t size = 3 * 1048576 + 1;
    TIEFileBuffer src, dst;
    ASSERT_TRUE(src.AllocateFile("IMG", true, size));
    ASSERT_TRUE(dst.AllocateFile("IMG", true, size));
    auto* first = static_cast<uint8_t*>(src.Map(ieFileBufferWrite, 0, 1));
    auto* last = static_cast<uint8_t*>(src.Map(ieFileBufferWrite, size - 1, 1));
    *first = 1;
    *last = 2;  // still mapped: CopyFrom must write it back first
    // The result is the number of steps: 3 * 1048576 + 1 bytes make three full steps and a last
    // one of a single byte, so 4.
    EXPECT_EQ(dst.CopyFrom(src, 0, size), 4);
    // CopyFrom leaves the source with no mapped regions, so first and last must not be used after
    // it.
    EXPECT_EQ(src.MappedCount(), 0);
    auto* a = static_cast<uint8_t*>(dst.Map(ieFileBufferRead, 0, 1));
    auto* b = static_cast<uint8_t*>(dst.Map(ieFileBufferRead, size - 1, 1));
    EXPECT_EQ(*a, 1);
    EXPECT_EQ(*b, 2);
}

TEST(FileBuffer, RefusesWhatCannotBeHad)
{
    PrivateTempFolder temp;
    TIEFileBuffer fb;
    EXPECT_FALSE(fb.AllocateFile("IMG", true, -1));
    // IETempFolder is global state shared with other tests. The checks in between are EXPECT
    // rather than ASSERT, so a failure still reaches the line that restores it.
    const std::string saved = IETempFolder;
    IETempFolder = temp.path + "/does-not-exist/";
    EXPECT_FALSE(fb.AllocateFile("IMG", true, 10));
    EXPECT_FALSE(fb.IsAllocated());
    IETempFolder = saved;
}

TEST(MemStream, ReadsTheCallersMemoryAndWritesNothing)
{
    const char data[] = "hello";
    TIEMemStream stream(data, 5);
    EXPECT_EQ(stream.Write("xy", 2), 0);
    stream.SetSize(100);
    EXPECT_EQ(stream.Size(), 5);
    char out[8] = {};
    // Eight bytes are asked for and five arrive. The zero-filled array supplies the terminator
    // that the string comparison needs.
    EXPECT_EQ(stream.Read(out, 8), 5);
    EXPECT_STREQ(out, "hello");
}

TEST(BufferedReadStream, ViewOverTenBytes)
{
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    TIEMemStream source(bytes, 10);
    TIEBufferedReadStream view(source, 4);
    uint8_t out[20] = {};
    EXPECT_EQ(view.Read(out, 20), 10);
    EXPECT_EQ(out[9], 9);
    EXPECT_EQ(view.BufferSize(), 10) << "a large read grows the buffer, up to what the source holds";
    EXPECT_EQ(view.Seek(-4, TSeekOrigin::soEnd), 6);
    EXPECT_EQ(view.Seek(3, TSeekOrigin::soBeginning), 3);
    EXPECT_EQ(view.Read(out, 2), 2);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 4);
    // The two-byte read from 3 left the position at 5, so moving on by 2 gives 7, whatever the
    // view has buffered ahead.
    EXPECT_EQ(view.Seek(2, TSeekOrigin::soCurrent), 7);
    EXPECT_EQ(view.Read(out, 1), 1);
    EXPECT_EQ(out[0], 7);
    EXPECT_THROW(view.Write(out, 1), EStreamError);
}

TEST(BufferedReadStream, ByteWiseReadsAcrossBufferRefills)
{
    std::vector<uint8_t> bytes(1000);
    // Since 13 is odd, any 256 neighbouring bytes all differ, so a refill that is off by a few
    // positions shows up as a wrong value.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 13);
    TIEMemStream source(bytes.data(), 1000);
    source.Seek(100, TSeekOrigin::soBeginning);
    TIEBufferedReadStream view(source, 64);
    EXPECT_EQ(view.Position(), 100) << "the view starts at the source's position";
    // The 900 remaining bytes do not divide evenly by 64, so the loop crosses many refills and
    // ends on a partly filled buffer.
    for (size_t i = 100; i < 1000; ++i) {
        uint8_t b = 0;
        ASSERT_EQ(view.Read(&b, 1), 1) << i;
        ASSERT_EQ(b, bytes[i]) << i;
    }
    uint8_t b = 0;
    EXPECT_EQ(view.Read(&b, 1), 0);
    // One-byte reads never need more than the buffer holds, so it keeps its size, unlike the
    // 20-byte read in the test above.
    EXPECT_EQ(view.BufferSize(), 64);
}

TEST(StreamWrite, ShortWriteSetsTheFlagForGood)
{
    uint8_t memory[4] = {};
    TCustomMemoryStream full(memory, 4);
    bool failed = false;
    IEStreamWrite(full, failed, "abc", 3);
    EXPECT_FALSE(failed);
    // Only one of the four bytes is still free, so this write comes up short and sets the flag.
    IEStreamWrite(full, failed, "abc", 3);
    EXPECT_TRUE(failed);
    full.Seek(0, TSeekOrigin::soBeginning);
    // This write fits, yet the flag stays set. A caller can therefore issue a run of writes and
    // test the flag once at the end.
    IEStreamWrite(full, failed, "a", 1);
    EXPECT_TRUE(failed);
}

TEST(LargeBlocks, HeapByKindAndZeroFill)
{
    struct Case {
        int64_t size;
        uint8_t kind;
    };
    // 20,000,000 bytes take a mapping of their own, which the free must give back as such.
    for (const Case& c : {Case{0, 0}, Case{1048575, 0}, Case{1048576, 1}, Case{3000000, 1}, Case{20000000, 1}}) {
        void* p = IEAllocLarge(c.size);
        ASSERT_NE(p, nullptr);
        // The byte just before the block records its kind: 0 below 1048576 bytes, 1 from that size
        // on. Code that uses the block must leave this byte alone.
        EXPECT_EQ(static_cast<uint8_t*>(p)[-1], c.kind) << c.size;
        // Zero fill is checked for kind 1 only. The guard also keeps the size 0 case from indexing
        // byte -1 as its last.
        if (c.kind == 1) {
            const auto* bytes = static_cast<const uint8_t*>(p);
            EXPECT_EQ(bytes[0], 0);
            EXPECT_EQ(bytes[c.size - 1], 0);
        }
        IEFreeLarge(p);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(IEAllocLarge(-1), nullptr);
    void* z = IEGlobalAllocZeroed(16);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(z)[15], 0);
    IEGlobalFreeAndNil(z);
    EXPECT_EQ(z, nullptr);
    // Large blocks are zero and writable to their last byte, and two live at once are apart.
    for (int64_t size : {int64_t(16) << 20, (int64_t(16) << 20) + 1, int64_t(72000128)}) {
        auto* a = static_cast<uint8_t*>(IEGlobalAllocZeroed(size));
        auto* b = static_cast<uint8_t*>(IEGlobalAllocZeroed(size));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(a + size <= b || b + size <= a) << size;
        // A step just under 4096 touches every 4096-byte page at a shifting offset without reading
        // each byte. It can miss the last byte, which is checked separately.
        for (int64_t i = 0; i < size; i += 4093)
            ASSERT_EQ(a[i], 0) << size << " at " << i;
        EXPECT_EQ(a[size - 1], 0);
        a[size - 1] = 7;
        b[size - 1] = 9;
        EXPECT_EQ(a[size - 1], 7);
        IEGlobalFreeAndNil(a);
        IEGlobalFreeAndNil(b);
        EXPECT_EQ(a, nullptr);
    }
}

namespace {
// Low byte first, as in little-endian TIFF data: 0x0102 is stored as 02 01.
void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}
// One directory entry is 2 + 2 + 4 + 4 = 12 bytes, the size used in the offset sum further down.
void Entry(std::vector<uint8_t>& v, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    Put16(v, tag);
    Put16(v, type);
    Put32(v, count);
    Put32(v, value);
}
}  // namespace

TEST(TagsHandler, LooksUpShortAndLongValues)
{
    TIETagsHandler tags;
    // With no data written yet, reading the tags gives an empty directory rather than an error.
    tags.ReadTags();
    EXPECT_EQ(tags.EntryCount(), 0);
    EXPECT_FALSE(tags.HasTag(0x0100));

    std::vector<uint8_t> ifd;
    Put16(ifd, 6);
    Entry(ifd, 0x0100, 3, 1, 640);             // SHORT inline
    // Low byte first, the value field holds 02 00 03 00, so index 0 reads 2 and index 1 reads 3.
    Entry(ifd, 0x0101, 3, 2, 0x00030002);      // two SHORTs inline
    // Three SHORTs need six bytes and do not fit the four-byte field. The offset is 2 + 72 + 4 =
    // 78: entry count, six entries, next-directory field. Adding an entry means changing the 6
    // here and in the count.
    Entry(ifd, 0x0102, 3, 3, 2 + 6 * 12 + 4);  // three SHORTs at an offset
    Entry(ifd, 0x0103, 4, 1, 70000);           // LONG inline
    Entry(ifd, 0x0104, 4, 2, 5000);            // LONGs at an offset past the data
    Entry(ifd, 0x0105, 2, 4, 0x00434241);      // ASCII: not a number
    Put32(ifd, 0);                             // next IFD
    for (uint16_t v : {8, 16, 24})
        Put16(ifd, v);
    tags.Data().Write(ifd.data(), static_cast<int64_t>(ifd.size()));
    // Entries are picked up only by ReadTags, so it has to run again after the data is written.
    tags.ReadTags();

    struct Case {
        uint16_t tag;
        int32_t index;
        int32_t value;
    };
    const Case cases[] = {
        {0x0100, 0, 640}, {0x0101, 0, 2}, {0x0101, 1, 3}, {0x0102, 0, 8}, {0x0102, 2, 24},
        {0x0102, 3, 0},  // index past the count
        {0x0103, 0, 70000}, {0x0104, 0, 0}, {0x0105, 0, 0}, {0x0999, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tags.GetTagArrayValue(c.tag, c.index), c.value) << std::hex << c.tag << "[" << c.index << "]";
    EXPECT_EQ(tags.GetTagCount(0x0102), 3);
    EXPECT_EQ(tags.GetTagCount(0x0999), 0);
    // A lookup gives 0 both for a missing tag and for one that holds no number; HasTag tells the
    // two apart.
    EXPECT_TRUE(tags.HasTag(0x0105));
}

TEST(TagsHandler, EntryCountBeyondTheDataIsCut)
{
    TIETagsHandler tags;
    std::vector<uint8_t> ifd;
    // The count claims 5000 entries, but the data is 2 + 12 = 14 bytes long and has room for one.
    Put16(ifd, 5000);
    Entry(ifd, 0x0100, 3, 1, 1);
    tags.Data().Write(ifd.data(), static_cast<int64_t>(ifd.size()));
    tags.ReadTags();
    EXPECT_EQ(tags.EntryCount(), 1);
    EXPECT_TRUE(tags.HasTag(0x0100));
}

}  // namespace filebuffer_test
