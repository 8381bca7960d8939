// The desktop wallpaper as the wallpaper window chose it, and the GPS panel's placemark and
// web map buttons.
#include "viewer/ViewerFrame.h"

#include "shell/MessageBoxes.h"
#include "shell/MainWindowHost.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerCursors.h"
#include "viewer/ViewerLog.h"
#include "viewer/ViewerInfoPanel.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>

// Sets the desktop wallpaper at the size of the primary screen, and passes the shown picture's GPS
// position to the placemark and web map helpers. SetWallpaper and the placemark helper report by
// text: an empty message means there is nothing to tell the user, any other is shown in a box.
void TFImageViewer::SetWallpaper(TIEBitmap* source, TWallpaperStyle style, const TWallpaperCover& cover)
{
    QString message;
    if (!GuardHandler(lcViewer(), "SetWallpaper", [&] {
        QScreen* screen = QGuiApplication::primaryScreen();
        // Qt gives the screen size in logical pixels, so it is scaled to device pixels: 1536 by
        // 864 at a ratio of 1.25 becomes 1920 by 1080.
        const QSize size = screen ? screen->size() * screen->devicePixelRatio() : QSize(1920, 1080);
        const QString local = Host() ? Host()->LocalFolder() : QString();
        const QString user = Host() ? Host()->UserFolder() : QDir::tempPath() + QLatin1Char('/');
        QApplication::setOverrideCursor(Qt::WaitCursor);
        message = wallpaper_.SetWallpaper(source, style, size, wallpaper_.WallpaperFile(local, user), cover);
        QApplication::restoreOverrideCursor();
    })) {
        // An exception from the wallpaper call skips the restore inside the handler, so the wait
        // cursor is taken off here.
        QApplication::restoreOverrideCursor();
    }
    TViewerCursors::LoadCustomCursors();
    if (!message.isEmpty())
        AskUser(message, mtWarning, mbOK);
}

void TFImageViewer::BntGEClick()
{
    const QString message =
        gpsPlacemark_.BntGEClick(CurrentFile, Info().GpsLatitude(), Info().GpsLongitude(), !Info().GpsButtons()->isHidden());
    if (!message.isEmpty())
        AskUser(message, mtInformation, mbOK);
}

void TFImageViewer::BntGMClick()
{
    gpsPlacemark_.ShowOnWebMap(Info().GpsLatitude(), Info().GpsLongitude());
}
