// The quick colour effects (one undo step each, the selection's box only) and the launch of the
// tool windows through the launch table: refusals, hand-overs, the frame's state while a window
// runs, and the message for a window that is not there.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QTransform>
#include <QKeySequence>

#include <functional>

#include "frame_support.h"
#include "support/bitmap_helpers.h"
#include "viewer/editing/ViewerSaveAs.h"
#include "processing/core/SepiaTone.h"
#include "views/ViewSelection.h"
#include "viewer/editing/ToolWindowLaunch.h"
#include "viewer/editing/HistogramSize.h"

namespace quick_effects_test {

namespace {

using namespace frametest;

// Every pixel differs from its neighbours, so a change anywhere shows.
QImage Pattern(int w, int h)
{
    // Red steps by 7 from column to column and green by 11 from row to row, both modulo 256. Since
    // 7 and 11 share no factor with 256, no two pixels of a 60 x 40 pattern are equal, so a
    // misplaced pixel shows as well as a changed one. Pixel (30, 20), for one, is (210, 220, 128).
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7) & 255, (y * 11) & 255, (x * y + 40) & 255));
    return img;
}

// Copies width * 3 bytes a row, so padding at the end of a row never enters a comparison. The
// bitmap must hold three bytes a pixel. The result does not tell the shape: 60 x 40 and 40 x 60
// both give 7200 bytes, so tests that turn the picture check its width as well.
QByteArray Pixels(TIEBitmap* b)
{
    QByteArray out;
    for (int y = 0; y < b->Height(); ++y)
        out.append(reinterpret_cast<const char*>(b->PixelRGBAddress(0, y)), b->Width() * 3);
    return out;
}

// Compares the three channels at one position of two 24-bit bitmaps. The position must lie inside
// both, as nothing here checks it.
bool SamePixel(TIEBitmap* a, TIEBitmap* b, int x, int y)
{
    const TRGB* p = a->PixelRGBAddress(x, y);
    const TRGB* q = b->PixelRGBAddress(x, y);
    return p->r == q->r && p->g == q->g && p->b == q->b;
}

// Each test starts with a 60 x 40 picture on screen, nothing selected by the fixture. PNG keeps
// every pixel, so the shown picture can be compared with Pattern(60, 40) directly.
class FrameWithPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(Pattern(60, 40).save(dir_.path() + "/p.png"));
        f_.resize(400, 300);
        ASSERT_TRUE(f_.OpenImageFile(dir_.path() + "/p.png"));
        EXPECT_TRUE(frametest::WaitShown(f_));
        // Pixels and SamePixel read the rows as three-byte TRGB values; with any other pixel
        // format their answers would mean nothing, so the test stops here.
        ASSERT_EQ(f_.VaruzIr->GetIEBitmap()->PixelFormat(), ie24BGR);
    }
    // Declared first because members are built in order: the application object has to exist
    // before the frame, which is a widget. Destruction runs the other way, so the frame goes
    // before the folder its picture lies in.
    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    ScriptedFrame f_;
};

