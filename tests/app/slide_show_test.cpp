// The slide show over five pictures with a timer the test fires by hand: orders, timing,
// pause, stepping, effects, captions, crop to fit and music errors.
#include "viewer/slideshow/SlideShow.h"
#include "viewer/slideshow/SlideShowMusic.h"
#include "shell/TProgramSettings.h"
#include "codecs/ColorManagement.h"
#include "codecs/JpegPlugin.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "views/DisplayColorProfiles.h"
#include "views/ImageView.h"

#include "support/qt_app.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <set>

namespace slide_show_test {

using plindertest::EnsureApp;

namespace {

class FakeTimer : public TSlideTimer {
public:
    void SetInterval(int32_t ms) override { interval = ms; }
    int32_t Interval() const override { return interval; }
    // A tick, only while armed.
    bool Fire()
    {
        if (interval <= 0 || !OnTimer)
            return false;
        OnTimer();
        return true;
    }
    int32_t interval = 0;
};

// Five solid pictures; picture i has red = 40 * i + 20.
class FakeSource : public TSlideShowSource {
public:
    FakeSource()
    {
        for (int i = 0; i < 5; ++i) {
            bitmaps[i].Allocate(64, 48, ie24BGR);
            for (int y = 0; y < 48; ++y) {
                auto* row = static_cast<uint8_t*>(bitmaps[i].Scanline(y));
                for (int x = 0; x < 64; ++x) {
                    row[x * 3] = 0;
                    row[x * 3 + 1] = 0;
                    row[x * 3 + 2] = uint8_t(40 * i + 20);
                }
            }
        }
    }
    int32_t Count() const override { return 5; }
    int32_t CurrentIndex() const override { return index; }
    QString CurrentFile() const override { return QStringLiteral("/pics/%1.png").arg(index); }
    bool HasNextImage() const override { return index < 4; }
    bool HasPreviousImage() const override { return index > 0; }
    void GoNextImage(bool wrap) override
    {
        if (index < 4)
            ++index;
        else if (wrap)
            index = 0;
        visits.push_back(index);
    }
    void GoPreviousImage(bool wrap) override
    {
        if (index > 0)
            --index;
        else if (wrap)
            index = 4;
        visits.push_back(index);
    }
    bool ShowImageAtIndex(int32_t i) override
    {
        if (i < 0 || i >= 5)
            return false;
        index = i;
        visits.push_back(index);
        return true;
    }
    TIEBitmap* Bitmap() override { return &bitmaps[index]; }
    TIOParamsVals* Params() override { return &params; }
    // As the viewer answers: the path only while the file exists.
    QString MusicPath(int32_t n) const override
    {
        return n < songs.size() && QFileInfo(songs[n]).isFile() ? songs[n] : QString();
    }
    int32_t MusicCount() const override { return int32_t(songs.size()); }

    int index = 0;
    QStringList songs;
    std::vector<int> visits;
    TIEBitmap bitmaps[5];
    TIOParamsVals params;
};

struct ShowFixture {
    explicit ShowFixture(TSlideShowOptions options, int startIndex = 0)
    {
        EnsureApp();
        settings.SS_UseText = false;
        settings.SS_UseSN = false;
        settings.SS_UseMP3 = false;
        source.index = startIndex;
        auto t = std::make_unique<FakeTimer>();
        timer = t.get();
        show = std::make_unique<TFSlideShow>(&source, &settings, options, std::move(t));
        show->resize(320, 240);
        show->ShowMessage = [this](const QString& text) { messages << text; };
        show->SeedRandom(7);
    }
    // Red of the slide's top-left pixel: which picture the show holds.
    int SlideRed() const
    {
        TIEBitmap* b = show->View()->GetIEBitmap();
        return static_cast<const uint8_t*>(b->Scanline(0))[2];
    }
    int SlidePicture() const { return (SlideRed() - 20) / 40; }

