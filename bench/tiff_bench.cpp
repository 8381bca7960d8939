// TIFF decoding speed against libtiff, in one run: each 24-megapixel file of the benchmark corpus
// (uncompressed, LZW, LZW with the horizontal predictor, deflate) loaded into memory through the
// image I/O component, beside `tiffcp -c none` copying the same file uncompressed. The peer runs
// as a process; its time includes starting it and writing its output. Each runs once per file:
// ask for --benchmark_repetitions, or let bench/tiff-decode.sh run this program several times
// and print the medians and their ratio.
// PLINDER_BENCH_DIR names the corpus folder (default /tmp/plinder-bench).
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr std::array<const char*, 4> kFiles = {"24mp-none.tif", "24mp-lzw.tif", "24mp-lzw-pred.tif",
                                               "24mp-deflate.tif"};

std::filesystem::path Corpus()
{
    const char* dir = std::getenv("PLINDER_BENCH_DIR");
    return std::filesystem::path(dir != nullptr && *dir != '\0' ? dir : "/tmp/plinder-bench") / "tiff";
}

void DecodeOurs(benchmark::State& state, const std::filesystem::path& file)
{
    if (!std::filesystem::exists(file)) {
        state.SkipWithError(("needs " + file.string() + " (make-corpus.sh)").c_str());
        return;
    }
    for (auto _ : state) {
        TVaruzIrIO io;
        io.LoadFromFile(file);
        if (io.Aborting) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(io.IEBitmap()->Scanline(0));
    }
}

void DecodeTiffcp(benchmark::State& state, const std::filesystem::path& file)
{
    const std::filesystem::path tool = "/usr/bin/tiffcp";
    if (!std::filesystem::exists(file) || !std::filesystem::exists(tool)) {
        state.SkipWithError("needs tiffcp and the corpus");
        return;
    }
    const auto out = std::filesystem::temp_directory_path() / "plinder-tiff-bench-tiffcp.tif";
    const std::string command = tool.string() + " -c none '" + file.string() + "' '" + out.string() + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
    std::filesystem::remove(out);
}

// Ours and the peer side by side for each file, so that both see the same machine load.
const bool kRegistered = [] {
    for (const char* name : kFiles) {
        const auto file = Corpus() / name;
        for (auto* b : {benchmark::RegisterBenchmark((std::string("Ours/") + name).c_str(), DecodeOurs, file),
                        benchmark::RegisterBenchmark((std::string("Tiffcp/") + name).c_str(), DecodeTiffcp, file)})
            b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }
    return true;
}();

}  // namespace
