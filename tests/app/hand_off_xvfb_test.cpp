// Second starts handing their path to the program running on a virtual X display: each one
// ends at once, also when what it hands over opens a box in the first (a password, a failure),
// and a path that cannot be shown is told there while the shown picture stays.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/wait_limit.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

using plindertest::EnsureApp;
using plindertest::TXvfbSession;
using plindertest::WriteFile;

namespace {

// hand PATH STATUS BOX KEEP: a second start on PATH must end by itself with STATUS; then a
// window named BOX shows in the first, is closed with Escape, and with KEEP the first still
// shows a.png.
const char* const kScript = R"sh(start "$PICS/a.png"
win=$(window '^a\.png - Korvahlen') || exit 3
hand() {
  timeout "$STEP" "$PROGRAM" "$1"
  local status=$?
  [ $status -eq "$2" ] || { echo "$1: the second start ended with $status" >&2; return 1; }
  local box
  box=$(window "$3") || { echo "$1: no box in the first" >&2; return 1; }
  xdotool windowfocus --sync "$box"
  xdotool key --clearmodifiers Escape
  gone "$3"
  if [ "$4" = keep ]; then
    case "$(xdotool getwindowname "$win")" in 'a.png - '*) ;; *) echo "$1: the picture went" >&2; return 1;; esac
  fi
}
hand "$DIR/notes.txt" 0 '^Korvahlen$' keep || exit 4
hand "$DIR/missing.png" 1 '^Korvahlen$' keep || exit 5
hand "$DIR/empty" 0 '^Korvahlen$' keep || exit 6
hand "$DIR/secret.zip" 0 '^Enter password$' - || exit 7
hand "$DIR/texts.zip" 0 '^Korvahlen$' - || exit 8
kill -TERM $pid
ends_cleanly || exit 9
exit 0
)sh";

bool Zip(const QString& folder, const QStringList& args)
{
    QProcess zip;
    zip.setWorkingDirectory(folder);
    zip.start("zip", args);
    return zip.waitForFinished(plindertest::kWaitLimitMs) && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}

}  // namespace

TEST(HandOffOnXDisplay, SecondStartsEndAtOnceAndWhatCannotBeShownIsToldInTheFirst)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"zip"}); !why.empty())
        GTEST_SKIP() << why;
    const QString dir = session.Dir();
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(session.Pics + "/a.png"));
    WriteFile(dir + "/notes.txt", "just text");
    WriteFile(dir + "/empty/readme.txt", "no pictures here");
    ASSERT_TRUE(Zip(session.Pics, {"-q", "-P", "secret", dir + "/secret.zip", "a.png"}));
    ASSERT_TRUE(Zip(dir, {"-q", dir + "/texts.zip", "notes.txt"}));
    // The first start opens in its window, not in full screen.
    TProgramSettings settings;
    settings.LaunchMode = 1;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.Run(kScript, {{"DIR", dir}});
}
