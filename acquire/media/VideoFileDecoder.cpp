/*
 * Decodes single frames of a video file through FFmpeg and hands them out as 24-bit bitmaps. Open
 * sets up the demuxer, the codec and the working frames inside Impl, and a step that fails there
 * leaves the decoder closed. DecodeFrame has Impl::DecodeTo reach the wanted frame, by reading on
 * from the last decoded one or by seeking back first, and then converts it with swscale. The last
 * frame and its index stay in Impl between calls, so asking for frames in rising order costs
 * little. FFmpeg is called through Av(), which may run only after LoadFfmpeg has succeeded in
 * Open.
 */
#include "acquire/media/VideoFileDecoder.h"

#include "imaging/TIEBitmap.h"
#include "platform/core/LazyLibrary.h"

#include "LibrarySonames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace {
// Going forward this many frames is cheaper than seeking back to a key frame.
constexpr int64_t kDecodeAheadLimit = 48;
// Frames beyond this size are refused rather than allocated.
constexpr int64_t kMaxFramePixels = int64_t(1) << 28;

// Containers that hold their video themselves. Playlists, concatenation lists, image sequences
// and the like name other files or addresses, and opening one must never reach those.
constexpr const char* kVideoContainers = "avi,mov,matroska,asf,mpeg,mpegts,flv,ogg,dv,rm";

// FFmpeg is opened the first time a video is, so that the program starts without it.
#define PLINDER_FFMPEG_FUNCTIONS(X) \
    X(av_dict_free) \
    X(av_dict_set) \
    X(av_find_best_stream) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_move_ref) \
    X(av_frame_unref) \
    X(av_log_set_level) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_unref) \
    X(av_read_frame) \
    X(av_rescale_q) \
    X(av_rescale_q_rnd) \
    X(av_seek_frame) \
    X(avcodec_alloc_context3) \
    X(avcodec_flush_buffers) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_send_packet) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_open_input) \
    X(avformat_seek_file) \
    X(sws_scale) \
    X(sws_freeContext) \
    X(sws_getCachedContext)

// Open tests LoadFfmpeg for null before anything else here calls the library; Av() dereferences
// the result without a check.
PLINDER_LAZY_FUNCTION_TABLE(TFfmpeg, LoadFfmpeg, PLINDER_FFMPEG_FUNCTIONS, "video frames", PLINDER_SONAME_AVFORMAT, PLINDER_SONAME_AVCODEC, PLINDER_SONAME_SWSCALE, PLINDER_SONAME_AVUTIL)

// Only once a decoder has opened its file (LoadFfmpeg succeeded).
const TFfmpeg& Av() { return *LoadFfmpeg(); }
}

const char* const TVideoFileDecoder::AnyVideoContainer = kVideoContainers;

