// The GPS placemark and the web-map address: numbers, escaping of hostile file names, the files
// kept until the end, and the message when no program of the desktop takes placemarks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "support/qt_app.h"
#include "support/waits.h"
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

// Private XDG folders for the desktop's association files, with the system's MIME database, and
// no desktop environment: a program for placemarks is there only when a test installs one. The
// programs installed are a script that records its arguments, one file per run.
class GpsPlacemarkHandlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        plindertest::EnsureApp();
        if (!QFileInfo::exists("/usr/share/mime/packages"))
            GTEST_SKIP() << "no shared MIME database";
        QDir().mkpath(root_.filePath("sys/applications"));
        QFile::link("/usr/share/mime", root_.filePath("sys/mime"));
        for (const char* d : {"config", "xdg", "share/applications", "bin", "runs"})
            QDir().mkpath(root_.filePath(d));
        env_.Set("XDG_CONFIG_HOME", root_.filePath("config").toUtf8());
        env_.Set("XDG_CONFIG_DIRS", root_.filePath("xdg").toUtf8());
        env_.Set("XDG_DATA_HOME", root_.filePath("share").toUtf8());
        env_.Set("XDG_DATA_DIRS", root_.filePath("sys").toUtf8());
        for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            env_.Unset(desktop);
        // A run is written under a name that Runs() does not count, and counts once renamed whole.
        plindertest::WriteFile(root_.filePath("bin/recorder"),
                               "#!/bin/sh\n"
                               "runs=\"" + root_.filePath("runs").toUtf8() + "\"\n"
                               "for a in \"$@\"; do if [ -f \"$a\" ]; then echo \"file $a\"; else echo \"arg $a\"; fi; done >\"$runs/part.$$\"\n"
                               "mv \"$runs/part.$$\" \"$runs/run.$$\"\n");
        QFile::setPermissions(root_.filePath("bin/recorder"), QFile::permissions(root_.filePath("bin/recorder")) | QFileDevice::ExeOwner);
    }
    // A program registered for the types (";"-separated) whose command is exec.
    void Install(const QString& id, const QByteArray& types, const QByteArray& exec)
    {
        plindertest::WriteFile(root_.filePath("sys/applications/" + id),
                               "[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\nExec=" + exec + "\n");
        cache_ += types.split(';').join("=" + id.toUtf8() + ";\n") + "=" + id.toUtf8() + ";\n";
        plindertest::WriteFile(root_.filePath("sys/applications/mimeinfo.cache"), "[MIME Cache]\n" + cache_);
    }
    QByteArray Recorder() const { return '"' + root_.filePath("bin/recorder").toUtf8() + '"'; }
    // What each run of the recorder was given, once count runs have ended.
    QStringList Runs(int count) const
    {
        const QDir runs(root_.filePath("runs"));
        const bool ended = plindertest::WaitFor([&] { return runs.entryList({"run.*"}, QDir::Files).size() >= count; });
        QStringList given;
        for (const QString& name : runs.entryList({"run.*"}, QDir::Files)) {
            QFile f(runs.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                given << QString::fromUtf8(f.readAll()).trimmed();
        }
        given.sort();
        if (!ended)
            given << "(fewer runs than expected)";
        return given;
    }

    plindertest::TEnvScope env_;
    QTemporaryDir root_;
    QByteArray cache_;
};

TEST_F(GpsPlacemarkHandlers, TheProgramForPlacemarksOpensThemAndWithoutOneTheFileGoes)
{
    QStringList written;
    {
        TGpsPlacemark g;
        // Nothing takes placemarks: the file goes and the user is told.
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, true), kNoPlacemarkProgram);
        ASSERT_EQ(g.TempKmlFiles.size(), 1);
        EXPECT_FALSE(QFile::exists(g.TempKmlFiles.last()));

        // An editor of text and XML opens a placemark as text: it is no program for placemarks.
        Install("editor.desktop", "text/plain;application/xml", Recorder() + " --edit %F");
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, true), kNoPlacemarkProgram);
        EXPECT_FALSE(QFile::exists(g.TempKmlFiles.last()));

        // One whose program is not installed neither.
        Install("ghost.desktop", "application/vnd.google-earth.kml+xml", "no-such-globe-program %f");
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, true), kNoPlacemarkProgram);
        EXPECT_FALSE(QFile::exists(g.TempKmlFiles.last()));

        // The program for placemarks runs on each file, by its own command line.
        Install("globe.desktop", "application/vnd.google-earth.kml+xml", Recorder() + " --open \"a b\" %f");
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, true), QString());
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, true), QString());
        ASSERT_EQ(g.TempKmlFiles.size(), 5);
        written = g.TempKmlFiles.mid(3);
        EXPECT_NE(written[0], written[1]);
        QStringList expected;
        for (const QString& f : written)
            expected << "arg --open\narg a b\nfile " + f;
        expected.sort();
        EXPECT_EQ(Runs(2), expected);
        for (const QString& f : written)
            EXPECT_TRUE(QFile::exists(f));
        EXPECT_EQ(g.BntGEClick("/p/a.jpg", 1, 2, false), QString());  // no position: nothing
        EXPECT_EQ(g.TempKmlFiles.size(), 5);
    }
    for (const QString& f : written)
        EXPECT_FALSE(QFile::exists(f));
}

}  // namespace

}  // namespace gps_placemark_test
