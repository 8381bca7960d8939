// File operations on the shown file and the folder refresh: delete to the trash (and the
// question before a permanent delete), rename with its name rules, copy and move with the
// overwrite question and a failing copy that loses nothing, the destination window's history,
// and the refresh tick over a folder changed by another process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "shell/FileHelpers.h"
#include "viewer/editing/ViewerTransforms.h"
#include "frame_support.h"
#include "support/timer_hold.h"
#include "support/wait_limit.h"
#include "viewer/editing/ViewerSaveAs.h"
#include "viewer/files/CopyMoveDialog.h"
#include "viewer/files/RenameDialog.h"
#include "viewer/files/FileOperations.h"
#include "viewer/files/FolderRefresh.h"
#include "viewer/files/ViewerFileOps.h"
#include "viewer/info/ViewerInfoPanel.h"
#include "viewer/loading/FileStamp.h"
#include "viewer/input/ViewerKeys.h"
#include "viewer/display/ViewerZoom.h"

namespace edit_fileops_test {

using namespace frametest;
using plindertest::ReadAll;
using plindertest::TEnvScope;

namespace {

class OpsFrame : public ScriptedFrame {
public:
    QString Folder;      // answer of the destination window
    QString NewName;     // answer of the rename window; empty: keep the old name
    int CopyMoveRuns = 0;

protected:
    QString RunCopyMoveDialog(int32_t, const QString&) override
    {
        ++CopyMoveRuns;
        return Folder;
    }
    QString AskRenameName(const QString& oldName) override { return NewName.isEmpty() ? oldName : NewName; }

public:
    bool PanelInWindow = false;

protected:
    int RunPropertiesWindow(QDialog& window) override
    {
        PanelInWindow = Info().Panel()->window() == &window && Info().Panel()->isVisibleTo(&window) && Info().InPropertiesWindow();
        return 0;
    }
};

// Gives the file at path the modification time ns, in nanoseconds since the epoch.
bool SetModifiedNs(const QString& path, int64_t ns)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(ns / 1000000000), long(ns % 1000000000)}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Answers the next message box of the shell layer with the given button.
void AnswerNextMessageBox(QMessageBox::StandardButton button)
{
    QTimer::singleShot(0, [button] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(button)->click();
    });
}

class FileOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/pics/";
        QDir().mkpath(d_);
        QDir().mkpath(dir_.path() + "/data");
        env_.Set("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(SaveSolid(d_ + QString("p%1.png").arg(i + 1), 40, 30, colours[i], "PNG"));
        f_.resize(400, 300);
        f_.show();
        ASSERT_TRUE(f_.OpenFolder(d_));
        EXPECT_TRUE(frametest::WaitShown(f_));
    }
    QString Shown() const { return QFileInfo(f_.Shown().CurrentFile).fileName(); }
    QStringList Listed() const
    {
        QStringList names;
        for (int i = 0; i < f_.Files().count(); ++i)
            names << QFileInfo(f_.Files().at(i).Path).fileName();
        return names;
    }

    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    QString d_;
    TEnvScope env_;
    OpsFrame f_;
};

}  // namespace

TEST_F(FileOps, DeleteGoesToTheTrashAndTheNeighbourIsShown)
{
    f_.Settings->SingleFileDeletion = 1;  // trash without a question
    f_.Walk().GoToImage(1);
    EXPECT_TRUE(frametest::WaitShown(f_));
    f_.FileOps().DeleteCurrentFile();
    EXPECT_TRUE(frametest::WaitShown(f_));
    const QString trash = dir_.path() + "/data/Trash/";
    EXPECT_TRUE(QFileInfo::exists(trash + "files/p2.png"));
    const QString info = QString::fromUtf8(ReadAll(trash + "info/p2.png.trashinfo"));
    EXPECT_TRUE(info.contains("[Trash Info]") && info.contains("Path=" + d_ + "p2.png")) << info.toStdString();
    EXPECT_EQ(Listed(), (QStringList{"p1.png", "p3.png"}));
    EXPECT_EQ(Shown(), "p3.png");
    EXPECT_EQ(Dominant(CentreColour(f_)), 'b');
    // The last picture gives way to the new last one, the only one to the empty state.
    f_.FileOps().DeleteCurrentFile();
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(Shown(), "p1.png");
    f_.FileOps().DeleteCurrentFile();
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_TRUE(f_.Shown().CurrentFile.isEmpty());
    EXPECT_EQ(f_.Shown().CurrentIndex, -1);
    EXPECT_TRUE(f_.VaruzIr->IsEmpty());
}

