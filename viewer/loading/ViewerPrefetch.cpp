// The background loaders of the viewer frame: the prefetch of the next picture on the document's
// prefetch lane, its resample to the view's size on a thread of its own, and the ring of screen-size pictures that lets a step
// back to a recent picture show it without decoding.
#include "viewer/loading/ViewerPrefetch.h"
#include "platform/qt/FileNameBytes.h"
#include "viewer/loading/AnimatedGifDecode.h"

#include "viewer/ShownFileRecord.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/ThreadHandOff.h"
#include "viewer/ViewerFrameHelpers.h"

#include "shell/SettingsFile.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/FileHelpers.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "processing/ImageProcessor.h"
#include "viewer/loading/FileStamp.h"
#include "viewer/loading/LaneRead.h"
#include "viewer/loading/PackedPicture.h"
#include "viewer/loading/StartPictureDecode.h"
#include "viewer/loading/PrefetchResample.h"
#include "viewer/loading/WorkerLane.h"
#include "processing/ImageProcessor.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
using frameutil::FormReadyNow;
using frameutil::SetTimerInterval;

namespace {

// Upper-case extension with its dot; empty when the name has none.
QString UpperExtension(const QString& path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    return dot > slash ? path.mid(dot).toUpper() : QString();
}

bool IsPsdOrRawExtension(const QString& ext)
{
    static const char* const kSkipped[] = {".PSD", ".CRW", ".NEF", ".CR2", ".ORF", ".RAF", ".DNG", ".MRW", ".PEF",
                                           ".SRF", ".ARW", ".RW2", ".X3F", ".SR2", ".SRW", ".NRW", ".RWL", ".CR3"};
    for (const char* e : kSkipped)
        if (ext == QLatin1String(e))
            return true;
    return false;
}

int32_t WinVersionClassNow(const TMainWindowHost* host)
{
    return host ? host->WinVersionClass() : 7;
}

std::unique_ptr<TIEBitmap> NewMemoryBitmap()
{
    auto b = std::make_unique<TIEBitmap>();
    b->SetSizeThreshold(std::numeric_limits<int64_t>::max());
    b->SetLocation(ieHeap);
    return b;
}

}  // namespace

TViewerPrefetch::TViewerPrefetch(QWidget* owner, TVaruzIrView* view, const TShownFileRecord& shown, TVaruzIrProc& undo,
                                 const TProgramSettings& settings, TViewerPrefetchHooks hooks,
                                 TWorkerLane& prefetchLane, TWorkerLane& reloadLane)
    : owner_(owner), view_(view), shown_(shown), undo_(undo), settings_(settings), hooks_(std::move(hooks)),
      prefetchLane_(prefetchLane), reloadLane_(reloadLane)
{
    prefetchBitmap_ = NewMemoryBitmap();
    prefetchParams_ = std::make_shared<TIOParamsVals>();
    fullResBitmap_ = NewMemoryBitmap();
    fullResParams_ = std::make_unique<TIOParamsVals>();
    const int32_t cls = WinVersionClassNow(hooks_.host());
    ring_.Resize(cls >= 7 ? 9 : cls == 6 ? 4 : 0);
    swapDelaySteps_ = cls >= 7 ? 4 : 6;
    // The frame owns the timers: their ticks run while it lives.
    cacheTimer_ = new QTimer(owner_);
    QObject::connect(cacheTimer_, &QTimer::timeout, owner_, [this] { CacheTimerTimer(); });
    cacheResampleTimer_ = new QTimer(owner_);
    QObject::connect(cacheResampleTimer_, &QTimer::timeout, owner_, [this] { CacheResampleTimerTimer(); });
    jpegLoadTimer_ = new QTimer(owner_);
    QObject::connect(jpegLoadTimer_, &QTimer::timeout, owner_, [this] { JPEGLoadTimerTimer(jpegLoadTimer_); });
    updateImageTimer_ = new QTimer(owner_);
    QObject::connect(updateImageTimer_, &QTimer::timeout, owner_,
                     [this] { UpdateImageTimerTimer(updateImageTimer_); });
    shownPackTimer_ = new QTimer(owner_);
    shownPackTimer_->setSingleShot(true);
    QObject::connect(shownPackTimer_, &QTimer::timeout, owner_, [this] { PackShownEntry(); });
}

TViewerPrefetch::~TViewerPrefetch()
{
    StopBackgroundLoaders();
}

