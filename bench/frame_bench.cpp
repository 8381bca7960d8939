// Showing the next 24-megapixel JPEG in the viewer frame, from the step to the picture in the
// view's back buffer: with every step decoding (no prefetch, ring emptied), and with the prefetch
// of the next picture done while the user looks at the current one. Next to them, the reference: a libjpeg
// decode at a quarter of the size, as djpeg -scale 1/4 does, plus a resample of the result to
// 1920 x 1080. The frame runs inside the program's main window, set up as the program starts
// (system codec, worker count, JPEG plug-in, settings at their defaults), on the offscreen
// platform with a 1920 x 1080 view.
#include <benchmark/benchmark.h>

#include "bench_program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>
#include <QTemporaryDir>

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <memory>

#include <jpeglib.h>

#include "shell/SettingsFile.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
#include "io/ImageIO.h"
#include "platform/qt/QtSystemCodec.h"
#include "viewer/files/ViewerFolderWalk.h"
#include "viewer/ViewerFrame.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "views/ImageView.h"

namespace {

using benchprogram::Program;

// Two textured 6000 x 4000 JPEG files, made once; or, with PLINDER_BENCH_PICTURE naming a JPEG
// file (such as the benchmark corpus' 24mp-q90.jpg), two copies of that file.
const QString& Folder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        const QString picture = qEnvironmentVariable("PLINDER_BENCH_PICTURE");
        if (!picture.isEmpty() && QFile::copy(picture, dir.path() + "/p1.jpg") &&
            QFile::copy(picture, dir.path() + "/p2.jpg")) {
            static const QString path = dir.path();
            return path;
        }
        QImage img(6000, 4000, QImage::Format_RGB888);
        for (int y = 0; y < img.height(); ++y) {
            uchar* row = img.scanLine(y);
            for (int x = 0; x < img.width() * 3; ++x)
                row[x] = uchar((x * 31 + y * 17) ^ (x * y >> 7));
        }
        img.save(dir.path() + "/p1.jpg", "JPEG", 90);
        img.mirrored(true, false).save(dir.path() + "/p2.jpg", "JPEG", 90);
    }
    static const QString path = dir.path();
    return path;
}

