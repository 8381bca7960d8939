// The crop board on a virtual X display: it opens over the shown picture, a drag draws the crop
// rectangle and a drag inside it moves it with the mouse. Screenshots after each step show the
// rectangle: the board marks the picture outside it with a grid of gray (0x616161) pixels.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "support/qt_app.h"
#include "support/xvfb_session.h"

namespace crop_board_xvfb_test {

namespace {

const char* const kScript = R"(start "$PICS/pic.png" "$OUT/origin"
window '^Crop Board' >/dev/null || exit 3
until_holds test -s "$OUT/origin" || exit 4
read ox oy zoom <"$OUT/origin"
[ "$zoom" = 100 ] || { echo "zoom $zoom" >&2; exit 5; }
# Gray marks within 2 x 1 screen pixels at picture point ($1, $2) of screenshot $3.
marked() {
  convert "$3" -crop 2x1+$((ox + $1))+$((oy + $2)) -depth 8 txt:- 2>/dev/null | grep -q '#616161'
}
# The board shows before its first paint on a loaded machine: judge the shot with the picture.
shoot_until_shows open.png $((ox + 300)) $((oy + 200)) '#00C800' || exit 8
xdotool mousemove $((ox + 100)) $((oy + 100)) mousedown 1
xdotool mousemove $((ox + 200)) $((oy + 175))
xdotool mousemove $((ox + 300)) $((oy + 250)) mouseup 1
shoot_until drawn.png eval 'marked 350 280 "$OUT/drawn.png" && ! marked 150 120 "$OUT/drawn.png"' || exit 6
xdotool mousemove $((ox + 200)) $((oy + 175)) mousedown 1
xdotool mousemove $((ox + 250)) $((oy + 200))
xdotool mousemove $((ox + 300)) $((oy + 225)) mouseup 1
shoot_until moved.png eval 'marked 150 120 "$OUT/moved.png" && ! marked 350 280 "$OUT/moved.png"' || exit 7
echo "$ox $oy" >"$OUT/final-origin"
exit 0
)";

bool Marked(const QImage& shot, int x, int y)
{
    return shot.pixelColor(x, y) == QColor(0x61, 0x61, 0x61) || shot.pixelColor(x + 1, y) == QColor(0x61, 0x61, 0x61);
}

// The script run over a green picture of the given size, named name in $PICS; the numbers the
// script left in $OUT/origin ("x y" or "x y zoom"), empty when it left none.
QStringList RunOverGreenPicture(plindertest::TXvfbSession& session, const QSize& size, const QString& name,
                                const char* script, const QString& origin)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(0, 200, 0));
    EXPECT_TRUE(img.save(session.Pics + "/" + name));
    session.Run(script);
    QFile originFile(session.Out + "/" + origin);
    if (!originFile.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(originFile.readAll()).simplified().split(QLatin1Char(' '));
}

TEST(CropBoardOnXDisplay, OpensOverThePictureAndTheRectangleFollowsTheMouse)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("crop_board_show");
    if (const std::string why = session.Missing({"convert"}); !why.empty())
        GTEST_SKIP() << why;
    const QStringList origin = RunOverGreenPicture(session, {600, 400}, "pic.png", kScript, "final-origin");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(origin.size(), 2);
    const int ox = origin[0].toInt(), oy = origin[1].toInt();
    const QString out = session.Out;

    // At opening the whole picture shows, unmarked: no rectangle under Free Hand.
    const QImage open(out + "/open.png");
    ASSERT_FALSE(open.isNull());
    EXPECT_EQ(open.pixelColor(ox + 300, oy + 200), QColor(0, 200, 0));
    EXPECT_FALSE(Marked(open, ox + 150, oy + 120));
    EXPECT_FALSE(Marked(open, ox + 350, oy + 280));
    // Drawn from (100, 100) to (300, 250), then moved by (100, 50).
    const QImage drawn(out + "/drawn.png"), moved(out + "/moved.png");
    EXPECT_EQ(drawn.pixelColor(ox + 150, oy + 120), QColor(0, 200, 0));
    EXPECT_TRUE(Marked(drawn, ox + 50, oy + 50));
    EXPECT_TRUE(Marked(moved, ox + 150, oy + 120));
    EXPECT_EQ(moved.pixelColor(ox + 350, oy + 280), QColor(0, 200, 0));
    EXPECT_TRUE(Marked(moved, ox + 450, oy + 350));
}

// A picture larger than the board opens whole at the fit zoom (Free Hand): its height, which
// decides here, fills the view from edge to edge, the board's background shows at its sides, and
// the scroll bars, always shown, have nothing to scroll: no thumb along them.
const char* const kLargeScript = R"(start "$PICS/large.png" "$OUT/origin"
window '^Crop Board' >/dev/null || exit 3
until_holds test -s "$OUT/origin" || exit 4
read ox oy zoom <"$OUT/origin"
shoot_until_shows open.png $((ox + 10)) $((oy + 10)) '#00C800' || exit 5
exit 0
)";

// Whether a line of pixels from (x, y), count steps of (dx, dy), is of one colour.
bool OneColour(const QImage& shot, int x, int y, int dx, int dy, int count)
{
    for (int i = 1; i < count; ++i)
        if (shot.pixel(x + i * dx, y + i * dy) != shot.pixel(x, y))
            return false;
    return true;
}

TEST(CropBoardOnXDisplay, ALargePictureOpensWholeAtTheFitWithNothingToScroll)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("crop_board_show");
    if (const std::string why = session.Missing({"convert"}); !why.empty())
        GTEST_SKIP() << why;
    const QStringList origin = RunOverGreenPicture(session, {1600, 1200}, "large.png", kLargeScript, "origin");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(origin.size(), 3);
    const int ox = origin[0].toInt(), oy = origin[1].toInt();
    const double zoom = origin[2].toDouble();
    ASSERT_LT(zoom, 100);
    const int w = qRound(1600 * zoom / 100), h = qRound(1200 * zoom / 100);
    const QImage open(session.Out + "/open.png");
    ASSERT_FALSE(open.isNull());
    const QColor green(0, 200, 0), background(0xC8, 0xC8, 0xC8);
    EXPECT_EQ(open.pixelColor(ox, oy), green);
    EXPECT_EQ(open.pixelColor(ox + w - 1, oy + h - 1), green);
    EXPECT_EQ(open.pixelColor(ox - 1, oy + h / 2), background);
    EXPECT_EQ(open.pixelColor(ox + w, oy + h / 2), background);
    EXPECT_NE(open.pixelColor(ox + w / 2, oy - 1), background);
    EXPECT_NE(open.pixelColor(ox + w / 2, oy + h), background);
    // The horizontal bar lies below the picture, the vertical one right of the background.
    EXPECT_TRUE(OneColour(open, ox, oy + h + 5, 1, 0, w)) << "a thumb in the horizontal bar";
    int bar = ox + w;
    while (bar < open.width() - 1 && open.pixelColor(bar, oy + h / 2) == background)
        ++bar;
    EXPECT_TRUE(OneColour(open, bar + 5, oy + 20, 0, 1, h - 40)) << "a thumb in the vertical bar";
}

}  // namespace

}  // namespace crop_board_xvfb_test
