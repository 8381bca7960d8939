// Rendering of the objects, read back from the layer's back buffer and from a picture the objects
// were merged into: opacity, z-order, visibility, highlighters, blur, shadows, arrow heads, dash
// styles, crisp frames, the per-object cache, and merge equal to the screen at 100 %.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cfenv>
#include <cstdlib>
#include <functional>
#include <vector>

#include "drawing/LayerRenderer.h"
#include "drawing/MaskCache.h"
#include "drawing/ObjectBoxes.h"
#include "drawing_support.h"
#include "imaging/CoreServices.h"
#include "imaging/TIEThreadPool.h"
#include "platform/core/Streams.h"

using namespace drawtest;

namespace {

constexpr TRGB kWhite{255, 255, 255};
constexpr TRGB kBlack{0, 0, 0};

int32_t FilledBox(TVaruzIrVect& v, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour)
{
    const int32_t h = Add(v, vokBox, x1, y1, x2, y2);
    TIEVObject& o = *v.ObjectOf(h);
    o.BrushStyle = 0;
    o.BrushColor = int32_t(colour);
    o.PenColor = int32_t(colour);
    return h;
}

bool Near(TRGB a, TRGB b, int32_t tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Number of pixels of a column (or row) that differ from the background.
int32_t Covered(const QImage& img, int32_t x, int32_t y0, int32_t y1, TRGB background, bool column = true)
{
    int32_t n = 0;
    for (int32_t i = y0; i <= y1; ++i)
        if (!(At(img, column ? x : i, column ? i : x) == background))
            ++n;
    return n;
}

// The Gaussian blur worked out from its rules, apart from the code: 201 taps exp(-(i / r)^2 / 2)
// scaled to 65536 and rounded half to even, cut to the widest tap that is not 0 at either end;
// rows, then columns, each output 32768 plus the weighted samples shifted right by 16, the taps
// past an end taking the end sample.
std::vector<uint8_t> BlurByTheRules(std::vector<uint8_t> plane, int32_t w, int32_t h, double radius)
{
    double samples[201], sum = 0;
    for (int32_t i = -100; i <= 100; ++i) {
        const double t = i / radius;
        samples[i + 100] = std::exp(-t * t / 2);
        sum += samples[i + 100];
    }
    std::fesetround(FE_TONEAREST);
    uint32_t weight[201];
    for (int32_t i = 0; i < 201; ++i)
        weight[i] = uint32_t(std::nearbyint(samples[i] * 65536 / sum));
    int32_t r = 100;
    while (r > 1 && weight[100 + r] == 0 && weight[100 - r] == 0)
        --r;
    auto pass = [&](int32_t count, auto at) {
        std::vector<uint8_t> line(size_t(count), 0);
        for (int32_t k = 0; k < count; ++k) {
            uint32_t acc = 32768;
            for (int32_t j = -r; j <= r; ++j)
                acc += weight[100 + j] * at(std::clamp(k + j, 0, count - 1));
            line[size_t(k)] = uint8_t(acc >> 16);
        }
        return line;
    };
    for (int32_t y = 0; y < h; ++y) {
        const auto line = pass(w, [&](int32_t x) { return plane[size_t(y * w + x)]; });
        std::copy(line.begin(), line.end(), plane.begin() + y * w);
    }
    for (int32_t x = 0; x < w; ++x) {
        const auto line = pass(h, [&](int32_t y) { return plane[size_t(y * w + x)]; });
        for (int32_t y = 0; y < h; ++y)
            plane[size_t(y * w + x)] = line[size_t(y)];
    }
    return plane;
}

}  // namespace

TEST(LayerRendering, OpacityAndZOrder)
{
    auto v = MakeLayer();
    const QImage empty = Render(*v);
    const int32_t red = FilledBox(*v, 10, 10, 60, 60, 0x0000FF);
    const int32_t blue = FilledBox(*v, 40, 40, 90, 90, 0xFF0000);
    QImage img = Render(*v);
    EXPECT_EQ(At(img, 20, 20), (TRGB{0, 0, 255}));
    EXPECT_EQ(At(img, 50, 50), (TRGB{255, 0, 0}));  // the later object covers the earlier
    EXPECT_EQ(At(img, 100, 100), kWhite);
    EXPECT_EQ(v->DrawnObjectsCount(), 2);

    v->BringObjectAbove(red, -1);
    EXPECT_EQ(At(Render(*v), 50, 50), (TRGB{0, 0, 255}));

    // Half opacity blends half way; none leaves the picture as it was.
    v->SetObjectAlpha(red, 128);
    img = Render(*v);
    EXPECT_TRUE(Near(At(img, 20, 20), TRGB{127, 127, 255}, 1));
    v->SetObjectAlpha(red, 0);
    v->SetObjectAlpha(blue, 0);
    EXPECT_EQ(Render(*v), empty);
}

TEST(LayerRendering, InvisibleObjectsAreNeitherShownNorMerged)
{
    auto v = MakeLayer();
    const QImage empty = Render(*v);
    const int32_t h = FilledBox(*v, 10, 10, 60, 60, 0x0000FF);
    v->ObjectOf(h)->Style &= ~kStyleVisible;
    EXPECT_EQ(Render(*v), empty);
    v->MergeObjectsIntoImage(false);
    EXPECT_EQ(At(*v->GetIEBitmap(), 20, 20), kWhite);
}

TEST(LayerRendering, MergeAtFullSizeEqualsTheScreen)
{
    auto v = MakeLayer(160, 120, TRGB{40, 120, 200});
    v->SetObjAntialias(true);
    FilledBox(*v, 10, 10, 50, 40, 0x00FFFF);
    TIEVObject& line = *v->ObjectOf(Add(*v, vokLine, 20, 100, 140, 20));
    line.PenWidth = 3;
    line.PenColor = 0x0000C0;
    line.LineEndMode = 2;
    TIEVObject& e = *v->ObjectOf(Add(*v, vokEllipse, 70, 60, 150, 110));
    e.PenWidth = 2;
    e.SoftShadow.Enabled = 1;
    e.SoftShadow.OffsetX = 4;
    e.SoftShadow.OffsetY = 4;
    e.SoftShadow.Intensity = 40;
    TIEVObject& half = *v->ObjectOf(FilledBox(*v, 100, 5, 150, 45, 0x00A000));
    half.Alpha = 100;
    const QImage screen = Render(*v);
    v->MergeObjectsIntoImage(true);
    TIEBitmap& merged = *v->GetIEBitmap();
    int32_t differing = 0;
    for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 160; ++x)
            if (!(At(screen, x, y) == At(merged, x, y)))
                ++differing;
    EXPECT_EQ(differing, 0);
    EXPECT_FALSE(At(merged, 20, 20) == (TRGB{200, 120, 40}));  // the merge did draw
}

