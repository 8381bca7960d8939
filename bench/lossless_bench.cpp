// A lossless quarter turn of the 24-megapixel JPEG through the lossless plug-in binding (read,
// rearrange, EXIF fix-ups, safe write) beside jpegtran -rotate 90 -trim -copy all of the same
// file: both cut off a partial edge block as the user agreed to, and both keep every marker.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include "shell/LosslessJpegPlugin.h"

namespace {

QString BenchDir()
{
    const QString dir = qEnvironmentVariable("PLINDER_BENCH_DIR", QStringLiteral("/tmp/plinder-bench"));
    return dir;
}

QString Picture()
{
    return BenchDir() + QStringLiteral("/jpeg/24mp-q90.jpg");
}

QString OutFile()
{
    return QDir::tempPath() + QStringLiteral("/plinder-lossless-bench.jpg");
}

void BM_LosslessRotate90(benchmark::State& state)
{
    TLosslessJpegPlugin& plugin = LosslessJpegPlugin();
    if (!QFile::exists(Picture()) || !plugin.LoadJpegPlugin()) {
        state.SkipWithError("needs the bench pictures and daruroru02.so beside the program");
        return;
    }
    for (auto _ : state) {
        if (!plugin.LosslessJpegTransform(Picture(), OutFile(), ljRotate90, ljTrimEdges, 0, 0, 0, 0, 0))
            state.SkipWithError("transform failed");
    }
    QFile::remove(OutFile());
}
BENCHMARK(BM_LosslessRotate90)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegtranRotate90(benchmark::State& state)
{
    if (!QFile::exists(Picture())) {
        state.SkipWithError("needs the bench pictures");
        return;
    }
    for (auto _ : state) {
        if (QProcess::execute(QStringLiteral("jpegtran"),
                              {QStringLiteral("-rotate"), QStringLiteral("90"), QStringLiteral("-trim"), QStringLiteral("-copy"),
                               QStringLiteral("all"), QStringLiteral("-outfile"), OutFile(),
                               Picture()}) != 0)
            state.SkipWithError("jpegtran failed");
    }
    QFile::remove(OutFile());
}
BENCHMARK(BM_JpegtranRotate90)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
