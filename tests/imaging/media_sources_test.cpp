// The component's video, metafile and address operations over stand-in platform drivers, and
// the scanner parameters over a stand-in scanner binding.
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEAcquireHooks.h"
#include "io/IEFormats.h"
#include "io/IEMediaHooks.h"
#include "io/PlatformServices.h"
#include "io/ImageIO.h"
#include "io/TIETWainParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace media_sources_test {

namespace {

// A video driver that answers what the test set: a duration per time format, whether frames
// can be asked for, and a frame of a grey level equal to the position it was last sent to.
struct FakeDriver : TIEDirectShow {
    // Reported in every time format except 1. The cases use units of 100 nanoseconds, so 20000000
    // is two seconds.
    int64_t mediaDuration = 0;
    // Reported only while format 1, counting in frames, is in force.
    int64_t frameDuration = 0;
    bool framesFormat = true;
    int64_t average = 0;
    // Starts at 5, the one format that is accepted even when framesFormat is false.
    int32_t format = 5;
    // Borrowed from the test, because the component owns the driver and may destroy it on closing.
    // Null means that positions are not logged.
    std::vector<int64_t>* positions = nullptr;
    int64_t position = 0;

    bool Connect() override { return true; }
    void Pause() override {}
    // A refused format is dropped without a sign to the caller; GetDuration then goes on answering
    // with the media duration.
    void SetTimeFormat(int32_t f) override
    {
        if (f == 5 || framesFormat)
            format = f;
    }
    int64_t GetDuration() override { return format == 1 ? frameDuration : mediaDuration; }
    int64_t GetAvgTimePerFrame() override { return average; }
    void GetVideoFormat(int32_t& w, int32_t& h, std::string& s) override
    {
        w = 8;
        h = 6;
        s = "fake";
    }
    void SetPosition(int64_t p) override
    {
        position = p;
        if (positions != nullptr)
            positions->push_back(p);
    }
    // The grey level is the low byte of the position, so frame 1 at position 400000 comes out as
    // 128. The size matches what GetVideoFormat reports.
    bool GetSample(TIEBitmap* bitmap) override
    {
        bitmap->Allocate(8, 6, ie24BGR);
        bitmap->Fill(double(position & 0xFF));
        return true;
    }
    void Disconnect() override {}
    void SetNotifyWindow(void*, uint32_t, uint32_t) override {}
};

// Opening settles the frame count, and loading frame 1 then shows which unit the component seeks
// in: 1 when it counts frames, 400000 when it has to go by media time.
TEST(MediaFileFrames, FrameCountDelayAndPositionsFollowWhatTheDriverCanDo)
{
    const auto services = std::make_shared<TIEPlatformServices>();
    struct Case {
        const char* name;
        int64_t media, frames;
        bool framesFormat;
        int64_t average;
        // In media time the count is 20000000 / 400000 = 50. With 50 frames in two seconds each
        // lasts 400000 units, which is 4 hundredths. The last case has 100 / 400000 = 0 frames,
        // raised to 1, and its 100 units are less than one hundredth, so the delay is 0 although
        // the average frame time alone would give 4.
        int32_t count, delay;   // expected frame count and delay in hundredths
        int64_t unit;           // expected position of frame 1
    } cases[] = {
        {"seekable by frames", 20000000, 50, true, 400000, 50, 4, 1},
        // Frames format refused: the count is the duration over the average frame time.
        {"media time only", 20000000, 0, false, 400000, 50, 4, 400000},
        // A zero average frame time would divide by zero: one frame without a delay.
        {"no frame time", 20000000, 0, false, 0, 1, 0, 1},
        // A frame count of 0 likewise.
        {"no frames", 20000000, 0, true, 400000, 1, 0, 1},
        {"shorter than a frame", 100, 0, false, 400000, 1, 0, 400000},
    };
    for (const Case& c : cases) {
        // Declared before the component, so it outlives the driver that writes to it through a
        // pointer.
        std::vector<int64_t> positions;
        // The lambda captures this round's case and log by reference, so it is valid for one round
        // only and is replaced in the next.
        services->CreateDirectShow = [&] {
            auto d = std::make_unique<FakeDriver>();
            d->mediaDuration = c.media;
            d->frameDuration = c.frames;
            d->framesFormat = c.framesFormat;
            d->average = c.average;
            d->positions = &positions;
            return std::unique_ptr<TIEDirectShow>(std::move(d));
        };
        TVaruzIrIO io(nullptr, services);
        EXPECT_EQ(io.OpenMediaFile("clip.mp4"), c.count) << c.name;
        EXPECT_FALSE(io.Aborting) << c.name;
        EXPECT_EQ(io.Params().MEDIAFILE_FRAMECOUNT, c.count) << c.name;
        EXPECT_EQ(io.Params().WIDTH, 8) << c.name;
        EXPECT_TRUE(io.IsMediaFileOpen()) << c.name;
        io.LoadFromMediaFile(1);
        EXPECT_FALSE(io.Aborting) << c.name;
        // The delay is looked at after a frame has been loaded, the count already after opening.
        EXPECT_EQ(io.Params().MEDIAFILE_FRAMEDELAYTIME, c.delay) << c.name;
        // Has to stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(positions.empty()) << c.name;
        // Only the last position counts; the driver may be sent elsewhere before it.
        EXPECT_EQ(positions.back(), c.unit) << c.name;
        EXPECT_EQ(io.IEBitmap()->Width(), 8) << c.name;
        io.CloseMediaFile();
        EXPECT_FALSE(io.IsMediaFileOpen()) << c.name;
    }
}

// Two failures that look alike to the caller but leave different states: without a driver nothing
// is open, while a driver with no duration stays open and still has to be closed.
TEST(MediaFileFrames, UnknownDurationOrNoDriverGivesNoFrames)
{
    const auto services = std::make_shared<TIEPlatformServices>();
    TVaruzIrIO io(nullptr, services);
    EXPECT_EQ(io.OpenMediaFile("clip.mp4"), 0);
    EXPECT_TRUE(io.Aborting);
    EXPECT_FALSE(io.IsMediaFileOpen());
    io.LoadFromMediaFile(0);  // nothing open: nothing happens

    // A plain FakeDriver has zero durations in both formats, so there is nothing to derive a frame
    // count from.
    services->CreateDirectShow = [] { return std::unique_ptr<TIEDirectShow>(new FakeDriver); };
    EXPECT_EQ(io.OpenMediaFile("clip.mp4"), 0);
    EXPECT_TRUE(io.Aborting);
    EXPECT_TRUE(io.IsMediaFileOpen());  // kept until closed
    io.CloseMediaFile();
}

// An AVI file of Length frames; frame i is grey level i.
struct FakeAvi : TIEAviFile {
    bool GetFrame(int32_t index, TIEBitmap& bitmap, int32_t& bitCount) override
    {
        if (index == 3)
            return false;  // a frame that does not decode
        bitmap.Allocate(4, 2, ie24BGR);
        bitmap.Fill(double(index));
        // Reports the depth of the stored frame, not of the 24-bit bitmap just filled. The test
        // finds it again as 8 bits in one sample per pixel.
        bitCount = 8;
        return true;
    }
};

TEST(AviFrames, DelayFromRateAndScaleAndFailuresReported)
{
    const auto services = std::make_shared<TIEPlatformServices>();
    struct Case {
        uint32_t rate, scale;
        // Milliseconds per frame, 1000 * scale / rate, cut to a whole number: 1001000 / 30000 =
        // 33.37 gives 33. A rate of 0 gives 0 instead of a division by zero.
        int32_t period;
    } cases[] = {{25, 1, 40}, {30000, 1001, 33}, {0, 1, 0}};
    for (const Case& c : cases) {
        // Each round opens a new fake with five frames, so valid indexes run from 0 to 4.
        services->OpenAviFile = [&](const std::filesystem::path&) {
            auto avi = std::make_unique<FakeAvi>();
            avi->Rate = c.rate;
            avi->Scale = c.scale;
            avi->Length = 5;
            return std::unique_ptr<TIEAviFile>(std::move(avi));
        };
        TVaruzIrIO io(nullptr, services);
        int finished = 0;
        io.OnFinishWork = [&](void*) { ++finished; };
        ASSERT_EQ(io.OpenAVIFile("clip.avi"), 5);
        EXPECT_EQ(io.Params().AviFrameTotal, 5);
        io.LoadFromAVI(2);
        EXPECT_FALSE(io.Aborting);
        EXPECT_EQ(io.Params().AviFramePeriod, c.period) << c.rate << "/" << c.scale;
        EXPECT_EQ(io.Params().BITSPERSAMPLE, 8);
        EXPECT_EQ(io.Params().SAMPLESPERPIXEL, 1);
        EXPECT_EQ(io.IEBitmap()->Width(), 4);
        EXPECT_EQ(static_cast<uint8_t*>(io.IEBitmap()->Scanline(0))[2], 2);  // red
        // An undecodable frame and one past the end fail and keep the picture.
        io.LoadFromAVI(3);
        EXPECT_TRUE(io.Aborting);
        // The fake itself would deliver index 5, as it refuses only 3. This failure therefore has
        // to come from the component comparing the index with Length.
        io.LoadFromAVI(5);
        EXPECT_TRUE(io.Aborting);
        EXPECT_EQ(static_cast<uint8_t*>(io.IEBitmap()->Scanline(0))[2], 2);  // red
        // Three loads give three finish events, the two failed ones included; opening the file
        // adds none.
        EXPECT_EQ(finished, 3);
    }
}

// Covers a missing opener and an opener that returns null. Both give a count of 0 and set
// Aborting, so callers need not tell them apart.
TEST(AviFrames, UnopenableFileGivesNoFrames)
{
    const auto services = std::make_shared<TIEPlatformServices>();
    TVaruzIrIO io(nullptr, services);
    EXPECT_EQ(io.OpenAVIFile("clip.avi"), 0);
    EXPECT_TRUE(io.Aborting);
    services->OpenAviFile = [](const std::filesystem::path&) { return std::unique_ptr<TIEAviFile>(); };
    EXPECT_EQ(io.OpenAVIFile("clip.avi"), 0);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.Params().AviFrameTotal, 0);
}

