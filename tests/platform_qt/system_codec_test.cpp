// The system codec over Qt's image readers and scaler, through the imaging core's interface:
// decoded pixels against our own PNG reader, frames of animations, resolution, the PNG reader's
// fallback path, and scaling.
#include "platform/qt/QtSystemCodec.h"

#include "codecs/PngCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace system_codec_test {

namespace {

std::filesystem::path Corpus() { return std::filesystem::path(PLINDER_CORPUS_DIR); }

// Every pixel of b (and its alpha channel, or 255) against our PNG reader's result, within tol.
long DiffAgainstPngReader(TIEBitmap& b, const std::filesystem::path& file, int tol)
{
    TMemoryStream s;
    s.LoadFromFile(file);
    TIEBitmap ours;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    const bool wic = IEGlobalWICDecode;
    IEGlobalWICDecode = false;  // the reference is the library path
    ReadPngStream(s, &ours, params, false, mask, false, progress);
    IEGlobalWICDecode = wic;
    if (aborted || ours.Width() != b.Width() || ours.Height() != b.Height())
        return -1;
    long n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TRGB c = *b.PixelRGBAddress(x, y), o = *ours.PixelRGBAddress(x, y);
            const int a = b.HasAlphaChannel() ? b.GetAlpha(x, y) : 255;
            const int oa = mask ? mask->ScanLine(y)[x] : 255;
            n += std::abs(c.r - o.r) > tol || std::abs(c.g - o.g) > tol || std::abs(c.b - o.b) > tol ||
                std::abs(a - oa) > tol;
        }
    return n;
}

class SystemCodec : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(Corpus() / "pngsuite"))
            GTEST_SKIP() << "needs the pngsuite corpus";
        IERegisterQtSystemCodec();
    }
    void TearDown() override
    {
        IESetSystemCodec(nullptr);
        IEGlobalWICDecode = false;
    }
};

}  // namespace

