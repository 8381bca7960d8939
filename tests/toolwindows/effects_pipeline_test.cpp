// The sharpen, blur and effects pipeline: its parameter mappings, the oil painting filter on
// small fixtures, the sketch base, previews of a part against the kernels, and the final pass
// through the viewer's processing component with one undo step and the cached whole result.
#include <gtest/gtest.h>

#include "imaging/TIEBitmap.h"
#include "processing/ImageEditOperation.h"
#include "processing/ImageProcessor.h"
#include "processing/core/IEGammaEdges.h"
#include "processing/core/IEGaussianBlur.h"
#include "support/qt_app.h"
#include "toolwindows/EffectsPipeline.h"
#include "views/ViewSelection.h"
#include "views/ImageView.h"

#include <cstring>
#include <random>

namespace effects_pipeline_test {

namespace {

// Checks the effects at three depths: mapping functions against worked numbers, the oil and sketch
// filters on tiny bitmaps, and the whole pipeline through an undoable edit of a viewer's picture.
// The pipeline tests share a fixture whose source bitmap is the viewer's own picture, so a final
// pass changes the source too and has to be undone before the next comparison. Expected pixels
// come from calling a kernel directly, from a preview or from an untouched copy. Noise from a
// fixed seed gives the same picture in each run and makes small changes visible.
void FillNoise(TIEBitmap* b, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < b->Height(); ++y) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y));
        for (int32_t x = 0; x < b->Width() * 3; ++x)
            p[x] = uint8_t(rng());
    }
}

bool SamePixels(TIEBitmap* a, TIEBitmap* b)
{
    // Sizes come first, because the loop reads rows of b with the width and height of a.
    if (a->Width() != b->Width() || a->Height() != b->Height())
        return false;
    // Only width * 3 bytes of a row are compared, so padding at the end of a row does not count.
    for (int32_t y = 0; y < a->Height(); ++y)
        if (std::memcmp(a->Scanline(y), b->Scanline(y), size_t(a->Width()) * 3) != 0)
            return false;
    return true;
}

TEST(EffectsMappings, RadiusSlider)
{
    struct Case {
        int32_t position;
        double radius;
    };
    // The cases lie on two straight pieces: position / 100 up to 100, then (position - 90) / 10.
    // So 55 gives 0.55, 101 gives 1.1 and 590 gives 50.
    for (const Case c : {Case{10, 0.1}, Case{55, 0.55}, Case{100, 1.0}, Case{101, 1.1}, Case{120, 3.0},
                         Case{590, 50.0}}) {
        EXPECT_NEAR(RadiusFromPosition(c.position), c.radius, 1e-12) << c.position;
        // The way back must hit the whole position exactly, though the radius itself is only
        // compared within a tolerance.
        EXPECT_EQ(PositionFromRadius(c.radius), c.position) << c.radius;
    }
}

TEST(EffectsMappings, AmountsKeysAndDebounce)
{
    // The three values fit (amount + 3) / (10 / (1 + amount / 100)): 3 / 10 = 0.3 for 0, 53 / (10
    // / 1.5) = 7.95 for 50 and 103 / 5 = 20.6 for 100.
    EXPECT_DOUBLE_EQ(BlurRadiusForAmount(0), 0.3);
    EXPECT_NEAR(BlurRadiusForAmount(100), 20.6, 1e-12);
    EXPECT_NEAR(BlurRadiusForAmount(50), 53 / (10 / 1.5), 1e-12);
    EXPECT_DOUBLE_EQ(UnsharpAmountFor(100), 5.0);
    EXPECT_DOUBLE_EQ(UnsharpAmountFor(30), 1.5);

    const double sketch[] = {0.50, 0.40, 0.30, 0.22, 0.19, 0.16, 0.13, 0.10, 0.07, 0.05};
    for (int32_t a = 1; a <= 10; ++a)
        EXPECT_DOUBLE_EQ(SketchGamma(a), sketch[a - 1]) << a;
    // Amounts outside 1 to 10 take the value of the nearer end.
    EXPECT_DOUBLE_EQ(SketchGamma(0), 0.50);
    EXPECT_DOUBLE_EQ(SketchGamma(40), 0.05);

    // With equal amount and radius the keys of the functions lie 10000 apart, so a result cached
    // for one function does not match another.
    EXPECT_DOUBLE_EQ(EffectSettingsKey(40, 1.5, sfSharpen), 50001.5);
    EXPECT_DOUBLE_EQ(EffectSettingsKey(40, 1.5, sfUnsharp), 60001.5);
    EXPECT_DOUBLE_EQ(EffectSettingsKey(40, 1.5, sfBlur), 70001.5);

    struct D {
        TSharpBlurMode mode;
        TSharpFunction f;
        int32_t radiusPos;
        bool full;
        int32_t ms;
    };
    // The radius matters for unsharp only: position 120 (radius 3.0) still waits 10 ms and 121
    // waits 250, while sharpen and blur stay at 10 even at 590.
    for (const D d : {D{sbmSharpenBlur, sfSharpen, 590, false, 10}, D{sbmSharpenBlur, sfUnsharp, 120, false, 10},
                      D{sbmSharpenBlur, sfUnsharp, 121, false, 250}, D{sbmSharpenBlur, sfBlur, 590, false, 10},
                      D{sbmOilPainting, sfSharpen, 10, false, 500}, D{sbmSketch, sfSharpen, 10, false, 500},
                      D{sbmSharpenBlur, sfSharpen, 10, true, 1000}})
        EXPECT_EQ(EffectDebounceMs(d.mode, d.f, d.radiusPos, d.full), d.ms);
}

