// Archives browsed like folders: archives are made in the test with the system's own tools
// (zip, 7z, bsdtar), then opened by the frame; the pixels on show tell which member is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QMouseEvent>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <functional>

#include "app/FullScreenWindow.h"
#include "shell/UiHelpers.h"
#include "app/MainWindow.h"
#include "frame_support.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"
#include "support/waits.h"
#include "viewer/PictureDocument.h"
#include "support/qt_app.h"
#include "imaging/TIEBitmap.h"
#include "imaging/VirtualImageList.h"
#include "viewer/archive/ArchiveBrowser.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/files/ViewerFileOps.h"
#include "viewer/archive/ArchivePositionHistory.h"
#include "viewer/archive/ArchivePanel.h"
#include "viewer/archive/ArchiveReader.h"
#include "viewer/archive/SevenZipBinding.h"
#include "viewer/archive/ArchiveThumbnails.h"
#include "viewer/commands/ViewerButtons.h"
#include "viewer/files/ViewerFolderWalk.h"
#include "viewer/display/ViewerStatus.h"
#include "views/ThumbnailGrid.h"
#include "views/TransitionEngine.h"

namespace archive_test {

using namespace frametest;

namespace {

bool RunTool(const QString& dir, const QString& program, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    return p.waitForFinished(plindertest::kWaitLimitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool HaveTools()
{
    for (const char* t : {"zip", "bsdtar", "7z"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(t)).isEmpty())
            return false;
    return true;
}

// A folder "src" of solid pictures: name -> colour.
struct Fixture {
    QTemporaryDir dir;
    QString src() const { return dir.path() + QStringLiteral("/src"); }
    void Picture(const QString& rel, const QColor& c, const char* format = "PNG")
    {
        const QString path = src() + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(SaveSolid(path, 64, 48, c, format));
    }
    QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // Changes one byte of the picture data of a PNG member stored uncompressed in the archive
    // name: its check fails on extraction.
    void BreakStoredPng(const QString& name, const QString& member)
    {
        QFile z(Path(name));
        ASSERT_TRUE(z.open(QIODevice::ReadWrite));
        QByteArray b = z.readAll();
        const int data = int(b.indexOf(QByteArray("IDAT"), b.indexOf(member.toUtf8())));
        ASSERT_GT(data, 0);
        b[data + 8] = char(b[data + 8] ^ 0x01);
        z.seek(0);
        z.write(b);
    }
};

// A frame whose password prompts answer from a script ("" = Cancel).
struct ArchiveFrame : ScriptedFrame {
    QStringList PasswordAnswers;
    int Prompts = 0;
    ArchiveFrame()
    {
        Archives().Browser().Passwords.Ask = [this](const QString&, const QString&, QString& pw) {
            ++Prompts;
            if (PasswordAnswers.isEmpty())
                return false;
            pw = PasswordAnswers.takeFirst();
            return !pw.isEmpty();
        };
    }
};

QStringList ListedPaths(const TFImageViewer& f)
{
    QStringList out;
    for (int i = 0; i < f.Files().count(); ++i)
        out << f.Files().at(i).Path;
    return out;
}

}  // namespace

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        if (!HaveTools())
            GTEST_SKIP() << "zip, bsdtar and 7z are needed";
    }
};

// A comic-book ZIP made by bsdtar: members in natural order, the first shown, Right steps on,
// and the end of a folder jumps into the next folder that holds pictures.
TEST_F(ArchiveTest, CbzOpensInNaturalOrderAndSteps)
{
    Fixture fx;
    fx.Picture(QStringLiteral("p10.png"), Qt::blue);
    fx.Picture(QStringLiteral("p2.png"), Qt::green);
    fx.Picture(QStringLiteral("P1.png"), Qt::red);
    fx.Picture(QStringLiteral("notes.txt.png"), Qt::white);
    QFile::remove(fx.src() + QStringLiteral("/notes.txt.png"));
    frametest::WriteBytes(fx.src() + QStringLiteral("/notes.txt"), "not a picture");
    fx.Picture(QStringLiteral("sub/deeper/q1.png"), Qt::yellow);
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("bsdtar"),
                    {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"), fx.Path(QStringLiteral("book.cbz")),
                     QStringLiteral("p10.png"), QStringLiteral("p2.png"), QStringLiteral("P1.png"), QStringLiteral("notes.txt"),
                     QStringLiteral("sub")}));
    ArchiveFrame f;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("book.cbz"))));
    EXPECT_TRUE(f.ArchiveMode());
    EXPECT_EQ(ListedPaths(f), (QStringList{QStringLiteral("P1.png"), QStringLiteral("p2.png"), QStringLiteral("p10.png")}));
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');
    EXPECT_EQ(f.Archives().Browser().ArchiveImageCount, 4);
    // Root, sub, deeper: the nested folder has a node of its own, the intermediate one no list.
    ASSERT_EQ(f.Archives().Browser().TreeNodeCount, 3);
    EXPECT_EQ(f.Archives().Browser().NodeEntries(1), nullptr);
    ASSERT_NE(f.Archives().Browser().NodeEntries(2), nullptr);
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Dominant(CentreColour(f)), 'b');
    f.GoNextImage(false);  // into sub/deeper
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.Archives().Browser().CurrentTreeNode, 2);
    EXPECT_EQ(ListedPaths(f), QStringList{QStringLiteral("sub/deeper/q1.png")});
    EXPECT_EQ(CentreColour(f), QColor(Qt::yellow));
    f.GoPreviousImage(false);  // back into the root, at its last picture
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.Shown().CurrentIndex, 2);
    EXPECT_EQ(Dominant(CentreColour(f)), 'b');
    EXPECT_TRUE(f.Questions.isEmpty()) << f.Questions.join(QLatin1Char('|')).toStdString();
}

// An archive made from "." names its members "./P1.png": they belong to the archive's own folder,
// with no "." node above them.
TEST_F(ArchiveTest, MembersUnderDotBelongToTheArchiveFolder)
{
    Fixture fx;
    fx.Picture(QStringLiteral("P1.png"), Qt::red);
    fx.Picture(QStringLiteral("sub/q1.png"), Qt::yellow);
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("bsdtar"),
                        {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"),
                         fx.Path(QStringLiteral("dot.cbz")), QStringLiteral(".")}));
    ArchiveFrame f;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("dot.cbz"))));
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');
    ASSERT_EQ(f.Archives().Browser().TreeNodeCount, 2);  // the archive and sub
    ASSERT_NE(f.Archives().Browser().NodeEntries(0), nullptr);
    ASSERT_NE(f.Archives().Browser().NodeEntries(1), nullptr);
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.Archives().Browser().CurrentTreeNode, 1);
    EXPECT_EQ(CentreColour(f), QColor(Qt::yellow));
}

// Copy to Folder on a member writes the member's bytes under its own name into the chosen
// folder, never a file of that name that happens to lie on disk; a member cannot be moved.
TEST_F(ArchiveTest, CopyToFolderWritesTheMemberItself)
{
    struct CopyFrame : ArchiveFrame {
        QString Folder;
        QString RunCopyMoveDialog(int32_t, const QString&) override { return Folder; }
    };
    Fixture fx;
    fx.Picture(QStringLiteral("sub/pic.png"), Qt::red);
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("bsdtar"),
                        {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"),
                         fx.Path(QStringLiteral("m.zip")), QStringLiteral("sub")}));
    QFile member(fx.src() + QStringLiteral("/sub/pic.png"));
    ASSERT_TRUE(member.open(QIODevice::ReadOnly));
    const QByteArray bytes = member.readAll();
    // A file of the member's path relative to the working folder, which must not be taken.
    const QString decoy = fx.Path(QStringLiteral("decoy"));
    ASSERT_TRUE(QDir().mkpath(decoy + QStringLiteral("/sub")));
    frametest::WriteBytes(decoy + QStringLiteral("/sub/pic.png"), "not the member");
    const QString before = QDir::currentPath();
    QDir::setCurrent(decoy);
    const QString out = fx.Path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));

    CopyFrame f;
    f.Folder = out;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("m.zip"))));
    f.FileOps().MoveCurrentFileToFolder();
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/pic.png")));
    EXPECT_TRUE(QFileInfo::exists(decoy + QStringLiteral("/sub/pic.png")));
    f.FileOps().CopyCurrentFileToFolder();
    QFile copied(out + QStringLiteral("/pic.png"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), bytes);
    copied.close();
    // A second copy asks first; No leaves the file as it is.
    frametest::WriteBytes(out + QStringLiteral("/pic.png"), "mine");
    f.Answers = {mrNo};
    f.FileOps().CopyCurrentFileToFolder();
    ASSERT_EQ(f.Questions.size(), 1);
    EXPECT_TRUE(f.Questions.first().startsWith(QStringLiteral("This folder already contains a file named \"pic.png\".")));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("mine"));
    QDir::setCurrent(before);
}

