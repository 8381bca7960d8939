// Keys typed at once after an edit of a 48 MP picture, the program starved on one core beside two
// busy loops, through the real program on a virtual X display from a fresh private home: a question
// that comes up in the way of what was typed (the save question before an open, the replace
// question after a name) takes none of the keys typed before it was on screen, and the picture's
// file stays as it was until the user answers. What follows is read from the disk and the window
// list, never from the program's own state.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/quadrants.h"
#include "support/starved_core.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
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

const char* const kScript = R"sh(
fail() { echo "$CASE under $WINDOW_MANAGER: $*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
core=$CORE
for i in 1 2; do taskset -c $core bash -c "while kill -0 $$ 2>/dev/null; do :; done" & done
start() {
  taskset -c $core "$PROGRAM" "$@" >>"$OUT/program.log" 2>&1 &
  pid=$!
  trap stop_program EXIT
}
title_is() { last=$(xdotool getwindowname "$win" 2>/dev/null); case "$last" in $1) return 0;; esac; return 1; }
sum=$(md5sum <"$PICS/a.jpg")
overwritten() { [ "$(md5sum <"$PICS/a.jpg")" != "$sum" ]; }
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
start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
xdotool windowfocus --sync "$win"
# A turn, made on a worker, and what was meant after it, in one go.
xdotool key --delay 0 r $KEYS
until_holds eval "asked '$QUESTION' || overwritten" || fail "no question"
overwritten && fail "a.jpg was written over by keys typed before the question came"
# The question waits for its answer: No, typed now (from Yes, where the focus starts).
xdotool windowfocus --sync "$box"
xdotool key Tab space
case "$CASE" in
Open)
  # The open goes on: the name typed now opens that picture.
  open=$(window '^Open$') || fail "no Open window after No"
  xdotool windowfocus --sync "$open"
  xdotool type --delay 0 c2.jpg
  xdotool key Return
  # The open asks about the turn once more, as the answer was No: No again.
  until_holds eval "title_is 'c2.jpg - Korvahlen*' || asked '^Korvahlen$'" || fail "the title is $last"
  if ! title_is 'c2.jpg - Korvahlen*'; then
    xdotool windowfocus --sync "$box"
    xdotool key Tab space
  fi
  until_holds title_is 'c2.jpg - Korvahlen*' || fail "the title is $last" ;;
Replace)
  # Back in Save As, which Esc closes; the turned picture stays unsaved.
  xdotool key Escape
  gone '^Save As$' || fail "Save As stayed"
  until_holds title_is 'a.jpg - Korvahlen*' || fail "the title is $last" ;;
esac
overwritten && fail "a.jpg was written over"
xdotool windowfocus --sync "$win"
xdotool key alt+x
# The turn of a.jpg is still unsaved after Replace: No lets it go.
if [ "$CASE" = Replace ]; then
  asked '^Korvahlen$' || until_holds asked '^Korvahlen$' || fail "no question about the edit"
  xdotool windowfocus --sync "$box"
  xdotool key Tab space
fi
ends_cleanly || fail "the program did not end cleanly"
overwritten && fail "a.jpg was written over"
exit 0
)sh";

struct TCase {
    const char* name;
    const char* keys;      // typed at once after R
    const char* question;  // the question that comes in the way
    const char* windowManager;
};

void PrintTo(const TCase& c, std::ostream* os)
{
    *os << c.name << " under " << c.windowManager;
}

const TCase kCases[] = {
    // O asks about the turn first; the name and three Returns were meant for the Open window.
    {"Open", "o c 2 period j p g Return Return Return", "^Korvahlen$", "openbox"},
    // Save As proposes the picture's own name; the second Return was not meant for the replace
    // question.
    {"Replace", "ctrl+s Return Return", "^Save As$", "matchbox"},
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
    if (const std::string why = session.Missing({wm, "taskset", "md5sum"}); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(SaveQuadrants(session.Pics + "/a.jpg", 8000, 6000));
    QImage small(1200, 900, QImage::Format_RGB32);
    small.fill(QColor(40, 40, 200));
    ASSERT_TRUE(small.save(session.Pics + "/c2.jpg", "JPEG", 90));
    TProgramSettings s;
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    s.RemindChanges = true;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    session.Run(kScript, {{"CORE", core.Text()},
                          {"WINDOW_MANAGER", QString::fromLatin1(c.windowManager)},
                          {"CASE", QString::fromLatin1(c.name)},
                          {"KEYS", QString::fromLatin1(c.keys)},
                          {"QUESTION", QString::fromLatin1(c.question)}});
}

INSTANTIATE_TEST_SUITE_P(Cases, QuestionsInTheWay, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) {
                             return std::string(p.param.name) + "_" + p.param.windowManager;
                         });

}  // namespace questions_in_the_way_xvfb_test
