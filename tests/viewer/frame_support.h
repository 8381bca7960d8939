// Shared set-up of the viewer frame tests: the offscreen application, a folder of generated
// pictures and a frame whose questions and Save As are scripted.
#pragma once

#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/MainWindow.h"
#include "imaging/IESystemCodec.h"
#include "platform/qt/QtSystemCodec.h"
#include "codecs/AnimatedGifImage.h"
#include "platform/core/Streams.h"
#include "shell/MessageBoxes.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "support/qt_app.h"
#include "support/timer_hold.h"
#include "support/waits.h"
#include "viewer/PictureCommands.h"
#include "viewer/PictureDocument.h"
#include "viewer/ShownPictureReads.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/ViewerFrame.h"
#include "viewer/files/ViewerFolderWalk.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/editing/ViewerSaveAs.h"
#include "viewer/editing/ViewerTransforms.h"
#include "viewer/display/ViewerGifPlayer.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/editing/ToolWindowLauncher.h"
#include "viewer/files/ViewerFileOps.h"
#include "viewer/options/ViewerOptions.h"
#include "viewer/loading/ViewerLoadServices.h"
#include "viewer/loading/WorkerLane.h"
#include "processing/ImageProcessor.h"
#include "views/ImageView.h"

namespace frametest {

// Counts the paints of the widget it filters.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

using plindertest::EnsureApp;

inline bool SaveSolid(const QString& path, int w, int h, const QColor& colour, const char* format)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path, format, 95);
}

// Gives the file at path the last-write time.
inline bool SetModified(const QString& path, const QDateTime& time)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
}

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// A GIF of a few hundred bytes whose header claims a screen of 20000 x 20000: two frames of
// 64 x 64 in its top-left corner, red and then green.
inline void WriteHugeScreenGif(const QString& path)
{
    TGIFImage image;
    image.Header.ColorMap.AppendColor(0x0000FF);
    image.Header.ColorMap.AppendColor(0x00FF00);
    for (const uint8_t index : {0, 1}) {
        auto frame = std::make_unique<TGIFSubImage>(&image);
        frame->SetFrameBounds(0, 0, 64, 64);
        std::fill(frame->Data.begin(), frame->Data.end(), index);
        image.AddFrame(std::move(frame));
    }
    image.Header.ScreenWidth = image.Header.ScreenHeight = 20000;
    TMemoryStream s;
    image.SaveToStream(s);
    WriteBytes(path, QByteArray(static_cast<const char*>(s.Memory()), int(s.Size())));
}

// A GIF of solid frames of the named colours, 0.05 s each, made by ImageMagick; false without it.
inline bool MakeAnimatedGif(const QString& path, const QStringList& colours, int w = 40, int h = 30)
{
    if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
        return false;
    QStringList args{"-delay", "5", "-size", QStringLiteral("%1x%2").arg(w).arg(h)};
    for (const QString& c : colours)
        args << QStringLiteral("xc:") + c;
    // No dithering: ImageMagick's fills a 128 MB table for each frame (seconds under load), and
    // solid frames come out the same without it.
    args << "-loop" << "0" << "+dither" << "-colors" << "256" << path;
    QProcess p;
    p.start(QStringLiteral("convert"), args);
    return p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Two 640 x 480 gradients (red to blue, yellow to green) taking turns, rounds times, joined by
// gifsicle, whose encoder goes on past a full code table without a clear code: the still reader
// refuses every frame, the animation reader and the system codec read them. False without the
// tools.
inline bool MakeGradientAnimation(const QString& path, int rounds)
{
    if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("gifsicle")).isEmpty())
        return false;
    const QString a = path + QStringLiteral(".a.gif"), b = path + QStringLiteral(".b.gif");
    QStringList frames{"--delay", "4", "--loop", "-o", path};
    for (int i = 0; i < rounds; ++i)
        frames << a << b;
    QProcess p;
    for (const auto& [from, to] : {std::pair{"gradient:red-blue", &a}, std::pair{"gradient:yellow-green", &b}}) {
        p.start(QStringLiteral("convert"), {"-size", "640x480", from, "+dither", "-colors", "256", *to});
        if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return false;
    }
    p.start(QStringLiteral("gifsicle"), frames);
    const bool made = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    QFile::remove(a);
    QFile::remove(b);
    return made;
}