TEST(LayerRendering, MergeIntoOtherPixelFormatsKeepsAlpha)
{
    auto v = MakeLayer(60, 40);
    TIEBitmap gray;
    gray.Allocate(60, 40, ie8gray);
    gray.Fill(255);
    gray.GetAlphaChannel()->Fill(77);
    FilledBox(*v, 10, 10, 30, 30, 0x000000);
    v->DrawObjectsOnBitmap(&gray, false);
    EXPECT_EQ(gray.PixelFormat(), ie8gray);
    EXPECT_EQ(gray.GetPixel8(20, 20), 0);
    EXPECT_EQ(gray.GetPixel8(40, 20), 255);
    EXPECT_EQ(gray.GetAlphaChannel()->GetPixel8(20, 20), 77);
}

TEST(LayerRendering, HighlighterTintsWhatLiesUnder)
{
    for (TRGB picture : {kWhite, kBlack}) {
        auto v = MakeLayer(120, 80, picture);
        const int32_t h = FilledBox(*v, 20, 20, 80, 50, 0x00FFFF);  // yellow
        v->ObjectOf(h)->AltMode = 1;
        const QImage img = Render(*v);
        const TRGB expected = picture == kWhite ? TRGB{0, 255, 255} : kBlack;
        EXPECT_EQ(At(img, 50, 35), expected);
        EXPECT_EQ(At(img, 100, 70), picture);
    }
}