    TProgramSettings settings;
    FakeSource source;
    FakeTimer* timer = nullptr;
    std::unique_ptr<TFSlideShow> show;
    QStringList messages;
};

TSlideShowOptions Auto(int delay, bool loop = false, bool random = false)
{
    TSlideShowOptions o;
    o.Delay = delay;
    o.Loop = loop;
    o.RandomOrder = random;
    return o;
}

TEST(SlideShow, DelaysGrowByTheStepAllowance)
{
    struct Case {
        int delay, expected;
    } cases[] = {{1000, 1000}, {2000, 2200}, {60000, 60200}, {0, 0}};
    for (const Case& c : cases) {
        ShowFixture f(Auto(c.delay));
        f.show->Start();
        EXPECT_EQ(f.show->Delay(), c.expected);
        EXPECT_EQ(f.timer->interval, c.expected);
        EXPECT_EQ(f.show->Playing(), c.expected > 0);
    }
}

TEST(SlideShow, SequentialOrderVisitsEachPictureAndEndsWithoutLoop)
{
    ShowFixture f(Auto(3000));
    f.show->Start();
    EXPECT_EQ(f.SlidePicture(), 0);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(f.timer->Fire());
        EXPECT_EQ(f.SlidePicture(), i);
        EXPECT_EQ(f.timer->interval, 3200);  // re-armed with the delay after each step
    }
    EXPECT_TRUE(f.messages.isEmpty());
    ASSERT_TRUE(f.timer->Fire());
    EXPECT_EQ(f.messages, QStringList{"End of the slide show."});
    EXPECT_TRUE(f.show->Ended());
    EXPECT_FALSE(f.timer->Fire());
}

TEST(SlideShow, LoopStartsOverAfterTheLastPicture)
{
    ShowFixture f(Auto(1000, true), 3);
    f.show->Start();
    f.timer->Fire();
    f.timer->Fire();
    EXPECT_EQ(f.source.visits, (std::vector<int>{4, 0}));
    EXPECT_EQ(f.SlidePicture(), 0);
    EXPECT_FALSE(f.show->Ended());
}

TEST(SlideShow, RandomOrderShowsEachPictureOncePerRound)
{
    ShowFixture f(Auto(1000, true, true), 2);
    f.show->Start();
    // The picture on screen at the start is the first of the order.
    EXPECT_EQ(f.show->ImageOrder().front(), 2);
    EXPECT_EQ(f.show->OrderPos(), 0);
    const std::vector<int> firstOrder = f.show->ImageOrder();
    std::vector<int> seen{2};
    for (int i = 0; i < 4; ++i)
        f.timer->Fire();
    seen.insert(seen.end(), f.source.visits.begin(), f.source.visits.end());
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 5u);
    EXPECT_NE(f.source.visits.front(), 2);
    // The next round is a fresh order, again with every picture once.
    f.source.visits.clear();
    for (int i = 0; i < 5; ++i)
        f.timer->Fire();
    EXPECT_EQ(std::set<int>(f.source.visits.begin(), f.source.visits.end()).size(), 5u);
    EXPECT_TRUE(f.messages.isEmpty());

    // The same seed gives the same order.
    ShowFixture g(Auto(1000, true, true), 2);
    g.show->Start();
    EXPECT_EQ(g.show->ImageOrder(), firstOrder);
}

TEST(SlideShow, RandomOrderWithoutLoopEndsAfterOneRound)
{
    ShowFixture f(Auto(1000, false, true), 0);
    f.show->Start();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(f.timer->Fire());
    EXPECT_TRUE(f.messages.isEmpty());
    f.timer->Fire();
    EXPECT_EQ(f.messages, QStringList{"End of the slide show."});
    EXPECT_TRUE(f.show->Ended());
    // Stepping back before the first position of a random order does nothing.
    ShowFixture g(Auto(1000, false, true), 0);
    g.show->Start();
    g.show->RequestPrevious();
    g.timer->Fire();
    EXPECT_TRUE(g.source.visits.empty());
    EXPECT_TRUE(g.messages.isEmpty());
}