TEST_F(SystemCodec, DecodesLikeOurPngReader)
{
    ASSERT_TRUE(IsWicAvailable());
    struct Case {
        const char* file;
        bool alpha;
        int tol;
    };
    // Palette transparency and 16-bit RGBA both arrive as 24-bit with an 8-bit alpha channel.
    const Case cases[] = {{"basn2c08.png", false, 0}, {"tbbn3p08.png", true, 0}, {"basn6a16.png", true, 1},
                          {"basn0g04.png", false, 0}, {"basi3p02.png", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TIEWICReader reader;
        ASSERT_TRUE(reader.OpenFile(Corpus() / "pngsuite" / c.file, 8));
        EXPECT_EQ(reader.GetFrameCount(), 1);
        TIEBitmap b;
        TIOParamsVals params;
        bool aborted = false;
        reader.ReadFrame(0, &b, aborted, &params);
        ASSERT_FALSE(aborted);
        EXPECT_EQ(b.PixelFormat(), ie24BGR);
        EXPECT_EQ(b.HasAlphaChannel(), c.alpha);
        EXPECT_EQ(params.SAMPLESPERPIXEL, c.alpha ? 4 : 3);
        EXPECT_EQ(params.WIDTH, 32);
        EXPECT_EQ(DiffAgainstPngReader(b, Corpus() / "pngsuite" / c.file, c.tol), 0);
    }
    // 1-bit black and white stays 1-bit.
    TIEWICReader reader;
    ASSERT_TRUE(reader.OpenFile(Corpus() / "pngsuite" / "basn0g01.png", 8));
    TIEBitmap b;
    bool aborted = false;
    TIOParamsVals params;
    reader.ReadFrame(0, &b, aborted, &params);
    EXPECT_EQ(b.PixelFormat(), ie1bit);
    EXPECT_EQ(params.BITSPERSAMPLE, 1);
}

TEST_F(SystemCodec, TypesFramesResolutionAndFailures)
{
    TIEWICReader reader;
    EXPECT_FALSE(reader.OpenFile(Corpus() / "pngsuite" / "basn2c08.png", 4));  // PCX: not offered
    EXPECT_EQ(reader.GetFrameCount(), 0);
    bool aborted = false;
    TIEBitmap b;
    reader.ReadFrame(0, &b, aborted, nullptr);
    EXPECT_TRUE(aborted);

    // 1000 pixels per metre: 25 dpi.
    ASSERT_TRUE(reader.OpenFile(Corpus() / "pngsuite" / "cdun2c08.png", 8));
    TIOParamsVals params;
    aborted = false;
    reader.ReadFrame(0, &b, aborted, &params);
    EXPECT_EQ(params.DPIX, 25);
    EXPECT_EQ(params.DPIY, 25);

    // Frames of an animation, in any order; a frame past the end fails.
    const auto gif = Corpus() / "gif-peterdn-suite" / "gifs" / "animated_loop.gif";
    if (std::filesystem::exists(gif)) {
        ASSERT_TRUE(reader.OpenFile(gif, 2));
        EXPECT_EQ(reader.GetFrameCount(), 4);
        aborted = false;
        reader.ReadFrame(2, &b, aborted, nullptr);
        EXPECT_FALSE(aborted);
        EXPECT_EQ(b.Width(), 100);
        reader.ReadFrame(9, &b, aborted, nullptr);
        EXPECT_TRUE(aborted);
    }

    // Not an image, and a stream read from its position and put back.
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    TCustomMemoryStream s(junk, sizeof junk);
    s.SetPosition(3);
    EXPECT_FALSE(reader.OpenStream(s, 8));
    EXPECT_EQ(s.Position(), 3);

    // Without a backend nothing is available.
    IESetSystemCodec(nullptr);
    EXPECT_FALSE(IsWicAvailable());
    EXPECT_FALSE(reader.OpenFile(Corpus() / "pngsuite" / "basn2c08.png", 8));
}

TEST_F(SystemCodec, PngReaderFallsBackToIt)
{
    // With the switch on, true-colour files go through the system codec, from where the PNG
    // starts in the stream (here after 5 bytes of something else).
    IEGlobalWICDecode = true;
    TMemoryStream file;
    file.LoadFromFile(Corpus() / "pngsuite" / "basn6a08.png");
    TMemoryStream s;
    s.Write("abcde", 5);
    file.SaveToStream(s);
    s.SetPosition(5);
    TIEBitmap b;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    ReadPngStream(s, &b, params, false, mask, false, progress);
    ASSERT_FALSE(aborted);
    EXPECT_TRUE(b.HasAlphaChannel());  // the system path gives the alpha channel itself
    EXPECT_EQ(mask, nullptr);
    EXPECT_EQ(DiffAgainstPngReader(b, Corpus() / "pngsuite" / "basn6a08.png", 0), 0);
}

// Reductions by whole factors are the average of each block of source pixels (the area
// filter the scaler promises), within rounding; an enlargement keeps the colours at the edges
// and runs between them without turning back. 1-bit and gray pictures stay as they are, the
// others come back 24-bit.
TEST_F(SystemCodec, ScalesKeepingTheFormat)
{
    struct Case {
        TIEPixelFormat format;
        int w, h, dw, dh;
    };
    const Case cases[] = {{ie24BGR, 40, 30, 20, 15}, {ie8gray, 16, 16, 4, 4}, {ie1bit, 33, 9, 11, 3},
                          {ie8pal, 10, 10, 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.format) << " " << c.dw << "x" << c.dh);
        const int fx = c.w / c.dw, fy = c.h / c.dh;
        TIEBitmap src(c.w, c.h, c.format);
        // Gray and colour pictures vary inside every block; 1-bit and paletted ones are blocks
        // of one colour each, a different colour for each block.
        auto colourAt = [&](int x, int y) -> TRGB {
            const int block = x / fx + c.dw * (y / fy);
            switch (c.format) {
            case ie1bit: return block % 3 == 1 ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
            case ie8pal: return TRGB{uint8_t(block * 20), uint8_t(250 - block * 9), uint8_t((block * 97) % 256)};
            case ie8gray: {
                const uint8_t v = uint8_t((x * 29 + y * 13) % 256);
                return TRGB{v, v, v};
            }
            default: return TRGB{uint8_t((x * 29 + y * 7) % 256), uint8_t((x * 3 + y * 17) % 256), uint8_t(x * 6 + y * 2)};
            }
        };
        if (c.format == ie8pal)
            for (int i = 0; i < 25; ++i)
                src.SetPalette(i, colourAt((i % c.dw) * fx, (i / c.dw) * fy));
        for (int y = 0; y < c.h; ++y) {
            auto* row = static_cast<uint8_t*>(src.Scanline(y));
            for (int x = 0; x < c.w; ++x) {
                const TRGB p = colourAt(x, y);
                switch (c.format) {
                case ie1bit: row[x / 8] |= uint8_t(p.r ? 0x80 >> (x % 8) : 0); break;
                case ie8pal: row[x] = uint8_t(x / fx + c.dw * (y / fy)); break;
                case ie8gray: row[x] = p.r; break;
                default: reinterpret_cast<TRGB*>(row)[x] = p; break;
                }
            }
        }
        TIEBitmap dest(c.dw, c.dh, ie24BGR);
        int calls = 0;
        WICResampleBitmap(&src, &dest, nullptr, nullptr, [&](void*, int32_t) { ++calls; });
        ASSERT_EQ(dest.Width(), c.dw);
        ASSERT_EQ(dest.Height(), c.dh);
        EXPECT_EQ(dest.PixelFormat(), c.format == ie1bit || c.format == ie8gray ? c.format : ie24BGR);
        EXPECT_GT(calls, 0);
        int wrong = 0;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                int sum[3] = {};
                for (int j = 0; j < fy; ++j)
                    for (int i = 0; i < fx; ++i) {
                        const TRGB p = colourAt(x * fx + i, y * fy + j);
                        sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
                    }
                const int n = fx * fy;
                TRGB got;
                IEGetPixelAsRGB(&dest, x, y, got);
                const int tolerance = c.format == ie1bit || c.format == ie8pal ? 0 : 1;
                const bool close = std::abs(got.r - (sum[0] + n / 2) / n) <= tolerance &&
                                   std::abs(got.g - (sum[1] + n / 2) / n) <= tolerance &&
                                   std::abs(got.b - (sum[2] + n / 2) / n) <= tolerance;
                wrong += close ? 0 : 1;
                EXPECT_TRUE(close) << x << "," << y << " " << int(got.r) << " " << int(got.g) << " " << int(got.b);
            }
        if (wrong > 0)
            break;
    }

    // Enlarged 7 x 5 to 31 x 17, dark red on the left three columns, light cyan on the right:
    // the edges keep them, every row is the same, and the red falls from left to right.
    TIEBitmap src(7, 5, ie24BGR);
    const TRGB left{10, 20, 200}, right{240, 230, 30};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            static_cast<TRGB*>(src.Scanline(y))[x] = x < 3 ? left : right;
    TIEBitmap dest(31, 17, ie24BGR);
    WICResampleBitmap(&src, &dest, nullptr, nullptr, {});
    ASSERT_EQ(dest.Width(), 31);
    for (int y = 0; y < 17; ++y) {
        const auto* row = static_cast<const TRGB*>(dest.Scanline(y));
        EXPECT_EQ(row[0], left) << y;
        EXPECT_EQ(row[30], right) << y;
        for (int x = 1; x < 31; ++x)
            EXPECT_LE(row[x].r, row[x - 1].r) << x << "," << y;
        EXPECT_EQ(std::vector<TRGB>(row, row + 31),
                  std::vector<TRGB>(static_cast<const TRGB*>(dest.Scanline(0)), static_cast<const TRGB*>(dest.Scanline(0)) + 31));
    }

    // Without a backend the destination stays as it was.
    IESetSystemCodec(nullptr);
    TIEBitmap plain(8, 8, ie24BGR), kept(3, 3, ie8gray);
    WICResampleBitmap(&plain, &kept, nullptr, nullptr, {});
    EXPECT_EQ(kept.PixelFormat(), ie8gray);
}

}  // namespace system_codec_test