TEST(MetafileImport, SizeFollowsTheAskedSidesAndTheLimit)
{
    struct Case {
        // The metafile's own size, then the asked size with -1 for a side left open, then the
        // expected size. An open side keeps the proportions: 800 wide from 400 by 300 gives 800 *
        // 300 / 400 = 600. If a side passes 16000, both shrink together: 100000 by 75000 becomes
        // 16000 by 12000. When both sides are given, they are taken without regard to proportions.
        int32_t mw, mh, w, h, ew, eh;
    } cases[] = {
        {400, 300, 800, -1, 800, 600},
        {400, 300, -1, 150, 200, 150},
        {400, 300, 50, 70, 50, 70},
        {400, 300, -1, -1, 400, 300},
        {20000, 10000, -1, -1, 16000, 8000},
        {10000, 20000, -1, -1, 8000, 16000},
        {400, 300, 100000, -1, 16000, 12000},
        // Integer results that round to nothing, and a metafile without a size.
        {4000, 1, 100, -1, 100, 0},
        {0, 0, 100, -1, 100, 0},
        // Sides whose products overflow 32 bits.
        {60000, 50000, 60000, -1, 16000, 13333},
    };
    for (const Case& c : cases) {
        // Starts from -1, which no case expects, so an output that is never written shows up.
        int32_t w = -1, h = -1;
        IEMetafileImportSize(c.mw, c.mh, c.w, c.h, w, h);
        EXPECT_EQ(w, c.ew) << c.mw << "x" << c.mh << " as " << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.mw << "x" << c.mh << " as " << c.w << "x" << c.h;
    }
}

