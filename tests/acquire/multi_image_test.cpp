// The multi-image I/O component of a thumbnail grid: pages of SANE's test feeder inserted at
// the selection in their order, each with its own record, by both acquisition roads; records
// kept in step with the grid; the save-options dialog for one frame or all.
#include "acquire/media/MediaHooks.h"
#include "support/platform_services.h"
#include "acquire/media/MultiImageIO.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEAcquireHooks.h"
#include "io/TIETWainParams.h"
#include "platform/core/Errors.h"
#include "sane_world.h"
#include "support/qt_app.h"
#include "views/ThumbnailGrid.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class MultiImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        saneworld::Enter();
        plindertest::EnsureApp();
        grid = std::make_unique<TVaruzIrMView>();
        grid->IOServices = services;
        grid->resize(400, 300);
        for (int i = 0; i < 10; ++i) {
            grid->InsertImage(i);
            grid->SetImageID(i, i);
        }
    }

    // The program's services, with a save-options dialog that a test may put in.
    std::shared_ptr<TIEPlatformServices> services = std::make_shared<TIEPlatformServices>(*plindertest::MediaServices());

    // The test device states its options each time (it keeps them between openings).
    static void Settings(TIETWainParams& tw, const std::string& extra)
    {
        saneworld::StateDeviceOptions(tw, extra);
    }

    // Pages come numbered in the blue byte of their first pixel, as they reach the component.
    static void Number(TVaruzIrMIO& mio)
    {
        auto count = std::make_shared<int>(0);
        mio.OnAcquireBitmap = [count](TVaruzIrMIO*, TIEBitmap* page, TIOParamsVals*&, bool&) {
            static_cast<uint8_t*>(page->Scanline(0))[0] = static_cast<uint8_t>(++*count);
        };
    }

    uint8_t Stamp(int index) { return static_cast<const uint8_t*>(grid->GetItemBitmap(index)->Scanline(0))[0]; }

    std::unique_ptr<TVaruzIrMView> grid;
};

TEST_F(MultiImage, FeederPagesGoInAtTheSelectionInTheirOrderWithRecordsOfTheirOwn)
{
    TVaruzIrMIO& mio = *grid->GetMIO();
    Number(mio);
    Settings(mio.TWainParams(), "source=Automatic Document Feeder\n");
    TIETWainParams& tw = mio.TWainParams();
    tw.FillSourceList();
    tw.SetBufferedTransfer(true);
    tw.FillCapabilities();
    tw.Capabilities.FeederEnabled = true;
    grid->SetSelectedImage(3);
    ASSERT_TRUE(mio.Acquire(0));
    ASSERT_EQ(grid->GetImageCount(), 20);
    ASSERT_EQ(mio.ParamsCount(), 20);
    for (int i = 0; i < 20; ++i) {
        if (i >= 3 && i < 13) {
            EXPECT_EQ(grid->GetImageID(i), -1) << i;
            EXPECT_EQ(Stamp(i), i - 2) << "page " << i - 2 << " at " << i;
            EXPECT_EQ(mio.GetParams(i)->DPIX, 50) << i;
            EXPECT_EQ(mio.GetParams(i)->WIDTH, 157) << i;
            EXPECT_EQ(mio.GetParams(i)->HEIGHT, 196) << i;
            EXPECT_EQ(grid->GetImageDelayTime(i), 100) << i;
        } else {
            EXPECT_EQ(grid->GetImageID(i), i < 3 ? i : i - 10) << i;
            EXPECT_EQ(mio.GetParams(i)->DPIX, 0) << i;
        }
    }
    EXPECT_NE(mio.GetParams(3), mio.GetParams(4));
    EXPECT_FALSE(IETWBusy);
}

TEST_F(MultiImage, TheClientsPagesAreAppendedWithNothingSelected)
{
    TVaruzIrMIO& mio = *grid->GetMIO();
    Number(mio);
    ASSERT_NO_FATAL_FAILURE(saneworld::PutDeviceBack());
    TIEWia* wia = mio.GetWIAParams();
    ASSERT_NE(wia, nullptr);
    // Its first device is the test scanner; the feeder holds ten pages.
    ASSERT_TRUE(wia->SetDevicePropertyInt(WIA_DPS_DOCUMENT_HANDLING_SELECT, WIA_FEEDER));
    grid->DeselectAll();
    int calls = 0;
    ASSERT_TRUE(mio.Acquire(1, [&](int32_t) {
        ++calls;
        return true;
    }));
    ASSERT_EQ(grid->GetImageCount(), 20);
    for (int i = 10; i < 20; ++i) {
        EXPECT_EQ(Stamp(i), i - 9) << i;
        EXPECT_EQ(mio.GetParams(i)->DPIX, 50) << i;
    }
    EXPECT_GT(calls, 0);
    EXPECT_FALSE(static_cast<bool>(wia->OnAcquire));
}

