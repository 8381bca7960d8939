// The import window of the program on a virtual X display, reached as the user reaches it: the
// File menu's "Import Photos and Videos" over the main window, typed to through XTEST. The test
// runs itself again on the display as the program, from a fresh private home, and hands the
// window its own list of volumes and devices (none), so that what the machine has mounted or
// plugged in never shows: the window lists the card folder the last import used, and "( Not
// Found )" once that folder is gone; what the user set in the window before an import is what
// the window keeps; the viewer shows the first imported picture at its opening zoom; and both
// its folder pickers are the program's own.
#include "app/FullScreenWindow.h"
#include "app/ImportWindowLaunch.h"
#include "app/MainWindow.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "support/focus_report.h"
#include "support/qt_app.h"
#include "support/xvfb_session.h"
#include "viewer/editing/ToolWindowLaunch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QTimer>

#include <functional>

namespace import_window_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_IMPORT_ON_SCREEN";
// The card's photo: smaller than the main window's view.
const QSize kPhotoSize(480, 360);

// The File menu, then Up until its import item is chosen. X gives a window the focus before the
// program has made it its active window: keys typed in between go to the window before, so the
// script waits for the program's own word ($OUT/active, the focus report), also for the menu to
// be open before its keys. Every wait is on a condition, $STEP seconds at the most.
const char* const kOpenImport = R"sh(
win=$(window '^Korvahlen Plinder') || exit 3
import_gone() { ! xdotool search --onlyvisible --name '^Import Photos and Videos$' >/dev/null; }
open_import() {
  xdotool windowfocus --sync "$win"
  until_holds active_is 'Korvahlen Plinder' || exit 3
  xdotool mousemove --sync --window "$win" 23 9 click 1
  until_holds menu_open || exit 3
  choose_item 'Import Photos and Videos' || exit 3
  xdotool key --clearmodifiers Return
  dlg=$(window '^Import Photos and Videos$') || { echo "no import window" >&2; exit 4; }
  xdotool windowfocus --sync "$dlg"
  until_holds active_is 'Import Photos and Videos' || exit 4
}
close_import() {
  xdotool key --clearmodifiers Escape
  until_holds import_gone || exit 7
}
)sh";

const char* const kListsTheCard = R"sh(
open_import
import -window "$dlg" "$OUT/listed.png" || exit 5
close_import
rm -rf "$CARD"
open_import
import -window "$dlg" "$OUT/gone.png" || exit 6
close_import
exit 0
)sh";

// Tab to the destination, to "Rename files", to the template and to Import, each by its name;
// then Return in the copy dialog (Start once it is ready, and Close once done; until then
// Return does nothing there) until the import window has closed.
const char* const kImportsWithWhatWasTyped = R"sh(
open_import
focus_on Location || exit 5
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$DEST"
focus_on RenameFilename || exit 5
xdotool key --clearmodifiers space
focus_on FilenameTemplateX || exit 5
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 'IMG_####'
focus_on BntStart || exit 5
xdotool key --clearmodifiers space
copy=$(window '^Import Process$') || { echo "no copy dialog; keys went to: $(focus_report)" >&2; exit 5; }
xdotool windowfocus --sync "$copy"
# Return only while the copy dialog takes keys, and the next once the last has changed where keys
# go or a second has passed: one that reached the main window would switch it to full screen.
return_until_gone() {
  import_gone && return 0
  local before end=$((SECONDS + 1))
  before=$(focus_report)
  case "$before" in 'Import Process | '*) xdotool key --clearmodifiers Return;; esac
  while [ "$(focus_report)" = "$before" ] && [ $SECONDS -le $end ]; do sleep 0.05; done
  return 1
}
until_holds return_until_gone || exit 6
# The viewer then shows the first imported picture, in the middle of its window.
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))" >"$OUT/middle"
shoot_until_shows shown.png $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) '#0[0-9A-F][78][0-9A-F]0[0-9A-F]' || exit 8
exit 0
)sh";