TEST(MetafileImport, UnreadableMetafileRaisesAndZeroSizeFails)
{
    TVaruzIrIO io;
    // Without platform services no metafile can be opened. The call throws, and Aborting is set as
    // well for callers that look at the flag.
    EXPECT_THROW(io.ImportMetafile("a.wmf", -1, -1, false), EIEMetafileError);
    EXPECT_TRUE(io.Aborting);

    struct Empty : TIEMetafile {
        // Drawing claims success, so the failure below can only come from the size.
        bool Draw(TIEBitmap&) override { return true; }
    };
    auto services = std::make_shared<TIEPlatformServices>();
    services->OpenMetafile = [](const std::filesystem::path&) { return std::unique_ptr<TIEMetafile>(new Empty); };
    TVaruzIrIO sized(nullptr, services);
    int finished = 0;
    sized.OnFinishWork = [&](void*) { ++finished; };
    sized.ImportMetafile("a.wmf", -1, -1, false);
    EXPECT_TRUE(sized.Aborting);
    // Unlike the unreadable file, a metafile without a size raises nothing: the call returns, sets
    // Aborting and still sends its finish event.
    EXPECT_EQ(finished, 1);
}

// The scheme is matched without regard to case and written back in lower case, while the host
// keeps its spelling. A port that is no number or too large, such as 99999, falls back to the
// scheme's default, 80 or 443. Colons inside square brackets belong to the host, so in [::1]:8080
// only the last one starts a port. An address needs a host and a slash after it; without either,
// parsing fails.
TEST(WebAddress, PartsOfAnAddress)
{
    struct Case {
        const char* address;
        bool ok;
        const char* url;
    } cases[] = {
        {"http://example.org/a/b.png", true, "http://example.org:80/a/b.png"},
        {"HTTP://Example.org:8080/x.jpg", true, "http://Example.org:8080/x.jpg"},
        {"http://example.org:abc/x.jpg", true, "http://example.org:80/x.jpg"},
        {"https://example.org/x.jpg", true, "https://example.org:443/x.jpg"},
        {"https://example.org:8443/", true, "https://example.org:8443/"},
        {"http://example.org:99999/x", true, "http://example.org:80/x"},
        {"http://[::1]:8080/x", true, "http://[::1]:8080/x"},
        {"http://example.org", false, ""},
        {"ftp://example.org/x", false, ""},
        {"http:///x", false, ""},
        {"htt", false, ""},
    };
    for (const Case& c : cases) {
        TIEHttpAddress parts;
        EXPECT_EQ(IEParseHttpAddress(c.address, parts), c.ok) << c.address;
        // The parts are compared only after a successful parse; the empty url of the failing cases
        // is never used.
        if (c.ok) {
            EXPECT_EQ(parts.Url(), c.url) << c.address;
        }
    }
}

