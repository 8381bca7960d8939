// Colour management through the plug-in library: loading by absolute path and its state,
// conversion of embedded profiles by the JPEG reader against ImageMagick, and the transforms
// over whole bitmaps and rectangles on one thread and on workers, and an unload while
// conversions run on other threads.
#include "codecs/ColorManagement.h"
#include "codecs/JpegPlugin.h"
#include "imaging/IELists.h"
#include "imaging/TIEICC.h"
#include "imaging/TIEThreadPool.h"
#include "jpeg_support.h"
#include "platform/core/TBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

namespace color_management_test {

using namespace jpegtest;

namespace {

const fs::path kBinDir = PLINDER_BIN_DIR;
const fs::path kAdobeProfile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
const fs::path kSRGBProfile = "/usr/share/color/icc/sRGB.icc";

bool HavePlugin()
{
    return fs::exists(kBinDir / "kvplugin04.so");
}

class ColorManagementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedFolder_ = IEJpegPluginFolder;
        savedCpus_ = IEGlobalCPUCount;
        UnloadColorPlugin();
    }
    void TearDown() override
    {
        UnloadColorPlugin();
        IEColorManagementOn = false;
        IEJpegPluginFolder = savedFolder_;
        IEGlobalCPUCount = savedCpus_;
    }
    // Loads the plug-in from the build's program folder, or skips.
    void TurnOn()
    {
        if (!HavePlugin())
            GTEST_SKIP() << "kvplugin04.so not built in " << kBinDir;
        IEJpegPluginFolder = kBinDir.string();
        IEColorManagementOn = LoadColorPlugin("4");
        ASSERT_TRUE(IEColorManagementOn);
    }

private:
    std::string savedFolder_;
    int32_t savedCpus_ = 1;
};

// A JPEG of a real photograph-like picture carrying the given profile (assigned, not converted).
Bytes JpegWithProfile(const TTempDir& dir, const fs::path& profile, const std::string& size)
{
    const fs::path out = dir / "tagged.jpg";
    Run(kConvert.string() + " rose: -resize " + size + "! -quality 95 -profile " + Quote(profile) + " " +
        Quote(out) + " 2>/dev/null");
    return ReadFile(out);
}

Bytes AsBytes(TIEBitmap& bmp)
{
    Bytes out;
    for (int y = 0; y < bmp.Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(bmp.Scanline(y));
        out.insert(out.end(), row, row + bmp.Width() * 3);
    }
    return out;
}

Bytes AsBytes(TBitmap& bmp)
{
    Bytes out;
    for (int y = 0; y < bmp.Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(y));
        out.insert(out.end(), row, row + bmp.Width() * 3);
    }
    return out;
}

void FillPlatformBitmap(TBitmap& bmp, int w, int h)
{
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(bmp.ScanLine(y));
        for (int x = 0; x < w * 3; ++x)
            row[x] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
    }
}

// An Adobe RGB to sRGB transform made through the bound entry points; deleted with the object.
struct TAdobeTransform {
    TcmsHandle handle = nullptr;
    TAdobeTransform()
    {
        const Bytes icc = ReadFile(kAdobeProfile);
        TcmsHandle in = IECms.cmsOpenProfileFromMem(icc.data(), static_cast<uint32_t>(icc.size()));
        TcmsHandle out = IECms.cmsCreate_sRGBProfile();
        if (in != nullptr && out != nullptr)
            handle = IECms.cmsCreateTransform(in, IECmsTypeBGR8, out, IECmsTypeBGR8, IECmsPerceptual, 0);
        if (in != nullptr)
            IECms.cmsCloseProfile(in);
        if (out != nullptr)
            IECms.cmsCloseProfile(out);
    }
    ~TAdobeTransform()
    {
        if (handle != nullptr)
            IECms.cmsDeleteTransform(handle);
    }
};