// Teardown: no timer fires any more, the resample thread and both jobs have ended (the jobs
// asked to stop) and their threads are joined before the bitmaps they write go.
void TViewerPrefetch::StopBackgroundLoaders()
{
    startDecode_.reset();
    for (QTimer* t : {cacheTimer_, cacheResampleTimer_, jpegLoadTimer_, updateImageTimer_, shownPackTimer_})
        SetTimerInterval(t, 0);
    WaitCacheResamples();
    prefetchLane_.Stop();
    reloadLane_.Stop();
    cachedNextFile_.clear();
    nextFileToCache_.clear();
    if (prefetchBitmap_)
        prefetchBitmap_->FreeImage(true);
    if (fullResBitmap_)
        fullResBitmap_->FreeImage(true);
    cache2Tag_ = 0;
    EndFullSizeWaits(false);
    StopPacking();
    ClearResampledCache(true);
}

namespace {

bool HasJpegExtension(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toUpper();
    return ext == QLatin1String("JPG") || ext == QLatin1String("JPEG") || ext == QLatin1String("JPE");
}

// What the prefetch's scale rule takes of the window, read when the read is asked for.
struct TPrefetchView {
    int32_t vw = 0, vh = 0;  // the view
    int32_t mw = 0, mh = 0;  // the screen, in device pixels
    bool fullScreen = false;
    bool mayReduce = false;  // fit on open with smoothing, no crop window
};

// The scale a JPEG stored at pw x ph is read at for the view: 1, 2 (a half) or 3 (a quarter).
// The folder loader's rule, so that the step can take the prefetch instead of decoding.
uint8_t PrefetchJpegScale(const TPrefetchView& v, int32_t pw, int32_t ph)
{
    const int32_t tw = v.fullScreen ? std::max(v.vw, v.mw) : v.vw, th = v.fullScreen ? std::max(v.vh, v.mh) : v.vh;
    if ((th < tw && pw < ph) || (th > tw && pw > ph))
        std::swap(pw, ph);
    const bool reduce = v.mayReduce && (tw < pw / 2 || th < ph / 2) && pw > 20 && ph > 20 && v.vw > 20 && v.vh > 20;
    if (!reduce)
        return 1;
    const int32_t qw = std::max(1, pw / 4), qh = std::max(1, ph / 4);
    if (!v.fullScreen)
        return std::min(double(v.vw) / qw, double(v.vh) / qh) > 1.0 || (v.mw >= pw / 2 && v.mh >= ph / 2) ? 2 : 3;
    return std::min(double(tw) / qw, double(th) / qh) > 1.0 ? 2 : 3;
}

// The neighbour's read on the prefetch lane: its format as the shown file's is found, then the
// picture, a JPEG at the scale its stored size asks for, chosen by the reader once it has read
// the header. A file of no known format leaves the read failed.
void ReadNeighbour(TLaneRead& read, const std::filesystem::path& file, const TPrefetchView& view,
                   const TIEPlatformServicesPtr& services, const std::atomic<bool>& abort)
{
    // A neighbour that another program is still writing is waited for, as the shown file is.
    WaitWhileFileInUse(PathOfFileSystem(file), false, &abort);
    if (abort.load())
        return;
    const int32_t type = IEFindFileFormatOrName(file);
    if (type == 0)
        return;
    read.Run(services, abort, [&](TVaruzIrIO& io) {
        TIOParamsVals& p = io.Params();
        if (type == ioJPEG)
            p.JpegScaleChooser = [&view](int32_t storedW, int32_t storedH) {
                return PrefetchJpegScale(view, storedW, storedH);
            };
        io.LoadFromFileFormat(file, type);
        p.JpegScaleChooser = nullptr;
    });
}

}  // namespace

void TViewerPrefetch::RenewPrefetchForLargerView()
{
    if (hooks_.archiveMode() || !settings_.SmoothView2 || !nextFileToCache_.isEmpty() ||
        cachedNextFile_.isEmpty() || cachedNextFile_ == shown_.CurrentFile || !HasJpegExtension(cachedNextFile_))
        return;
    if (prefetchViewWidth_ >= hooks_.viewAreaWidth() && prefetchViewHeight_ >= hooks_.viewAreaHeight())
        return;
    nextFileToCache_ = cachedNextFile_;
    cachedNextFile_.clear();
    prefetchViewWidth_ = 0;
    prefetchViewHeight_ = 0;
    cacheResampleTimer_->stop();
    cacheTimer_->start(100);
}

