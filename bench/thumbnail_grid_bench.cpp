// The thumbnail grid over the benchmark folder ($PLINDER_BENCH_DIR/folder, 200 twelve-megapixel
// JPEGs): making every thumbnail at the main window's cell size (150 x 150) on the grid's
// workers, one per processor, beside the same work done by vipsthumbnail and by djpeg -scale 1/8
// run in as many processes (xargs -P); and scrolling the full grid by one page in a 1024 x 768
// window, each step painted through the back buffer. items_per_second is thumbnails a second;
// cpu_ms_each is the processor time one thumbnail took (ours: every thread of the process; a
// peer: its processes), which other work on a shared machine does not inflate, and
// idle_per_second what that time gives with every processor free.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "views/ThumbnailGrid.h"
#include "views/ThumbnailLoader.h"

namespace {

std::string Folder()
{
    const char* dir = std::getenv("PLINDER_BENCH_DIR");
    return std::string(dir && *dir ? dir : "/tmp/plinder-bench") + "/folder";
}

std::vector<std::string> Pictures()
{
    std::vector<std::string> names;
    const QDir dir(QString::fromStdString(Folder()));
    for (const QString& n : dir.entryList({"*.jpg"}, QDir::Files, QDir::Name))
        names.push_back(dir.filePath(n).toStdString());
    return names;
}

int32_t Processors()
{
    return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

// Processor time (user and system) of this process, or of its waited-for children, in ms.
double CpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void CpuCounters(benchmark::State& state, double cpuMs, int64_t items)
{
    if (items <= 0)
        return;
    state.counters["cpu_ms_each"] = cpuMs / static_cast<double>(items);
    state.counters["idle_per_second"] = Processors() * 1e3 * static_cast<double>(items) / std::max(cpuMs, 1e-3);
}

void EnsureApp()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "thumbnail_grid_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The loader alone, as the grid runs it for a folder of cells in view.
void MakeThumbnails(benchmark::State& state)
{
    const std::vector<std::string> pictures = Pictures();
    if (pictures.empty()) {
        state.SkipWithError("no pictures in the benchmark folder");
        return;
    }
    TIEThumbnailOptions options;
    options.ThumbWidth = options.ThumbHeight = 150;
    options.StoreThumb = true;
    const double cpuStart = CpuMs(RUSAGE_SELF);
    for (auto _ : state) {
        TIEStarter loader(nullptr);
        loader.SetOptions(options);
        loader.SetPoolSize(Processors());
        std::vector<TIEStarter::TRequest> requests;
        for (size_t i = 0; i < pictures.size(); ++i)
            requests.push_back({i + 1, pictures[i]});
        loader.Want(std::move(requests));
        loader.WaitIdle();
        const auto results = loader.TakeResults();
        for (const auto& r : results)
            if (r.Failed)
                state.SkipWithError("a thumbnail failed");
    }
    const int64_t items = state.iterations() * static_cast<int64_t>(pictures.size());
    CpuCounters(state, CpuMs(RUSAGE_SELF) - cpuStart, items);
    state.SetItemsProcessed(items);
    state.counters["workers"] = Processors();
}
BENCHMARK(MakeThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A peer command over every picture, as many processes at a time as there are processors, each
// given filesPerProcess files.
void Peer(benchmark::State& state, const std::string& command, int filesPerProcess)
{
    const std::vector<std::string> pictures = Pictures();
    QTemporaryDir out;
    const std::string line = "cd '" + Folder() + "' && ls *.jpg | xargs -P " + std::to_string(Processors()) +
                             " -n " + std::to_string(filesPerProcess) + " " + command + " >/dev/null 2>&1";
    if (std::system(("command -v " + command.substr(0, command.find(' ')) + " >/dev/null").c_str()) != 0) {
        state.SkipWithError("peer not installed");
        return;
    }
    setenv("OUT", out.path().toLocal8Bit().constData(), 1);
    const double cpuStart = CpuMs(RUSAGE_CHILDREN);
    for (auto _ : state) {
        if (std::system(line.c_str()) != 0)
            state.SkipWithError("the peer failed");
    }
    const int64_t items = state.iterations() * static_cast<int64_t>(pictures.size());
    CpuCounters(state, CpuMs(RUSAGE_CHILDREN) - cpuStart, items);
    state.SetItemsProcessed(items);
}
// vipsthumbnail takes many files a start, so that its start-up is paid once per process.
BENCHMARK_CAPTURE(Peer, vipsthumbnail, std::string("vipsthumbnail -s 150x150 -o \"$OUT/%s.jpg\""), 25)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(Peer, djpeg_scale_1_8, std::string("djpeg -scale 1/8 -outfile /dev/null"), 1)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The full grid, every thumbnail made, scrolled one page at a time from top to bottom and
// back; each step is the scroll plus the paint of the back buffer.
void ScrollOnePage(benchmark::State& state)
{
    EnsureApp();
    const std::vector<std::string> pictures = Pictures();
    if (pictures.empty()) {
        state.SkipWithError("no pictures in the benchmark folder");
        return;
    }
    TVaruzIrMView grid;
    grid.setFrameShape(QFrame::NoFrame);
    grid.resize(1024, 768);
    grid.SetThumbWidth(150);
    grid.SetThumbHeight(150);
    grid.SetGridWidth(-1);
    grid.StoreType = ietThumb;
    grid.SetThreadPoolSize(Processors());
    grid.show();
    grid.LockPaint();
    for (size_t i = 0; i < pictures.size(); ++i) {
        grid.InsertImage(static_cast<int32_t>(i));
        grid.SetImageLoadName(static_cast<int32_t>(i), QString::fromStdString(pictures[i]));
    }
    grid.UnlockPaint();
    QImage buffer(grid.viewport()->size(), QImage::Format_RGB32);
    // Load everything first: the goal is the repaint, not the decode.
    for (int32_t y = 0; y <= grid.GetScrollLimitY(); y += grid.ClientHeight()) {
        grid.SetViewY(y);
        grid.PaintToBitmap(buffer);
        grid.WaitLoads();
    }
    int32_t loaded = 0;
    for (int32_t i = 0; i < grid.GetImageCount(); ++i)
        loaded += grid.HasImage(i) ? 1 : 0;
    state.counters["loaded"] = loaded;
    state.counters["pending"] = grid.PendingLoads();
    int32_t direction = 1;
    for (auto _ : state) {
        int32_t next = grid.ViewY() + direction * grid.ClientHeight();
        if (next > grid.GetScrollLimitY() || next < 0) {
            direction = -direction;
            next = grid.ViewY() + direction * grid.ClientHeight();
        }
        grid.SetViewY(next);
        grid.PaintToBitmap(buffer);
        benchmark::DoNotOptimize(buffer.constBits());
    }
    state.counters["cells_in_view"] = static_cast<double>(grid.Columns() * (grid.ClientHeight() / 154 + 1));
}
BENCHMARK(ScrollOnePage)->Unit(benchmark::kMillisecond);

}  // namespace
