// Render and alpha merge: geometry and clipping, opacity and alpha arithmetic, each source format,
// blend operations through the render, kept tables, the filtered path against the resampling
// engine, file-backed destinations and the alpha merge.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "imaging/IERender.h"
#include "imaging/IEResample.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/TIEBitmapPixels.h"
#include "io/ImageIO.h"
#include "platform/core/TBitmap.h"

namespace render_test {

namespace {

using Bitmap = std::unique_ptr<TIEBitmap>;

// Builds a 24-bit image whose pixel (x, y) is fn(x, y). TRGB lists blue first, so TRGB{1, 2, 3}
// has blue 1 and red 3. Patterns that encode the coordinates in the channels let a test read back
// which source pixel was drawn.
Bitmap Make24(int32_t w, int32_t h, const std::function<TRGB(int32_t, int32_t)>& fn, bool inTempFile = false)
{
    auto b = std::make_unique<TIEBitmap>();
    // The threshold has to be set before Allocate, which picks the storage; at 1 byte the image
    // goes to a temporary file.
    if (inTempFile)
        b->SetSizeThreshold(1);
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and so only compile
    // in functions returning void.
    EXPECT_TRUE(b->Allocate(w, h, ie24BGR));
    for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<TRGB*>(b->Scanline(y));
        for (int32_t x = 0; x < w; ++x)
            row[x] = fn(x, y);
    }
    b->Scanline(0);  // a file-backed image writes its last row back when it is unmapped
    return b;
}

Bitmap Solid(int32_t w, int32_t h, TRGB c, bool inTempFile = false)
{
    return Make24(w, h, [c](int32_t, int32_t) { return c; }, inTempFile);
}

// Reads through the library's conversion to RGB, so the same check works for images that are not
// 24-bit.
TRGB Px(TIEBitmap& b, int32_t x, int32_t y)
{
    TRGB c;
    IEGetPixelAsRGB(&b, x, y, c);
    return c;
}

// Writes fn(x, y) into the image's alpha channel, with 0 transparent and 255 opaque.
void SetAlpha(TIEBitmap& b, const std::function<uint8_t(int32_t, int32_t)>& fn)
{
    TIEBitmap* a = b.GetAlphaChannel();
    for (int32_t y = 0; y < a->Height(); ++y)
        for (int32_t x = 0; x < a->Width(); ++x)
            a->SetPixel8(x, y, fn(x, y));
    // A channel still marked Full is treated as opaque whatever its pixels hold, so the values
    // written above would have no effect.
    a->Full = false;
}

constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kWhite{255, 255, 255};
// Background for pixels that must stay untouched. Its channels all differ, so swapped channels
// would show as well.
constexpr TRGB kMark{1, 2, 3};

TEST(Render, NegativeOriginClipsAndKeepsRatio)
{
    // Blue holds the source column, green the source row.
    auto src = Make24(100, 100, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 0}; });
    auto dst = Solid(60, 60, kMark);
    // The arguments are the destination rectangle (x, y, width, height), the source rectangle in
    // the same order, opacity, filter and blend operation. 100 source pixels over 50 give a ratio
    // of 2, which must be taken from the whole rectangle and not from the 40 pixels left after
    // clipping.
    src->RenderToTIEBitmap(dst.get(), -10, -10, 50, 50, 0, 0, 100, 100, 255, rfNone, 0);
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 60; ++x) {
            // Ten destination pixels are cut on the left, so column 0 shows source column 2 * 10 =
            // 20 and column 39, the last one drawn, shows 98.
            const TRGB expected = x < 40 && y < 40 ? TRGB{uint8_t(20 + 2 * x), uint8_t(20 + 2 * y), 0} : kMark;
            ASSERT_EQ(Px(*dst, x, y), expected) << x << "," << y;
        }
}

TEST(Render, OneToOneAndEnlargeAndRightEdge)
{
    auto src = Make24(3, 2, [](int32_t x, int32_t y) { return TRGB{uint8_t(10 * x), uint8_t(10 * y), 7}; });
    auto dst = Solid(5, 5, kMark);
    // Only columns 3 and 4 of row 4 lie inside the 5x5 image, so one of the three source columns
    // and one of the two rows are dropped.
    src->RenderToTIEBitmap(dst.get(), 3, 4, 3, 2, 0, 0, 3, 2, 255, rfNone, 0);  // cut at both far edges
    EXPECT_EQ(Px(*dst, 3, 4), (TRGB{0, 0, 7}));
    EXPECT_EQ(Px(*dst, 4, 4), (TRGB{10, 0, 7}));
    // The neighbours to the left of and above the origin catch a span that starts one pixel early.
    EXPECT_EQ(Px(*dst, 2, 4), kMark);
    EXPECT_EQ(Px(*dst, 3, 3), kMark);

    // Doubling repeats each source pixel in a 2x2 block: columns 0 and 1 show source column 0,
    // columns 2 and 3 show column 1.
    auto big = Solid(6, 4, kMark);
    src->RenderToTIEBitmap(big.get(), 0, 0, 6, 4, 0, 0, 3, 2, 255, rfNone, 0);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(Px(*big, x, y), (TRGB{uint8_t(10 * (x / 2)), uint8_t(10 * (y / 2)), 7}));
}

