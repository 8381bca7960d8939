// The utility unit's file dates, locks, flag files, desktop associations, processes, key
// state, input flushing, window helpers and the sleep inhibitor.
#include "app/MainWindow.h"
#include "shell/DesktopEntries.h"
#include "shell/FileHelpers.h"
#include "shell/InputHelpers.h"
#include "platform/qt/FileNameBytes.h"
#include "platform/qt/TProcessStarter.h"
#include "platform/core/Streams.h"
#include "platform/core/Streams.h"

#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/trash.h"
#include "support/wait_limit.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cmath>
#include <csignal>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shared_utils_files_test {

using plindertest::EnsureApp;

namespace {

void WriteFile(const QString& path, const QByteArray& bytes = "x")
{
    plindertest::WriteFile(path, bytes);
}

// What a writer that lets go between its writes does each time: open, add, close.
void Append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

constexpr double kEpoch = 25569.0;
double UtcDays(int64_t seconds) { return kEpoch + double(seconds) / 86400.0; }
constexpr double kOneMs = 1.0 / 86400000.0;

// A fixed zone with summer time (UTC+1, summer UTC+2), independent of the machine's zone.
class UtilsDates : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldTz_ = qgetenv("TZ");
        hadTz_ = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        ::tzset();
    }
    void TearDown() override
    {
        if (hadTz_)
            qputenv("TZ", oldTz_);
        else
            qunsetenv("TZ");
        ::tzset();
        UseTzFileTimes = true;
    }
    static long NowOffset()
    {
        const time_t now = ::time(nullptr);
        struct tm tm {};
        ::localtime_r(&now, &tm);
        return tm.tm_gmtoff;
    }
    QByteArray oldTz_;
    bool hadTz_ = false;
};

}  // namespace

TEST_F(UtilsDates, FileTimesBecomeLocalByTheRulesOfTheirDate)
{
    constexpr int64_t summerNoon = 1625140800;  // 2021-07-01 12:00 UTC
    constexpr int64_t winterNoon = 1610712000;  // 2021-01-15 12:00 UTC
    struct Case {
        bool tz;
        int64_t utc;
        long offset;  // -1: the current offset
    };
    const Case cases[] = {
        {true, summerNoon, 7200}, {true, winterNoon, 3600}, {false, summerNoon, -1}, {false, winterNoon, -1}};
    for (const Case& c : cases) {
        UseTzFileTimes = c.tz;
        const long offset = c.offset < 0 ? NowOffset() : c.offset;
        EXPECT_NEAR(FileTimeToLocalDateTime(c.utc), UtcDays(c.utc + offset), kOneMs) << c.tz << " " << c.utc;
    }
    UseTzFileTimes = true;
    EXPECT_NEAR(FileTimeToLocalDateTime(summerNoon, 500000000), UtcDays(summerNoon + 7200) + 500 * kOneMs,
                kOneMs / 10);
    EXPECT_EQ(FileTimeToLocalDateTime(int64_t(1) << 62), 29221.0);  // unconvertible: 1980-01-01
}

TEST_F(UtilsDates, SetAndGetTheModificationTime)
{
    QTemporaryDir dir;
    const QString f = dir.filePath("photo.jpg");
    WriteFile(f);
    const QByteArray name = QFile::encodeName(f);

    // Summer 14:00:03.250 local is 12:00:03.250 UTC; the access time stays.
    struct stat before {};
    ::stat(name.constData(), &before);
    const double local = UtcDays(1625140800 + 7200 + 3) + 250 * kOneMs;
    SetFileDateLocal(f, local);
    struct stat st {};
    ASSERT_EQ(::stat(name.constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1625140803);
    EXPECT_EQ(st.st_mtim.tv_nsec, 250000000);
    EXPECT_EQ(st.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_NEAR(GetFileDateLocal(f), local, kOneMs);

    // With the current offset, file dates go in the 2-second steps of DOS dates.
    UseTzFileTimes = false;
    const double odd = UtcDays(1625140800 + 3) + 700 * kOneMs;  // 12:00:03.7 local
    SetFileDateLocal(f, odd);
    ASSERT_EQ(::stat(name.constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1625140802 - NowOffset());
    EXPECT_NEAR(GetFileDateLocal(f), UtcDays(1625140802), kOneMs);

    // A missing file and a folder give the current time, in both modes.
    for (bool tz : {false, true}) {
        UseTzFileTimes = tz;
        for (const QString& p : {dir.filePath("none.jpg"), dir.path()})
            EXPECT_NEAR(GetFileDateLocal(p), NowLocalDateTime(), 5.0 / 86400) << tz << p.toStdString();
    }
    SetFileDateLocal(dir.filePath("none.jpg"), local);  // swallowed
    EXPECT_FALSE(QFile::exists(dir.filePath("none.jpg")));
}

TEST(UtilsFileTimes, LockedFilesAndFlagFiles)
{
    QTemporaryDir dir;
    const QString f = dir.filePath("busy.tif");
    WriteFile(f);
    const QByteArray name = QFile::encodeName(f);
    struct Case {
        const char* what;
        int lock;  // flock operation held on another descriptor, 0 none
        bool locked;
    };
    const Case cases[] = {{"free", 0, false}, {"shared lock", LOCK_SH, true}, {"exclusive lock", LOCK_EX, true}};
    for (const Case& c : cases) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (c.lock) {
            ASSERT_EQ(::flock(fd, c.lock | LOCK_NB), 0);
        }
        EXPECT_EQ(IsFileLockedExclusive(f), c.locked) << c.what;
        ::close(fd);
    }
    EXPECT_FALSE(IsFileLockedExclusive(f));  // the probe leaves no lock behind

    // A record lock of another process (as lockf and fcntl writers take them).
    const QString perl = QStandardPaths::findExecutable("perl");
    if (!perl.isEmpty()) {
        QProcess holder;
        holder.start(perl, {"-MFcntl", "-e",
                            "open(my $f, '<', $ARGV[0]) or die; "
                            "my $l = pack('s s x4 q q i x4', F_RDLCK, 0, 0, 0, 0); fcntl($f, F_SETLK, $l) or die; "
                            "$| = 1; print qq(locked\n); <STDIN>;",
                            f});
        ASSERT_TRUE(holder.waitForReadyRead(plindertest::kWaitLimitMs));
        ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));
        EXPECT_TRUE(IsFileLockedExclusive(f));
        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished(plindertest::kWaitLimitMs));
        EXPECT_FALSE(IsFileLockedExclusive(f));
    }
    EXPECT_TRUE(IsFileLockedExclusive(dir.filePath("missing")));
    WaitWhileFileLocked(dir.filePath("a?b"));  // returns at once: never a real path

    // The flag file is a small bitmap that replaces an older file whole.
    const QString flag = dir.filePath("MultiInstances.db");
    WriteFile(flag, QByteArray(100000, 'z'));
    EXPECT_TRUE(CreateFlagFile(flag));
    QImage image;
    ASSERT_TRUE(image.load(flag, "BMP"));
    EXPECT_EQ(image.size(), QSize(10, 10));
    EXPECT_LT(QFileInfo(flag).size(), 1000);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temporary left
    EXPECT_THROW(CreateFlagFile(dir.filePath("no/such/folder/flag.db")), EPlinderError);
}

