// The draw board through the real program on a virtual X display: D opens it from the viewer
// over the shown picture, the rectangle tool and a drag draw a rectangle, the text tool and the
// keyboard a text, OK merges both into the viewer's picture and Ctrl+Z in the viewer takes them
// away again. Esc in the text editor ends the edit only, and the board's discard question keeps
// the drawing on Enter. Every text box is typed at the size the text style bar shows, also
// after a restart, and the keyboard is the viewer's again once the board has closed. A watermark
// picture chosen through the file dialog and merged opens again as an object of its drawing, and
// what is added to it keeps it. Screenshots are judged by the picture's own colour (green), which nothing else on the screen has.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "shell/DrawBoardSettings.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "support/qt_app.h"
#include "support/xvfb_session.h"

namespace draw_board_xvfb_test {

namespace {

// The shell functions of the board scripts, after the session's own.
const char* const kBoardFunctions = R"sh(
# The bounding box (x y w h) of the picture's green within a screen area of shot $1; nothing when
# the area has no green (the trim of a uniform area says -1 -1 1 1).
green_box() {
  convert "$OUT/$1" -crop "$2" +repage -fill black +opaque '#3C9650' -trim -format '%X %Y %w %h' info: 2>/dev/null |
    tr -d '+' | awk '$1 >= 0 && $2 >= 0'
}
# The width of the picture's green on the board in shot $1.
board_green_width() { green_box "$1" "${bw}x${bh}+${bx}+${by}" | cut -d' ' -f3; }
# Waits until the viewer window $main shows the picture; sets vx, vy, vw, vh to where.
await_picture() {
  shoot_until viewer.png eval '[ -n "$(green_box viewer.png 1024x768+0+0)" ]' || return 1
  # The box has no line end, which read reports as a failure.
  read vx vy vw vh < <(green_box viewer.png 1024x768+0+0) || [ -n "$vh" ]
}
# D in the viewer: sets board to the board's window, bx, by, bw, bh to its place, px, py to the
# picture's top-left on the screen and top to the top of the tool column.
open_board() {
  xdotool windowfocus --sync "$main"
  xdotool key d
  board=$(window '^Korvahlen Draw') || return 1
  eval "$(xdotool getwindowgeometry --shell "$board")"
  bx=$X by=$Y bw=$WIDTH bh=$HEIGHT
  local area="${bw}x${bh}+${bx}+${by}" pw ph
  shoot_until board.png eval '[ -n "$(green_box board.png "$area")" ]' || return 1
  read px py pw ph < <(green_box board.png "$area")
  px=$((px + bx)) py=$((py + by))
  [ "$pw" = 400 ] && [ "$ph" = 300 ] || { echo "the board shows the picture at ${pw}x${ph}" >&2; return 1; }
  top=$(( (bh - 300) / 2 )); [ $top -gt 70 ] && top=70
}
# Clicks button $1 of the tool column (0 select, 1 text, 2 line, 3 callout, 4 pencil, 5 rectangle
# with border only, 6 rectangle), 30 pixels apart from the column's top.
tool() { xdotool mousemove --sync $((bx + 16)) $((by + top + $1 * 30 + 13)) click 1; }
# Drags on the board from picture point ($1, $2) to ($3, $4).
drag() {
  xdotool mousemove --sync $((px + $1)) $((py + $2)) mousedown 1
  xdotool mousemove --sync $((px + ($1 + $3) / 2)) $((py + ($2 + $4) / 2))
  xdotool mousemove --sync $((px + $3)) $((py + $4)) mouseup 1
}
# A text box dragged with the text tool from picture point ($1, $2) to ($3, $4), $5 typed into it.
text_box() {
  tool 1
  drag "$1" "$2" "$3" "$4"
  xdotool windowfocus --sync "$board"
  xdotool type --delay 30 "$5"
}
# Whether shot $1 has a dark pixel in the picture's area ($2, $3) of size $4 x $5.
dark_in() {
  [ "$(convert "$OUT/$1" -crop "${4}x${5}+$((px + $2))+$((py + $3))" +repage -colorspace gray -format '%[min]' info:)" -lt 15000 ]
}
# With the watermark tool, a click at picture point ($1, $2) places the 60 x 40 blue picture at
# its natural size, its top-left corner at the click; the click is made again until the picture
# shows (the board may take clicks a moment after the file dialog has gone). Shot placed.png.
place_mark() {
  local end=$((SECONDS + STEP))
  until xdotool mousemove --sync $((px + $1)) $((py + $2)) click 1 && import -window root "$OUT/placed.png" &&
    shows placed.png $((px + $1 + 30)) $((py + $2 + 20)) '#2040C0'; do
    [ $SECONDS -lt $end ] || return 1
  done
}
# The board's OK and Cancel buttons, 78 pixels from the right and 65 and 31 from the bottom.
click_ok() { xdotool mousemove --sync $((bx + bw - 60)) $((by + bh - 52)) click 1; }
click_cancel() { xdotool mousemove --sync $((bx + bw - 60)) $((by + bh - 18)) click 1; }
)sh";

const char* const kScript = R"sh(start "$PICS/pic.png"
main=$(window 'Korvahlen') || exit 3
await_picture || exit 4
open_board || exit 5
tool 6
drag 100 80 300 200
shoot_until_shows drawn.png $((px + 200)) $((py + 140)) '#FFFFFF' || exit 8
# A text box dragged below the rectangle, then typed into.
tool 1
drag 20 215 200 290
shoot_until_shows textbox.png $((px + 190)) $((py + 280)) '#FFFFC8' || exit 11
xdotool windowfocus --sync "$board"
xdotool type --delay 30 'Hello'
shoot_until typed.png dark_in typed.png 45 222 145 60 || exit 12
echo "$px $py $vx $vy $vw $vh" >"$OUT/places"
click_ok
# The viewer shows the merged picture: the rectangle's white where the green was.
cx=$((vx + 200 * vw / 400)) cy=$((vy + 140 * vh / 300))
shoot_until_shows merged.png $cx $cy '#FFFFFF' || exit 9
tx=$((vx + 190 * vw / 400)) ty=$((vy + 280 * vh / 300))
shows merged.png $tx $ty '#FFFFC8' || { echo "no text box in the viewer: $last" >&2; exit 13; }
xdotool windowfocus --sync "$main"
xdotool key ctrl+z
shoot_until_shows undone.png $cx $cy '#3C9650' || exit 10
exit 0
)sh";