TEST_F(FileOps, TheKeysReachTheFileAndTurnCommands)
{
    f_.Settings->SingleFileDeletion = 1;
    EXPECT_TRUE(f_.Keys().VaruzIrKeyDown(46, Qt::ShiftModifier | Qt::ControlModifier));
    EXPECT_TRUE(QFileInfo::exists(d_ + "p1.png"));
    EXPECT_TRUE(f_.Keys().VaruzIrKeyDown(46, Qt::AltModifier));
    EXPECT_FALSE(QFileInfo::exists(d_ + "p1.png"));
    EXPECT_EQ(Shown(), "p2.png");
    EXPECT_TRUE(f_.Keys().VaruzIrKeyDown(188, Qt::NoModifier));  // comma: a quarter turn left
    // On p2.png, which the window reads on its worker.
    EXPECT_TRUE(frametest::WaitCommandsDone(f_));
    EXPECT_EQ(f_.VaruzIr->GetIEBitmap()->Width(), 30);
    EXPECT_EQ(f_.Undo().UndoCount(), 1);
    EXPECT_FALSE(f_.Keys().VaruzIrKeyDown('L', Qt::ControlModifier));  // a key of no row
    f_.Folder = dir_.path();
    EXPECT_TRUE(f_.Keys().VaruzIrKeyDown('C', Qt::NoModifier));
    EXPECT_EQ(f_.CopyMoveRuns, 1);
    f_.NewName = "q.png";
    EXPECT_TRUE(f_.Keys().VaruzIrKeyDown(113, Qt::NoModifier));
    EXPECT_EQ(Shown(), "q.png");
}

TEST_F(FileOps, PropertiesBorrowTheInfoPanelAndDescribeTheFile)
{
    QWidget* home = f_.Info().Panel()->parentWidget();
    EXPECT_TRUE(f_.Keys().VaruzIrKeyDown('I', Qt::NoModifier));
    EXPECT_TRUE(f_.PanelInWindow);
    EXPECT_EQ(f_.Info().Panel()->parentWidget(), home);
    EXPECT_FALSE(f_.Info().Panel()->isVisible());
    EXPECT_FALSE(f_.Info().InPropertiesWindow());
    EXPECT_TRUE(f_.Keys().VaruzIrKeyDown('I', Qt::AltModifier));
    ASSERT_FALSE(f_.Questions.isEmpty());
    EXPECT_TRUE(f_.Questions.last().startsWith("Name: p1.png\nFolder: " + QFileInfo(d_ + "p1.png").absolutePath()));
}

// The messages of these commands break their lines where their texts do: the box shows no
// carriage return (Qt draws none, and the lines run into one) and is as many lines high.
TEST_F(FileOps, MessagesBreakTheirLinesInTheBox)
{
    const QString dest = dir_.path() + "/dest/";
    QDir().mkpath(dest);
    ASSERT_TRUE(SaveSolid(dest + "p1.png", 8, 8, Qt::black, "PNG"));
    const QString jpeg = d_ + "ro.jpg";
    ASSERT_TRUE(SaveSolid(jpeg, 64, 48, Qt::red, "JPG"));
    QFile(jpeg).setPermissions(QFile::ReadOwner);
    const struct {
        const char* name;
        std::function<void()> act;
        int lines;
    } rows[] = {
        {"file properties", [&] { f_.Keys().VaruzIrKeyDown('I', Qt::AltModifier); }, 6},
        {"rename onto another file",
         [&] {
             f_.NewName = "p2.png";
             f_.FileOps().RenameCurrentFile();
         },
         4},
        {"copy onto a file of that name",
         [&] {
             f_.Folder = dest;
             f_.FileOps().CopyCurrentFileToFolder();
         },
         3},
        {"lossless turn of a read-only file",
         [&] {
             f_.Transforms().ApplyLosslessJpegTransform(jpeg, "R");
             f_.Transforms().FinishLosslessTransforms();
         },
         8},
    };
    for (const auto& row : rows) {
        f_.Questions.clear();
        row.act();
        ASSERT_EQ(f_.Questions.size(), 1) << row.name;
        TMyMessager messager;
        const std::unique_ptr<QDialog> box(messager.BuildMessageForm(f_.Questions[0], mtInformation, mbOK));
        const auto* label = box->findChild<QLabel*>(QStringLiteral("Message"));
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->text().contains(QLatin1Char('\r'))) << row.name;
        EXPECT_GE(label->height(), row.lines * label->fontMetrics().lineSpacing()) << row.name;
    }
}

