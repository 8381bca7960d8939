// Strip and tile decoding over hand-made pages in memory.
#include "codecs/TiffStrips.h"

#include "codecs/TiffLzw.h"
#include "codecs/TiffReader.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "io/IEFormats.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "tiff_strip_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tiff_strips_test {

namespace {

using Bytes = std::vector<uint8_t>;

// One decode over a stream made of the given bytes.
struct TPage {
    TTIFFImageDescr descr;
    Bytes file;
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    std::atomic<bool> aborted{false};

    // Appends a block to the file and returns its offset.
    int32_t Add(const Bytes& block)
    {
        const auto offset = static_cast<int32_t>(file.size());
        file.insert(file.end(), block.begin(), block.end());
        return offset;
    }
    void AddStrip(const Bytes& block)
    {
        descr.StripOffsets.push_back(Add(block));
        descr.StripByteCounts.push_back(static_cast<int32_t>(block.size()));
    }
    void AddTile(const Bytes& block)
    {
        descr.TileOffsets.push_back(Add(block));
        descr.TileByteCounts.push_back(static_cast<int32_t>(block.size()));
    }
    void Decode()
    {
        TCustomMemoryStream stream(file.data(), static_cast<int64_t>(file.size()));
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        TiffDecodeImage(descr, &bitmap, stream, params, mask, progress);
    }
    const uint8_t* Row(int32_t y) { return static_cast<const uint8_t*>(bitmap.Scanline(y)); }
    // Blue, green, red of a 24-bit pixel.
    Bytes Bgr(int32_t x, int32_t y)
    {
        const uint8_t* p = Row(y) + 3 * x;
        return {p[0], p[1], p[2]};
    }
};

void Shape(TTIFFImageDescr& d, int32_t w, int32_t h, int32_t spp, int32_t bits, int32_t photometric)
{
    d.Width = w;
    d.Height = h;
    d.SamplesPerPixel = spp;
    d.BitsPerSample = bits;
    d.Photometric = photometric;
    d.RowsPerStrip = h;
}

Bytes Deflate(const Bytes& raw)
{
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), raw.size(), 9);
    out.resize(size);
    return out;
}

