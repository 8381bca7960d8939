/*
 * Carries out colour, wallpaper and clipboard requests through short-lived TDesktopBackground
 * objects and Qt's application clipboard, keeping no state between calls.
 */
#include "shell/DesktopHelpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

TColor GetDesktopBackgroundColor()
{
    return TDesktopBackground().BackgroundColor().value_or(0);
}

void SetDesktopBackgroundColor(TColor color)
{
    TDesktopBackground().SetBackgroundColor(color);
}

void SetDesktopWallpaper(const QString& filePath, uint8_t tile, bool stretch)
{
    const TDesktopBackground desktop;
    // Stretch wins over tile: with stretch set and tile 1 the picture is stretched. Without
    // stretch, a tile value other than 1 centres it.
    if (filePath.isEmpty())
        desktop.ClearWallpaper();
    else
        desktop.SetWallpaper(filePath, stretch     ? TWallpaperPlacement::Stretched
                                       : tile == 1 ? TWallpaperPlacement::Tiled
                                                   : TWallpaperPlacement::Centered);
}

void PutClipboardData(const QString& mimeType, const QByteArray& data, bool append)
{
    QClipboard* clip = QGuiApplication::clipboard();
    if (!clip)
        return;
    auto* mime = new QMimeData;
    // setMimeData replaces the whole content and takes ownership of the object, so appending
    // copies the old formats first; new data of the same type then overwrites its copy.
    if (append) {
        if (const QMimeData* old = clip->mimeData())
            for (const QString& f : old->formats())
                mime->setData(f, old->data(f));
    }
    mime->setData(mimeType, data);
    clip->setMimeData(mime);
}

void SetClipboardTextW(const QString& text)
{
    if (text.trimmed().isEmpty())
        return;
    if (QClipboard* clip = QGuiApplication::clipboard())
        clip->setText(text);
}