// The FFmpeg objects of one open file and the decoding position in it. The pointers are owned here
// and freed by Close.
struct TVideoFileDecoder::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* current = nullptr;  // the last decoded frame
    // Receives each new frame first, so that current keeps the last good one when the decoder has
    // nothing more to give.
    AVFrame* scratch = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    // A numerator of 0 means that the rate is unknown; frames are then numbered by counting them
    // from the start.
    AVRational rate{0, 1};
    // The stream's first timestamp, in its own time base. It is subtracted from timestamps so that
    // the first frame gets index 0.
    int64_t start = 0;
    bool haveCurrent = false;
    int64_t currentIndex = -1;
    // Set once no more packets can be read; the decoder then gives out just the frames it still
    // holds back.
    bool draining = false;
    // The decoder has reported its end, and gives nothing more until Restart flushes it.
    bool ended = false;

    ~Impl() { Close(); }

    // Works after an Open that stopped halfway, because the FFmpeg free functions accept null.
    // draining and ended need no reset: with haveCurrent false the next DecodeTo goes through
    // Restart, which clears them.
    void Close()
    {
        if (!format && !codec && !current && !scratch && !packet && !scaler)
            return;  // nothing open: the libraries may never have been loaded
        Av().sws_freeContext(scaler);
        // sws_freeContext takes the pointer by value and cannot clear it, unlike the calls below,
        // which get its address.
        scaler = nullptr;
        Av().av_packet_free(&packet);
        Av().av_frame_free(&scratch);
        Av().av_frame_free(&current);
        Av().avcodec_free_context(&codec);
        Av().avformat_close_input(&format);
        stream = -1;
        haveCurrent = false;
    }

    AVStream* Stream() const { return format->streams[stream]; }

    // Turns a timestamp into a frame index, rounded to the nearest. At 30 frames per second with
    // millisecond timestamps, frame 1 is stamped 33, which is 0.99 frames and becomes 1; rounding
    // down would give 0. Without a timestamp or a rate the running count is the answer.
    int64_t IndexOf(const AVFrame* frame, int64_t sequential) const
    {
        const int64_t ts = frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE || rate.num <= 0)
            return sequential;
        return Av().av_rescale_q_rnd(ts - start, Stream()->time_base, av_inv_q(rate),
                                static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    }

    // Seeks to a key frame at or before the index, as decoding can start only there. No frame is
    // current afterwards; DecodeTo decodes forward to the index.
    bool Restart(int64_t index)
    {
        int64_t target = start;
        if (rate.num > 0)
            target = start + Av().av_rescale_q(index, av_inv_q(rate), Stream()->time_base);
        // If the seek to the target fails, one to the start is tried, which just leaves more
        // frames to decode.
        if (Av().av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
            Av().avformat_seek_file(format, stream, INT64_MIN, start, start, 0) < 0)
            return false;
        // Drops the frames and references kept from the old position, and takes the decoder out of
        // its end-of-stream state.
        Av().avcodec_flush_buffers(codec);
        haveCurrent = false;
        currentIndex = -1;
        draining = false;
        ended = false;
        return true;
    }

    // Leaves in current the first frame reached whose index is at least the one asked for, so a
    // gap in the timestamps gives the frame after the gap. If decoding stops earlier, the last
    // frame reached counts as success.
    bool DecodeTo(int64_t index)
    {
        if (haveCurrent && currentIndex == index)
            return true;
        // With frame 10 current, frame 58 is 48 ahead and is decoded to directly; frame 59 or
        // frame 9 needs a seek.
        const bool ahead = haveCurrent && !ended && currentIndex < index &&
                           index - currentIndex <= kDecodeAheadLimit;
        // Without a frame rate the index is a count from the start.
        if (!ahead && !Restart(rate.num > 0 ? index : 0))
            return false;
        int64_t sequential = haveCurrent ? currentIndex : -1;
        while (true) {
            // The decoder is asked for frames before it gets another packet, since one packet may
            // yield no frame or several, and a full decoder refuses input.
            const int received = Av().avcodec_receive_frame(codec, scratch);
            if (received == 0) {
                ++sequential;
                const int64_t frameIndex = IndexOf(scratch, sequential);
                // av_frame_move_ref overwrites its target without freeing it, so the old picture
                // must be released first.
                Av().av_frame_unref(current);
                Av().av_frame_move_ref(current, scratch);
                haveCurrent = true;
                currentIndex = frameIndex;
                // A later frame without a timestamp counts on from here.
                sequential = frameIndex;
                if (frameIndex >= index)
                    return true;
                continue;
            }
            if (received == AVERROR_EOF) {
                ended = true;
                return haveCurrent;  // past the end: the last frame
            }
            if (received != AVERROR(EAGAIN))
                return haveCurrent;
            // No input is left to give, so going on would loop for ever.
            if (draining)
                return haveCurrent;
            const int read = Av().av_read_frame(format, packet);
            if (read < 0) {
                draining = true;
                // A null packet tells the decoder that the input is over, so that it releases the
                // frames it held back for reordering.
                Av().avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream)
                Av().avcodec_send_packet(codec, packet);  // a damaged packet is skipped
            // av_read_frame hands over a new reference with each packet, also for other streams
            // such as sound.
            Av().av_packet_unref(packet);
        }
    }
};

TVideoFileDecoder::TVideoFileDecoder() : d(std::make_unique<Impl>()) {}
TVideoFileDecoder::~TVideoFileDecoder() = default;