// Gray samples below 8 bits are widened and stretched to the full range (3-, 5- and 6-bit
// values keep theirs); WhiteIsZero comes out inverted.
TEST(TiffStrips, GraySamplesBelowEightBits)
{
    struct Case {
        int32_t bits;
        int32_t photometric;
        Bytes row;
        Bytes expected;
    };
    const Case cases[] = {
        {4, 1, {0x01, 0x2F}, {0, 17, 34, 255}},
        {4, 0, {0x01, 0x2F}, {255, 238, 221, 0}},
        {2, 1, {0x1B}, {0, 85, 170, 255}},
        {7, 1, {0x02, 0x13, 0xF8, 0x00}, {2, 8, 254, 0}},  // 1, 4, 127, 0 doubled
        {3, 1, {0x29, 0xC0}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, photometric " << c.photometric);
        TPage page;
        Shape(page.descr, 4, 1, 1, c.bits, c.photometric);
        page.AddStrip(c.row);
        page.Decode();
        ASSERT_FALSE(page.aborted);
        ASSERT_EQ(page.bitmap.PixelFormat(), ie24BGR);
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(page.Bgr(x, 0), Bytes(3, c.expected[x])) << "pixel " << x;
    }
}

// Horizontal differences are summed back per channel, 16-bit ones in the file's byte order.
TEST(TiffStrips, PredictorOnDeflateStrips)
{
    {
        TPage page;
        Shape(page.descr, 3, 1, 3, 8, 2);
        page.descr.Compression = 8;
        page.descr.Predictor = 2;
        page.AddStrip(Deflate({10, 20, 30, 1, 2, 3, 255, 1, 0}));  // 10,20,30 11,22,33 10,23,33
        page.Decode();
        ASSERT_FALSE(page.aborted);
        EXPECT_EQ(page.Bgr(0, 0), (Bytes{30, 20, 10}));
        EXPECT_EQ(page.Bgr(1, 0), (Bytes{33, 22, 11}));
        EXPECT_EQ(page.Bgr(2, 0), (Bytes{33, 23, 10}));
    }
    {
        TPage page;
        Shape(page.descr, 3, 1, 1, 16, 1);
        page.descr.Compression = 32946;
        page.descr.Predictor = 2;
        page.descr.Intel = false;
        page.params.NativePixelFormat = true;
        page.AddStrip(Deflate({0x01, 0xFF, 0x00, 0x02, 0xFF, 0x00}));  // 0x01FF, +2, -256
        page.Decode();
        ASSERT_FALSE(page.aborted);
        ASSERT_EQ(page.bitmap.PixelFormat(), ie16gray);
        EXPECT_EQ(page.bitmap.GetPixel16(0, 0), 0x01FF);
        EXPECT_EQ(page.bitmap.GetPixel16(1, 0), 0x0201);
        EXPECT_EQ(page.bitmap.GetPixel16(2, 0), 0x0101);
    }
}

// Literal and repeat runs, the -128 no-op, and run bytes past the row end dropped.
TEST(TiffStrips, PackBitsRows)
{
    TPage page;
    Shape(page.descr, 4, 3, 1, 8, 1);
    page.descr.Compression = 32773;
    page.params.NativePixelFormat = true;
    page.AddStrip({0xFE, 0x10, 0x80, 0x00, 0x20,  // 10 10 10, no-op, 20
                   0x03, 1, 2, 3, 4,              // literal
                   0xF9, 0x55});                  // eight 55s for a row of four
    page.Decode();
    ASSERT_FALSE(page.aborted);
    ASSERT_EQ(page.bitmap.PixelFormat(), ie8gray);
    EXPECT_EQ(Bytes(page.Row(0), page.Row(0) + 4), (Bytes{0x10, 0x10, 0x10, 0x20}));
    EXPECT_EQ(Bytes(page.Row(1), page.Row(1) + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Bytes(page.Row(2), page.Row(2) + 4), (Bytes{0x55, 0x55, 0x55, 0x55}));
}

// Planes are grouped: all strips of red, then green, then blue.
TEST(TiffStrips, PlanarRgbStrips)
{
    TPage page;
    Shape(page.descr, 2, 2, 3, 8, 2);
    page.descr.PlanarConfig = 2;
    page.descr.RowsPerStrip = 1;
    for (uint8_t plane = 0; plane < 3; ++plane)
        for (uint8_t row = 0; row < 2; ++row)
            page.AddStrip({static_cast<uint8_t>(plane * 16 + row * 2), static_cast<uint8_t>(plane * 16 + row * 2 + 1)});
    page.Decode();
    ASSERT_FALSE(page.aborted);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) {
            const auto v = static_cast<uint8_t>(y * 2 + x);
            EXPECT_EQ(page.Bgr(x, y), (Bytes{static_cast<uint8_t>(32 + v), static_cast<uint8_t>(16 + v), v}));
        }
}

// Edge tiles stand out past the image on both sides; only the part inside is written.
TEST(TiffStrips, TilesWiderThanTheRestOfTheImage)
{
    for (const bool native : {true, false}) {
        SCOPED_TRACE(native ? "8-bit gray" : "24-bit");
        TPage page;
        Shape(page.descr, 20, 18, 1, 8, 1);
        page.descr.TileWidth = 16;
        page.descr.TileLength = 16;
        page.params.NativePixelFormat = native;
        for (uint8_t t = 0; t < 4; ++t) {
            Bytes tile(256);
            for (size_t i = 0; i < tile.size(); ++i)
                tile[i] = static_cast<uint8_t>(t * 64 + i % 16);
            page.AddTile(tile);
        }
        page.Decode();
        ASSERT_FALSE(page.aborted);
        ASSERT_EQ(page.bitmap.Width(), 20);
        ASSERT_EQ(page.bitmap.Height(), 18);
        for (int32_t y : {0, 15, 16, 17})
            for (int32_t x : {0, 15, 16, 19}) {
                const auto v = static_cast<uint8_t>((y / 16 * 2 + x / 16) * 64 + x % 16);
                const uint8_t got = native ? page.Row(y)[x] : page.Bgr(x, y)[0];
                EXPECT_EQ(got, v) << x << "," << y;
            }
    }
}

// Bilevel tiles whose width is not a whole number of bytes land bit-exactly.
TEST(TiffStrips, BilevelTilesOffByteBoundaries)
{
    TPage page;
    Shape(page.descr, 20, 1, 1, 1, 1);
    page.descr.TileWidth = 12;
    page.descr.TileLength = 1;
    page.AddTile({0xFF, 0xF0});  // 12 white
    page.AddTile({0x5A, 0x50});  // 0101 1010 0101, of which 8 fit
    page.Decode();
    ASSERT_FALSE(page.aborted);
    EXPECT_EQ(page.Row(0)[0], 0xFF);
    EXPECT_EQ(page.Row(0)[1], 0xF5);
    EXPECT_EQ(page.Row(0)[2] & 0xF0, 0xA0);
}

// A byte count of 0, or one past the end of the stream, reads to the end of the stream.
TEST(TiffStrips, ByteCountsMissingOrTooLarge)
{
    for (const int32_t count : {0, 1000}) {
        TPage page;
        Shape(page.descr, 2, 2, 1, 8, 1);
        page.params.NativePixelFormat = true;
        page.AddStrip({1, 2, 3, 4});
        page.descr.StripByteCounts[0] = count;
        page.Decode();
        ASSERT_FALSE(page.aborted) << count;
        EXPECT_EQ(page.Row(1)[1], 4) << count;
    }
}

// RGBA: the fourth sample goes to the mask, or is skipped without shifting the colours.
TEST(TiffStrips, RgbaWithAndWithoutAlpha)
{
    for (const bool noAlpha : {false, true}) {
        TPage page;
        Shape(page.descr, 2, 1, 4, 8, 2);
        page.descr.ExtraSamples = 2;
        page.descr.NoAlpha = noAlpha;
        page.AddStrip({1, 2, 3, 40, 5, 6, 7, 80});
        page.Decode();
        ASSERT_FALSE(page.aborted);
        EXPECT_EQ(page.Bgr(0, 0), (Bytes{3, 2, 1}));
        EXPECT_EQ(page.Bgr(1, 0), (Bytes{7, 6, 5}));
        ASSERT_EQ(page.mask != nullptr, !noAlpha);
        if (page.mask) {
            EXPECT_EQ(page.mask->GetPixel(0, 0), 40);
            EXPECT_EQ(page.mask->GetPixel(1, 0), 80);
            EXPECT_FALSE(page.mask->Full) << "a mask with transparency must not claim to be opaque";
        }
    }
}

// Bilevel rows: a set bit is white in the bitmap whatever the photometric says.
TEST(TiffStrips, BilevelPhotometrics)
{
    for (const int32_t photometric : {0, 1}) {
        TPage page;
        Shape(page.descr, 10, 1, 1, 1, photometric);
        page.AddStrip({0xA5, 0xC0});
        page.Decode();
        ASSERT_FALSE(page.aborted);
        ASSERT_EQ(page.bitmap.PixelFormat(), ie1bit);
        const uint8_t first = photometric == 1 ? 0xA5 : 0x5A;
        EXPECT_EQ(page.Row(0)[0], first);
        EXPECT_EQ(page.Row(0)[1] & 0xC0, photometric == 1 ? 0xC0 : 0x00);
    }
}

// Fax codes carry one bit per pixel: a fax page that claims more bits per sample is refused
// rather than having its rows read as wider samples than the decoder produced.
TEST(TiffStrips, FaxPagesOfMoreThanOneBitAreRefused)
{
    // One white row of 64 pixels: modified Huffman / one-dimensional (make-up 64, then 0),
    // and two-dimensional against the all-white reference row (V0).
    const Bytes oneD = {0xD9, 0xA8}, twoD = {0x80};
    struct Case {
        int32_t compression, t4, bits, photometric;
        bool refused;
    };
    const Case cases[] = {
        {2, 0, 1, 0, false}, {3, 0, 1, 0, false}, {3, 1, 1, 1, false}, {4, 0, 1, 0, false},
        {2, 0, 2, 0, true},  {3, 0, 3, 1, true},  {3, 1, 7, 0, true},  {4, 0, 7, 1, true},
        {4, 0, 2, 3, true},  {4, 0, 5, 3, true},  {4, 0, 4, 1, true},  {4, 0, 8, 1, true},
        {4, 0, 16, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "compression " << c.compression << ", " << c.bits
                                        << " bits, photometric " << c.photometric);
        TPage page;
        Shape(page.descr, 64, 1, 1, c.bits, c.photometric);
        page.descr.Compression = c.compression;
        page.descr.T4Options = c.t4;
        page.descr.Palette.assign(size_t(1) << c.bits, TRGB{1, 2, 3});
        page.AddStrip(c.compression == 4 || c.t4 == 1 ? twoD : oneD);
        page.Decode();
        EXPECT_EQ(page.aborted, c.refused);
        if (!c.refused) {
            ASSERT_EQ(page.bitmap.PixelFormat(), ie1bit);
            // The white row as coded under WhiteIsZero, inverted under BlackIsZero.
            EXPECT_EQ(page.Row(0)[0], c.photometric == 0 ? 0xFF : 0x00);
            EXPECT_EQ(page.Row(0)[7], c.photometric == 0 ? 0xFF : 0x00);
        }
    }
}

// Palette pages: indices kept with a native format, colours otherwise; 1-bit palettes too.
TEST(TiffStrips, PaletteRows)
{
    std::vector<TRGB> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)};
    {
        TPage page;
        Shape(page.descr, 2, 1, 1, 8, 3);
        page.descr.Palette = palette;
        page.params.NativePixelFormat = true;
        page.AddStrip({7, 200});
        page.Decode();
        ASSERT_EQ(page.bitmap.PixelFormat(), ie8pal);
        EXPECT_EQ(page.Row(0)[1], 200);
        TRGB c;
        page.bitmap.GetPalette(200, c);
        EXPECT_EQ(c, palette[200]);
    }
    for (const int32_t bits : {4, 1}) {
        TPage page;
        Shape(page.descr, 2, 1, 1, bits, 3);
        page.descr.Palette.assign(palette.begin(), palette.begin() + (1 << bits));
        page.AddStrip({static_cast<uint8_t>(bits == 4 ? 0x1E : 0x40)});
        page.Decode();
        ASSERT_FALSE(page.aborted);
        ASSERT_EQ(page.bitmap.PixelFormat(), ie24BGR);
        const TRGB second = palette[bits == 4 ? 14 : 1];
        EXPECT_EQ(page.Bgr(1, 0), (Bytes{second.b, second.g, second.r})) << bits;
    }
}

