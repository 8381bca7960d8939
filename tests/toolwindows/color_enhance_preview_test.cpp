// The colour and lighting preview: slider mappings, the tone curve and highlight level of the
// lighting maps, debounce on a test clock, the worker's abort and hand-back, and the final pass
// against the kernels run directly.
#include <gtest/gtest.h>

#include "imaging/CoreServices.h"
#include "imaging/TIEBitmap.h"
#include "toolwindows/ColorEnhancePreview.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>

namespace color_enhance_preview_test {

namespace {

// The fixed seed yields the same bytes on each run, so a failed comparison can be repeated. Rows
// are filled through Scanline, w * 3 bytes each, without touching whatever padding may follow.
std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h, uint32_t seed = 7)
{
    auto b = std::make_unique<TIEBitmap>(w, h, ie24BGR);
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < h; ++y) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y));
        for (int32_t x = 0; x < w * 3; ++x)
            p[x] = uint8_t(rng() & 0xFF);
    }
    return b;
}

std::unique_ptr<TIEBitmap> Copy(TIEBitmap* s)
{
    auto b = std::make_unique<TIEBitmap>();
    b->Assign(s);
    return b;
}

// Compares three bytes per pixel, so both bitmaps have to be 24-bit. Going row by row keeps
// padding bytes out of the result.
bool SamePixels(TIEBitmap* a, TIEBitmap* b)
{
    if (a->Width() != b->Width() || a->Height() != b->Height() || a->PixelFormat() != b->PixelFormat())
        return false;
    for (int32_t y = 0; y < a->Height(); ++y)
        if (std::memcmp(a->Scanline(y), b->Scanline(y), size_t(a->Width()) * 3) != 0)
            return false;
    return true;
}

// The slider has two linear halves that meet at 900. Up to there gamma is position / 900, so 450
// gives 0.5; above it is 1 + (position - 900) / 100, so 1000 gives 2.0 and 1800 gives 10.0.
TEST(ColorEnhanceMappings, GammaSliderBothHalvesAndBack)
{
    struct Case {
        int32_t position;
        double gamma;
    };
    for (const Case c : {Case{0, 0.0}, Case{450, 0.5}, Case{900, 1.0}, Case{901, 1.01}, Case{1000, 2.0},
                         Case{1800, 10.0}}) {
        EXPECT_DOUBLE_EQ(GammaFromPosition(c.position), c.gamma) << c.position;
        EXPECT_EQ(PositionFromGamma(c.gamma), c.position) << c.gamma;
    }
    // The stored setting (gamma x 1000) comes back to the same slider position.
    EXPECT_EQ(PositionFromGamma(1250 / 1000.0), 925);
}

TEST(ColorEnhanceMappings, HighlightLevelAndToneCurve)
{
    TIEBitmap b(10, 10, ie24BGR);
    b.Fill(0);  // black
    EXPECT_EQ(HighlightLevel(&b, 0.05), 1);
    for (int32_t x = 0; x < 10; ++x)  // one row of white: 10 % of the pixels
        *b.PixelRGBAddress(x, 0) = TRGB{255, 255, 255};
    EXPECT_EQ(HighlightLevel(&b, 0.05), 255);  // S(255) alone exceeds the 5 % limit
    // The white row is 10 of 100 pixels, which stays under a 20 % limit, so the level falls to 1
    // as for the black picture.
    EXPECT_EQ(HighlightLevel(&b, 0.2), 1);
    TIEBitmap gray(4, 4, ie8gray);
    EXPECT_EQ(HighlightLevel(&gray, 0.05), 255);

    uint8_t t[256];
    BuildToneTable(255, t);
    EXPECT_EQ(t[0], 0);     // white (negated to 0) stays out of the map
    EXPECT_EQ(t[255], 255);  // black fills it
    // Table indices and values are both negated: index 153 stands for brightness 102, and its
    // entry 84 stands for 171.
    EXPECT_EQ(255 - t[153], 171);  // the middle point of the curve for P = 255
    for (int32_t i = 1; i < 256; ++i)
        EXPECT_GE(t[i], t[i - 1]) << i;
    uint8_t dark[256];
    BuildToneTable(60, dark);  // a darker picture lifts the middle of the map
    EXPECT_GT(dark[128], t[128]);
}

