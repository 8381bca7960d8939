// Drawing bitmaps, packed DIBs, frames and hint boxes on a QPainter (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEDibbitmap.h"
#include "support/qt_app.h"
#include "views/IEDrawBitmap.h"

namespace drawbitmap_test {

using plindertest::EnsureApp;

namespace {

// Green is at least 100 in Pattern, so this value can't come from it and marks pixels a draw left
// alone.
const QRgb kBack = qRgb(1, 2, 3);

// QImage's constructor leaves its pixels uninitialised, so the fill is what makes the later
// comparisons with kBack meaningful.
QImage Canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kBack);
    return image;
}

std::unique_ptr<TIEBitmap> Make24(int32_t w, int32_t h, const std::function<TRGB(int32_t, int32_t)>& fn)
{
    auto b = std::make_unique<TIEBitmap>(w, h, ie24BGR);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            *b->PixelRGBAddress(x, y) = fn(x, y);
    return b;
}

// TRGB is filled blue first, then green, then red. Pattern(2, 1) is blue 12, green 101, red 33.
// Red carries both coordinates, so a shifted, mirrored or channel-swapped draw gives a different
// colour.
TRGB Pattern(int32_t x, int32_t y)
{
    return TRGB{uint8_t(10 + x), uint8_t(100 + y), uint8_t(x * 16 + y)};
}

// Goes from the blue-first TRGB to Qt's order. qRgb sets alpha to 255, which is also what pixel()
// returns for a Format_RGB32 image, so the two compare directly.
QRgb Q(const TRGB& c)
{
    return qRgb(c.r, c.g, c.b);
}