// ZIP and 7z made by their own tools, JPEG members: each kind opens, also under a name whose
// extension is none of the archive kinds (found by probing).
TEST_F(ArchiveTest, KindsOpenByNameAndByContent)
{
    Fixture fx;
    fx.Picture(QStringLiteral("a.jpg"), Qt::red, "JPEG");
    fx.Picture(QStringLiteral("b.jpg"), Qt::blue, "JPEG");
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), fx.Path(QStringLiteral("z.zip")), QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-bd"), fx.Path(QStringLiteral("s.7z")), QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
    QFile::copy(fx.Path(QStringLiteral("s.7z")), fx.Path(QStringLiteral("disguised.dat")));
    QFile::copy(fx.Path(QStringLiteral("z.zip")), fx.Path(QStringLiteral("disguised2.bin")));
    for (const char* name : {"z.zip", "s.7z", "disguised.dat", "disguised2.bin"}) {
        SCOPED_TRACE(name);
        ArchiveFrame f;
        ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QString::fromLatin1(name))));
        EXPECT_EQ(Dominant(CentreColour(f)), 'r');
        f.GoNextImage(false);
        EXPECT_TRUE(frametest::WaitShown(f));
        EXPECT_EQ(Dominant(CentreColour(f)), 'b');
        EXPECT_TRUE(f.Questions.isEmpty());
    }
    ArchiveFrame g;
    frametest::WriteBytes(fx.Path(QStringLiteral("plain.dat")), QByteArray(5000, 'x'));
    EXPECT_FALSE(frametest::OpenArchiveShown(g, fx.Path(QStringLiteral("plain.dat"))));
    EXPECT_EQ(g.Questions, QStringList{QStringLiteral("File format NOT supported.")});
}

// An archive without pictures, a damaged archive and a member that is no picture: the Part's
// messages, the empty state, no crash.
TEST_F(ArchiveTest, FailuresGiveTheirMessages)
{
    Fixture fx;
    QDir().mkpath(fx.src());
    frametest::WriteBytes(fx.src() + QStringLiteral("/x.txt"), "text");
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), fx.Path(QStringLiteral("text.zip")), QStringLiteral("x.txt")}));
    // A picture whose bytes are garbage.
    frametest::WriteBytes(fx.src() + QStringLiteral("/bad.png"), QByteArray(3000, '\x5a'));
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), fx.Path(QStringLiteral("bad.zip")), QStringLiteral("bad.png")}));
    // A real archive cut in half.
    fx.Picture(QStringLiteral("big.png"), Qt::red);
    QImage noise(400, 400, QImage::Format_RGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            noise.setPixel(x, y, qRgb((x * 7 + y * 13) & 255, (x * y) & 255, (x ^ y) & 255));
    ASSERT_TRUE(noise.save(fx.src() + QStringLiteral("/noise.png")));
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-bd"), fx.Path(QStringLiteral("cut.7z")), QStringLiteral("noise.png")}));
    QFile cut(fx.Path(QStringLiteral("cut.7z")));
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    cut.resize(cut.size() / 2);
    cut.close();

    // A stored picture with one byte of its data changed: its check fails.
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-0"), fx.Path(QStringLiteral("crc.zip")), QStringLiteral("big.png")}));
    fx.BreakStoredPng(QStringLiteral("crc.zip"), QStringLiteral("big.png"));

    struct Case {
        const char* name;
        QString message;
    } cases[] = {
        {"text.zip", QStringLiteral("Image files not found.")},
        {"crc.zip", QStringLiteral("Failed to read the file.")},
        {"bad.zip", QStringLiteral("Failed to read the file.")},
        {"cut.7z", QStringLiteral("Image files not found.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFrame f;
        EXPECT_FALSE(frametest::OpenArchiveShown(f, fx.Path(QString::fromLatin1(c.name))));
        EXPECT_FALSE(f.ArchiveMode());
        EXPECT_TRUE(f.Files().isEmpty());
        EXPECT_EQ(f.Questions, QStringList{c.message});
    }
}

// ZIP passwords: the right one shows the pictures with one prompt for the archive; a wrong one
// and a cancelled prompt give "Invalid Password." (cancel: no message) and no second prompt.
TEST_F(ArchiveTest, ZipPasswords)
{
    Fixture fx;
    fx.Picture(QStringLiteral("a.png"), Qt::red);
    fx.Picture(QStringLiteral("b.png"), Qt::green);
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("s3cret"),
                                                       fx.Path(QStringLiteral("p.zip")), QStringLiteral("a.png"), QStringLiteral("b.png")}));
    {
        ArchiveFrame f;
        f.PasswordAnswers = {QStringLiteral("s3cret")};
        ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("p.zip"))));
        EXPECT_EQ(Dominant(CentreColour(f)), 'r');
        f.GoNextImage(false);
        EXPECT_TRUE(frametest::WaitShown(f));
        EXPECT_EQ(Dominant(CentreColour(f)), 'g');
        EXPECT_EQ(f.Prompts, 1);
        EXPECT_TRUE(f.Questions.isEmpty());
    }
    {
        ArchiveFrame f;
        f.PasswordAnswers = {QStringLiteral("wrong"), QStringLiteral("s3cret")};
        EXPECT_FALSE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("p.zip"))));
        EXPECT_EQ(f.Prompts, 1);
        EXPECT_EQ(f.Questions, QStringList{QStringLiteral("Invalid Password.")});
        EXPECT_FALSE(f.ArchiveMode());
    }
    {
        ArchiveFrame f;  // Cancel
        EXPECT_FALSE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("p.zip"))));
        EXPECT_EQ(f.Prompts, 1);
        EXPECT_TRUE(f.Questions.isEmpty());
    }
    // A cancelled prompt sends no stand-in password to the readers: an archive whose password
    // happens to be such a word stays closed.
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("deniedXQ"),
                                                       fx.Path(QStringLiteral("d.zip")), QStringLiteral("a.png")}));
    {
        ArchiveFrame f;
        EXPECT_FALSE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("d.zip"))));
        EXPECT_FALSE(f.ArchiveMode());
        EXPECT_EQ(f.Prompts, 1);
    }
    // Passwords travel as UTF-8, so letters beyond ASCII work.
    {
        QProcess p;
        p.setWorkingDirectory(fx.src());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("p\u00e4ssw\u00f6rt"),
                                        fx.Path(QStringLiteral("u.zip")), QStringLiteral("b.png")});
        ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0);
        TLibArchiveReader r;
        int asked = 0;
        r.SetPasswordHandler([&asked](QString& pw) {
            ++asked;
            pw = QStringLiteral("p\u00e4ssw\u00f6rt");
            return true;
        });
        ASSERT_TRUE(r.OpenArchiveFile(fx.Path(QStringLiteral("u.zip"))));
        QByteArray out;
        EXPECT_EQ(r.ExtractItem(0, out, kArchiveMemberLimit), TArchiveExtractResult::Ok);
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(QImage::fromData(out).pixelColor(1, 1) == QColor(Qt::green));
        // The password goes with the archive: the next one asks afresh.
        r.CloseArchive();
        ASSERT_TRUE(r.OpenArchiveFile(fx.Path(QStringLiteral("u.zip"))));
        EXPECT_EQ(r.ExtractItem(0, out, kArchiveMemberLimit), TArchiveExtractResult::Ok);
        EXPECT_EQ(asked, 2);
    }
}

