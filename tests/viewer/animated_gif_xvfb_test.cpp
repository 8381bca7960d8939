// The program started on an animated GIF of 3,600 frames of 640 x 480 (more pixels than one
// image may hold at once) on a virtual display, from a fresh private home, typed to through
// XTEST: its first frame shows while the later frames are still to be read, a key is answered
// then (the zoom key makes the picture fill the screen), and the animation goes on to its later
// frames. The colours come from the screen.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "support/files.h"
#include "support/xvfb_session.h"

namespace animated_gif_xvfb_test {

using namespace frametest;
using plindertest::Quote;
using plindertest::TXvfbSession;

namespace {

// Full screen on black, 1024 x 768: the 640 x 480 picture lies centred, (20, 384) beside it.
const char* const kScript = R"sh(start "$PICS/anim.gif"
win=$(window '^anim\.gif - Korvahlen') || exit 3
frame_colour() {
  last=$(at "$1" 512 384)
  case "$last" in '#FF0000'|'#00FF00'|'#0000FF') return 0;; esac
  return 1
}
edge_lit() {
  last=$(at "$1" 20 384)
  case "$last" in '#FF0000'|'#00FF00'|'#0000FF') return 0;; esac
  return 1
}
later_frame() {
  last=$(at "$1" 512 384)
  case "$last" in '#00FF00'|'#0000FF') return 0;; esac
  return 1
}
shoot_until first.png frame_colour first.png || exit 4
shows first.png 20 384 '#000000' || { echo "beside the picture: $last" >&2; exit 5; }
xdotool windowfocus --sync "$win"
xdotool key equal
shoot_until zoomed.png edge_lit zoomed.png || exit 6
shoot_until later.png later_frame later.png || exit 7
xdotool windowfocus --sync "$win"
xdotool key Escape
ends_cleanly || exit 8
exit 0
)sh";

}  // namespace

TEST(AnimatedGifOnXDisplay, TheFirstFrameShowsAndKeysAreAnsweredWhileTheRestIsRead)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"convert", "gifsicle"}); !why.empty())
        GTEST_SKIP() << why;
    const std::string pics = Quote(session.Pics.toStdString());
    int status = 0;
    plindertest::Run("cd " + pics + " && convert -delay 20 -size 640x480 xc:red xc:lime xc:blue -loop 0 " +
                         "+dither -colors 256 three.gif 2>&1",
                     &status);
    ASSERT_EQ(status, 0);
    // 1,200 rounds of the three frames: 3,600 frames of 307,200 pixels, about 4 MB.
    std::string merge = "cd " + pics + " && gifsicle --merge";
    for (int i = 0; i < 1200; ++i)
        merge += " three.gif";
    plindertest::Run(merge + " -o anim.gif 2>&1", &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(QFile::exists(session.Pics + "/anim.gif"));
    TProgramSettings settings;
    settings.FirstTimeInFullScreen = false;
    settings.DisplayFilenameInFull = false;
    settings.FullBKColor = 0;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.Run(kScript);
}

}  // namespace animated_gif_xvfb_test