// The band is the threshold divided by the padded length of a 24-bit row, rounded down and then
// held between 1 and the height. For width 4000 that is 33554432 / 12000 = 2796, while 100 / 12000
// = 0 is raised to 1.
TEST(DrawBitmap, BandHeight)
{
    struct Case {
        int64_t threshold;
        int32_t width, height, expected;
    } cases[] = {
        {33554432, 4000, 10000, 2796},  // 12,000-byte rows
        {33554432, 4000, 100, 100},     // never more than the height
        {100, 4000, 100, 1},            // a row above the threshold still makes progress
        {12, 3, 5, 1},                  // 3 pixels = 9 bytes, padded to 12
        {24, 3, 5, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IEStretchDrawBandHeight(c.threshold, c.width, c.height), c.expected)
            << c.threshold << " " << c.width;
}

TEST(DrawBitmap, DirectPathIsPixelExactAndUpright)
{
    EnsureApp();
    auto bmp = Make24(3, 2, Pattern);
    QImage image = Canvas(10, 8);
    {
        // The inner scope ends the painter before the pixels are read back; the other tests here
        // do the same.
        QPainter p(&image);
        StretchDrawToCanvas(*bmp, p, 1, 1, 3, 2, rfNone, 1.0);  // 1:1
        // A gamma of 0.0 must leave the colours as exact as 1.0 does. The target covers x 4..9 and
        // y 3..6, clear of the first draw.
        StretchDrawToCanvas(*bmp, p, 4, 3, 6, 4, rfNone, 0.0);  // twice as large
    }
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(image.pixel(1 + x, 1 + y), Q(Pattern(x, y))) << x << "," << y;
    // Integer division maps a 2 x 2 block of the target back to one source pixel: x = 5 gives
    // column 2, y = 3 gives row 1.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(image.pixel(4 + x, 3 + y), Q(Pattern(x / 2, y / 2))) << x << "," << y;
    EXPECT_EQ(image.pixel(0, 0), kBack);
    // (4, 1) lies just right of the first draw, which ends at x = 3, and above the second, which
    // starts at y = 3.
    EXPECT_EQ(image.pixel(4, 1), kBack);
}

// A 2 x 2 bitmap is drawn at twice its size, so source pixel (1, 0) lands on x 2..3, y 0..1 and
// the untouched pixel (0, 1) on x 0..1, y 2..3. The checks at (3, 1) and (0, 3) therefore cover
// both the set value and the format's zero value.
TEST(DrawBitmap, EveryFormatDrawsItsColours)
{
    EnsureApp();
    struct Case {
        const char* name;
        TIEPixelFormat format;
        std::function<void(TIEBitmap&)> fill;  // pixel (1, 0); the rest stays zero
        QRgb expected;
        // What a stored zero looks like: black, except in the palette case, where it is the colour
        // of entry 0.
        QRgb zero;
    } cases[] = {
        {"1bit", ie1bit, [](TIEBitmap& b) { static_cast<uint8_t*>(b.Scanline(0))[0] = 0x40; }, qRgb(255, 255, 255),
         qRgb(0, 0, 0)},
        {"pal8", ie8pal,
         [](TIEBitmap& b) {
             // Entry 0 is given a colour other than black so that the zero pixels also prove the
             // palette lookup.
             b.SetPalette(0, TRGB{9, 8, 7});
             b.SetPalette(5, TRGB{30, 20, 10});
             b.SetPixel8(1, 0, 5);
         },
         qRgb(10, 20, 30), qRgb(7, 8, 9)},
        {"gray8", ie8gray, [](TIEBitmap& b) { b.SetPixel8(1, 0, 77); }, qRgb(77, 77, 77), qRgb(0, 0, 0)},
        {"gray16", ie16gray, [](TIEBitmap& b) { b.SetPixel16(1, 0, 0x9911); }, qRgb(0x99, 0x99, 0x99), qRgb(0, 0, 0)},
        {"rgb48", ieRGB48, [](TIEBitmap& b) { b.SetPixelRGB48(1, 0, TRGB48{0x1100, 0x2200, 0x3300}); },
         qRgb(0x11, 0x22, 0x33), qRgb(0, 0, 0)},
    };
    for (const auto& c : cases) {
        TIEBitmap bmp(2, 2, c.format);
        c.fill(bmp);
        QImage image = Canvas(4, 4);
        {
            QPainter p(&image);
            StretchDrawToCanvas(bmp, p, 0, 0, 4, 4, rfNone, 1.0);
        }
        EXPECT_EQ(image.pixel(3, 1), c.expected) << c.name;
        EXPECT_EQ(image.pixel(0, 3), c.zero) << c.name;
    }
}

// The whole picture is resampled once by the engine as the reference, then drawn with a small
// threshold that forces bands. A 7-pixel row takes 21 bytes, padded to 24, and 50 / 24 gives 2, so
// the 9 rows need five bands, the last with one row. Equal pixels mean the band edges leave no
// seam.
TEST(DrawBitmap, FilteredDrawMatchesEngineInBands)
{
    EnsureApp();
    auto bmp = Make24(13, 11, [](int32_t x, int32_t y) { return TRGB{uint8_t(x * 19), uint8_t(y * 23), 50}; });
    TIEBitmap expected(7, 9, ie24BGR);
    ResampleTwoPass(bmp.get(), &expected, rfLanczos3);
    bmp->SetSizeThreshold(50);  // 24-byte rows: bands of two rows
    QImage image = Canvas(9, 11);
    {
        QPainter p(&image);
        StretchDrawToCanvas(*bmp, p, 1, 1, 7, 9, rfLanczos3, 1.0);
    }
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(image.pixel(1 + x, 1 + y), Q(*expected.PixelRGBAddress(x, y))) << x << "," << y;
    // The target ends at (7, 9), so this is the pixel diagonally past its last corner.
    EXPECT_EQ(image.pixel(8, 10), kBack);
}

// The exponent is 1 / gamma, so 2.0 brightens the mid tones while 0 and 255 stay where they are.
// The second source pixel has blue 255, green 0 and red 10 to show both fixed ends beside a
// changing channel.
TEST(DrawBitmap, GammaAppliesToTheCopy)
{
    EnsureApp();
    auto bmp = Make24(2, 1, [](int32_t x, int32_t) { return x == 0 ? TRGB{64, 64, 64} : TRGB{255, 0, 10}; });
    QImage image = Canvas(4, 2);
    {
        QPainter p(&image);
        StretchDrawToCanvas(*bmp, p, 0, 0, 4, 2, rfNone, 2.0);
    }
    EXPECT_EQ(image.pixel(1, 1), qRgb(128, 128, 128));  // round((64/255)^0.5 * 255)
    EXPECT_EQ(image.pixel(3, 0), qRgb(50, 0, 255));     // round((10/255)^0.5 * 255) = 50
    // A negative gamma takes the copy path but leaves the colours alone.
    image = Canvas(2, 1);
    {
        QPainter p(&image);
        StretchDrawToCanvas(*bmp, p, 0, 0, 2, 1, rfNone, -1.0);
    }
    // The value 64 also shows that the earlier draw with gamma 2.0 did not alter bmp itself.
    EXPECT_EQ(image.pixel(0, 0), qRgb(64, 64, 64));
}

// Halving a checkerboard puts two black and two white pixels under each target pixel. The
// projection filter still has to choose one of the two, whereas the triangle filter averages to
// about 127.
TEST(DrawBitmap, OneBitProjectionStaysBlackAndWhite)
{
    EnsureApp();
    TIEBitmap bits(8, 8, ie1bit);
    for (int32_t y = 0; y < 8; ++y)
        static_cast<uint8_t*>(bits.Scanline(y))[0] = (y & 1) ? 0xAA : 0x55;  // checkerboard
    auto draw = [&](TResampleFilter f) {
        QImage image = Canvas(4, 4);
        QPainter p(&image);
        StretchDrawToCanvas(bits, p, 0, 0, 4, 4, f, 1.0);
        // Painting has to end before the image is returned, since the painter would otherwise
        // still be active on it.
        p.end();
        return image;
    };
    const QImage projected = draw(rfProjectBW);
    const QImage filtered = draw(rfTriangle);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const QRgb p = projected.pixel(x, y);
            EXPECT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255)) << std::hex << p;
            const QRgb g = filtered.pixel(x, y);  // a gray copy: mid grays, equal channels
            // Allows 97 to 157, since the filter's weights need not give the exact mean of 127.5.
            EXPECT_NEAR(qGreen(g), 127, 30);
            EXPECT_TRUE(qRed(g) == qGreen(g) && qBlue(g) == qGreen(g));
        }
}

