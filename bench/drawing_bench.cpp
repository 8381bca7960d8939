// The drawing layer: a frame of 1,000 mixed objects over a 1920 x 1080 view (goal: under 16 ms),
// one step of a mouse drag that moves an object over them, with the repaint it causes (goal:
// under 16 ms), a key typed into a memo of 10,000 characters until the editor has painted it
// (goal: under 8 ms),
// 100 objects merged into a 24-megapixel picture (goal: under 0.3 s), and an "IEV" stream of
// 10,000 objects written and read (goal: under 50 ms each), and the resident memory and time of
// a paste of 65,536 objects followed by pastes of one object, and a paste of 5,000 objects with
// the board's default drop shadow on the draw board up to its first complete paint (goal: under
// 2 s on 2 cores), five such pastes into one opening (goal: the fifth within twice the first)
// and Cancel during the fifth (goal: the progress window gone within 0.5 s). References: the same frame with no objects, a plain copy of the picture, and
// zlib alone on the stream's object payload.
// Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "bench_picture.h"
#include "drawboard/BoardNavigation.h"
#include "drawboard/TextBoard.h"
#include "drawing/LayerStream.h"
#include "drawing/LayerTextEditing.h"
#include "drawing/MaskCache.h"
#include "drawing/TextEditControl.h"
#include "drawing/VectorLayer.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
#include "platform/core/Streams.h"
#include "shell/DrawBoardSettings.h"
#include "views/ImageView.h"

namespace {

void EnsureApp()
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "drawing_bench";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        IEInitializeIOUnit();
    }
}

// A picture of 24 bits with a pattern, kept in memory.
void Pattern(TIEBitmap& b, int32_t w, int32_t h)
{
    b.SetSizeThreshold(int64_t(1) << 40);
    b.Allocate(w, h, ie24BGR);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b.Scanline(y));
        for (int32_t x = 0; x < w * 3; ++x)
            row[x] = uint8_t(x * 31 + y * 17);
    }
}

// Mixed objects spread over w x h: filled and outlined boxes, rounded boxes, ellipses, lines with
// arrow heads, polylines, arcs, measures, pictures and a few highlighters.
void AddMixed(TVaruzIrVect& v, int32_t count, int32_t w, int32_t h, int32_t size)
{
    TIEBitmap picture;
    Pattern(picture, 48, 32);
    uint32_t seed = 12345;
    auto next = [&](int32_t n) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % uint32_t(n));
    };
    for (int32_t i = 0; i < count; ++i) {
        TIEVObject o = v.Store().Template;
        const int32_t x = next(w - size), y = next(h - size), s = size / 2 + next(size / 2);
        o.X1 = x;
        o.Y1 = y;
        o.X2 = x + s;
        o.Y2 = y + s * 2 / 3;
        o.PenColor = int32_t(next(0xFFFFFF));
        o.BrushColor = int32_t(next(0xFFFFFF));
        o.PenWidth = 1 + next(4);
        switch (i % 10) {
        case 0: o.Kind = vokBox; o.BrushStyle = 0; break;
        case 1: o.Kind = vokBox; o.StyleName = "Round"; break;
        case 2: o.Kind = vokEllipse; o.BrushStyle = 0; break;
        case 3: o.Kind = vokLine; o.LineEndMode = 2; break;
        case 4: o.Kind = vokLine; o.DashStyle = 1; o.OutlineWidth = 1; break;
        case 5: o.Kind = vokPolyline; o.Points = {{0, 0}, {10, 20}, {20, 5}, {30, 25}}; o.PointsBox = {0, 0, 30, 25}; break;
        case 6: o.Kind = vokArc; o.EndAngle = 3; break;
        case 7: o.Kind = vokPicture; break;
        case 8: o.Kind = vokEllipse; o.Alpha = 128; o.BrushStyle = 0; o.SoftShadow.Enabled = i % 20 == 8; break;
        default:
            if (i % 40 == 9) {
                o.Kind = vokBox;  // a highlighter: never cached, it tints what lies under it
                o.AltMode = 1;
                o.BrushColor = 0x00FFFF;
            } else {
                o.Kind = vokMeasureLine;
            }
            break;
        }
        const int32_t handle = v.AddObjectFromRecord(o);
        if (o.Kind == vokPicture)
            v.AttachPicture(handle, &picture);
    }
}

