// The picture on screen and what the window says of it while the next one is being read: the
// name, the position and the status line speak of the picture on screen until the next one
// comes; a refresh tick meanwhile leaves that read alone; keys and menu commands given meanwhile
// wait for it and act on it; a read dropped with none after it ends the waits on it; the check
// after each applied load finds the record and the picture agreeing, or puts them right; and the
// list follows the folder within a tick whatever state the window was left in.
#include "frame_support.h"

#include "app/MainWindow.h"
#include "imaging/TIEBitmap.h"
#include "shell/LosslessJpegPlugin.h"
#include "support/log_capture.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/display/ViewerStatus.h"
#include "viewer/editing/ViewerTransforms.h"
#include "viewer/files/FolderRefresh.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <functional>

namespace shown_picture_test {

using namespace frametest;
using plindertest::WaitFor;

namespace {

// A frame whose rename window answers with a given name.
class RenamingFrame : public ScriptedFrame {
public:
    QString NewName;
    QString AskRenameName(const QString& oldName) override { return NewName.isEmpty() ? oldName : NewName; }
};

class ShownPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        ASSERT_TRUE(SaveSolid(d_ + "a.png", 80, 40, Qt::red, "PNG"));
        ASSERT_TRUE(SaveSolid(d_ + "b.png", 64, 48, Qt::green, "PNG"));
        ASSERT_TRUE(SaveSolid(d_ + "c.png", 64, 48, Qt::blue, "PNG"));
        // A minute apart: each file's time tells it from the others'.
        const QDateTime base = QDateTime::currentDateTime().addSecs(-600);
        ASSERT_TRUE(SetModified(d_ + "a.png", base));
        ASSERT_TRUE(SetModified(d_ + "b.png", base.addSecs(60)));
        ASSERT_TRUE(SetModified(d_ + "c.png", base.addSecs(120)));
        f_.Settings->RepeatMode = false;
        // No read-ahead: a neighbour read ahead comes without the gate's read, and a step onto
        // it would never reach the gate.
        f_.Settings->SmoothView2 = false;
        f_.resize(400, 300);
        f_.show();
    }
    QString Name(const QString& path) const { return QFileInfo(path).fileName(); }
    // a.png opened by itself (its time read from disk, as a refresh tick would), then Right
    // with b.png's read held at the gate.
    void StepOntoHeldB(LoadGate& gate)
    {
        ASSERT_TRUE(f_.OpenImageFile(d_ + "a.png"));
        ASSERT_TRUE(WaitShown(f_));
        ASSERT_GT(f_.Shown().DiskFileTime, 1.0);
        QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
        ASSERT_TRUE(WaitFor([&] { return gate.Waiting(); }));
        ASSERT_TRUE(f_.Document().Loading());
    }

    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    QString d_;
    RenamingFrame f_;
};

}  // namespace

// While b.png is read, the window still speaks of a.png everywhere: the status line's name,
// size and position are a.png's, though the list's position has moved on. Refresh ticks
// meanwhile compare a.png's time with b.png's file: on a machine too busy to read b.png within a
// tick, starting its read anew each time kept it from ever coming. They leave the read alone; once
// it ends b.png is on screen with its own name, position and size.
TEST_F(ShownPicture, RefreshTicksLeaveTheReadOfTheNextPictureAlone)
{
    LoadGate gate(f_, d_ + "b.png");
    StepOntoHeldB(gate);
    EXPECT_EQ(f_.Shown().CurrentIndex, 1);
    f_.Status().UpdateStatusLine();
    EXPECT_TRUE(f_.Status().TitleText().startsWith(" a.png  ( 80 x 40")) << f_.Status().TitleText().toStdString();
    EXPECT_TRUE(f_.Status().TitleText().endsWith("[ 1 / 3 ]")) << f_.Status().TitleText().toStdString();

    EXPECT_FALSE(f_.FolderRefresh().CheckCurrentFileChanged());
    for (int i = 0; i < 3; ++i)
        f_.FolderRefresh().SmartRefreshTimerTimer();
    EXPECT_TRUE(f_.Document().Loading());
    EXPECT_EQ(Name(f_.Shown().ShownFile), "a.png");
    EXPECT_EQ(Dominant(CentreColour(f_)), 'r');

    gate.Open();
    ASSERT_TRUE(WaitShown(f_));
    f_.Document().WaitForWorkers();
    QCoreApplication::processEvents();
    EXPECT_EQ(gate.Decodes(), 1);
    EXPECT_EQ(Name(f_.Shown().ShownFile), "b.png");
    EXPECT_EQ(Dominant(CentreColour(f_)), 'g');
    EXPECT_TRUE(f_.Status().TitleText().startsWith(" b.png  ( 64 x 48")) << f_.Status().TitleText().toStdString();
    EXPECT_TRUE(f_.Status().TitleText().endsWith("[ 2 / 3 ]")) << f_.Status().TitleText().toStdString();
    EXPECT_TRUE(f_.CheckShownRecord().isEmpty());
    // b.png's own time is checked from now on.
    EXPECT_FALSE(f_.FolderRefresh().CheckCurrentFileChanged());
}