TEST(ColorEnhanceMappings, LightingMapsHaveTheImageSizeAndAreHighWhereDark)
{
    TIEBitmap b(1200, 300, ie24BGR);
    b.Fill(0xFFFFFF);
    b.FillRect(0, 0, 599, 299, 0);  // left half black
    std::unique_ptr<TIEBitmap> small, large;
    std::vector<int32_t> steps;
    BuildLightingMaps(&b, small, large, [&](int32_t n) { steps.push_back(n); });
    ASSERT_TRUE(small && large);
    for (TIEBitmap* m : {small.get(), large.get()}) {
        EXPECT_EQ(m->PixelFormat(), ie8gray);
        EXPECT_EQ(m->Width(), 1200);
        EXPECT_EQ(m->Height(), 300);
        // Both sample points lie 500 pixels from the black and white border at x = 600, well clear
        // of the transition.
        EXPECT_GT(m->GetPixel8(100, 150), 200);
        EXPECT_LT(m->GetPixel8(1100, 150), 50);
    }
    // Map building reports six steps and ends at 24, the value from which a final pass with maps
    // carries on.
    EXPECT_EQ(steps, (std::vector<int32_t>{4, 8, 12, 16, 20, 24}));
}

// A preview over a 300 x 200 copy whose visible part is the top-left 100 x 50.
struct PreviewRig {
    // The bitmaps are declared before the engine, so they are destroyed after it; the engine works
    // on them through plain pointers.
    std::unique_ptr<TIEBitmap> source = Noise(300, 200);
    std::unique_ptr<TIEBitmap> target = Copy(source.get());
    TColorEnhancePreview engine;
    explicit PreviewRig(TEnhanceColorsMode mode) : engine(mode)
    {
        engine.SetSource(source.get());
        engine.SetPreview(source.get(), target.get(), epkFull);
        // Corners are inclusive: 0..99 by 0..49 is 100 x 50 pixels.
        engine.VisibleArea = [] { return TEnhanceArea{0, 0, 99, 49}; };
    }
};

TEST(ColorEnhancePreview, BurstOfSliderMovesComputesOnce)
{
    for (TEnhanceColorsMode mode : {ecmColors, ecmLighting}) {
        PreviewRig rig(mode);
        const int64_t d = rig.engine.DebounceMs();
        EXPECT_EQ(d, mode == ecmLighting ? 250 : 10);
        TEnhanceSliders s;
        for (int32_t i = 0; i < 3; ++i) {
            s.Contrast = 10 + i;
            // The moves come at 0, 3 and 6 ms, and each restarts the wait. With the 10 ms delay of
            // the colour mode the first move alone would be due at 10, but the last one shifts
            // that to 16.
            rig.engine.SliderChanged(s, i * 3);
            EXPECT_FALSE(rig.engine.Poll(i * 3 + 2));
        }
        EXPECT_EQ(rig.engine.VisibleComputations, 0);
        EXPECT_EQ(rig.engine.NextDeadline(), 6 + d);
        EXPECT_FALSE(rig.engine.Poll(6 + d - 1));
        EXPECT_TRUE(rig.engine.Poll(6 + d));
        EXPECT_EQ(rig.engine.VisibleComputations, 1);
        // Only the visible part plus its 10-pixel margin is computed at once.
        EXPECT_EQ(rig.engine.LastArea.x2, 109);
        EXPECT_EQ(rig.engine.LastArea.y2, 59);
        // The rest of the picture is left for a worker, which is not started until kWholeDelayMs
        // after this computation.
        EXPECT_EQ(rig.engine.WorkersStarted, 0);
        EXPECT_EQ(rig.engine.NextDeadline(), 6 + d + TColorEnhancePreview::kWholeDelayMs);
    }
}

TEST(ColorEnhancePreview, WorkerFinishesTheRestAndEqualsTheKernel)
{
    for (TEnhanceColorsMode mode : {ecmColors, ecmLighting}) {
        PreviewRig rig(mode);
        TEnhanceSliders s;
        s.Brightness = 30;  // lighting: shadows
        s.Contrast = 25;
        // In lighting mode the Hue slider carries the highlights, as the parameters {30, -40, 25,
        // -30} further down show: shadows, highlights, contrast, saturation. Gamma and Red have no
        // counterpart there.
        s.Hue = mode == ecmLighting ? -40 : 20;
        s.Saturation = -30;
        s.Gamma = 1.4;
        s.Red = 12;
        rig.engine.SliderChanged(s, 0);
        // Time 1000 is past the debounce of both modes, 10 and 250 ms, so one sequence serves
        // both: this poll computes the visible part and the next starts the worker.
        rig.engine.Poll(1000);
        rig.engine.Poll(1000 + TColorEnhancePreview::kWholeDelayMs);
        ASSERT_EQ(rig.engine.WorkersStarted, 1);
        rig.engine.WaitWorker();
        // A finished worker's result is handed over by a poll, so waiting for the worker is not
        // enough.
        EXPECT_TRUE(rig.engine.Poll(1300));
        EXPECT_EQ(rig.engine.ResultsTaken, 1);

        auto expected = Copy(rig.source.get());
        uint8_t abort = 0;
        if (mode == ecmColors) {
            TIEColorAdjustParams p;
            p.Brightness = 30, p.Contrast = 25, p.Hue = 20, p.Saturation = -30, p.Gamma = 1.4, p.RedOffset = 12;
            // The kernel needs the same centre values as the engine used, so they are read from
            // the engine rather than computed again here.
            p.CentreRed = rig.engine.AverageRed, p.CentreGreen = rig.engine.AverageGreen;
            p.CentreBlue = rig.engine.AverageBlue;
            IEApplyColorAdjust(rig.source.get(), expected.get(), p, 0, 0, 299, 199, &abort);
        } else {
            std::unique_ptr<TIEBitmap> sm, lg;
            BuildLightingMaps(rig.source.get(), sm, lg);
            IEApplyLighting(rig.source.get(), expected.get(), sm.get(), lg.get(), TIELightingParams{30, -40, 25, -30},
                            0, 0, 299, 199, {}, nullptr, abort);
        }
        EXPECT_TRUE(SamePixels(rig.target.get(), expected.get())) << int(mode);
        // Guards against a comparison that would pass because nothing was changed at all.
        EXPECT_FALSE(SamePixels(rig.target.get(), rig.source.get()));
    }
}

