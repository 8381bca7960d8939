/*
 * Gives the imaging code its video, metafile and web-address services by filling hook variables
 * with functions that lead to the implementations. Two adapters wrap a video decoder of their own
 * each: one plays general video files and keeps a time format and a position between calls, the
 * other opens only AVI files and decodes by frame index. A caller sets the first one's format and
 * position after Connect, then asks for a sample.
 */
#include "acquire/MediaHooks.h"

#include "acquire/HttpDownload.h"
#include "acquire/VideoFileDecoder.h"
#include "acquire/WmfMetafile.h"
#include "imaging/TIEBitmap.h"
#include "io/IEAcquireHooks.h"
#include "io/IEMediaHooks.h"

#include <limits>

namespace {

// The video-file driver over FFmpeg. Positions are frame indexes in the frame format and
// 100-nanosecond units in the media-time format; the frame is decoded when it is asked for.
class TFfmpegDirectShow : public TIEDirectShow {
public:
    bool Connect() override
    {
        Disconnect();
        return decoder_.Open(FileInput);
    }
    void Pause() override {}
    // A format that is not accepted is ignored without a report and the former one stays.
    void SetTimeFormat(int32_t format) override
    {
        // Frames need a frame rate to map indexes to times.
        if (format == 5 || (format == 1 && decoder_.RateNum() > 0))
            format_ = format;
    }
    int64_t GetDuration() override
    {
        return format_ == 1 ? decoder_.FrameCount() : decoder_.Duration100ns();
    }
    // In 100-nanosecond units, rounded down: 25/1 frames per second gives 400000, 30000/1001 gives
    // 333666. Zero means the rate is unknown, and callers must test for it before dividing.
    int64_t GetAvgTimePerFrame() override
    {
        if (decoder_.RateNum() <= 0)
            return 0;
        return int64_t(10000000) * decoder_.RateDen() / decoder_.RateNum();
    }
    void GetVideoFormat(int32_t& width, int32_t& height, std::string& subtype) override
    {
        width = decoder_.Width();
        height = decoder_.Height();
        subtype = decoder_.CodecName();
    }
    void SetPosition(int64_t position) override { position_ = position < 0 ? 0 : position; }
    bool GetSample(TIEBitmap* bitmap) override
    {
        if (bitmap == nullptr || !decoder_.IsOpen())
            return false;
        int64_t index = position_;
        // In media time the position becomes the frame it falls in: at 400000 units a frame,
        // position 1000000 gives frame 2. Without a frame rate it is frame 0. In the frame format
        // the position is the index itself.
        if (format_ == 5) {
            const int64_t average = GetAvgTimePerFrame();
            index = average > 0 ? position_ / average : 0;
        }
        return decoder_.DecodeFrame(index, *bitmap);
    }
    void Disconnect() override
    {
        decoder_.Close();
        // Connect comes through here too, so a format or position set before it is lost.
        format_ = 5;
        position_ = 0;
    }
    void SetNotifyWindow(void*, uint32_t, uint32_t) override {}

private:
    TVideoFileDecoder decoder_;
    int32_t format_ = 5;
    int64_t position_ = 0;
};

class TFfmpegAviFile : public TIEAviFile {
public:
    bool Open(const std::filesystem::path& fileName)
    {
        // Only AVI files: other video files go through the media-file driver.
        if (!decoder_.Open(fileName, "avi"))
            return false;
        // Rate over Scale is the number of frames per second, such as 30000 over 1001.
        Rate = static_cast<uint32_t>(decoder_.RateNum());
        Scale = static_cast<uint32_t>(decoder_.RateDen());
        const int64_t frames = decoder_.FrameCount();
        // The count is 64-bit and Length is not; capping keeps a huge count from turning negative.
        Length = static_cast<int32_t>(std::min<int64_t>(frames, std::numeric_limits<int32_t>::max()));
        return true;
    }
    bool GetFrame(int32_t index, TIEBitmap& bitmap, int32_t& bitCount) override
    {
        bitCount = 24;
        return decoder_.DecodeFrame(index, bitmap);
    }

private:
    TVideoFileDecoder decoder_;
};

}  // namespace

void IEInstallMediaHooks()
{
    IECreateDirectShowHook = [] { return std::unique_ptr<TIEDirectShow>(new TFfmpegDirectShow); };
    IEOpenAviFileHook = [](const std::filesystem::path& fileName) -> std::unique_ptr<TIEAviFile> {
        auto avi = std::make_unique<TFfmpegAviFile>();
        // A file that does not open as AVI yields null, and the half-made object is freed here.
        if (!avi->Open(fileName))
            return nullptr;
        return avi;
    };
    IEOpenMetafileHook = [](const std::filesystem::path& fileName) { return IEOpenWmfMetafile(fileName); };
    IEHttpGetHook = [](const std::string& url, const TIEHttpProgress& progress) { return IEHttpDownload(url, progress); };
}