std::unique_ptr<TVaruzIrVect> MakeLayer(int32_t w, int32_t h)
{
    EnsureApp();
    auto v = std::make_unique<TVaruzIrVect>();
    v->setFrameShape(QFrame::NoFrame);
    v->SetScrollBars(ssNone);
    v->resize(w, h);
    v->show();
    Pattern(*v->GetIEBitmap(), w, h);
    v->Update();
    return v;
}

void Frame(benchmark::State& state, bool objects, bool stale, bool antialias)
{
    auto v = MakeLayer(1920, 1080);
    if (objects)
        AddMixed(*v, 1000, 1920, 1080, 120);
    v->SetObjAntialias(antialias);
    QImage buffer(1920, 1080, QImage::Format_RGB32);
    v->RenderToBackBuffer(buffer, nullptr);  // the first frame makes every object's drawing
    for (auto _ : state) {
        if (stale)
            v->InvalidateAllMasks();
        v->RenderToBackBuffer(buffer, nullptr);
        benchmark::DoNotOptimize(buffer.constBits());
    }
    state.counters["objects"] = objects ? 1000 : 0;
}

void BM_FrameWithoutObjects(benchmark::State& state) { Frame(state, false, false, false); }
void BM_FrameOf1000Objects(benchmark::State& state) { Frame(state, true, false, false); }
void BM_FrameOf1000ObjectsDrawnAnew(benchmark::State& state) { Frame(state, true, true, false); }
void BM_FrameOf1000ObjectsAntialiased(benchmark::State& state) { Frame(state, true, false, true); }

void SendMouse(TVaruzIrVect& v, QEvent::Type type, QPoint p, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(p), v.viewport()->mapToGlobal(QPointF(p)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {});
    QApplication::sendEvent(v.viewport(), &e);
}

// One move of the mouse while a filled box is dragged over 1,000 objects, and the frame that
// shows it, painted as the window system asks for it: what the user waits for at every step of
// the drag.
void BM_DragFrameOver1000Objects(benchmark::State& state)
{
    auto v = MakeLayer(1920, 1080);
    AddMixed(*v, 1000, 1920, 1080, 120);
    TIEVObject box = v->Store().Template;
    box.Kind = vokBox;
    box.BrushStyle = 0;
    box.X1 = 900;
    box.Y1 = 500;
    box.X2 = 1000;
    box.Y2 = 580;
    const int32_t h = v->AddObjectFromRecord(box);
    v->SelectObject(h);
    v->SetCreationMode(kModeSelect);
    int64_t paints = 0;
    v->OnPaint = [&](TVaruzIrView*) { ++paints; };
    QApplication::processEvents();  // the whole first frame
    SendMouse(*v, QEvent::MouseButtonPress, QPoint(950, 540), Qt::LeftButton);
    QApplication::processEvents();
    paints = 0;
    int32_t step = 0;
    for (auto _ : state) {
        // Back and forth, so that the box stays among the objects.
        const int32_t dx = (step++ % 40) < 20 ? step % 20 : 20 - step % 20;
        SendMouse(*v, QEvent::MouseMove, QPoint(950 + dx * 4, 540 + dx * 2), Qt::LeftButton);
        QApplication::processEvents();
    }
    SendMouse(*v, QEvent::MouseButtonRelease, QPoint(950, 540), Qt::NoButton);
    state.counters["objects"] = v->ObjectCount();
    // One paint a step: the frame is really drawn each time.
    state.counters["paints_per_step"] = state.iterations() ? double(paints) / double(state.iterations()) : 0;
}