TEST(ColorEnhancePreview, NewValueAbortsTheRunningWorker)
{
    PreviewRig rig(ecmColors);
    std::mutex m;
    std::condition_variable cv;
    bool inBand = false, release = false;
    // Runs on the worker and holds it inside a band until the test sets release. Without this the
    // worker could finish before the new value arrives, and there would be nothing to abort.
    rig.engine.OnWorkerBand = [&] {
        std::unique_lock lock(m);
        inBand = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    TEnhanceSliders s;
    s.Brightness = 50;
    rig.engine.SliderChanged(s, 0);
    rig.engine.Poll(10);
    rig.engine.Poll(10 + TColorEnhancePreview::kWholeDelayMs);
    ASSERT_TRUE(rig.engine.WorkerRunning());
    {
        std::unique_lock lock(m);
        // The predicate makes the order irrelevant: if the worker has already set inBand, the wait
        // returns at once.
        cv.wait(lock, [&] { return inBand; });
    }
    s.Brightness = -50;
    // The worker is still held here and is released further down, so a SliderChanged that waited
    // for it would hang the test.
    rig.engine.SliderChanged(s, 300);  // does not wait for the worker
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    rig.engine.WaitWorker();
    // WaitWorker comes first, so the counter and ResultReady are read once the worker has ended.
    EXPECT_EQ(rig.engine.WorkersAborted.load(), 1);
    EXPECT_FALSE(rig.engine.ResultReady());
    // The stale result never reaches the shown image; the new value is computed after its rest.
    EXPECT_FALSE(rig.engine.Poll(305));
    EXPECT_EQ(rig.engine.ResultsTaken, 0);
    // The hook refers to the mutex and condition variable above, which are destroyed before rig,
    // so it is removed while they still exist.
    rig.engine.OnWorkerBand = nullptr;
    EXPECT_TRUE(rig.engine.Poll(310));
    // One computation at 10 for the first value and one at 310, 10 ms after the second.
    EXPECT_EQ(rig.engine.VisibleComputations, 2);
}

TEST(ColorEnhancePreview, FileStoredPreviewIsComputedWholeWithoutWorker)
{
    PreviewRig rig(ecmColors);
    auto fileTarget = std::make_unique<TIEBitmap>();
    // The threshold and location are set before Allocate, and the assertion on Location makes sure
    // the bitmap really is file-stored; otherwise the test would exercise the ordinary path.
    fileTarget->SetSizeThreshold(0);
    fileTarget->SetLocation(ieTempFile);
    ASSERT_TRUE(fileTarget->Allocate(300, 200, ie24BGR));
    ASSERT_EQ(fileTarget->Location(), ieTempFile);
    rig.source->CopyRectTo(fileTarget.get(), 0, 0, 0, 0, 300, 200);
    rig.engine.SetPreview(rig.source.get(), fileTarget.get(), epkFull);
    TEnhanceSliders s;
    s.Saturation = 40;
    rig.engine.SliderChanged(s, 0);
    rig.engine.Poll(10);
    // The visible area is still 100 x 50, yet the computation reaches the last column and row
    // instead of stopping at 109 and 59.
    EXPECT_EQ(rig.engine.LastArea.x2, 299);
    EXPECT_EQ(rig.engine.LastArea.y2, 199);
    // -1 means that nothing is pending, so no later poll is due to start a worker.
    EXPECT_EQ(rig.engine.NextDeadline(), -1);
    EXPECT_EQ(rig.engine.WorkersStarted, 0);
}

TEST(ColorEnhancePreview, FinalPassEqualsTheKernelOnTheWholeImage)
{
    auto image = Noise(257, 131, 3);
    auto original = Copy(image.get());
    TColorEnhancePreview colours(ecmColors);
    colours.SetSource(image.get());
    TEnhanceSliders s;
    s.Contrast = 40, s.Gamma = 0.0, s.Blue = -20;  // gamma 0 is applied as 0.01
    colours.ApplyToImage(image.get(), s);
    auto expected = Copy(original.get());
    // The centre fields keep their defaults here, unlike in the worker test, where they come from
    // the engine's averages.
    TIEColorAdjustParams p;
    p.Contrast = 40, p.Gamma = 0.01, p.BlueOffset = -20;
    uint8_t abort = 0;
    // Source and target are the same bitmap, and 256 and 130 are the inclusive last column and row
    // of 257 x 131.
    IEApplyColorAdjust(expected.get(), expected.get(), p, 0, 0, 256, 130, &abort);
    EXPECT_TRUE(SamePixels(image.get(), expected.get()));

    // Lighting with neither shadows nor highlights builds no maps.
    auto lit = Copy(original.get());
    TColorEnhancePreview lighting(ecmLighting);
    lighting.SetSource(lit.get());
    std::vector<int32_t> steps;
    TEnhanceSliders l;
    l.Contrast = 30, l.Saturation = 20;
    lighting.ApplyToImage(lit.get(), l, [&](int32_t n) { steps.push_back(n); });
    EXPECT_FALSE(lighting.HasMaps(epkFull));
    ASSERT_FALSE(steps.empty());
    // With no map stage, progress does not begin at 24.
    EXPECT_LT(steps.front(), 24);
    auto expectedLit = Copy(original.get());
    IEApplyLighting(expectedLit.get(), expectedLit.get(), nullptr, nullptr, TIELightingParams{0, 0, 30, 20}, 0, 0,
                    256, 130, {}, nullptr, abort);
    EXPECT_TRUE(SamePixels(lit.get(), expectedLit.get()));

    // With shadows the maps are built first and the kernel's progress starts at 24.
    steps.clear();
    l.Brightness = 50;
    lighting.ApplyToImage(lit.get(), l, [&](int32_t n) { steps.push_back(n); });
    EXPECT_TRUE(lighting.HasMaps(epkFull));
    // Six steps come from building the maps and at least one from the kernel; index 5 is the
    // sixth, the end of the map stage.
    ASSERT_GE(steps.size(), 7u);
    EXPECT_EQ(steps[5], 24);
    EXPECT_EQ(steps.back(), 100);
}

TEST(ColorEnhancePreview, LightingWithoutRoomForItsMapsFailsAndLeavesTheImage)
{
    auto image = Noise(257, 131, 3);
    auto original = Copy(image.get());
    TColorEnhancePreview lighting(ecmLighting);
    lighting.SetSource(image.get());
    TEnhanceSliders l;
    l.Brightness = 50;  // shadows need the maps
    // The limit is a global shared with the other tests in the process, so the destructor puts it
    // back however the test is left.
    struct TLimit {
        int64_t saved = IEMaxPixelBytes;
        ~TLimit() { IEMaxPixelBytes = saved; }
    } restore;
    // An 8-bit map needs at least 257 * 131 = 33667 bytes and the limit is 16833. The image itself
    // was allocated before the limit dropped.
    IEMaxPixelBytes = 257 * 131 / 2;  // not even the gray map fits
    EXPECT_FALSE(lighting.ApplyToImage(image.get(), l));
    EXPECT_FALSE(lighting.HasMaps(epkFull));
    EXPECT_TRUE(SamePixels(image.get(), original.get()));
    IEMaxPixelBytes = restore.saved;
    // The same engine succeeds once there is room, so the failed attempt leaves no state that
    // blocks a retry.
    EXPECT_TRUE(lighting.ApplyToImage(image.get(), l));
    EXPECT_FALSE(SamePixels(image.get(), original.get()));
}

TEST(ColorEnhancePreview, NonTwentyFourBitSourceIsLeftAlone)
{
    TIEBitmap gray(20, 20, ie8gray);
    gray.Fill(77);
    TColorEnhancePreview e(ecmColors);
    e.SetSource(&gray);
    TEnhanceSliders s;
    // Strong enough that an applied adjustment would be expected to move the gray value away from
    // 77.
    s.Brightness = 90;
    e.ApplyToImage(&gray, s);
    EXPECT_EQ(gray.GetPixel8(3, 3), 77);
}

}  // namespace

}  // namespace color_enhance_preview_test
