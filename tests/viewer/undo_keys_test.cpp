// Ctrl+Z and Ctrl+Y on the shown picture: the picture and its undo step change places, so that
// a step back or forward needs no second copy of the picture on the window's thread, and the
// copies reach their files on the undo lists' worker.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "frame_support.h"
#include "processing/UndoCopies.h"
#include "support/bitmap_helpers.h"
#include "support/worker_gate.h"

#include <memory>

namespace undo_keys_test {

using namespace frametest;

namespace {

// Holds the undo lists' worker until opened, at the latest when it goes.
class THeldUndoWorker {
public:
    explicit THeldUndoWorker(TUndoCopies& copies) : copies_(copies)
    {
        copies_.SetWorkerGate([gate = gate_] { gate->Pass(); });
    }
    ~THeldUndoWorker()
    {
        gate_->Open();
        copies_.SetWorkerGate(nullptr);
    }
    void Open() { gate_->Open(); }

private:
    TUndoCopies& copies_;
    std::shared_ptr<plindertest::TWorkerGate> gate_ = std::make_shared<plindertest::TWorkerGate>();
};

// A 300 x 200 picture whose every pixel differs from its neighbours.
QImage Pattern()
{
    QImage img(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 5) & 255, (x + y * 3) & 255));
    return img;
}

// The shown picture is img, or its negative.
bool ShowsPicture(TFImageViewer& f, const QImage& img, bool negative)
{
    TIEBitmap* b = f.VaruzIr->GetIEBitmap();
    if (b->Width() != img.width() || b->Height() != img.height() || b->PixelFormat() != ie24BGR)
        return false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb want = img.pixel(x, y);
            const TRGB* p = b->PixelRGBAddress(x, y);
            const auto v = [negative](int c) { return negative ? 255 - c : c; };
            if (p->r != v(qRed(want)) || p->g != v(qGreen(want)) || p->b != v(qBlue(want)))
                return false;
        }
    return true;
}

}  // namespace

TEST(UndoKeys, StepBackAndForthWithoutRoomForASecondPicture)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString path = dir.path() + "/p.png";
    const QImage img = Pattern();
    ASSERT_TRUE(img.save(path));
    ScriptedFrame f;
    f.resize(600, 400);
    f.show();
    ASSERT_TRUE(f.OpenImageFile(path));
    ASSERT_TRUE(WaitShown(f));
    QTest::keyClick(f.VaruzIr, Qt::Key_N);  // the negative, one undo step
    ASSERT_TRUE(WaitCommandsDone(f));
    ASSERT_EQ(f.Undo().UndoCount(), 1);
    ASSERT_TRUE(ShowsPicture(f, img, true));
    const QString caption = f.Undo().GetUndoCaption(0);
    TUndoCopies& copies = f.Undo().UndoCopies();
    copies.WaitIdle();

    // The undo lists' worker is held, and no copy of the picture finds room.
    THeldUndoWorker held(copies);
    TIEBitmap* b = f.VaruzIr->GetIEBitmap();
    plindertest::TPixelLimitScope limit(int64_t(b->RowLen()) * b->Height() - 1);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::keyClick(f.VaruzIr, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(ShowsPicture(f, img, false));
        EXPECT_EQ(f.Undo().UndoCount(), 0);
        ASSERT_EQ(f.Undo().RedoCount(), 1);
        EXPECT_EQ(f.Undo().GetRedoCaption(0), caption);
        EXPECT_FALSE(f.Edits().UndoEnabled());
        EXPECT_TRUE(f.Edits().RedoEnabled());
        QTest::keyClick(f.VaruzIr, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_TRUE(ShowsPicture(f, img, true));
        ASSERT_EQ(f.Undo().UndoCount(), 1);
        EXPECT_EQ(f.Undo().GetUndoCaption(0), caption);
        EXPECT_EQ(f.Undo().RedoCount(), 0);
        EXPECT_TRUE(f.Edits().UndoEnabled());
        EXPECT_FALSE(f.Edits().RedoEnabled());
    }
    // Nothing was written on the window's thread: the newest step's copy waits for the worker.
    EXPECT_FALSE(copies.InFile(*f.Undo().UndoEntryCopy(0)));
    limit.Lift();
    held.Open();
    copies.WaitIdle();
    EXPECT_TRUE(copies.InFile(*f.Undo().UndoEntryCopy(0)));
    EXPECT_TRUE(f.Edits().HasUnsavedEdits());
}