// 7z with encrypted names: the password is asked during the listing, once, and serves every
// member.
TEST_F(ArchiveTest, SevenZipEncryptedHeaders)
{
    Fixture fx;
    fx.Picture(QStringLiteral("a.png"), Qt::red);
    fx.Picture(QStringLiteral("b.png"), Qt::green);
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-pk3y"), QStringLiteral("-mhe=on"),
                                                      fx.Path(QStringLiteral("e.7z")), QStringLiteral("a.png"), QStringLiteral("b.png")}));
    ArchiveFrame f;
    f.PasswordAnswers = {QStringLiteral("k3y")};
    if (!frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("e.7z"))))
        GTEST_SKIP() << "no 7z format library: " << f.Questions.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(f.Archives().Browser().UseSevenZip);
    EXPECT_EQ(f.Prompts, 1);
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    EXPECT_EQ(f.Prompts, 1);
    // The thumbnails use the password already given: both cells fill, no further prompt.
    ASSERT_TRUE(f.Archives().Panel() && f.Archives().Thumbnails());
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Archives().Panel()->MView->GetImageUserValue1(0) == 1 &&
                                             f.Archives().Panel()->MView->GetImageUserValue1(1) == 1; }, plindertest::kWaitLimitMs));
    EXPECT_EQ(f.Prompts, 1);

    // Under a name that is no archive kind the prompt comes while probing and serves the opening.
    QFile::copy(fx.Path(QStringLiteral("e.7z")), fx.Path(QStringLiteral("e.bin")));
    ArchiveFrame g;
    g.PasswordAnswers = {QStringLiteral("k3y")};
    ASSERT_TRUE(frametest::OpenArchiveShown(g, fx.Path(QStringLiteral("e.bin"))));
    EXPECT_EQ(g.Prompts, 1);
    EXPECT_EQ(Dominant(CentreColour(g)), 'r');
    // Cancelled at the probe: no second prompt, no message, nothing opened.
    ArchiveFrame h;
    EXPECT_FALSE(frametest::OpenArchiveShown(h, fx.Path(QStringLiteral("e.bin"))));
    EXPECT_EQ(h.Prompts, 1);
}

// Member names and sizes come from outside: a "../" name is only a label (nothing is written
// anywhere), a member that claims 4 GiB is read by its real bytes, and 10,000 members list.
TEST_F(ArchiveTest, HostileNamesSizesAndCounts)
{
    Fixture fx;
    fx.Picture(QStringLiteral("evil.png"), Qt::red);
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("bsdtar"),
                    {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-s"), QStringLiteral(",^,../../,"),
                     QStringLiteral("-cf"), fx.Path(QStringLiteral("dots.zip")), QStringLiteral("evil.png")}));
    {
        const QStringList before = QDir(fx.dir.path()).entryList();
        ArchiveFrame f;
        ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("dots.zip"))));
        EXPECT_EQ(ListedPaths(f), QStringList{QStringLiteral("../../evil.png")});
        EXPECT_EQ(Dominant(CentreColour(f)), 'r');
        EXPECT_EQ(QDir(fx.dir.path()).entryList(), before);
        EXPECT_FALSE(QFile::exists(QDir(fx.dir.path()).absoluteFilePath(QStringLiteral("../evil.png"))));
    }
    // Stored member whose size fields say 0xFFFFFFFF in the central directory.
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-0"), fx.Path(QStringLiteral("claim.zip")), QStringLiteral("evil.png")}));
    {
        QFile z(fx.Path(QStringLiteral("claim.zip")));
        ASSERT_TRUE(z.open(QIODevice::ReadWrite));
        QByteArray b = z.readAll();
        const int cd = int(b.indexOf(QByteArray("PK\x01\x02", 4)));
        ASSERT_GT(cd, 0);
        b.replace(cd + 24, 4, QByteArray("\xFF\xFF\xFF\xFF", 4));  // uncompressed size
        z.seek(0);
        z.write(b);
        z.close();
        TLibArchiveReader r;
        if (r.OpenArchiveFile(fx.Path(QStringLiteral("claim.zip")))) {
            QByteArray out;
            r.ExtractItem(0, out, kArchiveMemberLimit);
            EXPECT_LT(out.size(), 1 << 20);  // never sized by the claim
        }
        ArchiveFrame f;
        frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("claim.zip")));  // no crash, no 4 GiB allocation
    }
    // 10,000 members (hard links of one picture).
    const QString many = fx.Path(QStringLiteral("many"));
    QDir().mkpath(many);
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(QFile::link(fx.src() + QStringLiteral("/evil.png"), many + QStringLiteral("/m%1.png").arg(i)) ||
                    ::link(QFile::encodeName(fx.src() + QStringLiteral("/evil.png")).constData(),
                           QFile::encodeName(many + QStringLiteral("/m%1.png").arg(i)).constData()) == 0);
    ASSERT_TRUE(RunTool(many, QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("-r"), fx.Path(QStringLiteral("many.zip")), QStringLiteral(".")}));
    ArchiveFrame f;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("many.zip"))));
    ASSERT_EQ(f.Files().count(), 10000);
    EXPECT_EQ(f.Files().at(0).Path, QStringLiteral("m0.png"));
    EXPECT_EQ(f.Files().at(9999).Path, QStringLiteral("m9999.png"));
    f.Walk().GoLastImage();
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');
}