TEST_F(FileOps, APermanentDeleteHappensOnlyAfterItsQuestion)
{
    f_.Settings->SingleFileDeletion = 2;
    AnswerNextMessageBox(QMessageBox::No);
    f_.FileOps().DeleteCurrentFile();
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_TRUE(QFileInfo::exists(d_ + "p1.png"));
    EXPECT_EQ(Shown(), "p1.png");
    AnswerNextMessageBox(QMessageBox::Yes);
    f_.FileOps().DeleteCurrentFile();
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_FALSE(QFileInfo::exists(d_ + "p1.png"));
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + "/data/Trash/files/p1.png"));
    EXPECT_EQ(Shown(), "p2.png");
}

TEST_F(FileOps, RenameFollowsTheFileAndRefusesToReplaceOrEscape)
{
    f_.NewName = "p9.png";
    f_.FileOps().RenameCurrentFile();
    EXPECT_EQ(f_.Shown().CurrentFile, d_ + "p9.png");
    EXPECT_EQ(Listed(), (QStringList{"p2.png", "p3.png", "p9.png"}));
    EXPECT_EQ(f_.Shown().CurrentIndex, 2);
    EXPECT_TRUE(f_.Questions.isEmpty());

    // Another file's name, or a path, is refused and nothing moves.
    const QByteArray p2 = ReadAll(d_ + "p2.png");
    for (const char* bad : {"p2.png", "../p9.png", "sub/x.png", ".."}) {
        f_.NewName = bad;
        f_.FileOps().RenameCurrentFile();
        EXPECT_EQ(f_.Shown().CurrentFile, d_ + "p9.png") << bad;
        EXPECT_TRUE(f_.Questions.last().startsWith("Failed to rename the file/folder.")) << bad;
    }
    EXPECT_EQ(ReadAll(d_ + "p2.png"), p2);
    EXPECT_FALSE(QFileInfo::exists(dir_.path() + "/p9.png"));
    // Letter case alone is a change.
    f_.NewName = "P9.png";
    f_.FileOps().RenameCurrentFile();
    EXPECT_EQ(f_.Shown().CurrentFile, d_ + "P9.png");
    EXPECT_TRUE(QFileInfo::exists(d_ + "P9.png"));
}

TEST(RenameRules, TypedNamesBecomeFileNamesAsTheWindowSays)
{
    const QStringList exts{".JPG", ".PNG"};
    struct Case {
        const char* typed;
        bool shown;
        const char* result;  // empty: refused
        bool confirm;
    };
    const Case cases[] = {
        {"holiday.png", false, "holiday.png.jpg", false}, {"holiday.png", true, "holiday.png", true},
        {"photo.JPG", true, "photo.JPG", false},          {"holiday", false, "holiday.jpg", false},
        {"  ", false, "", false},                         {".jpg", true, "", false},
        {"x.txt", true, "", false},                       {"a/b", false, "", false},
        // Dots alone are refused, with or without the extension shown.
        {"..", false, "", false},                         {"..", true, "", false},
        {"...", false, "", false},                        {" . ", true, "", false},
    };
    for (const Case& c : cases) {
        const TRenameCheck r = CheckRenameInput("photo.jpg", c.typed, c.shown, exts);
        EXPECT_EQ(r.Name, QString(c.result)) << c.typed;
        EXPECT_EQ(r.Verdict == TRenameVerdict::ConfirmExtension, c.confirm) << c.typed;
    }
}

