// Every key of the picture's key table and of the main window's menus, pressed through XTEST on
// the program itself under a virtual display from a fresh private home, against what must
// follow: a window by its title, the picture on the screen, the clipboard, a file on disk, the
// title. One table; its rows are run in a few program starts, each with its own settings and
// pictures. The expectations come from the screen, xclip and ImageMagick, never from the
// program's own state.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/wait_limit.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace key_table_xvfb_test {

using plindertest::EnsureApp;
using plindertest::TXvfbSession;

namespace {

// What the rows share. The program shows its pictures on black; a picture of pure colours
// (red, green, blue, yellow and their negatives) is found on a screenshot by what is not black.
const char* const kRowFunctions = R"sh(
row=
target=
fail() { echo "row \"$row\": $*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
# Polls the command after for $STEP seconds at most.
until_ok() {
  local end=$((SECONDS + STEP))
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.05; done
}
press() { xdotool windowfocus --sync "$target" 2>/dev/null; xdotool key --delay 20 "$@"; }
title_is() {
  last=$(xdotool getwindowname "$target" 2>/dev/null)
  case "$last" in $1) return 0;; esac
  return 1
}
title_becomes() { until_ok title_is "$1" || fail "the title stayed \"$last\""; }
shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
gone() { ! shown "$1"; }
# A window titled like the pattern $1 opens over the program; Escape (or the keys $2) closes it.
opens() {
  local w
  w=$(await "$STEP" --onlyvisible --name "$1" | head -1)
  [ -n "$w" ] || fail "no window \"$1\""
  xdotool windowfocus --sync "$w" 2>/dev/null
  xdotool key ${2:-Escape}
  until_ok gone "$1" || fail "the window \"$1\" stayed"
}
shot() { import -window root "ppm:$OUT/s.ppm"; }
# The pixels of ImageMagick's text output on the standard input as letters, one a pixel: K R G B
# Y C M W by which of the channels are at least half on.
txt_letters() {
  awk '!/^#/ { n = split($0, a, "#"); h = substr(a[2], 1, 6)
      r = index("89ABCDEF", substr(h, 1, 1)) > 0; g = index("89ABCDEF", substr(h, 3, 1)) > 0
      b = index("89ABCDEF", substr(h, 5, 1)) > 0; printf "%s", substr("KBGCRMYW", r * 4 + g * 2 + b + 1, 1) }'
}
# The picture's four quarters, left to right and top to bottom, as letters (RGBY for the red,
# green, blue and yellow quarters as they are in the file): what is not black, each quarter
# averaged into one pixel.
quarters() { convert "$OUT/s.ppm" -fuzz 15% -trim +repage -resize '2x2!' -depth 8 txt:- 2>/dev/null | txt_letters; }
quarters_are() { shot; last=$(quarters); [ "$last" = "$1" ]; }
shows_quarters() { until_ok quarters_are "$1" || fail "the picture shows $last"; }
# The side of the magenta square in the middle of the picture, on the last shot: it grows with
# the zoom whatever part of the picture the screen shows.
square_side() {
  local b
  b=$(convert "$OUT/s.ppm" -fuzz 30% -fill black +opaque magenta -format '%@' info: 2>/dev/null)
  echo "${b%%x*}"
}
square_is() { shot; last=$(square_side); [ -n "$last" ] && [ $((last - $1)) -le 2 ] && [ $(($1 - last)) -le 2 ]; }
# The square's side becomes $1 (within two pixels, the smoothed edges): the zoom is $1 / 20 x 100
# percent.
square_becomes() { until_ok square_is "$1" || fail "the square's side is ${last:-gone}, not $1"; }
# The square's side changes from $1 by a factor between $2 and $3 per thousand, both excluded.
square_factor_in() {
  shot; last=$(square_side)
  [ -n "$last" ] && [ $((last * 1000)) -gt $(($1 * $2)) ] && [ $((last * 1000)) -lt $(($1 * $3)) ]
}
square_grows() { until_ok square_factor_in "$1" "$2" "$3" || fail "the square's side went from $1 to ${last:-nothing}"; }
# The first two places where the colour changes along the letters on the standard input, as
# "B1 B2".
changes() {
  awk '{ for (i = 2; i <= length($0) && found < 2; i++) if (substr($0, i, 1) != substr($0, i - 1, 1)) at[++found] = i - 1 }
       END { print at[1] + 0, at[2] + 0 }'
}
# Where the stripes stand on the last shot: the first two edges across the middle row and down
# the middle column, "X1 X2 Y1 Y2". The picture's stripes alternate every hundred pixels.
edges() {
  local l
  l=$(convert "$OUT/s.ppm" \( -clone 0 -crop 1024x1+0+384 \) \( -clone 0 -crop 1x768+512+0 \) -delete 0 -depth 8 txt:- \
      2>/dev/null | txt_letters)
  echo "$(echo "${l:0:1024}" | changes) $(echo "${l:1024}" | changes)"
}
# The phase (0..99) of the stripes' edges across and down, kept as the mark that later rows
# measure their moves from; every row that finds the stripes where it wants them marks them.
mark() { local x2 y2; shot; read -r mx x2 my y2 <<<"$(edges)"; }
phase_ok() {  # $1 wanted phase or "=" for the marked one, $2 the measured edge, $3 the marked one
  local want=$1
  [ "$want" = = ] && want=$(($3 % 100))
  [ $(($2 % 100)) -eq $(((want % 100 + 100) % 100)) ]
}
phases_are() {
  local x x2 y y2
  shot; read -r x x2 y y2 <<<"$(edges)"
  last="$((x % 100)) $((y % 100))"
  phase_ok "$1" "$x" "$mx" && phase_ok "$2" "$y" "$my" && mx=$x && my=$y
}
# The view's origin moved by (DX, DY) screen pixels since mark: the stripes by the opposite.
scrolled() {
  until_ok phases_are $((mx - $1)) $((my - $2)) || fail "the stripes stand at $last; marked at $((mx % 100)) $((my % 100))"
}
stands_at() { until_ok phases_are "$1" "$2" || fail "the stripes stand at $last, not at $1 $2"; }
stripe_width() { local a b y1 y2; shot; read -r a b y1 y2 <<<"$(edges)"; echo $((b - a)); }
stripe_in() { last=$(stripe_width); [ "$last" -ge "$1" ] && [ "$last" -le "$2" ]; }
# The stripes are between $1 and $2 pixels wide: the zoom in percent.
stripes_between() { until_ok stripe_in "$1" "$2" || fail "the stripes are $last pixels wide"; }
# Full screen: the program's second window, which takes the keys from now on.
full_screen_opens() {
  until_ok eval 'fs=$(xdotool search --onlyvisible --name " - Korvahlen" | grep -vx "$win" | head -1); [ -n "$fs" ]' ||
    fail "no full-screen window"
  target=$fs
}
full_screen_closes() {
  until_ok eval '[ -z "$(xdotool search --onlyvisible --name " - Korvahlen" | grep -vx "$win")" ]' ||
    fail "the full-screen window stayed"
  target=$win
}
# The quarters of the picture file $1 on disk, as letters (see quarters).
file_quarters() { convert "$1" -resize '2x2!' -depth 8 txt:- 2>/dev/null | txt_letters; }
file_is() { last="$(identify -format '%wx%h' "$1" 2>/dev/null) $(file_quarters "$1")"; [ "$last" = "$2 $3" ]; }
# The file $1 on disk becomes W x H ($2) showing the quarters $3.
file_becomes() { until_ok file_is "$1" "$2" "$3" || fail "$1 is $last"; }
# The program $1 (a script of the test) was started with the arguments $2.
started_with() { [ -f "$OUT/$1.args" ] && last=$(cat "$OUT/$1.args") && [ "$last" = "$2" ]; }
was_started() { until_ok started_with "$1" "$2" || fail "$1 was started with \"${last:-nothing}\""; }
# The part of the window below its menus and toolbars and above its status line, in $OUT/v.ppm.
view_shot() {
  import -window root "$OUT/s.ppm"
  convert "$OUT/s.ppm" -crop "${ww}x$((wh - 80))+$wx+$((wy + 56))" +repage "ppm:$OUT/v.ppm"
}
# The box of the colour $1 on the last view shot: W H X Y, or nothing.
colour_box() {
  local b
  b=$(convert "$OUT/v.ppm" -fuzz 25% -fill black +opaque "$1" -format '%@' info: 2>/dev/null)
  case "$b" in 0x0*|1x1+*|'') return;; esac
  echo "$b" | sed 's/[x+]/ /g'
}
view_square_is() {
  local w h x y
  view_shot
  read -r w h x y <<<"$(colour_box blue)"
  last=${w:-none}
  [ -n "$w" ] && [ $((w - $1)) -le 2 ] && [ $(($1 - w)) -le 2 ]
}
view_square_becomes() { until_ok view_square_is "$1" || fail "the blue square's side is $last, not $1"; }
view_square_grown() {
  local w h x y
  view_shot
  read -r w h x y <<<"$(colour_box blue)"
  last=${w:-none}
  [ -n "$w" ] && [ $((w * 1000)) -gt $(($1 * $2)) ] && [ $((w * 1000)) -lt $(($1 * $3)) ]
}
view_square_grows() { until_ok view_square_grown "$1" "$2" "$3" || fail "the blue square's side went from $1 to $last"; }
# Where the cyan and the yellow marker stand from the magenta one: "C:E Y:S" on the picture as
# it is in the file (cyan to the east, yellow to the south).
markers() {
  local mw mh mx my cw ch cx cy yw yh yx yy
  read -r mw mh mx my <<<"$(colour_box magenta)"
  read -r cw ch cx cy <<<"$(colour_box cyan)"
  read -r yw yh yx yy <<<"$(colour_box yellow)"
  [ -n "$mw" ] && [ -n "$cw" ] && [ -n "$yw" ] || { echo missing; return; }
  direction() {
    local dx=$(($3 - $1)) dy=$(($4 - $2))
    if [ ${dx#-} -gt ${dy#-} ]; then [ $dx -gt 0 ] && echo E || echo W; else [ $dy -gt 0 ] && echo S || echo N; fi
  }
  echo "C:$(direction $((mx + mw / 2)) $((my + mh / 2)) $((cx + cw / 2)) $((cy + ch / 2))) Y:$(direction $((mx + mw / 2)) $((my + mh / 2)) $((yx + yw / 2)) $((yy + yh / 2)))"
}
markers_are() { view_shot; last=$(markers); [ "$last" = "$1" ]; }
shows_markers() { until_ok markers_are "$1" || fail "the markers stand $last"; }
# The negative: the magenta marker has become green and no magenta is left.
negative_shown() { view_shot; [ -z "$(colour_box magenta)" ] && [ -n "$(colour_box lime)" ]; }
# Nothing followed the key: the next key is taken only once that one was, no window came in
# between and the title stays.
nothing_then_sync() {
  local before
  before=$(xdotool getwindowname "$target")
  press i
  opens '^Image Properties$'
  [ "$(xdotool search --onlyvisible --name 'Korvahlen|Settings|Save|Print|Open|Rename|Folder' | wc -l)" -eq 1 ] ||
    fail "another window is open"
  [ "$(xdotool getwindowname "$target")" = "$before" ] || fail "the title changed"
}
# The clipboard holds a picture whose pixels are those of the file $1.
clip_matches() {
  rm -f "$OUT/clip.png"
  xclip -selection clipboard -t image/png -o >"$OUT/clip.png" 2>/dev/null || return 1
  last=$(compare -metric AE "$1" "$OUT/clip.png" null: 2>&1)
  [ "$last" = 0 ]
}
clip_holds() { until_ok clip_matches "$1" || fail "the clipboard does not hold $1 (${last:-nothing})"; }
clip_differs() { ! clip_matches "$1"; }
# The clipboard is given a text, so that a picture on it afterwards was put there by the row.
clear_clip() { printf 'text' | xclip -selection clipboard; until_ok clip_differs "$1" || fail "the clipboard kept $1"; }
)sh";

// One row of the table: the keys as xdotool names them, where they are pressed, what must follow
// in words, the shell that prepares the row and the shell that waits for what must follow.
struct TKeyRow {
    // Goes into the script unquoted as the arguments of press, so several names separated by
    // spaces would be pressed in turn. An empty string presses nothing and leaves everything to
    // the check: the rows with Ctrl or Shift held do their own pressing there with xdotool
    // keydown.
    const char* Keys;
    // Text for the messages and the log. It does not choose the window: the keys go to the window
    // held in the shell variable target, which full_screen_opens and full_screen_closes change. A
    // row that is moved needs this text adjusted by hand.
    const char* Where;
    const char* Follows;
    // Runs in the same shell as the other rows, so what it sets (target, and the marks mx and my)
    // carries over to later rows. It has to call fail itself on a mismatch, as SessionScript adds
    // no test of its exit status.
    const char* Check;
    // The default lets a row leave the preparation out. The pointer must not be null, because
    // SessionScript reads its first character to see whether there is anything to run.
    const char* Before = "";
};

// text in single quotes for the shell.
std::string Quoted(const std::string& text)
{
    // Inside single quotes the shell takes each character as it is, except the quote itself. That
    // one is written as a closing quote, an escaped quote and an opening quote: menu's becomes
    // 'menu'\''s'.
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The script of one program start: its opening, then every row in order.
std::string SessionScript(const char* opening, const std::vector<TKeyRow>& rows)
{
    // The functions come first because the opening and the rows call them. All rows share one
    // shell and one run of the program, so each starts from the state the row before it left, and
    // the first failure ends the script.
    std::string s = std::string(kRowFunctions) + opening + "\n";
    for (const TKeyRow& r : rows) {
        // Set before the preparation runs, so that fail names the right row even when it is the
        // preparation that goes wrong. Quoting is needed because the descriptions contain
        // apostrophes and patterns.
        s += "row=" + Quoted(std::string(r.Keys) + " (" + r.Where + "): " + r.Follows) + "\n";
        // The time is cut to 14 characters: ten digits of seconds, the point and three decimals,
        // which gives milliseconds. The last line of the log is the row that was running when the
        // script stopped.
        s += "echo \"$(date +%s.%N | cut -c1-14) $row\" >>\"$OUT/rows.log\"\n";
        // The preparation comes before the key, for example to clear the clipboard or to restore a
        // known zoom, so that the check sees the effect of the key and not a leftover.
        if (*r.Before)
            s += std::string(r.Before) + "\n";
        if (*r.Keys)
            s += "press " + std::string(r.Keys) + "\n";
        // Added as it stands, unquoted, since it is shell code: a check may hold several commands,
        // press further keys or set variables for later rows.
        s += std::string(r.Check) + "\n";
    }
    // Reached when no row has called fail, which exits with 1. Without it the script would end
    // with the status of its last check.
    s += "exit 0\n";
    return s;
}

// A picture of four quarters: red and green above, blue and yellow below.
bool SaveQuarters(const QString& path, int w, int h)
{
    // Read left to right and top to bottom the quarters give the letters RGBY, and the four
    // differ, so each turn or flip gives another order. Turned left, the right-hand column G, Y
    // becomes the top row: GYRB. Turned right, the left-hand column read upwards becomes the top
    // row: BRYG.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Whole-number halves: a picture of 64 x 48 changes colour at x = 32 and y = 24. With
            // an odd size the middle column or row belongs to the right or lower side.
            const bool right = x >= w / 2, low = y >= h / 2;
            // Each channel is fully on or off, far from the half at which txt_letters decides, so
            // scaling and smoothing do not change the letter read.
            img.setPixel(x, y, low ? (right ? qRgb(255, 255, 0) : qRgb(0, 0, 255)) : (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0)));
        }
    // The format follows from the file name's ending, and false comes back when the file cannot be
    // written.
    return img.save(path);
}

