// Paths whose names are not UTF-8, carried as text: file addresses keep their bytes both ways,
// a name the user edited from its shown form keeps the bytes the user left, and the file system
// calls of the Qt side list, look at, open, rename and remove such files by their bytes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"
#include "support/temp_dir.h"

namespace {

const QByteArray kBad("IMG_\xff\xfe" "BAD.JPG");

bool WriteRaw(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

TEST(FileNameBytes, FileAddressesCarryTheNamesBytesBothWays)
{
    struct Case {
        QByteArray path;
        const char* encoded;  // the address of the path
    } cases[] = {
        {"/pics/" + kBad, "file:///pics/IMG_%FF%FEBAD.JPG"},
        {"/pics/caf\xc3\xa9 1%.jpg", "file:///pics/caf%C3%A9%201%25.jpg"},
        {"/\xe9t\xe9/a.png", "file:///%E9t%E9/a.png"},
    };
    for (const Case& c : cases) {
        const QString path = DecodeFileNameBytes(c.path);
        EXPECT_EQ(UrlOfLocalPath(path).toEncoded(), QByteArray(c.encoded));
        // As a drop or a file manager hands the address over, parsed from its text.
        EXPECT_EQ(EncodeFileNameBytes(LocalPathOfUrl(QUrl(QString::fromLatin1(c.encoded)))), c.path) << c.encoded;
        EXPECT_EQ(EncodeFileNameBytes(LocalPathOfUrl(QUrl::fromEncoded(c.encoded))), c.path) << c.encoded;
    }
    EXPECT_EQ(LocalPathOfUrl(QUrl(QStringLiteral("file://localhost/a/b.jpg"))), QStringLiteral("//localhost/a/b.jpg"));
    EXPECT_TRUE(LocalPathOfUrl(QUrl(QStringLiteral("https://example.invalid/a.jpg"))).isEmpty());
}

TEST(FileNameBytes, WhatTheUserLeftOfAShownNameIsTheFilesOwn)
{
    const QString kept = DecodeFileNameBytes(kBad);
    const QString folder = DecodeFileNameBytes("/p\xe9/");
    struct Case {
        QString kept, edited;
        QByteArray result;
    } cases[] = {
        {kept, ShownFileName(kept), kBad},
        {kept, QStringLiteral("IMG_\uFFFD\uFFFDBAD.png"), "IMG_\xff\xfe" "BAD.png"},
        {kept, QStringLiteral("IMG_\uFFFD\uFFFDBAD"), "IMG_\xff\xfe" "BAD"},
        {folder + kept, QStringLiteral("/p\uFFFD/IMG_\uFFFD\uFFFDBAD.tif"), "/p\xe9/IMG_\xff\xfe" "BAD.tif"},
        // More than an extension changed: the whole text is the user's.
        {kept, QStringLiteral("IMG_\uFFFD\uFFFDBAD_2.JPG"), "IMG_\xef\xbf\xbd\xef\xbf\xbd" "BAD_2.JPG"},
        {kept, QStringLiteral("IMG_\uFFFD\uFFFDBAD.x/y"), "IMG_\xef\xbf\xbd\xef\xbf\xbd" "BAD.x/y"},
        {kept, QStringLiteral("other.JPG"), "other.JPG"},
        {folder + kept, QStringLiteral("/q/IMG_\uFFFD\uFFFDBAD.JPG"), "/q/IMG_\xef\xbf\xbd\xef\xbf\xbd" "BAD.JPG"},
        // A name of valid UTF-8 has nothing kept.
        {QStringLiteral("a.jpg"), QStringLiteral("a.png"), "a.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeFileNameBytes(KeptNameOfEdited(c.kept, c.edited)), c.result) << c.edited.toStdString();
}

TEST(FileSystemCalls, ListLookOpenRenameAndRemoveByTheNamesBytes)
{
    // Removed by the names' bytes, as Qt's own removal would miss them.
    plindertest::TTempDir dir("bytenames");
    const QString dirPath = QString::fromStdString(dir.Path().string());
    const QByteArray root = dirPath.toUtf8() + "/";
    ASSERT_TRUE(WriteRaw(root + kBad, "twelve bytes"));
    ASSERT_TRUE(WriteRaw(root + ".hidden.jpg", "h"));
    ASSERT_EQ(::mkdir((root + "sub\xe9").constData(), 0700), 0);
    ASSERT_EQ(::symlink(kBad.constData(), (root + "link\xff.jpg").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", (root + "dangling.jpg").constData()), 0);
    const QString folder = DecodeFileNameBytes(root);

    for (const bool hidden : {false, true}) {
        QList<TFolderItem> items = ListFolderItems(folder, hidden);
        std::sort(items.begin(), items.end(), [](const TFolderItem& a, const TFolderItem& b) { return a.Name < b.Name; });
        QList<QByteArray> names;
        for (const TFolderItem& item : items)
            names << EncodeFileNameBytes(item.Name);
        // The dangling link leads to nothing that can be looked at.
        QList<QByteArray> want{kBad, "link\xff.jpg", "sub\xe9"};
        if (hidden)
            want.prepend(".hidden.jpg");
        EXPECT_EQ(names, want) << hidden;
        for (const TFolderItem& item : items) {
            const bool folderItem = item.Name.startsWith(QStringLiteral("sub"));
            EXPECT_EQ(item.Facts.IsFolder, folderItem);
            EXPECT_EQ(item.Facts.IsFile, !folderItem);
            if (EncodeFileNameBytes(item.Name) != ".hidden.jpg" && !folderItem) {
                EXPECT_EQ(item.Facts.Size, 12);
            }
        }
    }
    EXPECT_TRUE(ListFolderItems(folder + "missing", true).isEmpty());

    const QString bad = DecodeFileNameBytes(root + kBad);
    const TPathFacts facts = LookAtPath(bad);
    EXPECT_TRUE(facts.Exists && facts.IsFile && !facts.IsFolder);
    EXPECT_EQ(facts.Size, 12);
    EXPECT_GT(facts.ModifiedNs, 0);
    EXPECT_FALSE(LookAtPath(folder + "missing").Exists);
    EXPECT_EQ(EncodeFileNameBytes(CanonicalPathOf(DecodeFileNameBytes(root + "link\xff.jpg"))),
              QFile::encodeName(QDir(dirPath).canonicalPath()) + "/" + kBad);
    EXPECT_TRUE(CanonicalPathOf(folder + "missing").isEmpty());

    QFile in;
    ASSERT_TRUE(OpenFileToRead(in, bad));
    EXPECT_EQ(in.readAll(), "twelve bytes");
    in.close();
    QFile folderFile;
    EXPECT_FALSE(OpenFileToRead(folderFile, DecodeFileNameBytes(root + "sub\xe9")));

    const QString renamed = DecodeFileNameBytes(root + "sub\xe9/" + kBad);
    ASSERT_TRUE(RenamePath(bad, renamed));
    struct stat st {};
    EXPECT_EQ(::stat((root + "sub\xe9/" + kBad).constData(), &st), 0);
    EXPECT_FALSE(RenamePath(bad, renamed));
    EXPECT_EQ(errno, ENOENT);
    ASSERT_TRUE(RemoveFilePath(renamed));
    EXPECT_NE(::stat((root + "sub\xe9/" + kBad).constData(), &st), 0);

    // A relative path is made absolute against the current folder, its kept bytes with it.
    const QString before = QDir::currentPath();
    ASSERT_EQ(::chdir((root + "sub\xe9").constData()), 0);
    EXPECT_EQ(EncodeFileNameBytes(AbsolutePathOf(DecodeFileNameBytes("./x/../" + kBad))),
              QFile::encodeName(QDir(dirPath).canonicalPath()) + "/sub\xe9/" + kBad);
    ASSERT_TRUE(QDir::setCurrent(before));
    EXPECT_EQ(AbsolutePathOf(QStringLiteral("/a/./b/../c")), QStringLiteral("/a/c"));
}

}  // namespace
