#include "processing/ImageProcessor.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TImage.h"
#include "platform/core/Errors.h"
#include "platform/core/TBitmap.h"
#include "processing/ImageEditOperation.h"
#include "processing/UndoCopies.h"
#include "support/bitmap_helpers.h"
#include "support/qt_app.h"
#include "views/ImageView.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <vector>

namespace varuzirproc_test {

namespace {

using plindertest::BitmapBytes;

void FillNoise(TIEBitmap* b, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (int y = 0; y < b->Height(); ++y) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y));
        for (int i = 0; i < b->Width() * 3; ++i)
            p[i] = uint8_t(rng());
    }
}

TRGB Px(TIEBitmap* b, int x, int y) { return static_cast<TRGB*>(b->Scanline(y))[x]; }

// Selects the ellipse inscribed in the rectangle (inclusive corners).
void SelectEllipse(TIEMask* m, int x1, int y1, int x2, int y2)
{
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0, rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            if (dx * dx + dy * dy <= 1.0)
                m->SetPixel(x, y, 1);
        }
}

class ProcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plindertest::EnsureApp();
        view = std::make_unique<TVaruzIrView>();
        view->resize(200, 150);
        TIEBitmap* b = view->GetIEBitmap();
        b->Allocate(40, 30, ie24BGR);
        FillNoise(b, 1);
        view->Update();
        proc.SetAttachedVaruzIr(view.get());
    }
    TIEBitmap* Bmp() { return view->GetIEBitmap(); }

    std::unique_ptr<TVaruzIrView> view;
    TVaruzIrProc proc;
};

// The frame's protocol, as the viewer runs it.
void UndoStep(TVaruzIrProc& p)
{
    p.SaveRedoCaptioned(p.GetUndoCaption(0), 1);
    p.Undo();
    p.ClearUndo();
}

void RedoStep(TVaruzIrProc& p)
{
    p.AutoClearRedo = false;
    p.SaveUndoCaptioned(p.GetRedoCaption(0), 1);
    p.AutoClearRedo = true;
    p.Redo();
    p.ClearRedo();
}

}  // namespace

TEST_F(ProcTest, LimitsAndCaptions)
{
    proc.SetUndoLimit(0);
    EXPECT_EQ(proc.UndoLimit(), 1);
    proc.SetUndoLimit(-5);
    EXPECT_EQ(proc.UndoLimit(), 1);
    proc.SetUndoLimit(3);
    for (const char* c : {"a", "b", "c", "d"})
        proc.SaveUndoCaptioned(QString::fromLatin1(c), 1);
    EXPECT_EQ(proc.UndoCount(), 3);
    EXPECT_EQ(proc.GetUndoCaption(0), "d");
    EXPECT_EQ(proc.GetUndoCaption(2), "b");
    EXPECT_EQ(proc.GetUndoCaption(3), "");
    EXPECT_EQ(proc.GetUndoCaption(-1), "");
    proc.SetUndoCaption(1, "step");
    EXPECT_EQ(proc.GetUndoCaption(1), "step");
    proc.SetUndoCaption(7, "ignored");
    // The redo list has its own limit of the same size.
    for (int i = 0; i < 5; ++i)
        proc.SaveRedoCaptioned(QString::number(i), 1);
    EXPECT_EQ(proc.RedoCount(), 3);
    EXPECT_EQ(proc.GetRedoCaption(0), "4");
    proc.ClearAllUndo();
    proc.ClearAllRedo();
    EXPECT_EQ(proc.UndoCount() + proc.RedoCount(), 0);
}

