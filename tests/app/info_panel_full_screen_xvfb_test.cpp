// The info panel in full screen, through the real program on a virtual X display from a fresh
// private home: opened by the I key and by the pointer at the right edge, in full screen entered
// again and again, it stands whole on the screen, centred in its height, with every row of its
// table. The I key brings the pointer onto it, so that the pointer's next moves keep it shown.
// The picture and the full-screen background share one colour, so that the screenshots show the
// panel alone.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdio>
#include <ostream>
#include <string>

namespace info_panel_full_screen_xvfb_test {

using plindertest::EnsureApp;
using plindertest::TXvfbSession;

namespace {

// The script takes these as W and H, so they must equal the size of the session's display: it
// crops columns H rows high and puts the pointer at column W - 1. They also decide what counts as
// centred. A panel on rows 100 to 667 leaves 768 - 1 - 667 = 100 rows below and 100 above, and a
// difference of one row is still accepted.
constexpr int kWidth = 1024, kHeight = 768;
// Compared as exact text, "#206040", with the pixels of the screenshots, so it must stay opaque
// and differ from the #C0C0C0 of the table's row lines, which the script counts.
const QColor kBackground(0x20, 0x60, 0x40);

// Four times into full screen and out again with Esc; the panel opened by I, then by the pointer
// at the right edge, in turn. Each opening is judged once two screenshots in a row agree.
const char* const kScript = R"sh(
fail() { echo "$CASE: $*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
# What column $2 of screenshot $OUT/$1 shows: its first and last row that is not the background
# (-1 -1 for none), and the runs of the table's grey row lines.
column() {
  convert "$OUT/$1" -crop "1x$H+$2+0" +repage -depth 8 txt:- 2>/dev/null | awk -v bg="$BG" '
    NR > 1 { split($1, p, /[,:]/); y = p[2]; c = $3
             if (c != bg) { if (top == "") top = y; bottom = y }
             grey = c == "#C0C0C0"; if (grey && !was) lines++; was = grey }
    END { if (top == "") print -1, -1, 0; else print top, bottom, lines + 0 }'
}
# The first column of row $2 of screenshot $OUT/$1 that is not the background (empty for none).
first_in_row() {
  convert "$OUT/$1" -crop "${W}x1+0+$2" +repage -depth 8 txt:- 2>/dev/null | awk -v bg="$BG" '
    NR > 1 && $3 != bg { split($1, p, /[,:]/); print p[1]; exit }'
}
# The program's visible windows.
windows() { xdotool search --onlyvisible --name '^[ab]\.png - Korvahlen' | sort; }
# Full screen shows nothing but the background, in its corners and at the right edge.
bare() { [ "$(column "$1" 2)" = "-1 -1 0" ] && [ "$(column "$1" $((W - 20)))" = "-1 -1 0" ]; }
# The panel's column, alike in two screenshots in a row.
seen=
panel_settled() {
  local now
  now=$(column "$1" $((W - 20)))
  [ "$now" != "-1 -1 0" ] && [ "$now" = "$seen" ] && return 0
  seen=$now
  return 1
}
start "$PICS/a.png"
win=$(window '^a\.png - Korvahlen') || fail "no window"
for round in 1 2 3 4; do
  before=$(windows)
  xdotool windowfocus --sync "$win"
  xdotool key f
  until_holds eval '[ "$(windows | grep -vxF "$before" | head -1)" != "" ]' || fail "round $round: no full screen"
  fs=$(windows | grep -vxF "$before" | head -1)
  shoot_until "full$round.png" bare "full$round.png" || fail "round $round: full screen shows more than the picture"
  xdotool windowfocus --sync "$fs"
  if [ $((round % 2)) -eq 1 ]; then
    how="the I key"
    xdotool key i
  else
    how="the right edge"
    xdotool mousemove --sync $((W - 1)) $((H / 2))
  fi
  seen=
  shoot_until "panel$round.png" panel_settled "panel$round.png" || fail "round $round: $how opened no panel"
  set -- $seen
  top=$1 bottom=$2 lines=$3
  echo "round $round, $how: rows $top to $bottom, $lines row lines"
  [ "$top" -gt 0 ] || fail "round $round, $how: the panel's top is above the screen's (rows $top to $bottom)"
  [ "$bottom" -lt $((H - 1)) ] || fail "round $round, $how: the panel's bottom is below the screen's (rows $top to $bottom)"
  below=$((H - 1 - bottom))
  [ $((top - below)) -le 1 ] && [ $((below - top)) -le 1 ] || fail "round $round, $how: not centred (rows $top to $bottom)"
  [ "$lines" -ge 15 ] || fail "round $round, $how: the table shows $lines of its 15 rows"
  if [ $((round % 2)) -eq 1 ]; then
    # I brings the pointer onto the panel, 50 pixels from its left edge at half its height.
    left=$(first_in_row "panel$round.png" $(((top + bottom) / 2)))
    [ -n "$left" ] || fail "round $round: no left edge of the panel"
    want_x=$((left + 50)) want_y=$((top + (bottom - top + 1) / 2))
    pointer_there() {
      eval "$(xdotool getmouselocation --shell)"
      [ $((X - want_x)) -le 2 ] && [ $((want_x - X)) -le 2 ] && [ $((Y - want_y)) -le 2 ] && [ $((want_y - Y)) -le 2 ]
    }
    until_holds pointer_there || fail "round $round: the pointer is at $X,$Y, not at $want_x,$want_y on the panel"
    echo "round $round: the pointer at $X,$Y, the panel's left edge at $left"
    # A small move over the panel leaves it shown. A step typed after it shows, by the window's
    # title, that the move has been handled; the screen is judged once it holds still.
    xdotool mousemove --sync $((X + 4)) $((Y + 3))
    if [ $round -eq 1 ]; then step=End name=b; else step=Home name=a; fi
    xdotool key $step
    until_holds eval 'case "$(xdotool getwindowname "$fs")" in "$name.png - Korvahlen"*) true;; *) false;; esac' ||
      fail "round $round: $step did not step to $name.png"
    seen=
    settled() { local now; now=$(column "$1" $((W - 20))); [ "$now" = "$seen" ] && return 0; seen=$now; return 1; }
    shoot_until "moved$round.png" settled "moved$round.png" || fail "round $round: the screen never held still"
    [ "$seen" != "-1 -1 0" ] || fail "round $round: a small move of the pointer over the panel hid it"
  fi
  # Away from the edge, where the pointer waits for the next round (a move onto where it stands
  # would never be seen to end).
  xdotool mousemove $((W / 2)) $((H / 2))
  xdotool key Escape
  until_holds eval '[ "$(windows)" = "$before" ]' || fail "round $round: full screen did not end"
done
xdotool windowfocus --sync "$win"
xdotool key alt+x
ends_cleanly || fail "the program did not end cleanly"
)sh";

// One run of the whole script for each window manager, since the window manager has a say in where
// a window ends up on the screen.
struct TCase {
    // Must not be null: the code below reads its first character to tell whether there is a name.
    const char* windowManager;  // empty: none
};

// googletest finds this by the argument's type, so it has to stay in the namespace of TCase.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const TCase& c, std::ostream* os)
{
    *os << (*c.windowManager ? c.windowManager : "no window manager");
}

// These short names also become test names, in which googletest takes no hyphen. That is why
// matchbox is listed without the rest of its program's name, which the test body adds for its
// lookup.
const TCase kCases[] = {{""}, {"openbox"}, {"matchbox"}};

}  // namespace

class InfoPanelInFullScreen : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override { EnsureApp(); }
};

