// Importing 200 twelve-megapixel JPEGs ($PLINDER_BENCH_DIR/folder) with verification from one
// folder to another on the same disk, through the import's copy engine (a temporary file per
// picture, each piece read back and compared as it is written, flushed, renamed), beside `cp` of the same files followed
// by `cmp` of each pair. Both write into a fresh folder each time; the pictures are read from the
// page cache after the first round in both. Goal: at most 1.2 times cp + cmp. Compare medians of
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
//
// When the corpus folder does not hold its 200 pictures, 200 copies of jpeg/12mp-q90.jpg stand in
// (the copy does not look at the content).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "import/ImportCopyEngine.h"
#include "import/ImportGathering.h"

namespace {

QString BenchDir()
{
    const char* dir = std::getenv("PLINDER_BENCH_DIR");
    return QString::fromLocal8Bit(dir && *dir ? dir : "/tmp/plinder-bench");
}

// The source folder, made once per run.
const QString& Source()
{
    static QTemporaryDir stand(QDir::tempPath() + "/plinder-import-bench-XXXXXX");
    static const QString folder = [] {
        const QDir corpus(BenchDir() + "/folder");
        if (corpus.entryList({"img-???.jpg"}, QDir::Files).size() >= 200)
            return corpus.path();
        const QString one = BenchDir() + "/jpeg/12mp-q90.jpg";
        for (int i = 0; stand.isValid() && i < 200; ++i)
            if (!QFile::copy(one, stand.path() + QString("/img-%1.jpg").arg(i, 3, 10, QChar('0'))))
                return QString();
        return stand.isValid() ? stand.path() : QString();
    }();
    return folder;
}

QStringList Pictures()
{
    QStringList files;
    const QDir dir(Source());
    for (const QString& n : dir.entryList({"img-???.jpg"}, QDir::Files, QDir::Name))
        files << dir.filePath(n);
    return files;
}

// A fresh destination beside the pictures, on the same disk.
std::unique_ptr<QTemporaryDir> FreshDestination()
{
    return std::make_unique<QTemporaryDir>(QFileInfo(Source()).path() + "/plinder-import-dest-XXXXXX");
}

void BM_ImportWithVerification(benchmark::State& state)
{
    const QStringList pictures = Pictures();
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dest = FreshDestination();
        if (!dest->isValid()) {
            state.SkipWithError("no destination folder could be made");
            break;
        }
        TImportFileList files;
        ScanImportFolder(Source(), BuildExtensionLists(true, "jpg"), false, files);
        TImportNamingOptions naming;
        naming.DestinationFolder = dest->path() + "/";
        TDiskImportSource source;
        TSequenceNumbers numbers;
        PrepareImportList(files, naming, numbers, source, false);
        state.ResumeTiming();
        TImportCopyEngine engine(files, source, naming);
        if (!engine.Run() || engine.Counters.Succeeded != pictures.size()) {
            state.SkipWithError("the import failed");
            break;
        }
        state.PauseTiming();
        for (const auto& f : files)
            bytes += f->Size;
        dest.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
}

void BM_CpThenCmp(benchmark::State& state)
{
    const QStringList pictures = Pictures();
    for (auto _ : state) {
        state.PauseTiming();
        auto dest = FreshDestination();
        // Without its folder cp would write beside the root.
        if (!dest->isValid()) {
            state.SkipWithError("no destination folder could be made");
            break;
        }
        QStringList args = {"-c", "d=$1; shift; cp -- \"$@\" \"$d\"/ && for f; do cmp -s -- \"$f\" \"$d/${f##*/}\" || exit 1; done",
                            "sh", dest->path()};
        args << pictures;
        state.ResumeTiming();
        if (QProcess::execute("sh", args) != 0) {
            state.SkipWithError("cp or cmp failed");
            break;
        }
        state.PauseTiming();
        dest.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ImportWithVerification)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpThenCmp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (Source().isEmpty() || Pictures().size() != 200) {
        std::fprintf(stderr, "the 200 pictures could not be laid out (disk full?)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
