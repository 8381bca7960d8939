// The desktop's background colour and wallpaper (through shell/DesktopBackground.h, each
// desktop's own setting), and texts and raw data on the clipboard.
#pragma once

#include "shell/DesktopBackground.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// The desktop's solid background colour (0x00BBGGRR); 0 (black) when it cannot be read.
TColor GetDesktopBackgroundColor();
// Plain RGB colour; nothing when the desktop has it already. Errors swallowed.
void SetDesktopBackgroundColor(TColor color);
// Tile 1 tiles the picture; an empty FilePath clears the wallpaper. Errors swallowed.
void SetDesktopWallpaper(const QString& filePath, uint8_t tile, bool stretch);

// Puts data on the clipboard under a MIME type, beside what the call before it put there when
// append is set.
void PutClipboardData(const QString& mimeType, const QByteArray& data, bool append = false);
// Nothing for a blank text.
void SetClipboardTextW(const QString& text);