// A file counts as in use while another program still writes it: it holds the file open for
// writing, an exclusive lock on it, a write lock on a part of it, or a lease a reader must break.
TEST(UtilsFilesInUse, OpenForWritingLockedOrLeasedFilesAreInUse)
{
    QTemporaryDir dir;
    const QString f = dir.filePath("busy.jpg");
    WriteFile(f, QByteArray(4096, 'j'));
    const QByteArray name = QFile::encodeName(f);
    struct Case {
        const char* what;
        int flags;  // how the test opens the file
        int lock;   // flock operation it then holds, 0 none
        bool inUse;
    };
    const Case cases[] = {{"free", O_RDONLY, 0, false},
                          {"read by another", O_RDONLY, LOCK_SH, false},
                          {"open for writing", O_WRONLY | O_APPEND, 0, true},
                          {"locked whole", O_RDONLY, LOCK_EX, true}};
    for (const Case& c : cases) {
        const int fd = ::open(name.constData(), c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (c.lock) {
            ASSERT_EQ(::flock(fd, c.lock | LOCK_NB), 0);
        }
        EXPECT_EQ(IsFileInUse(f), c.inUse) << c.what;
        ::close(fd);
    }
    EXPECT_FALSE(IsFileInUse(f));  // the probe leaves no lease or lock behind
    EXPECT_FALSE(IsFileInUse(dir.filePath("missing.jpg")));

    // Another process that opened the file to read and write and locks a part of it for writing
    // holds it in use; one that reads it and locks a part for reading does not.
    const QString perl = QStandardPaths::findExecutable("perl");
    if (!perl.isEmpty()) {
        for (const bool write : {true, false}) {
            QProcess holder;
            holder.start(perl, {"-MFcntl", "-e",
                                QString("open(my $f, '%1', $ARGV[0]) or die; "
                                        "my $l = pack('s s x4 q q i x4', %2, 0, 100, 10, 0); fcntl($f, F_SETLK, $l) "
                                        "or die; $| = 1; print qq(locked\\n); <STDIN>;")
                                    .arg(write ? "+<" : "<", write ? "F_WRLCK" : "F_RDLCK"),
                                f});
            ASSERT_TRUE(holder.waitForReadyRead(plindertest::kWaitLimitMs));
            ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));
            EXPECT_EQ(IsFileInUse(f), write) << write;
            holder.closeWriteChannel();
            ASSERT_TRUE(holder.waitForFinished(plindertest::kWaitLimitMs));
        }
    }
    // A write lock of this process's own on a part of the file.
    {
        const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        l.l_len = 10;
        ASSERT_EQ(::fcntl(fd, F_SETLK, &l), 0);
        EXPECT_TRUE(IsFileInUse(f));
        ::close(fd);
    }

    // A write lease of this process: the probe's open is refused while the holder is told to let
    // go (its signal is ignored here).
    {
        const auto oldHandler = ::signal(SIGIO, SIG_IGN);
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
            EXPECT_TRUE(IsFileInUse(f));
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        }
        ::close(fd);
        ::signal(SIGIO, oldHandler);
    }
    EXPECT_FALSE(IsFileInUse(f));
}

