// The TIFF LZW coders: round trips, hand-made code streams, and both directions through libtiff.

#include "codecs/TiffLzw.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "support/temp_dir.h"
#include "tiff_strip_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace tiff_lzw_test {

namespace {

using namespace tiffstrips;
using TBytes = std::vector<uint8_t>;

// Feeds the pixels to TiffLzwCompress one row per call, with the coder's state starting as null
// and carried from call to call. The size of pixels has to be a multiple of rowLength, because the
// loop hands over a full row each time. Empty pixels skip the loop and leave just the closing
// call.
TBytes EncodeStrip(const TBytes& pixels, int rowLength)
{
    TMemoryStream out;
    void* state = nullptr;
    for (size_t at = 0; at < pixels.size(); at += rowLength)
        TiffLzwCompress(const_cast<uint8_t*>(pixels.data() + at), rowLength, &out, &state);
    // Null data with zero length closes the stream. This has to happen before out.Memory() is
    // read, and the coder is expected to set the state back to null.
    TiffLzwCompress(nullptr, 0, &out, &state);
    EXPECT_EQ(state, nullptr);
    const auto* p = static_cast<const uint8_t*>(out.Memory());
    return TBytes(p, p + out.Size());
}

// rows rows of the strip; an empty result when the decoder fails on any of them.
TBytes DecodeStrip(const TBytes& strip, int rowLength, int rows, bool bounded = true)
{
    // An exact-size copy, so that reading past the strip shows under the sanitizer.
    auto* copy = new uint8_t[strip.size()];
    std::copy(strip.begin(), strip.end(), copy);
    TBytes out;
    void* state = nullptr;
    for (int y = 0; y < rows; ++y) {
        // The first call alone tells the decoder how long the strip is, and later rows pass no
        // length. Whatever bound applies to them has to come from the state that the first call
        // set up.
        const uint8_t* row = y > 0    ? TiffLzwDecompress(copy, rowLength, &state)
                             : bounded ? TiffLzwDecompressBounded(copy, static_cast<int64_t>(strip.size()),
                                                                  rowLength, &state)
                                       : TiffLzwDecompress(copy, rowLength, &state);
        if (!row) {
            // A failure on a later row also drops the rows already gathered, so callers get either
            // the full rows * rowLength bytes or nothing.
            out.clear();
            break;
        }
        // The row is copied out before the next call, so nothing here depends on how long the
        // decoder keeps the returned pointer valid.
        out.insert(out.end(), row, row + rowLength);
    }
    // The closing call runs after a failed row as well as after a good strip, and before copy is
    // deleted, since the state may still refer to those bytes.
    EXPECT_EQ(TiffLzwDecompress(nullptr, 0, &state), nullptr);
    EXPECT_EQ(state, nullptr);
    delete[] copy;
    return out;
}

// Codes packed most significant bit first, each with its width.
TBytes Codes(const std::vector<std::pair<int, int>>& codes)
{
    // The counter n runs over the bits of the whole stream, so codes cross byte borders freely.
    // Clear and EOI at 9 bits give 100000000 100000001, which packs into 0x80 0x40 0x40, the last
    // byte filled up with zero bits.
    TBytes out;
    int n = 0;
    for (auto [code, width] : codes)
        for (int i = width - 1; i >= 0; --i, ++n) {
            if (n % 8 == 0)
                out.push_back(0);
            if ((code >> i) & 1)
                out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        }
    return out;
}

// The same kind, size and seed give the same bytes on each run, since the mt19937 sequence is
// fixed by the standard. The seed matters for the noise and the photo-like data alone. The
// photo-like values stay between 28 and 230, so they never wrap and never contain a zero, which
// the cut strip test relies on.
TBytes TestData(int kind, size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    TBytes v(size);
    for (size_t i = 0; i < size; ++i) {
        switch (kind) {
        case 0: v[i] = static_cast<uint8_t>(rng()); break;                                  // noise
        case 1: v[i] = 77; break;                                                            // constant
        case 2: v[i] = static_cast<uint8_t>(i); break;                                       // ramp
        case 3: v[i] = static_cast<uint8_t>("abc"[i % 3]); break;                            // short period
        default: v[i] = static_cast<uint8_t>(128 + 100 * std::sin(i * 0.01) + rng() % 3); break;  // photo-like
        }
    }
    return v;
}

// ---------------------------------------------------------------------------------------------

TEST(TiffLzwRoundTripTest, EveryRowLengthAndKindOfDataComesBack)
{
    // The lengths sit on both sides of 256 and 4096 and include rows of a single byte, so codes
    // end before, at and beyond row borders.
    for (int rowLength : {1, 2, 3, 5, 7, 8, 13, 64, 255, 256, 257, 1000, 4095, 4096, 4097, 10000}) {
        for (int kind = 0; kind < 5; ++kind) {
            SCOPED_TRACE("row length " + std::to_string(rowLength) + " data " + std::to_string(kind));
            // Keeps each strip near 30000 bytes whatever the row length: 30000 rows of 1 byte, 7
            // rows of 4097, 3 rows of 10000.
            const int rows = std::max(1, 30000 / rowLength);
            const auto pixels = TestData(kind, static_cast<size_t>(rowLength) * rows, rowLength);
            const auto strip = EncodeStrip(pixels, rowLength);
            EXPECT_EQ(DecodeStrip(strip, rowLength, rows), pixels);
            EXPECT_EQ(DecodeStrip(strip, rowLength, rows, false), pixels);
        }
    }
}

TEST(TiffLzwRoundTripTest, TheEncoderStartsOverOnceCode4093IsGiven)
{
    // Walk our output as a decoder counts: every Clear after the first must come when the
    // next free code has reached 4094, never later.
    const auto strip = EncodeStrip(TestData(0, 60000, 11), 1000);
    int64_t bit = 0;
    int width = 9, nextFree = 258, clears = 0;
    bool first = true;
    for (;;) {
        // Checked before the bits are read, so a stream that lacks EOI fails here instead of
        // indexing past the strip.
        ASSERT_LE(bit + width, static_cast<int64_t>(strip.size()) * 8);
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code = (code << 1) | ((strip[bit >> 3] >> (7 - (bit & 7))) & 1);
        if (code == 257)
            break;
        if (code == 256) {
            // After the opening Clear has been read bit is exactly 9, so that one is left out: no
            // table was filled before it.
            if (bit > 9) {
                EXPECT_EQ(nextFree, 4094);
                ++clears;
            }
            width = 9;
            nextFree = 258;
            first = true;
            continue;
        }
        // The first code after a Clear adds no entry, and the short circuit then leaves nextFree
        // at 258. Later codes add one each, so 253 of them bring it to 511, where the width
        // becomes 10, one code before 9 bits would run out.
        if (!first && ++nextFree >= 511)
            width = nextFree >= 2047 ? 12 : nextFree >= 1023 ? 11 : 10;
        first = false;
    }
    // Without a second Clear the check of 4094 above would never have run. One table lasts 3837
    // codes, the first without an entry and 3836 that take nextFree from 258 to 4094, and the
    // noise is long enough to outlast it.
    EXPECT_GT(clears, 0);
}

TEST(TiffLzwRoundTripTest, AnEmptyStripHoldsClearAndEoi)
{
    TMemoryStream out;
    void* state = nullptr;
    // A valid pointer with zero length is a row without bytes, unlike the null pointer that closes
    // the stream. It starts the stream, so the closing call has something to end.
    TiffLzwCompress(const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>("")), 0, &out, &state);
    TiffLzwCompress(nullptr, 0, &out, &state);
    const auto* p = static_cast<const uint8_t*>(out.Memory());
    EXPECT_EQ(TBytes(p, p + out.Size()), Codes({{256, 9}, {257, 9}}));
}

