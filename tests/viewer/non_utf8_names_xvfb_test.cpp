// The program on a virtual X display with a file whose name is not valid UTF-8 beside one whose
// name is: named on the command line it opens, its name shown with replacement characters, the
// folder's list holds both and the steps reach each, the file's properties describe it, and a
// second start hands it over.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "support/xvfb_session.h"

namespace non_utf8_names_xvfb_test {

using namespace frametest;
using plindertest::TXvfbSession;

namespace {

const char* const kScript = R"sh(bad="$PICS/IMG_$(printf '\377\376')BAD.JPG"
mv "$PICS/red.jpg" "$bad" || exit 2
shown="IMG_$(printf '\357\277\275\357\277\275')BAD.JPG - Korvahlen Plinder 3.3"
title_is() { [ "$(xdotool getwindowname "$win")" = "$1" ]; }
# The colour at the middle of the window: red for the file of the odd name, green for the other.
middle_shows() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$win")"
  shoot_until_shows "$1.png" $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) "$2"
}
start "$bad"
win=$(window '^IMG_.*BAD\.JPG - Korvahlen') || { cat "$OUT/program.log" >&2; exit 3; }
until_holds title_is "$shown" || exit 4
middle_shows bad '#F?0?0?' || exit 5
# The file's own properties, read by its bytes.
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers alt+i
box=$(window '^Korvahlen$') || exit 15
until_holds grep -q "Name: IMG_$(printf '\357\277\275\357\277\275')BAD.JPG" "$OUT/program.log" || exit 16
grep -q 'Size: [1-9][0-9,]* bytes' "$OUT/program.log" || exit 17
xdotool windowfocus --sync "$box"
xdotool key --clearmodifiers Return
gone '^Korvahlen$' || exit 18
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers Home
until_holds title_is "IMG_0002.JPG - Korvahlen Plinder 3.3" || exit 6
middle_shows first '#0?[8-F]?0?' || exit 7
xdotool key --clearmodifiers End
until_holds title_is "$shown" || exit 8
middle_shows last '#F?0?0?' || exit 9
# A second start on the file, from another folder, while the window shows the other picture.
xdotool key --clearmodifiers Home
until_holds title_is "IMG_0002.JPG - Korvahlen Plinder 3.3" || exit 10
(cd / && "$PROGRAM" "$bad") >>"$OUT/second.log" 2>&1 || { cat "$OUT/second.log" >&2; exit 11; }
until_holds title_is "$shown" || exit 12
middle_shows handed '#F?0?0?' || exit 13
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers alt+x
ends_cleanly || exit 14
exit 0
)sh";

}  // namespace

TEST(NonUtf8NamesOnXDisplay, TheCommandLineTheFolderListAndASecondStartReachTheFile)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"convert"}); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(SaveSolid(session.Pics + "/IMG_0002.JPG", 800, 600, Qt::green, "JPEG"));
    ASSERT_TRUE(SaveSolid(session.Pics + "/red.jpg", 800, 600, Qt::red, "JPEG"));
    TProgramSettings settings;
    settings.LaunchMode = 1;  // in the window, whose caption names the file
    settings.FirstTimeInFullScreen = false;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    // The session's folder is removed by Qt, which misses a name that is not UTF-8.
    struct TRemoveBad {
        std::string path;
        ~TRemoveBad()
        {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } removeBad{session.Pics.toStdString() + "/IMG_\xff\xfe" "BAD.JPG"};
    session.Run(kScript, {{"QT_LOGGING_RULES", "plinder.shell.messages.debug=true"}});
}

}  // namespace non_utf8_names_xvfb_test