TEST_F(FrameWithPicture, EachQuickEffectIsOneUndoStepThatRestoresEveryPixel)
{
    struct Case {
        const char* name;
        void (TToolWindowLauncher::*command)();
        bool selection;
    };
    const Case cases[] = {
        {"gray", &TToolWindowLauncher::Menu_GrayClick, false},
        {"sepia", &TToolWindowLauncher::Menu_SepiaClick, false},
        {"negative", &TToolWindowLauncher::Menu_NegativeClick, false},
        {"gray in a selection", &TToolWindowLauncher::Menu_GrayClick, true},
        {"sepia in a selection", &TToolWindowLauncher::Menu_SepiaClick, true},
        {"negative in a selection", &TToolWindowLauncher::Menu_NegativeClick, true},
    };
    TIEBitmap* bmp = f_.VaruzIr->GetIEBitmap();
    // All cases share one frame and one picture, so each must end with the original pixels and
    // both undo lists empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap before;
        // Keeps the old pixels by position for the checks around the box, while the byte array
        // below serves the comparison of the whole picture.
        before.Assign(bmp);
        const QByteArray original = Pixels(bmp);
        if (c.selection) {
            // The base is set before the box is selected, so that the numbers count pixels of the
            // picture and match those SamePixel is asked for.
            f_.VaruzIr->Selection().Base = iesbBitmap;
            f_.VaruzIr->Select(10, 5, 30, 20, 0);  // x 10..29, y 5..19
        }
        const int32_t undoBefore = f_.Undo().UndoCount();
        (f_.Tools().*c.command)();
        // An effect may be finished on a worker, so the pixels and the undo count are read only
        // once no command is outstanding.
        ASSERT_TRUE(WaitCommandsDone(f_));
        EXPECT_EQ(f_.Undo().UndoCount(), undoBefore + 1);
        // Without this an effect that did nothing would pass, since the undo check below would
        // compare the original with itself.
        ASSERT_NE(Pixels(bmp), original);
        if (c.selection) {
            // Right and bottom bounds are exclusive: from 10 with width 20 the last column is 29,
            // and from 5 with height 15 the last row is 19. The three probes outside sit directly
            // against the box, so a box one pixel too wide or too tall fails.
            EXPECT_TRUE(SamePixel(bmp, &before, 9, 10)) << "left of the box";
            EXPECT_TRUE(SamePixel(bmp, &before, 30, 10)) << "right of the box";
            EXPECT_TRUE(SamePixel(bmp, &before, 15, 20)) << "below the box";
            EXPECT_FALSE(SamePixel(bmp, &before, 29, 19)) << "last pixel of the box";
            f_.VaruzIr->ClearSelection(false);
        }
        f_.Edits().UndoEdit();
        EXPECT_EQ(Pixels(bmp), original);
        // The undo above leaves its step to be redone; both lists are emptied so that no step of
        // this case reaches the next one.
        f_.Undo().ClearAllUndo();
        f_.Undo().ClearAllRedo();
    }
}

// N hands the picture to a worker and returns at once: the picture on screen is untouched under
// the wait cursor, and R given meanwhile waits for the negative and turns it. Each is one undo
// step.
TEST_F(FrameWithPicture, TheNegativeIsMadeOnAWorkerAndTheNextCommandWaitsForIt)
{
    TIEBitmap* bmp = f_.VaruzIr->GetIEBitmap();
    const QByteArray original = Pixels(bmp);
    const TRGB corner = *bmp->PixelRGBAddress(0, 39);  // bottom left, top left once turned right
    QTest::keyClick(f_.VaruzIr, Qt::Key_N);
    // Read straight after the key, before the test waits for anything: a change visible here could
    // only have been made within the key's own handling.
    EXPECT_EQ(Pixels(bmp), original) << "the negative was made on the interface thread";
    EXPECT_TRUE(f_.VaruzIr->WaitCursorHeld());
    QTest::keyClick(f_.VaruzIr, Qt::Key_R);
    EXPECT_TRUE(f_.Document().Commands().Waiting());
    // The width is still 60, so R was put off and not applied to the picture as it stood before
    // the negative.
    EXPECT_EQ(bmp->Width(), 60);

    ASSERT_TRUE(WaitCommandsDone(f_));
    EXPECT_FALSE(f_.VaruzIr->WaitCursorHeld());
    ASSERT_EQ(f_.Undo().UndoCount(), 2);
    ASSERT_EQ(bmp->Width(), 40);
    // A right turn takes (x, y) to (39 - y, x), so (0, 39) lands on (0, 0). The pattern has (0,
    // 173, 40) there, which the negative makes (255, 82, 215). Both commands must have acted for
    // this to hold.
    const TRGB* p = bmp->PixelRGBAddress(0, 0);
    EXPECT_EQ(int(p->r), 255 - corner.r);
    EXPECT_EQ(int(p->g), 255 - corner.g);
    EXPECT_EQ(int(p->b), 255 - corner.b);
    // A step whose copy went to its file is read back on a worker: each is waited for.
    f_.Edits().UndoEdit();
    ASSERT_TRUE(WaitCommandsDone(f_));
    f_.Edits().UndoEdit();
    ASSERT_TRUE(WaitCommandsDone(f_));
    EXPECT_EQ(Pixels(f_.VaruzIr->GetIEBitmap()), original);
}

