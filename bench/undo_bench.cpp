// Undo and redo of an edit of a 48-megapixel picture (8000 x 6000, 24-bit) as the viewer's Ctrl+Z
// and Ctrl+Y run them, on the interface thread: the time from the key's command to the picture
// taken back, both steps. Between two rounds the undo lists are given time to settle (their
// copies written to their files), as when the user looks at the result before the next key.
// Runs on the offscreen platform; run it on two processors (taskset -c 0,1).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "imaging/TIEBitmap.h"
#include "processing/ImageProcessor.h"
#include "shell/TProgramSettings.h"
#include "viewer/editing/ViewerEdits.h"
#include "views/ImageView.h"

#if __has_include("processing/UndoCopies.h")
#include "processing/UndoCopies.h"
#define PLINDER_UNDO_COPIES 1
#endif

namespace {

void EnsureApp()
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "undo_bench";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

void Settle(TVaruzIrProc& proc)
{
#ifdef PLINDER_UNDO_COPIES
    proc.UndoCopies().WaitIdle();
#else
    (void)proc;
#endif
}

void BM_UndoRedo48MP(benchmark::State& state)
{
    EnsureApp();
    TVaruzIrView view;
    view.resize(1280, 720);
    TIEBitmap* b = view.GetIEBitmap();
    if (!b->Allocate(8000, 6000, ie24BGR)) {
        state.SkipWithError("no room for the picture");
        return;
    }
    for (int32_t y = 0; y < 6000; ++y) {
        auto* row = static_cast<uint8_t*>(b->Scanline(y));
        for (int32_t x = 0; x < 8000 * 3; ++x)
            row[x] = uint8_t(x * 31 + y * 17);
    }
    view.Update();
    TVaruzIrProc proc;
    proc.SetAttachedVaruzIr(&view);
    proc.SetUndoLimit(10);
    proc.AutoUndo = true;
    proc.AutoClearRedo = true;
    QWidget panel;
    TProgramSettings settings;
    TViewerEditsHooks hooks;
    hooks.lockedMode = [] { return false; };
    hooks.fitView = [] {};
    hooks.updateStatusLine = [] {};
    hooks.updateCommandStates = [] {};
    TViewerEdits edits(proc, &view, &panel, settings, hooks);
    proc.Negative();  // the edit to undo, one undo step
    Settle(proc);
    for (auto _ : state) {
        edits.UndoEdit();
        edits.RedoEdit();
        state.PauseTiming();
        if (proc.UndoCount() != 1 || proc.RedoCount() != 0)
            state.SkipWithError("the lists went wrong");
        Settle(proc);
        state.ResumeTiming();
    }
}
// A fixed count: between two rounds the copies are written, which takes far longer than a round.
BENCHMARK(BM_UndoRedo48MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
