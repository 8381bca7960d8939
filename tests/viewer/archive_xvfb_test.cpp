// The program on a virtual X display opened on a comic-book archive: the first page and the
// archive panel show, and Right shows the next page.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/SettingsFile.h"
#include "app/TProgramSettings.h"
#include "frame_support.h"

using namespace frametest;

namespace {

const char* const kArchiveScript = R"(set -u
"$PLINDER" "$BOOK" >"$OUT/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^book\.cbz - Korvahlen' | head -1)
[ -n "$win" ] || exit 3
pixel() { import -window root -crop 1x1+700+384 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }
wait_for() {
  for i in $(seq 1 200); do
    c=$(pixel)
    case "$c" in $1) import -window root "$OUT/$2"; return 0;; esac
  done
  echo "last pixel: $c" >&2
  return 1
}
wait_for '#[EF]?[0-3]?[0-3]?' first.png || exit 4
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers Right
wait_for '#[0-3]?[EF]?[0-3]?' second.png || exit 5
exit 0
)";

QColor ScreenPixel(const QString& path, int x, int y)
{
    QImage img(path);
    return img.isNull() ? QColor() : img.pixelColor(x, y);
}

}  // namespace

TEST(ArchiveOnXDisplay, CbzShowsFirstPageWithPanelAndRightShowsNext)
{
    EnsureApp();
    const QString plinder = QStringLiteral(PLINDER_BIN_DIR) + "/plinder";
    for (const char* tool : {"xvfb-run", "xdotool", "import", "bsdtar"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    if (!QFileInfo::exists(plinder))
        GTEST_SKIP() << "the program is not built";
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("KEEP_XVFB_OUT"));
    const QString pics = dir.path() + "/pics", out = dir.path() + "/out", home = dir.path() + "/home";
    for (const QString& d : {pics, out, home + "/run"})
        ASSERT_TRUE(QDir().mkpath(d));
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The panel is looked at in the main window: a start on a file opens there, not in full screen.
    TProgramSettings settings;
    settings.LaunchMode = 1;
    ASSERT_TRUE(QDir().mkpath(home + "/config/Korvahlen/KVPL"));
    ASSERT_TRUE(WriteSettingsFile(home + "/config/Korvahlen/KVPL/KVPLSettings.db", settings));
    ASSERT_TRUE(SaveSolid(pics + "/p1.png", 1200, 1200, Qt::red, "PNG"));
    ASSERT_TRUE(SaveSolid(pics + "/p2.png", 1200, 1200, Qt::green, "PNG"));
    QProcess tar;
    tar.setWorkingDirectory(pics);
    tar.start("bsdtar", {"--format", "zip", "-cf", dir.path() + "/book.cbz", "p2.png", "p1.png"});
    ASSERT_TRUE(tar.waitForFinished(30000) && tar.exitCode() == 0);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("PLINDER", plinder);
    env.insert("BOOK", dir.path() + "/book.cbz");
    env.insert("OUT", out);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    p.setProcessEnvironment(env);
    p.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", "bash", "-c", QString::fromLatin1(kArchiveScript)});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();

    // The picture fills the view at the screen's right half; the panel in the window's left
    // part (the window is centred on the screen) is neither the picture nor the background.
    EXPECT_EQ(Dominant(ScreenPixel(out + "/first.png", 700, 384)), 'r');
    EXPECT_EQ(Dominant(ScreenPixel(out + "/second.png", 700, 384)), 'g');
    const QColor panel = ScreenPixel(out + "/first.png", 200, 250);
    EXPECT_NE(Dominant(panel), 'r');
    EXPECT_GT(panel.lightness(), 40) << "no archive panel at the left";
}