// A key typed into the open editor of a memo holding 10,000 characters, up to the editor's
// painted frame: a letter, then Backspace, in turn.
void BM_KeyIntoMemoOf10000Characters(benchmark::State& state)
{
    auto v = MakeLayer(1280, 800);
    TIEVObject memo = v->Store().Template;
    memo.Kind = vokMemo;
    memo.X1 = 20;
    memo.Y1 = 20;
    memo.X2 = 1200;
    memo.Y2 = 780;
    memo.FontRecord = IEMakeLogFont("DejaVu Sans", -12);
    std::u16string text;
    const std::u16string words[] = {u"drawing ", u"layer ", u"memo ", u"text ", u"with ", u"many ", u"words\n"};
    for (size_t i = 0; text.size() < 10000; ++i)
        text += words[i % 7];
    text.resize(10000);
    memo.Text = text;
    const int32_t h = v->AddObjectFromRecord(memo);
    v->StartTextEditing(h);
    TIETextControl* editor = static_cast<TIEVLayerTextEditing*>(v->TextEditing())->MemoEditor();
    editor->Model.MoveCaret(5000, false);
    bool letter = true;
    for (auto _ : state) {
        QKeyEvent key(QEvent::KeyPress, letter ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier,
                      letter ? QStringLiteral("a") : QString());
        QApplication::sendEvent(editor, &key);
        editor->repaint();
        letter = !letter;
    }
    state.counters["characters"] = double(editor->Model.Length());
    state.counters["shown"] = editor->isVisible() && editor->width() > 1000 ? 1 : 0;
    v->EndTextEditing();
}

TIEBitmap& BigPicture()
{
    static std::unique_ptr<TIEBitmap> b = [] {
        auto p = std::make_unique<TIEBitmap>();
        TIEBitmap& corpus = benchpicture::Picture();
        if (!corpus.IsEmpty())
            p->Assign(&corpus);
        else
            Pattern(*p, 6000, 4000);
        return p;
    }();
    return *b;
}

void BM_Merge100ObjectsInto24MP(benchmark::State& state)
{
    TIEBitmap& picture = BigPicture();
    auto v = MakeLayer(800, 600);
    AddMixed(*v, 100, picture.Width(), picture.Height(), 600);
    for (auto _ : state)
        v->DrawObjectsOnBitmap(&picture, false);
    state.counters["megapixels"] = double(picture.Width()) * picture.Height() / 1e6;
}

void BM_Copy24MP(benchmark::State& state)
{
    TIEBitmap& picture = BigPicture();
    TIEBitmap copy;
    copy.SetSizeThreshold(int64_t(1) << 40);
    copy.Allocate(picture.Width(), picture.Height(), ie24BGR);
    for (auto _ : state)
        for (int32_t y = 0; y < picture.Height(); ++y)
            std::memcpy(copy.Scanline(y), picture.Scanline(y), size_t(picture.RowLen()));
}

std::unique_ptr<TVaruzIrVect>& StreamLayer()
{
    static std::unique_ptr<TVaruzIrVect> v = [] {
        auto l = MakeLayer(400, 300);
        AddMixed(*l, 10000, 4000, 3000, 200);
        return l;
    }();
    return v;
}

void BM_Write10000Objects(benchmark::State& state)
{
    TVaruzIrVect& v = *StreamLayer();
    TMemoryStream s;
    for (auto _ : state) {
        s.SetSize(0);
        v.WriteVectLayerStream(s);
    }
    state.counters["bytes"] = double(s.Size());
}

void BM_Read10000Objects(benchmark::State& state)
{
    TVaruzIrVect& v = *StreamLayer();
    TMemoryStream s;
    v.WriteVectLayerStream(s);
    auto target = MakeLayer(400, 300);
    for (auto _ : state) {
        s.SetPosition(0);
        if (!target->ReadVectLayerStream(s))
            state.SkipWithError("stream refused");
    }
    state.counters["objects"] = target->ObjectCount();
}

// zlib alone on the object records the stream holds.
std::vector<uint8_t>& Payload()
{
    static std::vector<uint8_t> p = [] {
        TVaruzIrVect& v = *StreamLayer();
        std::vector<uint8_t> out;
        for (int32_t h : v.Store().ZOrder())
            IEWriteObjectRecord(out, *v.Store().Resolve(h), h);
        return out;
    }();
    return p;
}

void BM_DeflatePayload(benchmark::State& state)
{
    const std::vector<uint8_t>& p = Payload();
    std::vector<uint8_t> out(compressBound(uLong(p.size())));
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        compress2(out.data(), &size, p.data(), uLong(p.size()), 6);
        benchmark::DoNotOptimize(size);
    }
}

