// Keys typed at once, or held down, while a question comes up in the way of what they were typed
// for, through the real program on a virtual X display from a fresh private home, starved on one
// core beside two busy loops where the case says so: the question (the save question before a
// step or an open, a replace question after a name, Copy's and Move's overwrite question,
// Rename's question about a changed extension) takes none of the keys typed before it was on
// screen, nor the auto-repeats of a key held down since then; it stays until a key typed after it
// answers, and no file is written over, moved or renamed, no edit dropped, meanwhile. What
// follows is read from the disk, the window list and the screen, never from the program's own
// state.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/quadrants.h"
#include "support/starved_core.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>

#include <ostream>
#include <string>

namespace questions_in_the_way_xvfb_test {

using plindertest::EnsureApp;
using plindertest::SaveQuadrants;
using plindertest::TStarvedCore;
using plindertest::TXvfbSession;

namespace {

// What every case shares; each case's own steps follow it.
const char* const kCommon = R"sh(
fail() { echo "$CASE under $WINDOW_MANAGER: $*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
core=$CORE
if [ "$STARVED" = 1 ]; then
  for i in 1 2; do taskset -c $core bash -c "while kill -0 $$ 2>/dev/null; do :; done" & done
fi
start() {
  taskset -c $core "$PROGRAM" "$@" >>"$OUT/program.log" 2>&1 &
  pid=$!
  trap stop_program EXIT
}
# The key names that type the text $1, for one xdotool key command with the keys around it.
keys_of() { echo -n "$1" | sed 's/./& /g; s#/#slash#g; s#\.#period#g; s#-#minus#g; s#_#underscore#g'; }
title_is() { last=$(xdotool getwindowname "$win" 2>/dev/null); case "$last" in $1) return 0;; esac; return 1; }
up() { xdotool search --onlyvisible --name "$1" >/dev/null; }
# A question named $1 is up (its window in $box): a small window by that name, as the replace
# question has the name of the Save As window above which it comes.
asked() {
  local w HEIGHT
  for w in $(xdotool search --onlyvisible --name "$1"); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | grep '^HEIGHT=')"
    [ "${HEIGHT:-1000}" -lt 250 ] && { box=$w; return 0; }
  done
  return 1
}
# The question named $1 is still up and takes a key typed now: Tab moves its focus from Yes to
# No. A question gone meanwhile was answered by a key typed before it showed.
tab_to_no() {
  asked "$1" || fail "the question was answered by a key typed before it showed"
  xdotool windowfocus --sync "$box"
  xdotool key Tab
  until_holds eval "has_focus No || ! asked '$1'" || fail "Tab never reached No: $(focus_report)"
  has_focus No || fail "the question was answered by a key typed before it showed"
}
# Ends the program with alt+x; a question about an edit left is answered No.
end_program() {
  xdotool windowfocus --sync "$win"
  xdotool key alt+x
  local end=$((SECONDS + STEP))
  while running; do
    if asked '^Korvahlen$'; then
      tab_to_no '^Korvahlen$'
      xdotool key space
      until_holds eval '! asked "^Korvahlen$"' || fail "No did not close the question"
    fi
    [ $SECONDS -lt $end ] || fail "the program did not end"
    sleep 0.1
  done
  ends_cleanly || fail "the program did not end cleanly"
}
sum() { md5sum <"$1"; }
)sh";

// A turn, made on a worker, and what was meant after it, in one go; the question that comes in
// the way (the save question before the open, the replace question after the proposed name) is
// answered No by keys typed once it is up.
const char* const kAfterTurn = R"sh(
a=$(sum "$PICS/a.jpg")
start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
xdotool windowfocus --sync "$win"
xdotool key --delay 0 r $KEYS
until_holds eval "asked '$QUESTION' || [ \"\$(sum \$PICS/a.jpg)\" != '$a' ]" || fail "no question"
[ "$(sum "$PICS/a.jpg")" = "$a" ] || fail "a.jpg was written over by keys typed before the question came"
tab_to_no "$QUESTION"
xdotool key space
case "$CASE" in
Open)
  # The open goes on: the name typed now opens that picture, after the question about the turn
  # once more, as the answer was No.
  open=$(window '^Open$') || fail "no Open window after No"
  xdotool windowfocus --sync "$open"
  xdotool type --delay 0 c2.jpg
  xdotool key Return
  until_holds eval "title_is 'c2.jpg - Korvahlen*' || asked '^Korvahlen$'" || fail "the title is $last"
  if ! title_is 'c2.jpg - Korvahlen*'; then
    tab_to_no '^Korvahlen$'
    xdotool key space
  fi
  until_holds title_is 'c2.jpg - Korvahlen*' || fail "the title is $last" ;;