TEST(Render, DegenerateCallsDrawNothing)
{
    auto src = Solid(4, 4, kWhite);
    auto dst = Solid(4, 4, kMark);
    // Zero destination width here, then zero source height. Both sizes take part in the scale
    // ratio, so an empty one has to end the call before any division.
    src->RenderToTIEBitmap(dst.get(), 0, 0, 0, 4, 0, 0, 4, 4, 255, rfNone, 0);
    src->RenderToTIEBitmap(dst.get(), 0, 0, 4, 4, 0, 0, 4, 0, 255, rfNone, 0);
    // The next three rectangles only touch the image: they start exactly at the right edge, start
    // at the bottom edge, or end at column 0. Right and bottom ends are exclusive, so no pixel is
    // shared.
    src->RenderToTIEBitmap(dst.get(), 4, 0, 4, 4, 0, 0, 4, 4, 255, rfNone, 0);
    src->RenderToTIEBitmap(dst.get(), 0, 4, 4, 4, 0, 0, 4, 4, 255, rfNone, 0);
    src->RenderToTIEBitmap(dst.get(), -4, 0, 4, 4, 0, 0, 4, 4, 255, rfNone, 0);
    EXPECT_EQ(Px(*dst, 0, 0), kMark);
    EXPECT_EQ(Px(*dst, 3, 3), kMark);

    // Far-off and oversized rectangles are clipped without overflow.
    src->RenderToTIEBitmap(dst.get(), INT32_MIN + 1, INT32_MIN + 1, INT32_MAX, INT32_MAX, 0, 0, 4, 4, 128, rfNone, 0);
    // The exclusive right end is INT32_MIN + 1 + INT32_MAX = 0, so the rectangle stops just short
    // of column 0.
    src->MergeAlphaRectTo(dst.get(), INT32_MIN + 1, 0, INT32_MAX, 4, 0, 0, INT32_MAX, 4, rfNone, 255);
    EXPECT_EQ(Px(*dst, 0, 0), kMark);
    // The rectangle covers columns -1 and 0. Column 0 is one step in, and a step is about 2^30
    // source pixels, far beyond a 4-pixel row.
    src->RenderToTIEBitmap(dst.get(), -1, 0, 2, 1, 0, 0, INT32_MAX, INT32_MAX, 255, rfNone, 0);
    EXPECT_EQ(Px(*dst, 0, 0), kWhite);  // the cut source origin is clamped into the image
    EXPECT_EQ(Px(*dst, 1, 0), kMark);
    dst = Solid(4, 4, kMark);

    // A destination that is not 24-bit would be overrun by the kernels: left alone.
    TIEBitmap gray(4, 4, ie8gray);
    gray.Fill(9);
    src->RenderToTIEBitmap(&gray, 0, 0, 4, 4, 0, 0, 4, 4, 255, rfNone, 0);
    EXPECT_EQ(gray.GetPixel8(3, 3), 9);
}

// The mix is d + floor((s - d) * opacity / 256), and the two directions tell floor from other
// roundings. White over black gives floor(127.5) = 127. Black over white gives 255 + floor(-127.5)
// = 255 - 128 = 127, where truncating towards zero would give 128.
TEST(Render, OpacityMixesWithFloor)
{
    auto white = Solid(1, 1, kWhite);
    auto black = Solid(1, 1, kBlack);
    auto dst = Solid(1, 1, kBlack);
    white->RenderToTIEBitmap(dst.get(), 0, 0, 1, 1, 0, 0, 1, 1, 128, rfNone, 0);
    EXPECT_EQ(Px(*dst, 0, 0), (TRGB{127, 127, 127}));
    dst = Solid(1, 1, kWhite);
    black->RenderToTIEBitmap(dst.get(), 0, 0, 1, 1, 0, 0, 1, 1, 128, rfNone, 0);
    EXPECT_EQ(Px(*dst, 0, 0), (TRGB{127, 127, 127}));
    dst = Solid(1, 1, kMark);
    // Opacity 0 must leave the destination exactly as it was.
    white->RenderToTIEBitmap(dst.get(), 0, 0, 1, 1, 0, 0, 1, 1, 0, rfNone, 0);
    EXPECT_EQ(Px(*dst, 0, 0), kMark);
}