TEST(WebAddress, FailuresBeforeAnyTransfer)
{
    const auto services = std::make_shared<TIEPlatformServices>();
    TVaruzIrIO io(nullptr, services);
    int finished = 0;
    io.OnFinishWork = [&](void*) { ++finished; };
    // No network layer: failure without a finish event.
    io.LoadFromURL("http://example.org/x.png");
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(finished, 0);

    int calls = 0;
    // Counts the transfers and returns a default result, which the component treats as a failed
    // download.
    services->HttpGet = [&](const std::string&, const TIEHttpProgress&) {
        ++calls;
        return TIEHttpResult{};
    };
    for (const char* address : {"file:///etc/passwd", "http://example.org", "http://example.org/x.png"}) {
        // Cleared in each round; otherwise the flag left by the previous address would satisfy the
        // check.
        io.Aborting = false;
        io.LoadFromURL(address);
        EXPECT_TRUE(io.Aborting) << address;
    }
    EXPECT_EQ(calls, 1);  // only the well-formed address is fetched
    // With a network layer in place every attempt ends in a finish event, even the two addresses
    // refused before the transfer. Without the layer, above, there was none.
    EXPECT_EQ(finished, 3);
}

TEST(AcquisitionObjects, MadeOnceAndWiredToTheComponent)
{
    const auto services = std::make_shared<TIEPlatformServices>();
    TVaruzIrIO io(nullptr, services);
    // Without factories both getters return null. That answer is not kept: once CreateWia is set
    // below, the same component creates its object.
    EXPECT_EQ(io.GetWIAParams(), nullptr);
    EXPECT_EQ(io.GetDShowParams(), nullptr);

    int made = 0;
    services->CreateWia = [&](TVaruzIrIO*) {
        ++made;
        return std::make_unique<TIEWia>();
    };
    TIEWia* wia = io.GetWIAParams();
    ASSERT_NE(wia, nullptr);
    // The second call returns the object made by the first, so the factory runs once and pointers
    // held by callers keep matching.
    EXPECT_EQ(io.GetWIAParams(), wia);
    EXPECT_EQ(made, 1);
    std::vector<int32_t> seen;
    io.OnProgress = [&](void*, int32_t percent) { seen.push_back(percent); };
    io.Aborting = false;
    EXPECT_TRUE(wia->OnProgress(30));
    io.Aborting = true;
    // The return value tells the client whether to go on. The percentage is still passed to the
    // component's handler, so 60 is recorded although the work is being stopped.
    EXPECT_FALSE(wia->OnProgress(60));  // a stop request reaches the client
    EXPECT_EQ(seen, std::vector<int32_t>({30, 60}));
}

