// The program's modal windows under real window managers (openbox, matchbox), in the window and
// over full screen, from a fresh private home: each takes the keys typed at it, and once it
// closes the keys are back with the picture. The script never moves the focus itself (no
// windowfocus): where the keys go is the managers' and the program's doing, which is what is
// checked, on the X server (its input focus) and in the program (its focus report). Save As over
// an existing file, answered Yes, writes that file; ImageMagick compares it.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

namespace modal_windows_xvfb_test {

using plindertest::EnsureApp;
using plindertest::TXvfbSession;

namespace {

// $MODE is "window" (the start opens in the window) or "full" (the first start in full screen,
// with its tip).
const char* const kScript = R"sh(
fail() { echo "$MODE under $WINDOW_MANAGER: $*; keys at $(focus_report), X focus on $(xdotool getwindowfocus getwindowname 2>&1)" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
# Whether the X server's input focus is on the visible window titled like $1, and the program
# says that its active window is that one, with the control $2 focused (any control without $2).
keys_with() {
  local w f
  w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
  f=$(xdotool getwindowfocus 2>/dev/null)
  [ -n "$w" ] && [ "$f" = "$w" ] || return 1
  if [ -n "${2:-}" ]; then has_focus "$2"; else active_is "$(xdotool getwindowname "$w") | focus: "; fi
}
keys_come_to() { until_holds keys_with "$@" || fail "the keys never came to $1${2:+ $2}"; }
view='^a\.png - Korvahlen'
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
# Opens a window by the key $1, whose title is like $2; Escape closes it.
modal() {
  keys_come_to "$view" VaruzIr
  xdotool key "$1"
  keys_come_to "$2"
  xdotool key Escape
  gone "$2" || fail "Escape left $2 open"
}
start "$PICS/a.png"
if [ "$MODE" = full ]; then
  keys_come_to '^Korvahlen$' OK
  xdotool key Return
  gone '^Korvahlen$' || fail "the tip stayed"
fi
# Save As over b.png; the question whether to replace it is answered Yes by Return.
keys_come_to "$view" VaruzIr
xdotool key ctrl+s
keys_come_to '^Save As$' fileNameEdit
xdotool key ctrl+a
xdotool type --delay 20 b.png
xdotool key Return
until_holds has_focus Yes || fail "no question whether to replace b.png"
xdotool key Return
gone '^Save As$' || fail "Save As stayed"
until_holds same "$PICS/a.png" "$PICS/b.png" || fail "b.png was not replaced by a.png"
modal F2 '^Rename$'
modal c '^Copy "a\.png" to Folder$'
modal F12 '^Settings$'
modal o '^Open$'
# The picture's own keys act again.
keys_come_to "$view" VaruzIr
xdotool key Right
until_holds keys_with '^b\.png - Korvahlen' VaruzIr || fail "Right did not go to b.png"
)sh";

}  // namespace

TEST(ModalWindowsOnXDisplay, TakeTheirKeysAndGiveThemBackUnderWindowManagers)
{
    EnsureApp();
    for (const char* wm : {"openbox", "matchbox"}) {
        for (const char* mode : {"window", "full"}) {
            SCOPED_TRACE(std::string(wm) + " " + mode);
            TXvfbSession session("plinder");
            if (const std::string why = session.Missing({"openbox", "matchbox-window-manager", "compare"}); !why.empty())
                GTEST_SKIP() << why;
            for (const auto& [name, colour] : {std::pair{"a", Qt::red}, std::pair{"b", Qt::blue}}) {
                QImage picture(64, 48, QImage::Format_RGB32);
                picture.fill(QColor(colour));
                ASSERT_TRUE(picture.save(session.Pics + "/" + name + ".png"));
            }
            TProgramSettings settings;
            settings.LaunchMode = QString::fromLatin1(mode) == "window" ? 1 : 0;
            ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
            EXPECT_NO_FATAL_FAILURE(session.Run(kScript, {{"WINDOW_MANAGER", wm}, {"MODE", mode}}));
        }
    }
}

}  // namespace modal_windows_xvfb_test
