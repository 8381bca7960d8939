// Keys pressed while a turn, flip or negative of a large JPEG is made on a worker, at once, 50 ms
// and 300 ms after the edit's key, through the real program on a virtual X display under openbox
// from a fresh private home. The program lives through each, and what it shows or writes
// afterwards is the edit of the picture it was made on.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/quadrants.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStringList>

#include <array>

using plindertest::EnsureApp;
using plindertest::kQuadrants;
using plindertest::SaveQuadrants;
using plindertest::TXvfbSession;

namespace {

// Expected colours of the four quadrants (top left, top right, bottom left, bottom right) come
// as EXPECT="r g b r g b r g b r g b"; a colour matches within 48 of each channel, JPEG's loss
// and a smoothed edge included.
const char* const kScript = R"sh(
read -r -a want <<<"$EXPECT"
# The four quadrants of the shot $1 around ($2, $3), $4 pixels from the centre, show the expected
# colours.
quadrants() {
  near "$(at "$1" $(($2 - $4)) $(($3 - $4)))" ${want[0]} ${want[1]} ${want[2]} &&
    near "$(at "$1" $(($2 + $4)) $(($3 - $4)))" ${want[3]} ${want[4]} ${want[5]} &&
    near "$(at "$1" $(($2 - $4)) $(($3 + $4)))" ${want[6]} ${want[7]} ${want[8]} &&
    near "$(at "$1" $(($2 + $4)) $(($3 + $4)))" ${want[9]} ${want[10]} ${want[11]}
}
alive() { running || { wait $pid; echo "$1: the program ended with $?" >&2; return 1; }; }
# Full screen shows the edited picture on the 1024 x 768 screen; the program still runs.
edit_or_end() { ! running || quadrants "$@"; }
full_screen_shows_edit() {
  shoot_until "$1-full.png" edit_or_end "$1-full.png" 512 384 100 && alive "$1" &&
    quadrants "$1-full.png" 512 384 100
}
# Until the command after $1 holds, a box of the program (save the change?) is answered with
# the key $1, the delete question with Yes.
settle() {
  local key=$1 end=$((SECONDS + STEP)) box
  shift
  until "$@"; do
    [ $SECONDS -lt $end ] || { echo "$* never held" >&2; return 1; }
    [ "$1" = eval ] || alive settle || return 1
    for box in "Delete File:y" "Korvahlen:$key"; do
      b=$(xdotool search --onlyvisible --name "^${box%%:*}\$" | head -1)
      [ -z "$b" ] || { xdotool windowfocus --sync "$b" && xdotool key --clearmodifiers "${box#*:}"; }
    done
    sleep 0.2
  done
}
titled() { case "$(xdotool getwindowname "$win" 2>/dev/null)" in "$1"*) return 0;; esac; return 1; }
one() {  # one CASE DELAY
  local n=$1 delay=$2 dir="$PICS/$1"
  mkdir -p "$dir" && cp "$PICS/big.jpg" "$dir/a.jpg" && cp "$PICS/small.jpg" "$dir/b.jpg" || return 1
  start "$dir/a.jpg"
  win=$(window '^a\.jpg - Korvahlen') || return 1
  eval "$(xdotool getwindowgeometry --shell "$win")"
  local cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
  # The unedited picture is on screen: its top left quadrant is red.
  shoot_until_shows "$n-before.png" $((cx - 60)) $((cy - 60)) '#[D-F]?[0-3]?[0-3]?' || return 1
  xdotool windowfocus --sync "$win"
  xdotool key "$EDIT"
  [ "$delay" = 0 ] || sleep "$delay"
  xdotool key "$KEY"
  case "$KEY" in
  Return | f)
    full_screen_shows_edit "$n" || return 1 ;;
  ctrl+s)
    local dlg
    dlg=$(window '^Save As$') || return 1
    xdotool windowfocus --sync "$dlg"
    xdotool type --delay 20 "$dir/saved.png"
    xdotool key Return
    until_holds test -s "$dir/saved.png" || return 1
    gone '^Save As$' || return 1
    # The written file, as an independent tool reads it.
    local w h
    read -r w h < <(identify -format '%w %h\n' "$dir/saved.png")
    cp "$dir/saved.png" "$OUT/$n-saved.png"
    quadrants "$n-saved.png" $((w / 2)) $((h / 2)) $((w / 4)) || { echo "$n: saved.png is no edit" >&2; return 1; }
    alive "$n" || return 1 ;;
  ctrl+p | ctrl+w)
    # The print or wallpaper window comes after the edit; closed, the window still has the edit.
    local tool name='^Print  -  '
    [ "$KEY" = ctrl+p ] || name='^Wallpaper$'
    tool=$(window "$name") || return 1
    xdotool windowfocus --sync "$tool"
    xdotool key Escape
    gone "$name" || return 1
    xdotool windowfocus --sync "$win"
    xdotool key Return
    full_screen_shows_edit "$n" || return 1 ;;
  Delete)
    settle alt+n test ! -e "$dir/a.jpg" || return 1
    settle alt+n titled b.jpg || return 1
    alive "$n" || return 1 ;;
  Right)
    settle alt+n titled b.jpg || return 1
    alive "$n" || return 1 ;;
  Escape)
    # The close comes after the edit, and asks about it.
    asked() { xdotool search --onlyvisible --name '^Korvahlen$' >/dev/null; }
    until_holds eval 'asked || ! running' || return 1
    asked || { echo "$n: the program ended without a question about the edit" >&2; return 1; }
    settle alt+n eval '! running' || return 1
    ends_cleanly || return 1 ;;
  esac
  # An unsaved edit may hold a TERM with its question: the program is then killed.
  stop_program
  return 0
}
for delay in 0 0.05 0.3; do
  one "d$delay" "$delay" || {
    echo "$KEY $delay s after $EDIT failed; the window is named $(xdotool getwindowname "$win" 2>&1)" >&2
    import -window root "$OUT/failed.png"
    exit 1
  }