// Separated pages: ink amounts stored as their complement, or turned into colours.
TEST(TiffStrips, CmykRows)
{
    for (const bool native : {true, false}) {
        TPage page;
        Shape(page.descr, 1, 1, 5, 8, 5);
        page.descr.ExtraSamples = 1;
        page.params.NativePixelFormat = native;
        page.AddStrip({255, 0, 0, 0, 77});  // full cyan, alpha 77
        page.Decode();
        ASSERT_FALSE(page.aborted);
        if (native) {
            ASSERT_EQ(page.bitmap.PixelFormat(), ieCMYK);
            EXPECT_EQ(page.bitmap.GetPixelCMYK(0, 0), (TCMYK{0, 255, 255, 255}));
        } else {
            EXPECT_EQ(page.Bgr(0, 0), (Bytes{255, 255, 0}));
        }
        ASSERT_TRUE(page.mask);
        EXPECT_EQ(page.mask->GetPixel(0, 0), 77);
    }
}

// 16-bit gray: the high byte, or the top of 12 bits for the producer that stores them.
TEST(TiffStrips, SixteenBitGrayInto24Bit)
{
    for (const char* software : {"", "Look@Molli v1.1"}) {
        TPage page;
        Shape(page.descr, 2, 1, 1, 16, 1);
        page.descr.Software = software;
        page.AddStrip({0xFF, 0x0F, 0x00, 0x08});  // 4095 and 2048, little-endian
        page.Decode();
        ASSERT_FALSE(page.aborted);
        const bool twelve = *software != 0;
        EXPECT_EQ(page.Bgr(0, 0)[0], twelve ? 255 : 15) << software;
        EXPECT_EQ(page.Bgr(1, 0)[0], twelve ? 128 : 8) << software;
    }
}

