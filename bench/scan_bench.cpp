// Scanning speed beside scanimage, in one run: ten colour A4 pages at 300 dpi from the feeder of
// SANE's test backend (no hardware), through the program's scanner path (the session on its own
// thread, pages handed to the interface thread as they come) and through `scanimage --batch`.
// Each side stores every page as a PNM file in the same memory-backed folder, as scanimage does
// and as a page store does with the page it received. Both use a private SANE configuration
// that names only the test backend. Goal: ours at most 1.1 times scanimage's time.
// Compare medians: --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "acquire/scanner/ScannerAcquisition.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEAcquireHooks.h"
#include "io/TIETWainParams.h"
#include "acquire/media/MediaHooks.h"
#include "io/PlatformServices.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// CPU seconds (user and system, all threads) of this process, or of its finished children.
double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

constexpr int kPages = 10;

// The private configuration: the test backend alone, with room for A4 pages.
const fs::path& ConfigFolder()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "plinder-scanbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::ofstream(fs::path(pattern) / "dll.conf") << "test\n";
        std::ofstream(fs::path(pattern) / "test.conf")
            << "number_of_devices 1\nmode Color\ndepth 8\nresolution 300.0\nresolution_min 1.0\nresolution_max 1200.0\n"
               "resolution_quant 1.0\ntest-picture \"Color pattern\"\ngeometry_min 0.0\ngeometry_max 300.0\n"
               "geometry_quant 1.0\ntl_x 0.0\ntl_y 0.0\nbr_x 210.0\nbr_y 297.0\n";
        setenv("SANE_CONFIG_DIR", pattern.c_str(), 1);
        return fs::path(pattern);
    }();
    return folder;
}

fs::path PageFolder()
{
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "plinder-scanpages-XXXXXX").string();
    return mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
}

// The page as a page store keeps it: a small header and the pixel block as it lies in memory
// (rows bottom-up, blue-green-red), in as few writes as it takes.
void WritePage(TIEBitmap& page, const fs::path& file)
{
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char header[64];
    const int n = std::snprintf(header, sizeof header, "P6\n# bottom-up blue-green-red\n%d %d\n255\n", page.Width(),
                                page.Height());
    bool ok = write(fd, header, size_t(n)) == n;
    const int h = page.Height();
    const auto* bottom = static_cast<const uint8_t*>(page.Scanline(h - 1));
    const auto* top = static_cast<const uint8_t*>(page.Scanline(0));
    const size_t rowLen = size_t(page.RowLen());
    if (top == bottom + (h - 1) * rowLen) {
        const size_t total = rowLen * size_t(h);
        for (size_t at = 0; ok && at < total;) {
            const ssize_t w = write(fd, bottom + at, total - at);
            ok = w > 0;
            at += ok ? size_t(w) : 0;
        }
    } else {
        for (int y = h - 1; ok && y >= 0; --y)
            ok = write(fd, page.Scanline(y), rowLen) == static_cast<ssize_t>(rowLen);
    }
    close(fd);
}

void BM_ScanOurs(benchmark::State& state)
{
    ConfigFolder();
    const auto services = std::make_shared<TIEPlatformServices>();
    IEAddMediaServices(*services);
    const fs::path folder = PageFolder();
    int64_t pixels = 0;
    const double cpu = CpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        TIETWainParams tw(nullptr, true, services);
        const std::string settings = "test-picture=Color pattern\nsource=Automatic Document Feeder\n";
        tw.SourceCustomData.Write(settings.data(), static_cast<int64_t>(settings.size()));
        tw.FillSourceList();
        tw.FillCapabilities();
        tw.SetBufferedTransfer(true);
        TIETWainCapabilities& c = tw.Capabilities;
        c.PixelType.SetCurrent(2);
        c.BitDepth.SetCurrent(24);
        c.XResolution.SetCurrent(300);
        c.YResolution.SetCurrent(300);
        c.FeederEnabled = true;
        c.AcquireFrameEnabled = true;
        c.AcquireFrame[0] = c.AcquireFrame[1] = 0;
        c.AcquireFrame[2] = 210 / 25.4;
        c.AcquireFrame[3] = 297 / 25.4;
        int pages = 0;
        TIETWainAcquireRequest request;
        request.Params = &tw;
        request.Page = [&](TIEBitmap* page, const TIOParamsVals&, TIOParamsVals*&) {
            WritePage(*page, folder / ("p" + std::to_string(++pages) + ".pnm"));
            pixels = int64_t(page->Width()) * page->Height();
        };
        const bool ok = IERunScannerAcquisition(request);
        state.PauseTiming();
        fs::remove_all(folder);
        fs::create_directory(folder);
        state.ResumeTiming();
        if (!ok || pages != kPages) {
            state.SkipWithError("the scan did not give ten pages");
            break;
        }
    }
    fs::remove_all(folder);
    state.counters["page_pixels"] = static_cast<double>(pixels);
    state.counters["cpu_ms"] = (CpuSeconds(RUSAGE_SELF) - cpu) * 1000 / double(state.iterations());
}

void BM_ScanScanimage(benchmark::State& state)
{
    const std::string pattern = PageFolder().string();
    if (pattern.empty()) {
        state.SkipWithError("no folder for the pages");
        return;
    }
    const std::string command = "SANE_CONFIG_DIR='" + ConfigFolder().string() +
                                "' scanimage -d test:0 --mode Color --depth 8 --resolution 300 -l 0 -t 0 -x 210 -y 297 "
                                "--test-picture 'Color pattern' --source 'Automatic Document Feeder' --format=pnm "
                                "--batch='" + pattern + "/p%d.pnm' 2>/dev/null";
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        std::system(command.c_str());
        state.PauseTiming();
        const auto count = std::distance(fs::directory_iterator(pattern), {});
        fs::remove_all(pattern);
        fs::create_directory(pattern);
        state.ResumeTiming();
        if (count != kPages) {
            state.SkipWithError("scanimage did not write ten pages");
            break;
        }
    }
    fs::remove_all(pattern);
    state.counters["cpu_ms"] = (CpuSeconds(RUSAGE_CHILDREN) - cpu) * 1000 / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_ScanOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanScanimage)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
