// The program on a virtual X display with files that must not be trusted: a GIF of a few
// hundred bytes that claims a screen of 20000 x 20000 shows within a memory limit far below that
// screen, and named pipes named like pictures are never read: given on the command line they
// are refused with a message, in a folder they are left out of the list, and the window answers.
#include <gtest/gtest.h>

#include <QDir>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "support/xvfb_session.h"

namespace untrusted_files_xvfb_test {

using namespace frametest;
using plindertest::TXvfbSession;

namespace {

void WriteSettings(const TXvfbSession& session, bool inWindow)
{
    TProgramSettings settings;
    settings.LaunchMode = inWindow ? 1 : 0;
    settings.FirstTimeInFullScreen = false;
    settings.DisplayFilenameInFull = false;  // nothing but the picture on the black screen
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
}

// Full screen on the GIF under a limit of the address space that one canvas of its claimed
// screen alone would pass: its frames (red, then green, 64 x 64) show as a square of their own
// size or fitted larger, and a TERM ends the program as usual.
const char* const kHugeGifScript = R"sh(prlimit --as="$LIMIT" -- "$PROGRAM" "$PICS/huge.gif" >>"$OUT/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
window '^huge\.gif - Korvahlen' >/dev/null || exit 3
square() {
  import -window root "$OUT/s.png"
  last=$(convert "$OUT/s.png" -fuzz 10% -fill magenta -opaque red -opaque lime -fill black +opaque magenta \
    -format '%@' info: 2>/dev/null)
  local size=${last%%+*}
  [ "${size%x*}" = "${size#*x}" ] && [ "${size%x*}" -ge 64 ] 2>/dev/null
}
end=$((SECONDS + STEP)); while [ $SECONDS -lt $end ]; do square && break; sleep 0.05; done
square || { echo "no square of the frames on the screen: ${last:-nothing}" >&2; exit 4; }
kill -TERM $pid
ends_cleanly || exit 5
exit 0
)sh";

}  // namespace

TEST(UntrustedFilesOnXDisplay, AGifClaimingAHugeScreenShowsWithinAMemoryLimit)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"prlimit", "convert"}); !why.empty())
        GTEST_SKIP() << why;
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's shadow memory alone takes more address space than any limit";
#endif
    WriteHugeScreenGif(session.Pics + "/huge.gif");
    ASSERT_NO_FATAL_FAILURE(WriteSettings(session, false));
    // 1.5 GB of address space: the program needs a fifth of it, a canvas of the claimed screen
    // 1.6 GB. Two malloc arenas keep the reserve of the program's threads small on any machine.
    session.Run(kHugeGifScript, {{"LIMIT", "1500000000"}, {"MALLOC_ARENA_MAX", "2"}});
}

namespace {

// pipe.avi on the command line: a message that names it, and the program ends once it is read.
// A folder of a picture and pipes named like pictures (one through a link): the picture alone
// is listed, End stays on it and Alt+I still answers. A folder of pipes alone has no pictures.
const char* const kPipesScript = R"sh(mkfifo "$PICS/pipe.avi" "$PICS/mixed/b.jpg" "$PICS/pipes/p.jpg" || exit 2
ln -s b.jpg "$PICS/mixed/c.jpg" && ln -s p.jpg "$PICS/pipes/q.jpg" || exit 2
# The message box, once it is up, and what it says in the log; Return answers it.
answer_box() {
  local box
  box=$(window '^Korvahlen$') || { echo "no message: $1" >&2; return 1; }
  grep -q "$2" "$OUT/program.log" || { echo "the message does not say \"$2\"" >&2; return 1; }
  xdotool windowfocus --sync "$box"
  xdotool key --clearmodifiers Return
}
# A program stuck on a pipe would take no TERM: when the run is ended, it is killed.
trap 'kill -KILL ${pid:-} 2>/dev/null; exit 143' TERM
ends_with() {
  wait $pid; local status=$?
  trap - EXIT
  [ $status -eq "$1" ] || { echo "the program ended with $status" >&2; return 1; }
}
start "$PICS/pipe.avi"
answer_box 'pipe.avi' 'It is a named pipe, not a file.' || exit 3
ends_with 1 || exit 4
start "$PICS/mixed"
win=$(window '^a\.png - Korvahlen') || exit 5
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers End
xdotool key --clearmodifiers alt+i
answer_box 'the window did not answer' 'Name: a.png' || exit 6
case "$(xdotool getwindowname "$win")" in 'a.png - '*) ;; *) echo "End went to $(xdotool getwindowname "$win")" >&2; exit 7;; esac
gone '^Korvahlen$'
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers alt+x
ends_cleanly || exit 8
start "$PICS/pipes"
answer_box 'pipes' 'Image files not found.' || exit 9
ends_with 1 || exit 10
exit 0
)sh";

}  // namespace

TEST(UntrustedFilesOnXDisplay, NamedPipesAreNeitherOpenedNorListed)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"mkfifo"}); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(QDir().mkpath(session.Pics + "/mixed") && QDir().mkpath(session.Pics + "/pipes"));
    ASSERT_TRUE(SaveSolid(session.Pics + "/mixed/a.png", 64, 48, Qt::red, "PNG"));
    ASSERT_NO_FATAL_FAILURE(WriteSettings(session, true));
    session.Run(kPipesScript, {{"QT_LOGGING_RULES", "plinder.shell.messages.debug=true"}});
}

}  // namespace untrusted_files_xvfb_test