TEST(DrawBitmap, FileBackedBitmapIsCopied)
{
    EnsureApp();
    TIEBitmap bmp;
    // The threshold has to be set before Allocate, which chooses between memory and a temporary
    // file: the 3 x 3 bitmap is larger than one byte, so it goes to the file.
    bmp.SetSizeThreshold(1);
    ASSERT_TRUE(bmp.Allocate(3, 3, ie24BGR));
    ASSERT_EQ(bmp.Location(), ieTempFile);
    for (int32_t y = 0; y < 3; ++y) {
        auto* row = static_cast<TRGB*>(bmp.GetRow(y));
        for (int32_t x = 0; x < 3; ++x)
            row[x] = Pattern(x, y);
        // Pairs with the GetRow above; the row pointer must not be used after this.
        bmp.FreeRow(y);
    }
    QImage image = Canvas(3, 3);
    {
        QPainter p(&image);
        // The 5 x 5 source rectangle starts at (1, 1), where the bitmap has only 2 x 2 pixels
        // left. Those go to (0, 0)..(1, 1) and the target pixel (2, 2) keeps its background.
        IEDrawBitmapRect(p, 0, 0, bmp, 1, 1, 5, 5);  // clipped to the bitmap
    }
    EXPECT_EQ(image.pixel(0, 0), Q(Pattern(1, 1)));
    EXPECT_EQ(image.pixel(1, 1), Q(Pattern(2, 2)));
    EXPECT_EQ(image.pixel(2, 2), kBack);
}

