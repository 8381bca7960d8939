// The print window's page preview redrawn after a layout change, with the 24 MP JPEG of the
// benchmark corpus as the picture: a margin changed (the picture placed and reduced onto the
// page anew), and the paper turned with auto-rotation on (the picture turned by a quarter as
// well). Goal: under 100 ms after a layout change.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPrinter>
#include <QRadioButton>

#include <cstdlib>
#include <filesystem>

#include "shell/NumericEdits.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "output/OutputHost.h"
#include "output/PrintWindow.h"
#include "output/PrinterChoice.h"
#include "views/ThumbnailGrid.h"
#include "views/ImageView.h"

namespace fs = std::filesystem;

namespace {

QString Picture()
{
    const char* dir = std::getenv("PLINDER_BENCH_DIR");
    return QString::fromStdString((fs::path(dir ? dir : "/tmp/plinder-bench") / "jpeg" / "24mp-q90.jpg").string());
}

void EnsureApp()
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "print_preview_bench";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

// The viewer as the print window sees it: files read whole by the I/O component.
class THost : public TOutputHost {
public:
    TProgramSettings Prefs;
    TProgramSettings& Settings() override { return Prefs; }
    QString CurrentFile() const override { return {}; }
    QString CurrentFolder() const override { return {}; }
    bool CopyViewerImage(TIEBitmap&, TIOParamsVals&) override { return false; }
    TPictureLoan LendViewerImage(std::function<void()>) override { return {}; }
    void ReturnViewerImage(int32_t) override {}
    void LoadImageToView(const QString& path, TVaruzIrView* view, int32_t) override
    {
        view->GetIEBitmap()->SetSizeThreshold(int64_t(1) << 40);
        view->GetIO()->LoadFromFile(QFile::encodeName(path).toStdString());
        view->Update();
    }
    void LoadImageToViewSized(const QString& path, TVaruzIrView* view, int32_t, int32_t) override
    {
        LoadImageToView(path, view, 1);
    }
    void LoadCustomCursors() override {}
};

struct Window {
    THost host;
    QPrinter printer{QPrinter::HighResolution};
    TPrintWindow window{host, nullptr, &printer};
    bool ok = false;
    Window()
    {
        if (!QFile::exists(Picture()))
            return;
        window.Printer_List->setCurrentIndex(window.Printers().Count() - 1);
        window.AppendItem(nullptr, Picture(), 1);
        window.VaruzIrMView1->SetSelectedImage(0);
        window.show();
        window.FormActivate();
        ok = window.TempVaruzIr->GetIEBitmap()->Width() == 6000 || window.TempVaruzIr->GetIEBitmap()->Height() == 6000;
    }
};

void BM_PrintPreview_MarginChanged_24MP(benchmark::State& state)
{
    EnsureApp();
    Window w;
    if (!w.ok) {
        state.SkipWithError("the benchmark corpus is missing (bench/README.md)");
        return;
    }
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        w.window.DEdit1->SetValue(wide ? 0.5 : 0.3);
        QCoreApplication::processEvents();
    }
}

void BM_PrintPreview_PaperTurned_24MP(benchmark::State& state)
{
    EnsureApp();
    Window w;
    if (!w.ok) {
        state.SkipWithError("the benchmark corpus is missing (bench/README.md)");
        return;
    }
    bool portrait = false;
    for (auto _ : state) {
        portrait = !portrait;
        (portrait ? w.window.RadPortrait : w.window.RadLandscape)->setChecked(true);
        QCoreApplication::processEvents();
    }
}

}  // namespace

BENCHMARK(BM_PrintPreview_MarginChanged_24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintPreview_PaperTurned_24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