// Quarters with a magenta square of 20 x 20 pixels in the middle.
bool SaveQuartersWithSquare(const QString& path, int w, int h)
{
    if (!SaveQuarters(path, w, h))
        return false;
    // Reads the saved quarters back to paint over them; the save below replaces the same file.
    QImage img(path);
    // The bounds give 20 pixels each way: in a picture of 2048 x 1536 the square covers x 1014 to
    // 1033 and y 758 to 777. Both sides of the picture must be at least 20. The square's side on
    // the screen then tells the zoom: 10 pixels at 50 %, 40 at 200 %.
    for (int y = h / 2 - 10; y < h / 2 + 10; ++y)
        for (int x = w / 2 - 10; x < w / 2 + 10; ++x)
            img.setPixel(x, y, qRgb(255, 0, 255));
    return img.save(path);
}

// Stripes every hundred pixels across and down: red, green, blue and yellow by the parity of the
// column and row of the hundred.
bool SaveStripes(const QString& path, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // The index is the column's parity plus twice the row's: (150, 50) gives 1, green, and (50,
    // 150) gives 2, blue. Neighbouring fields differ both across and down, so there is a colour
    // change at each multiple of 100, which is what the shell function edges looks for.
    const QRgb colours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, colours[(x / 100) % 2 + 2 * ((y / 100) % 2)]);
    // The pattern looks the same after 200 pixels, and its edges after 100, so the scroll checks
    // compare positions modulo 100. A move of 614 pixels is therefore seen as one of 14.
    return img.save(path);
}