// A packed DIB: header, colour table, rows padded to 32 bits, bottom-up unless topDown.
std::vector<uint8_t> MakeDib(int32_t w, int32_t h, int bits, bool topDown,
                             const std::function<void(uint8_t* row, int32_t y)>& fill)
{
    TIEBitmapInfoHeader header;
    header.biWidth = w;
    // A negative height is how a DIB says that its first stored row is the top one.
    header.biHeight = topDown ? -h : h;
    header.biBitCount = uint16_t(bits);
    const int entries = bits <= 8 ? 1 << bits : 0;
    // Rounds the bits up to whole 32-bit words: 3 pixels of 8 bits give 4 bytes, 2 pixels of 24
    // bits give 8.
    const size_t rowLen = size_t((w * bits + 31) / 32 * 4);
    std::vector<uint8_t> dib(40 + size_t(entries) * 4 + rowLen * size_t(h));
    std::memcpy(dib.data(), &header, 40);
    for (int i = 0; i < entries; ++i) {  // entry i: blue i, green 2i, red 3i
        dib[40 + size_t(i) * 4] = uint8_t(i);
        dib[41 + size_t(i) * 4] = uint8_t(2 * i);
        dib[42 + size_t(i) * 4] = uint8_t(3 * i);
    }
    for (int32_t y = 0; y < h; ++y) {
        // The callback thinks in picture rows from the top. In a bottom-up DIB of two rows, y = 0
        // is stored as row 1.
        const int32_t stored = topDown ? y : h - 1 - y;
        fill(dib.data() + 40 + entries * 4 + rowLen * size_t(stored), y);
    }
    return dib;
}

TEST(DrawBitmap, PackedDibs)
{
    EnsureApp();
    const auto pal = MakeDib(3, 2, 8, false, [](uint8_t* row, int32_t y) {
        for (int x = 0; x < 3; ++x)
            row[x] = uint8_t(10 * y + x);
    });
    const auto rgb = MakeDib(2, 2, 24, true, [](uint8_t* row, int32_t y) {
        for (int x = 0; x < 2; ++x) {
            row[x * 3] = uint8_t(x);
            row[x * 3 + 1] = uint8_t(y);
            row[x * 3 + 2] = 200;
        }
    });
    QImage image = Canvas(8, 8);
    {
        QPainter p(&image);
        EXPECT_TRUE(IEDrawDIBToCanvas(p, pal.data(), int64_t(pal.size()), 0, 0, 3, 2, 0, 0, 3, 2));
        // Takes source column 1 over both rows and doubles it, so source row 0 covers target rows
        // 4..5 and source row 1 covers 6..7.
        EXPECT_TRUE(IEDrawDIBToCanvas(p, rgb.data(), int64_t(rgb.size()), 1, 0, 1, 2, 4, 4, 2, 4));  // stretched
        // Pixels that the block does not hold, and layouts not taken, are refused.
        EXPECT_FALSE(IEDrawDIBToCanvas(p, pal.data(), int64_t(pal.size()) - 1, 0, 0, 3, 2, 0, 0, 3, 2));
        // One byte less than the 40-byte header.
        EXPECT_FALSE(IEDrawDIBToCanvas(p, pal.data(), 39, 0, 0, 3, 2, 0, 0, 3, 2));
        auto rle = pal;
        rle[16] = 1;  // compression
        EXPECT_FALSE(IEDrawDIBToCanvas(p, rle.data(), int64_t(rle.size()), 0, 0, 3, 2, 0, 0, 3, 2));
    }
    EXPECT_EQ(image.pixel(2, 0), qRgb(6, 4, 2));     // index 2
    EXPECT_EQ(image.pixel(1, 1), qRgb(33, 22, 11));  // index 11
    EXPECT_EQ(image.pixel(5, 4), qRgb(200, 0, 1));
    EXPECT_EQ(image.pixel(4, 7), qRgb(200, 1, 1));
    // The stored row has a fourth, padding byte; it must not show up as a pixel.
    EXPECT_EQ(image.pixel(3, 0), kBack);
}

