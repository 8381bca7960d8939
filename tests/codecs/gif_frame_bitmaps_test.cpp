// The animated GIF image and the program's bitmaps: frames and the still picture as platform
// bitmaps, frames made from icons and from pictures that draw themselves, colour tables from
// and to palettes.
#include "codecs/AnimatedGifImage.h"
#include "imaging/TIEBitmap.h"
#include "platform/core/TBitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace gif_frame_bitmaps_test {

namespace {

std::vector<uint8_t> Rgb(std::initializer_list<std::array<uint8_t, 3>> colours)
{
    std::vector<uint8_t> v;
    for (const auto& c : colours)
        v.insert(v.end(), c.begin(), c.end());
    return v;
}

std::vector<uint8_t> Pixels(TBitmap& b)
{
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < b.Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
        v.insert(v.end(), row, row + b.Width());
    }
    return v;
}

std::vector<uint8_t> Table(const TBitmap& b)
{
    std::vector<uint8_t> v;
    for (int32_t i = 0; i < b.PaletteCount(); ++i)
        v.insert(v.end(), {b.Palette()[i].peRed, b.Palette()[i].peGreen, b.Palette()[i].peBlue});
    return v;
}

const std::vector<uint8_t> kGlobal = Rgb({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}});

// A 4 x 4 screen with the global table and a 2 x 2 first frame at (1, 1).
std::unique_ptr<TGIFImage> SmallImage(const std::vector<uint8_t>& localTable, std::vector<uint8_t> indices)
{
    auto image = std::make_unique<TGIFImage>();
    image->Header.ColorMap.LoadFromPalette(kGlobal);
    auto frame = std::make_unique<TGIFSubImage>(image.get());
    frame->SetFrameBounds(1, 1, 2, 2);
    frame->ColorMap.LoadFromPalette(localTable);
    frame->Data = std::move(indices);
    image->AddFrame(std::move(frame));
    image->SetWidth(4);
    image->SetHeight(4);
    return image;
}

}  // namespace

TEST(GifFrameBitmaps, FrameAndStillPictureAsPlatformBitmaps)
{
    // A frame on the global table: its indices, with that table.
    auto image = SmallImage({}, {0, 1, 2, 3});
    TBitmap frame;
    image->Frame(0)->AssignTo(frame);
    EXPECT_EQ(frame.PixelFormat(), pf8bit);
    EXPECT_EQ(Pixels(frame), (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(Table(frame), kGlobal);
    // On the screen, where the frame lies; index 0 elsewhere.
    std::unique_ptr<TBitmap> still = image->GetStillBitmap();
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(Table(*still), kGlobal);
    EXPECT_EQ(Pixels(*still), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 3, 0, 0, 0, 0, 0}));

    // A frame of its own colours is drawn with the nearest colours of the image's palette.
    image = SmallImage(Rgb({{250, 5, 5}, {10, 10, 240}}), {0, 1, 1, 0});
    image->Frame(0)->AssignTo(frame);
    EXPECT_EQ(Table(frame), Rgb({{250, 5, 5}, {10, 10, 240}}));
    still = image->GetStillBitmap();
    EXPECT_EQ(Table(*still), kGlobal);
    EXPECT_EQ(Pixels(*still), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0}));
    // The image given to a bitmap is its still picture.
    TBitmap dest;
    image->AssignTo(dest);
    EXPECT_EQ(dest.Width(), 4);
    EXPECT_EQ(Pixels(dest), Pixels(*still));
    EXPECT_EQ(Table(dest), kGlobal);

    // A first frame covering the screen is the still picture itself, with its own table.
    image = SmallImage(Rgb({{250, 5, 5}, {10, 10, 240}}), {0, 1, 1, 0});
    image->Frame(0)->SetFrameBounds(0, 0, 4, 4);
    std::fill(image->Frame(0)->Data.begin(), image->Frame(0)->Data.end(), 1);
    still = image->GetStillBitmap();
    EXPECT_EQ(Table(*still), Rgb({{250, 5, 5}, {10, 10, 240}}));
    EXPECT_EQ(Pixels(*still), std::vector<uint8_t>(16, 1));

    // Nothing to give: an image without frames, a frame without pixels.
    TGIFImage empty;
    EXPECT_EQ(empty.GetStillBitmap(), nullptr);
    empty.AssignTo(dest);
    EXPECT_TRUE(dest.Empty());
    TGIFSubImage none(&empty);
    frame.SetSize(3, 3);
    none.AssignTo(frame);
    EXPECT_TRUE(frame.Empty());
}

