// The scan board in the running program on a virtual X display, from a fresh private home: the
// File menu's scanner command opens the board, a scan from SANE's test device puts a page into
// the strip, its draw command opens the draw board on the page, and Esc asks before the unsaved
// page is dropped; a slow scan shows its progress and its Cancel stops the device; the save
// window's output folder is chosen in the program's folder picker.
#include "acquire/sane_world.h"
#include "support/qt_app.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <algorithm>

namespace scan_board_xvfb_test {

namespace {

// What the scripts share. open_board opens the scan board from the File menu (a click opens the
// menu, and Up, once the menu is there to take it, goes up to the scanner command) and sets win
// and board. scan_with starts a scan with Alt+S and answers the scanner's settings window with
// Return, after Down in its field named $1 when one is named. close_all closes the board with Esc
// (answering OK when it asks about unsaved pages) and ends the program with Alt+X. within polls
// the command after for $STEP seconds at the most: a busy machine may take its time.
const char* const kBoardFunctions = R"sh(within() {
  local end=$((SECONDS + STEP))
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.05; done
}
open_board() {
  win=$(window '^Korvahlen Plinder') || exit 3
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool windowfocus --sync "$win"
  xdotool mousemove $((X + 12)) $((Y + 10)) click 1
  within menu_open || { echo "the File menu did not open" >&2; exit 3; }
  choose_item 'Acquire Images from Scanner' || exit 3
  xdotool key Return
  board=$(window '^Acquire Images from Scanner$') || { echo "no scan board" >&2; exit 4; }
  xdotool windowfocus --sync "$board"
}
scan_with() {
  xdotool windowfocus --sync "$board"
  xdotool key alt+s
  dlg=$(window '^Scanner Settings$') || { echo "no scanner settings" >&2; exit 5; }
  xdotool windowfocus --sync "$dlg"
  if [ -n "$1" ]; then
    within active_is 'Scanner Settings' || { echo "the settings window never took keys" >&2; exit 5; }
    focus_on "$1" || exit 5
    xdotool key Down
  fi
  xdotool key Return
}
# Scans one page and opens its Save window ($save), the upper of the two buttons at the board's
# bottom right.
open_save() {
  scan_with ""
  board=$(window '1 image\(s\)$') || { echo "no page in the strip" >&2; exit 6; }
  eval "$(xdotool getwindowgeometry --shell "$board")"
  xdotool mousemove --window "$board" $((WIDTH - 115)) $((HEIGHT - 44)) click 1
  save=$(window '^Save To File$') || { echo "no save window" >&2; exit 7; }
  xdotool windowfocus --sync "$save"
}
board_gone() { ! xdotool search --onlyvisible --name 'Acquire Images from Scanner' >/dev/null; }
asked() { xdotool search --onlyvisible --name '^Korvahlen$' >/dev/null; }
close_all() {
  xdotool windowfocus --sync "$board"
  xdotool key Escape
  within eval 'board_gone || asked'
  board_gone || xdotool key Return
  within board_gone || { echo "the board stayed open" >&2; exit 9; }
  xdotool windowfocus --sync "$win"
  xdotool key alt+x
  ends_cleanly || exit 10
}
)sh";

// The page's thumbnail in the strip, the draw board on it, and the question at Esc.
const char* const kScript = R"sh(start
open_board
import -window "$board" "$OUT/empty.png" || exit 5
scan_with ""
board=$(window '1 image\(s\)$') || { echo "no page in the strip" >&2; exit 7; }
xdotool windowfocus --sync "$board"
import -window "$board" "$OUT/scanned.png" || exit 8
eval "$(xdotool getwindowgeometry --shell "$board")"
xdotool mousemove $((X + 70)) $((Y + 70)) click 1
xdotool key d
draw=$(window '^Korvahlen Draw$') || { echo "no draw board" >&2; exit 11; }
xdotool windowfocus --sync "$draw"
xdotool key Escape
within eval '! xdotool search --onlyvisible --name "^Korvahlen Draw$" >/dev/null' || { echo "the draw board stayed open" >&2; exit 12; }
# Esc with the unsaved page asks first.
xdotool windowfocus --sync "$board"
xdotool key Escape
box=$(window '^Korvahlen$') || { echo "no question about the unsaved page" >&2; exit 13; }
xdotool key Return
within board_gone || { echo "the board stayed open" >&2; exit 9; }
xdotool windowfocus --sync "$win"
xdotool key alt+x
ends_cleanly || exit 10
exit 0
)sh";

