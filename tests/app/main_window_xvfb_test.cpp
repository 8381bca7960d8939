// The program on a virtual X display, from a fresh private home, driven by keys typed through
// XTEST: the window shows its menu bar and toolbar, Enter goes full screen over the whole
// screen (after the first-time tip), Escape comes back, Alt+X ends the program and its
// settings survive; started on a file it opens full screen and Escape ends it.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSettings>

namespace main_window_xvfb_test {

using plindertest::EnsureApp;
using plindertest::TXvfbSession;

namespace {

const char* const kScript = R"sh(geom() { xdotool getwindowgeometry --shell "$1"; }
start
win=$(window '^Korvahlen Plinder') || exit 3
# A second start hands the picture over to the window.
timeout "$STEP" "$PROGRAM" "$PICS/a.png" || exit 4
window '^a\.png - Korvahlen' >/dev/null || exit 5
geom "$win" >"$OUT/window.geom"
eval "$(geom "$win")"
# The picture handed over is drawn, and the menu bar.
shoot_until window.png eval 'shows window.png $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) "#FF0000" &&
  shows window.png $((X + WIDTH / 2)) $((Y + 8)) "#[9A-F]?[9A-F]?[9A-F]?"' || exit 11
bar=$(at window.png $((X + WIDTH / 2)) $((Y + 8)))
xdotool windowfocus --sync "$win"
xdotool key Return
# The first full screen brings its tip; Enter closes it.
box=$(window '^Korvahlen$') || { echo "no first-time tip" >&2; exit 6; }
xdotool windowfocus --sync "$box"
xdotool key Return
gone '^Korvahlen$'
# The main window stays mapped beneath the full-screen window.
fs=$(xdotool search --onlyvisible --name '^a\.png - Korvahlen' | grep -vx "$win" | head -1)
[ -n "$fs" ] || { echo "no full-screen window" >&2; exit 7; }
geom "$fs" >"$OUT/full.geom"
shoot_until full.png eval 'shows full.png 2 2 "#000000" && shows full.png 1021 765 "#000000" &&
  shows full.png 512 384 "#FF0000"' || exit 12
xdotool windowfocus --sync "$fs"
xdotool key Escape
end=$((SECONDS + STEP)); while [ $SECONDS -lt $end ]; do
  xdotool search --onlyvisible --name '^a\.png - Korvahlen' | grep -qvx "$win" || break
done
geom "$win" >"$OUT/back.geom"
eval "$(geom "$win")"
# The window lays its menu bar and toolbar out again and draws them a while after the full-screen
# window has gone.
shoot_until back.png shows back.png $((X + WIDTH / 2)) $((Y + 8)) "$bar" || exit 13
xdotool windowfocus --sync "$win"
xdotool key alt+x
ends_cleanly || exit 8
# Started on the file: full screen at once, the window never shown; Escape ends the program.
start "$PICS/a.png"
fs=$(window '^a\.png - Korvahlen') || exit 9
geom "$fs" >"$OUT/start.geom"
xdotool windowfocus --sync "$fs"
xdotool key Escape
ends_cleanly || exit 10
exit 0
)sh";

QRect Geometry(const QString& path)
{
    QSettings g(path, QSettings::IniFormat);
    return QRect(g.value("X").toInt(), g.value("Y").toInt(), g.value("WIDTH").toInt(), g.value("HEIGHT").toInt());
}

}  // namespace

TEST(MainWindowOnXDisplay, FullScreenByKeysAndBackAndTheSettingsSurvive)
{
    EnsureApp();
    // A fresh account: no configuration folder exists yet.
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    QImage red(640, 480, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(session.Pics + "/a.png"));
    ASSERT_NO_FATAL_FAILURE(session.Run(kScript, {}));

    const QString out = session.Out;
    const QRect window = Geometry(out + "/window.geom");
    const QRect screen(0, 0, 1024, 768);
    EXPECT_LT(window.width(), screen.width());
    EXPECT_EQ(Geometry(out + "/full.geom"), screen);
    EXPECT_EQ(Geometry(out + "/back.geom"), window);
    EXPECT_EQ(Geometry(out + "/start.geom"), screen);

    // The window shows its menu bar and toolbar above the picture; full screen only the picture
    // on black.
    const QImage shot(out + "/window.png"), full(out + "/full.png"), back(out + "/back.png");
    ASSERT_FALSE(shot.isNull());
    ASSERT_FALSE(full.isNull());
    const QColor bar = shot.pixelColor(window.x() + window.width() / 2, window.y() + 8);
    EXPECT_GT(bar.lightness(), 150) << "menu bar " << bar.name().toStdString();
    EXPECT_EQ(shot.pixelColor(window.center()), QColor(Qt::red));
    EXPECT_EQ(full.pixelColor(2, 2), QColor(Qt::black));
    EXPECT_EQ(full.pixelColor(1021, 765), QColor(Qt::black));
    EXPECT_EQ(full.pixelColor(512, 384), QColor(Qt::red));
    EXPECT_EQ(back.pixelColor(window.x() + window.width() / 2, window.y() + 8), bar);

    // The settings folder was made on the fresh account and the first run's settings were kept.
    const auto saved = ReadSettingsFile(session.SettingsFile());
    ASSERT_NE(saved, nullptr);
    EXPECT_FALSE(saved->FirstTimeInFullScreen);
    EXPECT_EQ(saved->lastWidth, window.width());
}

}  // namespace main_window_xvfb_test
