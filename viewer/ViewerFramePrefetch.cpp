// The background loaders of the viewer frame: the prefetch of the next picture, its resample to
// the view's size on a thread of its own, and the ring of screen-size pictures that lets a step
// back to a recent picture show it without decoding.
#include "viewer/ViewerFrame.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerFrameHelpers.h"

#include "shell/SettingsFile.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/FileHelpers.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "processing/ImageProcessor.h"
#include "viewer/StartPictureDecode.h"
#include "viewer/TCacheResampleThread.h"
#include "processing/ImageProcessor.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <limits>

using frameutil::FsPath;
using frameutil::FormReadyNow;
using frameutil::SetTimerInterval;

namespace {

// Upper-case extension with its dot; empty when the name has none.
QString UpperExtension(const QString& path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    // A dot in a folder name does not count: "/a.b/file" has its last dot before its last slash
    // and gives an empty string, while "/a.b/file.jpg" gives ".JPG".
    return dot > slash ? path.mid(dot).toUpper() : QString();
}

// Expects the form UpperExtension returns, upper case with the dot. CacheTimerTimer takes a file
// with one of these extensions off the queue instead of prefetching it.
bool IsPsdOrRawExtension(const QString& ext)
{
    static const char* const kSkipped[] = {".PSD", ".CRW", ".NEF", ".CR2", ".ORF", ".RAF", ".DNG", ".MRW", ".PEF",
                                           ".SRF", ".ARW", ".RW2", ".X3F", ".SR2", ".SRW", ".NRW", ".RWL", ".CR3"};
    for (const char* e : kSkipped)
        if (ext == QLatin1String(e))
            return true;
    return false;
}

// A frame without a host counts as class 7, which gives it the largest ring and allows the
// background resample.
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

// Must run before anything is queued: the timers and loaders used by the other methods are made
// here. The timers are created idle. Each bitmap is made before the loader that keeps a pointer to
// it.
void TFImageViewer::InitBackgroundLoaders()
{
    PrefetchBitmap = NewMemoryBitmap();
    FullResBitmap = NewMemoryBitmap();
    VaruzIrCacheNext = std::make_unique<TVaruzIrIO>(PrefetchBitmap.get());
    // Loads return while the decode still runs on its own thread, which is why the other methods
    // check IsThreadRunning or call WaitThreads before they touch PrefetchBitmap.
    VaruzIrCacheNext->AsyncMode = true;
    // The profile is applied after the resample, on screen-size pixels, or when shown.
    VaruzIrCacheNext->Params().ConvertICCOnLoadJPEG = false;
    VaruzIrCache2 = std::make_unique<TVaruzIrIO>(FullResBitmap.get());
    VaruzIrCache2->AsyncMode = true;
    VaruzIrCache2->Params().ConvertICCOnLoadJPEG = true;
    const int32_t cls = WinVersionClassNow(Host());
    // Class 7 and up keeps nine pictures, class 6 four, older ones none. With a size of 0 the
    // methods that store, find or refit a picture return at once.
    ring_.Resize(cls >= 7 ? 9 : cls == 6 ? 4 : 0);
    SwapDelaySteps = cls >= 7 ? 4 : 6;
    auto makeTimer = [this](void (TFImageViewer::*handler)()) {
        auto* t = new QTimer(this);
        connect(t, &QTimer::timeout, this, handler);
        return t;
    };
    CacheTimer = makeTimer(&TFImageViewer::CacheTimerTimer);
    CacheResampleTimer = makeTimer(&TFImageViewer::CacheResampleTimerTimer);
    JPEGLoadTimer = new QTimer(this);
    connect(JPEGLoadTimer, &QTimer::timeout, this, [this] { JPEGLoadTimerTimer(JPEGLoadTimer); });
    UpdateImageTimer = new QTimer(this);
    connect(UpdateImageTimer, &QTimer::timeout, this, [this] { UpdateImageTimerTimer(UpdateImageTimer); });
}

// Teardown: no timer fires any more, the resample thread and both jobs have ended (the jobs
// asked to stop) and their threads are joined before the bitmaps they write go.
void TFImageViewer::StopBackgroundLoaders()
{
    StartDecode.reset();
    // The timers go first, so that none of them can start a new job once the waiting below is
    // over.
    for (QTimer* t : {CacheTimer, CacheResampleTimer, JPEGLoadTimer, UpdateImageTimer})
        SetTimerInterval(t, 0);
    // Each wait has a guard of its own: a failure in one must not keep the others from being
    // joined before the bitmaps are freed.
    GuardHandler(lcViewer(), "StopBackgroundLoaders", [&] {
        WaitCacheResample();
    });
    for (TVaruzIrIO* io : {VaruzIrCacheNext.get(), VaruzIrCache2.get()}) {
        GuardHandler(lcViewer(), "StopBackgroundLoaders", [&] {
            if (io)
                io->WaitThreads(true);
        });
    }
    CachedNextFile.clear();
    NextFileToCache.clear();
    GuardHandler(lcViewer(), "StopBackgroundLoaders", [&] {
        if (PrefetchBitmap)
            PrefetchBitmap->FreeImage(true);
        if (FullResBitmap)
            FullResBitmap->FreeImage(true);
        VaruzIrCache2Tag = 0;
        ClearResampledCache(true);
    });
}

namespace {

// Takes the suffix without its dot, unlike UpperExtension, and ignores case.
bool HasJpegExtension(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toUpper();
    return ext == QLatin1String("JPG") || ext == QLatin1String("JPEG") || ext == QLatin1String("JPE");
}

}  // namespace

// Queues the prefetched JPEG again when the view has outgrown the size it was prepared for. Other
// formats are left alone, since the reduced decode and the background resample apply to JPEG
// files.
void TFImageViewer::RenewPrefetchForLargerView()
{
    if (ArchiveMode || !Settings->SmoothView2 || !NextFileToCache.isEmpty() || CachedNextFile.isEmpty() ||
        CachedNextFile == CurrentFile || !HasJpegExtension(CachedNextFile))
        return;
    // Both sides must still cover the view. A prefetch made for 800 x 600 is renewed for a view of
    // 1200 x 600, because 800 is less than 1200.
    if (PrefetchViewWidth >= ViewAreaWidth() && PrefetchViewHeight >= ViewAreaHeight())
        return;
    // The name moves from the cached slot to the queued one. Left in both, CacheTimerTimer would
    // take the file as already prefetched and skip it.
    NextFileToCache = CachedNextFile;
    CachedNextFile.clear();
    PrefetchViewWidth = 0;
    PrefetchViewHeight = 0;
    CacheResampleTimer->stop();
    CacheTimer->start(100);
}

void TFImageViewer::SetStartDecode(std::unique_ptr<TStartPictureDecode> decode)
{
    StartDecode = std::move(decode);
}

// Forgets the names but lets a running decode go on; ShowFromCaches matches by CachedNextFile, so
// the result is not shown. With queuedToo the waiting file is dropped as well.
void TFImageViewer::ForgetNeighbourPrefetch(bool queuedToo)
{
    CachedNextFile.clear();
    if (queuedToo)
        NextFileToCache.clear();
}

// Also asks a running decode to stop, without waiting for it. A queued name stays queued.
void TFImageViewer::ForgetPrefetch()
{
    CachedNextFile.clear();
    if (VaruzIrCacheNext && VaruzIrCacheNext->IsThreadRunning())
        VaruzIrCacheNext->Aborting = true;
}

// Holds one name at a time, so a later call replaces an earlier one that has not started. A
// pending resample is called off even when nothing new is queued, since it belonged to the
// previous neighbour.
void TFImageViewer::QueuePrefetch(const QString& nextName)
{
    ResampleRequested = false;
    SetTimerInterval(CacheResampleTimer, 0);
    if (SlideShowRunning() || nextName.isEmpty() || nextName == CurrentFile)
        return;
    NextFileToCache = nextName;
    PrefetchOriginalWidth = PrefetchOriginalHeight = 0;
    SetTimerInterval(CacheTimer, 100);
}

void TFImageViewer::ClearViewerCaches()
{
    CachedNextFile.clear();
    NextFileToCache.clear();
    PrefetchViewWidth = PrefetchViewHeight = 0;
    GuardHandler(lcViewer(), "ClearViewerCaches", [&] {
        // The resample thread works on PrefetchBitmap, so it has to be joined before the bitmap is
        // shrunk below.
        WaitCacheResample();
        // A prefetch of the old folder is of no use: it is stopped rather than waited out.
        if (VaruzIrCacheNext)
            VaruzIrCacheNext->WaitThreads(true);
        // Gives back the memory of anything above 10000 pixels: 100 x 100 stays, 101 x 100 becomes
        // 1 x 1. The product is taken in 64 bits, as 50000 x 50000 would overflow 32.
        if (PrefetchBitmap && int64_t(PrefetchBitmap->Width()) * PrefetchBitmap->Height() > 10000)
            PrefetchBitmap->Allocate(1, 1, ie24BGR);
    });
}

// Starts the decode of the queued neighbour. The returns before the timer is stopped leave it
// ticking and so act as a retry; after that point the run is a single shot.
void TFImageViewer::CacheTimerTimer()
{
    if (!FormReadyNow(Host()))
        return;
    try {
        // A resample still waiting was meant for the earlier prefetch and must not run on the
        // picture about to be loaded.
        ResampleRequested = false;
        SetTimerInterval(CacheResampleTimer, 0);
        // An older job or the resample still owns PrefetchBitmap: the timer tries again.
        if (ResampleBusy.load(std::memory_order_acquire))
            return;
        // The older decode is told to stop, and its name is forgotten so that a half-finished
        // picture cannot be shown. A later tick finds the thread ended and goes on.
        if (VaruzIrCacheNext->IsThreadRunning()) {
            CachedNextFile.clear();
            VaruzIrCacheNext->Aborting = true;
            return;
        }
        if (SlideShowRunning())
            return;
        SetTimerInterval(CacheTimer, 0);
        // CacheTimerTag is 1 while a prefetch is being prepared, so a nested call does not start a
        // second one. A picture already in the ring needs no decode.
        if (CacheTimerTag == 1 || NextFileToCache.isEmpty() || ArchiveMode || IsResampledImageCached(NextFileToCache))
            return;
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "CacheTimerTimer", e);
        return;
    }
    CacheTimerTag = 1;
    GuardHandler(lcViewer(), "CacheTimerTimer", [&] {
        const QString ext = UpperExtension(NextFileToCache);
        if (IsPsdOrRawExtension(ext)) {
            NextFileToCache.clear();
        } else if (NextFileToCache != CachedNextFile && WideFileExistsNoDir(NextFileToCache)) {
            // Cleared before the load, so that a load that throws leaves no name pointing at the
            // old contents of the bitmap.
            CachedNextFile.clear();
            PrefetchOriginalWidth = PrefetchOriginalHeight = 0;
            const std::filesystem::path file = FsPath(NextFileToCache);
            const int32_t type = IEFindFileFormat(file, false);
            const TProgramSettings& s = *Settings;
            if (type == ioJPEG) {
                // Reads just the file's parameters, because the stored size is needed to choose
                // the scale before the real decode starts. If this fails the sizes stay 0 and the
                // picture is loaded unreduced.
                TVaruzIrIO scratch;
                scratch.Params().JPEG_ENABLEADJUSTORIENTATION = s.AutoOrientation;
                scratch.ParamsFromFile(file);
                if (!scratch.Aborting) {
                    PrefetchOriginalWidth = scratch.Params().JpegStoredWidth;
                    PrefetchOriginalHeight = scratch.Params().JpegStoredHeight;
                }
            }
            TIOParamsVals& np = VaruzIrCacheNext->Params();
            np.SetDefaultParams();
            np.JPEG_ENABLEADJUSTORIENTATION = s.AutoOrientation;
            np.TiffAutoUpright = s.AutoOrientation;

            const int32_t vw = VaruzIr->GetClientWidthExt(), vh = VaruzIr->GetClientHeightExt();
            const QScreen* scr = screen();
            const double dpr = scr ? scr->devicePixelRatio() : 1.0;
            // Screen geometry is in logical pixels, so the ratio turns it into real ones: 1280 at
            // a ratio of 1.5 gives 1920.
            const int32_t mw = scr ? int32_t(scr->geometry().width() * dpr) : vw;
            const int32_t mh = scr ? int32_t(scr->geometry().height() * dpr) : vh;
            const bool fullScreen = InFullScreen();
            const int32_t tw = fullScreen ? std::max(vw, mw) : vw, th = fullScreen ? std::max(vh, mh) : vh;
            int32_t& pw = PrefetchOriginalWidth;
            int32_t& ph = PrefetchOriginalHeight;
            // Turns the picture's size to the view's orientation before the two are compared: 3000
            // x 4000 against a 1920 x 1080 view becomes 4000 x 3000. pw and ph are references, so
            // the members change too.
            if ((th < tw && pw < ph) || (th > tw && pw > ph))
                std::swap(pw, ph);
            const bool fitOnOpen = s.BestFitWhenOpen == 1 || s.BestFitWhenOpen == 2;
            // A reduced decode needs a view smaller than half the picture on at least one side.
            // For 4000 x 3000 a view 1200 wide qualifies, as 1200 is less than 2000. The limits of
            // 20 keep out tiny or unknown sizes.
            const bool reduce = !CropBoardActive && type == ioJPEG && fitOnOpen && s.SmoothView2 &&
                                (tw < pw / 2 || th < ph / 2) && pw > 20 && ph > 20 && vw > 20 && vh > 20;
            // The folder loader's scale rule, so that it can take the prefetch instead of decoding.
            np.JPEG_SCALE = 1;
            if (reduce) {
                const int32_t qw = std::max(1, pw / 4), qh = std::max(1, ph / 4);
                np.JPEG_SCALE = 3;
                if (!fullScreen) {
                    // Scale 3 gives way to 2 when a quarter of the picture would have to be
                    // enlarged. For 4000 x 3000 the quarter is 1000 x 750; a 1200 x 800 view needs
                    // a factor of 1.07, so 2 is taken. A 900 x 700 view needs 0.9 and keeps 3,
                    // unless the screen holds at least 2000 x 1500.
                    if (std::min(double(vw) / qw, double(vh) / qh) > 1.0 || (mw >= pw / 2 && mh >= ph / 2))
                        np.JPEG_SCALE = 2;
                } else if (std::min(double(tw) / qw, double(th) / qh) > 1.0) {
                    np.JPEG_SCALE = 2;
                }
            }
            np.SetGetThumbnail(false);
            if (type != 0) {
                // The inner guard lets the queue be cleared below even when the load throws;
                // otherwise the same file would stay queued.
                GuardHandler(lcViewer(), "CacheTimerTimer", [&] {
                    np.ConvertICCOnLoadJPEG = false;
                    VaruzIrCacheNext->LoadFromFileFormat(file, type);
                    PrefetchViewWidth = vw;
                    PrefetchViewHeight = vh;
                    // Set once the load has been started, not finished. ShowFromCaches relies on
                    // this and waits for the thread when it wants this file.
                    CachedNextFile = NextFileToCache;
                    const bool jpegName = ext == QLatin1String(".JPG") || ext == QLatin1String(".JPEG") ||
                                          ext == QLatin1String(".JPE");
                    if (type == ioJPEG && s.SmoothView2 && WinVersionClassNow(Host()) >= 6 && !SlideShowRunning() &&
                        !CropBoardActive && jpegName && fitOnOpen) {
                        // This is a request only: the decode is still running, so
                        // CacheResampleTimerTimer polls until it ends.
                        ResampleRequested = true;
                        SetTimerInterval(CacheResampleTimer, 100);
                    }
                });
            }
            NextFileToCache.clear();
        }
    });
    // Reached after a failure too, since the guard above catches it; a tag left at 1 would block
    // every later prefetch.
    CacheTimerTag = 0;
}