TEST(Render, AlphaChannelAndNearOpaque)
{
    auto src = Solid(3, 1, TRGB{10, 20, 30});
    // Column 0 is nearly opaque, column 1 opaque and column 2 transparent, so a single render
    // shows all three cases.
    SetAlpha(*src, [](int32_t x, int32_t) { return uint8_t(x == 0 ? 250 : x == 1 ? 255 : 0); });
    // Draws the source at 1:1 over a fresh gray background, so no result depends on an earlier
    // call. The near flag makes high alpha values such as 250 count as opaque.
    auto render = [&](bool near, int32_t opacity) {
        auto dst = Solid(3, 1, TRGB{200, 200, 200});
        src->RenderToTIEBitmapEx(dst.get(), nullptr, nullptr, nullptr, nullptr, 0, 0, 3, 1, 0, 0, 3, 1, true, false,
                                 opacity, rfNone, true, 0, near);
        return dst;
    };
    auto near = render(true, 255);
    // With the flag set, alpha 250 copies the source colour outright; without it the same pixel is
    // mixed, as checked further down.
    EXPECT_EQ(Px(*near, 0, 0), (TRGB{10, 20, 30}));
    EXPECT_EQ(Px(*near, 2, 0), (TRGB{200, 200, 200}));
    auto mixed = render(false, 255);
    // 200 + floor((10 - 200) * 250 / 256) = 14, and so on.
    EXPECT_EQ(Px(*mixed, 0, 0), (TRGB{14, 24, 33}));
    EXPECT_EQ(Px(*mixed, 1, 0), (TRGB{10, 20, 30}));
    // Opacity caps the alpha: min(100, 255) = 100 -> 200 + floor(-190 * 100 / 256) = 125.
    auto faded = render(false, 100);
    EXPECT_EQ(Px(*faded, 1, 0), (TRGB{125, 129, 133}));

    // With alpha disabled, or an all-maximum alpha channel, the source is opaque.
    auto dst = Solid(3, 1, kMark);
    src->RenderToTIEBitmapEx(dst.get(), nullptr, nullptr, nullptr, nullptr, 0, 0, 3, 1, 0, 0, 3, 1, false, false, 255,
                             rfNone, true, 0, false);
    // Column 2 has alpha 0, so the source colour can only appear here if the alpha channel was
    // ignored.
    EXPECT_EQ(Px(*dst, 2, 0), (TRGB{10, 20, 30}));
    // The stored values are still 250, 255 and 0. Setting the flag alone must make the render skip
    // them.
    src->GetAlphaChannel()->Full = true;
    dst = Solid(3, 1, kMark);
    src->RenderToTIEBitmap(dst.get(), 0, 0, 3, 1, 0, 0, 3, 1, 255, rfNone, 0);
    EXPECT_EQ(Px(*dst, 2, 0), (TRGB{10, 20, 30}));
}

// One source format: how to set its pixel (0, 0) and the 24-bit colour that pixel must become at
// full opacity.
struct FormatCase {
    const char* name;
    TIEPixelFormat format;
    std::function<void(TIEBitmap&)> fill;  // sets pixel (0, 0)
    TRGB expected;
};

