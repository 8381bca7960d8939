// Saving through a temporary file beside the target: what a killed writer leaves behind is
// known by its name and removed once stale when the folder is next written, while every other
// file, a live writer's file and links stay.
#include "platform/core/TSafeFileStream.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Moves the modification time of a file (or of a link itself) seconds into the past.
void Age(const fs::path& p, int seconds)
{
    timespec t[2];
    clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= seconds;
    t[1] = t[0];
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

void Save(const fs::path& target)
{
    TSafeFileStream out(target);
    out.Write("whole", 5);
    ASSERT_TRUE(out.Commit());
}

}  // namespace

TEST(SafeFileStream, WhatAKilledWriterLeavesGoesOnceStaleWhenTheFolderIsWrittenAgain)
{
    plindertest::TTempDir dir("safe-killed");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TSafeFileStream out(dir / "photo.jpg");
        out.Write("partial", 7);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> left = Names(dir.Path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(TSafeFileStream::IsTempName(left[0])) << left[0];

    // Young, it may still be written by someone: it stays.
    Save(dir / "other.png");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{left[0], "other.png"}));
    Age(dir / left[0], 120);
    Save(dir / "other.png");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"other.png"});
}

TEST(SafeFileStream, OnlyOurOwnStaleFilesThatNoOneHoldsAreRemoved)
{
    plindertest::TTempDir dir("safe-stale");
    plindertest::TTempDir outside("safe-outside");
    // A live stream, opened first: opening one cleans the folder.
    TSafeFileStream live(dir / "live.jpg");
    EXPECT_TRUE(TSafeFileStream::IsTempName(live.TempName().filename().string()));
    const std::string stale = ".plinder-0123456789abcdef.tmp";
    // What imports of earlier builds left is ours too.
    const std::string staleImport = ".plinder-import-a1B2c3";
    // Names not quite ours, one of ours still young, one held by a writer.
    const std::vector<std::string> kept = {
        ".photo.jpg.0123456789abcdef.tmp", "photo.tmp", ".plinder-0123456789ABCDEF.tmp", ".plinder-0123.tmp",
        "plinder-0123456789abcdef.tmp",    ".plinder-0123456789abcdef.tmp.jpg", ".plinder-00000000000000ff.tmp",
        ".plinder-aaaaaaaaaaaaaaaa.tmp", ".plinder-import-a1B2c", ".plinder-import-a1B2c3.jpg", ".plinder-import-a1-2c3"};
    for (const std::string& name : kept)
        Touch(dir / name);
    Touch(dir / stale);
    Touch(dir / staleImport);
    // A link and a folder of our form, the link's target far away.
    Touch(outside / "kept.jpg");
    fs::create_symlink(outside / "kept.jpg", dir / ".plinder-bbbbbbbbbbbbbbbb.tmp");
    fs::create_directory(dir / ".plinder-cccccccccccccccc.tmp");
    for (const std::string& name : std::vector<std::string>{stale, staleImport, ".plinder-bbbbbbbbbbbbbbbb.tmp",
                                                            ".plinder-cccccccccccccccc.tmp"})
        Age(dir / name, 120);
    for (const std::string& name : kept)
        if (name != ".plinder-00000000000000ff.tmp")  // the one still young
            Age(dir / name, 120);
    // One held by another writer, and the live stream's own, both old.
    const int held = ::open((dir / ".plinder-aaaaaaaaaaaaaaaa.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Age(live.TempName(), 120);

    EXPECT_EQ(TSafeFileStream::RemoveStaleTemps(dir.Path()), 2);
    EXPECT_FALSE(fs::exists(dir / stale));
    EXPECT_FALSE(fs::exists(dir / staleImport));
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::is_symlink(dir / ".plinder-bbbbbbbbbbbbbbbb.tmp"));
    EXPECT_TRUE(fs::exists(outside / "kept.jpg"));
    EXPECT_TRUE(fs::is_directory(dir / ".plinder-cccccccccccccccc.tmp"));
    EXPECT_TRUE(fs::exists(live.TempName()));
    live.Write("abc", 3);
    EXPECT_TRUE(live.Commit());
    ::close(held);
    // Let go, the held one is stale too.
    EXPECT_EQ(TSafeFileStream::RemoveStaleTemps(dir.Path()), 1);
    EXPECT_FALSE(fs::exists(dir / ".plinder-aaaaaaaaaaaaaaaa.tmp"));
}
