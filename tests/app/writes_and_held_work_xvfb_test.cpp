// What a write of the shown picture writes, and what waits behind a write, through the real
// program on a virtual X display under openbox from a fresh private home, the program on one core
// beside two busy loops: a picture renamed before its full size came is still edited and saved
// at its full size, and edited when renamed while a lossless turn of another picture waits for
// its file; one whose full size cannot be read is never saved at its screen size; a step typed
// during a write comes after the write, and not under a window opened meanwhile; a command typed
// after that step acts on the picture the step brings; an edited picture whose file another
// program deletes stays, with its note, until the user leaves it. What follows is read from the
// disk (by an independent tool), the window list, the status line, the screen and the boxes'
// texts in the program's log, never from the program's own state.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/message_box_log.h"
#include "support/qt_app.h"
#include "support/quadrants.h"
#include "support/starved_core.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <string>

namespace writes_and_held_work_xvfb_test {

using plindertest::EnsureApp;
using plindertest::SaveQuadrants;
using plindertest::TStarvedCore;
using plindertest::TXvfbSession;

namespace {

const char* const kScript = R"sh(
fail() { echo "$CASE: $*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
# The program on a core of its own beside two busy loops, which end with this script.
core=$CORE
for i in 1 2; do taskset -c $core bash -c "while kill -0 $$ 2>/dev/null; do :; done" & done
start() {
  taskset -c $core "$PROGRAM" "$@" >>"$OUT/program.log" 2>&1 &
  pid=$!
  trap stop_program EXIT
}
title_is() { last=$(xdotool getwindowname "$win" 2>/dev/null); case "$last" in $1) return 0;; esac; return 1; }
# The status line's message (the focus report's third file) holds $1.
status_says() { grep -q -- "$1" "$OUT/active.status" 2>/dev/null; }
asked() { xdotool search --onlyvisible --name '^Korvahlen$' >/dev/null; }
alive() { running || { wait $pid; fail "the program ended with $?"; }; }
# Ctrl+S, and the name $1 in the pictures' folder given to Save As.
save_as() {
  xdotool key ctrl+s
  local dlg
  dlg=$(window '^Save As$') || fail "no Save As"
  xdotool windowfocus --sync "$dlg"
  xdotool type --delay 0 "$PICS/$1"
  xdotool key Return
}
# The negative of the edited picture is written to saved.jpg; the keys $1 come during the write.
edit_save_and_type() {
  xdotool key n
  save_as saved.jpg
  until_holds status_says Saving || fail "the write never began"
  xdotool key --delay 0 $1
}
# The write has not ended yet (else what the case looks at tells nothing).
still_saving() { status_says Saving || fail "the write ended before $1: $(cat "$OUT/active.status")"; }
start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
xdotool windowfocus --sync "$win"
case "$CASE" in
RenameBeforeFullSize)
  # Renamed at once, before the full size has come; then edited and saved.
  xdotool key --delay 0 F2 type --delay 0 q01
  xdotool key Return
  until_holds title_is 'q01.jpg - Korvahlen*' || fail "not renamed: the title is $last"
  xdotool windowfocus --sync "$win"
  xdotool key n
  save_as out.jpg
  until_holds test -s "$PICS/out.jpg" || fail "nothing written; the files are: $(ls "$PICS")"
  read -r w h < <(identify -format '%w %h\n' "$PICS/out.jpg")
  [ "$w x $h" = "$SIZE" ] || fail "out.jpg was written at $w x $h, the picture is $SIZE" ;;
FullSizeUnreadable)
  # Another program puts what is no picture into the file and gives it back its time. Where that
  # came before the full size was read, Save As of the screen-size copy is refused and the user
  # told why; where the full size was in already (a loaded machine may read it before the file is
  # spoiled), Save As writes the picture at its full size. Never a reduced picture.
  cp -p "$PICS/a.jpg" "$OUT/a.jpg"
  echo "no picture" >"$PICS/a.jpg"
  touch -r "$OUT/a.jpg" "$PICS/a.jpg"
  xdotool key ctrl+s
  until_holds eval 'asked || xdotool search --onlyvisible --name "^Save As\$" >/dev/null' || fail "nothing came"
  if asked; then
    grep -q "could not be read at its full size" "$OUT/program.log" || fail "the box told something else"
    box=$(window '^Korvahlen$')
    xdotool windowfocus --sync "$box"
    xdotool key Return
    gone '^Korvahlen$' || fail "the box stayed"
    [ "$(ls "$PICS")" = "$(printf 'a.jpg\nb.jpg')" ] || fail "a file was written: $(ls "$PICS")"
  else
    dlg=$(window '^Save As$') || fail "no Save As"
    xdotool windowfocus --sync "$dlg"
    xdotool type --delay 0 "$PICS/full.jpg"
    xdotool key Return
    until_holds test -s "$PICS/full.jpg" || fail "nothing written; the files are: $(ls "$PICS")"
    read -r w h < <(identify -format '%w %h\n' "$PICS/full.jpg")
    [ "$w x $h" = "$SIZE" ] || fail "full.jpg was written at $w x $h, the picture is $SIZE"
  fi ;;
StepUnderSettings)
  edit_save_and_type "Right F12"
  settings=$(window '^Settings$') || fail "F12 brought no settings"
  still_saving "the settings came"
  until_holds eval '! status_says Saving' || fail "the write never ended"
  # The step, had it run at the write's end, has shown the small b.jpg by now.
  sleep 3
  title_is 'a.jpg - Korvahlen*' || fail "the step ran under the settings: the title is $last"
  xdotool search --onlyvisible --name '^Settings$' >/dev/null || fail "the settings went"
  xdotool windowfocus --sync "$settings"
  xdotool key Escape
  gone '^Settings$' || fail "the settings stayed"
  until_holds title_is 'b.jpg - Korvahlen*' || fail "the step never came: the title is $last" ;;
