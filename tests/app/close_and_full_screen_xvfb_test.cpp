// Closes, full-screen switches and the picture's edits, through the real program on a virtual X
// display under a window manager, from a fresh private home. Keys typed at once do what each would
// have done after the one before, and the program never ends by a signal; an edit, given or made,
// is never dropped without the user's word: a step, a close, a Delete and another program's change
// to the file all ask first, and a window's close waits for the edit. Where the fault needs a busy
// machine the program runs on one core beside two busy loops.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/quadrants.h"
#include "support/starved_core.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <ostream>
#include <string>

namespace close_and_full_screen_xvfb_test {

using plindertest::EnsureApp;
using plindertest::SaveQuadrants;
using plindertest::TStarvedCore;
using plindertest::TXvfbSession;

namespace {

// Shared by every case: the program, starved or not, and the question about unsaved edits.
const char* const kFunctions = R"sh(
fail() { echo "$CASE: $*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
# Two busy loops on the test's own core and the program started there: a machine that starves it. The
# loops end with this script.
starve() {
  local core=$CORE i
  for i in 1 2; do taskset -c $core bash -c "while kill -0 $$ 2>/dev/null; do :; done" & done
  on_core="taskset -c $core"
}
on_core=
start() {
  $on_core "$PROGRAM" "$@" >>"$OUT/program.log" 2>&1 &
  pid=$!
  trap stop_program EXIT
}
# The question about unsaved edits (the program's boxes carry its name as their title).
asked() { xdotool search --onlyvisible --name '^Korvahlen$' >/dev/null; }
answer() {
  local box
  box=$(window '^Korvahlen$') || return 1
  xdotool windowfocus --sync "$box" && xdotool key --clearmodifiers "$@"
  gone '^Korvahlen$'
}
# No, from Yes where the focus starts (matchbox takes Alt+N for itself).
answer_no() { answer Tab space; }
# Waits for the question; fails when the program ends or something else comes first ($1 a test).
asked_before() {
  until_holds eval "asked || ! running || $1" || fail "neither a question nor $1"
  running || { wait $pid; fail "the program ended with $? and asked nothing"; }
  asked || fail "$1 came without a question"
}
title_is() { last=$(xdotool getwindowname "$win" 2>/dev/null); case "$last" in $1) return 0;; esac; return 1; }
press() { xdotool windowfocus --sync "$win"; xdotool key "$@"; }
# The program asks about the edit when it is left, and ends once the user lets the edit go.
ends_after_question() {
  press alt+x
  asked_before false
  answer_no || fail "the question did not go"
  ends_cleanly || fail "the program did not end cleanly"
}
)sh";

// F and Esc typed together in the window: F enters full screen and Esc, read after it, leaves it.
// Esc and F typed together: Esc ends the program.
const char* const kFullScreenAndEscape = R"sh(
starve
start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
press --delay 0 f Escape
# Only the main window shows, the program still runs.
back() { running && [ "$(xdotool search --onlyvisible --name '^a\.jpg - Korvahlen' | tr '\n' ' ')" = "$win " ]; }
until_holds eval 'back || ! running' || fail "full screen never ended"
running || { wait $pid; fail "the program ended with $?"; }
press Escape
ends_cleanly || fail "Esc in the window did not end the program cleanly"
start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
press --delay 0 Escape f
ends_cleanly || fail "Esc then F did not end the program cleanly"
)sh";

// A full-screen start on a large picture, then R, Esc and 1 within a second: the close comes after
// the turn and the zoom, and asks about the turn.
const char* const kTurnEscapeAndZoomAtAFullScreenStart = R"sh(
starve
start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
press --delay 30 r Escape 1
asked_before false
answer_no || fail "the question did not go"
ends_cleanly || fail "the program did not end cleanly"
)sh";

// In the window: a step, then R, Esc and 1 while the next picture's full size is still to come.
// The close comes after them and asks about the turn.
const char* const kTurnEscapeAndZoomAfterAStep = R"sh(
start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
press Right
until_holds title_is 'b.jpg - Korvahlen*' || fail "no step: $last"
press --delay 120 r Escape 1
asked_before false
answer_no || fail "the question did not go"
ends_cleanly || fail "the program did not end cleanly"
)sh";

// N and Right at once: the step waits for the negative and asks about it; Cancel keeps it.
const char* const kStepDuringAnEdit = R"sh(
start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
press n Right
asked_before "title_is 'b.jpg*'"
answer Escape || fail "the question did not go"
title_is 'a.jpg - Korvahlen*' || fail "the step went on after Cancel: $last"
ends_after_question
)sh";