done
exit 0
)sh";

struct TCase {
    const char* key;
    const char* edit;
};

// The quadrants' colours after the edit: a turn or flip moves them, the negative inverts them.
QString Expected(const char* edit)
{
    // Indices into kQuadrants of what each quadrant shows afterwards.
    std::array<int, 4> from{0, 1, 2, 3};
    const QString e = QString::fromLatin1(edit);
    if (e == "r")
        from = {2, 0, 3, 1};
    else if (e == "l")
        from = {1, 3, 0, 2};
    else if (e == "h")
        from = {1, 0, 3, 2};
    else if (e == "v")
        from = {2, 3, 0, 1};
    QStringList values;
    for (int q : from) {
        QColor c = kQuadrants[size_t(q)];
        if (e == "n")
            c = QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
        values << QString::number(c.red()) << QString::number(c.green()) << QString::number(c.blue());
    }
    return values.join(' ');
}

void RunCase(const TCase& c)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"openbox", "identify"}); !why.empty())
        GTEST_SKIP() << why;
    // 48 megapixels, larger than the screen: the fit and the smoothed copy of full screen.
    ASSERT_TRUE(SaveQuadrants(session.Pics + "/big.jpg", 8000, 6000));
    QImage small(320, 240, QImage::Format_RGB32);
    small.fill(QColor(90, 90, 90));
    ASSERT_TRUE(small.save(session.Pics + "/small.jpg", "JPEG"));
    TProgramSettings settings;
    settings.LaunchMode = 1;
    settings.FirstTimeInFullScreen = false;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.Run(kScript, {{"KEY", QString::fromLatin1(c.key)},
                          {"EDIT", QString::fromLatin1(c.edit)},
                          {"EXPECT", Expected(c.edit)},
                          {"WINDOW_MANAGER", "openbox"}});
}

}  // namespace

// Each key meets a different edit, so that every edit that has a key is met by some of them.
TEST(WorkerEditKeysOnXDisplay, ReturnEntersFullScreenWithTheEdit) { RunCase({"Return", "n"}); }
TEST(WorkerEditKeysOnXDisplay, FEntersFullScreenWithTheEdit) { RunCase({"f", "r"}); }
TEST(WorkerEditKeysOnXDisplay, CtrlSWritesTheEdit) { RunCase({"ctrl+s", "h"}); }
TEST(WorkerEditKeysOnXDisplay, CtrlPPrintsAndKeepsTheEdit) { RunCase({"ctrl+p", "v"}); }
TEST(WorkerEditKeysOnXDisplay, CtrlWOpensTheWallpaperWindowAndKeepsTheEdit) { RunCase({"ctrl+w", "l"}); }
TEST(WorkerEditKeysOnXDisplay, DeleteTakesThePictureAway) { RunCase({"Delete", "n"}); }
TEST(WorkerEditKeysOnXDisplay, RightStepsToTheNextPicture) { RunCase({"Right", "r"}); }
TEST(WorkerEditKeysOnXDisplay, EscapeEndsTheProgram) { RunCase({"Escape", "h"}); }