Replace)
  # Back in Save As, which Esc closes; the turned picture stays unsaved.
  xdotool key Escape
  gone '^Save As$' || fail "Save As stayed"
  until_holds title_is 'a.jpg - Korvahlen*' || fail "the title is $last" ;;
esac
end_program
[ "$(sum "$PICS/a.jpg")" = "$a" ] || fail "a.jpg was written over"
)sh";

// A quick turn made and over, then a step and a Return 25 ms apart: the Return was typed before
// the save question that the step raises was on screen, and no Save As comes of it.
const char* const kStepAfterTurn = R"sh(
start "$PICS/a1.jpg"
win=$(window '^a1\.jpg - Korvahlen') || fail "no window"
xdotool windowfocus --sync "$win"
# The settings, asked for after the turn, show once the turn is made; Esc closes them.
xdotool key r F12
settings=$(window '^Settings$') || fail "F12 brought no settings"
xdotool windowfocus --sync "$settings"
xdotool key Escape
gone '^Settings$' || fail "the settings stayed"
xdotool windowfocus --sync "$win"
xdotool key --delay 25 $KEYS
until_holds eval "asked '^Korvahlen$' || up '^Save As$'" || fail "no question"
up '^Save As$' && fail "Save As came: the question took the Return typed before it showed"
tab_to_no '^Korvahlen$'
up '^Save As$' && fail "Save As came"
# No, typed now: the step is made, the turn dropped.
xdotool key space
until_holds title_is 'c2.jpg - Korvahlen*' || fail "the title is $last"
end_program
)sh";

// Copy or Move to Folder into a folder that holds a file of the shown one's name, the folder
// accepted with two Returns: the second was typed before the overwrite question showed.
const char* const kOverwrite = R"sh(
a1=$(sum "$PICS/a1.jpg")
there=$(sum "$PICS/dest/a1.jpg")
start "$PICS/a1.jpg"
win=$(window '^a1\.jpg - Korvahlen') || fail "no window"
xdotool windowfocus --sync "$win"
xdotool key $KEYS
dialog=$(window ' "a1\.jpg" to Folder$') || fail "no Copy or Move window"
xdotool windowfocus --sync "$dialog"
until_holds eval 'active_is "Copy \"a1.jpg\"" || active_is "Move \"a1.jpg\""' || fail "the keys go to $(focus_report)"
xdotool key --delay 0 $(keys_of "$PICS/dest")
xdotool key --delay 30 Return Return
until_holds eval "asked '^Korvahlen$' || [ \"\$(sum \$PICS/dest/a1.jpg)\" != '$there' ]" || fail "no question"
[ "$(sum "$PICS/dest/a1.jpg")" = "$there" ] || fail "dest/a1.jpg was written over with no question seen"
tab_to_no '^Korvahlen$'
xdotool key space
gone ' "a1\.jpg" to Folder$' || fail "the Copy or Move window stayed"
until_holds eval '! asked "^Korvahlen$"' || fail "the question stayed"
[ "$(sum "$PICS/dest/a1.jpg")" = "$there" ] || fail "dest/a1.jpg was written over after No"
[ "$(sum "$PICS/a1.jpg")" = "$a1" ] || fail "a1.jpg left its folder or changed"
end_program
)sh";

// Rename to another picture type's extension, the name accepted with two Returns: the second was
// typed before the question about the changed extension showed.
const char* const kRenameExtension = R"sh(
start "$PICS/a1.jpg"
win=$(window '^a1\.jpg - Korvahlen') || fail "no window"
xdotool windowfocus --sync "$win"
xdotool key F2
rename=$(window '^Rename$') || fail "F2 opened no Rename window"
xdotool windowfocus --sync "$rename"
xdotool key ctrl+a
xdotool key --delay 0 $(keys_of a1.png)
xdotool key --delay 30 Return Return
until_holds eval "asked '^Korvahlen$' || [ ! -e \"\$PICS/a1.jpg\" ]" || fail "no question"
[ -e "$PICS/a1.jpg" ] || fail "a1.jpg was renamed with no question seen: $(ls "$PICS")"
tab_to_no '^Korvahlen$'
xdotool key space
until_holds eval '! asked "^Korvahlen$"' || fail "the question stayed"
xdotool windowfocus --sync "$rename"
xdotool key Escape
gone '^Rename$' || fail "the Rename window stayed"
[ -e "$PICS/a1.jpg" ] && [ ! -e "$PICS/a1.png" ] || fail "a1.jpg was renamed after No: $(ls "$PICS")"
end_program
)sh";