// Esc in the text editor, then Esc on the board and Enter in its question, then again.
const char* const kEscScript = R"sh(start "$PICS/pic.png"
main=$(window 'Korvahlen') || exit 3
await_picture || exit 4
open_board || exit 5
text_box 20 215 200 290 Hi
await "$STEP" --onlyvisible --name '^Text Style$' >/dev/null || { echo "no text style bar" >&2; exit 6; }
xdotool key Escape
# The edit ends: the style bar goes.
gone '^Text Style$' || { echo "Esc left the editor open" >&2; exit 7; }
xdotool windowfocus --sync "$board"
xdotool key Escape
box=$(window '^Korvahlen$') || { echo "Esc on the board asked nothing" >&2; exit 8; }
xdotool windowfocus --sync "$box"
xdotool key Return
gone '^Korvahlen$' || exit 9
# Enter kept the board and its drawing: Esc asks again.
xdotool windowfocus --sync "$board"
xdotool key Escape
box=$(window '^Korvahlen$') || { echo "the board did not survive Enter" >&2; exit 10; }
xdotool windowfocus --sync "$box"
xdotool key Escape
gone '^Korvahlen$' || exit 11
xdotool search --onlyvisible --name '^Korvahlen Draw' >/dev/null || { echo "Esc in the question closed the board" >&2; exit 12; }
exit 0
)sh";