void TViewerPrefetch::SetStartDecode(std::unique_ptr<TStartPictureDecode> decode)
{
    startDecode_ = std::move(decode);
}

std::unique_ptr<TStartPictureDecode> TViewerPrefetch::TakeStartDecode()
{
    return std::move(startDecode_);
}

void TViewerPrefetch::ForgetNeighbourPrefetch(bool queuedToo)
{
    cachedNextFile_.clear();
    if (queuedToo)
        nextFileToCache_.clear();
}

void TViewerPrefetch::RequeueNeighbour(const QString& nextName)
{
    nextFileToCache_ = nextName;
    cacheTimer_->start(100);
}

void TViewerPrefetch::ForgetSmoothedNeighbour()
{
    if (cachedNextFile_.isEmpty())
        return;
    DropCacheResample();
    cachedNextFile_.clear();
    nextFileToCache_.clear();
    prefetchLane_.Cancel();
    if (prefetchBitmap_ && !prefetchBitmap_->IsEmpty()) {
            prefetchBitmap_->Allocate(1, 1, ie24BGR);
    }
}

void TViewerPrefetch::SetPrefetchViewSize(int32_t width, int32_t height)
{
    prefetchViewWidth_ = width;
    prefetchViewHeight_ = height;
}

bool TViewerPrefetch::CacheTimerActive() const
{
    return cacheTimer_->isActive();
}

bool TViewerPrefetch::CacheResampleTimerActive() const
{
    return cacheResampleTimer_->isActive();
}

void TViewerPrefetch::ForgetPrefetch()
{
    cachedNextFile_.clear();
    prefetchLane_.Cancel();
}

bool TViewerPrefetch::PrefetchBusy() const
{
    return prefetchLane_.Busy();
}

bool TViewerPrefetch::NeighbourInHand(const QString& path) const
{
    return !cachedNextFile_.isEmpty() && cachedNextFile_ == path && !prefetchLane_.Busy() && !ResampleOwnsPrefetch();
}

TIEPlatformServicesPtr TViewerPrefetch::ReadServices() const
{
    return view_->IOServices;
}

void TViewerPrefetch::QueuePrefetch(const QString& nextName)
{
    resampleRequested_ = false;
    SetTimerInterval(cacheResampleTimer_, 0);
    if (hooks_.slideShowRunning() || nextName.isEmpty() || nextName == shown_.CurrentFile)
        return;
    nextFileToCache_ = nextName;
    SetTimerInterval(cacheTimer_, 100);
}

void TViewerPrefetch::ClearViewerCaches()
{
    cachedNextFile_.clear();
    nextFileToCache_.clear();
    prefetchViewWidth_ = prefetchViewHeight_ = 0;
    DropCacheResample();
    // A prefetch of the old folder is of no use: it is asked to stop, and its result is dropped.
    // Nothing here waits for it: it reads into a picture of its own.
    prefetchLane_.Cancel();
    if (prefetchBitmap_ && int64_t(prefetchBitmap_->Width()) * prefetchBitmap_->Height() > 10000)
        prefetchBitmap_->Allocate(1, 1, ie24BGR);
}

