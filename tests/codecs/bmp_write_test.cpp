#include "bmp_support.h"

#include "imaging/TIEView.h"
#include "support/temp_dir.h"

#include <unistd.h>

namespace bmp_write_test {

using namespace bmptest;

namespace {

std::vector<uint8_t> Encode(TIEBitmap& bmp, TIOParamsVals& params, bool* aborted = nullptr)
{
    TMemoryStream s;
    std::atomic<bool> failed{false};
    TIEIOProgress progress;
    progress.Aborting = &failed;
    WriteBmpStream(s, &bmp, params, progress);
    if (aborted)
        *aborted = failed;
    return std::vector<uint8_t>(static_cast<uint8_t*>(s.Memory()), static_cast<uint8_t*>(s.Memory()) + s.Size());
}

// A 24-bit picture of w x h with at most `colours` distinct colours.
void Fill24(TIEBitmap& bmp, int w, int h, int colours)
{
    bmp.Allocate(w, h, ie24BGR);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<TRGB*>(bmp.Scanline(y));
        for (int x = 0; x < w; ++x) {
            const int k = (x * 7 + y * 3) % colours;
            row[x] = TRGB{static_cast<uint8_t>(k * 37), static_cast<uint8_t>(255 - k), static_cast<uint8_t>(k * 11)};
        }
    }
}

}  // namespace

TEST(BmpWrite, RleRowEncoding)
{
    struct C {
        std::vector<uint8_t> row;
        bool rle4;
        std::vector<uint8_t> bytes;
    };
    const C cases[] = {
        {{0, 0, 0, 1, 2, 3, 3}, false, {3, 0, 1, 1, 1, 2, 2, 3, 0, 0}},
        {{5, 6, 7, 8}, false, {0, 4, 5, 6, 7, 8, 0, 0}},
        {{5, 6, 7}, false, {0, 3, 5, 6, 7, 0, 0, 0}},
        {{1}, true, {1, 0x10, 0, 0}},
        {{1, 2}, true, {2, 0x12, 0, 0}},
        {{1, 2, 3}, true, {0, 3, 0x12, 0x30, 0, 0}},
        {{4, 4, 4}, true, {3, 0x44, 0, 0}},
    };
    for (const C& c : cases) {
        std::vector<uint8_t> out;
        EncodeBmpRleRow(c.row.data(), static_cast<int32_t>(c.row.size()), c.rle4, out);
        EXPECT_EQ(out, c.bytes);
    }
    // 2,000 pixels of one colour: runs of 255 and one of 215.
    std::vector<uint8_t> same(2000, 9), out;
    EncodeBmpRleRow(same.data(), 2000, false, out);
    ASSERT_EQ(out.size(), 8u * 2 + 2);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[14], 215);
}

// Files we write at every depth are read back by ImageMagick to the same pixels.
TEST(BmpWrite, ImageMagickReadsOurFiles)
{
    if (!HaveConvert())
        GTEST_SKIP() << "needs /usr/bin/convert";
    plindertest::TTempDir dir("bmp");
    struct C {
        int bps, spp, colours, version, compression, w, h;
        bool alpha = false;
    };
    const C cases[] = {
        {8, 3, 2, 1, 0, 13, 7},  // 24
        {8, 3, 200, 1, 0, 1, 1},
        {1, 1, 2, 1, 0, 17, 5},   // two colours
        {1, 1, 2, 2, 0, 33, 3},   // core header
        {4, 1, 12, 1, 0, 9, 4},
        {4, 1, 12, 1, 1, 31, 6},  // RLE4
        {8, 1, 200, 1, 0, 23, 11},
        {8, 1, 200, 1, 1, 37, 9},  // RLE8
        {8, 4, 50, 1, 0, 7, 5, true},  // 32 with alpha
        {8, 1, 200, 2, 1, 6, 2},   // core header: never compressed
    };
    for (const C& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bps << "/" << c.spp << " v" << c.version << " c" << c.compression
                                        << " " << c.w << "x" << c.h);
        TIEBitmap bmp;
        Fill24(bmp, c.w, c.h, c.colours);
        for (int y = 0; c.alpha && y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                bmp.SetAlpha(x, y, static_cast<uint8_t>(255 - x * 9 - y));
        TIOParamsVals params;
        params.BITSPERSAMPLE = c.bps;
        params.SAMPLESPERPIXEL = c.spp;
        params.BMP_VERSION = static_cast<uint8_t>(c.version);
        params.BMP_COMPRESSION = static_cast<uint8_t>(c.compression);
        bool aborted = true;
        const auto bytes = Encode(bmp, params, &aborted);
        ASSERT_FALSE(aborted);
        const auto file = dir.path / "out.bmp";
        WriteFile(file, bytes);
        const TImage ref = ImDecode(file);
        std::unique_ptr<TIEMask> alpha;
        if (c.alpha) {
            alpha = std::make_unique<TIEMask>();
            bmp.GetAlphaChannel()->AssignToMask(alpha.get());
        }
        const TImage ours = ToImage(bmp, alpha.get());
        long diff = 0;
        for (size_t i = 0; i < ours.rgba.size() && ref.rgba.size() == ours.rgba.size(); ++i)
            diff += ours.rgba[i] != ref.rgba[i];
        EXPECT_EQ(ref.w, c.w);
        EXPECT_EQ(ref.h, c.h);
        EXPECT_EQ(diff, 0);
        // Our reader agrees as well (a 1-bit file comes back as bits, its colours in the record).
        if (c.bps != 1) {
            EXPECT_EQ(Decode(bytes)->image.rgba, ours.rgba);
        }
        if (c.version == 2) {
            EXPECT_NE(bytes[bytes.size() - 1], 1) << "no end-of-bitmap record";
        }
    }
}

