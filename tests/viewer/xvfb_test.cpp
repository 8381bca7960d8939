// The program itself on a virtual X display: opened on a folder it shows the first picture,
// and the Right key shows the next. The screen's centre pixel tells which picture is shown.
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

QColor ScreenCentre(const QString& path)
{
    QImage img(path);
    return img.isNull() ? QColor() : img.pixelColor(img.width() / 2, img.height() / 2);
}

}  // namespace

TEST(FrameOnXDisplay, ShowsTheFirstPictureAndTheNextOnRight)
{
    const QString plinder = QStringLiteral(PLINDER_BIN_DIR) + "/plinder";
    for (const char* tool : {"xvfb-run", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    if (!QFileInfo::exists(plinder))
        GTEST_SKIP() << "the program is not built: " << plinder.toStdString();
    EnsureApp();

    QTemporaryDir dir;
    const QString pics = dir.path() + "/pics", out = dir.path() + "/out", home = dir.path() + "/home";
    for (const QString& d : {pics, out, home, home + "/run"})
        ASSERT_TRUE(QDir().mkpath(d));
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(SaveSolid(pics + "/a2.jpg", 1600, 1200, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(pics + "/a10.png", 800, 600, Qt::green, "PNG"));
    ASSERT_TRUE(SaveSolid(pics + "/B1.bmp", 800, 600, Qt::blue, "BMP"));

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
    p.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", "bash", "-c", QString::fromLatin1(kScript)});
    ASSERT_TRUE(p.waitForFinished(120000)) << "the run did not end";
    const QString log = QString::fromLocal8Bit(p.readAllStandardError());
    ASSERT_EQ(p.exitCode(), 0) << log.toStdString();

    EXPECT_EQ(Dominant(ScreenCentre(out + "/first.png")), 'r');
    EXPECT_EQ(Dominant(ScreenCentre(out + "/second.png")), 'g');
}