// The picture read on the worker takes the focus for the view when it comes, unless the user put
// the focus into another control while it was read: a click into a text box then keeps it there
// (under load the read of the first picture may well end after the user's first click).
TEST_F(ShownPicture, ThePictureArrivingLeavesTheFocusWhereTheUserPutItMeanwhile)
{
    QLineEdit box(&f_);
    box.setGeometry(0, 0, 80, 20);
    box.show();
    f_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f_));
    {
        LoadGate gate(f_, d_ + "b.png");
        StepOntoHeldB(gate);
        EXPECT_EQ(QApplication::focusWidget(), f_.VaruzIr);
        QTest::mouseClick(&box, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), &box);
        gate.Open();
        ASSERT_TRUE(WaitShown(f_));
        EXPECT_EQ(Name(f_.Shown().ShownFile), "b.png");
        EXPECT_EQ(QApplication::focusWidget(), &box);
    }
    // Asked for with the focus in the box and left there: the view takes it when the picture comes.
    LoadGate gate(f_, d_ + "c.png");
    f_.GoNextImage(false);
    ASSERT_TRUE(WaitFor([&] { return gate.Waiting(); }));
    EXPECT_EQ(QApplication::focusWidget(), &box);
    gate.Open();
    ASSERT_TRUE(WaitShown(f_));
    EXPECT_EQ(Dominant(CentreColour(f_)), 'b');
    EXPECT_EQ(QApplication::focusWidget(), f_.VaruzIr);
}

