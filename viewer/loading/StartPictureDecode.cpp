/*
 * Decodes a JPEG ahead on a worker thread and hands the rows to a later load. Start copies the
 * settings and launches Run, which reads the header, picks a scale with JpegOpenScale and decodes
 * into state_. StoredSizeOf and Load join the worker before they read state_, so that needs no
 * lock. Both compare the file's size and write time with those Run noted, and use nothing from a
 * file that has changed.
 */
#include "viewer/loading/StartPictureDecode.h"
#include "platform/qt/FileNameBytes.h"

#include "shell/TProgramSettings.h"
#include "codecs/JpegCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEIOProgress.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"
#include "io/IEFormats.h"

#include <QFile>

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

// What tells one state of a file from another: its size and its last-write time.
struct TFileKey {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time{};
    bool valid = false;
    // Two failed readings can compare equal, so a match proves nothing unless valid is tested as
    // well.
    bool operator==(const TFileKey&) const = default;
};

TFileKey FileKeyOf(const std::filesystem::path& file)
{
    // The error_code overloads report a missing or locked file through valid instead of throwing.
    std::error_code e1, e2;
    TFileKey k;
    k.size = std::filesystem::file_size(file, e1);
    k.time = std::filesystem::last_write_time(file, e2);
    k.valid = !e1 && !e2;
    return k;
}

}  // namespace

struct TStartPictureDecode::TState {
    TIEBitmap Bitmap;
    TJpegAheadRows Rows;
    TFileKey Key;
    int32_t StoredWidth = 0, StoredHeight = 0;  // 0: no JPEG header read
    bool Ok = false;  // written by the worker, read after the join
};

int32_t JpegOpenScale(const TJpegOpenScaleInput& in)
{
    int32_t ow = in.ow, oh = in.oh;
    const int32_t vw = in.vw, vh = in.vh;
    int32_t tw = vw, th = vh;
    if (in.slideShow) {
        tw = std::max(vw, in.mw);
        th = std::max(vh, in.mh);
    }
    // A picture lying across the view's orientation is measured as if turned: 3000 x 4000 on a
    // 1920 x 1080 view counts as 4000 x 3000.
    if ((tw > th && ow < oh) || (tw < th && ow > oh))
        std::swap(ow, oh);
    const bool reduce = !in.cropBoard && (in.bestFitWhenOpen == 1 || in.bestFitWhenOpen == 2) && in.smoothView &&
                        (ow / 2 > tw || oh / 2 > th) && ow > 20 && oh > 20 && vw > 20 && vh > 20;
    if (!reduce)
        return 1;
    // Tests whether a quarter is enough. For 4000 x 3000 on a 1920 x 1080 view it is 1000 x 750,
    // which must grow 1.44 times to fit, so the half is taken. For 12000 x 9000 the factor is
    // 0.48, and if the monitor is 1920 x 1080 too, the quarter stays.
    const int32_t qw = std::max(1, ow / 4), qh = std::max(1, oh / 4);
    if (!in.fullScreen && !in.slideShow) {
        const double r = std::min(double(vw) / qw, double(vh) / qh);
        // The quarter stays only when it covers the view and the half would exceed the monitor.
        if (r > 1.0 || (in.mw >= ow / 2 && in.mh >= oh / 2))
            return 2;
    } else if (std::min(double(tw) / qw, double(th) / qh) > 1.0) {
        return 2;
    }
    return 3;
}

TStartPictureDecode::TStartPictureDecode() = default;

TStartPictureDecode::~TStartPictureDecode()
{
    // Set before the join, because the decoder watches this flag through progress.Aborting and the
    // join would otherwise wait for the whole picture.
    abort_.store(true);
    if (worker_.joinable())
        worker_.join();
}

void TStartPictureDecode::Start(const QString& path, const TProgramSettings& settings, int32_t viewW, int32_t viewH,
                                int32_t monW, int32_t monH, bool fullScreen)
{
    // While a worker has not been joined, a second call changes nothing; its file and settings
    // stay as Run reads them.
    if (worker_.joinable())
        return;
    file_ = FileSystemPath(path);
    viewW_ = viewW;
    viewH_ = viewH;
    monW_ = monW;
    monH_ = monH;
    bestFitWhenOpen_ = settings.BestFitWhenOpen;
    smoothView_ = settings.SmoothView2;
    fullScreen_ = fullScreen;
    // The state and the fields above must be set before the thread starts, as Run reads them
    // without a lock.
    state_ = std::make_unique<TState>();
    worker_ = std::thread([this] { Run(); });
}