// ---------------------------------------------------------------------------------------------

TEST(TiffLzwDecodeTest, HandMadeStreams)
{
    struct TCase {
        const char* name;
        TBytes strip;
        int rowLength;
        std::string expected;  // empty: the decoder fails
    };
    // In the first case 'a' is followed by 258, which is still undefined, so it must be the
    // previous string plus its own first byte, "aa", and the row reads "aaa". Without a Clear the
    // table still starts empty: 'a' and 'b' define 258 as "ab", giving "abab". Code 300 fails
    // because 258 is the next free one, and 260 fails because a first code has to be a plain byte.
    // The explicit lengths keep the zero bytes in the expected strings.
    const TCase cases[] = {
        // 258 is used in the very step that defines it
        {"code being defined", Codes({{256, 9}, {'a', 9}, {258, 9}, {257, 9}}), 3, "aaa"},
        // EOI inside the row: the bytes so far, then zeros
        {"EOI mid-row", Codes({{256, 9}, {'x', 9}, {'y', 9}, {257, 9}}), 4, std::string("xy\0\0", 4)},
        // the end of the data without EOI ends the strip the same way
        {"data ends", Codes({{256, 9}, {'x', 9}, {'y', 9}}), 4, std::string("xy\0\0", 4)},
        // Clear repeated, and a strip that does not start with Clear
        {"double clear", Codes({{256, 9}, {256, 9}, {'q', 9}, {257, 9}}), 1, "q"},
        {"no clear", Codes({{'a', 9}, {'b', 9}, {258, 9}, {257, 9}}), 4, "abab"},
        {"code past the next free one", Codes({{256, 9}, {'a', 9}, {300, 9}, {257, 9}}), 3, ""},
        {"undefined first code", Codes({{256, 9}, {260, 9}, {257, 9}}), 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = DecodeStrip(c.strip, c.rowLength, 1);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.expected);
    }
}

