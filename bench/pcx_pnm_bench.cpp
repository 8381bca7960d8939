// PCX and PPM decoding speed beside netpbm, in one run: the 24-megapixel files of the benchmark
// corpus (/tmp/plinder-bench, or $PLINDER_BENCH_DIR) decoded by our readers into a new bitmap,
// and by pcxtoppm and pamtopnm into /dev/null. The peers run as processes; their times include
// starting the process. Each figure is the median of several runs.
#include "codecs/PcxCodec.h"
#include "codecs/PnmCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Times our PCX and PPM readers and the netpbm tools on the same corpus files. One loop takes the
// reader as a callable and decodes into a new bitmap; the other runs a shell command and checks
// its exit status. Both check for their input before timing and report a rate based on the file's
// size, so the two rows of one format compare directly.
fs::path Corpus()
{
    const char* dir = std::getenv("PLINDER_BENCH_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path("/tmp/plinder-bench");
}

fs::path Pcx() { return Corpus() / "other" / "24mp.pcx"; }
fs::path Ppm() { return Corpus() / "src" / "24mp.ppm"; }

// Read is called with the open stream, an empty bitmap, default parameters and the progress
// object; the lambdas below adapt readers with different signatures to this one shape.
template <typename Read>
void Ours(benchmark::State& state, const fs::path& file, Read read)
{
    if (!fs::exists(file)) {
        state.SkipWithError(("needs " + file.string() + " (shared/bench/make-corpus.sh)").c_str());
        return;
    }
    for (auto _ : state) {
        // Opened inside the loop because the peer also opens the file in every run.
        TFileStream in(file, fmOpenRead);
        TIEBitmap bitmap;
        TIOParamsVals params;
        std::atomic<bool> aborted{false};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        read(in, bitmap, params, progress);
        // The width check also catches a reader that returns without raising the flag but leaves
        // the bitmap empty or wrongly sized; it ties this loop to pictures 6000 pixels wide.
        if (aborted || bitmap.Width() != 6000)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bitmap.Scanline(0));
    }
    // Counts bytes of the file, not of decoded pixels, so rates for PCX and PPM are not comparable
    // with each other.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
}

// The tool's path is passed apart from the command so its presence can be tested before the shell
// runs it.
void Peer(benchmark::State& state, const fs::path& file, const std::string& tool, const std::string& command)
{
    if (!fs::exists(file) || !fs::exists(tool)) {
        state.SkipWithError(("needs " + file.string() + " and " + tool).c_str());
        return;
    }
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError(("failed: " + command).c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
}

void BM_PcxOurs(benchmark::State& state)
{
    Ours(state, Pcx(), [](TStream& in, TIEBitmap& b, TIOParamsVals& p, TIEIOProgress& progress) {
        DecodePcxFromStream(in, &b, p, in.Size(), progress, false);
    });
}

void BM_PcxPcxtoppm(benchmark::State& state)
{
    Peer(state, Pcx(), "/usr/bin/pcxtoppm", "/usr/bin/pcxtoppm '" + Pcx().string() + "' > /dev/null");
}

void BM_PpmOurs(benchmark::State& state)
{
    Ours(state, Ppm(), [](TStream& in, TIEBitmap& b, TIOParamsVals& p, TIEIOProgress& progress) {
        ReadPnmStream(in, &b, p, false, progress);
    });
}

void BM_PpmPamtopnm(benchmark::State& state)
{
    // The quotes keep a corpus path with spaces in one piece for the shell.
    Peer(state, Ppm(), "/usr/bin/pamtopnm", "/usr/bin/pamtopnm < '" + Ppm().string() + "' > /dev/null");
}

}  // namespace

// Seven repetitions of three decodes make 21 in all; each repetition yields the mean of its three,
// and the reported median is taken over the seven.
BENCHMARK(BM_PcxOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_PcxPcxtoppm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_PpmOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_PpmPamtopnm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(7)->ReportAggregatesOnly(true);