// The system codec as the program installs it, noting the size of every picture it is handed.
class RecordingSystemCodec : public TIESystemCodecBackend {
public:
    RecordingSystemCodec() : saved_(IEGetSystemCodec())
    {
        IERegisterQtSystemCodec();
        qt_ = IEGetSystemCodec();
        IESetSystemCodec(this);
    }
    ~RecordingSystemCodec() override { IESetSystemCodec(saved_); }
    RecordingSystemCodec(const RecordingSystemCodec&) = delete;
    RecordingSystemCodec& operator=(const RecordingSystemCodec&) = delete;
    bool Available() override { return qt_->Available(); }
    std::unique_ptr<TIESystemDecoder> Open(std::vector<uint8_t> data, const char* formatHint) override
    {
        {
            std::lock_guard lock(mutex_);
            handed_.push_back(int64_t(data.size()));
        }
        return qt_->Open(std::move(data), formatHint);
    }
    bool Scale(const TIESystemFrame& source, int32_t width, int32_t height, TIESystemFrame& dest) override
    {
        return qt_->Scale(source, width, height, dest);
    }
    std::vector<int64_t> Handed()
    {
        std::lock_guard lock(mutex_);
        return handed_;
    }

private:
    TIESystemCodecBackend* saved_;
    TIESystemCodecBackend* qt_ = nullptr;
    std::mutex mutex_;
    std::vector<int64_t> handed_;
};

// Waits until the picture last asked for is on screen: the frame reads files on a worker.
inline bool WaitShown(TFImageViewer& v, int timeoutMs = plindertest::kWaitLimitMs)
{
    return plindertest::WaitFor([&] { return !v.Document().Loading(); }, timeoutMs);
}

// Opens the archive and runs the event loop until the opening has ended: its first member is
// read on the document's worker. True when the archive is open with that member shown.
inline bool OpenArchiveShown(TFImageViewer& v, const QString& path, bool reportFailures = true)
{
    const bool opened = v.Archives().OpenArchive(path, reportFailures);
    return WaitShown(v) && opened && v.ArchiveMode();
}

// Runs the event loop until no picture is read, no command waits for one and no worker reads the
// picture on screen (an edit made on a worker, the magnifier's copy).
inline bool WaitCommandsDone(TFImageViewer& v)
{
    return plindertest::WaitFor([&] {
        return !v.Document().Loading() && !v.Document().Commands().Waiting() && !v.Document().Reads().Busy();
    });
}

// A turn or mirror of the shown picture ("L", "R", "H", "V"), waited for: a worker makes it
// where it can.
inline bool TurnAndWait(TFImageViewer& v, const QString& code)
{
    v.Transforms().RotateFlipImage(code);
    return WaitCommandsDone(v);
}

// Completes the frame's pending full-size reload as a command that needs the full picture does,
// and runs the event loop until that is in (at once with nothing pending): the frame never waits
// for its decode.
inline bool FinishFullSize(TFImageViewer& v, bool applyProfile = true)
{
    const auto done = std::make_shared<bool>(false);
    v.Prefetch().FinishDeferredLoad(true, true, applyProfile, [done] { *done = true; });
    return plindertest::WaitFor([&] { return *done; });
}

// Holds the frame's full-size reload for a test that looks at the reduced picture, or that
// finishes the reload itself: the reload stays pending, but its tick never comes.
class ReloadHold : public plindertest::TimerHold {
public:
    explicit ReloadHold(TFImageViewer& f) : TimerHold{f.Prefetch().ReloadTimer()} {}
};

// The colour at the centre of the frame's shown picture.
inline QColor CentreColour(TFImageViewer& v)
{
    TIEBitmap* b = v.VaruzIr->GetIEBitmap();
    if (!b || b->Width() < 1 || b->PixelFormat() != ie24BGR)
        return {};
    const TRGB* p = b->PixelRGBAddress(b->Width() / 2, b->Height() / 2);
    return QColor(p->r, p->g, p->b);
}