// Pages that cannot become pixels fail instead of showing a blank image as a success, and
// claims the data cannot back fail before any memory is taken.
TEST(TiffStrips, UndecodablePagesFailWithoutAllocating)
{
    struct Case {
        const char* what;
        int32_t w, h, spp, bits, photometric, compression, tile;
    };
    const Case cases[] = {
        {"YCbCr without JPEG", 2, 2, 3, 8, 6, 1, 0},
        {"32-bit samples", 2, 2, 1, 32, 1, 1, 0},
        {"unknown compression", 2, 2, 1, 8, 1, 34712, 0},
        {"huge page from a few bytes", 30000, 30000, 3, 8, 2, 1, 0},
        {"huge deflate page from a few bytes", 30000, 30000, 3, 8, 2, 8, 0},
        {"wide one-dimensional fax page from a few bytes", 100000, 1000, 1, 1, 0, 3, 0},
        {"wide modified Huffman page from a few bytes", 100000, 1000, 1, 1, 0, 2, 0},
        {"two-dimensional fax page of 16-megapixel rows", 16843520, 1103, 1, 1, 0, 4, 0},
        {"tile far larger than the page", 2, 2, 1, 8, 1, 1, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPage page;
        Shape(page.descr, c.w, c.h, c.spp, c.bits, c.photometric);
        page.descr.Compression = c.compression;
        if (c.tile > 0) {
            page.descr.TileWidth = page.descr.TileLength = c.tile;
            page.AddTile(Bytes(64, 1));
        } else {
            page.AddStrip(Bytes(64, 1));
        }
        page.Decode();
        EXPECT_TRUE(page.aborted);
        EXPECT_EQ(page.bitmap.Width(), 0);
    }
}

// Data that ends early keeps the rows before it and reports the failure.
TEST(TiffStrips, ShortDataKeepsEarlierRows)
{
    struct Case {
        const char* what;
        int32_t compression;
    };
    for (const Case& c : {Case{"uncompressed", 1}, Case{"deflate", 8}, Case{"PackBits", 32773}}) {
        SCOPED_TRACE(c.what);
        TPage page;
        Shape(page.descr, 4, 4, 1, 8, 1);
        page.descr.Compression = c.compression;
        page.params.NativePixelFormat = true;
        Bytes rows(16);
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = static_cast<uint8_t>(100 + i);
        Bytes strip;
        if (c.compression == 8) {
            strip = Deflate(rows);
            strip.resize(strip.size() - 8);  // cuts into the last rows and drops the checksum
        } else if (c.compression == 32773) {
            for (int r = 0; r < 2; ++r) {
                strip.push_back(3);
                strip.insert(strip.end(), rows.begin() + 4 * r, rows.begin() + 4 * r + 4);
            }
            strip.push_back(3);
            strip.push_back(1);
        } else {
            strip.assign(rows.begin(), rows.begin() + 10);
        }
        page.AddStrip(strip);
        page.Decode();
        EXPECT_TRUE(page.aborted);
        ASSERT_EQ(page.bitmap.Height(), 4);
        EXPECT_EQ(Bytes(page.Row(0), page.Row(0) + 4), (Bytes{100, 101, 102, 103}));
        EXPECT_EQ(page.Row(1)[3], 107);
    }
}

// The bound on two-dimensional fax pages still lets the widest honest blank page through.
TEST(TiffStrips, BlankA0FaxPageAtOneBitARowIsRead)
{
    TPage page;
    Shape(page.descr, 28000, 19800, 1, 1, 0);
    page.descr.Compression = 4;
    // Each row repeats the white row above: one vertical-0 code, a single 1 bit.
    page.AddStrip(Bytes(19800 / 8, 0xFF));
    page.Decode();
    EXPECT_FALSE(page.aborted);
    EXPECT_EQ(page.bitmap.Width(), 28000);
    EXPECT_EQ(page.bitmap.Height(), 19800);
}

// A whole sound strip may be inflated in one call and anything else streamed: the rows must not
// depend on which way a strip went.
TEST(TiffStrips, DeflateStripsGiveTheirRowsWhateverTheirEnd)
{
    Bytes rows(4 * 300);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<uint8_t>(i * 13 % 251);
    struct Case {
        const char* what;
        Bytes strip;
    };
    Bytes badCheck = Deflate(rows);
    badCheck.back() ^= 0x5A;
    Bytes trailing = Deflate(rows);
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
    Bytes longer = rows;
    longer.insert(longer.end(), rows.begin(), rows.begin() + 600);
    const Case cases[] = {{"sound", Deflate(rows)}, {"bad check value", badCheck},
                          {"bytes after the stream", trailing}, {"more rows than the strip holds", Deflate(longer)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPage page;
        Shape(page.descr, 300, 4, 1, 8, 1);
        page.descr.Compression = 8;
        page.params.NativePixelFormat = true;
        page.AddStrip(c.strip);
        page.Decode();
        EXPECT_FALSE(page.aborted);
        ASSERT_EQ(page.bitmap.Height(), 4);
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(Bytes(page.Row(r), page.Row(r) + 300), Bytes(rows.begin() + 300 * r, rows.begin() + 300 * (r + 1)));
    }
}

// A decoder hook other than our own is not told where the strip ends: a strip cut before its
// end code must still not be read past (the sanitizer build checks), and its first row stands.
uint8_t* ForeignLzwHook(uint8_t* data, int32_t length, void** state) { return TiffLzwDecompress(data, length, state); }

TEST(TiffStrips, CutLzwStripThroughAForeignHook)
{
    Bytes rows(4 * 64);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<uint8_t>(i * 7 % 251);
    TMemoryStream encoded;
    void* state = nullptr;
    for (int r = 0; r < 4; ++r)
        TiffLzwCompress(rows.data() + 64 * r, 64, &encoded, &state);
    TiffLzwCompress(nullptr, 0, &encoded, &state);
    const auto* bytes = static_cast<const uint8_t*>(encoded.Memory());
    for (const bool foreign : {true, false}) {
        TPage page;
        Shape(page.descr, 64, 4, 1, 8, 1);
        page.descr.Compression = 5;
        page.descr.LzwDecode = foreign ? ForeignLzwHook : TiffLzwDecompress;
        page.params.NativePixelFormat = true;
        page.AddStrip(Bytes(bytes, bytes + encoded.Size() / 2));
        page.Decode();
        ASSERT_EQ(page.bitmap.Height(), 4);
        EXPECT_EQ(Bytes(page.Row(0), page.Row(0) + 64), Bytes(rows.begin(), rows.begin() + 64)) << foreign;
    }
}

// A page whose strips cover only its top keeps the rest as allocated and says so.
TEST(TiffStrips, MissingStripsAreReported)
{
    TPage page;
    Shape(page.descr, 2, 4, 1, 8, 1);
    page.descr.RowsPerStrip = 2;
    page.params.NativePixelFormat = true;
    page.AddStrip({1, 2, 3, 4});
    page.Decode();
    EXPECT_TRUE(page.aborted);
    EXPECT_EQ(page.Row(1)[1], 4);
}

// The first page decoded by the reader into bitmap, and its alpha into mask unless noAlpha;
// false when the decode failed.
bool DecodeTiffPage(const std::filesystem::path& file, TIEBitmap& bitmap, std::unique_ptr<TIEMask>& mask,
                    bool noAlpha)
{
    Bytes data = plindertest::ReadFile(file);
    TCustomMemoryStream stream(data.data(), static_cast<int64_t>(data.size()));
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    int32_t pages = 0;
    DecodeTiffFromStream(&bitmap, stream, pages, nullptr, progress, false, mask, true, noAlpha, false, false);
    return !aborted && bitmap.Width() >= 1;
}

// Red-green-blue rows of a whole TIFF page decoded by the reader (first page, no record, so
// no fax stretching); empty when the decode failed.
Bytes DecodeTiffRgb(const std::filesystem::path& file, int& w, int& h)
{
    TIEBitmap bitmap;
    std::unique_ptr<TIEMask> mask;
    if (!DecodeTiffPage(file, bitmap, mask, true))
        return {};
    w = bitmap.Width();
    h = bitmap.Height();
    Bytes out;
    out.reserve(size_t(w) * h * 3);
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(bitmap.Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
            if (bitmap.PixelFormat() == ie1bit) {
                const uint8_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
                out.insert(out.end(), {v, v, v});
            } else {
                out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
            }
        }
    }
    return out;
}

// The first page as ImageMagick decodes it; empty when it cannot.
Bytes MagickRgb(const std::filesystem::path& file, int& w, int& h)
{
    using plindertest::Quote;
    const std::string name = Quote(file.string() + "[0]");
    const std::string size = plindertest::Run("/usr/bin/convert " + name + " -format '%w %h' info: 2>/dev/null");
    if (std::sscanf(size.c_str(), "%d %d", &w, &h) != 2)
        return {};
    const std::string raw = plindertest::Run("/usr/bin/convert " + name + " -alpha off -depth 8 rgb:- 2>/dev/null");
    if (raw.size() != size_t(w) * h * 3)
        return {};
    return Bytes(raw.begin(), raw.end());
}

// Pages rewritten by libtiff's tiffcp (or by ImageMagick) in each compression and layout decode
// like ImageMagick reads them: exactly when lossless.
TEST(TiffStripsCorpus, CompressionsAndLayoutsMatchImageMagick)
{
    const std::filesystem::path pics = plindertest::CorpusDir() / "libtiffpic";
    if (!std::filesystem::exists(pics))
        GTEST_SKIP() << "corpus not found at " << pics;
    if (!plindertest::HaveConvert() || !std::filesystem::exists("/usr/bin/tiffcp"))
        GTEST_SKIP() << "needs /usr/bin/convert and tiffcp";
    IEInitializeIOUnit();
    struct Variant {
        const char* source;
        const char* options;  // tiffcp options; empty: the file as it is
        int tolerance;
        bool byMagick = false;  // the options are ImageMagick's, which writes the copy
    };
    const Variant variants[] = {
        {"quad-lzw.tif", "-c none", 0},
        {"quad-lzw.tif", "-c lzw:2", 0},
        {"quad-lzw.tif", "-c zip", 0},
        {"quad-lzw.tif", "-c zip:2", 0},
        {"quad-lzw.tif", "-c packbits -r 7", 0},
        {"quad-lzw.tif", "-c lzw -p separate", 0},
        {"quad-lzw.tif", "-c zip:2 -p separate -r 5", 0},
        {"quad-lzw.tif", "-c jpeg -r 16", 2},
        {"quad-lzw.tif", "-c jpeg -t -w 64 -l 64", 2},
        // JPEG data of RGB pages, as libtiff stores it: an Adobe marker saying "no transform".
        {"quad-lzw.tif", "-c jpeg:r -r 16", 2},
        {"quad-lzw.tif", "-c jpeg:r -t -w 64 -l 64", 2},
        {"quad-lzw.tif", "-compress jpeg", 2, true},
        {"oxford.tif", "", 0},
        {"oxford.tif", "-p contig -c lzw:2 -t -w 64 -l 64", 0},
        {"jim___cg.tif", "", 0},
        {"jim___cg.tif", "-c none -t -w 64 -l 64", 0},
        {"jim___cg.tif", "-c zip:2 -t -w 48 -l 32", 0},
        {"jim___cg.tif", "-c packbits", 0},
        {"cramps.tif", "", 0},
        {"jello.tif", "", 0},
        {"jello.tif", "-c lzw", 0},
        {"fax2d.tif", "", 0},
        {"fax2d.tif", "-c g3", 0},
        {"fax2d.tif", "-c g3:2d -r 100", 0},
        {"fax2d.tif", "-c g4", 0},
        {"fax2d.tif", "-c g4 -f lsb2msb", 0},
        // Fill order 2 is honoured for fax codes only: these copies are stored most significant bit first.
        {"fax2d.tif", "-c none -f msb2lsb", 0},
        {"fax2d.tif", "-c lzw -f msb2lsb", 0},
        {"fax2d.tif", "-c packbits -f msb2lsb", 0},
        {"g3test.tif", "", 0},
        {"quad-jpeg.tif", "", 2},
    };
    plindertest::TTempDir dir("tiffstrips");
    int n = 0;
    for (const Variant& v : variants) {
        SCOPED_TRACE(std::string(v.source) + " " + v.options);
        std::filesystem::path file = pics / v.source;
        if (*v.options != 0) {
            file = dir / ("v" + std::to_string(n++) + ".tif");
            int status = 0;
            const std::string source = plindertest::Quote(pics / v.source), copy = plindertest::Quote(file);
            plindertest::Run(v.byMagick ? "/usr/bin/convert " + source + " " + v.options + " " + copy + " 2>&1"
                                        : "/usr/bin/tiffcp " + std::string(v.options) + " " + source + " " + copy +
                                              " 2>&1",
                             &status);
            ASSERT_EQ(status, 0);
        }
        int w = 0, h = 0, rw = 0, rh = 0;
        const Bytes ours = DecodeTiffRgb(file, w, h);
        const Bytes ref = MagickRgb(file, rw, rh);
        ASSERT_FALSE(ref.empty());
        EXPECT_FALSE(ours.empty());
        if (ours.empty())
            continue;
        ASSERT_EQ(w, rw);
        ASSERT_EQ(h, rh);
        size_t off = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            if (std::abs(ours[i] - ref[i]) > v.tolerance)
                ++off;
        EXPECT_EQ(off, 0u) << "first differing byte at "
                           << std::distance(ours.begin(), std::mismatch(ours.begin(), ours.end(), ref.begin()).first);
    }
}

// Rows with the horizontal predictor as libtiff writes them, in every layout the predictor
// serves, odd widths, both byte orders, and strips long enough for several inflate bands and
// for LZW strings pointing far back: the samples come back exactly, alpha into the mask.
TEST(TiffStripsCorpus, PredictorRowsWrittenByLibtiffComeBackExactly)
{
    if (!tiffstrips::HaveLibtiffTools())
        GTEST_SKIP() << "needs tiffcp and tiffdump";
    IEInitializeIOUnit();
    struct Case {
        int32_t width, height, spp, bits, photometric;
        const char* options;  // tiffcp's
    };
    const Case cases[] = {
        {333, 500, 1, 8, 1, "-c lzw:2"},  {7, 9, 1, 8, 1, "-c zip:2 -B"},     {1, 5, 1, 8, 1, "-c lzw:2"},
        {333, 500, 2, 8, 1, "-c zip:2"},  {333, 500, 3, 8, 2, "-c lzw:2 -B"}, {2, 3, 3, 8, 2, "-c lzw:2"},
        {333, 500, 4, 8, 2, "-c lzw:2"},  {5, 4, 4, 8, 2, "-c zip:2"},        {333, 500, 1, 16, 1, "-c lzw:2 -B"},
        {333, 500, 1, 16, 1, "-c zip:2"}, {333, 500, 3, 16, 2, "-c zip:2 -B"}, {3, 7, 3, 16, 2, "-c lzw:2"},
        {333, 500, 3, 16, 2, "-c lzw:2 -r 64"},
    };
    plindertest::TTempDir dir("tiffpredictor");
    std::mt19937 rng(23);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.spp << "x" << c.bits << " bits "
                                        << c.options);
        // Smooth ramps with grain, so that the differences are small but not all alike.
        const int32_t sampleBytes = c.bits / 8;
        const int32_t rowSamples = c.width * c.spp;
        Bytes source(static_cast<size_t>(rowSamples) * c.height * sampleBytes);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t i = 0; i < rowSamples; ++i) {
                const uint32_t v = static_cast<uint32_t>(i * 97 + y * 31 + rng() % 5) * (c.bits == 16 ? 251 : 1);
                uint8_t* at = &source[(static_cast<size_t>(y) * rowSamples + i) * sampleBytes];
                at[0] = static_cast<uint8_t>(v);
                if (c.bits == 16)
                    at[1] = static_cast<uint8_t>(v >> 8);
            }
        tiffstrips::TPage plain;
        plain.Width = static_cast<uint32_t>(c.width);
        plain.Height = static_cast<uint32_t>(c.height);
        plain.BitsPerSample = static_cast<uint16_t>(c.bits);
        plain.SamplesPerPixel = static_cast<uint16_t>(c.spp);
        plain.Photometric = static_cast<uint16_t>(c.photometric);
        plain.Strips = {source};
        plindertest::WriteFile(dir / "plain.tif", tiffstrips::BuildTiff(plain));
        int status = 0;
        plindertest::Run("/usr/bin/tiffcp " + std::string(c.options) + " " + plindertest::Quote(dir / "plain.tif") +
                             " " + plindertest::Quote(dir / "coded.tif") + " 2>&1",
                         &status);
        ASSERT_EQ(status, 0);

        Bytes file = plindertest::ReadFile(dir / "coded.tif");
        TCustomMemoryStream stream(file.data(), static_cast<int64_t>(file.size()));
        TIEBitmap bitmap;
        TIOParamsVals params;
        params.NativePixelFormat = true;
        std::unique_ptr<TIEMask> mask;
        std::atomic<bool> aborted{false};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        int32_t pages = 0;
        DecodeTiffFromStream(&bitmap, stream, pages, &params, progress, false, mask, true, false, false, false);
        ASSERT_FALSE(aborted);
        ASSERT_EQ(bitmap.Width(), c.width);
        ASSERT_EQ(bitmap.Height(), c.height);
        const bool alpha = c.spp == 2 || c.spp == 4;
        ASSERT_EQ(mask != nullptr, alpha);
        size_t wrong = 0;
        for (int32_t y = 0; y < c.height; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(bitmap.Scanline(y));
            const uint8_t* src = &source[static_cast<size_t>(y) * rowSamples * sampleBytes];
            for (int32_t x = 0; x < c.width; ++x) {
                const uint8_t* px = src + static_cast<size_t>(x) * c.spp * sampleBytes;
                Bytes want, got;
                if (c.bits == 16) {  // 16-bit gray and 48-bit pixels hold the samples as they are
                    want.assign(px, px + c.spp * 2);
                    got.assign(row + x * c.spp * 2, row + (x + 1) * c.spp * 2);
                } else if (c.photometric == 1 && c.spp == 1) {
                    want = {px[0]};
                    got = {row[x]};
                } else {
                    const uint8_t gray = px[0];
                    want = c.spp == 2 ? Bytes{gray, gray, gray} : Bytes{px[2], px[1], px[0]};
                    got.assign(row + 3 * x, row + 3 * x + 3);
                }
                if (alpha) {
                    want.push_back(px[c.spp - 1]);
                    got.push_back(mask->ScanLine(y)[x]);
                }
                wrong += want != got;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Pages where ImageMagick departs from libtiff (old-style JPEG, tiled CMYK JPEG, WhiteIsZero
// below 8 bits, 16-bit rounding) decode like libtiff's own tiff2rgba renders them.
TEST(TiffStripsCorpus, PagesMatchTiff2rgba)
{
    const std::filesystem::path corpus = plindertest::CorpusDir();
    if (!std::filesystem::exists(corpus / "libtiffpic") || !std::filesystem::exists(corpus / "pillow"))
        GTEST_SKIP() << "corpus not found at " << corpus;
    if (!std::filesystem::exists("/usr/bin/tiff2rgba"))
        GTEST_SKIP() << "needs tiff2rgba";
    IEInitializeIOUnit();
    struct Case {
        const char* file;
        double meanTolerance;  // libtiff upsamples old-style JPEG chroma its own way
    };
    const Case cases[] = {
        {"libtiffpic/smallliz.tif", 2.5},
        {"pillow/old-style-jpeg-compression.tif", 2.5},
        {"pillow/tiff_tiled_cmyk_jpeg.tif", 0},
        {"pillow/tiff_strip_cmyk_jpeg.tif", 0},
        {"pillow/tiff_gray_2_4_bpp/hopper2I.tif", 0},
        {"pillow/tiff_gray_2_4_bpp/hopper4I.tif", 0},
        {"libtiffpic/ladoga.tif", 0},
        {"libtiffpic/depth/flower-separated-planar-08.tif", 0},
    };
    plindertest::TTempDir dir("tiffstrips");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path ref = dir / "ref.tif";
        int status = 0;
        plindertest::Run("/usr/bin/tiff2rgba -c none " + plindertest::Quote(corpus / c.file) + " " +
                             plindertest::Quote(ref) + " 2>&1",
                         &status);
        ASSERT_EQ(status, 0);
        int w = 0, h = 0, rw = 0, rh = 0;
        const Bytes ours = DecodeTiffRgb(corpus / c.file, w, h);
        const Bytes expected = DecodeTiffRgb(ref, rw, rh);
        ASSERT_FALSE(expected.empty());
        ASSERT_FALSE(ours.empty());
        ASSERT_EQ(w, rw);
        ASSERT_EQ(h, rh);
        double total = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            total += std::abs(ours[i] - expected[i]);
        EXPECT_LE(total / static_cast<double>(ours.size()), c.meanTolerance);
    }
}

namespace {

// Red, green, blue and alpha of a whole TIFF page decoded by the reader (alpha 255 without a
// mask); empty when the decode failed.
Bytes DecodeTiffRgba(const std::filesystem::path& file, int& w, int& h)
{
    TIEBitmap bitmap;
    std::unique_ptr<TIEMask> mask;
    if (!DecodeTiffPage(file, bitmap, mask, false) || bitmap.PixelFormat() != ie24BGR)
        return {};
    w = bitmap.Width();
    h = bitmap.Height();
    Bytes out;
    out.reserve(size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(bitmap.Scanline(y));
        const uint8_t* alpha = mask && mask->BitsPerPixel == 8 ? mask->ScanLine(y) : nullptr;
        for (int32_t x = 0; x < w; ++x)
            out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x], alpha ? alpha[x] : uint8_t(255)});
    }
    return out;
}

}  // namespace

