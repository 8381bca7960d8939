// Scanning through the scanner session over SANE's test backend: pages in every depth and
// transfer mode against scanimage's, the feeder, the failures and the capabilities.
#include "acquire/scanner/SaneSourceManager.h"
#include "acquire/scanner/ScannerAcquisition.h"
#include "acquire/scanner/TwainCapabilities.h"
#include "acquire/scanner/TwainSession.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEAcquireHooks.h"
#include "io/TIETWainParams.h"
#include "support/platform_services.h"
#include "sane_world.h"
#include "support/qt_app.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>
#include <string>

namespace {

// Every test builds its own TIETWainParams. What passes from one to the next is the options kept
// by the device, so they are stated anew before a scan.
class Scanner : public ::testing::Test {
protected:
    void SetUp() override
    {
        saneworld::Enter();
        plindertest::MediaServices();
    }
};

// Each scan states the device's options, then what the case changes.
void SetCustomData(TIETWainParams& tw, const std::string& text)
{
    // Replaces what was kept before rather than adding to it. The given lines stand after the
    // defaults, so test-picture=Solid black, say, wins over the stated Color pattern.
    saneworld::StateDeviceOptions(tw, text);
}

// The source chosen, its capabilities read, then the requested values.
void Configure(TIETWainParams& tw, int pixelType, int bitDepth, double dpi, int transfer)
{
    // A test with options of its own calls SetCustomData first: they are kept here, and the
    // capabilities read below then come from a device already set that way. The defaults go in
    // just when nothing is stated.
    if (tw.SourceCustomData.Size() == 0)
        SetCustomData(tw, "");
    tw.FillSourceList();
    tw.FillCapabilities();
    // The requests come after the read, which fills the same Capabilities. For the same reason the
    // tests set FeederEnabled and the like after Configure.
    tw.Capabilities.PixelType.SetCurrent(pixelType);
    tw.Capabilities.BitDepth.SetCurrent(bitDepth);
    tw.Capabilities.XResolution.SetCurrent(dpi);
    tw.Capabilities.YResolution.SetCurrent(dpi);
    // IETW_XFER_NATIVE turns both flags off.
    tw.SetBufferedTransfer(transfer == twain::IETW_XFER_BUFFERED);
    tw.SetFileTransfer(transfer == twain::IETW_XFER_FILE);
}

// Takes one page straight into bitmap, with no page callback. params may be null when a test does
// not look at the record. native keeps the scanned depth: 8-bit gray arrives as ie8gray with it
// and as ie24BGR without.
bool ScanOne(TIETWainParams& tw, TIEBitmap& bitmap, TIOParamsVals* params, bool native)
{
    return twain::IETW_Acquire(&bitmap, false, &tw, native, nullptr, &tw.Session, nullptr, params, {});
}

TEST_F(Scanner, ListsTheLocalTestDevices)
{
    TIETWainParams tw(nullptr, false, plindertest::MediaServices());
    // Two, as number_of_devices says in the private test.conf.
    ASSERT_EQ(tw.GetSourceCount(), 2);
    EXPECT_EQ(tw.GetSourceName(0), "test:0");
    EXPECT_EQ(tw.GetSourceName(1), "test:1");
    EXPECT_FALSE(IETWBusy);
}

TEST_F(Scanner, PagesMatchScanimageInEveryDepthAndTransfer)
{
    using twain::IETW_XFER_BUFFERED;
    using twain::IETW_XFER_FILE;
    using twain::IETW_XFER_NATIVE;
    struct Case {
        const char* mode;
        // pixelType and bitDepth go to the session, mode and depth to scanimage. For colour,
        // bitDepth counts the three samples together: 24 goes with depth 8, 48 with depth 16.
        int pixelType, bitDepth, depth;
        bool native;
        int transfer;
        TIEPixelFormat format;  // ieNone: any, the picture is what counts
    } const cases[] = {
        {"Gray", 1, 1, 1, false, IETW_XFER_BUFFERED, ie1bit},
        {"Gray", 1, 8, 8, false, IETW_XFER_BUFFERED, ie24BGR},
        {"Gray", 1, 8, 8, true, IETW_XFER_BUFFERED, ie8gray},
        {"Gray", 1, 16, 16, false, IETW_XFER_BUFFERED, ie24BGR},
        {"Gray", 1, 16, 16, true, IETW_XFER_BUFFERED, ie16gray},
        {"Color", 2, 24, 8, false, IETW_XFER_BUFFERED, ie24BGR},
        {"Color", 2, 48, 16, false, IETW_XFER_BUFFERED, ie24BGR},
        {"Color", 2, 48, 16, true, IETW_XFER_BUFFERED, ieRGB48},
        {"Gray", 1, 1, 1, false, IETW_XFER_NATIVE, ie1bit},
        {"Gray", 1, 16, 16, false, IETW_XFER_NATIVE, ie24BGR},
        {"Color", 2, 24, 8, false, IETW_XFER_NATIVE, ie24BGR},
        {"Gray", 1, 1, 1, false, IETW_XFER_FILE, ieNone},
        {"Gray", 1, 8, 8, false, IETW_XFER_FILE, ieNone},
        {"Color", 2, 48, 16, false, IETW_XFER_FILE, ieNone},
    };
    for (const Case& k : cases) {
        const std::string what = std::string(k.mode) + " " + std::to_string(k.depth) + (k.native ? " native" : "") +
                                 " transfer " + std::to_string(k.transfer);
        // scanimage runs in a process of its own, whose device starts from the configuration, so
        // options left in this process's device do not touch the reference.
        const saneworld::TPnm ref = saneworld::Reference(
            {"--mode", k.mode, "--depth", QString::number(k.depth), "--resolution", "50"});
        ASSERT_GT(ref.w, 0) << what;
        TIETWainParams tw(nullptr, false, plindertest::MediaServices());
        Configure(tw, k.pixelType, k.bitDepth, 50, k.transfer);
        TIEBitmap bitmap;
        TIOParamsVals params;
        ASSERT_TRUE(ScanOne(tw, bitmap, &params, k.native)) << what << ": " << tw.LastErrorText;
        if (k.format != ieNone) {
            EXPECT_EQ(bitmap.PixelFormat(), k.format) << what;
        }
        // 0 means the same size as well, since Differences answers -1 when width or height differ.
        EXPECT_EQ(saneworld::Differences(bitmap, ref), 0) << what;
        // Differences looks at the high byte alone, so 0x1234 and 0x12FF would pass for equal.
        // These two formats keep whole samples, in the same order as the reference, and are
        // compared again in full.
        if (bitmap.PixelFormat() == ie16gray || bitmap.PixelFormat() == ieRGB48) {
            int64_t wrong = 0;
            for (int y = 0; y < ref.h; ++y) {
                const auto* row = static_cast<const uint16_t*>(bitmap.Scanline(y));
                for (int i = 0; i < ref.w * ref.channels; ++i)
                    wrong += row[i] != ref.samples[size_t(y) * ref.w * ref.channels + i];
            }
            EXPECT_EQ(wrong, 0) << what << ": every bit of the samples";
        }
        EXPECT_EQ(params.DPIX, 50) << what;
        EXPECT_EQ(params.DPIY, 50) << what;
        EXPECT_EQ(params.WIDTH, ref.w) << what;
        EXPECT_EQ(params.HEIGHT, ref.h) << what;
        // A 16-bit gray page counts three samples unless it is native, while an 8-bit one counts
        // one even when its bitmap is ie24BGR.
        EXPECT_EQ(params.SAMPLESPERPIXEL, k.pixelType == 2 || (k.depth == 16 && !k.native) ? 3 : 1) << what;
        EXPECT_FALSE(IETWBusy) << what;
    }
}

TEST_F(Scanner, ColourLineArtIsBlackAndWhite)
{
    // A page stuck at one value would pass with one of the pictures but not with both.
    for (const char* picture : {"Solid black", "Solid white"}) {
        TIETWainParams tw(nullptr, false, plindertest::MediaServices());
        SetCustomData(tw, std::string("test-picture=") + picture + "\n");
        // Bit depth 3 is one bit for each of the three colours; the page still arrives as ie24BGR,
        // with its bytes at 0 or 255.
        Configure(tw, 2, 3, 50, twain::IETW_XFER_BUFFERED);
        TIEBitmap bitmap;
        ASSERT_TRUE(ScanOne(tw, bitmap, nullptr, false)) << picture;
        ASSERT_EQ(bitmap.PixelFormat(), ie24BGR);
        const uint8_t want = std::string(picture) == "Solid black" ? 0 : 255;
        int64_t wrong = 0;
        for (int y = 0; y < bitmap.Height(); ++y) {
            const auto* row = static_cast<const uint8_t*>(bitmap.Scanline(y));
            for (int i = 0; i < bitmap.Width() * 3; ++i)
                wrong += row[i] != want;
        }
        EXPECT_EQ(wrong, 0) << picture;
    }
}

TEST_F(Scanner, CapabilitiesAreReadFromAndWrittenToTheDevice)
{
    TIETWainParams tw(nullptr, false, plindertest::MediaServices());
    SetCustomData(tw, "");
    tw.FillSourceList();
    TIETWainCapabilities& c = tw.Capabilities;
    // The range comes from resolution_min and resolution_max in test.conf, the current value from
    // the stated options.
    EXPECT_EQ(tw.GetXResolution().MinValue(), 1.0);
    EXPECT_EQ(tw.GetXResolution().MaxValue(), 1200.0);
    EXPECT_EQ(tw.GetXResolution().Current(), 50.0);
    ASSERT_EQ(tw.GetPixelType().Count(), 2);
    EXPECT_EQ(c.PixelType.GetItem(0), 1);
    EXPECT_EQ(c.PixelType.GetItem(1), 2);
    EXPECT_EQ(c.PixelType.Current(), 1);
    ASSERT_EQ(tw.GetBitDepth().Count(), 3);
    EXPECT_EQ(c.BitDepth.GetItem(2), 16);
    // geometry_max is 300 mm and the capability is in inches: 300 / 25.4 is 11.81.
    EXPECT_NEAR(c.PhysicalWidth, 300 / 25.4, 1e-3);
    EXPECT_FALSE(c.FeederEnabled);
    EXPECT_FALSE(c.DuplexSupported);
    EXPECT_EQ(c.XScaling.Count(), 1);  // not a capability here: 1.0
    EXPECT_EQ(c.XScaling.GetItem(0), 1.0);
    EXPECT_EQ(c.Highlight, -1.0);
    EXPECT_EQ(c.XResolution.Changed, 0);

    // Colour at 100 dpi over a frame of 2 x 1 inches at (0.5, 0.5): the page scanimage makes of it.
    c.PixelType.SetCurrent(2);
    c.XResolution.SetCurrent(100);
    c.YResolution.SetCurrent(100);
    c.AcquireFrameEnabled = true;
    // Left, top, right and bottom edges, in inches.
    c.AcquireFrame[0] = 0.5;
    c.AcquireFrame[1] = 0.5;
    c.AcquireFrame[2] = 2.5;
    c.AcquireFrame[3] = 1.5;
    tw.SetBufferedTransfer(true);
    TIEBitmap bitmap;
    ASSERT_TRUE(ScanOne(tw, bitmap, nullptr, false)) << tw.LastErrorText;
    // scanimage takes a corner and a size in millimetres, not edges: 0.5 inch is 12.7, the width
    // of 2.5 - 0.5 = 2 inches is 50.8 and the height of 1 inch is 25.4.
    const saneworld::TPnm ref = saneworld::Reference(
        {"--mode", "Color", "--resolution", "100", "-l", "12.7", "-t", "12.7", "-x", "50.8", "-y", "25.4"});
    EXPECT_EQ(bitmap.Width(), ref.w);
    EXPECT_EQ(bitmap.Height(), ref.h);
    EXPECT_EQ(saneworld::Differences(bitmap, ref), 0);

    // Written first and read back: the device holds the values.
    c.FeederEnabled = true;
    // c carries the requests in and the device's answers out, so the checks below see what the
    // device took.
    ASSERT_TRUE(twain::IETW_GetCapabilities(&tw, &c, true, nullptr, &tw.Session));
    EXPECT_EQ(c.PixelType.Current(), 2);
    EXPECT_EQ(c.XResolution.Current(), 100.0);
    EXPECT_TRUE(c.FeederEnabled);
    // The device takes whole millimetres.
    EXPECT_NEAR(c.AcquireFrame[2], 2.5, 1 / 25.4);
    // 1.5 inches is 38.1 mm; brought to a whole millimetre it is off by less than 1 / 25.4 inch.
    EXPECT_NEAR(c.AcquireFrame[3], 1.5, 1 / 25.4);
}

// What ScanPages gathers. Entry i of both vectors belongs to the same page, the first at 0, while
// count is already 1 when that page is reported.
struct TPages {
    int count = 0;
    std::vector<std::unique_ptr<TIEBitmap>> kept;
    // Held by pointer so that a record stays where it is while the vector grows: the session is
    // given its address.
    std::vector<std::unique_ptr<TIOParamsVals>> params;
};

// With no bitmap to fill, the session hands each page to the callback. The page is copied so that
// it outlasts the callback, and gets a record of its own; afterPage then hears the number of pages
// so far.
bool ScanPages(TIETWainParams& tw, TPages& pages, twain::TIETWainProgress* progress = nullptr,
               const std::function<void(int)>& afterPage = {})
{
    return twain::IETW_Acquire(
        nullptr, true, &tw, false, nullptr, &tw.Session, progress, nullptr,
        [&](TIEBitmap* page, TIOParamsVals*& params) {
            ++pages.count;
            pages.kept.push_back(std::make_unique<TIEBitmap>());
            pages.kept.back()->Assign(page);
            pages.params.push_back(std::make_unique<TIOParamsVals>());
            params = pages.params.back().get();
            if (afterPage)
                afterPage(pages.count);
        });
}

TEST_F(Scanner, FeederGivesTenPagesThenEnds)
{
    const saneworld::TPnm ref = saneworld::Reference({"--mode", "Gray", "--resolution", "50"});
    TIETWainParams tw(nullptr, true, plindertest::MediaServices());
    Configure(tw, 1, 8, 50, twain::IETW_XFER_BUFFERED);
    tw.Capabilities.FeederEnabled = true;
    TPages pages;
    EXPECT_TRUE(ScanPages(tw, pages)) << tw.LastErrorText;
    ASSERT_EQ(pages.count, 10);
    for (int i : {0, 9}) {
        EXPECT_EQ(saneworld::Differences(*pages.kept[size_t(i)], ref), 0) << "page " << i;
        EXPECT_EQ(pages.params[size_t(i)]->WIDTH, ref.w);
        EXPECT_EQ(pages.params[size_t(i)]->DPIX, 50);
    }
    // Running out of pages is the normal end of a feeder run, not an error.
    EXPECT_EQ(tw.LastError, 0) << tw.LastErrorText;
    EXPECT_FALSE(IETWBusy);
}

TEST_F(Scanner, JamIoErrorAndCancelEndCleanlyWithTheirMessages)
{
    struct Case {
        const char* what;
        const char* settings;
        bool cancelInPage;   // the user cancels once the first strip is in
        int cancelAfterPage; // ... or once this many pages are in
        // Also decides the expected result: the run counts as a success once a page has come in,
        // even when the user cancels afterwards.
        int pages;
        uint16_t condition;
        const char* text;
    } const cases[] = {
        {"jam", "read-return-value=SANE_STATUS_JAMMED\n", false, 0, 0, 20, "Transfer failed because of a feeder error"},
        {"I/O error", "read-return-value=SANE_STATUS_IO_ERROR\n", false, 0, 0, 1,
         "General failure. Unload Source immediately."},
        {"cancel between pages", "", false, 3, 3, 0, ""},
        // A device that takes its time, as a real one does: the cancel finds it waiting.
        {"cancel in a page", "read-delay=yes\nread-delay-duration=1000\n", true, 0, 0, 0, "Operation worked."},
    };
    for (const Case& k : cases) {
        TIETWainParams tw(nullptr, true, plindertest::MediaServices());
        SetCustomData(tw, k.settings);
        // Pages that fail or are dropped whole are small; one cancelled within comes in strips.
        Configure(tw, k.cancelInPage ? 2 : 1, k.cancelInPage ? 24 : 8, k.cancelInPage ? 300 : 50,
                  twain::IETW_XFER_BUFFERED);
        tw.Capabilities.FeederEnabled = true;
        std::atomic<bool> aborting{false};
        twain::TIETWainProgress progress;
        progress.Aborting = &aborting;
        progress.Event = [&](void*, int32_t) {
            // Progress can be reported many times, so the flag also keeps the cancel from being
            // repeated. It goes up before the scan is cut short, so that it is already set when
            // the read ends.
            if (k.cancelInPage && !aborting) {
                aborting = true;
                IESaneCancelScans();
            }
        };
        TPages pages;
        const bool ok = ScanPages(tw, pages, &progress, [&](int count) {
            // Pages are counted from 1, so the cases with cancelAfterPage 0 never stop here.
            if (count == k.cancelAfterPage)
                aborting = true;
        });
        EXPECT_EQ(ok, k.pages > 0) << k.what;
        EXPECT_EQ(pages.count, k.pages) << k.what;
        EXPECT_EQ(tw.LastError, k.condition) << k.what;
        EXPECT_EQ(tw.LastErrorText, k.text) << k.what;
        EXPECT_FALSE(IETWBusy) << k.what;

        // The same parameters scan again afterwards.
        SetCustomData(tw, "read-return-value=Default\n");
        // The feeder is off again for this single page; the other requests from Configure still
        // hold.
        tw.Capabilities.FeederEnabled = false;
        TIEBitmap again;
        EXPECT_TRUE(ScanOne(tw, again, nullptr, false)) << k.what << ": " << tw.LastErrorText;
    }
}

TEST_F(Scanner, HandScannerAndThreePassPagesAreAssembled)
{
    const saneworld::TPnm hand = saneworld::Reference({"--mode", "Gray", "--resolution", "50", "--hand-scanner=yes"});
    const saneworld::TPnm three =
        saneworld::Reference({"--mode", "Color", "--resolution", "50", "--three-pass=yes"});
    ASSERT_GT(hand.h, 0);
    struct Case {
        const char* what;
        const char* settings;
        int pixelType, bitDepth;
        // Goes to UndefinedImageSize; the assembled page must match the reference either way.
        bool undefinedSize;
        const saneworld::TPnm* ref;
    } const cases[] = {
        {"hand scanner, length told at the end", "hand-scanner=yes\n", 1, 8, true, &hand},
        {"hand scanner, length told at once", "hand-scanner=yes\n", 1, 8, false, &hand},
        {"three-pass colour", "mode=Color\nthree-pass=yes\n", 2, 24, false, &three},
    };
    for (const Case& k : cases) {
        // Each case runs by both roads, into one bitmap and through the page callback.
        for (bool multi : {false, true}) {
            TIETWainParams tw(nullptr, false, plindertest::MediaServices());
            // The stated defaults end in Gray, so the three-pass case switches to Color first:
            // three-pass is taken only in colour.
            SetCustomData(tw, k.settings);
            Configure(tw, k.pixelType, k.bitDepth, 50, twain::IETW_XFER_BUFFERED);
            tw.Capabilities.UndefinedImageSize = k.undefinedSize;
            if (multi) {
                TPages pages;
                ASSERT_TRUE(ScanPages(tw, pages)) << k.what << ": " << tw.LastErrorText;
                ASSERT_EQ(pages.count, 1) << k.what;
                EXPECT_EQ(saneworld::Differences(*pages.kept[0], *k.ref), 0) << k.what << " (pages)";
                // The record has to carry the height the page reached in the end, also when the
                // length was not known at the start.
                EXPECT_EQ(pages.params[0]->HEIGHT, k.ref->h) << k.what;
            } else {
                TIEBitmap bitmap;
                ASSERT_TRUE(ScanOne(tw, bitmap, nullptr, false)) << k.what << ": " << tw.LastErrorText;
                EXPECT_EQ(saneworld::Differences(bitmap, *k.ref), 0) << k.what;
            }
        }
    }
}

}  // namespace