// The source's "..." and the destination's open the program's folder picker, with the focus in
// its tree. The destination's starts at the destination, a hidden folder: OK there keeps it.
const char* const kPickers = R"sh(
open_import
open_picker BntSelect || exit 6
xdotool key --clearmodifiers Escape
gone '^Browse For Folder$' || exit 7
xdotool windowfocus --sync "$dlg"
until_holds active_is 'Import Photos and Videos' || exit 7
open_picker BntBrowser || exit 8
xdotool key --clearmodifiers Return
gone '^Browse For Folder$' || exit 8
xdotool windowfocus --sync "$dlg"
until_holds active_is 'Import Photos and Videos' || exit 8
close_import
exit 0
)sh";

// Pixels of a rectangle that differ between two captures.
int Different(const QImage& a, const QImage& b, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

QString Home()
{
    return qEnvironmentVariable("HOME");
}

// In the child, on the display: the program's main window, whose import command opens the window
// over no volumes and no devices, and the script that types to it. Ends with the script.
void RunProgramWithScript(const char* script, const QStringList& vars)
{
    plindertest::EnsureApp();
    TMForm form;
    form.FormCreate();
    FindToolWindow(TToolWindowId::DownloadMemoryCard)->Open = [](const TToolWindowRequest& r) {
        OpenImportWindowOn(r, TImportHost());
    };
    form.ShowAtStart();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OUT", Home() + "/out");
    for (int i = 0; i + 1 < vars.size(); i += 2)
        env.insert(vars[i], vars[i + 1]);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, [&loop, &form] {
        // A script that ended early leaves no window waiting for it, nor full screen, whose own
        // loop a key that reached the main window last may have started.
        while (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        if (form.FullScreenWin)
            form.FullScreenWin->close();
        loop.quit();
    });
    // Only the last guard: each of the script's steps has its own limit.
    QTimer::singleShot(plindertest::TXvfbSession::kRunLimitMs - 60000, &loop, [&p] { p.kill(); });
    // Where the keys go, for the script to wait on.
    const plindertest::TFocusReport report(Home() + "/out/active");
    p.start("bash", {"-c", QString::fromLatin1(plindertest::kXvfbShellPrelude) + QString::fromLatin1(kOpenImport) +
                               QString::fromLatin1(script)});
    loop.exec();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    form.close();
}

void ListsTheCard()
{
    const QString card = Home() + "/card";
    RunProgramWithScript(kListsTheCard, {"CARD", card});
    const QImage listed(Home() + "/out/listed.png"), gone(Home() + "/out/gone.png");
    ASSERT_FALSE(listed.isNull());
    ASSERT_EQ(listed.size(), gone.size());
    EXPECT_GT(listed.width(), 500);
    EXPECT_GT(listed.height(), 300);
    // The source row (the window's top band) shows another text once the card is gone.
    EXPECT_GT(Different(listed, gone, QRect(0, 0, listed.width(), listed.height() / 6)), 50);
    // And the Import button at the bottom right is drawn disabled.
    const QRect buttons(listed.width() / 2, listed.height() * 7 / 8, listed.width() / 2, listed.height() / 8);
    EXPECT_GT(Different(listed, gone, buttons), 20);
}

void KeepsWhatWasTyped()
{
    const QString dest = Home() + "/photos";
    RunProgramWithScript(kImportsWithWhatWasTyped, {"DEST", dest});
    // The import ran with what was typed (and the extension in lower case, as the window shows).
    EXPECT_TRUE(QFileInfo::exists(dest + "/IMG_0001.jpg"));
    // The viewer shows it at the opening zoom: a picture smaller than the view at its own size.
    const QImage shown(Home() + "/out/shown.png");
    ASSERT_FALSE(shown.isNull());
    QFile middle(Home() + "/out/middle");
    ASSERT_TRUE(middle.open(QIODevice::ReadOnly));
    const QList<QByteArray> xy = middle.readAll().simplified().split(' ');
    ASSERT_EQ(xy.size(), 2);
    const QPoint centre(xy[0].toInt(), xy[1].toInt());
    const auto green = [&](int x, int y) {
        const QColor c = shown.pixelColor(x, y);
        return c.green() > 100 && c.red() < 60 && c.blue() < 60;
    };
    // The green run through the middle of the window, across and down.
    QPoint from = centre, to = centre;
    while (from.x() > 0 && green(from.x() - 1, centre.y()))
        from.rx()--;
    while (to.x() + 1 < shown.width() && green(to.x() + 1, centre.y()))
        to.rx()++;
    while (from.y() > 0 && green(centre.x(), from.y() - 1))
        from.ry()--;
    while (to.y() + 1 < shown.height() && green(centre.x(), to.y() + 1))
        to.ry()++;
    EXPECT_EQ(QRect(from, to).size(), kPhotoSize);
    // And the window keeps it for its next opening and the program's next start.
    const std::unique_ptr<TProgramSettings> settings = ReadSettingsFile(Home() + "/config/Korvahlen/KVPL/KVPLSettings.db");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->MCLoation2, dest);
    EXPECT_TRUE(settings->MCRename);
    EXPECT_EQ(settings->MCTemplateX, "IMG_####");
}

