// An edit held on its worker while each road that would change, resample or free the shown
// pixels runs: the pixels the worker reads stay as they are, and what the road does comes after
// the edit (a step away asks about it first).
#include "frame_support.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include "viewer/editing/WorkerEdits.h"

using frametest::ScriptedFrame;

namespace {

// The change of an edit, held on the worker until opened; leaving scope opens it.
class EditHold {
public:
    ~EditHold() { Open(); }
    TWorkerEdits::TChange Negative()
    {
        return [this](TVaruzIrProc& proc) {
            std::unique_lock lock(mutex_);
            inside_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::milliseconds(plindertest::kWaitLimitMs), [this] { return open_; });
            proc.Negative();
            return TImageEditOperation::TChange::Done;
        };
    }
    bool Inside()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(plindertest::kWaitLimitMs), [this] { return inside_; });
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Holds the next edit again.
    void Close()
    {
        std::lock_guard lock(mutex_);
        open_ = inside_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inside_ = false, open_ = false;
};

// The picture's quadrants: red, green, blue and gray, larger than the view.
bool SaveQuadrants(const QString& path)
{
    QImage img(1600, 1200, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, 800, 600, QColor(220, 30, 30));
    p.fillRect(800, 0, 800, 600, QColor(30, 200, 30));
    p.fillRect(0, 600, 800, 600, QColor(30, 30, 220));
    p.fillRect(800, 600, 800, 600, QColor(128, 128, 128));
    p.end();
    return img.save(path, "JPEG", 92);
}

QColor At(TIEBitmap* b, double fx, double fy)
{
    const TRGB* p = b->PixelRGBAddress(int32_t(b->Width() * fx), int32_t(b->Height() * fy));
    return QColor(p->r, p->g, p->b);
}

class WorkerEditHeld : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        ASSERT_TRUE(SaveQuadrants(d_ + "a.jpg"));
        ASSERT_TRUE(frametest::SaveSolid(d_ + "b.jpg", 320, 240, Qt::green, "JPEG"));
        f_.Settings->BestFitWhenOpen = 1;
        f_.Settings->SmoothView2 = true;
        f_.resize(640, 480);
        f_.show();
        ASSERT_TRUE(f_.OpenImageFile(d_ + "a.jpg"));
        ASSERT_TRUE(frametest::WaitShown(f_));
        ASSERT_TRUE(frametest::FinishFullSize(f_));
        ASSERT_EQ(f_.VaruzIr->GetIEBitmap()->Width(), 1600);
    }
    // Starts the held negative of the shown picture; its pixels are then read by the worker.
    void StartEdit()
    {
        ASSERT_TRUE(f_.WorkerEdits().Applies());
        f_.WorkerEdits().Run("Negative", hold_.Negative(), nullptr);
        ASSERT_TRUE(hold_.Inside());
        shown_ = f_.VaruzIr->GetIEBitmap();
        rows_ = shown_->Scanline(0);
        std::memcpy(first_, rows_, sizeof first_);
    }
    // The worker's pixels are where they were, as they were.
    void ExpectUntouched()
    {
        EXPECT_EQ(f_.VaruzIr->GetIEBitmap(), shown_);
        EXPECT_EQ(shown_->Width(), 1600);
        EXPECT_EQ(shown_->Scanline(0), rows_);
        EXPECT_EQ(std::memcmp(first_, shown_->Scanline(0), sizeof first_), 0);
    }
    // The shown picture is the negative of a.jpg, at its full size.
    void ExpectNegative()
    {
        TIEBitmap* b = f_.VaruzIr->GetIEBitmap();
        ASSERT_EQ(b->Width(), 1600);
        EXPECT_EQ(frametest::Dominant(At(b, 0.75, 0.75)), '?');
        const QColor tl = At(b, 0.25, 0.25), tr = At(b, 0.75, 0.25);
        EXPECT_NEAR(tl.red(), 35, 24);
        EXPECT_NEAR(tl.green(), 225, 24);
        EXPECT_NEAR(tr.red(), 225, 24);
        EXPECT_NEAR(tr.green(), 55, 24);
        EXPECT_EQ(f_.Undo().UndoCount(), 1);
    }

    struct App {
        App() { plindertest::EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    QString d_;
    ScriptedFrame f_;
    EditHold hold_;  // after the frame: opened before the frame waits for its worker
    TIEBitmap* shown_ = nullptr;
    const void* rows_ = nullptr;
    uint8_t first_[64] = {};
};

}  // namespace

