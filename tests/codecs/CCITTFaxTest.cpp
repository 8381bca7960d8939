// The fax coders against hand-made code sequences, libtiff's encoder and decoder, and the raw
// fax streams of a public suite.

#include "codecs/CCITTFax.h"
#include "support/pixels.h"
#include "support/temp_dir.h"
#include "tiff_strip_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ccitt_fax_test {

namespace {

using namespace tiffstrips;

// The four codings under test. Encode picks one row function for each, while Decode sends G3_2D
// and G4 to the same two-dimensional decoder and tells them apart by a flag.
enum class TScheme { Huffman, G3, G3_2D, G4 };

// Bytes in a row at one bit a pixel, rounded up to whole bytes: a width of 301 gives 308 / 8 = 38.
size_t Stride(int width) { return (static_cast<size_t>(width) + 7) / 8; }

// Bits written as text ("0110 1") packed most significant bit first, zero padded.
std::vector<uint8_t> Bits(const std::string& text)
{
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            continue;
        // n counts only the digits kept, so a new zero byte starts at each eighth bit and the
        // unused end of the last byte stays zero: "1011 11" becomes the single byte 0xBC.
        if (n % 8 == 0)
            out.push_back(0);
        if (c == '1')
            out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

// Bridges the two polarities here: the encoders take set bits as black, the decoders write set
// bits for white. The vector comes by value, so the caller's copy is untouched.
std::vector<uint8_t> Invert(std::vector<uint8_t> v, int width)
{
    for (auto& b : v)
        b = static_cast<uint8_t>(~b);
    // Padding bits past the width stay clear, as decoded rows are compared whole.
    const size_t stride = Stride(width);
    // At a width of 301 five bits of the last byte are in use, so the mask is 0xFF << 3, cut to
    // 0xF8. A width divisible by 8 has to skip this: the shift would be 8 and the mask 0, which
    // would wipe eight real pixels from each row.
    if (width % 8)
        for (size_t i = stride - 1; i < v.size(); i += stride)
            v[i] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
    return v;
}

// Decoded rows carry set padding bits (white); clear them to compare with pictures.
void ClearPadding(std::vector<uint8_t>& v, int width)
{
    // Two inversions give the pixels back as they were, but each also clears the padding, so
    // nothing else changes.
    v = Invert(Invert(v, width), width);
}

// Codes img, with set bits for black, in strips of rowsPerStrip rows. The result is all strips
// joined end to end; a caller that has to decode strip by strip passes strips as well, since the
// joined bytes don't tell where one ends. Strips are appended to that vector, so it should come in
// empty.
std::vector<uint8_t> Encode(TScheme scheme, const std::vector<uint8_t>& img, int width, int height, int fillOrder,
                            int rowsPerStrip, std::vector<std::vector<uint8_t>>* strips = nullptr)
{
    std::atomic<bool> abort{false};
    // One state serves all the strips, so the call that closes a strip has to leave it ready for
    // the next one: Decode starts each strip from a white reference row, and a reference carried
    // over would break the two-dimensional schemes.
    TCCITTEncodeState state;
    std::vector<uint8_t> all;
    auto* fn = scheme == TScheme::Huffman ? CCITTEncodeHuffmanRow
               : scheme == TScheme::G3    ? CCITTEncodeG3Row
               : scheme == TScheme::G3_2D ? CCITTEncodeG3_2DRow
                                          : CCITTEncodeG4Row;
    for (int first = 0; first < height; first += rowsPerStrip) {
        TMemoryStream out;
        // The last strip may be shorter: 23 rows in strips of 10 give 10, 10 and 3.
        const int last = std::min(height, first + rowsPerStrip);
        for (int y = first; y < last; ++y)
            fn(img.data() + y * Stride(width), width, out, fillOrder, &abort, state);
        // A null row closes the strip. It has to come after the strip's last row and before out is
        // read, or the end of the strip could be missing from the bytes.
        fn(nullptr, width, out, fillOrder, &abort, state);
        const auto* p = static_cast<const uint8_t*>(out.Memory());
        std::vector<uint8_t> strip(p, p + out.Size());
        all.insert(all.end(), strip.begin(), strip.end());
        if (strips)
            strips->push_back(strip);
    }
    // The coders raise this flag when a write falls short, which must not happen with a memory
    // stream that can grow.
    EXPECT_FALSE(abort.load());
    return all;
}

// Decodes height rows of one strip the way each TIFF compression walks it; rows hold 1 for white.
std::vector<uint8_t> Decode(TScheme scheme, const std::vector<uint8_t>& strip, int width, int height, int fillOrder,
                            bool byteAlignRows = false)
{
    // pos counts bits from the strip's start and is carried from row to row. The loop goes by
    // height and not by the data, so the decoders are also called once the strip is used up and
    // must then still fill their row.
    const size_t stride = Stride(width);
    std::vector<uint8_t> rows(stride * height);
    // The row above the first one counts as white. The two-dimensional decoder replaces ref with
    // the row it has just decoded, so ref has to live across the loop.
    std::vector<uint8_t> ref(stride, 0xFF);
    const auto len = static_cast<int64_t>(strip.size());
    int64_t pos = 0;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rows.data() + y * stride;
        // Rounds up to the next byte boundary: bit 13 becomes 16, and 16 stays 16.
        if (byteAlignRows)
            pos = (pos + 7) / 8 * 8;
        switch (scheme) {
        case TScheme::Huffman:
            // This decoder differs from the others: it takes a pointer to the row's first byte and
            // returns the bytes used, not a bit position, hence the division and the factor 8. The
            // minimum keeps the pointer within the strip, with a length of 0, should pos ever lie
            // past the end.
            pos += 8 * CCITTDecodeHuffmanRow(row, strip.data() + std::min(pos / 8, len), len - std::min(pos / 8, len),
                                             fillOrder, width);
            break;
        case TScheme::G3:
            // Takes and returns a bit position counted from the strip's start, so the result
            // replaces pos instead of being added to it.
            pos = CCITTDecode1DRow(row, strip.data(), len, fillOrder, pos, width);
            break;
        case TScheme::G3_2D:
        case TScheme::G4:
            // The flag is true for Group 3, whose rows may be preceded by an EOL and a tag bit
            // that tells one- from two-dimensional coding, and false for Group 4, which has
            // neither.
            pos = CCITTDecode2DRow(row, strip.data(), len, scheme == TScheme::G3_2D, fillOrder, pos, ref.data(),
                                   width);
            break;
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------

TEST(CCITTFaxEncodeTest, RunsUseMakeUpCodesAsT4Lists)
{
    struct TCase {
        const char* name;
        int width;
        bool black;
        std::string bits;
    };
    // Each row is a single run. Runs of 64 and more need make-up codes before the terminating one,
    // and a run past 2560 needs several: 5000 = 2560 + 2432 + 8. A row is taken to start with
    // white, so a black one opens with a white run of length 0.
    const TCase cases[] = {
        // make-up 1728, terminating 0, padding
        {"white fax line", 1728, false, "010011011 00110101"},
        // 2560, make-up 2432, terminating 8
        {"white 5000", 5000, false, "000000011111 000000011101 10011"},
        // white 0, then black 2560, make-up 2432, terminating 8
        {"black 5000", 5000, true, "00110101 000000011111 000000011101 000101"},
        {"black 64", 64, true, "00110101 0000001111 0000110111"},
        {"white 1", 1, false, "000111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> row(Stride(c.width), c.black ? 0xFF : 0x00);
        // Equality of the whole output also shows that the closing null row adds no code of its
        // own in this scheme.
        EXPECT_EQ(Encode(TScheme::Huffman, row, c.width, 1, 1, 1), Bits(c.bits));
        std::vector<uint8_t> decoded(Stride(c.width));
        // The bytes used include the padding: the white fax line has 9 + 8 = 17 bits and so takes
        // 3 bytes.
        EXPECT_EQ(CCITTDecodeHuffmanRow(decoded.data(), Bits(c.bits).data(), Bits(c.bits).size(), 1, c.width),
                  static_cast<int64_t>(Bits(c.bits).size()));
        ClearPadding(decoded, c.width);
        EXPECT_EQ(Invert(decoded, c.width), row);
    }
}

TEST(CCITTFaxEncodeTest, FillOrderTwoReversesTheBitsOfEveryByte)
{
    const int w = 301, h = 21;
    const auto img = MakeBilevel(w, h, 7);
    for (TScheme s : {TScheme::Huffman, TScheme::G3, TScheme::G3_2D, TScheme::G4}) {
        // The whole picture is one strip, so the two streams can be compared byte for byte,
        // closing codes and padding included.
        auto msb = Encode(s, img, w, h, 1, h);
        const auto lsb = Encode(s, img, w, h, 2, h);
        for (auto& b : msb) {
            uint8_t r = 0;
            // Bit i moves to bit 7 - i, so 0x01 becomes 0x80.
            for (int i = 0; i < 8; ++i)
                r |= static_cast<uint8_t>(((b >> i) & 1) << (7 - i));
            b = r;
        }
        EXPECT_EQ(msb, lsb);
    }
}

TEST(CCITTFaxEncodeTest, ShortWriteSetsTheAbortFlag)
{
    // A stream over this fixed buffer can't grow, so the third byte of the coded row has nowhere
    // to go. The flag is expected after the row itself, without the closing null row.
    uint8_t tiny[2] = {};
    TCustomMemoryStream out(tiny, sizeof tiny);
    std::atomic<bool> abort{false};
    TCCITTEncodeState state;
    const auto img = MakeBilevel(500, 1, 3);
    CCITTEncodeG4Row(img.data(), 500, out, 1, &abort, state);
    EXPECT_TRUE(abort.load());
}

// Our encoders against our decoders: every scheme, fill order and awkward width, several
// strips so that the reference row starts over.
TEST(CCITTFaxRoundTripTest, EveryEncoderDecodesToItsPicture)
{
    // The widths lie on both sides of a byte boundary and of 64, where make-up codes begin, then
    // at the usual fax line of 1728 and above 2560, the longest run a single make-up code can
    // hold.
    for (int width : {1, 7, 8, 9, 63, 64, 65, 1728, 2700, 5000}) {
        const int height = 23;
        const auto img = MakeBilevel(width, height, static_cast<uint32_t>(width));
        for (TScheme s : {TScheme::Huffman, TScheme::G3, TScheme::G3_2D, TScheme::G4}) {
            for (int fillOrder : {1, 2}) {
                SCOPED_TRACE("width " + std::to_string(width) + " scheme " + std::to_string(static_cast<int>(s)) +
                             " fill order " + std::to_string(fillOrder));
                std::vector<std::vector<uint8_t>> strips;
                Encode(s, img, width, height, fillOrder, 10, &strips);
                std::vector<uint8_t> decoded;
                for (size_t i = 0; i < strips.size(); ++i) {
                    const int rows = std::min(10, height - static_cast<int>(i) * 10);
                    // Each strip is decoded by itself from a fresh white reference, so an encoder
                    // that kept the previous strip's last row as reference would fail here in the
                    // schemes that use one.
                    const auto part = Decode(s, strips[i], width, rows, fillOrder);
                    decoded.insert(decoded.end(), part.begin(), part.end());
                }
                ClearPadding(decoded, width);
                // img has clear padding and set bits for black, so the decoded rows need both the
                // clearing and the inversion before they can be equal.
                EXPECT_EQ(Invert(decoded, width), img);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST(CCITTFaxDecodeTest, EolInsideAOneDimensionalRowEndsItAndTheNextRowFollows)
{
    // white 4, EOL while the colour is black, then a row of white 16
    const auto data = Bits("1011 000000000001 101010");
    std::vector<uint8_t> row(2);
    int64_t pos = CCITTDecode1DRow(row.data(), data.data(), data.size(), 1, 0, 16);
    // 4 bits of white and 12 of EOL: the position is already behind the EOL. The rest of the row
    // takes the colour that was due, black, which gives 0xF0 0x00.
    EXPECT_EQ(pos, 16);
    EXPECT_EQ(row, (std::vector<uint8_t>{0xF0, 0x00}));
    pos = CCITTDecode1DRow(row.data(), data.data(), data.size(), 1, pos, 16);
    // The next row starts right there and uses the six bits of its white 16: 16 + 6 = 22.
    EXPECT_EQ(pos, 22);
    EXPECT_EQ(row, (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST(CCITTFaxDecodeTest, EolInsideATwoDimensionalRowLeavesTheNextRowAtTheEol)
{
    // VL3 against a white reference (white to 12, then black), EOL with fill zeros, then a
    // one-dimensional row: EOL, tag 1, white 16.
    const auto data = Bits("0000010 000 000000000001 1 101010");
    std::vector<uint8_t> row(2), ref(2, 0xFF);
    int64_t pos = CCITTDecode2DRow(row.data(), data.data(), data.size(), true, 1, 0, ref.data(), 16);
    // Unlike in the one-dimensional decoder, the position stays before the fill and the EOL,
    // because the next call needs the EOL to find the tag bit behind it.
    EXPECT_EQ(pos, 7);
    // With an all-white reference the changing element lies at 16, and VL3 puts the change three
    // to the left: 13 white pixels, then 3 black ones, so the second byte is 0xF8.
    EXPECT_EQ(row, (std::vector<uint8_t>{0xFF, 0xF8}));
    // The decoder has stored the row as the reference for the next call.
    EXPECT_EQ(ref, row);
    pos = CCITTDecode2DRow(row.data(), data.data(), data.size(), true, 1, pos, ref.data(), 16);
    // 7 bits of VL3, 3 of fill, 12 of EOL, 1 of tag and 6 of white 16 make 29.
    EXPECT_EQ(pos, 29);
    EXPECT_EQ(row, (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST(CCITTFaxDecodeTest, DataThatEndsOrMakesNoSenseLeavesWhiteRowsAndStops)
{
    // Far more rows than the data can fill, so most calls start with nothing left to read.
    const int w = 100, h = 500;
    struct TCase {
        const char* name;
        std::vector<uint8_t> data;
    };
    const TCase cases[] = {
        {"nothing", {}},
        {"zeros", std::vector<uint8_t>(64, 0x00)},
        {"unknown codes then zeros", Bits("0000000000000000000000000000000000000001 0000000000")},
        {"a row cut short", Bits("1011 11")},  // white 4, black 2, then nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (TScheme s : {TScheme::Huffman, TScheme::G3, TScheme::G3_2D, TScheme::G4}) {
            auto rows = Decode(s, c.data, w, h, 1);
            // Every row after the first is white: nothing is left to decode.
            for (size_t i = Stride(w); i < rows.size(); ++i)
                ASSERT_EQ(rows[i], 0xFF) << "scheme " << static_cast<int>(s) << " byte " << i;
        }
    }
    // What the cut row held is kept; the rest of it is white.
    const auto cut = Bits("1011 11");
    std::vector<uint8_t> row(Stride(w));
    // Six bits of code and two of padding: the padding is no code, so the position goes to the end
    // of the data, 8. White 4, black 2 and white again make 0xF3.
    EXPECT_EQ(CCITTDecode1DRow(row.data(), cut.data(), cut.size(), 1, 0, w), 8);
    EXPECT_EQ(row[0], 0xF3);
    EXPECT_EQ(row[1], 0xFF);
}

// Damaged strips end cleanly: every cut and every flipped bit of a strip of each scheme (each
// copy is a buffer of its exact size, so the sanitizer sees any reading past it).
TEST(CCITTFaxDecodeTest, CutAndBitFlippedStripsNeitherOverreadNorHang)
{
    // The decoded pixels are not checked, since damaged data may give any picture; what counts is
    // that each call returns and stays within its buffer. The small picture keeps it cheap to try
    // each cut and each bit.
    const int w = 77, h = 12;
    const auto img = MakeBilevel(w, h, 5);
    for (TScheme s : {TScheme::Huffman, TScheme::G3, TScheme::G3_2D, TScheme::G4}) {
        const auto strip = Encode(s, img, w, h, 1, h);
        // Starts at 0, so the empty strip is tried too.
        for (size_t n = 0; n < strip.size(); ++n)
            Decode(s, std::vector<uint8_t>(strip.begin(), strip.begin() + static_cast<std::ptrdiff_t>(n)), w, h, 1);
        for (size_t bit = 0; bit < strip.size() * 8; ++bit) {
            auto flipped = strip;
            flipped[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            Decode(s, flipped, w, h, 1);
        }
    }
}

TEST(CCITTFaxDecodeTest, UncompressedModeWritesItsPixels)
{
    // Extension 0000001 111, "01" one white and one black, "00001" four white and one black,
    // exit "0000001" with tag 1: the colour is black, then V0 against a white reference row
    // fills the rest black.
    const auto data = Bits("0000001111 01 00001 0000001 1 1");
    std::vector<uint8_t> row(2), ref(2, 0xFF);
    // The flag is false, so the data is read as Group 4, with no EOL or tag expected before the
    // row.
    CCITTDecode2DRow(row.data(), data.data(), data.size(), false, 1, 0, ref.data(), 16);
    // pixels: W B W W W W B then black from 7 on
    EXPECT_EQ(row, (std::vector<uint8_t>{0xBC, 0x00}));
}

// ---------------------------------------------------------------------------------------------
// Against libtiff

struct TLibtiffCase {
    const char* option;  // tiffcp -c
    TScheme scheme;
    // 2 adds tiffcp's option for reversed bits to the command, 1 adds nothing; the file's
    // FillOrder tag is then checked against it.
    int fillOrder;
};

TEST(CCITTFaxLibtiffTest, StripsWrittenByLibtiffDecodeToTheSourcePicture)
{
    if (!HaveLibtiffTools())
        GTEST_SKIP() << "needs tiffcp and tiffdump";
    plindertest::TTempDir dir("ccitt");
    const int w = 2700, h = 60;
    const auto img = MakeBilevel(w, h, 42);
    TPage page;
    page.Width = w;
    page.Height = h;
    page.BitsPerSample = 1;
    page.Photometric = 0;  // set bits black, as the fax codes see them
    page.Strips = {img};
    plindertest::WriteFile(dir / "source.tif", BuildTiff(page));
    const TLibtiffCase cases[] = {
        {"g3", TScheme::G3, 1},          {"g3:fill", TScheme::G3, 1},        {"g3:2d", TScheme::G3_2D, 1},
        {"g3:2d:fill", TScheme::G3_2D, 1}, {"g4", TScheme::G4, 1},           {"g3", TScheme::G3, 2},
        {"g3:2d", TScheme::G3_2D, 2},      {"g4", TScheme::G4, 2},
    };
    // The fill variants put zeros before an EOL so that it ends on a byte boundary. Decode is told
    // nothing of this, so the decoder has to skip such zeros by itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " fill order " + std::to_string(c.fillOrder));
        const auto file = dir / "fax.tif";
        int status = 0;
        const std::string fill = c.fillOrder == 2 ? " -f lsb2msb" : "";
        // 1000 rows a strip is more than the picture's 60, so the file holds a single strip and
        // one call of Decode covers it.
        plindertest::Run("/usr/bin/tiffcp -r 1000 -c " + std::string(c.option) + fill + " " +
                             plindertest::Quote(dir / "source.tif") + " " + plindertest::Quote(file) + " 2>&1",
                         &status);
        // The cases share one file name, so going on after a failed run could test the file of the
        // case before.
        ASSERT_EQ(status, 0);
        const auto tags = DumpTags(file);
        ASSERT_EQ(Tag(tags, 266, 1), c.fillOrder);
        const auto strips = ReadStrips(file, tags);
        ASSERT_EQ(strips.size(), 1u);
        auto decoded = Decode(c.scheme, strips[0], w, h, c.fillOrder);
        ClearPadding(decoded, w);
        EXPECT_EQ(Invert(decoded, w), img);
    }
}

TEST(CCITTFaxLibtiffTest, ModifiedHuffmanFileOfASuiteMatchesLibtiff)
{
    const auto file = plindertest::CorpusDir() / "zigimg-test-suite/tiff/ccitt_rle.tiff";
    if (!HaveLibtiffTools() || !std::filesystem::exists(file))
        GTEST_SKIP() << "needs tiffcp, tiffdump and the zigimg-test-suite corpus";
    plindertest::TTempDir dir("ccitt");
    const auto tags = DumpTags(file);
    const int w = static_cast<int>(Tag(tags, 256, 0));
    const int h = static_cast<int>(Tag(tags, 257, 0));
    // A file without RowsPerStrip holds the picture in one strip, so the height stands in for it.
    const int rowsPerStrip = static_cast<int>(Tag(tags, 278, h));
    const int fillOrder = static_cast<int>(Tag(tags, 266, 1));
    std::vector<uint8_t> decoded;
    const auto strips = ReadStrips(file, tags);
    for (size_t i = 0; i < strips.size(); ++i) {
        const int rows = std::min(rowsPerStrip, h - static_cast<int>(i) * rowsPerStrip);
        const auto part = Decode(TScheme::Huffman, strips[i], w, rows, fillOrder);
        decoded.insert(decoded.end(), part.begin(), part.end());
    }
    ClearPadding(decoded, w);
    // libtiff hands out the coded bits as they are: set bits for black runs.
    const auto expected = LibtiffPixels(file, dir / "plain.tif");
    // Checked first, so that a wrong size is reported as such and not as two long unequal vectors.
    ASSERT_EQ(expected.size(), decoded.size());
    EXPECT_EQ(decoded, Invert(expected, w));
}

TEST(CCITTFaxLibtiffTest, LibtiffReadsOurStrips)
{
    if (!HaveLibtiffTools())
        GTEST_SKIP() << "needs tiffcp and tiffdump";
    plindertest::TTempDir dir("ccitt");
    // 1731 pixels leave three in the last byte of a row, and 45 rows make strips of 20, 20 and 5,
    // so both the padding and a short last strip are covered.
    const int w = 1731, h = 45, rowsPerStrip = 20;
    const auto img = MakeBilevel(w, h, 99);
    const struct {
        TScheme scheme;
        uint16_t compression;
    } cases[] = {{TScheme::Huffman, 2}, {TScheme::G3_2D, 3}, {TScheme::G4, 4}};
    for (const auto& c : cases) {
        for (int fillOrder : {1, 2}) {
            SCOPED_TRACE("compression " + std::to_string(c.compression) + " fill order " + std::to_string(fillOrder));
            // A new page for each round, because Encode appends to its strips and those of the
            // round before would stay in front.
            TPage page;
            page.Width = w;
            page.Height = h;
            page.BitsPerSample = 1;
            page.Photometric = 0;
            page.Compression = c.compression;
            page.FillOrder = static_cast<uint16_t>(fillOrder);
            page.RowsPerStrip = rowsPerStrip;
            Encode(c.scheme, img, w, h, fillOrder, rowsPerStrip, &page.Strips);
            const auto file = dir / "ours.tif";
            plindertest::WriteFile(file, BuildTiff(page));
            // No inversion here: libtiff gives back the coded polarity, set bits for black, which
            // is how img is held.
            EXPECT_EQ(LibtiffPixels(file, dir / "plain.tif"), img);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Raw streams of a public suite: Group 3 one-dimensional with EOLs and Group 4, inverted, the
// Group 4 ones also byte-aligned per row, and both without their closing codes. (The suite's
// aligned Group 3 streams pad after each EOL, which no TIFF fill order describes.)

TEST(CCITTFaxCorpusTest, RawStreamsDecodeToTheReferencePicture)
{
    const auto folder = plindertest::CorpusDir() / "golang-x-image/ccitt/testdata";
    if (!plindertest::HaveConvert() || !std::filesystem::exists(folder))
        GTEST_SKIP() << "needs /usr/bin/convert and the golang-x-image corpus";
    const auto ref = plindertest::ImDecode(folder / "bw-gopher.png");
    // A reference that failed to load would leave nothing to compare.
    ASSERT_GT(ref.w, 0);
    const int w = ref.w, h = ref.h;
    // Built in the decoders' polarity, unlike the other pictures here, so a plain stream compares
    // without inversion.
    std::vector<uint8_t> white(Stride(w) * h, 0);  // 1 for white, padding clear
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ref.At(x, y)[0] >= 128)
                white[y * Stride(w) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));

    const struct {
        const char* name;
        TScheme scheme;
        bool aligned;
        bool inverted;
    } cases[] = {
        {"bw-gopher.ccitt_group3", TScheme::G3, false, false},
        {"bw-gopher-inverted.ccitt_group3", TScheme::G3, false, true},
        {"bw-gopher-truncated0.ccitt_group3", TScheme::G3, false, false},
        {"bw-gopher-truncated1.ccitt_group3", TScheme::G3, false, false},
        {"bw-gopher.ccitt_group4", TScheme::G4, false, false},
        {"bw-gopher-aligned.ccitt_group4", TScheme::G4, true, false},
        {"bw-gopher-inverted.ccitt_group4", TScheme::G4, false, true},
        {"bw-gopher-inverted-aligned.ccitt_group4", TScheme::G4, true, true},
        {"bw-gopher-truncated0.ccitt_group4", TScheme::G4, false, false},
        {"bw-gopher-truncated1.ccitt_group4", TScheme::G4, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Decode stops after h rows and looks for no closing code, so the streams without one take
        // the same path as the others.
        auto rows = Decode(c.scheme, plindertest::ReadFile(folder / c.name), w, h, 1, c.aligned);
        ClearPadding(rows, w);
        EXPECT_EQ(c.inverted ? Invert(rows, w) : rows, white);
    }
    // A stream cut in half keeps the rows it still holds whole; the rest stay white.
    for (TScheme scheme : {TScheme::G3, TScheme::G4}) {
        auto data = plindertest::ReadFile(folder / (scheme == TScheme::G3 ? "bw-gopher.ccitt_group3"
                                                                          : "bw-gopher.ccitt_group4"));
        data.resize(data.size() / 2);
        auto rows = Decode(scheme, data, w, h, 1);
        ClearPadding(rows, w);
        const size_t stride = Stride(w);
        int same = 0;
        // Counts the whole rows from the top that agree with the reference and stops at the first
        // that doesn't; same < h keeps the comparison inside both buffers.
        while (same < h && std::equal(rows.begin() + same * stride, rows.begin() + (same + 1) * stride,
                                      white.begin() + same * stride))
            ++same;
        // Half the data must give more than a quarter of the rows, a loose bound since rows differ
        // in coded length, but not all of them, or the cut would have tested nothing.
        EXPECT_GT(same, h / 4);
        EXPECT_LT(same, h);
        const std::vector<uint8_t> lastRow(rows.end() - stride, rows.end());
        // Inverting a row of zeros gives a white row with clear padding, the form ClearPadding
        // left the decoded rows in; plain 0xFF bytes would differ whenever the width is no
        // multiple of 8.
        EXPECT_EQ(lastRow, Invert(std::vector<uint8_t>(stride, 0), w));
    }
}

}  // namespace

}  // namespace ccitt_fax_test
