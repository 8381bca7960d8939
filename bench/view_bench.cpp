// Painting the image view: a 1920 x 1080 client showing a 24-megapixel image at fit zoom, and
// scrolling at 100 %, which moves the back buffer and renders only the strips that came in.
// Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "shell/SystemHelpers.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
#include "platform/qt/SystemSmoothScale.h"
#include "views/ViewSelection.h"
#include "views/ImageView.h"

namespace {

void EnsureApp()
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "view_bench";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

std::unique_ptr<TVaruzIrView> MakeView(TResampleFilter filter)
{
    EnsureApp();
    auto v = std::make_unique<TVaruzIrView>();
    v->setFrameShape(QFrame::NoFrame);
    v->resize(1920, 1080);
    v->show();
    v->SetScrollBars(ssNone);
    TIEBitmap* b = v->GetIEBitmap();
    b->Allocate(6000, 4000, ie24BGR);
    for (int32_t y = 0; y < 4000; ++y) {
        auto* row = static_cast<uint8_t*>(b->Scanline(y));
        for (int32_t x = 0; x < 6000 * 3; ++x)
            row[x] = uint8_t(x * 31 + y * 17);
    }
    v->SetZoomFilter(filter);
    v->Update();
    QCoreApplication::processEvents();  // exposes the window, so repaint() paints
    return v;
}

// Rendering the back buffer and copying it to the window, as one paint event does.
void PaintAtFit(benchmark::State& state, TResampleFilter filter)
{
    auto v = MakeView(filter);
    v->SetAutoFit(true);
    for (auto _ : state) {
        v->RedrawView();
        v->BackBufferRendered = false;
        v->viewport()->repaint();
        if (!v->BackBufferRendered)
            state.SkipWithError("the paint did not render");
    }
    state.counters["zoom"] = v->ZoomPercent();
}

void BM_PaintFitNearest(benchmark::State& state)
{
    PaintAtFit(state, rfNone);
}
BENCHMARK(BM_PaintFitNearest)->Unit(benchmark::kMillisecond);

void BM_PaintFitFastestLinear(benchmark::State& state)
{
    PaintAtFit(state, rfFastestLinear);
}
BENCHMARK(BM_PaintFitFastestLinear)->Unit(benchmark::kMillisecond);

void BM_PaintFitFastLinear(benchmark::State& state)
{
    PaintAtFit(state, rfFastLinear);
}
BENCHMARK(BM_PaintFitFastLinear)->Unit(benchmark::kMillisecond);

// One paint after a scroll of 16 device pixels at 100 %: arg 1 moves the back buffer, arg 0
// renders it in full (the render after any other change).
void BM_ScrollAt100(benchmark::State& state)
{
    auto v = MakeView(rfNone);
    v->viewport()->repaint();
    int32_t step = 16;
    for (auto _ : state) {
        if (v->ScrollOriginX() + step > v->GetScrollLimits().x() || v->ScrollOriginX() + step < 0)
            step = -step;
        v->SetViewXY(v->ScrollOriginX() + step, v->ScrollOriginY());
        if (state.range(0) == 0)
            v->RedrawView();
        v->BackBufferRendered = false;
        v->viewport()->repaint();
        if (!v->BackBufferRendered)
            state.SkipWithError("the paint did not render");
    }
}
BENCHMARK(BM_ScrollAt100)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

// The system scaler's reduction of a half-size 24-megapixel decode (3000 x 2000) to 1620 x 1080,
// as the viewer resamples a picture for the screen: arg 0 through a 32-bit copy and QImage's
// smooth scaling, arg 1 straight from the 24-bit rows; both on as many threads as the program
// gives its workers.
void BM_SystemReduce3000x2000(benchmark::State& state)
{
    EnsureApp();
    const int32_t cpus = IEGlobalCPUCount;
    IEGlobalCPUCount = GetProcessorCount();
    TIEBitmap source;
    source.Allocate(3000, 2000, ie24BGR);
    for (int32_t y = 0; y < 2000; ++y) {
        auto* row = static_cast<uint8_t*>(source.Scanline(y));
        for (int32_t x = 0; x < 3000 * 3; ++x)
            row[x] = uint8_t(x * 31 + y * 17);
    }
    const int32_t w = 1620, h = 1080;
    std::vector<uint32_t> out(size_t(w) * h);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            QImage copy(3000, 2000, QImage::Format_RGB32);
            for (int32_t y = 0; y < 2000; ++y) {
                const auto* in = static_cast<const uint8_t*>(source.Scanline(y));
                auto* o = reinterpret_cast<uint32_t*>(copy.scanLine(y));
                for (int32_t x = 0; x < 3000; ++x, in += 3)
                    o[x] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
            }
            const QImage scaled = copy.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            benchmark::DoNotOptimize(scaled.constBits());
        } else {
            TSystemSmoothScale(3000, 2000, w, h)
                .Run([&](int32_t y) { return static_cast<const uint8_t*>(source.Scanline(y)); },
                     [&](int32_t y, const uint32_t* r) { std::copy(r, r + w, out.data() + size_t(y) * w); }, true);
            benchmark::DoNotOptimize(out.data());
        }
    }
    IEGlobalCPUCount = cpus;
    state.counters["workers"] = GetProcessorCount();
}
BENCHMARK(BM_SystemReduce3000x2000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of the marching outline of a selection over the whole 24-megapixel image at fit:
// Arg 0 a rectangle (dashes along its edges), Arg 1 an ellipse (the outline traced from the mask).
void BM_SelectionOutlineAtFit(benchmark::State& state)
{
    auto v = MakeView(rfNone);
    v->SetAutoFit(true);
    TIEViewSelection& s = v->Selection();
    s.Base = iesbBitmap;
    if (state.range(0) == 0) {
        v->Select(0, 0, 6000, 4000, 0);
    } else {
        for (int32_t i = 0; i < 4000; ++i) {
            const double a = 2 * 3.14159265358979 * i / 4000;
            s.AddPoint(int32_t(3000 + 2999 * std::cos(a)), int32_t(2000 + 1999 * std::sin(a)));
        }
        v->SelectionToMask();
        s.ShowSelection(false);
    }
    v->viewport()->repaint();
    QImage frame(v->GetClientWidthExt(), v->GetClientHeightExt(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&frame);
        s.AnimationStep();
        s.Draw(p);
    }
    state.counters["zoom"] = v->ZoomPercent();
}
BENCHMARK(BM_SelectionOutlineAtFit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
