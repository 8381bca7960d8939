// The display colour-profile cache and the view's conversion of its back buffer to the monitor
// profile, offscreen with a profile source of the test's own and on an X server whose root
// window carries the profile.
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QLibraryInfo>
#include <QFileInfo>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "codecs/ColorManagement.h"
#include "codecs/JpegPlugin.h"
#include "imaging/TIEThreadPool.h"
#include "support/waits.h"
#include "support/xvfb_session.h"
#include "view_support.h"
#include "imaging/TIEBitmap.h"
#include "views/DisplayColorProfiles.h"
#include "views/ThumbnailGrid.h"

namespace display_profiles_test {

using namespace viewtest;
namespace fs = std::filesystem;

namespace {

const fs::path kBinDir = PLINDER_BIN_DIR;
const char* const kAdobeProfile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
const char* const kSRGBProfile = "/usr/share/color/icc/sRGB.icc";

QByteArray ReadAll(const char* path)
{
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The profile with its description tag replaced by text.
QByteArray WithDescription(QByteArray profile, const QByteArray& text)
{
    auto be32 = [&](int at) {
        return uint32_t(uint8_t(profile[at])) << 24 | uint32_t(uint8_t(profile[at + 1])) << 16 |
               uint32_t(uint8_t(profile[at + 2])) << 8 | uint8_t(profile[at + 3]);
    };
    auto put32 = [](QByteArray& b, int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (24 - 8 * i));
    };
    QByteArray tag("desc\0\0\0\0", 8);
    tag.append(4, '\0');
    put32(tag, 8, uint32_t(text.size() + 1));
    tag.append(text).append('\0');
    tag.append(8, '\0');    // no Unicode text
    tag.append(3, '\0');    // no script code text
    tag.append(67, '\0');
    while (profile.size() % 4 != 0)
        profile.append('\0');
    const int offset = int(profile.size());
    profile.append(tag);
    for (uint32_t i = 0, n = be32(128); i < n; ++i)
        if (profile.mid(132 + 12 * int(i), 4) == "desc") {
            put32(profile, 136 + 12 * int(i), uint32_t(offset));
            put32(profile, 140 + 12 * int(i), uint32_t(tag.size()));
        }
    put32(profile, 0, uint32_t(profile.size()));
    return profile;
}

class DisplayProfiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ReleaseMonitorColorProfiles();
        UnloadColorPlugin();
        savedFolder_ = IEJpegPluginFolder;
    }
    void TearDown() override
    {
        ReleaseMonitorColorProfiles();
        SetMonitorProfileSource({});
        UnloadColorPlugin();
        IEColorManagementOn = false;
        IEJpegPluginFolder = savedFolder_;
    }
    void TurnOn()
    {
        if (!fs::exists(kBinDir / "kvplugin04.so"))
            GTEST_SKIP() << "kvplugin04.so not built";
        IEJpegPluginFolder = kBinDir.string();
        IEColorManagementOn = LoadColorPlugin("4");
        ASSERT_TRUE(IEColorManagementOn);
    }

private:
    std::string savedFolder_;
};

// What the colour library makes of pattern pixels converted from sRGB to the profile, through a
// transform of its own on 24-bit pixels.
std::vector<uint8_t> Reference(const QByteArray& profile, const std::vector<TRGB>& pixels)
{
    TcmsHandle monitor = IECms.cmsOpenProfileFromMem(profile.constData(), uint32_t(profile.size()));
    TcmsHandle srgb = IECms.cmsCreate_sRGBProfile();
    TcmsHandle t = IECms.cmsCreateTransform(srgb, IECmsTypeBGR8, monitor, IECmsTypeBGR8, IECmsPerceptual, 0);
    std::vector<uint8_t> in, out(pixels.size() * 3);
    for (const TRGB& p : pixels)
        in.insert(in.end(), {p.b, p.g, p.r});
    IECms.cmsDoTransform(t, in.data(), out.data(), uint32_t(pixels.size()));
    IECms.cmsDeleteTransform(t);
    IECms.cmsCloseProfile(srgb);
    IECms.cmsCloseProfile(monitor);
    return out;
}