// Keys and menu commands given while the next picture is read wait for it and act on it: none is
// spent on the picture being left, nor lost when the new one comes. The read is held meanwhile:
// the window goes on answering (a timer fires, the view repaints) with the wait cursor over the
// view, and the command comes once the read has been let go. Two commands in a row keep their
// order.
TEST_F(ShownPicture, CommandsGivenWhileThePictureIsReadActOnIt)
{
    struct Case {
        const char* name;
        std::function<void(TFImageViewer&)> give;
        std::function<void(TFImageViewer&)> check;
    };
    const auto key = [](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        return [k, mods](TFImageViewer& f) { QTest::keyClick(f.VaruzIr, Qt::Key(k), mods); };
    };
    const auto keys = [](std::function<void(TFImageViewer&)> first, std::function<void(TFImageViewer&)> second) {
        return [first, second](TFImageViewer& f) {
            first(f);
            second(f);
        };
    };
    const Case cases[] = {
        {"N, negative", key(Qt::Key_N),
         [](TFImageViewer& f) {
             EXPECT_EQ(CentreColour(f), QColor(255, 0, 255));
             EXPECT_EQ(f.Undo().UndoCount(), 1);
         }},
        {"L, a quarter turn", key(Qt::Key_L),
         [](TFImageViewer& f) {
             EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 48);
             EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Height(), 64);
         }},
        {"2, zoom to 200 %", key(Qt::Key_2), [](TFImageViewer& f) { EXPECT_DOUBLE_EQ(f.VaruzIr->ZoomPercent(), 200); }},
        {"keypad +, zoom in", key(Qt::Key_Plus, Qt::KeypadModifier),
         [](TFImageViewer& f) { EXPECT_GT(f.VaruzIr->ZoomPercent(), 100); }},
        {"Edit menu, gray scale", [](TFImageViewer& f) { f.RunCommand(TMainCommand::GrayScale); },
         [](TFImageViewer& f) {
             const QColor c = CentreColour(f);
             EXPECT_TRUE(c.red() == c.green() && c.green() == c.blue() && c.green() > 50) << c.name().toStdString();
         }},
        {"2, then keypad +", keys(key(Qt::Key_2), key(Qt::Key_Plus, Qt::KeypadModifier)),
         [](TFImageViewer& f) { EXPECT_GT(f.VaruzIr->ZoomPercent(), 200); }},
        {"keypad +, then 2", keys(key(Qt::Key_Plus, Qt::KeypadModifier), key(Qt::Key_2)),
         [](TFImageViewer& f) { EXPECT_DOUBLE_EQ(f.VaruzIr->ZoomPercent(), 200); }},
        {"L, then N", keys(key(Qt::Key_L), key(Qt::Key_N)),
         [](TFImageViewer& f) {
             EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 48);
             EXPECT_EQ(CentreColour(f), QColor(255, 0, 255));
             EXPECT_EQ(f.Undo().UndoCount(), 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadGate gate(f_, d_ + "b.png");
        StepOntoHeldB(gate);
        if (HasFatalFailure())
            return;
        ASSERT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 100);
        c.give(f_);
        EXPECT_TRUE(f_.Document().Commands().Waiting());
        EXPECT_TRUE(f_.VaruzIr->WaitCursorHeld());
        EXPECT_EQ(f_.VaruzIr->viewport()->cursor().shape(), Qt::WaitCursor);

        // The window answers while the read is held: a timer fires, the view repaints, and the
        // picture on screen is still a.png, untouched.
        bool fired = false;
        QTimer::singleShot(0, &f_, [&] { fired = true; });
        PaintCounter paints;
        f_.VaruzIr->viewport()->installEventFilter(&paints);
        f_.VaruzIr->viewport()->update();
        EXPECT_TRUE(WaitFor([&] { return fired && paints.paints > 0; }));
        f_.VaruzIr->viewport()->removeEventFilter(&paints);
        EXPECT_TRUE(f_.Document().Loading());
        EXPECT_EQ(Name(f_.Shown().ShownFile), "a.png");
        EXPECT_EQ(CentreColour(f_), QColor(255, 0, 0));
        EXPECT_EQ(f_.VaruzIr->GetIEBitmap()->Width(), 80);
        EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 100);
        EXPECT_EQ(f_.Undo().UndoCount(), 0);

        gate.Open();
        ASSERT_TRUE(WaitCommandsDone(f_));
        EXPECT_FALSE(f_.VaruzIr->WaitCursorHeld());
        EXPECT_NE(f_.VaruzIr->viewport()->cursor().shape(), Qt::WaitCursor);
        EXPECT_EQ(Name(f_.Shown().ShownFile), "b.png");
        c.check(f_);
        // Nothing of them comes again.
        f_.Document().WaitForWorkers();
        QCoreApplication::processEvents();
        c.check(f_);
        f_.Undo().ClearAllUndo();
    }
}