TEST(Render, EverySourceFormatOpaqueAndBlended)
{
    // Reduction to 8 bits truncates and clamps: 0x80FF keeps its high byte, 128, though it lies
    // nearer 129; 0.5 * 255 = 127.5 becomes 127; 3.0 becomes 255. In a 1-bit row the top bit is
    // the leftmost pixel. TRGB48 lists red first and TRGB blue first, hence the reversed order in
    // the last case.
    const FormatCase cases[] = {
        {"1bit", ie1bit, [](TIEBitmap& b) { static_cast<uint8_t*>(b.Scanline(0))[0] = 0x80; }, kWhite},
        {"pal8", ie8pal,
         [](TIEBitmap& b) {
             b.SetPalette(7, TRGB{11, 22, 33});
             b.SetPixel8(0, 0, 7);
         },
         TRGB{11, 22, 33}},
        {"gray8", ie8gray, [](TIEBitmap& b) { b.SetPixel8(0, 0, 99); }, TRGB{99, 99, 99}},
        {"gray16", ie16gray, [](TIEBitmap& b) { b.SetPixel16(0, 0, 0x80FF); }, TRGB{128, 128, 128}},
        {"float", ie32f, [](TIEBitmap& b) { b.SetPixelFloat(0, 0, 0.5f); }, TRGB{127, 127, 127}},
        {"floatOver", ie32f, [](TIEBitmap& b) { b.SetPixelFloat(0, 0, 3.0f); }, kWhite},
        {"cmyk", ieCMYK, [](TIEBitmap& b) { b.SetPixelCMYK(0, 0, TCMYK{255, 128, 0, 200}); },
         IECMYKPixelToRGB(TCMYK{255, 128, 0, 200})},
        {"rgb48", ieRGB48, [](TIEBitmap& b) { b.SetPixelRGB48(0, 0, TRGB48{0x1234, 0xABCD, 0xFF00}); },
         TRGB{0xFF, 0xAB, 0x12}},
    };
    for (const auto& c : cases) {
        TIEBitmap src(2, 2, c.format);
        c.fill(src);
        auto dst = Solid(4, 4, kBlack);
        src.RenderToTIEBitmap(dst.get(), 0, 0, 4, 4, 0, 0, 2, 2, 255, rfNone, 0);
        // Enlarging 2x2 to 4x4 sends destination (1, 1) to source (0, 0), the only pixel that fill
        // sets.
        EXPECT_EQ(Px(*dst, 1, 1), c.expected) << c.name;
        // Half opacity over black: floor(v * 128 / 256).
        dst = Solid(4, 4, kBlack);
        src.RenderToTIEBitmap(dst.get(), 0, 0, 4, 4, 0, 0, 2, 2, 128, rfNone, 0);
        // Over black the mix is just v * 128 / 256 rounded down, which is a shift by one: 255
        // gives 127.
        const TRGB half{uint8_t(c.expected.b >> 1), uint8_t(c.expected.g >> 1), uint8_t(c.expected.r >> 1)};
        EXPECT_EQ(Px(*dst, 1, 1), half) << c.name;
        // The source's own alpha drives the blended kernel of every format.
        SetAlpha(src, [](int32_t, int32_t) { return uint8_t(0); });
        // A kMark background, unlike black, differs from each case's colour, so a pixel drawn
        // despite alpha 0 would be noticed.
        dst = Solid(4, 4, kMark);
        src.RenderToTIEBitmap(dst.get(), 0, 0, 4, 4, 0, 0, 2, 2, 255, rfNone, 0);
        EXPECT_EQ(Px(*dst, 1, 1), kMark) << c.name;
    }
}

TEST(Render, BlendOperationsThroughTheRender)
{
    // 24-bit and 48-bit kernels combine first; other formats ignore the operation.
    const TRGB s{40, 128, 200}, d{100, 128, 50};
    TRGB screened = d;
    // IEBlendPixel overwrites its second argument with the result. Taking the expected value from
    // it means this test checks how the render applies the operation, not the blend formula
    // itself.
    IEBlendPixel(s, screened, 11);
    auto src = Solid(1, 1, s);
    auto dst = Solid(1, 1, d);
    src->RenderToTIEBitmap(dst.get(), 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone, 11);
    EXPECT_EQ(Px(*dst, 0, 0), screened);

    dst = Solid(1, 1, d);
    src->RenderToTIEBitmap(dst.get(), 0, 0, 1, 1, 0, 0, 1, 1, 128, rfNone, 11);
    // Opacity mixes the destination with the blended colour, not with the raw source. The right
    // shift rounds negative differences down, matching the floor used for plain opacity.
    const auto mix = [](int32_t dv, int32_t bv) { return uint8_t(dv + (((bv - dv) * 128) >> 8)); };
    EXPECT_EQ(Px(*dst, 0, 0), (TRGB{mix(d.b, screened.b), mix(d.g, screened.g), mix(d.r, screened.r)}));

    TIEBitmap deep(1, 1, ieRGB48);
    // Each 8-bit value goes in the high byte, so reducing to 8 bits gives back exactly s and the
    // 24-bit result can be compared directly.
    deep.SetPixelRGB48(0, 0, TRGB48{uint16_t(s.r << 8), uint16_t(s.g << 8), uint16_t(s.b << 8)});
    dst = Solid(1, 1, d);
    deep.RenderToTIEBitmap(dst.get(), 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone, 11);
    EXPECT_EQ(Px(*dst, 0, 0), screened);

    TIEBitmap gray(1, 1, ie8gray);
    gray.SetPixel8(0, 0, 60);
    dst = Solid(1, 1, d);
    gray.RenderToTIEBitmap(dst.get(), 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone, 11);
    // The plain gray value comes through although an operation was passed.
    EXPECT_EQ(Px(*dst, 0, 0), (TRGB{60, 60, 60}));
}