// An executable script that writes its arguments to OUT/<its name>.args.
bool SaveRecordingProgram(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The arguments, joined by spaces, go to a .part file that is then renamed. started_with polls
    // for the final name, so it finds either no file or a complete one. OUT is taken from the
    // environment the script is started with, and the name of the record comes from the name the
    // script was called by.
    f.write("#!/bin/sh\nprintf '%s' \"$*\" >\"$OUT/$(basename \"$0\").args.part\" && "
            "mv \"$OUT/$(basename \"$0\").args.part\" \"$OUT/$(basename \"$0\").args\"\n");
    // Closing writes out what is still buffered before the file is made executable; a file that is
    // open for writing cannot be run on Linux.
    f.close();
    // The owner's rights are enough, as the program under test is started by the same user. The
    // result is passed on, since a script that is not executable would leave no record.
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool SaveSolidPicture(const QString& path, int w, int h, const QColor& colour)
{
    // These pictures serve as neighbours to step to or as further archive members. The rows tell
    // them apart by the file name in the title, so the colour is not checked.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path);
}

// The settings every start shares: the main window, no first-time tips, pictures fitted on
// black, no file name over the full-screen picture, no save question and no magnifier.
TProgramSettings BaseSettings()
{
    // Returned by value, so each test changes its own copy before RunSession writes it to the
    // settings file.
    TProgramSettings s;
    // The scrolling test sets this to 0, which makes a start on a file go straight to full screen.
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    s.DisplayFilenameInFull = false;
    // The expected sizes count on the fit: the 2048 x 1536 picture fills the 1024 x 768 screen at
    // 50 %, so its square of 20 pixels starts out 10 wide.
    s.BestFitWhenOpen = 1;
    // The checks find the picture by trimming away black. Another colour here or in full screen
    // would be taken for a part of the picture and spoil the quarters.
    s.NormalBKColor = 0;
    s.FullBKColor = 0;
    // A question window would take the keys meant for the following rows, several of which leave a
    // picture after turning it.
    s.RemindChanges = false;
    s.RepeatMode = false;
    s.MouseClick2Function = 2;
    s.BottomForNextPrev = false;
    s.SingleFileDeletion = 1;
    s.ZipTipsShown = true;
    return s;
}

class KeyTable : public ::testing::Test {
protected:
    void SetUp() override { EnsureApp(); }
    // Runs the rows in one start of the program; skips when a tool is missing.
    void RunSession(TXvfbSession& session, const TProgramSettings& settings, const char* opening,
                    const std::vector<TKeyRow>& rows, TXvfbSession::TVars vars = {})
    {
        // The file has to be there before the script starts the program, because the rows rely on
        // these settings from the first window on.
        ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
        // Kept in a variable because c_str() below points into it and must stay valid during the
        // whole run.
        const std::string script = SessionScript(opening, rows);
        // Passes a fatal failure of the run on to here. An ASSERT leaves just the function it
        // stands in, not the calling test, so each test calls RunSession as its last statement.
        ASSERT_NO_FATAL_FAILURE(session.Run(script.c_str(), vars));
    }
};

}  // namespace

