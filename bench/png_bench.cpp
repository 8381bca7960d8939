// PNG speed against the peers, in one run: decoding a 24-megapixel RGB file (ours against
// pngtopnm and vips), and writing it at our default compression level (ours against ImageMagick
// at the same zlib level and filter). The peers run as processes on the same files; their times
// include starting the process. The input is made once in the temporary folder.
#include "codecs/PngCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::filesystem::path Folder() { return std::filesystem::temp_directory_path() / "plinder-png-bench"; }
std::filesystem::path Ppm() { return Folder() / "photo.ppm"; }
std::filesystem::path Png() { return Folder() / "photo.png"; }

// A photo-like picture: smooth shading with some grain.
void Paint(TIEBitmap& b)
{
    b.Allocate(kWidth, kHeight, ie24BGR);
    std::mt19937 rng(5);
    for (int y = 0; y < kHeight; ++y) {
        auto* p = static_cast<uint8_t*>(b.Scanline(y));
        for (int x = 0; x < kWidth; ++x, p += 3) {
            const int grain = static_cast<int>(rng() % 7) - 3;
            p[0] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + grain, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp((x + y) * 255 / (kWidth + kHeight) + grain, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(y * 255 / kHeight + grain, 0, 255));
        }
    }
}

// The input files: a PPM of the picture, and a PNG of it made by ImageMagick (adaptive filters,
// as typical files have).
bool Prepare()
{
    static const bool ready = [] {
        std::filesystem::create_directories(Folder());
        if (!std::filesystem::exists(Ppm())) {
            TIEBitmap b;
            Paint(b);
            TFileStream f(Ppm(), fmCreate);
            const std::string header = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
            f.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
            std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
            for (int y = 0; y < kHeight; ++y) {
                const auto* p = static_cast<const uint8_t*>(b.Scanline(y));
                for (int x = 0; x < kWidth; ++x) {
                    row[x * 3] = p[x * 3 + 2];
                    row[x * 3 + 1] = p[x * 3 + 1];
                    row[x * 3 + 2] = p[x * 3];
                }
                f.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
            }
        }
        if (!std::filesystem::exists(Png()))
            std::system(("/usr/bin/convert '" + Ppm().string() + "' -quality 95 '" + Png().string() + "'").c_str());
        return std::filesystem::exists(Png());
    }();
    return ready;
}

void RunPeer(benchmark::State& state, const std::string& tool, const std::string& command)
{
    if (!Prepare() || !std::filesystem::exists(tool)) {
        state.SkipWithError(("needs " + tool).c_str());
        return;
    }
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError(("failed: " + command).c_str());
}

void BM_DecodeOurs(benchmark::State& state)
{
    if (!Prepare()) {
        state.SkipWithError("needs /usr/bin/convert to make the input");
        return;
    }
    for (auto _ : state) {
        TFileStream f(Png(), fmOpenRead);
        TIEBitmap b;
        TIOParamsVals params;
        std::unique_ptr<TIEMask> mask;
        std::atomic<bool> aborted{false};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        ReadPngStream(f, &b, params, false, mask, false, progress);
        if (aborted)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(b.Scanline(0));
    }
}

void BM_DecodePngtopnm(benchmark::State& state)
{
    RunPeer(state, "/usr/bin/pngtopnm", "/usr/bin/pngtopnm '" + Png().string() + "' > /dev/null");
}

void BM_DecodeVips(benchmark::State& state)
{
    // "avg" decodes every pixel and adds a cheap sum.
    RunPeer(state, "/usr/bin/vips", "/usr/bin/vips avg '" + Png().string() + "' > /dev/null");
}

// state.range(0): PNG_FILTER (0 none, our default; 5 the library's adaptive choice).
void BM_WriteOurs(benchmark::State& state)
{
    if (!Prepare()) {
        state.SkipWithError("needs /usr/bin/convert to make the input");
        return;
    }
    TIEBitmap b;
    Paint(b);
    const auto out = Folder() / "ours.png";
    for (auto _ : state) {
        TFileStream f(out, fmCreate);
        TIOParamsVals params;  // PNG_COMPRESSION 9
        params.PNG_FILTER = static_cast<uint8_t>(state.range(0));
        std::atomic<bool> aborted{false};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        WritePngStream(f, &b, params, nullptr, progress);
        if (aborted)
            state.SkipWithError("write failed");
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
}

// ImageMagick chooses its filters adaptively for these files whatever it is asked: compare it
// with our writer at the library's adaptive choice too.
void BM_WriteImageMagick(benchmark::State& state)
{
    const auto out = Folder() / "im.png";
    RunPeer(state, "/usr/bin/convert",
            "/usr/bin/convert '" + Ppm().string() +
                "' -define png:compression-level=9 -define png:compression-filter=0 '" + out.string() + "'");
    if (std::filesystem::exists(out))
        state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
}

}  // namespace

BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DecodePngtopnm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DecodeVips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WriteOurs)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_WriteImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