// What a reader hands over is bounded and checked: a member past the caller's limit gives
// nothing, a member whose bytes fail their check gives nothing, on both readers; and sizes
// of 2 GiB and more keep their value through the entry strings.
TEST_F(ArchiveTest, ReadersCapAndCheckWhatTheyExtract)
{
    Fixture fx;
    QImage noise(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            noise.setPixel(x, y, qRgb((x * 7 + y * 13) & 255, (x * y) & 255, (x ^ y) & 255));
    QDir().mkpath(fx.src());
    ASSERT_TRUE(noise.save(fx.src() + QStringLiteral("/n.bmp")));
    const qint64 size = QFileInfo(fx.src() + QStringLiteral("/n.bmp")).size();
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-0"), fx.Path(QStringLiteral("ok.zip")), QStringLiteral("n.bmp")}));
    ASSERT_TRUE(QFile::copy(fx.Path(QStringLiteral("ok.zip")), fx.Path(QStringLiteral("bad.zip"))));
    {
        QFile z(fx.Path(QStringLiteral("bad.zip")));
        ASSERT_TRUE(z.open(QIODevice::ReadWrite));
        ASSERT_TRUE(z.seek(30 + 5 + 1000));  // inside the stored data, past the local header
        char c = 0;
        ASSERT_TRUE(z.getChar(&c));
        z.seek(30 + 5 + 1000);
        z.putChar(char(c ^ 0x40));
    }
    std::vector<std::pair<const char*, std::function<std::unique_ptr<TArchiveReader>()>>> readers;
    readers.push_back({"libarchive", [] { return std::unique_ptr<TArchiveReader>(new TLibArchiveReader); }});
    if (SevenZipLibraryAvailable())
        readers.push_back({"format library", [] { return CreateSevenZipReader(TSevenZipHandler::Zip); }});
    for (const auto& [name, make] : readers) {
        SCOPED_TRACE(name);
        std::unique_ptr<TArchiveReader> r = make();
        ASSERT_TRUE(r->OpenArchiveFile(fx.Path(QStringLiteral("ok.zip"))));
        ASSERT_EQ(r->Item(0).Size, size);
        QByteArray out;
        EXPECT_EQ(r->ExtractItem(0, out, size), TArchiveExtractResult::Ok);
        EXPECT_EQ(out.size(), size);
        EXPECT_EQ(r->ExtractItem(0, out, size - 1), TArchiveExtractResult::TooLarge);
        EXPECT_TRUE(out.isEmpty());
        ASSERT_TRUE(r->OpenArchiveFile(fx.Path(QStringLiteral("bad.zip"))));
        EXPECT_EQ(r->ExtractItem(0, out, kArchiveMemberLimit), TArchiveExtractResult::Failed);
        EXPECT_TRUE(out.isEmpty());
    }
    // A claim too long for the field is cut to it, never into the name.
    const std::pair<int64_t, int64_t> sizes[] = {{0, 0},
                                                 {2147483648LL, 2147483648LL},
                                                 {4294967301LL, 4294967301LL},
                                                 {999999999999LL, 999999999999LL},
                                                 {INT64_MAX, 999999999999LL}};
    for (const auto& [claimed, kept] : sizes) {
        const TArchiveEntryParts parts = ParseArchiveEntry(MakeArchiveEntry(QStringLiteral("d/p.png"), claimed, 7));
        EXPECT_EQ(parts.Path, QStringLiteral("d/p.png"));
        EXPECT_EQ(parts.Size, kept);
        EXPECT_EQ(parts.Index, 7);
    }
}

// RAR archives of the public suite through the second reader: members list and unpack; an
// encrypted RAR, whether its names or its members are encrypted, is said to be unreadable for
// that reason, without a password prompt.
TEST_F(ArchiveTest, RarFixturesListAndUnpack)
{
    const QString dir = QStringLiteral(PLINDER_CORPUS_DIR "/libarchive-test-archives/");
    if (!QFile::exists(dir + QStringLiteral("test_read_format_rar5_multiple_files.rar")))
        GTEST_SKIP() << "corpus missing";
    for (const char* name : {"test_read_format_rar.rar", "test_read_format_rar5_multiple_files.rar", "test_read_format_rar5_stored.rar"}) {
        SCOPED_TRACE(name);
        TLibArchiveReader r;
        ASSERT_TRUE(r.OpenArchiveFile(dir + QString::fromLatin1(name)));
        EXPECT_EQ(r.Kind(), QStringLiteral(".RAR"));
        ASSERT_GT(r.ItemCount(), 0);
        int32_t file = 0;
        while (file < r.ItemCount() && r.Item(file).IsFolder)
            ++file;
        QByteArray out;
        ASSERT_EQ(r.ExtractItem(file, out, kArchiveMemberLimit), TArchiveExtractResult::Ok);
        EXPECT_EQ(out.size(), r.Item(file).Size);
    }
    for (const char* name : {"test_read_format_rar5_encrypted.rar", "test_read_format_rar4_encrypted.rar",
                             "test_read_format_rar_encryption_header.rar", "test_read_format_rar5_encrypted_filenames.rar"}) {
        SCOPED_TRACE(name);
        ArchiveFrame f;
        f.PasswordAnswers = {QStringLiteral("password")};
        EXPECT_FALSE(frametest::OpenArchiveShown(f, dir + QString::fromLatin1(name)));
        EXPECT_EQ(f.Questions,
                  QStringList{QStringLiteral("Failed to read the file.\n\nEncrypted RAR archives are not supported.")});
        EXPECT_EQ(f.Prompts, 0);
        EXPECT_EQ(f.Archives().ArchiveFailureReason(), QStringLiteral("Encrypted RAR archives are not supported."));
    }
}

// The position history: key digest, line format, the 300-line cap, malformed lines skipped, and
// a position that survives a restart of the frame.
TEST_F(ArchiveTest, PositionHistory)
{
    EXPECT_EQ(TArchivePositionHistory::HistoryKey(QStringLiteral("a"), 1, 2).left(2), QStringLiteral("{["));
    struct Line {
        const char* text;
        bool ok;
        int node, file;
    } lines[] = {
        {"{[abc]}*1#2", true, 1, 2},
        {"{[]}*1#2", false, 0, 0},
        {"{[abc]}*1#", false, 0, 0},
        {"{[abc]}*-1#2", false, 0, 0},
        {"{[abc]}*x#2", false, 0, 0},
        {"x{[abc]}*1#2", false, 0, 0},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.text);
        const auto parsed = TArchivePositionHistory::ParseLine(QString::fromLatin1(l.text));
        ASSERT_EQ(parsed.has_value(), l.ok);
        if (l.ok) {
            EXPECT_EQ(parsed->first, QStringLiteral("{[abc]}"));
            EXPECT_EQ(parsed->second.Node, l.node);
            EXPECT_EQ(parsed->second.File, l.file);
        }
    }
    QTemporaryDir home;
    const QString folder = home.path() + QLatin1Char('/');
    {
        TArchivePositionHistory h;
        h.UserFolder = folder;
        for (int i = 0; i < 320; ++i) {
            h.Key = QStringLiteral("{[k%1]}").arg(i);
            h.Store(0, i);
        }
        h.Save();
        TArchivePositionHistory r;
        r.UserFolder = folder;
        r.Load();
        ASSERT_EQ(r.Disk.size(), 300);
        EXPECT_EQ(r.Disk.first().first, QStringLiteral("{[k319]}"));  // newest first
        EXPECT_EQ(r.Disk.last().first, QStringLiteral("{[k20]}"));
    }
    QFile::remove(folder + TArchivePositionHistory::FileName());

    Fixture fx;
    for (int i = 1; i <= 4; ++i)
        fx.Picture(QStringLiteral("p%1.png").arg(i), i == 3 ? Qt::blue : Qt::red);
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), fx.Path(QStringLiteral("h.zip")), QStringLiteral("p1.png"),
                                                       QStringLiteral("p2.png"), QStringLiteral("p3.png"), QStringLiteral("p4.png")}));
    {
        ArchiveFrame f;
        f.Archives().Browser().History.UserFolder = folder;
        ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("h.zip"))));
        f.Walk().GoToImage(2);
        EXPECT_TRUE(frametest::WaitShown(f));
        f.SaveArchiveHistory();
    }
    ASSERT_TRUE(QFile::exists(folder + TArchivePositionHistory::FileName()));
    ArchiveFrame g;
    g.Archives().Browser().History.UserFolder = folder;
    ASSERT_TRUE(frametest::OpenArchiveShown(g, fx.Path(QStringLiteral("h.zip"))));
    EXPECT_EQ(g.Shown().CurrentIndex, 2);
    EXPECT_EQ(Dominant(CentreColour(g)), 'b');
}

namespace {

// The dominant colour at the centre of a thumbnail cell's stored picture; '-' when it has none.
char CellColour(TVaruzIrMView& grid, int32_t index)
{
    TIEBitmap* b = grid.GetItemBitmap(index);
    if (!b)
        return '-';
    char c = '?';
    if (b->Width() > 0 && b->PixelFormat() == ie24BGR) {
        const TRGB* p = b->PixelRGBAddress(b->Width() / 2, b->Height() / 2);
        c = Dominant(QColor(p->r, p->g, p->b));
    }
    grid.ImageList()->ReleaseBitmap(b, false);
    return c;
}

const QColor kCycle[] = {Qt::red, Qt::green, Qt::blue};
const char kCycleName[] = {'r', 'g', 'b'};

}  // namespace

// Home and End with the folder jumps on: the first folder that holds pictures at its first
// member, the last one at its last member; the folder already shown is not filled again.
TEST_F(ArchiveTest, FolderJumpsToTheFirstAndLastFolder)
{
    Fixture fx;
    fx.Picture(QStringLiteral("a1.png"), Qt::red);
    fx.Picture(QStringLiteral("a2.png"), Qt::green);
    fx.Picture(QStringLiteral("d1/b.png"), Qt::blue);
    fx.Picture(QStringLiteral("d2/c1.png"), Qt::blue);
    fx.Picture(QStringLiteral("d2/c2.png"), Qt::green);
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), fx.Path(QStringLiteral("j.zip")),
                                                       QStringLiteral("a1.png"), QStringLiteral("a2.png"), QStringLiteral("d1"), QStringLiteral("d2")}));
    ArchiveFrame f;
    f.resize(640, 480);
    f.show();
    f.Settings->ZipAutoJump = true;
    f.Settings->ZipLastFile = false;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("j.zip"))));
    ASSERT_EQ(f.Archives().Browser().TreeNodeCount, 3);
    EXPECT_EQ(f.Archives().Browser().CurrentTreeNode, 0);

    QTest::keyClick(f.VaruzIr, Qt::Key_End);
    EXPECT_EQ(f.Archives().Browser().CurrentTreeNode, 2);
    EXPECT_EQ(f.Shown().CurrentIndex, 1);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    EXPECT_FALSE(f.Archives().Browser().ShowLastOnFolderChange);

    f.GoPreviousImage(false);  // c1, same folder
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_EQ(f.Shown().CurrentIndex, 0);
    EXPECT_TRUE(f.Archives().GoLastArchiveFolder());  // already there: only the last member
    EXPECT_EQ(f.Archives().Browser().CurrentTreeNode, 2);
    EXPECT_EQ(f.Shown().CurrentIndex, 1);

    QTest::keyClick(f.VaruzIr, Qt::Key_Home);
    EXPECT_EQ(f.Archives().Browser().CurrentTreeNode, 0);
    EXPECT_EQ(f.Shown().CurrentIndex, 0);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_TRUE(f.Archives().GoFirstArchiveFolder());
    EXPECT_EQ(f.Shown().CurrentIndex, 0);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');

    // Without the setting Home and End stay inside the folder.
    f.Settings->ZipAutoJump = false;
    QTest::keyClick(f.VaruzIr, Qt::Key_End);
    EXPECT_EQ(f.Archives().Browser().CurrentTreeNode, 0);
    EXPECT_EQ(f.Shown().CurrentIndex, 1);
    f.Archives().LeaveArchiveMode();
    EXPECT_FALSE(f.Archives().GoFirstArchiveFolder());
    EXPECT_FALSE(f.Archives().GoLastArchiveFolder());
    EXPECT_TRUE(f.Questions.isEmpty()) << f.Questions.join(QLatin1Char('|')).toStdString();
}