// A command given for a picture being read goes when the user steps on to another picture before
// it comes: neither picture gets it, and the wait cursor goes with it. So do the commands of a
// window that closes while they wait. An edit given so is the user's work: the step waits for
// it and asks about it.
TEST_F(ShownPicture, StepsAwayDropTheCommandsGivenForThePictureLeft)
{
    {
        LoadGate gate(f_, d_ + "b.png");
        StepOntoHeldB(gate);
        QTest::keyClick(f_.VaruzIr, Qt::Key_2);
        QTest::keyClick(f_.VaruzIr, Qt::Key_Plus, Qt::KeypadModifier);
        ASSERT_TRUE(f_.Document().Commands().Waiting());
        QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
        EXPECT_FALSE(f_.Document().Commands().Waiting());
        ASSERT_TRUE(WaitCommandsDone(f_));
        gate.Open();
    }
    f_.Document().WaitForWorkers();
    QCoreApplication::processEvents();
    EXPECT_EQ(Name(f_.Shown().ShownFile), "c.png");
    EXPECT_EQ(CentreColour(f_), QColor(0, 0, 255));
    EXPECT_EQ(f_.Undo().UndoCount(), 0);
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 100);
    EXPECT_FALSE(f_.VaruzIr->WaitCursorHeld());
    EXPECT_TRUE(f_.Questions.isEmpty());

    // N given while b.png is read, then a step on: b.png comes negated and the step asks. Cancel
    // keeps the edit; asked again, No lets it go.
    {
        LoadGate gate(f_, d_ + "b.png");
        QTest::keyClick(f_.VaruzIr, Qt::Key_Left);
        ASSERT_TRUE(WaitFor([&] { return gate.Waiting(); }));
        QTest::keyClick(f_.VaruzIr, Qt::Key_N);
        QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
        EXPECT_TRUE(f_.Document().Commands().Waiting());
        EXPECT_TRUE(f_.Questions.isEmpty());
        f_.Answers = {mrCancel};
        gate.Open();
        ASSERT_TRUE(WaitCommandsDone(f_));
    }
    EXPECT_EQ(f_.Questions.size(), 1);
    EXPECT_EQ(Name(f_.Shown().ShownFile), "b.png");
    EXPECT_EQ(CentreColour(f_), QColor(255, 0, 255));
    EXPECT_EQ(f_.Undo().UndoCount(), 1);
    f_.Answers = {mrNo};
    QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(WaitShown(f_));
    EXPECT_EQ(f_.Questions.size(), 2);
    EXPECT_EQ(Name(f_.Shown().ShownFile), "c.png");
    EXPECT_EQ(f_.Undo().UndoCount(), 0);

    // Back to a.png with a command for b.png waiting: the command goes.
    {
        LoadGate gate(f_, d_ + "b.png");
        QTest::keyClick(f_.VaruzIr, Qt::Key_Left);
        ASSERT_TRUE(WaitFor([&] { return gate.Waiting(); }));
        QTest::keyClick(f_.VaruzIr, Qt::Key_N);
        ASSERT_TRUE(f_.Document().Commands().Waiting());
        f_.ShowImageFile(d_ + "a.png", 0, 0, QString());
        ASSERT_TRUE(WaitCommandsDone(f_));
        gate.Open();
    }
    f_.Document().WaitForWorkers();
    QCoreApplication::processEvents();
    EXPECT_EQ(Name(f_.Shown().ShownFile), "a.png");
    EXPECT_EQ(CentreColour(f_), QColor(255, 0, 0));
    EXPECT_EQ(f_.Undo().UndoCount(), 0);

    // A window closing with commands waiting runs none of them.
    int ran = 0;
    auto frame = std::make_unique<ScriptedFrame>();
    frame->Settings->SmoothView2 = false;
    frame->resize(400, 300);
    frame->show();
    ASSERT_TRUE(frame->OpenImageFile(d_ + "a.png"));
    ASSERT_TRUE(WaitShown(*frame));
    auto gate = std::make_unique<LoadGate>(*frame, d_ + "b.png");
    frame->ShowImageFile(d_ + "b.png", 0, 0, QString());
    ASSERT_TRUE(WaitFor([&] { return gate->Waiting(); }));
    frame->Document().Commands().Run([&ran] { ++ran; });
    // The read ends on its worker; its picture is not handed back before the window goes.
    gate.reset();
    ASSERT_TRUE(frame->Document().Commands().Waiting());
    frame.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

// The read of b.png is dropped with none after it: b.png and a.png vanish, and the refresh shows
// the empty state. A wait on that read (a slide-show step, the crop window's buttons) ends then,
// with no file and as failed, instead of waiting for a next picture that may never come.
TEST_F(ShownPicture, AReadDroppedWithNoneAfterItEndsTheWaitsOnIt)
{
    QStringList heard;
    QObject owner;
    {
        LoadGate gate(f_, d_ + "b.png");
        StepOntoHeldB(gate);
        f_.Document().WhenApplied(&owner, [&](const QString& path, bool failed) {
            heard << QStringLiteral("%1 %2").arg(Name(path)).arg(failed);
        });
        for (const char* name : {"a.png", "b.png", "c.png"})
            ASSERT_TRUE(QFile::remove(d_ + name));
        f_.FolderRefresh().RefreshFolder();
        EXPECT_FALSE(f_.Document().Loading());
        EXPECT_TRUE(f_.Shown().CurrentFile.isEmpty());
        EXPECT_TRUE(WaitFor([&] { return !heard.isEmpty(); }));
        EXPECT_EQ(heard, QStringList({" 1"}));
    }

    // A show drops the old read and asks for the new one at once: a wait goes on to that one.
    ASSERT_TRUE(SaveSolid(d_ + "d.png", 64, 48, Qt::green, "PNG"));
    ASSERT_TRUE(SaveSolid(d_ + "e.png", 64, 48, Qt::blue, "PNG"));
    LoadGate held(f_, d_ + "d.png");
    f_.ShowImageFile(d_ + "d.png", 0, 0, QString());
    ASSERT_TRUE(WaitFor([&] { return held.Waiting(); }));
    heard.clear();
    f_.Document().WhenApplied(&owner, [&](const QString& path, bool failed) {
        heard << QStringLiteral("%1 %2").arg(Name(path)).arg(failed);
    });
    f_.ShowImageFile(d_ + "e.png", 0, 0, QString());
    ASSERT_TRUE(WaitShown(f_));
    held.Open();
    f_.Document().WaitForWorkers();
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, QStringList({"e.png 0"}));
}