// A page that takes the device longer than the whole run may last: its progress window shows
// how far it came, and its Cancel ends the page. Had the device gone on, the page would be in
// the strip by the time the board takes the next scan command; and however slowly the script
// runs, the page cannot have come to its end by itself.
const char* const kCancelScript = R"sh(start
open_board
scan_with ""
# The progress window has the board's first caption.
other() { xdotool search --onlyvisible --name '^Acquire Images from Scanner$' | grep -vx "$board" | head -1; }
progress=
within eval 'progress=$(other); [ -n "$progress" ]' || { echo "no progress window" >&2; exit 6; }
# The bar's green part grows as the page comes (some 3,600 pixels make the whole bar).
green() {
  import -window "$progress" "$OUT/progress.png" 2>/dev/null || return 1
  last=$(convert "$OUT/progress.png" -fuzz 15% -fill black +opaque '#31D32E' -fill white -opaque '#31D32E' \
    -format '%[fx:int(mean*w*h)]' info: 2>/dev/null)
  [ "${last:-0}" -ge "$1" ]
}
within green 40 || { echo "the progress bar did not move (green: $last)" >&2; exit 7; }
xdotool windowfocus --sync "$progress"
xdotool key Return
within eval '[ -z "$(other)" ]' || { echo "the progress window stayed" >&2; exit 8; }
# The device stops after the read under way: until then the board's Scan is greyed and takes no
# key, as a user sees it, so the key is pressed again until the board answers it.
scan_again() {
  xdotool key alt+s
  sleep 1
  xdotool search --onlyvisible --name '^Scanner Settings$' >/dev/null
}
xdotool windowfocus --sync "$board"
within scan_again || { echo "the board took no scan command after the cancel" >&2; exit 9; }
dlg=$(window '^Scanner Settings$') || exit 9
case "$(xdotool getwindowname "$board")" in *'image(s)'*) echo "the cancelled page reached the strip" >&2; exit 11;; esac
xdotool windowfocus --sync "$dlg"
xdotool key Escape
within eval '! xdotool search --onlyvisible --name "^Scanner Settings$" >/dev/null'
close_all
exit 0
)sh";

// Two runs of the program: the first chooses colour in the scanner's settings window (its mode
// field), the second takes what the window offers.
const char* const kRestartScript = R"sh(scan_once() {
  start
  open_board
  scan_with "$1"
  board=$(window '1 image\(s\)$') || { echo "no page in the strip" >&2; exit 6; }
  import -window "$board" "$OUT/$2" || exit 7
  close_all
}
scan_once mode first.png
scan_once "" second.png
exit 0
)sh";

// A page saved with "Open Output Location" checked, in a program that finds neither a file
// manager on the session bus (there is none) nor the desktop's opener on its PATH: a message
// says so. The visible windows other than the program's two are the boxes.
const char* const kNoFileManagerScript = R"sh(mkdir -p "$HOME/Documents" "$OUT/bin"
env PATH="$OUT/bin" DBUS_SESSION_BUS_ADDRESS="unix:path=$HOME/run/no-bus" "$PROGRAM" >>"$OUT/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
open_board
open_save
xdotool key Return
# The first visible window but the program's, the save window and $1.
box_but() {
  local w
  w=$(xdotool search --onlyvisible --name '.' | grep -vx -e "$win" -e "$board" -e "$save" -e "${1:-none}" | head -1)
  [ -n "$w" ] && echo "$w"
}
result=
within eval 'result=$(box_but)' || { echo "no result message" >&2; exit 8; }
ls "$HOME/Documents" >"$OUT/saved.txt"
xdotool windowfocus --sync "$result"
xdotool key Return
box=
within eval 'box=$(box_but "$result")' || { echo "nothing told that no file manager was found" >&2; exit 9; }
xdotool windowfocus --sync "$box"
xdotool key Return
close_all
exit 0
)sh";

