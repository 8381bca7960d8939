// The program as it is installed, not as the build lays it out: `cmake --install` of this build
// into a staging folder (DESTDIR) under a prefix, the installed tree then moved elsewhere (so
// that no path of the build or of the prefix can be what it runs on), its files, the desktop's
// view of its entry (gio), and a session of the installed program on a virtual X display: open,
// step, a lossless turn, Save As, draw and OK, quit. Then the Debian package made from the same
// build: its files, its dependencies resolved on this machine, and the unpacked tree started.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include "support/desktop_defaults.h"
#include "support/qt_app.h"
#include "support/wait_limit.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>

namespace installed_program_xvfb_test {

using plindertest::EnsureApp;
using plindertest::ReadAll;
using plindertest::TXvfbSession;

namespace {

const QString kBuild = QStringLiteral(PLINDER_BIN_DIR "/..");
const QString kAppId = QStringLiteral("com.korvahlen.Plinder");

// Runs a tool to its end; its standard output, and whether it ended with 0 (its error output
// goes to *error when given). The limit only catches a hang: packing the program took over five
// minutes on a machine busy with other work.
bool RunTool(const QString& program, const QStringList& args, QByteArray* output = nullptr, QString* error = nullptr,
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), int timeoutMs = 1200000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(plindertest::kWaitLimitMs) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(plindertest::kWaitLimitMs);
        if (error)
            *error = program + QStringLiteral(" did not end");
        return false;
    }
    if (output)
        *output = p.readAllStandardOutput();
    if (error)
        *error = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// What the program folder and the data folders of an installed tree must hold.
void ExpectInstalledFiles(const QString& root)
{
    const QFileInfo command(root + "/bin/plinder");
    EXPECT_TRUE(command.isSymLink());
    EXPECT_EQ(command.symLinkTarget(), QFileInfo(root + "/lib/plinder/plinder").absoluteFilePath());
    EXPECT_TRUE(QFileInfo(root + "/lib/plinder/plinder").isExecutable());
    for (const char* beside : {"daruroru02.so", "kvplugin01.so", "kvplugin04.so", "kvplugin05.so", "plinder-music.so",
                               "plinder-metafile.so", "plinder-http.so"})
        EXPECT_TRUE(QFileInfo::exists(root + "/lib/plinder/" + beside)) << beside;
    EXPECT_EQ(QDir(root + "/lib/plinder/Callout").entryList({"*.png"}, QDir::Files).size(), 8);
    EXPECT_TRUE(QFileInfo::exists(root + "/share/applications/" + kAppId + ".desktop"));
    EXPECT_TRUE(QFileInfo::exists(root + "/share/metainfo/" + kAppId + ".metainfo.xml"));
    EXPECT_TRUE(QFileInfo::exists(root + "/share/man/man1/plinder.1"));
    EXPECT_TRUE(QFileInfo::exists(root + "/share/icons/hicolor/scalable/apps/" + kAppId + ".svg"));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString icon = QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/%3.png").arg(root).arg(size).arg(kAppId);
        EXPECT_EQ(QImageReader(icon).size(), QSize(size, size)) << icon.toStdString();
    }
}

