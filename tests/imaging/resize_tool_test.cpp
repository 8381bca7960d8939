// The command-line converter shrinking a JPEG: the reduced decode it picks for each target, the
// exact output size, and how close the result stays to resampling the full-size decode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"

namespace resize_tool_test {

namespace {

namespace fs = std::filesystem;

struct TPam {
    int32_t width = 0, height = 0;
    std::vector<TRGB> pixels;
};

// The converter's PAM output (RGB_ALPHA, 8 bits), alpha dropped.
TPam ReadPam(const fs::path& file)
{
    TPam pam;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line) && line != "ENDHDR") {
        if (line.rfind("WIDTH ", 0) == 0)
            pam.width = std::stoi(line.substr(6));
        else if (line.rfind("HEIGHT ", 0) == 0)
            pam.height = std::stoi(line.substr(7));
    }
    std::vector<uint8_t> raw(size_t(pam.width) * pam.height * 4);
    in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
    if (!in.good())
        return {};
    for (size_t i = 0; i < raw.size(); i += 4)
        pam.pixels.push_back(TRGB{raw[i + 2], raw[i + 1], raw[i]});
    return pam;
}

// The JPEG decoded at 1/denominator, then resampled to w x h with Lanczos 3.
std::vector<TRGB> DecodeAndResample(const fs::path& jpeg, int32_t denominator, int32_t w, int32_t h)
{
    TVaruzIrIO io;
    io.Params().JPEG_SCALE = denominator == 8 ? 4 : denominator == 4 ? 3 : denominator == 2 ? 2 : 1;
    io.LoadFromFile(jpeg);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().JpegAppliedScale, denominator);
    TIEBitmap dest(w, h, ie24BGR);
    ResampleTwoPass(io.IEBitmap(), &dest, rfLanczos3);
    std::vector<TRGB> out;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            TRGB c;
            IEGetPixelAsRGB(&dest, x, y, c);
            out.push_back(c);
        }
    return out;
}

class ResizeToolJpeg : public ::testing::Test {
protected:
    void SetUp() override
    {
        tool_ = fs::path(PLINDER_BIN_DIR) / "ieconvert";
        if (!fs::exists(tool_))
            GTEST_SKIP() << "ieconvert is not built";
        dir_ = fs::temp_directory_path() / ("resize_tool_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // 400 x 300 of gradients under a fine ripple, so that every reduction loses something.
        TVaruzIrIO io;
        TIEBitmap* b = io.IEBitmap();
        ASSERT_TRUE(b->Allocate(400, 300, ie24BGR));
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 400; ++x) {
                const double ripple = 40 * std::sin(x * 0.45) * std::cos(y * 0.35);
                *b->PixelRGBAddress(x, y) = TRGB{uint8_t(std::lround(100 + ripple + y / 4.0)),
                                         uint8_t(std::lround(128 + ripple)), uint8_t(x * 255 / 399)};
            }
        jpeg_ = dir_ / "in.jpg";
        io.SaveToFileByExtension(jpeg_);
        ASSERT_FALSE(io.Aborting);
    }
    void TearDown() override
    {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    TPam Run(const std::string& options)
    {
        const fs::path out = dir_ / "out.pam";
        fs::remove(out);
        const std::string cmd = tool_.string() + " " + options + " " + jpeg_.string() + " " + out.string();
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return ReadPam(out);
    }

    fs::path tool_, dir_, jpeg_;
};

// The decode is the largest of 1/8, 1/4 and 1/2 whose size covers the target in both directions
// (400 x 300 gives 200 x 150, 100 x 75 and 50 x 37); the output is exactly that decode resampled.
TEST_F(ResizeToolJpeg, DecodesAtTheLargestReductionThatCoversTheTarget)
{
    struct TCase {
        int32_t w, h, denominator;
    };
    const std::vector<TCase> cases = {
        {50, 37, 8},   {51, 37, 4},   {50, 38, 4}, {100, 75, 4}, {60, 20, 4},    {101, 75, 2},
        {200, 150, 2}, {201, 150, 1}, {10, 151, 1}, {400, 300, 1}, {640, 480, 1},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h));
        const TPam pam = Run("--resize " + std::to_string(t.w) + "x" + std::to_string(t.h));
        ASSERT_EQ(pam.width, t.w);
        ASSERT_EQ(pam.height, t.h);
        ASSERT_EQ(pam.pixels, DecodeAndResample(jpeg_, t.denominator, t.w, t.h));
        if (t.denominator == 1)
            continue;
        // Close to the full-size decode resampled, yet not it: the reduction did take place. The
        // ripple comes near the finest detail a 1/4 or 1/8 decode holds, so a photo stays closer.
        const std::vector<TRGB> full = DecodeAndResample(jpeg_, 1, t.w, t.h);
        double sum = 0;
        int32_t worst = 0;
        for (size_t i = 0; i < full.size(); ++i)
            for (int c = 0; c < 3; ++c) {
                const int32_t d = std::abs(int32_t((&pam.pixels[i].b)[c]) - int32_t((&full[i].b)[c]));
                sum += d;
                worst = std::max(worst, d);
            }
        const double mean = sum / (3.0 * full.size());
        EXPECT_GT(worst, 0);
        EXPECT_LT(mean, 8.0);
        EXPECT_LT(worst, 64);
    }
}

TEST_F(ResizeToolJpeg, AnAskedScaleWins)
{
    const TPam pam = Run("--scale 1/2 --resize 50x37");
    ASSERT_EQ(pam.width, 50);
    ASSERT_EQ(pam.height, 37);
    EXPECT_EQ(pam.pixels, DecodeAndResample(jpeg_, 2, 50, 37));
}

}  // namespace

}  // namespace resize_tool_test
