// Slider move to preview in the colour and lighting window on the 24-megapixel picture of the
// benchmark corpus. Each iteration is one slider move: the engine's debounce rest (a constant,
// added to the reported time) and then the visible part computed on the user-interface thread.
// Modes: the best-fit copy (1600 x 900 view, the window's opening mode) and the original size
// (the 24 MP picture itself, 1600 x 900 of it on screen, the slowest mode). The rest of the
// preview is the worker's; BM_WorkerRest times it, and BM_NewMoveWhileWorkerRuns times what the
// user-interface thread waits for a running worker to stop when the next move is computed.
// Goal: slider move to preview under 50 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"

#include "bench_picture.h"
#include "processing/ImageProcessor.h"
#include "toolwindows/ColorEnhancePreview.h"

namespace {

constexpr int32_t kViewWidth = 1600, kViewHeight = 900;

using benchpicture::Picture;
using benchpicture::PictureFile;

std::unique_ptr<TIEBitmap> HeapBitmap()
{
    auto b = std::make_unique<TIEBitmap>();
    b->SetSizeThreshold(int64_t(1) << 40);
    b->SetLocation(ieHeap);
    return b;
}

// The engine set up as the window sets it up for mode fit (reduced copy) or original size.
struct Rig {
    std::unique_ptr<TIEBitmap> fit = HeapBitmap();
    std::unique_ptr<TIEBitmap> shown = HeapBitmap();
    TColorEnhancePreview engine;
    Rig(TEnhanceColorsMode mode, bool originalSize) : engine(mode)
    {
        TIEBitmap& p = Picture();
        engine.SetSource(&p);
        TIEBitmap* previewSource = &p;
        if (!originalSize) {
            TVaruzIrProc proc;
            proc.AttachIEBitmap(&p);
            if (int64_t(p.Height()) * kViewWidth < int64_t(p.Width()) * kViewHeight)
                proc.ResampleToBitmap(fit.get(), kViewWidth, -1, rfLanczos1);
            else
                proc.ResampleToBitmap(fit.get(), -1, kViewHeight, rfLanczos1);
            previewSource = fit.get();
        }
        shown->Assign(previewSource);
        engine.SetPreview(previewSource, shown.get(), originalSize ? epkFull : epkFit);
        const int32_t x = (previewSource->Width() - kViewWidth) / 2, y = (previewSource->Height() - kViewHeight) / 2;
        engine.VisibleArea = [=] {
            return TEnhanceArea{std::max(0, x), std::max(0, y), x + kViewWidth - 1, y + kViewHeight - 1};
        };
    }
};

// Every slider off neutral (hue is the kernel's dearest step), or the brightness slider alone.
TEnhanceSliders Move(TEnhanceColorsMode mode, int64_t i, bool brightnessOnly = false)
{
    TEnhanceSliders s;
    s.Brightness = int32_t(i % 40) - 20;  // lighting: shadows, so the maps are used
    if (brightnessOnly)
        return s;
    s.Contrast = 15;
    s.Saturation = 10;
    if (mode == ecmColors)
        s.Hue = 12;
    return s;
}

void SliderToPreview(benchmark::State& state, TEnhanceColorsMode mode, bool originalSize,
                     bool brightnessOnly = false)
{
    if (Picture().Width() < 2) {
        state.SkipWithError("no 24mp.ppm in the benchmark corpus");
        return;
    }
    Rig rig(mode, originalSize);
    // The first move builds the lighting maps, once per window; it is not a slider move's cost.
    rig.engine.ComputePreview(Move(mode, 1), false, 0);
    int64_t now = 1000, i = 0;
    const int64_t rest = rig.engine.DebounceMs();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rig.engine.SliderChanged(Move(mode, ++i, brightnessOnly), now);
        now += rest;
        rig.engine.Poll(now);
        const double compute =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(compute + rest / 1000.0);
        now += 1;
    }
    state.counters["debounce_ms"] = double(rest);
}

void BM_SliderToPreview_ColoursFit(benchmark::State& s) { SliderToPreview(s, ecmColors, false); }
void BM_SliderToPreview_ColoursOriginalSize(benchmark::State& s) { SliderToPreview(s, ecmColors, true); }
void BM_SliderToPreview_BrightnessAloneFit(benchmark::State& s) { SliderToPreview(s, ecmColors, false, true); }
void BM_SliderToPreview_LightingFit(benchmark::State& s) { SliderToPreview(s, ecmLighting, false); }
void BM_SliderToPreview_LightingOriginalSize(benchmark::State& s) { SliderToPreview(s, ecmLighting, true); }

// The worker's part in original size: the rest of the 24 MP preview, off the user-interface thread.
void BM_WorkerRest_ColoursOriginalSize(benchmark::State& state)
{
    if (Picture().Width() < 2) {
        state.SkipWithError("no 24mp.ppm in the benchmark corpus");
        return;
    }
    Rig rig(ecmColors, true);
    int64_t now = 0, i = 0;
    for (auto _ : state) {
        rig.engine.SliderChanged(Move(ecmColors, ++i), now);
        now += 10;
        rig.engine.Poll(now);
        now += TColorEnhancePreview::kWholeDelayMs;
        const auto start = std::chrono::steady_clock::now();
        rig.engine.Poll(now);
        rig.engine.WaitWorker();
        rig.engine.Poll(now);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        now += 1;
    }
}

// A move while the worker runs: the user-interface thread's wait for it to stop.
void BM_NewMoveWhileWorkerRuns(benchmark::State& state)
{
    if (Picture().Width() < 2) {
        state.SkipWithError("no 24mp.ppm in the benchmark corpus");
        return;
    }
    Rig rig(ecmColors, true);
    int64_t now = 0, i = 0;
    for (auto _ : state) {
        rig.engine.SliderChanged(Move(ecmColors, ++i), now);
        now += 10;
        rig.engine.Poll(now);
        now += TColorEnhancePreview::kWholeDelayMs;
        rig.engine.Poll(now);  // the worker starts
        const auto start = std::chrono::steady_clock::now();
        rig.engine.SliderChanged(Move(ecmColors, ++i), now);
        rig.engine.StopWorker();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        now += 1;
    }
}

}  // namespace

BENCHMARK(BM_SliderToPreview_ColoursFit)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderToPreview_ColoursOriginalSize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderToPreview_BrightnessAloneFit)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderToPreview_LightingFit)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderToPreview_LightingOriginalSize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkerRest_ColoursOriginalSize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewMoveWhileWorkerRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
