// The slide show's effect numbers and the caption: its text, photo date, wrapping, box and
// placement, and what it leaves in the slide's pixels.
#include "viewer/slideshow/SlideCaption.h"
#include "viewer/slideshow/SlideEffects.h"

#include "imaging/TIEBitmap.h"

#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstring>

namespace slide_caption_effects_test {

using plindertest::EnsureApp;

namespace {

// Pins the effect numbers to their transitions and names. Numbers outside 1 to 156, here 0, -4 and
// 157, fall back to a cross dissolve with an empty name, so a bad stored number still gives a
// usable transition.
TEST(SlideEffects, NumbersMapToTransitions)
{
    struct Case {
        int effect;
        TIETransitionType type;
        const char* name;
    } cases[] = {
        {1, iettCrossDissolve, "Fade In and Out"},
        {2, iettLeftRight1, "Wipe Left to Right"},
        {3, iettRightLeft1, "Wipe Right to Left"},
        {4, iettUpDown1, "Wipe Top to Bottom"},
        {5, iettDownUp1, "Wipe Bottom to Top"},
        {6, iettFromUpLeft, "Slide from Top Left"},
        {10, iettMoveLeftRight1, "Push Left to Right"},
        {18, iettRandomPoints, "Random Points"},
        {57, iettSlideInFromLeft, "Slide in from Left"},
        {139, iettPushLeftAndSlideOut, "Push Left and Slide out"},
        {147, iettHorizontalBlinds, "Horizontal Blinds"},
        {156, iettRectanglesFromTheBottom, "Rectangles from the Bottom"},
        {0, iettCrossDissolve, ""},
        {-4, iettCrossDissolve, ""},
        {157, iettCrossDissolve, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EffectToTransition(c.effect), c.type) << c.effect;
        EXPECT_EQ(SlideEffectName(c.effect), QString::fromLatin1(c.name)) << c.effect;
    }
    // Never one of the variants the show leaves out.
    for (int e = 1; e <= SlideEffectCount; ++e) {
        // Held as an int so that the excluded transitions can be compared by their numeric values.
        const int t = EffectToTransition(e);
        EXPECT_TRUE(t != iettNone && t != iettPanZoom && !(t >= 2 && t <= 4) && t != 6 && t != 8 && t != 10 &&
                    t != 12)
            << e;
    }
    // Both rows centre on 1500 and differ in their step: 500 for the fade, effect 1, and 380 for
    // effect 30, so t = -2 gives 1500 - 2 * 380 = 740. The index t + 2 maps -2..2 to 0..4.
    const int fades[] = {500, 1000, 1500, 2000, 2500};
    const int others[] = {740, 1120, 1500, 1880, 2260};
    for (int t = -2; t <= 2; ++t) {
        EXPECT_EQ(SlideTransitionDuration(1, t), fades[t + 2]);
        EXPECT_EQ(SlideTransitionDuration(30, t), others[t + 2]);
    }
}

TEST(SlideCaption, ExifDateTexts)
{
    // The caption drops the seconds.
    EXPECT_EQ(FormatCaptionDate(ParseExifDateTime("2019:02:03 04:05:06")), "2019-02-03 04:05");
    // A month of 13, an hour of 25, a letter among the digits and a missing time are each rejected
    // as a whole with 0; no part of the date is kept.
    for (const char* bad : {"2019:13:03 04:05:06", "2019:02:03 25:05:06", "20x9:02:03 04:05:06", "2019:02:03"})
        EXPECT_EQ(ParseExifDateTime(bad), 0) << bad;
}

TEST(SlideCaption, TextHoldsIndexAndDate)
{
    TCaptionSource src;
    src.Number = 3;
    src.Total = 5;
    src.FileType = 4;  // no JPEG: the stored parameter is read
    src.ExifDateTimeOriginal = "2019:02:03 04:05:06";
    src.UseSN = true;
    EXPECT_EQ(TSlideCaption::BuildCaptionText(src), QStringList{"3 / 5"});
    src.UseText = true;
    EXPECT_EQ(TSlideCaption::BuildCaptionText(src), (QStringList{"3 / 5", "2019-02-03 04:05"}));
    src.UseSN = false;
    // With the index off, its line stays as an empty string, so the date is still the second line.
    EXPECT_EQ(TSlideCaption::BuildCaptionText(src), (QStringList{"", "2019-02-03 04:05"}));
    // A short parameter falls back to the viewer's file time.
    src.ExifDateTimeOriginal = " 2019:02:03 ";
    src.CurrentFileTime = ParseExifDateTime("2001:01:02 03:04:00");
    EXPECT_EQ(TSlideCaption::BuildCaptionText(src).last(), "2001-01-02 03:04");
    src.UseText = false;
    // With both switches off the list is empty and not made of blank lines; DrawCaptionLayer
    // returns false for such a source.
    EXPECT_TRUE(TSlideCaption::BuildCaptionText(src).isEmpty());
}

TEST(SlideCaption, JpegWithoutExifShowsItsLocalWriteTime)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString path = dir.filePath("p.jpg");
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::gray);
    ASSERT_TRUE(img.save(path, "JPEG"));
    // Built without a time zone, so it is local time, and the caption must show the same hour
    // without a shift to UTC.
    const QDateTime when(QDate(2020, 6, 7), QTime(8, 9, 10));
    {
        QFile f(path);
        // Set after saving, because writing the image stamps the file with the current time. Qt
        // can change the time only on an open file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    TCaptionSource src;
    src.UseText = true;
    // For this type the builder goes to the file named in SlideFile; the image saved by Qt has no
    // Exif date, which leaves the write time.
    src.FileType = 3;
    src.SlideFile = path;
    EXPECT_EQ(TSlideCaption::BuildCaptionText(src).last(), "2020-06-07 08:09");
}

TEST(SlideCaption, LongLinesWrapAndEmptyLinesKeepABlankHeight)
{
    EnsureApp();
    TSlideCaption c;
    // Short enough for one row at this width, so its height is the reference for the blank and the
    // wrapped line.
    const QSize one = c.MeasureCaptionLine("12 / 34", 400);
    const QSize blank = c.MeasureCaptionLine("", 400);
    EXPECT_EQ(blank.height(), one.height());
    const QSize wrapped = c.MeasureCaptionLine("a fairly long caption line that cannot stay on one row", 200);
    EXPECT_GT(wrapped.height(), one.height());
    // The text may use the given width less a margin of 15, so at most 185 here.
    EXPECT_LE(wrapped.width(), 200 - 15);
}

TEST(SlideCaption, BoxSitsAtTheBottomRightAndLeavesTextInThePixels)
{
    EnsureApp();
    TSlideCaption c;
    TCaptionSource src;
    src.UseSN = true;
    src.Number = 1;
    src.Total = 5;
    TIEBitmap slide;
    ASSERT_TRUE(slide.Allocate(320, 200, ie24BGR));
    // A black slide means that a bright pixel found later can only come from the caption.
    for (int y = 0; y < 200; ++y)
        std::memset(slide.Scanline(y), 0, 320 * 3);
    ASSERT_TRUE(c.DrawCaptionLayer(src, slide));
    // BuildLayer takes no source, so it must follow DrawCaptionLayer, which gives the object its
    // caption.
    const QImage layer = c.BuildLayer();
    // The shadow makes the box 3 pixels larger than the caption picture.
    EXPECT_EQ(layer.size(), c.CaptionBitmap.size() + QSize(3, 3));
    // The box ends 5 pixels from the right edge and 2 from the bottom, shadow included.
    const QPoint at = c.GetCaptionPosition(layer.size(), QSize(320, 200));
    EXPECT_EQ(at.x() + layer.width(), 320 - 5);
    EXPECT_EQ(at.y() + layer.height(), 200 - 2);
    // Text lightened some pixels inside the box and none outside it.
    int lit = 0, outside = 0;
    for (int y = 0; y < 200; ++y) {
        const auto* row = static_cast<const uint8_t*>(slide.Scanline(y));
        for (int x = 0; x < 320; ++x) {
            const bool inBox = QRect(at, layer.size()).contains(x, y);
            // Pixels are stored as blue, green, red, so offset 2 is the red byte. The threshold of
            // 100 counts clearly lightened pixels only.
            if (row[x * 3 + 2] > 100)
                (inBox ? lit : outside) += 1;
        }
    }
    // Requiring more than 20 pixels shows that real text was drawn, not just a stray dot.
    EXPECT_GT(lit, 20);
    EXPECT_EQ(outside, 0);
    // Semi-transparent: no pixel reaches the full white of the text colour.
    int maxAlpha = 0;
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x)
            maxAlpha = std::max(maxAlpha, qAlpha(layer.pixel(x, y)));
    // 179 is about 70 percent of 255. The lower bound of 150 makes sure the caption is not too
    // faint either.
    EXPECT_LE(maxAlpha, 179);
    EXPECT_GT(maxAlpha, 150);

    TCaptionSource none;
    // Nothing is switched on in this source, so there is no text to draw and the call reports
    // false.
    EXPECT_FALSE(c.DrawCaptionLayer(none, slide));
}

}  // namespace

}  // namespace slide_caption_effects_test
