// The cover style: the part of the picture the preview shows, cut out and scaled to cover the
// screen, never past the picture's edges.
#include <gtest/gtest.h>

#include "imaging/TIEBitmap.h"
#include "viewer/editing/DesktopWallpaper.h"

#include <cstdlib>

namespace wallpaper_cover_test {

namespace {

// Red counts the column and green the row, each in steps of 16 picture pixels.
void Gradient(TIEBitmap& b, int w, int h)
{
    b.Allocate(w, h, ie24BGR);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *b.PixelRGBAddress(x, y) = TRGB{0, uint8_t((y / 16) & 255), uint8_t((x / 16) & 255)};
}

TEST(WallpaperCover, ThePreviewedPartCoversTheScreen)
{
    const QSize screen(1920, 1080);
    struct Case {
        const char* name;
        TWallpaperCover cover;
        // Picture pixel expected at screen pixels (0, 0) and (1919, 1079).
        int firstX, firstY, lastX, lastY;
    };
    const Case cases[] = {
        // Scale 2 from the top-left: 961 x 541 picture pixels, 1922 x 1082, trimmed.
        {"top-left at twice the size", {0, 0, 2}, 0, 0, 959, 539},
        // Fractions past the end stop where the screen is still covered.
        {"pushed to the bottom-right", {0.95, 0.95, 2}, 3040, 2460, 3999, 2999},
        {"the middle at the picture's size", {0.25, 0.25, 1}, 1000, 750, 2919, 1829},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap b;
        Gradient(b, 4000, 3000);
        ASSERT_TRUE(RenderWallpaperCover(b, screen, c.cover));
        EXPECT_EQ(b.Width(), 1920);
        EXPECT_EQ(b.Height(), 1080);
        const TRGB first = *b.PixelRGBAddress(0, 0), last = *b.PixelRGBAddress(1919, 1079);
        EXPECT_LE(std::abs(first.r - (c.firstX / 16) % 256), 1);
        EXPECT_LE(std::abs(first.g - (c.firstY / 16) % 256), 1);
        EXPECT_LE(std::abs(last.r - (c.lastX / 16) % 256), 1);
        EXPECT_LE(std::abs(last.g - (c.lastY / 16) % 256), 1);
    }
}

TEST(WallpaperCover, ASmallPictureAndBadGeometry)
{
    TIEBitmap b;
    Gradient(b, 100, 50);
    // The whole picture at scale 4 stays under the screen: nothing is trimmed.
    ASSERT_TRUE(RenderWallpaperCover(b, QSize(1920, 1080), {0, 0, 4}));
    EXPECT_EQ(b.Width(), 400);
    EXPECT_EQ(b.Height(), 200);
    TIEBitmap c;
    Gradient(c, 10, 10);
    for (double scale : {0.0, -1.0, std::nan("")})
        EXPECT_FALSE(RenderWallpaperCover(c, QSize(1920, 1080), {0, 0, scale})) << scale;
    EXPECT_EQ(c.Width(), 10);
}

}  // namespace

}  // namespace wallpaper_cover_test
