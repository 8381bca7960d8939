// Save As in the program's window on a virtual X display, typed to through XTEST: Ctrl+S, the
// save dialog, a name and Return; while the write of the large picture is held at the writer's
// gate the window's timer ticks, its view paints and the status line tells of the save; N (the
// negative) typed meanwhile comes after the write, so the file holds the picture as it was when
// saved. A second Save As, then Escape: the window stays until the file is whole, then closes.
// The files are read back by ImageMagick. The test runs itself again on the display as the
// program, from a fresh private home.
#include "app/MainWindow.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "viewer/PictureDocument.h"
#include "viewer/ViewerFrame.h"
#include "viewer/editing/SaveAsWriter.h"
#include "viewer/editing/ViewerSaveAs.h"
#include "processing/ImageProcessor.h"
#include "views/ImageView.h"

#include "support/qt_app.h"
#include "support/wait_limit.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QProcess>
#include <QSaveFile>
#include <QStatusBar>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace save_as_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_SAVE_AS_ON_SCREEN";

// $OUT/state is the program's word on itself, one name=value a line: the writes that reached the
// gate (held) and whether one runs (writing), the undo steps, the ticks of a timer on the window's
// thread and the paints of the view, where the focus is, the status line's message, the N keys
// (at least one per key) and the Esc keys, and whether the window shows. $OUT/release
// holds how many writes the script lets through the gate.
const char* const kScript = R"sh(
state() { sed -n "s/^$1=//p" "$OUT/state" 2>/dev/null; }
is() { [ "$(state "$1")" = "$2" ]; }
above() { [ "$(state "$1")" -gt "$2" ] 2>/dev/null; }
# Ctrl+S, the dialog's name typed over the proposed one, Return; the write is then held.
save_as() {
  xdotool windowfocus --sync "$win"
  xdotool key ctrl+s
  local dlg
  dlg=$(window '^Save As$') || return 1
  xdotool windowfocus --sync "$dlg"
  until_holds is focus fileNameEdit || return 1
  xdotool key ctrl+a
  xdotool type --delay 20 "$1"
  xdotool key Return
  gone '^Save As$' || return 1
  until_holds is held "$2" || return 1
}
win=$(window '^a\.png - Korvahlen') || exit 3
save_as copy.png 1 || exit 4
# The window answers while the write waits: its timer ticks, its view paints, the status line
# tells of the save.
ticks=$(state ticks) paints=$(state paints)
until_holds above ticks $((ticks + 10)) || exit 5
until_holds above paints "$paints" || exit 6
case "$(state status)" in "Saving copy.png ... "*) ;; *) echo "status line: $(state status)" >&2; exit 7;; esac
# N waits for the write.
xdotool windowfocus --sync "$win"
xdotool key n
until_holds above keys 0 || exit 8
is undo 0 || { echo "N did not wait for the write" >&2; exit 9; }
is writing 1 || exit 10
echo 1 >"$OUT/release"
until_holds is writing 0 || exit 11
until_holds is undo 1 || { echo "N was not applied after the write" >&2; exit 12; }
[ "$(compare -metric AE "$PICS/a.png" "$PICS/copy.png" null: 2>&1)" = 0 ] || { echo "copy.png is not a.png" >&2; exit 13; }
# A close during the write waits for the file, the window alive meanwhile.
save_as negative.png 2 || exit 14
xdotool windowfocus --sync "$win"
xdotool key Escape
until_holds above escapes 0 || exit 15
ticks=$(state ticks)
until_holds above ticks $((ticks + 10)) || exit 16
is visible 1 || { echo "the window closed before its file was written" >&2; exit 17; }
[ ! -e "$PICS/negative.png" ] || exit 18
echo 2 >"$OUT/release"
until_holds is visible 0 || exit 19
convert "$PICS/a.png" -negate "$OUT/negated.png" || exit 20
[ "$(compare -metric AE "$OUT/negated.png" "$PICS/negative.png" null: 2>&1)" = 0 ] || { echo "negative.png is not the negative" >&2; exit 21; }
[ -z "$(ls -A "$PICS" | grep -v '^\(a\|copy\|negative\)\.png$')" ] || { echo "left behind: $(ls -A "$PICS")" >&2; exit 22; }
)sh";

QString SessionFolder(const char* name)
{
    return QDir::cleanPath(qEnvironmentVariable("HOME") + "/../" + name);
}

// The writer held at its gate until the script lets it through; a generous limit, so that a
// failed run never keeps the worker.
struct TGate {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0, released = 0;
};

