// The program on a virtual X display: a right click on the picture opens the picture's menu
// at the mouse (a screenshot shows it over the picture) and Escape closes it again.
#include <gtest/gtest.h>

#include <QImage>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "support/xvfb_session.h"

namespace popup_menu_xvfb_test {

using namespace frametest;
using plindertest::TXvfbSession;

namespace {

// Each poll is one screenshot; the menu is told by the colour just right of the mouse.
const char* const kScript = R"(start "$PICS"
window 'Korvahlen' >/dev/null || exit 3
# wait_for SHOT red|menu: until the point right of the mouse shows the red picture or not.
wait_for() {
  end=$((SECONDS + STEP))
  while [ $SECONDS -lt $end ]; do
    import -window root "$OUT/$1"
    c=$(at "$1" 525 400)
    case "$c" in '#'[EF]?[0-3]?[0-3]?) red=1;; *) red=0;; esac
    [ "$2" = red ] && [ $red = 1 ] && return 0
    [ "$2" = menu ] && [ $red = 0 ] && return 0
  done
  echo "last colour: $c" >&2
  return 1
}
wait_for before.png red || exit 4
xdotool mousemove --sync 512 384
xdotool click 3
wait_for menu.png menu || exit 5
xdotool key Escape
wait_for after.png red || exit 6
exit 0
)";

}  // namespace

TEST(PopupMenuOnXDisplay, ARightClickOpensThePictureMenu)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"convert"}); !why.empty())
        GTEST_SKIP() << why;
    const QString out = session.Out;
    ASSERT_TRUE(SaveSolid(session.Pics + "/a.png", 1600, 1200, Qt::red, "PNG"));
    TProgramSettings settings;
    settings.LaunchMode = 1;
    settings.MouseClick2Function = 0;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    ASSERT_NO_FATAL_FAILURE(session.Run(kScript));

    // The menu stands right of the mouse (moved up to fit the screen), over the red picture;
    // before and after it, red.
    const QImage before(out + "/before.png"), menu(out + "/menu.png"), after(out + "/after.png");
    ASSERT_FALSE(menu.isNull());
    const auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    EXPECT_TRUE(isRed(before.pixelColor(525, 400)));
    EXPECT_TRUE(isRed(after.pixelColor(525, 400)));
    int covered = 0;
    for (int y = 300; y < 460; y += 10)
        covered += !isRed(menu.pixelColor(525, y));
    EXPECT_GE(covered, 14) << "the menu does not cover the area right of the mouse";
    // Left of the mouse the picture stays visible.
    EXPECT_TRUE(isRed(menu.pixelColor(480, 400)));
}

}  // namespace popup_menu_xvfb_test