// The body only prepares the pictures, the settings and the variables. The panel is measured by
// kScript, which leaves with status 1 and a message at the first thing that does not hold.
TEST_P(InfoPanelInFullScreen, StandsWholeOnTheScreenWithAllItsRows)
{
    const TCase& c = GetParam();
    TXvfbSession session("plinder");
    // The name of the executable to look for, used for nothing else: the session is given the
    // short name as WINDOW_MANAGER.
    const std::string wm = std::string(c.windowManager) == "matchbox" ? "matchbox-window-manager" : c.windowManager;
    // Missing answers with an empty text when the tools are there. Otherwise its text becomes the
    // reason for skipping, and the rest of the body does not run.
    if (const std::string why = session.Missing({"convert", "awk"}); !why.empty())
        GTEST_SKIP() << why;
    // The case without a window manager has no program to look for, so an empty name is not passed
    // on.
    if (!wm.empty())
        if (const std::string why = session.Missing({wm.c_str()}); !why.empty())
            GTEST_SKIP() << why;
    // Smaller than the screen, so in another colour its left edge would be visible at half height,
    // and first_in_row would take that edge for the panel's.
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(kBackground);
    // PNG keeps the colour exactly. A lossy format could shift it slightly, and the script would
    // then see the picture as something other than background.
    ASSERT_TRUE(picture.save(session.Pics + "/a.png"));
    // A second picture gives the End and Home steps somewhere to go: round 1 steps to b.png and
    // round 3 back to a.png. As both look the same, the step changes the title while the
    // screenshots still show only the panel.
    ASSERT_TRUE(picture.save(session.Pics + "/b.png"));
    TProgramSettings s;
    s.LaunchMode = 1;  // a start on a file opens the window
    s.FirstTimeInFullScreen = false;
    // Before the panel is opened the script demands nothing but background in column 2 and in
    // column W - 20, so a text drawn there would fail the round.
    s.DisplayFilenameInFull = false;
    // Red goes into the lowest byte, the reverse of the "#206040" notation: 0x20 | 0x60 << 8 |
    // 0x40 << 16 gives 0x406020. With red and blue swapped, the background would no longer match
    // BG.
    s.FullBKColor = TColor(kBackground.red() | (kBackground.green() << 8) | (kBackground.blue() << 16));
    // Has to be written before Run, because the script starts the program and these settings must
    // be in place by then.
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    // The names here are the variables kScript reads. CASE only opens its failure messages, and BG
    // is in capitals because awk compares it letter by letter with the colours that convert
    // writes.
    session.Run(kScript, {{"WINDOW_MANAGER", QString::fromLatin1(c.windowManager)},
                          {"CASE", QString::fromLatin1(*c.windowManager ? c.windowManager : "bare")},
                          {"BG", kBackground.name().toUpper()},
                          {"W", QString::number(kWidth)},
                          {"H", QString::number(kHeight)}});
    // Shows the rows, line counts and pointer positions measured in each round, also when the test
    // passes.
    std::printf("%s", session.Output().toLocal8Bit().constData());
}

INSTANTIATE_TEST_SUITE_P(Cases, InfoPanelInFullScreen, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) {
                             // googletest refuses an empty test name, so the case without a window
                             // manager needs a word of its own.
                             return *p.param.windowManager ? std::string(p.param.windowManager) : std::string("Bare");
                         });

}  // namespace info_panel_full_screen_xvfb_test
