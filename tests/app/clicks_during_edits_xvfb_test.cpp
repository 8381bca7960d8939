// Double clicks, wheel turns and right clicks made on the picture, and a click on the toolbar's
// Full Screen button, while a turn or a negative of a large picture is made on a worker, with the
// processing notice up in the middle of the picture, through the real program on a virtual X
// display under a window manager, from a fresh private home, the program on one core beside two
// busy loops. Each acts as it does without the edit, on the edited picture: the double click's
// and the button's full screen (a turned picture fitted as turned), the wheel's step (asking
// about the edit first) and the right click's menu.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/quadrants.h"
#include "support/starved_core.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <string>

namespace clicks_during_edits_xvfb_test {

using plindertest::EnsureApp;
using plindertest::kQuadrants;
using plindertest::SaveQuadrants;
using plindertest::TStarvedCore;
using plindertest::TXvfbSession;

namespace {

// EDIT is the edit's key, CLICK the mouse input (dbl, wheel or right); EXPECT the quadrants'
// colours of the edited picture, "r g b" four times from the top left, each within 48; BEFORE
// those of the picture as read, top left and bottom right.
const char* const kScript = R"sh(
fail() { echo "$CASE: $*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
core=$CORE
# One busy loop on the program's core; it ends with the script.
busy() { taskset -c $core bash -c "while kill -0 $$ 2>/dev/null; do :; done" & }
starve() {
  busy
  busy
  on_core="taskset -c $core"
}
# Sixteen loops more on the program's core while the edit is made: without them a fast machine
# ends the edit before the click is made. They end once the click is made.
crowd() {
  local i
  crowd=
  for i in $(seq 16); do busy; crowd="$crowd $!"; done
}
uncrowd() { kill $crowd 2>/dev/null; }
start() {
  $on_core "$PROGRAM" "$@" >>"$OUT/program.log" 2>&1 &
  pid=$!
  trap stop_program EXIT
}
read -r -a want <<<"$EXPECT"
read -r -a before <<<"$BEFORE"
# Full screen on the 1024 x 768 screen shows the edited picture: its quadrants, 100 pixels from
# the middle, and a turned picture fitted as turned (576 pixels wide, the background at its
# sides). Or the program has ended.
edited_full_screen() {
  ! running && return 0
  { [ "$EDIT" != r ] || near "$(at full.png 180 284)" 0 0 0; } &&
  near "$(at full.png 412 284)" ${want[0]} ${want[1]} ${want[2]} &&
    near "$(at full.png 612 284)" ${want[3]} ${want[4]} ${want[5]} &&
    near "$(at full.png 412 484)" ${want[6]} ${want[7]} ${want[8]} &&
    near "$(at full.png 612 484)" ${want[9]} ${want[10]} ${want[11]}
}
full_screen_shows_edit() {
  shoot_until full.png edited_full_screen || fail "full screen never showed the edited picture"
  running || { wait $pid; fail "the program ended with $?"; }
}
asked() { xdotool search --onlyvisible --name '^Korvahlen$' >/dev/null; }
title_is() { last=$(xdotool getwindowname "$win" 2>/dev/null); case "$last" in $1) return 0;; esac; return 1; }
# The window shows the picture: the quadrants above left and below right of its middle.
picture_shown() {
  near "$(at shown.png $((cx - WIDTH / 8)) $((cy - HEIGHT / 6)))" ${before[0]} ${before[1]} ${before[2]} &&
    near "$(at shown.png $((cx + WIDTH / 8)) $((cy + HEIGHT / 6)))" ${before[3]} ${before[4]} ${before[5]}
}
# The notice "Processing ..." in the column through the window's middle: ny its first row.
noticed() {
  ny=$(convert "$OUT/notice.png" -crop "1x$HEIGHT+$cx+$Y" +repage -depth 8 txt:- | grep -m1 '#FFFFC8' |
    sed 's/^[0-9]*,\([0-9]*\):.*/\1/')
  [ -n "$ny" ]
}

on_core=
starve
start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$win")"
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
shoot_until shown.png picture_shown || fail "the picture never showed"
xdotool windowfocus --sync "$win"
crowd
xdotool key "$EDIT"
# The edit is being made: the input goes where the notice stands over the picture, or for a
# double click to the picture above it.
shoot_until notice.png noticed || fail "no processing notice came"
if [ "$CLICK" = button ]; then
  # The toolbar's Full Screen button at the window's right end, found by its blue brackets in
  # the rows above the picture.
  read -r bx by < <(convert "$OUT/shown.png" -crop "80x120+$((X + WIDTH - 80))+$((Y - 60))" +repage -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\):.*#286ED2.*/\1 \2/p' |
    awk -v x0=$((X + WIDTH - 80)) -v y0=$((Y - 60)) '{ x += $1; y += $2; n++ } END { if (n) print int(x0 + x / n), int(y0 + y / n) }')
  [ -n "$by" ] || fail "no Full Screen button found"
  xdotool mousemove "$bx" "$by"
elif [ "$CLICK" = dbl ]; then xdotool mousemove "$cx" $((Y + ny - 80)); else xdotool mousemove "$cx" $((Y + ny + 8)); fi
case "$CLICK" in
button)
  # Full screen comes once the turn is made: never over the picture as it was, which would fill
  # the screen up to its top left corner.
  xdotool click 1
  early=
  turned_or_early() {
    if running && near "$(at full.png 100 105)" ${before[0]} ${before[1]} ${before[2]}; then early=1; return 0; fi
    edited_full_screen
  }
  shoot_until full.png turned_or_early || fail "full screen never showed the edited picture"
  uncrowd
  [ -z "$early" ] || fail "full screen came over the picture before its turn"
  full_screen_shows_edit ;;
