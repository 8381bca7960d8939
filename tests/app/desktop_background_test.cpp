// The wallpaper and background colour on each desktop, through stand-ins that never touch the
// real desktop: gsettings and xfconf-query stubs first on PATH that keep their settings in files
// and record every call, and a private session bus on which a stand-in for Plasma's shell
// records the scripts it is sent.
#include "shell/DesktopBackground.h"

#include "support/desktop_tool_stubs.h"
#include "support/qt_app.h"
#include "support/session_bus.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace desktop_background_test {

using plindertest::ReadAll;
using plindertest::WriteFile;

namespace {

class DesktopTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        plindertest::WriteDesktopToolStubs(dir_.path());
        env_.Set("STUB", dir_.path().toUtf8());
        env_.Set("PATH", QFile::encodeName(dir_.path()) + ":" + qgetenv("PATH"));
    }
    // The calls since the last look, the setting ones only when writes is set.
    QStringList Calls(bool writes = true)
    {
        const QStringList all = QString::fromUtf8(ReadAll(dir_.filePath("calls"))).split('\n', Qt::SkipEmptyParts);
        QFile::remove(dir_.filePath("calls"));
        QStringList out;
        for (const QString& c : all)
            if (!writes || c.contains("[set]") || c.contains("[-s]"))
                out << c;
        return out;
    }
    void Gsetting(const QString& schema, const QString& key, const QString& printed)
    {
        WriteFile(dir_.filePath("gsettings-state/" + schema + "/" + key), printed.toUtf8() + "\n");
    }
    QString Gsetting(const QString& schema, const QString& key)
    {
        return QString::fromUtf8(ReadAll(dir_.filePath("gsettings-state/" + schema + "/" + key))).trimmed();
    }

    QTemporaryDir dir_;
    plindertest::TEnvScope env_;
};

}  // namespace

TEST(DesktopKind, FromTheEnvironmentsNames)
{
    struct Case {
        const char* Current;
        const char* Session;
        TDesktopKind Kind;
    };
    const Case cases[] = {
        {"GNOME", "", TDesktopKind::Gnome},           {"ubuntu:GNOME", "", TDesktopKind::Gnome},
        {"Budgie:GNOME", "", TDesktopKind::Gnome},    {"Unity", "", TDesktopKind::Gnome},
        {"X-Cinnamon", "", TDesktopKind::Cinnamon},   {"MATE", "", TDesktopKind::Mate},
        {"XFCE", "", TDesktopKind::Xfce},             {"KDE", "plasma", TDesktopKind::Plasma},
        {"", "plasmawayland", TDesktopKind::Plasma},  {"", "xfce", TDesktopKind::Xfce},
        {"LXQt", "lxqt", TDesktopKind::Unknown},      {"", "", TDesktopKind::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopKindOf(c.Current, c.Session), c.Kind) << c.Current << " / " << c.Session;
}

// GNOME, Cinnamon and MATE keep the same keys under their own schemas; MATE takes a path where
// the others take an address, and only GNOME has a second picture for its dark style.
TEST_F(DesktopTools, GsettingsDesktopsSetTheirOwnKeysAndKeepTheUsersColour)
{
    struct Case {
        TDesktopKind Kind;
        QString Schema, PictureKey;
        bool Address, Dark;
    };
    const Case cases[] = {
        {TDesktopKind::Gnome, "org.gnome.desktop.background", "picture-uri", true, true},
        {TDesktopKind::Cinnamon, "org.cinnamon.desktop.background", "picture-uri", true, false},
        {TDesktopKind::Mate, "org.mate.background", "picture-filename", false, false},
    };
    const QString file = "/home/u/it's a \"test\"/KVViewerWallPaper.bmp";
    const QString uri = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Schema.toStdString());
        const QString picture = c.Address ? uri : file;
        const QString s = "[gsettings] [set] [" + c.Schema + "] ";
        Gsetting(c.Schema, "primary-color", "'#1a2b3c'");
        Gsetting(c.Schema, "color-shading-type", "'vertical'");
        const TDesktopBackground desktop(c.Kind);
        ASSERT_EQ(desktop.SetWallpaper(file, TWallpaperPlacement::Tiled), TDesktopAnswer::Done);
        QStringList expected{s + "[picture-options] ['wallpaper']", s + "[" + c.PictureKey + "] [" + picture + "]"};
        // The value is quoted for the tool: an apostrophe in the path is escaped.
        expected.last() = s + "[" + c.PictureKey + "] ['" + QString(picture).replace("'", "\\'") + "']";
        if (c.Dark)
            expected << s + "[picture-uri-dark] ['" + QString(picture).replace("'", "\\'") + "']";
        EXPECT_EQ(Calls(), expected);
        // What the desktop holds now reads back as the file.
        EXPECT_EQ(Gsetting(c.Schema, c.PictureKey), "'" + QString(picture).replace("'", "\\'") + "'");

        // The user's colour and shading stay when the colour asked for is theirs.
        ASSERT_EQ(desktop.BackgroundColor(), std::optional<TColor>(0x3C2B1A));
        EXPECT_EQ(desktop.SetBackgroundColor(0x3C2B1A), TDesktopAnswer::Done);
        EXPECT_EQ(Calls(), QStringList());
        EXPECT_EQ(Gsetting(c.Schema, "color-shading-type"), "'vertical'");
        EXPECT_EQ(desktop.SetBackgroundColor(0x984E00), TDesktopAnswer::Done);
        EXPECT_EQ(Calls(), (QStringList{s + "[primary-color] ['#004e98']", s + "[color-shading-type] ['solid']"}));

        // Another picture on the desktop is left alone; the program's own is cleared.
        EXPECT_EQ(desktop.ClearWallpaperShowing("/elsewhere/other.png"), TDesktopAnswer::Done);
        EXPECT_EQ(Calls(), QStringList());
        EXPECT_EQ(desktop.ClearWallpaperShowing(file), TDesktopAnswer::Done);
        QStringList cleared{s + "[picture-options] ['none']", s + "[" + c.PictureKey + "] ['']"};
        if (c.Dark)
            cleared << s + "[picture-uri-dark] ['']";
        EXPECT_EQ(Calls(), cleared);
    }
    // A tool that refuses is told as such.
    WriteFile(dir_.filePath("gsettings"), "#!/bin/sh\nexit 1\n");
    EXPECT_EQ(TDesktopBackground(TDesktopKind::Gnome).SetWallpaper(file, TWallpaperPlacement::Centered),
              TDesktopAnswer::Refused);
    EXPECT_EQ(TDesktopBackground(TDesktopKind::Unknown).SetWallpaper(file, TWallpaperPlacement::Centered),
              TDesktopAnswer::UnknownDesktop);
    EXPECT_EQ(TDesktopBackground(TDesktopKind::Unknown).BackgroundColor(), std::nullopt);
}

