// Full screen entered and left two hundred times on a virtual X display, typed to through XTEST,
// with the focus in the zoom box each time: in the window a double click on "Full Screen" (whose
// second request may come before full screen is up, and leave it again at once), in full screen
// a click into the zoom box of the menu panel and Escape. The window keeps its panels and ends
// cleanly; in the sanitizer build every teardown of the full-screen window runs under them. The
// test runs itself again on the display as the program, from a fresh private home.
#include "app/FullScreenWindow.h"
#include "app/MainToolbars.h"
#include "app/MainWindow.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "viewer/ViewerFrame.h"

#include "support/qt_app.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <algorithm>

namespace full_screen_zoom_box_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_FULL_SCREEN_ROUNDS";
constexpr int kRounds = 200;

// $OUT/state is the window's word on itself: its mode (window, full, or busy while a switch is
// under way), where the focus is (zoom or other), the zoom box's and the "Full Screen" button's
// centres on the screen (- - when hidden or disabled: until the picture has come the zoom box
// takes no click), the clicks it has taken, so that the script knows its
// clicks have arrived and what they asked for has been done, the X window that shows (the main
// window's or the full-screen window's), which the script gives the focus, there being no window
// manager to do it, the last mark of $OUT/mark it has synchronised with the display at, and
// whether the view holds a press (it then leaves the edges' panels alone). A mode is only told
// once the display has put its window on the screen: a move made before would reach the window
// under it and the top edge would never be touched.
const char* const kRoundsScript = R"sh(
# The polls read and pause with the shell's own commands: a process started fifty times a second
# would take the processor from the program on a starved machine.
mkfifo "$OUT/nap" && exec 8<>"$OUT/nap" || exit 2
await_state() {
  local pattern=$1 clicks=$2 end=$((SECONDS + STEP)) line
  while :; do
    line=
    read -r line 2>/dev/null <"$OUT/state"
    set -- $line
    if [ $# -eq 10 ] && [ "$7" -ge "$clicks" ] && [ "$9" -ge "$marks" ]; then
      case "$1 $2 $3 $4 $5 $6" in $pattern) mode=$1 focus=$2 zx=$3 zy=$4 bx=$5 by=$6 seen=$7 win=$8; return 0;; esac
    fi
    [ $SECONDS -lt $end ] || { echo "round $round: never '$pattern' after $clicks clicks; last '$line'" >&2; return 1; }
    read -r -t 0.02 -u 8
  done
}
taken=0
marks=0
full=0
for round in $(seq 1 "$ROUNDS"); do
  await_state 'window * [0-9]* [0-9]* [0-9]* [0-9]*' $taken || exit 3
  # One xdotool for the steps that need no word from the window between them.
  xdotool windowfocus --sync "$win" mousemove --sync "$zx" "$zy" click 1
  taken=$((taken + 1))
  await_state 'window zoom *' $taken || exit 4
  # The first click switches at once; the second may reach the window that is going away, or
  # none. The move after them comes back once the display has handed out their events; the mark
  # has the program take in all it was handed, and the count goes on from what it took.
  xdotool mousemove --sync "$bx" "$by" click --repeat 2 --delay 1 1 mousemove --sync $((bx + 1)) "$by"
  marks=$((marks + 1))
  echo $marks >"$OUT/mark"
  await_state '[wf]* *' $((taken + 1)) || exit 5
  taken=$seen
  [ "$mode" = full ] || continue
  full=$((full + 1))
  # The menu panel shows when the pointer touches the top edge; its zoom box takes the focus.
  xdotool windowfocus --sync "$win" mousemove --sync 300 0
  await_state 'full * [0-9]* [0-9]* * *' $taken || exit 6
  xdotool mousemove --sync "$zx" "$zy" click 1
  taken=$((taken + 1))
  await_state 'full zoom *' $taken || exit 7
  xdotool key Escape
done
await_state 'window *' $taken || exit 8
echo "full screen $full times"
)sh";

// The session's folders beside the private home: the picture, and what the script reads.
QString SessionFolder(const char* name)
{
    return QDir::cleanPath(qEnvironmentVariable("HOME") + "/../" + name);
}

// Counts the clicks the program takes, by the releases its windows get from the display.
class TClickCounter : public QObject {
public:
    int Clicks = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && watched->isWindowType())
            ++Clicks;
        return false;
    }
};

QString Centre(QWidget* w)
{
    if (!w || !w->isVisible() || !w->isEnabled())
        return QStringLiteral("- -");
    const QPoint c = w->mapToGlobal(w->rect().center());
    return QStringLiteral("%1 %2").arg(c.x()).arg(c.y());
}

