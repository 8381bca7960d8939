// A zoom key typed on a virtual X display right after a step to a large JPEG, while the window
// still reads it: the step to the next picture (read on the document's worker, as its read ahead
// is held) and End to the last one, which is not the neighbour read ahead. The picture comes
// reduced at the zoom the key asked for (it is never painted at the zoom it opened with), and
// keeps its size on screen when its full size is swapped in. The test runs itself again on the
// display as the program, from a fresh private home; the read of the large picture is held until
// the key has reached the window, so the key is always typed while it is read.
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
#include "support/key_seen.h"
#include "support/qt_app.h"
#include "support/waits.h"
#include "support/worker_gate.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTimer>

#include <cmath>
#include <condition_variable>
#include <mutex>

namespace zoom_key_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_ZOOM_KEY_WHILE_READ";

using Gate = plindertest::TWorkerGate;

// Counts the paints that put the picture of a file on screen at the zoom that fits it.
class TFitPaints : public QObject {
public:
    TFitPaints(TFImageViewer& v, QString file) : v_(v), file_(std::move(file))
    {
        v_.VaruzIr->viewport()->installEventFilter(this);
    }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A paint of a locked view draws nothing.
        if (event->type() == QEvent::Paint && v_.Shown().ShownFile == file_ && v_.VaruzIr->PaintLockCount() == 0 &&
            !v_.VaruzIr->IsEmpty() && std::abs(v_.VaruzIr->ZoomPercent() - v_.Zoom().ComputeFitZoom(v_.VaruzIr)) <= 1)
            ++Count;
        return false;
    }

private:
    TFImageViewer& v_;
    QString file_;
};

struct TRoad {
    const char* folder;  // under the session's pictures
    const char* step;    // the key that leaves a.jpg
    const char* target;  // the picture it reaches, 6000 x 4000
    const char* zoomKey;
    // The neighbour of a.jpg is read ahead as usual; else its read is held, so that the step
    // reads the next picture on the document's worker.
    bool readAhead;
};

// In the child, on the display: the program's window on a.jpg; the script types the step and the
// zoom key at once.
void TypeZoomWhileRead(const TRoad& road)
{
    plindertest::EnsureApp();
    TMForm form;
    form.FormCreate();
    form.ShowAtStart();
    ASSERT_TRUE(plindertest::WaitFor([&] { return form.Viewer != nullptr && form.FormReady; }));
    TFImageViewer& v = *form.Viewer;
    const QString pics = plindertest::ChildSessionFolder("pics") + "/" + road.folder;
    const QString target = pics + "/" + road.target;
    // The target is held on the document's worker. The read ahead starts once a.jpg shows, so
    // its gate is in place before: a neighbour read whole before the step would be shown without
    // a read.
    Gate prefetch, gate;
    if (!road.readAhead)
        v.Document().PrefetchLane().SetWorkerGate([&prefetch] { prefetch.Pass(); });
    v.Document().SetWorkerGate([&gate, target](const TPictureLoadRequest& r) {
        if (r.path == target)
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
    ASSERT_EQ(form.OpenTargetPath(pics + "/a.jpg", false), TMForm::TOpenTarget::Shown);
    ASSERT_TRUE(plindertest::WaitFor([&] { return !v.Document().Loading() && v.Shown().ShownFile.endsWith("a.jpg"); }));
    const TFitPaints fitPaints(v, target);
    const plindertest::TKeySeen zoomKey(Qt::Key_Plus);

    QProcess script;
    plindertest::TypeKeysInto(script, form.winId(), QStringLiteral("%1 %2").arg(road.step, road.zoomKey));
    bool typed = false;
    QObject::connect(&script, &QProcess::finished, &script, [&] { typed = true; });
    // The read is let go once the zoom key has reached the window. That the script ended says
    // nothing of it: the display has sent the key, but the program may not have read it yet.
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting() && zoomKey.Seen; }))
        << "typed: " << typed << ", the zoom key seen: " << zoomKey.Seen << ", the read held: " << gate.Waiting()
        << ", the script's exit code " << script.exitCode() << ", the window shows " << v.Shown().CurrentFile.toStdString() << ", the focus in "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_TRUE(v.Document().Commands().Waiting()) << "the zoom key did not wait for the picture being read";
    gate.Open();
    ASSERT_TRUE(typed || plindertest::WaitFor([&] { return typed; }));
    EXPECT_EQ(script.exitCode(), 0);

    // The picture comes reduced, zoomed in by the key; then its full size, at the same size on
    // screen.
    ASSERT_TRUE(plindertest::WaitFor([&] {
        return !v.Document().Loading() && !v.Document().Commands().Waiting() && v.Shown().ShownFile == target;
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
    EXPECT_EQ(fitPaints.Count, 0) << "the picture came at the zoom that fits it";
}

}  // namespace

TEST(ZoomKeyOnXDisplay, AZoomTypedWhileALargeJpegIsReadHoldsThroughItsFullSize)
{
    const TRoad roads[] = {
        {"next", "Right", "b.jpg", "plus", false},
        {"next", "Right", "b.jpg", "KP_Add", false},
        // a.jpg is itself large (shown reduced, its full size to come) and its neighbour m.jpg is
        // read ahead.
        {"last", "End", "z.jpg", "plus", true},
    };
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        for (const TRoad& road : roads) {
            SCOPED_TRACE(std::string(road.step) + " " + road.zoomKey);
            TypeZoomWhileRead(road);
        }
        return;
    }
    plindertest::EnsureApp();
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing({"xdotool", "convert"}); !why.empty())
        GTEST_SKIP() << why;
    const std::string pics = plindertest::Quote(session.Pics.toStdString());
    plindertest::Run("cd " + pics + " && mkdir next last && "
                     "convert -size 6000x4000 gradient:'#00FF00'-'#0000FF' next/b.jpg && cp next/b.jpg last/z.jpg && "
                     "convert -size 64x48 xc:red next/a.jpg && cp next/a.jpg last/m.jpg && "
                     "convert -size 4000x3000 gradient:'#FF0000'-'#FFFF00' last/a.jpg");
    ASSERT_TRUE(QFileInfo::exists(session.Pics + "/last/a.jpg"));
    TProgramSettings settings;
    settings.LaunchMode = 1;
    settings.BestFitWhenOpen = 1;
    settings.FirstTimeInFullScreen = false;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.RunSelf(kChildVariable, "ZoomKeyOnXDisplay.AZoomTypedWhileALargeJpegIsReadHoldsThroughItsFullSize");
}

}  // namespace zoom_key_xvfb_test