TEST(EffectsOilPaint, MajorityLevelWinsAndSizeOneLooksRightAndDown)
{
    // One row: dark, dark (one level of 50), light. Size 2 at x = 1 sees x 0..2: the dark level
    // wins 2 to 1 and gives the mean of its two colours.
    TIEBitmap b(3, 1, ie24BGR);
    *b.PixelRGBAddress(0, 0) = TRGB{10, 10, 10};
    *b.PixelRGBAddress(1, 0) = TRGB{12, 12, 12};
    *b.PixelRGBAddress(2, 0) = TRGB{250, 250, 250};
    OilPaint(&b, 0, 0, 2, 0, 2, 50);
    EXPECT_EQ(b.PixelRGBAddress(1, 0)->r, 11);
    // Pixel 1 has already become 11 in the result, yet 12 is expected here: the filter must read
    // the colours from before the pass, not those it has painted.
    EXPECT_EQ(b.PixelRGBAddress(2, 0)->r, 12);  // sees itself and its left neighbour: the tie goes low
    // Size 1: the pixel and its right neighbour; a tie goes to the lower level.
    TIEBitmap c(2, 1, ie24BGR);
    *c.PixelRGBAddress(0, 0) = TRGB{200, 200, 200};
    *c.PixelRGBAddress(1, 0) = TRGB{0, 0, 0};
    OilPaint(&c, 0, 0, 1, 0, 1, 50);
    // Pixel 0 is the telling one: it turns dark only because its right neighbour is in the window.
    // Pixel 1 was dark from the start.
    EXPECT_EQ(c.PixelRGBAddress(0, 0)->g, 0);
    EXPECT_EQ(c.PixelRGBAddress(1, 0)->g, 0);
    // Outside the rectangle nothing changes.
    TIEBitmap d(8, 8, ie24BGR);
    FillNoise(&d, 5);
    TIEBitmap before;
    before.Assign(&d);
    std::vector<int32_t> progress;
    // The corners are inclusive: rows 2 to 5 are four rows and give four progress reports. The
    // last one passes 100, so a receiver must not count on 100 as the top value.
    OilPaint(&d, 2, 2, 5, 5, 4, 50, [&](int32_t p) { progress.push_back(p); });
    EXPECT_EQ(std::memcmp(d.Scanline(0), before.Scanline(0), 24), 0);
    // Six bytes are pixels 6 and 7 of row 3, just right of the rectangle's last column, 5.
    EXPECT_EQ(std::memcmp(d.PixelRGBAddress(6, 3), before.PixelRGBAddress(6, 3), 6), 0);
    EXPECT_EQ(progress, (std::vector<int32_t>{28, 57, 85, 114}));
}

TEST(EffectsSketch, DarkLinesOnWhiteAndNarrowImages)
{
    TIEBitmap b(20, 20, ie24BGR);
    b.Fill(0xFFFFFF);
    // White on the left and black from x = 10 on leave one vertical edge as the only line to find.
    b.FillRect(10, 0, 19, 19, 0);
    BuildSketchBase(&b);
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(b.PixelFormat(), ie24BGR);
    EXPECT_EQ(b.PixelRGBAddress(3, 10)->r, 255);   // flat area: white
    EXPECT_EQ(b.PixelRGBAddress(0, 0)->r, 255);    // no frame drawn along the border
    EXPECT_LT(b.PixelRGBAddress(10, 10)->r, 128);  // the edge: a dark line
    // A picture one pixel wide has no neighbours to the left or right; it must come through with
    // its size kept.
    TIEBitmap narrow(1, 9, ie24BGR);
    narrow.Fill(0x808080);
    BuildSketchBase(&narrow);
    EXPECT_EQ(narrow.Width(), 1);
    EXPECT_EQ(narrow.Height(), 9);
}