// In the window and in full screen, on a folder of four pictures the first of which shows its
// quarters: the windows of the commands, the picture's turns, flips, negative and their undo,
// the zoom keys, the clipboard and the steps through the folder.
TEST_F(KeyTable, WindowsPictureZoomClipboardAndSteps)
{
    TXvfbSession session("plinder");
    // compare and xclip serve the clipboard rows: the picture is taken off the clipboard as PNG
    // and must differ from the file in 0 pixels. Before Ctrl+Insert, and before Ctrl+C in full
    // screen, the clipboard is given a text; otherwise the picture from an earlier row would let
    // the check pass without the key doing anything.
    if (const std::string why = session.Missing({"convert", "compare", "xclip"}); !why.empty())
        GTEST_SKIP() << why;
    // Twice the screen: fitted at 50 %.
    ASSERT_TRUE(SaveQuartersWithSquare(session.Pics + "/a.png", 2048, 1536));
    // Three files that sort after a.png, so that the next, previous, first and last picture each
    // have a known name.
    ASSERT_TRUE(SaveSolidPicture(session.Pics + "/b.png", 160, 120, Qt::green));
    ASSERT_TRUE(SaveSolidPicture(session.Pics + "/c.png", 160, 120, Qt::blue));
    ASSERT_TRUE(SaveSolidPicture(session.Pics + "/d.png", 160, 120, Qt::yellow));
    // Runs once before the rows. win keeps the main window and target is where keys go; both start
    // out the same and differ while full screen is open. Without the window the script ends with
    // 3, which sets a failed start apart from a failed row.
    const char* opening = R"sh(
start "$PICS/a.png"
win=$(window '^a\.png - Korvahlen') || exit 3
target=$win
# The zoom keys zoom about the mouse: it stays in the middle of the screen.
xdotool mousemove --sync 512 384
)sh";
    // The order matters. Undo rows follow the change they take back, and a zoom row relies on the
    // zoom before it: pressing 2 at 200 % fits the picture again, and KP_1 fits it because
    // KP_Divide has just set 100 %. A row put in between has to leave the same zoom, picture and
    // window behind.
    const std::vector<TKeyRow> rows = {
        {"ctrl+s", "window", "the Save As dialog", "opens '^Save As$'"},
        {"ctrl+p", "window", "the print window", "opens '^Print  -  '"},
        {"ctrl+h", "window", "the histogram", "opens '^Histogram'"},
        {"ctrl+r", "window", "the resize window", "opens '^Resize$'"},
        {"x", "window", "the crop board", "opens '^Crop Board'"},
        {"ctrl+e", "window", "the colours window", "opens '^Adjust Colors$'"},
        {"ctrl+t", "window", "the lighting window", "opens '^Adjust Lighting$'"},
        {"ctrl+u", "window", "the sharpen window", "opens '^Sharpen'"},
        {"d", "window", "the draw board", "opens '^Korvahlen Draw - a\\.png$'"},
        {"ctrl+w", "window", "the wallpaper window", "opens '^Wallpaper$'"},
        {"i", "window", "the image properties", "opens '^Image Properties$'"},
        {"alt+i", "window", "the file properties", "opens '^Korvahlen$'"},
        {"c", "window", "the copy window", "opens '^Copy \"a\\.png\" to Folder$'"},
        {"m", "window", "the move window", "opens '^Move \"a\\.png\" to Folder$'"},
        {"F2", "window", "the rename window", "opens '^Rename$'"},
        {"F12", "window", "the settings", "opens '^Settings$'"},
        {"s", "window", "the slide show's options", "opens '^Slide Show Options$'"},
        {"o", "window", "the open dialog", "opens '^Open$'"},
        {"e", "window", "without programs: the message, then the settings at the program list",
         "opens '^Korvahlen$' Return; opens '^Settings$'"},
        {"ctrl+c", "window", "the picture on the clipboard", "clip_holds \"$PICS/a.png\""},
        {"ctrl+Insert", "window", "the picture on the clipboard", "clip_holds \"$PICS/a.png\"",
         "clear_clip \"$PICS/a.png\""},
        {"Return", "window", "full screen", "full_screen_opens"},
        {"", "full screen", "the picture fitted", "shows_quarters RGBY; square_becomes 10"},
        {"l", "full screen", "turned left", "shows_quarters GYRB"},
        {"ctrl+z", "full screen", "the turn undone", "shows_quarters RGBY"},
        {"comma", "full screen", "turned left", "shows_quarters GYRB"},
        {"ctrl+z", "full screen", "undone", "shows_quarters RGBY"},
        {"r", "full screen", "turned right", "shows_quarters BRYG"},
        {"ctrl+z", "full screen", "undone", "shows_quarters RGBY"},
        {"period", "full screen", "turned right", "shows_quarters BRYG"},
        {"ctrl+z", "full screen", "undone", "shows_quarters RGBY"},
        {"h", "full screen", "mirrored", "shows_quarters GRYB"},
        {"ctrl+z", "full screen", "undone", "shows_quarters RGBY"},
        {"v", "full screen", "flipped", "shows_quarters BYRG"},
        {"ctrl+z", "full screen", "undone", "shows_quarters RGBY"},
        {"ctrl+y", "full screen", "the flip again", "shows_quarters BYRG"},
        {"ctrl+z", "full screen", "undone", "shows_quarters RGBY"},
        {"n", "full screen", "the negative", "shows_quarters CMYB"},
        {"ctrl+z", "full screen", "undone", "shows_quarters RGBY"},
        {"2", "full screen", "200 %", "square_becomes 40"},
        {"2", "full screen", "the same digit again fits", "square_becomes 10"},
        {"3", "full screen", "300 %", "square_becomes 60"},
        {"1", "full screen", "100 %", "square_becomes 20"},
        {"0", "full screen", "fitted", "square_becomes 10"},
        {"4", "full screen", "400 %", "square_becomes 80"},
        {"b", "full screen", "fitted", "square_becomes 10"},
        {"5", "full screen", "500 %", "square_becomes 100"},
        {"KP_Multiply", "full screen", "fitted", "square_becomes 10"},
        {"7", "full screen", "700 %", "square_becomes 140"},
        {"shift+8", "full screen", "fitted", "square_becomes 10"},
        {"8", "full screen", "800 %", "square_becomes 160"},
        {"a", "full screen", "actual size", "square_becomes 20"},
        {"a", "full screen", "fitted again", "square_becomes 10"},
        {"9", "full screen", "900 %", "square_becomes 180"},
        {"slash", "full screen", "actual size", "square_becomes 20"},
        {"6", "full screen", "600 %", "square_becomes 120"},
        {"KP_Divide", "full screen", "actual size", "square_becomes 20"},
        {"KP_1", "full screen", "100 % again: fitted", "square_becomes 10"},
        {"KP_2", "full screen", "200 %", "square_becomes 40"},
        {"equal", "full screen", "a zoom step in", "square_grows 40 1010 3000", "square_becomes 40"},
        {"minus", "full screen", "a zoom step out", "square_becomes 40"},
        {"KP_Add", "full screen", "a zoom step in", "square_grows 40 1010 3000"},
        {"KP_Subtract", "full screen", "a zoom step out", "square_becomes 40"},
        {"alt+7", "full screen", "the zoom steps set to two a doubling", "press equal; square_grows 40 1300 1500"},
        {"alt+1", "full screen", "the zoom steps set to 128 a doubling",
         "press 9 equal; square_grows 180 1002 1030", "press 0"},
        {"ctrl+c", "full screen", "the picture on the clipboard", "clip_holds \"$PICS/a.png\"",
         "press 0; clear_clip \"$PICS/a.png\""},
        {"ctrl+Insert", "full screen", "the picture on the clipboard", "clip_holds \"$PICS/a.png\"",
         "clear_clip \"$PICS/a.png\""},
        {"Right", "full screen", "the next picture", "title_becomes 'b.png - *'"},
        {"Left", "full screen", "the previous picture", "title_becomes 'a.png - *'"},
        {"space", "full screen", "the next picture", "title_becomes 'b.png - *'"},
        {"Next", "full screen", "the next picture", "title_becomes 'c.png - *'"},
        {"Prior", "full screen", "the previous picture", "title_becomes 'b.png - *'"},
        {"BackSpace", "full screen", "the previous picture", "title_becomes 'a.png - *'"},
        {"End", "full screen", "the last picture", "title_becomes 'd.png - *'"},
        {"Home", "full screen", "the first picture", "title_becomes 'a.png - *'"},
        {"alt+Right", "full screen", "the next picture", "title_becomes 'b.png - *'"},
        {"alt+Left", "full screen", "the previous picture", "title_becomes 'a.png - *'"},
        {"Escape", "full screen", "back to the window", "full_screen_closes"},
        {"alt+x", "window", "the program ends", "ends_cleanly || fail 'it did not end cleanly'"},
    };
    // The bounds of the two step-size rows are per thousand. Two steps a doubling means a factor
    // of about 1.414, so 40 pixels become about 57, within 1300 to 1500. With 128 steps the factor
    // is about 1.0054: at 40 pixels that is a fifth of a pixel and cannot be seen, so the row goes
    // to 900 % first, where 180 becomes 181.
    RunSession(session, BaseSettings(), opening, rows);
}

