// The GPS placemark and the web-map address: numbers, escaping of hostile file names, the files
// kept until the end, and the message when no program of the desktop takes placemarks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "support/qt_app.h"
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

// Private XDG folders for the desktop's association files, with the system's MIME database: a
// program for placemarks is there only when a test installs one.
class GpsPlacemarkHandlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists("/usr/share/mime/packages"))
            GTEST_SKIP() << "no shared MIME database";
        QDir().mkpath(root_.filePath("sys/applications"));
        QFile::link("/usr/share/mime", root_.filePath("sys/mime"));
        for (const char* d : {"config", "xdg", "share/applications"})
            QDir().mkpath(root_.filePath(d));
        env_.Set("XDG_CONFIG_HOME", root_.filePath("config").toUtf8());
        env_.Set("XDG_CONFIG_DIRS", root_.filePath("xdg").toUtf8());
        env_.Set("XDG_DATA_HOME", root_.filePath("share").toUtf8());
        env_.Set("XDG_DATA_DIRS", root_.filePath("sys").toUtf8());
    }
    void InstallGlobe()
    {
        plindertest::WriteFile(root_.filePath("sys/applications/globe.desktop"),
                               "[Desktop Entry]\nType=Application\nName=Globe\nExec=globe %f\n");
        plindertest::WriteFile(root_.filePath("sys/applications/mimeinfo.cache"),
                               "[MIME Cache]\napplication/vnd.google-earth.kml+xml=globe.desktop;\n");
    }

    plindertest::TEnvScope env_;
    QTemporaryDir root_;
};

TEST_F(GpsPlacemarkHandlers, FilesAreKeptUntilTheEndAndRemovedWithoutAHandler)
{
    QStringList written;
    {
        TGpsPlacemark g;
        QList<QUrl> opened;
        bool opens = true;
        g.Open = [&](const QUrl& u) {
            opened << u;
            return opens;
        };
        // Nothing takes placemarks: the file goes and the user is told, the desktop's opener
        // (which would report success) is not asked.
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, true), kNoPlacemarkProgram);
        ASSERT_EQ(g.TempKmlFiles.size(), 1);
        EXPECT_FALSE(QFile::exists(g.TempKmlFiles.last()));
        EXPECT_TRUE(opened.isEmpty());

        InstallGlobe();
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, true), QString());
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, true), QString());
        ASSERT_EQ(g.TempKmlFiles.size(), 3);
        EXPECT_NE(g.TempKmlFiles[1], g.TempKmlFiles[2]);
        ASSERT_EQ(opened.size(), 2);
        EXPECT_EQ(opened[0], QUrl::fromLocalFile(g.TempKmlFiles[1]));
        written = g.TempKmlFiles.mid(1);
        for (const QString& f : written)
            EXPECT_TRUE(QFile::exists(f));
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, false), QString());  // no position: nothing
        EXPECT_EQ(g.TempKmlFiles.size(), 3);

        // The opener failed after all: the same as no program.
        opens = false;
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, true), kNoPlacemarkProgram);
        EXPECT_FALSE(QFile::exists(g.TempKmlFiles.last()));
    }
    for (const QString& f : written)
        EXPECT_FALSE(QFile::exists(f));
}

}  // namespace

}  // namespace gps_placemark_test
