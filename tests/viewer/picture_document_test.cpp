// The shown picture's load on the document's worker, as the user meets it through the frame:
// a load held on its worker leaves the window answering, a newer step overtakes it (its result
// never comes on screen) and a further key goes on from the newest step; a file that cannot be
// read shows the frame's message as any other.
#include "frame_support.h"

#include <QPaintEvent>
#include <QTest>

namespace picture_document_test {

using namespace frametest;

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class PictureDocumentOnFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::red};
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(SaveSolid(d_ + QStringLiteral("p%1.png").arg(i), 64, 48, colours[i], "PNG"));
        WriteBytes(d_ + "q.jpg", QByteArray("not a picture at all"));
        f_.Settings->RepeatMode = false;
        f_.resize(400, 300);
        f_.show();
    }
    QString Shown() const { return QFileInfo(f_.Shown().CurrentFile).fileName(); }
    // The held file's result has come back and gone the way of a stale one.
    void FinishHeld(LoadGate& gate)
    {
        gate.Open();
        f_.Document().WaitForWorkers();
        QCoreApplication::processEvents();
    }

    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    QString d_;
    ScriptedFrame f_;
};

}  // namespace

TEST_F(PictureDocumentOnFrame, TheWindowAnswersWhileALoadIsHeld)
{
    ASSERT_TRUE(f_.OpenImageFile(d_ + "p0.png"));
    ASSERT_TRUE(WaitShown(f_));
    LoadGate gate(f_, d_ + "p1.png");
    QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
    ASSERT_TRUE(f_.Document().Loading());

    // A repaint asked for meanwhile is painted, with the picture the user still sees.
    PaintCounter counter;
    f_.VaruzIr->viewport()->installEventFilter(&counter);
    f_.VaruzIr->viewport()->update();
    EXPECT_TRUE(plindertest::WaitFor([&] { return counter.paints > 0; }));
    f_.VaruzIr->viewport()->removeEventFilter(&counter);
    EXPECT_EQ(Dominant(CentreColour(f_)), 'r');
    // A key acts on it as well: the zoom of the picture on show.
    const double zoom = f_.VaruzIr->ZoomPercent();
    QTest::keyClick(f_.VaruzIr, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_GT(f_.VaruzIr->ZoomPercent(), zoom);
    EXPECT_TRUE(f_.Document().Loading());

    gate.Open();
    ASSERT_TRUE(WaitShown(f_));
    EXPECT_EQ(Shown(), "p1.png");
    EXPECT_EQ(Dominant(CentreColour(f_)), 'g');
}

// Right twice while the first step's picture is held: the second goes on from the first and
// is shown. Back to the held file: its new request is shown, and the held one, stopped, never
// comes on screen, not even after its worker has ended.
TEST_F(PictureDocumentOnFrame, ANewerStepOvertakesAHeldLoad)
{
    ASSERT_TRUE(f_.OpenImageFile(d_ + "p0.png"));
    ASSERT_TRUE(WaitShown(f_));
    LoadGate gate(f_, d_ + "p1.png");
    QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
    QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(WaitShown(f_));
    EXPECT_EQ(Shown(), "p2.png");
    EXPECT_EQ(f_.Shown().CurrentIndex, 2);
    EXPECT_EQ(Dominant(CentreColour(f_)), 'b');

    QTest::keyClick(f_.VaruzIr, Qt::Key_Left);
    ASSERT_TRUE(WaitShown(f_));
    FinishHeld(gate);
    EXPECT_EQ(Shown(), "p1.png");
    EXPECT_EQ(f_.Shown().CurrentIndex, 1);
    EXPECT_FALSE(f_.Shown().LoadFailed);
    EXPECT_FALSE(f_.Message()->isVisible());
    EXPECT_EQ(Dominant(CentreColour(f_)), 'g');
    EXPECT_FALSE(f_.Document().Loading());
}

// Stale results in both directions between a picture and a file that cannot be read: the
// newest request alone decides what is shown and whether the message is up.
TEST_F(PictureDocumentOnFrame, TheNewestRequestAloneDecidesPictureOrMessage)
{
    struct Case {
        const char* held;
        const char* newest;
        bool failed;
        char colour;
    };
    const Case cases[] = {{"p1.png", "q.jpg", true, '?'}, {"q.jpg", "p1.png", false, 'g'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newest);
        ASSERT_TRUE(f_.OpenImageFile(d_ + "p0.png"));
        ASSERT_TRUE(WaitShown(f_));
        LoadGate gate(f_, d_ + c.held);
        f_.ShowImageFile(d_ + c.held, 0, 0, QString());
        ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
        f_.ShowImageFile(d_ + c.newest, 0, 0, QString());
        ASSERT_TRUE(WaitShown(f_));
        FinishHeld(gate);
        EXPECT_EQ(Shown(), c.newest);
        EXPECT_EQ(f_.Shown().LoadFailed, c.failed);
        EXPECT_EQ(f_.Message()->isVisible(), c.failed);
        if (c.failed) {
            EXPECT_EQ(f_.Message()->text(), QStringLiteral("Failed to read the file."));
            EXPECT_TRUE(f_.VaruzIr->IsEmpty());
            EXPECT_EQ(f_.Shown().InfoWidth, 0);
        } else {
            EXPECT_EQ(Dominant(CentreColour(f_)), c.colour);
            EXPECT_EQ(f_.Shown().InfoWidth, 64);
        }
    }
}

// A wait on the picture asked for last: the stale result never ends it, the newer request's
// does, once, with its path and whether the read failed; a waiter that has gone is never
// called; with no load pending the wait ends at once with the shown file.
TEST_F(PictureDocumentOnFrame, AWaitOnTheLoadEndsOnceTheNewestPictureIsApplied)
{
    ASSERT_TRUE(f_.OpenImageFile(d_ + "p0.png"));
    ASSERT_TRUE(WaitShown(f_));
    QStringList heard;
    QObject owner;
    auto note = [&](const char* who) {
        return [&heard, who](const QString& path, bool failed) {
            heard << QStringLiteral("%1 %2 %3").arg(who, QFileInfo(path).fileName()).arg(failed);
        };
    };
    LoadGate gate(f_, d_ + "p1.png");
    f_.ShowImageFile(d_ + "p1.png", 0, 0, QString());
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
    f_.Document().WhenApplied(&owner, note("before"));
    f_.ShowImageFile(d_ + "q.jpg", 0, 0, QString());
    f_.Document().WhenApplied(&owner, note("after"));
    {
        QObject gone;
        f_.Document().WhenApplied(&gone, note("gone"));
    }
    ASSERT_TRUE(WaitShown(f_));
    FinishHeld(gate);
    EXPECT_EQ(heard, QStringList({"before q.jpg 1", "after q.jpg 1"}));

    heard.clear();
    f_.ShowImageFile(d_ + "p2.png", 0, 0, QString());
    ASSERT_TRUE(WaitShown(f_));
    EXPECT_TRUE(heard.isEmpty());
    f_.Document().WhenApplied(&owner, note("settled"));
    EXPECT_EQ(heard, QStringList({"settled p2.png 0"}));
}

}  // namespace picture_document_test
