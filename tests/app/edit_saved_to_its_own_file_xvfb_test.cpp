// An edit is written to its own file or to a name the user chose, never over another picture:
// not when its file is moved away by M and another picture of the folder carries the inode number
// its file had (a file made after the one the picture was read from went is given that number
// again), and not when the user moves to No in the question about replacing the file a name
// names and presses Enter. Through the real program on a virtual display under openbox and
// matchbox, from a fresh private home; what was written is read from the disk with cmp and
// ImageMagick, never from the program's own state.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <string>

namespace edit_saved_to_its_own_file_xvfb_test {

using plindertest::EnsureApp;
using plindertest::TXvfbSession;

namespace {

// What both cases start with: a.jpg, red, shown and negated by N.
const char* const kEdited = R"sh(
fail() { echo "$*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
# The colour in the middle of the window, as red, cyan or other.
middle() {
  local wx wy ww wh c
  eval "$(xwininfo -id "$win" | sed -n 's/.*Absolute upper-left X: *\([0-9-]*\)/wx=\1/p; s/.*Absolute upper-left Y: *\([0-9-]*\)/wy=\1/p;
      s/.*Width: *\([0-9]*\)/ww=\1/p; s/.*Height: *\([0-9]*\)/wh=\1/p')"
  import -window root "$OUT/s.png" || return 1
  c=$(at s.png $((wx + ww / 2)) $((wy + wh / 2)))
  local r=$((16#${c:1:2})) g=$((16#${c:3:2}))
  if [ $r -gt 160 ] && [ $g -lt 96 ]; then echo red; elif [ $r -lt 96 ] && [ $g -gt 160 ]; then echo cyan; else echo other; fi
}
middle_is() { last=$(middle); [ "$last" = "$1" ]; }
visible() { xdotool search --onlyvisible --name "$1" >/dev/null; }
# The windows named Save As: the dialog, and over it its question when the name is taken.
save_windows() { xdotool search --onlyvisible --name '^Save As$' | wc -l; }

start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
until_holds middle_is red || fail "the picture shows $last, not red"
xdotool windowfocus --sync "$win"
xdotool key n
until_holds middle_is cyan || fail "N showed $last, not the negative"
)sh";

// The hard link gives kept.jpg the inode of a.jpg, and writing through it with cat changes the
// content but keeps that inode. Moving new.jpg over a.jpg then gives that name a fresh inode, and
// kept.jpg carries the old one to b.jpg. After the move two routes are accepted, a question or a
// window renamed to b.jpg, and both lead to Save As. The saved a.jpg is negated back and compared
// with red.jpg; JPEG is lossy, so a normalised error below 0.05 passes, while an empty result
// fails.
const char* const kMovedAway = R"sh(
# Another program gives b.jpg, another picture, the inode a.jpg was read from, and puts a new
# a.jpg in its place: what a file made after a.jpg went does when it is given that inode number
# again. No step of it leaves a file renamed with its state whole.
ln "$PICS/a.jpg" "$OUT/kept.jpg"
cat "$OUT/green.jpg" >"$OUT/kept.jpg"
cp "$OUT/red.jpg" "$OUT/new.jpg" && mv "$OUT/new.jpg" "$PICS/a.jpg"
mv "$OUT/kept.jpg" "$PICS/b.jpg"
cp "$PICS/b.jpg" "$OUT/b-before.jpg"
# M, Return: a.jpg goes to the folder the move window offers.
xdotool windowfocus --sync "$win"
xdotool key m
move=$(window '^Move "a\.jpg" to Folder$') || fail "M opened no move window"
xdotool windowfocus --sync "$move"
xdotool key Return
until_holds test -f "$PICS/sub/a.jpg" || fail "a.jpg was not moved"
# The edit is saved as offered: through the question the move brings, else with Ctrl+S.
until_holds eval 'visible "^Korvahlen$" || visible "^b\.jpg - Korvahlen"' || fail "the move brought neither a question nor a name"
if visible '^Korvahlen$'; then
  echo "asked after the move"
  xdotool windowfocus --sync "$(window '^Korvahlen$')"
  xdotool key Return
else
  echo "the edited picture was named b.jpg after the move"
  xdotool windowfocus --sync "$win"
  xdotool key ctrl+s
fi
save=$(window '^Save As$') || fail "no Save As window"
xdotool windowfocus --sync "$save"
xdotool key Return
until_holds eval '[ "$(save_windows)" != 1 ]' || fail "the Save As window stayed"
if [ "$(save_windows)" = 2 ]; then
  echo "asked to replace a file"
  question=$(xdotool search --onlyvisible --name '^Save As$' | grep -v "^$save\$" | head -1)
  xdotool windowfocus --sync "$question"
  xdotool key Return
fi
until_holds eval '[ -f "$PICS/a.jpg" ] || ! cmp -s "$PICS/b.jpg" "$OUT/b-before.jpg"' || fail "nothing was written"
cmp -s "$PICS/b.jpg" "$OUT/b-before.jpg" || fail "b.jpg, another picture, was written over with the edit of a.jpg"
# The edit went to a.jpg's own name: the negative of the red picture.
[ -f "$PICS/a.jpg" ] || fail "the edit was not saved as a.jpg"
convert "$PICS/a.jpg" -negate "$OUT/back.png" || fail "a.jpg cannot be read"
error=$(compare -metric RMSE "$OUT/back.png" "$OUT/red.jpg" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p')
awk -v e="$error" 'BEGIN { exit !(e != "" && e < 0.05) }' || fail "a.jpg is not the negative of the red picture (error $error)"
cmp -s "$PICS/sub/a.jpg" "$OUT/red.jpg" || fail "the moved file changed"
until_holds eval '! visible "^Save As$"' || fail "a Save As window stayed"
xdotool windowfocus --sync "$win"
xdotool key alt+x
ends_cleanly || fail "the program did not end cleanly"
exit 0
)sh";

// The first Ctrl+S needs no focus call, since the shared opening part leaves the picture window
// focused. Progress is read from the number of windows named Save As: 2 means the dialog with its
// question, 1 the dialog alone, 0 that both have closed. After No the count has to be 1; at 0 the
// script waits for b.jpg to change and then fails in either case. The file is compared with its
// copy after Escape and again after the program has ended, because dropping the edit on leaving
// must not write it either.
const char* const kReplaceRefused = R"sh(
cp "$PICS/b.jpg" "$OUT/b-before.jpg"
xdotool key ctrl+s
save=$(window '^Save As$') || fail "Ctrl+S opened no Save As window"
xdotool windowfocus --sync "$save"
xdotool key ctrl+a
xdotool type b.jpg
xdotool key Return
until_holds eval '[ "$(save_windows)" = 2 ]' || fail "no question about replacing b.jpg"
question=$(xdotool search --onlyvisible --name '^Save As$' | grep -v "^$save\$" | head -1)
xdotool windowfocus --sync "$question"
# Tab to No, Enter.
xdotool key Tab
xdotool key Return
until_holds eval '[ "$(save_windows)" != 2 ]' || fail "the question stayed"
if [ "$(save_windows)" = 0 ]; then
  until_holds eval '! cmp -s "$PICS/b.jpg" "$OUT/b-before.jpg"'
  fail "No and Enter replaced b.jpg with the edit of a.jpg"
fi
xdotool windowfocus --sync "$save"
xdotool key Escape
until_holds eval '[ "$(save_windows)" = 0 ]' || fail "the Save As window stayed"
cmp -s "$PICS/b.jpg" "$OUT/b-before.jpg" || fail "b.jpg was written over"
until_holds middle_is cyan || fail "the edited picture went: the screen shows $last"
xdotool windowfocus --sync "$win"
xdotool key alt+x
asked=$(window '^Korvahlen$') || fail "leaving asked nothing about the edit"
xdotool windowfocus --sync "$asked"
# Tab from Yes to No, Enter: the edit is dropped.
xdotool key Tab
xdotool key Return
ends_cleanly || fail "the program did not end cleanly"
cmp -s "$PICS/b.jpg" "$OUT/b-before.jpg" || fail "b.jpg was written over"
exit 0
)sh";

// The edit, then what a case does with it.
std::string Combined(const char* tail)
{
    // The shared part has to come first: it defines fail, middle_is and save_windows and sets win,
    // all of which the tails use.
    return std::string(kEdited) + tail;
}

// Writes a plain 400x300 picture in the format of the path's extension. It returns false when
// convert cannot be started, runs past the wait limit or exits with an error, so callers can
// assert on it.
bool MakePicture(const QString& colour, const QString& path)
{
    QProcess magick;
    magick.start("convert", {"-size", "400x300", "xc:" + colour, "-quality", "92", path});
    return magick.waitForFinished(plindertest::kWaitLimitMs) && magick.exitCode() == 0;
}

}  // namespace

// The parameter is the name of the window manager the script runs under, so each case is tried
// under both.
class EditSavedToItsOwnFile : public ::testing::TestWithParam<const char*> {
protected:
    // The application object exists before a test body starts its processes and writes the
    // settings.
    void SetUp() override { EnsureApp(); }
};

TEST_P(EditSavedToItsOwnFile, NeverOverThePictureThatTookTheInodeOfItsMovedFile)
{
    TXvfbSession session("plinder");
    const std::string manager = GetParam();
    // A machine without the needed tools skips the test rather than failing it. The program to
    // look for differs from the parameter in one case: "matchbox" is started as
    // matchbox-window-manager.
    if (const std::string why = session.Missing({"convert", "compare", "xwininfo", "cmp",
                                                 manager == "matchbox" ? "matchbox-window-manager" : "openbox"});
        !why.empty())
        GTEST_SKIP() << why;
    // These colours suit the thresholds in the script. #E61414 has red 230 and green 20, which
    // reads as red; its negative #19EBEB has 25 and 235, which reads as cyan.
    ASSERT_TRUE(MakePicture("#E61414", session.Out + "/red.jpg"));
    ASSERT_TRUE(MakePicture("#14E614", session.Out + "/green.jpg"));
    // A byte copy, not a second conversion: the script later compares the moved file with red.jpg
    // using cmp, which accepts no difference at all.
    ASSERT_TRUE(QFile::copy(session.Out + "/red.jpg", session.Pics + "/a.jpg"));
    // This blue picture is only the starting content of b.jpg; the script replaces it with the
    // green one that carries the old inode.
    ASSERT_TRUE(MakePicture("#1414E6", session.Pics + "/b.jpg"));
    ASSERT_TRUE(QDir().mkpath(session.Pics + "/sub"));
    TProgramSettings s;
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    s.BestFitWhenOpen = 1;
    // The move window offers this folder, so the script can accept it with Return alone. The
    // folder has to exist, which is why it is created above.
    s.CopyMove2HistoryStringText = session.Pics + "/sub";
    // The settings are written before the session runs, since the program reads them when it
    // starts.
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    session.Run(Combined(kMovedAway).c_str(), {{"WINDOW_MANAGER", QString::fromStdString(manager)}});
    // Printed on success too, so the log tells which route the script took after the move and
    // whether it was asked to replace a file.
    std::printf("%s", session.Output().toLocal8Bit().constData());
}

TEST_P(EditSavedToItsOwnFile, NoAndEnterInTheReplaceQuestionKeepTheOtherPicture)
{
    TXvfbSession session("plinder");
    const std::string manager = GetParam();
    // Unlike the other case this one does not list compare, because its script measures no picture
    // error and relies on cmp alone.
    if (const std::string why = session.Missing({"convert", "xwininfo", "cmp",
                                                 manager == "matchbox" ? "matchbox-window-manager" : "openbox"});
        !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(MakePicture("#E61414", session.Out + "/red.jpg"));
    ASSERT_TRUE(QFile::copy(session.Out + "/red.jpg", session.Pics + "/a.jpg"));
    // The picture whose name the user types in the Save As window; it must exist beforehand, or no
    // question about replacing it would appear.
    ASSERT_TRUE(MakePicture("#14E614", session.Pics + "/b.jpg"));
    TProgramSettings s;
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    s.BestFitWhenOpen = 1;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    // The manager's name reaches the script through the environment, as in the other case.
    session.Run(Combined(kReplaceRefused).c_str(), {{"WINDOW_MANAGER", QString::fromStdString(manager)}});
}

// Two tests under two managers make four runs. The parameter becomes the end of the test's name,
// where GoogleTest accepts only letters, digits and underscores, so a manager with a hyphen in its
// name would need converting here.
INSTANTIATE_TEST_SUITE_P(WindowManagers, EditSavedToItsOwnFile, ::testing::Values("openbox", "matchbox"),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace edit_saved_to_its_own_file_xvfb_test