void PickersAreTheProgramsOwn()
{
    RunProgramWithScript(kPickers, {});
    const std::unique_ptr<TProgramSettings> settings = ReadSettingsFile(Home() + "/config/Korvahlen/KVPL/KVPLSettings.db");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(QDir::cleanPath(settings->MCLoation2), Home() + "/.photos");
}

// The session with a card folder (one photo) that the settings name as the last source; adjust
// changes the settings further, given the private home.
struct TCardSession {
    explicit TCardSession(const std::function<void(TProgramSettings&, const QString& home)>& adjust = {})
    {
        plindertest::EnsureApp();
        card = session.Home + "/card";
        EXPECT_TRUE(QDir().mkpath(card + "/DCIM/100TEST"));
        QImage photo(kPhotoSize, QImage::Format_RGB32);
        photo.fill(Qt::darkGreen);
        EXPECT_TRUE(photo.save(card + "/DCIM/100TEST/DSC_0042.JPG", "JPG"));
        EXPECT_TRUE(QDir().mkpath(session.Home + "/photos"));
        EXPECT_TRUE(QDir().mkpath(session.Home + "/out"));
        TProgramSettings settings;
        settings.MCDisk2 = card;
        settings.MCSubFolder = 7;  // no subfolders
        if (adjust)
            adjust(settings, session.Home);
        EXPECT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    }
    plindertest::TXvfbSession session;
    QString card;
};

}  // namespace

TEST(ImportWindowOnXDisplay, OpensFromTheFileMenuAndListsTheCard)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        ListsTheCard();
        return;
    }
    TCardSession s;
    if (const std::string why = s.session.Missing({"xdotool", "import"}); !why.empty())
        GTEST_SKIP() << why;
    s.session.RunSelf(kChildVariable, "ImportWindowOnXDisplay.OpensFromTheFileMenuAndListsTheCard");
}

TEST(ImportWindowOnXDisplay, KeepsWhatWasTypedAfterAnImport)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        KeepsWhatWasTyped();
        return;
    }
    TCardSession s;
    if (const std::string why = s.session.Missing({"xdotool", "import"}); !why.empty())
        GTEST_SKIP() << why;
    s.session.RunSelf(kChildVariable, "ImportWindowOnXDisplay.KeepsWhatWasTypedAfterAnImport");
}

TEST(ImportWindowOnXDisplay, BothFolderPickersAreTheProgramsOwn)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        PickersAreTheProgramsOwn();
        return;
    }
    TCardSession s([](TProgramSettings& settings, const QString& home) {
        EXPECT_TRUE(QDir().mkpath(home + "/.photos"));
        settings.ShowHiddenFiles = true;
        settings.MCLoation2 = home + "/.photos";
    });
    if (const std::string why = s.session.Missing({"xdotool", "import"}); !why.empty())
        GTEST_SKIP() << why;
    s.session.RunSelf(kChildVariable, "ImportWindowOnXDisplay.BothFolderPickersAreTheProgramsOwn");
}

}  // namespace import_window_xvfb_test
