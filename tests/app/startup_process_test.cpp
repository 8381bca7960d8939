// The real executable in its process roles: each test runs a private copy of the program (so
// marker files beside it touch nobody else) with a private HOME, XDG folders and runtime
// folder, on the offscreen platform.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/TNamedLock.h"

#include "support/desktop_tool_stubs.h"
#include "support/qt_app.h"
#include "support/waits.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

namespace startup_process_test {

using plindertest::EnsureApp;
using plindertest::ReadAll;
using plindertest::WriteFile;

namespace {

const QString kSocketName = QStringLiteral("KorvahlenPlinderMainForm.UnicodeClass");

// One user's world: a copy of the program and the folders it may touch.
struct TSandbox {
    QTemporaryDir root;
    QString Bin, Run, Home;
    bool CaptureErrors = false;  // keep the error output for the test instead of forwarding it
    bool CaptureOutput = false;  // keep the standard output for the test instead of dropping it

    TSandbox()
    {
        Bin = root.filePath("bin");
        Run = root.filePath("run");
        QDir().mkpath(Bin);
        QDir().mkpath(Run);
        QFile::setPermissions(Run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        Home = NewHome("home");
        QFile::copy(QStringLiteral(PLINDER_BIN_DIR "/plinder"), Exe());
    }
    QString Exe() const { return Bin + "/plinder"; }
    QString NewHome(const QString& name)
    {
        const QString h = root.filePath(name);
        QDir().mkpath(h + "/config");
        QDir().mkpath(h + "/data");
        return h;
    }
    static QString Config(const QString& home) { return home + "/config"; }
    static QString SettingsPath(const QString& home) { return home + "/config/Korvahlen/KVPL/KVPLSettings.db"; }
    QString Socket() const { return Run + "/" + kSocketName; }

    std::unique_ptr<QProcess> Start(const QStringList& args, const QString& home = {}, const QString& workDir = {},
                                    const QString& configHome = {},
                                    const std::function<void(QProcessEnvironment&)>& adjust = {})
    {
        const QString h = home.isEmpty() ? Home : home;
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = plindertest::PrivateUserEnvironment(h, Run, configHome);
        env.insert("TMPDIR", root.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (adjust)
            adjust(env);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(CaptureErrors ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        if (!CaptureOutput)
            p->setStandardOutputFile(QProcess::nullDevice());
        if (!workDir.isEmpty())
            p->setWorkingDirectory(workDir);
        p->start(Exe(), args);
        EXPECT_TRUE(p->waitForStarted(plindertest::kWaitLimitMs));
        return p;
    }
    bool WaitForRunningInstance() const
    {
        return plindertest::WaitInFolder(Run, [this] { return QFileInfo::exists(Socket()); });
    }
};

// Asks a full instance to close as a session end would, and checks it ended cleanly.
void CloseGracefully(QProcess& p)
{
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

void ExpectEndsWithZero(QProcess& p, int timeoutMs = 30000)
{
    ASSERT_TRUE(p.waitForFinished(timeoutMs));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

class StartupProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        if (!QFileInfo::exists(QStringLiteral(PLINDER_BIN_DIR "/plinder")))
            GTEST_SKIP() << "the plinder executable is not built";
    }
};

}  // namespace

TEST_F(StartupProcess, SecondInstanceHandsItsRelativePathToTheFirstAndExits)
{
    TSandbox box;
    const QString pics = box.root.filePath("pics");
    WriteFile(pics + "/a.bmp", "x");
    WriteFile(pics + "/b.png", "x");
    auto first = box.Start({});
    ASSERT_TRUE(box.WaitForRunningInstance());
    // A relative name is expanded against the second instance's own current folder.
    auto handOff = box.Start({"b.png"}, box.Home, pics);
    ExpectEndsWithZero(*handOff);
    CloseGracefully(*first);
    auto settings = ReadSettingsFile(TSandbox::SettingsPath(box.Home));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->StartUpFolderW, pics + "/");
}

TEST_F(StartupProcess, MultiInstancesMarkerLetsBothRunAsFullInstances)
{
    TSandbox box;
    WriteFile(box.Bin + "/MultiInstances.db", "");
    auto first = box.Start({});
    ASSERT_TRUE(box.WaitForRunningInstance());
    const QString otherHome = box.NewHome("other");
    auto second = box.Start({}, otherHome);
    // A full instance makes its settings folder at creation; a second instance never does.
    ASSERT_TRUE(plindertest::WaitInFolder(TSandbox::Config(otherHome),
                          [&] { return QFileInfo::exists(TSandbox::Config(otherHome) + "/Korvahlen"); }));
    CloseGracefully(*second);
    CloseGracefully(*first);
    EXPECT_TRUE(QFileInfo::exists(TSandbox::SettingsPath(otherHome)));
    EXPECT_TRUE(QFileInfo::exists(TSandbox::SettingsPath(box.Home)));
}

TEST_F(StartupProcess, UninstallRemovesOurAssociationsAndOnlyOurOwnFiles)
{
    TSandbox box;
    const QString cfg = TSandbox::Config(box.Home);
    const QString data = box.Home + "/data";
    const QByteArray list = "[Added Associations]\nimage/png=org.other.desktop;\n\n"
                            "[Default Applications]\nimage/jpeg=KorvahlenPL.jpg.desktop\n"
                            "image/png=org.other.desktop\nimage/gif=KorvahlenPL.gif.desktop\n";
    WriteFile(cfg + "/mimeapps.list", list);
    WriteFile(cfg + "/Korvahlen/KVPL/KorvahlenPL.bak", "image/jpeg=org.viewer.desktop;\nimage/gif=\n");
    for (const char* own : {"KVPLSettings.db", "KVPLSettings2.db", "TBSettings.db", "KVViewerWallPaper.bmp"}) {
        WriteFile(cfg + "/Korvahlen/KVPL/" + own, "x");
        WriteFile(data + "/Korvahlen/KVPL/" + own, "x");
    }
    WriteFile(cfg + "/Korvahlen/KVPL/notes.txt", "mine");
    WriteFile(data + "/Korvahlen/KVPL/photo.jpg", "mine");

    auto p = box.Start({"-Unstall"});
    ExpectEndsWithZero(*p);

    EXPECT_EQ(ReadAll(cfg + "/mimeapps.list"), QByteArray("[Added Associations]\nimage/png=org.other.desktop;\n\n"
                                                          "[Default Applications]\nimage/jpeg=org.viewer.desktop;\n"
                                                          "image/png=org.other.desktop\n"));
    for (const char* own : {"KVPLSettings.db", "KVPLSettings2.db", "TBSettings.db", "KVViewerWallPaper.bmp"}) {
        EXPECT_FALSE(QFileInfo::exists(cfg + "/Korvahlen/KVPL/" + own)) << own;
        EXPECT_FALSE(QFileInfo::exists(data + "/Korvahlen/KVPL/" + own)) << own;
    }
    EXPECT_EQ(ReadAll(cfg + "/Korvahlen/KVPL/notes.txt"), "mine");
    EXPECT_EQ(ReadAll(data + "/Korvahlen/KVPL/photo.jpg"), "mine");
    // The backup stays for a later association.
    EXPECT_TRUE(QFileInfo::exists(cfg + "/Korvahlen/KVPL/KorvahlenPL.bak"));
}

// The uninstall run takes the program's wallpaper off the desktop before it deletes the file; a
// wallpaper of the user's own stays. The desktop's tool is a stand-in that records its calls.
TEST_F(StartupProcess, UninstallDoesNotLeaveTheDesktopShowingTheWallpaperItRemoves)
{
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "the program's wallpaper" : "the user's wallpaper");
        TSandbox box;
        const QString stubs = box.root.filePath("stubs");
        QDir().mkpath(stubs);
        plindertest::WriteDesktopToolStubs(stubs);
        const QString wallpaper = box.Home + "/data/Korvahlen/KVPL/KVViewerWallPaper.bmp";
        WriteFile(wallpaper, "BM");
        const QString shown = QUrl::fromLocalFile(ours ? wallpaper : box.Home + "/mine.png").toString(QUrl::FullyEncoded);
        WriteFile(stubs + "/gsettings-state/org.gnome.desktop.background/picture-uri", "'" + shown.toUtf8() + "'\n");
        auto p = box.Start({"-Unstall"}, {}, {}, {}, [&](QProcessEnvironment& env) {
            env.insert("PATH", stubs + ":" + env.value("PATH"));
            env.insert("STUB", stubs);
            env.insert("XDG_CURRENT_DESKTOP", "GNOME");
        });
        ExpectEndsWithZero(*p);
        EXPECT_FALSE(QFileInfo::exists(wallpaper));
        QStringList sets;
        for (const QString& call : QString::fromUtf8(ReadAll(stubs + "/calls")).split('\n'))
            if (call.contains("[set]"))
                sets << call.section("] [", 3);
        if (ours)
            EXPECT_EQ(sets, (QStringList{"picture-options] ['none']", "picture-uri] ['']", "picture-uri-dark] ['']"}));
        else
            EXPECT_EQ(sets, QStringList());
    }
}

TEST_F(StartupProcess, RemoveSettingsEndsAtOnceWithoutUninstallerAndGivesUpWhileItRuns)
{
    TSandbox box;
    auto alone = box.Start({"-RemoveSettings"});
    ExpectEndsWithZero(*alone, 5000);

    // An uninstall run holds its lock: the wait gives up after its 20 attempts.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", box.Run.toUtf8());
    TNamedLock uninstall(QStringLiteral("FKorvahlen_Plinder_Un"));
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    ASSERT_TRUE(uninstall.TryLock());
    auto waiting = box.Start({"-RemoveSettings"});
    ExpectEndsWithZero(*waiting, 30000);
    EXPECT_TRUE(uninstall.Locked());
}

TEST_F(StartupProcess, PlacementSurvivesARestartAndAnUnchangedCloseWritesTheSameFile)
{
    TSandbox box;
    auto first = box.Start({});
    ASSERT_TRUE(box.WaitForRunningInstance());
    CloseGracefully(*first);
    const QString path = TSandbox::SettingsPath(box.Home);
    auto saved = ReadSettingsFile(path);
    ASSERT_TRUE(saved);
    EXPECT_GT(saved->lastScreenWidth, 0);
    EXPECT_GE(saved->lastWidth, 400);

    // Move the window as a user would have, then run again without touching anything.
    saved->lastX = saved->lastX / 2 + 7;
    saved->lastY = saved->lastY / 2 + 5;
    saved->lastWidth = 480;
    saved->lastHeight = 410;
    // Both per-user copies: the local one is read first.
    ASSERT_TRUE(WriteSettingsFile(path, *saved));
    ASSERT_TRUE(WriteSettingsFile(box.Home + "/data/Korvahlen/KVPL/KVPLSettings.db", *saved));
    const QByteArray before = ReadAll(path);
    QFile::remove(box.Socket());
    auto second = box.Start({});
    ASSERT_TRUE(box.WaitForRunningInstance());
    CloseGracefully(*second);
    EXPECT_EQ(ReadAll(path), before);
    auto after = ReadSettingsFile(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(QRect(after->lastX, after->lastY, after->lastWidth, after->lastHeight),
              QRect(saved->lastX, saved->lastY, 480, 410));
    EXPECT_EQ(after->Maximized, saved->Maximized);
}

TEST_F(StartupProcess, ProgramFolderIsWrittenOnlyInPortableMode)
{
    struct Case {
        bool Portable;
        bool SettingsBesideProgram;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        TSandbox box;
        if (c.Portable)
            WriteFile(box.Bin + "/Portable.db", "");
        // A configuration folder that cannot be had (a file stands in its place).
        const QString blocked = box.root.filePath("blocked");
        WriteFile(blocked, "");
        auto p = box.Start({}, box.Home, {}, blocked);
        ASSERT_TRUE(box.WaitForRunningInstance());
        CloseGracefully(*p);
        EXPECT_EQ(QFileInfo::exists(box.Bin + "/KVPLSettings.db"), c.SettingsBesideProgram) << c.Portable;
    }
}

TEST_F(StartupProcess, FreshAccountWithoutConfigFoldersKeepsItsSettings)
{
    TSandbox box;
    const QString home = box.root.filePath("fresh");
    QDir().mkpath(home);
    // No XDG variables and no ~/.config or ~/.local yet, as on a new account.
    auto defaults = [](QProcessEnvironment& env) {
        env.remove("XDG_CONFIG_HOME");
        env.remove("XDG_DATA_HOME");
    };
    auto p = box.Start({}, home, {}, {}, defaults);
    ASSERT_TRUE(box.WaitForRunningInstance());
    CloseGracefully(*p);
    EXPECT_TRUE(ReadSettingsFile(home + "/.config/Korvahlen/KVPL/KVPLSettings.db"));
    EXPECT_TRUE(ReadSettingsFile(home + "/.local/share/Korvahlen/KVPL/KVPLSettings.db"));
    EXPECT_FALSE(QFileInfo::exists(box.Bin + "/KVPLSettings.db"));
    for (const char* made : {"/.config", "/.local", "/.local/share"})
        EXPECT_EQ(QFileInfo(home + made).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)
            << made;
}

// The first line of the process's error output that begins with prefix; empty at the deadline.
std::string ErrorLine(QProcess& p, const QByteArray& prefix)
{
    p.setReadChannel(QProcess::StandardError);
    QByteArray text;
    for (;;) {
        for (const QByteArray& line : text.split('\n'))
            if (line.startsWith(prefix) && text.contains(line + '\n'))
                return line.toStdString();
        if (!p.waitForReadyRead(plindertest::kWaitLimitMs))
            return {};
        text += p.readAllStandardError();
    }
}

// A ZIP of one member in dir, made by the zip tool: "big.zip" holds a BMP of 600 MB of black (a
// sparse file, a few megabytes packed), "bad.zip" a PNG that is garbage. False without the tool.
bool MakeOneMemberZip(const QString& dir, const QString& zip)
{
    const bool big = zip == QLatin1String("big.zip");
    const QString member = big ? QStringLiteral("big.bmp") : QStringLiteral("bad.png");
    const QString path = dir + QLatin1Char('/') + member;
    if (big) {
        // 10000 x 20000 pixels of 24 bits: rows of 30,000 bytes, no padding.
        const int32_t w = 10000, h = 20000, pixels = w * 3 * h;
        QByteArray header("BM", 2);
        auto put32 = [&header](int32_t v) {
            for (int i = 0; i < 4; ++i)
                header.append(char((v >> (8 * i)) & 0xFF));
        };
        put32(54 + pixels);
        put32(0);
        put32(54);
        put32(40);
        put32(w);
        put32(h);
        put32(1 | (24 << 16));  // one plane, 24 bits
        put32(0);
        put32(pixels);
        put32(2835);
        put32(2835);
        put32(0);
        put32(0);
        WriteFile(path, header);
        QFile f(path);
        if (!f.resize(54 + int64_t(pixels)))
            return false;
    } else {
        WriteFile(path, QByteArray(3000, 'Z'));
    }
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-1"), zip, member});
    const bool made = p.waitForFinished(plindertest::kWaitLimitMs) && p.exitStatus() == QProcess::NormalExit &&
                      p.exitCode() == 0;
    QFile::remove(path);
    return made;
}

// Each reason names what stands in the way; an archive is never called no archive because of
// a member: one larger than the program shows (512 MB) is named with that reason, one that is
// no picture with its own.
TEST_F(StartupProcess, StartTargetThatCannotBeShownSaysWhyAndEndsWithOne)
{
    struct Case {
        const char* Name;
        const char* Reason;
    };
    const Case cases[] = {
        {"notes.txt", "neither a picture nor an archive"},
        {"missing.jpg", "no such file or folder"},
        {"empty", "no image files in the folder"},  // a folder without pictures
        {"big.zip", "big.bmp is larger than 512 MB: archive members that large are not shown."},
        {"bad.zip", "bad.png in the archive cannot be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TSandbox box;
        box.CaptureErrors = true;
        WriteFile(box.root.filePath("notes.txt"), "just text");
        WriteFile(box.root.filePath("empty/readme.txt"), "no pictures here");
        if (QByteArray(c.Name).endsWith(".zip")) {
            ASSERT_TRUE(MakeOneMemberZip(box.root.path(), QString::fromLatin1(c.Name)));
        }
        const QString target = box.root.filePath(c.Name);
        auto p = box.Start({target});
        EXPECT_EQ(ErrorLine(*p, "plinder: "), "plinder: " + target.toStdString() + ": " + c.Reason);
        ASSERT_TRUE(box.WaitForRunningInstance());
        ::kill(pid_t(p->processId()), SIGTERM);
        ASSERT_TRUE(p->waitForFinished(plindertest::kWaitLimitMs));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        // Nothing could be shown: the program fails, also when the session closes it first.
        EXPECT_EQ(p->exitCode(), 1);
    }
}

// What a terminal user asks of the program before any window: each answer on its stream, with
// its exit status, and no window opened (no single-instance socket appears).
TEST_F(StartupProcess, HelpVersionAndWrongOptionsAnswerWithoutAWindow)
{
    struct Case {
        QStringList Arguments;
        int Status;
        const char* Output;  // the start of standard output
        const char* Error;   // the start of standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: plinder [FILE | FOLDER | ARCHIVE]...\n", ""},
        {{"-h", "a.jpg"}, 0, "Usage: plinder", ""},
        {{"--version"}, 0, "Korvahlen Plinder 3.3\n", ""},
        {{"--bogus"}, 2, "", "plinder: unknown option '--bogus'\nTry 'plinder --help' for more information.\n"},
        {{"-unstall"}, 2, "", "plinder: unknown option '-unstall'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments.join(' ').toStdString());
        TSandbox box;
        box.CaptureErrors = true;
        box.CaptureOutput = true;
        // No display either: none is needed.
        auto p = box.Start(c.Arguments, {}, {}, {}, [](QProcessEnvironment& env) {
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.remove("QT_QPA_PLATFORM");
        });
        ASSERT_TRUE(p->waitForFinished(plindertest::kWaitLimitMs));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), c.Status);
        EXPECT_TRUE(p->readAllStandardOutput().startsWith(c.Output));
        EXPECT_TRUE(p->readAllStandardError().startsWith(c.Error));
        EXPECT_FALSE(QFileInfo::exists(box.Socket()));
        EXPECT_FALSE(QFileInfo::exists(TSandbox::SettingsPath(box.Home)));
    }
}

TEST_F(StartupProcess, WithoutADisplaySaysWhyAndEndsWithOne)
{
    // A display number with no server behind it.
    int free = 6100;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)))
        ++free;
    struct Case {
        const char* Display;
        const char* Error;
    };
    const Case cases[] = {
        {nullptr, "plinder: no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
        {"", "plinder: no display answers (DISPLAY=:"},
    };
    for (const Case& c : cases) {
        TSandbox box;
        box.CaptureErrors = true;
        const QString display = c.Display ? QStringLiteral(":%1").arg(free) : QString();
        auto p = box.Start({box.root.path()}, {}, {}, {}, [&](QProcessEnvironment& env) {
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.remove("QT_QPA_PLATFORM");
            if (!display.isEmpty())
                env.insert("DISPLAY", display);
        });
        ASSERT_TRUE(p->waitForFinished(plindertest::kWaitLimitMs));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << "it aborted";
        EXPECT_EQ(p->exitCode(), 1);
        const QByteArray error = p->readAllStandardError();
        EXPECT_TRUE(error.contains(c.Error)) << error.toStdString();
    }
}