// ---------------------------------------------------------------------------------------------
// Scanner parameters

std::vector<uint8_t> Identity(const std::string& name)
{
    // The record is zeroed first, so a short name ends at a zero byte. A name as long as its field
    // or longer is cut to the field and has no terminator, which the reader has to cope with.
    std::vector<uint8_t> record(IETWainIdentitySize, 0);
    std::memcpy(record.data() + IETWainProductNameOffset, name.data(), std::min(name.size(), IETWainNameFieldSize));
    return record;
}

TEST(ScannerParameters, DefaultsDependOnTheOwner)
{
    // The second argument chooses the defaults: feeder, duplex and automatic feeding are off for
    // false and on for true.
    TIETWainParams single(nullptr, false), multi(nullptr, true);
    EXPECT_FALSE(single.Capabilities.FeederEnabled);
    EXPECT_FALSE(single.Capabilities.DuplexEnabled);
    EXPECT_FALSE(single.Capabilities.AutoFeed);
    EXPECT_TRUE(multi.Capabilities.FeederEnabled);
    EXPECT_TRUE(multi.Capabilities.DuplexEnabled);
    EXPECT_TRUE(multi.Capabilities.AutoFeed);

    TVaruzIrIO io;
    TIETWainParams& owned = io.TWainParams();
    EXPECT_EQ(owned.Owner, &io);
    EXPECT_FALSE(owned.Capabilities.FeederEnabled);
    EXPECT_TRUE(owned.ShowSourceUI);
    EXPECT_EQ(owned.AppLanguage, -1);
    EXPECT_EQ(owned.AppCountry, 1);
    EXPECT_DOUBLE_EQ(owned.Capabilities.Gamma, 2.2);
    // The component hands out the same parameter object on each call, so settings made through one
    // reference are seen through the next.
    EXPECT_EQ(&owned, &io.TWainParams());
}

TEST(ScannerParameters, SourceListIsReadOnceAndNamesComeFromTheIdentities)
{
    const auto services = std::make_shared<TIEPlatformServices>();
    int listCalls = 0;
    services->TWain.GetSourceList = [&](std::vector<std::vector<uint8_t>>& list, TIETWainSession*, void*) {
        // Counts how often the list is really read. The fake appends to the list it is given, so
        // reading into a list that still held old entries would show up as too high a count.
        ++listCalls;
        list.push_back(Identity("Flatbed"));
        list.push_back(Identity(std::string(40, 'N')));  // fills its field without a zero
        list.push_back(std::vector<uint8_t>(20, 'x'));   // a short record has no name
        return true;
    };
    TIETWainParams p(nullptr, false, services);
    EXPECT_EQ(p.GetSourceName(0), "Flatbed");
    EXPECT_EQ(p.GetSourceName(0), "Flatbed");
    // The name stops at the 34 characters of its field instead of running on into the bytes behind
    // it.
    EXPECT_EQ(p.GetSourceName(1), std::string(34, 'N'));
    EXPECT_EQ(p.GetSourceName(2), "");
    // An index outside the list, above or below, gives an empty name and no error.
    EXPECT_EQ(p.GetSourceName(3), "");
    EXPECT_EQ(p.GetSourceName(-1), "");
    EXPECT_EQ(p.GetSourceCount(), 3);
    EXPECT_EQ(listCalls, 1);
    // Resetting also forgets the source list, so the next question reads it again; the count is 3
    // and not 6 because the old entries are gone.
    p.SetDefaults();
    EXPECT_EQ(p.GetSourceCount(), 3);
    EXPECT_EQ(listCalls, 2);
}

