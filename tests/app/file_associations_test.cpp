// File associations in a private XDG world: defaults in mimeapps.list, our desktop entries and
// our backup of the previous defaults.
#include "shell/FileAssociations.h"

#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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
    const QString exe = "/opt/my apps/plinder";
    AssociateExtension("jpg", exe, 4);
    // A second extension of the same type must not save our own entry as the previous one.
    AssociateExtension("jpeg", exe, 4);
    EXPECT_EQ(DefaultDesktopIdIn(QString::fromUtf8(ReadAll(List())), "image/jpeg"), "KorvahlenPL.jpeg.desktop");
    EXPECT_EQ(ReadAll(AssociationBackupPath()), "image/jpeg=org.viewer.desktop;\n");
    const QByteArray entry = ReadAll(UserApplicationsFolder() + "KorvahlenPL.jpg.desktop");
    EXPECT_TRUE(entry.contains("Exec=\"/opt/my apps/plinder\" %f\n")) << entry.constData();
    EXPECT_TRUE(entry.contains("MimeType=image/jpeg;\n"));
    for (const char* ext : {"jpg", "jpe", "jpeg"})
        EXPECT_TRUE(IsExtensionAssociated(ext)) << ext;
    EXPECT_FALSE(IsExtensionAssociated("png"));

    RemoveAssociation("jpg");
    EXPECT_EQ(ReadAll(List()), original);
    EXPECT_FALSE(IsExtensionAssociated("jpeg"));
    // The entry and the backup stay.
    EXPECT_TRUE(QFileInfo::exists(UserApplicationsFolder() + "KorvahlenPL.jpg.desktop"));
    EXPECT_TRUE(QFileInfo::exists(AssociationBackupPath()));
}

TEST_F(FileAssociations, RemoveDeletesAnEmptyBackupsDefaultAndLeavesOthersAlone)
{
    AssociateExtension("png", "/usr/bin/plinder", 7);  // no list yet: the previous default is empty
    EXPECT_EQ(DefaultDesktopIdIn(QString::fromUtf8(ReadAll(List())), "image/png"), "KorvahlenPL.png.desktop");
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
    EXPECT_EQ(DesktopExecLine("/usr/bin/plinder"), "\"/usr/bin/plinder\" %f");
    EXPECT_EQ(DesktopExecLine("/a b/$x \"q\"\\p"), "\"/a b/\\\\$x \\\\\"q\\\\\"\\\\\\\\p\" %f");
}

TEST_F(FileAssociations, FindsTheProgramOfTheDefaultThroughTheSystemFolders)
{
    WriteFile(dir_.path() + "/etc/mimeapps.list", "[Default Applications]\nimage/tiff=missing.desktop;tiv.desktop;\n");
    WriteFile(dir_.path() + "/share/applications/tiv.desktop",
              "[Desktop Entry]\nType=Application\nExec=\"/opt/tiff viewer/tiv\" %U\n");
    EXPECT_EQ(GetAssocExecutable(".tif"), "/opt/tiff viewer/tiv");
    EXPECT_EQ(GetAssocExecutable(".png"), "");
}

}  // namespace file_associations_test
