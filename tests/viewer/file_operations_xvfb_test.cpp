// The file operations of the program itself on a virtual X display, by the keys a user types:
// in the Copy and Move windows a typed path goes to the destination and only Enter, the
// button or its Alt mnemonic acts; a delete that the folder refuses is told; the Copy window's
// Browse opens the program's folder picker, and a delete there goes to the trash.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <functional>
#include <iostream>

#include <unistd.h>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "support/message_box_log.h"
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

// What the program's message boxes said, in order, a line "--" between two.
std::string BoxTexts(const TXvfbSession& session)
{
    return plindertest::MessageBoxTexts(QString::fromUtf8(plindertest::ReadAll(session.Out + "/program.log")))
        .join("\n--\n")
        .toStdString();
}

// Starts the program on $1 in the place $SETUP makes, where no delete of a.png to the trash can
// succeed; the program runs without the privileges that would pass over a folder's mode:
//   folder: $RO is a folder closed to writing;
//   mount:  $RO holds a file system of its own, read-only, in a mount namespace of the program's;
//   top:    the same file system writable in $RO/w, but its top (where its trash would go) not.
const char* const kStartInRefusingPlace = R"sh(
drop="setpriv --bounding-set=-all --inh-caps=-all"
start_refused() {
  case "$SETUP" in
  folder)
    cp "$PICS"/a.png "$PICS"/b.png "$RO"/ && chmod 555 "$RO" || exit 2
    [ "$(id -u)" = 0 ] || drop=
    $drop "$PROGRAM" "$RO/$1" >>"$OUT/program.log" 2>&1 &
    pid=$! ;;
  mount|top)
    unshare -rm sh -c 'mount -t tmpfs -o size=1m plinder "$1" && mkdir -m 755 "$1/w" && cp "$2"/a.png "$2"/b.png "$1/w/" &&
      if [ "$4" = mount ]; then mount -o remount,ro "$1"; else chmod 555 "$1"; fi && exec $5 "$3" "$1/w/$6"' \
      sh "$RO" "$PICS" "$PROGRAM" "$SETUP" "$drop" "$1" >>"$OUT/program.log" 2>&1 &
    pid=$! ;;
  esac
  trap stop_program EXIT
}
)sh";

// Delete and Yes on a.png: the failed delete is told, and the picture stays.
const char* const kDeleteScript = R"sh(start_refused a.png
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

// Each failed delete names the file and the system's reason; where the file's own file system
// can take no trash, the message says so rather than blame the file.
TEST(FileOperationsOnXDisplay, AFailedDeleteNamesTheFileAndTheReason)
{
    EnsureApp();
    const bool namespaces = QProcess::execute("unshare", {"-rm", "true"}) == 0;
    const struct {
        const char* setup;
        const char* reason;  // %1: the place of the pictures
    } cases[] = {
        {"folder", "Permission denied."},
        {"mount", "No trash can be made on its file system (\"%1/.Trash-0\"): Read-only file system."},
        {"top", "No trash can be made on its file system (\"%1/.Trash-0\"): Permission denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        TXvfbSession session("plinder");
        if (const std::string why = session.Missing({"setpriv"}); !why.empty())
            GTEST_SKIP() << why;
        if (std::string(c.setup) != "folder" && !namespaces) {
            std::cout << "no mount namespace can be made: " << c.setup << " is not tried\n";
            continue;
        }
        ASSERT_TRUE(SaveSolid(session.Pics + "/a.png", 64, 48, Qt::red, "PNG"));
        ASSERT_TRUE(SaveSolid(session.Pics + "/b.png", 64, 48, Qt::green, "PNG"));
        const QString ro = session.Dir() + "/ro";
        ASSERT_TRUE(QDir().mkpath(ro));
        ASSERT_NO_FATAL_FAILURE(WriteSettings(session, [](TProgramSettings&) {}));
        session.Run((std::string(kStartInRefusingPlace) + kDeleteScript).c_str(),
                    {{"RO", ro}, {"SETUP", c.setup}, plindertest::kMessageBoxLog[0], plindertest::kMessageBoxLog[1]});
        // A folder closed to writing is opened again, so that the session can remove it.
        QFile::setPermissions(ro, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString told = "Failed to delete the file \"a.png\".\n\n" + QString::fromUtf8(c.reason).arg(ro);
        EXPECT_EQ(BoxTexts(session), told.toStdString());
    }
}

namespace {

// What the picker scripts share, once the program shows a.png: C, then the Copy window's Browse,
// reached by Tab, which opens the folder picker ($pick) with the focus in its tree; and Esc in
// the picker, Esc in the Copy window and Alt+X, after which the program must end cleanly.
const char* const kCopysPicker = R"sh(
open_copys_picker() {
  win=$(window '^a\.png - Korvahlen') || exit 3
  xdotool windowfocus --sync "$win"
  until_holds active_is 'a.png - Korvahlen' || exit 3
  xdotool key --clearmodifiers c
  dlg=$(window '^Copy "a\.png" to Folder$') || exit 4
  xdotool windowfocus --sync "$dlg"
  until_holds active_is 'Copy "a.png" to Folder' || exit 4
  open_picker BntFolderSelect || exit 5
}
close_copys_picker() {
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
}
)sh";

// C: the Copy window opens on the folder used last ($DOOMED), with the focus in its history. Its
// Browse, reached by Tab, opens the folder picker on that folder with the focus in the picker's
// tree; the tree's menu (the menu key) deletes the folder once the program's question is
// answered, or tells why it could not ($REFUSED set: the folder is closed to writing, and the
// program runs without the privileges that would pass over that).
const char* const kPickerScript = R"sh(drop=
[ -z "$REFUSED" ] || [ "$(id -u)" != 0 ] || drop="setpriv --bounding-set=-all --inh-caps=-all"
$drop "$PROGRAM" "$PICS/a.png" >>"$OUT/program.log" 2>&1 &
pid=$!
trap stop_program EXIT
open_copys_picker
xdotool key --clearmodifiers Menu
until_holds menu_open || exit 8
choose_item Delete || exit 8
xdotool key --clearmodifiers Return
ask=$(window '^Delete Folder$') || { echo "no question before the delete: $(focus_report)" >&2; exit 9; }
xdotool windowfocus --sync "$ask"
xdotool key --clearmodifiers y
if [ -n "$REFUSED" ]; then
  box=$(window '^Korvahlen$') || { echo "the failed delete was not told" >&2; exit 10; }
  xdotool windowfocus --sync "$box"
  xdotool key --clearmodifiers Return
  gone '^Korvahlen$' || exit 10
else
  until_holds test ! -e "$DOOMED" || exit 10
fi
xdotool windowfocus --sync "$pick"
until_holds active_is 'Browse For Folder' || exit 11
close_copys_picker
)sh";

}  // namespace