TEST(LayerRendering, BlurHighlighterRadiusFollowsTheScreen)
{
    // The radius for the screen's pixels per inch, from the table of the blur highlighter.
    for (auto [ppi, radius] : {std::pair{96, 3.75}, {168, 5.25}, {240, 7.0}}) {
        IEScreenPPI = ppi;
        auto v = MakeLayer(100, 60);
        // Stripes under the highlighter so that the blur shows.
        TIEBitmap& b = *v->GetIEBitmap();
        auto stripe = [](int32_t x) { return uint8_t((x / 4) % 2 ? 0 : 255); };
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 100; ++x)
                *b.PixelRGBAddress(x, y) = TRGB{stripe(x), stripe(x), stripe(x)};
        v->InvalidateZoomCache();
        const int32_t h = FilledBox(*v, 10, 10, 89, 49, 0xFFFFFF);  // white: the blur alone
        v->ObjectOf(h)->AltMode = 1;
        v->ObjectOf(h)->LineEndMode = 2;
        const QImage img = Render(*v);
        // What lies under the box, blurred on its own: the stripes from x = 10 on, 80 x 40.
        std::vector<uint8_t> under(80 * 40);
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 80; ++x)
                under[size_t(y * 80 + x)] = stripe(x + 10);
        const std::vector<uint8_t> expected = BlurByTheRules(under, 80, 40, radius);
        int32_t worst = 0;
        for (int32_t y = 10; y < 50; ++y)
            for (int32_t x = 10; x < 90; ++x) {
                const TRGB a = At(img, x, y);
                const int32_t e = expected[size_t((y - 10) * 80 + x - 10)];
                worst = std::max({worst, std::abs(a.r - e), std::abs(a.g - e), std::abs(a.b - e)});
            }
        EXPECT_EQ(worst, 0) << ppi;
        // The blur is there: a black stripe's middle is lighter, a white one's darker.
        EXPECT_GT(At(img, 14, 30).g, 0) << ppi;
        EXPECT_LT(At(img, 18, 30).g, 255) << ppi;
    }
    IEScreenPPI = 96;
}

TEST(LayerRendering, ArrowHeadsAndDots)
{
    auto v = MakeLayer(200, 100);
    TIEVObject& line = *v->ObjectOf(Add(*v, vokLine, 20, 50, 150, 50));
    line.PenColor = 0x000000;
    line.LineEndMode = 2;  // a notched arrow at the end, 8 pen widths long and 5 wide
    QImage img = Render(*v);
    EXPECT_EQ(Covered(img, 100, 40, 60, kWhite), 1);  // the line alone
    EXPECT_EQ(Covered(img, 140, 40, 60, kWhite), 1);  // before the arrow: 150 - 8 = 142
    EXPECT_GE(Covered(img, 146, 40, 60, kWhite), 3);  // in the arrow head
    EXPECT_LE(Covered(img, 146, 40, 60, kWhite), 5);
    EXPECT_EQ(Covered(img, 155, 40, 60, kWhite), 0);  // nothing past the tip

    line.PenWidth = 2;
    line.LineEndMode = 0;
    line.LineStartMode = 1;  // both ends notched arrows: 10 pen widths long at width 2
    v->InvalidateAllMasks();
    img = Render(*v);
    EXPECT_EQ(Covered(img, 85, 40, 60, kWhite), 2);
    EXPECT_GE(Covered(img, 35, 40, 60, kWhite), 8);   // 15 pixels from the tip: 12 x 15 / 20 wide
    EXPECT_GE(Covered(img, 135, 40, 60, kWhite), 8);
    EXPECT_EQ(Covered(img, 125, 40, 60, kWhite), 2);  // before the head, 20 pixels long

    // Two points of a polyline with a thick pen: a round dot at the second point.
    v->RemoveAllObjects();
    const int32_t poly = Add(*v, vokPolyline, 0, 0, 0, 0);
    v->SetObjectPolylinePoints(poly, {{40, 40}, {60, 40}}, true);
    v->ObjectOf(poly)->PenWidth = 5;
    img = Render(*v);
    EXPECT_EQ(At(img, 40, 40), kWhite);
    EXPECT_EQ(Covered(img, 60, 30, 50, kWhite), 7);  // radius 3 around the point
    EXPECT_EQ(Covered(img, 40, 50, 70, kWhite, false), 7);
}