// RGB pages with an alpha channel, JPEG-compressed by libtiff in strips and in tiles, decode as
// libtiff's tiff2rgba renders them (colours weighted by their alpha there), within JPEG's
// rounding, their alpha kept.
TEST(TiffStripsCorpus, JpegPagesWithAlphaMatchTiff2rgba)
{
    if (!plindertest::HaveConvert() || !std::filesystem::exists("/usr/bin/tiffcp") ||
        !std::filesystem::exists("/usr/bin/tiff2rgba"))
        GTEST_SKIP() << "needs /usr/bin/convert, tiffcp and tiff2rgba";
    IEInitializeIOUnit();
    plindertest::TTempDir dir("tiffstrips");
    using plindertest::Quote;
    // Colours across, alpha down from opaque to clear.
    const std::filesystem::path rgba = dir / "rgba.tif";
    plindertest::Run("/usr/bin/convert -size 800x600 gradient:red-blue '(' -size 600x800 gradient:white-black -rotate 90 "
                     "-resize '800x600!' ')' -alpha off -compose copy_opacity -composite -depth 8 " +
                     Quote(rgba) + " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(rgba));
    for (const char* options : {"-c jpeg:r -r 16", "-c jpeg:r -t -w 64 -l 64"}) {
        SCOPED_TRACE(options);
        const std::filesystem::path file = dir / "jpeg.tif", ref = dir / "ref.tif";
        int status = 0;
        plindertest::Run("/usr/bin/tiffcp " + std::string(options) + " " + Quote(rgba) + " " + Quote(file) + " 2>&1",
                         &status);
        ASSERT_EQ(status, 0);
        plindertest::Run("/usr/bin/tiff2rgba -c none " + Quote(file) + " " + Quote(ref) + " 2>&1", &status);
        ASSERT_EQ(status, 0);
        int w = 0, h = 0, rw = 0, rh = 0;
        const Bytes ours = DecodeTiffRgba(file, w, h);
        const Bytes expected = DecodeTiffRgba(ref, rw, rh);
        ASSERT_FALSE(expected.empty());
        ASSERT_FALSE(ours.empty()) << "not read";
        ASSERT_EQ(w, 800);
        ASSERT_EQ(h, 600);
        ASSERT_EQ(rw, w);
        ASSERT_EQ(rh, h);
        size_t off = 0, translucent = 0;
        for (size_t i = 0; i < ours.size(); i += 4) {
            const int a = ours[i + 3];
            translucent += a > 16 && a < 240;
            for (size_t c = 0; c < 4; ++c) {
                const int got = c == 3 ? a : (ours[i + c] * a + 127) / 255;
                off += std::abs(got - expected[i + c]) > 2;
            }
        }
        EXPECT_EQ(off, 0u);
        // The alpha channel came through, not a page made opaque.
        EXPECT_GT(translucent, ours.size() / 4 / 2);
    }
}

// Cut and bit-flipped copies of small pages in every compression decode without crashing or
// reading outside their buffers (the sanitizer build checks the latter).
TEST(TiffStripsCorpus, DamagedPagesDecodeSafely)
{
    const std::filesystem::path pics = plindertest::CorpusDir() / "libtiffpic";
    if (!std::filesystem::exists(pics))
        GTEST_SKIP() << "corpus not found at " << pics;
    if (!plindertest::HaveConvert() || !std::filesystem::exists("/usr/bin/tiffcp"))
        GTEST_SKIP() << "needs /usr/bin/convert and tiffcp";
    IEInitializeIOUnit();
    plindertest::TTempDir dir("tiffstrips");
    const std::filesystem::path rgb = dir / "rgb.tif", bilevel = dir / "bilevel.tif";
    plindertest::Run("/usr/bin/convert " + plindertest::Quote(pics / "quad-lzw.tif") + " -resize '37x29!' " +
                     plindertest::Quote(rgb) + " 2>&1");
    plindertest::Run("/usr/bin/convert " + plindertest::Quote(pics / "fax2d.tif") +
                     " -resize '203x41!' -type bilevel " + plindertest::Quote(bilevel) + " 2>&1");
    ASSERT_TRUE(std::filesystem::exists(rgb) && std::filesystem::exists(bilevel));
    const std::pair<const std::filesystem::path*, const char*> variants[] = {
        {&rgb, "-c lzw:2 -r 4"},       {&rgb, "-c zip:2 -r 4"},        {&rgb, "-c packbits -r 4"},
        {&rgb, "-c jpeg -r 16"},       {&rgb, "-c lzw -p separate"},   {&rgb, "-c zip -t -w 16 -l 16"},
        {&bilevel, "-c g3 -r 8"},      {&bilevel, "-c g3:2d -r 8"},    {&bilevel, "-c g4"},
        {&bilevel, "-c none -t -w 32 -l 16"},
    };
    uint32_t seed = 12345;
    int n = 0;
    for (const auto& [source, options] : variants) {
        SCOPED_TRACE(options);
        const std::filesystem::path file = dir / ("d" + std::to_string(n++) + ".tif");
        plindertest::Run("/usr/bin/tiffcp " + std::string(options) + " " + plindertest::Quote(*source) + " " +
                         plindertest::Quote(file) + " 2>&1");
        const Bytes good = plindertest::ReadFile(file);
        ASSERT_GT(good.size(), 64u);
        int w = 0, h = 0;
        ASSERT_FALSE(DecodeTiffRgb(file, w, h).empty());
        const std::filesystem::path damaged = dir / "damaged.tif";
        for (int k = 1; k < 16; ++k) {
            plindertest::WriteFile(damaged, Bytes(good.begin(), good.begin() + good.size() * k / 16));
            DecodeTiffRgb(damaged, w, h);
        }
        for (int k = 0; k < 48; ++k) {
            Bytes bad = good;
            for (int flips = 0; flips < 3; ++flips) {
                seed = seed * 1103515245u + 12345u;
                bad[8 + (seed >> 8) % (bad.size() - 8)] ^= static_cast<uint8_t>(1u << ((seed >> 4) & 7));
            }
            plindertest::WriteFile(damaged, bad);
            DecodeTiffRgb(damaged, w, h);
        }
    }
}

// Rewrites the inline value of a SHORT tag in the first directory of a little-endian TIFF.
void PatchShortTag(Bytes& tiff, uint16_t tag, uint16_t value)
{
    const uint32_t ifd = tiff[4] | (tiff[5] << 8) | (tiff[6] << 16) | (uint32_t(tiff[7]) << 24);
    const int count = tiff[ifd] | (tiff[ifd + 1] << 8);
    for (int i = 0; i < count; ++i) {
        uint8_t* e = &tiff[ifd + 2 + 12 * i];
        if ((e[0] | (e[1] << 8)) == tag) {
            e[8] = static_cast<uint8_t>(value);
            e[9] = static_cast<uint8_t>(value >> 8);
            return;
        }
    }
    FAIL() << "tag " << tag << " not found";
}

// Fax data marked WhiteIsZero shows as stored; the same codes marked BlackIsZero come out
// inverted. A JPEG page keeps the resolution and size its directory gives.
TEST(TiffStripsCorpus, FaxPhotometricAndJpegParameters)
{
    const std::filesystem::path pics = plindertest::CorpusDir() / "libtiffpic";
    if (!std::filesystem::exists(pics))
        GTEST_SKIP() << "corpus not found at " << pics;
    if (!plindertest::HaveConvert() || !std::filesystem::exists("/usr/bin/tiffcp"))
        GTEST_SKIP() << "needs /usr/bin/convert and tiffcp";
    IEInitializeIOUnit();
    plindertest::TTempDir dir("tiffstrips");
    {
        const std::filesystem::path g4 = dir / "g4.tif";
        plindertest::Run("/usr/bin/tiffcp -c g4 " + plindertest::Quote(pics / "fax2d.tif") + " " +
                         plindertest::Quote(g4) + " 2>&1");
        Bytes file = plindertest::ReadFile(g4);
        ASSERT_FALSE(file.empty());
        int w = 0, h = 0;
        const Bytes white = DecodeTiffRgb(g4, w, h);
        ASSERT_FALSE(white.empty());
        const size_t whitePixels = static_cast<size_t>(std::count(white.begin(), white.end(), 255));
        EXPECT_GT(whitePixels, white.size() * 3 / 4);  // black text on white paper
        PatchShortTag(file, 262, 1);
        plindertest::WriteFile(g4, file);
        const Bytes black = DecodeTiffRgb(g4, w, h);
        ASSERT_EQ(black.size(), white.size());
        for (size_t i = 0; i < white.size(); ++i)
            ASSERT_EQ(black[i], 255 - white[i]) << "byte " << i;
    }
    {
        const std::filesystem::path source = dir / "src.tif", jpeg = dir / "jpeg.tif";
        plindertest::Run("/usr/bin/convert " + plindertest::Quote(pics / "quad-lzw.tif") +
                         " -resize '96x64!' -units PixelsPerInch -density 150x120 " + plindertest::Quote(source) +
                         " 2>&1");
        plindertest::Run("/usr/bin/tiffcp -c jpeg -r 16 " + plindertest::Quote(source) + " " +
                         plindertest::Quote(jpeg) + " 2>&1");
        const Bytes file = plindertest::ReadFile(jpeg);
        ASSERT_FALSE(file.empty());
        TCustomMemoryStream stream(file.data(), static_cast<int64_t>(file.size()));
        TIEBitmap bitmap;
        TIOParamsVals params;
        params.JPEG_SCALE = 2;  // a half-scale JPEG request must not shrink the strips
        std::unique_ptr<TIEMask> mask;
        std::atomic<bool> aborted{false};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        int32_t pages = 0;
        DecodeTiffFromStream(&bitmap, stream, pages, &params, progress, false, mask, true, true, false, false);
        ASSERT_FALSE(aborted);
        EXPECT_EQ(params.DPIX, 150);
        EXPECT_EQ(params.DPIY, 120);
        EXPECT_EQ(params.WIDTH, 96);
        EXPECT_EQ(params.HEIGHT, 64);
        ASSERT_EQ(bitmap.Width(), 96);
        // The last strip filled its rows: the bottom row is not left at the allocation's zeros.
        const auto* last = static_cast<const uint8_t*>(bitmap.Scanline(63));
        EXPECT_GT(std::count_if(last, last + 96 * 3, [](uint8_t v) { return v != 0; }), 0);
    }
}

}  // namespace

}  // namespace tiff_strips_test