// R, L, H and V are made on a worker too: the picture on screen is untouched under the wait
// cursor meanwhile and N given meanwhile waits for the turn. The outcome is Qt's own turn or
// mirror of the picture, negated; undo gives back every pixel.
TEST_F(FrameWithPicture, TurnsAndMirrorsAreMadeOnAWorkerAndTheNextCommandWaitsForThem)
{
    const QImage source = Pattern(60, 40);
    struct Case {
        Qt::Key key;
        QImage expected;
    };
    // Qt's y axis points down, so a rotation by 90 is clockwise, as R is. The quarter turns expect
    // 40 x 60, the mirrors 60 x 40.
    const Case cases[] = {
        {Qt::Key_R, source.transformed(QTransform().rotate(90))},
        {Qt::Key_L, source.transformed(QTransform().rotate(-90))},
        {Qt::Key_H, source.mirrored(true, false)},
        {Qt::Key_V, source.mirrored(false, true)},
    };
    const QByteArray original = Pixels(f_.VaruzIr->GetIEBitmap());
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        // The same pointer is read again after the commands, so the test relies on the frame
        // keeping its bitmap object through a turn and changing only what it holds.
        TIEBitmap* bmp = f_.VaruzIr->GetIEBitmap();
        QTest::keyClick(f_.VaruzIr, c.key);
        EXPECT_EQ(Pixels(bmp), original) << "the turn was made on the interface thread";
        EXPECT_TRUE(f_.VaruzIr->WaitCursorHeld());
        QTest::keyClick(f_.VaruzIr, Qt::Key_N);
        EXPECT_TRUE(f_.Document().Commands().Waiting());

        ASSERT_TRUE(WaitCommandsDone(f_));
        EXPECT_FALSE(f_.VaruzIr->WaitCursorHeld());
        ASSERT_EQ(f_.Undo().UndoCount(), 2);
        // In this format pixel() reports alpha 255, and invertPixels leaves alpha alone by
        // default, so the values can be compared whole with those qRgb builds below.
        QImage expected = c.expected.convertToFormat(QImage::Format_RGB32);
        expected.invertPixels();
        // The sizes must agree before the loop, which addresses the bitmap by the expected
        // picture's bounds.
        ASSERT_EQ(bmp->Width(), expected.width());
        ASSERT_EQ(bmp->Height(), expected.height());
        // Mismatches are counted, so a wrong turn gives one failure with a number instead of up to
        // 2400 messages.
        int wrong = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const TRGB* p = bmp->PixelRGBAddress(x, y);
                wrong += qRgb(p->r, p->g, p->b) != expected.pixel(x, y);
            }
        EXPECT_EQ(wrong, 0);
        // Undo goes backwards: first the negative, then the turn. Each has to be complete before
        // the next is asked for.
        f_.Edits().UndoEdit();
        ASSERT_TRUE(WaitCommandsDone(f_));
        f_.Edits().UndoEdit();
        ASSERT_TRUE(WaitCommandsDone(f_));
        EXPECT_EQ(Pixels(f_.VaruzIr->GetIEBitmap()), original);
        // Two undos have emptied the undo list already; only the redo list is left to clear before
        // the next case expects exactly two steps.
        f_.Undo().ClearAllRedo();
    }
}

