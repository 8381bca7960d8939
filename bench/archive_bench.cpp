// Archives against plain files in the viewer frame: opening a 200-member ZIP of the benchmark
// corpus' JPEG folder and showing its first member, beside opening the same JPEG from the folder;
// the step to the next member beside the step to the next file; and the archive thumbnails of
// that ZIP (pictures per second). The two opens compare a freshly started program's first opens:
// run each alone (--benchmark_filter), as in one process the later one finds memory and caches
// warm. The frame runs inside the program's main window on the offscreen platform with a
// 1920 x 1080 view.
#include <benchmark/benchmark.h>

#include "bench_program.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/QtSystemCodec.h"
#include "viewer/archive/ArchiveThumbnails.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/PictureDocument.h"
#include "viewer/ViewerFrame.h"
#include "views/ImageView.h"

namespace {

using benchprogram::Program;

// The corpus folder of JPEG pictures and a stored ZIP of it, made once.
QString CorpusFolder()
{
    return qEnvironmentVariable("PLINDER_BENCH_DIR", QStringLiteral("/tmp/plinder-bench")) + QStringLiteral("/folder");
}

const QString& Zip()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        const QString zip = dir.path() + QStringLiteral("/folder.zip");
        QStringList args{QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("-j"), zip};
        for (const QString& f : QDir(CorpusFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
            args << CorpusFolder() + QLatin1Char('/') + f;
        QProcess p;
        p.start(QStringLiteral("zip"), args);
        if (p.waitForFinished(600000) && p.exitCode() == 0)
            path = zip;
    }
    return path;
}

QString FirstPicture()
{
    const QStringList l = QDir(CorpusFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    return l.isEmpty() ? QString() : CorpusFolder() + QLatin1Char('/') + l.first();
}

TFImageViewer* Frame(benchmark::State& state)
{
    TMForm* form = Program();
    if (!form->Viewer || Zip().isEmpty() || FirstPicture().isEmpty()) {
        state.SkipWithError("no program, no corpus folder or no zip tool");
        return nullptr;
    }
    form->Viewer->Settings->ZipLastFile = false;
    return form->Viewer;
}

void BM_OpenArchiveFirstMember(benchmark::State& state)
{
    TFImageViewer* f = Frame(state);
    if (!f)
        return;
    for (auto _ : state) {
        f->Archives().OpenArchive(Zip());
        benchprogram::WaitShown(*f);  // timed to the first member on screen
    }
    f->Archives().StopArchiveThumbs();
}

void BM_OpenPlainFile(benchmark::State& state)
{
    TFImageViewer* f = Frame(state);
    if (!f)
        return;
    for (auto _ : state) {
        // A true decode each time, as a member is decoded: no copy from the ring of screen-size pictures.
        state.PauseTiming();
        f->Prefetch().ClearResampledCache(true);
        state.ResumeTiming();
        f->OpenImageFile(FirstPicture());
        benchprogram::WaitShown(*f);  // timed to the picture on screen
    }
}

void BM_NextMember(benchmark::State& state)
{
    TFImageViewer* f = Frame(state);
    if (!f)
        return;
    f->Settings->ThumbnailView = false;  // the step alone
    f->Archives().OpenArchive(Zip());
    for (auto _ : state)
        f->GoNextImage(true);
    f->Settings->ThumbnailView = true;
}

void BM_NextPlainFile(benchmark::State& state)
{
    TFImageViewer* f = Frame(state);
    if (!f)
        return;
    f->OpenImageFile(FirstPicture());
    for (auto _ : state) {
        f->GoNextImage(true);
        benchprogram::WaitShown(*f);  // timed to the picture on screen
    }
}

// All thumbnails of the archive, from the first member shown to the last cell filled.
void BM_ArchiveThumbnails(benchmark::State& state)
{
    TFImageViewer* f = Frame(state);
    if (!f)
        return;
    int64_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f->Archives().StopArchiveThumbs();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        f->Archives().OpenArchive(Zip());
        QCoreApplication::processEvents();  // the workers start from the event loop
        const int32_t total = f->Files().count();
        // Until every cell holds its picture (or the workers ended with some cells empty).
        while (f->Archives().Thumbnails() && f->Archives().Thumbnails()->Stored() < total && t.elapsed() < 600000) {
            const bool running = f->Archives().Thumbnails()->Running();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!running && f->Archives().Thumbnails()->Stored() < total) {
                QCoreApplication::processEvents();
                break;
            }
        }
        made += f->Archives().Thumbnails() ? f->Archives().Thumbnails()->Stored() : 0;
    }
    state.counters["pictures_per_second"] = benchmark::Counter(double(made), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_OpenArchiveFirstMember)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenPlainFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NextMember)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_NextPlainFile)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ArchiveThumbnails)->Unit(benchmark::kMillisecond)->Iterations(1);