// While the probe holds its lease for a moment, another program opening the file for writing
// has the system tell the probe's process; that must not end it. The probes run in a process of
// their own, so that one ended by a signal fails this test alone.
TEST(UtilsFilesInUse, ProbesLiveThroughAnotherProgramOpeningTheFileForWritingAgainAndAgain)
{
    QTemporaryDir dir;
    const QString f = dir.filePath("opened.jpg");
    WriteFile(f, QByteArray(4096, 'j'));
    const QByteArray name = QFile::encodeName(f);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (;;) {
            const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }
    EXPECT_EXIT(
        {
            for (int i = 0; i < 100000; ++i)
                IsFileInUse(f);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
}

// The probe keeps a lease's break from ending this program; the programs it starts afterwards,
// whichever way (waited for, detached, from a desktop entry, through the desktop's opener), get
// SIGIO at its default as from any other program.
TEST(UtilsFilesInUse, ProgramsStartedAfterAProbeGetTheSignalOfALeaseBreakAtItsDefault)
{
    EnsureApp();
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGIO, nullptr, &before), 0);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(SIGIO, &fallback, nullptr), 0);

    QTemporaryDir dir;
    WriteFile(dir.filePath("probed.jpg"));
    IsFileInUse(dir.filePath("probed.jpg"));
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGIO, nullptr, &now), 0);
    EXPECT_NE(now.sa_handler, SIG_DFL);

    // A started program notes its ignored signals under the name of the way it was started.
    const QString noter = dir.filePath("xdg-open");
    WriteFile(noter, "#!/bin/sh\nname=${1##*/}\ngrep '^SigIgn:' /proc/$$/status >\"$NOTES/$name.tmp\"\n"
                     "mv \"$NOTES/$name.tmp\" \"$NOTES/$name\"\n");
    QFile::setPermissions(noter, QFile::permissions(noter) | QFileDevice::ExeOwner);
    const QString notes = dir.filePath("notes");
    ASSERT_TRUE(QDir().mkpath(notes));
    const QString entry = dir.filePath("noter.desktop");
    WriteFile(entry, "[Desktop Entry]\nType=Application\nName=Noter\nExec=" + noter.toUtf8() + " %f\n");
    plindertest::TEnvScope env{{"NOTES", QFile::encodeName(notes)}, {"PATH", QFile::encodeName(dir.path()) + ":/usr/bin:/bin"}};
    env.Unset("BROWSER");

    EXPECT_EQ(RunProcessAndWait(noter, {"waited"}, plindertest::kWaitLimitMs), 0);
    EXPECT_TRUE(StartDetachedProcess(noter, {"detached"}));
    EXPECT_TRUE(StartDesktopEntry(entry, {dir.filePath("entry")}));
    OpenWithDesktop(dir.filePath("opener"));
    for (const char* way : {"waited", "detached", "entry", "opener"}) {
        const QString note = notes + "/" + way;
        ASSERT_TRUE(plindertest::WaitInFolder(notes, [&] { return QFile::exists(note); })) << way;
        QFile f(note);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << way;
        bool ok = false;
        const qulonglong ignored = f.readAll().mid(7).trimmed().toULongLong(&ok, 16);
        ASSERT_TRUE(ok) << way;
        EXPECT_EQ(ignored & (1ull << (SIGIO - 1)), 0u) << way << " ignores " << std::hex << ignored;
    }
    ::sigaction(SIGIO, &before, nullptr);
}

// Compared with an earlier look, a file that changed is still being written, though nobody holds
// it now: grown, given another time, or replaced by another file of the same name.
TEST(UtilsFilesInUse, AFileThatChangedSinceTheLastLookIsInUse)
{
    QTemporaryDir dir;
    const QString f = dir.filePath("growing.jpg");
    const QString other = dir.filePath("other.jpg");
    struct Case {
        const char* what;
        std::function<void()> change;
        bool inUse;
    };
    const Case cases[] = {
        {"unchanged", [] {}, false},
        {"grown", [&] { Append(f, "more"); }, true},
        {"touched", [&] { SetFileDateLocal(f, GetFileDateLocal(f) - 1.0); }, true},
        {"replaced", [&] {
             WriteFile(other, "0123");
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(f).constData()), 0);
         }, true},
    };
    for (const Case& c : cases) {
        WriteFile(f, "0123");
        TFileLook last;
        EXPECT_FALSE(IsFileInUse(f, &last)) << c.what;  // the first look has nothing to compare with
        EXPECT_TRUE(last.Valid()) << c.what;
        c.change();
        EXPECT_EQ(IsFileInUse(f, &last), c.inUse) << c.what;
        EXPECT_FALSE(IsFileInUse(f, &last)) << c.what;  // and held still since
    }
    // A file gone leaves nothing to compare with; one made anew is judged from then on.
    TFileLook last;
    ASSERT_FALSE(IsFileInUse(f, &last));
    ASSERT_TRUE(QFile::remove(f));
    EXPECT_FALSE(IsFileInUse(f, &last));
    EXPECT_FALSE(last.Valid());
    WriteFile(f, "0123");
    EXPECT_FALSE(IsFileInUse(f, &last));
}

