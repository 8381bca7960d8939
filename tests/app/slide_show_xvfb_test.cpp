// The slide show of the real program on a virtual X display, from a fresh private home: the
// first start on a folder opens full screen with its tip, S there brings the options window,
// its seconds field takes a typed delay and Enter plays the show, whose screen goes from the
// first picture to the second; a later start in the window reaches the
// options window through the View menu. A save question answered "Yes" whose save writes nothing
// starts no show. A looping show ends with the session (TERM), and the program with it.
#include <gtest/gtest.h>

#include <QImage>

#include <string>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "support/qt_app.h"
#include "support/xvfb_session.h"

namespace slide_show_xvfb_test {

namespace {

// Samples the centre of the screen (one screenshot a poll, no fixed waits) until the second
// picture's green has been seen, printing one "r g b" line per sample.
const char* const kScript = R"SH(centre() {
  import -window root -crop 1x1+512+384 -depth 8 "$OUT/px.ppm" 2>/dev/null || return 1
  convert "$OUT/px.ppm" -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}
# The program's visible windows.
windows() { xdotool search --onlyvisible --class plinder | sort; }
start "$PICS"
tip=$(window '^Korvahlen$') || { echo "no first-time tip" >&2; exit 3; }
xdotool windowfocus --sync "$tip"
xdotool key Return
gone '^Korvahlen$' || exit 4
fs=$(window '^p0\.png - Korvahlen') || exit 5
before=$(windows)
xdotool windowfocus --sync "$fs"
xdotool key s
opt=$(window '^Slide Show Options$') || { echo "S opened no options window" >&2; exit 6; }
import -window root "$OUT/options.png"
# The seconds field, and a number typed in place of its own.
xdotool windowfocus --sync "$opt"
until_holds active_is 'Slide Show Options' || exit 6
focus_on BrightEdit || exit 6
xdotool key ctrl+a 4 Return
gone '^Slide Show Options$' || exit 7
end=$((SECONDS + STEP)); while [ $SECONDS -lt $end ]; do
  c=$(centre) || exit 8
  echo "$c"
  set -- $c
  [ "$2" -gt 240 ] && [ "$1" -lt 15 ] && break
done
[ "$2" -gt 240 ] || exit 9
# Without a loop the show ends after the last picture with its message, and full screen is back.
box=$(window '^Korvahlen$') || { echo "no end of the show" >&2; exit 10; }
xdotool windowfocus --sync "$box"
xdotool key Return
end=$((SECONDS + STEP))
until [ "$(windows)" = "$before" ]; do
  [ $SECONDS -lt $end ] || { echo "the show did not end" >&2; exit 10; }
done
xdotool windowfocus --sync "$fs"
xdotool key Escape
ends_cleanly || exit 11
# In the window the View menu has the command: File opens by a click, and Left goes from menu
# to menu until the View menu's first item, "Full Screen", is chosen; Down goes to "Slide Show".
start
win=$(window '^Korvahlen Plinder') || exit 12
timeout "$STEP" "$PROGRAM" "$PICS/p2.png" || exit 13
window '^p2\.png - Korvahlen' >/dev/null || exit 14
geom=$(xdotool getwindowgeometry --shell "$win")
eval "$geom"
xdotool windowfocus --sync "$win"
xdotool mousemove $((X + 12)) $((Y + 10)) click 1
until_holds menu_open || exit 15
press_until item_chosen 'Full Screen' Left || exit 15
choose_item 'Slide Show' Down || exit 15
import -window root "$OUT/menu.png"
xdotool key Return
opt=$(window '^Slide Show Options$') || { echo "the menu opened no options window" >&2; exit 15; }
xdotool windowfocus --sync "$opt"
xdotool key Escape
gone '^Slide Show Options$' || exit 16
xdotool windowfocus --sync "$win"
xdotool key alt+x
ends_cleanly || exit 17
exit 0
)SH";

// S over an edited picture, "Yes" to saving, then no file written: first the Save As dialog is
// cancelled, then it names a file inside a file, which no user can make. Each time the show
// must not start and the edit must still undo. Then a name that can be written: the show starts
// once the file is, and the file holds the edit.
const char* const kUnsavedScript = R"SH(# S, then "Yes" to the save question; the Save As dialog's window.
save_then_show() {
  xdotool windowfocus --sync "$fs"
  xdotool key s
  local q
  q=$(window '^Korvahlen$') || { echo "S asked nothing" >&2; return 1; }
  xdotool windowfocus --sync "$q"
  xdotool key alt+y
  window '^Save As$'
}
# The show did not start: the edit undoes, and no options window came up.
edit_kept() {
  xdotool windowfocus --sync "$fs"
  xdotool key ctrl+z
  shoot_until_shows "$1" 512 384 '#FF0000' || { echo "$1: the edit was not kept" >&2; return 1; }
  if xdotool search --onlyvisible --name '^Slide Show Options$' >/dev/null; then
    echo "$1: the show started" >&2; return 1
  fi
}
start "$PICS/p.png"
tip=$(window '^Korvahlen$') || exit 3
xdotool windowfocus --sync "$tip"
xdotool key Return
gone '^Korvahlen$' || exit 4
fs=$(window '^p\.png - Korvahlen') || exit 5
xdotool windowfocus --sync "$fs"
xdotool key n
shoot_until_shows edited.png 512 384 '#00FFFF' || exit 6
dlg=$(save_then_show) || exit 7
xdotool windowfocus --sync "$dlg"
xdotool key Escape
gone '^Save As$' || exit 8
edit_kept cancelled.png || exit 9

