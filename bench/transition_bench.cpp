// Every transition effect stepped through a whole transition at 1920 x 1080: one benchmark per
// effect, each iteration a transition of 60 steps at evenly spaced times; the counters give the
// mean and the worst step in milliseconds, wall time and this thread's processor time (the goal is
// a worst step under 8 ms). Drawing only:
// the frames are not put on a screen. Runs without a display.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include "imaging/TIEBitmap.h"
#include "views/TransitionEffectTable.h"
#include "views/TransitionEngine.h"

namespace {

void EnsureApp()
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "transition_bench";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
}

QImage Picture(int32_t seed)
{
    QImage img(1920, 1080, QImage::Format_RGB32);
    for (int32_t y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int32_t x = 0; x < img.width(); ++x)
            row[x] = 0xFF000000u | uint32_t((x + seed * 70) & 0xFF) << 16 | uint32_t((y + seed * 30) & 0xFF) << 8 |
                     uint32_t((x ^ y) & 0xFF);
    }
    return img;
}

constexpr int32_t kSteps = 60;

// This thread's processor time: unlike the wall time it leaves out the time other processes of a
// busy machine took the processor away.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void Transition(benchmark::State& state, int32_t type)
{
    EnsureApp();
    static const QImage from = Picture(1), to = Picture(2);
    static TIEBitmap* source = [] {  // the pan-zoom's picture, 6 megapixels
        auto* b = new TIEBitmap();
        b->Allocate(3000, 2000, ie24BGR);
        b->Fill(128);
        return b;
    }();
    // The first transition of an effect also pays for fresh memory (page faults); it is reported
    // apart, the steady figures come from the transitions after it.
    double worst = 0, worstCpu = 0, total = 0, firstWorst = 0;
    int64_t steps = 0;
    int32_t run = 0;
    for (auto _ : state) {
        TIETransitionEffects engine;
        int64_t now = 0;
        engine.Clock = [&now] { return now; };
        engine.DisplayDepth = [] { return 32; };
        engine.SetFrameSize(1920, 1080);
        engine.StartFrame = from.copy();
        engine.EndFrame = to.copy();
        engine.EffectType = TIETransitionType(type);
        engine.Duration = 1000;
        engine.SourceImage = source;
        engine.PanZoomStart = {0, 0, 1920, 1080};
        engine.PanZoomEnd = {1000, 600, 3000, 2000};
        engine.Start(true);
        for (int32_t i = 0; i <= kSteps && engine.Running(); ++i) {
            now = i * 1000 / kSteps;
            const auto t0 = std::chrono::steady_clock::now();
            const double c0 = ThreadCpuMs();
            engine.TimerStep();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (run == 0) {
                firstWorst = std::max(firstWorst, ms);
                continue;
            }
            worst = std::max(worst, ms);
            worstCpu = std::max(worstCpu, ThreadCpuMs() - c0);
            total += ms;
            ++steps;
        }
        ++run;
        QCoreApplication::processEvents();  // the engine gives its frames' memory back here
    }
    state.counters["first_worst_ms"] = firstWorst;
    state.counters["worst_ms"] = worst;
    state.counters["worst_cpu_ms"] = worstCpu;
    state.counters["mean_ms"] = steps > 0 ? total / double(steps) : 0;
}

const bool kRegistered = [] {
    for (int32_t type = 1; type <= 164; ++type) {
        const std::string name = type <= 163 ? TransitionEffectTable[type - 1].DisplayName : "Pan Zoom";
        benchmark::RegisterBenchmark(("Transition/" + std::to_string(type) + " " + name).c_str(), Transition, type)
            ->Iterations(4)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