void BM_InflatePayload(benchmark::State& state)
{
    const std::vector<uint8_t>& p = Payload();
    std::vector<uint8_t> packed(compressBound(uLong(p.size())));
    uLongf size = uLongf(packed.size());
    compress2(packed.data(), &size, p.data(), uLong(p.size()), 6);
    std::vector<uint8_t> out(p.size());
    for (auto _ : state) {
        uLongf n = uLongf(out.size());
        uncompress(out.data(), &n, packed.data(), size);
        benchmark::DoNotOptimize(n);
    }
}

// Resident memory of the process, MB.
double ResidentMB()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024;
        }
    return 0;
}

// A paste of 65,531 mixed objects (the most a drawing holds, 65,536, less room for the five that
// follow) shown in a 1920 x 1080 view, then five pastes of one object, each shown, as Ctrl+V
// pastes them: the first three the board's own copy (only the new object is drawn), the last two
// another program's (the board centres it and every drawing is made again). Counters: resident memory (MB) and time (ms) after each.
void BM_PasteLargeThenSmall(benchmark::State& state)
{
    TMemoryStream large, small;
    {
        auto source = MakeLayer(1920, 1080);
        AddMixed(*source, 65536 - 5, 1920, 1080, 60);
        source->SelectAllObjects();
        source->WriteClipboardBlock(large);
        source->DeselectAllObjects();
        source->SelectObject(source->ObjectAtZ(0));
        source->WriteClipboardBlock(small);
    }
    for (auto _ : state) {
        auto v = MakeLayer(1920, 1080);
        QImage buffer(1920, 1080, QImage::Format_RGB32);
        v->RenderToBackBuffer(buffer, nullptr);
        state.counters["rss_mb_start"] = ResidentMB();
        auto paste = [&](TMemoryStream& block, bool foreign) {
            const auto start = std::chrono::steady_clock::now();
            v->DeselectAllObjects();
            v->PasteClipboardBlock(block.Memory(), block.Size(), 10, 10, foreign ? 0 : block.Size());
            if (foreign)
                v->InvalidateAllMasks();
            v->RenderToBackBuffer(buffer, nullptr);
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        state.counters["large_ms"] = paste(large, false);
        state.counters["rss_mb_large"] = ResidentMB();
        for (int32_t i = 1; i <= 5; ++i) {
            const double ms = paste(small, i > 3);
            state.counters["small" + std::to_string(i) + "_ms"] = ms;
            state.counters["rss_mb_small" + std::to_string(i)] = ResidentMB();
        }
        state.counters["objects"] = v->ObjectCount();
    }
}

// Processor time of the whole process, user and system, ms.
double ProcessCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The caller of a draw board: a view over a 1920 x 1080 picture.
struct TBoardCaller {
    std::unique_ptr<TVaruzIrView> View;
    QHash<QString, QByteArray> Kept;
    TTextBoardSettings Settings;
    TBoardCaller()
    {
        EnsureApp();
        View = std::make_unique<TVaruzIrView>();
        View->resize(800, 600);
        Pattern(*View->GetIEBitmap(), 1920, 1080);
        View->Update();
    }
    std::unique_ptr<TTextBoard> Open()
    {
        auto board = std::make_unique<TTextBoard>();
        board->SourceView = View.get();
        board->DrawStreamsRef = &Kept;
        board->Settings = &Settings;
        board->LoadWorkingImage(-1);
        board->setWindowState(Qt::WindowNoState);
        board->resize(1600, 1000);
        board->show();
        QApplication::processEvents();
        return board;
    }
};

// 5,000 objects made with the board's tools, each with the tool's default drop shadow, spread
// over what the board shows, copied with Ctrl+C in one opening of the board and pasted with
// Ctrl+V into the next: the time from the paste to the end of the board's first paint after it.
// Makes 5,000 objects with the board's tools, each with the tool's default drop shadow, spread
// over what the board shows, and copies them with Ctrl+C; the board closes again.
void CopyShadowedObjects(TBoardCaller& caller)
{
    auto board = caller.Open();
    TVaruzIrVect& v = *board->Layer();
    const int32_t w = std::min(v.GetClientWidthExt(), 1920), h = std::min(v.GetClientHeightExt(), 1080);
    const std::pair<TBoardTool, TIEVObjectKind> tools[] = {{TBoardTool::Rectangle2, vokBox},
                                                           {TBoardTool::Rectangle1, vokBox},
                                                           {TBoardTool::Ellipse2, vokEllipse},
                                                           {TBoardTool::Line, vokLine},
                                                           {TBoardTool::Text, vokMemo}};
    uint32_t seed = 777;
    auto next = [&](int32_t n) {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 8) % uint32_t(n));
    };
    for (int32_t i = 0; i < 5000; ++i) {
        const auto [tool, kind] = tools[i % 5];
        board->SelectTool(tool);
        TIEVObject o = v.Store().Template;
        o.Kind = kind;
        o.SoftShadow.Enabled = 1;
        const int32_t sw = 40 + next(80), sh = 30 + next(50);
        o.X1 = next(w - sw);
        o.Y1 = next(h - sh);
        o.X2 = o.X1 + sw;
        o.Y2 = o.Y1 + sh;
        if (tool == TBoardTool::Text)
            o.Text = u"Note " + QString::number(i).toStdU16String();
        v.AddObjectFromRecord(o);
    }
    board->SelectTool(TBoardTool::Select);
    v.SelectAllObjects();
    board->Navigation()->CopyObjects();
    board->BntCancelClick();
}