xdotool key n
shoot_until_shows edited2.png 512 384 '#00FFFF' || exit 10
dlg=$(save_then_show) || exit 11
xdotool windowfocus --sync "$dlg"
xdotool key ctrl+a
xdotool type "$PICS/p.png/x.png"
xdotool key Return
err=$(window '^Korvahlen$') || { echo "no word of the failed save" >&2; exit 12; }
import -window root "$OUT/failed.png"
xdotool windowfocus --sync "$err"
xdotool key Return
gone '^Korvahlen$' || exit 13
edit_kept failed-kept.png || exit 14
[ "$(ls "$PICS")" = p.png ] || { echo "something was written: $(ls "$PICS")" >&2; exit 15; }

# Saved this time: the show starts once the file is written, with the edit in it.
xdotool key n
shoot_until_shows edited3.png 512 384 '#00FFFF' || exit 16
dlg=$(save_then_show) || exit 17
xdotool windowfocus --sync "$dlg"
xdotool key ctrl+a
xdotool type "$PICS/saved.png"
xdotool key Return
options=$(window '^Slide Show Options$') || { echo "the show did not start after the save" >&2; exit 18; }
[ "$(identify -format '%w %h %[pixel:p{5,5}]' "$PICS/saved.png")" = "320 240 srgb(0,255,255)" ] ||
  { echo "saved.png: $(identify -format '%w %h %[pixel:p{5,5}]' "$PICS/saved.png")" >&2; exit 19; }
xdotool windowfocus --sync "$options"
xdotool key Escape
gone '^Slide Show Options$' || exit 20
xdotool windowfocus --sync "$fs"
xdotool key Escape
ends_cleanly || exit 21
exit 0
)SH";

// A looping show that runs when the session ends (a log-out sends TERM): the program ends, as
// it does without a show.
const char* const kSessionEndScript = R"SH(start "$PICS/p0.png"
fs=$(window '^p0\.png - Korvahlen') || exit 3
windows() { xdotool search --onlyvisible --class plinder | sort; }
before=$(windows)
xdotool windowfocus --sync "$fs"
xdotool key s
opt=$(window '^Slide Show Options$') || { echo "S opened no options window" >&2; exit 4; }
xdotool windowfocus --sync "$opt"
until_holds active_is 'Slide Show Options' || exit 4
xdotool key Return
gone '^Slide Show Options$' || exit 5
# The show's own window is up.
until_holds eval '[ "$(windows)" != "$before" ]' || { echo "no show" >&2; exit 6; }
kill -TERM $pid
ends_cleanly || { import -window root "$OUT/stayed.png"; exit 7; }
exit 0
)SH";

}  // namespace

TEST(SlideShowOnXDisplay, ALoopingShowEndsWithTheSession)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("plinder");
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    for (int i = 0; i < 3; ++i) {
        QImage img(320, 240, QImage::Format_RGB32);
        img.fill(QColor(40 * i, 255 - 40 * i, 0));
        ASSERT_TRUE(img.save(session.Pics + QString("/p%1.png").arg(i), "PNG"));
    }
    TProgramSettings s;
    s.FirstTimeInFullScreen = false;
    s.SS_UseRepeat = true;
    s.SS_DelayTime = 1;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    ASSERT_NO_FATAL_FAILURE(session.Run(kSessionEndScript, {})) << session.Output().toStdString();
}

TEST(SlideShowOnXDisplay, ASaveThatWritesNothingKeepsTheEditAndStartsNoShowOneThatWritesStartsIt)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"convert"}); !why.empty())
        GTEST_SKIP() << why;
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 0));
    ASSERT_TRUE(img.save(session.Pics + "/p.png", "PNG"));
    ASSERT_NO_FATAL_FAILURE(session.Run(kUnsavedScript, {})) << session.Output().toStdString();
}

TEST(SlideShowOnXDisplay, SFromTheFirstFullScreenAndTheMenuOpenTheOptionsAndTheShowRuns)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"convert"}); !why.empty())
        GTEST_SKIP() << why;
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    for (int i = 0; i < 3; ++i) {
        QImage img(320, 240, QImage::Format_RGB32);
        img.fill(colours[i]);
        ASSERT_TRUE(img.save(session.Pics + QString("/p%1.png").arg(i), "PNG"));
    }
    ASSERT_NO_FATAL_FAILURE(session.Run(kScript, {})) << session.Output().toStdString();

    const QString& samples = session.Output();
    bool sawRed = false;
    for (const QString& line : samples.split('\n', Qt::SkipEmptyParts)) {
        const QStringList v = line.split(' ');
        if (v.size() != 3)
            continue;
        const int r = v[0].toInt(), g = v[1].toInt();
        if (r > 100 && g < 15)
            sawRed = true;  // the first picture, shown or fading in
    }
    // Whether a screenshot falls inside a fade depends on the machine's load, so the
    // blended frames are checked in-process (SlideShow and transition tests); here the show
    // must go from the first picture to the second.
    EXPECT_TRUE(sawRed) << samples.toStdString();

    // The delay typed into the seconds field was kept.
    const auto saved = ReadSettingsFile(session.SettingsFile());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->SS_DelayTime, 4);
}

}  // namespace slide_show_xvfb_test