// Whether the shown pixels of a 64 x 64 pattern at 100 % are the reference conversion (or the
// pattern itself without a profile).
bool ShowsScreen(TVaruzIrView& v, const QByteArray& profile)
{
    const QImage screen = v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<TRGB> pixels;
    std::vector<QPoint> at;
    for (int y = 0; y < 64; y += 7)
        for (int x = 0; x < 64; x += 5) {
            pixels.push_back(PatternPixel(x, y));
            at.push_back(QPoint(v.BitmapToClientX(x), v.BitmapToClientY(y)));
        }
    const std::vector<uint8_t> ref = profile.isEmpty() ? std::vector<uint8_t>() : Reference(profile, pixels);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const TRGB& p = pixels[i];
        const QRgb want = ref.empty() ? qRgb(p.r, p.g, p.b) : qRgb(ref[3 * i + 2], ref[3 * i + 1], ref[3 * i]);
        if ((screen.pixel(at[i]) & 0xFFFFFF) != (want & 0xFFFFFF))
            return false;
    }
    return true;
}

// Compares the shown pixels of a 64 x 64 pattern at 100 % against the reference conversion (or
// the pattern itself without a profile).
void ExpectScreen(TVaruzIrView& v, const QByteArray& profile)
{
    const QImage screen = v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<TRGB> pixels;
    std::vector<QPoint> at;
    for (int y = 0; y < 64; y += 7)
        for (int x = 0; x < 64; x += 5) {
            pixels.push_back(PatternPixel(x, y));
            at.push_back(QPoint(v.BitmapToClientX(x), v.BitmapToClientY(y)));
        }
    const std::vector<uint8_t> ref = profile.isEmpty() ? std::vector<uint8_t>() : Reference(profile, pixels);
    int differing = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const QRgb got = screen.pixel(at[i]);
        const TRGB& p = pixels[i];
        const int r = ref.empty() ? p.r : ref[3 * i + 2];
        const int g = ref.empty() ? p.g : ref[3 * i + 1];
        const int b = ref.empty() ? p.b : ref[3 * i];
        EXPECT_EQ(qRed(got), r) << i;
        EXPECT_EQ(qGreen(got), g) << i;
        EXPECT_EQ(qBlue(got), b) << i;
        differing += (r != p.r || g != p.g || b != p.b) ? 1 : 0;
    }
    if (!profile.isEmpty()) {
        EXPECT_GT(differing, int(pixels.size()) / 2) << "the profile should change most colours";
    }
}

}  // namespace

TEST_F(DisplayProfiles, RingRemembersTenMonitorsAndAsksOncePerMonitor)
{
    EnableMonitorColorProfiles(true);
    int asked = 0;
    SetMonitorProfileSource([&](const QString&, int32_t) {
        ++asked;
        return QByteArray();
    });
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(GetMonitorColorProfileFor(QStringLiteral("m%1").arg(i), 0), nullptr);
    EXPECT_EQ(asked, 11);
    TMonitorProfileCacheState s = MonitorProfileCacheState();
    EXPECT_EQ(s.RingMonitor[0], "m10");  // the eleventh replaced the first
    EXPECT_EQ(s.RingMonitor[1], "m1");
    EXPECT_EQ(s.RingPosition, 1);
    GetMonitorColorProfileFor(QStringLiteral("m5"), 0);
    EXPECT_EQ(asked, 11) << "a monitor without a profile is not asked again";
    GetMonitorColorProfileFor(QStringLiteral("m0"), 0);
    EXPECT_EQ(asked, 12);

    ReleaseMonitorColorProfiles();
    EXPECT_FALSE(MonitorProfilesEnabled);
    EXPECT_FALSE(MonitorProfileCacheState().ListExists);
    EnableMonitorColorProfiles(true);
    s = MonitorProfileCacheState();
    EXPECT_EQ(s.RingPosition, 0);
    EXPECT_TRUE(s.RingMonitor[0].isEmpty());
    EXPECT_EQ(s.ProfileCount, 0);
}