// The session: a.jpg opens in the window, Right steps to b.jpg, Shift+Ctrl+R turns b.jpg on disk
// without loss (the JPEG plug-in beside the program), Ctrl+S saves it as saved.png, D opens the
// draw board where a rectangle is drawn and OK merges it, and Alt+X asks about the drawing, which
// is not saved, and ends the program.
const char* const kSession = R"sh(start "$PICS/a.jpg"
win=$(window '^a\.jpg - Korvahlen') || exit 3
xdotool windowfocus --sync "$win"
xdotool key Right
window '^b\.jpg - Korvahlen' >/dev/null || { echo "Right did not step" >&2; exit 4; }
xdotool key shift+ctrl+r
size() { identify -format '%wx%h' "$1" 2>/dev/null; }
end=$((SECONDS + STEP)); while [ $SECONDS -lt $end ]; do [ "$(size "$PICS/b.jpg")" = 240x320 ] && break; sleep 0.05; done
[ "$(size "$PICS/b.jpg")" = 240x320 ] || { echo "no lossless turn: $(size "$PICS/b.jpg")" >&2; exit 5; }
xdotool windowfocus --sync "$win"
xdotool key ctrl+s
dlg=$(window '^Save As$') || exit 6
xdotool windowfocus --sync "$dlg"
# The proposed name is selected: typing replaces it.
xdotool type --delay 20 saved.png
xdotool key Return
end=$((SECONDS + STEP)); while [ $SECONDS -lt $end ]; do [ -s "$PICS/saved.png" ] && break; sleep 0.05; done
[ "$(size "$PICS/saved.png")" = 240x320 ] || { echo "Save As wrote no turned picture" >&2; exit 7; }
gone '^Save As$'
xdotool windowfocus --sync "$win"
xdotool key d
board=$(window '^Korvahlen Draw') || exit 8
eval "$(xdotool getwindowgeometry --shell "$board")"
bx=$X by=$Y bw=$WIDTH bh=$HEIGHT
# The rectangle tool, the seventh button of the tool column, then a drag over the picture.
top=$(( (bh - 300) / 2 )); [ $top -gt 70 ] && top=70
xdotool mousemove --sync $((bx + 16)) $((by + top + 6 * 30 + 13)) click 1
cx=$((bx + bw / 2)) cy=$((by + bh / 2))
xdotool mousemove --sync $((cx - 10)) $((cy - 10)) mousedown 1
xdotool mousemove --sync $cx $cy
xdotool mousemove --sync $((cx + 10)) $((cy + 10)) mouseup 1
xdotool mousemove --sync $((bx + bw - 60)) $((by + bh - 52)) click 1
gone '^Korvahlen Draw'
xdotool search --onlyvisible --name '^Korvahlen Draw' >/dev/null && { echo "OK did not close the board" >&2; exit 9; }
xdotool windowfocus --sync "$win"
xdotool key alt+x
box=$(window '^Korvahlen$') || { echo "no question about the merged drawing" >&2; exit 10; }
# No, by its underlined letter; the box may be mapped before it takes keys: again until the
# program has ended.
end=$((SECONDS + STEP)); while [ $SECONDS -lt $end ]; do
  kill -0 $pid 2>/dev/null || break
  xdotool windowfocus "$box" 2>/dev/null
  xdotool key alt+n
  sleep 0.1
done
ends_cleanly || exit 11
exit 0
)sh";

}  // namespace