TEST(ScannerParameters, CapabilitiesAreReadOncePerSelectedSource)
{
    const auto services = std::make_shared<TIEPlatformServices>();
    std::vector<int32_t> readFor;
    services->TWain.GetCapabilities = [&](TIETWainParams& params, void* record, void*, TIETWainSession*) {
        // Notes which source was selected at the moment of the read, so the log shows both how
        // often and for whom capabilities were fetched.
        readFor.push_back(params.SelectedSource());
        auto* caps = static_cast<TIETWainCapabilities*>(record);
        caps->XResolution.Add(300.0);
        caps->XResolution.SetCurrent(300.0);
        caps->DuplexSupported = true;
        return true;
    };
    TIETWainParams p(nullptr, false, services);
    // The first getter triggers the read, and the two after it answer from the stored record. The
    // fake leaves the blank page setting alone, so that one keeps its absent value of -2.
    EXPECT_EQ(p.GetXResolution().Count(), 1);
    EXPECT_TRUE(p.GetDuplexSupported());
    EXPECT_EQ(p.GetAutoDiscardBlankPages(), -2);
    EXPECT_EQ(readFor, std::vector<int32_t>({0}));
    // Selecting the source that is already selected keeps the stored capabilities.
    p.SetSelectedSource(0);
    EXPECT_EQ(readFor.size(), 1u);
    p.SetSelectedSource(2);
    // Checked before any getter runs, so the change of source itself makes the new read; the
    // getter below adds none.
    EXPECT_EQ(readFor, std::vector<int32_t>({0, 2}));
    EXPECT_FALSE(p.GetUndefinedImageSize());
    EXPECT_EQ(readFor.size(), 2u);
}

TEST(ScannerParameters, NoBindingLeavesTheAbsentValues)
{
    TIETWainParams p(nullptr);
    EXPECT_EQ(p.GetSourceCount(), 0);
    EXPECT_EQ(p.GetSourceName(0), "");
    EXPECT_EQ(p.GetXResolution().Count(), 0);
    EXPECT_EQ(p.GetFilter(), 0);
    EXPECT_DOUBLE_EQ(p.GetHighlight(), -1.0);
    EXPECT_DOUBLE_EQ(p.GetShadow(), -1.0);
    // An index beyond the four sides of the frame gives 0 instead of reading past the array.
    EXPECT_DOUBLE_EQ(p.GetAcquireFrame(7), 0.0);
}

TEST(ScannerParameters, SettersTransferModeAndReset)
{
    TIETWainParams p(nullptr);
    // Application names are cut to 32 characters; shorter ones are stored as they are.
    p.SetAppIdentityName(std::string(40, 'a'));
    EXPECT_EQ(p.AppProductName, std::string(32, 'a'));
    p.SetAppIdentityName("Plinder");
    EXPECT_EQ(p.AppProductName, "Plinder");

    EXPECT_EQ(p.TransferMode(), 1);
    p.SetBufferedTransfer(true);
    p.SetFileTransfer(true);
    // With both switches turned on, file transfer decides the mode.
    EXPECT_EQ(p.TransferMode(), 2);
    p.SetBufferedTransfer(false);
    p.SetFileTransfer(false);
    EXPECT_EQ(p.TransferMode(), 0);
    // Forces mode 2 although both switches have just been turned off.
    p.MinimalNegotiation = true;
    EXPECT_EQ(p.TransferMode(), 2);

    const double frame[4] = {1, 1, 5, 7};
    // The frame, custom data and pixel types are filled here so that SetDefaults has something to
    // clear; on a new object the checks after it would pass without any reset.
    std::copy(frame, frame + 4, p.Capabilities.AcquireFrame);
    EXPECT_DOUBLE_EQ(p.GetAcquireFrame(3), 7.0);
    const uint8_t custom[] = {1, 2, 3};
    p.SourceCustomData.Write(custom, 3);
    p.Capabilities.PixelType.Add(2);
    p.SetDefaults();
    for (int side = 0; side < 4; ++side)
        EXPECT_DOUBLE_EQ(p.Capabilities.AcquireFrame[side], 0.0);
    EXPECT_EQ(p.SourceCustomData.Size(), 0);
    EXPECT_EQ(p.Capabilities.PixelType.Count(), 0);
    EXPECT_FALSE(p.MinimalNegotiation);
    EXPECT_EQ(p.TransferMode(), 1);
}

TEST(ScannerParameters, ReleasesTheSessionWhenDestroyed)
{
    const auto services = std::make_shared<TIEPlatformServices>();
    int freed = 0;
    // The object is destroyed at the closing brace of the next line. Nothing was asked of the
    // scanner before that, yet its resources are released exactly once.
    services->TWain.FreeResources = [&](TIETWainSession*, void*) { ++freed; };
    { TIETWainParams p(nullptr, false, services); }
    EXPECT_EQ(freed, 1);
}

}  // namespace

}  // namespace media_sources_test
