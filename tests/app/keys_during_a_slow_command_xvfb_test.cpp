// Keys typed at once while a slow command runs each act once and in order once it ends: the
// negative of a 48 MP picture, and with it Ctrl+S and a long name with Return, or F2, a long name
// and Return; the file then bears every letter typed, in the order typed. Right and F2 typed with
// them after the Save As's Return reach the window beneath it: the step, then Rename over the
// next picture. Through the real program
// on a virtual X display under openbox and matchbox from a fresh private home, starved on a core
// of its own beside two busy loops. The time from the last key typed to the file is printed, not
// judged: how late keys act is the benchmark's (bench/keys-after-commands.sh). A run of zoom
// keys and a step typed with the negative ends with the window showing the next picture: a
// window whose paints wait while held keys go to it paints again once they have gone.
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

#include <cstdio>
#include <ostream>
#include <string>

namespace keys_during_a_slow_command_xvfb_test {

using plindertest::EnsureApp;
using plindertest::SaveQuadrants;
using plindertest::TStarvedCore;
using plindertest::TXvfbSession;

namespace {

const char* const kScript = R"sh(
fail() { echo "$CASE under $WINDOW_MANAGER: $*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
core=$CORE
for i in 1 2; do taskset -c $core bash -c "while kill -0 $$ 2>/dev/null; do :; done" & done
taskset -c $core "$PROGRAM" "$PICS/a.jpg" >>"$OUT/program.log" 2>&1 &
pid=$!
trap stop_program EXIT
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
xdotool windowfocus --sync "$win"
# The name: letters and digits, each a key of its own.
letters=$(echo -n "$NAME" | sed 's/./& /g')
case "$CASE" in
SaveAs) xdotool key --delay 0 n ctrl+s $letters Return ;;
Rename) xdotool key --delay 0 n F2 $letters Return ;;
# Right and F2 come while the Save As window goes: they reach the window beneath it.
SaveAsThenOn) xdotool key --delay 0 n ctrl+s $letters Return Right F2 ;;
ZoomRun)
  zooms=$(for i in $(seq 20); do echo -n "plus minus "; done)
  xdotool key --delay 0 n $zooms Right
  until_holds eval 'case "$(xdotool getwindowname "$win")" in "b.jpg - Korvahlen"*) true;; *) false;; esac' ||
    fail "Right did not step: the title is $(xdotool getwindowname "$win")"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  gray() { near "$(at shown.png $((X + WIDTH / 2)) $((Y + HEIGHT / 2)))" 128 128 128; }
  shoot_until shown.png gray || fail "the window never showed the next picture"
  xdotool windowfocus --sync "$win"
  xdotool key alt+x
  ends_cleanly || fail "the program did not end cleanly"
  exit 0 ;;
esac
want="$PICS/$NAME.jpg"
typed=$(date +%s%N)
until_holds test -s "$want" ||
  fail "no file bears the name typed; the files are: $(ls "$PICS" | sed 's/^/\n  /')"
echo "$CASE under $WINDOW_MANAGER: ${#NAME} letters, the last acted $((($(date +%s%N) - typed) / 1000000)) ms after it was typed"
[ "$(ls "$PICS" | wc -l)" -eq "$FILES" ] || fail "other files came: $(ls "$PICS")"
if [ "$CASE" = SaveAsThenOn ]; then
  rename=$(window '^Rename$') || fail "F2 opened no Rename window"
  title=$(xdotool getwindowname "$win")
  case "$title" in 'b.jpg - Korvahlen'*) ;; *) fail "Right did not step: the title is $title" ;; esac
  xdotool windowfocus --sync "$rename"
  xdotool key Escape
  gone '^Rename$' || fail "Rename stayed"
fi
xdotool windowfocus --sync "$win"
xdotool key alt+x
# An edit left unsaved (the rename keeps the negative) is asked about: No lets it go.
if [ "$CASE" = Rename ]; then
  box=$(window '^Korvahlen$') || fail "no question about the edit"
  xdotool windowfocus --sync "$box"
  xdotool key Tab space
fi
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
    {"SaveAs", "openbox"}, {"Rename", "matchbox"}, {"SaveAsThenOn", "matchbox"}, {"ZoomRun", "openbox"}};

// 160 letters and digits in an order no lost, doubled or swapped key keeps.
QString LongName()
{
    const char* const alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name;
    for (int i = 0; i < 160; ++i)
        name += QLatin1Char(alphabet[(i * 7 + i / 36) % 36]);
    return name;
}

}  // namespace

class KeysDuringASlowCommand : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override { EnsureApp(); }
};

TEST_P(KeysDuringASlowCommand, EachActsOnceAndInOrder)
{
    const TCase& c = GetParam();
    TXvfbSession session("plinder");
    const TStarvedCore core;
    const char* wm = std::string(c.windowManager) == "matchbox" ? "matchbox-window-manager" : c.windowManager;
    if (const std::string why = session.Missing({wm, "taskset"}); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(SaveQuadrants(session.Pics + "/a.jpg", 8000, 6000));
    QImage b(320, 240, QImage::Format_RGB32);
    b.fill(QColor(128, 128, 128));
    ASSERT_TRUE(b.save(session.Pics + "/b.jpg", "JPEG", 90));
    TProgramSettings s;
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    // The step away from the negative lets it go unasked.
    s.RemindChanges = std::string(c.name) != "ZoomRun";
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    const bool renamed = std::string(c.name) == "Rename";
    session.Run(kScript, {{"CORE", core.Text()},
                          {"WINDOW_MANAGER", QString::fromLatin1(c.windowManager)},
                          {"CASE", QString::fromLatin1(c.name)},
                          {"NAME", LongName()},
                          {"FILES", QString::number(renamed ? 2 : 3)}});
    std::printf("%s", session.Output().toLocal8Bit().constData());
}

INSTANTIATE_TEST_SUITE_P(Cases, KeysDuringASlowCommand, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) {
                             return std::string(p.param.name) + "_" + p.param.windowManager;
                         });

}  // namespace keys_during_a_slow_command_xvfb_test
