// A question up over the window takes the keys back when they land on the window it blocks (a
// click beside it, as a user makes) and the window manager does not give them back (held a
// moment, as on a busy machine): the keys typed then answer the question. Through the real
// program on a virtual X display under openbox and matchbox from a fresh private home, starved on
// one core beside two busy loops. What follows is read from the X server's focus, the window
// list and the titles, never from the program's own state.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/starved_core.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <string>

namespace question_takes_the_keys_back_xvfb_test {

using plindertest::EnsureApp;
using plindertest::TStarvedCore;
using plindertest::TXvfbSession;

namespace {

const char* const kScript = R"sh(
fail() { echo "under $WINDOW_MANAGER: $*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
core=$CORE
for i in 1 2; do taskset -c $core bash -c "while kill -0 $$ 2>/dev/null; do :; done" & done
start() {
  taskset -c $core "$PROGRAM" "$@" >>"$OUT/program.log" 2>&1 &
  pid=$!
  trap 'kill -CONT "$WINDOW_MANAGER_PID" 2>/dev/null; stop_program' EXIT
}
title_is() { last=$(xdotool getwindowname "$win" 2>/dev/null); case "$last" in $1) return 0;; esac; return 1; }
# The save question's window (box), once it is up.
asked() {
  local w HEIGHT
  for w in $(xdotool search --onlyvisible --name '^Korvahlen$'); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | grep '^HEIGHT=')"
    [ "${HEIGHT:-1000}" -lt 250 ] && { box=$w; return 0; }
  done
  return 1
}
focus_on() { last=$(xdotool getwindowfocus 2>/dev/null); [ "$last" = "$1" ]; }
start "$PICS"
win=$(window '^a1\.jpg - Korvahlen') || fail "no window"
xdotool windowfocus --sync "$win"
# An edit, then a step: the save question comes and the manager gives it the keys.
xdotool key n Right
until_holds asked || fail "no save question"
until_holds focus_on "$box" || fail "the question never had the keys: they are on $last"
# The keys land on the window beside it while the manager is held: nothing of the manager's
# gives them back.
kill -STOP "$WINDOW_MANAGER_PID"
xdotool windowfocus "$win"
until_holds focus_on "$box" || fail "the keys stayed on $last, not on the question"
# Cancel, typed now, keeps the edit and the picture.
xdotool key Escape
gone '^Korvahlen$' || fail "Escape did not answer the question"
kill -CONT "$WINDOW_MANAGER_PID"
until_holds title_is 'a1.jpg - Korvahlen*' || fail "the title is $last"
# The edit is still there to be asked about: No lets it go.
until_holds focus_on "$win" || xdotool windowfocus --sync "$win"
xdotool key alt+x
until_holds asked || fail "no question about the edit"
until_holds focus_on "$box" || fail "the question at the end never had the keys: they are on $last"
xdotool key Tab space
ends_cleanly || fail "the program did not end cleanly"
)sh";

}  // namespace

class QuestionTakesTheKeysBack : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { EnsureApp(); }
};

TEST_P(QuestionTakesTheKeysBack, FromTheWindowItBlocksWhenTheManagerDoesNot)
{
    const std::string windowManager = GetParam();
    TXvfbSession session("plinder");
    const TStarvedCore core;
    const char* wm = windowManager == "matchbox" ? "matchbox-window-manager" : windowManager.c_str();
    if (const std::string why = session.Missing({wm, "taskset"}); !why.empty())
        GTEST_SKIP() << why;
    for (const auto& [name, colour] : {std::pair{"a1", QColor(200, 40, 40)}, std::pair{"a2", QColor(40, 40, 200)}}) {
        QImage picture(1200, 800, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(session.Pics + "/" + name + ".jpg", "JPEG", 90));
    }
    TProgramSettings s;
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    s.RemindChanges = true;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    session.Run(kScript, {{"CORE", core.Text()}, {"WINDOW_MANAGER", QString::fromStdString(windowManager)}});
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, QuestionTakesTheKeysBack, ::testing::Values("openbox", "matchbox"),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace question_takes_the_keys_back_xvfb_test