// The setting turned off and on again reads the screens' profiles anew: one put on the screen
// meanwhile is used.
TEST_F(DisplayProfiles, TurnedOnAgainTheProfilesAreReadAgain)
{
    QByteArray profile;
    int asked = 0;
    SetMonitorProfileSource([&](const QString&, int32_t) {
        ++asked;
        return profile;
    });
    EnableMonitorColorProfiles(true);
    GetMonitorColorProfileFor(QStringLiteral("m"), 0);
    EXPECT_TRUE(MonitorProfileCacheState().RingKey[0].isEmpty());
    profile = "a profile put on the screen later";
    GetMonitorColorProfileFor(QStringLiteral("m"), 0);
    EXPECT_EQ(asked, 1) << "while on, a screen is asked once";
    EnableMonitorColorProfiles(false);
    EnableMonitorColorProfiles(true);
    GetMonitorColorProfileFor(QStringLiteral("m"), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(MonitorProfileCacheState().RingKey[0].isEmpty());
}

TEST_F(DisplayProfiles, SharedProfileOneTransformAndSRGBMonitorsNone)
{
    TurnOn();
    EnableMonitorColorProfiles(true);
    const QByteArray adobe = ReadAll(kAdobeProfile), plain = ReadAll(kSRGBProfile);
    if (adobe.isEmpty() || plain.isEmpty())
        GTEST_SKIP() << "test profiles are not installed";
    // Told by its description, in any letter case.
    const QByteArray srgb = WithDescription(plain, "Display srgb iec61966-2.1");
    SetMonitorProfileSource([&](const QString& m, int32_t) { return m == "srgb" ? srgb : adobe; });
    const TcmsHandle a = GetMonitorColorProfileFor(QStringLiteral("left"), 0);
    const TcmsHandle b = GetMonitorColorProfileFor(QStringLiteral("right"), 1);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(GetMonitorColorProfileFor(QStringLiteral("srgb"), 2), nullptr);
    EXPECT_EQ(MonitorProfileCacheState().ProfileCount, 2);

    // Without the colour plug-in a profile gets no transform, and is not tried again.
    ReleaseMonitorColorProfiles();
    UnloadColorPlugin();
    EnableMonitorColorProfiles(true);
    EXPECT_EQ(GetMonitorColorProfileFor(QStringLiteral("left"), 0), nullptr);
    EXPECT_EQ(MonitorProfileCacheState().ProfileCount, 1);
}

TEST_F(DisplayProfiles, ViewConvertsItsBackBufferOnlyWithAProfile)
{
    TurnOn();
    const QByteArray adobe = ReadAll(kAdobeProfile);
    if (adobe.isEmpty())
        GTEST_SKIP() << "test profile is not installed";
    auto v = MakeView(100, 100, 64, 64);
    EnableMonitorColorProfiles(true);
    QByteArray profile;
    SetMonitorProfileSource([&](const QString&, int32_t) { return profile; });
    ExpectScreen(*v, QByteArray());

    ReleaseMonitorColorProfiles();
    EnableMonitorColorProfiles(true);
    profile = adobe;
    v->RedrawView();
    ExpectScreen(*v, adobe);

    // Off for this view, or after the cache is released: sRGB again.
    v->ColorManageDisplay = false;
    v->RedrawView();
    ExpectScreen(*v, QByteArray());
    v->ColorManageDisplay = true;
    ReleaseMonitorColorProfiles();
    v->RedrawView();
    ExpectScreen(*v, QByteArray());
}

// The threads that ran the library's transform, recorded around the bound entry point.
std::mutex gTransformThreadsLock;
std::set<std::thread::id> gTransformThreads;
decltype(TIECmsEntryPoints::cmsDoTransform) gBoundTransform = nullptr;
void RecordingTransform(TcmsHandle transform, const void* input, void* output, uint32_t pixels)
{
    {
        const std::lock_guard<std::mutex> lock(gTransformThreadsLock);
        gTransformThreads.insert(std::this_thread::get_id());
    }
    gBoundTransform(transform, input, output, pixels);
}

// A large back buffer is converted by the colour binding in bands on worker threads, so the
// interface thread is not held for the whole area; the pixels are the same.
TEST_F(DisplayProfiles, ViewConvertsALargeBackBufferInBandsOnWorkers)
{
    TurnOn();
    const QByteArray adobe = ReadAll(kAdobeProfile);
    if (adobe.isEmpty())
        GTEST_SKIP() << "test profile is not installed";
    const int32_t savedCount = IEGlobalCPUCount;
    IEGlobalCPUCount = 4;
    gBoundTransform = IECms.cmsDoTransform;
    IECms.cmsDoTransform = RecordingTransform;
    gTransformThreads.clear();
    EnableMonitorColorProfiles(true);
    SetMonitorProfileSource([&](const QString&, int32_t) { return adobe; });
    auto v = MakeView(400, 400, 400, 400);
    v->RedrawView();
    ExpectScreen(*v, adobe);
    IEGlobalCPUCount = savedCount;
    const std::lock_guard<std::mutex> lock(gTransformThreadsLock);
    EXPECT_GT(gTransformThreads.size() - gTransformThreads.count(std::this_thread::get_id()), 0u)
        << "no band was converted off the interface thread";
}

TEST_F(DisplayProfiles, ThumbnailGridConvertsItsBackBufferOnlyWithAProfile)
{
    TurnOn();
    const QByteArray adobe = ReadAll(kAdobeProfile);
    if (adobe.isEmpty())
        GTEST_SKIP() << "test profile is not installed";
    TVaruzIrMView g;
    g.setFrameShape(QFrame::NoFrame);
    g.SetScrollBars(ssNone);
    g.resize(220, 120);
    g.SetGridWidth(-1);
    g.InsertImage(0);
    const TRGB colour{40, 160, 220};  // blue, green, red
    auto picture = TIEBitmap::CreateSized(100, 100, ie24BGR);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            static_cast<TRGB*>(picture->Scanline(y))[x] = colour;
    g.SetImage(0, picture.get());
    g.show();
    const auto shown = [&] { return g.viewport()->grab().toImage().pixel(54, 54); };
    EnableMonitorColorProfiles(true);
    QByteArray profile;
    SetMonitorProfileSource([&](const QString&, int32_t) { return profile; });
    EXPECT_EQ(shown(), qRgb(colour.r, colour.g, colour.b));

    ReleaseMonitorColorProfiles();
    EnableMonitorColorProfiles(true);
    profile = adobe;
    const std::vector<uint8_t> ref = Reference(adobe, {colour});
    const QRgb converted = shown();
    EXPECT_EQ(converted, qRgb(ref[2], ref[1], ref[0]));
    EXPECT_NE(converted, qRgb(colour.r, colour.g, colour.b));
    // The back buffer is drawn anew each time: converted once, not again on the next paint.
    EXPECT_EQ(shown(), converted);

    ReleaseMonitorColorProfiles();
    EXPECT_EQ(shown(), qRgb(colour.r, colour.g, colour.b));
}

// Run in a child process on an X server (see below): the profile is written to the root window
// as a colour-managing desktop does it, and the view reads it from there.
TEST_F(DisplayProfiles, DISABLED_ChildOnXServer)
{
    if (qEnvironmentVariableIsEmpty("PLINDER_PROFILE_CHILD"))
        GTEST_SKIP() << "runs only as the X server test's child";
    TurnOn();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    const QByteArray adobe = ReadAll(kAdobeProfile);
    ASSERT_FALSE(adobe.isEmpty());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_ICC_PROFILE"), nullptr);
    ASSERT_NE(atom, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 8, uint32_t(adobe.size()),
                        adobe.constData());
    xcb_flush(c);

    auto v = MakeView(100, 100, 64, 64);
    ExpectScreen(*v, QByteArray());  // the cache is off
    EnableMonitorColorProfiles(true);
    v->RedrawView();
    ExpectScreen(*v, adobe);

    xcb_delete_property(c, root, atom->atom);
    xcb_flush(c);
    ReleaseMonitorColorProfiles();
    EnableMonitorColorProfiles(true);
    v->RedrawView();
    ExpectScreen(*v, QByteArray());

    // Another client, as a colour-managing desktop started after the program, puts the profile
    // on the root window and later takes it away: the view follows each time by itself.
    xcb_connection_t* desktop = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(desktop), 0);
    xcb_change_property(desktop, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 8,
                        uint32_t(adobe.size()), adobe.constData());
    xcb_flush(desktop);
    EXPECT_TRUE(plindertest::WaitFor([&] { return ShowsScreen(*v, adobe); }));
    xcb_delete_property(desktop, root, atom->atom);
    xcb_flush(desktop);
    EXPECT_TRUE(plindertest::WaitFor([&] { return ShowsScreen(*v, QByteArray()); }));
    xcb_disconnect(desktop);
    std::free(atom);
}

TEST_F(DisplayProfiles, RootWindowProfileOfAnXServerConvertsTheView)
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqxcb.so"))
        GTEST_SKIP() << "Qt's X11 platform plug-in is not installed";
    if (!fs::exists(kBinDir / "kvplugin04.so"))
        GTEST_SKIP() << "kvplugin04.so not built";
    const plindertest::TVirtualDisplay server(QStringLiteral("640x480x24"));
    ASSERT_FALSE(server.Name.isEmpty()) << "Xvfb gave no display";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", server.Name);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("PLINDER_PROFILE_CHILD", "1");
    QByteArray out;
    EXPECT_TRUE(plindertest::ChildTestPasses("DisplayProfiles.DISABLED_ChildOnXServer", env, out)) << out.toStdString();
}

}  // namespace display_profiles_test