TEST(SlideShow, PauseHoldsThePicturesAndStepsStillWork)
{
    ShowFixture f(Auto(5000));
    f.show->Start();
    f.show->TogglePause();
    EXPECT_TRUE(f.show->Paused());
    EXPECT_FALSE(f.timer->Fire());
    // A step while paused moves once and stays paused.
    f.show->RequestNext();
    EXPECT_EQ(f.timer->interval, 100);
    ASSERT_TRUE(f.timer->Fire());
    EXPECT_EQ(f.SlidePicture(), 1);
    EXPECT_EQ(f.timer->interval, 0);
    EXPECT_TRUE(f.show->Paused());
    // Resuming steps soon, then goes on with the delay.
    f.show->TogglePause();
    EXPECT_FALSE(f.show->Paused());
    ASSERT_TRUE(f.timer->Fire());
    EXPECT_EQ(f.SlidePicture(), 2);
    EXPECT_EQ(f.timer->interval, 5200);
    // Only the left button pauses.
    f.show->TogglePause(Qt::RightButton);
    EXPECT_FALSE(f.show->Paused());
    // A click on the pause panel resumes the pictures.
    f.show->TogglePause();
    f.show->ResumePicturesOnly();
    EXPECT_FALSE(f.show->Paused());
    EXPECT_EQ(f.timer->interval, 100);
}

TEST(SlideShow, SteppingBackAndManualMode)
{
    ShowFixture f(Auto(1000), 2);
    f.show->Start();
    f.show->RequestPrevious();
    f.timer->Fire();
    EXPECT_EQ(f.SlidePicture(), 1);
    // Auto play goes on forwards.
    f.timer->Fire();
    EXPECT_EQ(f.SlidePicture(), 2);

    ShowFixture m(Auto(0), 0);
    m.show->Start();
    EXPECT_FALSE(m.timer->Fire());
    QTest::keyClick(m.show.get(), Qt::Key_Space);  // steps in manual mode
    ASSERT_TRUE(m.timer->Fire());
    EXPECT_EQ(m.SlidePicture(), 1);
    EXPECT_EQ(m.timer->interval, 0);
    QTest::keyClick(m.show.get(), Qt::Key_Left);
    m.timer->Fire();
    QTest::keyClick(m.show.get(), Qt::Key_Up);
    m.timer->Fire();
    EXPECT_EQ(m.SlidePicture(), 0);
    EXPECT_EQ(m.messages, QStringList{"Beginning of the slide show."});
    EXPECT_FALSE(m.show->Ended());
    QTest::keyClick(m.show.get(), Qt::Key_Escape);
    EXPECT_TRUE(m.show->Ended());
}

TEST(SlideShow, EffectsCycleThroughTheValidChoices)
{
    ShowFixture f(Auto(1000, true));
    f.settings.SS_EffectList = "1\r\n5\r\nfoo\r\n300\r\n0\r\n";
    TSlideShowOptions o = Auto(1000, true);
    o.UseEffects = true;
    ShowFixture g(o);
    g.settings.SS_EffectList = "1\r\n5\r\nfoo\r\n300\r\n0\r\n";
    g.show->Start();
    EXPECT_EQ(g.show->EffectNumbers(), (std::vector<int>{1, 5}));
    std::vector<int> used{g.show->LastEffect()};
    for (int i = 0; i < 3; ++i) {
        g.show->View()->StopTransition();
        ASSERT_TRUE(g.timer->Fire());
        used.push_back(g.show->LastEffect());
    }
    // Each chosen effect once per cycle, the cycle repeating unchanged.
    EXPECT_NE(used[0], used[1]);
    EXPECT_EQ(used[0], used[2]);
    EXPECT_EQ(used[1], used[3]);
    EXPECT_EQ(std::set<int>(used.begin(), used.end()), (std::set<int>{1, 5}));

    // Only invalid lines: the show runs without effects.
    ShowFixture h(o);
    h.settings.SS_EffectList = "x\r\n999\r\n";
    h.show->Start();
    EXPECT_FALSE(h.show->UseEffects());
    EXPECT_EQ(h.show->LastEffect(), 0);
}