TEST_F(ColorManagementTest, LoadsOnceByAbsolutePathUntilUnloaded)
{
    TTempDir empty("cms");
    IEJpegPluginFolder = empty.Path().string();
    EXPECT_FALSE(LoadColorPlugin("4"));
    EXPECT_EQ(IEColorPluginState(), -1);
    EXPECT_EQ(IECms.cmsDoTransform, nullptr);

    // A failed first attempt decides until the state is reset, even where a library now exists.
    IEJpegPluginFolder = kBinDir.string();
    EXPECT_FALSE(LoadColorPlugin("4"));

    // Never a bare or relative name that the system would search for.
    UnloadColorPlugin();
    IEJpegPluginFolder = "bin";
    EXPECT_FALSE(LoadColorPlugin("4"));

    if (!HavePlugin())
        GTEST_SKIP() << "kvplugin04.so not built in " << kBinDir;
    UnloadColorPlugin();
    EXPECT_EQ(IEColorPluginState(), 0);
    IEJpegPluginFolder = kBinDir.string();
    EXPECT_TRUE(LoadColorPlugin("4"));
    EXPECT_EQ(IEColorPluginState(), 1);
    EXPECT_NE(IECms.cmsDoTransform, nullptr);
    EXPECT_NE(IECms.cmsGetProfileInfoASCII, nullptr);
    // Another selector later does not change the library (no "kvplugin03.so" exists).
    EXPECT_TRUE(LoadColorPlugin("3"));

    UnloadColorPlugin();
    EXPECT_EQ(IEColorPluginState(), 0);
    EXPECT_EQ(IECms.cmsDoTransform, nullptr);
    // Another selector names another library: "kvplugin06.so" is not there.
    EXPECT_FALSE(LoadColorPlugin("x"));
}

TEST_F(ColorManagementTest, NoLibraryLeavesImagesAsDecoded)
{
    if (!HaveTools({kConvert}) || !fs::exists(kAdobeProfile))
        GTEST_SKIP() << "needs ImageMagick and icc-profiles-free";
    TTempDir dir("cms");
    const Bytes jpeg = JpegWithProfile(dir, kAdobeProfile, "80x60");
    ASSERT_FALSE(jpeg.empty());
    const auto plain = Decode(jpeg);
    ASSERT_FALSE(plain->aborted);

    TTempDir empty("cms-none");
    IEJpegPluginFolder = empty.Path().string();
    IEColorManagementOn = LoadColorPlugin("4");
    EXPECT_FALSE(IEColorManagementOn);
    // Switched on by mistake with no library bound: still nothing happens, and nothing crashes.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        IEColorManagementOn = on;
        const auto d = Decode(jpeg);
        ASSERT_FALSE(d->aborted);
        EXPECT_EQ(AsBytes(d->bitmap), AsBytes(plain->bitmap));
        d->params.EmbeddedProfile = std::make_unique<TIEICC>();
        const Bytes icc = ReadFile(kAdobeProfile);
        d->params.EmbeddedProfile->LoadFromBuffer(icc.data(), static_cast<int32_t>(icc.size()));
        TIEIOProgress progress;
        ConvertEmbeddedProfileToSRGB(d->bitmap, progress, d->params, true);
        EXPECT_EQ(AsBytes(d->bitmap), AsBytes(plain->bitmap));
    }
}

