// JPEG 2000 decoding speed beside opj_decompress, in one run, at the same thread count: a
// 12-megapixel JP2 made by opj_compress from the pixels of the benchmark corpus's JPEG
// ($PLINDER_BENCH_DIR, default /tmp/plinder-bench: jpeg/12mp-q90.jpg), once lossless (the
// compressor's default) and once at ratio 20. opj_decompress runs as a process and writes a PPM
// to the temporary folder; its times include starting the process and that write. Ours decodes
// into a new 24-bit bitmap. Goal: within 1.1 times opj_decompress. Medians of five runs each.
// Arguments: the file (0 lossless, 1 ratio 20) and the thread count.
#include "codecs/Jpeg2000Codec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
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

fs::path Folder() { return fs::temp_directory_path() / "plinder-jpeg2000-bench"; }
fs::path Jp2(int64_t kind) { return Folder() / (kind == 0 ? "12mp-lossless.jp2" : "12mp-ratio20.jp2"); }

// The two files, made once from the JPEG's pixels.
bool Prepare()
{
    static const bool ready = [] {
        const fs::path jpeg = BenchDir() / "jpeg" / "12mp-q90.jpg";
        if (!fs::exists(jpeg) || !fs::exists("/usr/bin/djpeg") || !fs::exists("/usr/bin/opj_compress"))
            return false;
        fs::create_directories(Folder());
        const fs::path ppm = Folder() / "12mp.ppm";
        if (!fs::exists(ppm) &&
            std::system(("/usr/bin/djpeg -ppm -outfile '" + ppm.string() + "' '" + jpeg.string() + "'").c_str()) != 0)
            return false;
        for (int64_t kind : {0, 1}) {
            const std::string options = kind == 0 ? "" : " -r 20";
            if (!fs::exists(Jp2(kind)) &&
                std::system(("/usr/bin/opj_compress -i '" + ppm.string() + "' -o '" + Jp2(kind).string() + "'" +
                             options + " > /dev/null")
                                .c_str()) != 0)
                return false;
        }
        return true;
    }();
    return ready;
}

void DecodeOurs(benchmark::State& state, int64_t kind, int64_t threads)
{
    if (!Prepare()) {
        state.SkipWithError("needs the corpus JPEG, djpeg and opj_compress");
        return;
    }
    const int32_t saved = IEGlobalCPUCount;
    IEGlobalCPUCount = static_cast<int32_t>(threads);
    const double cpu = CpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        TFileStream in(Jp2(kind), fmOpenRead);
        TIEBitmap bitmap;
        TIOParamsVals params;
        std::atomic<bool> aborted{false};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        ReadJpeg2000Stream(in, &bitmap, params, false, progress);
        if (aborted)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bitmap.Scanline(0));
    }
    state.counters["cpu_ms"] = (CpuSeconds(RUSAGE_SELF) - cpu) * 1000 / double(state.iterations());
    IEGlobalCPUCount = saved;
}

void DecodeOpjDecompress(benchmark::State& state, int64_t kind, int64_t threads)
{
    if (!Prepare() || !fs::exists("/usr/bin/opj_decompress")) {
        state.SkipWithError("needs the corpus JPEG and the OpenJPEG tools");
        return;
    }
    // Without -threads the tool starts no thread, as our decode with one worker.
    const std::string cmd = "/usr/bin/opj_decompress -i '" + Jp2(kind).string() + "' -o '" +
        (Folder() / "out.ppm").string() + "'" + (threads > 1 ? " -threads " + std::to_string(threads) : "") +
        " > /dev/null";
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError(("failed: " + cmd).c_str());
    state.counters["cpu_ms"] = (CpuSeconds(RUSAGE_CHILDREN) - cpu) * 1000 / double(state.iterations());
}

// Ours and the peer's on each file and thread count, one after the other.
const bool kRegistered = [] {
    for (int64_t kind : {0, 1})
        for (int64_t threads : {1, 4}) {
            const std::string at = std::string(kind == 0 ? "/lossless" : "/ratio20") + "/threads:" + std::to_string(threads);
            for (auto* b : {benchmark::RegisterBenchmark(("DecodeOurs" + at).c_str(), DecodeOurs, kind, threads),
                            benchmark::RegisterBenchmark(("DecodeOpjDecompress" + at).c_str(), DecodeOpjDecompress,
                                                         kind, threads)})
                b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->DisplayAggregatesOnly(true);
        }
    return true;
}();

}  // namespace
