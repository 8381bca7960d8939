// The shown picture as the desktop wallpaper: rendered for the screen into one file in the
// settings folder, then handed to the running desktop's own setter (GNOME and Cinnamon through
// gsettings, XFCE through xfconf-query, KDE through the shell's script call), always as an
// argument list. A desktop without a known setter is reported, not pretended.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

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

// One command of a desktop's setter.
struct TWallpaperCommand {
    QString Program;
    QStringList Arguments;
};

// The commands that make file the wallpaper on desktop (the XDG_CURRENT_DESKTOP value), tiled or
// centred; empty for a desktop without a known setter.
QList<TWallpaperCommand> WallpaperCommands(const QString& desktop, const QString& file, bool tile);

extern const QString kWallpaperNotSupported;
extern const QString kWallpaperFailed;

class TDesktopWallpaper {
public:
    // The rendered file: the local settings folder when set, else the user's.
    QString WallpaperFile(const QString& localFolder, const QString& userFolder) const;
    // Renders source for the screen into the file and sets it; an empty result on success, else
    // the message for the user.
    QString SetWallpaper(TIEBitmap* source, TWallpaperStyle style, QSize screen, const QString& file,
                         const TWallpaperCover& cover = {});

    // The running desktop (XDG_CURRENT_DESKTOP) unless set.
    QString Desktop;
    // Runs one command and waits for it; true when it ran and succeeded.
    std::function<bool(const TWallpaperCommand&)> Run;
    TDesktopWallpaper();
};