TEST(LayerRendering, DashStyles)
{
    auto v = MakeLayer(200, 60);
    TIEVObject& line = *v->ObjectOf(Add(*v, vokLine, 10, 30, 190, 30));
    line.PenWidth = 2;
    line.PenColor = 0x000000;
    auto gapsOnRow = [&](int32_t y) {
        const QImage img = Render(*v);
        int32_t gaps = 0;
        for (int32_t x = 20; x < 180; ++x)
            if (At(img, x, y) == kWhite && !(At(img, x - 1, y) == kWhite))
                ++gaps;
        return gaps;
    };
    line.DashStyle = 5;  // not a dash style: solid
    EXPECT_EQ(gapsOnRow(30), 0);
    line.DashStyle = 1;  // dash 3, gap 1 in pen widths: a gap every 8 pixels
    v->InvalidateAllMasks();
    EXPECT_EQ(gapsOnRow(30), 20);

    // Under a contrasting outline each dash keeps a border of its own.
    line.OutlineWidth = 2;
    line.OutlineColor = 0x0000FF;
    v->InvalidateAllMasks();
    const QImage img = Render(*v);
    int32_t borders = 0;
    for (int32_t x = 20; x < 180; ++x)
        if (Near(At(img, x, 30), TRGB{0, 0, 255}, 40) && At(img, x - 1, 30).r < 60)
            ++borders;
    EXPECT_GE(borders, 5);
}

TEST(LayerRendering, FramesStayCrispWhenAntialiased)
{
    auto v = MakeLayer(120, 80);
    v->SetObjAntialias(true);
    TIEVObject& box = *v->ObjectOf(Add(*v, vokBox, 20, 20, 80, 60));
    box.PenWidth = 3;
    box.PenColor = 0x000000;
    const QImage img = Render(*v);
    for (int32_t y = 10; y < 70; ++y)
        for (int32_t x = 10; x < 90; ++x) {
            const TRGB p = At(img, x, y);
            EXPECT_TRUE(p == kWhite || p == kBlack) << x << "," << y;
        }
    EXPECT_EQ(Covered(img, 50, 10, 30, kWhite), 3);
}

TEST(LayerRendering, CachedDrawingIsReusedUntilStale)
{
    auto v = MakeLayer();
    const int32_t h = FilledBox(*v, 10, 10, 60, 60, 0x0000FF);
    const QImage first = Render(*v);
    TIEVWorkBitmap* w = v->MaskCache().Find(v->GetObjectIdentity(h));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Valid());
    // A change made behind the layer's back shows only once the drawing is stale.
    v->ObjectOf(h)->BrushColor = 0x00FF00;
    EXPECT_EQ(Render(*v), first);
    v->InvalidateObjectMask(v->GetObjectIdentity(h));
    EXPECT_EQ(At(Render(*v), 30, 30), (TRGB{0, 255, 0}));
    // Scrolled views reuse it at the new place.
    v->SetZoom(200);
    v->SetViewXY(20, 20);
    const QImage zoomed = Render(*v);
    EXPECT_EQ(At(zoomed, 2 * 30 - 20, 2 * 30 - 20), (TRGB{0, 255, 0}));
    v->SetViewXY(40, 40);
    const QImage scrolled = Render(*v);
    EXPECT_EQ(At(scrolled, 2 * 30 - 40, 2 * 30 - 40), (TRGB{0, 255, 0}));
    EXPECT_EQ(At(scrolled, 2 * 62 - 40, 2 * 30 - 40), kWhite);
    v->RemoveObject(h);
    v->PurgeMaskCache();
    EXPECT_EQ(v->MaskCache().Count(), 0);
}