// Two text boxes typed into, OK, and the end of the program, which writes the tool settings.
const char* const kTwoTextsScript = R"sh(start "$PICS/pic.png"
main=$(window 'Korvahlen') || exit 3
await_picture || exit 4
open_board || exit 5
text_box 20 20 200 100 Hg
text_box 20 150 200 230 Hg
# A click on the picture beside the boxes ends the edit and selects nothing.
xdotool mousemove --sync $((px + 300)) $((py + 270)) click 1
shoot_until typed.png dark_in typed.png 24 154 172 72 || exit 6
echo "$px $py" >"$OUT/places"
click_ok
gone '^Korvahlen Draw' || exit 7
# Undone, so that the end of the program asks nothing.
xdotool windowfocus --sync "$main"
xdotool key ctrl+z alt+x
ends_cleanly || exit 8
exit 0
)sh";

// After a restart: one text box.
const char* const kOneTextScript = R"sh(start "$PICS/pic.png"
main=$(window 'Korvahlen') || exit 3
await_picture || exit 4
open_board || exit 5
text_box 20 20 200 100 Hg
xdotool mousemove --sync $((px + 300)) $((py + 270)) click 1
shoot_until again.png dark_in again.png 24 24 172 72 || exit 6
echo "$px $py" >"$OUT/places"
click_cancel
gone '^Korvahlen Draw' || exit 7
xdotool windowfocus --sync "$main"
xdotool key alt+x
ends_cleanly || exit 8
exit 0
)sh";

// The board closed by Esc and by OK; each time the arrow keys move through the folder. Nothing
// gives the viewer the keyboard back but the program: the pointer rests outside its window (at
// the screen's corner, then on the board's OK button), and there is no window manager.
const char* const kKeysBackScript = R"sh(start "$PICS/a.png"
main=$(window '^a\.png - ') || exit 3
await_picture || exit 4
xdotool mousemove --sync 2 2
open_board || exit 5
xdotool windowfocus --sync "$board"
xdotool key Escape
gone '^Korvahlen Draw' || { echo "Esc left the board open" >&2; exit 6; }
xdotool key Right
window '^b\.png - ' >/dev/null || { echo "Right after Esc moved nothing" >&2; exit 7; }
await_picture || exit 8
open_board || exit 9
click_ok
gone '^Korvahlen Draw' || { echo "OK left the board open" >&2; exit 10; }
xdotool key Left
window '^a\.png - ' >/dev/null || { echo "Left after OK moved nothing" >&2; exit 11; }
exit 0
)sh";

// A watermark picture placed, merged, opened again with the drawing and added to: the picture is
// #2040C0 blue, the rectangle white; where each lies is judged in the viewer and on the board.
const char* const kWatermarkScript = R"sh(start "$PICS/pic.png"
main=$(window 'Korvahlen') || exit 3
await_picture || exit 4
vat() { echo $((vx + $1 * vw / 400)) $((vy + $2 * vh / 300)); }
open_board || exit 5
tool 11
dialog=$(window '^Open') || exit 6
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$PICS/mark.png"
xdotool key Return
gone '^Open' || exit 6
place_mark 50 50 || exit 7
click_ok
gone '^Korvahlen Draw' || exit 8
shoot_until_shows merged.png $(vat 80 70) '#2040C0' || exit 8
open_board || exit 9
# The watermark comes back as an object of the drawing.
shoot_until_shows reopened.png $((px + 80)) $((py + 70)) '#2040C0' || exit 10
tool 6
xdotool mousemove --sync $((px + 200)) $((py + 150)) mousedown 1
xdotool mousemove --sync $((px + 250)) $((py + 200))
xdotool mousemove --sync $((px + 300)) $((py + 250)) mouseup 1
shoot_until_shows drawn.png $((px + 250)) $((py + 200)) '#FFFFFF' || exit 11
click_ok
gone '^Korvahlen Draw' || exit 12
shoot_until_shows merged2.png $(vat 250 200) '#FFFFFF' || exit 12
shows merged2.png $(vat 80 70) '#2040C0' || { echo "the watermark left the picture: $last" >&2; exit 13; }
# The drawing, however many times it was opened again, is one step of the viewer's undo.
xdotool windowfocus --sync "$main"
xdotool key ctrl+z
shoot_until_shows undone.png $(vat 250 200) '#3C9650' || exit 14
shows undone.png $(vat 80 70) '#3C9650' || { echo "undo left the watermark: $last" >&2; exit 15; }
xdotool key ctrl+y
shoot_until_shows redone.png $(vat 250 200) '#FFFFFF' || exit 16
shows redone.png $(vat 80 70) '#2040C0' || { echo "redo lost the watermark: $last" >&2; exit 17; }
exit 0
)sh";

