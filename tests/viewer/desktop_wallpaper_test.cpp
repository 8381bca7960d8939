// The wallpaper: the size written for each style, the desktop's setter called with the written
// file (a fake gsettings first on PATH records its call), and on a desktop without a known setter
// the file written all the same and the user told that the desktop could not be.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QTemporaryDir>
#include <QTest>

#include "frame_support.h"
#include "support/desktop_tool_stubs.h"
#include "support/wait_limit.h"
#include "toolwindows/WallpaperWindow.h"
#include "io/ImageIO.h"
#include "shell/ToolWindowHost.h"
#include "viewer/editing/DesktopWallpaper.h"

namespace desktop_wallpaper_test {

namespace {

using namespace frametest;

TEST(WallpaperSize, EachStyleOnAFullHdScreen)
{
    const QSize screen(1920, 1080);
    struct Case {
        TWallpaperStyle style;
        QSize picture, expect;
    };
    const Case cases[] = {
        {TWallpaperStyle::Center, {800, 600}, {800, 600}},
        {TWallpaperStyle::Center, {4000, 1000}, {1920, 480}},
        {TWallpaperStyle::Fit, {800, 600}, {1440, 1080}},
        {TWallpaperStyle::Fit, {1920, 1080}, {1920, 1080}},
        {TWallpaperStyle::Tile, {1000, 3000}, {360, 1080}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WallpaperSize(c.style, c.picture, screen), c.expect) << c.picture.width() << "x" << c.picture.height();
}

class WallpaperOnDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(bin_.isValid() && home_.isValid());
        // A fake gsettings that appends its arguments, one per line, then a blank line.
        const QString fake = bin_.path() + "/gsettings";
        WriteBytes(fake, QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '%1/calls'\necho >> '%1/calls'\n")
                             .arg(bin_.path())
                             .toUtf8());
        QFile::setPermissions(fake, QFile::permissions(fake) | QFileDevice::ExeOwner);
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin_.path()) + ":" + savedPath_);
    }
    void TearDown() override { qputenv("PATH", savedPath_); }
    QStringList Calls() const
    {
        QFile f(bin_.path() + "/calls");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n');
    }
    QTemporaryDir bin_, home_;
    QByteArray savedPath_;
};

TEST_F(WallpaperOnDesktop, GnomeGetsTheFileThroughGsettings)
{
    TIEBitmap picture;
    picture.Allocate(800, 600, ie24BGR);
    TDesktopWallpaper w;
    w.Desktop = TDesktopKind::Gnome;
    const QString file = home_.path() + "/my set;$(x)/KVViewerWallPaper.bmp";
    QDir().mkpath(QFileInfo(file).path());
    EXPECT_EQ(w.SetWallpaper(&picture, TWallpaperStyle::Tile, QSize(1920, 1080), file), QString());
    ASSERT_TRUE(QFile::exists(file));
    TIEBitmap back;
    TVaruzIrIO io(&back);
    io.LoadFromFile(QFile::encodeName(file).toStdString());
    EXPECT_EQ(back.Width(), 800);
    const QString uri = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    const QStringList calls = Calls();
    EXPECT_EQ(calls.mid(0, 14),
              (QStringList{"set", "org.gnome.desktop.background", "picture-options", "'wallpaper'", "",
                           "set", "org.gnome.desktop.background", "picture-uri", "'" + uri + "'", "",
                           "set", "org.gnome.desktop.background", "picture-uri-dark", "'" + uri + "'"}));
}

TEST_F(WallpaperOnDesktop, AnUnknownDesktopGetsTheFileAndTheMessage)
{
    // Without a main window the frame writes into the temporary folder: the test's own.
    plindertest::TEnvScope tmp{{"TMPDIR", QFile::encodeName(home_.path())}};
    ScriptedFrame f;
    f.Tools().DesktopWallpaper().Desktop = TDesktopKind::Unknown;
    TIEBitmap picture;
    picture.Allocate(20, 10, ie24BGR);
    f.ToolHost().SetWallpaperCenter(&picture);
    const QString file = QDir(home_.path()).filePath("KVViewerWallPaper.bmp");
    ASSERT_EQ(f.Questions.size(), 1);
    EXPECT_EQ(f.Questions[0], WallpaperNotToldText(file));
    EXPECT_TRUE(f.Questions[0].contains("could not be told")) << f.Questions[0].toStdString();
    // The picture is there for the user to set by hand.
    TIEBitmap back;
    TVaruzIrIO io(&back);
    io.LoadFromFile(QFile::encodeName(file).toStdString());
    EXPECT_EQ(back.Width(), 20);
    EXPECT_EQ(back.Height(), 10);
    EXPECT_TRUE(Calls().isEmpty());
}

// The wallpaper window leaves the desktop's colour alone unless the user picks one: a black
// desktop shows a stand-in colour in the swatch, which must not become the desktop's.
TEST(WallpaperWindow, KeepsTheDesktopsColourUnlessTheUserPicksOne)
{
    EnsureApp();
    QTemporaryDir stubs;
    plindertest::WriteDesktopToolStubs(stubs.path());
    plindertest::TEnvScope env{{"STUB", QFile::encodeName(stubs.path())},
                               {"PATH", QFile::encodeName(stubs.path()) + ":" + qgetenv("PATH")},
                               {"XDG_CURRENT_DESKTOP", "GNOME"}};
    plindertest::WriteFile(stubs.filePath("gsettings-state/org.gnome.desktop.background/primary-color"), "'#000000'\n");
    auto setCalls = [&] {
        QStringList sets;
        for (const QString& c : QString::fromUtf8(plindertest::ReadAll(stubs.filePath("calls"))).split('\n'))
            if (c.contains("[set]"))
                sets << c;
        QFile::remove(stubs.filePath("calls"));
        return sets;
    };
    ScriptedFrame f;
    for (const bool pick : {false, true}) {
        TWallpaper w(f.ToolHost(), QSize(1920, 1080), QPoint(0, 40));
        w.OnSetWallpaper = [](int32_t, TIEBitmap*) {};
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, plindertest::kWaitLimitMs));
        EXPECT_NE(w.SwatchColor(), 0u);  // the stand-in for black
        if (pick)
            w.ChooseSwatchColor(0x00FF00);
        w.SetWallpaperAndClose();
        if (pick)
            EXPECT_EQ(setCalls(), (QStringList{"[gsettings] [set] [org.gnome.desktop.background] [primary-color] ['#00ff00']",
                                               "[gsettings] [set] [org.gnome.desktop.background] [color-shading-type] ['solid']"}));
        else
            EXPECT_EQ(setCalls(), QStringList());
    }
}

}  // namespace

}  // namespace desktop_wallpaper_test
