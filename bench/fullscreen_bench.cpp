// Switching to full screen and back with a 24-megapixel JPEG on show: the time from the switch
// to the picture painted again, in the full-screen window (enter_ms) and back in the main window
// (exit_ms). The program's main window runs as the program starts it, on the offscreen platform
// with a 1920 x 1080 screen and a 1280 x 720 window. PLINDER_BENCH_PICTURE picks the picture
// (default: the benchmark corpus' jpeg/24mp-q90.jpg under $PLINDER_BENCH_DIR or /tmp/plinder-bench).
#include <benchmark/benchmark.h>

#include "bench_program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "app/FullScreenWindow.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/QtSystemCodec.h"
#include "viewer/PictureDocument.h"
#include "viewer/ViewerFrame.h"
#include "views/ImageView.h"

namespace {

void EnsureApp() { benchprogram::EnsureFullHdApp(); }

QString Picture() { return benchprogram::BenchPicture(); }

TMForm* Program()
{
    static TMForm* form = nullptr;
    if (form)
        return form;
    EnsureApp();
    form = benchprogram::StartProgram();
    if (!form->FormReady || !form->Viewer)
        return form;
    form->Settings->FirstTimeInFullScreen = false;
    form->resize(1280, 720);
    form->show();
    QCoreApplication::processEvents();
    return form;
}

// Notes when the view has finished painting.
class PaintClock : public QObject {
public:
    explicit PaintClock(QElapsedTimer& clock) : clock_(clock) {}
    qint64 LastPaint = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        watched->removeEventFilter(this);
        const bool done = watched->event(event);
        watched->installEventFilter(this);
        LastPaint = clock_.nsecsElapsed();
        return done;
    }

private:
    QElapsedTimer& clock_;
};

// Runs the event loop until a paint of the view comes after the moment since.
qint64 WaitForPaintAfter(PaintClock& paints, qint64 since)
{
    QElapsedTimer guard;
    guard.start();
    while (paints.LastPaint < since && guard.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return paints.LastPaint;
}

void BM_FullScreenSwitch(benchmark::State& state)
{
    TMForm* form = Program();
    if (!form->Viewer || !QFileInfo::exists(Picture()) || !form->Viewer->OpenImageFile(Picture())) {
        state.SkipWithError("no picture shown; make the benchmark corpus or set PLINDER_BENCH_PICTURE");
        return;
    }
    benchprogram::WaitShown(*form->Viewer);
    QWidget* viewport = form->Viewer->VaruzIr->viewport();
    QElapsedTimer clock;
    clock.start();
    PaintClock paints(clock);
    viewport->installEventFilter(&paints);
    WaitForPaintAfter(paints, clock.nsecsElapsed());
    double enterTotal = 0, exitTotal = 0;
    QSize fullView, windowView;
    for (auto _ : state) {
        const qint64 enterStart = clock.nsecsElapsed();
        qint64 enterEnd = -1, exitStart = -1;
        QTimer::singleShot(0, [&] {
            // Inside full screen: once the window is up, the next paint of the view is the picture.
            QElapsedTimer guard;
            guard.start();
            while (!(form->FullScreenWin && form->FullScreenWin->Activated()) && guard.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            enterEnd = WaitForPaintAfter(paints, enterStart);
            fullView = form->Viewer->VaruzIr->size();
            exitStart = clock.nsecsElapsed();
            form->BntExitClick();
        });
        form->BntFullScreenClick();
        const qint64 exitEnd = WaitForPaintAfter(paints, exitStart);
        windowView = form->Viewer->VaruzIr->size();
        const double enter = double(enterEnd - enterStart) / 1e9, exit = double(exitEnd - exitStart) / 1e9;
        enterTotal += enter;
        exitTotal += exit;
        state.SetIterationTime(enter + exit);
    }
    viewport->removeEventFilter(&paints);
    state.counters["enter_ms"] = benchmark::Counter(enterTotal * 1000, benchmark::Counter::kAvgIterations);
    state.counters["exit_ms"] = benchmark::Counter(exitTotal * 1000, benchmark::Counter::kAvgIterations);
    // The view's widths, to tell that both windows were painted at their own sizes.
    state.counters["full_w"] = fullView.width();
    state.counters["window_w"] = windowView.width();
}
BENCHMARK(BM_FullScreenSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