// A key held down while a question comes in the way, auto-repeating: the server of these sessions
// repeats no key (a starved xdotool can be held between a press and its release past the repeat
// delay, see xvfb_session.h), so repeats are turned on here, around the hold, as a user has them.
const char* const kHeldKey = R"sh(
hold() {
  xset r on && xset r rate 300 30
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
  xset r off
}
# The first and last columns of the lower half of the shot $OUT/$1 that hold blue (blue 12 or more
# above red): where the buttons drawn in blue are.
blue_columns() {
  local h
  h=$(identify -format %h "$OUT/$1") || return 1
  convert "$OUT/$1" -crop "x$((h / 2))+0+$((h / 2))" +repage -depth 8 txt:- |
    awk -F'[ ,:()]+' 'NR > 1 && $5 - $3 >= 12 { if (min == "" || $1 < min) min = $1; if ($1 > max) max = $1 }
      END { if (min != "") print min, max }'
}
other=$(sum "$PICS/other.jpg")
start "$PICS/a1.jpg"
win=$(window '^a1\.jpg - Korvahlen') || fail "no window"
xdotool windowfocus --sync "$win"
# The negative: an edit to save or drop; the settings, asked for after it, show once it is made.
xdotool key n F12
settings=$(window '^Settings$') || fail "F12 brought no settings"
xdotool windowfocus --sync "$settings"
xdotool key Escape
gone '^Settings$' || fail "the settings stayed"
xdotool windowfocus --sync "$win"
case "$CASE" in
HeldReturn)
  # Save As over other.jpg, the name accepted with a Return held down for a second.
  xdotool key ctrl+s
  save=$(window '^Save As$') || fail "Ctrl+S opened no Save As window"
  xdotool windowfocus --sync "$save"
  xdotool key ctrl+a
  xdotool type other.jpg
  hold Return 1
  until_holds eval "asked '^Save As$' || [ \"\$(sum \$PICS/other.jpg)\" != '$other' ]" || fail "no question"
  [ "$(sum "$PICS/other.jpg")" = "$other" ] || fail "other.jpg was written over by the repeats of the Return"
  tab_to_no '^Save As$'
  xdotool key space
  until_holds eval '! asked "^Save As$"' || fail "the question stayed"
  save=$(window '^Save As$') || fail "No closed the Save As window"
  xdotool windowfocus --sync "$save"
  xdotool key Escape
  gone '^Save As$' || fail "Save As stayed"
  [ "$(sum "$PICS/other.jpg")" = "$other" ] || fail "other.jpg was written over" ;;
HeldRight)
  # A step held down for 1.5 s into the edited picture's save question, then Return, typed once
  # the question is drawn: it answers what the focus shows, Yes, where the question put it.
  hold Right 1.5
  until_holds asked '^Korvahlen$' || fail "no question: the title is $(xdotool getwindowname "$win")"
  xdotool windowfocus --sync "$box"
  xdotool key Return
  # No would drop the edits and make the step: the question's going comes before either shows.
  until_holds eval "up '^Save As$' || title_is 'c2.jpg - Korvahlen*'" || fail "neither Save As nor the step came"
  up '^Save As$' || fail "the edits were dropped: the title is $last"
  save=$(window '^Save As$')
  xdotool windowfocus --sync "$save"
  xdotool key Escape
  gone '^Save As$' || fail "Save As stayed"
  until_holds title_is 'a1.jpg - Korvahlen*' || fail "the title is $last"
  # The button drawn as the default is the one Enter presses: it follows the focus. The toolkit's
  # style outlines the default button (and a focused one) in blue, the others in grey.
  xdotool windowfocus --sync "$win"
  xdotool key Right
  until_holds asked '^Korvahlen$' || fail "no question"
  xdotool windowfocus --sync "$box"
  until_holds eval 'import -window "$box" "$OUT/yes.png" && [ -n "$(blue_columns yes.png)" ]' || fail "no button drawn as the default"
  yes_right=$(blue_columns yes.png | cut -d' ' -f2)
  xdotool key Right
  until_holds has_focus No || fail "Right did not move the focus to No: $(focus_report)"
  # Yes is drawn as any other button once the focus has left it.
  until_holds eval 'import -window "$box" "$OUT/no.png" && [ "$(blue_columns no.png | cut -d" " -f1)" -gt "$yes_right" ]' ||
    fail "Yes still drawn as the default with the focus on No: blue in x $(blue_columns no.png), Yes ends at $yes_right"
  xdotool key Escape
  until_holds eval '! asked "^Korvahlen$"' || fail "the question stayed" ;;