// The corners (1, 1) and (5, 4) are both part of the frame. The first colour takes the top up to x
// = 4 and the left side down to y = 3; the second takes the full bottom row and the right side
// from y = 2. Neither reaches the corner (5, 1), which stays white.
TEST(DrawBitmap, ThreeDFrameLeavesEndPoints)
{
    EnsureApp();
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(qRgb(255, 255, 255));
    {
        QPainter p(&image);
        IEDraw3DFrame(p, 1, 1, 5, 4, 0x0000FF, 0xFF0000);  // red, blue (red in the low byte)
    }
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    struct {
        int x, y;
        QRgb c;
    } expected[] = {
        {1, 1, red}, {3, 1, red}, {4, 1, red}, {5, 1, white}, {1, 2, red}, {1, 3, red},
        {1, 4, blue}, {4, 4, blue}, {5, 4, blue}, {5, 2, blue}, {3, 2, white}, {6, 4, white},
        {1, 5, white},
    };
    for (const auto& e : expected)
        EXPECT_EQ(image.pixel(e.x, e.y), e.c) << e.x << "," << e.y;
}

TEST(DrawBitmap, TextHintStaysInsideAndKeepsBackground)
{
    EnsureApp();
    QImage image(200, 60, QImage::Format_RGB32);
    // Each pixel gets its own colour, so a background saved from a shifted position can't pass.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            image.setPixel(x, y, qRgb(x, y, 7));
    const QImage before = image.copy();
    QFont font;
    font.setPixelSize(12);
    // The box is the text plus 6 pixels on either side, and the same holds for the height below.
    const int boxWidth = QFontMetrics(font).horizontalAdvance("Hint") + 12;
    const int boxHeight = QFontMetrics(font).height() + 12;
    QImage background;

    // Both are changed by the call: x = -5 is moved to 0 so that the box stays inside the 200 x 60
    // area, and y = 3 already fits.
    int32_t x = -5, y = 3;
    {
        QPainter p(&image);
        IEDrawTextHint(p, x, y, "Hint", font, QBrush(QColor(250, 250, 200)), background, 200, 60, 0xFFFFFF, 0);
    }
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 3);
    ASSERT_EQ(background.size(), QSize(boxWidth, boxHeight));
    // The saved background starts at the corrected position (0, 3), so its pixel (2, 2) is image
    // pixel (2, 5).
    EXPECT_EQ(background.pixel(2, 2), before.pixel(2, 5));
    EXPECT_EQ(background.pixel(boxWidth - 1, boxHeight - 1), before.pixel(boxWidth - 1, 3 + boxHeight - 1));
    EXPECT_EQ(image.pixel(3, 6), before.pixel(3, 6));                     // the 6-pixel margin is left alone
    EXPECT_EQ(image.pixel(6, 9), qRgb(255, 255, 255));                    // left edge, first colour
    EXPECT_EQ(image.pixel(boxWidth - 1, 3 + boxHeight - 1), qRgb(0, 0, 0));  // bottom-right, second colour
    EXPECT_EQ(image.pixel(7, 3 + boxHeight - 2), qRgb(250, 250, 200));    // brush inside

    x = 190;
    y = 50;
    {
        QPainter p(&image);
        IEDrawTextHint(p, x, y, "Hint", font, QBrush(Qt::white), background, 200, 60, 0, 0);
    }
    // Pushed back from the right and bottom edges, the box leaves one pixel free there.
    EXPECT_EQ(x, 200 - boxWidth - 1);
    EXPECT_EQ(y, 60 - boxHeight - 1);
}

}  // namespace

}  // namespace drawbitmap_test