// A viewer with a 61 x 47 noise picture, the processing component attached to it and a pipeline
// reading the same bitmap. The view is declared before the component, so it is destroyed after it.
class EffectsFinal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs the application object before a widget is built, which is why the view is made
        // here and not as a plain member.
        plindertest::EnsureApp();
        view = std::make_unique<TVaruzIrView>();
        view->resize(200, 150);
        view->GetIEBitmap()->Allocate(61, 47, ie24BGR);
        FillNoise(view->GetIEBitmap(), 11);
        view->Update();
        proc.SetAttachedVaruzIr(view.get());
        proc.SetUndoLimit(5);
        proc.AutoUndo = true;
        original.Assign(view->GetIEBitmap());
        pipe.SourceBitmap = view->GetIEBitmap();
    }
    TIEBitmap* Image() { return view->GetIEBitmap(); }
    // The final pass as the dialog runs it: the change of one edit of the viewer's picture.
    TEffectApplyResult ApplyAsEdit(int32_t amount, double radius)
    {
        // Starting from Failed, an edit that never runs its body is not reported as done.
        TEffectApplyResult pass = TEffectApplyResult::Failed;
        TImageEditOperation(proc, QString()).Run([&] { pass = pipe.ApplyFinal(proc, amount, radius); });
        return pass;
    }
    std::unique_ptr<TVaruzIrView> view;
    TVaruzIrProc proc;
    TIEBitmap original;
    TEffectsPipeline pipe;
};

TEST_F(EffectsFinal, EachFunctionEqualsItsKernelAndOneUndoRestores)
{
    for (TSharpFunction f : {sfSharpen, sfUnsharp, sfBlur}) {
        Image()->Assign(&original);
        pipe.Function = f;
        // Forgets the key of the last result, so each function is computed afresh rather than
        // taken from the cache.
        pipe.LastKey = -1;
        TIEBitmap expected;
        expected.Assign(&original);
        // The corners 60 and 46 are the last pixel of the 61 x 47 picture. The radius 2.5 reaches
        // only unsharp; sharpen gets a fixed 4 and blur derives its radius from the amount, 73 /
        // (10 / 1.7) = 12.41 for 70. Blur works in place, so expected has to start as a copy.
        switch (f) {
        case sfSharpen:
            IESharpen(&original, &expected, 0, 0, 60, 46, 70, 4);
            break;
        case sfUnsharp:
            IEUnsharpMask(&original, &expected, 0, 0, 60, 46, UnsharpAmountFor(70), 2.5, 0);
            break;
        case sfBlur:
            IEBlurFast(&expected, 0, 0, 60, 46, BlurRadiusForAmount(70));
            break;
        }
        const int32_t undoBefore = proc.UndoCount();
        ASSERT_EQ(ApplyAsEdit(70, 2.5), TEffectApplyResult::Done);
        EXPECT_TRUE(SamePixels(Image(), &expected)) << int(f);
        EXPECT_EQ(proc.UndoCount(), undoBefore + 1);  // the pass pushes no step of its own
        proc.Undo();
        EXPECT_TRUE(SamePixels(Image(), &original)) << int(f);
    }
}

