// Frames of video files made by ffmpeg in two codecs, read through the component and compared
// with the frames ffmpeg itself decodes.
#include "acquire/media/MediaHooks.h"
#include "support/platform_services.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace video_frames_test {

namespace {

// Encodes one generated pattern as MJPEG in AVI and as H.264 in MP4, lets ffmpeg decode both
// again, and holds the component's frames against that decoding. Both sides start from the same
// compressed file, so the loss from encoding cancels out and only small differences in decoding
// and colour conversion remain. The suite set-up makes the clips first and their references from
// them, and the tests share the results read-only. The refusal tests use the clips too, as real
// videos that a list names or that a reader of another format is given.
constexpr int kWidth = 96, kHeight = 64, kFrames = 50;
// 96 * 64 * 3 = 18432 bytes, the size of one tightly packed 24-bit frame.
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3;

// Waits for ffmpeg and returns its standard output; a failure is recorded and gives an empty array
// while the caller goes on. With -nostdin and no -y, ffmpeg stops with an error rather than
// overwrite, so each output needs a file name not yet used in its folder.
QByteArray RunFfmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-v", "error", "-nostdin"} + args);
    if (!p.waitForFinished(plindertest::kWaitLimitMs) || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

// A 2-second 25 frames-per-second clip whose every frame differs, in the given codec.
std::filesystem::path MakeClip(const plindertest::TTempDir& dir, const std::string& name, const QStringList& codec)
{
    const std::filesystem::path file = dir / name;
    // The generator has no end of its own, so -frames:v is what stops it. The codec options must
    // stand between the input and the output name, because ffmpeg applies options to the file that
    // follows them.
    RunFfmpeg(QStringList{"-f", "lavfi", "-i", QString("testsrc2=size=%1x%2:rate=25").arg(kWidth).arg(kHeight), "-frames:v",
                    QString::number(kFrames)} +
        codec + QStringList{QString::fromStdString(file.string())});
    return file;
}

// Every frame as ffmpeg decodes it, blue-green-red.
std::vector<QByteArray> ReferenceFrames(const std::filesystem::path& file)
{
    const QByteArray all = RunFfmpeg({"-i", QString::fromStdString(file.string()), "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    std::vector<QByteArray> frames;
    // Cuts the stream into whole frames, 921600 bytes into 50; an incomplete rest is dropped and
    // empty output gives an empty list. Callers therefore learn of a failed decode from the number
    // of frames.
    for (qsizetype at = 0; at + qsizetype(kFrameBytes) <= all.size(); at += qsizetype(kFrameBytes))
        frames.push_back(all.mid(at, qsizetype(kFrameBytes)));
    return frames;
}

// Averages the absolute difference over all 18432 colour bytes: 0 for equal pictures, 1.0 if each
// byte is off by one. The bitmap must already be known to be 96 by 64 in 24 bits, which
// ExpectFrame asserts first.
double MeanDifference(TIEBitmap& bitmap, const QByteArray& reference)
{
    double sum = 0;
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = static_cast<const uint8_t*>(bitmap.Scanline(y));
        const auto* ref = reinterpret_cast<const uint8_t*>(reference.constData()) + size_t(y) * kWidth * 3;
        for (int i = 0; i < kWidth * 3; ++i)
            sum += std::abs(int(row[i]) - int(ref[i]));
    }
    return sum / double(kFrameBytes);
}

// The bitmap holds frame index: within the codec tolerance of ffmpeg's frame, and closer to it
// than to its neighbours.
void ExpectFrame(TIEBitmap& bitmap, const std::vector<QByteArray>& refs, int index, const std::string& what)
{
    // A failed ASSERT leaves only this helper, before any pixel is read; the calling test goes on
    // with its next frame.
    ASSERT_EQ(bitmap.Width(), kWidth) << what;
    ASSERT_EQ(bitmap.Height(), kHeight) << what;
    ASSERT_EQ(bitmap.PixelFormat(), ie24BGR) << what;
    const double own = MeanDifference(bitmap, refs[size_t(index)]);
    EXPECT_LT(own, 2.0) << what << " frame " << index;
    // The comparison with the neighbours catches a reader that is one frame off, even where two
    // successive frames are much alike. At the ends one neighbour is missing: frame 0 is held only
    // against 1, frame 49 only against 48.
    for (int other : {index - 1, index + 1}) {
        if (other >= 0 && other < int(refs.size())) {
            EXPECT_LT(own, MeanDifference(bitmap, refs[size_t(other)])) << what << " frame " << index << " vs " << other;
        }
    }
}

// Encoding and decoding are done once for the suite, since each takes an ffmpeg run; the tests
// only read the clips and references.
class VideoFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        plindertest::EnsureApp();
        dir_ = new plindertest::TTempDir("video");
        // MJPEG stores each frame as a picture of its own, so this clip tests positioning without
        // any dependence between frames.
        avi_ = MakeClip(*dir_, "clip.avi", {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"});
        // Key frames every 12 frames and B-frames: reaching a frame needs seeking and decoding ahead.
        mp4_ = MakeClip(*dir_, "clip.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv444p", "-g", "12", "-bf", "2", "-crf", "12"});
        // The references come from the finished clips, so both MakeClip calls have to be done by
        // now.
        aviRefs_ = ReferenceFrames(avi_);
        mp4Refs_ = ReferenceFrames(mp4_);
    }
    static void TearDownTestSuite() { delete dir_; }

    static inline plindertest::TTempDir* dir_ = nullptr;
    static inline std::filesystem::path avi_, mp4_;
    static inline std::vector<QByteArray> aviRefs_, mp4Refs_;
};

TEST_F(VideoFrames, MediaFileFramesInAnyOrderMatchFfmpeg)
{
    // ExpectFrame indexes the references directly, so their full number is a precondition for the
    // loops below.
    ASSERT_EQ(aviRefs_.size(), size_t(kFrames));
    ASSERT_EQ(mp4Refs_.size(), size_t(kFrames));
    struct Clip {
        const char* name;
        std::filesystem::path file;
        // The references are held by pointer, which avoids copying 50 frames for each clip.
        const std::vector<QByteArray>* refs;
    } clips[] = {{"mjpeg avi", avi_, &aviRefs_}, {"h264 mp4", mp4_, &mp4Refs_}};
    for (const Clip& clip : clips) {
        TVaruzIrIO io(nullptr, plindertest::MediaServices());
        ASSERT_EQ(io.OpenMediaFile(clip.file), kFrames) << clip.name;
        EXPECT_FALSE(io.Aborting) << clip.name;
        EXPECT_EQ(io.Params().MEDIAFILE_FRAMECOUNT, kFrames) << clip.name;
        // Width and height must be known from opening alone, as no frame has been loaded yet.
        EXPECT_EQ(io.Params().WIDTH, kWidth) << clip.name;
        EXPECT_EQ(io.Params().HEIGHT, kHeight) << clip.name;
        EXPECT_EQ(io.Params().FILENAME, clip.file.string()) << clip.name;
        // First, middle, last; then back to the start and a step ahead of it.
        for (int index : {0, kFrames / 2, kFrames - 1, 1, 13, 14}) {
            // Loading replaces the picture in the component's own bitmap, which is compared before
            // the next index overwrites it.
            io.LoadFromMediaFile(index);
            EXPECT_FALSE(io.Aborting) << clip.name << " frame " << index;
            EXPECT_EQ(io.Params().MEDIAFILE_FRAMEDELAYTIME, 4) << clip.name;  // hundredths of a second
            ExpectFrame(*io.IEBitmap(), *clip.refs, index, clip.name);
        }
        io.CloseMediaFile();
        EXPECT_FALSE(io.IsMediaFileOpen());
    }
}

TEST_F(VideoFrames, AviFramesMatchFfmpegWithTheirPeriod)
{
    TVaruzIrIO io(nullptr, plindertest::MediaServices());
    ASSERT_EQ(io.OpenAVIFile(avi_), kFrames);
    EXPECT_EQ(io.Params().AviFrameTotal, kFrames);
    for (int index : {0, kFrames / 2, kFrames - 1}) {
        io.LoadFromAVI(index);
        ASSERT_FALSE(io.Aborting) << index;
        // The AVI period is in milliseconds, 1000 / 25 = 40, unlike the media file delay, which is
        // 4 for the same rate.
        EXPECT_EQ(io.Params().AviFramePeriod, 40);
        EXPECT_EQ(io.Params().BITSPERSAMPLE, 8);
        EXPECT_EQ(io.Params().SAMPLESPERPIXEL, 3);
        ExpectFrame(*io.IEBitmap(), aviRefs_, index, "avi");
    }
    // Valid indexes run from 0 to 49, so 50 is the first one past the end; the refusal shows in
    // Aborting.
    io.LoadFromAVI(kFrames);
    EXPECT_TRUE(io.Aborting);
    io.CloseAVIFile();

    // Loading by name reads the first frame.
    TVaruzIrIO byName(nullptr, plindertest::MediaServices());
    byName.LoadFromFileByName(avi_);
    ASSERT_FALSE(byName.Aborting);
    EXPECT_EQ(byName.Params().FILETYPE, ioAVI);
    EXPECT_EQ(byName.Params().FILENAME, avi_.string());
    ExpectFrame(*byName.IEBitmap(), aviRefs_, 0, "avi by name");
}

TEST_F(VideoFrames, FilesWithoutVideoAreRefused)
{
    // The name promises an AVI but the content is plain text, so a choice made by extension alone
    // would be wrong here.
    const std::filesystem::path text = dir_->Write("notes.avi", std::string(4096, 'x'));
    const std::filesystem::path sound = *dir_ / "tone.wav";
    // A valid media file with sound only: it can be opened and parsed, yet it has no picture
    // stream to offer.
    RunFfmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", QString::fromStdString(sound.string())});
    // Nothing but a file is read: a pipe nobody writes to would wait for ever, a device (a
    // camera's /dev/video0 among them) is not a video file.
    const std::filesystem::path pipe = *dir_ / "pipe.avi";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::filesystem::path folder = *dir_ / "folder.mp4";
    std::filesystem::create_directory(folder);
    TVaruzIrIO io(nullptr, plindertest::MediaServices());
    // The same component tries each kind in turn: wrong content, sound only, no file at all, a
    // pipe, a directory and a device that never stops delivering bytes.
    for (const std::filesystem::path& file : {text, sound, *dir_ / "missing.mp4", pipe, folder, std::filesystem::path("/dev/zero")}) {
        EXPECT_EQ(io.OpenMediaFile(file), 0) << file;
        EXPECT_TRUE(io.Aborting) << file;
        EXPECT_EQ(io.OpenAVIFile(file), 0) << file;
        EXPECT_TRUE(io.Aborting) << file;
    }
    // The AVI reader takes AVI files only.
    EXPECT_EQ(io.OpenAVIFile(mp4_), 0);
    EXPECT_TRUE(io.Aborting);
}

// The names of the files opened in folder while run() ran (the kernel queues each open as it
// happens, so nothing is missed once run() has returned).
template <typename Run>
std::vector<std::string> FilesOpenedDuring(const std::filesystem::path& folder, Run run)
{
    std::vector<std::string> names;
    // The descriptor must not block, or the reading loop below would wait for ever once the queue
    // is empty. IN_CLOEXEC keeps it from being inherited by programs started meanwhile.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // If either step fails, run() is not called and the list stays empty, but the recorded failure
    // keeps that from passing as "nothing opened".
    if (fd < 0 || inotify_add_watch(fd, folder.c_str(), IN_OPEN) < 0) {
        ADD_FAILURE() << "inotify on " << folder;
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    run();
    // The bytes are read in place as inotify_event records, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[8192];
    ssize_t n;
    // One read can return several events, and the loop goes on until read reports that none are
    // left.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events about the folder itself carry no name and are skipped. A file opened twice is
            // listed twice.
            if (e->len > 0)
                names.emplace_back(e->name);
            // Records vary in length: len counts the name with its zero padding, so a 16-byte
            // header with len 16 puts the next record 32 bytes on.
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    ::close(fd);
    return names;
}

TEST_F(VideoFrames, ListsNamingOtherFilesAreRefusedWithoutOpeningThem)
{
    struct Case {
        const char* what;
        const char* text;
    } cases[] = {
        {"playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nnamed.avi\n#EXT-X-ENDLIST\n"},
        {"concat list", "ffconcat version 1.0\nfile named.avi\n"},
    };
    for (const Case& c : cases) {
        const plindertest::TTempDir folder("video-list");
        // The named file is a real, playable clip, so following the list would succeed and be
        // noticed.
        std::filesystem::copy_file(avi_, folder / "named.avi");
        const std::filesystem::path list = folder.Write("list.avi", c.text);
        TVaruzIrIO io(nullptr, plindertest::MediaServices());
        // All three ways of loading run inside the watched span, and each has to refuse the list.
        const std::vector<std::string> opened = FilesOpenedDuring(folder.Path(), [&] {
            EXPECT_EQ(io.OpenAVIFile(list), 0) << c.what;
            EXPECT_EQ(io.OpenMediaFile(list), 0) << c.what;
            io.LoadFromFileByName(list);
            EXPECT_TRUE(io.Aborting) << c.what;
        });
        EXPECT_EQ(std::count(opened.begin(), opened.end(), "named.avi"), 0) << c.what;
        // The list itself must have been opened. This proves that the watch was working, without
        // which the zero count above would mean nothing.
        EXPECT_GT(std::count(opened.begin(), opened.end(), "list.avi"), 0) << c.what;
    }
}

}  // namespace

}  // namespace video_frames_test