TEST_F(FileOps, CopyAsksBeforeReplacingAndMoveShowsTheNextPicture)
{
    const QString dest = dir_.path() + "/dest/";
    QDir().mkpath(dest);
    ASSERT_TRUE(SaveSolid(dest + "p1.png", 8, 8, Qt::black, "PNG"));
    const QByteArray old = ReadAll(dest + "p1.png");
    f_.Folder = dest;
    f_.Answers = {mrNo};
    f_.FileOps().CopyCurrentFileToFolder();
    EXPECT_EQ(ReadAll(dest + "p1.png"), old);
    EXPECT_TRUE(f_.Questions.last().startsWith("This folder already contains a file named \"p1.png\"."));
    f_.Answers = {mrYes};
    f_.FileOps().CopyCurrentFileToFolder();
    EXPECT_EQ(ReadAll(dest + "p1.png"), ReadAll(d_ + "p1.png"));
    EXPECT_EQ(Listed().size(), 3);

    f_.FileOps().MoveCurrentFileToFolder();  // asks again: no answer left, so the target stays
    EXPECT_TRUE(QFileInfo::exists(d_ + "p1.png"));
    f_.Walk().GoToImage(1);
    EXPECT_TRUE(frametest::WaitShown(f_));
    f_.FileOps().MoveCurrentFileToFolder();
    EXPECT_FALSE(QFileInfo::exists(d_ + "p2.png"));
    EXPECT_TRUE(QFileInfo::exists(dest + "p2.png"));
    EXPECT_EQ(Listed(), (QStringList{"p1.png", "p3.png"}));
    EXPECT_EQ(Shown(), "p3.png");
    // Into its own folder: nothing changes.
    f_.Folder = d_;
    f_.FileOps().MoveCurrentFileToFolder();
    EXPECT_EQ(Shown(), "p3.png");
    EXPECT_TRUE(QFileInfo::exists(d_ + "p3.png"));
    EXPECT_EQ(CopyMoveFileToFolder(d_ + "p3.png", d_, true, nullptr), TCopyMoveResult::SameFile);
}

