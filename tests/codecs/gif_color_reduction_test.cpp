// The animated GIF image's colour reduction: every ditherer against an error diffusion written
// here from the published weight tables, and the octree quantizer's palettes worked out by hand.
#include "codecs/AnimatedGifImage.h"
#include "codecs/GifColorReduction.h"
#include "imaging/TIEBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace gif_color_reduction_test {

namespace {

struct TKernel {
    const char* name;
    std::vector<std::array<int, 3>> weights;  // dx (travelling right), rows below, weight
    int divisor;
};

// Dither kinds 0 to 6.
const TKernel kKernels[] = {
    {"none", {}, 1},
    {"Floyd-Steinberg", {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}, 16},
    {"Stucki",
     {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}, {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4},
      {1, 2, 2}, {2, 2, 1}},
     42},
    {"Sierra",
     {{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2}, {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}},
     32},
    {"Jarvis-Judice-Ninke",
     {{1, 0, 7}, {2, 0, 5}, {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3}, {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5},
      {1, 2, 3}, {2, 2, 1}},
     48},
    {"Stevenson-Arce",
     {{2, 0, 32}, {-3, 1, 12}, {-1, 1, 26}, {1, 1, 30}, {3, 1, 16}, {-2, 2, 12}, {0, 2, 26}, {2, 2, 12}, {-3, 3, 5},
      {-1, 3, 12}, {1, 3, 12}, {3, 3, 5}},
     200},
    {"Burkes", {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}, 32},
};

// A picture whose three components run through different steps, so that every weight of every
// kernel changes some pixel's gray level.
TRGB PictureAt(int x, int y)
{
    return TRGB{uint8_t((x * 71 + y * 29 + 90) % 256), uint8_t((x * 13 + y * 53 + 40) % 256),
                uint8_t((x * 37 + y * 11) % 256)};
}

// The 256 gray levels: index and colour are (77 red + 150 green + 29 blue) >> 8. Rows are walked
// left to right, then right to left; a pixel takes the error spread to it so far, (sum +
// divisor div 2) div divisor rounded toward zero, clamped per component, and spreads what its
// gray level misses to the pixels not yet walked, mirrored on rows walked leftwards.
std::vector<uint8_t> DitheredToGray(const TKernel& k, int w, int h)
{
    std::vector<std::array<int, 3>> error(size_t(w) * h, {0, 0, 0});
    std::vector<uint8_t> out(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const int dir = y % 2 == 0 ? 1 : -1;
        for (int n = 0; n < w; ++n) {
            const int x = dir > 0 ? n : w - 1 - n;
            const TRGB p = PictureAt(x, y);
            const std::array<int, 3>& e = error[size_t(y) * w + x];
            std::array<int, 3> want = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c)
                want[size_t(c)] = std::clamp(want[size_t(c)] + (e[size_t(c)] + k.divisor / 2) / k.divisor, 0, 255);
            const int gray = (77 * want[0] + 150 * want[1] + 29 * want[2]) >> 8;
            out[size_t(y) * w + x] = uint8_t(gray);
            for (const auto& [dx, dy, weight] : k.weights) {
                const int tx = x + dx * dir, ty = y + dy;
                if (tx < 0 || tx >= w || ty >= h)
                    continue;
                for (int c = 0; c < 3; ++c)
                    error[size_t(ty) * w + tx][size_t(c)] += (want[size_t(c)] - gray) * weight;
            }
        }
    }
    return out;
}

std::vector<uint8_t> Rgb(std::initializer_list<std::array<uint8_t, 3>> colours)
{
    std::vector<uint8_t> v;
    for (const auto& c : colours)
        v.insert(v.end(), c.begin(), c.end());
    return v;
}

}  // namespace

