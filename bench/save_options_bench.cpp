// The save-options dialog's preview of the 12 MP JPEG of the benchmark corpus at a new quality:
// from the quality chosen to the picture encoded, decoded again and shown with its size. Beside
// it its peer: cjpeg of the same picture at that quality (from a PPM) plus djpeg of the result.
// Both with the encoder's standard Huffman tables, and both again with optimised tables (the
// record's default; cjpeg -optimize). Goal: at most 1.2 times the peer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QProcess>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dialogs/SaveOptionsDialog.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"

namespace fs = std::filesystem;

namespace {

// Runs a tool with an argument list; true when it ended with 0.
bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

fs::path CorpusFile(const char* name)
{
    const char* dir = std::getenv("PLINDER_BENCH_DIR");
    return fs::path(dir ? dir : "/tmp/plinder-bench") / name;
}

void EnsureApp()
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "save_options_bench";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

// The 12 MP picture decoded, and the same pixels as a PPM for the peer.
struct Source {
    TIEBitmap picture;
    fs::path ppm = fs::temp_directory_path() / "plinder-save-options-bench.ppm";
    bool ok = false;
    Source()
    {
        const fs::path jpeg = CorpusFile("jpeg/12mp-q90.jpg");
        if (!fs::exists(jpeg))
            return;
        picture.SetSizeThreshold(int64_t(1) << 40);
        TVaruzIrIO io(&picture);
        io.LoadFromFileJpeg(jpeg);
        ok = !io.Aborting && picture.Width() == 4000 &&
             Run(QStringLiteral("/usr/bin/djpeg"), {"-ppm", "-outfile", Q(ppm), Q(jpeg)});
    }
    ~Source() { fs::remove(ppm); }
};

Source& TheSource()
{
    static Source s;
    return s;
}

void Preview(benchmark::State& state, bool optimalHuffman)
{
    EnsureApp();
    Source& s = TheSource();
    if (!s.ok) {
        state.SkipWithError("the benchmark corpus is missing (bench/README.md)");
        return;
    }
    TIOParamsVals params;
    params.FILETYPE = ioJPEG;
    params.JPEG_QUALITY = 90;
    params.JPEG_CROMASUBSAMPLING = 2;  // 4:2:0, as cjpeg writes
    params.JPEG_OPTIMALHUFFMAN = optimalHuffman;
    TfIOPreviews dialog;
    dialog.resize(1280, 800);
    dialog.Params = &params;
    dialog.SetSource(&s.picture);
    dialog.SetPreviewParams(ppJPEG);
    dialog.show();
    dialog.FormActivate();
    int quality = 75;
    for (auto _ : state) {
        // A new quality each time, as the user moves the slider and lets it rest.
        quality = quality == 75 ? 76 : 75;
        dialog.TrackBar13->setValue(quality);
        dialog.UpdatePreview();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(dialog.NewSize());
    }
    state.counters["bytes"] = double(dialog.NewSize());
}

void Peer(benchmark::State& state, bool optimize)
{
    EnsureApp();
    Source& s = TheSource();
    if (!s.ok) {
        state.SkipWithError("the benchmark corpus is missing (bench/README.md)");
        return;
    }
    const fs::path out = fs::temp_directory_path() / "plinder-save-options-bench.jpg";
    int quality = 75;
    for (auto _ : state) {
        quality = quality == 75 ? 76 : 75;
        QStringList encode;
        if (optimize)
            encode << "-optimize";
        encode << "-quality" << QString::number(quality) << "-outfile" << Q(out) << Q(s.ppm);
        if (!Run(QStringLiteral("/usr/bin/cjpeg"), encode) ||
            !Run(QStringLiteral("/usr/bin/djpeg"), {"-outfile", "/dev/null", Q(out)}))
            state.SkipWithError("cjpeg or djpeg failed");
    }
    state.counters["bytes"] = double(fs::file_size(out));
    fs::remove(out);
}

void BM_SaveOptionsPreview_Jpeg12MP(benchmark::State& s) { Preview(s, false); }
void BM_Peer_Cjpeg_Djpeg_12MP(benchmark::State& s) { Peer(s, false); }
void BM_SaveOptionsPreview_Jpeg12MP_OptimalHuffman(benchmark::State& s) { Preview(s, true); }
void BM_Peer_CjpegOptimize_Djpeg_12MP(benchmark::State& s) { Peer(s, true); }

}  // namespace

BENCHMARK(BM_SaveOptionsPreview_Jpeg12MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Peer_Cjpeg_Djpeg_12MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveOptionsPreview_Jpeg12MP_OptimalHuffman)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Peer_CjpegOptimize_Djpeg_12MP)->Unit(benchmark::kMillisecond)->UseRealTime();