// A step whose picture lies in its file only (the second Ctrl+Z after two edits) is read back on
// the undo lists' worker: the window paints and takes keys meanwhile, with the wait cursor over
// the picture, and the keys given after it run once it is taken, in order; a step to another
// picture drops it.
TEST(UndoKeys, AStepReadBackFromItsFileLeavesTheWindowAnswering)
{
    EnsureApp();
    struct Case {
        const char* name;
        Qt::Key key;  // pressed while the step is read back
    } const cases[] = {{"a key given meanwhile runs after it", Qt::Key_N},
                       {"a step to the next picture drops it", Qt::Key_Right}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QImage img = Pattern();
        ASSERT_TRUE(img.save(dir.path() + "/a.png"));
        ASSERT_TRUE(SaveSolid(dir.path() + "/b.png", 64, 48, Qt::green, "PNG"));
        ScriptedFrame f;
        f.resize(600, 400);
        f.show();
        ASSERT_TRUE(f.OpenImageFile(dir.path() + "/a.png"));
        ASSERT_TRUE(WaitShown(f));
        QTest::keyClick(f.VaruzIr, Qt::Key_N);
        ASSERT_TRUE(WaitCommandsDone(f));
        QTest::keyClick(f.VaruzIr, Qt::Key_N);
        ASSERT_TRUE(WaitCommandsDone(f));
        ASSERT_EQ(f.Undo().UndoCount(), 2);
        TUndoCopies& copies = f.Undo().UndoCopies();
        copies.WaitIdle();

        // The worker is held: the first step comes from memory, the second waits for it.
        THeldUndoWorker held(copies);
        QTest::keyClick(f.VaruzIr, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(ShowsPicture(f, img, true));
        ASSERT_FALSE(copies.InMemory(*f.Undo().UndoEntryCopy(0)));
        QTest::keyClick(f.VaruzIr, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(f.Document().Reads().Busy());
        EXPECT_EQ(f.VaruzIr->viewport()->cursor().shape(), Qt::WaitCursor);
        EXPECT_TRUE(ShowsPicture(f, img, true));
        EXPECT_EQ(f.Undo().UndoCount(), 1);
        PaintCounter paints;
        f.VaruzIr->viewport()->installEventFilter(&paints);
        f.VaruzIr->viewport()->update();
        EXPECT_TRUE(plindertest::WaitFor([&] { return paints.paints > 0; }));
        f.VaruzIr->viewport()->removeEventFilter(&paints);
        f.Answers = {mrNo};
        QTest::keyClick(f.VaruzIr, c.key);
        if (c.key == Qt::Key_N) {
            EXPECT_TRUE(f.Document().Commands().Waiting());
            EXPECT_TRUE(ShowsPicture(f, img, true));
        }

        held.Open();
        ASSERT_TRUE(WaitCommandsDone(f));
        EXPECT_TRUE(plindertest::WaitFor([&] { return f.VaruzIr->viewport()->cursor().shape() != Qt::WaitCursor; }));
        if (c.key == Qt::Key_N) {
            // Back to the picture as it was read, then its negative: a new step.
            EXPECT_TRUE(ShowsPicture(f, img, true));
            EXPECT_EQ(f.Undo().UndoCount(), 1);
            EXPECT_EQ(f.Undo().RedoCount(), 0);
            ASSERT_TRUE(f.Edits().UndoEnabled());
            QTest::keyClick(f.VaruzIr, Qt::Key_Z, Qt::ControlModifier);
            ASSERT_TRUE(WaitCommandsDone(f));
            EXPECT_TRUE(ShowsPicture(f, img, false));
        } else {
            EXPECT_EQ(f.Shown().CurrentFile, dir.path() + "/b.png");
            EXPECT_EQ(f.Undo().UndoCount(), 0);
            EXPECT_EQ(Dominant(CentreColour(f)), 'g');
        }
        copies.WaitIdle();
    }
}

}  // namespace undo_keys_test