TEST(TiffLzwDecodeTest, WidthGrowsOneCodeEarlyAndAFullTableFails)
{
    // Clear, then 'a' over and over: every code after the first adds an entry, so the width
    // follows the next free code 511, 1023, 2047; past 4096 entries the strip is damaged.
    auto stream = [](int count) {
        // The first 'a' is placed outside the loop because it adds no entry, while those in the
        // loop do.
        std::vector<std::pair<int, int>> codes = {{256, 9}, {'a', 9}};
        int nextFree = 258;
        int width = 9;
        for (int i = 1; i < count; ++i) {
            codes.push_back({'a', width});
            ++nextFree;
            // Set after the code is written, so it applies to the next one. The entry of the 254th
            // 'a' takes nextFree to 511, and the 255th is the first written with 10 bits.
            width = nextFree >= 2047 ? 12 : nextFree >= 1023 ? 11 : nextFree >= 511 ? 10 : 9;
        }
        codes.push_back({257, width});
        return Codes(codes);
    };
    // This is 3839 codes: the first adds nothing and the other 3838 fill entries 258 to 4095. One
    // more would need entry 4096. Each code stands for one byte, so the count serves as the row
    // length too.
    const int fits = 4096 - 258 + 1;  // codes that fill the table exactly
    EXPECT_EQ(DecodeStrip(stream(fits), fits, 1), TBytes(fits, 'a'));
    EXPECT_TRUE(DecodeStrip(stream(fits + 1), fits + 1, 1).empty());
}

TEST(TiffLzwDecodeTest, ACutStripGivesItsRowsThenZeros)
{
    const int rowLength = 100, rows = 50;
    const auto pixels = TestData(4, rowLength * rows, 5);
    auto strip = EncodeStrip(pixels, rowLength);
    // Half of the compressed bytes, so EOI is gone and the cut may fall inside a code.
    strip.resize(strip.size() / 2);
    const auto got = DecodeStrip(strip, rowLength, rows);
    ASSERT_EQ(got.size(), pixels.size());
    int same = 0;
    // Counts the leading rows that match the source. The bound is tested first, so the iterators
    // stay inside both buffers when all rows match.
    while (same < rows && std::equal(got.begin() + same * rowLength, got.begin() + (same + 1) * rowLength,
                                     pixels.begin() + same * rowLength))
        ++same;
    EXPECT_GT(same, 0);
    EXPECT_LT(same, rows);
    // The source holds no zero byte, so a row of zeros can only be the filling after the data ran
    // out.
    EXPECT_TRUE(std::all_of(got.end() - rowLength, got.end(), [](uint8_t b) { return b == 0; }));
}

