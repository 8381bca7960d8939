// Straightening scanned pages: the skew of synthetic text pages turned by known angles, the
// paper colour a rotation fills the corners with, and the limits of the deskew command.
#include "imaging/TIEBitmap.h"
#include "processing/ImageProcessor.h"
#include "scanboard/PageSkew.h"
#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// An A4-like page at 100 DPI on paper of the given colour: lines of "words" as text has them,
// turned by angle degrees (counter-clockwise) onto the paper.
void TextPage(TIEBitmap& page, double angle, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255)
{
    page.Allocate(827, 1169, ie24BGR);
    page.Fill(double(r | (g << 8) | (b << 16)));
    uint32_t seed = 7;
    for (int line = 0; line < 40; ++line) {
        const int y0 = 120 + line * 24;
        int x = 90;
        while (x < 730) {
            seed = seed * 1103515245u + 12345u;
            const int word = 20 + int(seed >> 16) % 60;
            for (int y = y0; y < y0 + 11; ++y) {
                auto* row = static_cast<uint8_t*>(page.Scanline(y));
                for (int i = x; i < std::min(x + word, 737); ++i)
                    row[i * 3] = row[i * 3 + 1] = row[i * 3 + 2] = 20;
            }
            x += word + 12;
        }
    }
    if (angle != 0) {
        TVaruzIrProc proc;
        proc.AttachIEBitmap(&page);
        proc.Rotate(angle, true, 2, uint32_t(r | (g << 8) | (b << 16)));
    }
}

TEST(PageSkew, FindsTheAngleOfTurnedPagesWithinAThirdOfADegree)
{
    plindertest::EnsureApp();
    for (const double angle : {0.0, 1.5, -2.5, 4.0, -7.0, 12.0}) {
        TIEBitmap page;
        TextPage(page, angle);
        const double found = DetectPageSkew(&page);
        EXPECT_NEAR(found, -angle, 0.3) << "turned by " << angle;
    }
}

TEST(PageSkew, AStraightenedPageHasItsLinesLevelAgain)
{
    plindertest::EnsureApp();
    TIEBitmap page;
    TextPage(page, 5.0);
    RotateOnPaper(&page, DetectPageSkew(&page));
    EXPECT_NEAR(DetectPageSkew(&page), 0.0, 0.3);
}

TEST(PaperColour, IsTheTrimmedMeanOfTheNearWhiteBorder)
{
    const struct {
        uint8_t R, G, B;
        uint32_t Expected;
    } cases[] = {
        {255, 255, 255, 0xFFFFFF},
        {252, 248, 241, 241u << 16 | 248u << 8 | 252u},  // cream
        {200, 200, 200, 0xFFFFFF},                        // not near white: white
        {255, 255, 232, 0xFFFFFF},                        // a channel below 240: white
    };
    for (const auto& c : cases) {
        TIEBitmap page;
        TextPage(page, 0, c.R, c.G, c.B);
        EXPECT_EQ(DetectPaperColor(&page), c.Expected) << int(c.R) << "," << int(c.G) << "," << int(c.B);
    }
    // Too small a page, or one not 24-bit: white.
    TIEBitmap tiny;
    tiny.Allocate(9, 9, ie24BGR);
    tiny.Fill(0x00E0F0F8);
    EXPECT_EQ(DetectPaperColor(&tiny), 0xFFFFFFu);
    TIEBitmap gray;
    gray.Allocate(100, 100, ie8gray);
    gray.Fill(245);
    EXPECT_EQ(DetectPaperColor(&gray), 0xFFFFFFu);
}

TEST(PaperColour, ASpeckledBorderKeepsItsCommonColour)
{
    // A few odd near-white samples vanish in the trimming; the mean follows the paper.
    TIEBitmap page;
    TextPage(page, 0, 248, 246, 240);
    auto* row = static_cast<uint8_t*>(page.Scanline(0));
    for (int x = 0; x < 40; ++x)
        row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 255;
    EXPECT_EQ(DetectPaperColor(&page), 240u << 16 | 246u << 8 | 248u);
}

}  // namespace