TEST(SlideShow, CaptionIsDrawnIntoTheSlide)
{
    ShowFixture f(Auto(1000));
    f.settings.SS_UseSN = true;
    f.show->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.show.get(), plindertest::kWaitLimitMs));
    f.show->Start();
    TIEBitmap* b = f.show->View()->GetIEBitmap();
    ASSERT_GT(b->Width(), 64);  // brought to the view's size for the caption
    int lit = 0;
    for (int y = b->Height() * 2 / 3; y < b->Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(b->Scanline(y));
        for (int x = b->Width() * 2 / 3; x < b->Width(); ++x)
            lit += row[x * 3] > 100;  // the picture has no blue: blue means caption text
    }
    EXPECT_GT(lit, 10);
    EXPECT_EQ(f.show->Caption().CaptionLines, QStringList{"1 / 5"});
    // The caption's style is forced into the settings.
    EXPECT_EQ(f.settings.SS_TextX, -5);
    EXPECT_EQ(f.settings.SS_TextY, -2);
}

TEST(SlideShow, CropToFitKeepsTheViewsAspectOnlyForTheSameOrientation)
{
    struct Case {
        int iw, ih, vw, vh;
        bool cropped;
        QRect rect;
    } cases[] = {
        {1600, 1200, 1920, 1080, true, QRect(0, 150, 1600, 900)},
        {1200, 1600, 1920, 1080, false, {}},
        {1000, 1000, 1920, 1080, true, QRect(0, 219, 1000, 562)},  // 562.5 rounds to even
        {1000, 1000, 1000, 1000, true, QRect(0, 0, 1000, 1000)},
        {9, 9, 1920, 1080, false, {}},
    };
    for (const Case& c : cases) {
        QRect r;
        EXPECT_EQ(TFSlideShow::CropToFitRect(c.iw, c.ih, c.vw, c.vh, r), c.cropped) << c.iw << "x" << c.ih;
        if (c.cropped) {
            EXPECT_EQ(r, c.rect) << c.iw << "x" << c.ih;
        }
    }
}

TEST(SlideShowMusic, ShuffleIsAPermutation)
{
    std::mt19937 rng(3);
    for (int n : {0, 1, 7}) {
        std::vector<int> o = ShuffleOrder(n, rng);
        std::sort(o.begin(), o.end());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(o[i], i);
        EXPECT_EQ(int(o.size()), n);
    }
}