// Full screen on a picture three times the screen's width shown at 100 %: the keys that scroll
// by a step, by a page and to an edge, the scroll step keys, the arrow up on a fitted picture,
// and the Ctrl and Shift keys held for the zoom of a dragged rectangle and of a click.
TEST_F(KeyTable, ScrollingAndTheModeKeys)
{
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"convert"}); !why.empty())
        GTEST_SKIP() << why;
    // At 100 % on a 1024 x 768 screen the origin can go to 3000 - 1024 = 1976 and 2000 - 768 =
    // 1232. The right edge thus shows the stripe edge of x = 2000 at 24, and the bottom shows the
    // one of y = 1300 at 68; these are the numbers the stands_at rows expect. Another picture size
    // changes them all.
    ASSERT_TRUE(SaveStripes(session.Pics + "/s.png", 3000, 2000));
    // A copy, so the two changes below stay within this test.
    TProgramSettings settings = BaseSettings();
    settings.LaunchMode = 0;  // a start on a file is full screen
    // The row with Shift held clicks once on the fitted picture and accepts stripes of 37 to 90
    // pixels: clearly wider than the 34 before, without fixing the size of the zoom step.
    settings.MouseClick2Function = 0;  // the left button's magnifier: Shift held makes it zoom
    // There is no win here, since the first window is already the full-screen one. The first
    // scroll row marks the stripes and later rows measure from the last position found. At the
    // origin 988 the first edge stands at 1000 - 988 = 12; after 32 pixels to the right, 12 - 32 =
    // -20 is taken modulo 100 as 80, where the edge of x = 1100 then stands.
    const char* opening = R"sh(
