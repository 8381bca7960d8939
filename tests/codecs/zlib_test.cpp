/*
 * Checks the compressing stream and the buffer decompressor against zlib's own one-call functions
 * in both directions: uncompress unpacks what the stream wrote, and ZDecompressBuffer unpacks what
 * compress2 wrote. Inputs come from seeded generators, so a failure repeats with the same bytes.
 * Packed data is complete only once the stream is finished or destroyed, so tests that inflate the
 * output let the stream go out of scope before reading the memory stream under it.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "codecs/TZCompressionStream.h"

namespace zlib_test {

namespace {

// Values stay within 0 to 14: at i = 100 the base is 14 % 13 = 1, and the noise makes it 1, 2 or
// 3.
std::vector<uint8_t> Sample(size_t n, uint32_t seed = 1)
{
    // Compressible but not trivial: short runs of a few symbols.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t((i / 7) % 13 + (rng() % 3));
    return v;
}

std::vector<uint8_t> StreamBytes(TMemoryStream& s)
{
    auto* p = static_cast<uint8_t*>(s.Memory());
    return std::vector<uint8_t>(p, p + s.Size());
}

std::vector<uint8_t> ZlibInflate(const std::vector<uint8_t>& in, size_t expected)
{
    // The 16 spare bytes let slightly too long output show up as a wrong size instead of a buffer
    // error, and keep the buffer non-empty when nothing is expected.
    std::vector<uint8_t> out(expected + 16);
    uLongf len = out.size();
    EXPECT_EQ(uncompress(out.data(), &len, in.data(), in.size()), Z_OK);
    out.resize(len);
    return out;
}

std::vector<uint8_t> ZlibDeflate(const std::vector<uint8_t>& in)
{
    // compressBound is the worst case for this input size, so one call is enough; compress2 then
    // lowers len to the bytes used.
    uLongf len = compressBound(in.size());
    std::vector<uint8_t> out(len);
    EXPECT_EQ(compress2(out.data(), &len, in.data(), in.size(), 6), Z_OK);
    out.resize(len);
    return out;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int levelIndex, size_t chunk)
{
    TMemoryStream dest;
    {
        TZCompressionStream z(dest, levelIndex);
        // The last write takes what is left: 300000 bytes in chunks of 4096 end with one of 992. A
        // chunk of 0 would never end the loop.
        for (size_t i = 0; i < data.size(); i += chunk)
            z.WriteBuffer(data.data() + i, int64_t(std::min(chunk, data.size() - i)));
    }
    return StreamBytes(dest);
}

}  // namespace

TEST(ZLibStream, OutputIsReadByZlibForEveryLevelAndWriteSize)
{
    // 300 KB crosses the 64 KB output buffer several times even at the best level.
    const auto data = Sample(300000);
    struct Case { int level; size_t chunk; };
    // The chunks run from single bytes to one write of everything, with 70000 larger than the
    // output buffer itself.
    for (Case c : {Case{0, 1 << 20}, Case{1, 1}, Case{2, 17}, Case{3, 4096}, Case{2, 70000}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " chunk " << c.chunk);
        auto packed = Compress(data, c.level, c.chunk);
        EXPECT_EQ(ZlibInflate(packed, data.size()), data);
    }
}

TEST(ZLibStream, ZlibLevelConstructorAndProgress)
{
    // Random bytes do not compress, so every 64 KB of input fills the buffer once.
    std::mt19937 rng(7);
    std::vector<uint8_t> data(200000);
    for (auto& b : data)
        b = uint8_t(rng());
    TMemoryStream dest;
    // Declared outside the stream's scope because the callback holds a reference to it for as long
    // as the stream lives.
    int calls = 0;
    {
        auto z = TZCompressionStream::CreateWithLevel(dest, 9);
        z->OnProgress = [&](TCustomZStream&) { ++calls; };
        z->WriteBuffer(data.data(), int64_t(data.size()));
        z->Finish();
    }
    // 200000 / 65536 is a little over 3, hence at least three full buffers; finishing may add
    // calls.
    EXPECT_GE(calls, 3);
    EXPECT_EQ(ZlibInflate(StreamBytes(dest), data.size()), data);
}

TEST(ZLibStream, EmptyStreamIsAValidZlibStream)
{
    TMemoryStream dest;
    { TZCompressionStream z(dest, 2); }
    auto packed = StreamBytes(dest);
    // Two header bytes, an empty final block of two and the four-byte checksum make 8.
    ASSERT_GE(packed.size(), 8u);
    EXPECT_TRUE(ZlibInflate(packed, 0).empty());
}

TEST(ZLibStream, SeekReportsUncompressedCountAndReadThrows)
{
    TMemoryStream dest;
    TZCompressionStream z(dest, 2);
    auto data = Sample(5000);
    z.WriteBuffer(data.data(), 5000);
    EXPECT_EQ(z.Seek(0, TSeekOrigin::soEnd), 5000);
    // The offset of 123 does not matter: the answer is still the count of bytes written so far.
    EXPECT_EQ(z.Seek(123, TSeekOrigin::soBeginning), 5000);
    char c;
    try {
        z.Read(&c, 1);
        FAIL() << "read must throw";
    } catch (const EZCompressionError& e) {
        EXPECT_STREQ(e.what(), "Invalid ZStream operation!");
    }
}

TEST(ZLibStream, WriteSeeksBackWhenTheOwnerMovedTheDestination)
{
    // Store level with tiny writes fills whole 64 KB buffers, so data reach dest mid-stream.
    const auto data = Sample(200000, 3);
    TMemoryStream dest;
    dest.WriteBuffer("HEAD", 4);
    {
        TZCompressionStream z(dest, 0);
        z.WriteBuffer(data.data(), 100000);
        int64_t pos = dest.Position();
        // Proves that packed data already follows the header; otherwise moving the position would
        // test nothing.
        ASSERT_GT(pos, 4);
        dest.Seek(0, TSeekOrigin::soBeginning);  // the owner looks at its header
        z.WriteBuffer(data.data() + 100000, 100000);
    }
    auto all = StreamBytes(dest);
    ASSERT_EQ(std::string(all.begin(), all.begin() + 4), "HEAD");
    // Had the second write gone on from position 0, it would have overwritten HEAD and broken the
    // packed data.
    EXPECT_EQ(ZlibInflate(std::vector<uint8_t>(all.begin() + 4, all.end()), data.size()), data);
}

TEST(ZLibStream, DecompressesZlibOutputAndOurOwn)
{
    const auto data = Sample(123457, 5);
    // No estimate, one far too small, the exact size and one too large must all give the same
    // result.
    for (int64_t estimate : {int64_t(0), int64_t(10), int64_t(123457), int64_t(1 << 20)}) {
        std::vector<uint8_t> out;
        int64_t n = -1;
        auto packed = ZlibDeflate(data);
        ZDecompressBuffer(packed.data(), int64_t(packed.size()), estimate, out, n);
        EXPECT_EQ(n, int64_t(data.size()));
        EXPECT_EQ(out, data);
        packed = Compress(data, 3, 1000);
        ZDecompressBuffer(packed.data(), int64_t(packed.size()), estimate, out, n);
        EXPECT_EQ(out, data);
    }
}

TEST(ZLibStream, CorruptDataGivesWhatDecodedAndTruncationThrowsBufferError)
{
    const auto data = Sample(100000, 9);
    auto packed = Compress(data, 2, 100000);
    std::vector<uint8_t> out;
    int64_t n = 0;

    // A damaged block header ends the data quietly; the bytes before it are intact.
    auto bad = packed;
    bad[bad.size() / 2] ^= 0xFF;
    bad[bad.size() / 2 + 1] ^= 0x55;
    EXPECT_NO_THROW(ZDecompressBuffer(bad.data(), int64_t(bad.size()), 0, out, n));
    ASSERT_LE(out.size(), data.size());
    // Only the first 1000 bytes are compared, since the damage sits halfway and what decodes after
    // it may differ.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::min<size_t>(out.size(), 1000), data.begin()));

    auto cut = std::vector<uint8_t>(packed.begin(), packed.begin() + packed.size() / 2);
    try {
        ZDecompressBuffer(cut.data(), int64_t(cut.size()), 0, out, n);
        FAIL() << "truncated data must throw";
    } catch (const EZDecompressionError& e) {
        EXPECT_STREQ(e.what(), "buffer error");
    }
    EXPECT_THROW(ZDecompressBuffer(nullptr, 0, 0, out, n), EZDecompressionError);
}

TEST(ZLibStream, ErrorTexts)
{
    struct Case { int code; const char* text; };
    for (Case c : {Case{-1, "file error"}, Case{-2, "stream error"}, Case{-3, "data error"},
                   Case{-4, "insufficient memory"}, Case{-5, "buffer error"}, Case{-6, "incompatible version"}}) {
        try {
            ZDecompressCheck(c.code);
            FAIL();
        } catch (const EZDecompressionError& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        // The same codes raise the other exception type on the compressing side.
        EXPECT_THROW(ZCompressCheck(c.code), EZCompressionError);
    }
    EXPECT_EQ(ZCompressCheck(1), 1);
    EXPECT_EQ(ZDecompressCheck(0), 0);
}

}  // namespace zlib_test
