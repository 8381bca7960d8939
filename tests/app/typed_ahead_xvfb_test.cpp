// Keys typed while a turn of a 48 MP picture runs on a worker, through XTEST on the program
// itself under a virtual display from a fresh private home, with no window manager and under
// openbox and matchbox: F2, a name and Return rename the file to that name; Ctrl+S, a name and Return save
// the turned picture under it; a value typed into the zoom box is applied. What follows is
// read from the disk, ImageMagick and the screen, never from the program's own state.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>

namespace typed_ahead_xvfb_test {

using plindertest::EnsureApp;
using plindertest::TXvfbSession;

namespace {

// Each r moves the lower left quarter to the upper left and the upper left to the upper right, so
// RGBY becomes BRYG, then YBGR, then GYRB, and the size after three turns is 6000x8000. A
// quarter's letter comes from the first hex digit of each channel, 8 or above counting as set:
// yellow FFFF00 gives 4 + 2 + 0 + 1 = 7, the seventh letter, Y. The checks leave what they saw in
// the variable last for the failure message, so they have to run in the script's own shell; inside
// a subshell last would be lost.
const char* const kScript = R"sh(
fail() { echo "$*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
until_ok() {
  local end=$((SECONDS + STEP))
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.05; done
}
# The picture in the window's view as four letters, its quarters left to right and top to bottom
# (R G B Y for red, green, blue and yellow): what is not black below the menus and toolbar and
# above the status line, each quarter averaged into one pixel.
quarters() {
  local wx wy ww wh
  # xwininfo tells where the window's inside is also when a window manager frames it.
  eval "$(xwininfo -id "$win" | sed -n 's/.*Absolute upper-left X: *\([0-9-]*\)/wx=\1/p; s/.*Absolute upper-left Y: *\([0-9-]*\)/wy=\1/p;
      s/.*Width: *\([0-9]*\)/ww=\1/p; s/.*Height: *\([0-9]*\)/wh=\1/p')"
  import -window root "ppm:$OUT/s.ppm"
  convert "$OUT/s.ppm" -crop "${ww}x$((wh - 80))+$wx+$((wy + 56))" +repage -fuzz 15% -trim +repage -resize '2x2!' -depth 8 txt:- 2>/dev/null |
    awk '!/^#/ { n = split($0, a, "#"); h = substr(a[2], 1, 6)
        r = index("89ABCDEF", substr(h, 1, 1)) > 0; g = index("89ABCDEF", substr(h, 3, 1)) > 0
        b = index("89ABCDEF", substr(h, 5, 1)) > 0; printf "%s", substr("KBGCRMYW", r * 4 + g * 2 + b + 1, 1) }'
}
quarters_are() { last=$(quarters); [ "$last" = "$1" ]; }
shows() { until_ok quarters_are "$1" || fail "the screen shows $last, not $1"; }
# The file $1 is a picture W x H ($2) with the quarters $3 (as quarters tells them).
file_is() {
  last="$(identify -format '%wx%h' "$1" 2>/dev/null) $(convert "$1" -resize '2x2!' -depth 8 txt:- 2>/dev/null |
    awk '!/^#/ { n = split($0, a, "#"); h = substr(a[2], 1, 6)
        r = index("89ABCDEF", substr(h, 1, 1)) > 0; g = index("89ABCDEF", substr(h, 3, 1)) > 0
        b = index("89ABCDEF", substr(h, 5, 1)) > 0; printf "%s", substr("KBGCRMYW", r * 4 + g * 2 + b + 1, 1) }')"
  [ "$last" = "$2 $3" ]
}
title_is() { last=$(xdotool getwindowname "$win" 2>/dev/null); case "$last" in $1) return 0;; esac; return 1; }
press() { xdotool windowfocus --sync "$win" 2>/dev/null; xdotool key --delay 30 "$@"; }

start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || exit 3
shows RGBY
# A first turn brings the full size in: the next turn is made on a worker at once.
press r
shows BRYG

# Turned again on a worker; F2 waits for it and the letters typed after it go into its field,
# a capital one with the Shift it was typed with.
press r F2 z shift+q 1 2 Return
until_ok title_is 'zQ12.jpg - Korvahlen*' || fail "the title is \"$last\" after the rename"
[ -f "$PICS/zQ12.jpg" ] && [ ! -e "$PICS/a.jpg" ] || fail "the files are: $(ls "$PICS")"
shows YBGR

# Turned once more on a worker; the Save As dialog takes the typed name and Return.
press r ctrl+s s a v e d 4 8 q Return
until_ok file_is "$PICS/saved48q.jpg" 6000x8000 GYRB || fail "saved48q.jpg is \"$last\"; the files are: $(ls "$PICS")"