// A watermark, a rectangle and a text box on the board, then the mouse wheel over the board: three
// notches down (126 %), six up (76 %); each zoom is shot once the picture shows at its size.
const char* const kWheelZoomScript = R"sh(start "$PICS/pic.png"
main=$(window 'Korvahlen') || exit 3
await_picture || exit 4
open_board || exit 5
tool 11
dialog=$(window '^Open') || exit 6
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$PICS/mark.png"
xdotool key Return
gone '^Open' || exit 6
place_mark 320 30 || exit 7
tool 6
drag 100 80 300 200
shoot_until_shows drawn.png $((px + 200)) $((py + 140)) '#FFFFFF' || exit 8
text_box 20 215 200 290 Hi
shoot_until typed.png dark_in typed.png 45 222 145 60 || exit 9
# A click on the picture beside the objects ends the edit and selects nothing.
xdotool mousemove --sync $((px + 360)) $((py + 260)) click 1
gone '^Text Style$' || exit 10
shoot_until_shows plain.png $((px + 200)) $((py + 140)) '#FFFFFF' || exit 10
# Three notches towards the user (wheel down), 108, 117 and 126 %: the picture 504 pixels wide.
xdotool click 5 click 5 click 5
shoot_until zoomed126.png eval '[ "$(board_green_width zoomed126.png)" -ge 500 ]' || exit 11
# Six away, 116, 107, 98, 90, 83 and 76 %: 304 pixels wide.
xdotool click 4 click 4 click 4 click 4 click 4 click 4
shoot_until zoomed76.png eval '[ "$(board_green_width zoomed76.png)" -le 310 ]' || exit 12
echo "$bx $by $bw $bh" >"$OUT/places"
exit 0
)sh";

// The viewer at fit over a picture larger than its window: D, a rectangle, OK, then Right leaves
// the changed picture for the next one (a viewer left at 100 % would scroll instead).
const char* const kFitKeptScript = R"sh(start "$PICS/a.png"
main=$(window '^a\.png - ') || exit 3
await_picture || exit 4
xdotool windowfocus --sync "$main"
xdotool key d
board=$(window '^Korvahlen Draw') || exit 5
eval "$(xdotool getwindowgeometry --shell "$board")"
bx=$X by=$Y bw=$WIDTH bh=$HEIGHT
# The board at 100 % shows a part of the picture.
shoot_until board.png eval '[ -n "$(green_box board.png "${bw}x${bh}+${bx}+${by}")" ]' || exit 6
read px py pw ph < <(green_box board.png "${bw}x${bh}+${bx}+${by}") || [ -n "$ph" ]
px=$((px + bx)) py=$((py + by))
top=$(( (bh - 300) / 2 )); [ $top -gt 70 ] && top=70
tool 6
drag 40 40 200 150
shoot_until_shows drawn.png $((px + 120)) $((py + 95)) '#FFFFFF' || exit 7
click_ok
gone '^Korvahlen Draw' || exit 8
xdotool windowfocus --sync "$main"
xdotool key Right
# Leaving the changed picture asks first: No, by its underlined letter, again until the box has
# gone (it may be mapped before it takes keys).
box=$(window '^Korvahlen$') || { echo "Right after OK asked nothing: it did not leave the picture" >&2; exit 9; }
end=$((SECONDS + STEP))
while xdotool search --onlyvisible --name '^Korvahlen$' >/dev/null; do
  [ $SECONDS -lt $end ] || exit 10
  xdotool windowfocus "$box" 2>/dev/null
  xdotool key alt+n
  sleep 0.1
done
window '^b\.png - ' >/dev/null || { echo "Right after OK did not step to the next picture" >&2; exit 11; }
exit 0
)sh";