TEST_F(ProcTest, TenOperationsWithSelectionsUndoAndRedoExactly)
{
    proc.SetUndoLimit(10);
    proc.AutoUndo = true;
    proc.AutoClearRedo = true;
    std::vector<std::vector<uint8_t>> states{BitmapBytes(Bmp())};
    std::vector<QString> captions;
    TIEMask* mask = view->Mask();
    auto select = [&](bool on) {
        mask->AllocateBits(Bmp()->Width(), Bmp()->Height(), 1);
        if (on)
            SelectEllipse(mask, 5, 4, 25, 20);
    };
    const std::vector<std::function<void()>> ops = {
        [&] { select(false), proc.Negative(); },
        [&] { select(true), proc.ConvertToGray(); },
        [&] { select(true), proc.Contrast(40); },
        [&] { select(false), proc.Contrast(-200); },
        [&] { select(true), proc.Negative(); },
        [&] { select(true), proc.ClearSel(0x0000FF); },
        [&] { select(false), proc.ImageResize(50, 36, 1, 1); },
        [&] { select(true), proc.CropSel(); },
        [&] { select(false), proc.Clear(); },
        [&] { select(false), proc.ImageResize(12, 9, 0, 0); },
    };
    for (auto& op : ops) {
        op();
        states.push_back(BitmapBytes(Bmp()));
        captions.push_back(proc.GetUndoCaption(0));
    }
    EXPECT_EQ(proc.UndoCount(), 10);
    EXPECT_EQ(captions[0], "Negative");
    EXPECT_EQ(captions[2], "Contrast 40");
    EXPECT_EQ(captions[6], "ImageResize 50,36");
    EXPECT_EQ(captions[7], "CropSel");
    // The selection kept the outside of the ellipse: its corner pixel did not turn gray.
    EXPECT_NE(states[1], states[2]);

    for (int i = 10; i > 0; --i) {
        select(false);
        UndoStep(proc);
        ASSERT_EQ(BitmapBytes(Bmp()), states[size_t(i - 1)]) << "undo to " << i - 1;
    }
    EXPECT_EQ(proc.UndoCount(), 0);
    EXPECT_EQ(proc.RedoCount(), 10);
    for (int i = 1; i <= 10; ++i) {
        RedoStep(proc);
        ASSERT_EQ(BitmapBytes(Bmp()), states[size_t(i)]) << "redo to " << i;
        EXPECT_EQ(proc.GetUndoCaption(0), captions[size_t(i - 1)]);
    }
    EXPECT_EQ(proc.UndoCount(), 10);
    EXPECT_EQ(proc.RedoCount(), 0);

    // A new edit after an undo empties the redo list only while AutoClearRedo is on.
    UndoStep(proc);
    proc.AutoClearRedo = false;
    proc.Negative();
    EXPECT_EQ(proc.RedoCount(), 1);
    proc.AutoClearRedo = true;
    proc.Negative();
    EXPECT_EQ(proc.RedoCount(), 0);
}

TEST_F(ProcTest, SelectionConfinesTheKernel)
{
    const auto before = BitmapBytes(Bmp());
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(Bmp());
    TIEMask* mask = view->Mask();
    SelectEllipse(mask, 10, 10, 30, 20);
    proc.Negative();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const TRGB a = Px(copy.get(), x, y), b = Px(Bmp(), x, y);
            if (mask->IsPointInside(x, y))
                ASSERT_EQ(b, (TRGB{uint8_t(255 - a.b), uint8_t(255 - a.g), uint8_t(255 - a.r)})) << x << "," << y;
            else
                ASSERT_EQ(b, a) << x << "," << y;
        }
    // Count within the box only.
    EXPECT_LE(proc.CountColors(), 21 * 11);
    (void)before;
}

TEST_F(ProcTest, CropSelAndClearSelAndResizeCanvas)
{
    proc.SetBackground(0x00FF00);  // green, red in the low byte
    EXPECT_EQ(view->Background(), 0x00FF00u);
    TIEMask* mask = view->Mask();
    SelectEllipse(mask, 4, 6, 24, 16);
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(Bmp());
    proc.CropSel();
    ASSERT_EQ(Bmp()->Width(), 21);
    ASSERT_EQ(Bmp()->Height(), 11);
    EXPECT_EQ(Px(Bmp(), 0, 0), (TRGB{0, 255, 0}));
    EXPECT_EQ(Px(Bmp(), 20, 10), (TRGB{0, 255, 0}));
    EXPECT_EQ(Px(Bmp(), 10, 5), Px(copy.get(), 14, 11));

    // Without a selection ClearSel only refreshes, but its caption is still pushed.
    proc.AutoUndo = true;
    view->Mask()->AllocateBits(21, 11, 1);
    const auto before = BitmapBytes(Bmp());
    proc.ClearSel(0xFFFFFF);
    EXPECT_EQ(BitmapBytes(Bmp()), before);
    EXPECT_EQ(proc.GetUndoCaption(0), "ClearSel");

    // A larger canvas, centred: old pixels in the middle, the new area in the background.
    proc.ImageResize(25, 15, 1, 1);
    ASSERT_EQ(Bmp()->Width(), 25);
    EXPECT_EQ(Px(Bmp(), 12, 7), Px(copy.get(), 14, 11));
    EXPECT_EQ(Px(Bmp(), 0, 0), (TRGB{0, 255, 0}));
    EXPECT_EQ(proc.GetUndoCaption(0), "ImageResize 25,15");
    proc.ImageResize(0, 10, 0, 0);
    EXPECT_EQ(Bmp()->Width(), 25);
}

