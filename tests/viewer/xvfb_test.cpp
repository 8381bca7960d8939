// The program itself on a virtual X display: opened on a folder it shows the first picture,
// and the Right key shows the next (the screen's centre pixel tells which picture is shown);
// files handed over from second starts while a modal box is open wait for the box.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <string>
#include <utility>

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

// A RAW file handed over from a second start opens the first-time tips box from inside the
// hand-off; that sender gives up (killed) while the box is open. Six more files are handed over
// under the box, which must stay in front; when it is closed the last one is shown.
const char* const kHandOffScript = R"(set -u
"$PLINDER" >"$OUT/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
win=$(timeout 30 xdotool search --sync --onlyvisible --name 'Korvahlen Plinder' | head -1)
[ -n "$win" ] || exit 3
"$PLINDER" "$PICS/first.nef" &
sender=$!
box=$(timeout 30 xdotool search --sync --onlyvisible --name '^Korvahlen$' | head -1)
[ -n "$box" ] || exit 4
kill -9 $sender
wait $sender 2>/dev/null
for i in 1 2 3 4 5 6; do timeout 30 "$PLINDER" "$PICS/h$i.nef" || exit 5; done
# Children of the root window are listed top-most first.
top=$(xwininfo -root -children | grep -E '"([^"]* - )?Korvahlen( Plinder [0-9.]+)?"' | head -1)
case "$top" in *'"Korvahlen"'*) ;; *) echo "in front: $top" >&2; exit 6;; esac
xdotool windowfocus --sync "$box"
xdotool key --clearmodifiers Return
timeout 20 xdotool search --sync --onlyvisible --name '^h6\.nef - Korvahlen Plinder' >/dev/null || exit 7
kill -0 $pid || exit 8
trap - EXIT
kill -TERM $pid
wait $pid || exit 9
exit 0
)";

QColor ScreenCentre(const QString& path)
{
    QImage img(path);
    return img.isNull() ? QColor() : img.pixelColor(img.width() / 2, img.height() / 2);
}

// Runs script under a fresh X display from a private home; answers its exit code (-1 when it
// did not end) and its error output.
std::pair<int, QString> RunOnXDisplay(const QDir& dir, const QString& plinder, const char* script)
{
    const QString home = dir.filePath("home");
    QDir().mkpath(home + "/run");
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("PLINDER", plinder);
    env.insert("PICS", dir.filePath("pics"));
    env.insert("OUT", dir.filePath("out"));
    // A private home: the program's settings and its single-instance socket stay in the test.
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    p.setProcessEnvironment(env);
    p.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", "bash", "-c", QString::fromLatin1(script)});
    if (!p.waitForFinished(120000))
        return {-1, QStringLiteral("the run did not end")};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

// The program's path, or empty (with the reason) when a tool the runs need is missing.
QString ProgramForXRuns(std::string& missing)
{
    const QString plinder = QStringLiteral(PLINDER_BIN_DIR) + "/plinder";
    for (const char* tool : {"xvfb-run", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            missing = std::string(tool) + " is not installed";
            return {};
        }
    if (!QFileInfo::exists(plinder)) {
        missing = "the program is not built: " + plinder.toStdString();
        return {};
    }
    return plinder;
}

}  // namespace

TEST(FrameOnXDisplay, ShowsTheFirstPictureAndTheNextOnRight)
{
    std::string missing;
    const QString plinder = ProgramForXRuns(missing);
    if (plinder.isEmpty())
        GTEST_SKIP() << missing;
    EnsureApp();

    QTemporaryDir dir;
    const QString pics = dir.path() + "/pics", out = dir.path() + "/out";
    for (const QString& d : {pics, out})
        ASSERT_TRUE(QDir().mkpath(d));
    ASSERT_TRUE(SaveSolid(pics + "/a2.jpg", 1600, 1200, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(pics + "/a10.png", 800, 600, Qt::green, "PNG"));
    ASSERT_TRUE(SaveSolid(pics + "/B1.bmp", 800, 600, Qt::blue, "BMP"));

    const auto [code, log] = RunOnXDisplay(QDir(dir.path()), plinder, kScript);
    ASSERT_EQ(code, 0) << log.toStdString();

    EXPECT_EQ(Dominant(ScreenCentre(out + "/first.png")), 'r');
    EXPECT_EQ(Dominant(ScreenCentre(out + "/second.png")), 'g');
}

TEST(FrameOnXDisplay, HandOffsUnderTheRawTipsBoxWaitForItAndTheLastOneOpens)
{
    std::string missing;
    const QString plinder = ProgramForXRuns(missing);
    if (plinder.isEmpty())
        GTEST_SKIP() << missing;
    if (QStandardPaths::findExecutable("xwininfo").isEmpty())
        GTEST_SKIP() << "xwininfo is not installed";
    EnsureApp();

    QTemporaryDir dir;
    const QString pics = dir.path() + "/pics";
    ASSERT_TRUE(QDir().mkpath(pics));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/out"));
    // The tips box comes with the kind of file, whatever its content.
    for (const QString name : {"first", "h1", "h2", "h3", "h4", "h5", "h6"})
        WriteBytes(pics + "/" + name + ".nef", "not really a camera file");

    const auto [code, log] = RunOnXDisplay(QDir(dir.path()), plinder, kHandOffScript);
    EXPECT_EQ(code, 0) << "6: the box went behind the main window; 7: the last hand-off was not opened; "
                          "8, 9: the program did not survive the box\n"
                       << log.toStdString();
}