// The limit is one byte below what the picture's rows take: with rows of 180 bytes, 7200 - 1 =
// 7199. An effect must therefore give up before touching a pixel, as it could not be undone.
TEST_F(FrameWithPicture, AQuickEffectWithoutRoomForItsUndoStepIsToldAndChangesNothing)
{
    TIEBitmap* bmp = f_.VaruzIr->GetIEBitmap();
    const QByteArray original = Pixels(bmp);
    // The picture itself is there; only a second copy of it finds no room.
    plindertest::TPixelLimitScope limit(int64_t(bmp->RowLen()) * bmp->Height() - 1);
    for (void (TToolWindowLauncher::*command)() :
         {&TToolWindowLauncher::Menu_GrayClick, &TToolWindowLauncher::Menu_SepiaClick,
          &TToolWindowLauncher::Menu_NegativeClick}) {
        // Emptied for each command, so that the comparison below also proves the message came
        // exactly once.
        f_.Questions.clear();
        (f_.Tools().*command)();
        ASSERT_TRUE(WaitCommandsDone(f_));
        EXPECT_EQ(f_.Questions, QStringList{"Failed to apply the changes: there is not enough memory."});
        EXPECT_EQ(Pixels(bmp), original);
        EXPECT_EQ(f_.Undo().UndoCount(), 0);
    }
}

TEST(SepiaTone, ToneOfWhiteAndBlack)
{
    // White: value 99 of hue 40 and saturation 40 is (99, 86, 59) of 99, then + 8.
    TIEBitmap b;
    b.Allocate(2, 1, ie24BGR);
    *b.PixelRGBAddress(0, 0) = TRGB{255, 255, 255};
    *b.PixelRGBAddress(1, 0) = TRGB{0, 0, 0};
    // Traced for white: 99 of 99 gives 255, and 8 more is capped at 255; 86 of 99 gives 222, then
    // 230; 59 of 99 gives 152, then 160. Black has value 0, so only the added 8 remains in each
    // channel.
    SepiaToneRect(&b, 0, 0, 2, 1, 40, 40, 8);
    const TRGB w = *b.PixelRGBAddress(0, 0), k = *b.PixelRGBAddress(1, 0);
    EXPECT_EQ(w.r, 255);
    EXPECT_EQ(w.g, 230);
    EXPECT_EQ(w.b, 160);
    EXPECT_EQ(k.r, 8);
    EXPECT_EQ(k.g, 8);
    EXPECT_EQ(k.b, 8);
    // Bounds beyond the bitmap are clamped, not overrun.
    SepiaToneRect(&b, 0, 0, 99, 99, 40, 40, 8);
}

TEST(QuickEffects, AnEmptyViewIsLeftAlone)
{
    EnsureApp();
    ScriptedFrame f;
    f.Tools().Menu_GrayClick();
    f.Tools().Menu_SepiaClick();
    f.Tools().Menu_NegativeClick();
    EXPECT_EQ(f.Undo().UndoCount(), 0);
}

TEST(HistogramWorkingCopy, LargePicturesAreFittedInto1024By768)
{
    EXPECT_EQ(HistogramWorkingSize(4000, 3000), QSize(1024, 768));
    // A picture below both limits keeps its size; it is not enlarged to fill them.
    EXPECT_EQ(HistogramWorkingSize(1023, 767), QSize(1023, 767));
    EXPECT_EQ(HistogramWorkingSize(1024, 100), QSize(1024, 100));
    // The tighter side sets the scale for both: 1024 / 4000 = 0.256 makes the height 256. In the
    // next line the height decides, 768 / 3000 = 0.256, and the width becomes 256.
    EXPECT_EQ(HistogramWorkingSize(4000, 1000), QSize(1024, 256));
    EXPECT_EQ(HistogramWorkingSize(1000, 3000), QSize(256, 768));
}

// Replaces one row's function for the time of a test.
class OpenerScope {
public:
    // The id must have a row, as the entry is used without a check. The table is shared by the
    // whole program, so the old function is saved before the new one goes in.
    OpenerScope(TToolWindowId id, TToolWindowOpener open) : entry_(FindToolWindow(id))
    {
        saved_ = entry_->Open;
        entry_->Open = std::move(open);
    }
    // Runs on an early return from a failed ASSERT too, so later tests find the table as it was.
    // It also takes out functions that refer to a test's local variables before those are gone.
    ~OpenerScope() { entry_->Open = saved_; }

private:
    TToolWindowEntry* entry_;
    TToolWindowOpener saved_;
};

