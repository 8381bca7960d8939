// The program itself on a virtual X display: opened on a folder it shows the first picture,
// and the Right key shows the next. The screen's centre pixel tells which picture is shown.
// Without a window manager nothing holds the window to the screen: what it shows must not
// stretch it. Quick taps on large pictures each step once. Files handed over from second starts
// while a modal box is open wait for the box.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "support/files.h"
#include "support/wait_limit.h"
#include "support/xvfb_session.h"

namespace xvfb_test {

using namespace frametest;
using plindertest::TXvfbSession;

namespace {

// Polls the screen's centre (no fixed waits: each poll is one screenshot) until it matches a
// colour pattern, then keeps that screenshot.
const char* const kScript = R"(start "$PICS"
win=$(window 'Korvahlen') || exit 3
shoot_until_shows first.png 512 384 '#[EF]?[0-3]?[0-3]?' || exit 4
xdotool windowfocus "$win"
xdotool key --clearmodifiers Right
shoot_until_shows second.png 512 384 '#[0-3]?[EF]?[0-3]?' || exit 5
exit 0
)";

// Opens $START, steps on with Right to the picture named $NEXT and writes the window's
// geometry once that one is shown: a window stretched by the first stays stretched.
const char* const kGeometryScript = R"(start "$START"
win=$(window 'Korvahlen') || exit 3
await "$STEP" --name "^$FIRST - " >/dev/null || exit 4
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers Right
await "$STEP" --name "^$NEXT - " >/dev/null || exit 5
xdotool getwindowgeometry --shell "$win" >"$OUT/geometry" || exit 6
exit 0
)";

// Taps keys on large pictures faster than they load; the title must reach the picture that
// every tap acted on.
const char* const kTapScript = R"sh(start "$PICS"
win=$(window 'Korvahlen') || exit 3
wait_title() {
  end=$((SECONDS + STEP))
  while [ $SECONDS -lt $end ]; do
    case "$(xdotool getwindowname "$win")" in "$1 - "*) return 0;; esac
  done
  echo "title: $(xdotool getwindowname "$win")" >&2
  return 1
}
wait_title p1.jpg || exit 4
xdotool windowfocus --sync "$win"
xdotool key --delay 60 space Right space space Right Right
wait_title p7.jpg || exit 5
exit 0
)sh";

// A RAW file handed over from a second start opens the first-time tips box from inside the
// hand-off; that sender ends at once all the same. Six more files are handed over under the
// box, which must stay in front; when it is closed the last one is shown.
const char* const kHandOffScript = R"(start
win=$(window 'Korvahlen Plinder') || exit 3
timeout "$STEP" "$PROGRAM" "$PICS/first.nef" || { echo "the first sender did not end by itself" >&2; exit 4; }
box=$(window '^Korvahlen$') || { echo "the tips box did not open" >&2; exit 4; }
for i in 1 2 3 4 5 6; do timeout "$STEP" "$PROGRAM" "$PICS/h$i.nef" || exit 5; done
# Children of the root window are listed top-most first.
top=$(xwininfo -root -children | grep -E '"([^"]* - )?Korvahlen( Plinder [0-9.]+)?"' | head -1)
case "$top" in *'"Korvahlen"'*) ;; *) echo "the box went behind the main window; in front: $top" >&2; exit 6;; esac
xdotool windowfocus --sync "$box"
xdotool key --clearmodifiers Return
await "$STEP" --onlyvisible --name '^h6\.nef - Korvahlen Plinder' >/dev/null || { echo "the last hand-off was not opened" >&2; exit 7; }
kill -0 $pid || { echo "the program did not survive the box" >&2; exit 8; }
kill -TERM $pid
ends_cleanly || exit 9
exit 0
)";

QColor ScreenCentre(const QString& path)
{
    QImage img(path);
    return img.isNull() ? QColor() : img.pixelColor(img.width() / 2, img.height() / 2);
}

// A GIF of the given frames, each one pixel at the top left of a 1 x 65280 screen: the screen
// size is what a player sizes its picture by.
QByteArray TallScreenGif(int frames)
{
    QByteArray b("GIF89a");
    const auto le16 = [&b](int v) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    };
    le16(1);
    le16(65280);
    b.append("\x80\x00\x00\xFF\x00\x00\x00\x00\xFF", 9);  // two global colours: red, blue
    b.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int i = 0; i < frames; ++i) {
        b.append("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
        b.append(',');
        le16(0);
        le16(0);
        le16(1);
        le16(1);
        b.append('\0');
        // Codes of 3 bits: clear, the colour, end.
        b.append(i % 2 ? "\x02\x02\x4C\x01\x00" : "\x02\x02\x44\x01\x00", 5);
    }
    b.append(';');
    return b;
}

// Runs script on the session's screen; the variables go to the script. Skips when the tools or
// the program are missing.
void RunOnXDisplay(TXvfbSession& session, const char* script, TXvfbSession::TVars vars)
{
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    // These runs look at the main window: a start on a file opens there, not in full screen.
    TProgramSettings settings;
    settings.LaunchMode = 1;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.Run(script, vars);
}

}  // namespace

