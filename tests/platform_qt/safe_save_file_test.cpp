// Files that Qt code replaces whole: while they are written only a temporary file of the
// program's own naming lies beside them (one that the program's clean-up knows), a link stays a
// link, and a cancelled or failed write leaves the old file and nothing else.
#include "platform/core/TSafeFileStream.h"
#include "platform/qt/TSafeSaveFile.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace safe_save_file_test {

namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Read(const fs::path& p)
{
    QFile f(Q(p));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

}  // namespace

TEST(SafeSaveFile, WritesBesideTheTargetUnderTheProgramsTemporaryName)
{
    plindertest::TTempDir dir("safesave");
    dir.Write("list.txt", "old");
    // What a killed writer left, long ago: the next save into the folder removes it.
    const fs::path stale = dir.Write(".plinder-0123456789abcdef.tmp", "half");
    timespec old[2];
    clock_gettime(CLOCK_REALTIME, &old[0]);
    old[0].tv_sec -= 600;
    old[1] = old[0];
    ASSERT_EQ(utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
    {
        TSafeSaveFile f(Q(dir / "list.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("new"), 3);
        // The stale one is gone; the one being written is named as the program names its own.
        const std::vector<std::string> writing = Names(dir.Path());
        ASSERT_EQ(writing.size(), 2u);
        EXPECT_EQ(writing[1], "list.txt");
        EXPECT_NE(writing[0], stale.filename().string());
        EXPECT_TRUE(TSafeFileStream::IsTempName(writing[0])) << writing[0];
        EXPECT_EQ(Read(dir / "list.txt"), "old");
        ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"list.txt"});
    EXPECT_EQ(Read(dir / "list.txt"), "new");

    // Cancelled: the old file, nothing beside it.
    {
        TSafeSaveFile f(Q(dir / "list.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("lost");
        f.cancelWriting();
        EXPECT_FALSE(f.commit());
    }
    {
        TSafeSaveFile f(Q(dir / "list.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("dropped");
    }
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"list.txt"});
    EXPECT_EQ(Read(dir / "list.txt"), "new");

    // Through a link: the file it leads to is replaced, the link stays a link.
    plindertest::TTempDir real("safesave-real");
    real.Write("kept.txt", "before");
    fs::create_symlink(real / "kept.txt", dir / "link.txt");
    {
        TSafeSaveFile f(Q(dir / "link.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("after");
        ASSERT_TRUE(f.commit());
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(Read(real / "kept.txt"), "after");
    EXPECT_EQ(Names(real.Path()), std::vector<std::string>{"kept.txt"});

    // A folder that cannot hold the file: open fails with a reason, nothing is made.
    TSafeSaveFile missing(Q(dir / "no-such-folder" / "x.txt"));
    EXPECT_FALSE(missing.open(QIODevice::WriteOnly));
    EXPECT_FALSE(missing.errorString().isEmpty());
}

}  // namespace safe_save_file_test