# The zoom box, found where the toolbar has it and told by the program's focus report.
zoom_box_clicked() {
  xdotool mousemove --window "$win" 323 35 click 1
  until_ok has_focus ZoomCombobox1
}
zoom_box_clicked || fail "no zoom box at the click: $(focus_report)"
xdotool mousemove --window "$win" 300 300 click 1
until_ok has_focus VaruzIr || fail "the view did not take the focus back: $(focus_report)"
# Turned once more on a worker; meanwhile 37, a value the box's list does not hold, is typed
# into the zoom box and Return takes it. At 37 % the picture covers the view's left edge, which
# the fitted picture leaves black; the digits taken by the view instead would end at the fit (0).
xdotool key r mousemove --window "$win" 323 35 click 1 key ctrl+a type 37
xdotool key Return
edge_covered() {
  local wx wy wh
  eval "$(xwininfo -id "$win" | sed -n 's/.*Absolute upper-left X: *\([0-9-]*\)/wx=\1/p; s/.*Absolute upper-left Y: *\([0-9-]*\)/wy=\1/p;
      s/.*Height: *\([0-9]*\)/wh=\1/p')"
  import -window root "ppm:$OUT/s.ppm"
  last=$(convert "$OUT/s.ppm" -crop "1x1+$((wx + 10))+$((wy + 56 + (wh - 80) / 2))" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}')
  [ -n "$last" ] && [ "$last" != "#000000" ]
}
until_ok edge_covered || fail "the view's left edge is $last: the typed zoom was not taken; $(focus_report)"

press alt+x
ends_cleanly || fail "the program did not end cleanly"
exit 0
)sh";

}  // namespace

// The parameter is the window manager's name, the empty string standing for none.
class TypedAhead : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { EnsureApp(); }
};

// The script hands the turn key and the keys after it to one xdotool call, 30 ms apart, with no
// wait for the screen between them. That is how they arrive during the turn, and a check put
// between them would defeat the test.
TEST_P(TypedAhead, KeysTypedDuringAWorkerTurnComeAfterItInTheirOrder)
{
    // The session comes first because the picture and the settings file are both written to paths
    // it gives.
    TXvfbSession session("plinder");
    // The third name depends on the parameter: matchbox is looked up by its program's name,
    // matchbox-window-manager, openbox by its own, and with no window manager Xvfb fills the
    // place, since the list needs a string there. The comparison goes through std::string because
    // comparing two char pointers would compare addresses.
    if (const std::string why = session.Missing({"convert", "identify", "xwininfo", *GetParam() ? (std::string(GetParam()) == "matchbox" ? "matchbox-window-manager" : GetParam()) : "Xvfb"}); !why.empty())
        GTEST_SKIP() << why;
    // Red and green above, blue and yellow below: 8000 x 6000.
    QProcess magick;
    // The arguments reach convert without a shell, so the parentheses stand unescaped as items of
    // their own. +append joins side by side and -append stacks, making four 4000 x 3000 tiles into
    // one picture. Lime is 00FF00, whereas ImageMagick's green is 008000, which JPEG loss could
    // push below the script's threshold of 80.
    magick.start("convert", {"(", "-size", "4000x3000", "xc:red", "xc:lime", "+append", ")", "(", "-size",
                             "4000x3000", "xc:blue", "xc:yellow", "+append", ")", "-append", "-quality", "90",
                             session.Pics + "/a.jpg"});
    // A convert that fails to start or runs past the limit makes the wait return false, and the
    // exit code is then not looked at.
    ASSERT_TRUE(magick.waitForFinished(plindertest::kWaitLimitMs) && magick.exitCode() == 0);
    TProgramSettings s;
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    s.DisplayFilenameInFull = false;
    s.BestFitWhenOpen = 1;
    // Black matters to the script: it trims black away to find the picture, and takes a black
    // pixel at the view's left edge to mean that the typed zoom was not applied.
    s.NormalBKColor = 0;
    s.FullBKColor = 0;
    // The last turn is still unsaved when the script presses alt+x, and the script has no step
    // that answers a question about it.
    s.RemindChanges = false;
    s.SingleFileDeletion = 1;
    // Written before Run, as the script starts the program as its first step after defining its
    // helpers.
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    if (*GetParam())
        session.Run(kScript, {{"WINDOW_MANAGER", QString::fromLatin1(GetParam())}});
    else
        session.Run(kScript);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, TypedAhead, ::testing::Values("", "openbox", "matchbox"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             // GoogleTest does not accept an empty name for an instance, so the
                             // empty parameter is called none.
                             return std::string(*p.param ? p.param : "none");
                         });

}  // namespace typed_ahead_xvfb_test