// Every cut and every flipped bit of a strip: rows or a clean failure, never a read past the
// strip (DecodeStrip hands the decoder an exact-size copy).
TEST(TiffLzwDecodeTest, CutAndBitFlippedStripsNeitherOverreadNorHang)
{
    const int rowLength = 40, rows = 10;
    const auto strip = EncodeStrip(TestData(4, rowLength * rows, 9), rowLength);
    // Starts at n = 0, the empty strip. The results are not looked at here: a read past the copy
    // would show under the sanitizer, and a hang would stop the test.
    for (size_t n = 0; n < strip.size(); ++n)
        DecodeStrip(TBytes(strip.begin(), strip.begin() + static_cast<std::ptrdiff_t>(n)), rowLength, rows);
    for (size_t bit = 0; bit < strip.size() * 8; ++bit) {
        // A fresh copy for each bit, so that exactly one bit differs from the good strip at any
        // time.
        auto flipped = strip;
        flipped[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        const auto got = DecodeStrip(flipped, rowLength, rows);
        EXPECT_TRUE(got.empty() || got.size() == static_cast<size_t>(rowLength) * rows);
    }
}

// Strips far longer than a row, so that decoded output must be kept for the strings that
// point back into it while served rows are dropped: many small rows, a table that lives for
// millions of bytes (one byte repeated: every string one longer than the last), wide rows.
TEST(TiffLzwDecodeTest, LongStripsKeepEveryStringTheyPointBackTo)
{
    struct TCase {
        int kind;
        size_t size;
        int rowLength;
    };
    // For the constant data the k-th code after a Clear stands for k bytes, so one table of 3837
    // codes covers 3837 * 3838 / 2, about 7.4 million bytes. Nine million bytes therefore go
    // through a whole table and on into the next.
    for (const TCase& c : {TCase{0, 300000, 1}, TCase{4, 400000, 1000}, TCase{1, 9000000, 4097},
                           TCase{3, 2000000, 18000}, TCase{4, 3000000, 250000}}) {
        SCOPED_TRACE("data " + std::to_string(c.kind) + " row length " + std::to_string(c.rowLength));
        // Division drops a partial last row, and the pixel count is worked out again from the
        // rows: 9000000 / 4097 gives 2196 rows.
        const int rows = static_cast<int>(c.size / c.rowLength);
        const auto pixels = TestData(c.kind, static_cast<size_t>(c.rowLength) * rows, 3);
        const auto strip = EncodeStrip(pixels, c.rowLength);
        EXPECT_TRUE(DecodeStrip(strip, c.rowLength, rows) == pixels);
        EXPECT_TRUE(DecodeStrip(strip, c.rowLength, rows, false) == pixels);
    }
}

// A plain decoder, a bit and a byte at a time, to hold the fast one to: every row the same,
// and a failure at the same row.
TBytes PlainDecode(const TBytes& strip, int rowLength, int rows)
{
    // Entries 256 and 257 stay empty, because both codes are handled before the table is looked
    // up.
    std::vector<TBytes> table(4096);
    for (int i = 0; i < 256; ++i)
        table[i] = {static_cast<uint8_t>(i)};
    int64_t bit = 0;
    int width = 9, nextFree = 258, prev = -1;
    bool ended = false;
    // Too few bits left for a whole code counts as EOI, so a cut strip ends in the same way as one
    // that is properly closed.
    auto read = [&] {
        if (bit + width > static_cast<int64_t>(strip.size()) * 8)
            return 257;
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code = (code << 1) | ((strip[bit >> 3] >> (7 - (bit & 7))) & 1);
        return code;
    };
    // Fails on a full table, and otherwise sets the width for the next code. Below 511 the width
    // is left as it is, which is 9 since the start or the last Clear.
    auto add = [&](TBytes entry) {
        if (nextFree >= 4096)
            return false;
        table[nextFree++] = std::move(entry);
        width = nextFree >= 2047 ? 12 : nextFree >= 1023 ? 11 : nextFree >= 511 ? 10 : width;
        return true;
    };
    // pending holds bytes decoded but not yet given out. A string can run past the end of a row,
    // and the rest of it opens the next row.
    TBytes out, pending;
    for (int y = 0; y < rows; ++y) {
        while (static_cast<int>(pending.size()) < rowLength && !ended) {
            int code = read();
            if (code == 256) {
                nextFree = 258;
                width = 9;
                // Skips repeated Clears and leaves the first other code in code. That code has to
                // be a plain byte and adds no entry; it goes straight to the output below and
                // becomes prev. Old table entries need no wiping, since codes above nextFree are
                // refused.
                while ((code = read()) == 256) {
                }
                if (code == 257) {
                    ended = true;
                    break;
                }
                if (code > 255)
                    return out;
            } else if (code == 257) {
                ended = true;
                break;
            } else if (prev >= 0) {
                if (code > nextFree)
                    return out;
                TBytes entry = table[prev];
                // When code equals nextFree its string is the one being built, so its first byte
                // is that of the previous string. The entry has to be added before table[code] is
                // read below.
                entry.push_back(code < nextFree ? table[code][0] : table[prev][0]);
                if (!add(entry))
                    return out;
            } else if (code > 255) {
                return out;
            }
            pending.insert(pending.end(), table[code].begin(), table[code].end());
            prev = code;
        }
        // Fills a short row with zeros after the end of the data. The maximum keeps resize from
        // cutting bytes that belong to the next row.
        pending.resize(std::max<size_t>(pending.size(), rowLength), 0);
        out.insert(out.end(), pending.begin(), pending.begin() + rowLength);
        pending.erase(pending.begin(), pending.begin() + rowLength);
        if (ended)
            pending.clear();
    }
    return out;
}

TEST(TiffLzwDecodeTest, DamagedAndRandomStreamsDecodeAsAPlainDecoderDoes)
{
    std::mt19937 rng(17);
    // Codes a decoder accepts, drawn at random: strings of every length, codes defined by
    // their own step, Clear now and then, and at last a code past the next free one.
    auto randomCodes = [&](int count) {
        std::vector<std::pair<int, int>> codes = {{256, 9}};
        int nextFree = 258, width = 9;
        bool first = true;
        for (int i = 0; i < count; ++i) {
            const uint32_t pick = rng() % 100;
            int code;
            if (first)
                code = static_cast<int>(rng() % 256);
            else if (pick < 2)
                code = 256;
            else if (pick < 10)
                code = nextFree;
            else
                code = static_cast<int>(rng() % static_cast<uint32_t>(nextFree));
            // With 4096 entries any code but Clear would have to add one more and fail, so Clear
            // is forced here.
            if (nextFree >= 4096 && code != 256)
                code = 256;
            // Stored with the width from before this code's entry, because that is the width the
            // decoder reads it with.
            codes.push_back({code, width});
            if (code == 256) {
                nextFree = 258;
                width = 9;
                first = true;
                continue;
            }
            if (!first)
                ++nextFree;
            width = nextFree >= 2047 ? 12 : nextFree >= 1023 ? 11 : nextFree >= 511 ? 10 : width;
            first = false;
        }
        // One past the next free code makes the decoder fail at a known place. It does not fit its
        // width only when nextFree is 4095 or 4096, where it would need 13 bits, and then EOI
        // closes the stream instead.
        codes.push_back({nextFree + 1 < (1 << width) ? nextFree + 1 : 257, width});
        return Codes(codes);
    };
    const auto photo = EncodeStrip(TestData(4, 6000, 2), 60);
    for (int round = 0; round < 300; ++round) {
        TBytes strip;
        int rowLength = 1 + static_cast<int>(rng() % 300);
        switch (round % 3) {
        case 0:
            strip = randomCodes(1 + static_cast<int>(rng() % 6000));
            break;
        case 1:
            strip = photo;
            rowLength = 60;
            for (int flips = 0; flips < 3; ++flips)
                strip[rng() % strip.size()] ^= static_cast<uint8_t>(1 << (rng() % 8));
            break;
        default:
            strip = photo;
            // The remainder is below the full size, so at least one byte is cut, and the strip may
            // even become empty.
            strip.resize(rng() % strip.size());
            break;
        }
        const int rows = 1 + static_cast<int>(rng() % 150);
        SCOPED_TRACE("round " + std::to_string(round));
        const TBytes expected = PlainDecode(strip, rowLength, rows);
        TBytes got;
        void* state = nullptr;
        // Unlike DecodeStrip, this passes the pointer and the length again for each row. The state
        // has to carry the position, or the first row would come back each time.
        for (int y = 0; y < rows; ++y) {
            const uint8_t* row =
                TiffLzwDecompressBounded(strip.data(), static_cast<int64_t>(strip.size()), rowLength, &state);
            if (!row)
                break;
            got.insert(got.end(), row, row + rowLength);
        }
        TiffLzwDecompress(nullptr, 0, &state);
        // Both sides keep the rows from before a failure, so equal bytes also mean that both gave
        // up at the same row.
        ASSERT_TRUE(got == expected) << "rows " << got.size() / rowLength << " against " << expected.size() / rowLength;
    }
}

TEST(TiffLzwHookTest, TheIOUnitInstallsTheCodersAndRecordsCopyThem)
{
    // Comes before the records are built, because a new record is expected to take over the hooks
    // installed by then.
    IEInitializeIOUnit();
    EXPECT_EQ(IETiffLzwDecompressHook, &TiffLzwDecompress);
    EXPECT_EQ(IETiffLzwCompressHook, &TiffLzwCompress);
    TIOParamsVals params;
    EXPECT_EQ(params.TiffLzwDecodeHook, &TiffLzwDecompress);
    EXPECT_EQ(params.TiffLzwEncodeHook, &TiffLzwCompress);
    TIOParamsVals copy;
    // Cleared first, so the hooks found afterwards can only have come from AssignCompression.
    copy.TiffLzwDecodeHook = nullptr;
    copy.TiffLzwEncodeHook = nullptr;
    copy.AssignCompression(params);
    EXPECT_EQ(copy.TiffLzwEncodeHook, &TiffLzwCompress);
    EXPECT_EQ(copy.TiffLzwDecodeHook, &TiffLzwDecompress);
}

// ---------------------------------------------------------------------------------------------
// Against libtiff

struct TPicture {
    // kind selects the data of TestData, and a row takes width * samples bytes.
    const char* name;
    int width, height, samples, kind;
};

const TPicture kPictures[] = {
    {"noise gray", 401, 300, 1, 0},
    {"photo-like gray", 517, 211, 1, 4},
    {"photo-like rgb", 333, 97, 3, 4},
    {"constant rgb", 640, 40, 3, 1},
};

TEST(TiffLzwLibtiffTest, StripsWrittenByLibtiffDecodeToTheSource)
{
    if (!HaveLibtiffTools())
        GTEST_SKIP() << "needs tiffcp and tiffdump";
    plindertest::TTempDir dir("lzw");
    for (const auto& pic : kPictures) {
        SCOPED_TRACE(pic.name);
        const int rowLength = pic.width * pic.samples;
        TPage page;
        page.Width = pic.width;
        page.Height = pic.height;
        page.SamplesPerPixel = static_cast<uint16_t>(pic.samples);
        page.Photometric = pic.samples == 3 ? 2 : 1;
        page.Strips = {TestData(pic.kind, static_cast<size_t>(rowLength) * pic.height, pic.width)};
        plindertest::WriteFile(dir / "source.tif", BuildTiff(page));
        int status = 0;
        // 100000 rows per strip is more than any picture has, so tiffcp writes a single strip and
        // the whole page can be compared with one DecodeStrip call.
        plindertest::Run("/usr/bin/tiffcp -c lzw -r 100000 " + plindertest::Quote(dir / "source.tif") + " " +
                             plindertest::Quote(dir / "lzw.tif") + " 2>&1",
                         &status);
        ASSERT_EQ(status, 0);
        const auto tags = DumpTags(dir / "lzw.tif");
        // Tag 259 is the compression and 5 stands for LZW, so this confirms that tiffcp really
        // compressed the page.
        ASSERT_EQ(Tag(tags, 259, 0), 5);
        const auto strips = ReadStrips(dir / "lzw.tif", tags);
        ASSERT_EQ(strips.size(), 1u);
        EXPECT_EQ(DecodeStrip(strips[0], rowLength, pic.height), page.Strips[0]);
    }
}

TEST(TiffLzwLibtiffTest, LzwFilesOfTheSuitesDecodeAsLibtiffDecodesThem)
{
    if (!HaveLibtiffTools())
        GTEST_SKIP() << "needs tiffcp and tiffdump";
    const auto corpus = plindertest::CorpusDir();
    const char* files[] = {
        "golang-x-image/testdata/blue-purple-pink.lzwcompressed.tiff",
        "zigimg-test-suite/tiff/sample-grayscale8-lzw.tiff",
        "zigimg-test-suite/tiff/sample-monob-lzw.tiff",
        "zigimg-test-suite/tiff/sample-pal8-lzw.tiff",
        "zigimg-test-suite/tiff/sample-rgb24-lzw.tiff",
        "zigimg-test-suite/tiff/sample-rgba-lzw.tiff",
    };
    plindertest::TTempDir dir("lzw");
    int checked = 0;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        if (!std::filesystem::exists(corpus / name))
            continue;
        const auto tags = DumpTags(corpus / name);
        const int w = static_cast<int>(Tag(tags, 256, 0));
        const int h = static_cast<int>(Tag(tags, 257, 0));
        const int spp = static_cast<int>(Tag(tags, 277, 1));
        const int bps = static_cast<int>(Tag(tags, 258, 1));
        // A file without tag 278 keeps the page in one strip, and a value larger than the page is
        // cut to its height, so the row arithmetic below cannot overflow.
        const int rowsPerStrip = static_cast<int>(std::min<int64_t>(Tag(tags, 278, h), h));
        ASSERT_EQ(Tag(tags, 284, 1), 1);
        // Rows are padded to whole bytes: 10 bilevel pixels take (10 + 7) / 8 = 2 bytes.
        const int rowLength = (w * spp * bps + 7) / 8;
        TBytes decoded;
        const auto strips = ReadStrips(corpus / name, tags);
        for (size_t i = 0; i < strips.size(); ++i) {
            // The last strip holds what is left: 100 rows in strips of 64 give 64 and then 36.
            const int rows = std::min(rowsPerStrip, h - static_cast<int>(i) * rowsPerStrip);
            const auto part = DecodeStrip(strips[i], rowLength, rows);
            ASSERT_EQ(part.size(), static_cast<size_t>(rowLength) * rows) << "strip " << i;
            decoded.insert(decoded.end(), part.begin(), part.end());
        }
        if (Tag(tags, 317, 1) == 2) {  // horizontal differences of 8-bit samples
            ASSERT_EQ(bps, 8);
            // Works from left to right in place, so the sample added is already restored, and sums
            // wrap at 256. With one sample per pixel 10, 5, 250 becomes 10, 15, 9.
            for (int y = 0; y < h; ++y)
                for (int x = spp; x < rowLength; ++x)
                    decoded[y * rowLength + x] += decoded[y * rowLength + x - spp];
        }
        EXPECT_EQ(decoded, LibtiffPixels(corpus / name, dir / "plain.tif"));
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "no LZW files of the corpus found";
}

TEST(TiffLzwLibtiffTest, LibtiffReadsOurStrips)
{
    if (!HaveLibtiffTools())
        GTEST_SKIP() << "needs tiffcp and tiffdump";
    plindertest::TTempDir dir("lzw");
    for (const auto& pic : kPictures) {
        SCOPED_TRACE(pic.name);
        const int rowLength = pic.width * pic.samples;
        // Just over half the height, which splits all four pictures into two strips of unequal
        // length, such as 151 and 149 rows for a height of 300.
        const int rowsPerStrip = pic.height / 2 + 1;
        const auto pixels = TestData(pic.kind, static_cast<size_t>(rowLength) * pic.height, pic.height);
        TPage page;
        page.Width = pic.width;
        page.Height = pic.height;
        page.SamplesPerPixel = static_cast<uint16_t>(pic.samples);
        page.Photometric = pic.samples == 3 ? 2 : 1;
        page.Compression = 5;
        page.RowsPerStrip = rowsPerStrip;
        for (int first = 0; first < pic.height; first += rowsPerStrip) {
            const size_t from = static_cast<size_t>(first) * rowLength;
            const size_t to = static_cast<size_t>(std::min(pic.height, first + rowsPerStrip)) * rowLength;
            // Each strip is coded by its own EncodeStrip call with a fresh state, since a reader
            // decodes strips independently.
            page.Strips.push_back(EncodeStrip(TBytes(pixels.begin() + from, pixels.begin() + to), rowLength));
        }
        plindertest::WriteFile(dir / "ours.tif", BuildTiff(page));
        EXPECT_EQ(LibtiffPixels(dir / "ours.tif", dir / "plain.tif"), pixels);
    }
}

}  // namespace

}  // namespace tiff_lzw_test