// The waits count ticks of a second; here the test's own tick stands for them, and a file that
// another program still writes grows between them.
TEST(UtilsFilesInUse, TheWaitEndsWhenTheWriterLetsGoOrAfterEightSeconds)
{
    QTemporaryDir dir;
    const QString f = dir.filePath("growing.jpg");
    const QByteArray name = QFile::encodeName(f);
    int ticks = 0;
    int writer = -1;
    int lastTickOfWriter = 3;
    SetFileWaitTick([&](const std::atomic<bool>*) {
        ++ticks;
        if (writer >= 0) {
            EXPECT_EQ(::write(writer, "more", 4), 4);
            if (ticks == lastTickOfWriter) {
                ::close(writer);
                writer = -1;
            }
        }
        return true;
    });
    struct TTickReset {
        ~TTickReset() { SetFileWaitTick(nullptr); }
    } reset;

    // The moment between the two first looks at a file written just now, the test's own too.
    int moments = 0;
    std::function<void()> atMoment = [] {};
    SetFileWaitMoment([&](const std::atomic<bool>*) {
        ++moments;
        atMoment();
        return true;
    });
    struct TMomentReset {
        ~TMomentReset() { SetFileWaitMoment(nullptr); }
    } momentReset;

    // The writer lets go with its last write at the third tick; the look after the next tick
    // finds the file as it was.
    writer = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "head", 4), 4);
    EXPECT_TRUE(WaitWhileFileInUse(f, true));
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(moments, 0);
    EXPECT_EQ(plindertest::ReadAll(f), QByteArray("headmoremoremore"));

    // A writer that lets go between its writes, written just now: nobody holds the file at the
    // first look, but a moment later it has grown, and it grows until the second tick.
    atMoment = [&] { Append(f, "more"); };
    ticks = 0;
    SetFileWaitTick([&](const std::atomic<bool>*) {
        if (++ticks <= 2)
            Append(f, "more");
        return true;
    });
    WriteFile(f, "head");
    EXPECT_TRUE(WaitWhileFileInUse(f, true));
    EXPECT_EQ(moments, 1);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(plindertest::ReadAll(f), QByteArray("headmoremoremore"));

    // Written just now and holding still: a moment, no tick. Written long ago: not even that.
    atMoment = [] {};
    ticks = moments = 0;
    WriteFile(f, "head");
    EXPECT_TRUE(WaitWhileFileInUse(f, true));
    EXPECT_EQ(moments, 1);
    EXPECT_EQ(ticks, 0);
    SetFileDateLocal(f, GetFileDateLocal(f) - 1.0);
    EXPECT_TRUE(WaitWhileFileInUse(f, true));
    EXPECT_EQ(moments, 1);
    EXPECT_EQ(ticks, 0);

    // A path with "?" and a missing file asked to exist take no look.
    EXPECT_TRUE(WaitWhileFileInUse(dir.filePath("a?.jpg"), false));
    EXPECT_TRUE(WaitWhileFileInUse(dir.filePath("missing.jpg"), true));
    EXPECT_EQ(moments + ticks, 1);
    SetFileWaitTick([&](const std::atomic<bool>*) {
        ++ticks;
        if (writer >= 0) {
            EXPECT_EQ(::write(writer, "more", 4), 4);
        }
        return true;
    });

    // A writer that never lets go: eight ticks, then the caller goes on and is told. The one
    // who waits hears when the ticks begin and when they end; not at all for a free file.
    writer = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    lastTickOfWriter = 100;
    std::vector<std::pair<bool, int>> heard;
    const auto hear = [&](bool waiting) { heard.emplace_back(waiting, ticks); };
    EXPECT_FALSE(WaitWhileFileInUse(f, true, nullptr, hear));
    EXPECT_EQ(ticks, 8);
    EXPECT_EQ(heard, (std::vector<std::pair<bool, int>>{{true, 0}, {false, 8}}));
    ::close(writer);
    writer = -1;
    heard.clear();
    EXPECT_TRUE(WaitWhileFileInUse(f, true, nullptr, hear));
    EXPECT_TRUE(heard.empty());

    // A lock held past the limit is waited for the same way.
    ticks = 0;
    const int locker = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(locker, LOCK_EX), 0);
    EXPECT_FALSE(WaitWhileFileLocked(f));
    EXPECT_EQ(ticks, 8);
    ::close(locker);
    ticks = 0;
    EXPECT_TRUE(WaitWhileFileLocked(f));
    EXPECT_EQ(ticks, 0);

    // The second's own sleep ends at once for a wait that is asked to stop.
    SetFileWaitTick(nullptr);
    const std::atomic<bool> stop{true};
    const int held = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    EXPECT_FALSE(WaitWhileFileInUse(f, true, &stop));
    ::close(held);
}

// A home whose data folder is not made yet still has a trash: the folder goes there whole, and
// nothing lands in the folder the program was started from.
TEST(UtilsTrash, AFolderGoesToTheTrashOfAHomeWithoutADataFolderYet)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + "/data";
    plindertest::TEnvScope env;
    env.Set("XDG_DATA_HOME", data.toUtf8());
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/started"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path() + "/started"));
    ASSERT_TRUE(plindertest::MakeFolderWithAFile(dir.path(), "doomed"));
    const bool moved = MoveFileToTrash(dir.path() + "/doomed");
    QDir::setCurrent(before);
    EXPECT_TRUE(moved);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/doomed"));
    EXPECT_TRUE(plindertest::FolderWithItsFileInTrash(data, "doomed"));
    EXPECT_TRUE(QDir(dir.path() + "/started").isEmpty());
}