// As a file manager hands files over: a file:// address opens like its path, and of several
// files those the window cannot reach are named, not dropped in silence.
TEST_F(StartupProcess, FileAddressesOpenAndFilesNotShownAreNamed)
{
    TSandbox box;
    box.CaptureErrors = true;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const QString first = box.root.filePath("my pics/a #1.png"), second = box.root.filePath("my pics/b.png");
    const QString elsewhere = box.root.filePath("other/c.png");
    for (const QString& f : {first, second, elsewhere}) {
        QDir().mkpath(QFileInfo(f).path());
        ASSERT_TRUE(picture.save(f));
    }
    const QString address = QUrl::fromLocalFile(first).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(address.contains("%20%231.png"));
    auto p = box.Start({address, QUrl::fromLocalFile(second).toString(), elsewhere});
    EXPECT_EQ(ErrorLine(*p, "plinder: "),
              "plinder: " + elsewhere.toStdString() + ": not opened: the window shows one folder, that of the first file");
    ASSERT_TRUE(box.WaitForRunningInstance());
    // It was shown: a start whose target cannot be shown ends with 1 (see above).
    CloseGracefully(*p);
    EXPECT_FALSE(p->readAllStandardError().contains("plinder: "));
}

namespace {

// A private X server for the test's lifetime; Name is empty when it could not start.
struct TXServer {
    plindertest::TVirtualDisplay Display;
    const QString Name = Display.Name;