TEST(InstalledProgram, InstallsStagedAndMovedAndRunsFromThere)
{
    EnsureApp();
    for (const char* tool : {"Xvfb", "xdotool", "import", "identify", "gio", "update-desktop-database"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    const QString cmake = QStandardPaths::findExecutable("cmake");
    ASSERT_FALSE(cmake.isEmpty());
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // Staged under a prefix, as a package build does; then moved away from both.
    QProcessEnvironment staging = QProcessEnvironment::systemEnvironment();
    staging.insert("DESTDIR", scratch.filePath("stage"));
    QString error;
    ASSERT_TRUE(RunTool(cmake, {"--install", kBuild, "--prefix", "/opt/plinder-test"}, nullptr, &error, staging))
        << error.toStdString();
    const QString root = scratch.filePath("moved");
    ASSERT_TRUE(QDir().rename(scratch.filePath("stage/opt/plinder-test"), root));
    ExpectInstalledFiles(root);

    // The desktop lists it for the types it opens, found in the tree's data folder.
    QProcessEnvironment desktop = plindertest::PrivateUserEnvironment(scratch.filePath("home"), scratch.filePath("run"));
    desktop.insert("PATH", root + "/bin:" + desktop.value("PATH"));
    desktop.insert("XDG_DATA_DIRS", root + "/share:/usr/share");
    ASSERT_TRUE(RunTool("update-desktop-database", {root + "/share/applications"}, nullptr, &error)) << error.toStdString();
    for (const char* type : {"image/jpeg", "image/png", "image/x-canon-cr2", "application/vnd.comicbook+zip"})
        EXPECT_TRUE(plindertest::GioMimePrograms(type, desktop).Registered.contains(kAppId + ".desktop")) << type;

    QByteArray version;
    EXPECT_TRUE(RunTool(root + "/bin/plinder", {"--version"}, &version));
    EXPECT_EQ(version, "Korvahlen Plinder 3.3\n");

    TXvfbSession session(root + "/bin/plinder");
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(60, 150, 80));
    ASSERT_TRUE(picture.save(session.Pics + "/a.jpg", "JPEG"));
    picture.fill(QColor(200, 60, 40));
    ASSERT_TRUE(picture.save(session.Pics + "/b.jpg", "JPEG"));
    TProgramSettings settings;
    settings.LaunchMode = 1;  // the window, not full screen
    settings.ConfirmOnLosslessRotate = false;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    ASSERT_NO_FATAL_FAILURE(session.Run(kSession, {}));
}

// The Debian package made by CPack from this build's install: the files it lays out, its
// dependencies (those found from the program's libraries) met by this machine's package lists,
// and its tree, unpacked, starting on a picture on a virtual X display.
TEST(DebianPackage, ListsItsFilesDependsOnWhatThereIsAndItsTreeStarts)
{
    EnsureApp();
    for (const char* tool : {"cpack", "dpkg-deb", "apt-get", "Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QString error;
    ASSERT_TRUE(RunTool("cpack", {"-G", "DEB", "--config", kBuild + "/CPackConfig.cmake", "-B", scratch.filePath("pack")},
                        nullptr, &error))
        << error.toStdString();
    const QStringList debs = QDir(scratch.filePath("pack")).entryList({"plinder_*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1);
    const QString deb = scratch.filePath("pack/" + debs.first());

    QByteArray listing;
    ASSERT_TRUE(RunTool("dpkg-deb", {"-c", deb}, &listing));
    for (const QString& file : QStringList{"./usr/bin/plinder -> ../lib/plinder/plinder", "./usr/lib/plinder/plinder",
                                "./usr/lib/plinder/daruroru02.so", "./usr/lib/plinder/kvplugin01.so",
                                "./usr/lib/plinder/plinder-music.so", "./usr/share/applications/" + kAppId + ".desktop",
                                "./usr/share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
                                "./usr/share/icons/hicolor/48x48/apps/" + kAppId + ".png",
                                "./usr/share/metainfo/" + kAppId + ".metainfo.xml", "./usr/share/man/man1/plinder.1"})
        EXPECT_TRUE(listing.contains(file.toUtf8())) << file.toStdString();
    QByteArray depends;
    ASSERT_TRUE(RunTool("dpkg-deb", {"-f", deb, "Depends"}, &depends));
    // Linked (the widgets) and opened on first use (archives) alike.
    for (const char* package : {"libqt6widgets6", "libqt6svg6", "libraw20", "libturbojpeg0", "libarchive13"})
        EXPECT_TRUE(depends.contains(package)) << package << " in " << depends.constData();
    // apt resolves every dependency from this machine's lists, without installing.
    EXPECT_TRUE(RunTool("apt-get", {"install", "--simulate", deb}, nullptr, &error)) << error.toStdString();

    const QString root = scratch.filePath("root");
    ASSERT_TRUE(RunTool("dpkg-deb", {"-x", deb, root}, nullptr, &error)) << error.toStdString();
    QByteArray version;
    EXPECT_TRUE(RunTool(root + "/usr/bin/plinder", {"--version"}, &version));
    EXPECT_EQ(version, "Korvahlen Plinder 3.3\n");
    plindertest::TVirtualDisplay x;
    ASSERT_FALSE(x.Name.isEmpty());
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(scratch.filePath("shown.jpg"), "JPEG"));
    QProcessEnvironment env = plindertest::PrivateUserEnvironment(scratch.filePath("home"), scratch.filePath("run"));
    QDir().mkpath(scratch.filePath("run"));
    QFile::setPermissions(scratch.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("DISPLAY", x.Name);
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(root + "/usr/bin/plinder", {scratch.filePath("shown.jpg")});
    ASSERT_TRUE(program.waitForStarted(plindertest::kWaitLimitMs));
    QProcessEnvironment onDisplay = QProcessEnvironment::systemEnvironment();
    onDisplay.insert("DISPLAY", x.Name);
    QByteArray found;
    EXPECT_TRUE(RunTool("timeout", {"60", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^shown\\.jpg - Korvahlen"},
                        &found, nullptr, onDisplay))
        << program.readAll().toStdString();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(plindertest::kWaitLimitMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

}  // namespace installed_program_xvfb_test