TEST_F(ColorManagementTest, JpegWithAdobeRGBProfileMatchesImageMagick)
{
    if (!HaveTools({kConvert}) || !fs::exists(kAdobeProfile) || !fs::exists(kSRGBProfile))
        GTEST_SKIP() << "needs ImageMagick and icc-profiles-free";
    TurnOn();
    if (IsSkipped() || HasFatalFailure())
        return;
    TTempDir dir("cms");
    const Bytes jpeg = JpegWithProfile(dir, kAdobeProfile, "400x320");
    ASSERT_FALSE(jpeg.empty());
    const TImage reference = ParsePnm(jpegtest::Run(kConvert.string() + " " + Quote(dir / "tagged.jpg") + " -profile " +
                                          Quote(kSRGBProfile) + " -depth 8 ppm:- 2>/dev/null"));
    ASSERT_FALSE(reference.Empty());

    for (int32_t cpus : {1, 4}) {
        SCOPED_TRACE(cpus);
        IEGlobalCPUCount = cpus;
        const auto d = Decode(jpeg);
        ASSERT_FALSE(d->aborted);
        EXPECT_FALSE(d->params.ICCPending);
        ASSERT_TRUE(d->params.EmbeddedProfile && d->params.EmbeddedProfile->IsValid());
        EXPECT_EQ(d->params.EmbeddedProfile->Length(), static_cast<int32_t>(fs::file_size(kAdobeProfile)));
        // ImageMagick converts with the same engine but its own sRGB profile file: within 1 level.
        EXPECT_LE(MaxDiff(FromBitmap(d->bitmap), reference), 1);
        // The profile's APP2 segment is not kept once the pixels are sRGB.
        EXPECT_LT(d->params.JpegMarkers->IndexOf(0xE2), 0);
    }

    // Unconverted, the same file is far from the reference: the comparison above means something.
    IEColorManagementOn = false;
    const auto plain = Decode(jpeg);
    EXPECT_GT(MaxDiff(FromBitmap(plain->bitmap), reference), 10);

    // Not converted when asked not to, and the profile is then still pending.
    IEColorManagementOn = true;
    const auto kept = Decode(jpeg, [](TIOParamsVals& p) { p.ConvertICCOnLoadJPEG = false; });
    EXPECT_TRUE(kept->params.ICCPending);
    EXPECT_EQ(AsBytes(kept->bitmap), AsBytes(plain->bitmap));
}

TEST_F(ColorManagementTest, SRGBProfileIsLeftAlone)
{
    const fs::path file = Corpus() / "jpeg-decoder/reftest/images/mozilla/jpg-srgb-icc.jpg";
    if (!fs::exists(file))
        GTEST_SKIP() << "corpus file missing: " << file;
    TurnOn();
    if (IsSkipped() || HasFatalFailure())
        return;
    const Bytes jpeg = ReadFile(file);
    IEColorManagementOn = false;
    const auto plain = Decode(jpeg);
    IEColorManagementOn = true;
    const auto d = Decode(jpeg);
    ASSERT_FALSE(d->aborted);
    ASSERT_TRUE(d->params.EmbeddedProfile && d->params.EmbeddedProfile->IsValid());
    EXPECT_FALSE(d->params.ICCPending);
    EXPECT_EQ(AsBytes(d->bitmap), AsBytes(plain->bitmap));
}

// The sRGB test is by the profile's description, in any letter case: the same Adobe RGB
// colorants under an sRGB IEC61966 name are left alone.
TEST_F(ColorManagementTest, SRGBIsToldByTheDescription)
{
    if (!fs::exists(kAdobeProfile))
        GTEST_SKIP() << "needs icc-profiles-free";
    TurnOn();
    if (IsSkipped() || HasFatalFailure())
        return;
    const Bytes adobe = ReadFile(kAdobeProfile);
    const std::string original = "Compatible with Adobe RGB (1998)";
    const auto at = std::search(adobe.begin(), adobe.end(), original.begin(), original.end());
    ASSERT_NE(at, adobe.end());
    const struct {
        std::string description;  // same length as the original
        bool converted;
    } cases[] = {
        {original, true},
        {"Adobe colours, sRGB iec61966-2.1", false},
        {"Adobe colours, sRGB IEC 61966-2.", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.description);
        ASSERT_EQ(k.description.size(), original.size());
        Bytes icc = adobe;
        std::copy(k.description.begin(), k.description.end(), icc.begin() + (at - adobe.begin()));
        auto bmp = TestPicture(64, 48);
        TIOParamsVals params;
        params.EmbeddedProfile = std::make_unique<TIEICC>();
        params.EmbeddedProfile->LoadFromBuffer(icc.data(), static_cast<int32_t>(icc.size()));
        params.ICCPending = true;
        TIEIOProgress progress;
        ConvertEmbeddedProfileToSRGB(*bmp, progress, params, true);
        EXPECT_FALSE(params.ICCPending);
        EXPECT_EQ(AsBytes(*bmp) != AsBytes(*TestPicture(64, 48)), k.converted);
    }
}