void TViewerPrefetch::CacheTimerTimer()
{
    if (!FormReadyNow(hooks_.host()))
        return;
    // The neighbour asked for again (a rescan of the folder) and unchanged on disk is read, or
    // being read, already: that read and the resample it asked for go on. Restarting them on
    // every change of a busy folder would never let them end. One changed since is read again.
    if (!cachedNextFile_.isEmpty() && nextFileToCache_ == cachedNextFile_) {
        if (TFileStamp::Of(cachedNextFile_) == cachedStamp_) {
            SetTimerInterval(cacheTimer_, 0);
            nextFileToCache_.clear();
            return;
        }
        cachedNextFile_.clear();
    }
    resampleRequested_ = false;
    SetTimerInterval(cacheResampleTimer_, 0);
    // An older job or the resample still owns PrefetchBitmap: the timer tries again.
    ReapDroppedResamples();
    if (ResampleOwnsPrefetch())
        return;
    if (prefetchLane_.Busy()) {
        cachedNextFile_.clear();
        prefetchLane_.Cancel();
        return;
    }
    // The picture the user asked for comes first: its neighbour waits for its read.
    if (hooks_.slideShowRunning() || (hooks_.shownPictureLoading && hooks_.shownPictureLoading()))
        return;
    SetTimerInterval(cacheTimer_, 0);
    if (cacheTimerTag_ == 1 || nextFileToCache_.isEmpty() || hooks_.archiveMode() ||
        IsResampledImageCached(nextFileToCache_))
        return;
    cacheTimerTag_ = 1;
    GuardHandler(lcViewer(), "CacheTimerTimer", [&] {
        const QString ext = UpperExtension(nextFileToCache_);
        if (IsPsdOrRawExtension(ext)) {
            nextFileToCache_.clear();
        } else if (nextFileToCache_ != cachedNextFile_ && WideFileExistsNoDir(nextFileToCache_)) {
            cachedNextFile_.clear();
            const TProgramSettings& s = settings_;
            // The profile is applied after the resample, on screen-size pixels, or when shown.
            const std::shared_ptr<TLaneRead> read = NewLaneRead(false);
            TPrefetchView pv;
            pv.vw = view_->GetClientWidthExt();
            pv.vh = view_->GetClientHeightExt();
            const QScreen* scr = owner_->screen();
            const double dpr = scr ? scr->devicePixelRatio() : 1.0;
            pv.mw = scr ? int32_t(scr->geometry().width() * dpr) : pv.vw;
            pv.mh = scr ? int32_t(scr->geometry().height() * dpr) : pv.vh;
            pv.fullScreen = hooks_.inFullScreen();
            const bool fitOnOpen = s.BestFitWhenOpen == 1 || s.BestFitWhenOpen == 2;
            pv.mayReduce = !hooks_.cropBoardActive() && fitOnOpen && s.SmoothView2;
            // The bitmap is free until the result comes; the read has a picture of its own.
            prefetchBitmap_->FreeImage(true);
            prefetchFailed_ = true;
            const QString name = nextFileToCache_;
            prefetchLane_.Request(
                [read, file = FileSystemPath(name), pv, services = ReadServices()](const std::atomic<bool>& abort) {
                    ReadNeighbour(*read, file, pv, services, abort);
                },
                [this, read, name] { TakePrefetch(*read, name); });
            prefetchViewWidth_ = pv.vw;
            prefetchViewHeight_ = pv.vh;
            cachedNextFile_ = name;
            // Taken before the read: a file replaced meanwhile no longer matches it.
            cachedStamp_ = TFileStamp::Of(name);
            const bool jpegName =
                ext == QLatin1String(".JPG") || ext == QLatin1String(".JPEG") || ext == QLatin1String(".JPE");
            // The resample waits for the read and takes only a JPEG.
            if (s.SmoothView2 && WinVersionClassNow(hooks_.host()) >= 6 && !hooks_.slideShowRunning() &&
                !hooks_.cropBoardActive() && jpegName && fitOnOpen) {
                resampleRequested_ = true;
                SetTimerInterval(cacheResampleTimer_, 100);
            }
            nextFileToCache_.clear();
        }
    });
    cacheTimerTag_ = 0;
}

void TViewerPrefetch::CacheResampleTimerTimer()
{
    if (!FormReadyNow(hooks_.host()))
        return;
    GuardHandler(lcViewer(), "CacheResampleTimerTimer", [&] {
        const bool smooth = settings_.SmoothView2;
        if (resampleRequested_ && !prefetchLane_.Busy() && smooth &&
            !ResampleOwnsPrefetch() && !hooks_.slideShowRunning() && !hooks_.cropBoardActive()) {
            resampleRequested_ = false;
            if (!prefetchFailed_ && prefetchParams_->FILETYPE == ioJPEG &&
                (prefetchBitmap_->Width() > view_->GetClientWidthExt() ||
                 prefetchBitmap_->Height() > view_->GetClientHeightExt()))
                StartCacheResample();
        }
        if (!(resampleRequested_ && smooth))
            SetTimerInterval(cacheResampleTimer_, 0);
    });
}

