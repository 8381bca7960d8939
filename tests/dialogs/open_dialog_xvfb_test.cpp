// The program on a virtual X display from a fresh home: O opens the picture open dialog, and
// moving to another file in its list previews that file in the dialog's picture panel; a file
// deleted in its list goes to the trash.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSettings>
#include <QUrl>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "dialog_support.h"
#include "support/xvfb_session.h"

using namespace dialogtest;
using plindertest::EnsureApp;
using plindertest::TXvfbSession;

namespace {

// The viewer shows the green a.png; the magenta b.png can only appear in the dialog's preview.
// The file list is reached by its name with Shift+Tab; each Down moves to the next file.
const char* const kScript = R"sh(start "$PICS/a.png"
win=$(window 'Korvahlen') || exit 3
timeout "$STEP" xdotool search --sync --onlyvisible --name '^a.png - ' >/dev/null || exit 4
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers o
dlg=$(window '^Open$') || { echo "O opened no dialog" >&2; exit 5; }
xdotool getwindowgeometry --shell "$dlg" >"$OUT/dialog"
eval "$(cat "$OUT/dialog")"
magenta() {
  last=$(convert "$OUT/$1" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -alpha off -fill black +opaque '#FF00FF' \
    -fill white -opaque '#FF00FF' -format '%[fx:round(mean*w*h)]' info:)
  [ "$last" -gt "$2" ]
}
import -window root "$OUT/before.png"
xdotool windowfocus --sync "$dlg"
until_holds active_is 'Open' || exit 5
focus_on treeView shift+Tab || exit 5
xdotool key --clearmodifiers Down
xdotool key --clearmodifiers Down
shoot_until after.png magenta after.png 500 || exit 6
xdotool key --clearmodifiers Escape
exit 0
)sh";

int MagentaIn(const QImage& shot, const QRect& area)
{
    int n = 0;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (shot.pixel(x, y) & 0xFFFFFF) == 0xFF00FF;
    return n;
}

}  // namespace

TEST(OpenDialogOnXDisplay, OPreviewsTheFileSelectedInTheDialog)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"convert"}); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(SaveSolid(session.Pics + "/a.png", 400, 300, Qt::green, "PNG"));
    ASSERT_TRUE(SaveSolid(session.Pics + "/b.png", 400, 300, QColor(255, 0, 255), "PNG"));
    TProgramSettings settings;
    settings.LaunchMode = 1;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.Run(kScript);
    if (HasFatalFailure())
        return;
    QSettings geometry(session.Out + "/dialog", QSettings::IniFormat);
    const QRect dialog(geometry.value("X").toInt(), geometry.value("Y").toInt(), geometry.value("WIDTH").toInt(),
                       geometry.value("HEIGHT").toInt());
    ASSERT_GT(dialog.width(), 200);
    const QImage before(session.Out + "/before.png"), after(session.Out + "/after.png");
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(after.isNull());
    EXPECT_EQ(MagentaIn(before, dialog), 0);
    // The preview lies in the dialog's right-hand panel, and nowhere else.
    const QRect rightPanel(dialog.right() - dialog.width() / 3, dialog.top(), dialog.width() / 3, dialog.height());
    const int shown = MagentaIn(after, rightPanel);
    EXPECT_GT(shown, 2000);
    EXPECT_EQ(MagentaIn(after, dialog), shown);
}

namespace {

// In the open dialog's list, b.png is deleted by the list's menu (the menu key) and c.png by the
// Delete key; each is sent to the trash once the program's question is answered. A letter typed
// in the list moves to the file that begins with it.
const char* const kDeleteScript = R"sh(start "$PICS/a.png"
win=$(window '^a\.png - Korvahlen') || exit 3
xdotool windowfocus --sync "$win"
until_holds active_is 'a.png - Korvahlen' || exit 3
xdotool key --clearmodifiers o
dlg=$(window '^Open$') || { echo "O opened no dialog" >&2; exit 4; }
xdotool windowfocus --sync "$dlg"
until_holds active_is 'Open' || exit 4
focus_on treeView shift+Tab || exit 5
# Types $1 until the list's current file is $2.
to_file() {
  local end=$((SECONDS + STEP))
  until view_is "$2 | *"; do
    [ $SECONDS -lt $end ] || { echo "$1 never reached $2: $(view_report)" >&2; return 1; }
    xdotool key --clearmodifiers "$1"
    sleep 0.1
  done
}
# Answers the program's question Yes and waits until $1 has left the folder.
trashed() {
  local ask
  ask=$(window '^Delete File$') || { echo "no question before $1 went: $(focus_report)" >&2; return 1; }
  xdotool windowfocus --sync "$ask"
  xdotool key --clearmodifiers y
  until_holds test ! -e "$PICS/$1"
  xdotool windowfocus --sync "$dlg"
  until_holds active_is 'Open'
}
to_file b b.png || exit 6
xdotool key --clearmodifiers Menu
until_holds menu_open || exit 7
choose_item Delete || exit 7
xdotool key --clearmodifiers Return
trashed b.png || exit 8
to_file c c.png || exit 9
xdotool key --clearmodifiers Delete
trashed c.png || exit 10
xdotool key --clearmodifiers Escape
gone '^Open$' || exit 11
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers alt+x
ends_cleanly || exit 12
exit 0
)sh";

}  // namespace

TEST(OpenDialogOnXDisplay, DeleteInTheListSendsTheFileToTheTrashWhole)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(SaveSolid(session.Pics + "/a.png", 64, 48, Qt::green, "PNG"));
    ASSERT_TRUE(SaveSolid(session.Pics + "/b.png", 64, 48, Qt::red, "PNG"));
    ASSERT_TRUE(SaveSolid(session.Pics + "/c.png", 64, 48, Qt::blue, "PNG"));
    const QByteArray b = plindertest::ReadAll(session.Pics + "/b.png");
    const QByteArray c = plindertest::ReadAll(session.Pics + "/c.png");
    TProgramSettings settings;
    settings.LaunchMode = 1;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    ASSERT_NO_FATAL_FAILURE(session.Run(kDeleteScript));
    const QString trash = session.Home + "/data/Trash";
    EXPECT_EQ(plindertest::ReadAll(trash + "/files/b.png"), b);
    EXPECT_EQ(plindertest::ReadAll(trash + "/files/c.png"), c);
    for (const char* name : {"b.png", "c.png"})
        EXPECT_TRUE(plindertest::ReadAll(trash + "/info/" + name + ".trashinfo")
                        .startsWith("[Trash Info]\nPath=" + QUrl::toPercentEncoding(session.Pics + "/" + name, "/")))
            << name;
    EXPECT_TRUE(QFile::exists(session.Pics + "/a.png"));
}