// A paint starts from what it kept of the lowest objects only while they, their order and the
// picture under them are as they were: after each change the view shows what drawing every
// object anew shows, and the change.
TEST(LayerRendering, APaintStartsFromTheLowestObjectsOnlyWhileNothingOfThemChanged)
{
    struct Change {
        const char* name;
        std::function<void(TVaruzIrVect&, int32_t low, int32_t next)> apply;
    };
    const Change changes[] = {
        {"colour", [](TVaruzIrVect& v, int32_t low, int32_t) { v.SetObjectBrushColor(low, 0x00FF00); }},
        {"move", [](TVaruzIrVect& v, int32_t low, int32_t) { v.MoveObjectBy(low, 7, 5); }},
        {"remove", [](TVaruzIrVect& v, int32_t low, int32_t) { v.RemoveObject(low); }},
        {"order", [](TVaruzIrVect& v, int32_t low, int32_t next) { v.BringObjectAbove(low, next); }},
        {"hidden",
         [](TVaruzIrVect& v, int32_t low, int32_t) {
             v.ObjectOf(low)->Style &= uint8_t(~kStyleVisible);
             v.InvalidateObjectMask(v.GetObjectIdentity(low));
         }},
        {"picture",
         [](TVaruzIrVect& v, int32_t, int32_t) {
             for (int32_t x = 0; x < 60; ++x)
                 *v.GetIEBitmap()->PixelRGBAddress(x, 140) = TRGB{0, 0, 0};
             v.Update();
         }},
        {"zoom", [](TVaruzIrVect& v, int32_t, int32_t) { v.SetZoom(200); }},
    };
    for (const Change& change : changes) {
        auto v = MakeLayer(200, 150);
        // Overlapping shadowed boxes, the lowest at (5, 5) partly under the next.
        for (int32_t i = 0; i < 400; ++i) {
            const int32_t x = 5 + i % 25 * 7, y = 5 + i / 25 * 8;
            const int32_t h = FilledBox(*v, x, y, x + 10, y + 10, 0x0000FF + uint32_t(i % 5) * 0x300000);
            v->ObjectOf(h)->SoftShadow = {1, 2, 2, 2, 50};
        }
        const int32_t low = v->ObjectAtZ(0), next = v->ObjectAtZ(1);
        Render(*v);
        const QImage before = Render(*v);
        EXPECT_EQ(v->DrawnObjectsCount(), 0) << change.name;
        change.apply(*v, low, next);
        const QImage shown = Render(*v);
        EXPECT_NE(shown, before) << change.name;
        v->InvalidateAllMasks();
        EXPECT_EQ(shown, Render(*v)) << change.name;
    }
}

// Bytes the program holds on the heap.
int64_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return int64_t(m.uordblks + m.hblkhd);
}

// Kept drawings stay within their budget of bytes: the least recently drawn are dropped and
// drawn again when shown, and pastes of one object into a drawing whose cache is full add no
// more than that object's share.
TEST(LayerRendering, KeptDrawingsStayWithinTheirBudget)
{
    auto fill = [](TVaruzIrVect& v) {
        for (int32_t i = 0; i < 120; ++i)
            FilledBox(v, i % 12 * 60 + 10, i / 12 * 55 + 10, i % 12 * 60 + 60, i / 12 * 55 + 50, uint32_t(i) * 0x020301);
    };
    auto unbounded = MakeLayer(800, 600);
    fill(*unbounded);
    const QImage expected = Render(*unbounded);
    const int64_t all = unbounded->MaskCache().Bytes();
    unbounded.reset();

    auto v = MakeLayer(800, 600);
    fill(*v);
    const int64_t budget = all / 2;
    v->MaskCache().SetBudget(budget);
    for (int32_t frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(Render(*v), expected) << frame;
        EXPECT_LE(v->MaskCache().Bytes(), budget);
        EXPECT_GT(v->MaskCache().Count(), 0);
    }

    // A large object pasted five times, each beside the last, over the full cache.
    const int32_t big = FilledBox(*v, 100, 100, 400, 350, 0x0000FF);
    v->DeselectAllObjects();
    v->SelectObject(big);
    TMemoryStream block;
    v->WriteClipboardBlock(block);
    v->RemoveObject(big);
    Render(*v);
    const int64_t before = HeapInUse();
    int64_t share = 0;
    for (int32_t i = 1; i <= 5; ++i) {
        v->DeselectAllObjects();
        ASSERT_TRUE(v->PasteClipboardBlock(block.Memory(), block.Size(), 10 * i, 10 * i, block.Size()));
        const QImage shown = Render(*v);
        EXPECT_EQ(At(shown, 250 + 10 * i, 200 + 10 * i), (TRGB{0, 0, 255})) << i;
        const TIEVWorkBitmap* w = v->MaskCache().Find(v->GetObjectIdentity(v->SelectedObject(0)));
        ASSERT_NE(w, nullptr);
        share = std::max(share, int64_t(w->Blit.sizeInBytes()));
        EXPECT_LE(v->MaskCache().Bytes(), budget);
    }
    EXPECT_GT(share * 5, budget);
    EXPECT_LE(HeapInUse() - before, share + (int64_t(64) << 10));

    // A drawing larger than the whole budget is shown but not kept; a smaller budget drops at once.
    v->MaskCache().SetBudget(share / 2);
    EXPECT_LE(v->MaskCache().Bytes(), share / 2);
    v->InvalidateAllMasks();
    EXPECT_EQ(At(Render(*v), 300, 250), (TRGB{0, 0, 255}));
    EXPECT_EQ(v->MaskCache().Find(v->GetObjectIdentity(v->SelectedObject(0))), nullptr);
}

