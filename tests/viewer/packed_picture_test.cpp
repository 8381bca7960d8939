// Pictures packed for the ring of screen-size pictures: they come back pixel for pixel, and
// kinds that cannot be packed, or would not shrink, are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "imaging/TIEBitmap.h"
#include "viewer/loading/PackedPicture.h"

namespace {

enum Fill {
    kPhoto,     // smooth gradients with a little noise, each channel its own
    kNoise,     // nothing to predict
    kSmooth,    // gradients without noise: narrow pictures still shrink
    kTogether,  // a band whose channels move together above one whose channels don't
};

void Paint(TIEBitmap& b, Fill fill)
{
    uint32_t seed = 12345;
    const int32_t bpp = b.PixelFormat() == ie24BGR ? 3 : 1;
    for (int32_t y = 0; y < b.Height(); ++y) {
        auto* row = static_cast<uint8_t*>(b.Scanline(y));
        uint8_t shared = 0;
        for (int32_t i = 0; i < b.Width() * bpp; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t noise = uint8_t(seed >> 24);
            const int32_t x = i / bpp, c = i % bpp;
            if (c == 0)
                shared = noise;
            switch (fill) {
            case kPhoto: row[i] = uint8_t((x + 2 * y + 40 * c) / 3 + (noise & 7)); break;
            case kNoise: row[i] = noise; break;
            case kSmooth: row[i] = uint8_t((x + 2 * y + 40 * c) / 3); break;
            case kTogether: row[i] = uint8_t((x + y) / 2 + 30 * c + ((y < 64 ? shared : noise) & 31)); break;
            }
        }
    }
}

bool SamePixels(TIEBitmap& a, TIEBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    const size_t bytes = size_t(a.Width()) * (a.PixelFormat() == ie24BGR ? 3 : 1);
    for (int32_t y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Scanline(y), b.Scanline(y), bytes) != 0)
            return false;
    return true;
}

}  // namespace

TEST(PackedPicture, ComesBackPixelForPixelOrIsRefused)
{
    struct Case {
        const char* what;
        int32_t w, h;
        TIEPixelFormat format;
        Fill fill;
        bool alpha;
        bool packed;
    };
    const Case cases[] = {
        // Odd widths pad their rows; heights that are no multiple of a band end in a short one.
        {"colour", 1001, 130, ie24BGR, kPhoto, false, true},
        {"gray", 333, 65, ie8gray, kPhoto, false, true},
        // A band's first row has no row above it, its first column nothing to the left.
        {"one row", 500, 1, ie24BGR, kPhoto, false, true},
        {"one gray row", 700, 1, ie8gray, kSmooth, false, true},
        {"one column", 1, 700, ie24BGR, kSmooth, false, true},
        {"one gray column", 1, 900, ie8gray, kSmooth, false, true},
        {"two columns", 2, 500, ie24BGR, kSmooth, false, true},
        {"two gray columns", 2, 700, ie8gray, kSmooth, false, true},
        {"channels together, then apart", 600, 130, ie24BGR, kTogether, false, true},
        {"noise", 400, 300, ie24BGR, kNoise, false, false},
        {"alpha", 400, 300, ie24BGR, kPhoto, true, false},
        {"16-bit colour", 400, 300, ieRGB48, kPhoto, false, false},
    };
    for (const Case& c : cases) {
        TIEBitmap source;
        source.SetLocation(ieHeap);
        ASSERT_TRUE(source.Allocate(c.w, c.h, c.format)) << c.what;
        if (c.format == ie24BGR || c.format == ie8gray)
            Paint(source, c.fill);
        if (c.alpha)
            source.GetAlphaChannel()->Fill(200);
        const auto packed = TPackedPicture::Pack(source);
        ASSERT_EQ(packed != nullptr, c.packed) << c.what;
        if (!packed)
            continue;
        const int64_t raw = int64_t(c.w) * c.h * (c.format == ie24BGR ? 3 : 1);
        EXPECT_LT(packed->PackedBytes(), raw) << c.what;
        // The destination held another picture before.
        TIEBitmap back;
        back.SetLocation(ieHeap);
        back.Allocate(7, 9, ie24BGR == c.format ? ie8gray : ie24BGR);
        ASSERT_TRUE(packed->Unpack(back)) << c.what;
        EXPECT_TRUE(SamePixels(source, back)) << c.what;
    }
}
