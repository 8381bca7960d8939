// Processing kernels on the 24-megapixel RGB picture of the benchmark corpus, beside vips doing
// the same: Gaussian blur sigma 3 with the same thread count, a quarter turn (into a new picture
// beside a plain copy into a new bitmap, and into memory already touched beside a plain copy
// into such memory, BM_PlainCopy), and a 7-degree rotation with
// bilinear sampling. vips runs as a command from the PPM file, so its rows include reading that
// file and writing its own format; BM_VipsCopy times that overhead alone.
// Compare the ratios, not the seconds.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/TIEBitmap.h"

#include "bench_picture.h"
#include "imaging/IEGeometry.h"
#include "imaging/TIEThreadPool.h"
#include "processing/core/IEGaussianBlur.h"
#include "processing/core/IEQualityRotate.h"

extern char** environ;


namespace {

constexpr int32_t kBlurThreads = 5;  // the blur's own ceiling; vips gets the same

using benchpicture::Picture;
using benchpicture::PictureFile;

// Times op on a fresh copy of the picture each iteration (the copy is not timed).
template <typename Op>
void OnCopy(benchmark::State& state, int32_t cpus, Op op)
{
    if (Picture().IsEmpty()) {
        state.SkipWithError("the benchmark corpus picture is missing");
        return;
    }
    const int32_t saved = IEGlobalCPUCount;
    IEGlobalCPUCount = cpus;
    TIEBitmap work;
    work.SetSizeThreshold(int64_t(1) << 40);
    for (auto _ : state) {
        state.PauseTiming();
        work.Assign(&Picture());
        state.ResumeTiming();
        op(work);
        benchmark::DoNotOptimize(work.Scanline(0));
    }
    IEGlobalCPUCount = saved;
}

void BM_GaussianBlurSigma3(benchmark::State& state)
{
    OnCopy(state, kBlurThreads, [](TIEBitmap& b) { IEGaussianBlur(&b, 3); });
}
BENCHMARK(BM_GaussianBlurSigma3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate90(benchmark::State& state)
{
    OnCopy(state, kBlurThreads, [](TIEBitmap& b) { IERotateBitmap(&b, false, TRGB{}, 90); });
}
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond)->UseRealTime();

// The turn's own work, without fresh memory: into a bitmap of the turned size whose pages were
// touched before, as BM_PlainCopy writes into. The fair partner of BM_PlainCopy.
void BM_Rotate90IntoTouched(benchmark::State& state)
{
    if (Picture().IsEmpty()) {
        state.SkipWithError("the benchmark corpus picture is missing");
        return;
    }
    const int32_t saved = IEGlobalCPUCount;
    IEGlobalCPUCount = static_cast<int32_t>(state.range(0));
    TIEBitmap turned;
    turned.SetSizeThreshold(int64_t(1) << 40);
    IETurn24CounterClockwise(&Picture(), &turned);
    for (auto _ : state) {
        IETurn24CounterClockwise(&Picture(), &turned);
        benchmark::DoNotOptimize(turned.Scanline(0));
        benchmark::ClobberMemory();
    }
    IEGlobalCPUCount = saved;
}
// One worker against the copy's one thread, and the workers BM_Rotate90 has.
BENCHMARK(BM_Rotate90IntoTouched)->Arg(1)->Arg(kBlurThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick of the quarter turn: the picture's bytes copied once into memory already touched.
void BM_PlainCopy(benchmark::State& state)
{
    if (Picture().IsEmpty()) {
        state.SkipWithError("the benchmark corpus picture is missing");
        return;
    }
    TIEBitmap& src = Picture();
    const size_t rowLen = static_cast<size_t>(src.RowLen());
    std::vector<uint8_t> copy(rowLen * static_cast<size_t>(src.Height()), 1);
    for (auto _ : state) {
        for (int32_t y = 0; y < src.Height(); ++y)
            std::memcpy(copy.data() + rowLen * static_cast<size_t>(y), src.Scanline(y), rowLen);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy into a new bitmap each time, as a turn needs one: what fresh memory adds (the
// system's page faults, which some virtual machines make far dearer than the copy).
void BM_PlainCopyToNewBitmap(benchmark::State& state)
{
    if (Picture().IsEmpty()) {
        state.SkipWithError("the benchmark corpus picture is missing");
        return;
    }
    TIEBitmap& src = Picture();
    const int32_t saved = IEGlobalCPUCount;
    IEGlobalCPUCount = kBlurThreads;
    for (auto _ : state) {
        TIEBitmap copy;
        copy.SetSizeThreshold(int64_t(1) << 40);
        copy.Allocate(src.Width(), src.Height(), src.PixelFormat());
        for (int32_t y = 0; y < src.Height(); ++y)
            std::memcpy(copy.Scanline(y), src.Scanline(y), static_cast<size_t>(src.RowLen()));
        benchmark::DoNotOptimize(copy.Scanline(0));
    }
    IEGlobalCPUCount = saved;
}
BENCHMARK(BM_PlainCopyToNewBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate7Bilinear(benchmark::State& state)
{
    OnCopy(state, kBlurThreads, [](TIEBitmap& b) { IERotateQuality24(&b, 0, 1, 7); });
}
BENCHMARK(BM_Rotate7Bilinear)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunVips(benchmark::State& state, std::vector<std::string> args, bool sameThreads)
{
    std::string vips;
    for (const char* p : {"/usr/bin/vips", "/usr/local/bin/vips"})
        if (std::filesystem::exists(p))
            vips = p;
    if (vips.empty() || !std::filesystem::exists(PictureFile())) {
        state.SkipWithError("vips (libvips-tools) or the corpus picture is missing");
        return;
    }
    const std::string out =
        (std::filesystem::temp_directory_path() / ("plinder-kbench-" + std::to_string(getpid()) + ".v")).string();
    args.insert(args.begin() + 1, PictureFile().string());
    args.insert(args.begin() + 2, out);
    args.insert(args.begin(), vips);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    if (sameThreads)
        envStore.emplace_back("VIPS_CONCURRENCY=" + std::to_string(kBlurThreads));
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, vips.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
            state.SkipWithError("vips could not be started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("vips failed");
            break;
        }
    }
    std::filesystem::remove(out);
}

void BM_VipsCopy(benchmark::State& state) { RunVips(state, {"copy"}, true); }
BENCHMARK(BM_VipsCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsGaussblurSigma3(benchmark::State& state) { RunVips(state, {"gaussblur", "3"}, true); }
BENCHMARK(BM_VipsGaussblurSigma3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsRot90(benchmark::State& state) { RunVips(state, {"rot", "d90"}, true); }
BENCHMARK(BM_VipsRot90)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsRotate7(benchmark::State& state) { RunVips(state, {"rotate", "7"}, true); }
BENCHMARK(BM_VipsRotate7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