TEST(ToolWindowTable, EveryWindowHasOneRowWithItsCaption)
{
    const TToolWindowId ids[] = {TToolWindowId::Resize,        TToolWindowId::CropBoard, TToolWindowId::EnhanceColors,
                                 TToolWindowId::SharpenBlur,   TToolWindowId::Histogram, TToolWindowId::DrawBoard,
                                 TToolWindowId::Print,         TToolWindowId::Email,     TToolWindowId::DownloadMemoryCard,
                                 TToolWindowId::ScanBoard,     TToolWindowId::Wallpaper};
    // Equal counts, together with each of the distinct ids being found below, leave no room for a
    // second row of one id or a row of an unlisted one.
    EXPECT_EQ(ToolWindowTable().size(), std::size(ids));
    for (TToolWindowId id : ids) {
        const TToolWindowEntry* e = FindToolWindow(id);
        ASSERT_NE(e, nullptr) << int(id);
        EXPECT_FALSE(e->Caption.isEmpty());
    }
}

TEST_F(FrameWithPicture, AWindowNotBuiltYetIsReportedAndNothingElseHappens)
{
    // An empty function in the row is what marks a window as not available; the caption in the
    // message still comes from the row.
    OpenerScope none(TToolWindowId::ScanBoard, {});
    f_.Tools().ScanBoard();
    ASSERT_EQ(f_.Questions.size(), 1);
    EXPECT_EQ(f_.Questions[0], kToolWindowNotAvailable.arg("Acquire Images from Scanner"));
    EXPECT_FALSE(f_.Shown().ViewBusy);
}

TEST_F(FrameWithPicture, LaunchesHandOverAndSetTheFramesStateWhileTheWindowRuns)
{
    // What the opener saw during its call. The frame's flags are cleared again by the time the
    // command returns, so they have to be noted while the window is supposedly open.
    struct Seen {
        int calls = 0;
        TToolWindowRequest request;
        bool viewBusy = false, cropActive = false, saving = false;
        int bitmapW = 0;
    } seen;
    auto record = [&](const TToolWindowRequest& r) {
        ++seen.calls;
        seen.request = r;
        seen.viewBusy = f_.Shown().ViewBusy;
        seen.cropActive = f_.Tools().IsCropBoardActive();
        seen.saving = f_.SaveAs().InProgress();
        // The width is read during the call, because a handed-over copy need not outlive it.
        // Afterwards the pointer in the saved request is only compared, never followed. Zero
        // stands for no bitmap handed over.
        seen.bitmapW = r.Bitmap ? r.Bitmap->Width() : 0;
    };
    struct Case {
        const char* name;
        TToolWindowId id;
        std::function<void()> command;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"resize", TToolWindowId::Resize, [&] { f_.Tools().Resize(); },
         [&] { EXPECT_TRUE(seen.viewBusy); }},
        {"colours page", TToolWindowId::EnhanceColors, [&] { f_.Tools().AtPage(TToolWindowId::EnhanceColors, 1); },
         [&] {
             EXPECT_TRUE(seen.viewBusy);
             EXPECT_EQ(seen.request.Page, 1);
         }},
        {"sketch page", TToolWindowId::SharpenBlur, [&] { f_.Tools().AtPage(TToolWindowId::SharpenBlur, 2); },
         [&] { EXPECT_EQ(seen.request.Page, 2); }},
        {"crop board", TToolWindowId::CropBoard, [&] { f_.Tools().CropBoard(); },
         [&] {
             EXPECT_TRUE(seen.cropActive);
             EXPECT_EQ(seen.bitmapW, 60);
             EXPECT_NE(seen.request.Bitmap, f_.VaruzIr->GetIEBitmap()) << "a copy, not the shown picture";
         }},
        {"histogram", TToolWindowId::Histogram, [&] { f_.Tools().Histogram1Click(); },
         [&] {
             EXPECT_EQ(seen.bitmapW, 60);
             EXPECT_EQ(seen.request.Caption, " - p.png");
         }},
        {"memory card", TToolWindowId::DownloadMemoryCard, [&] { f_.Tools().DownloadMemoryCard("/media/card"); },
         [&] {
             EXPECT_TRUE(seen.saving);
             EXPECT_EQ(seen.request.Path, "/media/card");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned anew rather than declared here, since the recorder and the checks hold
        // references to this one object.
        seen = Seen{};
        OpenerScope scope(c.id, record);
        c.command();
        // There is no wait before this: with the picture loaded, a launch calls its opener before
        // the command returns, and only once.
        ASSERT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.request.Frame, &f_);
        c.check();
        // All three flags are checked after every window, whichever of them it had set, so none
        // may be left on.
        EXPECT_FALSE(f_.Shown().ViewBusy);
        EXPECT_FALSE(f_.Tools().IsCropBoardActive());
        EXPECT_FALSE(f_.SaveAs().InProgress());
    }
    EXPECT_TRUE(f_.Questions.isEmpty());
}

