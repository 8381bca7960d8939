// The draw board through the real program on a virtual X display: D opens it from the viewer
// over the shown picture, the rectangle tool and a drag draw a rectangle, the text tool and the
// keyboard a text, OK merges both into the viewer's picture and Ctrl+Z in the viewer takes them
// away again; a watermark picture chosen through the file dialog and merged opens again as an
// object of its drawing, and what is added to it keeps it. Screenshots are judged by the
// picture's own colour (green), which nothing else on the screen has.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <memory>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "support/qt_app.h"
#include "support/xvfb_session.h"

namespace draw_board_xvfb_test {

namespace {

const char* const kScript = R"sh(start "$PICS/pic.png"
main=$(window 'Korvahlen') || exit 3
# The bounding box (x y w h) of the picture's green within a screen area of shot $1.
green_box() {
  convert "$OUT/$1" -crop "$2" +repage -fill black +opaque '#3C9650' -trim -format '%X %Y %w %h' info: 2>/dev/null |
    tr -d '+'
}
shoot_until viewer.png eval '[ -n "$(green_box viewer.png 1024x768+0+0)" ]' || exit 4
read vx vy vw vh < <(green_box viewer.png 1024x768+0+0)
xdotool windowfocus --sync "$main"
xdotool key d
board=$(window '^Korvahlen Draw') || exit 5
eval "$(xdotool getwindowgeometry --shell "$board")"
bx=$X by=$Y bw=$WIDTH bh=$HEIGHT
area="${bw}x${bh}+${bx}+${by}"
shoot_until board.png eval '[ -n "$(green_box board.png "$area")" ]' || exit 6
read px py pw ph < <(green_box board.png "$area")
px=$((px + bx)) py=$((py + by))
[ "$pw" = 400 ] && [ "$ph" = 300 ] || { echo "the board shows the picture at ${pw}x${ph}" >&2; exit 7; }
# The rectangle tool: the seventh button of the column (select, text, line, callout, pencil,
# rectangle with border only, rectangle), 30 pixels apart from the column's top.
top=$(( (bh - 300) / 2 )); [ $top -gt 70 ] && top=70
xdotool mousemove --sync $((bx + 16)) $((by + top + 6 * 30 + 13)) click 1
xdotool mousemove --sync $((px + 100)) $((py + 80)) mousedown 1
xdotool mousemove --sync $((px + 200)) $((py + 140))
xdotool mousemove --sync $((px + 300)) $((py + 200)) mouseup 1
shoot_until_shows drawn.png $((px + 200)) $((py + 140)) '#FFFFFF' || exit 8
# Whether shot $1 has a dark pixel in the picture's area ($2, $3) of size $4 x $5.
dark_in() {
  [ "$(convert "$OUT/$1" -crop "${4}x${5}+$((px + $2))+$((py + $3))" +repage -colorspace gray -format '%[min]' info:)" -lt 15000 ]
}
# The text tool, the second button; a text box dragged below the rectangle, then typed into.
xdotool mousemove --sync $((bx + 16)) $((by + top + 30 + 13)) click 1
xdotool mousemove --sync $((px + 20)) $((py + 215)) mousedown 1
xdotool mousemove --sync $((px + 100)) $((py + 250))
xdotool mousemove --sync $((px + 200)) $((py + 290)) mouseup 1
shoot_until_shows textbox.png $((px + 190)) $((py + 280)) '#FFFFC8' || exit 11
xdotool windowfocus --sync "$board"
xdotool type --delay 30 'Hello'
shoot_until typed.png dark_in typed.png 45 222 145 60 || exit 12
echo "$px $py $vx $vy $vw $vh" >"$OUT/places"
# OK stands 78 pixels from the right and 65 from the bottom.
xdotool mousemove --sync $((bx + bw - 60)) $((by + bh - 52)) click 1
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

// A watermark picture placed, merged, opened again with the drawing and added to: the picture is
// #2040C0 blue, the rectangle white; where each lies is judged in the viewer and on the board.
const char* const kWatermarkScript = R"sh(start "$PICS/pic.png"
# A failed look may leave the board open, which a TERM does not close: the program is killed.
trap 'kill -KILL $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
main=$(window 'Korvahlen') || exit 3
green_box() {
  convert "$OUT/$1" -crop "$2" +repage -fill black +opaque '#3C9650' -trim -format '%X %Y %w %h' info: 2>/dev/null |
    tr -d '+'
}
shoot_until viewer.png eval '[ -n "$(green_box viewer.png 1024x768+0+0)" ]' || exit 4
read vx vy vw vh < <(green_box viewer.png 1024x768+0+0)
# Opens the board and waits for the picture on it; sets bx by bw bh top px py.
open_board() {
  xdotool windowfocus --sync "$main"
  xdotool key d
  board=$(window '^Korvahlen Draw') || return 1
  eval "$(xdotool getwindowgeometry --shell "$board")"
  bx=$X by=$Y bw=$WIDTH bh=$HEIGHT
  shot=$1
  shoot_until "$shot" eval '[ -n "$(green_box "$shot" "${bw}x${bh}+${bx}+${by}")" ]' || return 1
  read px py pw ph < <(green_box "$shot" "${bw}x${bh}+${bx}+${by}")
  px=$((px + bx)) py=$((py + by))
  top=$(( (bh - 300) / 2 )); [ $top -gt 70 ] && top=70
}
# Clicks the tool button $1 of the column (0 select, 5 rectangle with border only, 11 watermark).
tool() { xdotool mousemove --sync $((bx + 16)) $((by + top + $1 * 30 + 13)) click 1; }
ok() { xdotool mousemove --sync $((bx + bw - 60)) $((by + bh - 52)) click 1; }
vat() { echo $((vx + $1 * vw / 400)) $((vy + $2 * vh / 300)); }
open_board board1.png || exit 5
tool 11
dialog=$(window '^Open') || exit 6
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "$PICS/mark.png"
xdotool key Return
# The dialog gone, the board has the mouse again.
end=$((SECONDS + 30))
while xdotool search --onlyvisible --name '^Open' >/dev/null; do [ $SECONDS -lt $end ] || exit 6; sleep 0.05; done
# A click places the picture at its natural size, its top-left corner at the click.
xdotool mousemove --sync $((px + 50)) $((py + 50)) click 1
shoot_until_shows placed.png $((px + 80)) $((py + 70)) '#2040C0' || exit 7
ok
shoot_until_shows merged.png $(vat 80 70) '#2040C0' || exit 8
open_board board2.png || exit 9
# The watermark comes back as an object of the drawing.
shoot_until_shows reopened.png $((px + 80)) $((py + 70)) '#2040C0' || exit 10
tool 6
xdotool mousemove --sync $((px + 200)) $((py + 150)) mousedown 1
xdotool mousemove --sync $((px + 250)) $((py + 200))
xdotool mousemove --sync $((px + 300)) $((py + 250)) mouseup 1
shoot_until_shows drawn.png $((px + 250)) $((py + 200)) '#FFFFFF' || exit 11
ok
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

}  // namespace

// The program in a window on a display of its own, a 400 x 300 green picture to open.
class DrawBoardOnXDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        plindertest::EnsureApp();
        session_ = std::make_unique<plindertest::TXvfbSession>("plinder");
        if (const std::string why = session_->Missing({"convert"}); !why.empty())
            GTEST_SKIP() << why;
        QImage pic(400, 300, QImage::Format_RGB32);
        pic.fill(QColor(0x3C, 0x96, 0x50));
        ASSERT_TRUE(pic.save(session_->Pics + "/pic.png"));
        TProgramSettings settings;
        settings.LaunchMode = 1;  // a window, not full screen
        ASSERT_TRUE(WriteSettingsFile(session_->SettingsFile(), settings));
    }
    plindertest::TXvfbSession& Session() { return *session_; }

