// Quantizing a 24-megapixel photo-like image to 256 colours, and ImageMagick's
// "-colors 256 -dither None" on the same image in the same run. Then a 24-megapixel image made of
// 216 colours (a dithered picture's kind), whose palette is exactly its own colours: building it
// and mapping every pixel, beside netpbm's "ppmtobmp -bpp 8" on the same pixels (which finds the
// colours, maps every pixel and writes the file).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEQuantizer.h"

namespace {
// Times palette building and pixel mapping in this process, and outside commands given the same
// pixels through a temporary PPM. Photo() paints a noisy picture once and Cube216() derives from
// it a picture of at most 216 colours. Both keep their result for the whole run, and the
// benchmarks fetch it before their timed loops, so painting is not measured. The command
// benchmarks check for the tool, write its input, and remove their folder after the loop. Fixed
// seeds make the noise repeat from run to run.
constexpr int W = 6000, H = 4000;

TIEBitmap& Photo()
{
    static std::unique_ptr<TIEBitmap> img = [] {
        auto b = std::make_unique<TIEBitmap>();
        b->SetLocation(ieHeap);
        // The huge threshold is there to keep the bitmap in memory, so that disk access stays out
        // of the timings.
        b->SetSizeThreshold(int64_t(1) << 40);
        b->Allocate(W, H, ie24BGR);
        uint32_t seed = 1;
        for (int y = 0; y < H; ++y) {
            auto* p = static_cast<uint8_t*>(b->Scanline(y));
            const double v = double(y) / H;
            for (int x = 0; x < W; ++x, p += 3) {
                const double u = double(x) / W;
                seed = seed * 1664525u + 1013904223u;
                // The unsigned product wraps by design; the top three bits of the seed give 0 to
                // 7, so the grain n runs from -4 to 3. All three channels of a pixel get the same
                // n, which shifts its brightness rather than its hue.
                const int n = int(seed >> 29) - 4;
                p[2] = uint8_t(std::clamp(128 + 110 * std::sin(6 * u + 2 * v) + n, 0.0, 255.0));
                p[1] = uint8_t(std::clamp(120 + 100 * std::sin(4 * v - 3 * u + 1) + n, 0.0, 255.0));
                p[0] = uint8_t(std::clamp(100 + 90 * std::cos(5 * u * v + 3 * u) + n, 0.0, 255.0));
            }
        }
        return b;
    }();
    return *img;
}

void BM_Quantize256(benchmark::State& state)
{
    TIEBitmap& img = Photo();
    TRGB pal[256];
    for (auto _ : state) {
        // Constructed inside the loop, so each iteration pays for analysing the picture again as
        // well as for the mapping below.
        TIEQuantizer q(&img, 0, -1, 256, 255, pal);
        // Mapping every pixel is part of what a palette conversion costs.
        int64_t sum = 0;
        for (int y = 0; y < H; ++y) {
            const auto* p = static_cast<const TRGB*>(img.Scanline(y));
            for (int x = 0; x < W; ++x)
                sum += q.MapColor(p[x]);
        }
        // Uses the sum, without which the compiler could drop the whole mapping loop.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Quantize256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ImageMagickColors256(benchmark::State& state)
{
    if (access("/usr/bin/convert", X_OK) != 0) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    TIEBitmap& img = Photo();
    // The process id keeps two runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("plinder-qbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto in = dir / "in.ppm", out = dir / "out.ppm";
    {
        // The stream lives in its own block: leaving it flushes and closes the file before the
        // command reads it.
        std::ofstream f(in, std::ios::binary);
        f << "P6\n" << W << " " << H << "\n255\n";
        std::string row(size_t(W) * 3, '\0');
        for (int y = 0; y < H; ++y) {
            const auto* p = static_cast<const uint8_t*>(img.Scanline(y));
            for (int x = 0; x < W; ++x) {
                // PPM stores red first while the bitmap's rows store blue first, so the outer two
                // bytes change places.
                row[size_t(x) * 3] = char(p[x * 3 + 2]);
                row[size_t(x) * 3 + 1] = char(p[x * 3 + 1]);
                row[size_t(x) * 3 + 2] = char(p[x * 3]);
            }
            f.write(row.data(), std::streamsize(row.size()));
        }
    }
    const std::string cmd = "/usr/bin/convert '" + in.string() + "' -dither None -colors 256 'ppm:" + out.string() + "'";
    // The time covers the whole command: starting it, reading the PPM, reducing the colours and
    // writing the result.
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ImageMagickColors256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Each pixel one of the 6 x 6 x 6 cube's colours, chosen as error diffusion would scatter them.
TIEBitmap& Cube216()
{
    static std::unique_ptr<TIEBitmap> img = [] {
        TIEBitmap& photo = Photo();
        auto b = std::make_unique<TIEBitmap>();
        b->SetLocation(ieHeap);
        b->SetSizeThreshold(int64_t(1) << 40);
        b->Allocate(W, H, ie24BGR);
        uint32_t seed = 7;
        for (int y = 0; y < H; ++y) {
            const auto* in = static_cast<const uint8_t*>(photo.Scanline(y));
            auto* out = static_cast<uint8_t*>(b->Scanline(y));
            for (int x = 0; x < W * 3; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // Adds noise of 0 to 63, then rounds down to a multiple of 51, which leaves six
                // levels per channel. An input of 100 becomes 51 for noise 0 or 1, 102 for 2 to 52
                // and 153 for 53 to 63. The min is needed at the bright end: 255 + 63 = 318 would
                // give step 6, and 6 * 51 = 306 does not fit a byte.
                out[x] = uint8_t(std::min(5, (in[x] + int(seed >> 26)) / 51) * 51);
            }
        }
        return b;
    }();
    return *img;
}

void BM_MapOwnColours216(benchmark::State& state)
{
    TIEBitmap& img = Cube216();
    TRGB pal[256];
    // One row of palette indices, overwritten by each MapRow call; it must hold at least W
    // entries.
    std::vector<uint8_t> row(W);
    for (auto _ : state) {
        TIEQuantizer q(&img, 0, -1, 256, 255, pal);
        // With at most 216 colours in the picture the palette has room for each of them. If the
        // quantizer does not report an exact palette, the timing would be of a different task, so
        // the run is given up.
        if (!q.Exact()) {
            state.SkipWithError("the image has more than 256 colours");
            break;
        }
        for (int y = 0; y < H; ++y)
            q.MapRow(static_cast<const TRGB*>(img.Scanline(y)), row.data(), W);
        benchmark::DoNotOptimize(row.data());
    }
}
BENCHMARK(BM_MapOwnColours216)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PpmtobmpOwnColours216(benchmark::State& state)
{
    if (access("/usr/bin/ppmtobmp", X_OK) != 0) {
        state.SkipWithError("netpbm's ppmtobmp is not installed");
        return;
    }
    TIEBitmap& img = Cube216();
    const auto dir = std::filesystem::temp_directory_path() / ("plinder-qbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto in = dir / "cube.ppm", out = dir / "cube.bmp";
    {
        std::ofstream f(in, std::ios::binary);
        f << "P6\n" << W << " " << H << "\n255\n";
        std::string line(size_t(W) * 3, '\0');
        for (int y = 0; y < H; ++y) {
            const auto* p = static_cast<const uint8_t*>(img.Scanline(y));
            for (int x = 0; x < W; ++x) {
                line[size_t(x) * 3] = char(p[x * 3 + 2]);
                line[size_t(x) * 3 + 1] = char(p[x * 3 + 1]);
                line[size_t(x) * 3 + 2] = char(p[x * 3]);
            }
            f.write(line.data(), std::streamsize(line.size()));
        }
    }
    // The bitmap comes out on standard output, hence the redirection to a file; the tool's
    // messages are discarded.
    const std::string cmd = "/usr/bin/ppmtobmp -bpp 8 '" + in.string() + "' > '" + out.string() + "' 2>/dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("ppmtobmp failed");
            break;
        }
    }
    std::filesystem::remove_all(dir);
}
// Real time is needed here, as the work is done in a child process that this thread's own CPU time
// does not include.
BENCHMARK(BM_PpmtobmpOwnColours216)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
}  // namespace