// A window asked for just after a step, while the frame still reads the new picture on its
// worker, opens over that picture once it has come: never over the old one under the new name.
TEST_F(FrameWithPicture, AWindowAskedForDuringALoadOpensOverTheNewPicture)
{
    ASSERT_TRUE(Pattern(30, 20).save(dir_.path() + "/q.png"));
    int shownWidth = 0, handedWidth = 0;
    auto record = [&](const TToolWindowRequest& r) {
        shownWidth = f_.VaruzIr->GetIEBitmap()->Width();
        // Where no copy is handed over, the window works on the picture on screen, so that width
        // counts as the one it was given.
        handedWidth = r.Bitmap ? r.Bitmap->Width() : shownWidth;
    };
    struct Case {
        const char* name;
        TToolWindowId id;
        std::function<void()> command;
    };
    const Case cases[] = {
        {"resize", TToolWindowId::Resize, [&] { f_.RunCommand(TMainCommand::Resize); }},
        {"crop board", TToolWindowId::CropBoard, [&] { f_.RunCommand(TMainCommand::Crop); }},
        {"histogram", TToolWindowId::Histogram, [&] { f_.RunCommand(TMainCommand::Histogram); }},
    };
    const char* files[] = {"q.png", "p.png"};
    const int widths[] = {30, 60};
    // The file alternates so that each step leads to the other picture: p.png is shown at first,
    // then come q.png (30 wide), p.png (60) and q.png again. The width tells which picture the
    // opener met.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        OpenerScope scope(c.id, record);
        shownWidth = handedWidth = 0;
        f_.ShowImageFile(dir_.path() + "/" + files[i % 2], 0, 0, QString());
        // The case means something only if the command is given while the read is still going on.
        ASSERT_TRUE(f_.Document().Loading());
        c.command();
        EXPECT_EQ(shownWidth, 0);  // not over the picture being left
        ASSERT_TRUE(frametest::WaitCommandsDone(f_));
        EXPECT_EQ(shownWidth, widths[i % 2]);
        EXPECT_EQ(handedWidth, widths[i % 2]);
        EXPECT_FALSE(f_.Document().Loading());
    }
}