// A session over a green 400 x 300 picture named pic.png (more names give more copies, another
// size other pictures), the program in a window; extra tool settings are written when given.
struct TBoardSession {
    plindertest::TXvfbSession Session{QStringLiteral("plinder")};
    std::string Skip;

    explicit TBoardSession(const QStringList& names = {QStringLiteral("pic.png")},
                           const TTextBoardSettings* tools = nullptr, QSize size = {400, 300})
    {
        plindertest::EnsureApp();
        Skip = Session.Missing({"convert"});
        if (!Skip.empty())
            return;
        QImage pic(size, QImage::Format_RGB32);
        pic.fill(QColor(0x3C, 0x96, 0x50));
        for (const QString& name : names)
            EXPECT_TRUE(pic.save(Session.Pics + "/" + name));
        TProgramSettings settings;
        settings.LaunchMode = 1;  // a window, not full screen
        EXPECT_TRUE(WriteSettingsFile(Session.SettingsFile(), settings));
        if (tools)
            SaveTextBoardSettingsTo(*tools, QString(), UserFolder());
    }
    // The watermark picture, mark.png: 60 x 40 pixels of #2040C0 blue.
    bool SaveMark() const
    {
        QImage mark(60, 40, QImage::Format_RGB32);
        mark.fill(QColor(0x20, 0x40, 0xC0));
        return mark.save(Session.Pics + "/mark.png");
    }
    QString UserFolder() const { return Session.Home + "/config/Korvahlen/KVPL/"; }
    QString LocalFolder() const { return Session.Home + "/data/Korvahlen/KVPL/"; }
    void Run(const char* script) { Session.Run((std::string(kBoardFunctions) + script).c_str()); }
    // The numbers that the script wrote to the file of that name in the output folder.
    QList<int> Numbers(const QString& name) const
    {
        QFile f(Session.Out + "/" + name);
        QList<int> numbers;
        if (f.open(QIODevice::ReadOnly))
            for (const QString& n : QString::fromLatin1(f.readAll()).simplified().split(QLatin1Char(' ')))
                numbers << n.toInt();
        return numbers;
    }
};

// The box around the pixels of exactly that colour in an area of a screenshot.
QRect ColourBox(const QImage& shot, const QRect& area, QRgb colour)
{
    QRect box;
    const QRect a = area.intersected(shot.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                box = box.isNull() ? QRect(x, y, 1, 1) : box.united(QRect(x, y, 1, 1));
    return box;
}

// The box around the pixels darker than the text box's border in an area of a screenshot.
QRect InkIn(const QImage& shot, const QRect& area)
{
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(shot.pixel(x, y)) < 60)
                ink = ink.isNull() ? QRect(x, y, 1, 1) : ink.united(QRect(x, y, 1, 1));
    return ink;
}

}  // namespace