// Polls until the decode has ended, then hands the picture to the resample thread. A picture that
// already fits the view in both directions is left as it is.
void TFImageViewer::CacheResampleTimerTimer()
{
    if (!FormReadyNow(Host()))
        return;
    GuardHandler(lcViewer(), "CacheResampleTimerTimer", [&] {
        const bool smooth = Settings->SmoothView2;
        if (ResampleRequested && !VaruzIrCacheNext->IsThreadRunning() && smooth &&
            !ResampleBusy.load(std::memory_order_acquire) && !SlideShowRunning() && !CropBoardActive) {
            ResampleRequested = false;
            if (VaruzIrCacheNext->Params().FILETYPE == ioJPEG &&
                (PrefetchBitmap->Width() > VaruzIr->GetClientWidthExt() ||
                 PrefetchBitmap->Height() > VaruzIr->GetClientHeightExt()))
                StartCacheResample();
        }
        // While the decode runs the request stays set and the timer goes on. Once the request is
        // used up, or smoothing is switched off, the polling ends.
        if (!(ResampleRequested && smooth))
            SetTimerInterval(CacheResampleTimer, 0);
    });
}

void TFImageViewer::StartCacheResample()
{
    if (!GuardHandler(lcViewer(), "StartCacheResample", [&] {
        // Joins the previous thread before its object is replaced and before a new one is given
        // the same bitmap.
        WaitCacheResample();
        auto thread = std::make_unique<TCacheResampleThread>(PrefetchBitmap.get(), &VaruzIrCacheNext->Params(),
                                                             &ResampleBusy);
        const int32_t vw = VaruzIr->GetClientWidthExt(), vh = VaruzIr->GetClientHeightExt();
        thread->TargetWidth = vw;
        thread->TargetHeight = vh;
        thread->Filter = VaruzIr->ZoomFilter();
        PrefetchViewWidth = vw;
        PrefetchViewHeight = vh;
        VaruzIrCacheNext->Params().JPEG_SCALE = 3;  // the prefetch now counts as reduced
        // Raised before the start: the thread clears the flag when it ends, so setting it
        // afterwards could leave it raised for good after a quick run.
        ResampleBusy.store(true, std::memory_order_release);
        ResampleThread = std::move(thread);
        ResampleThread->Start();
    })) {
        // Without a running thread nobody else would lower the flag, and CacheTimerTimer would
        // keep putting off every prefetch.
        ResampleBusy.store(false, std::memory_order_release);
    }
}