TEST_F(FileOps, AFailingCopyToAnotherFileSystemLosesNeitherFile)
{
    const QString shm = "/dev/shm";
    if (!QFileInfo(shm).isDir() || QFileInfo(shm).isSymLink())
        GTEST_SKIP() << "needs a second file system";
    QTemporaryDir other(shm + "/plinder-XXXXXX");
    ASSERT_TRUE(other.isValid());
    QImage img(600, 600, QImage::Format_RGB32);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x)
            img.setPixel(x, y, qRgb((x * 31 + y * 17) & 255, (x * y) & 255, (x ^ y) & 255));
    ASSERT_TRUE(img.save(d_ + "big.png"));
    const QByteArray big = ReadAll(d_ + "big.png");
    ASSERT_GT(big.size(), 64 * 1024);

    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    tiny.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const TCopyMoveResult r = CopyMoveFileToFolder(d_ + "big.png", other.path(), true, nullptr);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r, TCopyMoveResult::Failed);
    EXPECT_EQ(ReadAll(d_ + "big.png"), big);
    EXPECT_TRUE(QDir(other.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Without the limit the move goes through, and only then is the source gone.
    EXPECT_EQ(CopyMoveFileToFolder(d_ + "big.png", other.path(), true, nullptr), TCopyMoveResult::Done);
    EXPECT_EQ(ReadAll(other.path() + "/big.png"), big);
    EXPECT_FALSE(QFileInfo::exists(d_ + "big.png"));
}

TEST_F(FileOps, TheTickFollowsTheFolderAndReloadsARewrittenFile)
{
    // The test gives the ticks itself: a real one could take the flag before the test sees it.
    plindertest::TimerHold hold{f_.FolderRefresh().SmartRefreshTimer};
    // A file added by another program: the watcher raises the flag, one tick rescans.
    ASSERT_TRUE(SaveSolid(d_ + "p0.png", 40, 30, Qt::white, "PNG"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f_.FolderRefresh().RefreshPending(); }, plindertest::kWaitLimitMs));
    f_.FolderRefresh().SmartRefreshTimerTimer();
    EXPECT_FALSE(f_.FolderRefresh().RefreshPending());
    EXPECT_EQ(Listed(), (QStringList{"p0.png", "p1.png", "p2.png", "p3.png"}));
    EXPECT_EQ(Shown(), "p1.png");
    EXPECT_EQ(f_.Shown().CurrentIndex, 1);

    // The shown file rewritten by another program with a picture of the same size within the
    // same second, in place or by another file renamed over it: each rewrite is seen. The first
    // tick that finds it changed cannot tell that its writer is done: the next does, when the
    // file has held still, and shows it.
    const QString p1 = d_ + "p1.png";
    const QString other = dir_.path() + "/other.png";
    struct TRewrite {
        const char* how;
        QColor colour;
        char was, is;
        bool renamedOver;
    };
    for (const TRewrite& r : {TRewrite{"in place", Qt::blue, 'r', 'b', false},
                              TRewrite{"renamed over", Qt::green, 'b', 'g', true}}) {
        const TFileStamp before = TFileStamp::Of(p1);
        ASSERT_TRUE(before.Valid);
        ASSERT_TRUE(SaveSolid(other, 40, 30, r.colour, "PNG"));
        ASSERT_EQ(QFileInfo(other).size(), before.Size) << r.how;
        if (r.renamedOver) {
            ASSERT_TRUE(SetModifiedNs(other, before.ModifiedNs));
            ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(p1).constData()), 0);
        } else {
            const QByteArray bytes = ReadAll(other);
            QFile file(p1);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(bytes), bytes.size());
            file.close();
            // A nanosecond later, in the same second.
            ASSERT_TRUE(SetModifiedNs(p1, before.ModifiedNs + (before.ModifiedNs % 1000000000 < 999999999 ? 1 : -1)));
        }
        const TFileStamp after = TFileStamp::Of(p1);
        ASSERT_EQ(after.Size, before.Size) << r.how;
        ASSERT_EQ(after.ModifiedNs / 1000000000, before.ModifiedNs / 1000000000) << r.how;
        ASSERT_EQ(after.Inode == before.Inode, !r.renamedOver) << r.how;
        EXPECT_FALSE(f_.FolderRefresh().CheckCurrentFileChanged()) << r.how;
        EXPECT_EQ(Dominant(CentreColour(f_)), r.was) << r.how;
        EXPECT_TRUE(f_.FolderRefresh().CheckCurrentFileChanged()) << r.how;
        EXPECT_TRUE(frametest::WaitShown(f_));
        EXPECT_EQ(Dominant(CentreColour(f_)), r.is) << r.how;
    }
    // Unsaved edits are not thrown away by a reload.
    ASSERT_TRUE(SaveSolid(p1, 40, 30, Qt::blue, "PNG"));
    EXPECT_FALSE(f_.FolderRefresh().CheckCurrentFileChanged());
    ASSERT_TRUE(frametest::TurnAndWait(f_, "H"));
    EXPECT_FALSE(f_.FolderRefresh().CheckCurrentFileChanged());
    f_.Edits().UndoEdit();
    EXPECT_TRUE(f_.FolderRefresh().CheckCurrentFileChanged());
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(Dominant(CentreColour(f_)), 'b');

    // Deleted by another program: checks stop, the rescan shows the neighbour.
    QFile::remove(p1);
    EXPECT_FALSE(f_.FolderRefresh().CheckCurrentFileChanged());
    EXPECT_DOUBLE_EQ(f_.Shown().DiskFileTime, 1.0);
    f_.FolderRefresh().RequestRefresh();
    f_.FolderRefresh().SmartRefreshTimerTimer();
    EXPECT_EQ(Shown(), "p2.png");
    EXPECT_EQ(f_.Shown().CurrentIndex, 1);
    // A save in progress leaves the folder alone.
    f_.SaveAs().SetInProgress(true);
    f_.FolderRefresh().RequestRefresh();
    f_.FolderRefresh().SmartRefreshTimerTimer();
    EXPECT_TRUE(f_.FolderRefresh().RefreshPending());
    f_.SaveAs().SetInProgress(false);
}

namespace {

class ScriptedCopyMove : public TCopyMoveFolder {
public:
    using TCopyMoveFolder::TCopyMoveFolder;
    std::deque<int32_t> Answers;
    QStringList Questions;

protected:
    int32_t AskUser(const QString& text, int32_t, uint16_t) override
    {
        Questions << text;
        const int32_t a = Answers.empty() ? mrNo : Answers.front();
        if (!Answers.empty())
            Answers.pop_front();
        return a;
    }
};

}  // namespace

TEST(CopyMoveWindow, KeepsADistinctHistoryOfAtMost31Folders)
{
    EnsureApp();
    TProgramSettings settings;
    QStringList forty;
    for (int i = 0; i < 40; ++i)
        forty << QString("/f%1").arg(i);
    settings.CopyMove2HistoryStringText = forty.join('\n');
    ScriptedCopyMove w(nullptr, &settings);
    EXPECT_EQ(w.HisListView->count(), 40);
    // A folder already listed moves to the top, also written with a trailing separator.
    w.AddToHistory("/f5/");
    EXPECT_EQ(w.HisListView->count(), 40);
    EXPECT_EQ(w.HisListView->item(0)->text(), "/f5/");
    EXPECT_EQ(w.HisListView->currentRow(), 0);
    w.reject();
    const QStringList kept = settings.CopyMove2HistoryStringText.split('\n');
    EXPECT_EQ(kept.size(), 31);
    EXPECT_EQ(kept.first(), "/f5/");
    // Clearing asks first.
    w.Answers = {mrNo, mrYes};
    w.BntClearClick();
    EXPECT_EQ(w.HisListView->count(), 40);
    w.BntClearClick();
    EXPECT_EQ(w.HisListView->count(), 0);
    EXPECT_FALSE(w.BntClear->isEnabled());
}