xdotool mousemove --sync 512 384
start "$PICS/s.png"
target=$(window '^s\.png - Korvahlen') || exit 3
)sh";
    // At 100 % about the middle the view's origin is (988, 616); it may go to (1976, 1232). A page
    // is four fifths of the 768 pixels high screen.
    const std::vector<TKeyRow> rows = {
        {"1", "full screen", "100 %", "stripes_between 99 101"},
        {"ctrl+Right", "full screen", "32 pixels right", "scrolled 32 0", "mark"},
        {"ctrl+Left", "full screen", "32 pixels left", "scrolled -32 0"},
        {"Right", "full screen, zoomed in", "32 pixels right", "scrolled 32 0"},
        {"Left", "full screen, zoomed in", "32 pixels left", "scrolled -32 0"},
        {"Down", "full screen", "32 pixels down", "scrolled 0 32"},
        {"Up", "full screen", "32 pixels up", "scrolled 0 -32"},
        {"ctrl+Down", "full screen", "32 pixels down", "scrolled 0 32"},
        {"ctrl+Up", "full screen", "32 pixels up", "scrolled 0 -32"},
        {"ctrl+Next", "full screen", "a page down", "scrolled 0 614"},
        {"ctrl+Prior", "full screen", "a page up", "scrolled 0 -614"},
        {"shift+Right", "full screen", "to the right edge", "stands_at 24 ="},
        {"shift+Left", "full screen", "to the left edge", "stands_at 0 ="},
        {"shift+Down", "full screen", "to the bottom", "stands_at = 68"},
        {"shift+Up", "full screen", "to the top", "stands_at = 0"},
        {"ctrl+End", "full screen", "to the bottom", "stands_at = 68"},
        {"ctrl+Home", "full screen", "to the top", "stands_at = 0"},
        {"shift+End", "full screen", "to the bottom", "stands_at = 68"},
        {"shift+Home", "full screen", "to the top", "stands_at = 0"},
        {"shift+Next", "full screen", "to the bottom", "stands_at = 68"},
        {"shift+Prior", "full screen", "to the top", "stands_at = 0"},
        {"shift+1", "full screen", "a scroll step of 4 pixels", "press ctrl+Right; scrolled 4 0"},
        {"shift+2", "full screen", "a scroll step of 6 pixels", "press ctrl+Right; scrolled 6 0"},
        {"shift+3", "full screen", "a scroll step of 8 pixels", "press ctrl+Right; scrolled 8 0"},
        {"shift+4", "full screen", "a scroll step of 11 pixels", "press ctrl+Right; scrolled 11 0"},
        {"shift+5", "full screen", "a scroll step of 16 pixels", "press ctrl+Right; scrolled 16 0"},
        {"shift+6", "full screen", "a scroll step of 23 pixels", "press ctrl+Right; scrolled 23 0"},
        {"shift+7", "full screen", "a scroll step of 32 pixels", "press ctrl+Right; scrolled 32 0"},
        {"Up", "full screen, fitted", "actual size from the top", "stripes_between 99 101; mark; stands_at = 0",
         "press 0; stripes_between 32 36"},
        {"", "full screen, Ctrl held", "the dragged rectangle zoomed to",
         "xdotool keydown ctrl mousemove --sync 462 334 mousedown 1 mousemove --sync 562 434 mouseup 1 keyup ctrl;"
         " stripes_between 200 300",
         "press 0; stripes_between 32 36"},
        {"", "full screen, Shift held", "a click zooms in",
         "xdotool keydown shift mousemove --sync 512 384 click 1 keyup shift; stripes_between 37 90",
         "press 0; stripes_between 32 36"},
        {"Escape", "full screen", "the program ends", "ends_cleanly || fail 'it did not end cleanly'"},
    };
    // Fitted, the width decides: 1024 / 3000 is about 34 %, so a stripe is 34 pixels wide, inside
    // the 32 to 36 that the last rows wait for first. The dragged rectangle is 100 x 100 pixels.
    // Filling the height of 768 enlarges it 7.68 times, which makes the stripes about 262 pixels
    // wide, inside 200 to 300.
    RunSession(session, settings, opening, rows);
}