// The save window's "..." beside the output folder opens the program's folder picker, with the
// focus in its tree.
const char* const kPickerScript = R"sh(start
open_board
open_save
within active_is 'Save To File' || exit 7
open_picker BntBrowser || exit 8
xdotool key --clearmodifiers Escape
gone '^Browse For Folder$' || exit 9
xdotool windowfocus --sync "$save"
within active_is 'Save To File' || exit 9
xdotool key --clearmodifiers Escape
gone '^Save To File$' || exit 9
close_all
exit 0
)sh";

// Runs a script with the shared functions.
void RunScript(plindertest::TXvfbSession& session, const char* script, const std::string& sane)
{
    session.Run((std::string(kBoardFunctions) + script).c_str(), {{"SANE_CONFIG_DIR", QString::fromStdString(sane)}},
                240000);
}

// Pixels of the page in the strip's first cell (inside the cell's blue selection frame) whose
// channels differ by more than 60: colour.
int ColouredPixels(const QImage& shot)
{
    int n = 0;
    for (int y = 20; y < std::min(90, shot.height()); ++y)
        for (int x = 45; x < std::min(95, shot.width()); ++x) {
            const QRgb c = shot.pixel(x, y);
            n += std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) > 60;
        }
    return n;
}

}  // namespace

TEST(ScanBoardOnXDisplay, TheScannerCommandOpensTheBoardAndAScanFillsTheStrip)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"scanimage"}); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(RunScript(session, kScript, saneworld::ConfigFolder().path.string()));

    const QImage empty(session.Out + "/empty.png"), scanned(session.Out + "/scanned.png");
    ASSERT_FALSE(empty.isNull());
    ASSERT_FALSE(scanned.isNull());
    ASSERT_GE(std::min(empty.width(), scanned.width()), 140);
    // The strip along the top held nothing before; now its first cell shows the page, whose
    // test pattern has dark parts.
    int darkBefore = 0, darkAfter = 0;
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 140; ++x) {
            darkBefore += qGray(empty.pixel(x, y)) < 100;
            darkAfter += qGray(scanned.pixel(x, y)) < 100;
        }
    EXPECT_LT(darkBefore, 50);
    EXPECT_GT(darkAfter, 200);
}

TEST(ScanBoardOnXDisplay, ASlowScanShowsItsProgressAndCancelStopsTheDevice)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"scanimage", "convert"}); !why.empty())
        GTEST_SKIP() << why;
    // A page of some 18 MB that the device hands out 64 KB every two seconds: some nine minutes,
    // more than the run's four.
    plindertest::TTempDir sane("sane");
    saneworld::WriteConfig(sane, "resolution 1200.0\nread-delay true\nread-delay-duration 2000000\n");
    ASSERT_NO_FATAL_FAILURE(RunScript(session, kCancelScript, sane.path.string()));
}

// The scanner's mode is where the user left it in the last run of the program.
TEST(ScanBoardOnXDisplay, TheScannersSettingsSurviveARestart)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"scanimage"}); !why.empty())
        GTEST_SKIP() << why;
    plindertest::TTempDir sane("sane");
    saneworld::WriteConfig(sane);
    ASSERT_NO_FATAL_FAILURE(RunScript(session, kRestartScript, sane.path.string()));

    const QImage first(session.Out + "/first.png"), second(session.Out + "/second.png");
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_GT(ColouredPixels(first), 200) << "the first run did not scan in colour";
    EXPECT_GT(ColouredPixels(second), 200) << "the second run forgot the colour mode";
}

TEST(ScanBoardOnXDisplay, OpeningTheOutputLocationWithoutAFileManagerSaysSo)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"scanimage"}); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(RunScript(session, kNoFileManagerScript, saneworld::ConfigFolder().path.string()));
    QFile saved(session.Out + "/saved.txt");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()).trimmed(), QStringLiteral("ScanImage001.pdf"));
}

TEST(ScanBoardOnXDisplay, TheSaveWindowsOutputFolderIsChosenInTheProgramsFolderPicker)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"scanimage"}); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(RunScript(session, kPickerScript, saneworld::ConfigFolder().path.string()));
}

}  // namespace scan_board_xvfb_test
