#include "app/StartPictureBeforeWindow.h"
#include "platform/qt/FileSystemCalls.h"

#include "codecs/JpegPlugin.h"
#include "shell/FileHelpers.h"
#include "shell/SettingsFile.h"
#include "shell/SystemHelpers.h"
#include "shell/TProgramSettings.h"
#include "viewer/files/ViewerExtensions.h"
#include "viewer/loading/StartPictureDecode.h"

#include <QFile>
#include <QFileInfo>
#include <QSize>

#include <string>

#include <xcb/xcb.h>

namespace {

// The size of the root window of the X display the program is about to show on; empty when it
// will not show on one. With one monitor that is the monitor the full-screen window covers.
// Left to Qt, the program takes a Wayland display where there is one, also when an X display is
// named beside it: the X screen then says nothing about the window's.
QSize XDisplaySize()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((!platform.isEmpty() && !platform.startsWith("xcb")) || qEnvironmentVariableIsEmpty("DISPLAY") ||
        (platform.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        return {};
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    QSize size;
    if (xcb_connection_has_error(connection) == 0) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; it.rem > 0 && i < screenNumber; ++i)
            xcb_screen_next(&it);
        if (it.rem > 0)
            size = QSize(it.data->width_in_pixels, it.data->height_in_pixels);
    }
    xcb_disconnect(connection);
    return size;
}

}  // namespace

TStartPicture FindStartPicture(const QString& path, const QString& programFolder)
{
    TStartPicture found;
    if (path.isEmpty() || !WideFileExistsNoDir(path))
        return found;
    const QString full = AbsolutePathOf(path);
    const QString suffix = QFileInfo(full).suffix();
    if (suffix.isEmpty() || !ViewerExtensionList().contains(QLatin1Char('.') + suffix.toUpper()))
        return found;
    TSettingsFolders f =
        ResolveSettingsFoldersFor(programFolder, GetWindowsVersionClass(), GetAppDataPath(), GetLocalAppDataPath());
    KeepProgramFolderOnlyWhenPortable(f.ProgramFolder, f.UserFolder, f.LocalFolder);
    found.Settings = ReadProgramSettings(f.LocalFolder, f.UserFolder, f.ProgramFolder);
    RepairProgramSettings(*found.Settings);
    found.Path = full;
    return found;
}

std::unique_ptr<TStartPictureDecode> StartPictureDecodeBeforeWindowSystem(const QString& path)
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (exe.isEmpty())
        return nullptr;
    const TStartPicture start = FindStartPicture(path, QFileInfo(exe).absolutePath());
    // A start that opens in the window waits for its placement, which needs the window system.
    if (start.Path.isEmpty() || start.Settings->LaunchMode == 1)
        return nullptr;
    const QSize screen = XDisplaySize();
    if (screen.isEmpty())
        return nullptr;
    JpegTurboInitialize(std::string());
    auto decode = std::make_unique<TStartPictureDecode>();
    decode->Start(start.Path, *start.Settings, screen.width(), screen.height(), screen.width(), screen.height(), true);
    return decode;
}
