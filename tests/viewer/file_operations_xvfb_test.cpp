// The file operations of the program itself on a virtual X display, by the keys a user types:
// in the Copy and Move windows a typed path goes to the destination and only Enter, the
// button or its Alt mnemonic acts; a delete that the folder refuses is told; the Copy window's
// Browse opens the program's folder picker, and a delete there goes to the trash.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <functional>

#include <unistd.h>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "support/trash.h"
#include "support/xvfb_session.h"

using namespace frametest;
using plindertest::TXvfbSession;

namespace {

// a.png is moved to the folder $NEW typed in the Move window, b.png by Alt+M to the same one,
// and c.png copied to $OLD typed in the Copy window; each step waits for the window it needs.
const char* const kCopyMoveScript = R"sh(start "$PICS/a.png"
win=$(window '^a\.png - Korvahlen') || exit 3
# M: the history has the focus; a path typed there holds "m" and "c", and must not act.
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers m
dlg=$(window '^Move "a\.png" to Folder$') || exit 4
xdotool windowfocus --sync "$dlg"
xdotool type --delay 30 "$NEW"
xdotool key --clearmodifiers Return
# The typed folder does not exist: the program asks to make it; Enter says Yes.
ask=$(window '^Korvahlen$') || { echo "no question for the new folder" >&2; exit 5; }
xdotool windowfocus --sync "$ask"
xdotool key --clearmodifiers Return
await "$STEP" --name '^b\.png - Korvahlen' >/dev/null || { echo "a.png was not moved" >&2; exit 6; }
# M again, and Alt+M: the window's mnemonic moves to the folder used last.
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers m
dlg=$(window '^Move "b\.png" to Folder$') || exit 7
xdotool windowfocus --sync "$dlg"
xdotool key alt+m
await "$STEP" --name '^c\.png - Korvahlen' >/dev/null || { echo "b.png was not moved" >&2; exit 8; }
# C: a folder typed in full offers itself in the completion list; Enter there copies.
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers c
dlg=$(window '^Copy "c\.png" to Folder$') || exit 9
xdotool windowfocus --sync "$dlg"
before=$(xdotool search --onlyvisible --pid $pid | wc -l)
xdotool type --delay 30 "$OLD"
end=$((SECONDS + STEP)); while [ $SECONDS -lt $end ]; do [ "$(xdotool search --onlyvisible --pid $pid | wc -l)" -gt "$before" ] && break; done
xdotool key --clearmodifiers Return
gone '^Copy "c\.png" to Folder$' || { echo "Enter in the destination did not copy" >&2; exit 10; }
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers alt+x
ends_cleanly || exit 11
exit 0
)sh";

QStringList Files(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

void WriteSettings(const TXvfbSession& session, const std::function<void(TProgramSettings&)>& adjust)
{
    TProgramSettings settings;
    settings.LaunchMode = 1;  // a start on a file opens in the window
    adjust(settings);
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
}

}  // namespace

TEST(FileOperationsOnXDisplay, CopyAndMoveActOnlyOnEnterTheButtonOrItsMnemonic)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(SaveSolid(session.Pics + "/a.png", 64, 48, Qt::red, "PNG"));
    ASSERT_TRUE(SaveSolid(session.Pics + "/b.png", 64, 48, Qt::green, "PNG"));
    ASSERT_TRUE(SaveSolid(session.Pics + "/c.png", 64, 48, Qt::blue, "PNG"));
    const QString old = session.Dir() + "/old", typed = session.Dir() + "/media/cm";
    ASSERT_TRUE(QDir().mkpath(old));
    // A folder used before: the window opens with it chosen and the focus in its history.
    ASSERT_NO_FATAL_FAILURE(WriteSettings(session, [&](TProgramSettings& s) { s.CopyMove2HistoryStringText = old; }));
    ASSERT_NO_FATAL_FAILURE(session.Run(kCopyMoveScript, {{"OLD", old}, {"NEW", typed}}));
    EXPECT_EQ(Files(typed), QStringList({"a.png", "b.png"}));
    EXPECT_EQ(Files(old), QStringList({"c.png"}));
    EXPECT_EQ(Files(session.Pics), QStringList({"c.png"}));
}

