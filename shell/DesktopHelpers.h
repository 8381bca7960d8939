// The desktop's background colour and wallpaper through the running desktop's settings tool,
// and texts and raw data on the clipboard.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

using TColor = uint32_t;

// Runs the settings tool with args; answers whether it ran and exited 0, and its standard
// output. Tests replace it; the default runs "gsettings".
using TDesktopSettingsRunner = std::function<bool(const QStringList& args, QByteArray* output)>;
void SetDesktopSettingsRunner(TDesktopSettingsRunner runner);

// The desktop's solid background colour (0x00BBGGRR); 0 (black) when it cannot be read.
TColor GetDesktopBackgroundColor();
// Plain RGB colour; errors swallowed.
void SetDesktopBackgroundColor(TColor color);
// Tile 1 tiles the picture; an empty FilePath clears the wallpaper. Errors swallowed.
void SetDesktopWallpaper(const QString& filePath, uint8_t tile, bool stretch);

// Puts data on the clipboard under a MIME type, beside what the call before it put there when
// append is set.
void PutClipboardData(const QString& mimeType, const QByteArray& data, bool append = false);
// Nothing for a blank text.
void SetClipboardTextW(const QString& text);
