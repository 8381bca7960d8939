// The program held on one processor core that two busy loops share with it, stepping back and
// forth through large pictures whose files were written minutes apart (a 16-bit PNG among
// JPEGs): after every step the window's title and the picture on screen name the same file, the
// one the step went to, and the program's check of its record finds nothing to put right. The
// steps wait on what the window shows, never on time.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "support/files.h"
#include "support/starved_core.h"
#include "support/xvfb_session.h"

namespace busy_core_xvfb_test {

using namespace frametest;
using plindertest::TXvfbSession;

namespace {

// $CPU: the core. The program starts on 13.jpg, so that the time of the file on screen is known
// from the first moment on; each step is "key file colour-pattern", the colour that of the
// screen's centre.
const char* const kScript = R"sh(taskset -c "$CPU" "$PROGRAM" "$PICS/13.jpg" >>"$OUT/program.log" 2>&1 &
pid=$!
taskset -c "$CPU" sh -c 'while :; do :; done' &
spin1=$!
taskset -c "$CPU" sh -c 'while :; do :; done' &
spin2=$!
trap 'kill $spin1 $spin2 $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
win=$(await 300 --onlyvisible --name 'Korvahlen' | head -1)
[ -n "$win" ] || { echo "no window" >&2; exit 3; }
# Polls the title until it names $1, five minutes at the most.
wait_title() {
  local end=$((SECONDS + 300)) name
  while [ $SECONDS -lt $end ]; do
    name=$(xdotool getwindowname "$win")
    case "$name" in "$1 - "*) return 0;; esac
    sleep 0.2
  done
  echo "after $2: the title stayed \"$name\"" >&2
  return 1
}
wait_title 13.jpg start || exit 4
xdotool windowfocus --sync "$win"
n=0
while read -r key file colour <&3; do
  n=$((n + 1))
  xdotool key --clearmodifiers "$key"
  wait_title "$file" "step $n ($key to $file)" || exit 5
  shoot_until_shows "step$n.png" 512 384 "$colour" || { echo "step $n: $file named over another picture" >&2; exit 6; }
  case "$(xdotool getwindowname "$win")" in "$file - "*) ;; *) echo "step $n: the title left $file" >&2; exit 7;; esac
done 3<<EOF
Left 12.png #[0-3]?[9A-F]?[0-3]?
Left 11.jpg #[C-F]?[0-3]?[0-3]?
Right 12.png #[0-3]?[9A-F]?[0-3]?
Right 13.jpg #[0-3]?[0-3]?[C-F]?
Left 12.png #[0-3]?[9A-F]?[0-3]?
Right 13.jpg #[0-3]?[0-3]?[C-F]?
Left 12.png #[0-3]?[9A-F]?[0-3]?
EOF
if grep -q 'Shown file check' "$OUT/program.log"; then grep 'Shown file check' "$OUT/program.log" >&2; exit 8; fi
exit 0
)sh";

}  // namespace

TEST(BusyCoreOnXDisplay, EveryStepShowsThePictureItNames)
{
    EnsureApp();
    TXvfbSession session("plinder");
    const plindertest::TStarvedCore core;
    if (const std::string why = session.Missing({"taskset", "convert"}); !why.empty())
        GTEST_SKIP() << why;
    const std::string pics = plindertest::Quote(session.Pics.toStdString());
    plindertest::Run("cd " + pics + " && convert -size 6000x4000 xc:red 11.jpg && "
                     "convert -size 3000x2000 gradient:'#00FF00'-'#00A000' -alpha set -depth 16 PNG64:12.png && "
                     "convert -size 4000x3000 xc:blue 13.jpg");
    const QDateTime base = QDateTime::currentDateTime().addSecs(-900);
    int minute = 0;
    for (const char* name : {"11.jpg", "12.png", "13.jpg"}) {
        ASSERT_TRUE(QFile::exists(session.Pics + "/" + name)) << name;
        ASSERT_TRUE(SetModified(session.Pics + "/" + name, base.addSecs(60 * minute++)));
    }
    // The window mode: a start on a file opens in the main window, not in full screen.
    TProgramSettings settings;
    settings.LaunchMode = 1;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.Run(kScript, {{"CPU", core.Text()}}, 40 * 60 * 1000);
}

}  // namespace busy_core_xvfb_test
