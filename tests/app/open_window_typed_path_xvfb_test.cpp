// A full path typed into the Open window, then Return, through the real program on a virtual X
// display, from a fresh private home, the keys reaching the window while it does not have the
// keyboard: the picture the path names, in the folder the window shows or in another, opens. No
// window manager runs: one gives the window the keyboard back, and the keys sent to a window (not
// through XTEST, which types where the keyboard is) come out of order under matchbox.
// What follows is read from the window's title, never from the program's own state.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/qt_app.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>

#include <ostream>
#include <string>

namespace open_window_typed_path_xvfb_test {

using plindertest::EnsureApp;
using plindertest::TXvfbSession;

namespace {

const char* const kScript = R"sh(
fail() { echo "$TARGET under ${WINDOW_MANAGER:-no manager}: $*" >&2; import -window root "$OUT/failed.png" 2>/dev/null; exit 1; }
title_is() { last=$(xdotool getwindowname "$win" 2>/dev/null); case "$last" in $1) return 0;; esac; return 1; }
start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || fail "no window"
xdotool windowfocus --sync "$win"
xdotool key o
open=$(window '^Open$') || fail "O opened no Open window"
xdotool windowfocus --sync "$open"
until_holds has_focus fileNameEdit || fail "the name box has no focus: $(focus_report)"
# The window loses the keyboard, and the keys reach its name box all the same, as keys typed
# ahead are handed to a window that is not yet active on a starved machine.
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
xdotool windowfocus "$root"
until_holds eval '! active_is Open' || fail "the Open window stayed active"
xdotool type --window "$open" --delay 150 "$PICS/$TARGET"
xdotool key --window "$open" Return
until_holds title_is "${TARGET##*/} - Korvahlen*" || fail "the title is $last"
gone '^Open$' || fail "the Open window stayed"
xdotool windowfocus --sync "$win"
xdotool key alt+x
ends_cleanly || fail "the program did not end cleanly"
)sh";

struct TCase {
    const char* target;  // beside the pictures' folder
    const char* windowManager;  // none when empty
};

void PrintTo(const TCase& c, std::ostream* os)
{
    *os << c.target << " under " << (*c.windowManager ? c.windowManager : "no window manager");
}

const TCase kCases[] = {
    {"b.jpg", ""},
    {"other/c.jpg", ""},
};

}  // namespace

class OpenWindowTypedPath : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override { EnsureApp(); }
};

TEST_P(OpenWindowTypedPath, TheFileTheTypedPathNamesOpens)
{
    const TCase& c = GetParam();
    TXvfbSession session("plinder");
    const char* wm = std::string(c.windowManager) == "matchbox" ? "matchbox-window-manager" : c.windowManager;
    if (const std::string why = session.Missing({*wm ? wm : "xwininfo", "xwininfo"}); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(QDir().mkpath(session.Pics + "/other"));
    for (const char* name : {"a.jpg", "b.jpg", "other/c.jpg"}) {
        QImage img(1200, 900, QImage::Format_RGB32);
        img.fill(QColor(40 + 60 * (name[0] - 'a'), 40, 200));
        ASSERT_TRUE(img.save(session.Pics + "/" + name, "JPEG", 90));
    }
    TProgramSettings s;
    s.LaunchMode = 1;
    s.FirstTimeInFullScreen = false;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), s));
    session.Run(kScript, {{"WINDOW_MANAGER", QString::fromLatin1(c.windowManager)},
                          {"TARGET", QString::fromLatin1(c.target)}});
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenWindowTypedPath, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) {
                             return std::string(p.param.target[0] == 'o' ? "OtherFolder_" : "ShownFolder_") +
                                    (*p.param.windowManager ? p.param.windowManager : "NoManager");
                         });

}  // namespace open_window_typed_path_xvfb_test