TEST(Render, ClipLimitsTheSpanAndReusedRowsStayInside)
{
    auto src = Make24(2, 2, [](int32_t x, int32_t y) { return TRGB{uint8_t(50 + x), uint8_t(60 + y), 0}; });
    // Rows differ outside the clip, so a whole-row copy would show.
    auto dst = Make24(8, 8, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 9}; });
    // Left, top, right and bottom, all inclusive: columns 2 to 5 and rows 1 to 6 may be written.
    const TIERenderClip clip{2, 1, 5, 6};
    src->RenderToTIEBitmapEx(dst.get(), nullptr, nullptr, nullptr, &clip, 0, 0, 8, 8, 0, 0, 2, 2, true, true, 255,
                             rfNone, true, 0, false);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            // Each source pixel covers a 4x4 block, and the clip must not shift that mapping:
            // column 2 still shows source column 0 and column 4 shows column 1. Rows 1 to 3 share
            // one source row, which is where copying the row above becomes possible.
            const bool inside = x >= 2 && x <= 5 && y >= 1 && y <= 6;
            const TRGB expected = inside ? TRGB{uint8_t(50 + x / 4), uint8_t(60 + y / 4), 0}
                                         : TRGB{uint8_t(x), uint8_t(y), 9};
            ASSERT_EQ(Px(*dst, x, y), expected) << x << "," << y;
        }
}

TEST(Render, TablesAreHandedBackAndReused)
{
    auto src = Make24(4, 4, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 1}; });
    auto dst = Solid(8, 8, kMark);
    std::vector<uint8_t*> rows;
    std::vector<int32_t> xs, ys;
    // FreeTables is false here, so the tables built for this geometry are left in the caller's
    // vectors: a row pointer and a source row for each destination row, and a source column for
    // each destination column.
    src->RenderToTIEBitmapEx(dst.get(), &rows, &xs, &ys, nullptr, 0, 0, 8, 8, 0, 0, 4, 4, true, false, 200, rfNone,
                             false, 0, false);
    ASSERT_EQ(rows.size(), 8u);
    // Entry x is x * 4 / 8 rounded down. The row table is identical because both images are
    // square.
    EXPECT_EQ(xs, (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(ys, xs);
    const TRGB first = Px(*dst, 5, 6);

    // The same tables again give the same pixels; FreeTables leaves the caller's tables alone.
    auto again = Solid(8, 8, kMark);
    std::vector<uint8_t*> rows2;
    src->RenderToTIEBitmapEx(again.get(), &rows2, &xs, &ys, nullptr, 0, 0, 8, 8, 0, 0, 4, 4, true, false, 200, rfNone,
                             true, 0, false);
    // With FreeTables true, a table that was passed in empty is not filled for the caller.
    EXPECT_TRUE(rows2.empty());
    EXPECT_EQ(Px(*again, 5, 6), first);

    // A stale table pointing past the source ends the span there instead of reading past the rows.
    std::vector<int32_t> stale{0, 1, 2, 3, 4, 5, 6, 7};
    auto third = Solid(8, 8, kMark);
    src->RenderToTIEBitmapEx(third.get(), nullptr, &stale, &ys, nullptr, 0, 0, 8, 8, 0, 0, 4, 4, true, false, 255,
                             rfNone, true, 0, false);
    // Column 3 reads the last valid source column. Entry 4 is out of range, so column 4 and those
    // after it keep the background.
    EXPECT_EQ(Px(*third, 3, 0), (TRGB{3, 0, 1}));
    EXPECT_EQ(Px(*third, 4, 0), kMark);
}

TEST(Render, FilteredPathMatchesTheResamplingEngine)
{
    // The largest products are 16 * 15 = 240, 12 * 19 = 228 and 16 * 12 = 192, so no channel wraps
    // and the filters see smooth ramps.
    auto src = Make24(17, 13, [](int32_t x, int32_t y) { return TRGB{uint8_t(x * 15), uint8_t(y * 19), uint8_t(x * y)}; });
    for (TResampleFilter f : {rfTriangle, rfLanczos3, rfMitchell}) {
        TIEBitmap expected(9, 7, ie24BGR);
        ResampleTwoPass(src.get(), &expected, f);
        auto dst = Solid(12, 10, kMark);
        // Drawn at an offset into a larger image, so the comparison covers placement as well as
        // filtering. The rectangle fills columns 2 to 10 and rows 3 to 9.
        src->RenderToTIEBitmap(dst.get(), 2, 3, 9, 7, 0, 0, 17, 13, 255, f, 0);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 9; ++x)
                ASSERT_EQ(Px(*dst, x + 2, y + 3), Px(expected, x, y)) << f << " " << x << "," << y;
        // This pixel and the next lie one column outside the rectangle, on its left and right.
        EXPECT_EQ(Px(*dst, 1, 3), kMark);
        EXPECT_EQ(Px(*dst, 11, 9), kMark);
    }

    // A 1-bit source that is reduced takes the box average: half the pixels white -> mid gray.
    TIEBitmap bits(4, 4, ie1bit);
    for (int32_t y = 0; y < 4; ++y)
        static_cast<uint8_t*>(bits.Scanline(y))[0] = 0xA0;  // columns 0 and 2 white
    auto dst = Solid(2, 2, kMark);
    bits.RenderToTIEBitmap(dst.get(), 0, 0, 2, 2, 0, 0, 4, 4, 255, rfTriangle, 0);
    const TRGB g = Px(*dst, 0, 0);
    // Each 2x2 box holds two white pixels: 2 * 255 / 4 = 127.5, so either rounding is accepted.
    EXPECT_NEAR(g.g, 127, 1);
    EXPECT_EQ(g.b, g.g);
    EXPECT_EQ(g.r, g.g);
}

