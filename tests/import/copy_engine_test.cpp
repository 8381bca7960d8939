// The copy run over a card of 50 files: byte-identical copies, EXIF dates, duplicates asked
// once, a file that vanishes, a destination that fills up, a source that is its own
// destination, cancelling inside a file, and deleting only originals whose copy verified.
#include <gtest/gtest.h>

#include "import/ImportCopyEngine.h"
#include "import/ImportGathering.h"
#include "platform/core/TSafeFileStream.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Paths in failure messages as text.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

namespace fs = std::filesystem;

// A JPEG file that holds only an EXIF block whose photo date is date ("YYYY:MM:DD HH:MM:SS").
std::string CopyExifJpeg(const std::string& date, size_t padding)
{
    auto le16 = [](std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); };
    auto le32 = [&](std::string& s, uint32_t v) { le16(s, uint16_t(v & 0xFFFF)), le16(s, uint16_t(v >> 16)); };
    std::string t = "II";
    le16(t, 42);
    le32(t, 8);
    le16(t, 2);  // IFD0: DateTime, Exif IFD
    le16(t, 0x0132), le16(t, 2), le32(t, 20), le32(t, 38);
    le16(t, 0x8769), le16(t, 4), le32(t, 1), le32(t, 58);
    le32(t, 0);
    t += date + '\0';
    le16(t, 1);  // Exif IFD: DateTimeOriginal
    le16(t, 0x9003), le16(t, 2), le32(t, 20), le32(t, 76);
    le32(t, 0);
    t += date + '\0';
    const std::string payload = std::string("Exif\0\0", 6) + t;
    std::string j = "\xFF\xD8\xFF\xE1";
    const size_t len = payload.size() + 2;
    j += char(len >> 8), j += char(len & 0xFF);
    j += payload;
    j += std::string(padding, '\x5A');  // stands for the picture data
    j += "\xFF\xD9";
    return j;
}

std::string CopyRandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = char(rng());
    return s;
}