TEST_F(WorkerEditHeld, TheFitAndProfileOfTheShownPictureWaitForTheEdit)
{
    const struct {
        const char* road;
        std::function<void(ScriptedFrame&)> run;
    } roads[] = {
        // Full screen's fit: the smoothed copy for the ring, with the embedded profile.
        {"fit and smoothing cache", [](ScriptedFrame& f) { f.Prefetch().SmoothAndCacheCurrent(); }},
        {"embedded profile", [](ScriptedFrame& f) { f.Prefetch().ApplyPendingProfile(); }},
        {"full size", [](ScriptedFrame& f) { f.Prefetch().FinishDeferredLoad(true, true, true); }},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        ASSERT_NO_FATAL_FAILURE(StartEdit());
        r.run(f_);
        QCoreApplication::processEvents();
        ExpectUntouched();
        hold_.Open();
        ASSERT_TRUE(frametest::WaitCommandsDone(f_));
        ExpectNegative();
        // Back to the picture as it was, for the next road.
        f_.Edits().UndoEdit();
        ASSERT_TRUE(frametest::WaitCommandsDone(f_));
        f_.Undo().ClearAllRedo();
        f_.Undo().ClearAllUndo();
        hold_.Close();
    }
}

TEST_F(WorkerEditHeld, ACopyWaitsForTheEditAndTakesIt)
{
    ASSERT_NO_FATAL_FAILURE(StartEdit());
    QGuiApplication::clipboard()->clear();
    f_.CopyImage1Click();  // Ctrl+C
    QCoreApplication::processEvents();
    EXPECT_TRUE(f_.Document().Commands().Waiting());
    ExpectUntouched();
    hold_.Open();
    ASSERT_TRUE(frametest::WaitCommandsDone(f_));
    ExpectNegative();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_EQ(copied.width(), 1600);
    EXPECT_NEAR(qRed(copied.pixel(400, 300)), 35, 24);
    EXPECT_NEAR(qGreen(copied.pixel(400, 300)), 225, 24);
}

// A step given while the edit is made waits for it and asks about it: the picture goes only with
// the user's word. Cancel keeps the edit; No, asked again, lets it go with the picture.
TEST_F(WorkerEditHeld, AStepAwayWaitsForTheEditAndAsksAboutIt)
{
    ASSERT_NO_FATAL_FAILURE(StartEdit());
    f_.Answers = {mrCancel};
    f_.GoNextImage(false);
    QCoreApplication::processEvents();
    ExpectUntouched();
    EXPECT_TRUE(f_.Questions.isEmpty());
    hold_.Open();
    ASSERT_TRUE(frametest::WaitCommandsDone(f_));
    EXPECT_EQ(f_.Questions.size(), 1);
    EXPECT_TRUE(f_.Shown().CurrentFile.endsWith("a.jpg"));
    ExpectNegative();
    f_.Answers = {mrNo};
    f_.GoNextImage(false);
    ASSERT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(f_.Questions.size(), 2);
    EXPECT_TRUE(f_.Shown().CurrentFile.endsWith("b.jpg"));
    EXPECT_EQ(frametest::Dominant(frametest::CentreColour(f_)), 'g');
    EXPECT_EQ(f_.Undo().UndoCount(), 0);
}

// A bitmap that cannot leave the view stays with its readers: nothing may change it yet.
TEST(ShownPictureReads, AReleaseThatCannotTakeThePixelsKeepsThemBusy)
{
    TShownPictureReads reads;
    reads.SetDetach([] { return std::unique_ptr<TIEBitmap>(); });
    bool stopped = false, changed = false;
    const int32_t read = reads.Begin([&] { stopped = true; });
    EXPECT_FALSE(reads.Release());
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(reads.Busy());
    reads.Change([&] { changed = true; });
    EXPECT_FALSE(changed);
    reads.End(read);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(reads.Busy());
    EXPECT_TRUE(reads.Release());
}