void TViewerPrefetch::StartCacheResample()
{
    TVaruzIrView* view = view_;
    DropCacheResample();
    if (!GuardHandler(lcViewer(), "StartCacheResample", [&] {
        auto thread = std::make_unique<TCacheResampleThread>(prefetchBitmap_, prefetchParams_);
        const int32_t vw = view->GetClientWidthExt(), vh = view->GetClientHeightExt();
        thread->TargetWidth = vw;
        thread->TargetHeight = vh;
        thread->Filter = view->ZoomFilter();
        thread->Gate = resampleGate_;
        prefetchViewWidth_ = vw;
        prefetchViewHeight_ = vh;
        prefetchParams_->JPEG_SCALE = 3;  // the prefetch now counts as reduced
        resampleThread_ = std::move(thread);
        resampleThread_->Start();
    })) {
        // No thread runs: the prefetch stays as read.
        resampleThread_.reset();
    }
}

bool TViewerPrefetch::ResampleOwnsPrefetch() const
{
    return resampleThread_ && resampleThread_->Busy();
}

bool TViewerPrefetch::ResampleBusy() const
{
    return ResampleOwnsPrefetch() || std::any_of(droppedResamples_.begin(), droppedResamples_.end(),
                                                 [](const auto& t) { return t->Busy(); });
}

void TViewerPrefetch::DropCacheResample()
{
    ReapDroppedResamples();
    if (!ResampleOwnsPrefetch()) {
        // It has ended: its join is immediate.
        resampleThread_.reset();
        return;
    }
    resampleThread_->Stop();
    droppedResamples_.push_back(std::move(resampleThread_));
    prefetchBitmap_ = NewMemoryBitmap();
    prefetchParams_ = std::make_shared<TIOParamsVals>();
}

void TViewerPrefetch::ReapDroppedResamples()
{
    std::erase_if(droppedResamples_, [](const auto& t) { return !t->Busy(); });
}

void TViewerPrefetch::WaitCacheResamples()
{
    if (resampleThread_)
        resampleThread_->Stop();
    resampleThread_.reset();
    droppedResamples_.clear();
}

bool TViewerPrefetch::ShowFromCaches(const QString& path, const QString& nextName, bool lastTiffPage)
{
    TVaruzIrView* view = view_;
    if (hooks_.slideShowRunning())
        return false;
    TVaruzIrIO* io = view->GetIO();
    TIOParamsVals& p = io->Params();
    const TProgramSettings& s = settings_;
    if (!hooks_.cropBoardActive() && (s.BestFitWhenOpen == 1 || s.BestFitWhenOpen == 2) && TakeResampledImage(path)) {
        if (!nextName.isEmpty())
            ForgetPrefetch();
        originalWidth_ = p.JpegStoredWidth;
        originalHeight_ = p.JpegStoredHeight;
        hooks_.matchOriginalOrientation();
        SetTimerInterval(jpegLoadTimer_, 1000);
        return true;
    }
    if (cachedNextFile_.isEmpty() || cachedNextFile_ != path || prefetchViewWidth_ < view->GetClientWidthExt() ||
        prefetchViewHeight_ < view->GetClientHeightExt())
        return false;
    // A neighbour still being read is not waited for: the window stays with the user and the
    // picture is decoded on the document's worker.
    if (!NeighbourInHand(path))
        return false;
    // The name leads to another file or another state of it than the one read (a rename over
    // it, a new copy): that picture is not this file's.
    if (TFileStamp::Of(path) != cachedStamp_) {
        cachedNextFile_.clear();
        return false;
    }
    resampleThread_.reset();  // it has ended
    resampleRequested_ = false;
    SetTimerInterval(cacheResampleTimer_, 0);
    SetTimerInterval(cacheTimer_, 0);
    cachedNextFile_.clear();
    // A prefetch that failed is decoded again, so that the failure is reported as for any file;
    // an animated GIF too, as the document's worker reads its frames with its first; and a
    // multi-page TIFF wanted at its last page, as the prefetch holds its first.
    const TIOParamsVals& read = *prefetchParams_;
    const bool otherPage = lastTiffPage && read.FILETYPE == ioTIFF && read.TIFF_IMAGECOUNT > 1;
    if (prefetchFailed_ || prefetchBitmap_->IsEmpty() || IsAnimatedGif(read) || otherPage)
        return false;
    prefetchBitmap_->MoveContentTo(view->GetIEBitmap());
    view->InvalidateZoomCache();
    io->AssignParams(*prefetchParams_);
    view->UpdateNoInvalidate();
    if (p.FILETYPE == ioJPEG && p.JPEG_SCALE != 1) {
        originalWidth_ = p.JpegStoredWidth;
        originalHeight_ = p.JpegStoredHeight;
        hooks_.matchOriginalOrientation();
        SetTimerInterval(jpegLoadTimer_, 1000);
    }
    return true;
}

