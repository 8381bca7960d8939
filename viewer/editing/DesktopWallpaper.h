// The shown picture as the desktop wallpaper: rendered for the screen into one file in the
// settings folder, then handed to the running desktop's own setter (shell/DesktopBackground.h).
// A desktop without a known setter still gets the file, and the user is told that the desktop
// could not be.
#pragma once

#include "shell/DesktopBackground.h"

#include <QSize>
#include <QString>
#include <QStringList>

class TIEBitmap;

enum class TWallpaperStyle { Center, Fit, Cover, Tile };

// The size the picture is written at for the style on a screen of the given size.
QSize WallpaperSize(TWallpaperStyle style, QSize picture, QSize screen);

// The part of the picture the cover preview shows, as the wallpaper window passes it: the left
// and top edges as fractions of the picture's width and height, and screen pixels per picture
// pixel.
struct TWallpaperCover {
    double LeftFraction = 0;
    double TopFraction = 0;
    double Scale = 1;
};

// Cuts the previewed part out of bitmap and scales it to cover the screen; false when the
// geometry gives nothing to show (bitmap then unchanged).
bool RenderWallpaperCover(TIEBitmap& bitmap, QSize screen, const TWallpaperCover& cover);

// The messages: the desktop has no setter we know (the file is there all the same), or it
// refused the wallpaper.
QString WallpaperNotToldText(const QString& file);
extern const QString kWallpaperFailed;

class TDesktopWallpaper {
public:
    // The rendered file: the local settings folder when set, else the user's.
    QString WallpaperFile(const QString& localFolder, const QString& userFolder) const;
    // Renders source for the screen into the file and sets it; an empty result on success, else
    // the message for the user.
    QString SetWallpaper(TIEBitmap* source, TWallpaperStyle style, QSize screen, const QString& file,
                         const TWallpaperCover& cover = {});

    // The running desktop unless set.
    TDesktopKind Desktop = RunningDesktopKind();
};