// The picker's Delete asks under "Delete Folder" and sends the folder to the trash whole; a
// folder that will not move is told with the system's reason, and stays.
TEST(FileOperationsOnXDisplay, CopysBrowseOpensTheFolderPickerWhoseDeleteGoesToTheTrash)
{
    EnsureApp();
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "trashed");
        TXvfbSession session("plinder");
        if (const std::string why = session.Missing({"setpriv"}); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(SaveSolid(session.Pics + "/a.png", 64, 48, Qt::red, "PNG"));
        const QString name = refused ? "ro" : "doomed", doomed = session.Dir() + "/" + name;
        ASSERT_TRUE(plindertest::MakeFolderWithAFile(session.Dir(), name));
        if (refused)
            ASSERT_TRUE(QFile::setPermissions(doomed, QFile::ReadOwner | QFile::ExeOwner));
        ASSERT_NO_FATAL_FAILURE(
            WriteSettings(session, [&](TProgramSettings& s) { s.CopyMove2HistoryStringText = doomed; }));
        const std::string script = std::string(kCopysPicker) + kPickerScript;
        ASSERT_NO_FATAL_FAILURE(session.Run(script.c_str(), {{"DOOMED", doomed},
                                                             {"REFUSED", refused ? "1" : ""},
                                                             plindertest::kMessageBoxLog[0],
                                                             plindertest::kMessageBoxLog[1]}));
        QFile::setPermissions(doomed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (refused) {
            EXPECT_EQ(BoxTexts(session), "Failed to delete the folder \"ro\".\n\nPermission denied.");
            EXPECT_TRUE(QFile::exists(doomed + "/inside.txt"));
        } else {
            EXPECT_TRUE(plindertest::FolderWithItsFileInTrash(session.Home + "/data", name));
        }
    }
}

namespace {

// C and Browse on a picture in $HOME/Pictures/trip, whose 40 sister folders come before it: once
// the picker has listed them, trip's row lies inside the view. The wheel then takes the view up,
// away from it, and a folder made meanwhile below trip leaves the view where the user put it.
const char* const kPickerStartScript = R"sh(start "$HOME/Pictures/trip/a.png"
open_copys_picker
until_holds view_is 'trip | row 41 of 41 | *' || exit 6
until_holds view_is 'trip | row 41 of 41 | shown | *' || { echo "trip stayed out of view: $(view_report)" >&2; exit 7; }
eval "$(xdotool getwindowgeometry --shell "$pick")"
xdotool mousemove --window "$pick" $((WIDTH / 2)) $((HEIGHT / 2))
xdotool click --repeat 10 --delay 30 4
until_holds view_is 'trip | row 41 of 41 | hidden | *' || { echo "the wheel left trip in view: $(view_report)" >&2; exit 8; }
mkdir "$HOME/Pictures/zzz"
until_holds view_is 'trip | row 41 of 42 | *' || exit 9
view_is 'trip | row 41 of 42 | hidden | *' || { echo "the view left where the user put it: $(view_report)" >&2; exit 10; }
close_copys_picker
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
        const std::string script = std::string(kCopysPicker) + kPickerStartScript;
        ASSERT_NO_FATAL_FAILURE(session.Run(script.c_str(), {{"WINDOW_MANAGER", wm}}));
    }
}
