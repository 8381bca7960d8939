// The video frame grabber on videos made by ffmpeg: exact frames of a lossless file, the frame
// count of a file that does not say it, a file without frames, notifications that never reach a
// closed driver, and playlists or lists of other files refused unread.
#include "acquire/media/MediaHooks.h"
#include "support/platform_services.h"
#include "acquire/media/VideoGraphDriver.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"
#include "views/ImageView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <cstring>
#include <memory>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Renders a numbered test pattern once per suite, both as raw BGR bytes and as a lossless file,
// and checks what the driver and the image component give back against those bytes. The suite
// set-up fills the shared static reference, and the frame lookup and the row-by-row comparison
// read from it, so neither works before set-up has run. Tests that need other codecs, an empty
// file or a disguised list write them into the same temporary folder. Each test opens its own
// driver or component, so only the generated files are shared between tests.
constexpr int kWidth = 64, kHeight = 48, kFrames = 30;

// Blocks until ffmpeg ends and returns what it wrote to standard output, which holds data only
// when the last argument is "-". A failure is recorded without stopping the caller, which then
// gets an empty array, so callers that need the bytes must check the size. The -y lets a run
// overwrite a file of the same name.
QByteArray RunFfmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-v", "error", "-nostdin", "-y"} + args);
    if (!p.waitForFinished(plindertest::kWaitLimitMs) || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

// The generator runs at 10 frames a second, so the length is a tenth of the count: 30 frames give
// duration 3. The expected times in the tests below rest on this rate.
QString Source(int frames)
{
    return QString("testsrc2=size=%1x%2:rate=10:duration=%3").arg(kWidth).arg(kHeight).arg(frames / 10.0);
}

// The static members are built once and read by all tests of the suite; a test may add files to
// the folder but must leave the reference and the lossless file alone.
class VideoDriver : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        plindertest::EnsureApp();
        dir_ = new plindertest::TTempDir("videodriver");
        // Frames as the generator draws them, then the same frames kept losslessly in RGB.
        reference_ = RunFfmpeg({"-f", "lavfi", "-i", Source(kFrames), "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
        ffv1_ = *dir_ / "lossless.mkv";
        // The bgr0 layout keeps the same three colour bytes and adds a padding byte, and FFV1
        // loses nothing, so decoded frames can be compared byte for byte.
        RunFfmpeg({"-f", "lavfi", "-i", Source(kFrames), "-c:v", "ffv1", "-pix_fmt", "bgr0",
                   QString::fromStdString(ffv1_.string())});
    }
    static void TearDownTestSuite() { delete dir_; }

    // Frames lie back to back without row padding, 64 * 48 * 3 = 9216 bytes each, so frame 17
    // starts at byte 156672. The index must be from 0 to kFrames - 1, and the pointer lasts only
    // while reference_ is unchanged.
    static const uint8_t* Frame(int index)
    {
        return reinterpret_cast<const uint8_t*>(reference_.constData()) + size_t(index) * kWidth * kHeight * 3;
    }

    static inline plindertest::TTempDir* dir_ = nullptr;
    static inline QByteArray reference_;
    static inline fs::path ffv1_;
};

// Size and pixel format are compared first, because the row comparison reads 64 * 3 = 192 bytes
// from each scanline and relies on the 24-bit layout.
bool SameFrame(TIEBitmap& b, const uint8_t* ref)
{
    if (b.Width() != kWidth || b.Height() != kHeight || b.PixelFormat() != ie24BGR)
        return false;
    // Going through Scanline for each row avoids assuming how the bitmap pads or orders its rows;
    // only the reference is tightly packed.
    for (int y = 0; y < kHeight; ++y)
        if (std::memcmp(b.Scanline(y), ref + size_t(y) * kWidth * 3, size_t(kWidth) * 3) != 0)
            return false;
    return true;
}

TEST_F(VideoDriver, LosslessFramesComeExactlyInAnyOrder)
{
    // 30 frames of 9216 bytes make 276480. An empty or short reference stops the test here, before
    // Frame() would point past its end.
    ASSERT_EQ(reference_.size(), qsizetype(kFrames) * kWidth * kHeight * 3);
    TIEVideoGraphDriver driver;
    driver.FileInput = ffv1_.string();
    driver.EnableSampleGrabber = true;
    ASSERT_TRUE(driver.Connect());
    EXPECT_TRUE(driver.GetConnected());
    driver.SetTimeFormat(IE_TIME_FORMAT_MEDIA_TIME);
    // Media time counts 1000000 for the tenth of a second that one frame lasts, so 30 frames come
    // to 30000000.
    EXPECT_EQ(driver.GetDuration(), int64_t(kFrames) * 1000000);
    EXPECT_EQ(driver.GetAvgTimePerFrame(), 1000000);
    driver.SetTimeFormat(IE_TIME_FORMAT_FRAME);
    EXPECT_EQ(driver.GetDuration(), kFrames);
    driver.SetTimeFormat(9);  // not a format: ignored
    EXPECT_EQ(driver.TimeFormat(), IE_TIME_FORMAT_FRAME);
    int32_t w = 0, h = 0;
    // The text is set beforehand to show that the call fills in the width and height but leaves
    // the subtype as it was.
    std::string subtype = "kept";
    driver.GetVideoFormat(w, h, subtype);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    EXPECT_EQ(subtype, "kept");
    TIEBitmap bitmap;
    bitmap.Allocate(5, 5, ie8gray);  // another size and format: made the frame's
    // The order mixes a jump forward, the last frame, a jump back and then the direct successor,
    // so a result that depended on reading in sequence would show up.
    for (int index : {0, 17, kFrames - 1, 3, 4}) {
        driver.SetPosition(index);
        ASSERT_TRUE(driver.GetSample(&bitmap)) << index;
        EXPECT_TRUE(SameFrame(bitmap, Frame(index))) << "frame " << index;
    }
    // By media time, one average frame apart.
    driver.SetTimeFormat(IE_TIME_FORMAT_MEDIA_TIME);
    // 12 * 1000000 is the start of frame 12 at ten frames a second, so both time formats must lead
    // to the same picture.
    driver.SetPosition(int64_t(12) * 1000000);
    ASSERT_TRUE(driver.GetSample(&bitmap));
    EXPECT_TRUE(SameFrame(bitmap, Frame(12)));
    driver.Disconnect();
    EXPECT_FALSE(driver.GetConnected());
    // A closed driver answers with zero and false, even though the same calls worked a moment
    // before.
    EXPECT_EQ(driver.GetDuration(), 0);
    EXPECT_FALSE(driver.GetSample(&bitmap));
}

TEST_F(VideoDriver, FramesOfEveryKindOfFileThroughTheImageComponent)
{
    const fs::path mjpeg = *dir_ / "clip.avi", h264 = *dir_ / "clip.mp4", raw = *dir_ / "clip.h264", empty = *dir_ / "empty.mkv";
    RunFfmpeg({"-f", "lavfi", "-i", Source(kFrames), "-c:v", "mjpeg", "-q:v", "2", QString::fromStdString(mjpeg.string())});
    // With -g 8 a key frame comes at least every 8 frames, so the middle frame, 15, can only be
    // rebuilt by decoding on from an earlier one.
    RunFfmpeg({"-f", "lavfi", "-i", Source(kFrames), "-c:v", "libx264", "-g", "8", QString::fromStdString(h264.string())});
    // A bare stream: no container tells its frame count or its length.
    RunFfmpeg({"-f", "lavfi", "-i", Source(kFrames), "-c:v", "libx264", "-f", "h264", QString::fromStdString(raw.string())});
    RunFfmpeg({"-f", "lavfi", "-i", Source(kFrames), "-frames:v", "0", "-c:v", "ffv1", QString::fromStdString(empty.string())});
    struct Case {
        const char* what;
        fs::path file;
        // Zero marks a file that the component must refuse; the loop then also expects Aborting
        // and loads nothing.
        int frames;  // as counted by the component
        bool exact;
    } const cases[] = {
        {"FFV1 in MKV (no frame count in the file)", ffv1_, kFrames, true},
        {"MJPEG in AVI", mjpeg, kFrames, false},
        {"H.264 in MP4", h264, kFrames, false},
        {"bare H.264 stream", raw, 0, false},
        {"no frames", empty, 0, false},
    };
    for (const Case& k : cases) {
        // A new component for each file keeps the Aborting state of one case out of the next.
        TVaruzIrIO io(nullptr, plindertest::MediaServices());
        const int count = io.OpenMediaFile(k.file);
        EXPECT_EQ(count, k.frames) << k.what;
        EXPECT_EQ(io.Aborting, k.frames == 0) << k.what;
        // Without frames the index list below would come out as 0, 0 and -1.
        if (k.frames == 0)
            continue;
        EXPECT_EQ(io.Params().MEDIAFILE_FRAMECOUNT, k.frames) << k.what;
        for (int index : {0, k.frames / 2, k.frames - 1}) {
            io.LoadFromMediaFile(index);
            ASSERT_FALSE(io.Aborting) << k.what << " frame " << index;
            // One frame lasts a tenth of a second, which is 10 in hundredths.
            EXPECT_EQ(io.Params().MEDIAFILE_FRAMEDELAYTIME, 10) << k.what;
            TIEBitmap& b = *io.IEBitmap();
            ASSERT_EQ(b.Width(), kWidth) << k.what;
            if (k.exact) {
                EXPECT_TRUE(SameFrame(b, Frame(index))) << k.what << " frame " << index;
            } else {
                // Lossy: close to its own frame, farther from the next.
                auto distance = [&](int other) {
                    double sum = 0;
                    for (int y = 0; y < kHeight; ++y) {
                        const auto* row = static_cast<const uint8_t*>(b.Scanline(y));
                        for (int i = 0; i < kWidth * 3; ++i)
                            sum += std::abs(int(row[i]) - int(Frame(other)[size_t(y) * kWidth * 3 + i]));
                    }
                    // The result is the mean difference per colour byte, from 0 for equal pictures
                    // up to 255.
                    return sum / (kWidth * kHeight * 3);
                };
                EXPECT_LT(distance(index), 8.0) << k.what << " frame " << index;
                // Frame 0 has no predecessor and is held against frame 1; the others are held
                // against the one before, 29 against 28, so the index stays inside the reference.
                const int other = index == 0 ? 1 : index - 1;
                EXPECT_LT(distance(index), distance(other)) << k.what << " frame " << index;
            }
        }
    }
}

TEST_F(VideoDriver, NotificationsReachTheViewOnlyFromALiveConnectedDriver)
{
    // The view is declared outside the driver's block and outlives it, so a late notification
    // would still find a receiver and raise the counters.
    TVaruzIrView view;
    int frames = 0, events = 0, lastEvent = 0;
    view.OnDShowNewFrame = [&](TVaruzIrView*) { ++frames; };
    view.OnDShowEvent = [&](TVaruzIrView*, int32_t e) {
        ++events;
        lastEvent = e;
    };
    TIEBitmap bitmap;
    {
        TIEVideoGraphDriver driver;
        driver.FileInput = ffv1_.string();
        ASSERT_TRUE(driver.Connect());
        driver.SetNotifyWindow(static_cast<TIEView*>(&view), 8025, 8026);
        driver.SetTimeFormat(IE_TIME_FORMAT_FRAME);
        // Taking the last frame must produce both a new-frame notice and the completion event, so
        // one sample covers both handlers.
        driver.SetPosition(kFrames - 1);
        ASSERT_TRUE(driver.GetSample(&bitmap));
        // Notifications arrive through the event queue, so the counters are meaningful only after
        // it has been processed.
        QCoreApplication::processEvents();
        EXPECT_EQ(frames, 1);
        EXPECT_EQ(events, 1);
        EXPECT_EQ(lastEvent, IE_EC_COMPLETE);
        // Notifications still queued when the driver closes, or when it is gone, are dropped.
        driver.SetPosition(2);
        ASSERT_TRUE(driver.GetSample(&bitmap));
        // Closing comes before the events are processed, so whatever the sample queued is still
        // waiting; the count must stay at 1.
        driver.Disconnect();
        QCoreApplication::processEvents();
        EXPECT_EQ(frames, 1);
        ASSERT_TRUE(driver.Connect());
        driver.SetPosition(3);
        ASSERT_TRUE(driver.GetSample(&bitmap));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(frames, 1);
}

TEST_F(VideoDriver, PlaylistsAndFileListsNamedLikeVideosAreRefusedUnread)
{
    // The files they name sit in a folder of their own, watched for any opening.
    plindertest::TTempDir named("named");
    const fs::path secret = named.path / "secret.mkv";
    // The copy is made before the watch is set, otherwise its own opening of the file would be
    // reported.
    fs::copy_file(ffv1_, secret);
    // Non-blocking mode lets the final read return at once when no event is queued, instead of
    // waiting for one.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, named.path.c_str(), IN_OPEN | IN_ACCESS), 0);
    const std::string lists[] = {
        "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:3.0,\nfile://" + secret.string() + "\n#EXT-X-ENDLIST\n",
        "ffconcat version 1.0\nfile '" + secret.string() + "'\n",
    };
    int i = 0;
    for (const std::string& text : lists) {
        // The lists go into the suite's folder, not the watched one, so reading list0.avi or
        // list1.avi itself raises no event.
        const fs::path file = dir_->Write("list" + std::to_string(i++) + ".avi", text);
        TIEVideoGraphDriver driver;
        driver.FileInput = file.string();
        EXPECT_FALSE(driver.Connect()) << text;
        TVaruzIrIO io(nullptr, plindertest::MediaServices());
        EXPECT_EQ(io.OpenMediaFile(file), 0) << text;
        EXPECT_EQ(io.OpenAVIFile(file), 0) << text;
    }
    char events[4096];
    // An empty queue makes read return -1, while even one event gives a positive byte count. The
    // 4096-byte buffer has room for an event with the longest file name.
    EXPECT_LE(read(watch, events, sizeof events), 0) << "a named file was opened";
    close(watch);
}

}  // namespace
