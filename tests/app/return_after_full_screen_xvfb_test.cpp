// A Return typed, at once with the keys before it, after full screen was left with Return (let go
// while another program's window had the keys) finishes the name typed into the window that a key
// opened (Rename, Save As, Open, Move) and answers Delete's question, through the real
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
start "$PICS/a.jpg"
full=$(window '^a\.jpg - Korvahlen') || fail "no full screen"
xdotool windowfocus --sync "$full"
xdotool keydown Return
# Full screen left: the main window shows in its place.
until_holds eval 'shown && [ $last != "$full" ]' || fail "full screen was not left: $last"
win=$last
# The Return is let go where the program does not see it: another program's window had the keys
# a moment.
xmessage -geometry +0+0 elsewhere &
other=$!
elsewhere=$(window '^xmessage$') || fail "no other program's window"
xdotool windowfocus --sync "$elsewhere"
xdotool keyup Return
kill $other
gone '^xmessage$' || fail "the other program's window stayed"
xdotool windowfocus --sync "$win"
case "$CASE" in
Rename)
  xdotool key --delay 0 F2 $(keys_of nm1) Return
  until_holds eval '[ -e "$PICS/nm1.jpg" ] && [ ! -e "$PICS/a.jpg" ]' || fail "not renamed; the files are: $(ls "$PICS")" ;;
SaveAs)
  xdotool key --delay 0 ctrl+s $(keys_of saved1) Return
  until_holds test -s "$PICS/saved1.jpg" || fail "no saved1.jpg; the files are: $(ls "$PICS")" ;;
Open)
  xdotool key --delay 0 o $(keys_of "$PICS/b.jpg") Return
  until_holds title_is 'b.jpg - Korvahlen*' || fail "the title is $last" ;;
Move)
  xdotool key --delay 0 m $(keys_of "$PICS/dest") Return
  until_holds eval '[ -s "$PICS/dest/a.jpg" ] && [ ! -e "$PICS/a.jpg" ]' || fail "not moved; dest holds: $(ls "$PICS/dest")" ;;
Delete)
  xdotool key --delay 0 Delete Return
  until_holds test ! -e "$PICS/a.jpg" || fail "a.jpg stayed" ;;
esac
xdotool windowfocus --sync "$win"
xdotool key alt+x
ends_cleanly || fail "the program did not end cleanly"
)sh";

struct TCase {
    const char* name;
    const char* windowManager;
};

void PrintTo(const TCase& c, std::ostream* os)
{
    *os << c.name << " under " << c.windowManager;
}

const TCase kCases[] = {
    {"Rename", "openbox"}, {"Rename", "matchbox"}, {"SaveAs", "openbox"}, {"Open", "matchbox"},
    {"Move", "openbox"},   {"Delete", "matchbox"},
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
    if (const std::string why = session.Missing({wm, "taskset", "xmessage"}); !why.empty())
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
                          {"WINDOW_MANAGER", QString::fromLatin1(c.windowManager)}, {"CASE", QString::fromLatin1(c.name)}});
}

INSTANTIATE_TEST_SUITE_P(Cases, ReturnAfterFullScreen, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) {
                             return std::string(p.param.name) + "_" + p.param.windowManager;
                         });

}  // namespace return_after_full_screen_xvfb_test