std::shared_ptr<TLaneRead> TViewerPrefetch::NewLaneRead(bool convertProfile) const
{
    auto read = std::make_shared<TLaneRead>();
    TIOParamsVals& p = *read->params;
    p.JPEG_ENABLEADJUSTORIENTATION = settings_.AutoOrientation;
    p.TiffAutoUpright = settings_.AutoOrientation;
    p.JPEG_SCALE = 1;
    p.SetGetThumbnail(false);
    p.ConvertICCOnLoadJPEG = convertProfile;
    return read;
}

void TViewerPrefetch::TakePrefetch(TLaneRead& read, const QString& name)
{
    // A read for a name no longer asked for (the list moved on, the folder changed) is dropped.
    if (name != cachedNextFile_)
        return;
    read.picture->MoveContentTo(prefetchBitmap_.get());
    prefetchParams_->Assign(*read.params);
    prefetchFailed_ = !read.ok;
}

// ---- The ring of screen-size pictures ----

void TViewerPrefetch::CacheResampledImage(const QString& name, TIEBitmap* bitmap, const TIOParamsVals& params)
{
    if (ring_.Size() <= 0 || !settings_.SmoothView2 || !bitmap || bitmap->IsEmpty())
        return;
    ResampledCacheEntry& slot = ring_.Store(name);
    slot.FileStamp = hooks_.archiveMode() ? TFileStamp{} : TFileStamp::Of(name);
    slot.ViewWidth = view_->GetClientWidthExt();
    slot.ViewHeight = view_->GetClientHeightExt();
    // A bitmap the packing worker still reads is left to it.
    if (!slot.Bitmap || slot.Bitmap.use_count() > 1)
        slot.Bitmap = std::make_shared<TIEBitmap>();
    slot.Packed.reset();
    if (!slot.Params)
        slot.Params = std::make_shared<TIOParamsVals>();
    if (name == fullSizeShown_)
        fullSizeShown_.clear();
    if (name == shownPackPending_)
        shownPackPending_.clear();
    slot.Bitmap->Assign(bitmap);
    slot.Params->Assign(params);
}

bool TViewerPrefetch::TakeResampledImage(const QString& name)
{
    if (ring_.Size() <= 0 || !settings_.SmoothView2 || hooks_.cropBoardActive())
        return false;
    return GuardHandlerValue(lcViewer(), "TakeResampledImage", false, [&] {
        const ResampledCacheEntry* found = ring_.Find(name);
        if (!found)
            return false;
        const ResampledCacheEntry& slot = *found;
        // An archive member has no file of its own: its name is its key.
        const TFileStamp key = hooks_.archiveMode() ? TFileStamp{} : TFileStamp::Of(name);
        const int32_t w = hooks_.viewAreaWidth(), h = hooks_.viewAreaHeight();
        const TResampleFilter f = hooks_.host() ? hooks_.host()->GetZoomFilter() : GetZoomFilterFor(settings_, false);
        bool fits = slot.FileStamp == key && slot.ViewWidth >= w && slot.ViewHeight >= h;
        // The bilinear filter shows a copy much larger than the view poorly.
        if (f == rfBilinear)
            fits = fits && slot.ViewWidth < w + 10 && slot.ViewHeight < h + 10;
        if (!fits || !slot.HasPicture() || !slot.Params)
            return false;
        if (name == fullSizeShown_)
            fullSizeShown_.clear();
        if (name == shownPackPending_)
            shownPackPending_.clear();
        if (slot.Bitmap && !slot.Bitmap->IsEmpty())
            view_->GetIEBitmap()->Assign(slot.Bitmap.get());
        else if (!slot.Packed->Unpack(*view_->GetIEBitmap()))
            return false;
        view_->InvalidateZoomCache();
        TVaruzIrIO* io = view_->GetIO();
        io->AssignParams(*slot.Params);
        // The picture counts as reduced: the full-resolution reload follows.
        io->Params().JPEG_SCALE = 3;
        view_->UpdateNoInvalidate();
        return true;
    });
}

