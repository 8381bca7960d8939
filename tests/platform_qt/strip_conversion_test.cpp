// The conversion a strip of rows at a time gives the pixels of Qt's conversion of the whole
// picture, for the formats the image readers hand over, and it runs with Qt's thread pool held:
// it hands nothing there.
#include "platform/qt/StripConversion.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstring>
#include <random>
#include <vector>

#include "support/qt_pool_hold.h"

namespace strip_conversion_test {

namespace {

// Noise in every channel (alpha too), as a picture of format. Large enough that Qt converts it
// on its pool when asked to convert it whole.
QImage Noise(QImage::Format format, int w, int h, uint32_t seed)
{
    QImage argb(w, h, QImage::Format_ARGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(argb.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = rng();
    }
    if (format == QImage::Format_Indexed8) {
        // A palette of 256 colours, some see-through.
        QImage indexed(w, h, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table << qRgba(i, 255 - i, (i * 37) & 255, i < 16 ? i * 16 : 255);
        indexed.setColorTable(table);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                indexed.scanLine(y)[x] = uchar(rng());
        return indexed;
    }
    return argb.convertToFormat(format);
}

std::vector<std::vector<uchar>> Rows(const QImage& image)
{
    std::vector<std::vector<uchar>> rows;
    const size_t bytes = size_t(image.width()) * size_t(image.depth()) / 8;
    for (int y = 0; y < image.height(); ++y)
        rows.emplace_back(image.constScanLine(y), image.constScanLine(y) + bytes);
    return rows;
}

}  // namespace

TEST(StripConversion, GivesQtsPixelsWithoutItsPool)
{
    struct Case {
        QImage::Format from, to;
        int w, h;
    };
    const Case cases[] = {
        {QImage::Format_RGBA64, QImage::Format_ARGB32, 700, 500},
        {QImage::Format_RGBX64, QImage::Format_BGR888, 700, 500},
        {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32, 613, 401},
        {QImage::Format_Indexed8, QImage::Format_ARGB32, 700, 500},
        {QImage::Format_Grayscale16, QImage::Format_BGR888, 640, 480},
        {QImage::Format_Mono, QImage::Format_Grayscale8, 999, 333},
        {QImage::Format_RGB32, QImage::Format_BGR888, 1500, 1000},
        // Rows wider than a strip: a row at a time.
        {QImage::Format_RGBA64, QImage::Format_ARGB32, 70001, 3},
    };
    std::vector<QImage> sources;
    std::vector<std::vector<std::vector<uchar>>> expected;
    uint32_t seed = 1;
    for (const Case& c : cases) {
        sources.push_back(Noise(c.from, c.w, c.h, seed++));
        expected.push_back(Rows(sources.back().convertToFormat(c.to)));
    }
    plindertest::TQtPoolHold hold;
    ASSERT_TRUE(hold.Held());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << int(c.from) << " to " << int(c.to) << ", " << c.w << " x " << c.h);
        std::vector<std::vector<uchar>> got;
        bool converted = false;
        ASSERT_TRUE(hold.Ends([&] {
            converted = ConvertInStrips(sources[i], c.to, [&](int32_t y, const uchar* row) {
                EXPECT_EQ(size_t(y), got.size());
                got.emplace_back(row, row + expected[i][0].size());
                return true;
            });
        })) << "the conversion waited for Qt's pool";
        EXPECT_TRUE(converted);
        EXPECT_TRUE(got == expected[i]);
    }
}

TEST(StripConversion, StopsWhenTheTakerSaysSo)
{
    const QImage source = Noise(QImage::Format_RGBX64, 400, 300, 9);
    int rows = 0;
    EXPECT_FALSE(ConvertInStrips(source, QImage::Format_BGR888, [&](int32_t, const uchar*) { return ++rows < 5; }));
    EXPECT_EQ(rows, 5);
    EXPECT_FALSE(ConvertInStrips(QImage(), QImage::Format_BGR888, [](int32_t, const uchar*) { return true; }));
}

}  // namespace strip_conversion_test