// Boxes with soft shadows in a grid, some reaching past the view's right and bottom edges.
std::vector<int32_t> ShadowedBoxes(TVaruzIrVect& v, int32_t count)
{
    std::vector<int32_t> boxes;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = 10 + i % 6 * 36, y = 10 + i / 6 * 30;
        const int32_t h = FilledBox(v, x, y, x + 24, y + 18, 0x102030u * uint32_t(i % 7 + 1));
        TIEVSoftShadow& s = *v.GetObjectSoftShadow(h);
        s.Enabled = 1;
        s.OffsetX = 3;
        s.OffsetY = 2;
        s.Radius = 3;
        s.Intensity = 40;
        boxes.push_back(h);
    }
    return boxes;
}

// The layer's rendering into a client-size image, painting only clip.
QImage RenderClipped(TVaruzIrVect& v, QImage img, const QRect& clip)
{
    v.RenderToBackBuffer(img, &clip);
    return img;
}

// A shadow is made once per object and change: later paints, partial paints and paints of a view
// that shows objects only in part blend what was kept, and the kept pixels are the pixels drawn
// anew, on one processor or several.
TEST(LayerRendering, ShadowsAreMadeOncePerObjectAndChange)
{
    const int32_t cpus = IEGlobalCPUCount;
    auto v = MakeLayer(200, 150);
    const std::vector<int32_t> boxes = ShadowedBoxes(*v, 30);
    IEGlobalCPUCount = 4;
    const QImage first = Render(*v);
    EXPECT_EQ(v->DrawnObjectsCount(), 30);
    EXPECT_EQ(Render(*v), first);
    EXPECT_EQ(v->DrawnObjectsCount(), 0);
    // A paint of a strip that cuts through objects, then one that cuts through others.
    const QRect strip(0, 35, 200, 20);
    QImage background(200, 150, QImage::Format_RGB32);
    background.fill(0);
    EXPECT_EQ(RenderClipped(*v, background, strip).copy(strip), first.copy(strip));
    EXPECT_EQ(v->DrawnObjectsCount(), 0);
    v->InvalidateAllMasks();
    EXPECT_EQ(RenderClipped(*v, background, strip).copy(strip), first.copy(strip));
    const int32_t cut = v->DrawnObjectsCount();
    EXPECT_GT(cut, 0);
    EXPECT_LT(cut, 30);
    RenderClipped(*v, background, strip);
    EXPECT_EQ(v->DrawnObjectsCount(), 0);
    EXPECT_EQ(Render(*v), first);
    EXPECT_EQ(v->DrawnObjectsCount(), 30 - cut);

    // Objects that the view shows in part are kept too, while the view shows no more of them.
    v->SetZoom(150);
    const QImage zoomed = Render(*v);
    EXPECT_GT(v->DrawnObjectsCount(), 0);
    EXPECT_EQ(Render(*v), zoomed);
    EXPECT_EQ(v->DrawnObjectsCount(), 0);
    v->SetZoom(100);
    Render(*v);

    // A changed object alone is drawn again, its new shadow included.
    v->GetObjectSoftShadow(boxes[7])->OffsetX = 6;
    v->InvalidateObjectMask(v->GetObjectIdentity(boxes[7]));
    const QImage changed = Render(*v);
    EXPECT_EQ(v->DrawnObjectsCount(), 1);
    v->InvalidateAllMasks();
    EXPECT_EQ(Render(*v), changed);
    EXPECT_NE(changed, first);

    // The same pixels made on one processor.
    IEGlobalCPUCount = 1;
    v->InvalidateAllMasks();
    EXPECT_EQ(Render(*v), changed);
    IEGlobalCPUCount = cpus;
}