QString State(TMForm& form, int clicks)
{
    const bool switching = form.FullScreenTimer->isActive() || form.SwitchWanted();
    const auto onScreen = [](QWidget* w) { return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); };
    QString mode = QStringLiteral("busy");
    if (!switching && !form.FullScreenWin && !form.InFullScreen && onScreen(&form))
        mode = QStringLiteral("window");
    else if (!switching && form.FullScreenWin && form.FullScreenWin->Activated() && onScreen(form.FullScreenWin))
        mode = QStringLiteral("full");
    QWidget* focus = QApplication::focusWidget();
    const bool inZoom = focus && (focus == form.ZoomCombobox1 || form.ZoomCombobox1->isAncestorOf(focus));
    QWidget* button = form.Toolbars->Toolbar4->widgetForAction(form.Toolbars->BntFullScreen);
    QWidget* shown = mode == QLatin1String("full") ? static_cast<QWidget*>(form.FullScreenWin) : &form;
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(mode, inZoom ? QStringLiteral("zoom") : QStringLiteral("other"),
             Centre(form.ZoomCombobox1), mode == QLatin1String("window") ? Centre(button) : QStringLiteral("- -"))
        .arg(clicks)
        .arg(shown->winId());
}

// In the child, on the display: the program's window on one picture, and the script that clicks
// and types to it.
void RunRounds()
{
    plindertest::EnsureApp();
    TMForm form;
    form.FormCreate();
    form.ShowAtStart();
    ASSERT_TRUE(plindertest::WaitFor([&] { return form.Viewer != nullptr; }));
    ASSERT_EQ(form.OpenTargetPath(SessionFolder("pics") + "/a.png", false), TMForm::TOpenTarget::Shown);
    const QPointer<QWidget> menuPanel = form.MenuPanel, zoomBox = form.ZoomCombobox1;

    TClickCounter clicks;
    qApp->installEventFilter(&clicks);
    QString written;
    int marked = 0, asked = 0, syncing = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        // A sync that carried a switch into full screen's loop returns only when full screen
        // ends; the watch goes on in that loop, which has taken in what the sync brought.
        marked = std::max(marked, syncing);
        QFile markFile(SessionFolder("out") + "/mark");
        if (markFile.open(QIODevice::ReadOnly)) {
            const int mark = markFile.readAll().trimmed().toInt();
            if (mark > asked) {
                asked = mark;
                // Every event the display has handed out so far is taken in: outside this
                // handler, as a switch the sync carries out may run a loop of its own.
                QTimer::singleShot(0, &watch, [&, mark] {
                    syncing = mark;
                    QGuiApplication::sync();
                    syncing = 0;
                    marked = std::max(marked, mark);
                });
            }
        }
        // Written after what the clicks counted now have queued (a full-screen request runs
        // queued): a line with their number tells what they did.
        QMetaObject::invokeMethod(&watch, [&, taken = clicks.Clicks, mark = marked] {
            const QString state = State(form, taken) + QStringLiteral(" %1 %2").arg(mark).arg(
                form.Viewer->Shown().ViewBusy ? QStringLiteral("pressed") : QStringLiteral("free"));
            if (state == written)
                return;
            written = state;
            QSaveFile f(SessionFolder("out") + "/state");
            if (f.open(QIODevice::WriteOnly) && f.write(state.toUtf8()) >= 0)
                f.commit();
        }, Qt::QueuedConnection);
    });
    watch.start(10);
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OUT", SessionFolder("out"));
    env.insert("ROUNDS", QString::number(kRounds));
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QObject::connect(&script, &QProcess::finished, &loop, [&] {
        // A script that ended early leaves no window waiting for it.
        if (form.FullScreenWin)
            form.BntExitClick();
        loop.quit();
    });
    script.start("bash", {"-c", QString::fromLatin1(plindertest::kXvfbShellPrelude) + QString::fromLatin1(kRoundsScript)});
    loop.exec();
    watch.stop();
    qApp->removeEventFilter(&clicks);
    EXPECT_EQ(script.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(script.readAllStandardOutput());
    std::printf("%s", said.toLocal8Bit().constData());

    // Back in the window with all its panels: the menu panel with the zoom box, and the picture.
    ASSERT_FALSE(menuPanel.isNull());
    ASSERT_FALSE(zoomBox.isNull());
    EXPECT_FALSE(form.InFullScreen);
    EXPECT_EQ(form.FullScreenWin, nullptr);
    EXPECT_EQ(menuPanel->window(), &form);
    EXPECT_EQ(zoomBox->window(), &form);
    EXPECT_EQ(form.ClientPanel->window(), &form);
    EXPECT_TRUE(zoomBox->isVisible());
    EXPECT_TRUE(said.startsWith("full screen ")) << said.toStdString();
    form.close();
}

}  // namespace

TEST(FullScreenOnXDisplay, InAndOutTwoHundredTimesWithTheFocusInTheZoomBox)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        RunRounds();
        return;
    }
    plindertest::EnsureApp();
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing({"xdotool"}); !why.empty())
        GTEST_SKIP() << why;
    QImage red(640, 480, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(session.Pics + "/a.png"));
    TProgramSettings settings;
    settings.FirstTimeInFullScreen = false;
    settings.BestFitWhenOpen = 1;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.RunSelf(kChildVariable, "FullScreenOnXDisplay.InAndOutTwoHundredTimesWithTheFocusInTheZoomBox");
}

}  // namespace full_screen_zoom_box_xvfb_test