dbl)
  xdotool click --repeat 2 --delay 80 1
  uncrowd
  full_screen_shows_edit ;;
wheel)
  # A step to the next picture, which asks about the edit first.
  xdotool click 5
  uncrowd
  until_holds eval 'asked || ! running' || fail "no question about the edit"
  running || { wait $pid; fail "the program ended with $?"; }
  box=$(window '^Korvahlen$') || fail "the question went"
  xdotool windowfocus --sync "$box" && xdotool key --clearmodifiers Tab space
  until_holds title_is 'b.jpg - Korvahlen*' || fail "no step after No: $last" ;;
right)
  # The picture's menu, whose first item is Full Screen.
  xdotool click 3
  uncrowd
  # The menu's window is found through the program's windows: a search by name misses it.
  menu_up() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      [ "$(xdotool getwindowname "$w" 2>/dev/null)" = Plinder ] && return 0
    done
    return 1
  }
  until_holds menu_up || fail "no menu"
  xdotool key Down Return
  full_screen_shows_edit ;;
esac
)sh";

// "r g b" of each colour, in their order.
QString Rgb(std::initializer_list<QColor> colours)
{
    QStringList values;
    for (const QColor& c : colours)
        values << QString::number(c.red()) << QString::number(c.green()) << QString::number(c.blue());
    return values.join(' ');
}

// The quadrants' colours after the edit, from the top left: a quarter turn to the right moves
// them round, the negative inverts them.
QString Expected(const char* edit)
{
    const bool turn = std::string(edit) == "r";
    const std::array<int, 4> from = turn ? std::array<int, 4>{2, 0, 3, 1} : std::array<int, 4>{0, 1, 2, 3};
    std::array<QColor, 4> c;
    for (size_t i = 0; i < c.size(); ++i) {
        c[i] = kQuadrants[size_t(from[i])];
        if (!turn)
            c[i] = QColor(255 - c[i].red(), 255 - c[i].green(), 255 - c[i].blue());
    }
    return Rgb({c[0], c[1], c[2], c[3]});
}

struct TCase {
    const char* name;
    const char* edit;
    const char* click;
    const char* windowManager;
};

std::string Named(const TCase& c)
{
    return std::string(c.name) + " under " + c.windowManager;
}

const TCase kCases[] = {
    {"DoubleClickDuringATurnEntersFullScreen", "r", "dbl", "openbox"},
    {"FullScreenButtonDuringATurnEntersFullScreen", "r", "button", "openbox"},
    {"DoubleClickDuringATurnEntersFullScreen", "r", "dbl", "matchbox"},
    {"DoubleClickDuringANegativeEntersFullScreen", "n", "dbl", "openbox"},
    {"WheelDuringATurnStepsAfterAsking", "r", "wheel", "openbox"},
    {"RightClickDuringANegativeShowsTheMenu", "n", "right", "openbox"},
};

}  // namespace

// The cases run one after another: each crowds the one core every starved test shares while its
// edit is made, and run side by side they would starve one another's program for minutes.
TEST(ClicksDuringEdits, ActAsWithoutTheEdit)
{
    EnsureApp();
    for (const TCase& c : kCases) {
        SCOPED_TRACE(Named(c));
        TXvfbSession session("plinder");
        const TStarvedCore core;
        const char* wm = std::string(c.windowManager) == "matchbox" ? "matchbox-window-manager" : c.windowManager;
        if (const std::string why = session.Missing({wm, "taskset", "convert"}); !why.empty())
            GTEST_SKIP() << why;
        // 48 megapixels: an edit that takes a while, with the notice up meanwhile.
        ASSERT_TRUE(SaveQuadrants(session.Pics + "/a.jpg", 8000, 6000));
        QImage small(320, 240, QImage::Format_RGB32);
        small.fill(QColor(90, 90, 90));
        ASSERT_TRUE(small.save(session.Pics + "/b.jpg", "JPEG"));
        TProgramSettings s;
        s.LaunchMode = 1;
        s.FirstTimeInFullScreen = false;
        s.RemindChanges = true;
        ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
        session.Run(kScript, {{"CORE", core.Text()},
                              {"WINDOW_MANAGER", QString::fromLatin1(c.windowManager)},
                              {"CASE", QString::fromLatin1(c.name)},
                              {"EDIT", QString::fromLatin1(c.edit)},
                              {"CLICK", QString::fromLatin1(c.click)},
                              {"EXPECT", Expected(c.edit)},
                              {"BEFORE", Rgb({kQuadrants[0], kQuadrants[3]})}});
    }
}

}  // namespace clicks_during_edits_xvfb_test
