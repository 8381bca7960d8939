// Packing a picture of the viewer's ring of screen-size pictures and unpacking it: the corpus'
// 24-megapixel picture brought to fit 1920 x 1080 (1620 x 1080), packed on one thread as the
// ring's worker does, unpacked on the workers as a step back does. The packed size is reported
// as a share of the picture's bytes.
#include <benchmark/benchmark.h>

#include "bench_picture.h"

#include <memory>

#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
#include "viewer/loading/PackedPicture.h"

namespace {

TIEBitmap* ScreenSizePicture()
{
    static std::unique_ptr<TIEBitmap> picture = [] {
        IEAdoptProcessorCount(IEMachineProcessorCount());
        auto b = std::make_unique<TIEBitmap>();
        b->SetLocation(ieHeap);
        TIEBitmap& source = benchpicture::Picture();
        if (source.IsEmpty() || !b->Allocate(1620, 1080, ie24BGR))
            return std::unique_ptr<TIEBitmap>();
        ResampleTwoPass(&source, b.get(), rfLanczos3);
        return b;
    }();
    return picture.get();
}

void BM_PackRingEntry(benchmark::State& state)
{
    TIEBitmap* picture = ScreenSizePicture();
    if (!picture) {
        state.SkipWithError("the benchmark corpus is missing");
        return;
    }
    std::shared_ptr<const TPackedPicture> packed;
    for (auto _ : state) {
        packed = TPackedPicture::Pack(*picture);
        benchmark::DoNotOptimize(packed);
    }
    if (!packed) {
        state.SkipWithError("not packed");
        return;
    }
    state.counters["packed%"] = 100.0 * double(packed->PackedBytes()) / (1620.0 * 1080 * 3);
}
BENCHMARK(BM_PackRingEntry)->Unit(benchmark::kMillisecond);

void BM_UnpackRingEntry(benchmark::State& state)
{
    TIEBitmap* picture = ScreenSizePicture();
    const auto packed = picture ? TPackedPicture::Pack(*picture) : nullptr;
    if (!packed) {
        state.SkipWithError("the benchmark corpus is missing");
        return;
    }
    TIEBitmap back;
    back.SetLocation(ieHeap);
    for (auto _ : state)
        benchmark::DoNotOptimize(packed->Unpack(back));
}
BENCHMARK(BM_UnpackRingEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
