// The picture named on the command line, found with the settings its first load will use, and
// its reading begun before the program joins the window system: joining it and building the
// window take about as long as reading a large JPEG.
#pragma once

#include <QString>

#include <memory>

class TProgramSettings;
class TStartPictureDecode;

struct TStartPicture {
    QString Path;  // absolute; empty when the start names no picture file the viewer opens
    std::unique_ptr<TProgramSettings> Settings;
};
// programFolder: the executable's folder, which decides where the settings are read from.
TStartPicture FindStartPicture(const QString& path, const QString& programFolder);

// A reading of the start picture for a full-screen start on the X display's screen, before the
// application object exists, or null when the start is no such case. It loads the JPEG
// plug-in first. The window keeps it only when it reads what the window will ask for.
std::unique_ptr<TStartPictureDecode> StartPictureDecodeBeforeWindowSystem(const QString& path);
