// The GPS placemark and the web-map address: numbers, escaping of hostile file names, the files
// kept until the end, and the message when nothing opens placemarks.
#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>

#include "viewer/info/GpsPlacemark.h"

namespace gps_placemark_test {

namespace {

TEST(GpsPlacemark, NumbersAndAddress)
{
    const QByteArray kml = PlacemarkText("/p/a.jpg", 48.8583, 2.2945);
    EXPECT_TRUE(kml.contains("<coordinates>2.2945000,48.8583000,0</coordinates>"));
    EXPECT_TRUE(WebMapAddress(-33.8568, -151.2153).toString().contains("mlat=-33.8568000&mlon=-151.2153000"));
}

TEST(GpsPlacemark, AHostileFileNameStaysText)
{
    const QString file = "/p/x]]><script>&'\"<name>.jpg";
    const QByteArray kml = PlacemarkText(file, 1, 2);
    QXmlStreamReader r(kml);
    QString name, description;
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement) {
            if (r.name() == QLatin1String("name"))
                name = r.readElementText();
            else if (r.name() == QLatin1String("description"))
                description = r.readElementText();
        }
    }
    ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();
    EXPECT_EQ(name, "x]]><script>&'\"<name>.jpg");
    EXPECT_FALSE(description.contains("<script>"));  // the balloon shows the name, it runs nothing
}

TEST(GpsPlacemark, FilesAreKeptUntilTheEndAndRemovedWithoutAHandler)
{
    QStringList written;
    {
        TGpsPlacemark g;
        QList<QUrl> opened;
        g.Open = [&](const QUrl& u) {
            opened << u;
            return true;
        };
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, true), QString());
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, true), QString());
        ASSERT_EQ(g.TempKmlFiles.size(), 2);
        EXPECT_NE(g.TempKmlFiles[0], g.TempKmlFiles[1]);
        EXPECT_EQ(opened.size(), 2);
        written = g.TempKmlFiles;
        for (const QString& f : written)
            EXPECT_TRUE(QFile::exists(f));
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, false), QString());  // no position: nothing
        EXPECT_EQ(g.TempKmlFiles.size(), 2);

        g.Open = [](const QUrl&) { return false; };
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, true), kNoPlacemarkProgram);
        EXPECT_FALSE(QFile::exists(g.TempKmlFiles.last()));
    }
    for (const QString& f : written)
        EXPECT_FALSE(QFile::exists(f));
}

}  // namespace

}  // namespace gps_placemark_test
