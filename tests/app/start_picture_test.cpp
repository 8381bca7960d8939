// The JPEG named on the command line is read while the window is built. The viewer's first show
// takes that picture only when its own load would read the same: the picture and what the load
// leaves in the parameters are those of the viewer reading the file itself, and a file changed
// meanwhile is read again.
#include "viewer/frame_support.h"
#include "codecs/JpegPlugin.h"
#include "shell/SettingsFile.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "imaging/IELists.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "viewer/loading/StartPictureDecode.h"
#include "viewer/ViewerFrame.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "views/ImageView.h"

#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

namespace start_picture_test {

using plindertest::EnsureApp;

namespace {

void WriteJpeg(const QString& path, int w, int h, int quality, QImageIOHandler::Transformations turn)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < w * 3; ++x)
            row[x] = uchar((x * 7 + y * 13) ^ (x * y >> 6));
    }
    QImageWriter writer(path, "jpeg");
    writer.setQuality(quality);
    writer.setTransformation(turn);
    ASSERT_TRUE(writer.write(img)) << writer.errorString().toStdString();
}

// What the first show leaves: the picture and the parameters a load fills or keeps.
struct TShown {
    QImage Pixels;
    QSize View;
    int32_t OriginalWidth = 0, OriginalHeight = 0, InfoWidth = 0, InfoHeight = 0;
    QString FileTypeText;
    std::vector<std::string> Params;
    bool operator==(const TShown&) const = default;
};

TShown Capture(TFImageViewer& v)
{
    TShown s;
    TIEBitmap* b = v.VaruzIr->GetIEBitmap();
    s.Pixels = QImage(b->Width(), b->Height(), QImage::Format_RGB888);
    for (int32_t y = 0; y < b->Height(); ++y) {
        const auto* in = static_cast<const uint8_t*>(b->Scanline(y));
        uchar* out = s.Pixels.scanLine(y);
        for (int32_t x = 0; x < b->Width(); ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    s.View = QSize(v.VaruzIr->GetClientWidthExt(), v.VaruzIr->GetClientHeightExt());
    s.OriginalWidth = v.Prefetch().OriginalWidth();
    s.OriginalHeight = v.Prefetch().OriginalHeight();
    s.InfoWidth = v.Shown().InfoWidth;
    s.InfoHeight = v.Shown().InfoHeight;
    s.FileTypeText = v.Shown().FileTypeText;
    const TIOParamsVals& p = v.VaruzIr->GetIO()->Params();
    for (const char* key : {"FILETYPE", "WIDTH", "HEIGHT", "DPIX", "DPIY", "BITSPERSAMPLE", "SAMPLESPERPIXEL",
                            "JPEG_SCALE", "JPEG_QUALITY", "JPEG_COLORSPACE", "JPEG_DCTMETHOD", "JPEG_PROGRESSIVE",
                            "JPEG_ENABLEADJUSTORIENTATION", "EXIF_ORIENTATION", "EXIF_XRESOLUTION", "IMAGEINDEX",
                            "IMAGECOUNT"})
        s.Params.push_back(std::string(key) + "=" + p.GetParamByKeyword(key));
    s.Params.push_back("stored=" + std::to_string(p.JpegStoredWidth) + "x" + std::to_string(p.JpegStoredHeight));
    s.Params.push_back("applied=" + std::to_string(p.JpegAppliedScale));
    s.Params.push_back("file=" + p.FILENAME);
    s.Params.push_back("markers=" + std::to_string(p.JpegMarkers ? p.JpegMarkers->Count() : -1));
    s.Params.push_back("profile=" + std::to_string(p.ICCPending) + std::to_string(p.EmbeddedProfile != nullptr));
    return s;
}

class StartPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        env_.Set("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        env_.Set("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        QDir().mkpath(dir_.path() + "/config");
        QDir().mkpath(dir_.path() + "/data");
        QDir().mkpath(dir_.path() + "/pics");
        // A start on a file opens in the window here, as these runs look at the window.
        {
            TProgramSettings settings;
            settings.LaunchMode = 1;
            QDir().mkpath(dir_.path() + "/config/Korvahlen/KVPL");
            ASSERT_TRUE(WriteSettingsFile(dir_.path() + "/config/Korvahlen/KVPL/KVPLSettings.db", settings));
        }
    }

    // The program started on path, as far as its first picture.
    TShown Started(const QString& path, bool* taken)
    {
        TMForm form(path);
        form.FormCreate();
        form.ShowAtStart();
        form.LoadingTimerTimerTimer();
        EXPECT_NE(form.Viewer, nullptr);
        if (!form.Viewer)
            return {};
        EXPECT_TRUE(frametest::WaitShown(*form.Viewer));
        *taken = form.Viewer->Prefetch().StartPictureTaken();
        EXPECT_FALSE(form.Viewer->Prefetch().HasStartDecode());  // dropped after the first show
        TShown s = Capture(*form.Viewer);
        form.close();
        return s;
    }

    // The program started without a path, then opening path in the same window.
    TShown Opened(const QString& path)
    {
        TMForm form;
        form.FormCreate();
        form.LoadingTimerTimerTimer();
        EXPECT_NE(form.Viewer, nullptr);
        if (!form.Viewer)
            return {};
        form.show();
        QCoreApplication::processEvents();
        form.Viewer->OpenImageFile(path);
        EXPECT_TRUE(frametest::WaitShown(*form.Viewer));
        EXPECT_FALSE(form.Viewer->Prefetch().StartPictureTaken());
        TShown s = Capture(*form.Viewer);
        form.close();
        return s;
    }

    // The program started on path in full screen (with an early reading of it, when given), as
    // far as its first picture, which is captured before full screen is left.
    TShown StartedFullScreen(const QString& path, std::unique_ptr<TStartPictureDecode> early, bool* taken)
    {
        TProgramSettings settings;
        settings.LaunchMode = 0;
        settings.FirstTimeInFullScreen = false;
        EXPECT_TRUE(WriteSettingsFile(dir_.path() + "/config/Korvahlen/KVPL/KVPLSettings.db", settings));
        TMForm form(path);
        form.AdoptEarlyStartDecode(std::move(early));
        form.FormCreate();
        EXPECT_TRUE(form.FullScreenStart);
        form.ShowAtStart();
        TShown shown;
        QTimer poll;
        int ticks = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Until the first show has dropped the start's reader, or a generous while.
            const bool done = form.Viewer && !form.Viewer->Prefetch().HasStartDecode() &&
                              !form.Viewer->Document().Loading();
            if (!done && ++ticks < 3000)
                return;
            poll.stop();
            if (done) {
                *taken = form.Viewer->Prefetch().StartPictureTaken();
                shown = Capture(*form.Viewer);
            }
            form.BntExitClick();
        });
        poll.start(10);
        form.LoadingTimerTimerTimer();
        EXPECT_FALSE(shown.Pixels.isNull()) << "no picture was shown";
        form.close();
        return shown;
    }

    QTemporaryDir dir_;
    plindertest::TEnvScope env_;
};

}  // namespace

