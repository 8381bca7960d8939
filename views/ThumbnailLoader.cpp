/*
 * Turns picture files into cell-sized thumbnails on background threads and keeps them until the
 * grid collects them. IEMakeThumbnail chains the load and the scaling and reports failure in its
 * result. TIEStarter's starter thread adds pool workers while loads outnumber them, and each
 * worker takes a request from queue_, notes its key in running_ and ends with an entry in
 * results_. One mutex guards these lists, the options and the worker count; it is released during
 * a load and during the onResults_ call.
 */
#include "views/ThumbnailLoader.h"

#include <algorithm>
#include <cstring>

#include "imaging/NumberHelpers.h"
#include "imaging/TIEThreadPool.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "views/ViewsLog.h"

namespace {

// Nearest-neighbour scaling of whole pixels of 8 bits or more, any format.
void NearestScale(TIEBitmap* source, TIEBitmap* dest)
{
    const int32_t sw = source->Width(), sh = source->Height();
    const int32_t dw = dest->Width(), dh = dest->Height();
    const int32_t bytes = source->BitCount() / 8;
    std::vector<int32_t> xs(static_cast<size_t>(dw));
    // Maps each target column to the byte offset of its source pixel. Scaling 100 columns to 40, x
    // = 39 reads column 97; since x stays below dw the result stays below sw. The product is
    // 64-bit so that large sizes do not overflow. Both bitmaps must share one pixel format.
    for (int32_t x = 0; x < dw; ++x)
        xs[static_cast<size_t>(x)] = static_cast<int32_t>(static_cast<int64_t>(x) * sw / dw) * bytes;
    std::vector<uint8_t> row(static_cast<size_t>(source->RowLen()));
    for (int32_t y = 0; y < dh; ++y) {
        // Copied out: a temporary-file source keeps only one row mapped at a time.
        std::memcpy(row.data(), source->Scanline(static_cast<int32_t>(static_cast<int64_t>(y) * sh / dh)), row.size());
        auto* out = static_cast<uint8_t*>(dest->Scanline(y));
        for (int32_t x = 0; x < dw; ++x)
            std::memcpy(out + static_cast<ptrdiff_t>(x) * bytes, row.data() + xs[static_cast<size_t>(x)],
                        static_cast<size_t>(bytes));
    }
}

}  // namespace

void IEThumbnailResize(TIEBitmap* source, TIEBitmap* dest, TResampleFilter filter)
{
    if (filter == rfNone)
        NearestScale(source, dest);
    else if (filter == rfFastLinear)
        IEResampleFastLinear(source, dest, nullptr, {});
    else if (filter == rfFastestLinear)
        IEResampleFastestLinear(source, dest, nullptr, {});
    else
        ResampleTwoPass(source, dest, filter);
}

