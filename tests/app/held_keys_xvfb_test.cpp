// A key held down behind a slow command: its auto-repeats pile up while the negative of a large
// picture is made, and once the key is let go they act as one, not each in turn, through the real
// program on a virtual X display under openbox, from a fresh private home. The zoom is read from
// the screen: the square in the middle of the picture grows with it.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/starved_core.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

namespace held_keys_xvfb_test {

using plindertest::EnsureApp;
using plindertest::TStarvedCore;
using plindertest::TXvfbSession;

namespace {

const char* const kScript = R"sh(
fail() { echo "$*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
core=$CORE
busy() { taskset -c $core bash -c "while kill -0 $$ 2>/dev/null; do :; done" & }
busy
busy
# The width of the square of colour $1 in the window's view (below the toolbar, above the
# status line).
square() {
  local wx wy ww wh
  eval "$(xwininfo -id "$win" | sed -n 's/.*Absolute upper-left X: *\([0-9-]*\)/wx=\1/p; s/.*Absolute upper-left Y: *\([0-9-]*\)/wy=\1/p;
      s/.*Width: *\([0-9]*\)/ww=\1/p; s/.*Height: *\([0-9]*\)/wh=\1/p')"
  import -window root "ppm:$OUT/s.ppm" &&
    convert "$OUT/s.ppm" -crop "$((ww - 30))x$((wh - 130))+$((wx + 5))+$((wy + 75))" +repage -fuzz 20% -fill black \
      +opaque "$1" -bordercolor black -border 1 -trim -format '%w' info: 2>/dev/null
}
taskset -c $core "$PROGRAM" "$PICS/a.jpg" >>"$OUT/program.log" 2>&1 &
pid=$!
trap stop_program EXIT
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
until_holds eval '[ "$(square "#E61414")" -ge 10 ] 2>/dev/null' || fail "no red square in the fitted picture"
before=$(square '#E61414')
xdotool windowfocus --sync "$win"
# The negative, then + held, auto-repeating fast, for less time than the negative takes: sixteen
# loops more on the program's core while the key is down, or a busy machine could hold this
# script until the negative has ended and the key then rightly repeats on.
xset r on && xset r rate 100 50
crowd=
for i in $(seq 16); do busy; crowd="$crowd $!"; done
xdotool key n keydown KP_Add
sleep 0.4
xdotool keyup KP_Add
kill $crowd
xset r off
# Once the program has taken everything typed so far, the settings it is asked for show.
xdotool key F12
settings=$(window '^Settings$') || fail "F12 brought no settings"
xdotool windowfocus --sync "$settings"
xdotool key Escape
gone '^Settings$' || fail "the settings stayed"
until_holds eval '[ -n "$(square "#19EBEB")" ]' || fail "no negated square"
after=$(square '#19EBEB')
echo "square: $before fitted, $after after N and + held"
[ "$after" -gt "$before" ] || fail "the held key did not zoom: $before, then $after"
# The press and a step or two of the repeats, not thirty of them.
[ "$after" -le $((before * 4)) ] || fail "each auto-repeat zoomed in turn: $before, then $after"
xdotool windowfocus --sync "$win"
xdotool key alt+x
ends_cleanly || fail "the program did not end cleanly"
)sh";

}  // namespace

TEST(HeldKeysOnXDisplay, AutoRepeatsPiledUpBehindASlowCommandActAsOne)
{
    EnsureApp();
    TXvfbSession session("plinder");
    const TStarvedCore core;
    if (const std::string why = session.Missing({"openbox", "taskset", "xset", "convert", "xwininfo"}); !why.empty())
        GTEST_SKIP() << why;
    // 48 megapixels, whose negative takes a while; the square in its middle tells the zoom.
    QImage img(8000, 6000, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.fillRect(4000 - 200, 3000 - 150, 400, 300, QColor(230, 20, 20));
    p.end();
    ASSERT_TRUE(img.save(session.Pics + "/a.jpg", "JPEG", 95));
    TProgramSettings s;
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    s.BestFitWhenOpen = 1;
    s.RemindChanges = false;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    session.Run(kScript, {{"CORE", core.Text()},
                          {"WINDOW_MANAGER", "openbox"}});
    std::printf("%s", session.Output().toLocal8Bit().constData());
}

}  // namespace held_keys_xvfb_test
