// The magnifier on a virtual X display, driven through XTEST: the button held at the picture's
// left edge shows the lens with its blank margin left of the pointer; moved to the top edge with
// the button still held, the margin goes above the pointer; let go, the lens is gone.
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

// Finds the blue picture on the screen, then holds the button at its left edge and at its top
// edge. Each state is awaited by polling screenshots (no fixed waits) and kept for the test.
const char* const kScript = R"sh(set -u
"$PLINDER" "$PICS/blue.png" >"$OUT/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
timeout 30 xdotool search --sync --onlyvisible --name '^blue\.png - ' >/dev/null || exit 3
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }
box=
for i in $(seq 1 200); do
  import -window root "$OUT/before.png"
  box=$(convert "$OUT/before.png" -fuzz 10% -fill black +opaque '#0000FF' -fill white -opaque '#0000FF' -format '%@' info: 2>/dev/null)
  case "$box" in 300x200+*) break;; esac
done
case "$box" in 300x200+*) ;; *) echo "picture not found: $box" >&2; exit 4;; esac
rest=${box#300x200+}
X=${rest%%+*}
Y=${rest#*+}
echo "$X $Y" >"$OUT/origin"
# Waits until the screenshot $1 shows $4 at ($2, $3) (a case pattern).
wait_for() {
  for i in $(seq 1 200); do
    import -window root "$OUT/$1"
    c=$(pixel "$OUT/$1" "$2" "$3")
    case "$c" in $4) return 0;; esac
  done
  echo "$1: ($2, $3) is $c" >&2
  return 1
}
ax=$((X + 3)); ay=$((Y + 100))
xdotool mousemove --sync $ax $ay
xdotool mousedown 1
wait_for left.png $((ax - 60)) $ay '#00FF00' || exit 5
bx=$((X + 150)); by=$((Y + 3))
xdotool mousemove --sync $bx $by
wait_for top.png $bx $((by - 60)) '#00FF00' || exit 6
xdotool mouseup 1
wait_for after.png $bx $((by - 60)) '#000000' || exit 7
exit 0
)sh";

}  // namespace

TEST(MagnifierOnXDisplay, TheLensFollowsThePointer)
{
    EnsureApp();
    for (const char* tool : {"xvfb-run", "xdotool", "import", "convert"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    const QString plinder = QStringLiteral(PLINDER_BIN_DIR) + "/plinder";
    if (!QFileInfo::exists(plinder))
        GTEST_SKIP() << "the program is not built: " << plinder.toStdString();
    QTemporaryDir dir;
    const QString pics = dir.path() + "/pics", out = dir.path() + "/out", home = dir.path() + "/home";
    for (const QString& d : {pics, out, home + "/run", home + "/config/Korvahlen/KVPL"})
        ASSERT_TRUE(QDir().mkpath(d));
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(SaveSolid(pics + "/blue.png", 300, 200, Qt::blue, "PNG"));

    TProgramSettings settings;
    settings.LaunchMode = 1;  // the main window, not full screen
    settings.MouseClick2Function = 0;
    settings.MagnifierZoom = 20;
    settings.MagnifierSize = 200;
    settings.MagnifierShape = 0;
    settings.MagnifierBKColor = 0x00FF00;
    settings.NormalBKColor = 0x000000;
    settings.BottomForNextPrev = false;
    settings.BestFitWhenOpen = 1;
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

    // The margin left of the pointer at the left edge is gone once the pointer is at the top.
    QFile origin(out + "/origin");
    ASSERT_TRUE(origin.open(QIODevice::ReadOnly));
    const QStringList xy = QString::fromLatin1(origin.readAll()).split(' ');
    ASSERT_EQ(xy.size(), 2);
    const int x = xy[0].toInt(), y = xy[1].trimmed().toInt();
    const QImage left(out + "/left.png"), top(out + "/top.png"), before(out + "/before.png");
    ASSERT_FALSE(left.isNull() || top.isNull() || before.isNull());
    EXPECT_EQ(QColor(before.pixel(x + 3 - 60, y + 100)), QColor(Qt::black)) << "no lens before the press";
    EXPECT_EQ(QColor(left.pixel(x + 3 - 60, y + 100)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(left.pixel(x + 3 + 60, y + 100)), QColor(Qt::blue)) << "magnified picture right of the pointer";
    EXPECT_NE(QColor(top.pixel(x + 3 - 60, y + 100)), QColor(0, 255, 0)) << "the lens left the first place";
    EXPECT_EQ(QColor(top.pixel(x + 150, y + 3 - 60)), QColor(0, 255, 0));
}