void TFImageViewer::WaitCacheResample()
{
    // The thread clears the flag as its last act: joining it is the wait.
    if (ResampleThread)
        ResampleThread->Wait();
    // Covers the case where no thread exists to clear the flag.
    ResampleBusy.store(false, std::memory_order_release);
}

// Tries the ring first and the prefetch second. False tells the caller to decode the file itself;
// true means the picture is in the view, with a reload due in a second if it is a reduced one.
bool TFImageViewer::ShowFromCaches(const QString& path, const QString& nextName)
{
    if (SlideShowRunning())
        return false;
    TVaruzIrIO* io = VaruzIr->GetIO();
    TIOParamsVals& p = io->Params();
    const TProgramSettings& s = *Settings;
    if (!CropBoardActive && (s.BestFitWhenOpen == 1 || s.BestFitWhenOpen == 2) && TakeResampledImage(path)) {
        if (!nextName.isEmpty())
            ForgetPrefetch();
        OriginalWidth = p.JpegStoredWidth;
        OriginalHeight = p.JpegStoredHeight;
        MatchOriginalOrientation();
        SetTimerInterval(JPEGLoadTimer, 1000);
        return true;
    }
    // A prefetch made for a smaller view is refused: one prepared at 800 wide does not serve a
    // view 801 wide.
    if (CachedNextFile.isEmpty() || CachedNextFile != path || PrefetchViewWidth < VaruzIr->GetClientWidthExt() ||
        PrefetchViewHeight < VaruzIr->GetClientHeightExt())
        return false;
    // The picture is being prefetched: waiting for it costs less than decoding it again.
    WaitCacheResample();
    // False lets the decode finish, in contrast to the calls with true, which stop it.
    VaruzIrCacheNext->WaitThreads(false);
    ResampleRequested = false;
    SetTimerInterval(CacheResampleTimer, 0);
    SetTimerInterval(CacheTimer, 0);
    // The name goes before the result is looked at, because the prefetch can be used once: its
    // pixels are moved out below or it has failed.
    CachedNextFile.clear();
    // A prefetch that failed is decoded again, so that the failure is reported as for any file.
    if (VaruzIrCacheNext->Aborting || PrefetchBitmap->IsEmpty())
        return false;
    PrefetchBitmap->MoveContentTo(VaruzIr->GetIEBitmap());
    VaruzIr->InvalidateZoomCache();
    io->AssignParams(*VaruzIrCacheNext);
    VaruzIr->UpdateNoInvalidate();
    // p refers to the view's own parameters, so it now reads those of the prefetch.
    // StartCacheResample sets the scale to 3, so a resampled picture gets its full-resolution
    // reload here as well.
    if (p.FILETYPE == ioJPEG && p.JPEG_SCALE != 1) {
        OriginalWidth = p.JpegStoredWidth;
        OriginalHeight = p.JpegStoredHeight;
        MatchOriginalOrientation();
        SetTimerInterval(JPEGLoadTimer, 1000);
    }
    return true;
}