esac
end_program
)sh";

struct TCase {
    const char* name;
    const char* steps;     // the case's own part of the script
    const char* keys;      // what the case types at once
    const char* question;  // the question that comes in the way, where the steps ask for it
    const char* windowManager;
    bool starved;
};

void PrintTo(const TCase& c, std::ostream* os)
{
    *os << c.name << " under " << c.windowManager << (c.starved ? ", starved" : "");
}

const TCase kCases[] = {
    // O asks about the turn first; the name and three Returns were meant for the Open window.
    {"Open", kAfterTurn, "o c 2 period j p g Return Return Return", "^Korvahlen$", "openbox", true},
    // Save As proposes the picture's own name; the second Return was not meant for the replace
    // question.
    {"Replace", kAfterTurn, "ctrl+s Return Return", "^Save As$", "matchbox", true},
    // The save question comes at once when the program is quick: starved or not.
    {"StepReturn", kStepAfterTurn, "Right Return", "", "openbox", false},
    {"StepReturn", kStepAfterTurn, "Right Return", "", "matchbox", true},
    {"Copy", kOverwrite, "c", "", "openbox", true},
    {"Copy", kOverwrite, "c", "", "matchbox", true},
    {"Move", kOverwrite, "m", "", "openbox", true},
    {"Move", kOverwrite, "m", "", "matchbox", true},
    {"Rename", kRenameExtension, "", "", "openbox", true},
    {"Rename", kRenameExtension, "", "", "matchbox", true},
    {"HeldReturn", kHeldKey, "", "", "openbox", false},
    {"HeldReturn", kHeldKey, "", "", "matchbox", false},
    {"HeldRight", kHeldKey, "", "", "openbox", false},
    {"HeldRight", kHeldKey, "", "", "matchbox", false},
};

}  // namespace

class QuestionsInTheWay : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override { EnsureApp(); }
};

TEST_P(QuestionsInTheWay, TakeNoKeyTypedBeforeTheyCame)
{
    const TCase& c = GetParam();
    TXvfbSession session("plinder");
    const TStarvedCore core;
    const char* wm = std::string(c.windowManager) == "matchbox" ? "matchbox-window-manager" : c.windowManager;
    if (const std::string why = session.Missing({wm, "taskset", "md5sum", "xset", "convert", "identify"}); !why.empty())
        GTEST_SKIP() << why;
    // A large picture, whose turn takes a while, and small ones, which show at once; the
    // destination folder holds another picture under a1.jpg's name.
    ASSERT_TRUE(SaveQuadrants(session.Pics + "/a.jpg", 8000, 6000));
    ASSERT_TRUE(SaveQuadrants(session.Pics + "/a1.jpg", 1200, 800));
    QImage small(1200, 900, QImage::Format_RGB32);
    small.fill(QColor(40, 40, 200));
    ASSERT_TRUE(small.save(session.Pics + "/c2.jpg", "JPEG", 90));
    ASSERT_TRUE(QDir().mkpath(session.Pics + "/dest"));
    ASSERT_TRUE(SaveQuadrants(session.Pics + "/dest/a1.jpg", 64, 64));
    ASSERT_TRUE(SaveQuadrants(session.Pics + "/other.jpg", 64, 64));
    TProgramSettings s;
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    s.RemindChanges = true;
    s.ShowExtensionInRename = true;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    const QString script = QString::fromLatin1(kCommon) + QString::fromLatin1(c.steps);
    session.Run(script.toLatin1().constData(), {{"CORE", core.Text()},
                                                {"STARVED", c.starved ? "1" : "0"},
                                                {"WINDOW_MANAGER", QString::fromLatin1(c.windowManager)},
                                                {"CASE", QString::fromLatin1(c.name)},
                                                {"KEYS", QString::fromLatin1(c.keys)},
                                                {"QUESTION", QString::fromLatin1(c.question)}});
}

INSTANTIATE_TEST_SUITE_P(Cases, QuestionsInTheWay, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) {
                             return std::string(p.param.name) + "_" + p.param.windowManager +
                                    (p.param.starved ? "_starved" : "");
                         });

}  // namespace questions_in_the_way_xvfb_test
