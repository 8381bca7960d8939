// The program itself on a virtual X display: opened on a folder it shows the first picture,
// and the Right key shows the next. The screen's centre pixel tells which picture is shown.
// Quick taps on large pictures each step once; the window's title names the picture shown.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "frame_support.h"

using namespace frametest;

namespace {

// Polls the screen's centre (no fixed waits: each poll is one screenshot) until it matches a
// colour pattern, then keeps that screenshot.
const char* const kScript = R"(set -u
"$PLINDER" "$PICS" >"$OUT/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
win=$(timeout 30 xdotool search --sync --onlyvisible --name 'Korvahlen' | head -1)
[ -n "$win" ] || exit 3
centre() { import -window root -crop 1x1+512+384 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }
wait_for() {
  for i in $(seq 1 200); do
    c=$(centre)
    case "$c" in $1) import -window root "$OUT/$2"; return 0;; esac
  done
  echo "last centre: $c" >&2
  return 1
}
wait_for '#[EF]?[0-3]?[0-3]?' first.png || exit 4
xdotool windowfocus "$win"
xdotool key --clearmodifiers Right
wait_for '#[0-3]?[EF]?[0-3]?' second.png || exit 5
exit 0
)";

// Taps keys on large pictures faster than they load; the title must reach the picture that
// every tap acted on.
const char* const kTapScript = R"sh(set -u
"$PLINDER" "$PICS" >"$OUT/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
win=$(timeout 30 xdotool search --sync --onlyvisible --name 'Korvahlen' | head -1)
[ -n "$win" ] || exit 3
wait_title() {
  end=$((SECONDS + 30))
  while [ $SECONDS -lt $end ]; do
    case "$(xdotool getwindowname "$win")" in "$1 - "*) return 0;; esac
  done
  echo "title: $(xdotool getwindowname "$win")" >&2
  return 1
}
wait_title p1.jpg || exit 4
xdotool windowfocus --sync "$win"
xdotool key --delay 60 space Right space space Right Right
wait_title p7.jpg || exit 5
exit 0
)sh";

// Runs a script on a fresh virtual display with a private home; answers "" on success, else
// what went wrong.
QString RunOnXDisplay(const char* script, const QString& plinder, const QString& pics, const QString& out,
                      const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("PLINDER", plinder);
    env.insert("PICS", pics);
    env.insert("OUT", out);
    // A private home: the program's settings and its single-instance socket stay in the test.
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    p.setProcessEnvironment(env);
    p.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", "bash", "-c", QString::fromLatin1(script)});
    if (!p.waitForFinished(120000))
        return QStringLiteral("the run did not end");
    const QString log = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitCode() == 0 ? QString() : QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(log);
}

// Skips unless the tools and the program are there; makes the folders of a run.
bool PrepareRun(QTemporaryDir& dir, QString& plinder, QString& pics, QString& out, QString& home, QString& why)
{
    plinder = QStringLiteral(PLINDER_BIN_DIR) + "/plinder";
    for (const char* tool : {"xvfb-run", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            why = QString::fromLatin1(tool) + " is not installed";
            return false;
        }
    if (!QFileInfo::exists(plinder)) {
        why = "the program is not built: " + plinder;
        return false;
    }
    pics = dir.path() + "/pics", out = dir.path() + "/out", home = dir.path() + "/home";
    for (const QString& d : {pics, out, home, home + "/run"})
        QDir().mkpath(d);
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

QColor ScreenCentre(const QString& path)
{
    QImage img(path);
    return img.isNull() ? QColor() : img.pixelColor(img.width() / 2, img.height() / 2);
}

}  // namespace

TEST(FrameOnXDisplay, ShowsTheFirstPictureAndTheNextOnRight)
{
    EnsureApp();
    QTemporaryDir dir;
    QString plinder, pics, out, home, why;
    if (!PrepareRun(dir, plinder, pics, out, home, why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(SaveSolid(pics + "/a2.jpg", 1600, 1200, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(pics + "/a10.png", 800, 600, Qt::green, "PNG"));
    ASSERT_TRUE(SaveSolid(pics + "/B1.bmp", 800, 600, Qt::blue, "BMP"));

    const QString log = RunOnXDisplay(kScript, plinder, pics, out, home);
    ASSERT_TRUE(log.isEmpty()) << log.toStdString();

    EXPECT_EQ(Dominant(ScreenCentre(out + "/first.png")), 'r');
    EXPECT_EQ(Dominant(ScreenCentre(out + "/second.png")), 'g');
}

TEST(FrameOnXDisplay, EveryQuickTapOnLargePicturesSteps)
{
    EnsureApp();
    QTemporaryDir dir;
    QString plinder, pics, out, home, why;
    if (!PrepareRun(dir, plinder, pics, out, home, why))
        GTEST_SKIP() << why.toStdString();
    // 12-megapixel pictures: shown first from a screen-size copy, and slow enough to load that
    // the taps queue up.
    for (int i = 1; i <= 7; ++i)
        ASSERT_TRUE(SaveSolid(pics + QString("/p%1.jpg").arg(i), 4000, 3000, i % 2 ? Qt::red : Qt::green, "JPEG"));
    const QString log = RunOnXDisplay(kTapScript, plinder, pics, out, home);
    EXPECT_TRUE(log.isEmpty()) << log.toStdString();
}