// ---- The ring of screen-size pictures ----

void TFImageViewer::CacheResampledImage(const QString& name, TIEBitmap* bitmap, const TIOParamsVals& params)
{
    if (ring_.Size() <= 0 || !Settings->SmoothView2 || !bitmap || bitmap->IsEmpty())
        return;
    ResampledCacheEntry& slot = ring_.Store(name);
    // Size and time tie the copy to the file's state, so a file changed on disk no longer matches.
    // Archive entries get the fixed key (-1, -1).
    slot.FileKey = ArchiveMode ? QPoint(-1, -1) : GetFileSizeTimeKey(name);
    slot.ViewWidth = VaruzIr->GetClientWidthExt();
    slot.ViewHeight = VaruzIr->GetClientHeightExt();
    // A slot that is used again keeps its objects and has their contents replaced.
    if (!slot.Bitmap)
        slot.Bitmap = std::make_shared<TIEBitmap>();
    if (!slot.Params)
        slot.Params = std::make_shared<TIOParamsVals>();
    slot.Bitmap->Assign(bitmap);
    slot.Params->Assign(params);
}

// Copies a ring picture into the view and leaves the slot filled, so that stepping back and forth
// can use it repeatedly. Any mismatch returns false and the view is untouched.
bool TFImageViewer::TakeResampledImage(const QString& name)
{
    if (ring_.Size() <= 0 || !Settings->SmoothView2 || CropBoardActive)
        return false;
    return GuardHandlerValue(lcViewer(), "TakeResampledImage", false, [&] {
        const ResampledCacheEntry* found = ring_.Find(name);
        if (!found)
            return false;
        const ResampledCacheEntry& slot = *found;
        const QPoint key = GetFileSizeTimeKey(name);
        const int32_t w = ViewAreaWidth(), h = ViewAreaHeight();
        const TResampleFilter f = Host() ? Host()->GetZoomFilter() : GetZoomFilterFor(*Settings, false);
        // The copy must cover the view on both sides. With the bilinear filter it must also be
        // less than 10 pixels larger: a copy 1000 wide serves a view of 995 but not one of 980.
        bool fits = slot.FileKey == key && slot.ViewWidth >= w && slot.ViewHeight >= h;
        // The bilinear filter shows a copy much larger than the view poorly.
        if (f == rfBilinear)
            fits = fits && slot.ViewWidth < w + 10 && slot.ViewHeight < h + 10;
        if (!fits || !slot.Bitmap || slot.Bitmap->IsEmpty() || !slot.Params)
            return false;
        VaruzIr->GetIEBitmap()->Assign(slot.Bitmap.get());
        VaruzIr->InvalidateZoomCache();
        TVaruzIrIO* io = VaruzIr->GetIO();
        io->AssignParams(*slot.Params);
        // The picture counts as reduced: the full-resolution reload follows.
        io->Params().JPEG_SCALE = 3;
        VaruzIr->UpdateNoInvalidate();
        return true;
    });
}