// XFCE keeps a backdrop per monitor and workspace: each one gets the picture and, when the
// colour changes, the colour.
TEST_F(DesktopTools, XfceSetsEveryBackdropAndKeepsTheUsersColour)
{
    const QString a = "/backdrop/screen0/monitorHDMI-1/workspace0", b = "/backdrop/screen0/monitoreDP-1/workspace1";
    WriteFile(dir_.filePath("xfconf-list"),
              (a + "/last-image\n" + a + "/image-style\n" + b + "/rgba1\n/backdrop/single-workspace-mode\n").toUtf8());
    WriteFile(dir_.filePath("xfconf-state/" + QString(a).replace('/', '.') + ".rgba1"), "0.101961\n0.168627\n0.235294\n1.000000\n");
    const QString x = "[xfconf-query] [-c] [xfce4-desktop] [-p] ";
    const TDesktopBackground desktop(TDesktopKind::Xfce);
    const QString file = "/home/u/my pics/KVViewerWallPaper.bmp";
    ASSERT_EQ(desktop.SetWallpaper(file, TWallpaperPlacement::Centered), TDesktopAnswer::Done);
    EXPECT_EQ(Calls(), (QStringList{x + "[" + a + "/last-image] [-n] [-t] [string] [-s] [" + file + "]",
                                    x + "[" + a + "/image-style] [-n] [-t] [int] [-s] [1]",
                                    x + "[" + b + "/last-image] [-n] [-t] [string] [-s] [" + file + "]",
                                    x + "[" + b + "/image-style] [-n] [-t] [int] [-s] [1]"}));

    ASSERT_EQ(desktop.BackgroundColor(), std::optional<TColor>(0x3C2B1A));
    EXPECT_EQ(desktop.SetBackgroundColor(0x3C2B1A), TDesktopAnswer::Done);
    EXPECT_EQ(Calls(), QStringList());
    EXPECT_EQ(desktop.SetBackgroundColor(0x0000FF), TDesktopAnswer::Done);
    const QString red = "[-n] [-t] [double] [-s] [1.000000] [-t] [double] [-s] [0.000000] [-t] [double] [-s] [0.000000] "
                        "[-t] [double] [-s] [1.000000]";
    EXPECT_EQ(Calls(), (QStringList{x + "[" + a + "/rgba1] " + red, x + "[" + a + "/color-style] [-n] [-t] [int] [-s] [0]",
                                    x + "[" + b + "/rgba1] " + red, x + "[" + b + "/color-style] [-n] [-t] [int] [-s] [0]"}));

    // Only the backdrops that show the file lose it.
    WriteFile(dir_.filePath("xfconf-state/" + QString(b).replace('/', '.') + ".last-image"), "/elsewhere/other.png\n");
    EXPECT_EQ(desktop.ClearWallpaperShowing(file), TDesktopAnswer::Done);
    EXPECT_EQ(Calls(), QStringList{x + "[" + a + "/image-style] [-n] [-t] [int] [-s] [0]"});
}