// Counts what the script's keys did: N keys to the view, Esc keys to the window,
// and the view's paints.
class TWatch : public QObject {
public:
    QObject* View = nullptr;
    int Keys = 0, Escapes = 0, Paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // As the window system hands them over (the program may pass a key on again).
        if (event->type() == QEvent::KeyPress && watched->isWindowType() &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_N)
            ++Keys;
        if (event->type() == QEvent::KeyPress && watched->isWindowType() &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++Escapes;
        if (event->type() == QEvent::Paint && watched == View)
            ++Paints;
        return false;
    }
};

void RunSession()
{
    plindertest::EnsureApp();
    TMForm form;
    form.FormCreate();
    form.ShowAtStart();
    ASSERT_TRUE(plindertest::WaitFor([&] { return form.Viewer != nullptr; }));
    TFImageViewer& v = *form.Viewer;
    ASSERT_EQ(form.OpenTargetPath(SessionFolder("pics") + "/a.png", false), TMForm::TOpenTarget::Shown);
    ASSERT_TRUE(plindertest::WaitFor([&] { return !v.Document().Loading() && !v.VaruzIr->IsEmpty(); }));

    auto gate = std::make_shared<TGate>();
    v.SaveAs().Writer().SetWorkerGate([gate](const QString&) {
        std::unique_lock lock(gate->mutex);
        const int me = ++gate->arrived;
        gate->changed.wait_for(lock, std::chrono::milliseconds(plindertest::kWaitLimitMs),
                               [&] { return gate->released >= me; });
    });
    TWatch watch;
    watch.View = v.VaruzIr->viewport();
    qApp->installEventFilter(&watch);
    int ticks = 0;
    QString written;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        ++ticks;
        v.VaruzIr->viewport()->update();
        QFile release(SessionFolder("out") + "/release");
        if (release.open(QIODevice::ReadOnly)) {
            const int n = release.readAll().trimmed().toInt();
            std::lock_guard lock(gate->mutex);
            if (n > gate->released) {
                gate->released = n;
                gate->changed.notify_all();
            }
        }
        int held = 0;
        {
            std::lock_guard lock(gate->mutex);
            held = gate->arrived;
        }
        QWidget* focus = QApplication::focusWidget();
        const QString state = QStringLiteral("held=%1\nwriting=%2\nundo=%3\nticks=%4\npaints=%5\nfocus=%6\nstatus=%7\n"
                                             "keys=%8\nescapes=%9\nvisible=%10\n")
                                  .arg(held)
                                  .arg(v.SaveAs().Writing() ? 1 : 0)
                                  .arg(v.Undo().UndoCount())
                                  .arg(ticks)
                                  .arg(watch.Paints)
                                  .arg(focus ? focus->objectName() : QString())
                                  .arg(form.TBXStatusBar1 ? form.TBXStatusBar1->currentMessage() : QString())
                                  .arg(watch.Keys)
                                  .arg(watch.Escapes)
                                  .arg(form.isVisible() ? 1 : 0);
        if (state == written)
            return;
        written = state;
        QSaveFile f(SessionFolder("out") + "/state");
        if (f.open(QIODevice::WriteOnly) && f.write(state.toUtf8()) >= 0)
            f.commit();
    });
    tick.start(20);

    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OUT", SessionFolder("out"));
    env.insert("PICS", SessionFolder("pics"));
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&script, &QProcess::finished, &loop, &QEventLoop::quit);
    script.start("bash", {"-c", QString::fromLatin1(plindertest::kXvfbShellPrelude) + QString::fromLatin1(kScript)});
    loop.exec();
    tick.stop();
    qApp->removeEventFilter(&watch);
    {
        // A script that ended early lets every write through.
        std::lock_guard lock(gate->mutex);
        gate->released = 1000;
        gate->changed.notify_all();
    }
    EXPECT_EQ(script.exitCode(), 0);
    EXPECT_FALSE(form.isVisible());
    form.close();
}

}  // namespace

TEST(SaveAsOnXDisplay, WritesOnAWorkerWhileTheWindowAnswersAndACloseWaitsForTheFile)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        RunSession();
        return;
    }
    plindertest::EnsureApp();
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing({"xdotool", "compare", "convert"}); !why.empty())
        GTEST_SKIP() << why;
    // Large: 12 megapixels.
    QImage picture(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            row[x] = qRgb(x & 255, y & 255, ((x >> 4) ^ (y >> 4)) & 255);
    }
    ASSERT_TRUE(picture.save(session.Pics + "/a.png"));
    TProgramSettings settings;
    settings.FirstTimeInFullScreen = false;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.RunSelf(kChildVariable, "SaveAsOnXDisplay.*");
}

}  // namespace save_as_xvfb_test
