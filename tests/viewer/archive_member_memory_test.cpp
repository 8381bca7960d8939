// The memory that archive members are extracted into: both readers fill a stream in place and
// leave nothing of an earlier member in it; the browser never writes a member into a stream that
// someone still holds; the main window makes the archive panel ahead of the first archive,
// hidden, without taking room from the view.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/MainWindow.h"
#include "frame_support.h"
#include "platform/core/Streams.h"
#include "support/qt_app.h"
#include "support/wait_limit.h"
#include "viewer/archive/ArchiveBrowser.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/archive/ArchivePanel.h"
#include "viewer/archive/ArchiveReader.h"
#include "viewer/archive/SevenZipBinding.h"
#include "views/ImageView.h"

#include <atomic>
#include <thread>

namespace archive_member_memory_test {

namespace {

QByteArray Noise(int size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (char& c : b)
        c = char(g.generate() & 0xFF);
    return b;
}

QByteArray StreamBytes(TMemoryStream& s)
{
    return QByteArray(static_cast<const char*>(s.Memory()), qsizetype(s.Size()));
}

// A ZIP made by the zip tool of a large and a small member (deflated), in that order.
struct TwoMemberZip {
    QTemporaryDir dir;
    QByteArray big = Noise(300000, 1), small = Noise(1000, 2);
    QString path;
    bool Make()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
            return false;
        for (const auto& [name, bytes] : {std::pair{"big.bin", &big}, std::pair{"small.bin", &small}}) {
            QFile f(dir.path() + QLatin1Char('/') + QLatin1String(name));
            if (!f.open(QIODevice::WriteOnly) || f.write(*bytes) != bytes->size())
                return false;
        }
        path = dir.path() + QStringLiteral("/two.zip");
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral("zip"), {QStringLiteral("-q"), path, QStringLiteral("big.bin"), QStringLiteral("small.bin")});
        return p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0;
    }
};

}  // namespace

TEST(ArchiveMemberMemory, ReadersFillAStreamInPlace)
{
    TwoMemberZip zip;
    if (!zip.Make())
        GTEST_SKIP() << "the zip tool is needed";
    struct Case {
        const char* name;
        std::unique_ptr<TArchiveReader> reader;
    };
    std::vector<Case> cases;
    cases.push_back({"libarchive", std::make_unique<TLibArchiveReader>()});
    if (auto r = CreateSevenZipReader(TSevenZipHandler::Zip))
        cases.push_back({"format library", std::move(r)});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TArchiveReader& r = *c.reader;
        ASSERT_TRUE(r.OpenArchiveFile(zip.path));
        ASSERT_EQ(r.ItemCount(), 2);
        TMemoryStream s;
        ASSERT_EQ(r.ExtractItem(0, s, kArchiveMemberLimit), TArchiveExtractResult::Ok);
        EXPECT_EQ(s.Position(), 0);
        EXPECT_EQ(StreamBytes(s), zip.big);
        // The smaller member after the larger: its own bytes and length, nothing left over.
        s.SetPosition(s.Size());
        ASSERT_EQ(r.ExtractItem(1, s, kArchiveMemberLimit), TArchiveExtractResult::Ok);
        EXPECT_EQ(s.Position(), 0);
        EXPECT_EQ(StreamBytes(s), zip.small);
        // The byte-array road gives the same bytes.
        QByteArray a;
        ASSERT_EQ(r.ExtractItem(1, a, kArchiveMemberLimit), TArchiveExtractResult::Ok);
        EXPECT_EQ(a, zip.small);
        // Failures leave the stream empty, never a part of a member or the one before.
        EXPECT_EQ(r.ExtractItem(0, s, 1000), TArchiveExtractResult::TooLarge);
        EXPECT_EQ(s.Size(), 0);
        ASSERT_EQ(r.ExtractItem(1, s, kArchiveMemberLimit), TArchiveExtractResult::Ok);
        EXPECT_EQ(r.ExtractItem(7, s, kArchiveMemberLimit), TArchiveExtractResult::Failed);
        EXPECT_EQ(s.Size(), 0);
    }
}

namespace {

// The ZIP with the large member's sizes forged to 0 in both of its headers: the listing then
// says nothing about how large it is, and libarchive still unpacks it.
bool ForgeUnknownSize(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray b = f.readAll();
    const qsizetype central = b.indexOf(QByteArray("PK\x01\x02", 4));
    if (!b.startsWith(QByteArray("PK\x03\x04", 4)) || central < 0)
        return false;
    b.replace(22, 4, QByteArray(4, '\0'));           // the local header's unpacked size
    b.replace(central + 24, 4, QByteArray(4, '\0'));  // the central directory's
    return f.seek(0) && f.write(b) == b.size();
}

}  // namespace