TEST_F(ColorManagementTest, EmbeddedConversionIsTheSameOnWorkersAndStopsOnAbort)
{
    if (!fs::exists(kAdobeProfile))
        GTEST_SKIP() << "needs icc-profiles-free";
    TurnOn();
    if (IsSkipped() || HasFatalFailure())
        return;
    IEGlobalCPUCount = 4;
    const Bytes icc = ReadFile(kAdobeProfile);
    auto convert = [&](int w, int h, bool single, bool abortFirst) {
        auto bmp = TestPicture(w, h);
        TIOParamsVals params;
        params.EmbeddedProfile = std::make_unique<TIEICC>();
        params.EmbeddedProfile->LoadFromBuffer(icc.data(), static_cast<int32_t>(icc.size()));
        params.ICCPending = true;
        std::atomic<bool> aborted{abortFirst};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        ConvertEmbeddedProfileToSRGB(*bmp, progress, params, single);
        return AsBytes(*bmp);
    };
    for (auto [w, h] : {std::pair{301, 301}, std::pair{300, 1000}, std::pair{517, 403}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Bytes single = convert(w, h, true, false);
        EXPECT_EQ(convert(w, h, false, false), single);
        EXPECT_NE(single, AsBytes(*TestPicture(w, h)));
        EXPECT_EQ(convert(w, h, false, true), AsBytes(*TestPicture(w, h)));
    }
}

TEST_F(ColorManagementTest, ReadyTransformOverBitmapsAndRectangles)
{
    if (!fs::exists(kAdobeProfile))
        GTEST_SKIP() << "needs icc-profiles-free";
    TurnOn();
    if (IsSkipped() || HasFatalFailure())
        return;
    IEGlobalCPUCount = 4;
    TAdobeTransform t;
    ASSERT_NE(t.handle, nullptr);

    for (auto [w, h] : {std::pair{320, 310}, std::pair{200, 50}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        auto a = TestPicture(w, h);
        auto b = TestPicture(w, h);
        ApplyColorTransformToIEBitmap(*a, t.handle, true);
        ApplyColorTransformToIEBitmap(*b, t.handle, false);
        EXPECT_EQ(AsBytes(*a), AsBytes(*b));
        EXPECT_NE(AsBytes(*a), AsBytes(*TestPicture(w, h)));

        TBitmap c;
        TBitmap d;
        FillPlatformBitmap(c, w, h);
        FillPlatformBitmap(d, w, h);
        ApplyColorTransformToTBitmap(c, t.handle, true);
        ApplyColorTransformToTBitmap(d, t.handle, false);
        EXPECT_EQ(AsBytes(c), AsBytes(d));
    }

    // Rectangles: the converted pixels are exactly those inside the clamped, ordered rectangle.
    struct TCase {
        int x1, y1, x2, y2;  // as given
        int l, t, r, b;      // the pixels expected to change (inclusive); l > r for none
        bool single;
    };
    const TCase cases[] = {
        {10, 20, 330, 340, 10, 20, 330, 340, false},   // large enough for workers
        {330, 340, 10, 20, 10, 20, 330, 340, false},   // corners swapped
        {-50, -5, 30, 1000, 0, 0, 30, 399, true},      // clamped into the bitmap
        {40, 10, 40, 300, 1, 0, 0, -1, true},          // one pixel wide: nothing
        {40, 10, 41, 11, 40, 10, 41, 11, true},        // two by two
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(std::to_string(k.x1) + "," + std::to_string(k.y1) + " " + std::to_string(k.x2) + "," +
                     std::to_string(k.y2));
        TBitmap whole;
        TBitmap rect;
        FillPlatformBitmap(whole, 400, 400);
        FillPlatformBitmap(rect, 400, 400);
        const Bytes before = AsBytes(rect);
        ApplyColorTransformToTBitmap(whole, t.handle, true);
        ApplyColorTransformToTBitmapRect(rect, k.x1, k.y1, k.x2, k.y2, t.handle, k.single);
        const Bytes converted = AsBytes(whole);
        const Bytes got = AsBytes(rect);
        size_t wrong = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x) {
                const bool inside = x >= k.l && x <= k.r && y >= k.t && y <= k.b;
                const size_t i = (static_cast<size_t>(y) * 400 + x) * 3;
                for (int c = 0; c < 3; ++c)
                    wrong += got[i + c] != (inside ? converted[i + c] : before[i + c]);
            }
        EXPECT_EQ(wrong, 0u);
    }
}


// Converts pictures with an embedded profile on four threads, looped, while this thread frees
// the plug-in and loads it again and again; true when every conversion left either the fully
// converted pixels or the pixels as they were.
bool ConversionsSurviveUnloads()
{
    IEJpegPluginFolder = kBinDir.string();
    IEGlobalCPUCount = 4;
    UnloadColorPlugin();
    IEColorManagementOn = LoadColorPlugin("4");
    if (!IEColorManagementOn)
        return false;
    const Bytes icc = ReadFile(kAdobeProfile);
    auto convert = [&](int w, int h, bool single) {
        auto bmp = TestPicture(w, h);
        TIOParamsVals params;
        params.EmbeddedProfile = std::make_unique<TIEICC>();
        params.EmbeddedProfile->LoadFromBuffer(icc.data(), static_cast<int32_t>(icc.size()));
        TIEIOProgress progress;
        ConvertEmbeddedProfileToSRGB(*bmp, progress, params, single);
        return AsBytes(*bmp);
    };
    // Two threads split a large picture over band workers, two convert a small one on their own.
    struct TShape {
        int w, h;
        bool single;
        Bytes before, after;
    };
    std::vector<TShape> shapes = {{320, 310, false, {}, {}}, {64, 48, true, {}, {}}};
    for (TShape& s : shapes) {
        s.before = AsBytes(*TestPicture(s.w, s.h));
        s.after = convert(s.w, s.h, true);
        if (s.after == s.before)
            return false;
    }
    constexpr int kThreads = 4;
    std::latch started(kThreads);
    std::atomic<bool> done{false};
    std::atomic<bool> wrong{false};
    std::vector<std::thread> converters;
    for (int t = 0; t < kThreads; ++t)
        converters.emplace_back([&, t] {
            const TShape& s = shapes[t % 2];
            bool first = true;
            while (!done) {
                const Bytes got = convert(s.w, s.h, s.single);
                if (got != s.after && got != s.before)
                    wrong = true;
                if (first)
                    started.count_down();
                first = false;
            }
        });
    started.wait();
    for (int i = 0; i < 300; ++i) {
        UnloadColorPlugin();
        if (!LoadColorPlugin("4"))
            wrong = true;
    }
    done = true;
    for (auto& c : converters)
        c.join();
    return !wrong;
}

// As when a window closes while its thumbnails are made: no conversion runs into a freed
// library or half-bound entry points.
TEST_F(ColorManagementTest, AnUnloadWaitsForTheConversionsUnderWay)
{
    if (!HavePlugin() || !fs::exists(kAdobeProfile))
        GTEST_SKIP() << "needs kvplugin04.so built and icc-profiles-free";
    // In a child process, so that the process-wide library state of the other tests stays.
    EXPECT_EXIT(std::exit(ConversionsSurviveUnloads() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
}  // namespace

}  // namespace color_management_test