// Asks the ring without touching the view; CacheTimerTimer uses it to avoid decoding a picture
// that is already there.
bool TFImageViewer::IsResampledImageCached(const QString& name)
{
    if (ring_.Size() <= 0 || !Settings->SmoothView2 || CropBoardActive)
        return false;
    const ResampledCacheEntry* slot = ring_.Find(name);
    if (!slot)
        return false;
    const QPoint key = ArchiveMode ? QPoint(-1, -1) : GetFileSizeTimeKey(name);
    return slot->FileKey == key && slot->ViewWidth >= VaruzIr->GetClientWidthExt() &&
           slot->ViewHeight >= VaruzIr->GetClientHeightExt() && slot->Bitmap && !slot->Bitmap->IsEmpty();
}

// Rebuilds the slot of this name from the picture now in the view, scaled to the present view
// size. It refreshes an existing slot and does not create one.
void TFImageViewer::RefitResampledCache(const QString& name)
{
    if (ring_.Size() <= 0 || name.trimmed().isEmpty())
        return;
    GuardHandler(lcViewer(), "RefitResampledCache", [&] {
        ResampledCacheEntry* found = ring_.Find(name);
        if (!found)
            return;
        ResampledCacheEntry& slot = *found;
        TIEBitmap* shown = VaruzIr->GetIEBitmap();
        const int32_t vw = VaruzIr->GetClientWidthExt(), vh = VaruzIr->GetClientHeightExt();
        if ((shown->Width() <= vw && shown->Height() <= vh) || vw <= 0 || vh <= 0) {
            // A picture that fits the view needs no reduced copy. Emptying the name takes the slot
            // out of use while its bitmap object stays for the next picture.
            slot.Name.clear();
        } else if (slot.Bitmap) {
            const QSize size = AspectFitSize(shown->Width(), shown->Height(), vw, vh);
            slot.Bitmap->Assign(shown);
            const TResampleFilter f = Host() ? Host()->GetZoomFilter() : GetZoomFilterFor(*Settings, false);
            // A picture the resampler cannot take is not kept.
            if (!ResampleInPlace(*slot.Bitmap, size.width(), size.height(), f))
                slot.Name.clear();
        }
        // No longer the file on disk; still the shown picture's fit rendering by name.
        slot.FileKey = QPoint(-1, -1);
    });
}