private:
    std::unique_ptr<plindertest::TXvfbSession> session_;
};

TEST_F(DrawBoardOnXDisplay, AWatermarkDrawingOpensAgainAndKeepsItsObjects)
{
    QImage mark(60, 40, QImage::Format_RGB32);
    mark.fill(QColor(0x20, 0x40, 0xC0));
    ASSERT_TRUE(mark.save(Session().Pics + "/mark.png"));
    ASSERT_NO_FATAL_FAILURE(Session().Run(kWatermarkScript, {}, 300000));
}

TEST_F(DrawBoardOnXDisplay, DrawsARectangleAndATextThatOkMergesAndUndoTakesAway)
{
    plindertest::TXvfbSession& session = Session();
    ASSERT_NO_FATAL_FAILURE(session.Run(kScript));

    const QString out = session.Out;
    QFile places(out + "/places");
    ASSERT_TRUE(places.open(QIODevice::ReadOnly));
    const QStringList p = QString::fromLatin1(places.readAll()).simplified().split(QLatin1Char(' '));
    ASSERT_EQ(p.size(), 6);
    const int px = p[0].toInt(), py = p[1].toInt();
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
    const int vx = p[2].toInt(), vy = p[3].toInt(), vw = p[4].toInt(), vh = p[5].toInt();
    const QPoint inside(vx + 200 * vw / 400, vy + 140 * vh / 300), outside(vx + 30 * vw / 400, vy + 30 * vh / 300);
    const QImage merged(out + "/merged.png"), undone(out + "/undone.png");
    EXPECT_EQ(merged.pixelColor(inside), QColor(Qt::white));
    EXPECT_EQ(merged.pixelColor(outside), green);
    EXPECT_EQ(undone.pixelColor(inside), green);
    const QPoint textBox(vx + 190 * vw / 400, vy + 280 * vh / 300);
    EXPECT_EQ(merged.pixelColor(textBox), QColor(0xFF, 0xFF, 0xC8));
    EXPECT_EQ(undone.pixelColor(textBox), green);
}

}  // namespace draw_board_xvfb_test