TEST(DrawBoardOnXDisplay, DrawsARectangleAndATextThatOkMergesAndUndoTakesAway)
{
    TBoardSession b;
    if (!b.Skip.empty())
        GTEST_SKIP() << b.Skip;
    ASSERT_NO_FATAL_FAILURE(b.Run(kScript));

    const QString out = b.Session.Out;
    const QList<int> p = b.Numbers(QStringLiteral("places"));
    ASSERT_EQ(p.size(), 6);
    const int px = p[0], py = p[1];
    const QColor green(0x3C, 0x96, 0x50);
    // On the board: a white rectangle with its red border over the picture, the picture beside.
    const QImage drawn(out + "/drawn.png");
    EXPECT_EQ(drawn.pixelColor(px + 200, py + 140), QColor(Qt::white));
    EXPECT_EQ(drawn.pixelColor(px + 50, py + 40), green);
    const QColor border = drawn.pixelColor(px + 100, py + 110);
    EXPECT_GT(border.red(), 200);
    EXPECT_LT(border.green(), 60);
    // The typed text: dark pixels on the text box's light yellow right of the caret, none before
    // typing.
    const auto darkIn = [&](const QImage& shot) {
        int dark = 0;
        for (int y = py + 222; y < py + 282; ++y)
            for (int x = px + 45; x < px + 190; ++x)
                dark += qGray(shot.pixel(x, y)) < 60;
        return dark;
    };
    const QImage textbox(out + "/textbox.png"), typed(out + "/typed.png");
    EXPECT_EQ(darkIn(textbox), 0);
    EXPECT_GT(darkIn(typed), 15);
    EXPECT_EQ(typed.pixelColor(px + 190, py + 280), QColor(0xFF, 0xFF, 0xC8));
    // In the viewer after OK and after Ctrl+Z.
    const int vx = p[2], vy = p[3], vw = p[4], vh = p[5];
    const QPoint inside(vx + 200 * vw / 400, vy + 140 * vh / 300), outside(vx + 30 * vw / 400, vy + 30 * vh / 300);
    const QImage merged(out + "/merged.png"), undone(out + "/undone.png");
    EXPECT_EQ(merged.pixelColor(inside), QColor(Qt::white));
    EXPECT_EQ(merged.pixelColor(outside), green);
    EXPECT_EQ(undone.pixelColor(inside), green);
    const QPoint textBox(vx + 190 * vw / 400, vy + 280 * vh / 300);
    EXPECT_EQ(merged.pixelColor(textBox), QColor(0xFF, 0xFF, 0xC8));
    EXPECT_EQ(undone.pixelColor(textBox), green);
}

TEST(DrawBoardOnXDisplay, EscInTheEditorEndsTheEditAndEnterInTheQuestionKeepsTheDrawing)
{
    TBoardSession b;
    if (!b.Skip.empty())
        GTEST_SKIP() << b.Skip;
    ASSERT_NO_FATAL_FAILURE(b.Run(kEscScript));
}

TEST(DrawBoardOnXDisplay, EveryTextBoxIsTypedAtTheBarsSizeAlsoAfterARestart)
{
    // DejaVu Sans at 18 points: 24 pixels.
    TTextBoardSettings tools;
    tools.TextFontName = QStringLiteral("DejaVu Sans");
    tools.TextSize = 18;
    tools.TextShadow = false;
    TBoardSession b({QStringLiteral("pic.png")}, &tools);
    if (!b.Skip.empty())
        GTEST_SKIP() << b.Skip;
    // From the top of the capital to the bottom of the descender: about one font height.
    const auto expectTyped = [](const QImage& shot, int px, int py, const QRect& box) {
        const QRect ink = InkIn(shot, box.translated(px, py).adjusted(4, 4, -4, -4));
        ASSERT_FALSE(ink.isNull());
        EXPECT_GE(ink.height(), 19);
        EXPECT_LE(ink.height(), 29);
    };
    ASSERT_NO_FATAL_FAILURE(b.Run(kTwoTextsScript));
    QList<int> p = b.Numbers(QStringLiteral("places"));
    ASSERT_EQ(p.size(), 2);
    const QImage typed(b.Session.Out + "/typed.png");
    {
        SCOPED_TRACE("first box");
        expectTyped(typed, p[0], p[1], QRect(QPoint(20, 20), QPoint(200, 100)));
    }
    {
        SCOPED_TRACE("second box");
        expectTyped(typed, p[0], p[1], QRect(QPoint(20, 150), QPoint(200, 230)));
    }
    const std::unique_ptr<TTextBoardSettings> kept = LoadTextBoardSettingsFrom(b.LocalFolder(), b.UserFolder(), QString());
    EXPECT_EQ(kept->TextSize, 18);
    EXPECT_EQ(kept->TextFontName, QStringLiteral("DejaVu Sans"));

    ASSERT_NO_FATAL_FAILURE(b.Run(kOneTextScript));
    p = b.Numbers(QStringLiteral("places"));
    ASSERT_EQ(p.size(), 2);
    SCOPED_TRACE("after the restart");
    expectTyped(QImage(b.Session.Out + "/again.png"), p[0], p[1], QRect(QPoint(20, 20), QPoint(200, 100)));
}