std::string CopyRead(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

QStringList CopyFilesUnder(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

QString CopyQ(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

class ImportCopyEngine : public ::testing::Test {
protected:
    void SetUp() override { plindertest::EnsureApp(); }
    plindertest::TTempDir card{"card"};
    plindertest::TTempDir dest{"dest"};
};

TEST_F(ImportCopyEngine, FiftyFilesFromACardWithEveryKindOfTrouble)
{
    // The card: 50 files, five of them dated by EXIF, sizes up to 3 MiB.
    fs::create_directories(card.Path() / "DCIM" / "100TEST");
    const fs::path dcim = card.Path() / "DCIM" / "100TEST";
    std::map<QString, std::string> originals;
    for (int i = 0; i < 50; ++i) {
        const std::string name = "IMG_" + std::to_string(1000 + i) + (i % 7 == 6 ? ".CR2" : ".JPG");
        std::string bytes = i < 5 ? CopyExifJpeg("2011:02:03 10:20:3" + std::to_string(i), 1000 + size_t(i))
                                  : CopyRandomBytes(i % 10 == 0 ? 3 * 1024 * 1024 + 17 : 5000 + size_t(i) * 997, i);
        originals[CopyQ(dcim / name)] = bytes;
        std::ofstream(dcim / name, std::ios::binary) << bytes;
    }
    // The destination already holds two of the names (other content), and one picture the
    // user pointed the import at itself.
    const QString destRoot = CopyQ(dest.Path()) + "/";
    QDir().mkpath(destRoot + "2011-02-03");
    std::ofstream(dest.Path() / "2011-02-03" / "IMG_1001.JPG") << "an older picture";
    const std::string self = CopyExifJpeg("2011:02:03 08:00:00", 10);
    std::ofstream(dest.Path() / "2011-02-03" / "SELF.JPG", std::ios::binary) << self;

    TImportExtensionLists lists = BuildExtensionLists(false, {});
    TImportFileList files;
    ScanImportFolder(CopyQ(card.Path()), lists, false, files);
    ASSERT_EQ(files.size(), 50u);
    {
        auto f = std::make_unique<TMCOject>();
        f->SourcePath = destRoot + "2011-02-03/SELF.JPG";
        f->BaseKey = destRoot + "2011-02-03/SELF";
        files.push_back(std::move(f));
    }
    ASSERT_TRUE(PrepareImportDates(files, {}));
    EXPECT_EQ(files[0]->Date > 0, true);
    int exifDated = 0;
    for (auto& f : files)
        exifDated += f->DateText.startsWith("2011-02-03") ? 1 : 0;
    EXPECT_EQ(exifDated, 6);

    TImportNamingOptions naming;
    naming.DestinationFolder = destRoot;
    naming.SubFolderIndex = 5;  // by date
    TDiskImportSource source;
    SortByName(files);
    PropagateCompanionDates(files);
    SortByDateThenName(files);
    TSequenceNumbers numbers;
    PrepareImportList(files, naming, numbers, source, false);
    ASSERT_EQ(files.size(), 51u);

    TImportCopyEngine engine(files, source, naming);
    int asked = 0;
    engine.AskDuplicate = [&](const TMCOject&, const QString&) {
        ++asked;
        return int32_t(dcRename);
    };
    // One source vanishes while the import runs (when the copy of IMG_1021 begins), and the
    // destination fills up while IMG_1040 is written. The writer knows the files by their bytes.
    const QString vanishing = CopyQ(dcim / "IMG_1030.JPG");
    const QString filling = CopyQ(dcim / "IMG_1040.JPG");
    const std::string trigger = originals[CopyQ(dcim / "IMG_1021.JPG")].substr(0, 64);
    const std::string full = originals[filling].substr(0, 64);
    int fillingFd = -1;
    engine.Write = [&](int fd, const void* data, size_t size) -> ssize_t {
        const bool first = ::lseek(fd, 0, SEEK_CUR) == 0 && size >= 64;
        if (first && std::memcmp(data, trigger.data(), 64) == 0)
            QFile::remove(vanishing);
        if (first && std::memcmp(data, full.data(), 64) == 0)
            fillingFd = fd;
        if (fd == fillingFd && ::lseek(fd, 0, SEEK_CUR) > 0) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    };
    std::vector<size_t> reported;
    engine.OnFileDone = [&](size_t i, const TMCOject&) { reported.push_back(i); };
    bool finished = false;
    std::thread worker([&] { finished = engine.Run(); });  // off the interface thread
    worker.join();
    ASSERT_TRUE(finished);
    // Every file reported once, in list order.
    ASSERT_EQ(reported.size(), files.size());
    for (size_t i = 0; i < reported.size(); ++i)
        EXPECT_EQ(reported[i], i);

    EXPECT_EQ(asked, 1);  // once per import
    EXPECT_EQ(engine.Counters.Failed, 3);  // vanished, disk full, its own destination
    EXPECT_EQ(engine.Counters.Succeeded, 48);
    std::map<QString, const TMCOject*> bySource;
    for (auto& f : files)
        bySource[f->SourcePath] = f.get();
    EXPECT_EQ(bySource[vanishing]->Status, isFailed);
    EXPECT_EQ(bySource[filling]->Status, isFailed);
    EXPECT_FALSE(bySource[filling]->FailReason.isEmpty());
    EXPECT_EQ(bySource[destRoot + "2011-02-03/SELF.JPG"]->Status, isFailed);
    EXPECT_EQ(CopyRead(destRoot + "2011-02-03/SELF.JPG"), self);
    // The existing picture stays; the incoming one of that name is renamed.
    EXPECT_EQ(CopyRead(destRoot + "2011-02-03/IMG_1001.JPG"), "an older picture");
    EXPECT_EQ(bySource[CopyQ(dcim / "IMG_1001.JPG")]->DestinationPath, destRoot + "2011-02-03/IMG_1001_2.JPG");
    // Every copy is byte-identical; nothing else lies in the destination (no temporary files).
    QStringList expected = {destRoot + "2011-02-03/IMG_1001.JPG", destRoot + "2011-02-03/SELF.JPG"};
    for (auto& f : files) {
        if (f->Status == isImported || f->Status == isReplaced) {
            EXPECT_TRUE(f->Verified);
            EXPECT_EQ(CopyRead(f->DestinationPath), originals[f->SourcePath]) << f->SourcePath.toStdString();
            expected << f->DestinationPath;
        }
    }
    expected.sort();
    EXPECT_EQ(CopyFilesUnder(destRoot), expected);
    EXPECT_EQ(engine.OpenAfterImport.isEmpty(), false);

    // Delete the originals: a copy changed since no longer counts, failed ones never do.
    const QString tampered = bySource[CopyQ(dcim / "IMG_1045.JPG")]->DestinationPath;
    std::ofstream(tampered.toStdString(), std::ios::binary | std::ios::app) << "x";
    EXPECT_EQ(engine.DeleteImportedOriginals(), 47);
    QStringList left = CopyFilesUnder(CopyQ(card.Path()));
    EXPECT_EQ(left, QStringList({filling, CopyQ(dcim / "IMG_1045.JPG")}));
    EXPECT_EQ(CopyRead(destRoot + "2011-02-03/SELF.JPG"), self);
}

TEST_F(ImportCopyEngine, AFolderImportedIntoItselfIsNeitherCopiedNorDeleted)
{
    const std::string bytes = CopyRandomBytes(4000, 1);
    card.Write("IMG_0001.JPG", bytes);
    TImportFileList files;
    ScanImportFolder(CopyQ(card.Path()), BuildExtensionLists(false, {}), false, files);
    ASSERT_EQ(files.size(), 1u);
    TImportNamingOptions naming;
    naming.DestinationFolder = CopyQ(card.Path()) + "/";
    TDiskImportSource source;
    TSequenceNumbers numbers;
    PrepareImportList(files, naming, numbers, source, false);
    EXPECT_EQ(files[0]->Status, isImportedBefore);
    for (int32_t choice : {dcReplace, dcRename}) {
        files[0]->Status = isImportedBefore;
        TImportCopyEngine engine(files, source, naming);
        engine.DuplicateChoice = choice;
        EXPECT_TRUE(engine.Run());
        EXPECT_EQ(files[0]->Status, isFailed);
        EXPECT_EQ(engine.DeleteImportedOriginals(), 0);
        EXPECT_EQ(CopyRead(CopyQ(card / "IMG_0001.JPG")), bytes);
        EXPECT_EQ(card.Count(), 1u);
    }
}

TEST_F(ImportCopyEngine, ReplacingKeepsTheOldFileUntilTheNewOneIsCompleteAndCancelLeavesNoHalfFile)
{
    const std::string big = CopyRandomBytes(3 * 1024 * 1024, 2);
    card.Write("IMG_0001.JPG", big);
    card.Write("IMG_0002.JPG", "second");
    std::ofstream(dest / "IMG_0001.JPG") << "kept";
    TImportFileList files;
    ScanImportFolder(CopyQ(card.Path()), BuildExtensionLists(false, {}), false, files);
    SortByName(files);
    TImportNamingOptions naming;
    naming.DestinationFolder = CopyQ(dest.Path()) + "/";
    TDiskImportSource source;
    TSequenceNumbers numbers;
    PrepareImportList(files, naming, numbers, source, false);

    // A write error halfway through the replacement: the old file stays whole.
    {
        TImportCopyEngine engine(files, source, naming);
        engine.DuplicateChoice = dcReplace;
        int writes = 0;
        engine.Write = [&](int fd, const void* data, size_t size) -> ssize_t {
            if (++writes == 2) {
                errno = EIO;
                return -1;
            }
            return ::write(fd, data, size);
        };
        EXPECT_TRUE(engine.Run());
        EXPECT_EQ(files[0]->Status, isFailed);
        EXPECT_EQ(files[1]->Status, isImported);
        EXPECT_EQ(CopyRead(CopyQ(dest / "IMG_0001.JPG")), "kept");
        EXPECT_EQ(dest.Count(), 2u);
    }
    // Cancelled inside the big file, from another thread: no file under its name, no leftovers.
    QFile::remove(CopyQ(dest / "IMG_0001.JPG"));
    QFile::remove(CopyQ(dest / "IMG_0002.JPG"));
    {
        TImportCopyEngine engine(files, source, naming);
        std::atomic<int> writes{0};
        std::atomic<bool> halfway{false};
        engine.Write = [&](int fd, const void* data, size_t size) -> ssize_t {
            if (++writes == 2) {
                halfway = true;
                while (!engine.Cancelled())
                    std::this_thread::yield();
            }
            return ::write(fd, data, size);
        };
        bool finished = true;
        std::thread worker([&] { finished = engine.Run(); });
        while (!halfway)
            std::this_thread::yield();
        engine.Cancel();
        worker.join();
        EXPECT_FALSE(finished);
        EXPECT_EQ(dest.Count(), 0u);
        EXPECT_EQ(engine.Counters.Succeeded, 0);
    }
}

// A write that reports success but leaves other bytes behind: the read-back catches it, the
// file fails, and neither its name nor a temporary file is left.
TEST_F(ImportCopyEngine, ACopyThatDiffersFromTheOriginalFails)
{
    const std::string bytes = CopyRandomBytes(300 * 1024, 3);  // several pieces
    card.Write("IMG_0001.JPG", bytes);
    struct Case {
        const char* name;
        std::function<ssize_t(int, const void*, size_t)> lie;  // the second write
    };
    const Case cases[] = {
        {"a flipped byte",
         [](int fd, const void* data, size_t size) {
             std::string copy(static_cast<const char*>(data), size);
             copy[size / 2] ^= 1;
             return ::write(fd, copy.data(), size);
         }},
        {"a piece claimed but not written", [](int, const void*, size_t size) { return ssize_t(size); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dest.Path() / "out");
        card.Write("IMG_0002.JPG", "fine");  // deleted by the case before
        TImportFileList files;
        ScanImportFolder(CopyQ(card.Path()), BuildExtensionLists(false, {}), false, files);
        SortByName(files);
        ASSERT_EQ(files.size(), 2u);
        TImportNamingOptions naming;
        naming.DestinationFolder = CopyQ(dest.Path() / "out") + "/";
        TDiskImportSource source;
        TSequenceNumbers numbers;
        PrepareImportList(files, naming, numbers, source, false);
        TImportCopyEngine engine(files, source, naming);
        int writes = 0;
        engine.Write = [&](int fd, const void* data, size_t size) -> ssize_t {
            return ++writes == 2 ? c.lie(fd, data, size) : ::write(fd, data, size);
        };
        EXPECT_TRUE(engine.Run());
        EXPECT_EQ(files[0]->Status, isFailed);
        EXPECT_EQ(files[0]->FailReason, "the copy differs from the original");
        EXPECT_FALSE(files[0]->Verified);
        EXPECT_EQ(files[1]->Status, isImported);
        EXPECT_EQ(CopyFilesUnder(CopyQ(dest.Path() / "out")), QStringList{CopyQ(dest.Path() / "out" / "IMG_0002.JPG")});
        EXPECT_EQ(engine.DeleteImportedOriginals(), 1);
        EXPECT_EQ(CopyRead(CopyQ(card.Path() / "IMG_0001.JPG")), bytes);
    }
}

TEST_F(ImportCopyEngine, ADestinationThatCannotBeMadeStopsTheRun)
{
    card.Write("IMG_0001.JPG", "x");
    std::ofstream(dest / "blocked") << "a file where the folder should be";
    TImportFileList files;
    ScanImportFolder(CopyQ(card.Path()), BuildExtensionLists(false, {}), false, files);
    TImportNamingOptions naming;
    naming.DestinationFolder = CopyQ(dest / "blocked") + "/";
    TDiskImportSource source;
    TImportCopyEngine engine(files, source, naming);
    EXPECT_FALSE(engine.Run());
    EXPECT_TRUE(engine.StopMessage.startsWith("Failed to create the destination folder: "));
}

}  // namespace

namespace {

// Two files of one name in one run: the second meets the first copy (not yet flushed and
// named when it is looked at) as a duplicate.
TEST(ImportCopyEngineBatch, NamesTakenEarlierInTheSameRunAreDuplicates)
{
    plindertest::EnsureApp();
    plindertest::TTempDir card("samename");
    plindertest::TTempDir dest("samedest");
    std::filesystem::create_directories(card.Path() / "A");
    std::filesystem::create_directories(card.Path() / "B");
    std::ofstream(card.Path() / "A" / "IMG_0001.JPG") << "first";
    std::ofstream(card.Path() / "B" / "IMG_0001.JPG") << "second";
    for (int32_t choice : {dcRename, dcReplace, dcSkip}) {
        std::filesystem::remove_all(dest.Path() / "out");
        TImportFileList files;
        ScanImportFolder(QString::fromStdString(card.Path().string()), BuildExtensionLists(false, {}), false, files);
        SortByName(files);
        TImportNamingOptions naming;
        naming.DestinationFolder = QString::fromStdString((dest.Path() / "out").string()) + "/";
        TDiskImportSource source;
        TImportCopyEngine engine(files, source, naming);
        int asked = 0;
        engine.AskDuplicate = [&](const TMCOject&, const QString&) {
            ++asked;
            return choice;
        };
        ASSERT_TRUE(engine.Run());
        EXPECT_EQ(asked, 1);
        const QString out = naming.DestinationFolder;
        if (choice == dcRename) {
            EXPECT_EQ(CopyRead(out + "IMG_0001.JPG"), "first");
            EXPECT_EQ(CopyRead(out + "IMG_0001_2.JPG"), "second");
        } else if (choice == dcReplace) {
            EXPECT_EQ(CopyRead(out + "IMG_0001.JPG"), "second");
            EXPECT_EQ(engine.Counters.Replaced, 1);
        } else {
            EXPECT_EQ(CopyRead(out + "IMG_0001.JPG"), "first");
            EXPECT_EQ(engine.Counters.Skipped, 1);
        }
        EXPECT_EQ(engine.Counters.Failed, 0);
    }
}

}  // namespace

namespace {

// A card of 24 photos over two days, imported twice with a numbering template: the second run
// finds every copy of the first, whatever number it got, and gives a new photo the next number
// by the same rule as the first run.
TEST(ImportCopyEngineAgain, ASecondImportFindsTheCopiesOfTheFirstWhateverTheirNumbers)
{
    plindertest::EnsureApp();
    struct Case {
        int32_t mode;
        const char* firstOfDay2;  // the number the first run gives the day's first photo
        const char* newName;      // and the second run the photo shot after it
    } cases[] = {
        {2, "IMG_0001.JPG", "IMG_0013.JPG"},  // counting on in each day's folder
        {0, "IMG_0013.JPG", "IMG_0025.JPG"},  // one count over the card
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        plindertest::TTempDir card("again-card");
        plindertest::TTempDir dest("again-dest");
        const fs::path dcim = card.Path() / "DCIM" / "100TEST";
        fs::create_directories(dcim);
        // Local noon-ish times: 10:00, 10:01, ... on 3 and 4 May 2019.
        auto shoot = [&](int number, int day, int minute) {
            const fs::path file = dcim / ("DSC" + std::to_string(1000 + number) + ".JPG");
            std::ofstream(file, std::ios::binary) << CopyRandomBytes(3000 + size_t(number), uint32_t(number));
            std::tm t{};
            t.tm_year = 2019 - 1900, t.tm_mon = 4, t.tm_mday = day, t.tm_hour = 10, t.tm_min = minute, t.tm_isdst = -1;
            const timespec times[2] = {{std::mktime(&t), 0}, {std::mktime(&t), 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        };
        for (int i = 0; i < 24; ++i)
            shoot(i, i < 12 ? 3 : 4, i % 12);
        TImportNamingOptions naming;
        naming.Rename = true;
        naming.Template = "IMG_####";
        naming.SNStartsFrom = c.mode;
        naming.DestinationFolder = CopyQ(dest.Path()) + "/";
        naming.SubFolderIndex = 3;  // year, then day
        const QString day1 = naming.DestinationFolder + "2019/2019-05-03/";
        const QString day2 = naming.DestinationFolder + "2019/2019-05-04/";
        // One run as the dialog makes it: gathered, ordered, prepared (skipping what is there), copied.
        auto import = [&](bool skip) {
            TImportFileList files;
            ScanImportFolder(CopyQ(card.Path()), BuildExtensionLists(false, {}), false, files);
            SortByName(files);
            PropagateCompanionDates(files);
            SortByDateThenName(files);
            TDiskImportSource source(CopyQ(card.Path()));
            TSequenceNumbers numbers;
            PrepareImportList(files, naming, numbers, source, skip);
            return files;
        };
        auto copy = [&](TImportFileList& files) {
            TDiskImportSource source(CopyQ(card.Path()));
            TImportCopyEngine engine(files, source, naming);
            EXPECT_TRUE(engine.Run());
            return engine.Counters.Succeeded;
        };
        TImportFileList first = import(true);
        ASSERT_EQ(first.size(), 24u);
        EXPECT_EQ(copy(first), 24);
        EXPECT_EQ(first[0]->DestinationPath, day1 + "IMG_0001.JPG");
        EXPECT_EQ(first[12]->DestinationPath, day2 + c.firstOfDay2);

        // The same card again: nothing to import.
        EXPECT_TRUE(import(true).empty());
        // A photo shot after the others: only it, numbered on.
        shoot(24, 4, 30);
        TImportFileList second = import(true);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0]->DestinationPath, day2 + c.newName);
        EXPECT_EQ(copy(second), 1);
        // Without skipping, every file is listed with the copy it has, under the copy's name.
        TImportFileList all = import(false);
        ASSERT_EQ(all.size(), 25u);
        for (const auto& f : all) {
            EXPECT_EQ(f->Status, isImportedBefore) << f->SourcePath.toStdString();
            EXPECT_EQ(CopyRead(f->DestinationPath), CopyRead(f->SourcePath));
        }
        EXPECT_EQ(CopyFilesUnder(CopyQ(dest.Path())).size(), 25u);
    }
}

}  // namespace

namespace {

constexpr const char* kHangingImport = "PLINDER_HANGING_IMPORT";

// In the child: an import into DEST whose copy stops for good after its first piece.
void ImportThatHangs()
{
    plindertest::EnsureApp();
    TImportFileList files;
    ScanImportFolder(qEnvironmentVariable("CARD"), BuildExtensionLists(false, {}), false, files);
    ASSERT_EQ(files.size(), 1u);
    TImportNamingOptions naming;
    naming.DestinationFolder = qEnvironmentVariable("DEST") + "/";
    TDiskImportSource source;
    TImportCopyEngine engine(files, source, naming);
    engine.Write = [](int fd, const void* data, size_t size) -> ssize_t {
        const ssize_t written = ::write(fd, data, size);
        std::printf("writing\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
        return written;
    };
    engine.Run();
}

// An import killed half way leaves its temporary file; that file is the program's own kind, kept
// while its writer lives (however old), and removed by the next import into the folder once the
// writer is gone.
TEST(ImportTemporaryFiles, AKilledImportsFileGoesOnceItsWriterIsGone)
{
    if (qEnvironmentVariableIsSet(kHangingImport)) {
        ImportThatHangs();
        return;
    }
    plindertest::EnsureApp();
    plindertest::TTempDir card("hang-card");
    plindertest::TTempDir dest("hang-dest");
    const std::string bytes = CopyRandomBytes(1 << 20, 9);
    card.Write("IMG_0001.JPG", bytes);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kHangingImport, "1");
    env.insert("CARD", CopyQ(card.Path()));
    env.insert("DEST", CopyQ(dest.Path()));
    child.setProcessEnvironment(env);
    child.start(QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                {"--gtest_filter=ImportTemporaryFiles.AKilledImportsFileGoesOnceItsWriterIsGone"});
    QByteArray said;
    while (!said.contains("writing\n") && child.waitForReadyRead(plindertest::kWaitLimitMs))
        said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains("writing\n")) << said.toStdString();

    // A partial file of the program's temporary kind; an hour old, it still has its writer.
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dest.Path()))
        left.push_back(e.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(TSafeFileStream::IsTempName(left[0].filename().string())) << left[0];
    EXPECT_LT(fs::file_size(left[0]), bytes.size());
    timespec old[2];
    clock_gettime(CLOCK_REALTIME, &old[0]);
    old[0].tv_sec -= 3600;
    old[1] = old[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, left[0].c_str(), old, 0), 0);
    EXPECT_EQ(TSafeFileStream::RemoveStaleTemps(dest.Path()), 0);
    EXPECT_TRUE(fs::exists(left[0]));

    child.kill();
    ASSERT_TRUE(child.waitForFinished(plindertest::kWaitLimitMs));
    ASSERT_TRUE(fs::exists(left[0]));
    // The next import into the folder clears it away.
    TImportFileList files;
    ScanImportFolder(CopyQ(card.Path()), BuildExtensionLists(false, {}), false, files);
    TImportNamingOptions naming;
    naming.DestinationFolder = CopyQ(dest.Path()) + "/";
    TDiskImportSource source;
    TImportCopyEngine engine(files, source, naming);
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(CopyFilesUnder(CopyQ(dest.Path())), QStringList{CopyQ(dest / "IMG_0001.JPG")});
    EXPECT_EQ(CopyRead(CopyQ(dest / "IMG_0001.JPG")), bytes);
}

}  // namespace