// The step's picture is on screen: the frame may read it on a worker.
void WaitShown(TFImageViewer& frame)
{
    QElapsedTimer waited;
    waited.start();
    while (frame.Shown().LoadInProgress && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

struct ErrorJump {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// What djpeg -scale 1/4 does, into a 24-bit bitmap.
bool DecodeQuarter(const char* path, TIEBitmap& out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    jpeg_decompress_struct cinfo;
    ErrorJump err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<ErrorJump*>(c->err)->jump, 1); };
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 4;
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    out.Allocate(int32_t(cinfo.output_width), int32_t(cinfo.output_height), ie24BGR);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = static_cast<JSAMPROW>(out.Scanline(int32_t(cinfo.output_scanline)));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return true;
}

// Arg 0: the reference as the issue defines it: a single-threaded decode and the fast
// bilinear resample on one thread. Arg 1: the same decode, resampled as the frame draws its
// picture in the program: the program's filter and worker count.
void BM_Reference_Quarter_Decode_Plus_Resample(benchmark::State& state)
{
    const bool sameFilter = state.range(0) != 0;
    TMForm* form = sameFilter ? Program() : nullptr;
    if (sameFilter && !form->Viewer) {
        state.SkipWithError("the main window did not start");
        return;
    }
    const TResampleFilter filter = sameFilter ? form->GetZoomFilter() : rfFastLinear;
    const int32_t cpus = IEGlobalCPUCount;
    if (!sameFilter)
        IEGlobalCPUCount = 1;
    const QByteArray paths[2] = {(Folder() + "/p1.jpg").toLocal8Bit(), (Folder() + "/p2.jpg").toLocal8Bit()};
    int i = 0;
    for (auto _ : state) {
        TIEBitmap quarter, screen;
        if (!DecodeQuarter(paths[i++ & 1].constData(), quarter)) {
            state.SkipWithError("decode failed");
            break;
        }
        screen.Allocate(1920, 1080, ie24BGR);
        if (sameFilter)
            ResampleTwoPass(&quarter, &screen, filter);
        else
            IEResampleFastLinear(&quarter, &screen, nullptr, {});
        benchmark::DoNotOptimize(screen.Scanline(540));
    }
    IEGlobalCPUCount = cpus;
    state.counters["filter"] = filter;
    state.counters["workers"] = sameFilter ? cpus : 1;
}
BENCHMARK(BM_Reference_Quarter_Decode_Plus_Resample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Frame_Show_Next_24MP_Jpeg(benchmark::State& state)
{
    TMForm* form = Program();
    if (!form->Viewer) {
        state.SkipWithError("the main window did not start");
        return;
    }
    TFImageViewer& frame = *form->Viewer;
    frame.Settings->RepeatMode = true;
    if (!frame.OpenFolder(Folder()) || frame.Files().count() != 2) {
        state.SkipWithError("the folder did not open");
        return;
    }
    for (auto _ : state) {
        // Every step decodes: neither the prefetch (its timer never runs here) nor the ring helps.
        frame.Prefetch().ClearResampledCache(false);
        frame.VaruzIr->BackBufferRendered = false;
        frame.GoNextImage(true);
        WaitShown(frame);
        if (!frame.VaruzIr->BackBufferRendered || frame.Shown().LoadFailed) {
            state.SkipWithError(frame.Shown().LoadFailed ? "the decode failed" : "no picture in the back buffer");
            break;
        }
    }
    state.counters["decoded_width"] = frame.VaruzIr->GetIEBitmap()->Width();
    state.counters["view_width"] = frame.VaruzIr->GetClientWidthExt();
    state.counters["view_height"] = frame.VaruzIr->GetClientHeightExt();
    state.counters["filter"] = frame.VaruzIr->ZoomFilter();
    state.counters["workers"] = IEGlobalCPUCount;
}
BENCHMARK(BM_Frame_Show_Next_24MP_Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same step once the prefetch of the next picture (and its resample to the view) has ended,
// as when the user looks at a picture for a moment before moving on. The wait is not timed.
void BM_Frame_Show_Next_24MP_Jpeg_With_Prefetch(benchmark::State& state)
{
    TMForm* form = Program();
    if (!form->Viewer) {
        state.SkipWithError("the main window did not start");
        return;
    }
    TFImageViewer& frame = *form->Viewer;
    frame.Settings->RepeatMode = true;
    if (!frame.OpenFolder(Folder()) || frame.Files().count() != 2) {
        state.SkipWithError("the folder did not open");
        return;
    }
    int taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TViewerPrefetch& prefetch = frame.Prefetch();
        prefetch.ClearResampledCache(false);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000 && (prefetch.CacheTimerActive() || prefetch.CacheResampleTimerActive() ||
                                            prefetch.ResampleBusy() || prefetch.PrefetchBusy()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        const bool ready = !prefetch.CachedNextFile().isEmpty();
        state.ResumeTiming();
        frame.VaruzIr->BackBufferRendered = false;
        frame.GoNextImage(true);
        WaitShown(frame);
        if (!frame.VaruzIr->BackBufferRendered || frame.Shown().LoadFailed) {
            state.SkipWithError(frame.Shown().LoadFailed ? "the decode failed" : "no picture in the back buffer");
            break;
        }
        taken += ready && prefetch.PrefetchBitmap()->IsEmpty() ? 1 : 0;
    }
    state.counters["prefetch_taken"] = benchmark::Counter(taken, benchmark::Counter::kAvgIterations);
    state.counters["shown_width"] = frame.VaruzIr->GetIEBitmap()->Width();
    state.counters["view_width"] = frame.VaruzIr->GetClientWidthExt();
}
BENCHMARK(BM_Frame_Show_Next_24MP_Jpeg_With_Prefetch)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 48-megapixel JPEG (8000 x 6000, textured) beside a small one, made once.
const QString& LargeFolder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        QImage small(640, 480, QImage::Format_RGB888);
        small.fill(Qt::gray);
        small.save(dir.path() + "/a.jpg", "JPEG", 90);
        QImage img(8000, 6000, QImage::Format_RGB888);
        for (int y = 0; y < img.height(); ++y) {
            uchar* row = img.scanLine(y);
            for (int x = 0; x < img.width() * 3; ++x)
                row[x] = uchar((x * 31 + y * 17) ^ (x * y >> 7));
        }
        img.save(dir.path() + "/b.jpg", "JPEG", 90);
    }
    static const QString path = dir.path();
    return path;
}

// Notes when a key reaches the view.
class KeyArrival : public QObject {
public:
    KeyArrival(const QElapsedTimer& clock, int key) : clock_(clock), key_(key) {}
    qint64 arrived = -1;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == key_ && arrived < 0)
            arrived = clock_.elapsed();
        return false;
    }

