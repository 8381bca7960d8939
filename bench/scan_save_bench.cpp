// Saving scanned pages, in one run: ten A4 pages at 300 dpi (2480 x 3508, 24-bit, a document-like
// mix of text lines and a photo block) written by the scan board's writer as one multi-page PDF
// (its default quality, JPEG 90) beside ImageMagick's convert of the same pages to PDF at the same
// quality, and as one LZW multi-page TIFF beside `tiffcp -c lzw` of the same pages. The tools read
// the pages from uncompressed files in a memory-backed folder, written once before timing.
// Goals: PDF at most 0.5 times convert's time; TIFF at most 1.0 times tiffcp's.
// Compare medians: --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "scanboard/ScanOutput.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int kPages = 10;

const fs::path& Folder()
{
    static const fs::path folder = [] {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "plinder-scansave-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return fs::path(pattern);
    }();
    return folder;
}

std::vector<std::unique_ptr<TIEBitmap>>& Pages()
{
    static std::vector<std::unique_ptr<TIEBitmap>> pages = [] {
        std::vector<std::unique_ptr<TIEBitmap>> list;
        uint32_t seed = 1;
        for (int p = 0; p < kPages; ++p) {
            auto b = std::make_unique<TIEBitmap>();
            // In memory: the disk holds only the tools' inputs, in a memory-backed folder.
            b->SetLocation(ieHeap);
            b->Allocate(2480, 3508, ie24BGR);
            for (int y = 0; y < 3508; ++y) {
                auto* row = static_cast<uint8_t*>(b->Scanline(y));
                const bool text = y > 300 && y < 3200 && (y % 50) < 28;
                for (int x = 0; x < 2480; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    uint8_t v = uint8_t(245 + (seed >> 28));
                    if (text && x > 250 && x < 2230 && ((x / 37 + y / 50 + p) % 7) != 0 && (seed >> 24) < 120)
                        v = uint8_t(20 + (seed >> 27));
                    row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v;
                    if (y > 2000 && y < 2800 && x > 300 && x < 1300) {
                        row[x * 3] = uint8_t(x + p * 9);
                        row[x * 3 + 1] = uint8_t(y / 3 + (seed >> 29));
                        row[x * 3 + 2] = uint8_t((x + y) / 5);
                    }
                }
            }
            TVaruzIrIO io(b.get());
            io.Params().TIFF_COMPRESSION = 0;
            io.Params().SetDpiX(300);
            io.Params().SetDpiY(300);
            io.SaveToFileTIFF(Folder() / ("p" + std::to_string(p) + ".tif"));
            list.push_back(std::move(b));
        }
        return list;
    }();
    return pages;
}

TScanSaveChoice Choice(int32_t format)
{
    TScanSaveChoice c;
    c.Format = format;
    c.PdfQuality = 2;       // "90"
    c.TiffCompression = 1;  // LZW
    c.MultiPage = true;
    c.SkipExisting = false;
    c.Digits = 0;
    c.BaseName = "ours";
    c.OutputFolder = QString::fromStdString(Folder().string()) + "/";
    return c;
}

void Ours(benchmark::State& state, int32_t format)
{
    std::vector<TScanOutputPage> pages;
    for (auto& b : Pages())
        pages.push_back({b.get(), 300, true});
    const TScanSaveChoice c = Choice(format);
    for (auto _ : state) {
        const TScanSaveResult r = WriteScanPages(c, pages);
        if (r.SavedCount != kPages) {
            state.SkipWithError("not every page was written");
            break;
        }
    }
}

void Tool(benchmark::State& state, const std::string& command)
{
    Pages();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(command.c_str());
            break;
        }
}

std::string Inputs()
{
    std::string list;
    for (int p = 0; p < kPages; ++p)
        list += " '" + (Folder() / ("p" + std::to_string(p) + ".tif")).string() + "'";
    return list;
}

void BM_PdfOurs(benchmark::State& state) { Ours(state, 1); }
void BM_PdfConvert(benchmark::State& state)
{
    Tool(state, "MAGICK_THREAD_LIMIT=1 convert" + Inputs() + " -compress JPEG -quality 90 PDFA:'" +
                    (Folder() / "convert.pdf").string() + "'");
}
void BM_TiffOurs(benchmark::State& state) { Ours(state, 2); }
void BM_TiffTiffcp(benchmark::State& state)
{
    Tool(state, "tiffcp -c lzw" + Inputs() + " '" + (Folder() / "tiffcp.tif").string() + "'");
}

}  // namespace

BENCHMARK(BM_PdfOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdfConvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffTiffcp)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(Folder());
    return 0;
}