// The check after each applied load: a record that disagrees with the picture on screen is
// logged and put right. A rename of the file being read, made while its read was held, leaves the
// window naming the new name with a.png's picture on screen; the read of the old name comes to
// nothing, and the check reads the file under its new name.
TEST_F(ShownPicture, TheCheckAfterALoadPutsADisagreeingRecordRight)
{
    ASSERT_TRUE(f_.OpenImageFile(d_ + "b.png"));
    ASSERT_TRUE(WaitShown(f_));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f_.CheckShownRecord().isEmpty());
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* finding;
    };
    const Case cases[] = {
        {"a position of another file", [&] { f_.SetListPosition(2); }, "position 3"},
        {"a size not the picture's", [&] { f_.SetInfoSize(7, 5); }, "7 x 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plindertest::LogCapture log;
        c.spoil();
        const QStringList found = f_.CheckShownRecord();
        ASSERT_EQ(found.size(), 1);
        EXPECT_TRUE(found[0].contains(c.finding)) << found[0].toStdString();
        EXPECT_TRUE(log.Has({"warning", "Shown file check", c.finding}));
        EXPECT_EQ(f_.Shown().CurrentIndex, 1);
        EXPECT_EQ(f_.Shown().InfoWidth, 64);
        EXPECT_TRUE(f_.Status().TitleText().endsWith("[ 2 / 3 ]"));
        EXPECT_TRUE(f_.CheckShownRecord().isEmpty());
    }

    plindertest::LogCapture log;
    LoadGate gate(f_, d_ + "b.png");
    StepOntoHeldB(gate);
    f_.NewName = QStringLiteral("b2.png");
    f_.FileOps().RenameCurrentFile();
    EXPECT_EQ(Name(f_.Shown().CurrentFile), "b2.png");
    EXPECT_EQ(Name(f_.Shown().ShownFile), "a.png");
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return !f_.Document().Loading() && Name(f_.Shown().ShownFile) == "b2.png"; }));
    EXPECT_EQ(Dominant(CentreColour(f_)), 'g');
    EXPECT_EQ(f_.Shown().CurrentIndex, 1);
    EXPECT_FALSE(f_.Shown().LoadFailed);
    EXPECT_TRUE(log.Has({"Shown file check", "b2.png", "a.png"}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f_.CheckShownRecord().isEmpty());
}

// A file of the folder that cannot be read (garbage under a picture's name): the view is empty
// and says so, and the name, the position and the status line are that file's, not
// the picture left; Rename acts on it; the next step leaves nothing of the failure behind.
TEST_F(ShownPicture, AFileThatCannotBeReadIsNamedAndSaysSo)
{
    WriteBytes(d_ + "b.png", QByteArray(3000, '\x5a'));
    ASSERT_TRUE(f_.OpenImageFile(d_ + "a.png"));
    ASSERT_TRUE(WaitShown(f_));
    QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(WaitShown(f_));
    QCoreApplication::processEvents();
    EXPECT_EQ(f_.Shown().CurrentIndex, 1);
    EXPECT_EQ(Name(f_.Shown().CurrentFile), "b.png");
    EXPECT_EQ(f_.Shown().ShownFile, f_.Shown().CurrentFile);
    EXPECT_TRUE(f_.Shown().LoadFailed);
    EXPECT_FALSE(f_.Message()->isHidden());
    EXPECT_EQ(f_.Message()->text(), "Failed to read the file.");
    EXPECT_EQ(f_.Shown().InfoWidth, 0);
    EXPECT_TRUE(f_.Shown().FileTypeText.isEmpty());
    EXPECT_TRUE(f_.VaruzIr->IsEmpty());
    const QString title = f_.Status().TitleText();
    EXPECT_TRUE(title.startsWith(" b.png ") && title.endsWith("[ 2 / 3 ]")) << title.toStdString();
    EXPECT_TRUE(f_.CheckShownRecord().isEmpty());

    f_.NewName = QStringLiteral("b2.png");
    f_.FileOps().RenameCurrentFile();
    EXPECT_TRUE(QFileInfo::exists(d_ + "b2.png"));
    EXPECT_TRUE(QFileInfo::exists(d_ + "a.png"));
    EXPECT_EQ(Name(f_.Shown().CurrentFile), "b2.png");
    EXPECT_TRUE(f_.Questions.isEmpty()) << f_.Questions.join('|').toStdString();

    QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(WaitShown(f_));
    EXPECT_EQ(Name(f_.Shown().ShownFile), "c.png");
    EXPECT_EQ(Dominant(CentreColour(f_)), 'b');
    EXPECT_FALSE(f_.Shown().LoadFailed);
    EXPECT_TRUE(f_.Message()->isHidden());
    EXPECT_TRUE(f_.Status().TitleText().startsWith(" c.png  ( 64 x 48")) << f_.Status().TitleText().toStdString();
}