TEST(FrameOnXDisplay, ShowsTheFirstPictureAndTheNextOnRight)
{
    EnsureApp();
    TXvfbSession session("plinder");
    ASSERT_TRUE(SaveSolid(session.Pics + "/a2.jpg", 1600, 1200, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(session.Pics + "/a10.png", 800, 600, Qt::green, "PNG"));
    ASSERT_TRUE(SaveSolid(session.Pics + "/B1.bmp", 800, 600, Qt::blue, "BMP"));

    RunOnXDisplay(session, kScript, {});
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_EQ(Dominant(ScreenCentre(session.Out + "/first.png")), 'r');
    EXPECT_EQ(Dominant(ScreenCentre(session.Out + "/second.png")), 'g');
}

TEST(FrameOnXDisplay, WindowStaysOnTheScreenWhateverItShows)
{
    EnsureApp();
    struct Case {
        const char* Name;
        QString Folder;  // under the test's folder
        QString First;    // shown first; a small PNG "z.png" follows it
        QByteArray Bytes; // of the first; none: a small PNG
    };
    const QString longName(200, QLatin1Char('n'));
    const Case cases[] = {
        {"animated GIF on a 1 x 65280 screen", "pics", "tall.gif", TallScreenGif(2)},
        {"path wider than the screen", longName + "/" + longName, longName + ".png", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TXvfbSession session("plinder");
        const QString pics = session.Dir() + "/" + c.Folder;
        ASSERT_TRUE(QDir().mkpath(pics));
        if (c.Bytes.isEmpty())
            ASSERT_TRUE(SaveSolid(pics + "/" + c.First, 64, 48, Qt::red, "PNG"));
        else
            WriteBytes(pics + "/" + c.First, c.Bytes);
        ASSERT_TRUE(SaveSolid(pics + "/z.png", 64, 48, Qt::green, "PNG"));

        RunOnXDisplay(session, kGeometryScript, {{"START", pics + "/" + c.First}, {"FIRST", c.First}, {"NEXT", "z.png"}});
        if (HasFatalFailure() || IsSkipped())
            return;
        QSettings geometry(session.Out + "/geometry", QSettings::IniFormat);
        const int x = geometry.value("X").toInt(), y = geometry.value("Y").toInt();
        const int w = geometry.value("WIDTH").toInt(), h = geometry.value("HEIGHT").toInt();
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
        EXPECT_LE(x + w, 1024) << "at " << x << " width " << w;
        EXPECT_LE(y + h, 768) << "at " << y << " height " << h;
    }
}

TEST(FrameOnXDisplay, EveryQuickTapOnLargePicturesSteps)
{
    EnsureApp();
    TXvfbSession session("plinder");
    // 12-megapixel pictures: shown first from a screen-size copy, and slow enough to load that
    // the taps queue up.
    for (int i = 1; i <= 7; ++i)
        ASSERT_TRUE(SaveSolid(session.Pics + QString("/p%1.jpg").arg(i), 4000, 3000, i % 2 ? Qt::red : Qt::green, "JPEG"));
    RunOnXDisplay(session, kTapScript, {});
}

TEST(FrameOnXDisplay, HandOffsUnderTheRawTipsBoxWaitForItAndTheLastOneOpens)
{
    if (QStandardPaths::findExecutable("xwininfo").isEmpty())
        GTEST_SKIP() << "xwininfo is not installed";
    EnsureApp();
    TXvfbSession session("plinder");
    // The tips box comes with the kind of file, whatever its content.
    for (const QString name : {"first", "h1", "h2", "h3", "h4", "h5", "h6"})
        WriteBytes(session.Pics + "/" + name + ".nef", "not really a camera file");
    RunOnXDisplay(session, kHandOffScript, {});
}

namespace {

// Opens $FILE and keeps two screenshots: the first once the centre shows $FIRST, the second once
// it shows $SECOND (an animated picture), or after eight more polls that all still show $FIRST
// (a still one).
const char* const kGifScript = R"(start "$FILE"
window 'Korvahlen' >/dev/null || exit 3
centre() { import -window root -crop 1x1+512+384 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }
shoot_until_shows first.png 512 384 "$FIRST" || exit 4
if [ -n "$SECOND" ]; then
  shoot_until_shows second.png 512 384 "$SECOND" || exit 5
else
  for i in $(seq 1 8); do c=$(centre); case "$c" in $FIRST) ;; *) echo "changed to $c" >&2; exit 6;; esac; done
  import -window root "$OUT/second.png"
fi
exit 0
)";

QImage MiddleOf(const QString& path)
{
    const QImage img(path);
    return img.isNull() ? img : img.copy(img.width() / 2 - 100, img.height() / 2 - 60, 200, 120);
}

}  // namespace

TEST(FrameOnXDisplay, AnAnimatedGifChangesOverTimeAndAStillOneDoesNot)
{
    if (!plindertest::HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    EnsureApp();
    TXvfbSession anim("plinder"), still("plinder");
    QProcess p;
    // No dithering: ImageMagick's fills a 128 MB table for each frame (seconds under load), and
    // solid frames come out the same without it.
    p.start(QString::fromStdString(plindertest::kConvert.string()),
            {"-delay", "30", "-size", "300x200", "xc:red", "xc:blue", "-loop", "0", "+dither", "-colors", "256", anim.Pics + "/anim.gif"});
    ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0);
    p.start(QString::fromStdString(plindertest::kConvert.string()), {"-size", "300x200", "xc:lime", "+dither", "-colors", "256", still.Pics + "/still.gif"});
    ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0);

    RunOnXDisplay(anim, kGifScript,
                  {{"FILE", anim.Pics + "/anim.gif"}, {"FIRST", "#[EF]?[0-3]?[0-3]?"}, {"SECOND", "#[0-3]?[0-3]?[EF]?"}});
    if (HasFatalFailure() || IsSkipped())
        return;
    EXPECT_NE(MiddleOf(anim.Out + "/first.png"), MiddleOf(anim.Out + "/second.png"));

    RunOnXDisplay(still, kGifScript, {{"FILE", still.Pics + "/still.gif"}, {"FIRST", "#[0-3]?[EF]?[0-3]?"}, {"SECOND", ""}});
    if (HasFatalFailure())
        return;
    const QImage a = MiddleOf(still.Out + "/first.png"), b = MiddleOf(still.Out + "/second.png");
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a, b);
}

}  // namespace xvfb_test