TIEBitmap* TViewerPrefetch::ResampledBitmapOf(const QString& name)
{
    ResampledCacheEntry* slot = ring_.Find(name);
    if (!slot)
        return nullptr;
    if (slot->Bitmap && !slot->Bitmap->IsEmpty())
        return slot->Bitmap.get();
    if (!slot->Packed)
        return nullptr;
    return GuardHandlerValue(lcViewer(), "ResampledBitmapOf", static_cast<TIEBitmap*>(nullptr), [&] {
        // The packed copy stays: the next packing drops this one again instead of packing it anew.
        auto bitmap = std::make_shared<TIEBitmap>();
        bitmap->SetLocation(ieHeap);
        if (!slot->Packed->Unpack(*bitmap))
            return static_cast<TIEBitmap*>(nullptr);
        slot->Bitmap = std::move(bitmap);
        return slot->Bitmap.get();
    });
}

bool TViewerPrefetch::IsResampledImageCached(const QString& name)
{
    if (ring_.Size() <= 0 || !settings_.SmoothView2 || hooks_.cropBoardActive())
        return false;
    const ResampledCacheEntry* slot = ring_.Find(name);
    if (!slot)
        return false;
    const TFileStamp key = hooks_.archiveMode() ? TFileStamp{} : TFileStamp::Of(name);
    return slot->FileStamp == key && slot->ViewWidth >= view_->GetClientWidthExt() &&
           slot->ViewHeight >= view_->GetClientHeightExt() && slot->HasPicture();
}

void TViewerPrefetch::RefitResampledCache(const QString& name)
{
    TVaruzIrView* view = view_;
    if (ring_.Size() <= 0 || name.trimmed().isEmpty())
        return;
    GuardHandler(lcViewer(), "RefitResampledCache", [&] {
        ResampledCacheEntry* found = ring_.Find(name);
        if (!found)
            return;
        ResampledCacheEntry& slot = *found;
        TIEBitmap* shown = view->GetIEBitmap();
        const int32_t vw = view->GetClientWidthExt(), vh = view->GetClientHeightExt();
        if ((shown->Width() <= vw && shown->Height() <= vh) || vw <= 0 || vh <= 0) {
            slot.Name.clear();
        } else if (slot.Bitmap || slot.Packed) {
            const QSize size = AspectFitSize(shown->Width(), shown->Height(), vw, vh);
            if (!slot.Bitmap || slot.Bitmap.use_count() > 1)
                slot.Bitmap = std::make_shared<TIEBitmap>();
            slot.Packed.reset();
            const TResampleFilter f = hooks_.host() ? hooks_.host()->GetZoomFilter() : GetZoomFilterFor(settings_, false);
            // Straight from the picture: a copy of a large one first would cost as much again.
            // A picture the resampler cannot take is not kept.
            if (!ResampleFrom(*shown, *slot.Bitmap, size.width(), size.height(), f))
                slot.Name.clear();
        }
        // No longer the file on disk; still the shown picture's fit rendering by name.
        slot.FileStamp = TFileStamp{};
    });
}

void TViewerPrefetch::ClearResampledCache(bool freeObjects)
{
    // What the worker packs now is of no more use.
    packerStop_ = true;
    fullSizeShown_.clear();
    shownPackPending_.clear();
    ring_.Clear(freeObjects);
}

namespace {

// Smaller pictures cost little as they are.
constexpr int64_t kMinPackedPixels = 250000;
// Longer than the view waits before it gives its back buffer back.
constexpr int kShownEntryPackDelayMs = 3000;

}  // namespace

void TViewerPrefetch::PackOlderRingEntries()
{
    if (packer_.joinable()) {
        packAgain_ = true;
        return;
    }
    packAgain_ = false;
    packing_.clear();
    for (ResampledCacheEntry& slot : ring_.Slots()) {
        if (slot.Name.isEmpty() || !slot.Bitmap || !MayPack(slot))
            continue;
        if (slot.Packed) {
            // A copy unpacked for a moment; its packed twin is still good.
            if (slot.Bitmap.use_count() == 1)
                slot.Bitmap.reset();
        } else if (slot.Bitmap->Location() == ieHeap &&
                   int64_t(slot.Bitmap->Width()) * slot.Bitmap->Height() >= kMinPackedPixels) {
            packing_.emplace_back(slot.Bitmap, nullptr);
        }
    }
    if (packing_.empty())
        return;
    packerStop_ = false;
    try {
        packer_ = std::thread([this] {
            GuardThread(lcViewer(), "ring packing", [&] {
                for (auto& [bitmap, packed] : packing_) {
                    if (packerStop_.load())
                        break;
                    packed = TPackedPicture::Pack(*bitmap);
                }
            });
            PostHandedOff(owner_, [this] { TakePackedRingEntries(); });
        });
    } catch (const std::system_error& e) {
        LogCaughtError(lcViewer(), "PackOlderRingEntries", e);
        packing_.clear();
    }
}

