// 24-megapixel 24-bit image to 8-bit gray and back, against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEThreadPool.h"

#include <thread>

namespace {
constexpr int W = 6000, H = 4000;

void FillImage(TIEBitmap& b)
{
    for (int y = 0; y < H; ++y) {
        auto* p = static_cast<uint8_t*>(b.Scanline(y));
        for (int i = 0; i < W * 3; ++i)
            p[i] = uint8_t(i * 7 + y);
    }
}

void BM_PlainCopy24(benchmark::State& state)
{
    // The same bytes as the conversion's round trip: 3 bytes read and written per pixel.
    std::vector<uint8_t> a(size_t(W) * H * 3, 1), b(size_t(W) * H * 3);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_PlainCopy24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Convert24ToGrayAndBack(benchmark::State& state)
{
    TIEBitmap b;
    b.SetLocation(ieHeap);
    b.SetSizeThreshold(int64_t(1) << 40);
    b.Allocate(W, H, ie24BGR);
    FillImage(b);
    // As the application sets it at start.
    IEGlobalCPUCount = int32_t(std::thread::hardware_concurrency());
    for (auto _ : state) {
        b.SetPixelFormat(ie8gray);
        b.SetPixelFormat(ie24BGR);
        benchmark::DoNotOptimize(b.Scanline(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(W) * H * 3);
}
BENCHMARK(BM_Convert24ToGrayAndBack)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
