// Saving at one bit per pixel through the image I/O component: what ImageMagick reads back from
// each writer that reduces a colour picture to black and white.
#include "codecs/GifLzw.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "support/files.h"
#include "support/pixels.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace one_bit_writers_test {

namespace {

using plindertest::ImDecode;

// A page of one shade keeps that shade: dark pages black, light pages white.
TEST(OneBitWriters, UniformPagesKeepTheirShade)
{
    if (!plindertest::HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    IEInstallGifLzwHooks();
    plindertest::TTempDir dir("one-bit");
    struct Page {
        const char* name;
        TRGB colour;
        uint8_t expected;
    };
    const Page pages[] = {
        {"black", {0, 0, 0}, 0},
        {"white", {255, 255, 255}, 255},
        {"dark blue", {90, 20, 10}, 0},
        {"pale yellow", {190, 250, 250}, 255},
    };
    using TSave = void (TVaruzIrIO::*)(const std::filesystem::path&);
    struct Writer {
        const char* extension;
        TSave save;
    };
    const Writer writers[] = {
        {"tif", &TVaruzIrIO::SaveToFileTIFF},
        {"png", &TVaruzIrIO::SaveToFilePNG},
        {"gif", &TVaruzIrIO::SaveToFileGIF},
    };
    for (const Writer& w : writers) {
        for (const Page& p : pages) {
            SCOPED_TRACE(testing::Message() << p.name << " " << w.extension);
            TVaruzIrIO io;
            TIEBitmap& b = *io.IEBitmap();
            ASSERT_TRUE(b.Allocate(13, 5, ie24BGR));
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 13; ++x)
                    *b.PixelRGBAddress(x, y) = p.colour;
            io.Params().BITSPERSAMPLE = 1;
            io.Params().SAMPLESPERPIXEL = 1;
            const auto file = dir / (std::string(p.name) + "." + w.extension);
            (io.*w.save)(file);
            ASSERT_FALSE(io.Aborting);
            const plindertest::TRGBAImage im = ImDecode(file);
            ASSERT_EQ(im.w, 13);
            ASSERT_EQ(im.h, 5);
            long wrong = 0;
            for (size_t i = 0; i < im.rgba.size(); i += 4)
                wrong += im.rgba[i] != p.expected || im.rgba[i + 1] != p.expected || im.rgba[i + 2] != p.expected;
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace

}  // namespace one_bit_writers_test
