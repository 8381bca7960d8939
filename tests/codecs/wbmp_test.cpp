// The WBMP reader and writer against ImageMagick and netpbm: their files decoded by them and by
// us, ours read back by them, sizes of one and two bytes, the 255-pixel limit of the writer.
#include "codecs/PnmCodec.h"
#include "codecs/WbmpCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "netpbm_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wbmp_test {

using namespace netpbmtest;

namespace {

std::unique_ptr<TDecoded> Decode(const Bytes& bytes, bool paramsOnly = false)
{
    return DecodeWith(
        [&](TStream& s, TDecoded& d, TIEIOProgress& p) { ReadWbmpStream(s, &d.bitmap, d.params, paramsOnly, p); },
        bytes);
}

Bytes Encode(TIEBitmap& b, bool* failed = nullptr)
{
    return EncodeWith([&](TStream& s, TIEIOProgress& p) { WriteWbmpStream(s, &b, p); }, failed);
}

// A black and white picture of the size as PBM bytes (1 black), with diagonal and stripes.
Bytes Pbm(int w, int h)
{
    const std::string head = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    Bytes b(head.begin(), head.end());
    const int rowBytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y) {
        Bytes row(size_t(rowBytes), 0);
        for (int x = 0; x < w; ++x)
            if ((x / 7 + y / 5) % 3 == 0 || x == y)
                row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

std::unique_ptr<TDecoded> FromPbm(const Bytes& pbm)
{
    return DecodeWith([](TStream& s, TDecoded& d, TIEIOProgress& p) { ReadPnmStream(s, &d.bitmap, d.params, false, p); },
                      pbm);
}

}  // namespace

// ImageMagick's and netpbm's files (sizes in one and in two bytes) against ImageMagick's decode,
// and ours read back by both tools.
TEST(WbmpTools, FilesBothWaysMatchTheTools)
{
    if (!plindertest::HaveConvert() || !HaveTool("pbmtowbmp") || !HaveTool("wbmptopbm"))
        GTEST_SKIP() << "needs ImageMagick and netpbm";
    plindertest::TTempDir dir("wbmp");
    for (auto [w, h] : {std::pair{37, 23}, std::pair{200, 130}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Bytes pbm = Pbm(w, h);
        WriteFile(dir / "src.pbm", pbm);
        const std::string cd = "cd " + Quote(dir.Path()) + " && ";
        Sh(cd + "/usr/bin/convert src.pbm im.wbmp && pbmtowbmp src.pbm > nb.wbmp");
        const TRGB8 picture = ToRGB8(FromPbm(pbm)->bitmap);
        for (const char* name : {"im.wbmp", "nb.wbmp"}) {
            SCOPED_TRACE(name);
            auto d = Decode(ReadFile(dir / name));
            ASSERT_FALSE(d->aborted);
            EXPECT_EQ(d->bitmap.PixelFormat(), ie1bit);
            EXPECT_EQ(d->params.WIDTH, w);
            EXPECT_EQ(d->params.BITSPERSAMPLE, 1);
            EXPECT_EQ(FirstDifference(ToRGB8(d->bitmap), FromRGBA(plindertest::ImDecode(dir / name))), "");
            EXPECT_EQ(FirstDifference(ToRGB8(d->bitmap), picture), "");
        }
        auto src = FromPbm(pbm);
        bool failed = true;
        WriteFile(dir / "ours.wbmp", Encode(src->bitmap, &failed));
        ASSERT_FALSE(failed);
        EXPECT_EQ(FirstDifference(FromRGBA(plindertest::ImDecode(dir / "ours.wbmp")), picture), "");
        EXPECT_EQ(FirstDifference(ToRGB8(NetpbmDecode("wbmptopbm " + Quote(dir / "ours.wbmp")), nullptr), picture), "");
    }
}

TEST(WbmpTools, CorpusFilesMatchImageMagick)
{
    const auto folder = plindertest::CorpusDir() / "qt-imageformats" / "wbmp";
    if (!std::filesystem::exists(folder) || !plindertest::HaveConvert())
        GTEST_SKIP() << "needs the corpus and ImageMagick";
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(e.path().string());
        auto d = Decode(ReadFile(e.path()));
        ASSERT_FALSE(d->aborted);
        EXPECT_EQ(FirstDifference(ToRGB8(d->bitmap), FromRGBA(plindertest::ImDecode(e.path()))), "");
    }
}

TEST(WbmpRead, SizesOfOneByteAsOlderFilesStoreThem)
{
    // 200 x 3 stored as single bytes: read as multi-byte numbers they would claim far more rows
    // than the data holds, so the single bytes are taken.
    Bytes file{0, 0, 200, 3};
    for (int i = 0; i < 3 * 25; ++i)
        file.push_back(uint8_t(i));
    auto d = Decode(file);
    ASSERT_FALSE(d->aborted);
    EXPECT_EQ(d->bitmap.Width(), 200);
    EXPECT_EQ(d->bitmap.Height(), 3);
    EXPECT_EQ(static_cast<const uint8_t*>(d->bitmap.Scanline(2))[24], 74);
}

TEST(WbmpRead, FaultsAndCutShortData)
{
    for (const Bytes& bad : {Bytes{1, 0, 2, 2, 0, 0}, Bytes{0, 0x80, 2, 2, 0, 0}, Bytes{0, 0, 0, 2}, Bytes{0, 0, 2},
                             Bytes{0, 0, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81}}) {
        auto d = Decode(bad);
        EXPECT_TRUE(d->aborted);
        EXPECT_TRUE(d->bitmap.IsEmpty());
    }
    // One row of two: the other stays black and the picture is shown.
    auto d = Decode(Bytes{0, 0, 8, 2, 0xF0});
    ASSERT_FALSE(d->aborted);
    EXPECT_EQ(ToRGB8(d->bitmap).rgb[0], 255);
    EXPECT_EQ(ToRGB8(d->bitmap).rgb[3 * 8], 0);
    // A header that claims many rows for a few bytes is refused.
    EXPECT_TRUE(Decode(Bytes{0, 0, 0x84, 0, 0x84, 0, 1, 2, 3})->aborted);
}

TEST(WbmpWrite, LargePicturesKeepTheirTopLeftPart)
{
    // 1000 x 500 becomes 255 x 127 of its top-left pixels.
    TIEBitmap big(1000, 500, ie1bit);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 1000; ++x)
            if ((x * 3 + y) % 11 == 0)
                static_cast<uint8_t*>(big.Scanline(y))[x / 8] |= uint8_t(0x80 >> (x % 8));
    auto d = Decode(Encode(big));
    ASSERT_FALSE(d->aborted);
    ASSERT_EQ(d->bitmap.Width(), 255);
    ASSERT_EQ(d->bitmap.Height(), 127);
    const TRGB8 ours = ToRGB8(d->bitmap), source = ToRGB8(big);
    int wrong = 0;
    for (int y = 0; y < 127; ++y)
        for (int x = 0; x < 255; ++x)
            wrong += ours.rgb[size_t(y * 255 + x) * 3] != source.rgb[size_t(y * 1000 + x) * 3];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(big.Width(), 1000);

    // 255 x 255 is written whole: a four-byte size header (two bytes each) and 255 rows.
    TIEBitmap square(255, 255, ie24BGR);
    const Bytes out = Encode(square);
    EXPECT_EQ(out.size(), 6u + 255 * 32);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{0, 0, 0x81, 0x7F, 0x81, 0x7F}));
    EXPECT_EQ(square.PixelFormat(), ie24BGR);
}

TEST(WbmpRead, TruncationAndBitFlipSweep)
{
    const TReader read = [](TStream& s, TDecoded& d, TIEIOProgress& p) {
        ReadWbmpStream(s, &d.bitmap, d.params, false, p);
    };
    auto src = FromPbm(Pbm(150, 20));
    TruncateAndFlip(read, Encode(src->bitmap), 3);
    auto small = FromPbm(Pbm(21, 9));
    TruncateAndFlip(read, Encode(small->bitmap), 4);
}

}  // namespace wbmp_test
