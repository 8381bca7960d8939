// A key typed as a window that had the keys closes (Save As, Rename, with the Return that takes
// the name), before the window manager, held a moment as on a busy machine, has given the keys
// back to the window beneath, reaches that window: no window has the focus meanwhile, and the
// server would hand the key to none. Through the real program on a virtual X display under
// openbox and matchbox from a fresh private home. What follows is read from the disk and the
// titles, never from the program's own state.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <ostream>
#include <string>

namespace keys_as_a_window_closes_xvfb_test {

using plindertest::EnsureApp;
using plindertest::TXvfbSession;

namespace {

const char* const kScript = R"sh(
fail() { echo "$CASE under $WINDOW_MANAGER: $*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
trap 'kill -CONT "$WINDOW_MANAGER_PID" 2>/dev/null; stop_program' EXIT
keys_of() { echo -n "$1" | sed 's/./& /g'; }
title_is() { last=$(xdotool getwindowname "$win" 2>/dev/null); case "$last" in $1) return 0;; esac; return 1; }
focus_on() { last=$(xdotool getwindowfocus 2>/dev/null); [ "$last" = "$1" ]; }
"$PROGRAM" "$PICS/a.jpg" >>"$OUT/program.log" 2>&1 &
pid=$!
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
xdotool windowfocus --sync "$win"
# The pointer away from the windows: where the server gives the keys to the window under it, that
# is no window of the program's.
xdotool mousemove 0 0
case "$CASE" in
SaveAs) xdotool key ctrl+s; dialog=$(window '^Save As$') || fail "no Save As window" ;;
Rename) xdotool key F2; dialog=$(window '^Rename$') || fail "no Rename window" ;;
esac
until_holds focus_on "$dialog" || fail "the window never had the keys: they are on $last"
kill -STOP "$WINDOW_MANAGER_PID"
xdotool key --delay 0 $(keys_of "$NAME") Return
until_holds eval '! xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable' || fail "the window stayed"
xdotool key Right
kill -CONT "$WINDOW_MANAGER_PID"
until_holds test -s "$PICS/$NAME.jpg" || fail "no $NAME.jpg; the files are: $(ls "$PICS")"
until_holds title_is 'b.jpg - Korvahlen*' || fail "Right, typed as the window closed, did not step: the title is $last"
until_holds focus_on "$win" || xdotool windowfocus --sync "$win"
xdotool key alt+x
ends_cleanly || fail "the program did not end cleanly"
)sh";

struct TCase {
    const char* name;
    // The name typed into the window, without its extension; it sorts before b.jpg, where Right
    // steps.
    const char* typed;
    const char* windowManager;
};

void PrintTo(const TCase& c, std::ostream* os)
{
    *os << c.name << " under " << c.windowManager;
}

const TCase kCases[] = {
    {"SaveAs", "saved1", "openbox"},
    {"SaveAs", "saved1", "matchbox"},
    {"Rename", "a1", "openbox"},
    {"Rename", "a1", "matchbox"},
};

}  // namespace

class KeysAsAWindowCloses : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override { EnsureApp(); }
};

TEST_P(KeysAsAWindowCloses, ReachTheWindowBeneath)
{
    const TCase& c = GetParam();
    TXvfbSession session("plinder");
    const char* wm = std::string(c.windowManager) == "matchbox" ? "matchbox-window-manager" : c.windowManager;
    if (const std::string why = session.Missing({wm, "xwininfo"}); !why.empty())
        GTEST_SKIP() << why;
    for (const auto& [name, colour] : {std::pair{"a", QColor(200, 40, 40)}, std::pair{"b", QColor(40, 40, 200)}}) {
        QImage picture(1200, 800, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(session.Pics + "/" + name + ".jpg", "JPEG", 90));
    }
    TProgramSettings s;
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    s.RemindChanges = false;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    session.Run(kScript, {{"WINDOW_MANAGER", QString::fromLatin1(c.windowManager)},
                          {"CASE", QString::fromLatin1(c.name)},
                          {"NAME", QString::fromLatin1(c.typed)}});
}

INSTANTIATE_TEST_SUITE_P(Cases, KeysAsAWindowCloses, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) {
                             return std::string(p.param.name) + "_" + p.param.windowManager;
                         });

}  // namespace keys_as_a_window_closes_xvfb_test