// The thumbnails are made on several workers: every cell gets its own member's picture. Opening
// another archive while they run drops the first walk: no picture of it reaches the new cells.
TEST_F(ArchiveTest, ThumbnailsFillEveryCellAndStopWithTheArchive)
{
    Fixture fx;
    QStringList first, second;
    for (int i = 0; i < 24; ++i) {
        const QString name = QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'));
        fx.Picture(QStringLiteral("one/") + name, kCycle[i % 3]);
        fx.Picture(QStringLiteral("two/") + name, kCycle[(i + 1) % 3]);
        first << name;
    }
    ASSERT_TRUE(RunTool(fx.src() + QStringLiteral("/one"), QStringLiteral("zip"),
                        QStringList{QStringLiteral("-q"), fx.Path(QStringLiteral("one.zip"))} + first));
    ASSERT_TRUE(RunTool(fx.src() + QStringLiteral("/two"), QStringLiteral("7z"),
                        QStringList{QStringLiteral("a"), QStringLiteral("-bd"), fx.Path(QStringLiteral("two.7z"))} + first));
    ArchiveFrame f;
    f.Settings->ThumbnailView = true;
    f.Settings->ZipLastFile = false;
    ASSERT_TRUE(f.Archives().OpenArchive(fx.Path(QStringLiteral("one.zip"))));
    ASSERT_TRUE(f.Archives().Panel() && f.Archives().Thumbnails());
    TVaruzIrMView& grid = *f.Archives().Panel()->MView;
    // The workers wait for the first member on screen: its decode has the cores to itself.
    EXPECT_TRUE(f.Document().Loading());
    EXPECT_FALSE(f.Archives().Thumbnails()->Running());
    EXPECT_EQ(f.Archives().Thumbnails()->Total(), 0);
    ASSERT_TRUE(WaitShown(f));
    EXPECT_TRUE(plindertest::WaitFor([&] { return f.Archives().Thumbnails()->Total() == 24; }));
    // The second archive replaces the first while its workers run.
    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("two.7z"))));
    ASSERT_EQ(grid.GetImageCount(), 24);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Archives().Thumbnails()->Stored() == 24; }, plindertest::kWaitLimitMs));
    QString seen, expected;
    for (int i = 0; i < 24; ++i) {
        seen += QLatin1Char(CellColour(grid, i));
        expected += QLatin1Char(kCycleName[(i + 1) % 3]);
        EXPECT_EQ(grid.GetImageUserValue1(i), 1);
    }
    EXPECT_EQ(seen, expected);
    // Nothing of a stopped walk arrives later.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.Archives().Thumbnails()->Stored(), 24);
    f.Archives().StopArchiveThumbs();
    EXPECT_FALSE(f.Archives().Thumbnails()->Running());
}

// The strip follows the shown member, the View menu's toggle shows and hides the panel, and the
// thumbnails wait while paused (a slide show) until the panel is laid out again.
TEST_F(ArchiveTest, PanelFollowsTheMemberAndTheMenuToggle)
{
    Fixture fx;
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        names << QStringLiteral("m%1.png").arg(i, 2, 10, QLatin1Char('0'));
        fx.Picture(names.last(), kCycle[i % 3]);
    }
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), QStringList{QStringLiteral("-q"), fx.Path(QStringLiteral("s.zip"))} + names));
    ArchiveFrame f;
    f.resize(900, 700);
    f.show();
    f.Settings->ThumbnailView = true;
    f.Settings->ShowZipList = true;
    f.Settings->ZipLastFile = false;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("s.zip"))));
    TArchivePanel& panel = *f.Archives().Panel();
    ASSERT_TRUE(panel.IsShown());
    panel.ZipListPanel->resize(panel.ZipListPanel->width(), 900);
    panel.SetTreeHeight(100);
    QCoreApplication::processEvents();
    TVaruzIrMView& strip = *panel.MView;
    ASSERT_GT(strip.ClientHeight(), strip.ThumbHeight() * 12 / 10);
    EXPECT_EQ(strip.ViewY(), 0);

    f.Walk().GoLastImage();
    EXPECT_EQ(strip.SelectedImage(), 39);
    const int32_t y = strip.GetImageY(39);
    EXPECT_GT(strip.ViewY(), 0);
    EXPECT_LE(strip.ViewY(), y);
    EXPECT_GE(strip.ViewY() + strip.ClientHeight(), y + strip.ThumbHeight());
    f.Walk().GoFirstImage();
    EXPECT_EQ(strip.ViewY(), strip.GetImageY(0));

    f.Archives().ShowArchiveList();
    EXPECT_FALSE(f.Settings->ShowZipList);
    EXPECT_FALSE(panel.IsShown());
    f.Archives().SetThumbsPaused(true);
    f.Archives().ShowArchiveList();
    EXPECT_TRUE(f.Settings->ShowZipList);
    EXPECT_TRUE(panel.IsShown());
    // Shown again, the panel lets the waiting thumbnails go on.
    EXPECT_FALSE(f.Archives().ThumbsPaused());
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Archives().Thumbnails()->Stored() == 40; }, plindertest::kWaitLimitMs));
}