TEST_F(ProcTest, FormatChecksAndTinyImages)
{
    proc.AutoUndo = true;
    // 24-bit-only operations leave other formats alone and push nothing.
    Bmp()->Allocate(6, 6, ie8gray);
    proc.Contrast(30);
    proc.ConvertToGray();
    EXPECT_EQ(proc.UndoCount(), 0);
    proc.Negative();
    EXPECT_EQ(proc.UndoCount(), 1);
    Bmp()->Allocate(8, 3, ie1bit);
    EXPECT_EQ(proc.CountColors(), 2);
    // A one-pixel-wide image is edited but leaves no entry.
    proc.ClearAllUndo();
    Bmp()->Allocate(1, 5, ie24BGR);
    Bmp()->Fill(0);
    proc.Negative();
    EXPECT_EQ(Px(Bmp(), 0, 4), (TRGB{255, 255, 255}));
    EXPECT_EQ(proc.UndoCount(), 0);
}

TEST_F(ProcTest, ClipboardCopyAndCut)
{
    QClipboard* cb = QGuiApplication::clipboard();
    TVaruzIrProc alone;
    TIEBitmap own(7, 5, ie24BGR);
    FillNoise(&own, 4);
    alone.AttachIEBitmap(&own);
    // Without a view the selection copy takes the whole image.
    alone.SelCopyToClip();
    QImage got = cb->image();
    ASSERT_EQ(got.size(), QSize(7, 5));
    EXPECT_EQ(got.pixel(6, 4), qRgb(Px(&own, 6, 4).r, Px(&own, 6, 4).g, Px(&own, 6, 4).b));
    EXPECT_TRUE(cb->mimeData()->hasFormat("image/bmp"));

    // A cut puts the box on the clipboard (outside the mask in the background) and clears.
    proc.SetBackground(0x0000FF);  // red
    proc.AutoUndo = true;
    SelectEllipse(view->Mask(), 2, 2, 12, 8);
    const TRGB centre = Px(Bmp(), 7, 5);
    proc.SelCutToClip();
    got = cb->image();
    ASSERT_EQ(got.size(), QSize(11, 7));
    EXPECT_EQ(got.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(got.pixel(5, 3), qRgb(centre.r, centre.g, centre.b));
    EXPECT_EQ(Px(Bmp(), 7, 5), (TRGB{0, 0, 255}));
    EXPECT_NE(Px(Bmp(), 0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(proc.GetUndoCaption(0), "SelCutToClip");
}

TEST_F(ProcTest, AttachmentLifecycle)
{
    // A refused nil attach keeps the view.
    proc.AttachIEBitmap(nullptr);
    EXPECT_EQ(proc.AttachedVaruzIr(), view.get());
    // The view goes away: the component falls back to an empty bitmap of its own.
    view.reset();
    EXPECT_EQ(proc.AttachedVaruzIr(), nullptr);
    ASSERT_NE(proc.WorkingBitmap(), nullptr);
    proc.Negative();
    EXPECT_EQ(proc.GetBackground(), 0u);

    // Without any working bitmap every operation does nothing.
    TVaruzIrProc bare;
    bare.AttachIEBitmap(nullptr);
    EXPECT_FALSE(bare.PrepareBitmap(ieAnyFormat));
    bare.AutoUndo = true;
    bare.Negative();
    bare.Clear();
    bare.CropSel();
    bare.SaveUndoCaptioned("x", 1);
    EXPECT_EQ(bare.UndoCount(), 0);
    EXPECT_EQ(bare.CountColors(), 0);
}

TEST(ProcImage, ImageControlAndPlatformBitmap)
{
    auto image = std::make_unique<TImage>();
    TBitmap* bmp = image->Bitmap();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(4, 3);
    int changes = 0;
    image->OnChange = [&](TImage*) { ++changes; };
    TVaruzIrProc proc;
    proc.SetAttachedTImage(image.get());
    EXPECT_EQ(proc.AttachedTImage(), image.get());
    proc.Negative();
    EXPECT_EQ(static_cast<uint8_t*>(bmp->ScanLine(2))[11], 255);
    EXPECT_EQ(changes, 1);
    // The picture grows behind the component's back: the next operation sees the new size.
    bmp->SetSize(6, 3);
    proc.Negative();
    EXPECT_EQ(static_cast<uint8_t*>(bmp->ScanLine(0))[17], 255);
    EXPECT_EQ(static_cast<uint8_t*>(bmp->ScanLine(0))[0], 0);
    // A refused nil attach while the image is attached; then the image goes away.
    proc.AttachTBitmap(nullptr);
    EXPECT_EQ(proc.AttachedTImage(), image.get());
    image.reset();
    EXPECT_EQ(proc.AttachedTImage(), nullptr);
    proc.Negative();

    TBitmap own;
    own.SetPixelFormat(pf24bit);
    own.SetSize(2, 2);
    proc.AttachTBitmap(&own);
    proc.Clear();  // background black
    proc.Negative();
    EXPECT_EQ(static_cast<uint8_t*>(own.ScanLine(1))[5], 255);
}

// The edit operation on a shown picture as the viewer keeps it: its component pushes its own
// entries and a new edit drops what could be redone. It starts with one step to undo and one
// to redo.
class EditOperation : public ProcTest {
protected:
    void SetUp() override
    {
        ProcTest::SetUp();
        proc.AutoUndo = true;
        proc.SetUndoLimit(10);
        proc.AutoClearRedo = true;
        proc.SaveUndoCaptioned(QStringLiteral("older"), 1);
        proc.SaveRedoCaptioned(QStringLiteral("undone"), 1);
        before = BitmapBytes(Bmp());
    }
    // The picture and both lists as they were before the edit.
    void ExpectAsBefore()
    {
        EXPECT_EQ(BitmapBytes(Bmp()), before);
        EXPECT_EQ(proc.UndoCount(), 1);
        EXPECT_EQ(proc.GetUndoCaption(0), "older");
        EXPECT_EQ(proc.RedoCount(), 1);
        EXPECT_TRUE(proc.AutoUndo);
        EXPECT_TRUE(proc.AutoClearRedo);
    }

    std::vector<uint8_t> before;
};

using TChange = TImageEditOperation::TChange;
using TResult = TImageEditOperation::TResult;

TEST_F(EditOperation, AFinishedChangeIsOneCaptionedStepThatBringsThePictureBack)
{
    bool autoUndoInside = true;
    const TResult result = TImageEditOperation(proc, QStringLiteral("Negative")).Run([&] {
        autoUndoInside = proc.AutoUndo;
        // The component's own operations push nothing more inside the edit.
        proc.Negative();
        proc.Flip(0);
    });
    EXPECT_EQ(result, TResult::Done);
    EXPECT_FALSE(autoUndoInside);
    EXPECT_TRUE(proc.AutoUndo);
    EXPECT_NE(BitmapBytes(Bmp()), before);
    EXPECT_EQ(proc.UndoCount(), 2);
    EXPECT_EQ(proc.GetUndoCaption(0), "Negative");
    EXPECT_EQ(proc.RedoCount(), 0);  // a new edit drops what could be redone
    proc.Undo();
    EXPECT_EQ(BitmapBytes(Bmp()), before);
}

TEST_F(EditOperation, AFailedOrThrowingChangeLeavesThePictureAndTheListsAsTheyWere)
{
    // Each change spoils the picture first, as a pass that stops half way does.
    auto spoil = [this] {
        Bmp()->Fill(0x123456);
        Bmp()->Allocate(7, 5, ie8gray);
    };
    const struct {
        const char* name;
        std::function<TResult(TImageEditOperation&)> run;
    } cases[] = {
        {"answers false", [&](TImageEditOperation& e) { return e.Run([&] { spoil(); return false; }); }},
        {"answers Failed", [&](TImageEditOperation& e) { return e.Run([&] { spoil(); return TChange::Failed; }); }},
        {"throws our error",
         [&](TImageEditOperation& e) { return e.Run([&] { spoil(); throw EPlinderError("broken pass"); }); }},
        {"runs out of memory", [&](TImageEditOperation& e) { return e.Run([&] { spoil(); throw std::bad_alloc(); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TImageEditOperation edit(proc, QStringLiteral("Sepia"));
        EXPECT_EQ(c.run(edit), TResult::Failed);
        ExpectAsBefore();
    }
}

TEST_F(EditOperation, AChangeThatChangedNothingLeavesNoStep)
{
    TIEBitmap* gray = Bmp();
    gray->SetPixelFormat(ie8gray);
    before = BitmapBytes(gray);
    const TResult result = TImageEditOperation(proc, QStringLiteral("ConvertToGray")).Run([&] {
        return proc.ConvertToGray() ? TChange::Done : TChange::Unchanged;  // 24-bit only
    });
    EXPECT_EQ(result, TResult::Unchanged);
    ExpectAsBefore();
}

TEST_F(EditOperation, WithoutRoomForTheStepTheChangeDoesNotRun)
{
    // The undo storage refuses the copy of the picture, while the change itself would need no
    // room at all.
    plindertest::TPixelLimitScope limit(int64_t(Bmp()->RowLen()) * Bmp()->Height() - 1);
    bool ran = false;
    const TResult result = TImageEditOperation(proc, QStringLiteral("Negative")).Run([&] {
        ran = true;
        proc.Negative();
    });
    limit.Lift();
    EXPECT_EQ(result, TResult::UndoRefused);
    EXPECT_FALSE(ran);
    ExpectAsBefore();

    // A picture too small to keep a step is refused the same way.
    Bmp()->Allocate(1, 1, ie24BGR);
    EXPECT_EQ(TImageEditOperation(proc, QString()).Run([&] { ran = true; }), TResult::UndoRefused);
    EXPECT_FALSE(ran);
}

TEST_F(EditOperation, ARedoKeepsTheRedoList)
{
    const TResult result =
        TImageEditOperation(proc, proc.GetRedoCaption(0), TImageEditOperation::TRedoList::Keep).Run([&] {
            proc.Redo();
        });
    EXPECT_EQ(result, TResult::Done);
    EXPECT_EQ(proc.UndoCount(), 2);
    EXPECT_EQ(proc.GetUndoCaption(0), "undone");
    EXPECT_EQ(proc.RedoCount(), 1);
}

// The viewer's steps back and forward, in which the picture and the newest entry change places.
class TakeBack : public ProcTest {
protected:
    void SetUp() override
    {
        ProcTest::SetUp();
        proc.SetUndoLimit(3);
        proc.AutoClearRedo = true;
    }
    void TearDown() override
    {
        gate.Open();
        proc.UndoCopies().SetWorkerGate(nullptr);
    }
    // An edit as the viewer makes one: the picture as it was goes onto the undo list.
    std::vector<uint8_t> Edit(const QString& caption, uint32_t seed)
    {
        EXPECT_EQ(TImageEditOperation(proc, caption).Run([&] { FillNoise(Bmp(), seed); }), TResult::Done);
        return BitmapBytes(Bmp());
    }
    int64_t PictureBytes() { return int64_t(Bmp()->RowLen()) * Bmp()->Height(); }
    bool InMemory(const TUndoCopy* c) { return c && proc.UndoCopies().InMemory(*c); }
    bool InFile(const TUndoCopy* c) { return c && proc.UndoCopies().InFile(*c); }

    // Holds the copies' worker before its next write or read until opened.
    struct TGate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = true;
        void Close(TVaruzIrProc& p)
        {
            {
                std::lock_guard lock(mutex);
                open = false;
            }
            p.UndoCopies().SetWorkerGate([this] {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return open; });
            });
        }
        void Open()
        {
            std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        }
    } gate;
};

TEST_F(TakeBack, StepsWithoutCopyingThePictureAndLeavesTheFilesToTheWorker)
{
    const std::vector<uint8_t> original = BitmapBytes(Bmp());
    const std::vector<uint8_t> edited = Edit(QStringLiteral("Noise"), 7);
    proc.UndoCopies().WaitIdle();
    EXPECT_TRUE(InFile(proc.UndoEntryCopy(0)));
    EXPECT_TRUE(InMemory(proc.UndoEntryCopy(0)));  // the next to be taken back

    // No second picture finds room, and nothing is written while the worker is held: the steps
    // hand the picture over and leave their copies' files to the worker.
    gate.Close(proc);
    plindertest::TPixelLimitScope limit(PictureBytes() - 1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(proc.TakeBackUndo());
        EXPECT_EQ(BitmapBytes(Bmp()), original);
        EXPECT_EQ(proc.UndoCount(), 0);
        ASSERT_EQ(proc.RedoCount(), 1);
        EXPECT_EQ(proc.GetRedoCaption(0), "Noise");
        EXPECT_TRUE(InMemory(proc.RedoEntryCopy(0)));
        EXPECT_FALSE(InFile(proc.RedoEntryCopy(0)));
        ASSERT_TRUE(proc.TakeBackRedo());
        EXPECT_EQ(BitmapBytes(Bmp()), edited);
        ASSERT_EQ(proc.UndoCount(), 1);
        EXPECT_EQ(proc.GetUndoCaption(0), "Noise");
        EXPECT_EQ(proc.RedoCount(), 0);
    }
    EXPECT_FALSE(proc.TakeBackRedo());  // nothing to redo
    EXPECT_EQ(BitmapBytes(Bmp()), edited);
    limit.Lift();
    gate.Open();
    proc.UndoCopies().WaitIdle();
    EXPECT_TRUE(InFile(proc.UndoEntryCopy(0)));
    EXPECT_TRUE(InMemory(proc.UndoEntryCopy(0)));
}

TEST_F(TakeBack, OnlyTheNextStepStaysInMemoryAndTheOthersComeBackFromTheirFiles)
{
    std::vector<std::vector<uint8_t>> states{BitmapBytes(Bmp())};
    const QStringList captions{"one", "two", "three", "four"};
    for (int i = 0; i < 4; ++i)
        states.push_back(Edit(captions[i], uint32_t(10 + i)));
    proc.UndoCopies().WaitIdle();
    // The limit of three dropped the oldest step.
    ASSERT_EQ(proc.UndoCount(), 3);
    EXPECT_EQ(proc.GetUndoCaption(2), "two");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(InFile(proc.UndoEntryCopy(i))) << i;
        EXPECT_EQ(InMemory(proc.UndoEntryCopy(i)), i == 0) << i;
    }
    for (int i = 4; i > 1; --i) {
        ASSERT_TRUE(proc.TakeBackUndo());
        EXPECT_EQ(BitmapBytes(Bmp()), states[size_t(i - 1)]) << i;
        EXPECT_EQ(proc.GetRedoCaption(0), captions[i - 1]);
        proc.UndoCopies().WaitIdle();
        // The new next step back has been read back from its file.
        if (proc.UndoCount() > 0) {
            EXPECT_TRUE(InMemory(proc.UndoEntryCopy(0))) << i;
        }
        EXPECT_TRUE(InMemory(proc.RedoEntryCopy(0)));
        EXPECT_TRUE(InFile(proc.RedoEntryCopy(0)));
        if (proc.RedoCount() > 1) {
            EXPECT_FALSE(InMemory(proc.RedoEntryCopy(1)));
        }
    }
    EXPECT_FALSE(proc.TakeBackUndo());
    for (int i = 2; i <= 4; ++i) {
        ASSERT_TRUE(proc.TakeBackRedo());
        EXPECT_EQ(BitmapBytes(Bmp()), states[size_t(i)]) << i;
        EXPECT_EQ(proc.GetUndoCaption(0), captions[i - 1]);
    }
    EXPECT_EQ(proc.RedoCount(), 0);
    // A new edit after a step back drops what could be redone.
    ASSERT_TRUE(proc.TakeBackUndo());
    Edit(QStringLiteral("five"), 20);
    EXPECT_EQ(proc.RedoCount(), 0);
}

TEST_F(TakeBack, APictureOverTheMemoryLimitGoesStraightToItsFileAndComesBackWhole)
{
    // A paletted picture with transparency: pixels, palette and alpha must all come back.
    TIEBitmap* b = Bmp();
    ASSERT_TRUE(b->Allocate(37, 23, ie8pal));
    for (int i = 0; i < 256; ++i)
        b->SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            b->SetPixel8(x, y, uint8_t(x * 5 + y));
            b->SetAlpha(x, y, uint8_t(x * y));
        }
    view->Update();
    auto snapshot = [&] {
        std::vector<uint8_t> bytes = BitmapBytes(b);
        for (int i = 0; i < b->PaletteLength(); ++i) {
            TRGB c{};
            b->GetPalette(i, c);
            bytes.insert(bytes.end(), {c.b, c.g, c.r});
        }
        if (b->HasAlphaChannel()) {
            const std::vector<uint8_t> alpha = BitmapBytes(b->GetAlphaChannel());
            bytes.insert(bytes.end(), alpha.begin(), alpha.end());
        }
        return bytes;
    };
    const std::vector<uint8_t> before = snapshot(), beforePixels = BitmapBytes(b);
    proc.UndoCopies().SetMemoryLimit(0);
    ASSERT_EQ(TImageEditOperation(proc, QStringLiteral("Clear")).Run([&] {
        b->Fill(0);
        b->SetPalette(0, TRGB{1, 2, 3});
        b->RemoveAlphaChannel();
    }), TResult::Done);
    EXPECT_TRUE(InFile(proc.UndoEntryCopy(0)));
    EXPECT_FALSE(InMemory(proc.UndoEntryCopy(0)));
    const std::vector<uint8_t> cleared = snapshot();

    // No room to read the step back: nothing changes.
    gate.Close(proc);
    {
        plindertest::TPixelLimitScope limit(PictureBytes() - 1);
        EXPECT_FALSE(proc.TakeBackUndo());
    }
    gate.Open();
    EXPECT_EQ(snapshot(), cleared);
    EXPECT_EQ(proc.UndoCount(), 1);
    EXPECT_EQ(proc.RedoCount(), 0);

    ASSERT_TRUE(proc.TakeBackUndo());
    EXPECT_EQ(snapshot(), before);
    ASSERT_TRUE(proc.TakeBackRedo());
    EXPECT_EQ(snapshot(), cleared);
    ASSERT_TRUE(proc.TakeBackUndo());
    EXPECT_EQ(snapshot(), before);
    ASSERT_TRUE(proc.TakeBackRedo());
    EXPECT_EQ(snapshot(), cleared);
    // Copies of a step leave it in place (the draw board reads one so).
    TIEBitmap copy;
    proc.RestoreUndoInto(0, &copy);
    EXPECT_EQ(BitmapBytes(&copy), beforePixels);
    proc.RestoreUndo(0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(proc.UndoCount(), 1);
}

// A step whose copy lies in its file only is read back on the worker when asked for, and then
// taken back without a read on the component's thread, whatever the memory limit; its news comes
// once, also when the read finds no room or the step goes first.
TEST_F(TakeBack, ABroughtStepIsReadOnTheWorkerAndTakenWithoutARead)
{
    struct Case {
        const char* name;
        int64_t memoryLimit;
        bool roomOnTheWorker;
        bool dropped;  // the steps are cleared before the worker reads
    } const cases[] = {{"kept in memory", int64_t(1) << 30, true, false},
                       {"over the memory limit", 0, true, false},
                       {"no room on the worker", int64_t(1) << 30, false, false},
                       {"step gone first", int64_t(1) << 30, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proc.ClearAllUndo();
        proc.ClearAllRedo();
        proc.UndoCopies().SetMemoryLimit(c.memoryLimit);
        const std::vector<uint8_t> original = BitmapBytes(Bmp());
        const std::vector<uint8_t> first = Edit(QStringLiteral("one"), 31);
        Edit(QStringLiteral("two"), 32);
        proc.UndoCopies().WaitIdle();
        gate.Close(proc);
        // Its copy was the next back: from memory when it fits, else read here as ever.
        ASSERT_TRUE(proc.TakeBackUndo());
        ASSERT_EQ(BitmapBytes(Bmp()), first);
        ASSERT_FALSE(InMemory(proc.UndoEntryCopy(0)));
        EXPECT_FALSE(proc.BringNextBack(false, [] {}));  // in memory: nothing to wait for

        std::atomic<int> ready{0};
        ASSERT_TRUE(proc.BringNextBack(true, [&ready] { ++ready; }));
        EXPECT_EQ(ready.load(), 0);
        std::optional<plindertest::TPixelLimitScope> noRoom;
        if (!c.roomOnTheWorker)
            noRoom.emplace(PictureBytes() - 1);
        if (c.dropped) {
            proc.ClearAllUndo();
            EXPECT_EQ(ready.load(), 1);
        }
        gate.Open();
        proc.UndoCopies().WaitIdle();
        EXPECT_EQ(ready.load(), 1);
        if (c.dropped || !c.roomOnTheWorker) {
            noRoom.reset();
            continue;
        }
        EXPECT_TRUE(InMemory(proc.UndoEntryCopy(0)));
        // Nothing is read back here: no room for a second picture is needed.
        plindertest::TPixelLimitScope limit(PictureBytes() - 1);
        ASSERT_TRUE(proc.TakeBackUndo());
        EXPECT_EQ(BitmapBytes(Bmp()), original);
        EXPECT_EQ(proc.RedoCount(), 2);
    }
}

// Steps, edits and clears given one after another while the worker writes and reads the copies
// of the steps before them: every picture comes back whole, the newest step's from memory, the
// older ones from their files.
TEST_F(TakeBack, QuickStepsWhileTheWorkerIsBusyBringBackEveryPictureWhole)
{
    struct Case {
        const char* name;
        int64_t memoryLimit;
    } const cases[] = {{"kept in memory and files", int64_t(1) << 30}, {"in files only", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proc.ClearAllUndo();
        proc.ClearAllRedo();
        proc.UndoCopies().SetMemoryLimit(c.memoryLimit);
        // Taller than the rows the worker writes between its looks at a stop.
        ASSERT_TRUE(Bmp()->Allocate(150, 211, ie24BGR));
        FillNoise(Bmp(), 99);
        std::vector<uint8_t> current = BitmapBytes(Bmp());
        std::vector<std::vector<uint8_t>> undo, redo;
        const auto push = [](std::vector<std::vector<uint8_t>>& list, std::vector<uint8_t> state) {
            if (list.size() >= 3)
                list.erase(list.begin());
            list.push_back(std::move(state));
        };
        std::mt19937 rng(7);
        for (int round = 0; round < 800; ++round) {
            SCOPED_TRACE(round);
            switch (rng() % 8) {
            case 0:
            case 1:
            case 2:
                push(undo, current);
                redo.clear();
                current = Edit(QStringLiteral("edit"), uint32_t(1000 + round));
                break;
            case 3:
            case 4:
                ASSERT_EQ(proc.TakeBackUndo(), !undo.empty());
                if (!undo.empty()) {
                    push(redo, current);
                    current = undo.back();
                    undo.pop_back();
                }
                break;
            case 5:
            case 6:
                ASSERT_EQ(proc.TakeBackRedo(), !redo.empty());
                if (!redo.empty()) {
                    push(undo, current);
                    current = redo.back();
                    redo.pop_back();
                }
                break;
            default:
                if (rng() % 2) {
                    proc.ClearAllUndo();
                    undo.clear();
                } else {
                    proc.ClearAllRedo();
                    redo.clear();
                }
                break;
            }
            ASSERT_EQ(BitmapBytes(Bmp()), current);
            ASSERT_EQ(proc.UndoCount(), int32_t(undo.size()));
            ASSERT_EQ(proc.RedoCount(), int32_t(redo.size()));
            if (!undo.empty() && rng() % 4 == 0) {
                TIEBitmap copy;
                proc.RestoreUndoInto(0, &copy);
                ASSERT_EQ(BitmapBytes(&copy), undo.back());
            }
        }
        // What the worker still does leaves the steps as they were.
        proc.UndoCopies().WaitIdle();
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            ASSERT_TRUE(proc.TakeBackUndo());
            ASSERT_EQ(BitmapBytes(Bmp()), *it);
        }
    }
}

}  // namespace varuzirproc_test
