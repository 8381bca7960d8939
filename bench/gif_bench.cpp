// GIF speed against netpbm, in one run, on the 24-megapixel GIF of the benchmark corpus (a
// 216-colour cube, Floyd-Steinberg dithered): decoding it (ours through the image I/O component,
// as the viewer loads a file, against "giftopnm > /dev/null"), and turning it into an 8-bit BMP
// (load and save, as ieconvert does, against "giftopnm | ppmtobmp -bpp 8"). The peers run as
// processes; their times include starting them. PLINDER_BENCH_GIF names another input.
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path Input()
{
    const char* env = std::getenv("PLINDER_BENCH_GIF");
    return env != nullptr ? std::filesystem::path(env) : std::filesystem::path("/tmp/plinder-bench/other/24mp.gif");
}

std::filesystem::path OutputFolder()
{
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("plinder-gif-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

bool HaveInput(benchmark::State& state)
{
    if (std::filesystem::exists(Input()))
        return true;
    state.SkipWithError("no input: run /work/shared/bench/make-corpus.sh or set PLINDER_BENCH_GIF");
    return false;
}

void RunPeer(benchmark::State& state, const std::string& tool, const std::string& command)
{
    if (!HaveInput(state))
        return;
    if (access(tool.c_str(), X_OK) != 0) {
        state.SkipWithError((tool + " is not installed").c_str());
        return;
    }
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
}

std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

void BM_OurGifDecode(benchmark::State& state)
{
    if (!HaveInput(state))
        return;
    for (auto _ : state) {
        TVaruzIrIO io;
        io.LoadFromFile(Input());
        if (io.Aborting || io.IEBitmap()->Width() < 1) {
            state.SkipWithError("our reader failed");
            break;
        }
    }
}

void BM_PeerGiftopnm(benchmark::State& state)
{
    RunPeer(state, "/usr/bin/giftopnm", "/usr/bin/giftopnm " + Quoted(Input()) + " > /dev/null");
}

// ieconvert's path: the loaded GIF keeps 8 bits per sample in one sample per pixel, which the
// BMP writer takes as an 8-bit paletted file.
void BM_OurGifTo8BitBmp(benchmark::State& state)
{
    if (!HaveInput(state))
        return;
    const auto out = OutputFolder() / "ours.bmp";
    for (auto _ : state) {
        TVaruzIrIO io;
        io.LoadFromFile(Input());
        io.SaveToFileByExtension(out);
        if (io.Aborting) {
            state.SkipWithError("our conversion failed");
            break;
        }
    }
    std::filesystem::remove(out);
}

void BM_PeerGiftopnmPpmtobmp8(benchmark::State& state)
{
    const auto out = OutputFolder() / "peer.bmp";
    RunPeer(state, "/usr/bin/ppmtobmp",
            "/usr/bin/giftopnm " + Quoted(Input()) + " 2>/dev/null | /usr/bin/ppmtobmp -bpp 8 > " + Quoted(out) +
                " 2>/dev/null");
    std::filesystem::remove(out);
}

BENCHMARK(BM_OurGifDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PeerGiftopnm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_OurGifTo8BitBmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PeerGiftopnmPpmtobmp8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace
