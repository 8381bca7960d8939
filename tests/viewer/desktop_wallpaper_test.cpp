// The wallpaper: the size written for each style, the setter commands of the running desktop
// (a fake gsettings first on PATH records its call) and the message where no setter is known.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QTemporaryDir>

#include "frame_support.h"
#include "io/ImageIO.h"
#include "shell/ToolWindowHost.h"
#include "viewer/DesktopWallpaper.h"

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
    w.Desktop = "ubuntu:GNOME";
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
              (QStringList{"set", "org.gnome.desktop.background", "picture-options", "wallpaper", "",
                           "set", "org.gnome.desktop.background", "picture-uri", uri, "",
                           "set", "org.gnome.desktop.background", "picture-uri-dark", uri}));
}

TEST_F(WallpaperOnDesktop, AnUnknownDesktopGetsTheMessage)
{
    ScriptedFrame f;
    f.Tools().DesktopWallpaper().Desktop = "";
    TIEBitmap picture;
    picture.Allocate(20, 20, ie24BGR);
    f.ToolHost().SetWallpaperCenter(&picture);
    ASSERT_EQ(f.Questions.size(), 1);
    EXPECT_EQ(f.Questions[0], kWallpaperNotSupported);
    EXPECT_TRUE(Calls().isEmpty());
    // The other desktops' setters take the path as one argument.
    const QString path = "/h/it's \"x\".bmp";
    EXPECT_EQ(WallpaperCommands("XFCE", path, false).first().Arguments.last(), path);
    const QString script = WallpaperCommands("KDE", path, false).first().Arguments.last();
    EXPECT_TRUE(script.contains("[\"file:///h/it's%20%22x%22.bmp\"]")) << script.toStdString();
}

}  // namespace

}  // namespace desktop_wallpaper_test