// The shown file deleted by another program while its edit is made (with another picture left in
// the folder, and as the folder's only picture), and rewritten meanwhile: the edited picture stays
// and nothing of it goes without the question, which comes when the picture is left, never from
// the folder's refresh by itself (the status line's note tells that the file went). The edit is
// given once the picture's full size is on screen: a file that goes before then leaves only a
// reduced copy, which the program rightly refuses to edit.
const char* const kFileGoneOrChangedDuringAnEdit = R"sh(
# Whether the screenshot $OUT/$1 shows white in the 200 pixels of row $3 from column $2.
white_in_row() {
  last=$(convert "$OUT/$1" -crop 200x1+$2+$3 +repage -depth 8 txt:- 2>/dev/null | grep -o '#[E-F].[E-F].[E-F].' | head -1)
  [ -n "$last" ]
}
# At 100 % the line down the picture's middle shows sharp and white only from the full size: a
# reduced copy has it blurred to gray.
full_size_shown() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$win")"
  press 1
  shoot_until full.png white_in_row full.png $((X + WIDTH / 2 - 100)) $((Y + HEIGHT / 2)) ||
    fail "the picture's full size never showed"
}
gone_noted() {
  until_holds eval 'asked || ! running || grep -q "no longer in its folder" "$OUT/active.status" 2>/dev/null' ||
    fail "no note that the file went"
  running || { wait $pid; fail "the program ended with $?"; }
  asked && fail "the refresh asked by itself"
  title_is 'a.jpg - Korvahlen*' || fail "the picture went: $last"
}
for folder in one only; do
  rm -f "$OUT/active.status"
  start "$PICS/$folder/a.jpg"
  win=$(window '^a\.jpg - Korvahlen') || fail "no window"
  full_size_shown
  press n
  rm "$PICS/$folder/a.jpg"
  gone_noted
  ends_after_question
done

start "$PICS/changed/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
full_size_shown
press n
cp "$PICS/changed/b.jpg" "$PICS/changed/a.jpg"
# Time for the rewrite to be seen twice, as the folder's refresh needs, while the edit is made.
sleep 5
ends_after_question
)sh";

// The file rewritten by another program while the Resize window is open: the picture under the
// window stays, and the rewrite is shown once the window has closed. The rewrite keeps the file's
// size and comes within the second of the write before, however fast the machine.
const char* const kRefreshUnderAToolWindow = R"sh(
start "$PICS/wide/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
eval "$(xdotool getwindowgeometry --shell "$win")"
edge_x=$((X + 12)) edge_y=$((Y + HEIGHT / 2))
shoot_until_shows red.png $edge_x $edge_y '#[C-F]?[0-3]?[0-3]?' || fail "the picture is not red at the window's edge"
press ctrl+r
window '^Resize$' >/dev/null || fail "no Resize window"
[ "$(stat -c %s "$PICS/wide/blue.jpg")" = "$(stat -c %s "$PICS/wide/a.jpg")" ] || fail "the pictures differ in size"
written=$(stat -c %.9Y "$PICS/wide/a.jpg")
cp "$PICS/wide/blue.jpg" "$PICS/wide/a.jpg"
# A nanosecond after the time it had.
ns=$((10#${written#*.}))
touch -m -d "@${written%.*}.$(printf %09d $((ns < 999999999 ? ns + 1 : ns - 1)))" "$PICS/wide/a.jpg"
# Time for the rewrite to be seen twice, as the folder's refresh needs.
sleep 5
import -window root "$OUT/under.png"
shows under.png $edge_x $edge_y '#[C-F]?[0-3]?[0-3]?' || fail "the picture under the Resize window changed to $last"
xdotool windowfocus --sync "$(window '^Resize$')" && xdotool key Escape
gone '^Resize$' || fail "the Resize window stayed"
shoot_until_shows blue.png $edge_x $edge_y '#[0-3]?[0-3]?[C-F]?' || fail "the rewrite never came"
press alt+x
ends_cleanly || fail "the program did not end cleanly"
)sh";

// Delete on an edited picture asks while the file is still there; Cancel keeps both.
const char* const kDeleteAsksFirst = R"sh(
start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
press n Delete
asked_before '[ ! -e "$PICS/a.jpg" ]'
answer Escape || fail "the question did not go"
[ -e "$PICS/a.jpg" ] || fail "the file went after Cancel"
title_is 'a.jpg - Korvahlen*' || fail "the picture went after Cancel: $last"
ends_after_question
)sh";

// The session ends while the Resize window is open over an edited picture: the window goes, the
// question comes, and the program ends with 0 once the edit is let go.
const char* const kSessionEndUnderAToolWindow = R"sh(
start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
press n ctrl+r
window '^Resize$' >/dev/null || fail "no Resize window"
kill -TERM $pid
asked_before false
answer_no || fail "the question did not go"
ends_cleanly || fail "the program did not end cleanly"
)sh";

