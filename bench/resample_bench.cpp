// Resampling a 24-megapixel 24-bit image to 1920 x 1080 with the Lanczos-type kernel, with worker
// threads and without, beside the same work done by the `vips resize` command (from a PPM file,
// all of the command's time counted) when vips is installed. Compare the ratios, not the seconds.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"

// Times the two-pass resampler in this process and the vips command on the same generated picture.
// Source() builds the picture once; the in-process runs read it directly, while PpmFile() writes
// it out once for vips. Resample() changes the global CPU count for the length of a run and puts
// it back, so benchmarks that follow are not affected. Vips() prepares arguments and environment
// before its loop, so only the child's life from start to exit is timed.
extern char** environ;

namespace {

// The two axes shrink by different factors, 1920 / 6000 = 0.32 and 1080 / 4000 = 0.27, so both
// must be passed to vips.
constexpr int32_t kSrcW = 6000, kSrcH = 4000, kDstW = 1920, kDstH = 1080;

// The factor c + 1 gives each channel its own slope, and the final mask wraps the sum into a byte.
// For x = 100, y = 50, c = 1 the parts are 28, 10 and 14, which makes 52.
uint8_t Pattern(int32_t x, int32_t y, int32_t c)
{
    // smooth bands with some texture: a photo-like mix rather than pure noise
    return static_cast<uint8_t>((x * (c + 1) / 7 + y / 5 + ((x * 31 + y * 17) & 15)) & 255);
}

TIEBitmap& Source()
{
    static std::unique_ptr<TIEBitmap> source = [] {
        auto b = std::make_unique<TIEBitmap>();
        b->SetSizeThreshold(int64_t(1) << 40);  // keep it in memory whatever the machine's size
        b->Allocate(kSrcW, kSrcH, ie24BGR);
        for (int32_t y = 0; y < kSrcH; ++y) {
            auto* row = static_cast<uint8_t*>(b->Scanline(y));
            for (int32_t x = 0; x < kSrcW; ++x)
                for (int32_t c = 0; c < 3; ++c)
                    row[3 * x + c] = Pattern(x, y, c);
        }
        return b;
    }();
    return *source;
}

void Resample(benchmark::State& state, int32_t cpus)
{
    TIEBitmap& src = Source();
    TIEBitmap dst;
    dst.SetSizeThreshold(int64_t(1) << 40);
    dst.Allocate(kDstW, kDstH, ie24BGR);
    // The count is a global shared with the other benchmarks, so the old value is saved here and
    // restored after the loop.
    const int32_t saved = IEGlobalCPUCount;
    IEGlobalCPUCount = cpus;
    for (auto _ : state) {
        ResampleTwoPass(&src, &dst, rfLanczos3);
        benchmark::DoNotOptimize(dst.Scanline(0));
    }
    // Read before the old count is restored, so the counter describes this run.
    state.counters["workers"] = IEWorkerCount(kSrcH);
    IEGlobalCPUCount = saved;
}

void BM_ResampleLanczos3_Threads(benchmark::State& state)
{
    // hardware_concurrency() may return 0 when the number is unknown; max turns that into one.
    Resample(state, static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())));
}
BENCHMARK(BM_ResampleLanczos3_Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResampleLanczos3_SingleThread(benchmark::State& state)
{
    Resample(state, 1);
}
BENCHMARK(BM_ResampleLanczos3_SingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Returns the first of the two paths that exists, or an empty string, which Vips() takes as a
// reason to skip.
std::string FindVips()
{
    for (const char* p : {"/usr/bin/vips", "/usr/local/bin/vips"})
        if (std::filesystem::exists(p))
            return p;
    return {};
}

const std::filesystem::path& PpmFile()
{
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / ("plinder-bench-" + std::to_string(getpid()) + ".ppm");
        std::ofstream f(p, std::ios::binary);
        f << "P6\n" << kSrcW << " " << kSrcH << "\n255\n";
        TIEBitmap& src = Source();
        std::vector<char> rgb(static_cast<size_t>(kSrcW) * 3);
        for (int32_t y = 0; y < kSrcH; ++y) {
            const auto* row = static_cast<const uint8_t*>(src.Scanline(y));
            for (int32_t x = 0; x < kSrcW; ++x) {
                // PPM wants red first and the bitmap holds blue first, so bytes 0 and 2 are
                // exchanged.
                rgb[3 * x] = static_cast<char>(row[3 * x + 2]);
                rgb[3 * x + 1] = static_cast<char>(row[3 * x + 1]);
                rgb[3 * x + 2] = static_cast<char>(row[3 * x]);
            }
            f.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
        }
        std::atexit([] { std::filesystem::remove(PpmFile()); });
        return p;
    }();
    return path;
}

void Vips(benchmark::State& state, bool oneThread)
{
    const std::string vips = FindVips();
    if (vips.empty()) {
        state.SkipWithError("vips is not installed (Debian package libvips-tools)");
        return;
    }
    const std::string in = PpmFile().string();
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("plinder-bench-" + std::to_string(getpid()) + ".v")).string();
    // to_string writes six decimals, here "0.320000" and "0.270000". The first is the plain scale
    // argument, the second goes to --vscale.
    const std::string h = std::to_string(double(kDstW) / kSrcW), v = std::to_string(double(kDstH) / kSrcH);
    std::vector<std::string> args = {vips, "resize", in, out, h, "--vscale", v, "--kernel", "lanczos3"};
    // The pointers lead into the strings of args, so args must be complete before this and must
    // stay unchanged until the last spawn. The list ends with a null pointer, as posix_spawn
    // requires.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Copies the environment so that the child's can be extended without changing this process's
    // own. As with args, all strings are added before pointers to them are taken.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    if (oneThread)
        envStore.emplace_back("VIPS_CONCURRENCY=1");
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        // Starts the program directly, with no shell, so no shell start-up is timed. A non-zero
        // result means there is no child to wait for, hence the break before waitpid.
        if (posix_spawn(&pid, vips.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
            state.SkipWithError("vips could not be started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Both tests are needed: a child killed by a signal has no exit status to read.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("vips failed");
            break;
        }
    }
    // Reached after a break too, so a failed run also clears its output.
    std::filesystem::remove(out);
}

void BM_VipsResize_Threads(benchmark::State& state)
{
    Vips(state, false);
}
BENCHMARK(BM_VipsResize_Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsResize_OneThread(benchmark::State& state)
{
    Vips(state, true);
}
BENCHMARK(BM_VipsResize_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
