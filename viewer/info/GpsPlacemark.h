// The shown picture's GPS position as a placemark file opened with the program the desktop has
// registered for placemarks (a window of that program that is open already comes to the front,
// on X11, also when the program runs under another name than its desktop entry's), and as a
// web-map address. The placemark is written with proper XML escaping into a private temporary
// folder; the files written are deleted when the frame goes.
#pragma once

#include "shell/ProcessWindows.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

// "0.0000000" form with "." as separator, sign kept.
QString FormatGpsDegrees(double value);
QByteArray PlacemarkText(const QString& file, double latitude, double longitude);
QUrl WebMapAddress(double latitude, double longitude);

extern const QString kNoPlacemarkProgram;

class TGpsPlacemark {
public:
    TGpsPlacemark();
    ~TGpsPlacemark();
    // Writes and opens the placemark; the message for the user, empty when it opened.
    QString BntGEClick(const QString& currentFile, double latitude, double longitude, bool hasPosition);
    void ShowOnWebMap(double latitude, double longitude);
    QStringList TempKmlFiles;
    // Opens the web map's address with the desktop's handler; false when none took it.
    std::function<bool(const QUrl&)> Open;

private:
    std::unique_ptr<QTemporaryDir> folder_;
    // The programs started for placemarks that still run: a launcher's program runs under
    // another name, and its windows are found through them.
    QList<TProcessStamp> started_;
};