// The quadrants red, green, blue and yellow: a picture whose full size takes a while.
bool SaveSolid(const QString& path, int width, int height, const QColor& colour)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path, "JPEG", 90);
}

// Gray with a white line two pixels wide down the middle, which a reduced copy blurs.
bool SaveLined(const QString& path, int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(QColor(128, 128, 128));
    QPainter p(&img);
    p.fillRect(width / 2, 0, 2, height, Qt::white);
    p.end();
    return img.save(path, "JPEG", 90);
}

struct TCase {
    const char* name;
    const char* script;
    const char* windowManager;
    bool fullScreenStart;
};

void PrintTo(const TCase& c, std::ostream* os)
{
    *os << c.name << " under " << c.windowManager;
}

const TCase kCases[] = {
    {"FullScreenAndEscapeTogether", kFullScreenAndEscape, "openbox", false},
    {"FullScreenAndEscapeTogether", kFullScreenAndEscape, "matchbox", false},
    {"TurnEscapeAndZoomAtAFullScreenStart", kTurnEscapeAndZoomAtAFullScreenStart, "openbox", true},
    {"TurnEscapeAndZoomAtAFullScreenStart", kTurnEscapeAndZoomAtAFullScreenStart, "matchbox", true},
    {"TurnEscapeAndZoomAfterAStep", kTurnEscapeAndZoomAfterAStep, "openbox", false},
    {"StepDuringAnEdit", kStepDuringAnEdit, "openbox", false},
    {"FileGoneOrChangedDuringAnEdit", kFileGoneOrChangedDuringAnEdit, "openbox", false},
    {"RefreshUnderAToolWindow", kRefreshUnderAToolWindow, "openbox", false},
    {"DeleteAsksFirst", kDeleteAsksFirst, "openbox", false},
    {"SessionEndUnderAToolWindow", kSessionEndUnderAToolWindow, "matchbox", false},
};

}  // namespace

class CloseAndFullScreen : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override { EnsureApp(); }
};

TEST_P(CloseAndFullScreen, NothingDiesAndNoEditGoesUnasked)
{
    const TCase& c = GetParam();
    TXvfbSession session("plinder");
    const TStarvedCore core;
    const char* wm = std::string(c.windowManager) == "matchbox" ? "matchbox-window-manager" : c.windowManager;
    if (const std::string why = session.Missing({wm, "taskset"}); !why.empty())
        GTEST_SKIP() << why;
    // 48 megapixels: an edit and a full size that take a while.
    ASSERT_TRUE(SaveQuadrants(session.Pics + "/a.jpg", 8000, 6000));
    ASSERT_TRUE(SaveQuadrants(session.Pics + "/b.jpg", 8000, 6000));
    for (const char* folder : {"one", "only", "changed", "wide"})
        ASSERT_TRUE(QDir().mkpath(session.Pics + "/" + folder));
    ASSERT_TRUE(SaveLined(session.Pics + "/one/a.jpg", 8000, 6000));
    for (const char* folder : {"only", "changed"})
        ASSERT_TRUE(QFile::copy(session.Pics + "/one/a.jpg", session.Pics + "/" + folder + "/a.jpg"));
    ASSERT_TRUE(SaveSolid(session.Pics + "/one/b.jpg", 320, 240, Qt::gray));
    ASSERT_TRUE(SaveSolid(session.Pics + "/changed/b.jpg", 320, 240, Qt::gray));
    // Wider than the window: the picture reaches the view's left edge.
    ASSERT_TRUE(SaveSolid(session.Pics + "/wide/a.jpg", 2400, 600, QColor(230, 20, 20)));
    ASSERT_TRUE(SaveSolid(session.Pics + "/wide/blue.jpg", 2400, 600, QColor(20, 20, 230)));
    ASSERT_TRUE(SaveSolid(session.Pics + "/wide/b.jpg", 320, 240, Qt::gray));
    TProgramSettings s;
    s.LaunchMode = c.fullScreenStart ? 0 : 1;
    s.FirstTimeInFullScreen = false;
    s.BestFitWhenOpen = 1;
    s.RemindChanges = true;
    s.SingleFileDeletion = 1;  // to the trash without the program's own question
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    const QString script = QString::fromLatin1(kFunctions) + QString::fromLatin1(c.script);
    const QByteArray bytes = script.toLatin1();
    session.Run(bytes.constData(), {{"CORE", core.Text()},
                                    {"WINDOW_MANAGER", QString::fromLatin1(c.windowManager)},
                                    {"CASE", QString::fromLatin1(c.name)}});
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseAndFullScreen, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) {
                             return std::string(p.param.name) + "_" + p.param.windowManager;
                         });

}  // namespace close_and_full_screen_xvfb_test