private:
    const QElapsedTimer& clock_;
    int key_;
};

// The key handled now, as the window system's delivery hands it over.
void SendKey(QWidget* to, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent press(QEvent::KeyPress, key, mods), release(QEvent::KeyRelease, key, mods);
    QCoreApplication::sendEvent(to, &press);
    QCoreApplication::sendEvent(to, &release);
}

// The key waits in the queue behind whatever the window is doing.
void PostKey(QWidget* to, int key, Qt::KeyboardModifiers mods)
{
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, mods));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, mods));
}

// Right from a small picture to the 48 MP JPEG with a zoom key already waiting behind it: the
// time from the step's key to the zoom key's answer (timed) beside the time until the large
// picture is on screen (load_ms).
void BM_Frame_Key_Answer_While_48MP_Jpeg_Loads(benchmark::State& state)
{
    TMForm* form = Program();
    if (!form->Viewer) {
        state.SkipWithError("the main window did not start");
        return;
    }
    TFImageViewer& frame = *form->Viewer;
    frame.Settings->RepeatMode = false;
    const QString large = LargeFolder() + "/b.jpg";
    if (!frame.OpenFolder(LargeFolder()) || frame.Files().count() != 2) {
        state.SkipWithError("the folder did not open");
        return;
    }
    QElapsedTimer clock;
    KeyArrival arrival(clock, Qt::Key_Plus);
    frame.VaruzIr->installEventFilter(&arrival);
    double loadMs = 0, answerMs = 0;
    for (auto _ : state) {
        frame.Walk().GoToImage(0);
        WaitShown(frame);
        frame.Prefetch().ClearResampledCache(false);
        frame.Prefetch().ForgetNeighbourPrefetch(true);
        arrival.arrived = -1;
        clock.start();
        // The zoom key is queued first, so that it is answered as soon as the window is free
        // again after the step's key.
        PostKey(frame.VaruzIr, Qt::Key_Plus, Qt::KeypadModifier);
        SendKey(frame.VaruzIr, Qt::Key_Right, Qt::NoModifier);
        qint64 shown = -1;
        while ((shown < 0 || arrival.arrived < 0) && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (shown < 0 && !frame.Shown().LoadInProgress && frame.Shown().ShownFile == large)
                shown = clock.elapsed();
        }
        if (shown < 0 || arrival.arrived < 0 || frame.Shown().LoadFailed) {
            const std::string why = "the large picture did not come: shown " + frame.Shown().ShownFile.toStdString() +
                                    (frame.Shown().LoadFailed ? " (failed)" : "") +
                                    (arrival.arrived < 0 ? ", the zoom key never arrived" : "");
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(double(arrival.arrived) / 1000.0);
        answerMs += double(arrival.arrived);
        loadMs += double(shown);
    }
    frame.VaruzIr->removeEventFilter(&arrival);
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["answer_ms"] = answerMs / n;
    state.counters["load_ms"] = loadMs / n;
}
BENCHMARK(BM_Frame_Key_Answer_While_48MP_Jpeg_Loads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
