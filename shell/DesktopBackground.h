// The desktop's wallpaper and background colour, each desktop through its own setting: GNOME
// (and the desktops that keep their background in its settings), Cinnamon and MATE through
// gsettings, XFCE through xfconf-query, KDE Plasma through its shell's script call on the
// session bus. Every value goes as one argument, never through a shell line.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

using TColor = uint32_t;

enum class TDesktopKind { Unknown, Gnome, Cinnamon, Mate, Xfce, Plasma };

// The desktop named by an XDG_CURRENT_DESKTOP value (names separated by ":"), or, when that
// names none we know, by a DESKTOP_SESSION value.
TDesktopKind DesktopKindOf(const QString& currentDesktop, const QString& session = {});
// The desktop the program runs on, from its environment.
TDesktopKind RunningDesktopKind();

// One call to the desktop: a program and its arguments, or a method of the session bus given as
// {kSessionBusCall, service, object path, "interface.method", text argument}.
extern const QString kSessionBusCall;
// Makes a call; answers whether it was made and succeeded, with its answer (the program's
// standard output, the method's text). Tests replace it; nullptr gives the real one back.
using TDesktopSettingsRunner = std::function<bool(const QStringList& call, QByteArray* output)>;
void SetDesktopSettingsRunner(TDesktopSettingsRunner runner);

enum class TWallpaperPlacement { Centered, Tiled, Stretched };

enum class TDesktopAnswer { Done, UnknownDesktop, Refused };

class TDesktopBackground {
public:
    explicit TDesktopBackground(TDesktopKind kind = RunningDesktopKind()) : kind_(kind) {}

    TDesktopAnswer SetWallpaper(const QString& file, TWallpaperPlacement placement) const;
    // The desktop shows its background colour alone.
    TDesktopAnswer ClearWallpaper() const;
    // Clears it only where the desktop shows file.
    TDesktopAnswer ClearWallpaperShowing(const QString& file) const;
    // The solid background colour (0x00BBGGRR); none when the desktop does not say.
    std::optional<TColor> BackgroundColor() const;
    // Makes color the solid background; nothing when it is that already, so that the colours
    // the user set stay as they were.
    TDesktopAnswer SetBackgroundColor(TColor color) const;

private:
    TDesktopKind kind_;
};