TEST_F(EffectsFinal, PreviewPartMatchesTheFinalPassAndTheCacheIsTaken)
{
    pipe.Function = sfUnsharp;
    TIEBitmap preview;
    preview.Assign(&original);
    const TEnhanceArea part{10, 5, 30, 20};
    pipe.ComputePreview(&preview, part, 60, 1.5);
    // (15, 12) lies inside the part and (40, 30) outside it.
    EXPECT_NE(std::memcmp(preview.PixelRGBAddress(15, 12), original.PixelRGBAddress(15, 12), 3), 0);
    EXPECT_EQ(std::memcmp(preview.PixelRGBAddress(40, 30), original.PixelRGBAddress(40, 30), 3), 0);
    pipe.RestoreArea(&preview, part);
    EXPECT_TRUE(SamePixels(&preview, &original));

    // The whole preview is what the final pass gives.
    TIEBitmap whole;
    whole.Assign(&original);
    // The preview is taken before the edit, since the final pass overwrites the bitmap the
    // pipeline reads from.
    pipe.ComputePreview(&whole, TEnhanceArea{0, 0, 60, 46}, 60, 1.5);
    ApplyAsEdit(60, 1.5);
    EXPECT_TRUE(SamePixels(Image(), &whole));
    // Puts the original pixels back into the source, so that the next pass starts from the same
    // picture.
    proc.Undo();

    // A stored whole result under the same key becomes the image without recomputing; another
    // amount invalidates it.
    pipe.StoreWholeResult(&whole, 60, 1.5, 30, 30);
    ASSERT_TRUE(pipe.ReducedResult && pipe.ReducedOriginal);
    // The reduced copies fit into 30 x 30 with the proportions kept: 47 * 30 / 61 = 23.1, so 23
    // rows.
    EXPECT_EQ(pipe.ReducedResult->Width(), 30);
    EXPECT_EQ(pipe.ReducedResult->Height(), 23);
    // Recomputing could not produce this flipped value, so finding it in the picture proves that
    // the cached copy was used.
    pipe.LastResult->PixelRGBAddress(0, 0)->r ^= 0xFF;  // marks the cached copy
    TIEBitmap marked;
    marked.Assign(pipe.LastResult.get());
    ApplyAsEdit(60, 1.5);
    EXPECT_TRUE(SamePixels(Image(), &marked));
    proc.Undo();
    ApplyAsEdit(61, 1.5);
    EXPECT_FALSE(SamePixels(Image(), &marked));
}

TEST_F(EffectsFinal, SelectionChangesOnlyTheSelectedPixels)
{
    view->Selection().Base = iesbBitmap;
    view->Select(10, 10, 30, 25, 0);
    ASSERT_TRUE(view->SelectionPresent());
    pipe.SelectionMode = true;
    pipe.Function = sfBlur;
    // Amount 100 blurs with radius 20.6, strong enough to change noise visibly at the inner point
    // (20, 17).
    ASSERT_EQ(ApplyAsEdit(100, 1.0), TEffectApplyResult::Done);
    EXPECT_EQ(std::memcmp(Image()->PixelRGBAddress(2, 2), original.PixelRGBAddress(2, 2), 3), 0);
    EXPECT_EQ(std::memcmp(Image()->PixelRGBAddress(50, 40), original.PixelRGBAddress(50, 40), 3), 0);
    EXPECT_NE(std::memcmp(Image()->PixelRGBAddress(20, 17), original.PixelRGBAddress(20, 17), 3), 0);
    proc.Undo();
    EXPECT_TRUE(SamePixels(Image(), &original));
}

TEST_F(EffectsFinal, OilAndSketchWorkOnAReducedCopyAndComeBackAtFullSize)
{
    TIEBitmap big(2400, 1000, ie24BGR);
    FillNoise(&big, 2);
    Image()->Assign(&big);
    pipe.SourceBitmap = Image();
    pipe.Mode = sbmSketch;
    // Mode and source must be set before this call, which makes the copy from them. Here 2400 x
    // 1000 is halved to 1200 x 500.
    pipe.PrepareWorkCopy();
    EXPECT_EQ(pipe.WorkWidth, 1200);
    EXPECT_EQ(pipe.WorkHeight, 500);
    TIEBitmap preview;
    preview.Assign(&big);
    pipe.ComputePreview(&preview, TEnhanceArea{100, 100, 299, 199}, 0, 1.0);  // amount 0: untouched
    EXPECT_TRUE(SamePixels(&preview, &big));
    pipe.ComputePreview(&preview, TEnhanceArea{100, 100, 299, 199}, 5, 1.0);
    EXPECT_FALSE(SamePixels(&preview, &big));
    // The area is given in full-size coordinates. On the halved copy it would start at (50, 50),
    // so a preview written back without scaling would show at this point.
    EXPECT_EQ(std::memcmp(preview.PixelRGBAddress(50, 50), big.PixelRGBAddress(50, 50), 3), 0);
    ASSERT_EQ(ApplyAsEdit(5, 1.0), TEffectApplyResult::Done);
    EXPECT_EQ(Image()->Width(), 2400);
    EXPECT_EQ(Image()->Height(), 1000);
}

}  // namespace

}  // namespace effects_pipeline_test