void TFImageViewer::ClearResampledCache(bool freeObjects)
{
    ring_.Clear(freeObjects);
}

// Shrinks a freshly shown JPEG to the view, applies its colour profile and puts the result in the
// ring. If the conditions fail, the profile is applied at the present size and nothing is stored.
void TFImageViewer::SmoothAndCacheCurrent()
{
    TIEBitmap* bmp = VaruzIr->GetIEBitmap();
    TIOParamsVals& p = VaruzIr->GetIO()->Params();
    const TProgramSettings& s = *Settings;
    // Both undo lists must be empty: an edited picture must not lose its full-size pixels here,
    // nor enter the ring under the file's name.
    const bool applies = !SlideShowRunning() && !CropBoardActive && !SkipSmoothCache && ring_.Size() > 0 &&
                         p.FILETYPE == ioJPEG && (s.BestFitWhenOpen == 1 || s.BestFitWhenOpen == 2) &&
                         s.SmoothView2 && !CurrentFile.isEmpty() && undo_->UndoCount() == 0 &&
                         undo_->RedoCount() == 0;
    if (!applies) {
        GuardHandler(lcViewer(), "SmoothAndCacheCurrent", [&] {
            ApplyEmbeddedProfile(*bmp, p);
        });
        return;
    }
    GuardHandler(lcViewer(), "SmoothAndCacheCurrent", [&] {
        const int32_t vw = VaruzIr->GetClientWidthExt(), vh = VaruzIr->GetClientHeightExt();
        if ((bmp->Width() > vw || bmp->Height() > vh) && vw > 0 && vh > 0) {
            // Noted before the resample, since afterwards the bitmap has only the reduced size.
            OriginalWidth = FullImageWidth;
            OriginalHeight = FullImageHeight;
            const QSize size = AspectFitSize(bmp->Width(), bmp->Height(), vw, vh);
            const TResampleFilter f = Host() ? Host()->GetZoomFilter() : GetZoomFilterFor(s, false);
            VaruzIr->LockPaint();
            // A guard around the resample alone, so that a failure there still leads on to the
            // profile and the release of the paint lock.
            GuardHandler(lcViewer(), "SmoothAndCacheCurrent", [&] {
                ResampleInPlace(*bmp, size.width(), size.height(), f);
            });
            ApplyEmbeddedProfile(*bmp, p);
            VaruzIr->DecPaintLock();
            VaruzIr->InvalidateZoomCache();
            // A reload that is already due keeps its time instead of being pushed back by another
            // second.
            if (!JPEGLoadTimer->isActive()) {
                MatchOriginalOrientation();
                SetTimerInterval(JPEGLoadTimer, 1000);
            }
        } else {
            ApplyEmbeddedProfile(*bmp, p);
        }
        // Stored after the profile was applied, so a later hit in the ring needs no colour
        // conversion. A picture that was small enough to stay unshrunk is stored too.
        CacheResampledImage(CurrentFile, bmp, p);
    });
}