TEST_F(MultiImage, PagesAreTakenDroppedOrLeftToTheHandler)
{
    TVaruzIrMIO& mio = *grid->GetMIO();
    grid->SetSelectedImage(2);
    bool handle = false;
    mio.OnAcquireBitmap = [&](TVaruzIrMIO*, TIEBitmap*, TIOParamsVals*&, bool& handled) { handled = handle; };
    TIEBitmap tiny, tall;
    tiny.Allocate(4, 4, ie24BGR);
    tall.Allocate(4, 100, ie24BGR);
    TIOParamsVals* record = nullptr;
    mio.DoAcquireBitmap(&tiny, record, 0, 0);
    EXPECT_EQ(grid->GetImageCount(), 10);
    EXPECT_EQ(record, nullptr);
    handle = true;
    mio.DoAcquireBitmap(&tall, record, 0, 0);
    EXPECT_EQ(grid->GetImageCount(), 10);
    handle = false;
    mio.DoAcquireBitmap(&tall, record, 0, 0);
    ASSERT_EQ(grid->GetImageCount(), 11);
    EXPECT_EQ(record, mio.GetParams(0));  // no acquisition ran: the insert position starts at 0
    EXPECT_EQ(grid->GetItemBitmap(0)->Height(), 100);
    // A handler that fails keeps its page out, and the failure goes no further.
    mio.OnAcquireBitmap = [](TVaruzIrMIO*, TIEBitmap*, TIOParamsVals*&, bool&) { throw EPlinderError("bad page"); };
    record = nullptr;
    EXPECT_NO_THROW(mio.DoAcquireBitmap(&tall, record, 0, 0));
    EXPECT_EQ(grid->GetImageCount(), 11);
    EXPECT_EQ(record, nullptr);
    mio.OnAcquireBitmap = nullptr;

    // A page of unequal resolution is made equal with the adjustment on.
    mio.AutoAdjustDPI = true;
    TIEBitmap page;
    page.Allocate(100, 100, ie24BGR);
    mio.DoAcquireBitmap(&page, record, 200, 100);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->DPIX, record->DPIY);
    EXPECT_NE(grid->GetItemBitmap(1)->Width(), grid->GetItemBitmap(1)->Height());
}

TEST_F(MultiImage, RecordsFollowTheGridsItems)
{
    TVaruzIrMIO& mio = *grid->GetMIO();
    for (int i = 0; i < 10; ++i) {
        mio.GetParams(i)->WIDTH = i;
        mio.GetParams(i)->JPEG_QUALITY = 50 + i;
    }
    auto widths = [&] {
        std::vector<int> v;
        for (int i = 0; i < mio.ParamsCount(); ++i)
            v.push_back(mio.GetParams(i)->WIDTH);
        return v;
    };
    grid->MoveImage(1, 40);  // past the end: to the end
    EXPECT_EQ(widths(), (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 1}));
    grid->MoveImage(4, 4);
    EXPECT_EQ(widths(), (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 1}));
    grid->DeleteImage(0);
    EXPECT_EQ(widths(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 1}));
    // A new item takes the save values of the one it lands on, or of the last.
    grid->InsertImage(2);
    EXPECT_EQ(mio.GetParams(2)->WIDTH, 0);
    EXPECT_EQ(mio.GetParams(2)->JPEG_QUALITY, 54);
    grid->InsertImage(grid->GetImageCount());
    EXPECT_EQ(mio.GetParams(10)->JPEG_QUALITY, 51);
    EXPECT_EQ(mio.GetParams(-1), nullptr);
    EXPECT_EQ(mio.GetParams(mio.ParamsCount()), nullptr);
}

TEST_F(MultiImage, TheSaveOptionsDialogWorksOnOneFrameOrAll)
{
    TVaruzIrMIO& mio = *grid->GetMIO();
    // Without a dialog nothing is asked.
    EXPECT_FALSE(mio.DoPreviews(0, 2));
    TIEBitmap picture;
    picture.Allocate(20, 20, ie24BGR);
    grid->SetImage(4, &picture);
    int shown = 0;
    services->SaveOptionsDialog = [&](TVaruzIrIO& io, uint16_t, void*) {
        ++shown;
        EXPECT_EQ(io.AttachedIEBitmap()->Width(), 20);
        io.Params().JPEG_QUALITY = 33;
        return true;
    };
    grid->SetSelectedImage(4);
    EXPECT_TRUE(mio.DoPreviews(4, 2));
    EXPECT_EQ(mio.GetParams(4)->JPEG_QUALITY, 33);
    EXPECT_NE(mio.GetParams(5)->JPEG_QUALITY, 33);
    // A negative index: frame 0's choice for every frame.
    EXPECT_TRUE(mio.DoPreviews(-1, 2));
    for (int i = 0; i < mio.ParamsCount(); ++i)
        EXPECT_EQ(mio.GetParams(i)->JPEG_QUALITY, 33) << i;
    EXPECT_EQ(shown, 2);
    // Detached: no grid, no dialog.
    TVaruzIrMIO loose;
    EXPECT_FALSE(loose.DoPreviews(0, 2));
}

}  // namespace
