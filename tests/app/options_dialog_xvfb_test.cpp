// The settings dialog of the running program on a virtual X display, from a fresh private home:
// F12 (the Settings menu item) opens it over the main window at its first page, Ctrl+Tab walks
// to the external-programs page, each page is captured, Esc closes the dialog and the program
// ends normally.
#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Waits are polls of the display, never fixed sleeps.
const char* const kScript = R"sh(set -u
"$PLINDER" >"$OUT/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Korvahlen Plinder' | head -1)
[ -n "$win" ] || exit 3
xdotool windowfocus --sync "$win"
xdotool key F12
dlg=$(timeout 30 xdotool search --sync --onlyvisible --name '^Settings$' | head -1)
[ -n "$dlg" ] || { echo "no settings dialog" >&2; exit 4; }
xdotool windowfocus --sync "$dlg"
import -window "$dlg" "$OUT/viewer.png" || exit 5
for i in 1 2 3 4 5 6 7 8; do xdotool key ctrl+Tab; done
# The page has changed once a capture differs from the first one.
for i in $(seq 1 100); do
  import -window "$dlg" "$OUT/programs.png" || exit 6
  [ "$(compare -metric AE "$OUT/viewer.png" "$OUT/programs.png" null: 2>&1 | cut -d' ' -f1)" != "0" ] && break
done
xdotool key Escape
for i in $(seq 1 300); do xdotool search --onlyvisible --name '^Settings$' >/dev/null || break; done
xdotool search --onlyvisible --name '^Settings$' >/dev/null && { echo "the dialog stayed open" >&2; exit 7; }
xdotool windowfocus --sync "$win"
xdotool key alt+x
wait $pid
status=$?
trap - EXIT
[ $status -eq 0 ] || { echo "the program ended with $status" >&2; exit 8; }
exit 0
)sh";

// Share of pixels that differ between two captures of the same size.
double DifferentShare(const QImage& a, const QImage& b)
{
    int different = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            different += a.pixel(x, y) != b.pixel(x, y);
    return double(different) / (a.width() * a.height());
}

}  // namespace

TEST(OptionsDialogOnXDisplay, OpensFromTheMenuKeyAndShowsTwoDifferentPages)
{
    plindertest::EnsureApp();
    const QString plinder = QStringLiteral(PLINDER_BIN_DIR) + "/plinder";
    for (const char* tool : {"xvfb-run", "xdotool", "import", "compare"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    if (!QFileInfo::exists(plinder))
        GTEST_SKIP() << "the program is not built";
    QTemporaryDir dir;
    const QString home = dir.path() + "/home", out = dir.path() + "/out";
    for (const QString& d : {home + "/run", out})
        ASSERT_TRUE(QDir().mkpath(d));
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess p;
    QProcessEnvironment env = plindertest::PrivateUserEnvironment(home, home + "/run");
    env.remove("QT_QPA_PLATFORM");
    env.insert("PLINDER", plinder);
    env.insert("OUT", out);
    p.setProcessEnvironment(env);
    p.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", "bash", "-c", QString::fromLatin1(kScript)});
    ASSERT_TRUE(p.waitForFinished(180000)) << "the run did not end";
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString()
                               << plindertest::ReadAll(out + "/program.log").toStdString();

    const QImage viewer(out + "/viewer.png"), programs(out + "/programs.png");
    ASSERT_FALSE(viewer.isNull());
    ASSERT_FALSE(programs.isNull());
    ASSERT_EQ(viewer.size(), programs.size());
    EXPECT_GT(viewer.width(), 300);
    EXPECT_GT(viewer.height(), 200);
    // The pages hold different controls: a good part of the dialog changes between them.
    EXPECT_GT(DifferentShare(viewer, programs), 0.05);
}
