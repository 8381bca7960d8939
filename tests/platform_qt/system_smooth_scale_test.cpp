// The smooth scaling read from 24-bit rows gives the pixels of QImage's smooth scaling of the
// same picture in 32 bits, smaller, larger or one of each, for exact and uneven ratios, small and
// large steps, in one band or in several.
#include "platform/qt/SystemSmoothScale.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <random>
#include <vector>

namespace system_smooth_scale_test {

namespace {

struct Picture {
    int32_t w, h;
    std::vector<uint8_t> bgr;  // rows of 3 * w bytes
    QImage Image() const
    {
        QImage img(w, h, QImage::Format_RGB32);
        for (int32_t y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
            const uint8_t* in = bgr.data() + size_t(y) * 3 * size_t(w);
            for (int32_t x = 0; x < w; ++x, in += 3)
                out[x] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
        }
        return img;
    }
};

Picture Noise(int32_t w, int32_t h, uint32_t seed)
{
    std::mt19937 rng(seed);
    Picture p{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
    for (uint8_t& v : p.bgr)
        v = uint8_t(rng());
    // Full white and black patches: the largest sums must not overflow.
    for (int32_t y = 0; y < h / 3; ++y)
        for (int32_t x = 0; x < w / 3; ++x)
            for (int c = 0; c < 3; ++c) {
                p.bgr[(size_t(y) * w + x) * 3 + c] = 255;
                p.bgr[(size_t(h - 1 - y) * w + (w - 1 - x)) * 3 + c] = 0;
            }
    return p;
}

int32_t Mismatches(const Picture& p, int32_t dw, int32_t dh, int32_t bands)
{
    const QImage expected =
        p.Image().scaled(dw, dh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(expected.size(), QSize(dw, dh));
    const TSystemSmoothScale scale(p.w, p.h, dw, dh);
    QImage got(dw, dh, QImage::Format_RGB32);
    got.fill(0);
    auto row = [&](int32_t y) { return p.bgr.data() + size_t(y) * 3 * size_t(p.w); };
    auto sink = [&](int32_t y, const uint32_t* r) {
        std::copy(r, r + dw, reinterpret_cast<uint32_t*>(got.scanLine(y)));
    };
    const int32_t step = (dh + bands - 1) / bands;
    for (int32_t first = 0; first < dh; first += step)
        scale.Rows(first, step, row, sink);
    int32_t bad = 0;
    for (int32_t y = 0; y < dh; ++y)
        for (int32_t x = 0; x < dw; ++x)
            if (got.pixel(x, y) != expected.pixel(x, y) && ++bad <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got.pixel(x, y) << " instead of "
                              << expected.pixel(x, y);
    return bad;
}

}  // namespace

TEST(SystemSmoothScale, GivesTheSystemScalersPixels)
{
    struct Case {
        int32_t sw, sh, dw, dh, bands;
    };
    const Case cases[] = {
        // Smaller in both directions.
        {4, 4, 2, 2, 1}, {5, 5, 2, 2, 1}, {3, 7, 2, 3, 1}, {401, 287, 157, 111, 1}, {401, 287, 157, 111, 4},
        {1203, 1101, 842, 771, 3}, {1000, 800, 999, 799, 2}, {2400, 1600, 647, 431, 7}, {3000, 2000, 1439, 959, 5},
        {997, 13, 3, 2, 1}, {13, 997, 2, 5, 1}, {640, 480, 1, 1, 1}, {2048, 1536, 1024, 768, 2},
        {1500, 1000, 749, 499, 9},
        // Larger in both, the same size, one pixel blown up, larger one way and smaller the other.
        {7, 5, 31, 17, 1}, {301, 199, 1024, 768, 5}, {640, 480, 640, 480, 2}, {1, 1, 9, 4, 1},
        {3, 2, 3, 900, 3}, {1200, 90, 400, 700, 4}, {90, 1200, 700, 400, 4}, {2, 1000, 5, 3, 1},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        EXPECT_EQ(Mismatches(Noise(c.sw, c.sh, seed++), c.dw, c.dh, c.bands), 0);
    }
    // Random sizes, every direction.
    std::mt19937 rng(7);
    for (int i = 0; i < 60; ++i) {
        const int32_t sw = 1 + int32_t(rng() % 500), sh = 1 + int32_t(rng() % 500);
        const int32_t dw = 1 + int32_t(rng() % 900), dh = 1 + int32_t(rng() % 900);
        SCOPED_TRACE(testing::Message() << sw << "x" << sh << " -> " << dw << "x" << dh);
        EXPECT_EQ(Mismatches(Noise(sw, sh, seed++), dw, dh, 1 + i % 4), 0);
    }
}

TEST(SystemSmoothScale, TellsReductionsInBothDirections)
{
    EXPECT_TRUE(TSystemSmoothScale::Reduces(10, 10, 9, 9));
    EXPECT_FALSE(TSystemSmoothScale::Reduces(10, 10, 10, 9));
    EXPECT_FALSE(TSystemSmoothScale::Reduces(10, 10, 9, 10));
    EXPECT_FALSE(TSystemSmoothScale::Reduces(10, 10, 20, 5));
    EXPECT_FALSE(TSystemSmoothScale::Reduces(10, 10, 0, 5));
}

}  // namespace system_smooth_scale_test