TEST_F(StartPicture, TheFirstShowTakesItAndEndsAsItsOwnLoad)
{
    struct Case {
        const char* name;
        int w, h, quality;
        QImageIOHandler::Transformations turn;
    };
    const Case cases[] = {
        {"reduced at the start", 2400, 1800, 90, QImageIOHandler::TransformationNone},
        {"turned upright by its orientation", 2400, 1800, 85, QImageIOHandler::TransformationRotate90},
        {"small enough for a full decode", 300, 200, 90, QImageIOHandler::TransformationNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir_.path() + "/pics/p.jpg";
        WriteJpeg(path, c.w, c.h, c.quality, c.turn);
        bool taken = false;
        const TShown started = Started(path, &taken);
        EXPECT_TRUE(taken);
        const TShown opened = Opened(path);
        ASSERT_EQ(started.View, opened.View);
        EXPECT_EQ(started.Params, opened.Params);
        EXPECT_EQ(started.Pixels.size(), opened.Pixels.size());
        EXPECT_TRUE(started == opened);
    }
}

TEST_F(StartPicture, AFileChangedMeanwhileIsReadAgain)
{
    const QString path = dir_.path() + "/pics/p.jpg";
    WriteJpeg(path, 2400, 1800, 90, QImageIOHandler::TransformationNone);
    TMForm form(path);
    form.FormCreate();
    // Replaced while the window is built: another size, so another file length.
    WriteJpeg(path, 1200, 1600, 70, QImageIOHandler::TransformationNone);
    form.LoadingTimerTimerTimer();
    ASSERT_NE(form.Viewer, nullptr);
    EXPECT_TRUE(frametest::WaitShown(*form.Viewer));
    EXPECT_EQ(form.Viewer->Shown().InfoWidth, 1200);
    EXPECT_EQ(form.Viewer->Shown().InfoHeight, 1600);
    EXPECT_FALSE(form.Viewer->Shown().LoadFailed);
    form.close();
}

TEST(JpegOpenScale, QuarterHalfOrFull)
{
    struct Case {
        int32_t ow, oh, vw, vh, mw, mh;
        bool fullScreen;
        int32_t bestFit;
        int32_t expected;
    };
    const Case cases[] = {
        {6000, 4000, 1440, 760, 1920, 1080, false, 1, 3},  // the quarter covers the view
        {6000, 4000, 1920, 1030, 1920, 1080, false, 1, 2},  // it does not
        {6000, 4000, 1440, 760, 3000, 2000, false, 1, 2},  // the half fits the monitor
        {4000, 6000, 1440, 760, 1920, 1080, false, 1, 3},  // portrait, matched to the view
        {2000, 1500, 1440, 760, 1920, 1080, false, 1, 1},  // not twice the view
        {6000, 4000, 1440, 760, 1920, 1080, false, 0, 1},  // no fit on opening
        {6000, 4000, 1920, 1080, 1920, 1080, true, 1, 2},  // full screen: by the view alone
    };
    for (const Case& c : cases) {
        TJpegOpenScaleInput in;
        in.ow = c.ow;
        in.oh = c.oh;
        in.vw = c.vw;
        in.vh = c.vh;
        in.mw = c.mw;
        in.mh = c.mh;
        in.fullScreen = c.fullScreen;
        in.bestFitWhenOpen = c.bestFit;
        EXPECT_EQ(JpegOpenScale(in), c.expected) << c.ow << "x" << c.oh << " in " << c.vw << "x" << c.vh;
    }
}

// A start on a file opens it in full screen, where the view is the whole monitor and the first
// load reduces less than it would for the window: the picture read meanwhile is read for that.
TEST_F(StartPicture, AFullScreenStartTakesItToo)
{
    const QString path = dir_.path() + "/pics/p.jpg";
    WriteJpeg(path, 2400, 1800, 90, QImageIOHandler::TransformationNone);
    bool taken = false;
    const TShown shown = StartedFullScreen(path, nullptr, &taken);
    EXPECT_GT(shown.Pixels.width(), 0);
    EXPECT_TRUE(std::find(shown.Params.begin(), shown.Params.end(), "applied=1") == shown.Params.end())
        << "the picture is shown reduced";
    EXPECT_TRUE(taken);
}

// A reading begun before the window system is known states what it reads for; only the same
// file, view, monitor, full-screen state and fit settings match.
TEST_F(StartPicture, AnEarlyReadingMatchesOnlyWhatItReadsFor)
{
    const QString path = dir_.path() + "/pics/p.jpg";
    WriteJpeg(path, 600, 400, 90, QImageIOHandler::TransformationNone);
    TProgramSettings settings;
    TStartPictureDecode decode;
    decode.Start(path, settings, 1920, 1080, 1920, 1080, true);
    TProgramSettings otherFit;
    otherFit.BestFitWhenOpen = settings.BestFitWhenOpen == 1 ? 0 : 1;
    TProgramSettings otherSmooth;
    otherSmooth.SmoothView2 = !settings.SmoothView2;
    struct Case {
        const char* Name;
        QString Path;
        const TProgramSettings& Settings;
        int32_t ViewW, ViewH, MonW, MonH;
        bool FullScreen, Matches;
    };
    const Case cases[] = {
        {"the same", path, settings, 1920, 1080, 1920, 1080, true, true},
        {"another file", dir_.path() + "/pics/q.jpg", settings, 1920, 1080, 1920, 1080, true, false},
        {"another view", path, settings, 1440, 810, 1920, 1080, true, false},
        {"another monitor", path, settings, 1920, 1080, 2560, 1440, true, false},
        {"in the window", path, settings, 1920, 1080, 1920, 1080, false, false},
        {"another fit", path, otherFit, 1920, 1080, 1920, 1080, true, false},
        {"no smoothing", path, otherSmooth, 1920, 1080, 1920, 1080, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode.ReadsFor(c.Path, c.Settings, c.ViewW, c.ViewH, c.MonW, c.MonH, c.FullScreen), c.Matches)
            << c.Name;
}

// The window keeps an early reading made for its screen and reads anew when it was made for
// another: either way the first show is the one a start without it makes.
TEST_F(StartPicture, AnEarlyReadingShowsWhatTheStartWouldShow)
{
    const QString path = dir_.path() + "/pics/p.jpg";
    WriteJpeg(path, 2400, 1800, 90, QImageIOHandler::TransformationNone);
    bool taken = false;
    const TShown plain = StartedFullScreen(path, nullptr, &taken);
    ASSERT_TRUE(taken);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    for (const QSize guess : {screen, QSize(4000, 3000)}) {
        SCOPED_TRACE(guess == screen ? "for this screen" : "for another screen");
        // As the program's start does it: the plug-in first, which the window then holds.
        JpegTurboInitialize(std::string());
        auto early = std::make_unique<TStartPictureDecode>();
        early->Start(path, TProgramSettings(), guess.width(), guess.height(), guess.width(), guess.height(), true);
        taken = false;
        const TShown shown = StartedFullScreen(path, std::move(early), &taken);
        EXPECT_TRUE(taken);
        EXPECT_EQ(shown.View, plain.View);
        EXPECT_EQ(shown.Params, plain.Params);
        EXPECT_EQ(shown.Pixels.size(), plain.Pixels.size());
        EXPECT_TRUE(shown == plain);
    }
}

}  // namespace start_picture_test