// What an extraction holds in memory: a member listed as larger than the limit is refused before
// any of it is unpacked; one of unknown size grows its memory by half again at most and never
// past the limit, for any limit; an extraction asked to give up ends with nothing.
TEST(ArchiveMemberMemory, AnExtractionNeverHoldsMoreThanItsLimit)
{
    TwoMemberZip zip;
    if (!zip.Make())
        GTEST_SKIP() << "the zip tool is needed";
    std::vector<std::pair<const char*, std::unique_ptr<TArchiveReader>>> readers;
    readers.emplace_back("libarchive", std::make_unique<TLibArchiveReader>());
    if (auto r = CreateSevenZipReader(TSevenZipHandler::Zip))
        readers.emplace_back("format library", std::move(r));
    for (auto& [name, r] : readers) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(r->OpenArchiveFile(zip.path));
        TMemoryStream s;
        QByteArray a;
        EXPECT_EQ(r->ExtractItem(0, s, zip.big.size() - 1), TArchiveExtractResult::TooLarge);
        EXPECT_EQ(s.Capacity(), 0);
        EXPECT_EQ(r->ExtractItem(0, a, zip.big.size() - 1), TArchiveExtractResult::TooLarge);
        EXPECT_EQ(a.capacity(), 0);
        // A member of known size takes that much memory, no more.
        EXPECT_EQ(r->ExtractItem(0, s, zip.big.size()), TArchiveExtractResult::Ok);
        EXPECT_EQ(s.Capacity(), zip.big.size());
        const std::atomic<bool> giveUp{true};
        EXPECT_EQ(r->ExtractItem(0, s, kArchiveMemberLimit, &giveUp), TArchiveExtractResult::Interrupted);
        EXPECT_EQ(s.Size(), 0);
    }

    ASSERT_TRUE(ForgeUnknownSize(zip.path));
    TLibArchiveReader r;
    ASSERT_TRUE(r.OpenArchiveFile(zip.path));
    ASSERT_EQ(r.Item(0).Size, 0);
    for (const int64_t limit : {70000, 100000, 130000, 150000, 190000}) {
        SCOPED_TRACE(limit);
        TMemoryStream s;
        QByteArray a;
        EXPECT_EQ(r.ExtractItem(0, s, limit), TArchiveExtractResult::TooLarge);
        EXPECT_LE(s.Capacity(), limit);
        EXPECT_EQ(s.Size(), 0);
        EXPECT_EQ(r.ExtractItem(0, a, limit), TArchiveExtractResult::TooLarge);
        EXPECT_LE(a.capacity(), limit);
    }
}

// Large members are unpacked one at a time, and the shown member's goes first: a thumbnail's
// extraction under way is asked to give up, and the shown member's starts once it has.
TEST(ArchiveMemberMemory, TheShownMemberGoesFirstAmongLargeExtractions)
{
    EXPECT_TRUE(TLargeExtractionScope::IsLarge(0));
    EXPECT_TRUE(TLargeExtractionScope::IsLarge(kArchivePresizeLimit));
    EXPECT_FALSE(TLargeExtractionScope::IsLarge(kArchivePresizeLimit - 1));
    const std::atomic<bool>& giveUp = TLargeExtractionScope::GiveUpFlag();
    auto thumbnail = std::make_unique<TLargeExtractionScope>(false);
    EXPECT_FALSE(giveUp);
    std::atomic<bool> shownIn{false};
    std::thread shown([&] {
        TLargeExtractionScope scope(true);
        shownIn = true;
        // A thumbnail that wants the gate now waits for this one.
        EXPECT_FALSE(TLargeExtractionScope::GiveUpFlag());
    });
    while (!giveUp)
        std::this_thread::yield();
    EXPECT_FALSE(shownIn);
    thumbnail.reset();
    shown.join();
    EXPECT_TRUE(shownIn);
    EXPECT_FALSE(giveUp);
    TLargeExtractionScope again(false);
}

