// Reading and writing a 6000 x 4000 24-bit BMP, beside reading the same bytes from a warm file
// into memory (the floor the reader is measured against; goal: within 3 times).
#include "codecs/BMPCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

// A row is 6000 * 3 = 18000 bytes, already a multiple of 4, so BMP needs no row padding and the
// pixel data comes to 72,000,000 bytes.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct Fixture {
    std::filesystem::path file;
    std::filesystem::path out;
    TIEBitmap bitmap;
    Fixture()
    {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        char tmpl[] = "/tmp/plinder-bmpbench-XXXXXX";
        const std::filesystem::path dir = mkdtemp(tmpl);
        file = dir / "in.bmp";
        out = dir / "out.bmp";
        bitmap.Allocate(kWidth, kHeight, ie24BGR);
        for (int y = 0; y < kHeight; ++y) {
            auto* row = static_cast<uint8_t*>(bitmap.Scanline(y));
            // The cast keeps the low 8 bits: at x = 100, y = 3 the sum is 703, stored as 191.
            for (int x = 0; x < kWidth * 3; ++x)
                row[x] = static_cast<uint8_t>(x * 7 + y);
        }
        TFileStream s(file, fmCreate);
        TIOParamsVals params;
        std::atomic<bool> failed{false};
        TIEIOProgress progress;
        progress.Aborting = &failed;
        WriteBmpStream(s, &bitmap, params, progress);
    }
    // Removes the whole temporary directory, so out.bmp goes along with in.bmp.
    ~Fixture() { std::filesystem::remove_all(file.parent_path()); }
};

Fixture& Data()
{
    // Built on the first call, which each benchmark makes before its loop, so generating and
    // writing the picture is not timed.
    static Fixture f;
    return f;
}

void BM_ReadBmp(benchmark::State& state)
{
    Fixture& f = Data();
    // Declared outside the loop, so every round after the first reads into a bitmap that was
    // already used.
    TIEBitmap bmp;
    for (auto _ : state) {
        TFileStream s(f.file, fmOpenRead);
        TIOParamsVals params;
        // A fresh flag each round, so one round's failure does not carry into the next.
        std::atomic<bool> failed{false};
        TIEIOProgress progress;
        progress.Aborting = &failed;
        std::unique_ptr<TIEMask> alpha;
        ReadBmpStream(s, &bmp, 0, params, progress, false, false, alpha, false);
        if (failed)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bmp.Scanline(0));
    }
    state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(f.file));
}

void BM_WriteBmp(benchmark::State& state)
{
    Fixture& f = Data();
    for (auto _ : state) {
        // Writes to out.bmp, leaving in.bmp intact for the read benchmarks whatever order they run
        // in.
        TFileStream s(f.out, fmCreate);
        TIOParamsVals params;
        std::atomic<bool> failed{false};
        TIEIOProgress progress;
        progress.Aborting = &failed;
        WriteBmpStream(s, &f.bitmap, params, progress);
        if (failed)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(f.file));
}

// The same bytes read from the warm file into memory: the floor for the reader.
void BM_RawFileRead(benchmark::State& state)
{
    Fixture& f = Data();
    // Sized and zero-filled before timing, so the loop measures opening and reading, not
    // allocation.
    std::vector<uint8_t> buffer(std::filesystem::file_size(f.file));
    for (auto _ : state) {
        TFileStream s(f.file, fmOpenRead);
        s.ReadBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}

}  // namespace

BENCHMARK(BM_RawFileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBmp)->Unit(benchmark::kMillisecond);