// The colour's dominant channel: 'r', 'g', 'b', or '?' when none stands out.
inline char Dominant(const QColor& c)
{
    if (c.red() > 150 && c.green() < 100 && c.blue() < 100)
        return 'r';
    if (c.green() > 150 && c.red() < 100 && c.blue() < 100)
        return 'g';
    if (c.blue() > 150 && c.red() < 100 && c.green() < 100)
        return 'b';
    return '?';
}

// Holds the worker's first decode of one file until opened; opens on leaving scope, so that a
// failing test never leaves a worker waiting. Counts every decode of that file that starts.
class LoadGate {
public:
    LoadGate(TFImageViewer& f, const QString& held) : frame_(f), held_(held)
    {
        f.Document().SetWorkerGate([this](const TPictureLoadRequest& request) {
            std::unique_lock lock(mutex_);
            if (request.path != held_)
                return;
            ++decodes_;
            if (waiting_)
                return;
            waiting_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        });
    }
    ~LoadGate()
    {
        Open();
        frame_.Document().WaitForWorkers();
        frame_.Document().SetWorkerGate(nullptr);
    }
    LoadGate(const LoadGate&) = delete;
    LoadGate& operator=(const LoadGate&) = delete;
    // The held file's worker has reached the gate.
    bool Waiting()
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    // How many decodes of the held file have started, the held one included.
    int Decodes()
    {
        std::lock_guard lock(mutex_);
        return decodes_;
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    TFImageViewer& frame_;
    QString held_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool open_ = false;
    int decodes_ = 0;
};

// A frame whose message box answers from a script and whose Save As reports a given result.
class ScriptedFrame : public TFImageViewer {
public:
    ScriptedFrame() : TFImageViewer(nullptr) {}
    std::deque<int32_t> Answers;
    QStringList Questions;
    bool SaveWrites = false;
    int Saves = 0;

protected:
    int32_t AskUser(const QString& text, int32_t, uint16_t) override
    {
        Questions << text;
        if (Answers.empty())
            return mrCancel;
        const int32_t a = Answers.front();
        Answers.pop_front();
        return a;
    }

public:
    void BntSaveClick(std::function<void(const TSaveAsOutcome&)> done = {}) override
    {
        ++Saves;
        if (SaveWrites) {
            Undo().ClearAllUndo();
            Undo().ClearAllRedo();
        }
        if (done)
            done(TSaveAsOutcome{SaveWrites, true});
    }
};

// Save As through the frame's command, waited for until its write has ended: the outcome.
inline TSaveAsOutcome SaveAndWait(TFImageViewer& f)
{
    auto outcome = std::make_shared<std::optional<TSaveAsOutcome>>();
    f.BntSaveClick([outcome](const TSaveAsOutcome& o) { *outcome = o; });
    EXPECT_TRUE(plindertest::WaitFor([&] { return outcome->has_value(); })) << "the save never ended";
    return outcome->value_or(TSaveAsOutcome{});
}

// A frame of the test's own working for a main window of the test's own while in scope, as the
// frame the main window made would.
class HostScope {
public:
    HostScope(TFImageViewer& frame, TMForm& form) : frame_(frame) { frame_.SetHost(&form.ViewerHost()); }
    ~HostScope() { frame_.SetHost(nullptr); }
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

private:
    TFImageViewer& frame_;
};

// Holds every job of a lane at its gate until opened; opens on leaving scope, so that a failing
// test never leaves a worker waiting.
class LaneGate {
public:
    explicit LaneGate(TWorkerLane& lane) : lane_(lane)
    {
        lane.SetWorkerGate([this] {
            std::unique_lock lock(mutex_);
            ++arrived_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        });
    }
    ~LaneGate()
    {
        Open();
        lane_.Wait();
        lane_.SetWorkerGate(nullptr);
    }
    // How many jobs have reached the gate.
    int Arrived()
    {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    TWorkerLane& lane_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

}  // namespace frametest