// The stream of the shown member may still be held (the full-resolution reload keeps it): the
// next member then goes to memory of its own. Once free, the memory is used again, for the
// next archive too, and always holds exactly the member asked for.
TEST(ArchiveMemberMemory, NextMemberNeverOverwritesAStreamStillInUse)
{
    TwoMemberZip zip;
    if (!zip.Make())
        GTEST_SKIP() << "the zip tool is needed";
    TArchiveBrowser b(QStringList{QStringLiteral(".BIN")});
    ASSERT_EQ(b.Open(zip.path, QStringLiteral(".ZIP")), TArchiveOpenResult::Opened);
    ASSERT_EQ(b.ExtractMember(QStringLiteral("big.bin"), 0, zip.big.size()), TArchiveExtractResult::Ok);
    const std::shared_ptr<TMemoryStream> held = b.ArchiveStream;
    ASSERT_EQ(b.ExtractMember(QStringLiteral("small.bin"), 1, zip.small.size()), TArchiveExtractResult::Ok);
    EXPECT_EQ(StreamBytes(*held), zip.big);
    EXPECT_EQ(StreamBytes(*b.ArchiveStream), zip.small);
    EXPECT_NE(held.get(), b.ArchiveStream.get());
    ASSERT_EQ(b.ExtractMember(QStringLiteral("big.bin"), 0, zip.big.size()), TArchiveExtractResult::Ok);
    EXPECT_EQ(StreamBytes(*b.ArchiveStream), zip.big);
    // Another archive (the same file again) starts from the memory of the last member.
    ASSERT_EQ(b.Open(zip.path, QStringLiteral(".ZIP")), TArchiveOpenResult::Opened);
    EXPECT_EQ(b.ArchiveStream, nullptr);
    ASSERT_EQ(b.ExtractMember(QStringLiteral("small.bin"), 1, zip.small.size()), TArchiveExtractResult::Ok);
    EXPECT_EQ(StreamBytes(*b.ArchiveStream), zip.small);
    EXPECT_EQ(StreamBytes(*held), zip.big);
    // A member that fails leaves no stream behind.
    EXPECT_NE(b.ExtractMember(QStringLiteral("missing.bin"), 9, 10), TArchiveExtractResult::Ok);
    EXPECT_EQ(b.ArchiveStream, nullptr);
}

// Started without a file, the program makes the archive panel once it is idle: hidden, outside
// any layout space, its sizes not taken for the settings; the first archive then shows it.
TEST(ArchiveMemberMemory, MainWindowMakesThePanelHiddenWhenIdle)
{
    frametest::EnsureApp();
    TwoMemberZip zip;
    if (!zip.Make())
        GTEST_SKIP() << "the zip tool is needed";
    QTemporaryDir home;
    plindertest::TPrivateSettingsScope settings(home.path());
    TMForm form;
    form.FormCreate();
    ASSERT_TRUE(form.FormReady);
    form.LoadingTimerTimerTimer();
    TFImageViewer* v = form.Viewer;
    ASSERT_NE(v, nullptr);
    form.resize(1000, 700);
    form.show();
    QCoreApplication::processEvents();
    const int viewWidth = v->VaruzIr->width();
    QCoreApplication::processEvents();
    ASSERT_NE(v->Archives().Panel(), nullptr);
    TArchivePanel& panel = *v->Archives().Panel();
    EXPECT_FALSE(panel.IsShown());
    EXPECT_EQ(panel.ZipListPanel->parentWidget(), form.ClientPanel);
    EXPECT_EQ(form.ZipListPanel, panel.ZipListPanel);
    EXPECT_NE(panel.ZipListPanel->property("Tag").toInt(), 1);
    EXPECT_EQ(v->VaruzIr->width(), viewWidth);
    EXPECT_FALSE(v->ArchiveMode());

    // A picture archive is needed for the panel to show: a JPEG beside the noise.
    ASSERT_TRUE(frametest::SaveSolid(zip.dir.path() + QStringLiteral("/a.jpg"), 64, 48, Qt::red, "JPEG"));
    QProcess p;
    p.setWorkingDirectory(zip.dir.path());
    p.start(QStringLiteral("zip"), {QStringLiteral("-q"), zip.path, QStringLiteral("a.jpg")});
    ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0);
    v->Settings->ZipLastFile = false;
    v->Settings->ShowZipList = true;
    ASSERT_TRUE(frametest::OpenArchiveShown(*v, zip.path, false));
    EXPECT_EQ(v->Archives().Panel(), &panel);
    EXPECT_TRUE(panel.IsShown());
    QCoreApplication::processEvents();
    EXPECT_LT(v->VaruzIr->width(), viewWidth);
    EXPECT_EQ(v->Files().count(), 1);
}

}  // namespace archive_member_memory_test
