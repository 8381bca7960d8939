// A key held down, its auto-repeats coming faster than a starved program zooms: once the key is
// let go the zoom stops, through the real program on a virtual X display under openbox, from a
// fresh private home. The zoom is read from the screen: the red square in the middle of a large
// black picture grows with it.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

namespace held_keys_xvfb_test {

using plindertest::EnsureApp;
using plindertest::TXvfbSession;

namespace {

const char* const kScript = R"sh(
fail() { echo "$*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
core=$(($(nproc) - 1))
for i in 1 2; do taskset -c $core bash -c "while kill -0 $$ 2>/dev/null; do :; done" & done
# The width of the red square on the screen.
square() { import -window root "ppm:$OUT/s.ppm" && convert "$OUT/s.ppm" -fill black +opaque '#E61414' -fuzz 20% -trim -format '%w' info: 2>/dev/null; }
taskset -c $core "$PROGRAM" "$PICS/a.jpg" >>"$OUT/program.log" 2>&1 &
pid=$!
trap stop_program EXIT
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
until_holds eval '[ "$(square)" -ge 36 ] 2>/dev/null' || fail "no square at 100 %"
before=$(square)
# Auto-repeat as a desktop has it.
xset r on && xset r rate 250 25
xdotool windowfocus --sync "$win"
xdotool keydown KP_Add
sleep 1.5
xdotool keyup KP_Add
xset r off
at_release=$(square)
# Once the program has taken everything typed so far, the settings it is asked for show.
xdotool key F12
settings=$(window '^Settings$') || fail "F12 brought no settings"
xdotool windowfocus --sync "$settings"
xdotool key Escape
gone '^Settings$' || fail "the settings stayed"
sleep 1
after=$(square)
echo "square: $before at 100 %, $at_release at the release, $after after"
[ "$at_release" -gt "$before" ] || fail "the held key did not zoom: $before, then $at_release"
# A step or two that was under way at the release, no more.
[ "$after" -le $((at_release * 2)) ] || fail "the zoom ran on after the release: $at_release, then $after"
xdotool windowfocus --sync "$win"
xdotool key alt+x
ends_cleanly || fail "the program did not end cleanly"
)sh";

}  // namespace

TEST(HeldKeysOnXDisplay, AHeldKeyStopsActingOnceLetGo)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"openbox", "taskset", "xset", "convert"}); !why.empty())
        GTEST_SKIP() << why;
    // Large, so that each zoom of it takes a while; the square in its middle tells the zoom.
    QImage img(6000, 4500, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.fillRect(3000 - 20, 2250 - 15, 40, 30, QColor(230, 20, 20));
    p.end();
    ASSERT_TRUE(img.save(session.Pics + "/a.jpg", "JPEG", 95));
    TProgramSettings s;
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    s.BestFitWhenOpen = 0;  // at 100 %
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    session.Run(kScript, {{"WINDOW_MANAGER", "openbox"}});
    std::printf("%s", session.Output().toLocal8Bit().constData());
}

}  // namespace held_keys_xvfb_test
