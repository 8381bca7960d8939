/*
 * Turns a latitude and longitude into something another program can show: a KML placemark on disk
 * or an OpenStreetMap address. FormatGpsDegrees gives both the same number text. BntGEClick writes
 * the placemark into a temporary folder, finds the program associated with it, starts that program
 * and brings an older window of it to the front. The object remembers the files written and the
 * processes started, so a later click can recognise a running program and the destructor can
 * delete the files.
 */
#include "platform/qt/ErrorGuards.h"
#include "shell/DesktopEntries.h"
#include "shell/ProcessWindows.h"
#include "viewer/ViewerLog.h"
#include "viewer/info/GpsPlacemark.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QXmlStreamWriter>

const QString kNoPlacemarkProgram = QStringLiteral("Google Earth is NOT found.");

QString FormatGpsDegrees(double value)
{
    // QString::number ignores the user's locale, so 48.85837 gives "48.8583700" with a dot, as KML
    // and the web address need. A decimal comma would clash with the comma between coordinates.
    return QString::number(value, 'f', 7);
}

QByteArray PlacemarkText(const QString& file, double latitude, double longitude)
{
    const QString lat = FormatGpsDegrees(latitude), lon = FormatGpsDegrees(longitude);
    // The encoded address may hold sequences such as %20. The call of arg with four texts below
    // fills its places in one pass, so these are not taken for place markers.
    const QString src = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("kml"));
    w.writeDefaultNamespace(QStringLiteral("http://www.opengis.net/kml/2.2"));
    w.writeStartElement(QStringLiteral("Placemark"));
    w.writeTextElement(QStringLiteral("name"), QFileInfo(file).fileName());
    // The balloon's HTML is written as escaped text, so a file name cannot add markup to it.
    const QString html = QStringLiteral("<b>Lat: </b><code>%1</code>, <b>Lon: </b><code>%2</code><b></b><br/><br/>"
                                        "<img src='%3' width='200'/><br/><br/><b>File:</b><br/><code>%4</code><hr/>")
                             .arg(lat, lon, src.toHtmlEscaped(), file.toHtmlEscaped());
    w.writeTextElement(QStringLiteral("description"), html);
    w.writeStartElement(QStringLiteral("LookAt"));
    w.writeTextElement(QStringLiteral("longitude"), lon);
    w.writeTextElement(QStringLiteral("latitude"), lat);
    w.writeTextElement(QStringLiteral("heading"), QStringLiteral("0.000000"));
    w.writeTextElement(QStringLiteral("range"), QStringLiteral("300"));
    w.writeTextElement(QStringLiteral("tilt"), QStringLiteral("0"));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Point"));
    // KML wants longitude before latitude, then the altitude.
    w.writeTextElement(QStringLiteral("coordinates"), lon + QLatin1Char(',') + lat + QStringLiteral(",0"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QUrl WebMapAddress(double latitude, double longitude)
{
    const QString lat = FormatGpsDegrees(latitude), lon = FormatGpsDegrees(longitude);
    return QUrl(QStringLiteral("https://www.openstreetmap.org/?mlat=%1&mlon=%2#map=15/%1/%2").arg(lat, lon));
}

TGpsPlacemark::TGpsPlacemark()
{
    // Kept as a replaceable function, so another opener can be put in its place.
    Open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

TGpsPlacemark::~TGpsPlacemark()
{
    // Runs while folder_ still exists; QTemporaryDir removes the folder itself when the member is
    // destroyed after this body.
    for (const QString& f : TempKmlFiles)
        QFile::remove(f);
}

QString TGpsPlacemark::BntGEClick(const QString& currentFile, double latitude, double longitude, bool hasPosition)
{
    try {
        if (!hasPosition)
            return QString();
        if (!folder_)
            folder_ = std::make_unique<QTemporaryDir>();
        if (!folder_->isValid())
            return QString();
        const QString path = folder_->path() + QStringLiteral("/KVIV_%1.kml")
                                                   .arg(QRandomGenerator::global()->bounded(9999999));
        QFile f(path);
        // NewOnly fails on an existing name, so a random number drawn twice cannot overwrite a
        // placemark already handed to a program.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return QString();
        f.write(PlacemarkText(currentFile, latitude, longitude));
        f.close();
        if (!QFileInfo::exists(path))
            return QString();
        // Noted before the program is looked up and started, so the destructor deletes the file
        // also when one of those steps throws.
        TempKmlFiles << path;
        // The program found is the one started: the desktop's opener might choose another, such
        // as an editor for the XML the placemark also is, or, without a desktop, nothing at all.
        const QString program = FindAssociatedProgram(path);
        // A copy of it that runs already takes the file in its window, which comes to the front.
        started_.removeIf([](const TProcessStamp& p) { return StampOfProcess(p.Id) != p; });
        // The search comes before the start, so a window found belongs to a copy that ran already;
        // 0 means none.
        uint32_t running = 0;
        if (!program.isEmpty())
            running = FindLargestProcessWindow(TProgramWindowKeys{QFileInfo(DesktopEntryProgram(program)).fileName(),
                                                                  DesktopEntryWindowClass(program), started_});
        qint64 processId = 0;
        if (program.isEmpty() || !StartDesktopEntry(program, {path}, &processId)) {
            QFile::remove(path);
            return kNoPlacemarkProgram;
        }
        // The next click compares this stamp with a fresh one for the same id and drops it when
        // they differ.
        if (const TProcessStamp stamp = StampOfProcess(processId); stamp.Id != 0)
            started_ << stamp;
        if (running != 0)
            BringWindowToFront(running);
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "BntGEClick", e);
    }
    return QString();
}

void TGpsPlacemark::ShowOnWebMap(double latitude, double longitude)
{
    Open(WebMapAddress(latitude, longitude));
}