namespace {

// What a card may hold besides plain photos: a name that is not valid UTF-8 (imported under the
// same bytes), links (a file inside the card is imported through its link;
// anything outside it is left out and named), and a hidden name (not hidden once imported).
TEST(ImportOddEntries, EverythingInsideTheCardArrivesAndNothingOutsideIt)
{
    plindertest::EnsureApp();
    plindertest::TTempDir card("odd-card");
    plindertest::TTempDir outside("odd-outside");
    plindertest::TTempDir dest("odd-dest");
    const fs::path dcim = card.Path() / "DCIM" / "100TEST";
    fs::create_directories(dcim);
    const std::string plain = CopyRandomBytes(5000, 1), latin1 = CopyRandomBytes(6000, 2),
                      hidden = CopyRandomBytes(7000, 3), secret = CopyRandomBytes(8000, 4);
    std::ofstream(dcim / "A.JPG", std::ios::binary) << plain;
    std::ofstream(dcim / "IMG_\xE9t\xE9.JPG", std::ios::binary) << latin1;  // ISO 8859-1 "été"
    std::ofstream(dcim / ".IMG_0003.JPG", std::ios::binary) << hidden;
    std::ofstream(outside / "secret.JPG", std::ios::binary) << secret;
    fs::create_symlink(dcim / "A.JPG", dcim / "inside.JPG");
    fs::create_symlink(outside / "secret.JPG", dcim / "outside.JPG");
    fs::create_symlink(outside.Path(), dcim / "elsewhere");

    TImportFileList files;
    QStringList skipped;
    ScanImportFolder(CopyQ(card.Path()), BuildExtensionLists(false, {}), true, files, &skipped);
    skipped.sort();
    EXPECT_EQ(skipped, QStringList({"DCIM/100TEST/elsewhere: it links to a folder outside the source",
                                    "DCIM/100TEST/outside.JPG: it links to a file outside the source"}));
    ASSERT_EQ(files.size(), 4u);

    TImportNamingOptions naming;
    naming.DestinationFolder = CopyQ(dest.Path()) + "/";
    TDiskImportSource source(CopyQ(card.Path()));
    SortByName(files);
    TSequenceNumbers numbers;
    PrepareImportList(files, naming, numbers, source, true);
    TImportCopyEngine engine(files, source, naming);
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(engine.Counters.Succeeded, 4);
    EXPECT_EQ(engine.Counters.Failed, 0);
    const QString out = CopyQ(dest.Path()) + "/";
    std::set<std::string> arrived;  // by the names' bytes
    for (const auto& e : fs::recursive_directory_iterator(dest.Path()))
        arrived.insert(e.path().lexically_relative(dest.Path()).string());
    EXPECT_EQ(arrived, (std::set<std::string>{"A.JPG", "IMG_\xE9t\xE9.JPG", "IMG_0003.JPG", "inside.JPG"}));
    EXPECT_EQ(CopyRead(out + "A.JPG"), plain);
    std::ifstream odd(dest.Path() / "IMG_\xE9t\xE9.JPG", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(odd)), std::istreambuf_iterator<char>()), latin1);
    EXPECT_EQ(CopyRead(out + "IMG_0003.JPG"), hidden);
    EXPECT_EQ(CopyRead(out + "inside.JPG"), plain);
}

}  // namespace
