// The keys typed after the Return that leaves full screen reach the window shown in its place: a
// Return typed, at once with the keys before it, after full screen was left with Return (let go
// while another program's window had the keys), or keys typed while no window has the focus
// between full screen's going and the window's coming, finish the name typed into the window that
// a key opened (Rename, Save As, Open, Move) and answer Delete's question, through the real
// program on a virtual X display under openbox and matchbox from a fresh private home, started in
// full screen on a 48 MP picture and starved on one core beside two busy loops. What follows is
// read from the disk and the window list, never from the program's own state.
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

namespace return_after_full_screen_xvfb_test {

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
# The key names that type the text $1, for one xdotool key command with the keys around it.
keys_of() { echo -n "$1" | sed 's/./& /g; s#/#slash#g; s#\.#period#g; s#-#minus#g; s#_#underscore#g'; }
title_is() { last=$(xdotool getwindowname "$win" 2>/dev/null); case "$last" in $1) return 0;; esac; return 1; }
# The window of the picture that shows, once there is only one.
shown() { last=$(xdotool search --onlyvisible --name '^a\.jpg - Korvahlen' | tr '\n' ' '); [ "$(echo $last | wc -w)" -eq 1 ]; }
# The program's window shown in full screen's place (win), whatever picture it shows by now.
window_back() {
  local w HEIGHT
  for w in $(xdotool search --onlyvisible --name ' - Korvahlen'); do
    [ "$w" = "$full" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null | grep '^HEIGHT=')"
    [ "${HEIGHT:-0}" -ge 250 ] && { win=$w; return 0; }
  done
  return 1
}
start "$PICS/a.jpg"
full=$(window '^a\.jpg - Korvahlen') || fail "no full screen"
xdotool windowfocus --sync "$full"
keys=
case "$CASE" in
Rename) keys="F2 $(keys_of nm1) Return" ;;
SaveAs) keys="ctrl+s $(keys_of saved1) Return" ;;
Open) keys="o $(keys_of "$PICS/b.jpg") Return" ;;
Move) keys="m $(keys_of "$PICS/dest") Return" ;;
Delete) keys="Delete Return" ;;
esac
case "$HOW" in
LetGoElsewhere)
  xdotool keydown Return
  # Full screen left: the main window shows in its place.
  until_holds eval 'shown && [ $last != "$full" ]' || fail "full screen was not left: $last"
  win=$last
  # The Return is let go where the program does not see it: another program's window had the
  # keys a moment.
  xmessage -geometry +0+0 elsewhere &
  other=$!
  elsewhere=$(window '^xmessage$') || fail "no other program's window"
  xdotool windowfocus --sync "$elsewhere"
  xdotool keyup Return
  kill $other
  gone '^xmessage$' || fail "the other program's window stayed"
  xdotool windowfocus --sync "$win"
  xdotool key --delay 0 $keys ;;
ManagerLate)
  # The keys are typed once the full-screen window has left the screen and before the window
  # manager, held a moment as on a busy machine, has shown the window in its place: meanwhile no
  # window has the focus.
  kill -STOP "$WINDOW_MANAGER_PID"
  xdotool key Return
  until_holds eval '! xwininfo -id "$full" 2>/dev/null | grep -q IsViewable' || fail "full screen stayed"
  xdotool key --delay 0 $keys
  kill -CONT "$WINDOW_MANAGER_PID"
  until_holds window_back || fail "the window did not come back" ;;
esac
case "$CASE" in
Rename)
  until_holds eval '[ -e "$PICS/nm1.jpg" ] && [ ! -e "$PICS/a.jpg" ]' || fail "not renamed; the files are: $(ls "$PICS")" ;;
SaveAs)
  until_holds test -s "$PICS/saved1.jpg" || fail "no saved1.jpg; the files are: $(ls "$PICS")" ;;
Open)
  until_holds title_is 'b.jpg - Korvahlen*' || fail "the title is $last" ;;
Move)
  until_holds eval '[ -s "$PICS/dest/a.jpg" ] && [ ! -e "$PICS/a.jpg" ]' || fail "not moved; dest holds: $(ls "$PICS/dest")" ;;
Delete)
  until_holds test ! -e "$PICS/a.jpg" || fail "a.jpg stayed" ;;
esac
xdotool windowfocus --sync "$win"
xdotool key alt+x
ends_cleanly || fail "the program did not end cleanly"
)sh";

struct TCase {
    const char* name;
    // LetGoElsewhere: the Return is let go while another program has the keys, the keys typed
    // once the window is back. ManagerLate: the keys typed between full screen's going and the
    // window's coming, while the window manager is held.
    const char* how;
    const char* windowManager;
};

void PrintTo(const TCase& c, std::ostream* os)
{
    *os << c.name << " " << c.how << " under " << c.windowManager;
}

const TCase kCases[] = {
    {"Rename", "LetGoElsewhere", "openbox"}, {"Rename", "LetGoElsewhere", "matchbox"},
    {"SaveAs", "LetGoElsewhere", "openbox"}, {"Open", "LetGoElsewhere", "matchbox"},
    {"Move", "LetGoElsewhere", "openbox"},   {"Delete", "LetGoElsewhere", "matchbox"},
    {"Rename", "ManagerLate", "openbox"},    {"Rename", "ManagerLate", "matchbox"},
    {"Move", "ManagerLate", "openbox"},      {"Delete", "ManagerLate", "matchbox"},
};

}  // namespace

class ReturnAfterFullScreen : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override { EnsureApp(); }
};

TEST_P(ReturnAfterFullScreen, FinishesTheNameOrAnswersTheQuestion)
{
    const TCase& c = GetParam();
    TXvfbSession session("plinder");
    const TStarvedCore core;
    const char* wm = std::string(c.windowManager) == "matchbox" ? "matchbox-window-manager" : c.windowManager;
    if (const std::string why = session.Missing({wm, "taskset", "xmessage", "xwininfo"}); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(SaveQuadrants(session.Pics + "/a.jpg", 8000, 6000));
    QImage small(1200, 900, QImage::Format_RGB32);
    small.fill(QColor(40, 40, 200));
    ASSERT_TRUE(small.save(session.Pics + "/b.jpg", "JPEG", 90));
    ASSERT_TRUE(QDir().mkpath(session.Pics + "/dest"));
    TProgramSettings s;
    s.LaunchMode = 0;
    s.FirstTimeInFullScreen = false;
    s.RemindChanges = false;
    s.SingleFileDeletion = 0;  // to the trash, with the program's own question
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    session.Run(kScript, {{"CORE", core.Text()},
                          {"WINDOW_MANAGER", QString::fromLatin1(c.windowManager)},
                          {"CASE", QString::fromLatin1(c.name)},
                          {"HOW", QString::fromLatin1(c.how)}});
}

INSTANTIATE_TEST_SUITE_P(Cases, ReturnAfterFullScreen, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) {
                             return std::string(p.param.name) + "_" + p.param.how + "_" + p.param.windowManager;
                         });

}  // namespace return_after_full_screen_xvfb_test
