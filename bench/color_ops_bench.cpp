// Gray conversion and negative of a 24-megapixel 24-bit image in place, beside a plain copy of
// the same bytes: both kernels should run at memory speed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
#include "processing/core/ColorOperations.h"

namespace {
constexpr int W = 6000, H = 4000;

TIEBitmap& Image()
{
    static TIEBitmap b;
    if (b.IsEmpty()) {
        b.SetLocation(ieHeap);
        b.SetSizeThreshold(int64_t(1) << 40);
        b.Allocate(W, H, ie24BGR);
        for (int y = 0; y < H; ++y) {
            auto* p = static_cast<uint8_t*>(b.Scanline(y));
            for (int i = 0; i < W * 3; ++i)
                p[i] = uint8_t(i * 7 + y);
        }
    }
    return b;
}

void Threads(const benchmark::State& state)
{
    IEGlobalCPUCount = state.range(0) == 0 ? int32_t(std::thread::hardware_concurrency()) : int32_t(state.range(0));
}

void BM_PlainCopy24(benchmark::State& state)
{
    // One read and one write of every byte, as the in-place kernels do.
    std::vector<uint8_t> a(size_t(W) * H * 3, 1), b(size_t(W) * H * 3);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_PlainCopy24)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: worker threads (0 = every processor, as the program sets it at start).
void BM_ConvertToGray(benchmark::State& state)
{
    TIEBitmap& b = Image();
    Threads(state);
    for (auto _ : state) {
        IEConvertToGrayRect(&b, 0, 0, W, H);
        benchmark::DoNotOptimize(b.Scanline(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(W) * H * 3);
}
BENCHMARK(BM_ConvertToGray)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Negative(benchmark::State& state)
{
    TIEBitmap& b = Image();
    Threads(state);
    for (auto _ : state) {
        IENegativeRect(&b, 0, 0, W, H);
        benchmark::DoNotOptimize(b.Scanline(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(W) * H * 3);
}
BENCHMARK(BM_Negative)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