// In full screen the panel lies over the full-screen window, from below the menu panel to 30
// pixels above the bottom, with its drag bar; back in the window it sits beside the view again.
TEST_F(ArchiveTest, FullScreenLaysThePanelOverTheWindow)
{
    Fixture fx;
    fx.Picture(QStringLiteral("a.png"), Qt::red);
    fx.Picture(QStringLiteral("b.png"), Qt::green);
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), fx.Path(QStringLiteral("f.zip")), QStringLiteral("a.png"), QStringLiteral("b.png")}));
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
    v->Settings->ZipLastFile = false;
    v->Settings->ShowZipList = true;
    v->Settings->FirstTimeInFullScreen = false;
    ASSERT_TRUE(frametest::OpenArchiveShown(*v, fx.Path(QStringLiteral("f.zip")), false));
    TArchivePanel& panel = *v->Archives().Panel();
    ASSERT_TRUE(panel.IsShown());
    EXPECT_EQ(panel.ZipListPanel->parentWidget(), form.ClientPanel);
    EXPECT_FALSE(panel.Floating());

    struct Seen {
        bool hiddenAtEntry = false, dragBar = false, front = false, keptNear = false, keptFar = true;
        QRect bounds;
        int height = 0;
    } seen;
    QTimer::singleShot(50, [&] {
        if (!form.InFullScreen || !form.FullScreenWin)
            return;
        seen.hiddenAtEntry = !panel.IsShown();
        // The mouse at the left edge opens it, laid out over the full-screen window.
        QWidget* vp = v->VaruzIr->viewport();
        const int h = v->ImagePanel->height();
        const QPoint edge = vp->mapFrom(v->ImagePanel, QPoint(1, h / 2));
        QMouseEvent move(QEvent::MouseMove, edge, vp->mapToGlobal(edge), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(vp, &move);
        seen.bounds = panel.ZipListPanel->geometry();
        seen.height = form.FullScreenWin->height();
        seen.dragBar = panel.MSplit->isVisible();
        seen.front = panel.ZipListPanel->parentWidget()->children().last() == panel.ZipListPanel;
        // After the open dialog the panel closes only when the pointer is well right of it.
        auto afterDialogWith = [&](int right) {
            const QPoint zip = v->ImagePanel->mapFromGlobal(panel.ZipListPanel->mapToGlobal(QPoint(0, 0)));
            QCursor::setPos(v->ImagePanel->mapToGlobal(QPoint(zip.x() + panel.ZipListPanel->width() + right, h / 2)));
            QTimer::singleShot(0, [] {
                if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    d->reject();
            });
            v->Buttons().OpenFileDialog();
            return panel.IsShown();
        };
        seen.keptNear = afterDialogWith(20);
        seen.keptFar = afterDialogWith(60);
        form.BntExitClick();
    });
    form.BntFullScreenClick();
    QElapsedTimer t;
    t.start();
    while ((form.InFullScreen || form.FullScreenWin) && t.elapsed() < plindertest::kWaitLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(form.InFullScreen);
    ASSERT_GT(seen.height, 0) << "full screen was not entered";
    EXPECT_TRUE(seen.hiddenAtEntry);
    EXPECT_EQ(seen.bounds.left(), 0);
    EXPECT_EQ(seen.bounds.top(), form.MenuPanelHeight);
    EXPECT_EQ(seen.bounds.bottom() + 1, seen.height - ScaleByDpi(30));
    EXPECT_GE(seen.bounds.width(), ScaleByDpi(100));
    EXPECT_TRUE(seen.dragBar);
    EXPECT_TRUE(seen.front);
    EXPECT_TRUE(seen.keptNear);
    EXPECT_FALSE(seen.keptFar);
    // Back beside the view, without the drag bar.
    EXPECT_FALSE(panel.Floating());
    EXPECT_TRUE(panel.IsShown());
    EXPECT_TRUE(panel.MSplit->isHidden());
    v->Archives().LeaveArchiveMode();

    // A failed opening leaves nothing busy behind: hand-offs and drops are taken again and
    // the pointer is not left waiting.
    frametest::WriteBytes(fx.Path(QStringLiteral("g.zip")), QByteArray(2000, 'g'));
    const QCursor* cursor = QApplication::overrideCursor();
    EXPECT_FALSE(frametest::OpenArchiveShown(*v, fx.Path(QStringLiteral("g.zip")), false));
    EXPECT_FALSE(form.ArchiveOpening);
    EXPECT_EQ(QApplication::overrideCursor(), cursor);
}


// A JPEG member decoded on the document's worker leaves the window painting the picture on show
// while its decode is held; let go, the member comes on screen.
TEST_F(ArchiveTest, TheWindowAnswersWhileAMemberDecodeIsHeld)
{
    Fixture fx;
    fx.Picture(QStringLiteral("a.jpg"), Qt::red, "JPEG");
    fx.Picture(QStringLiteral("b.jpg"), Qt::blue, "JPEG");
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), fx.Path(QStringLiteral("z.zip")), QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
    ArchiveFrame f;
    f.Settings->ZipLastFile = false;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("z.zip"))));
    ASSERT_EQ(Dominant(CentreColour(f)), 'r');
    LoadGate gate(f, QStringLiteral("b.jpg"));
    QTest::keyClick(f.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
    ASSERT_TRUE(f.Document().Loading());

    f.VaruzIr->viewport()->repaint();
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');

    gate.Open();
    ASSERT_TRUE(WaitShown(f));
    EXPECT_EQ(f.Shown().ShownFile, QStringLiteral("b.jpg"));
    EXPECT_EQ(f.Shown().FileTypeCode, int32_t(ioJPEG));
    EXPECT_EQ(Dominant(CentreColour(f)), 'b');
    EXPECT_TRUE(f.Questions.isEmpty()) << f.Questions.join(QLatin1Char('|')).toStdString();
}

// The opening of an archive ends once its first member is on screen: while that member's read is
// held the opening has returned, the archive is open and the window answers (a timer fires, the
// view repaints); let go, the member comes and the opening ends as shown. A first member that
// cannot be read ends the opening later: archive mode is left, and a caller that reports the
// failure itself (the start target) hears of it then, with no message of the archive's own.
TEST_F(ArchiveTest, TheOpeningAnswersWhileItsFirstMemberIsRead)
{
    Fixture fx;
    fx.Picture(QStringLiteral("a.jpg"), Qt::red, "JPEG");
    fx.Picture(QStringLiteral("b.jpg"), Qt::blue, "JPEG");
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), fx.Path(QStringLiteral("z.zip")), QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
    frametest::WriteBytes(fx.src() + QStringLiteral("/bad.png"), QByteArray(3000, '\x5a'));
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), fx.Path(QStringLiteral("bad.zip")), QStringLiteral("bad.png")}));
    struct Case {
        const char* archive;
        const char* first;
        bool shown;
    } const cases[] = {{"z.zip", "a.jpg", true}, {"bad.zip", "bad.png", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        ArchiveFrame f;
        f.Settings->ZipLastFile = false;
        f.Settings->ShowZipList = false;
        QStringList heard;
        {
            LoadGate gate(f, QString::fromLatin1(c.first));
            ASSERT_TRUE(f.Archives().OpenArchive(fx.Path(QString::fromLatin1(c.archive)), false,
                                                 [&heard](bool shown) { heard << (shown ? "shown" : "failed"); }));
            EXPECT_TRUE(f.ArchiveMode());
            EXPECT_TRUE(f.Archives().OpeningPending());
            ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
            bool fired = false;
            QTimer::singleShot(0, &f, [&] { fired = true; });
            EXPECT_TRUE(plindertest::WaitFor([&] { return fired; }));
            f.VaruzIr->viewport()->repaint();
            EXPECT_TRUE(f.Document().Loading());
            EXPECT_TRUE(heard.isEmpty());
            gate.Open();
            ASSERT_TRUE(WaitShown(f));
        }
        EXPECT_FALSE(f.Archives().OpeningPending());
        EXPECT_EQ(heard, QStringList{QString::fromLatin1(c.shown ? "shown" : "failed")});
        EXPECT_EQ(f.ArchiveMode(), c.shown);
        EXPECT_TRUE(f.Questions.isEmpty()) << f.Questions.join(QLatin1Char('|')).toStdString();
        if (c.shown) {
            EXPECT_EQ(f.Shown().ShownFile, QStringLiteral("a.jpg"));
            EXPECT_EQ(Dominant(CentreColour(f)), 'r');
            EXPECT_TRUE(f.Settings->ShowZipList);
        } else {
            EXPECT_TRUE(f.Files().isEmpty());
            EXPECT_TRUE(f.Shown().CurrentFile.isEmpty());
        }
    }
}

// A member still decoding when the user steps on is never shown, its bytes go with its worker,
// and quick steps to and fro end on the member asked for last.
TEST_F(ArchiveTest, AHeldMemberOvertakenByTheNextIsNeverShown)
{
    Fixture fx;
    fx.Picture(QStringLiteral("a.png"), Qt::red);
    fx.Picture(QStringLiteral("b.jpg"), Qt::blue, "JPEG");
    fx.Picture(QStringLiteral("c.png"), Qt::green);
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"),
                        {QStringLiteral("-q"), fx.Path(QStringLiteral("z.zip")), QStringLiteral("a.png"), QStringLiteral("b.jpg"),
                         QStringLiteral("c.png")}));
    ArchiveFrame f;
    f.Settings->ZipLastFile = false;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("z.zip"))));
    std::weak_ptr<TMemoryStream> heldBytes;
    {
        LoadGate gate(f, QStringLiteral("b.jpg"));
        f.GoNextImage(false);
        ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
        heldBytes = f.Archives().Browser().ArchiveStream;
        f.GoNextImage(false);
        ASSERT_TRUE(WaitShown(f));
        gate.Open();
        f.Document().WaitForWorkers();
        QCoreApplication::processEvents();
        EXPECT_EQ(f.Shown().ShownFile, QStringLiteral("c.png"));
        EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    }
    EXPECT_TRUE(heldBytes.expired());

    for (int i = 0; i < 6; ++i) {
        f.GoPreviousImage(false);
        f.GoNextImage(false);
    }
    f.GoPreviousImage(false);
    ASSERT_TRUE(WaitShown(f));
    f.Document().WaitForWorkers();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.Shown().ShownFile, QStringLiteral("b.jpg"));
    EXPECT_EQ(Dominant(CentreColour(f)), 'b');
    EXPECT_TRUE(f.Questions.isEmpty()) << f.Questions.join(QLatin1Char('|')).toStdString();
}