TEST(DrawBoardOnXDisplay, ArrowKeysMoveThroughTheFolderOnceTheBoardHasClosed)
{
    TBoardSession b({QStringLiteral("a.png"), QStringLiteral("b.png")});
    if (!b.Skip.empty())
        GTEST_SKIP() << b.Skip;
    ASSERT_NO_FATAL_FAILURE(b.Run(kKeysBackScript));
}

TEST(DrawBoardOnXDisplay, AWatermarkDrawingOpensAgainAndKeepsItsObjects)
{
    TBoardSession b;
    if (!b.Skip.empty())
        GTEST_SKIP() << b.Skip;
    ASSERT_TRUE(b.SaveMark());
    ASSERT_NO_FATAL_FAILURE(b.Run(kWatermarkScript));
}

// Every object follows the board's zoom: after the mouse wheel each object's box on the screen is
// where the zoom puts its picture coordinates, measured from the picture's own box.
TEST(DrawBoardOnXDisplay, EveryObjectFollowsTheWheelZoom)
{
    TBoardSession b;
    if (!b.Skip.empty())
        GTEST_SKIP() << b.Skip;
    ASSERT_TRUE(b.SaveMark());
    ASSERT_NO_FATAL_FAILURE(b.Run(kWheelZoomScript));
    const QList<int> p = b.Numbers(QStringLiteral("places"));
    ASSERT_EQ(p.size(), 4);
    const QRect board(p[0], p[1], p[2], p[3]);
    struct TObject {
        const char* Name;
        QRgb Colour;     // the colour inside it
        QRect InPicture;  // picture coordinates, inclusive
        int Border;      // picture pixels of its frame, inside the box
    };
    const TObject objects[] = {{"watermark", qRgb(0x20, 0x40, 0xC0), QRect(QPoint(320, 30), QPoint(379, 69)), 0},
                               {"rectangle", qRgb(0xFF, 0xFF, 0xFF), QRect(QPoint(100, 80), QPoint(300, 200)), 3},
                               {"text box", qRgb(0xFF, 0xFF, 0xC8), QRect(QPoint(20, 215), QPoint(200, 290)), 2}};
    for (const auto& [shot, zoom] : {std::pair{"zoomed126.png", 1.26}, std::pair{"zoomed76.png", 0.76}}) {
        SCOPED_TRACE(shot);
        const QImage screen(b.Session.Out + "/" + shot);
        const QRect picture = ColourBox(screen, board, qRgb(0x3C, 0x96, 0x50));
        ASSERT_FALSE(picture.isNull());
        const double z = picture.width() / 400.0;
        EXPECT_NEAR(z, zoom, 0.01);
        EXPECT_NEAR(picture.height() / 300.0, zoom, 0.01);
        for (const TObject& o : objects) {
            SCOPED_TRACE(o.Name);
            const QRect shown = ColourBox(screen, picture, o.Colour);
            ASSERT_FALSE(shown.isNull());
            auto at = [&](int coordinate, int origin) { return origin + coordinate * z; };
            // The frame and the edges' blending take a few pixels.
            const double slack = o.Border * z + 3;
            EXPECT_NEAR(shown.left(), at(o.InPicture.left(), picture.left()), slack);
            EXPECT_NEAR(shown.top(), at(o.InPicture.top(), picture.top()), slack);
            EXPECT_NEAR(shown.right(), at(o.InPicture.right(), picture.left()), slack);
            EXPECT_NEAR(shown.bottom(), at(o.InPicture.bottom(), picture.top()), slack);
        }
    }
}

// OK keeps the viewer's zoom: at fit, Right steps to the next picture.
TEST(DrawBoardOnXDisplay, OkKeepsTheViewerAtFitSoThatRightSteps)
{
    TBoardSession b({QStringLiteral("a.png"), QStringLiteral("b.png")}, nullptr, QSize(1600, 1200));
    if (!b.Skip.empty())
        GTEST_SKIP() << b.Skip;
    ASSERT_NO_FATAL_FAILURE(b.Run(kFitKeptScript));
}

}  // namespace draw_board_xvfb_test
