// TGA decoding speed beside ImageMagick, in one run, on the 24-megapixel run-length TGA of the
// benchmark corpus ($PLINDER_BENCH_DIR, default /tmp/plinder-bench: other/24mp.tga).
// ImageMagick runs as a process with the corpus's resource policy, once decoding only (null:)
// and once also writing the pixels to /dev/null as PPM; its times include starting the process.
// Goal: our decode no slower than ImageMagick's. Medians of five runs each.
#include "codecs/TgaCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// CPU seconds (user and system, all threads) of this process, or of its finished children.
double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

fs::path BenchDir()
{
    const char* dir = std::getenv("PLINDER_BENCH_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path("/tmp/plinder-bench");
}

fs::path File() { return BenchDir() / "other" / "24mp.tga"; }

void BM_DecodeOurs(benchmark::State& state)
{
    if (!fs::exists(File())) {
        state.SkipWithError(("needs " + File().string()).c_str());
        return;
    }
    const double cpu = CpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        TFileStream in(File(), fmOpenRead);
        TIEBitmap bitmap;
        TIOParamsVals params;
        std::unique_ptr<TIEMask> alpha;
        std::atomic<bool> aborted{false};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        ReadTgaStream(in, &bitmap, params, false, alpha, false, progress);
        if (aborted)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bitmap.Scanline(0));
    }
    state.counters["cpu_ms"] = (CpuSeconds(RUSAGE_SELF) - cpu) * 1000 / double(state.iterations());
}

void ImageMagick(benchmark::State& state, const std::string& output)
{
    const fs::path convert = "/usr/bin/convert";
    if (!fs::exists(File()) || !fs::exists(convert)) {
        state.SkipWithError("needs the corpus and /usr/bin/convert");
        return;
    }
    const std::string cmd = "MAGICK_CONFIGURE_PATH='" + (BenchDir() / "magick-policy").string() + "' " +
        convert.string() + " '" + File().string() + "' " + output;
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError(("failed: " + cmd).c_str());
    state.counters["cpu_ms"] = (CpuSeconds(RUSAGE_CHILDREN) - cpu) * 1000 / double(state.iterations());
}

void BM_DecodeImageMagick(benchmark::State& state) { ImageMagick(state, "null:"); }
void BM_DecodeImageMagickToPpm(benchmark::State& state) { ImageMagick(state, "ppm:/dev/null"); }

}  // namespace

BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_DecodeImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_DecodeImageMagickToPpm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)
    ->DisplayAggregatesOnly(true);