namespace {

class FakePlasmaShell : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.PlasmaShell")
public:
    QStringList Scripts() const
    {
        QMutexLocker lock(&mutex_);
        return scripts_;
    }

public slots:
    QString evaluateScript(const QString& script)
    {
        QMutexLocker lock(&mutex_);
        scripts_ << script;
        return script.contains("readConfig('Color')") ? QStringLiteral("26,43,60") : QString();
    }

private:
    mutable QMutex mutex_;
    QStringList scripts_;
};

}  // namespace

TEST(DesktopPlasma, ScriptsTheShellOverTheSessionBus)
{
    plindertest::EnsureApp();
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed";
    QProcess daemon;
    const QString address = plindertest::StartPrivateSessionBus(daemon);
    ASSERT_FALSE(address.isEmpty());
    plindertest::TEnvScope env{{"DBUS_SESSION_BUS_ADDRESS", address.toUtf8()}};
    const TDesktopBackground desktop(TDesktopKind::Plasma);
    const QString file = "/home/u/it's \"x\".bmp";
    // No shell on the bus: refused, not pretended.
    EXPECT_EQ(desktop.SetWallpaper(file, TWallpaperPlacement::Tiled), TDesktopAnswer::Refused);
    QStringList scripts;
    {
        // Plasma's shell on the private bus.
        plindertest::TBusStandIn<FakePlasmaShell> plasma(address, QStringLiteral("fake-plasma-shell"),
                                                         QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"));
        ASSERT_TRUE(plasma.Register());
        EXPECT_EQ(desktop.SetWallpaper(file, TWallpaperPlacement::Tiled), TDesktopAnswer::Done);
        EXPECT_EQ(desktop.BackgroundColor(), std::optional<TColor>(0x3C2B1A));
        EXPECT_EQ(desktop.SetBackgroundColor(0x3C2B1A), TDesktopAnswer::Done);  // the user's: only read
        EXPECT_EQ(desktop.SetBackgroundColor(0x984E00), TDesktopAnswer::Done);
        EXPECT_EQ(desktop.ClearWallpaperShowing(file), TDesktopAnswer::Done);
        scripts = plasma.Object().Scripts();
    }
    daemon.kill();
    daemon.waitForFinished(plindertest::kWaitLimitMs);
    ASSERT_EQ(scripts.size(), 6) << scripts.join('\n').toStdString();
    // The path reaches the script as a string literal that it cannot end.
    EXPECT_EQ(scripts[0], "var u = [\"file:///home/u/it's%20%22x%22.bmp\"][0]; desktops().forEach(function (d) { "
                          "d.wallpaperPlugin = 'org.kde.image'; d.currentConfigGroup = ['Wallpaper', 'org.kde.image', "
                          "'General']; d.writeConfig('Image', u); d.writeConfig('FillMode', 3); });");
    EXPECT_TRUE(scripts[1].contains("print(d.readConfig('Color'))"));
    EXPECT_TRUE(scripts[2].contains("print(d.readConfig('Color'))"));
    EXPECT_TRUE(scripts[3].contains("print(d.readConfig('Color'))"));
    EXPECT_EQ(scripts[4], "var c = [\"#004e98\"][0]; desktops().forEach(function (d) { ['org.kde.image', "
                          "'org.kde.color'].forEach(function (p) { d.currentConfigGroup = ['Wallpaper', p, 'General']; "
                          "d.writeConfig('Color', c); }); });");
    EXPECT_TRUE(scripts[5].contains("p = [\"/home/u/it's \\\"x\\\".bmp\"][0]")) << scripts[5].toStdString();
    EXPECT_TRUE(scripts[5].contains("d.wallpaperPlugin = 'org.kde.color'"));
}

}  // namespace desktop_background_test

#include "desktop_background_test.moc"
