// The render's hot paths: a scaled opaque draw with tables kept between calls (a view repaint),
// a half-opacity draw, a blend operation and the 1:1 row copy.
#include <benchmark/benchmark.h>

#include <vector>

#include "imaging/IERender.h"
#include "imaging/IEResample.h"

namespace {

// Times RenderToTIEBitmapEx from one shared 4000 x 3000 picture into a target made for each
// benchmark run. Source() builds the picture on first use and keeps it until the process ends.
// Render() draws the whole source over the whole target, and the small functions below it choose
// only opacity, blend operation and target size.
TIEBitmap& Source()
{
    static TIEBitmap* source = [] {
        auto* b = new TIEBitmap;
        b->SetSizeThreshold(int64_t(1) << 40);  // keep it in memory
        b->Allocate(4000, 3000, ie24BGR);
        for (int32_t y = 0; y < 3000; ++y) {
            auto* row = static_cast<TRGB*>(b->Scanline(y));
            // The casts keep the low byte, so x = 300, y = 5 gives {44, 5, 41}.
            for (int32_t x = 0; x < 4000; ++x)
                row[x] = TRGB{uint8_t(x), uint8_t(y), uint8_t(x ^ y)};
        }
        return b;
    }();
    return *source;
}

void Render(benchmark::State& state, int32_t opacity, int32_t blendOp, int32_t width, int32_t height)
{
    TIEBitmap& src = Source();
    TIEBitmap dst;
    dst.SetSizeThreshold(int64_t(1) << 40);
    dst.Allocate(width, height, ie24BGR);
    // Declared outside the loop so that what one call leaves in them is there for the next.
    std::vector<uint8_t*> rows;
    std::vector<int32_t> xs, ys;
    for (auto _ : state) {
        src.RenderToTIEBitmapEx(&dst, &rows, &xs, &ys, nullptr, 0, 0, width, height, 0, 0, 4000, 3000, true,
                                true, opacity, rfNone, false, blendOp, false);
        benchmark::DoNotOptimize(dst.Scanline(0));
    }
    // Counts target pixels, so runs with different target sizes can be compared by rate.
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

void BM_RenderScaledOpaque(benchmark::State& state) { Render(state, 255, 0, 1920, 1080); }
void BM_RenderScaledHalfOpacity(benchmark::State& state) { Render(state, 128, 0, 1920, 1080); }
void BM_RenderScaledScreenBlend(benchmark::State& state) { Render(state, 255, 11, 1920, 1080); }
// The target has the source's size, so nothing is scaled.
void BM_RenderOneToOneCopy(benchmark::State& state) { Render(state, 255, 0, 4000, 3000); }

}  // namespace

BENCHMARK(BM_RenderScaledOpaque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderScaledHalfOpacity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderScaledScreenBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOneToOneCopy)->Unit(benchmark::kMillisecond);