TEST(Render, FileBackedDestinationKeepsEveryRow)
{
    auto src = Make24(2, 3, [](int32_t x, int32_t y) { return TRGB{uint8_t(100 + x), uint8_t(100 + y), 0}; }, true);
    auto dst = Solid(4, 6, kBlack, true);
    // Without this the test could pass on an image held in memory and prove nothing about
    // file-backed rows.
    ASSERT_EQ(dst->Location(), ieTempFile);
    src->RenderToTIEBitmapEx(dst.get(), nullptr, nullptr, nullptr, nullptr, 0, 0, 4, 6, 0, 0, 2, 3, true, true, 128,
                             rfNone, false, 0, false);
    // Over black at opacity 128 a channel is halved and rounded down: 101 gives 50 and 102 gives
    // 51.
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 4; ++x)
            ASSERT_EQ(Px(*dst, x, y), (TRGB{uint8_t((100 + x / 2) >> 1), uint8_t((100 + y / 2) >> 1), 0}))
                << x << "," << y;

    // The opaque 1:1 path copies row spans straight into the file-backed rows.
    auto copy = Solid(4, 4, kMark, true);
    src->RenderToTIEBitmap(copy.get(), 1, 1, 2, 3, 0, 0, 2, 3, 255, rfNone, 0);
    // With the origin at (1, 1), destination (2, 3) is source (1, 2), the last pixel of the last
    // row copied.
    EXPECT_EQ(Px(*copy, 2, 3), (TRGB{101, 102, 0}));
    EXPECT_EQ(Px(*copy, 1, 1), (TRGB{100, 100, 0}));
    EXPECT_EQ(Px(*copy, 3, 1), kMark);
}

TEST(Render, IntoPlatformBitmap)
{
    TBitmap bmp;
    // The render writes three bytes per pixel, so the bitmap must be 24-bit before it is drawn on.
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(3, 2);
    auto src = Solid(1, 1, TRGB{5, 6, 7});
    // A single source pixel is stretched over columns 1 and 2 of row 1. The rest must keep the
    // black the new bitmap starts with.
    src->RenderToTBitmap(&bmp, 1, 1, 2, 1, 0, 0, 1, 1, 255, rfNone, 0);
    const auto* row1 = static_cast<const TRGB*>(bmp.ScanLine(1));
    const auto* row0 = static_cast<const TRGB*>(bmp.ScanLine(0));
    EXPECT_EQ(row1[1], (TRGB{5, 6, 7}));
    EXPECT_EQ(row1[2], (TRGB{5, 6, 7}));
    EXPECT_EQ(row1[0], kBlack);
    EXPECT_EQ(row0[1], kBlack);
}

