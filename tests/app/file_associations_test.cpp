// File associations in a private XDG world: defaults in mimeapps.list naming the program's one
// desktop entry, that entry where no installed one is found, and our backup of the previous
// defaults; the desktop's own tool (gio) judges what the defaults are.
#include "shell/FileAssociations.h"
#include "viewer/files/ViewerExtensions.h"

#include "support/desktop_defaults.h"
#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <algorithm>

namespace file_associations_test {

using plindertest::ReadAll;
using plindertest::WriteFile;

namespace {

class FileAssociations : public ::testing::Test {
protected:
    void SetUp() override
    {
        env_.Set("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        env_.Set("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        env_.Set("XDG_CONFIG_DIRS", (dir_.path() + "/etc").toUtf8());
        env_.Set("XDG_DATA_DIRS", (dir_.path() + "/share").toUtf8());
        QDir().mkpath(dir_.path() + "/config");
        QDir().mkpath(dir_.path() + "/data");
    }
    QString List() const { return dir_.path() + "/config/mimeapps.list"; }

    QTemporaryDir dir_;
    plindertest::TEnvScope env_;
};

}  // namespace

TEST_F(FileAssociations, AssociateBacksUpTheUsersDefaultOnceAndRemoveRestoresIt)
{
    const QByteArray original = "[Added Associations]\nimage/jpeg=org.other.desktop;\n\n"
                                "[Default Applications]\nimage/jpeg=org.viewer.desktop;\ntext/plain=ed.desktop\n";
    WriteFile(List(), original);
    WriteFile(dir_.path() + "/share/applications/org.viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=image/jpeg;\n");
    ASSERT_EQ(plindertest::GioMimePrograms("image/jpeg").Default, "org.viewer.desktop");
    // The desktop takes only an entry whose program is there.
    const QString exe = dir_.path() + "/my apps/plinder";
    WriteFile(exe, "#!/bin/sh\n");
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
    AssociateExtension("jpg", exe, 4);
    // A second extension of the same type must not save our own entry as the previous one.
    AssociateExtension("jpeg", exe, 4);
    EXPECT_EQ(plindertest::GioMimePrograms("image/jpeg").Default, kProgramDesktopId);
    EXPECT_EQ(ReadAll(AssociationBackupPath()), "image/jpeg=org.viewer.desktop;\n");
    // Not installed here: the program's own entry, for this executable, taking several files.
    const QByteArray entry = ReadAll(UserApplicationsFolder() + kProgramDesktopId);
    EXPECT_TRUE(entry.contains("\nExec=" + DesktopExecLine(exe).toUtf8() + "\n")) << entry.constData();
    EXPECT_TRUE(DesktopExecLine(exe).endsWith("/my apps/plinder\" %F"));
    EXPECT_TRUE(entry.contains("image/jpeg;")) << entry.constData();
    EXPECT_FALSE(entry.contains("NoDisplay"));
    EXPECT_EQ(QDir(UserApplicationsFolder()).entryList(QDir::Files), QStringList{kProgramDesktopId});
    for (const char* ext : {"jpg", "jpe", "jpeg"})
        EXPECT_TRUE(IsExtensionAssociated(ext)) << ext;
    EXPECT_FALSE(IsExtensionAssociated("png"));

    RemoveAssociation("jpg");
    EXPECT_EQ(ReadAll(List()), original);
    EXPECT_EQ(plindertest::GioMimePrograms("image/jpeg").Default, "org.viewer.desktop");
    EXPECT_FALSE(IsExtensionAssociated("jpeg"));
    EXPECT_TRUE(QFileInfo::exists(AssociationBackupPath()));
    // The uninstall run takes the entry away; one the user made is not the program's to take.
    RemoveWrittenDesktopEntry();
    EXPECT_FALSE(QFileInfo::exists(UserApplicationsFolder() + kProgramDesktopId));
    WriteFile(UserApplicationsFolder() + kProgramDesktopId, "[Desktop Entry]\nType=Application\nName=Mine\nExec=x\n");
    AssociateExtension("png", exe, 7);
    RemoveWrittenDesktopEntry();
    EXPECT_EQ(ReadAll(UserApplicationsFolder() + kProgramDesktopId), "[Desktop Entry]\nType=Application\nName=Mine\nExec=x\n");
}

TEST_F(FileAssociations, AnInstalledEntryIsUsedAndOnesOfOlderVersionsGo)
{
    // Installed: nothing is written, and an entry written while the program ran uninstalled,
    // which would hide the installed one, goes.
    WriteFile(dir_.path() + "/share/applications/" + kProgramDesktopId,
              "[Desktop Entry]\nType=Application\nName=Plinder\nExec=true %F\nMimeType=image/png;\n");
    AssociateExtension("gif", "/build/bin/plinder", 3);
    AssociateExtension("png", "/usr/lib/plinder/plinder", 7);
    EXPECT_FALSE(QFileInfo::exists(UserApplicationsFolder() + kProgramDesktopId));
    EXPECT_EQ(plindertest::GioMimePrograms("image/png").Default, kProgramDesktopId);

    // An older version's hidden entry of one extension, still the default of its type.
    WriteFile(List(), "[Default Applications]\nimage/tiff=KorvahlenPL.tif.desktop\n");
    WriteFile(AssociationBackupPath(), "image/tiff=org.tiv.desktop\n");
    WriteFile(UserApplicationsFolder() + "KorvahlenPL.tif.desktop", "[Desktop Entry]\nType=Application\nName=P\nNoDisplay=true\nExec=p\n");
    EXPECT_TRUE(IsExtensionAssociated("tiff"));
    RemoveAssociation("tif");
    EXPECT_EQ(DefaultDesktopIdIn(QString::fromUtf8(ReadAll(List())), "image/tiff"), "org.tiv.desktop");
    EXPECT_FALSE(QFileInfo::exists(UserApplicationsFolder() + "KorvahlenPL.tif.desktop"));
}

TEST_F(FileAssociations, RemoveDeletesAnEmptyBackupsDefaultAndLeavesOthersAlone)
{
    AssociateExtension("png", "/usr/bin/plinder", 7);  // no list yet: the previous default is empty
    EXPECT_EQ(DefaultDesktopIdIn(QString::fromUtf8(ReadAll(List())), "image/png"), kProgramDesktopId);
    RemoveAssociation("png");
    EXPECT_EQ(DefaultDesktopIdIn(QString::fromUtf8(ReadAll(List())), "image/png"), "");
    EXPECT_FALSE(ReadAll(List()).contains("image/png"));

    const QByteArray foreign = "[Default Applications]\nimage/gif=org.viewer.desktop\n";
    WriteFile(List(), foreign);
    RemoveAssociation("gif");
    RemoveAssociation("xyz");
    EXPECT_EQ(ReadAll(List()), foreign);
}

TEST_F(FileAssociations, EditsOnlyTheDefaultOfOneType)
{
    struct Case {
        const char* Name;
        const char* Before;
        const char* Value;
        const char* After;
    };
    const Case cases[] = {
        {"no section yet", "[Added Associations]\nimage/png=a.desktop;\n", "b.desktop",
         "[Added Associations]\nimage/png=a.desktop;\n\n[Default Applications]\nimage/png=b.desktop\n"},
        {"replace", "[Default Applications]\nimage/png=a.desktop\nimage/gif=c.desktop\n", "b.desktop",
         "[Default Applications]\nimage/png=b.desktop\nimage/gif=c.desktop\n"},
        {"add after the last entry", "[Default Applications]\nimage/gif=c.desktop\n\n[Other]\nx=y\n", "b.desktop",
         "[Default Applications]\nimage/gif=c.desktop\nimage/png=b.desktop\n\n[Other]\nx=y\n"},
        {"remove", "[Default Applications]\nimage/png=a.desktop\nimage/gif=c.desktop\n", "",
         "[Default Applications]\nimage/gif=c.desktop\n"},
        {"same key in another section", "[Removed Associations]\nimage/png=a.desktop\n", "",
         "[Removed Associations]\nimage/png=a.desktop\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithDefaultDesktopId(QString::fromUtf8(c.Before), "image/png", QString::fromUtf8(c.Value)),
                  QString::fromUtf8(c.After))
            << c.Name;
}

TEST_F(FileAssociations, ExecLineQuotesThePathByTheDesktopEntryRules)
{
    EXPECT_EQ(DesktopExecLine("/usr/bin/plinder"), "\"/usr/bin/plinder\" %F");
    EXPECT_EQ(DesktopExecLine("/a b/$x \"q\"\\p"), "\"/a b/\\\\$x \\\\\"q\\\\\"\\\\\\\\p\" %F");
}

TEST_F(FileAssociations, FindsTheProgramOfTheDefaultThroughTheSystemFolders)
{
    WriteFile(dir_.path() + "/etc/mimeapps.list", "[Default Applications]\nimage/tiff=missing.desktop;tiv.desktop;\n");
    WriteFile(dir_.path() + "/share/applications/tiv.desktop",
              "[Desktop Entry]\nType=Application\nExec=\"/opt/tiff viewer/tiv\" %U\n");
    EXPECT_EQ(GetAssocExecutable(".tif"), "/opt/tiff viewer/tiv");
    EXPECT_EQ(GetAssocExecutable(".png"), "");
}

// The desktop entry offers the program for what the window opens, by the shared MIME database's
// names: each type it lists has a file name the viewer opens (a picture or an archive), and each
// picture extension the viewer opens is listed under its type.
TEST(ProgramDesktopEntry, ListsTheTypesTheViewerOpens)
{
    const QString entry = QString::fromUtf8(ReadAll(PLINDER_SOURCE_DIR "/desktop/com.korvahlen.Plinder.desktop"));
    QStringList listed;
    for (const QString& line : entry.split('\n'))
        if (line.startsWith("MimeType="))
            listed = line.mid(9).split(';', Qt::SkipEmptyParts);
    ASSERT_FALSE(listed.isEmpty());
    const QStringList archives{".ZIP", ".RAR", ".7Z", ".CBZ", ".CBR", ".CB7"};
    const QStringList opened = ViewerExtensionList() + archives;
    const QMimeDatabase db;
    for (const QString& type : listed) {
        const QMimeType mime = db.mimeTypeForName(type);
        ASSERT_TRUE(mime.isValid()) << type.toStdString();
        bool opens = false;
        for (const QString& suffix : mime.suffixes())
            opens = opens || opened.contains("." + suffix.toUpper());
        EXPECT_TRUE(opens) << type.toStdString() << " names no file the viewer opens";
    }
    for (const QString& ext : ViewerExtensionList()) {
        const QMimeType mime = db.mimeTypeForFile("x" + ext.toLower(), QMimeDatabase::MatchExtension);
        if (mime.isDefault())
            continue;  // a camera's format the database does not name
        EXPECT_TRUE(listed.contains(mime.name()) || std::any_of(listed.begin(), listed.end(), [&](const QString& t) {
                        return mime.inherits(t) || db.mimeTypeForName(t).aliases().contains(mime.name());
                    }))
            << ext.toStdString() << " (" << mime.name().toStdString() << ") is not listed";
    }
}

}  // namespace file_associations_test