// A large JPEG comes reduced, its full size to follow a second later. A command on its real
// pixels given meanwhile acts on the full picture: every window opens over it, and an edit
// changes it.
TEST(ToolWindowLaunch, ACommandOnTheRealPixelsOfAReducedPictureGetsTheFullSize)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString big = dir.path() + "/big.jpg";
    ASSERT_TRUE(SaveSolid(big, 4000, 3000, Qt::red, "JPEG"));
    QSize seen;
    // The picture on screen as the window opens: what it works on or is handed a copy of.
    auto record = [&](const TToolWindowRequest& r) {
        // Reached through the request, because every case below builds a frame of its own.
        TIEBitmap* b = r.Frame->VaruzIr->GetIEBitmap();
        seen = QSize(b->Width(), b->Height());
    };
    struct Case {
        const char* name;
        TMainCommand command;
        TToolWindowId window;  // ScanBoard: an edit, no window
        QSize full;
    };
    const Case cases[] = {
        {"crop board", TMainCommand::Crop, TToolWindowId::CropBoard, {4000, 3000}},
        {"draw board", TMainCommand::Draw, TToolWindowId::DrawBoard, {4000, 3000}},
        {"enhance colours", TMainCommand::Colors, TToolWindowId::EnhanceColors, {4000, 3000}},
        {"sharpen", TMainCommand::SharpenBlur, TToolWindowId::SharpenBlur, {4000, 3000}},
        {"resize", TMainCommand::Resize, TToolWindowId::Resize, {4000, 3000}},
        {"print", TMainCommand::Print, TToolWindowId::Print, {4000, 3000}},
        {"e-mail", TMainCommand::Email, TToolWindowId::Email, {4000, 3000}},
        {"wallpaper", TMainCommand::Wallpaper, TToolWindowId::Wallpaper, {4000, 3000}},
        {"histogram", TMainCommand::Histogram, TToolWindowId::Histogram, {4000, 3000}},
        {"negative", TMainCommand::Negative, TToolWindowId::ScanBoard, {4000, 3000}},
        {"rotate right", TMainCommand::RotateRight, TToolWindowId::ScanBoard, {3000, 4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new frame for each case: once the full size has been fetched, the picture is no longer
        // a reduced one.
        ScriptedFrame f;
        ReloadHold hold(f);
        f.resize(800, 600);
        f.show();
        ASSERT_TRUE(f.OpenImageFile(big));
        ASSERT_TRUE(WaitShown(f));
        // These two checks establish the starting point: the picture on screen is smaller than the
        // file's and its full size is still to come.
        ASSERT_LT(f.VaruzIr->GetIEBitmap()->Width(), 4000);
        ASSERT_TRUE(f.Prefetch().FullSizePending());
        // A default QSize is -1 x -1, so an opener that was never called cannot pass for one that
        // met the full picture.
        seen = QSize();
        OpenerScope scope(c.window, record);
        f.RunCommand(c.command);
        ASSERT_TRUE(WaitCommandsDone(f));
        if (c.window != TToolWindowId::ScanBoard) {
            EXPECT_EQ(seen, c.full);
        } else {
            // One step only: fetching the full size is not itself an edit. The turned case expects
            // 3000 x 4000, which shows that the turn was made on the full picture.
            EXPECT_EQ(f.Undo().UndoCount(), 1);
            EXPECT_EQ(QSize(f.VaruzIr->GetIEBitmap()->Width(), f.VaruzIr->GetIEBitmap()->Height()), c.full);
        }
    }
}

TEST(ToolWindowLaunch, AnEmptyPictureOpensOnlyTheWindowsThatNeedNone)
{
    EnsureApp();
    ScriptedFrame f;
    int calls = 0;
    auto count = [&](const TToolWindowRequest&) { ++calls; };
    // The wallpaper and scanner rows are replaced as well, so a launch let through only raises the
    // count and opens no real window.
    OpenerScope a(TToolWindowId::Resize, count), b(TToolWindowId::CropBoard, count),
        c(TToolWindowId::Histogram, count), d(TToolWindowId::Wallpaper, count), e(TToolWindowId::ScanBoard, count);
    f.Tools().Resize();
    f.Tools().CropBoard();
    f.Tools().Histogram1Click();
    f.Tools().Wallpaper();
    EXPECT_EQ(calls, 0);
    // Scanning brings in pictures instead of working on one, so it is the one launch here that
    // goes ahead; the count rises from 0 to 1.
    f.Tools().ScanBoard();
    EXPECT_EQ(calls, 1);
}

TEST(ToolWindowLaunch, AModalWindowRunsAndGivesItsResult)
{
    EnsureApp();
    ScriptedFrame f;
    QDialog dialog;
    // Queued before the call below, which blocks until the dialog is finished. The timer fires
    // inside the dialog's own event loop; set up after the call, it would come too late to end it.
    QTimer::singleShot(0, &dialog, [&] { dialog.done(QDialog::Accepted); });
    EXPECT_EQ(f.Tools().RunModalOwned(&dialog), QDialog::Accepted);
    // No dialog gives 0, the same value as QDialog::Rejected, so a caller that tests for Accepted
    // needs no separate case.
    EXPECT_EQ(f.Tools().RunModalOwned(nullptr), 0);
}

}  // namespace

}  // namespace quick_effects_test