void TViewerPrefetch::TakePackedRingEntries()
{
    if (!packer_.joinable())
        return;
    packer_.join();
    for (auto& [bitmap, packed] : packing_) {
        if (!packed)
            continue;
        // Only a slot that still holds the very bitmap packed, and does not show it, gives it up.
        for (ResampledCacheEntry& slot : ring_.Slots())
            if (slot.Bitmap == bitmap && MayPack(slot)) {
                slot.Packed = packed;
                slot.Bitmap.reset();
            }
    }
    packing_.clear();
    if (packAgain_)
        PackOlderRingEntries();
}

void TViewerPrefetch::ScheduleShownEntryPacking()
{
    shownPackPending_ = shown_.CurrentFile;
    shownPackTimer_->start(kShownEntryPackDelayMs);
}

void TViewerPrefetch::PackShownEntry()
{
    // Another picture came meanwhile: this one's entry is packed with the older ones.
    if (shownPackPending_.isEmpty() || shownPackPending_ != shown_.CurrentFile)
        return;
    fullSizeShown_ = shownPackPending_;
    shownPackPending_.clear();
    PackOlderRingEntries();
}

bool TViewerPrefetch::MayPack(const ResampledCacheEntry& slot) const
{
    return slot.Name != shown_.CurrentFile || slot.Name == fullSizeShown_;
}

void TViewerPrefetch::StopPacking()
{
    packerStop_ = true;
    if (packer_.joinable())
        packer_.join();
    packing_.clear();
    packAgain_ = false;
}

void TViewerPrefetch::ChangeShownPicture(std::function<void()> change)
{
    if (hooks_.changeShownPicture)
        hooks_.changeShownPicture(std::move(change));
    else
        change();
}

void TViewerPrefetch::SmoothAndCacheCurrent()
{
    ChangeShownPicture([this] { SmoothAndCacheCurrentNow(); });
}

void TViewerPrefetch::SmoothAndCacheCurrentNow()
{
    TVaruzIrView* view = view_;
    TIEBitmap* bmp = view->GetIEBitmap();
    TIOParamsVals& p = view->GetIO()->Params();
    const TProgramSettings& s = settings_;
    const bool applies = !hooks_.slideShowRunning() && !hooks_.cropBoardActive() && !skipSmoothCache_ &&
                         ring_.Size() > 0 &&
                         p.FILETYPE == ioJPEG && (s.BestFitWhenOpen == 1 || s.BestFitWhenOpen == 2) &&
                         s.SmoothView2 && !shown_.CurrentFile.isEmpty() && undo_.UndoCount() == 0 &&
                         undo_.RedoCount() == 0;
    if (!applies) {
        GuardHandler(lcViewer(), "SmoothAndCacheCurrent", [&] {
            ApplyEmbeddedProfile(*bmp, p);
        });
        return;
    }
    GuardHandler(lcViewer(), "SmoothAndCacheCurrent", [&] {
        const int32_t vw = view->GetClientWidthExt(), vh = view->GetClientHeightExt();
        if ((bmp->Width() > vw || bmp->Height() > vh) && vw > 0 && vh > 0) {
            originalWidth_ = shown_.FullImageWidth;
            originalHeight_ = shown_.FullImageHeight;
            const QSize size = AspectFitSize(bmp->Width(), bmp->Height(), vw, vh);
            const TResampleFilter f = hooks_.host() ? hooks_.host()->GetZoomFilter() : GetZoomFilterFor(s, false);
            view->LockPaint();
            GuardHandler(lcViewer(), "SmoothAndCacheCurrent", [&] {
                ResampleInPlace(*bmp, size.width(), size.height(), f);
            });
            ApplyEmbeddedProfile(*bmp, p);
            view->DecPaintLock();
            view->InvalidateZoomCache();
            if (!jpegLoadTimer_->isActive()) {
                hooks_.matchOriginalOrientation();
                SetTimerInterval(jpegLoadTimer_, 1000);
            }
        } else {
            ApplyEmbeddedProfile(*bmp, p);
        }
        CacheResampledImage(shown_.CurrentFile, bmp, p);
        PackOlderRingEntries();
    });
}
