// JPEG decoding speed beside djpeg on the same 24-megapixel file, full size and at 1/8.
// The file is made here by our encoder (quality 90, 4:2:0) from a textured picture.
// Goal: our decode within 1.10 times djpeg's time, at both sizes.
#include "codecs/JpegCodec.h"
#include "codecs/JpegPlugin.h"
#include "imaging/CoreServices.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Writes a 6000 x 4000 JPEG to the temporary folder on the first call and hands its path to our
// decoder and to djpeg, so both read the same bytes. The benchmarks at the end are thin wrappers
// that pass a scale, a plug-in switch or djpeg options to two shared loops. Both loops fetch the
// path before timing starts, so making the picture is not counted. The global IEJpegTurboAvailable
// carries the plug-in choice to the decoder and is set back to false after a run.
const fs::path& BenchFile()
{
    static const fs::path file = [] {
        const fs::path p = fs::temp_directory_path() / "plinder-jpeg-bench-24mp.jpg";
        TIEBitmap bmp(6000, 4000, ie24BGR);
        // A fixed start value gives the same picture in every run; the unsigned arithmetic wraps
        // at 32 bits by definition.
        uint32_t seed = 12345;
        for (int32_t y = 0; y < 4000; ++y) {
            auto* row = static_cast<uint8_t*>(bmp.Scanline(y));
            for (int32_t x = 0; x < 6000; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>(seed >> 27);  // 0..31: texture like a photo's
                // The mask lets bright values wrap: at x = 5999 the ramp is 249, and noise of 31
                // gives 280, stored as 24.
                row[3 * x + 0] = static_cast<uint8_t>((x / 24 + noise) & 0xFF);
                row[3 * x + 1] = static_cast<uint8_t>((y / 16 + noise) & 0xFF);
                row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 40 + noise) & 0xFF);
            }
        }
        TIOParamsVals params;
        params.JPEG_QUALITY = 90;
        TFileStream out(p, fmCreate);
        std::atomic<bool> aborted{false};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        EncodeJpegToStream(out, &bmp, params, progress);
        return p;
    }();
    // The file goes when the benchmark ends.
    static const struct TRemover {
        // Declared after the path, so it is destroyed first and the path is still alive here. The
        // error_code overload keeps a failed removal from throwing out of a destructor.
        ~TRemover()
        {
            std::error_code ec;
            fs::remove(file, ec);
        }
    } remover;
    return file;
}

// reuse: decode into one bitmap across iterations, as a viewer's working bitmap is reused;
// otherwise every decode also pays for a new pixel block (about 40 ms of page faults here).
void OurDecode(benchmark::State& state, uint8_t scale, bool plugin, bool reuse = false)
{
    const fs::path& file = BenchFile();
    if (plugin) {
        // Loaded once and the answer kept, because the flag is cleared at the end of a run and
        // could not tell a later run whether loading had worked.
        static const bool loaded = [] {
            JpegTurboInitialize("");
            return IEJpegTurboAvailable;
        }();
        if (!loaded) {
            state.SkipWithError("kvplugin05.so not beside the benchmark");
            return;
        }
    }
    IEJpegTurboAvailable = plugin;
    TIEBitmap kept;
    for (auto _ : state) {
        TFileStream in(file, fmOpenRead);
        // Built and destroyed inside the timed loop, so without reuse its pixel memory is paid for
        // in each iteration; with reuse it stays empty.
        TIEBitmap fresh;
        TIEBitmap& bmp = reuse ? kept : fresh;
        TIOParamsVals params;
        params.JPEG_SCALE = scale;
        // The decoder reports failure through this flag; a new one per iteration keeps an earlier
        // failure from marking a later decode.
        std::atomic<bool> aborted{false};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        DecodeJpegFromStream(&in, nullptr, &bmp, params, progress, false, false, true, false, true, false);
        if (aborted)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bmp.Scanline(0));
    }
    IEJpegTurboAvailable = false;
}

void Djpeg(benchmark::State& state, const char* options)
{
    // Output goes to /dev/null so that no disk write is timed.
    const std::string cmd = std::string("/usr/bin/djpeg -dct int ") + options + " -outfile /dev/null " +
        BenchFile().string();
    if (!fs::exists("/usr/bin/djpeg")) {
        state.SkipWithError("djpeg missing");
        return;
    }
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("djpeg failed");
}

void BM_OurDecodeFull(benchmark::State& s) { OurDecode(s, 1, false); }
void BM_OurDecodeFullPlugin(benchmark::State& s) { OurDecode(s, 1, true); }
void BM_OurDecodeFullReused(benchmark::State& s) { OurDecode(s, 1, false, true); }
void BM_DjpegFull(benchmark::State& s) { Djpeg(s, ""); }
// Scale value 4 is the row to set beside djpeg's -scale 1/8.
void BM_OurDecodeEighth(benchmark::State& s) { OurDecode(s, 4, false); }
void BM_OurDecodeEighthPlugin(benchmark::State& s) { OurDecode(s, 4, true); }
void BM_DjpegEighth(benchmark::State& s) { Djpeg(s, "-scale 1/8"); }

}  // namespace

// Real time is needed for a fair comparison: djpeg works in a child process, whose CPU time this
// process's own clock would miss.
BENCHMARK(BM_OurDecodeFull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OurDecodeFullPlugin)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OurDecodeFullReused)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DjpegFull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OurDecodeEighth)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OurDecodeEighthPlugin)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DjpegEighth)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
