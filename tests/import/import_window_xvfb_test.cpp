// The import window of the running program on a virtual X display, from a fresh private home:
// the File menu's "Import Photos and Videos" opens it over the main window, listing the card
// folder the last import used; with that folder gone the next opening says "( Not Found )" and
// the Import button is disabled.
#include "shell/SettingsFile.h"
#include "support/qt_app.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

namespace import_window_xvfb_test {

namespace {

// File menu, then Up from nothing selected: Exit, the scanner, the import.
const char* const kScript = R"sh(start
win=$(window '^Korvahlen Plinder') || exit 3
open_import() {
  xdotool windowfocus --sync "$win"
  xdotool mousemove --sync --window "$win" 23 9 click 1
  for i in $(seq 1 100); do xdotool search --onlyvisible --class 'plinder' --name '^$' >/dev/null && break; done
  xdotool key --clearmodifiers --delay 80 Up Up Up Return
  dlg=$(window '^Import Photos and Videos$') || { echo "no import window" >&2; exit 4; }
  xdotool windowfocus --sync "$dlg"
}
open_import
import -window "$dlg" "$OUT/listed.png" || exit 5
xdotool key --clearmodifiers Escape
for i in $(seq 1 300); do xdotool search --onlyvisible --name '^Import Photos and Videos$' >/dev/null || break; done
rm -rf "$CARD"
open_import
import -window "$dlg" "$OUT/gone.png" || exit 6
xdotool key --clearmodifiers Escape
for i in $(seq 1 300); do xdotool search --onlyvisible --name '^Import Photos and Videos$' >/dev/null || break; done
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers alt+x
ends_cleanly || exit 8
exit 0
)sh";

// Pixels of a rectangle that differ between two captures.
int Different(const QImage& a, const QImage& b, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

}  // namespace

TEST(ImportWindowOnXDisplay, OpensFromTheFileMenuAndListsTheCard)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("plinder");
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    const QString card = session.Pics + "/card";
    ASSERT_TRUE(QDir().mkpath(card + "/DCIM/100TEST"));
    TProgramSettings settings;
    settings.MCDisk2 = card;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    ASSERT_NO_FATAL_FAILURE(session.Run(kScript, {{"CARD", card}}, 180000));

    const QImage listed(session.Out + "/listed.png"), gone(session.Out + "/gone.png");
    ASSERT_FALSE(listed.isNull());
    ASSERT_EQ(listed.size(), gone.size());
    EXPECT_GT(listed.width(), 500);
    EXPECT_GT(listed.height(), 300);
    // The source row (the window's top band) shows another text once the card is gone.
    EXPECT_GT(Different(listed, gone, QRect(0, 0, listed.width(), listed.height() / 6)), 50);
    // And the Import button at the bottom right is drawn disabled.
    const QRect buttons(listed.width() / 2, listed.height() * 7 / 8, listed.width() / 2, listed.height() / 8);
    EXPECT_GT(Different(listed, gone, buttons), 20);
}

}  // namespace import_window_xvfb_test