TEST(GifFrameBitmaps, FramesFromIconsAndDrawings)
{
    TGIFImage image;
    image.ReductionMethod = 0;  // a table of the colours met

    // An icon is drawn over black: its transparent pixel is masked, a half transparent one is
    // half its colour.
    TIEBitmap icon(3, 1, ie24BGR);
    auto* px = static_cast<TRGB*>(icon.Scanline(0));
    px[0] = {0, 0, 255};
    px[1] = {50, 200, 100};
    px[2] = {255, 0, 0};
    icon.SetAlpha(0, 0, 0);
    icon.SetAlpha(1, 0, 128);
    icon.SetAlpha(2, 0, 255);
    TGIFSubImage fromIcon(&image);
    fromIcon.AssignIcon(icon);
    ASSERT_NE(fromIcon.GraphicControlExtension, nullptr);
    const uint8_t t = fromIcon.GraphicControlExtension->TransparentColorIndex;
    EXPECT_TRUE(fromIcon.GraphicControlExtension->Transparent());
    EXPECT_EQ(fromIcon.Data[0], t);
    EXPECT_EQ(fromIcon.ColorMap.Entry(fromIcon.Data[1]), (std::array<uint8_t, 3>{50, 100, 25}));
    EXPECT_EQ(fromIcon.ColorMap.Entry(fromIcon.Data[2]), (std::array<uint8_t, 3>{0, 0, 255}));

    // A drawing that paints the left half: the right half, the same on white and on black, is
    // transparent.
    auto leftHalfRed = [](TIEBitmap& b) {
        for (int32_t y = 0; y < b.Height(); ++y)
            for (int32_t x = 0; x < b.Width() / 2; ++x)
                static_cast<TRGB*>(b.Scanline(y))[x] = {0, 0, 255};
        return true;
    };
    TGIFSubImage drawn(&image);
    drawn.AssignDrawing(4, 2, leftHalfRed);
    ASSERT_EQ(drawn.Width, 4);
    ASSERT_NE(drawn.GraphicControlExtension, nullptr);
    const uint8_t clear = drawn.GraphicControlExtension->TransparentColorIndex;
    for (int i = 0; i < 8; ++i) {
        if (i % 4 < 2)
            EXPECT_EQ(drawn.ColorMap.Entry(drawn.Data[size_t(i)]), (std::array<uint8_t, 3>{255, 0, 0})) << i;
        else
            EXPECT_EQ(drawn.Data[size_t(i)], clear) << i;
    }
    // One that paints everything is opaque; one that cannot be drawn is refused.
    TGIFSubImage full(&image);
    full.AssignDrawing(2, 2, [](TIEBitmap& b) {
        b.Fill(0x00FF00);
        return true;
    });
    EXPECT_EQ(full.GraphicControlExtension, nullptr);
    EXPECT_EQ(full.ColorMap.Count(), 1);
    TGIFSubImage failed(&image);
    EXPECT_THROW(failed.AssignDrawing(2, 2, [](TIEBitmap&) { return false; }), GIFException);
}

TEST(GifFrameBitmaps, ColourTablesAndThePalettesOfTheProgram)
{
    TGIFImage image;
    std::vector<uint8_t> many;
    for (int i = 0; i < 300; ++i)
        many.insert(many.end(), {uint8_t(i), uint8_t(i / 2), 7});
    image.Header.ColorMap.LoadFromPalette(many);
    EXPECT_EQ(image.Header.ColorMap.Count(), 256);
    EXPECT_EQ(image.Header.ColorMap.MakePalette(), std::vector<uint8_t>(many.begin(), many.begin() + 768));

    TBitmap bitmap;
    bitmap.SetPixelFormat(pf8bit);
    const TPaletteEntry entries[2] = {{1, 2, 3, 0}, {200, 100, 50, 0}};
    bitmap.SetPaletteEntries(entries, 2);
    image.Header.ColorMap.LoadFromBitmapColorTable(bitmap);
    EXPECT_EQ(image.Header.ColorMap.MakePalette(), Rgb({{1, 2, 3}, {200, 100, 50}}));
    image.Header.ColorMap.LoadFromPalette({});
    EXPECT_TRUE(image.Header.ColorMap.MakePalette().empty());
}

}  // namespace gif_frame_bitmaps_test