// A member that cannot be read, whether its bytes fail their check on extraction or extract
// but decode to nothing: the view is empty and says so, and the name, the position and the
// status line are that member's, not the picture left; Copy to Folder writes only that member's
// own bytes; the next step leaves nothing of the failure behind.
TEST_F(ArchiveTest, AMemberThatCannotBeReadIsNamedAndSaysSo)
{
    struct CopyFrame : ArchiveFrame {
        QString Folder;
        QString RunCopyMoveDialog(int32_t, const QString&) override { return Folder; }
    };
    struct Case {
        const char* name;
        bool extracts;  // the member's bytes come out of the archive
        QStringList messages;
    } const cases[] = {
        {"a stored member whose check fails", false, {QStringLiteral("Failed to read the file.")}},
        {"a member that is no picture", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        fx.Picture(QStringLiteral("a.png"), Qt::red);
        fx.Picture(QStringLiteral("b.png"), Qt::green);
        fx.Picture(QStringLiteral("c.png"), Qt::blue);
        if (c.extracts)
            frametest::WriteBytes(fx.src() + QStringLiteral("/b.png"), QByteArray(3000, '\x5a'));
        ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"),
                            {QStringLiteral("-q"), QStringLiteral("-0"), fx.Path(QStringLiteral("z.zip")),
                             QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")}));
        if (!c.extracts)
            fx.BreakStoredPng(QStringLiteral("z.zip"), QStringLiteral("b.png"));
        const QString out = fx.Path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        CopyFrame f;
        f.Folder = out;
        f.Settings->ZipLastFile = false;
        f.Settings->RepeatMode = false;
        ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("z.zip"))));
        ASSERT_EQ(Dominant(CentreColour(f)), 'r');
        ASSERT_TRUE(f.Questions.isEmpty());

        f.GoNextImage(false);
        ASSERT_TRUE(WaitShown(f));
        QCoreApplication::processEvents();
        EXPECT_EQ(f.Questions, c.messages);
        EXPECT_TRUE(f.ArchiveMode());
        EXPECT_EQ(f.Shown().CurrentIndex, 1);
        EXPECT_EQ(f.Shown().CurrentFile, QStringLiteral("b.png"));
        EXPECT_EQ(f.Shown().ShownFile, QStringLiteral("b.png"));
        EXPECT_TRUE(f.Shown().LoadFailed);
        EXPECT_FALSE(f.Message()->isHidden());
        EXPECT_EQ(f.Message()->text(), QStringLiteral("Failed to read the file."));
        EXPECT_EQ(f.Shown().InfoWidth, 0);
        EXPECT_EQ(f.Shown().FileTypeCode, 0);
        EXPECT_TRUE(f.Shown().FileTypeText.isEmpty());
        EXPECT_TRUE(f.VaruzIr->IsEmpty());
        const QString title = f.Status().TitleText();
        EXPECT_TRUE(title.startsWith(QStringLiteral(" b.png ")) && title.endsWith(QStringLiteral("[ 2 / 3 ]")))
            << title.toStdString();
        EXPECT_TRUE(f.CheckShownRecord().isEmpty()) << f.CheckShownRecord().join(QLatin1Char('|')).toStdString();

        f.FileOps().CopyCurrentFileToFolder();
        EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/a.png")));
        EXPECT_EQ(QFileInfo::exists(out + QStringLiteral("/b.png")), c.extracts);

        f.GoNextImage(false);
        ASSERT_TRUE(WaitShown(f));
        EXPECT_EQ(f.Shown().ShownFile, QStringLiteral("c.png"));
        EXPECT_EQ(Dominant(CentreColour(f)), 'b');
        EXPECT_FALSE(f.Shown().LoadFailed);
        EXPECT_TRUE(f.Message()->isHidden());
        EXPECT_TRUE(f.Status().TitleText().startsWith(QStringLiteral(" c.png  ( 64 x 48"))) << f.Status().TitleText().toStdString();
    }
}

// An animated GIF member plays in the GIF picture, its frames read on the worker from the
// member's bytes; the next member is shown in the view again.
TEST_F(ArchiveTest, AnAnimatedGifMemberPlays)
{
    Fixture fx;
    fx.Picture(QStringLiteral("a.png"), Qt::red);
    fx.Picture(QStringLiteral("c.png"), Qt::green);
    if (!MakeAnimatedGif(fx.src() + QStringLiteral("/b.gif"), {"red", "lime", "blue"}))
        GTEST_SKIP() << "ImageMagick is not installed";
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"),
                        {QStringLiteral("-q"), fx.Path(QStringLiteral("z.zip")), QStringLiteral("a.png"),
                         QStringLiteral("b.gif"), QStringLiteral("c.png")}));
    ArchiveFrame f;
    f.Settings->ZipLastFile = false;
    f.resize(400, 300);
    f.show();
    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("z.zip"))));
    f.GoNextImage(false);
    ASSERT_TRUE(WaitShown(f));
    EXPECT_EQ(f.Shown().ShownFile, QStringLiteral("b.gif"));
    EXPECT_EQ(f.Shown().FileTypeCode, int32_t(ioGIF));
    EXPECT_FALSE(f.GifPicture()->isHidden());
    EXPECT_TRUE(f.VaruzIr->isHidden());
    EXPECT_TRUE(f.Gif().PlayingGif().isEmpty());  // no file of its own
    EXPECT_EQ(f.GifPicture()->NaturalSize(), QSize(40, 30));
    EXPECT_TRUE(plindertest::WaitFor([&] { return f.GifPicture()->ActiveFrame() >= 1; }));

    f.GoNextImage(false);
    ASSERT_TRUE(WaitShown(f));
    EXPECT_TRUE(f.GifPicture()->isHidden());
    EXPECT_FALSE(f.VaruzIr->isHidden());
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    EXPECT_TRUE(f.Questions.isEmpty()) << f.Questions.join(QLatin1Char('|')).toStdString();
}

// An archive whose first member is an animation that the still reader refuses (gifsicle's, as
// from the issue's recipe of a long GIF) opens and plays it: the system codec is handed the
// member's first frame only; the JPEG after it shows as ever.
TEST_F(ArchiveTest, AnAnimationTheStillReaderRefusesOpensItsArchiveAndPlays)
{
    Fixture fx;
    ASSERT_TRUE(QDir().mkpath(fx.src()));
    if (!frametest::MakeGradientAnimation(fx.src() + QStringLiteral("/g.gif"), 3))
        GTEST_SKIP() << "ImageMagick or gifsicle is not installed";
    fx.Picture(QStringLiteral("z.jpg"), Qt::blue, "JPEG");
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"),
                        {QStringLiteral("-q"), QStringLiteral("-0"), fx.Path(QStringLiteral("g.zip")), QStringLiteral("g.gif"),
                         QStringLiteral("z.jpg")}));
    const qint64 gifSize = QFileInfo(fx.src() + QStringLiteral("/g.gif")).size();
    frametest::RecordingSystemCodec codec;
    ArchiveFrame f;
    f.Settings->ZipLastFile = false;
    f.resize(400, 300);
    f.show();
    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("g.zip"))));
    EXPECT_EQ(f.Shown().ShownFile, QStringLiteral("g.gif"));
    EXPECT_EQ(f.Shown().FileTypeCode, int32_t(ioGIF));
    EXPECT_FALSE(f.GifPicture()->isHidden());
    EXPECT_EQ(f.GifPicture()->NaturalSize(), QSize(640, 480));
    EXPECT_TRUE(plindertest::WaitFor([&] { return f.GifPicture()->ActiveFrame() >= 1; }));
    ASSERT_EQ(codec.Handed().size(), 1u);
    EXPECT_LT(codec.Handed()[0], gifSize / 3);

    f.GoNextImage(false);
    ASSERT_TRUE(WaitShown(f));
    EXPECT_EQ(f.Shown().ShownFile, QStringLiteral("z.jpg"));
    EXPECT_EQ(Dominant(CentreColour(f)), 'b');
    EXPECT_TRUE(f.Questions.isEmpty()) << f.Questions.join(QLatin1Char('|')).toStdString();
}