// An earlier file is closed first, so a failed Open leaves nothing open, not the old file.
bool TVideoFileDecoder::Open(const std::filesystem::path& fileName, const char* containers)
{
    Close();
    if (LoadFfmpeg() == nullptr)
        return false;
    // This level holds for the whole process, not just for this decoder.
    Av().av_log_set_level(AV_LOG_QUIET);
    // The name is a local file whatever it looks like ("http:...", "concat:..."), and nothing
    // the demuxer finds inside may open another protocol.
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(fileName, ec);
    // A pipe would wait for a writer for ever and a device is no file to seek in.
    if (ec || !std::filesystem::is_regular_file(full, ec))
        return false;
    const std::string url = "file:" + full.string();
    AVDictionary* options = nullptr;
    Av().av_dict_set(&options, "protocol_whitelist", "file", 0);
    Av().av_dict_set(&options, "format_whitelist", containers, 0);
    const int opened = Av().avformat_open_input(&d->format, url.c_str(), nullptr, &options);
    // avformat_open_input leaves the entries it did not use in the dictionary, so it is freed on
    // success and failure alike.
    Av().av_dict_free(&options);
    if (opened < 0) {
        d->format = nullptr;
        return false;
    }
    // Reads some packets ahead to fill in what the container's header does not tell, before a
    // stream is chosen.
    if (Av().avformat_find_stream_info(d->format, nullptr) < 0) {
        Close();
        return false;
    }
    const AVCodec* decoder = nullptr;
    d->stream = Av().av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (d->stream < 0 || decoder == nullptr) {
        Close();
        return false;
    }
    AVStream* st = d->Stream();
    // Multiplied in 64 bits, as 65536 x 65536 would overflow an int. The limit of 2^28 still
    // admits 16384 x 16384. DecodeFrame repeats the test, since a decoded frame can differ in size
    // from what is declared here.
    if (int64_t(st->codecpar->width) * st->codecpar->height > kMaxFramePixels) {
        Close();
        return false;
    }
    d->codec = Av().avcodec_alloc_context3(decoder);
    if (d->codec == nullptr || Av().avcodec_parameters_to_context(d->codec, st->codecpar) < 0 ||
        Av().avcodec_open2(d->codec, decoder, nullptr) < 0) {
        Close();
        return false;
    }
    d->current = Av().av_frame_alloc();
    d->scratch = Av().av_frame_alloc();
    d->packet = Av().av_packet_alloc();
    if (d->current == nullptr || d->scratch == nullptr || d->packet == nullptr) {
        Close();
        return false;
    }
    d->rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    // One form for an unknown rate lets the other methods test the numerator alone and never
    // invert a zero denominator.
    if (d->rate.num <= 0 || d->rate.den <= 0)
        d->rate = {0, 1};
    d->start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    return true;
}

void TVideoFileDecoder::Close()
{
    d->Close();
}

bool TVideoFileDecoder::IsOpen() const
{
    return d->format != nullptr && d->codec != nullptr;
}

int32_t TVideoFileDecoder::Width() const
{
    return IsOpen() ? d->Stream()->codecpar->width : 0;
}

int32_t TVideoFileDecoder::Height() const
{
    return IsOpen() ? d->Stream()->codecpar->height : 0;
}

// The name of the FFmpeg decoder in use, which can differ from the name of the format it decodes.
std::string TVideoFileDecoder::CodecName() const
{
    return IsOpen() && d->codec->codec != nullptr ? d->codec->codec->name : "";
}

std::string TVideoFileDecoder::ContainerName() const
{
    return d->format != nullptr && d->format->iformat != nullptr ? d->format->iformat->name : "";
}

int32_t TVideoFileDecoder::RateNum() const
{
    return d->rate.num;
}

int32_t TVideoFileDecoder::RateDen() const
{
    return d->rate.den;
}

// Prefers the stream's own duration to the container's. A duration of 250 in a time base of 1/25
// is 10 seconds and gives 100000000.
int64_t TVideoFileDecoder::Duration100ns() const
{
    if (!IsOpen())
        return 0;
    const AVStream* st = d->Stream();
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        return Av().av_rescale_q(st->duration, st->time_base, AVRational{1, 10000000});
    if (d->format->duration != AV_NOPTS_VALUE && d->format->duration > 0)
        return Av().av_rescale_q(d->format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, 10000000});
    return 0;
}

// Without a count in the container, 10 seconds at 30000/1001 make 299.7 frames and give 300, so
// the result may be an estimate.
int64_t TVideoFileDecoder::FrameCount() const
{
    if (!IsOpen())
        return 0;
    if (d->Stream()->nb_frames > 0)
        return d->Stream()->nb_frames;
    if (d->rate.num <= 0)
        return 0;
    return Av().av_rescale_q_rnd(Duration100ns(), AVRational{1, 10000000}, av_inv_q(d->rate), AV_ROUND_NEAR_INF);
}

bool TVideoFileDecoder::DecodeFrame(int64_t index, TIEBitmap& bitmap)
{
    if (!IsOpen() || index < 0 || !d->DecodeTo(index))
        return false;
    const AVFrame* f = d->current;
    const int w = f->width, h = f->height;
    if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxFramePixels)
        return false;
    // Reuses the scaler while size and format stay the same, else frees it and makes another, so
    // the old pointer must be replaced by the result.
    d->scaler = Av().sws_getCachedContext(d->scaler, w, h, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_BGR24,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (d->scaler == nullptr)
        return false;
    // Fits an int: w is at most 2^28 after the test above.
    const int stride = w * 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * h);
    uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    if (Av().sws_scale(d->scaler, f->data, f->linesize, 0, h, dst, dstStride) != h)
        return false;
    if (!bitmap.Allocate(w, h, ie24BGR))
        return false;
    // The picture is converted in full before the bitmap is allocated, so a failed conversion
    // leaves the bitmap alone. Rows go through Scanline because the bitmap's row spacing need not
    // be w * 3.
    for (int y = 0; y < h; ++y)
        std::memcpy(bitmap.Scanline(y), pixels.data() + static_cast<size_t>(y) * stride, static_cast<size_t>(stride));
    return true;
}
