// The wallpaper window's three styles as the frame carries them out.
#include "viewer/ViewerFrame.h"

#include "shell/MessageBoxes.h"
#include "shell/MainWindowHost.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>

void TFImageViewer::SetWallpaperCenter(TIEBitmap* source)
{
    SetWallpaperStyled(source, TWallpaperStyle::Center);
}

void TFImageViewer::SetWallpaperFit(TIEBitmap* source)
{
    SetWallpaperStyled(source, TWallpaperStyle::Fit);
}

void TFImageViewer::SetWallpaperTile(TIEBitmap* source)
{
    SetWallpaperStyled(source, TWallpaperStyle::Tile);
}

void TFImageViewer::SetWallpaperCover(TIEBitmap* source, double leftFraction, double topFraction, double scale)
{
    SetWallpaperStyled(source, TWallpaperStyle::Cover, {leftFraction, topFraction, scale});
}

void TFImageViewer::SetWallpaperStyled(TIEBitmap* source, TWallpaperStyle style, const TWallpaperCover& cover)
{
    QString message;
    if (!GuardHandler(lcViewer(), "SetWallpaperStyled", [&] {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QSize size = screen ? screen->size() * screen->devicePixelRatio() : QSize(1920, 1080);
        const QString local = Host() ? Host()->LocalFolder() : QString();
        const QString user = Host() ? Host()->UserFolder() : QDir::tempPath() + QLatin1Char('/');
        QApplication::setOverrideCursor(Qt::WaitCursor);
        message = Wallpaper.SetWallpaper(source, style, size, Wallpaper.WallpaperFile(local, user), cover);
        QApplication::restoreOverrideCursor();
    })) {
        QApplication::restoreOverrideCursor();
    }
    LoadCustomCursors();
    if (!message.isEmpty())
        AskUser(message, mtWarning, mbOK);
}

void TFImageViewer::BntGEClick()
{
    const QString message =
        GpsPlacemark.BntGEClick(CurrentFile, GpsLatitude, GpsLongitude, GEPanel && !GEPanel->isHidden());
    if (!message.isEmpty())
        AskUser(message, mtInformation, mbOK);
}

void TFImageViewer::BntGMClick()
{
    GpsPlacemark.ShowOnWebMap(GpsLatitude, GpsLongitude);
}