namespace {

// The pictures are put on a file system of their own, made read-only, in a mount namespace
// of the program's own (RO_BY=mount); or, for a user other than root, in a folder closed to
// writing (RO_BY=mode). Delete and Yes must tell that the delete failed; the picture stays.
const char* const kDeleteScript = R"sh(if [ "$RO_BY" = mount ]; then
  unshare -rm sh -c 'mount -t tmpfs -o size=1m plinder "$1" && cp "$2"/a.png "$2"/b.png "$1"/ &&
    mount -o remount,ro "$1" && exec "$3" "$1/a.png"' sh "$RO" "$PICS" "$PROGRAM" >>"$OUT/program.log" 2>&1 &
  pid=$!
  trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
else
  cp "$PICS"/a.png "$PICS"/b.png "$RO"/ && chmod 555 "$RO" || exit 2
  start "$RO/a.png"
fi
win=$(window '^a\.png - Korvahlen') || exit 3
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers Delete
ask=$(window '^Delete File$') || { echo "no delete question" >&2; exit 4; }
xdotool windowfocus --sync "$ask"
xdotool key --clearmodifiers y
box=$(window '^Korvahlen$') || { echo "the failed delete was not told" >&2; exit 5; }
xdotool windowfocus --sync "$box"
xdotool key --clearmodifiers Return
gone '^Korvahlen$'
case "$(xdotool getwindowname "$win")" in 'a.png - '*) ;; *) echo "the picture went" >&2; exit 6;; esac
kill -TERM $pid
ends_cleanly || exit 7
exit 0
)sh";

}  // namespace

TEST(FileOperationsOnXDisplay, DeleteInAFolderThatCannotBeChangedIsToldAsFailed)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    QString by = "mount";
    if (QProcess::execute("unshare", {"-rm", "true"}) != 0) {
        if (::geteuid() == 0)
            GTEST_SKIP() << "no mount namespace can be made, and root may change any folder";
        by = "mode";
    }
    ASSERT_TRUE(SaveSolid(session.Pics + "/a.png", 64, 48, Qt::red, "PNG"));
    ASSERT_TRUE(SaveSolid(session.Pics + "/b.png", 64, 48, Qt::green, "PNG"));
    const QString ro = session.Dir() + "/ro";
    ASSERT_TRUE(QDir().mkpath(ro));
    ASSERT_NO_FATAL_FAILURE(WriteSettings(session, [](TProgramSettings&) {}));
    session.Run(kDeleteScript, {{"RO", ro}, {"RO_BY", by}});
    // A folder closed to writing is opened again, so that the session can remove it.
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

namespace {

// C: the Copy window opens on the folder used last, with the focus in its history. Its Browse,
// reached by Tab, opens the folder picker on that folder with the focus in the picker's tree;
// the tree's menu (the menu key) deletes the folder once the program's question is answered.
const char* const kPickerScript = R"sh(start "$PICS/a.png"
win=$(window '^a\.png - Korvahlen') || exit 3
xdotool windowfocus --sync "$win"
until_holds active_is 'a.png - Korvahlen' || exit 3
xdotool key --clearmodifiers c
dlg=$(window '^Copy "a\.png" to Folder$') || exit 4
xdotool windowfocus --sync "$dlg"
until_holds active_is 'Copy "a.png" to Folder' || exit 4
open_picker BntFolderSelect || exit 6
xdotool key --clearmodifiers Menu
until_holds menu_open || exit 8
choose_item Delete || exit 8
xdotool key --clearmodifiers Return
ask=$(window '^Delete File$') || { echo "no question before the delete" >&2; exit 9; }
xdotool windowfocus --sync "$ask"
xdotool key --clearmodifiers y
until_holds test ! -e "$DOOMED" || exit 10
xdotool windowfocus --sync "$pick"
until_holds active_is 'Browse For Folder' || exit 11
xdotool key --clearmodifiers Escape
gone '^Browse For Folder$' || exit 11
xdotool windowfocus --sync "$dlg"
until_holds active_is 'Copy "a.png" to Folder' || exit 12
xdotool key --clearmodifiers Escape
gone '^Copy "a\.png" to Folder$' || exit 12
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers alt+x
ends_cleanly || exit 13
exit 0
)sh";

}  // namespace