// Drawings made ahead of a paint a slice at a time: a slice whose time ran out before it began (a
// busy machine) still draws its first object, and no object is passed over.
TEST(LayerRendering, ASliceOutOfTimeStillDrawsItsFirstObject)
{
    auto v = MakeLayer(200, 150);
    ShadowedBoxes(*v, 4);
    TIEVRenderer renderer(*v);
    const std::vector<int32_t> handles = renderer.HandlesToMake();
    ASSERT_EQ(handles.size(), 4u);
    size_t next = 0;
    int64_t drawn = v->DrawingsMade();
    for (size_t slice = 1; slice <= handles.size(); ++slice) {
        const std::vector<TIEVDrawingJob> jobs =
            renderer.MakeDrawingJobs(handles, next, int64_t(1) << 20, [] { return false; });
        EXPECT_EQ(next, slice);
        EXPECT_EQ(jobs.size(), 1u);
        EXPECT_EQ(v->DrawingsMade() - drawn, 1);
        drawn = v->DrawingsMade();
    }
}

// Kept drawings belong to the zoom they were made at: at another zoom every object is drawn at
// that zoom's size, where its picture coordinates say.
TEST(LayerRendering, KeptDrawingsFollowTheZoom)
{
    auto v = MakeLayer(200, 150);
    FilledBox(*v, 20, 20, 60, 40, 0x0000FF);
    Render(*v);
    for (const double zoom : {150.0, 76.0, 126.0}) {
        v->SetZoom(zoom);
        const QImage shown = Render(*v);
        v->InvalidateAllMasks();
        EXPECT_EQ(Render(*v), shown) << zoom;
        // The box's right and bottom edges where the zoom puts them, give or take a pixel.
        const double z = zoom / 100;
        const int32_t right = int32_t(60 * z) + v->BitmapToClientX(0), bottom = int32_t(40 * z) + v->BitmapToClientY(0);
        EXPECT_EQ(At(shown, right - 2, bottom - 2), (TRGB{0, 0, 255})) << zoom;
        EXPECT_EQ(At(shown, right + 3, bottom - 2), kWhite) << zoom;
    }
}

// A frame of more drawings than the budget keeps what fits instead of making each drawing push
// out the next one the frame needs: the next frame draws only the rest again.
TEST(LayerRendering, AFrameLargerThanTheBudgetKeepsWhatFits)
{
    auto v = MakeLayer(200, 150);
    ShadowedBoxes(*v, 24);
    const QImage expected = Render(*v);
    const int64_t all = v->MaskCache().Bytes();
    v->MaskCache().SetBudget(all / 2);
    v->InvalidateAllMasks();
    for (int32_t frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(Render(*v), expected) << frame;
        EXPECT_LE(v->MaskCache().Bytes(), all / 2);
    }
    EXPECT_LE(v->DrawnObjectsCount(), 24 - v->MaskCache().Count() + 1);
    EXPECT_GE(v->MaskCache().Count(), 6);
}

TEST(LayerRendering, SoftShadowDarkensBesideTheObject)
{
    auto v = MakeLayer();
    const int32_t h = FilledBox(*v, 40, 40, 80, 80, 0x0000FF);
    TIEVSoftShadow& s = *v->GetObjectSoftShadow(h);
    s.Enabled = 1;
    s.OffsetX = 6;
    s.OffsetY = 6;
    s.Radius = 2;
    s.Intensity = 100;  // full strength: a black shadow
    const QImage img = Render(*v);
    EXPECT_EQ(At(img, 60, 60), (TRGB{0, 0, 255}));
    const TRGB under = At(img, 84, 84);
    EXPECT_LT(under.g, 200);  // the shadow
    EXPECT_EQ(under.r, under.g);
    EXPECT_EQ(At(img, 30, 30), kWhite);  // not on the far side
}