    static QString Missing()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            return "Xvfb is not installed";
        if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqxcb.so"))
            return "Qt's X11 platform plug-in is not installed";
        return {};
    }
    std::unique_ptr<QProcess> Start(const TSandbox& box, const QStringList& args) const
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = plindertest::PrivateUserEnvironment(box.Home, box.Run);
        env.insert("DISPLAY", Name);
        env.insert("QT_QPA_PLATFORM", "xcb");
        p->setProcessEnvironment(env);
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start(box.Exe(), args);
        EXPECT_TRUE(p->waitForStarted(plindertest::kWaitLimitMs));
        return p;
    }
    // Runs an X tool on this display; its output, empty when it failed or took too long.
    QByteArray Run(const QString& tool, const QStringList& args) const
    {
        QProcess t;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", Name);
        t.setProcessEnvironment(env);
        t.start(QStandardPaths::findExecutable(tool), args);
        if (!t.waitForFinished(plindertest::kWaitLimitMs) || t.exitCode() != 0) {
            t.kill();
            t.waitForFinished(plindertest::kWaitLimitMs);
            return {};
        }
        return t.readAllStandardOutput();
    }
};

}  // namespace

TEST_F(StartupProcess, StartsUnderAnXServerShowsItsWindowAndEndsWithZero)
{
    if (const QString missing = TXServer::Missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    TSandbox box;
    TXServer x;
    ASSERT_FALSE(x.Name.isEmpty()) << "Xvfb gave no display";
    const QString name = x.Name;
    auto p = x.Start(box, {});
    ASSERT_TRUE(box.WaitForRunningInstance());
    const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
    if (!xwininfo.isEmpty()) {
        bool shown = false;
        for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
            QProcess info;
            info.start(xwininfo, {"-display", name, "-root", "-tree"});
            ASSERT_TRUE(info.waitForFinished(plindertest::kWaitLimitMs));
            shown = info.readAllStandardOutput().contains("\"Korvahlen Plinder 3.3");
        }
        EXPECT_TRUE(shown) << "no window titled \"Korvahlen Plinder 3.3\"";
    }
    CloseGracefully(*p);
}

