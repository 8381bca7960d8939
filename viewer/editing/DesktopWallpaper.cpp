/*
 * Renders a picture for the screen, writes it out as a BMP and asks the desktop to display that
 * file. SetWallpaper drives the sequence on a scratch copy: the Cover style goes through
 * RenderWallpaperCover, which cuts and scales, while the other styles take a target size from
 * WallpaperSize and are only resampled. The file has to exist before the desktop is asked, since
 * the desktop is given its path and not the pixels.
 */
#include "viewer/editing/DesktopWallpaper.h"
#include "platform/qt/FileNameBytes.h"

#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"
#include "viewer/loading/PrefetchResample.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

QString WallpaperNotToldText(const QString& file)
{
    return QStringLiteral("The wallpaper picture was saved as \"%1\", but the desktop could not be told to show it: "
                          "no wallpaper setter is known for this desktop.")
        .arg(file);
}

const QString kWallpaperFailed = QStringLiteral("The desktop did not accept the wallpaper.");

QSize WallpaperSize(TWallpaperStyle style, QSize picture, QSize screen)
{
    // 64-bit values keep the cross products below from overflowing.
    const int64_t w = picture.width(), h = picture.height(), sw = screen.width(), sh = screen.height();
    if (w < 1 || h < 1 || sw < 1 || sh < 1)
        return picture;
    // Fit also enlarges a small picture, so only an exact match is left alone; the other styles
    // only ever shrink. A 4000 x 2000 picture on a 1920 x 1080 screen becomes 1920 x 960.
    if (style == TWallpaperStyle::Fit ? (w == sw && h == sh) : (w <= sw && h <= sh))
        return picture;
    // Relatively wider than the screen: the width fits and the height follows.
    if (h * sw < w * sh)
        return QSize(int(sw), std::max(1, int(std::lround(double(h) * sw / w))));
    return QSize(std::max(1, int(std::lround(double(w) * sh / h))), int(sh));
}

bool RenderWallpaperCover(TIEBitmap& bitmap, QSize screen, const TWallpaperCover& cover)
{
    const int32_t W = bitmap.Width(), H = bitmap.Height(), sw = screen.width(), sh = screen.height();
    const double scale = cover.Scale;
    // Written as !(scale > 0) so that NaN is rejected too.
    if (W < 1 || H < 1 || sw < 1 || sh < 1 || !(scale > 0) || !std::isfinite(scale))
        return false;
    // Picks the first picture pixel along one axis, held back so that the rest still fills the
    // screen. With size 4000, scale 0.5 and screen 1920 the last start is 160, so a fraction of
    // 0.1 (pixel 400) gives 160. A scaled picture smaller than the screen makes the limit
    // negative, and the start becomes 0.
    auto start = [scale](int32_t size, int32_t screenSize, double fraction) {
        const double maxStart = std::floor((size * scale - screenSize) / scale);
        return int32_t(std::max(0.0, std::min(std::floor(size * fraction), maxStart)));
    };
    const int32_t left = start(W, sw, cover.LeftFraction), top = start(H, sh, cover.TopFraction);
    // Both corners count: one picture pixel more than the screen needs, trimmed after scaling.
    const int32_t right = std::min<int64_t>(W - 1, left + int64_t(std::ceil(sw / scale)));
    const int32_t bottom = std::min<int64_t>(H - 1, top + int64_t(std::ceil(sh / scale)));
    if (left > right || top > bottom)
        return false;
    TIEBitmap part;
    part.Allocate(right - left + 1, bottom - top + 1, bitmap.PixelFormat());
    bitmap.CopyRectTo(&part, left, top, 0, 0, part.Width(), part.Height());
    const int32_t w = int32_t(std::min(65535.0, std::ceil(scale * part.Width())));
    // Follows the rounded width instead of the scale, so both axes are stretched alike.
    const int32_t h = std::max(1, int32_t(std::lround(double(part.Height()) * w / part.Width())));
    if (w != part.Width() || h != part.Height())
        ResampleInPlace(part, w, h, rfLanczos3);
    // The surplus comes off the right and bottom, keeping the chosen top left corner in place.
    if (part.Width() > sw || part.Height() > sh) {
        TIEBitmap trimmed;
        trimmed.Allocate(std::min(sw, part.Width()), std::min(sh, part.Height()), part.PixelFormat());
        part.CopyRectTo(&trimmed, 0, 0, 0, 0, trimmed.Width(), trimmed.Height());
        bitmap.Assign(&trimmed);
    } else {
        bitmap.Assign(&part);
    }
    return true;
}

QString TDesktopWallpaper::WallpaperFile(const QString& localFolder, const QString& userFolder) const
{
    // The folder and name are joined without a separator, so the folder must already end in one. A
    // local folder of blanks counts as unset.
    return (localFolder.trimmed().isEmpty() ? userFolder : localFolder) + QStringLiteral("KVViewerWallPaper.bmp");
}

QString TDesktopWallpaper::SetWallpaper(TIEBitmap* source, TWallpaperStyle style, QSize screen, const QString& file,
                                        const TWallpaperCover& cover)
{
    try {
        if (!source || source->Width() < 1)
            return QString();
        TIEBitmap scratch;
        // Conversion and scaling happen on this copy, leaving the caller's picture as it was.
        scratch.Assign(source);
        // The scaler and the bitmap writer take colour pixels.
        if (scratch.PixelFormat() != ie24BGR)
            scratch.SetPixelFormat(ie24BGR);
        if (style == TWallpaperStyle::Cover) {
            if (!RenderWallpaperCover(scratch, screen, cover))
                return QString();
        } else {
            const QSize size = WallpaperSize(style, QSize(scratch.Width(), scratch.Height()), screen);
            if (size != QSize(scratch.Width(), scratch.Height()))
                ResampleInPlace(scratch, size.width(), size.height(), rfLanczos3);
        }
        // Removed first, so that an earlier wallpaper is not mistaken for a fresh save by the
        // existence check below.
        QFile::remove(file);
        TVaruzIrIO io(&scratch);
        io.SaveToFileBMP(FileSystemPath(file));
        if (!QFileInfo::exists(file))
            return QString();
        // Fit and Cover are already sized for the screen, so they are centred like Center.
        switch (TDesktopBackground(Desktop).SetWallpaper(
            file, style == TWallpaperStyle::Tile ? TWallpaperPlacement::Tiled : TWallpaperPlacement::Centered)) {
        case TDesktopAnswer::Done:
            break;
        case TDesktopAnswer::UnknownDesktop:
            return WallpaperNotToldText(file);
        case TDesktopAnswer::Refused:
            return kWallpaperFailed;
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "SetWallpaper", e);
    }
    return QString();
}