// In the window, on a JPEG file and two more pictures with two external programs defined: the
// lossless turns and flips rewrite the file, the digits with Alt and E start the programs, W
// shows the folder, Delete moves the file to the trash and Shift+Ctrl+Delete does nothing.
TEST_F(KeyTable, FilesAndPrograms)
{
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"convert", "identify"}); !why.empty())
        GTEST_SKIP() << why;
    // Kept out of the pictures folder, so the scripts do not turn up among the files the program
    // shows.
    const QString bin = session.Dir() + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    // The third script bears the name of the desktop's opener. Put first in PATH, it is run in its
    // place and records the folder it was asked to show, and no file manager opens.
    for (const char* name : {"prog1", "prog2", "xdg-open"})
        ASSERT_TRUE(SaveRecordingProgram(bin + "/" + name));
    {
        // Both sides are multiples of 16, the larger of the usual JPEG block sizes, so a lossless
        // turn or flip has no partial blocks at the edges to deal with. The unequal sides let the
        // check see a turn in the size as well: 64 x 48 becomes 48 x 64.
        QImage img(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                img.setPixel(x, y, y < 24 ? (x < 32 ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                                          : (x < 32 ? qRgb(0, 0, 255) : qRgb(255, 255, 0)));
        // JPEG does not keep the pure colours exactly. The high quality and the averaging of each
        // quarter into one pixel keep the channels on the right side of the half.
        ASSERT_TRUE(img.save(session.Pics + "/j.jpg", "JPEG", 95));
    }
    // The next file by name after j.jpg. Its title is what the Delete row waits for.
    ASSERT_TRUE(SaveSolidPicture(session.Pics + "/k.png", 64, 48, Qt::green));
    ASSERT_TRUE(SaveSolidPicture(session.Pics + "/l.png", 64, 48, Qt::blue));
    TProgramSettings settings = BaseSettings();
    // One line for each program, ended by \r\n: its name, its location and its parameters.
    // (filename) stands for the current picture, so the recorded argument must be the full path of
    // j.jpg. The order of the lines decides which program Alt+1 and Alt+2 start.
    settings.ExPrograms2StringText = "One:Program_LocationIs:" + bin + "/prog1:Program_ParametersIs:(filename)\r\n" +
                                     "Two:Program_LocationIs:" + bin + "/prog2:Program_ParametersIs:(filename)\r\n";
    // The search path is changed before the start because a program inherits its environment at
    // that moment; a later change would not reach it.
    const char* opening = R"sh(
export PATH="$BIN:$PATH"
start "$PICS/j.jpg"
win=$(window '^j\.jpg - Korvahlen') || exit 3
target=$win
)sh";
    // Each lossless row works on the file the row before it left, not on the first one. After the
    // flip the file reads BYRG; turned left this gives YGBR at 48 x 64, and the turn right brings
    // BYRG back. The record of prog1 is removed before E, or the one from Alt+1 would satisfy the
    // check. Delete comes near the end because the rows before it need the file.
    const std::vector<TKeyRow> rows = {
        {"shift+ctrl+l", "window", "the JPEG file turned left on disk", "file_becomes \"$PICS/j.jpg\" 48x64 GYRB"},
        {"shift+ctrl+r", "window", "turned right on disk", "file_becomes \"$PICS/j.jpg\" 64x48 RGBY"},
        {"shift+ctrl+h", "window", "mirrored on disk", "file_becomes \"$PICS/j.jpg\" 64x48 GRYB"},
        {"shift+ctrl+h", "window", "mirrored back", "file_becomes \"$PICS/j.jpg\" 64x48 RGBY"},
        {"shift+ctrl+v", "window", "flipped on disk", "file_becomes \"$PICS/j.jpg\" 64x48 BYRG"},
        {"shift+ctrl+comma", "window", "with the comma: turned left on disk", "file_becomes \"$PICS/j.jpg\" 48x64 YGBR"},
        {"shift+ctrl+period", "window", "with the period: turned right on disk", "file_becomes \"$PICS/j.jpg\" 64x48 BYRG"},
        {"alt+1", "window", "the first program on the file", "was_started prog1 \"$PICS/j.jpg\""},
        {"alt+2", "window", "the second program on the file", "was_started prog2 \"$PICS/j.jpg\""},
        {"e", "window", "the first program on the file", "was_started prog1 \"$PICS/j.jpg\"",
         "rm -f \"$OUT/prog1.args\""},
        {"w", "window", "the folder shown by the desktop", "was_started xdg-open \"$PICS\""},
        // The next key is taken only once the first was: no question came and the file stays.
        {"shift+ctrl+Delete", "window", "nothing",
         "press i; opens '^Image Properties$'; [ -f \"$PICS/j.jpg\" ] || fail 'the file is gone'"},
        {"Delete", "window", "the file to the trash, the next picture shown",
         "title_becomes 'k.png - *'; until_ok test -f \"$HOME/data/Trash/files/j.jpg\" || fail 'not in the trash';"
         " [ ! -e \"$PICS/j.jpg\" ] || fail 'the file is still there'"},
        {"alt+x", "window", "the program ends", "ends_cleanly || fail 'it did not end cleanly'"},
    };
    // BIN is handed to the script as a variable, since the opening is a fixed text and the folder
    // is not known until the test runs.
    RunSession(session, settings, opening, rows, {{"BIN", bin}});
}

// Markers of the archive picture: magenta in the top-left quarter, cyan in the top-right one,
// yellow in the bottom-left one, a blue square of 20 x 20 pixels in the middle, on gray.
bool SaveMarkers(const QString& path, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // Gray is far enough from the marker colours, and from their negatives, for colour_box to tell
    // them apart.
    img.fill(qRgb(128, 128, 128));
    // Fills a square of 80 x 80 pixels around the given centre. There is no check of the bounds:
    // with centres a quarter of the way in, both sides of the picture must be at least 160.
    const auto square = [&](int cx, int cy, QRgb c) {
        for (int y = cy - 40; y < cy + 40; ++y)
            for (int x = cx - 40; x < cx + 40; ++x)
                img.setPixel(x, y, c);
    };
    // In the 1600 x 1200 picture the centres are magenta (400, 300), cyan (1200, 300) and yellow
    // (400, 900). Seen from magenta, cyan lies east and yellow south: C:E Y:S. Two directions are
    // enough to tell all eight turns and mirrorings apart; turned left, for example, they become
    // C:N Y:E.
    square(w / 4, h / 4, qRgb(255, 0, 255));
    square(3 * w / 4, h / 4, qRgb(0, 255, 255));
    square(w / 4, 3 * h / 4, qRgb(255, 255, 0));
    // The centre stays in place under turns and flips, and the square's side on the screen is a
    // fifth of the zoom in percent: 20 pixels at 100 %, 7 at about 35 %.
    for (int y = h / 2 - 10; y < h / 2 + 10; ++y)
        for (int x = w / 2 - 10; x < w / 2 + 10; ++x)
            img.setPixel(x, y, qRgb(0, 0, 255));
    return img.save(path);
}

// In the window on an archive, with the focus in its folder tree, where the keys reach the main
// window's menu items: every key of the menus, against the window it opens, the picture it
// changes (told by the markers and the blue square in the middle), or nothing where the item
// is disabled for an archive member.
TEST_F(KeyTable, MenuKeysFromTheArchivePanel)
{
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"convert", "zip"}); !why.empty())
        GTEST_SKIP() << why;
    // The sources stay outside the pictures folder, which receives just the archive, so the
    // program shows members and not loose files.
    const QString src = session.Dir() + "/src";
    ASSERT_TRUE(QDir().mkpath(src + "/sub"));
    // Larger than the space left beside the archive panel, so fitting scales it down and the
    // fitted square of 7 pixels differs clearly from the 20 of actual size.
    ASSERT_TRUE(SaveMarkers(src + "/a.png", 1600, 1200));
    ASSERT_TRUE(SaveSolidPicture(src + "/b.png", 64, 48, Qt::green));
    ASSERT_TRUE(SaveSolidPicture(src + "/sub/c.png", 64, 48, Qt::blue));
    QProcess zip;
    // With this working folder the names given to zip are relative, so the archive holds a.png,
    // b.png and sub/c.png without the path of the temporary folder.
    zip.setWorkingDirectory(src);
    zip.start("zip", {"-q", session.Pics + "/m.zip", "a.png", "b.png", "sub/c.png"});
    // waitForFinished is also false when zip could not be started or takes too long; the exit code
    // then covers an archive that zip failed to write.
    ASSERT_TRUE(zip.waitForFinished(plindertest::kWaitLimitMs) && zip.exitCode() == 0);
    const QString bin = session.Dir() + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    // Records the folder that W asks the desktop to show. For an archive member this must be the
    // folder of the archive file.
    ASSERT_TRUE(SaveRecordingProgram(bin + "/xdg-open"));
    TProgramSettings settings = BaseSettings();
    // The list of the archive's contents has to be visible, because the rows press their keys with
    // the focus in its tree.
    settings.ShowZipList = true;
    settings.ThumbnailView = false;
    // The pointer is moved twice, so that a movement also takes place within the tree after the
    // pointer has reached it.
    const char* opening = R"sh(