void BM_PasteShadowedObjectsToFirstPaint(benchmark::State& state)
{
    // The workers the program adopts at its start.
    const int32_t processors = IEGlobalCPUCount;
    IEAdoptProcessorCount(IEMachineProcessorCount());
    TBoardCaller caller;
    CopyShadowedObjects(caller);
    for (auto _ : state) {
        auto board = caller.Open();
        TVaruzIrVect& v = *board->Layer();
        int64_t paints = 0;
        // Only paints that show the pasted objects count.
        v.OnPaint = [&](TVaruzIrView*) { paints += board->Navigation()->PasteBeingDrawn() ? 0 : 1; };
        const double cpuStart = ProcessCpuMs();
        timespec t0{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
        const auto start = std::chrono::steady_clock::now();
        board->Navigation()->PasteObjects();
        paints = 0;
        while (paints == 0)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The processor time of every thread and of the interface thread, which other load on the
        // machine does not inflate.
        state.counters["cpu_ms"] = ProcessCpuMs() - cpuStart;
        timespec t1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
        state.counters["ui_cpu_ms"] = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
        state.counters["objects"] = v.ObjectCount();
        // The next frame, nothing changed: every drawing is blended as kept.
        QImage frame(v.GetClientWidthExt(), v.GetClientHeightExt(), QImage::Format_RGB32);
        const auto again = std::chrono::steady_clock::now();
        v.RenderToBackBuffer(frame, nullptr);
        state.counters["next_frame_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - again).count();
        state.counters["drawn_again"] = v.DrawnObjectsCount();
        board->BntCancelClick();
    }
    IEGlobalCPUCount = processors;
}

// The same 5,000 shadowed objects pasted five times into one opening of the board, each paste
// timed from Ctrl+V to the end of the board's first paint after it: a paste costs what its own
// objects cost, so the fifth takes about as long as the first (goal: within twice the first).
void BM_RepeatedPasteOfShadowedObjects(benchmark::State& state)
{
    const int32_t processors = IEGlobalCPUCount;
    IEAdoptProcessorCount(IEMachineProcessorCount());
    TBoardCaller caller;
    CopyShadowedObjects(caller);
    for (auto _ : state) {
        auto board = caller.Open();
        TVaruzIrVect& v = *board->Layer();
        int64_t paints = 0;
        // Only paints that show the pasted objects count.
        v.OnPaint = [&](TVaruzIrView*) { paints += board->Navigation()->PasteBeingDrawn() ? 0 : 1; };
        double total = 0;
        for (int32_t i = 1; i <= 5; ++i) {
            paints = 0;
            const double cpuStart = ProcessCpuMs();
            const int64_t madeBefore = v.DrawingsMade();
            const auto start = std::chrono::steady_clock::now();
            board->Navigation()->PasteObjects();
            paints = 0;
            while (paints == 0)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const int64_t made = v.DrawingsMade() - madeBefore;
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            total += ms;
            const std::string n = std::to_string(i);
            state.counters["paste" + n + "_ms"] = ms;
            state.counters["paste" + n + "_cpu_ms"] = ProcessCpuMs() - cpuStart;
            state.counters["paste" + n + "_made"] = double(made);
            state.counters["paste" + n + "_painted"] = v.DrawnObjectsCount();
            state.counters["kept_mb"] = double(v.MaskCache().Bytes()) / (1 << 20);
            state.counters["kept"] = v.MaskCache().Count();
        }
        state.SetIterationTime(total / 1e3);
        state.counters["objects"] = v.ObjectCount();
        board->BntCancelClick();
    }
    IEGlobalCPUCount = processors;
}

// Cancel of the fifth paste of the same 5,000 shadowed objects, clicked once a fifth of its
// drawings are made: the time from the click (as the window system delivers it, between the
// slices of drawing) until the progress window is gone (goal: within 0.5 s), until the board
// answers (a timer posted then fires) and until the board has painted itself as before the paste.
void BM_CancelFifthPasteOfShadowedObjects(benchmark::State& state)
{
    const int32_t processors = IEGlobalCPUCount;
    IEAdoptProcessorCount(IEMachineProcessorCount());
    TBoardCaller caller;
    CopyShadowedObjects(caller);
    for (auto _ : state) {
        auto board = caller.Open();
        TVaruzIrVect& v = *board->Layer();
        TBoardNavigation& nav = *board->Navigation();
        int64_t paints = 0;
        v.OnPaint = [&](TVaruzIrView*) { paints += nav.PasteBeingDrawn() ? 0 : 1; };
        auto wait = [](const std::function<bool()>& done) {
            while (!done())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        };
        for (int32_t i = 1; i <= 4; ++i) {
            nav.PasteObjects();
            wait([&] { return !nav.PasteBeingDrawn(); });
        }
        const int64_t made = v.DrawingsMade();
        nav.PasteObjects();
        wait([&] { return v.DrawingsMade() - made >= 1000; });
        QPointer<QPushButton> cancel;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != board.get() && w->isVisible())
                for (QPushButton* b : w->findChildren<QPushButton*>())
                    if (b->text() == QStringLiteral("Cancel"))
                        cancel = b;
        if (!cancel) {
            state.SkipWithError("no progress window");
            break;
        }
        QPointer<QWidget> window = cancel->window();
        const auto start = std::chrono::steady_clock::now();
        auto since = [&] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        paints = 0;
        QMetaObject::invokeMethod(cancel, [cancel] { cancel->click(); }, Qt::QueuedConnection);
        wait([&] { return !window || !window->isVisible(); });
        state.counters["close_ms"] = since();
        bool answered = false;
        QTimer::singleShot(0, [&] { answered = true; });
        wait([&] { return answered; });
        state.counters["answer_ms"] = since();
        wait([&] { return paints > 0; });
        state.counters["painted_ms"] = since();
        state.SetIterationTime(since() / 1e3);
        state.counters["drawn_by_paint"] = v.DrawnObjectsCount();
        state.counters["objects"] = v.ObjectCount();
        board->BntCancelClick();
    }
    IEGlobalCPUCount = processors;
}

}  // namespace

BENCHMARK(BM_PasteShadowedObjectsToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_RepeatedPasteOfShadowedObjects)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_CancelFifthPasteOfShadowedObjects)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FrameWithoutObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameOf1000Objects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameOf1000ObjectsDrawnAnew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameOf1000ObjectsAntialiased)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragFrameOver1000Objects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyIntoMemoOf10000Characters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge100ObjectsInto24MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy24MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write10000Objects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read10000Objects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflatePayload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflatePayload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteLargeThenSmall)->Unit(benchmark::kMillisecond)->Iterations(1);