TEST(FileOperationsOnXDisplay, CopysBrowseOpensTheFolderPickerWhoseDeleteGoesToTheTrash)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(SaveSolid(session.Pics + "/a.png", 64, 48, Qt::red, "PNG"));
    ASSERT_TRUE(plindertest::MakeFolderWithAFile(session.Dir(), "doomed"));
    const QString doomed = session.Dir() + "/doomed";
    ASSERT_NO_FATAL_FAILURE(
        WriteSettings(session, [&](TProgramSettings& s) { s.CopyMove2HistoryStringText = doomed; }));
    ASSERT_NO_FATAL_FAILURE(session.Run(kPickerScript, {{"DOOMED", doomed}}));
    EXPECT_TRUE(plindertest::FolderWithItsFileInTrash(session.Home + "/data", "doomed"));
}

namespace {

// C and Browse on a picture in $HOME/Pictures/trip, whose 40 sister folders come before it: once
// the picker has listed them, trip's row lies inside the view. The wheel then takes the view up,
// away from it, and a folder made meanwhile below trip leaves the view where the user put it.
const char* const kPickerStartScript = R"sh(start "$HOME/Pictures/trip/a.png"
win=$(window '^a\.png - Korvahlen') || exit 3
xdotool windowfocus --sync "$win"
until_holds active_is 'a.png - Korvahlen' || exit 3
xdotool key --clearmodifiers c
dlg=$(window '^Copy "a\.png" to Folder$') || exit 4
xdotool windowfocus --sync "$dlg"
until_holds active_is 'Copy "a.png" to Folder' || exit 4
open_picker BntFolderSelect || exit 5
until_holds view_is 'trip | row 41 of 41 | *' || exit 6
until_holds view_is 'trip | row 41 of 41 | shown | *' || { echo "trip stayed out of view: $(view_report)" >&2; exit 7; }
eval "$(xdotool getwindowgeometry --shell "$pick")"
xdotool mousemove --window "$pick" $((WIDTH / 2)) $((HEIGHT / 2))
xdotool click --repeat 10 --delay 30 4
until_holds view_is 'trip | row 41 of 41 | hidden | *' || { echo "the wheel left trip in view: $(view_report)" >&2; exit 8; }
mkdir "$HOME/Pictures/zzz"
until_holds view_is 'trip | row 41 of 42 | *' || exit 9
view_is 'trip | row 41 of 42 | hidden | *' || { echo "the view left where the user put it: $(view_report)" >&2; exit 10; }
xdotool key --clearmodifiers Escape
gone '^Browse For Folder$' || exit 11
xdotool windowfocus --sync "$dlg"
until_holds active_is 'Copy "a.png" to Folder' || exit 12
xdotool key --clearmodifiers Escape
gone '^Copy "a\.png" to Folder$' || exit 12
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers alt+x
ends_cleanly || exit 13
exit 0
)sh";

}  // namespace

TEST(FileOperationsOnXDisplay, ThePickerShowsItsStartFolderOnceListedAndStaysWhereTheUserScrolls)
{
    EnsureApp();
    for (const QString wm : {"", "openbox"}) {
        SCOPED_TRACE(wm.isEmpty() ? "no window manager" : wm.toStdString());
        TXvfbSession session("plinder");
        if (const std::string why = session.Missing({"openbox"}); !why.empty())
            GTEST_SKIP() << why;
        const QString pictures = session.Home + "/Pictures";
        for (int i = 1; i <= 40; ++i)
            ASSERT_TRUE(QDir().mkpath(pictures + QStringLiteral("/a%1").arg(i, 2, 10, QLatin1Char('0'))));
        ASSERT_TRUE(QDir().mkpath(pictures + "/trip"));
        ASSERT_TRUE(SaveSolid(pictures + "/trip/a.png", 64, 48, Qt::red, "PNG"));
        ASSERT_NO_FATAL_FAILURE(WriteSettings(session, [](TProgramSettings&) {}));
        ASSERT_NO_FATAL_FAILURE(session.Run(kPickerStartScript, {{"WINDOW_MANAGER", wm}}));
    }
}