export PATH="$BIN:$PATH"
start "$PICS/m.zip"
win=$(window '^m\.zip - Korvahlen') || exit 3
target=$win
read -r wx wy ww wh <<<"$(xdotool getwindowgeometry --shell "$win" | sed -n 's/^[XYWH][A-Z]*=//p' | tr '\n' ' ')"
# The tree sits at the top of the archive panel, left of the picture; the pointer over it gives
# it the focus.
xdotool mousemove --sync $((wx + 150)) $((wy + 180))
xdotool mousemove --sync $((wx + 160)) $((wy + 185))
)sh";
    const std::vector<TKeyRow> rows = {
        {"2", "archive tree", "200 % (the menu's item)", "view_square_becomes 40"},
        {"2", "archive tree", "200 % again: the menu item does not fit", "press i; opens '^Image Properties$'; view_square_becomes 40"},
        {"ctrl+s", "archive tree", "the Save As dialog", "opens '^Save As$'", "press b"},
        {"ctrl+p", "archive tree", "the print window", "opens '^Print  -  '"},
        {"ctrl+w", "archive tree", "the wallpaper window", "opens '^Wallpaper$'"},
        {"ctrl+h", "archive tree", "the histogram", "opens '^Histogram'"},
        {"i", "archive tree", "the image properties", "opens '^Image Properties$'"},
        {"o", "archive tree", "the open dialog", "opens '^Open$'"},
        {"F12", "archive tree", "the settings", "opens '^Settings$'"},
        {"s", "archive tree", "the slide show's options", "opens '^Slide Show Options$'"},
        {"ctrl+r", "archive tree", "the resize window", "opens '^Resize$'"},
        {"x", "archive tree", "the crop board", "opens '^Crop Board'"},
        {"d", "archive tree", "the draw board", "opens '^Korvahlen Draw'"},
        {"ctrl+t", "archive tree", "the lighting window", "opens '^Adjust Lighting$'"},
        {"ctrl+e", "archive tree", "the colours window", "opens '^Adjust Colors$'"},
        {"ctrl+u", "archive tree", "the sharpen window", "opens '^Sharpen'"},
        {"c", "archive tree", "the copy window for the member", "opens '^Copy \"a\\.png\" to Folder$'"},
        {"w", "archive tree", "the archive's folder shown by the desktop", "was_started xdg-open \"$PICS\""},
        // The menu item is off for a member; the key goes on to the picture's table, which shows
        // the archive's own properties.
        {"alt+i", "archive tree", "the archive file's properties", "opens '^Korvahlen$'"},
        {"m", "archive tree", "nothing: a member is not moved", "nothing_then_sync"},
        {"F2", "archive tree", "nothing: a member is not renamed", "nothing_then_sync"},
        {"Delete", "archive tree", "nothing: a member is not deleted", "nothing_then_sync"},
        {"shift+ctrl+l", "archive tree", "nothing: no lossless turn in an archive", "nothing_then_sync; shows_markers 'C:E Y:S'"},
        {"shift+ctrl+r", "archive tree", "nothing", "nothing_then_sync; shows_markers 'C:E Y:S'"},
        {"shift+ctrl+h", "archive tree", "nothing", "nothing_then_sync; shows_markers 'C:E Y:S'"},
        {"shift+ctrl+v", "archive tree", "nothing", "nothing_then_sync; shows_markers 'C:E Y:S'"},
        {"F1", "archive tree", "nothing: no help is built", "nothing_then_sync"},
        {"l", "archive tree", "turned left", "shows_markers 'C:N Y:E'"},
        {"ctrl+z", "archive tree", "undone", "shows_markers 'C:E Y:S'"},
        {"r", "archive tree", "turned right", "shows_markers 'C:S Y:W'"},
        {"ctrl+z", "archive tree", "undone", "shows_markers 'C:E Y:S'"},
        {"h", "archive tree", "mirrored", "shows_markers 'C:W Y:S'"},
        {"ctrl+z", "archive tree", "undone", "shows_markers 'C:E Y:S'"},
        {"v", "archive tree", "flipped", "shows_markers 'C:E Y:N'"},
        {"ctrl+z", "archive tree", "undone", "shows_markers 'C:E Y:S'"},
        {"ctrl+y", "archive tree", "flipped again", "shows_markers 'C:E Y:N'"},
        {"ctrl+z", "archive tree", "undone", "shows_markers 'C:E Y:S'"},
        {"n", "archive tree", "the negative", "until_ok negative_shown || fail 'no negative'"},
        {"ctrl+z", "archive tree", "undone", "shows_markers 'C:E Y:S'"},
        {"1", "archive tree", "100 %", "view_square_becomes 20"},
        {"3", "archive tree", "300 %", "view_square_becomes 60"},
        {"4", "archive tree", "400 %", "view_square_becomes 80"},
        {"5", "archive tree", "500 %", "view_square_becomes 100"},
        {"6", "archive tree", "600 %", "view_square_becomes 120"},
        {"7", "archive tree", "700 %", "view_square_becomes 140"},
        {"8", "archive tree", "800 %", "view_square_becomes 160"},
        {"9", "archive tree", "900 %", "view_square_becomes 180"},
        {"b", "archive tree", "fitted", "view_square_becomes 7"},
        {"a", "archive tree", "actual size", "view_square_becomes 20"},
        {"a", "archive tree", "fitted again", "view_square_becomes 7"},
        {"KP_Add", "archive tree", "a zoom step in", "view_square_grows 7 1100 4000"},
        {"KP_Subtract", "archive tree", "a zoom step out", "view_square_becomes 7"},
        {"Return", "archive tree", "full screen", "full_screen_opens"},
        {"Escape", "full screen", "back to the window", "full_screen_closes"},
        {"alt+x", "window", "the program ends", "ends_cleanly || fail 'it did not end cleanly'"},
    };
    // The same rows would mean something else without the archive settings: the tree must hold the
    // focus from the opening until Return opens full screen.
    RunSession(session, settings, opening, rows, {{"BIN", bin}});
}

}  // namespace key_table_xvfb_test