TEST(SlideShowMusic, WithoutAudioOutputOrFileTheShowRunsSilent)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString song = dir.filePath("song.mp3");
    plindertest::WriteFile(song, QByteArray(4096, '\x5a'));
    int reports = 0;
    TSlideShowMusic music;
    music.OnSongError = [&](const QString&) { ++reports; };
    // A missing file plays nothing and reports nothing.
    music.SetSongs({dir.filePath("gone.mp3")});
    music.PlayCurrent();
    EXPECT_FALSE(music.Playing());
    if (!music.HasAudioOutput()) {
        music.SetSongs({song});
        music.PlayCurrent();
        QCoreApplication::processEvents();
        EXPECT_FALSE(music.Playing());
    }
    EXPECT_EQ(reports, 0);

    // The show with music on and a real song goes on stepping; without an audio output it is silent.
    ShowFixture f(Auto(1000));
    f.settings.SS_UseMP3 = true;
    f.settings.SS_Mp3FileNO = 0;
    const QString wav = dir.filePath("tone.wav");
    if (!QStandardPaths::findExecutable("ffmpeg").isEmpty()) {
        QProcess ff;
        ff.start("ffmpeg", {"-v", "quiet", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-y", wav});
        ASSERT_TRUE(ff.waitForFinished(plindertest::kWaitLimitMs));
    }
    f.source.songs = {wav, dir.filePath("missing.wav")};
    f.show->Start();
    EXPECT_EQ(f.show->Music()->Songs(), QFileInfo::exists(wav) ? QStringList{wav} : QStringList{});
    ASSERT_TRUE(f.timer->Fire());
    EXPECT_EQ(f.SlidePicture(), 1);
    EXPECT_TRUE(f.messages.isEmpty());
}

// The show asks the desktop to keep the screen awake from its start to its end, once, and
// gives back exactly the cookie it was handed; a refusal leaves nothing to give back.
TEST(SlideShow, KeepsTheScreenAwakeWhileItRuns)
{
    for (const uint32_t answer : {42u, 0u}) {
        ShowFixture f(Auto(1000));
        QStringList asked;
        std::vector<uint32_t> returned;
        TScreenSaverInhibitor::TBackend backend;
        backend.Inhibit = [&](const QString&, const QString& reason) {
            asked << reason;
            return answer;
        };
        backend.UnInhibit = [&](uint32_t cookie) { returned.push_back(cookie); };
        f.show->SetScreenSaverBackend(backend);
        EXPECT_FALSE(f.show->KeepingAwake());
        f.show->Start();
        EXPECT_EQ(asked, QStringList{"Slide show"});
        EXPECT_EQ(f.show->KeepingAwake(), answer != 0);
        ASSERT_TRUE(f.timer->Fire());
        f.show->Activate();
        EXPECT_EQ(asked.size(), 1);
        EXPECT_TRUE(returned.empty());
        f.show->CloseShow();
        EXPECT_FALSE(f.show->KeepingAwake());
        EXPECT_EQ(returned, answer ? std::vector<uint32_t>{answer} : std::vector<uint32_t>{});
        f.show.reset();
        EXPECT_EQ(returned.size(), answer ? 1u : 0u);  // not given back twice
    }
}

// With display colour management on, each slide is converted once from sRGB to the profile of
// its monitor when it is copied (the view itself then paints it as it is); off, it is a copy.
TEST(SlideShow, SlidesAreCorrectedForTheirMonitor)
{
    namespace fs = std::filesystem;
    const fs::path bin = PLINDER_BIN_DIR;
    const char* adobePath = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    QFile file(QString::fromLatin1(adobePath));
    if (!fs::exists(bin / "kvplugin04.so") || !file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "needs kvplugin04.so and the test profile";
    const QByteArray adobe = file.readAll();
    const std::string savedFolder = IEJpegPluginFolder;
    IEJpegPluginFolder = bin.string();
    IEColorManagementOn = LoadColorPlugin("4");
    ASSERT_TRUE(IEColorManagementOn);
    SetMonitorProfileSource([&](const QString&, int32_t) { return adobe; });

    // What the colour library itself makes of picture 2's red (100) from sRGB to the profile.
    uint8_t expected[3] = {};
    {
        TcmsHandle monitor = IECms.cmsOpenProfileFromMem(adobe.constData(), uint32_t(adobe.size()));
        TcmsHandle srgb = IECms.cmsCreate_sRGBProfile();
        TcmsHandle t = IECms.cmsCreateTransform(srgb, IECmsTypeBGR8, monitor, IECmsTypeBGR8, IECmsPerceptual, 0);
        const uint8_t in[3] = {0, 0, 100};
        IECms.cmsDoTransform(t, in, expected, 1);
        IECms.cmsDeleteTransform(t);
        IECms.cmsCloseProfile(srgb);
        IECms.cmsCloseProfile(monitor);
    }
    ASSERT_NE(int(expected[2]), 100);

    for (const bool on : {true, false}) {
        ReleaseMonitorColorProfiles();
        EnableMonitorColorProfiles(on);
        ShowFixture f(Auto(1000), 2);
        f.show->Start();
        EXPECT_FALSE(f.show->View()->ColorManageDisplay);
        const auto* px = static_cast<const uint8_t*>(f.show->View()->GetIEBitmap()->Scanline(5));
        if (on) {
            EXPECT_EQ(int(px[2]), int(expected[2]));
            EXPECT_EQ(int(px[1]), int(expected[1]));
            EXPECT_EQ(int(px[0]), int(expected[0]));
        } else {
            EXPECT_EQ(int(px[2]), 100);
        }
        // The viewer's own picture is left as it was.
        EXPECT_EQ(int(static_cast<const uint8_t*>(f.source.bitmaps[2].Scanline(5))[2]), 100);
    }
    ReleaseMonitorColorProfiles();
    SetMonitorProfileSource({});
    UnloadColorPlugin();
    IEColorManagementOn = false;
    IEJpegPluginFolder = savedFolder;
}

}  // namespace

}  // namespace slide_show_test