std::unique_ptr<TIEBitmap> IEThumbnailScale(TIEBitmap* bitmap, const TIEThumbnailOptions& options)
{
    if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1)
        return nullptr;
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    // A picture already inside the cell stays as it is unless enlarging is on: 80 x 60 in a 100 x
    // 100 cell gives nullptr here.
    if (!options.StoreThumb || (!options.EnlargeSmallImages && w <= options.ThumbWidth && h <= options.ThumbHeight))
        return nullptr;
    int32_t tw = options.ThumbWidth, th = options.ThumbHeight;
    IEFitSize(w, h, options.ThumbWidth, options.ThumbHeight, tw, th);
    if (tw < 1 || th < 1 || (tw == w && th == h))
        return nullptr;

    TIEBitmap* source = bitmap;
    std::unique_ptr<TIEBitmap> grayed;
    if (bitmap->HasAlphaChannel() && !bitmap->GetAlphaChannel()->Full && bitmap->PixelFormat() == ie24BGR) {
        // Transparent pixels carry no colour of their own; gray keeps the scaled edges neutral.
        // Done on a copy: the caller's picture is not ours to change.
        grayed = std::make_unique<TIEBitmap>();
        grayed->Assign(bitmap);
        TIEBitmap* alpha = grayed->GetAlphaChannel();
        for (int32_t y = 0; y < h; ++y) {
            std::vector<uint8_t> a(static_cast<const uint8_t*>(alpha->Scanline(y)),
                                   static_cast<const uint8_t*>(alpha->Scanline(y)) + w);
            auto* px = static_cast<uint8_t*>(grayed->Scanline(y));
            for (int32_t x = 0; x < w; ++x)
                if (a[static_cast<size_t>(x)] == 0)
                    std::memset(px + 3 * x, 128, 3);
        }
        source = grayed.get();
    }

    std::unique_ptr<TIEBitmap> result;
    const TIEPixelFormat format = source->PixelFormat();
    // Only 24-bit sources follow ResampleFilter for their colours. 1-bit becomes gray levels in 24
    // bits, and the rest are scaled by copying whole pixels, which for ie8pal keeps each index
    // valid in the copied palette; blended indices would name unrelated colours.
    if (format == ie1bit) {
        result = TIEBitmap::CreateSized(tw, th, ie24BGR);
        IEShrink1BitToGray(source, 0, 0, w - 1, h - 1, result.get());
    } else if (format == ie24BGR) {
        result = TIEBitmap::CreateSized(tw, th, ie24BGR);
        IEThumbnailResize(source, result.get(), options.ResampleFilter);
    } else {
        result = TIEBitmap::CreateSized(tw, th, format);
        if (format == ie8pal)
            source->CopyPaletteTo(result.get());
        NearestScale(source, result.get());
    }
    if (result->Width() != tw)
        return nullptr;  // no memory for the thumbnail: the picture is stored as it is
    if (source->HasAlphaChannel()) {
        TIEBitmap* sa = source->GetAlphaChannel();
        TIEBitmap* da = result->GetAlphaChannel();
        IEResample8Bit(sa, da, options.ResampleFilter == rfNone ? rfFastLinear : options.ResampleFilter);
        da->Full = sa->Full;
    }
    return result;
}

// Defined here, where TIOParamsVals is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
TIEThumbnailResult::TIEThumbnailResult() = default;
TIEThumbnailResult::TIEThumbnailResult(TIEThumbnailResult&&) noexcept = default;
TIEThumbnailResult& TIEThumbnailResult::operator=(TIEThumbnailResult&&) noexcept = default;
TIEThumbnailResult::~TIEThumbnailResult() = default;

bool IELoadGridPicture(TIEBitmap& bitmap, TStream* stream, const std::string& fileName,
                       const TIEThumbnailOptions& options, int32_t& sourceWidth, int32_t& sourceHeight,
                       uint32_t& background, TIOParamsVals* params, const TIEProgressEvent& progress)
{
    background = options.Background;
    return GuardHandlerValue(lcViews(), "thumbnail load", false, [&] {
        TVaruzIrIO io(&bitmap, options.Services);
        io.SetBackground(options.Background);
        io.OnProgress = progress;
        TIOParamsVals& p = io.Params();
        // Whatever happens below, the caller gets what was read.
        struct TCopyOut {
            // Declared after io, so it is destroyed first, while io's parameters still exist, on a
            // normal return and on an exception alike. The guard inside matters because an
            // exception leaving a destructor during unwinding ends the program.
            TIOParamsVals* to;
            TIOParamsVals& from;
            ~TCopyOut()
            {
                GuardHandler(lcViews(), "thumbnail parameters", [&] {
                    if (to)
                        to->Assign(from);
                });
            }
        } copyOut{params, p};
        if (options.StoreThumb) {
            p.JPEG_SCALE = 0;
            p.WIDTH = options.ThumbWidth;
            p.HEIGHT = options.ThumbHeight;
            // The parameters must be set before the load starts. A 160 x 120 cell can use the
            // embedded thumbnail; a 200 x 200 one is too tall and gets the decoded picture.
            p.SetGetThumbnail(options.ThumbWidth <= 200 && options.ThumbHeight <= 150 && options.UseEmbeddedThumbnails);
        } else {
            p.JPEG_SCALE = 1;
        }
        p.JPEG_ENABLEADJUSTORIENTATION = options.AutoAdjustOrientation;
        if (stream)
            io.LoadFromStream(*stream);
        else
            io.LoadFromFile(fileName);
        background = io.Background();
        if (io.Aborting || bitmap.Width() < 1 || bitmap.Height() < 1)
            return false;
        // The bitmap may hold a reduced decode, so the source size is taken from the parameters,
        // with the stored JPEG size preferred when it is known.
        if (p.FILETYPE == 3 && p.JpegStoredWidth > 0) {
            sourceWidth = p.JpegStoredWidth;
            sourceHeight = p.JpegStoredHeight;
        } else {
            sourceWidth = p.WIDTH;
            sourceHeight = p.HEIGHT;
        }
        return true;
    });
}

