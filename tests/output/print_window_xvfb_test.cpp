// The program on a virtual X display from a fresh home, with no printer installed: Ctrl+P opens
// the print window for the shown picture, which shows the picture in its strip and on the page
// of its preview.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSettings>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "support/xvfb_session.h"

using plindertest::EnsureApp;
using plindertest::TXvfbSession;

namespace {

const char* const kScript = R"sh(start "$PICS/g.png"
win=$(window 'Korvahlen') || exit 3
timeout "$STEP" xdotool search --sync --onlyvisible --name '^g.png - ' >/dev/null || exit 4
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers ctrl+p
pw=$(window '^Print  -  1 image\(s\)$') || { echo "Ctrl+P opened no print window" >&2; exit 5; }
xdotool getwindowgeometry --shell "$pw" >"$OUT/print"
eval "$(cat "$OUT/print")"
# The pixels of colour $2 in the band of the window from $3 to $4 thirds of its height, in the
# shot $1.
count() {
  local top=$((Y + HEIGHT * $3 / 3)) h=$((HEIGHT * ($4 - $3) / 3))
  convert "$OUT/$1" -crop "${WIDTH}x${h}+${X}+${top}" +repage -alpha off -fill black +opaque "$2" \
    -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:
}
# The picture in the strip above, and on the white paper of the page preview below: the preview
# paints its page after the strip, so a shot that shows the strip alone is taken again.
shown() {
  last="$(count "$1" '#00FF00' 0 1) $(count "$1" '#00FF00' 1 3) $(count "$1" '#FFFFFF' 1 3)"
  set -- $last
  [ "$1" -gt 1000 ] && [ "$2" -gt 3000 ] && [ "$3" -gt 3000 ]
}
shoot_until print.png shown print.png || exit 6
xdotool windowfocus --sync "$pw"
xdotool key --clearmodifiers Escape
exit 0
)sh";

// Pixels of exactly that colour in an area of the shot.
int Count(const QImage& shot, const QRect& area, QRgb colour)
{
    int n = 0;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

}  // namespace

TEST(PrintWindowOnXDisplay, CtrlPOpensThePrintWindowWithThePictureOnItsPage)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"convert"}); !why.empty())
        GTEST_SKIP() << why;
    QImage picture(600, 400, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(session.Pics + "/g.png"));
    TProgramSettings settings;
    settings.LaunchMode = 1;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.Run(kScript);
    if (HasFatalFailure())
        return;
    QSettings geometry(session.Out + "/print", QSettings::IniFormat);
    const QRect window(geometry.value("X").toInt(), geometry.value("Y").toInt(), geometry.value("WIDTH").toInt(),
                       geometry.value("HEIGHT").toInt());
    ASSERT_GT(window.width(), 400);
    const QImage shot(session.Out + "/print.png");
    ASSERT_FALSE(shot.isNull());
    // The strip above and the page preview in the lower half both show the picture; the page
    // around it is white paper.
    const QRect upper(window.left(), window.top(), window.width(), window.height() / 3);
    const QRect lower(window.left(), window.top() + window.height() / 3, window.width(), window.height() * 2 / 3);
    EXPECT_GT(Count(shot, upper, qRgb(0, 255, 0)), 1000);
    EXPECT_GT(Count(shot, lower, qRgb(0, 255, 0)), 3000);
    EXPECT_GT(Count(shot, lower, qRgb(255, 255, 255)), 3000);
}