TEST(UtilsFileTimes, LocalPathsAndSpecialFolders)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("sub/f.jpg"));
    struct Case {
        QString path;
        bool local;
    };
    const Case cases[] = {
        {"", false},
        {"   ", false},
        {"relative/f.jpg", false},
        {dir.path(), true},
        {" " + dir.filePath("sub/f.jpg") + " ", true},
        {dir.filePath("not/yet/made.jpg"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLocalDrivePath(c.path), c.local) << c.path.toStdString();
    EXPECT_EQ(ShellNormalizePath(dir.path() + "/sub/./../sub/f.jpg"), dir.filePath("sub/f.jpg"));
    EXPECT_EQ(ShellNormalizePath(dir.path() + "/sub/../gone.jpg"), dir.path() + "/sub/../gone.jpg");
    EXPECT_EQ(ShellNormalizePath("sub/f.jpg"), QStringLiteral("sub/f.jpg"));

    EXPECT_EQ(GetShellFolderPath(26), GetAppDataPath());
    EXPECT_EQ(GetShellFolderPath(28), GetLocalAppDataPath());
    EXPECT_EQ(GetShellFolderPath(39), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    EXPECT_EQ(GetShellFolderPath(0), GetDesktopFolderPath());
    EXPECT_EQ(GetDesktopPathA(), GetDesktopFolderPath());
    EXPECT_EQ(GetShellFolderPath(3), QString());
    EXPECT_EQ(ShellOpenQuoted(nullptr, dir.filePath("missing.jpg"), 1), 2);
}

// The trash of the user's data folder takes a file under its own bytes, a second file of the
// same name under a name of its own, each with the record the file managers read to put it
// back; a file that is not there is not trashed.
TEST(UtilsTrash, EachFileKeepsItsNameAndWhereItWas)
{
    // Removed by the names' bytes, as Qt's own removal would miss them.
    plindertest::TTempDir dir("trash");
    const QByteArray root = QByteArray::fromStdString(dir.Path().string());
    plindertest::TEnvScope env;
    env.Set("XDG_DATA_HOME", root + "/data");
    const QByteArray name("IMG_\xff\xfe" "BAD.JPG");
    const QByteArray file = root + "/" + name;
    const QString path = DecodeFileNameBytes(file);
    const QByteArray trash = root + "/data/Trash/";
    const auto read = [](const QByteArray& raw) {
        QFile f;
        const int fd = ::open(raw.constData(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ? f.readAll() : QByteArray("(none)");
    };
    for (const QByteArray& content : {QByteArray("first"), QByteArray("second")}) {
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
        ASSERT_TRUE(MoveFileToTrash(path));
        EXPECT_NE(::access(file.constData(), F_OK), 0);
    }
    const QByteArray second("IMG_\xff\xfe" "BAD 2.JPG");
    EXPECT_EQ(read(trash + "files/" + name), "first");
    EXPECT_EQ(read(trash + "files/" + second), "second");
    for (const QByteArray& kept : {name, second}) {
        const QByteArray info = read(trash + "info/" + kept + ".trashinfo");
        EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + file.toPercentEncoding("/") + "\nDeletionDate="))
            << info.toStdString();
    }
    // A file that is not there is refused by the system; the trash is not blamed.
    TTrashFailure why;
    EXPECT_FALSE(MoveFileToTrash(path, &why));
    EXPECT_EQ(why.SystemError, ENOENT);
    EXPECT_EQ(why.Trash, QString());
    EXPECT_NE(::access((trash + "info/IMG_\xff\xfe" "BAD 3.JPG.trashinfo").constData(), F_OK), 0);
}

// A trash that cannot be made takes nothing, and says which trash and why.
TEST(UtilsTrash, ATrashThatCannotBeMadeIsNamedWithTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    plindertest::TEnvScope env;
    env.Set("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    WriteFile(dir.filePath("data/Trash"), "a file where the trash would be");
    WriteFile(dir.filePath("a.jpg"), "picture");
    TTrashFailure why;
    EXPECT_FALSE(MoveFileToTrash(dir.filePath("a.jpg"), &why));
    EXPECT_EQ(why.SystemError, ENOTDIR);
    EXPECT_EQ(why.Trash, dir.filePath("data/Trash"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("a.jpg")));
}

// On a desktop without an icon theme the question still shows a trash: the toolkit's own.
TEST(UtilsTrash, TheDeleteQuestionShowsATrashWithoutAnIconTheme)
{
    EnsureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteFile(dir.filePath("cat.jpg"));
    const QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
    const QStringList paths = QIcon::themeSearchPaths(), fallbackPaths = QIcon::fallbackSearchPaths();
    QIcon::setThemeSearchPaths({dir.path()});
    QIcon::setFallbackSearchPaths({});
    QIcon::setThemeName(QStringLiteral("none"));
    QIcon::setFallbackThemeName(QStringLiteral("none"));
    ASSERT_TRUE(QIcon::fromTheme(QStringLiteral("user-trash")).pixmap(32).isNull());
    int opaque = -1;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        opaque = 0;
        for (QLabel* l : box->findChildren<QLabel*>()) {
            const QImage picture = l->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    opaque += qAlpha(picture.pixel(x, y)) > 128;
        }
        box->reject();
    });
    const bool sent = ConfirmRecycleFile(dir.filePath("cat.jpg"));
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackSearchPaths(fallbackPaths);
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
    EXPECT_FALSE(sent);
    // A picture of some size: more than a tenth of a 32-pixel square drawn.
    EXPECT_GT(opaque, 32 * 32 / 10);
}

namespace {

// Private XDG folders for the desktop's association files; the MIME database stays the
// system's.
class UtilsAssociations : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        if (!QFileInfo::exists("/usr/share/mime/packages"))
            GTEST_SKIP() << "no shared MIME database";
        QDir().mkpath(root_.filePath("sys"));
        QFile::link("/usr/share/mime", root_.filePath("sys/mime"));
        for (const char* d : {"config", "xdg", "share/applications", "sys/applications"})
            QDir().mkpath(root_.filePath(d));
        env_.Set("XDG_CONFIG_HOME", root_.filePath("config").toUtf8());
        env_.Set("XDG_CONFIG_DIRS", root_.filePath("xdg").toUtf8());
        env_.Set("XDG_DATA_HOME", root_.filePath("share").toUtf8());
        env_.Set("XDG_DATA_DIRS", root_.filePath("sys").toUtf8());
        WriteFile(root_.filePath("pic.png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    }
    void Write(const QString& relative, const QByteArray& text) { WriteFile(root_.filePath(relative), text); }
    QString Pic() const { return root_.filePath("pic.png"); }

    plindertest::TEnvScope env_;
    QTemporaryDir root_;
};

const QByteArray kDesktopEntry = "[Desktop Entry]\nType=Application\nName=Viewer\nExec=cat %f\n";

}  // namespace

TEST_F(UtilsAssociations, ProgramRegisteredForTheFilesType)
{
    EXPECT_FALSE(HasAssociatedProgram(Pic()));  // nothing registered

    Write("sys/applications/mimeinfo.cache", "[MIME Cache]\nimage/png=ghost.desktop;\n");
    EXPECT_FALSE(HasAssociatedProgram(Pic()));  // the program is not installed

    Write("sys/applications/viewer.desktop", kDesktopEntry);
    Write("sys/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=viewer.desktop;\n");
    EXPECT_FALSE(HasAssociatedProgram(Pic()));  // registered for another type only

    Write("sys/applications/mimeinfo.cache", "[MIME Cache]\nimage/png=ghost.desktop;viewer.desktop;\n");
    EXPECT_TRUE(HasAssociatedProgram(Pic()));
    EXPECT_FALSE(HasAssociatedProgram(root_.filePath("missing.png")));

    Write("config/mimeapps.list", "[Removed Associations]\nimage/png=viewer.desktop;\n");
    EXPECT_FALSE(HasAssociatedProgram(Pic()));  // the user took it away

    // A default of the user's list, with a vendor-prefixed id in a subfolder.
    Write("share/applications/vendor/editor.desktop", kDesktopEntry);
    Write("config/mimeapps.list",
          "[Removed Associations]\nimage/png=viewer.desktop;\n[Default Applications]\nimage/png=vendor-editor.desktop\n");
    EXPECT_TRUE(HasAssociatedProgram(Pic()));
    EXPECT_EQ(FindAssociatedProgram(Pic()), root_.filePath("share/applications/vendor/editor.desktop"));
}

// A program counts for a file's own type and that type's other names, not for the broader types
// it derives from; an entry that is hidden or whose program is missing counts for nothing.
TEST_F(UtilsAssociations, OnlyAProgramForTheTypeItselfCounts)
{
    WriteFile(root_.filePath("doc.xml"), "<?xml version=\"1.0\"?><a/>\n");
    const QString xml = root_.filePath("doc.xml");
    Write("sys/applications/viewer.desktop", kDesktopEntry);
    Write("sys/applications/hidden.desktop", kDesktopEntry + "Hidden=true\n");
    Write("sys/applications/missing.desktop", "[Desktop Entry]\nType=Application\nName=M\nExec=\"/no/such program\" %f\n");
    Write("sys/applications/tried.desktop", kDesktopEntry + "TryExec=no-such-program\n");
    const struct {
        const char* cache;
        QString found;
    } cases[] = {
        {"text/plain=viewer.desktop;\n", ""},  // the parent type
        {"application/xml=viewer.desktop;\n", root_.filePath("sys/applications/viewer.desktop")},
        {"text/xml=viewer.desktop;\n", root_.filePath("sys/applications/viewer.desktop")},  // an alias
        {"application/xml=hidden.desktop;missing.desktop;tried.desktop;\n", ""},
        {"application/xml=missing.desktop;viewer.desktop;\n", root_.filePath("sys/applications/viewer.desktop")},
    };
    for (const auto& c : cases) {
        Write("sys/applications/mimeinfo.cache", QByteArray("[MIME Cache]\n") + c.cache);
        EXPECT_EQ(FindAssociatedProgram(xml), c.found) << c.cache;
        EXPECT_EQ(HasAssociatedProgram(xml), !c.found.isEmpty()) << c.cache;
    }
}

// The command line of a desktop entry: quoting and escapes undone, field codes expanded, an
// argument list and never a shell's string.
TEST(UtilsDesktopEntries, ExecLinesExpandByTheDesktopEntryRules)
{
    const QStringList files{"/p/a b.kml", "/p/100%.kml"};
    const struct {
        const char* exec;
        QStringList args;
    } cases[] = {
        {"globe %f", {"globe", "/p/a b.kml"}},
        {"globe %F", {"globe", "/p/a b.kml", "/p/100%.kml"}},
        {"globe %u", {"globe", "file:///p/a%20b.kml"}},
        {"globe --files=%U", {"globe", "--files="}},  // a list code stands alone or not at all
        {"globe %U", {"globe", "file:///p/a%20b.kml", "file:///p/100%25.kml"}},
        {"\"/opt/my globe/bin/globe\" --title=%c %i %k %%f %d", {"/opt/my globe/bin/globe", "--title=Globe", "--icon", "globe-icon", "/e/globe.desktop", "%f"}},
        {"sh -c \"echo \\\\\"\\\\$HOME\\\\\"\" %f", {"sh", "-c", "echo \"$HOME\"", "/p/a b.kml"}},
        {"globe\\s--x\\t%f", {"globe", "--x", "/p/a b.kml"}},
        {"globe 'a; b' %f", {"globe", "a; b", "/p/a b.kml"}},
        {"globe \"open", {}},  // an open quote
        {"%f", {"/p/a b.kml"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandDesktopExec(QString::fromUtf8(c.exec), files, "Globe", "globe-icon", "/e/globe.desktop"), c.args)
            << c.exec;
}

TEST(UtilsProcesses, ModuleNameOfAProcess)
{
    EnsureApp();
    EXPECT_EQ(GetProcessModuleName(QCoreApplication::applicationPid()),
              QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QProcess cat;
    cat.start(QStandardPaths::findExecutable("cat"), {});
    ASSERT_TRUE(cat.waitForStarted());
    EXPECT_EQ(GetProcessModuleName(cat.processId()), QStringLiteral("cat"));
    cat.closeWriteChannel();
    cat.waitForFinished();
    for (qint64 pid : {qint64(0), qint64(-5), qint64(999999999)})
        EXPECT_EQ(GetProcessModuleName(pid), QString()) << pid;
}

TEST(UtilsInput, KeyStateFollowsPressesAndReleases)
{
    EnsureApp();
    QWidget w;
    w.show();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int vk;
        int otherVk;  // must stay up
    };
    const Case cases[] = {
        {Qt::Key_Up, Qt::NoModifier, 0x26, 0x28},     {Qt::Key_A, Qt::NoModifier, 0x41, 0x42},
        {Qt::Key_5, Qt::KeypadModifier, 0x65, 0x35},  {Qt::Key_5, Qt::NoModifier, 0x35, 0x65},
        {Qt::Key_F5, Qt::NoModifier, 0x74, 0x75},     {Qt::Key_Space, Qt::NoModifier, 0x20, 0x0D},
        {Qt::Key_Escape, Qt::NoModifier, 0x1B, 0x2E}, {Qt::Key_PageDown, Qt::NoModifier, 0x22, 0x21},
    };
    for (const Case& c : cases) {
        QTest::keyPress(&w, c.key, c.mods);
        EXPECT_TRUE(IsKeyDown(c.vk)) << c.vk;
        EXPECT_FALSE(IsKeyDown(c.otherVk)) << c.vk;
        QTest::keyRelease(&w, c.key, c.mods);
        EXPECT_FALSE(IsKeyDown(c.vk)) << c.vk;
    }
    EXPECT_FALSE(IsKeyDown(0xFF));

    // Auto-repeated releases do not release; losing the focus to another program does.
    QTest::keyPress(&w, Qt::Key_Right);
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&w, &repeat);
    EXPECT_TRUE(IsKeyDown(0x27));
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    QCoreApplication::sendEvent(qApp, &inactive);
    EXPECT_FALSE(IsKeyDown(0x27));
}

namespace {

// Records the input that reaches it, in order, and counts the posted user events.
class TRecorder : public QWidget {
public:
    QList<QEvent::Type> input;
    int user = 0;

protected:
    bool event(QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            input << e->type();
            return true;
        case QEvent::User:
            ++user;
            return true;
        default:
            return QWidget::event(e);
        }
    }
};

// The window system's clock as input is stamped with it: milliseconds of the monotonic clock.
ulong StampNow()
{
    return ulong(uint32_t(QDeadlineTimer::current().deadline()));
}

// Input as the window system hands it over: to the window, stamped with the moment it was made.
QInputEvent* MadeAt(QEvent::Type type, ulong stamp, bool repeat = false)
{
    QInputEvent* e = nullptr;
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        e = new QKeyEvent(type, Qt::Key_Down, Qt::NoModifier, QString(), repeat);
    } else if (type == QEvent::Wheel) {
        e = new QWheelEvent(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                            Qt::NoScrollPhase, false);
    } else {
        const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        e = new QMouseEvent(type, QPointF(2, 2), QPointF(2, 2), b, b, Qt::NoModifier);
    }
    e->setTimestamp(stamp);
    return e;
}

}  // namespace

// A flush drops the input of its kind made before it, as that comes, and runs nothing meanwhile:
// a queued call and a posted event wait for the caller's end. The other kind and the input made
// afterwards come in their order; before the main window is ready nothing is dropped.
TEST(UtilsInput, FlushingDropsItsKindOfInputMadeBeforeItAndRunsNothingInside)
{
    EnsureApp();
    TMForm form;
    TRecorder rec;
    rec.setMouseTracking(true);  // plain moves reach it
    rec.show();
    QWindow* window = rec.windowHandle();
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* what;
        void (*flush)();
        QEvent::Type type;
        bool repeat;
        bool ready;
        bool dropped;
    };
    const Case cases[] = {
        {"keys", FlushKeyMessages, QEvent::KeyPress, false, true, true},
        {"key releases", FlushKeyMessages, QEvent::KeyRelease, false, true, true},
        {"keys, not ready", FlushKeyMessages, QEvent::KeyPress, false, false, false},
        {"keys keep mouse", FlushKeyMessages, QEvent::MouseMove, false, true, false},
        {"key repeats", FlushKeyRepeats, QEvent::KeyPress, true, true, true},
        {"key repeats keep presses", FlushKeyRepeats, QEvent::KeyPress, false, true, false},
        {"mouse", FlushMouseMessages, QEvent::MouseButtonPress, false, true, true},
        {"mouse double click", FlushMouseMessages, QEvent::MouseButtonDblClick, false, true, true},
        {"mouse wheel", FlushMouseMessages, QEvent::Wheel, false, true, true},
        {"mouse, not ready", FlushMouseMessages, QEvent::MouseMove, false, false, false},
        {"mouse keeps keys", FlushMouseMessages, QEvent::KeyRelease, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form.FormReady = c.ready;
        // The last input came as it was made; the input still queued was made before the flush.
        const ulong now = StampNow();
        std::unique_ptr<QInputEvent> last(MadeAt(QEvent::MouseMove, now));
        QCoreApplication::sendEvent(window, last.get());
        QCoreApplication::postEvent(window, MadeAt(c.type, now - 100, c.repeat));
        bool ran = false;
        QMetaObject::invokeMethod(&rec, [&ran] { ran = true; }, Qt::QueuedConnection);
        QCoreApplication::postEvent(&rec, new QEvent(QEvent::User));
        rec.input.clear();
        rec.user = 0;
        c.flush();
        EXPECT_FALSE(ran);
        EXPECT_EQ(rec.user, 0);
        EXPECT_TRUE(rec.input.isEmpty());
        // Made after the flush, and a key after that: both come, in order.
        QCoreApplication::postEvent(window, MadeAt(c.type, StampNow(), c.repeat));
        QCoreApplication::postEvent(window, MadeAt(QEvent::KeyPress, StampNow()));
        QCoreApplication::processEvents();
        EXPECT_TRUE(ran);
        EXPECT_EQ(rec.user, 1);
        QList<QEvent::Type> expected;
        if (!c.dropped)
            expected << c.type;
        expected << c.type << QEvent::KeyPress;
        EXPECT_EQ(rec.input, expected);
    }

    // A dropped key release still releases the key.
    form.FormReady = true;
    const ulong now = StampNow();
    std::unique_ptr<QInputEvent> press(MadeAt(QEvent::KeyPress, now));
    QCoreApplication::sendEvent(window, press.get());
    ASSERT_TRUE(IsKeyDown(0x28));
    QCoreApplication::postEvent(window, MadeAt(QEvent::KeyRelease, now - 100));
    rec.input.clear();
    FlushKeyMessages();
    QCoreApplication::processEvents();
    EXPECT_FALSE(IsKeyDown(0x28));
    EXPECT_TRUE(rec.input.isEmpty());
    // What the program sends a widget itself was never queued: it is not dropped.
    QTest::keyClick(&rec, Qt::Key_Down);
    EXPECT_EQ(rec.input, (QList<QEvent::Type>{QEvent::KeyPress, QEvent::KeyRelease}));
    std::unique_ptr<QInputEvent> after(MadeAt(QEvent::KeyRelease, StampNow()));
    QCoreApplication::sendEvent(window, after.get());

    // The pump runs pending work only once the window is ready.
    for (bool ready : {false, true}) {
        form.FormReady = ready;
        rec.user = 0;
        QCoreApplication::postEvent(&rec, new QEvent(QEvent::User));
        PumpMessageQueue();
        EXPECT_EQ(rec.user, ready ? 1 : 0) << ready;
        QCoreApplication::processEvents();
    }
}

TEST(UtilsWindows, ShowCommandsTopWindowAndOwner)
{
    EnsureApp();
    QWidget w;
    struct Case {
        int command;
        bool visible, minimized, maximized;
    };
    const Case cases[] = {
        {1, true, false, false}, {3, true, false, true}, {6, true, true, true},  // maximised beneath
        {9, true, false, true},  // restore brings back the maximised state
        {0, false, false, true}, {1, true, false, false}, {2, true, true, false}, {9, true, false, false},
    };
    for (const Case& c : cases) {
        ShowWindowNoAnimation(&w, c.command);
        EXPECT_EQ(w.isVisible(), c.visible) << c.command;
        EXPECT_EQ(w.isMinimized(), c.minimized) << c.command;
        EXPECT_EQ(w.isMaximized(), c.maximized) << c.command;
    }
    w.hide();

    QWidget hidden, disabled, onTop, normal;
    onTop.setWindowFlag(Qt::WindowStaysOnTopHint);
    disabled.setEnabled(false);
    for (QWidget* x : {&disabled, &onTop, &normal})
        x->show();
    EXPECT_EQ(ActivateTopAppWindow(), &normal);
    normal.hide();
    EXPECT_EQ(ActivateTopAppWindow(), &onTop);
    onTop.hide();
    disabled.hide();
    EXPECT_EQ(ActivateTopAppWindow(), nullptr);

    QWidget owner;
    QDialog dialog;
    SetWindowOwner(&dialog, &owner);
    ASSERT_TRUE(dialog.windowHandle());
    EXPECT_EQ(dialog.windowHandle()->transientParent(), owner.windowHandle());
    SetWindowOwner(&dialog, nullptr);  // ignored
    EXPECT_EQ(dialog.windowHandle()->transientParent(), owner.windowHandle());
}

TEST(UtilsSleep, InhibitorRunsFromBeginToEnd)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString log = dir.filePath("log");
    // Stands in for the login manager's tool: records its arguments and runs the command it
    // was given, which holds the inhibitor as long as it runs.
    const QString tool = dir.filePath("systemd-inhibit");
    WriteFile(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(log)
                        + "'\n\"$5\"\necho released >> '" + QFile::encodeName(log) + "'\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        const plindertest::TEnvScope path{{"PATH", QFile::encodeName(dir.path()) + ":" + qgetenv("PATH")}};
        PreventSleepBegin();
        PreventSleepBegin();  // already on: no second inhibitor
        PreventSleepEnd();
        PreventSleepEnd();  // nothing left to end
    }

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    const QStringList expected{"--what=idle", "--who=Plinder", "--why=Importing images", "--mode=block",
                               QStandardPaths::findExecutable("cat"), "released"};
    EXPECT_EQ(lines, expected);
}

}  // namespace shared_utils_files_test
