// The print and the wallpaper window opened over a large picture that was just turned with R, as
// the program's Ctrl+P and Ctrl+W open them: how long the window is held between the key and the
// first answer to an event. A 5 ms tick runs on the interface thread from the key on; held_ms (the
// time reported) is its longest wait from the key until the window's preview shows the picture,
// first_ms the wait for its first tick after the key, preview_ms the time until the preview shows
// the picture; the RightAfterR cases turn the picture again just before the key, as R typed
// and then the key at once. The program's main window runs as the program starts it, on the offscreen platform
// with a 1920 x 1080 screen and view. PLINDER_BENCH_PICTURE picks the picture (default: the
// benchmark corpus' jpeg/24mp-q90.jpg under $PLINDER_BENCH_DIR or /tmp/plinder-bench);
// bench/preview-windows.sh makes a 48-megapixel one and runs this on its own and on one processor
// core beside two busy loops.
#include <benchmark/benchmark.h>

#include "bench_program.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>

#include "app/MainWindow.h"
#include "app/OutputServices.h"
#include "imaging/TIEBitmap.h"
#include "output/PrintWindow.h"
#include "processing/ImageProcessor.h"
#include "processing/UndoCopies.h"
#include "toolwindows/WallpaperWindow.h"
#include "viewer/ViewerFrame.h"
#include "viewer/editing/ViewerEdits.h"
#include "views/ImageView.h"

namespace {

void EnsureApp() { benchprogram::EnsureFullHdApp(); }

QString Picture() { return benchprogram::BenchPicture(); }

// Runs the event loop until done holds, a minute at the most.
bool Until(const std::function<bool()>& done)
{
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The program with the picture on show at its full size, turned once with R (the edit and its
// undo copy settled). Null when the picture cannot be shown.
TMForm* TurnedPicture()
{
    static TMForm* form = nullptr;
    static bool tried = false;
    if (tried)
        return form;
    tried = true;
    EnsureApp();
    InstallOutputServices();  // as the program's start does
    TMForm* f = benchprogram::Program();
    const QSize size = QImageReader(Picture()).size();
    if (!f->Viewer || !size.isValid() || !f->Viewer->OpenImageFile(Picture()))
        return nullptr;
    benchprogram::WaitShown(*f->Viewer);
    auto* turn = f->findChild<QAction*>(QStringLiteral("Menu_RotateRight"));
    if (!turn)
        return nullptr;
    turn->trigger();
    const auto turned = [f, size] {
        TIEBitmap* b = f->Viewer->VaruzIr->GetIEBitmap();
        return b->Width() == size.height() && b->Height() == size.width();
    };
    if (!Until(turned))
        return nullptr;
    f->Viewer->Undo().UndoCopies().WaitIdle();
    form = f;
    return form;
}

// Some pixels of the middle of bitmap differ from colour (packed as TColor, red in the low byte).
bool MiddleDiffers(TIEBitmap* b, uint32_t colour)
{
    if (b->Width() < 8 || b->Height() < 8 || b->PixelFormat() != ie24BGR)
        return false;
    const uint8_t bgr[3] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
    for (int32_t y = b->Height() / 2 - 2; y <= b->Height() / 2 + 2; ++y) {
        const auto* row = static_cast<const uint8_t*>(b->Scanline(y));
        for (int32_t x = b->Width() / 2 - 2; x <= b->Width() / 2 + 2; ++x)
            if (std::memcmp(row + 3 * x, bgr, 3) != 0)
                return true;
    }
    return false;
}

// The window's preview shows the picture.
bool PreviewShown(QWidget* window)
{
    if (auto* print = qobject_cast<TPrintWindow*>(window))
        return MiddleDiffers(print->VaruzIrView1->GetIEBitmap(), 0xFFFFFF);

    if (auto* wallpaper = qobject_cast<TWallpaper*>(window))
        return MiddleDiffers(wallpaper->Preview()->GetIEBitmap(), wallpaper->SwatchColor());
    return false;
}

// With turnFirst the picture is turned with R again just before the key, as a user types R and
// then the key at once: the window opens once the turn is made.
void OpenWindow(benchmark::State& state, const char* command, bool turnFirst = false)
{
    TMForm* form = TurnedPicture();
    auto* action = form ? form->findChild<QAction*>(QString::fromLatin1(command)) : nullptr;
    auto* turn = form ? form->findChild<QAction*>(QStringLiteral("Menu_RotateRight")) : nullptr;
    if (!action || !turn) {
        state.SkipWithError("no picture shown; make the benchmark corpus or set PLINDER_BENCH_PICTURE");
        return;
    }
    QElapsedTimer clock;
    clock.start();
    double heldTotal = 0, firstTotal = 0, previewTotal = 0;
    for (auto _ : state) {
        qint64 last = 0, held = 0, first = -1, preview = -1;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            held = std::max(held, now - last);
            last = now;
            if (first < 0)
                first = held;
            QWidget* window = QApplication::activeModalWidget();
            if (preview < 0 && window && PreviewShown(window)) {
                preview = now;
                qobject_cast<QDialog*>(window)->reject();
            }
        });
        // A window left up by a failed preview goes after a minute.
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->reject();
        });
        limit.start(60000);
        if (turnFirst)
            turn->trigger();
        const qint64 key = clock.elapsed();
        last = key;
        tick.start();
        action->trigger();
        // A window that waits for the turn opens later, from the event loop.
        Until([&] { return preview >= 0; });
        tick.stop();
        if (preview < 0) {
            state.SkipWithError("the preview never showed the picture");
            break;
        }
        heldTotal += double(held);
        firstTotal += double(first);
        previewTotal += double(preview - key);
        state.SetIterationTime(double(held) / 1000.0);
        // What the window left behind settles before the next round.
        Until([] { return QApplication::activeModalWidget() == nullptr; });
        QCoreApplication::processEvents();
        if (turnFirst) {
            Until([form] { return !form->Viewer->Edits().EditsAhead(); });
            form->Viewer->Undo().UndoCopies().WaitIdle();
        }
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["held_ms"] = heldTotal / n;
    state.counters["first_ms"] = firstTotal / n;
    state.counters["preview_ms"] = previewTotal / n;
    state.counters["picture_mp"] = double(form->Viewer->VaruzIr->GetIEBitmap()->Width()) *
                                   form->Viewer->VaruzIr->GetIEBitmap()->Height() / 1e6;
}

void BM_CtrlP_PrintWindow(benchmark::State& state)
{
    OpenWindow(state, "Menu_Print");
}
BENCHMARK(BM_CtrlP_PrintWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_CtrlW_WallpaperWindow(benchmark::State& state)
{
    OpenWindow(state, "Menu_Wallpaper");
}
BENCHMARK(BM_CtrlW_WallpaperWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_CtrlP_RightAfterR(benchmark::State& state)
{
    OpenWindow(state, "Menu_Print", true);
}
BENCHMARK(BM_CtrlP_RightAfterR)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_CtrlW_RightAfterR(benchmark::State& state)
{
    OpenWindow(state, "Menu_Wallpaper", true);
}
BENCHMARK(BM_CtrlW_RightAfterR)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace
