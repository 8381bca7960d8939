// The magnifier on a virtual X display, driven through XTEST: the button held at the picture's
// left edge shows the lens with its blank margin left of the pointer; moved to the top edge with
// the button still held, the margin goes above the pointer; let go, the lens is gone.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "support/xvfb_session.h"

namespace magnifier_xvfb_test {

using namespace frametest;
using plindertest::TXvfbSession;

namespace {

// Finds the blue picture on the screen, then holds the button at its left edge and at its top
// edge. Each state is awaited by polling screenshots (no fixed waits) and kept for the test.
const char* const kScript = R"sh(start "$PICS/blue.png"
window '^blue\.png - ' >/dev/null || exit 3
# The picture may first be painted before the window has its final layout: its place counts once
# two shots in a row agree on it.
box=
seen=
end=$((SECONDS + STEP)); while [ $SECONDS -lt $end ]; do
  import -window root "$OUT/before.png"
  box=$(convert "$OUT/before.png" -fuzz 10% -fill black +opaque '#0000FF' -fill white -opaque '#0000FF' -format '%@' info: 2>/dev/null)
  case "$box" in 300x200+*) [ "$box" = "$seen" ] && break;; esac
  seen=$box
done
case "$box" in 300x200+*) ;; *) echo "picture not found: $box" >&2; exit 4;; esac
rest=${box#300x200+}
X=${rest%%+*}
Y=${rest#*+}
echo "$X $Y" >"$OUT/origin"
ax=$((X + 3)); ay=$((Y + 100))
xdotool mousemove --sync $ax $ay
xdotool mousedown 1
shoot_until_shows left.png $((ax - 60)) $ay '#00FF00' || exit 5
bx=$((X + 150)); by=$((Y + 3))
xdotool mousemove --sync $bx $by
shoot_until_shows top.png $bx $((by - 60)) '#00FF00' || exit 6
xdotool mouseup 1
shoot_until_shows after.png $bx $((by - 60)) '#000000' || exit 7
exit 0
)sh";

}  // namespace

TEST(MagnifierOnXDisplay, TheLensFollowsThePointer)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"convert"}); !why.empty())
        GTEST_SKIP() << why;
    const QString out = session.Out;
    ASSERT_TRUE(SaveSolid(session.Pics + "/blue.png", 300, 200, Qt::blue, "PNG"));

    TProgramSettings settings;
    settings.LaunchMode = 1;  // the main window, not full screen
    settings.MouseClick2Function = 0;
    settings.MagnifierZoom = 20;
    settings.MagnifierSize = 200;
    settings.MagnifierShape = 0;
    settings.MagnifierBKColor = 0x00FF00;
    settings.NormalBKColor = 0x000000;
    settings.BottomForNextPrev = false;
    settings.BestFitWhenOpen = 1;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    ASSERT_NO_FATAL_FAILURE(session.Run(kScript));

    // The margin left of the pointer at the left edge is gone once the pointer is at the top.
    QFile origin(out + "/origin");
    ASSERT_TRUE(origin.open(QIODevice::ReadOnly));
    const QStringList xy = QString::fromLatin1(origin.readAll()).split(' ');
    ASSERT_EQ(xy.size(), 2);
    const int x = xy[0].toInt(), y = xy[1].trimmed().toInt();
    const QImage left(out + "/left.png"), top(out + "/top.png"), before(out + "/before.png");
    ASSERT_FALSE(left.isNull() || top.isNull() || before.isNull());
    EXPECT_EQ(QColor(before.pixel(x + 3 - 60, y + 100)), QColor(Qt::black)) << "no lens before the press";
    EXPECT_EQ(QColor(left.pixel(x + 3 - 60, y + 100)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(left.pixel(x + 3 + 60, y + 100)), QColor(Qt::blue)) << "magnified picture right of the pointer";
    EXPECT_NE(QColor(top.pixel(x + 3 - 60, y + 100)), QColor(0, 255, 0)) << "the lens left the first place";
    EXPECT_EQ(QColor(top.pixel(x + 150, y + 3 - 60)), QColor(0, 255, 0));
}

}  // namespace magnifier_xvfb_test