namespace {

// The window side's acquisition: the session on a thread of its own, pages and progress on
// this (the interface) thread, the user's cancel ending the run early.
TEST_F(Scanner, PagesReachTheInterfaceThreadWhileTheScanRunsOffIt)
{
    plindertest::EnsureApp();
    for (bool cancel : {false, true}) {
        TIETWainParams tw(nullptr, true, plindertest::MediaServices());
        // The delay holds the feeder back, so that the cancel at the first page comes before all
        // ten are through.
        SetCustomData(tw, cancel ? "read-delay=yes\nread-delay-duration=1000\n" : "");
        Configure(tw, 1, 8, 50, twain::IETW_XFER_BUFFERED);
        tw.Capabilities.FeederEnabled = true;
        // Set here on the interface thread while the session runs on its own, hence atomic.
        std::atomic<bool> aborting{false};
        int pages = 0, onOtherThreads = 0, progressCalls = 0;
        TIOParamsVals record;
        TIETWainAcquireRequest request;
        request.Params = &tw;
        request.Aborting = &aborting;
        request.OnProgress = [&](int32_t) {
            ++progressCalls;
            onOtherThreads += QThread::currentThread() != qApp->thread();
        };
        request.Page = [&](TIEBitmap* page, const TIOParamsVals&, TIOParamsVals*& params) {
            ++pages;
            onOtherThreads += QThread::currentThread() != qApp->thread();
            // 80 / 25.4 * 50 is 157.48, cut to 157.
            EXPECT_EQ(page->Width(), 157);
            params = &record;
            // The user cancels as the first page shows.
            if (cancel)
                aborting = true;
        };
        const bool ok = IERunScannerAcquisition(request);
        // True for the cancelled run as well, since a page came in before the cancel.
        EXPECT_TRUE(ok) << cancel;
        EXPECT_EQ(onOtherThreads, 0);
        if (cancel) {
            // The scan goes on while the first page is shown, so a few more pages may get through
            // before the cancel is seen.
            EXPECT_GE(pages, 1);
            EXPECT_LT(pages, 10);
        } else {
            EXPECT_EQ(pages, 10);
        }
        EXPECT_EQ(record.DPIX, 50);  // the last page's values came with it
        // 100 / 25.4 * 50 is 196.85, cut to 196.
        EXPECT_EQ(record.HEIGHT, 196);
        EXPECT_FALSE(IETWBusy);
    }
}

}  // namespace
