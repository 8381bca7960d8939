// State of the image view: image handling, paint locks, callbacks, messages and the delayed
// high-quality zoom with its worker thread.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>

#include "imaging/TIEMask.h"
#include "io/ImageIO.h"
#include "platform/qt/TIEMessageEvent.h"
#include "view_support.h"

namespace view_state_test {

using namespace viewtest;

TEST(ViewState, ImageOperations)
{
    auto v = MakeView(50, 50, 1, 100);
    EXPECT_FALSE(v->IsEmpty());
    v->SetBackground(0x00FF00);
    v->Assign(static_cast<TVaruzIrView*>(nullptr));  // keeps the size, fills with the background
    EXPECT_EQ(v->GetIEBitmap()->Width(), 1);
    EXPECT_EQ(v->GetIEBitmap()->Height(), 100);
    EXPECT_EQ(*v->GetIEBitmap()->PixelRGBAddress(0, 99), (TRGB{0, 255, 0}));
    v->ClearImage();
    EXPECT_EQ(v->GetIEBitmap()->Width(), 1);
    EXPECT_EQ(v->GetIEBitmap()->Height(), 1);
    EXPECT_TRUE(v->IsEmpty());

    v->SetDpi(0, 150);
    EXPECT_EQ(v->DpiX(), 300);
    EXPECT_EQ(v->DpiY(), 150);

    auto other = MakeView(50, 50, 7, 9);
    other->SetBackground(0x123456);
    other->SetDpi(72, 96);
    int32_t changes = 0;
    v->OnImageChange = [&](TVaruzIrView*) { ++changes; };
    v->Assign(other.get());
    EXPECT_EQ(v->GetIEBitmap()->Width(), 7);
    EXPECT_EQ(v->Background(), 0x123456u);
    EXPECT_EQ(v->DpiX(), 72);
    EXPECT_EQ(changes, 1);
}

TEST(ViewState, NewImageSizeReallocatesTheMaskAndAlpha)
{
    auto v = MakeView(50, 50, 10, 10);
    TIEBitmap* b = v->GetIEBitmap();
    b->GetAlphaChannel()->Fill(7);
    b->Allocate(30, 20, ie24BGR);  // the alpha channel keeps its old size
    b->GetAlphaChannel()->Allocate(10, 10, ie8gray);
    v->Update();
    EXPECT_EQ(v->Mask()->Width, 30);
    EXPECT_EQ(b->GetAlphaChannel()->Width(), 30);
    EXPECT_EQ(b->GetAlphaChannel()->GetPixel8(29, 19), 255);
}

TEST(ViewState, RemoveAlphaChannelMergesTowardsTheBackground)
{
    auto v = MakeView(50, 50, 2, 1);
    v->SetBackground(0x646464);  // 100 in every channel
    TIEBitmap* b = v->GetIEBitmap();
    *b->PixelRGBAddress(0, 0) = TRGB{200, 200, 200};
    *b->PixelRGBAddress(1, 0) = TRGB{50, 50, 50};  // darker than the background
    b->GetAlphaChannel()->Fill(128);
    v->RemoveAlphaChannel(true);
    EXPECT_FALSE(b->HasAlphaChannel());
    EXPECT_EQ(b->PixelRGBAddress(0, 0)->r, 150);
    EXPECT_EQ(b->PixelRGBAddress(1, 0)->r, 75);
}

TEST(ViewState, PaintLockAndUpdate)
{
    auto v = MakeView(50, 50, 10, 10);
    int32_t updates = 0;
    v->SetAutoFit(true);  // every Update reports a zoom change
    v->OnViewChange = [&](TVaruzIrView*, int32_t change) { updates += change; };
    EXPECT_EQ(v->UnlockPaint(), 0);  // already 0: still updates
    EXPECT_EQ(updates, 1);
    v->LockPaint();
    v->LockPaint();
    EXPECT_EQ(v->DecPaintLock(), 1);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(v->UnlockPaint(), 0);
    EXPECT_EQ(updates, 2);
}

TEST(ViewState, BitmapChangeCallbacksAndDestruction)
{
    auto v = MakeView(50, 50, 10, 10);
    std::vector<bool> calls;
    auto* reg = v->RegisterBitmapChangeEvent([&](TIEView*, bool destroying) { calls.push_back(destroying); });
    auto caller = PatternBitmap(5, 5);
    v->AttachBitmap(caller.get());
    EXPECT_EQ(v->GetIEBitmap(), caller.get());
    EXPECT_EQ(v->ImageExtentWidth(), 5);
    v->AttachBitmap(nullptr);  // a new bitmap of its own: no callback, no update
    EXPECT_NE(v->GetIEBitmap(), caller.get());
    v->RemoveBitmapChangeEvent(nullptr);
    v->RegisterBitmapChangeEvent([&](TIEView*, bool destroying) { calls.push_back(destroying); });
    v->RemoveBitmapChangeEvent(reg);
    v.reset();
    EXPECT_EQ(calls, (std::vector<bool>{false, true}));
    EXPECT_EQ(caller->Width(), 5);  // the caller's bitmap is left alone
}

TEST(ViewState, UpdateMessageFromAnotherThread)
{
    auto v = MakeView(50, 50, 10, 10);
    v->GetIEBitmap()->Allocate(33, 44, ie24BGR);
    std::thread([&] { IEPostMessage(v.get(), IEM_UPDATE); }).join();
    EXPECT_EQ(v->ImageExtentWidth(), 10);
    QCoreApplication::sendPostedEvents(v.get());
    EXPECT_EQ(v->ImageExtentWidth(), 33);
    IEPostMessage(v.get(), IEM_DSHOWNEWFRAME);  // no video source: ignored
    QCoreApplication::sendPostedEvents(v.get());
}

TEST(ViewState, CursorOnlyForAnOwnedView)
{
    EnsureApp();
    QWidget owner;
    auto* owned = new TVaruzIrView(&owner);
    owned->SetViewCursor(QCursor(Qt::CrossCursor));
    EXPECT_EQ(owned->viewport()->cursor().shape(), Qt::CrossCursor);
    TVaruzIrView alone;
    alone.SetViewCursor(QCursor(Qt::CrossCursor));
    EXPECT_NE(alone.viewport()->cursor().shape(), Qt::CrossCursor);
}

TEST(ViewState, GetIOAttachesOnce)
{
    auto v = MakeView(50, 50, 10, 10);
    TVaruzIrIO* io = v->GetIO();
    EXPECT_EQ(io->AttachedVaruzIr(), v.get());
    EXPECT_EQ(v->GetIO(), io);
}

// A component the view's owner lends: loads reach the view while lent; handed back, it keeps no
// tie to the view, neither while the view goes on with its own nor after the view is gone.
TEST(ViewState, ALentIOServesTheViewUntilHandedBack)
{
    auto v = MakeView(50, 50, 10, 10);
    TVaruzIrIO* own = v->GetIO();
    TVaruzIrIO lent;
    int32_t progress = 0;
    v->SetOnProgress([&](void*, int32_t) { ++progress; });
    v->UseIO(&lent);
    EXPECT_EQ(v->GetIO(), &lent);
    EXPECT_EQ(lent.AttachedVaruzIr(), v.get());
    ASSERT_TRUE(lent.OnProgress);
    lent.OnProgress(nullptr, 50);
    EXPECT_EQ(progress, 1);
    TIEBitmap picture;
    picture.Allocate(7, 5, ie24BGR);
    lent.IEBitmap()->Assign(&picture);
    EXPECT_EQ(v->GetIEBitmap()->Width(), 7);

    v->UseIO(nullptr);
    EXPECT_EQ(v->GetIO(), own);
    EXPECT_EQ(lent.AttachedVaruzIr(), nullptr);
    EXPECT_FALSE(lent.OnProgress);
    picture.Allocate(3, 2, ie24BGR);
    lent.IEBitmap()->Assign(&picture);
    EXPECT_EQ(v->GetIEBitmap()->Width(), 7);

    // Lent again and the view goes first: the component lives on whole.
    v->UseIO(&lent);
    v.reset();
    EXPECT_EQ(lent.AttachedVaruzIr(), nullptr);
    lent.IEBitmap()->Assign(&picture);
    EXPECT_EQ(lent.IEBitmap()->Width(), 3);
}

// ---- Delayed high-quality zoom ----

namespace {

// A 1000 x 800 view image (800,000 pixels) in a 200 x 200 client, filter Lanczos 3, delayed.
std::unique_ptr<TVaruzIrView> DelayedView()
{
    auto v = MakeView(200, 200, 1000, 800);
    v->SetScrollBars(ssNone);
    v->SetZoomFilter(rfLanczos3);
    v->DelayZoomFilter = true;
    v->AllowZoomDelayJob = true;
    return v;
}

// Steps the view timer until the countdown reaches target, waiting for the worker at 2 (the
// memory of the copy) and at 1 (the job).
void StepTo(TVaruzIrView& v, int32_t target)
{
    for (int32_t i = 0; i < 10 && v.DelayCountdown() > target; ++i) {
        if (v.DelayCountdown() <= 2)
            v.WaitZoomDelayJob();
        v.ViewTimerStep();
    }
    ASSERT_EQ(v.DelayCountdown(), target);
}

}  // namespace

TEST(ViewDelayedZoom, ResultReplacesTheQuickFrame)
{
    auto v = DelayedView();
    v->SetZoom(20);
    EXPECT_EQ(v->DelayCountdown(), 4);
    EXPECT_EQ(v->SettleCountdown(), 2);
    EXPECT_TRUE(v->ViewTimerActive());
    const QImage quick = Render(*v);  // nearest neighbour while counting down
    StepTo(*v, 1);
    EXPECT_FALSE(v->ZoomDelayJob().Abort.load());  // a job was started
    StepTo(*v, 0);

    const QImage delayed = Render(*v);
    EXPECT_TRUE(v->ZoomDelayJob().Abort.load());  // the result is drawn once
    auto direct = DelayedView();
    direct->DelayZoomFilter = false;
    direct->SetZoom(20);
    const QImage filtered = Render(*direct);
    EXPECT_EQ(delayed, filtered);
    EXPECT_NE(delayed, quick);
    v->ViewTimerStep();
    EXPECT_FALSE(v->ViewTimerActive());
}

TEST(ViewDelayedZoom, AChangeCancelsAndTheStaleResultIsNeverDrawn)
{
    struct Case {
        const char* name;
        std::function<void(TVaruzIrView&)> change;
    };
    const Case cases[] = {
        {"scroll by one pixel", [](TVaruzIrView& v) { v.SetViewXY(v.ScrollOriginX() + 1, v.ScrollOriginY()); }},
        {"zoom again", [](TVaruzIrView& v) { v.SetZoom(40); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = DelayedView();
        v->SetZoom(50);
        StepTo(*v, 1);  // the job for 50 % at the old position runs
        c.change(*v);
        EXPECT_TRUE(v->ZoomDelayJob().Abort.load());
        EXPECT_EQ(v->DelayCountdown(), 4);
        v->WaitZoomDelayJob();
        // Until the new delay ends, frames are nearest neighbour, never the old result.
        auto nearest = MakeView(200, 200, 1000, 800);
        nearest->SetScrollBars(ssNone);
        nearest->SetZoom(v->ZoomPercent());
        nearest->SetViewXY(v->ScrollOriginX(), v->ScrollOriginY());
        EXPECT_EQ(Render(*v), Render(*nearest));
        StepTo(*v, 0);
        auto direct = DelayedView();
        direct->DelayZoomFilter = false;
        direct->SetZoom(v->ZoomPercent());
        direct->SetViewXY(v->ScrollOriginX(), v->ScrollOriginY());
        EXPECT_EQ(Render(*v), Render(*direct));
    }
}

TEST(ViewDelayedZoom, JobConditions)
{
    struct Case {
        const char* name;
        int32_t w, h;
        TIEPixelFormat format;
        bool alpha;
        double zoom;
        bool started;
    };
    const Case cases[] = {
        {"24-bit, large, down", 1000, 800, ie24BGR, false, 20, true},
        {"alpha channel", 1000, 800, ie24BGR, true, 20, false},
        {"gray", 1000, 800, ie8gray, false, 20, false},
        {"500 x 500 visible or less", 500, 500, ie24BGR, false, 40, false},
        {"zooming in", 1000, 800, ie24BGR, false, 150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = DelayedView();
        TIEBitmap* b = v->GetIEBitmap();
        b->Allocate(c.w, c.h, c.format);
        b->Fill(0);
        if (c.alpha)
            b->GetAlphaChannel();
        v->Update();
        v->SetZoom(99);
        v->SetZoom(c.zoom);
        v->SetViewX(1);  // restarts the countdown also above 100 %
        if (v->DelayCountdown() == 0) {
            EXPECT_FALSE(c.started);
            continue;
        }
        StepTo(*v, 1);
        EXPECT_EQ(!v->ZoomDelayJob().Abort.load(), c.started);
        StepTo(*v, 0);
    }
}

// A zoom while a worker makes the memory of the copy for the zoom before: the new delay still
// ends with the filtered picture.
TEST(ViewDelayedZoom, AZoomWhileTheCopysMemoryIsMadeStillEndsFiltered)
{
    auto v = DelayedView();
    v->SetZoom(50);
    StepTo(*v, 2);
    v->ViewTimerStep();  // the memory for 50 % is under way
    v->SetZoom(40);
    v->WaitZoomDelayJob();
    StepTo(*v, 0);
    auto direct = DelayedView();
    direct->DelayZoomFilter = false;
    direct->SetZoom(40);
    EXPECT_EQ(Render(*v), Render(*direct));
}

TEST(ViewDelayedZoom, DestructionWaitsForARunningJob)
{
    for (int32_t i = 0; i < 3; ++i) {
        auto v = DelayedView();
        v->SetZoom(30);
        StepTo(*v, 1);
        v.reset();  // must join the worker, with no race on the job's bitmaps
    }
}

}  // namespace view_state_test