TEST(LayerRendering, KindsDrawWhereTheirGeometrySays)
{
    auto v = MakeLayer(200, 150);
    // A picture object without a picture shows its crossed rectangle.
    const int32_t pic = Add(*v, vokPicture, 10, 10, 50, 50);
    v->SetObjectPicture(pic, nullptr);  // not the template's picture
    v->ObjectOf(pic)->PenColor = 0x000000;
    QImage img = Render(*v);
    EXPECT_EQ(At(img, 30, 30), kBlack);  // the diagonals cross here
    EXPECT_EQ(At(img, 20, 30), kWhite);
    // With a picture, its pixels stretched into the rectangle, framed when asked.
    TIEBitmap red;
    FillPicture(red, 4, 4, TRGB{0, 0, 255});
    v->SetObjectPicture(pic, &red);
    v->ObjectOf(pic)->PictureFrame = 1;
    img = Render(*v);
    EXPECT_EQ(At(img, 30, 30), (TRGB{0, 0, 255}));
    EXPECT_EQ(At(img, 10, 30), kBlack);

    // A measure line whose ends coincide draws nothing; an angle shows its arms.
    v->RemoveAllObjects();
    const QImage empty = Render(*v);
    Add(*v, vokMeasureLine, 50, 50, 50, 50);
    EXPECT_EQ(Render(*v), empty);
    v->RemoveAllObjects();
    TIEVObject& angle = *v->ObjectOf(Add(*v, vokAngleMeasure, 0, 0, 0, 0));
    angle.AnglePoints = {TIEVPoint{20, 120}, {20, 20}, {kUnsetPoint, kUnsetPoint}};
    img = Render(*v);
    EXPECT_EQ(Covered(img, 70, 10, 30, kWhite), 0);  // the second arm is not placed yet
    EXPECT_EQ(At(img, 20, 70), kBlack);
    // A line of a shape family draws nothing of its own.
    v->RemoveAllObjects();
    TIEVObject& shaped = *v->ObjectOf(Add(*v, vokLine, 10, 10, 100, 100));
    shaped.LineShape = 3;
    EXPECT_EQ(Render(*v), empty);
}

TEST(LayerRendering, RulerTicksFollowTheUnit)
{
    auto v = MakeLayer(300, 100);
    v->SetDpi(254, 254);  // 100 pixels a centimetre
    TIEVObject& ruler = *v->ObjectOf(Add(*v, vokMeasureLine, 20, 50, 260, 50));
    ruler.MeasureLabel = 0;
    ruler.MeasureUnit = ieuCENTIMETERS;
    ruler.PenColor = 0x000000;
    const QImage img = Render(*v);
    // A tick every millimetre: 6 pixels each side, 8 every half centimetre, 12 at each centimetre.
    auto tick = [&](int32_t x) { return Covered(img, x, 30, 49, kWhite); };
    EXPECT_EQ(tick(25), 0);
    EXPECT_EQ(tick(30), 6);
    EXPECT_EQ(tick(70), 8);
    EXPECT_EQ(tick(120), 12);
    EXPECT_EQ(tick(220), 12);
}

TEST(LayerRendering, MemoBalloonWithTail)
{
    auto v = MakeLayer(200, 150);
    TIEVObject& m = *v->ObjectOf(Add(*v, vokMemo, 20, 20, 120, 70));
    m.BrushStyle = 0;
    m.BrushColor = 0x00FFFF;
    m.BorderColor = 0x000000;
    m.PenWidth = 1;
    m.TailX = 30;
    m.TailY = 110;
    IELayoutMemoTail(m, TIEVTail::First);
    m.HasSecondTail = 0;
    const QImage img = Render(*v);
    EXPECT_EQ(At(img, 70, 45), (TRGB{0, 255, 255}));  // the balloon
    EXPECT_EQ(At(img, 20, 45), kBlack);                // its frame
    const TIEVPoint tipInside{20 + 30, 20 + 95};       // inside the tail, near its tip
    EXPECT_FALSE(At(img, tipInside.X, tipInside.Y) == kWhite);
    EXPECT_EQ(At(img, 150, 120), kWhite);
}