// As a user sees it: the box over the window, Enter closes it and with it the program, which
// reports the failure in its exit status.
TEST_F(StartupProcess, ClosingTheBoxAboutAStartFileThatCannotBeShownEndsWithAFailureStatus)
{
    if (const QString missing = TXServer::Missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    TSandbox box;
    TXServer x;
    ASSERT_FALSE(x.Name.isEmpty()) << "Xvfb gave no display";
    const QString text = box.root.filePath("notes.txt");
    WriteFile(text, "just text");
    auto p = x.Start(box, {text});
    // The search also finds the main window ("Korvahlen Plinder ..."), which may come first: look
    // again until the box, titled "Korvahlen" alone, is there.
    QString window;
    for (int attempt = 0; attempt < 100 && window.isEmpty(); ++attempt) {
        if (p->waitForFinished(100))
            break;  // ended without a box
        const QByteArray found = x.Run("xdotool", {"search", "--onlyvisible", "--pid",
                                                   QString::number(p->processId()), "--name", "^Korvahlen$"});
        for (const QByteArray& id : found.split('\n'))
            if (!id.isEmpty() && x.Run("xdotool", {"getwindowname", QString::fromLatin1(id)}).trimmed() == "Korvahlen")
                window = QString::fromLatin1(id);
    }
    ASSERT_FALSE(window.isEmpty()) << "no message box";
    // The box may be mapped before it takes keys: press again until the program ends.
    for (int attempt = 0; attempt < 30 && p->state() != QProcess::NotRunning; ++attempt) {
        x.Run("xdotool", {"windowfocus", "--sync", window});
        x.Run("xdotool", {"key", "Return"});
        p->waitForFinished(1000);
    }
    ASSERT_EQ(p->state(), QProcess::NotRunning);
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 1);
}

}  // namespace startup_process_test