TEST(MergeAlpha, WithoutAlphaFillsOpacityOverTheSpan)
{
    auto src = Make24(2, 2, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 77}; });
    auto dst = Solid(5, 5, kMark);
    // Here the filter comes before the opacity, the reverse of the render calls. Clipping leaves
    // columns 3 and 4 and rows 0 to 2.
    src->MergeAlphaRectTo(dst.get(), 3, -1, 4, 4, 0, 0, 2, 2, rfNone, 200);
    TIEBitmap* a = dst->GetAlphaChannel();
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            const bool inside = x >= 3 && y <= 2;
            // The source has no alpha of its own, so the opacity itself is stored. Pixels outside
            // the span keep 255, the opaque value of a new alpha channel.
            EXPECT_EQ(a->GetPixel8(x, y), inside ? 200 : 255) << x << "," << y;
            // Column c shows source column (c - 3) / 2, row r source row (r + 1) / 2.
            const TRGB colour = inside ? TRGB{uint8_t((x - 3) / 2), uint8_t((y + 1) / 2), 77} : kMark;
            EXPECT_EQ(Px(*dst, x, y), colour);
        }
    // The channel now holds values below 255; if it stayed marked Full, later renders would ignore
    // them.
    EXPECT_FALSE(a->Full);
}

TEST(MergeAlpha, CarriesSourceAlphaCappedByOpacity)
{
    auto src = Solid(2, 1, kWhite);
    SetAlpha(*src, [](int32_t x, int32_t) { return uint8_t(x == 0 ? 255 : 64); });
    auto dst = Solid(2, 1, kBlack);
    src->MergeAlphaRectTo(dst.get(), 0, 0, 2, 1, 0, 0, 2, 1, rfNone, 128);
    TIEBitmap* a = dst->GetAlphaChannel();
    EXPECT_EQ(a->GetPixel8(0, 0), 127);  // min(128, 128 * 255 div 256)
    EXPECT_EQ(a->GetPixel8(1, 0), 32);   // min(128, 128 * 64 div 256)
    EXPECT_EQ(Px(*dst, 1, 0), kWhite);   // colour is copied, not mixed

    // 1-bit sources write black and white; other formats write alpha only.
    TIEBitmap bits(2, 1, ie1bit);
    // The second bit from the top is pixel 1, so the row reads black, white.
    static_cast<uint8_t*>(bits.Scanline(0))[0] = 0x40;
    dst = Solid(2, 1, kMark);
    bits.MergeAlphaRectTo(dst.get(), 0, 0, 2, 1, 0, 0, 2, 1, rfNone, 255);
    EXPECT_EQ(Px(*dst, 0, 0), kBlack);
    EXPECT_EQ(Px(*dst, 1, 0), kWhite);
    TIEBitmap gray(2, 1, ie8gray);
    dst = Solid(2, 1, kMark);
    gray.MergeAlphaRectTo(dst.get(), 0, 0, 2, 1, 0, 0, 2, 1, rfNone, 90);
    // The gray value is not written to the colour, while the opacity still reaches the alpha
    // channel.
    EXPECT_EQ(Px(*dst, 0, 0), kMark);
    EXPECT_EQ(dst->GetAlphaChannel()->GetPixel8(1, 0), 90);
}

TEST(MergeAlpha, FilteredMatchesTheResamplingEngine)
{
    auto src = Make24(11, 9, [](int32_t x, int32_t y) { return TRGB{uint8_t(x * 20), uint8_t(y * 25), 3}; });
    // The ramp varies by column only and peaks at 10 * 25 = 250, so it does not wrap.
    SetAlpha(*src, [](int32_t x, int32_t) { return uint8_t(x * 25); });
    TIEBitmap expected(5, 4, ie24BGR);
    ResampleTwoPass(src.get(), &expected, rfBell);
    TIEBitmap expectedAlpha(5, 4, ie8gray);
    // Colour and alpha are resampled separately, each by its own engine call, and the merge must
    // match both exactly. At opacity 255 the alpha has to pass unscaled: 255 * 100 / 256 would
    // turn 100 into 99.
    IEResample8Bit(src->GetAlphaChannel(), &expectedAlpha, rfBell);
    auto dst = Solid(5, 4, kMark);
    src->MergeAlphaRectTo(dst.get(), 0, 0, 5, 4, 0, 0, 11, 9, rfBell, 255);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            ASSERT_EQ(Px(*dst, x, y), Px(expected, x, y));
            ASSERT_EQ(dst->GetAlphaChannel()->GetPixel8(x, y), expectedAlpha.GetPixel8(x, y));
        }
}