// ImageMagick misreads 64-byte headers (it shows the suite's own OS/2 v2 files black), so the
// 64-byte form is checked against our reader, which matches the suite's references.
TEST(BmpWrite, SixtyFourByteHeader)
{
    TIEBitmap bmp;
    Fill24(bmp, 5, 5, 200);
    TIOParamsVals params;
    params.SAMPLESPERPIXEL = 1;
    params.BMP_VERSION = 3;
    const auto bytes = Encode(bmp, params);
    EXPECT_EQ(bytes[14], 64);
    auto back = Decode(bytes);
    EXPECT_EQ(back->params.BMP_VERSION, 3);
    EXPECT_EQ(back->image.rgba, ToImage(bmp, nullptr).rgba);
}

TEST(BmpWrite, ThirtyTwoBitsCarryAlpha)
{
    TIEBitmap bmp;
    Fill24(bmp, 5, 3, 9);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            bmp.SetAlpha(x, y, 255);
    bmp.SetAlpha(2, 1, 255);
    TIOParamsVals params;
    params.SAMPLESPERPIXEL = 4;
    auto bytes = Encode(bmp, params);
    EXPECT_EQ(bytes[28], 32);
    EXPECT_EQ(bytes[14 + 36], 1) << "colours important 1 for 32 bits";
    // Alpha below 255 in a 24-bit image: written flattened on white, the image keeps its alpha.
    bmp.SetAlpha(0, 0, 0);
    params.SAMPLESPERPIXEL = 3;
    bytes = Encode(bmp, params);
    EXPECT_EQ(bytes[28], 24);
    ASSERT_TRUE(bmp.HasAlphaChannel());
    EXPECT_EQ(bmp.GetAlpha(0, 0), 0);
    auto back = Decode(bytes);
    EXPECT_EQ(back->image.At(0, 0)[0], 255);
    EXPECT_EQ(back->image.At(0, 0)[1], 255);
    EXPECT_EQ(back->image.At(0, 0)[2], 255);
}

TEST(BmpWrite, HeaderFields)
{
    TIEBitmap bmp;
    Fill24(bmp, 3, 2, 3);
    TIOParamsVals params;
    params.DPIX = 300;
    params.DPIY = 72;
    const auto b = Encode(bmp, params);
    auto u32 = [&](size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24); };
    EXPECT_EQ(u32(2), b.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14 + 24), 11811u);
    EXPECT_EQ(u32(14 + 28), 2835u);
    EXPECT_EQ(u32(14 + 20), b.size() - 54);

    // A resolution from another file's header may be anything an int holds: the signed field
    // gets the nearest value it can carry.
    for (const auto& [dpi, perMetre] : {std::pair<int32_t, uint32_t>{54546085, 2147483647u},
                                        {INT32_MAX, 2147483647u}, {-1, 0u}}) {
        SCOPED_TRACE(dpi);
        params.DPIX = dpi;
        const auto c = Encode(bmp, params);
        EXPECT_EQ(c[38] | (c[39] << 8) | (c[40] << 16) | (uint32_t(c[41]) << 24), perMetre);
    }
}

// A stream that takes fewer bytes than asked is a failure, never a success.
TEST(BmpWrite, ShortWriteSetsAbort)
{
    TIEBitmap bmp;
    Fill24(bmp, 40, 40, 5);
    TIOParamsVals params;
    std::vector<uint8_t> room(300);
    TCustomMemoryStream s(room.data(), static_cast<int64_t>(room.size()));
    std::atomic<bool> failed{false};
    TIEIOProgress progress;
    progress.Aborting = &failed;
    WriteBmpStream(s, &bmp, params, progress);
    EXPECT_TRUE(failed);
}

// A stop asked for while the rows are written (a waiting thread sets the shared flag) ends the
// write at the next row, and the flag stays set: the save is a failure, not a short success.
TEST(BmpWrite, AStopDuringTheRowsEndsTheWrite)
{
    struct Case {
        const char* name;
        int32_t bitsPerSample, samplesPerPixel;
    } const cases[] = {{"palette", 8, 1}, {"true colour", 8, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap bmp;
        Fill24(bmp, 40, 40, 5);
        TIOParamsVals params;
        params.BITSPERSAMPLE = c.bitsPerSample;
        params.SAMPLESPERPIXEL = c.samplesPerPixel;
        std::atomic<bool> stop{false};
        int reports = 0;
        TIEIOProgress progress;
        progress.Aborting = &stop;
        progress.fOnProgress = [&](void*, int32_t) {
            ++reports;
            stop = true;
        };
        TMemoryStream s;
        WriteBmpStream(s, &bmp, params, progress);
        EXPECT_TRUE(stop);
        EXPECT_EQ(reports, 1);
    }
}

}  // namespace bmp_write_test