// A BMP's alpha channel is dropped as it is, unblended, whether the file lies in a folder or in
// an archive.
TEST_F(ArchiveTest, ABmpAlphaChannelIsDroppedAlikeFromAFolderAndAnArchive)
{
    Fixture fx;
    ASSERT_TRUE(QDir().mkpath(fx.src()));
    const QString bmp = fx.src() + QStringLiteral("/half.bmp");
    if (QProcess::execute(QStringLiteral("convert"), {"-size", "64x48", "xc:rgba(255,0,0,0.5)", "-type", "TrueColorAlpha", bmp}) != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), fx.Path(QStringLiteral("z.zip")), QStringLiteral("half.bmp")}));
    for (const bool member : {false, true}) {
        SCOPED_TRACE(member ? "archive member" : "file");
        ArchiveFrame f;
        if (member)
            ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("z.zip"))));
        else
            ASSERT_TRUE(f.OpenImageFile(bmp));
        ASSERT_TRUE(WaitShown(f));
        EXPECT_EQ(f.Shown().FileTypeCode, int32_t(ioBMP));
        EXPECT_FALSE(f.VaruzIr->HasAlphaChannel());
        EXPECT_EQ(CentreColour(f), QColor(255, 0, 0));
    }
}

// A touch swipe between members ends in the transition its setting asks for, from the member
// on show to the next.
TEST_F(ArchiveTest, ASwipeBetweenMembersEndsInItsTransition)
{
    Fixture fx;
    fx.Picture(QStringLiteral("a.png"), Qt::red);
    fx.Picture(QStringLiteral("b.png"), Qt::green);
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"),
                        {QStringLiteral("-q"), fx.Path(QStringLiteral("z.zip")), QStringLiteral("a.png"), QStringLiteral("b.png")}));
    ArchiveFrame f;
    f.Settings->ZipLastFile = false;
    f.Settings->TouchEffect = 2;
    f.resize(800, 600);
    f.show();
    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("z.zip"))));
    ASSERT_TRUE(WaitShown(f));
    QCoreApplication::processEvents();
    TIETransitionEffects* engine = f.VaruzIr->TransitionEngine();
    int64_t now = 0;
    engine->Clock = [&now] { return now; };
    f.Walk().NoteSwipe(false);
    f.GoNextImage(false);
    ASSERT_TRUE(WaitShown(f));
    EXPECT_EQ(f.Shown().ShownFile, QStringLiteral("b.png"));
    ASSERT_TRUE(f.VaruzIr->IsTransitionRunning());
    EXPECT_EQ(engine->EffectType, iettMoveRightLeft1);
    const auto centre = [](const QImage& frame) { return QColor(frame.pixel(frame.width() / 2, frame.height() / 2)); };
    EXPECT_EQ(centre(engine->StartFrame), QColor(Qt::red));
    EXPECT_EQ(centre(engine->EndFrame), QColor(Qt::green));
    EXPECT_GT(f.VaruzIr->PaintLockCount(), 0);
    engine->TimerStep();
    now = engine->Duration;
    engine->TimerStep();
    EXPECT_FALSE(f.VaruzIr->IsTransitionRunning());
    EXPECT_EQ(f.VaruzIr->PaintLockCount(), 0);
    engine->Clock = nullptr;
}

// A member shown a moment ago comes back from the ring of screen-size pictures without a
// decode, and its full size is read from its bytes later; a member of the same name in the next
// archive opened is not taken from there.
TEST_F(ArchiveTest, MembersShownLatelyComeBackFromTheRing)
{
    Fixture fx;
    ASSERT_TRUE(QDir().mkpath(fx.src() + QStringLiteral("/other")));
    ASSERT_TRUE(SaveSolid(fx.src() + QStringLiteral("/a.jpg"), 1600, 1200, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(fx.src() + QStringLiteral("/b.jpg"), 1600, 1200, Qt::blue, "JPEG"));
    ASSERT_TRUE(SaveSolid(fx.src() + QStringLiteral("/other/a.jpg"), 1600, 1200, Qt::green, "JPEG"));
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"),
                        {QStringLiteral("-q"), fx.Path(QStringLiteral("z.zip")), QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
    ASSERT_TRUE(RunTool(fx.src() + QStringLiteral("/other"), QStringLiteral("zip"),
                        {QStringLiteral("-q"), fx.Path(QStringLiteral("y.zip")), QStringLiteral("a.jpg")}));
    ArchiveFrame f;
    f.Settings->ZipLastFile = false;
    f.Settings->SmoothView2 = true;
    f.Settings->BestFitWhenOpen = 1;
    f.resize(800, 600);
    f.show();
    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("z.zip"))));
    ASSERT_TRUE(WaitShown(f));
    f.GoNextImage(false);
    ASSERT_TRUE(WaitShown(f));
    ASSERT_EQ(Dominant(CentreColour(f)), 'b');
    const ResampledCacheEntry* entry = f.Prefetch().Ring().Find(QStringLiteral("a.jpg"));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->FileStamp.Valid);

    std::atomic<int> decodes{0};
    f.Document().SetWorkerGate([&](const TPictureLoadRequest&) { ++decodes; });
    const ReloadHold reload(f);
    f.GoPreviousImage(false);
    ASSERT_TRUE(WaitShown(f));
    EXPECT_EQ(decodes.load(), 0);
    EXPECT_EQ(f.Shown().ShownFile, QStringLiteral("a.jpg"));
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');
    EXPECT_LE(f.VaruzIr->GetIEBitmap()->Width(), 800);
    EXPECT_EQ(f.Prefetch().OriginalWidth(), 1600);
    EXPECT_EQ(f.Shown().InfoWidth, 1600);
    ASSERT_TRUE(f.Prefetch().ReloadPending());
    ASSERT_TRUE(frametest::FinishFullSize(f, false));
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 1600);
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');

    ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("y.zip"))));
    ASSERT_TRUE(WaitShown(f));
    EXPECT_EQ(decodes.load(), 1);
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    f.Document().SetWorkerGate(nullptr);
    EXPECT_TRUE(f.Questions.isEmpty()) << f.Questions.join(QLatin1Char('|')).toStdString();
}

// A JPEG member larger than the view, with an EXIF orientation: its full size, read later from
// its bytes, is turned as the picture first shown was, by the setting.
TEST_F(ArchiveTest, AMemberFullSizeIsTurnedAsItsFirstPicture)
{
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    Fixture fx;
    ASSERT_TRUE(QDir().mkpath(fx.src()));
    ASSERT_TRUE(SaveSolid(fx.src() + QStringLiteral("/a.jpg"), 1600, 1200, Qt::red, "JPEG"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-Orientation#=6", fx.src() + QStringLiteral("/a.jpg")}), 0);
    ASSERT_TRUE(RunTool(fx.src(), QStringLiteral("zip"), {QStringLiteral("-q"), fx.Path(QStringLiteral("z.zip")), QStringLiteral("a.jpg")}));
    for (const bool upright : {true, false}) {
        SCOPED_TRACE(upright ? "turned upright" : "as stored");
        ArchiveFrame f;
        const ReloadHold reload(f);
        f.Settings->ZipLastFile = false;
        f.Settings->AutoOrientation = upright;
        f.resize(800, 600);
        f.show();
        ASSERT_TRUE(frametest::OpenArchiveShown(f, fx.Path(QStringLiteral("z.zip"))));
        ASSERT_TRUE(WaitShown(f));
        TIEBitmap* b = f.VaruzIr->GetIEBitmap();
        EXPECT_EQ(b->Width() < b->Height(), upright);
        ASSERT_TRUE(f.Prefetch().ReloadPending());
        ASSERT_TRUE(frametest::FinishFullSize(f, false));
        EXPECT_EQ(b->Width(), upright ? 1200 : 1600);
        EXPECT_EQ(b->Height(), upright ? 1600 : 1200);
    }
}

}  // namespace archive_test