TEST(GifColorReduction, DitherersDiffuseByTheirPublishedWeights)
{
    const int w = 8, h = 6;
    TIEBitmap source(w, h, ie24BGR);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            static_cast<TRGB*>(source.Scanline(y))[x] = PictureAt(x, y);
    for (int kind = 0; kind <= 6; ++kind) {
        const TKernel& k = kKernels[kind];
        SCOPED_TRACE(k.name);
        const TGIFReduction reduced = ReduceToPalette(source, 5, kind, 8, nullptr);
        ASSERT_EQ(reduced.bitmap->PixelFormat(), ie8pal);
        const std::vector<uint8_t> expected = DitheredToGray(k, w, h);
        for (int y = 0; y < h; ++y) {
            const auto* row = static_cast<const uint8_t*>(reduced.bitmap->Scanline(y));
            EXPECT_EQ(std::vector<uint8_t>(row, row + w),
                      std::vector<uint8_t>(expected.begin() + y * w, expected.begin() + (y + 1) * w))
                << "row " << y;
        }
    }
    EXPECT_EQ(ReduceToPalette(source, 5, 7, 8, nullptr).bitmap->IsEmpty(), true);
}

// Leaves at the colour bits' depth, the child of a node at depth d chosen by bit 7 - d of red,
// green and blue (4, 2, 1); more leaves than colours merge the newest node of the deepest level
// into one leaf; the table lists the leaves depth first, each the truncated mean of its pixels.
TEST(GifColorReduction, OctreePalettes)
{
    const std::array<uint8_t, 3> red{255, 0, 0}, red2{254, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, blue2{0, 0, 254};
    struct Case {
        const char* what;
        int colours, bits;
        std::vector<std::array<uint8_t, 3>> pixels;
        std::vector<uint8_t> palette;
    };
    const Case cases[] = {
        {"depth first, not in order of appearance", 256, 8, {red, red, blue, green}, Rgb({blue, green, red})},
        {"the newest of the deepest level merges first", 3, 8, {red, red2, blue, blue2},
         Rgb({{0, 0, 254}, {254, 0, 0}, {255, 0, 0}})},
        {"a node of one leaf merges without freeing a colour", 2, 8, {red, red2, blue},
         Rgb({{0, 0, 255}, {254, 0, 0}})},
        {"two bits: the top two bits of each component", 256, 2, {{255, 255, 255}, {192, 192, 192}, {200, 100, 50}},
         Rgb({{200, 100, 50}, {223, 223, 223}})},
        {"one colour: everything merged up to the root", 1, 8, {red, green, blue}, Rgb({{85, 85, 85}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TColorQuantizer q(c.colours, c.bits);
        for (const auto& p : c.pixels)
            q.AddColor(p[0], p[1], p[2]);
        EXPECT_EQ(q.ColorCount(), int(c.palette.size() / 3));
        EXPECT_EQ(q.ReadColorTable(), c.palette);
    }
    try {
        TColorQuantizer q(16, 9);
        ADD_FAILURE() << "nine colour bits were taken";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "ColorBits must be 8 or less");
    }

    // The optimised reductions take their palettes from it.
    TIEBitmap picture(3, 1, ie24BGR);
    auto* px = static_cast<TRGB*>(picture.Scanline(0));
    px[0] = {0, 0, 255};  // red
    px[1] = {255, 0, 0};  // blue
    px[2] = {0, 255, 0};
    const TGIFReduction eight = ReduceToPalette(picture, 7, 0, 8, nullptr);
    EXPECT_EQ(eight.palette, Rgb({blue, green, red}));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(eight.bitmap->Scanline(0)),
                                   static_cast<uint8_t*>(eight.bitmap->Scanline(0)) + 3),
              (std::vector<uint8_t>{2, 0, 1}));
    // One bit gives two colours at most, from a tree one level deep: the root takes all three.
    EXPECT_EQ(ReduceToPalette(picture, 7, 0, 1, nullptr).palette, Rgb({{85, 85, 85}}));
    const TGIFReduction windows = ReduceToPalette(picture, 8, 0, 8, nullptr);
    ASSERT_EQ(windows.palette.size(), 256u * 3);
    EXPECT_EQ(std::vector<uint8_t>(windows.palette.begin() + 30, windows.palette.begin() + 39), Rgb({blue, green, red}));
    EXPECT_EQ(std::vector<uint8_t>(windows.palette.begin() + 39, windows.palette.begin() + 42), Rgb({{0, 0, 0}}));
    EXPECT_EQ(std::vector<uint8_t>(windows.palette.end() - 3, windows.palette.end()), Rgb({{255, 255, 255}}));
}

}  // namespace gif_color_reduction_test
