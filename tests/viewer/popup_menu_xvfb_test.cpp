// The program on a virtual X display: a right click on the picture opens the picture's menu
// at the mouse (a screenshot shows it over the picture) and Escape closes it again.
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

// Each poll is one screenshot; the menu is told by the colour just right of the mouse.
const char* const kScript = R"(set -u
"$PLINDER" "$PICS" >"$OUT/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
win=$(timeout 30 xdotool search --sync --onlyvisible --name 'Korvahlen' | head -1)
[ -n "$win" ] || exit 3
at() { convert "$OUT/$1" -crop 1x1+$2+$3 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }
# wait_for SHOT red|menu: until the point right of the mouse shows the red picture or not.
wait_for() {
  end=$((SECONDS + 30))
  while [ $SECONDS -lt $end ]; do
    import -window root "$OUT/$1"
    c=$(at "$1" 525 400)
    case "$c" in '#'[EF]?[0-3]?[0-3]?) red=1;; *) red=0;; esac
    [ "$2" = red ] && [ $red = 1 ] && return 0
    [ "$2" = menu ] && [ $red = 0 ] && return 0
  done
  echo "last colour: $c" >&2
  return 1
}
wait_for before.png red || exit 4
xdotool mousemove --sync 512 384
xdotool click 3
wait_for menu.png menu || exit 5
xdotool key Escape
wait_for after.png red || exit 6
exit 0
)";

}  // namespace

TEST(PopupMenuOnXDisplay, ARightClickOpensThePictureMenu)
{
    EnsureApp();
    const QString plinder = QStringLiteral(PLINDER_BIN_DIR) + "/plinder";
    for (const char* tool : {"xvfb-run", "xdotool", "import", "convert"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    if (!QFileInfo::exists(plinder))
        GTEST_SKIP() << "the program is not built: " << plinder.toStdString();
    QTemporaryDir dir;
    const QString home = dir.path() + "/home", pics = dir.path() + "/pics", out = dir.path() + "/out";
    for (const QString& d : {home + "/run", pics, out, home + "/config/Korvahlen/KVPL"})
        ASSERT_TRUE(QDir().mkpath(d));
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(SaveSolid(pics + "/a.png", 1600, 1200, Qt::red, "PNG"));
    TProgramSettings settings;
    settings.LaunchMode = 1;
    settings.MouseClick2Function = 0;
    ASSERT_TRUE(WriteSettingsFile(home + "/config/Korvahlen/KVPL/KVPLSettings.db", settings));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("PLINDER", plinder);
    env.insert("PICS", pics);
    env.insert("OUT", out);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    p.setProcessEnvironment(env);
    p.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", "bash", "-c", QString::fromLatin1(kScript)});
    ASSERT_TRUE(p.waitForFinished(120000)) << "the run did not end";
    ASSERT_EQ(p.exitCode(), 0) << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();

    // The menu stands right of the mouse (moved up to fit the screen), over the red picture;
    // before and after it, red.
    const QImage before(out + "/before.png"), menu(out + "/menu.png"), after(out + "/after.png");
    ASSERT_FALSE(menu.isNull());
    const auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    EXPECT_TRUE(isRed(before.pixelColor(525, 400)));
    EXPECT_TRUE(isRed(after.pixelColor(525, 400)));
    int covered = 0;
    for (int y = 300; y < 460; y += 10)
        covered += !isRed(menu.pixelColor(525, y));
    EXPECT_GE(covered, 14) << "the menu does not cover the area right of the mouse";
    // Left of the mouse the picture stays visible.
    EXPECT_TRUE(isRed(menu.pixelColor(480, 400)));
}