bool TStartPictureDecode::ReadsFor(const QString& path, const TProgramSettings& settings, int32_t viewW,
                                   int32_t viewH, int32_t monW, int32_t monH, bool fullScreen) const
{
    // Holds only until StoredSizeOf or Load joins the worker; after that the answer is false even
    // for the same file.
    return worker_.joinable() && file_ == FileSystemPath(path) &&
           viewW_ == viewW && viewH_ == viewH && monW_ == monW && monH_ == monH &&
           bestFitWhenOpen_ == settings.BestFitWhenOpen && smoothView_ == settings.SmoothView2 &&
           fullScreen_ == fullScreen;
}

void TStartPictureDecode::Run()
{
    TState& st = *state_;
    try {
        if (IEFindFileFormat(file_, false) != ioJPEG)
            return;
        // The full size from the header, read as the viewer reads it before its first load.
        TVaruzIrIO scratch;
        scratch.ParamsFromFile(file_);
        if (scratch.Aborting)
            return;
        const TIOParamsVals& header = scratch.Params();
        st.StoredWidth = header.JpegStoredWidth;
        st.StoredHeight = header.JpegStoredHeight;
        TJpegOpenScaleInput in;
        in.ow = header.JpegStoredWidth;
        in.oh = header.JpegStoredHeight;
        in.vw = viewW_;
        in.vh = viewH_;
        in.mw = monW_;
        in.mh = monH_;
        in.bestFitWhenOpen = bestFitWhenOpen_;
        in.smoothView = smoothView_;
        in.fullScreen = fullScreen_;
        const int32_t scale = JpegOpenScale(in);
        // With scale 3 a stored width of 4001 gives (4001 + 3) / 4 = 1001.
        const int32_t denominator = scale == 3 ? 4 : scale == 2 ? 2 : 1;
        // The decoder's output size: the stored size divided by the scale, rounded up.
        const int32_t w = (in.ow + denominator - 1) / denominator, h = (in.oh + denominator - 1) / denominator;
        st.Rows.Bitmap = &st.Bitmap;
        st.Rows.ScaleDenominator = denominator;
        st.Rows.SlowDCT = header.JPEG_DCTMETHOD == 0;
        // Taken before the stream opens and compared again after the decode, so a file rewritten
        // in between leaves Ok false.
        st.Key = FileKeyOf(file_);
        TFileStream stream(file_, fmOpenRead);
        TIEIOProgress progress;
        progress.Aborting = &abort_;
        st.Ok = DecodeJpegAheadRows(stream, st.Rows, w, h, progress) && st.Key.valid && FileKeyOf(file_) == st.Key;
    } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the program, so it is logged and the
        // rows count as not read.
        LogCaughtError(lcViewer(), "Run", e);
        st.Ok = false;
    }
}

bool TStartPictureDecode::StoredSizeOf(const std::filesystem::path& file, int32_t& width, int32_t& height)
{
    if (!state_ || file != file_)
        return false;
    if (worker_.joinable())
        worker_.join();
    // Ok is not asked for: the size holds even when the decode failed, provided the header and the
    // key were read. On false, width and height are left untouched.
    if (state_->StoredWidth <= 0 || !state_->Key.valid || FileKeyOf(file_) != state_->Key)
        return false;
    width = state_->StoredWidth;
    height = state_->StoredHeight;
    return true;
}

bool TStartPictureDecode::Load(TVaruzIrIO& io, const std::filesystem::path& file, int32_t fileType)
{
    TJpegAheadRows* rows = nullptr;
    if (state_ && file == file_) {
        if (worker_.joinable())
            worker_.join();
        if (state_->Ok && FileKeyOf(file_) == state_->Key)
            rows = &state_->Rows;
    }
    // The offer stays in scope across the load. With null rows the load still runs, and the result
    // is false.
    const TJpegAheadRowsOffer offer(rows);
    io.LoadFromFileFormat(file, fileType);
    return rows != nullptr && rows->Taken;
}