CommandAfterStep)
  edit_save_and_type "Right F2"
  still_saving "Right and F2 were typed"
  rename=$(await 60 --onlyvisible --name '^Rename$' | head -1)
  [ -n "$rename" ] || fail "F2 typed after Right opened no Rename window; the title is $(xdotool getwindowname "$win")"
  title_is 'b.jpg - Korvahlen*' || fail "the Rename window came over $last"
  xdotool windowfocus --sync "$rename"
  xdotool key Escape
  gone '^Rename$' || fail "Rename stayed" ;;
RenameDuringAnotherPicturesTurn)
  # Another program holds a.jpg open for writing: its lossless turn waits for it. Meanwhile the
  # user steps on to the large b.jpg and renames it at once, before its full size has come.
  sleep 600 >>"$PICS/a.jpg" &
  holder=$!
  trap 'kill $holder 2>/dev/null; stop_program' EXIT
  xdotool key shift+ctrl+r
  sleep 1.5
  xdotool key Right
  sleep 0.3
  xdotool key --delay 0 F2 type --delay 0 c
  xdotool key Return
  until_holds title_is 'c.jpg - Korvahlen*' || fail "not renamed: the title is $last"
  # The turn gives up on the held file and says so.
  box=$(window '^Korvahlen$') || fail "the turn told nothing"
  grep -q "still using it" "$OUT/program.log" || fail "the box told something else"
  kill $holder
  xdotool windowfocus --sync "$box"
  xdotool key Return
  gone '^Korvahlen$' || fail "the box stayed"
  # N needs the renamed picture's full size: it comes, and the negative of the blue picture with it.
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool windowfocus --sync "$win"
  xdotool key n
  edited() {
    import -window root "$OUT/edited.png" && shows edited.png $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) '#*' &&
      near "$last" 215 215 55
  }
  until_holds eval 'asked || edited' || fail "no edit: the picture shows $last"
  ! asked || fail "N was refused: $(grep -o 'message box: [^>]*' "$OUT/program.log" | tail -1)" ;;
EditedFileDeleted)
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool key n
  # The negative of the red picture is on screen.
  shoot_until_shows edited.png $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) '#[2-4]?[C-E]?[C-E]?' || fail "no edit"
  rm "$PICS/a.jpg"
  until_holds eval 'asked || status_says "no longer in its folder"' || fail "no note, no question"
  asked && fail "the save question came by itself"
  title_is 'a.jpg - Korvahlen*' || fail "the edited picture went: the title is $last"
  # Leaving it asks; No lets the edit go (from Yes, where the focus starts).
  xdotool windowfocus --sync "$win"
  xdotool key Right
  box=$(window '^Korvahlen$') || fail "leaving the edited picture asked nothing"
  xdotool windowfocus --sync "$box"
  xdotool key Tab space
  until_holds title_is 'b.jpg - Korvahlen*' || fail "no step to b.jpg: the title is $last" ;;
esac
alive
)sh";

struct TCase {
    const char* name;
    int width, height;  // of a.jpg
    int bWidth = 320, bHeight = 240;
};

const TCase kCases[] = {
    {"RenameBeforeFullSize", 6000, 4000},
    {"FullSizeUnreadable", 6000, 4000},
    {"StepUnderSettings", 8000, 6000},
    {"CommandAfterStep", 8000, 6000},
    {"EditedFileDeleted", 1200, 900},
    {"RenameDuringAnotherPicturesTurn", 1200, 800, 6000, 4000},
};

}  // namespace

class WritesAndHeldWork : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override { EnsureApp(); }
};

TEST_P(WritesAndHeldWork, OnXDisplay)
{
    const TCase& c = GetParam();
    TXvfbSession session("plinder");
    const TStarvedCore core;
    if (const std::string why = session.Missing({"openbox", "taskset", "identify"}); !why.empty())
        GTEST_SKIP() << why;
    if (c.width > 2000) {
        // Larger than the screen: shown reduced first, its full size read later.
        ASSERT_TRUE(SaveQuadrants(session.Pics + "/a.jpg", c.width, c.height));
    } else {
        QImage a(c.width, c.height, QImage::Format_RGB32);
        a.fill(QColor(200, 40, 40));
        ASSERT_TRUE(a.save(session.Pics + "/a.jpg", "JPEG", 90));
    }
    QImage b(c.bWidth, c.bHeight, QImage::Format_RGB32);
    b.fill(QColor(40, 40, 200));
    ASSERT_TRUE(b.save(session.Pics + "/b.jpg", "JPEG", 90));
    TProgramSettings s;
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    // The boxes' texts go to the program's log.
    session.Run(kScript, {{"CORE", core.Text()},
                          {"WINDOW_MANAGER", "openbox"},
                          plindertest::kMessageBoxLog[0],
                          plindertest::kMessageBoxLog[1],
                          {"CASE", QString::fromLatin1(c.name)},
                          {"SIZE", QStringLiteral("%1 x %2").arg(c.width).arg(c.height)}});
}

INSTANTIATE_TEST_SUITE_P(Cases, WritesAndHeldWork, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) { return std::string(p.param.name); });

}  // namespace writes_and_held_work_xvfb_test