// An outside program deletes four of six pictures, the shown one among them. Whatever state the
// window was left in, the refresh rescans the folder and shows a picture that is still there,
// at its place in the list of two.
TEST(ShownPictureRefresh, TheListFollowsTheFolderWhateverStateTheWindowWasLeftIn)
{
    EnsureApp();
    const bool zipTool = !QStandardPaths::findExecutable("bsdtar").isEmpty();
    using TLeave = std::function<void(ScriptedFrame&, TMForm&, const QString& dir, std::unique_ptr<LoadGate>& gate)>;
    struct Case {
        const char* name;
        const char* format;  // of the pictures
        // Puts the window in the state; p1 is shown.
        TLeave leave;
    };
    const Case cases[] = {
        {"the next picture still being read", "PNG",
         [](ScriptedFrame& f, TMForm&, const QString& dir, std::unique_ptr<LoadGate>& gate) {
             // Held until the case ends: by then its file is gone and its read stale.
             gate = std::make_unique<LoadGate>(f, dir + "p2.png");
             f.GoNextImage(false);
             ASSERT_TRUE(WaitFor([&] { return gate->Waiting(); }));
         }},
        {"after a lossless turn", "JPEG",
         [](ScriptedFrame& f, TMForm&, const QString&, std::unique_ptr<LoadGate>&) {
             ASSERT_TRUE(LosslessJpegPlugin().LoadJpegPlugin());
             // The turn runs on a worker; its outcome comes once the file is written.
             TTransformResult outcome{TTransformResult::TKind::Started, QString()};
             f.Transforms().ApplyLosslessJpegTransform(f.Shown().CurrentFile, "R",
                                                       [&](const TTransformResult& r) { outcome = r; });
             f.Transforms().FinishLosslessTransforms();
             ASSERT_TRUE(outcome.Done()) << outcome.Message.toStdString();
             ASSERT_TRUE(WaitShown(f));
         }},
        {"back from an archive", "PNG",
         [zipTool](ScriptedFrame& f, TMForm&, const QString& dir, std::unique_ptr<LoadGate>&) {
             if (!zipTool)
                 return;
             QTemporaryDir zipDir;
             ASSERT_TRUE(SaveSolid(zipDir.path() + "/m.png", 32, 32, Qt::yellow, "PNG"));
             const QString zip = dir + "../book.zip";
             ASSERT_EQ(QProcess::execute("bsdtar", {"--format", "zip", "-C", zipDir.path(), "-cf", zip, "m.png"}), 0);
             const QString shown = f.Shown().CurrentFile;
             ASSERT_TRUE(frametest::OpenArchiveShown(f, zip));
             ASSERT_TRUE(WaitShown(f));
             ASSERT_TRUE(f.ArchiveMode());
             ASSERT_TRUE(f.OpenImageFile(shown));
             ASSERT_TRUE(WaitShown(f));
             ASSERT_FALSE(f.ArchiveMode());
         }},
        {"the restricted mode", "PNG",
         [](ScriptedFrame&, TMForm& form, const QString&, std::unique_ptr<LoadGate>&) { form.LockedMode = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString dir = root.path() + "/pics/";
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString ext = QLatin1String(c.format) == QLatin1String("JPEG") ? ".jpg" : ".png";
        for (int i = 1; i <= 6; ++i)
            ASSERT_TRUE(SaveSolid(dir + QStringLiteral("p%1").arg(i) + ext, 64, 48, i % 2 ? Qt::red : Qt::green, c.format));
        TMForm form;
        ScriptedFrame f;
        HostScope host(f, form);
        form.FormReady = true;
        f.Settings->RepeatMode = false;
        f.Settings->SmoothView2 = false;
        f.resize(400, 300);
        f.show();
        ASSERT_TRUE(f.OpenImageFile(dir + "p1" + ext));
        ASSERT_TRUE(WaitShown(f));
        std::unique_ptr<LoadGate> gate;
        c.leave(f, form, dir, gate);
        if (HasFatalFailure())
            return;

        for (int i = 1; i <= 4; ++i)
            ASSERT_TRUE(QFile::remove(dir + QStringLiteral("p%1").arg(i) + ext));
        f.FolderRefresh().RequestRefresh();
        // A tick may first give the zoom filter back after a resize: the rescan is on the next.
        for (int i = 0; i < 3 && f.FolderRefresh().RefreshPending(); ++i)
            f.FolderRefresh().SmartRefreshTimerTimer();
        EXPECT_FALSE(f.FolderRefresh().RefreshPending());
        EXPECT_EQ(f.Files().count(), 2);
        ASSERT_TRUE(WaitShown(f));
        QCoreApplication::processEvents();
        EXPECT_TRUE(QFileInfo::exists(f.Shown().ShownFile)) << f.Shown().ShownFile.toStdString();
        EXPECT_EQ(f.Shown().ShownFile, f.Shown().CurrentFile);
        EXPECT_EQ(f.Shown().CurrentIndex, f.Files().indexOf(f.Shown().CurrentFile));
        EXPECT_TRUE(f.Status().TitleText().endsWith(" / 2 ]")) << f.Status().TitleText().toStdString();
        EXPECT_TRUE(f.CheckShownRecord().isEmpty());
        gate.reset();
        form.LockedMode = false;
    }
}

// An outside program deletes four of six pictures, the edited one among them: no question
// comes by itself; the edited picture stays, with no place in the list of two, and the step
// away asks about its edits, then shows the picture that took its place.
TEST(ShownPictureRefresh, AnEditedPictureWhoseFileWentStaysUntilItIsLeft)
{
    EnsureApp();
    QTemporaryDir root;
    const QString dir = root.path() + "/pics/";
    ASSERT_TRUE(QDir().mkpath(dir));
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(SaveSolid(dir + QStringLiteral("p%1.png").arg(i), 64, 48, i % 2 ? Qt::red : Qt::green, "PNG"));
    TMForm form;
    ScriptedFrame f;
    HostScope host(f, form);
    form.FormReady = true;
    f.Settings->RepeatMode = false;
    f.Settings->SmoothView2 = false;
    f.resize(400, 300);
    f.show();
    ASSERT_TRUE(f.OpenImageFile(dir + "p1.png"));
    ASSERT_TRUE(WaitShown(f));
    f.RunCommand(TMainCommand::Negative);
    ASSERT_TRUE(WaitCommandsDone(f));
    ASSERT_EQ(f.Undo().UndoCount(), 1);

    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(QFile::remove(dir + QStringLiteral("p%1.png").arg(i)));
    f.FolderRefresh().RequestRefresh();
    for (int i = 0; i < 3 && f.FolderRefresh().RefreshPending(); ++i)
        f.FolderRefresh().SmartRefreshTimerTimer();
    EXPECT_FALSE(f.FolderRefresh().RefreshPending());
    EXPECT_EQ(f.Files().count(), 2);
    EXPECT_TRUE(f.Questions.isEmpty()) << f.Questions.join('|').toStdString();
    EXPECT_EQ(f.Shown().ShownFile, dir + "p1.png");
    EXPECT_EQ(f.Shown().CurrentIndex, -1);
    EXPECT_EQ(f.Undo().UndoCount(), 1);

    f.Answers = {mrNo};
    f.GoNextImage(false);
    EXPECT_EQ(f.Questions.size(), 1);
    ASSERT_TRUE(WaitShown(f));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.Shown().ShownFile, dir + "p5.png");
    EXPECT_EQ(f.Shown().CurrentIndex, 0);
    EXPECT_TRUE(f.Status().TitleText().endsWith(" / 2 ]")) << f.Status().TitleText().toStdString();
    EXPECT_TRUE(f.CheckShownRecord().isEmpty());
}

}  // namespace shown_picture_test