TIEThumbnailResult IEMakeThumbnail(const std::string& fileName, const TIEThumbnailOptions& options)
{
    TIEThumbnailResult result;
    const bool made = GuardHandler(lcViews(), "thumbnail", [&] {
        auto bitmap = std::make_unique<TIEBitmap>();
        // Created before the load so that a failed one can still hand back what was read.
        result.Params = std::make_unique<TIOParamsVals>();
        if (!IELoadGridPicture(*bitmap, nullptr, fileName, options, result.SourceWidth, result.SourceHeight,
                               result.Background, result.Params.get())) {
            result.Failed = true;
            return;
        }
        std::unique_ptr<TIEBitmap> scaled = IEThumbnailScale(bitmap.get(), options);
        result.Bitmap = scaled ? std::move(scaled) : std::move(bitmap);
    });
    if (!made) {
        result.Bitmap.reset();
        result.Failed = true;
    }
    return result;
}

// ---- TIEStarter ----

TIEStarter::TIEStarter(TResultsWaiting onResults) : onResults_(std::move(onResults))
{
    starter_ = std::thread([this] { GuardThread(lcViews(), "thumbnail starter", [this] { StarterLoop(); }); });
}

// Queued loads are dropped, but a running one finishes and still calls onResults_, so whatever the
// callback uses must live until this returns. Destroying the object from the callback would wait
// for the very thread it runs on.
TIEStarter::~TIEStarter()
{
    {
        std::lock_guard<std::mutex> l(lock_);
        terminate_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    starter_.join();
}

void TIEStarter::SetOptions(const TIEThumbnailOptions& options)
{
    std::lock_guard<std::mutex> l(lock_);
    options_ = options;
}

// A smaller size does not stop workers already running; they go on until the queue is empty. idle_
// is notified too, because emptying the queue may be what WaitIdle waits for.
void TIEStarter::SetPoolSize(int32_t workers)
{
    {
        std::lock_guard<std::mutex> l(lock_);
        poolSize_ = std::max(workers, 0);
        // Without workers nothing would ever take the queued loads.
        if (poolSize_ == 0)
            queue_.clear();
    }
    wake_.notify_all();
    idle_.notify_all();
}

// The caller must hold lock_. A key counts as known until TakeResults removes its result; after
// that it can be queued again.
bool TIEStarter::KnownLocked(uint64_t key) const
{
    return std::find(running_.begin(), running_.end(), key) != running_.end()
        || std::any_of(results_.begin(), results_.end(), [key](const TIEThumbnailResult& r) { return r.Key == key; });
}

void TIEStarter::Want(std::vector<TRequest> requests)
{
    {
        std::lock_guard<std::mutex> l(lock_);
        queue_.clear();
        for (TRequest& r : requests)
            if (poolSize_ > 0 && !KnownLocked(r.Key))
                queue_.push_back(std::move(r));
    }
    wake_.notify_all();
}

void TIEStarter::Clear()
{
    std::unique_lock<std::mutex> l(lock_);
    queue_.clear();
    // The results are cleared after the wait because a load that was still running adds its own
    // when it ends.
    idle_.wait(l, [this] { return running_.empty(); });
    results_.clear();
}

std::vector<TIEThumbnailResult> TIEStarter::TakeResults()
{
    std::lock_guard<std::mutex> l(lock_);
    std::vector<TIEThumbnailResult> out;
    out.swap(results_);
    return out;
}

int32_t TIEStarter::Pending() const
{
    std::lock_guard<std::mutex> l(lock_);
    return static_cast<int32_t>(queue_.size() + running_.size());
}

void TIEStarter::WaitIdle()
{
    std::unique_lock<std::mutex> l(lock_);
    // The last onResults_ call may still be under way on return, as a worker takes its key off
    // running_ before calling it.
    idle_.wait(l, [this] { return queue_.empty() && running_.empty(); });
}

void TIEStarter::StarterLoop()
{
    TIEThreadPool pool;
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
        // A worker more is wanted only while the loads outnumber the workers: waking for less
        // would spin here with the lock held, and the workers could never take the queue.
        const auto workerWanted = [&] {
            // With 3 loads queued and a pool size of 5, three workers start; with 10 queued, five.
            // Running loads are counted because their workers are in activeWorkers_ as well.
            return !queue_.empty() && activeWorkers_ < poolSize_.load()
                && static_cast<size_t>(activeWorkers_) < queue_.size() + running_.size();
        };
        wake_.wait(l, [&] { return terminate_ || workerWanted() || (activeWorkers_ == 0 && pool.Count() > 0); });
        if (terminate_)
            break;
        if (queue_.empty()) {
            // Every worker has ended: free them while nothing is wanted.
            l.unlock();
            pool.WaitAll();
            l.lock();
            continue;
        }
        while (workerWanted()) {
            // Read under the lock: the workers count themselves out under it.
            const int32_t index = ++activeWorkers_;
            l.unlock();
            const bool started =
                pool.Add(std::make_unique<TIEBandThread>(0, 1, index, [this](int32_t, int32_t) { WorkerLoop(); }));
            l.lock();
            if (!started) {
                // No thread to be had: the starter does the loads itself (still counted active).
                l.unlock();
                WorkerLoop();
                l.lock();
                break;
            }
        }
    }
    l.unlock();
    // Workers use this object's members, so they must all have ended before the starter thread
    // does and the destructor's join returns.
    pool.WaitAll();
}

void TIEStarter::WorkerLoop()
{
    std::unique_lock<std::mutex> l(lock_);
    while (!terminate_ && !queue_.empty()) {
        TRequest request = std::move(queue_.front());
        queue_.pop_front();
        running_.push_back(request.Key);
        const TIEThumbnailOptions options = options_;
        l.unlock();
        TIEThumbnailResult result = IEMakeThumbnail(request.FileName, options);
        result.Key = request.Key;
        l.lock();
        // The key moves from running_ to results_ within one hold of the lock, so KnownLocked
        // cannot miss it in between and Clear cannot see an idle loader whose last result is yet
        // to come.
        running_.erase(std::find(running_.begin(), running_.end(), request.Key));
        results_.push_back(std::move(result));
        // Released before the callback, so that onResults_ may call TakeResults or Want without
        // deadlock.
        l.unlock();
        idle_.notify_all();
        if (onResults_)
            onResults_();
        l.lock();
    }
    // Done under the same lock that found the queue empty. Were it released in between, Want could
    // add a load while the starter still counted this departing worker and started no other for
    // it.
    --activeWorkers_;
    l.unlock();
    wake_.notify_all();
    idle_.notify_all();
}
