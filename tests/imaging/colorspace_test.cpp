// L*a*b* helpers and the row conversions built on them, against ImageMagick's conversion.
#include "imaging/LabColor.h"
#include "imaging/TIEBitmap.h"
#include "io/IEFormats.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace colorspace_test {

namespace {

struct TColour {
    int r, g, b;
};

const TColour kColours[] = {{0, 0, 0},     {255, 255, 255}, {200, 100, 50}, {0, 255, 0},  {255, 0, 0},
                            {0, 0, 255},   {128, 128, 128}, {3, 2, 1},      {255, 0, 255}, {255, 255, 0},
                            {17, 200, 180}, {90, 30, 140}};

// Red goes to bits 16..23 and blue to the lowest byte, the layout IERGBToLab reads: {200, 100, 50}
// becomes 0xC86432.
int32_t Packed(const TColour& c) { return c.r << 16 | c.g << 8 | c.b; }

}  // namespace

TEST(LabColours, AgreeWithImageMagick)
{
    if (!plindertest::HaveConvert())
        GTEST_SKIP() << "needs ImageMagick";
    std::string cmd = plindertest::kConvert.string();
    // Each colour becomes a one-pixel image. +append then joins them left to right, so the text
    // output lists the pixels in the order of kColours and a running index is enough to match
    // them.
    for (const TColour& c : kColours)
        cmd += " xc:'rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")'";
    cmd += " +append -colorspace Lab txt: 2>/dev/null";
    const std::string out = plindertest::Run(cmd);
    std::istringstream lines(out);
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line)) {
        // Lines without a colour value, such as the header of the txt format, are skipped and
        // don't advance the index.
        const size_t at = line.find("cielab(");
        if (at == std::string::npos)
            continue;
        double L = 0, a = 0, b = 0;
        // The components may be printed with or without percent signs. The first pattern stops
        // early when the signs are absent, and the second one then reads the plain numbers.
        ASSERT_EQ(std::sscanf(line.c_str() + at, "cielab(%lf%%,%lf%%,%lf", &L, &a, &b) == 3 ||
                      std::sscanf(line.c_str() + at, "cielab(%lf,%lf,%lf", &L, &a, &b) == 3,
                  true)
            << line;
        ASSERT_LT(i, std::size(kColours));
        TCIELab lab;
        IERGBToLab(lab, Packed(kColours[i]));
        // The stored bytes truncate; ImageMagick's white point constants differ in the last digits.
        EXPECT_NEAR(lab.l, static_cast<int>(L * 2.55), 1) << line;
        EXPECT_NEAR(lab.a, static_cast<int>(a), 1) << line;
        EXPECT_NEAR(lab.b, static_cast<int>(b), 1) << line;
        ++i;
    }
    // Without this count, empty or unreadable output would pass, because the loop would have
    // compared nothing.
    EXPECT_EQ(i, std::size(kColours)) << out;
}

TEST(LabColours, BlackIsZero)
{
    // Both outputs start with nonzero values, so the zeros checked below must have been written by
    // the helpers.
    TCIELab lab{1, 1, 1};
    IERGBToLab(lab, 0);
    EXPECT_EQ(lab, (TCIELab{0, 0, 0}));
    TRGB rgb{9, 9, 9};
    IELabToRGB(rgb, TCIELab{0, 0, 0});
    EXPECT_EQ(rgb, (TRGB{0, 0, 0}));
}

// The stored triples of the colours above, turned back into colour by both.
TEST(LabColours, BackToColourAgreesWithImageMagick)
{
    if (!plindertest::HaveConvert())
        GTEST_SKIP() << "needs ImageMagick";
    std::string cmd = plindertest::kConvert.string();
    // Both converters start from these truncated triples and not from the original colours, so the
    // loss in the first conversion can't show up as a difference between them.
    std::vector<TCIELab> stored;
    for (const TColour& c : kColours) {
        TCIELab lab;
        IERGBToLab(lab, Packed(c));
        stored.push_back(lab);
        // The stored lightness runs over 0..255 and is scaled back to 0..100 here; a and b are
        // passed on as they are.
        cmd += " xc:'cielab(" + std::to_string(lab.l * 100.0 / 255) + "," + std::to_string(lab.a) + "," +
            std::to_string(lab.b) + ")'";
    }
    cmd += " +append -colorspace sRGB -depth 8 txt: 2>/dev/null";
    std::istringstream lines(plindertest::Run(cmd));
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line)) {
        int x = 0, y = 0, r = 0, g = 0, b = 0;
        // Only lines of the form "x,y: (r,g,b)" fill all five fields, which skips the header.
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d)", &x, &y, &r, &g, &b) != 5)
            continue;
        ASSERT_LT(i, stored.size());
        TRGB rgb;
        IELabToRGB(rgb, stored[i]);
        EXPECT_NEAR(rgb.r, r, 1) << line;
        EXPECT_NEAR(rgb.g, g, 1) << line;
        EXPECT_NEAR(rgb.b, b, 1) << line;
        ++i;
    }
    EXPECT_EQ(i, stored.size());
}

// The TIFF row conversion between BGR (1) and L*a*b* (4) runs the same helpers on every pixel.
TEST(LabColours, RowConversionsUseThem)
{
    std::vector<uint8_t> bgr;
    for (const TColour& c : kColours)
        bgr.insert(bgr.end(), {static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.r)});
    const auto n = static_cast<int32_t>(std::size(kColours));
    std::vector<uint8_t> lab(bgr.size()), back(bgr.size());
    IEConvertRow(bgr.data(), 1, lab.data(), 4, n, nullptr);
    IEConvertRow(lab.data(), 4 + 128, back.data(), 1, n, nullptr);
    for (int32_t i = 0; i < n; ++i) {
        TCIELab one;
        IERGBToLab(one, Packed(kColours[i]));
        EXPECT_EQ(lab[3 * i], one.l);
        // In a row, a and b are signed values kept in unsigned bytes. Without the cast, -10 would
        // read as 246 and fail against the helper's result.
        EXPECT_EQ(static_cast<int8_t>(lab[3 * i + 1]), one.a);
        EXPECT_EQ(static_cast<int8_t>(lab[3 * i + 2]), one.b);
        TRGB rgb;
        IELabToRGB(rgb, one);
        // The expected colour is the helper's conversion of the stored triple, since truncation
        // may keep the original colour from returning exactly.
        EXPECT_EQ(back[3 * i], rgb.b);
        EXPECT_EQ(back[3 * i + 1], rgb.g);
        EXPECT_EQ(back[3 * i + 2], rgb.r);
    }
}

}  // namespace colorspace_test