TEST(ResampleNearest, EveryLayoutTakesTruncatedPositions)
{
    // Columns trunc(x * 5 / 3) = 0, 1, 3; rows trunc(y * 3 / 2) = 0, 1.
    TIEBitmap pal(5, 3, ie8pal);
    pal.SetPalette(4, TRGB{1, 2, 3});
    // The value 10 * row + column names its own position, so 13 means row 1, column 3.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            pal.SetPixel8(x, y, uint8_t(10 * y + x));
    TIEBitmap small(3, 2, ie8pal);
    IEResampleNearest(&pal, &small);
    EXPECT_EQ(small.GetPixel8(2, 0), 3);
    EXPECT_EQ(small.GetPixel8(2, 1), 13);
    TRGB entry;
    // Indices mean nothing without their colours, so the palette must travel to the reduced image
    // too.
    small.GetPalette(4, entry);
    EXPECT_EQ(entry, (TRGB{1, 2, 3}));

    TIEBitmap bits(5, 3, ie1bit);
    static_cast<uint8_t*>(bits.Scanline(1))[0] = 0x10;  // column 3 of row 1
    TIEBitmap bitsSmall(3, 2, ie1bit);
    IEResampleNearest(&bits, &bitsSmall);
    // Source column 3 lands in column 2, which is 0x80 >> 2. Comparing the whole byte also
    // requires the unused bits to be zero.
    EXPECT_EQ(static_cast<uint8_t*>(bitsSmall.Scanline(1))[0], 0x20);  // column 2
    EXPECT_EQ(static_cast<uint8_t*>(bitsSmall.Scanline(0))[0], 0);

    // The source is file-backed this time, so the row access of that storage is covered as well.
    auto rgb = Make24(5, 3, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 0}; }, true);
    TIEBitmap rgbSmall(3, 2, ie24BGR);
    IEResampleNearest(rgb.get(), &rgbSmall);
    EXPECT_EQ(Px(rgbSmall, 2, 1), (TRGB{3, 1, 0}));
}

// The command-line tool resamples before writing: its PAM output against the engine in process.
TEST(ResizeTool, ResamplesBeforeWriting)
{
    namespace fs = std::filesystem;
    const fs::path tool = fs::path(PLINDER_BIN_DIR) / "ieconvert";
    if (!fs::exists(tool))
        GTEST_SKIP() << "ieconvert is not built";
    // The process id keeps test runs going on at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("render_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto src = Make24(23, 17, [](int32_t x, int32_t y) { return TRGB{uint8_t(x * 11), uint8_t(y * 15), uint8_t(x ^ y)}; });
    {
        TVaruzIrIO io;
        io.IEBitmap()->Assign(src.get());
        io.SaveToFileByExtension(dir / "in.bmp");
        ASSERT_FALSE(io.Aborting);
    }
    // Returns the status from std::system, where 0 means success. Error output is discarded
    // because the calls at the end are meant to fail.
    auto run = [&](const std::string& args) {
        const std::string cmd = tool.string() + " " + args + " 2>/dev/null";
        return std::system(cmd.c_str());
    };
    const std::string in = (dir / "in.bmp").string(), out = (dir / "out.pam").string();
    // Width shrinks from 23 to 9 while height grows from 17 to 31, so one run covers reducing and
    // enlarging.
    ASSERT_EQ(run("--resize 9x31 --filter mitchell " + in + " " + out), 0);
    TIEBitmap expected(9, 31, ie24BGR);
    ResampleTwoPass(src.get(), &expected, rfMitchell);
    std::ifstream pam(out, std::ios::binary);
    std::string header, line;
    // A PAM header is text lines ending with ENDHDR, followed directly by raw samples. Joining the
    // lines with semicolons lets one search check both sizes.
    while (std::getline(pam, line) && line != "ENDHDR")
        header += line + ";";
    EXPECT_NE(header.find("WIDTH 9;HEIGHT 31;"), std::string::npos) << header;
    // Four bytes per pixel, the last being alpha, which is not compared.
    std::vector<uint8_t> pixels(9 * 31 * 4);
    pam.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
    // Reading exactly the expected count leaves the stream good; a short file would set its error
    // flags.
    ASSERT_TRUE(pam.good());
    for (int32_t y = 0; y < 31; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            const uint8_t* p = &pixels[size_t(y * 9 + x) * 4];
            // PAM stores red first and TRGB blue first, so the bytes are swapped.
            ASSERT_EQ((TRGB{p[2], p[1], p[0]}), Px(expected, x, y)) << x << "," << y;
        }
    // Zero, missing and negative sizes, an unknown filter and a missing size must each give a
    // failing status.
    for (const char* bad : {"--resize 0x5", "--resize 5x", "--resize 5x-5", "--resize 5x5 --filter nosuch", "--resize"})
        EXPECT_NE(run(std::string(bad) + " " + in + " " + out), 0) << bad;
    fs::remove_all(dir);
}

}  // namespace

}  // namespace render_test