TEST(CopyMoveWindow, ExpandsARelativeNameAndOffersToCreateAMissingFolder)
{
    EnsureApp();
    QTemporaryDir dir;
    TProgramSettings settings;
    ScriptedCopyMove w(nullptr, &settings);
    w.CurrentFolder = dir.path() + "/";
    w.MoveMode = 1;
    w.FileName = "a.jpg";
    w.show();
    EXPECT_EQ(w.windowTitle(), "Move \"a.jpg\" to Folder");
    EXPECT_EQ(w.BntOK->text(), "Move (&M)");
    w.FolderText->clear();
    w.BntOKClick();
    EXPECT_EQ(w.Questions.last(), "Destination folder is not specified.");
    w.FolderText->setText("sorted/2024");
    w.Answers = {mrNo};
    w.BntOKClick();
    EXPECT_TRUE(w.ChosenFolder.isEmpty());
    EXPECT_EQ(w.Questions.last(),
              "Destination folder \"" + dir.path() + "/sorted/2024\" does NOT exist.\n\nDo you want to create it?");
    w.Answers = {mrYes};
    w.BntOKClick();
    EXPECT_EQ(w.ChosenFolder, dir.path() + "/sorted/2024");
    EXPECT_TRUE(QFileInfo(w.ChosenFolder).isDir());
    EXPECT_EQ(settings.CopyMove2HistoryStringText, dir.path() + "/sorted/2024");

    // Shown again: the last folder is in the edit and selected. "M" is a letter wherever it
    // is typed: in the list it starts a new destination.
    w.show();
    EXPECT_TRUE(w.ChosenFolder.isEmpty());
    EXPECT_EQ(w.FolderText->text(), dir.path() + "/sorted/2024");
    EXPECT_EQ(w.HisListView->currentRow(), 0);
    QTest::keyClick(w.HisListView, Qt::Key_M);
    EXPECT_TRUE(w.ChosenFolder.isEmpty());
    EXPECT_EQ(w.FolderText->text(), "m");
    EXPECT_EQ(w.focusWidget(), w.FolderText);
}

TEST(PanelResize, RefitsAFittedPictureAndBringsTheFilterBackOnTheTick)
{
    EnsureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(SaveSolid(dir.path() + "/big.png", 1600, 1200, Qt::red, "PNG"));
    ScriptedFrame f;
    // The test runs the tick itself: the real one, a second after the resize, and the info
    // panel's, which restores the filter too, would bring it back early on a slow machine.
    plindertest::TimerHold hold{f.FolderRefresh().SmartRefreshTimer, f.Info().UpdateTimer()};
    f.Settings->BestFitWhenOpen = 1;
    f.Settings->SmoothView2 = true;
    f.resize(400, 300);
    f.show();
    ASSERT_TRUE(f.OpenImageFile(dir.path() + "/big.png"));
    EXPECT_TRUE(frametest::WaitShown(f));
    f.Zoom().ApplyBestFit();
    ASSERT_TRUE(f.Zoom().FitInForce());
    const double small = f.VaruzIr->ZoomPercent();
    f.resize(800, 600);
    QCoreApplication::processEvents();
    EXPECT_GT(f.VaruzIr->ZoomPercent(), small * 1.5);
    EXPECT_NEAR(f.VaruzIr->ZoomPercent(), f.Zoom().ComputeFitZoom(f.VaruzIr), 0.01);
    // Drawn unfiltered while the size changes; the next tick brings the filter back.
    EXPECT_TRUE(f.FolderRefresh().ZoomFilterPending);
    EXPECT_EQ(f.VaruzIr->ZoomFilter(), rfNone);
    f.FolderRefresh().SmartRefreshTimerTimer();
    EXPECT_FALSE(f.FolderRefresh().ZoomFilterPending);
    EXPECT_NE(f.VaruzIr->ZoomFilter(), rfNone);
}

}  // namespace edit_fileops_test
