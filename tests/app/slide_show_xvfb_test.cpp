// A slide show on a virtual X display over a folder of solid pictures: the screen changes from
// the first picture to the second after the delay, passing through blended frames of the
// cross-dissolve in between.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/qt_app.h"

namespace {

// Samples the centre of the screen (one screenshot a poll, no fixed waits) until the second
// picture's green has been seen, printing one "r g b" line per sample.
const char* const kScript = R"SH(set -u
"$SHOW" "$PICS" >"$OUT/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Slide Show$' | head -1)
[ -n "$win" ] || exit 3
for i in $(seq 1 400); do
  import -window root -crop 1x1+512+384 -depth 8 "$OUT/px.ppm" 2>/dev/null || exit 4
  c=$(convert "$OUT/px.ppm" -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
  echo "$c"
  set -- $c
  [ "$2" -gt 240 ] && [ "$1" -lt 15 ] && exit 0
done
exit 5
)SH";

}  // namespace

TEST(SlideShowOnXDisplay, TheScreenChangesAfterTheDelayThroughATransition)
{
    plindertest::EnsureApp();
    const QString show = QStringLiteral(PLINDER_BIN_DIR) + "/slide_show_run";
    for (const char* tool : {"xvfb-run", "xdotool", "import", "convert"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    if (!QFileInfo::exists(show))
        GTEST_SKIP() << "the slide show program is not built: " << show.toStdString();

    QTemporaryDir dir;
    const QString pics = dir.path() + "/pics", out = dir.path() + "/out", home = dir.path() + "/home";
    for (const QString& d : {pics, out, home + "/run"})
        ASSERT_TRUE(QDir().mkpath(d));
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    for (int i = 0; i < 3; ++i) {
        QImage img(320, 240, QImage::Format_RGB32);
        img.fill(colours[i]);
        ASSERT_TRUE(img.save(pics + QString("/p%1.png").arg(i), "PNG"));
    }

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("SHOW", show);
    env.insert("PICS", pics);
    env.insert("OUT", out);
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    p.setProcessEnvironment(env);
    p.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", "bash", "-c", QString::fromLatin1(kScript)});
    ASSERT_TRUE(p.waitForFinished(120000)) << "the run did not end";
    const QString samples = QString::fromLatin1(p.readAllStandardOutput());
    ASSERT_EQ(p.exitCode(), 0) << QString::fromLocal8Bit(p.readAllStandardError()).toStdString()
                               << samples.toStdString();

    bool sawRed = false, sawBlend = false;
    for (const QString& line : samples.split('\n', Qt::SkipEmptyParts)) {
        const QStringList v = line.split(' ');
        if (v.size() != 3)
            continue;
        const int r = v[0].toInt(), g = v[1].toInt();
        if (r > 240 && g < 15)
            sawRed = true;
        else if (sawRed && r > 30 && g > 30)
            sawBlend = true;  // both pictures mixed: a frame of the dissolve
    }
    EXPECT_TRUE(sawRed) << samples.toStdString();
    EXPECT_TRUE(sawBlend) << samples.toStdString();
}
