// Keys typed at once after a key that opens a window reach that window, through the real program
// on a virtual X display under openbox and under matchbox, from a fresh private home, the program
// on one core beside two busy loops: a name typed after Ctrl+S, F2, C or O goes into the window's
// field whole and Return takes it, also while an edit typed just before is made; Return after
// Delete answers its question; Esc after a key that opens a tool window or the settings closes
// that window and nothing else. What follows is read from the disk and the window list, never
// from the program's own state.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/starved_core.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>

#include <ostream>
#include <string>

namespace keys_into_opened_windows_xvfb_test {

using plindertest::EnsureApp;
using plindertest::TStarvedCore;
using plindertest::TXvfbSession;

namespace {

const char* const kScript = R"sh(
fail() { echo "$CASE under $WINDOW_MANAGER: $*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
# The program on a core of its own beside two busy loops, which end with this script.
core=$CORE
for i in 1 2; do taskset -c $core bash -c "while kill -0 $$ 2>/dev/null; do :; done" & done
start() {
  taskset -c $core "$PROGRAM" "$@" >>"$OUT/program.log" 2>&1 &
  pid=$!
  trap stop_program EXIT
}
title_is() { last=$(xdotool getwindowname "$win" 2>/dev/null); case "$last" in $1) return 0;; esac; return 1; }
alive() { running || { wait $pid; fail "the program ended with $?"; }; }
start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
xdotool windowfocus --sync "$win"
# The window-opening key and what follows it in one go, as fast as the server takes them.
case "$CASE" in
SaveAs)
  xdotool key --delay 0 ctrl+s type --delay 0 saved1
  xdotool key Return
  until_holds test -s "$PICS/saved1.jpg" || fail "no saved1.jpg; the files are: $(ls "$PICS")"
  gone '^Save As$' || fail "Save As stayed" ;;
Rename)
  xdotool key --delay 0 $BEFORE F2 type --delay 0 rnm1
  xdotool key Return
  until_holds eval '[ -e "$PICS/rnm1.jpg" ] && [ ! -e "$PICS/a.jpg" ]' || fail "not renamed; the files are: $(ls "$PICS")"
  until_holds title_is 'rnm1.jpg - Korvahlen*' || fail "the title is $last" ;;
CopyTo)
  xdotool key --delay 0 c type --delay 0 "$PICS/dest"
  xdotool key Return
  until_holds test -s "$PICS/dest/a.jpg" || fail "no copy in dest; dest holds: $(ls "$PICS/dest")" ;;
Open)
  xdotool key --delay 0 o type --delay 0 "$PICS/b.jpg"
  xdotool key Return
  until_holds title_is 'b.jpg - Korvahlen*' || fail "the title is $last" ;;
Delete)
  xdotool key --delay 0 Delete Return
  until_holds test ! -e "$PICS/a.jpg" || fail "a.jpg stayed"
  until_holds title_is 'b.jpg - Korvahlen*' || fail "the title is $last" ;;
*)
  # A tool window or the settings, closed by Esc at once: the window goes, the program stays.
  xdotool key --delay 0 "$KEY" Escape
  sleep 1
  until_holds eval "! xdotool search --onlyvisible --name '$WINDOW' >/dev/null" || fail "$WINDOW stayed" ;;
esac
alive
# The program still answers: F12 brings the settings, Esc takes them away.
xdotool windowfocus --sync "$win"
xdotool key F12
settings=$(window '^Settings$') || fail "F12 brought no settings"
xdotool windowfocus --sync "$settings"
xdotool key Escape
gone '^Settings$' || fail "the settings stayed"
xdotool key alt+x
# The edit made before is still unsaved: the program asks, and No lets it go (from Yes, where
# the focus starts; matchbox takes Alt+N for itself).
if [ -n "$BEFORE" ]; then
  box=$(window '^Korvahlen$') || fail "no question about the edit"
  xdotool windowfocus --sync "$box"
  xdotool key Tab space
fi
ends_cleanly || fail "the program did not end cleanly"
)sh";

struct TCase {
    const char* name;
    const char* key;     // the tool windows' key
    const char* window;  // the window it opens
    const char* windowManager;
    const char* before = "";  // keys typed at once before, on a picture whose edit takes a while
};

void PrintTo(const TCase& c, std::ostream* os)
{
    *os << c.name << (*c.before ? " after an edit" : "") << " under " << c.windowManager;
}

const TCase kCases[] = {
    {"SaveAs", "", "", "openbox"},
    {"SaveAs", "", "", "matchbox"},
    {"Rename", "", "", "openbox"},
    {"Rename", "", "", "matchbox"},
    {"Rename", "", "", "matchbox", "n"},
    {"CopyTo", "", "", "openbox"},
    {"Open", "", "", "matchbox"},
    {"Delete", "", "", "openbox"},
    {"Resize", "ctrl+r", "^Resize$", "openbox"},
    {"Lighting", "ctrl+t", "^Adjust Lighting$", "matchbox"},
    {"Settings", "F12", "^Settings$", "openbox"},
};

}  // namespace

class KeysIntoOpenedWindows : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override { EnsureApp(); }
};

TEST_P(KeysIntoOpenedWindows, TheKeysTypedAfterTheWindowsKeyGoIntoIt)
{
    const TCase& c = GetParam();
    TXvfbSession session("plinder");
    const TStarvedCore core;
    const char* wm = std::string(c.windowManager) == "matchbox" ? "matchbox-window-manager" : c.windowManager;
    if (const std::string why = session.Missing({wm, "taskset"}); !why.empty())
        GTEST_SKIP() << why;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        const bool large = *c.before && name[0] == 'a';
        QImage img(large ? 6000 : 1200, large ? 4500 : 900, QImage::Format_RGB32);
        img.fill(name[0] == 'a' ? QColor(200, 40, 40) : QColor(40, 40, 200));
        ASSERT_TRUE(img.save(session.Pics + "/" + name, "JPEG", 90));
    }
    ASSERT_TRUE(QDir().mkpath(session.Pics + "/dest"));
    TProgramSettings s;
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    s.SingleFileDeletion = 0;  // to the trash, with the program's own question
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    session.Run(kScript, {{"CORE", core.Text()},
                          {"WINDOW_MANAGER", QString::fromLatin1(c.windowManager)},
                          {"CASE", QString::fromLatin1(c.name)},
                          {"KEY", QString::fromLatin1(c.key)},
                          {"WINDOW", QString::fromLatin1(c.window)},
                          {"BEFORE", QString::fromLatin1(c.before)}});
}

INSTANTIATE_TEST_SUITE_P(Cases, KeysIntoOpenedWindows, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) {
                             return std::string(p.param.name) + (*p.param.before ? "AfterAnEdit_" : "_") +
                                    p.param.windowManager;
                         });

}  // namespace keys_into_opened_windows_xvfb_test
