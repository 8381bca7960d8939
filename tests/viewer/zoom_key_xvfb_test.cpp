// A zoom key typed on a virtual X display right after the step to a large JPEG, while the window
// still reads it: the picture comes reduced at the zoom the key asked for, and keeps its size on
// screen when its full size is swapped in. The test runs itself again on the display as the
// program, from a fresh private home; the read of the large picture is held until the key has
// reached the window, so the key is always typed while it is read.
#include "app/MainWindow.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "viewer/PictureCommands.h"
#include "viewer/PictureDocument.h"
#include "viewer/ViewerFrame.h"
#include "viewer/display/ViewerZoom.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/loading/WorkerLane.h"
#include "views/ImageView.h"

#include "support/files.h"
#include "support/qt_app.h"
#include "support/waits.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <condition_variable>
#include <mutex>

namespace zoom_key_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_ZOOM_KEY_WHILE_READ";

QString SessionFolder(const char* name)
{
    return QDir::cleanPath(qEnvironmentVariable("HOME") + "/../" + name);
}

// Holds a worker at the gate until opened; opens when it goes, so that no worker is left held.
class Gate {
public:
    ~Gate() { Open(); }
    // Runs on the worker.
    void Pass()
    {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.wait(lock, [this] { return open_; });
    }
    bool Waiting()
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false, open_ = false;
};

// In the child, on the display: the program's window on a.jpg; the script types Right and the
// zoom key at once.
void TypeZoomWhileRead(const QString& key)
{
    plindertest::EnsureApp();
    TMForm form;
    form.FormCreate();
    form.ShowAtStart();
    ASSERT_TRUE(plindertest::WaitFor([&] { return form.Viewer != nullptr && form.FormReady; }));
    TFImageViewer& v = *form.Viewer;
    const QString pics = SessionFolder("pics");
    ASSERT_EQ(form.OpenTargetPath(pics + "/a.jpg", false), TMForm::TOpenTarget::Shown);
    ASSERT_TRUE(plindertest::WaitFor([&] { return !v.Document().Loading() && v.Shown().ShownFile.endsWith("a.jpg"); }));
    // The neighbour is not read ahead: the step reads b.jpg on the document's worker, where it
    // is held.
    Gate prefetch, gate;
    v.Document().PrefetchLane().SetWorkerGate([&prefetch] { prefetch.Pass(); });
    v.Document().SetWorkerGate([&gate, held = pics + "/b.jpg"](const TPictureLoadRequest& r) {
        if (r.path == held)
            gate.Pass();
    });
    // Whatever happens the workers are let go before the window closes.
    struct Release {
        TMForm& form;
        Gate& prefetch;
        Gate& gate;
        ~Release()
        {
            gate.Open();
            prefetch.Open();
            form.Viewer->Document().WaitForWorkers();
            form.Viewer->Document().SetWorkerGate(nullptr);
            form.Viewer->Document().PrefetchLane().SetWorkerGate(nullptr);
            form.close();
        }
    } release{form, prefetch, gate};

    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OUT", SessionFolder("out"));
    env.insert("WIN", QString::number(form.winId()));
    env.insert("KEY", key);
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start("bash", {"-c", QString::fromLatin1(plindertest::kXvfbShellPrelude) +
                                    QStringLiteral("xdotool windowfocus --sync \"$WIN\" && xdotool key Right \"$KEY\"")});
    bool typed = false;
    QObject::connect(&script, &QProcess::finished, &script, [&] { typed = true; });
    // The read is let go once the key waits for it; a key that never comes lets it go when the
    // display has handed out all it typed.
    ASSERT_TRUE(plindertest::WaitFor([&] {
        if (typed)
            QGuiApplication::sync();
        return (gate.Waiting() && v.Document().Commands().Waiting()) || (typed && gate.Waiting());
    }));
    EXPECT_TRUE(v.Document().Commands().Waiting()) << "the zoom key did not wait for the picture being read";
    gate.Open();
    ASSERT_TRUE(typed || plindertest::WaitFor([&] { return typed; }));
    EXPECT_EQ(script.exitCode(), 0);

    // The picture comes reduced, zoomed in by the key; then its full size, at the same size on
    // screen.
    ASSERT_TRUE(plindertest::WaitFor([&] {
        return !v.Document().Loading() && !v.Document().Commands().Waiting() && v.Shown().ShownFile.endsWith("b.jpg");
    }));
    TIEBitmap* b = v.VaruzIr->GetIEBitmap();
    const bool reduced = b->Width() < 6000;
    const int zoomedWidth = v.VaruzIr->ZoomedWidth();
    EXPECT_GT(v.VaruzIr->ZoomPercent(), v.Zoom().ComputeFitZoom(v.VaruzIr) + 1) << "the key's zoom was not applied";
    ASSERT_TRUE(plindertest::WaitFor([&] { return b->Width() == 6000 && !v.Prefetch().FullSizePending(); }));
    EXPECT_GT(v.VaruzIr->ZoomPercent(), v.Zoom().ComputeFitZoom(v.VaruzIr) + 0.1) << "the swap fitted the picture again";
    if (reduced) {
        EXPECT_NEAR(v.VaruzIr->ZoomedWidth(), zoomedWidth, 2);
    }
}

}  // namespace

TEST(ZoomKeyOnXDisplay, AZoomTypedWhileALargeJpegIsReadHoldsThroughItsFullSize)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        for (const char* key : {"plus", "KP_Add"}) {
            SCOPED_TRACE(key);
            TypeZoomWhileRead(QString::fromLatin1(key));
        }
        return;
    }
    plindertest::EnsureApp();
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing({"xdotool", "convert"}); !why.empty())
        GTEST_SKIP() << why;
    const std::string pics = plindertest::Quote(session.Pics.toStdString());
    plindertest::Run("cd " + pics + " && convert -size 64x48 xc:red a.jpg && "
                     "convert -size 6000x4000 gradient:'#00FF00'-'#0000FF' b.jpg");
    ASSERT_TRUE(QFileInfo::exists(session.Pics + "/b.jpg"));
    TProgramSettings settings;
    settings.LaunchMode = 1;
    settings.BestFitWhenOpen = 1;
    settings.FirstTimeInFullScreen = false;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.RunSelf(kChildVariable, "ZoomKeyOnXDisplay.AZoomTypedWhileALargeJpegIsReadHoldsThroughItsFullSize");
}

}  // namespace zoom_key_xvfb_test
