// The viewer frame's background loaders: the prefetch of the neighbour in the list (read on the
// document's prefetch lane, then resampled to the view's size on a thread of its own), the ring
// of screen-size pictures shown lately, the picture named at the start, and the deferred
// full-resolution reload of a picture first shown reduced (decoded on the document's reload
// lane). Owned by the frame.
//
// A read on a lane decodes into a picture of its own; its result is taken into the prefetch or
// full-size bitmap on the interface thread. The resample thread writes the prefetch bitmap
// only while no prefetch is asked for. The lanes and the resample thread are stopped and
// waited for before a bitmap goes (teardown, folder change).
#pragma once

#include "io/PlatformServices.h"
#include "viewer/loading/FileStamp.h"
#include "viewer/loading/ResampledRing.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

class QObject;
class QTimer;
class QWidget;
class TCacheResampleThread;
class TIEBitmap;
class TIOParamsVals;
class TMainWindowHost;
struct TLaneRead;
class TMemoryStream;
class TPackedPicture;
class TProgramSettings;
class TStartPictureDecode;
class TVaruzIrIO;
class TVaruzIrProc;
class TVaruzIrView;
class TWorkerLane;
struct TShownFileRecord;

// What the loaders ask of the frame that owns them.
struct TViewerPrefetchHooks {
    std::function<TMainWindowHost*()> host;  // null without a main window
    std::function<bool()> archiveMode;  // the list is a folder of an open archive
    std::function<bool()> slideShowRunning;
    std::function<bool()> inFullScreen;
    std::function<bool()> cropBoardActive;  // the crop window works on the shown picture
    std::function<void()> matchOriginalOrientation;
    std::function<int32_t()> viewAreaWidth;  // the room the view has for the picture
    std::function<int32_t()> viewAreaHeight;
    std::function<double()> fitZoom;  // the zoom that fits the shown picture
    // The user zoomed the shown picture since it came or was last fitted.
    std::function<bool()> zoomGiven;
    std::function<void()> updateStatusLine;
    // The window is still reading the picture it shows: the neighbour is read after it.
    std::function<bool()> shownPictureLoading;
    // The full size swapped in was read from another state of the shown file than its picture
    // first was (it was still being written): the record of the shown file takes this one.
    std::function<void(const TFileStamp& state)> fileReadAgain;
    // Workers read the pixels on screen: they may not change yet.
    std::function<bool()> shownPictureRead;
    // Runs a change of the pixels on screen in place now, or once no worker reads them.
    std::function<void(std::function<void()> change)> changeShownPicture;
};

class TViewerPrefetch {
public:
    // Makes the loaders, their bitmaps, the ring and the timers (which owner, the frame, owns).
    // shown: the frame's record of the shown file; undo: its undo lists; the lanes: the
    // document's, on which the neighbour is read and the full size decoded.
    TViewerPrefetch(QWidget* owner, TVaruzIrView* view, const TShownFileRecord& shown, TVaruzIrProc& undo,
                    const TProgramSettings& settings, TViewerPrefetchHooks hooks, TWorkerLane& prefetchLane,
                    TWorkerLane& reloadLane);
    ~TViewerPrefetch();
    // No timer fires any more, every job has ended and is joined, the bitmaps are freed.
    void StopBackgroundLoaders();

    // ---- The neighbour ----
    // Reads nextName in the background for the next step (not during a slide show), dropping
    // a resample asked for the one read before.
    void QueuePrefetch(const QString& nextName);
    // Reads nextName next, as a rescan of the folder finds it; a resample asked for goes on.
    void RequeueNeighbour(const QString& nextName);
    // Drops the prefetched neighbour (queuedToo: and the one waiting to be read).
    void ForgetNeighbourPrefetch(bool queuedToo);
    // Drops the prefetched neighbour and asks a read still running to stop.
    void ForgetPrefetch();
    // The prefetched neighbour was resampled smooth: it goes when smoothing is turned off.
    void ForgetSmoothedNeighbour();
    // The neighbour read for a smaller view is read again for the present one (full screen).
    void RenewPrefetchForLargerView();
    // The ring copy or the prefetched neighbour put into the view; false: decode now.
    // lastTiffPage: the step wants a multi-page TIFF at its last page, which only a read of
    // the file gives.
    bool ShowFromCaches(const QString& path, const QString& nextName, bool lastTiffPage);
    void ClearViewerCaches();
    void CacheTimerTimer();
    void CacheResampleTimerTimer();
    const QString& NextFileToCache() const { return nextFileToCache_; }
    const QString& CachedNextFile() const { return cachedNextFile_; }
    // The view size the neighbour was read for; a view larger than it reads the file again.
    int32_t PrefetchViewWidth() const { return prefetchViewWidth_; }
    int32_t PrefetchViewHeight() const { return prefetchViewHeight_; }
    void SetPrefetchViewSize(int32_t width, int32_t height);
    TIEBitmap* PrefetchBitmap() const { return prefetchBitmap_.get(); }
    // The neighbour is being read, or its result waits to be taken.
    bool PrefetchBusy() const;
    // The read of path as the neighbour has ended and no resample works on its picture: a step
    // to it takes what was read (a failure included, which the step then reports).
    bool NeighbourInHand(const QString& path) const;
    // What the neighbour's read found (type, stored size, scale).
    const TIOParamsVals& PrefetchParams() const { return *prefetchParams_; }
    // The platform services every read of the prefetch and the reload is made with: the view's.
    TIEPlatformServicesPtr ReadServices() const;
    // A resample of the neighbour is asked for, runs (the neighbour's, or one dropped that has
    // not yet ended), or has been started and not dropped.
    bool ResampleRequested() const { return resampleRequested_; }
    bool ResampleBusy() const;
    bool ResampleStarted() const { return resampleThread_ != nullptr; }
    // Runs on each resample thread as its resample begins: lets a test hold it there.
    void SetResampleGate(std::function<void()> gate) { resampleGate_ = std::move(gate); }
    // The read of the neighbour, and its resample, wait for their timers.
    bool CacheTimerActive() const;
    bool CacheResampleTimerActive() const;

    // ---- The picture named at the start, read on a worker while the window was built ----
    // The first show takes it when it reads that file with the same options, and drops it in
    // any case.
    void SetStartDecode(std::unique_ptr<TStartPictureDecode> decode);
    bool HasStartDecode() const { return startDecode_ != nullptr; }
    TStartPictureDecode* StartDecode() const { return startDecode_.get(); }
    // Hands it to the load of the first picture shown.
    std::unique_ptr<TStartPictureDecode> TakeStartDecode();
    void MarkStartPictureTaken(bool taken) { startPictureTaken_ = taken; }
    bool StartPictureTaken() const { return startPictureTaken_; }

    // ---- The ring of screen-size pictures ----
    TResampledRing& Ring() { return ring_; }
    void CacheResampledImage(const QString& name, TIEBitmap* bitmap, const TIOParamsVals& params);
    bool TakeResampledImage(const QString& name);
    // The entry's picture as a bitmap, a packed one unpacked for the occasion (kept beside the
    // packed copy until the next packing); nullptr when there is none.
    TIEBitmap* ResampledBitmapOf(const QString& name);
    bool IsResampledImageCached(const QString& name);
    void RefitResampledCache(const QString& name);
    void ClearResampledCache(bool freeObjects);
    // The shown picture fitted to the view, smoothed and kept in the ring, with its embedded
    // profile applied; while a worker reads its pixels that waits for its end.
    void SmoothAndCacheCurrent();
    // The shown picture is not kept in the ring (an archive member, a picture just saved).
    void SetSkipSmoothCache(bool skip) { skipSmoothCache_ = skip; }

    // ---- The full-resolution reload ----
    // Full size while a reduced decode is shown, else 0.
    int32_t OriginalWidth() const { return originalWidth_; }
    int32_t OriginalHeight() const { return originalHeight_; }
    void SetOriginalSize(int32_t width, int32_t height);
    // The reload starts in a second.
    void ScheduleFullSizeReload();
    bool ReloadPending() const;
    // Running while the reload is pending; its tick asks for the full size.
    QTimer* ReloadTimer() const { return jpegLoadTimer_; }
    QTimer* CacheTimer() const { return cacheTimer_; }
    bool SwapPending() const;
    // A press puts off a swap that waits for its next tick.
    void RestartSwapTick();
    // The embedded JPEG of a RAW file shown from its reduced preview; the deferred reload decodes
    // it at full size. Its job reads it, so it is freed only after that job has ended.
    const std::shared_ptr<TMemoryStream>& DeferredStream() const { return deferredStream_; }
    void SetDeferredStream(std::shared_ptr<TMemoryStream> stream) { deferredStream_ = std::move(stream); }
    TIEBitmap* FullResBitmap() const { return fullResBitmap_.get(); }
    // The full size is being decoded, or its result waits to be taken.
    bool ReloadBusy() const;
    // 1 from the start of a reload until its swap.
    int32_t FullResTag() const { return cache2Tag_; }
    // The full size is still to come: its reload is scheduled, or decoded and not swapped in.
    bool FullSizePending() const;
    // The shown picture is a reduced copy whose full size will not come (its read was dropped or
    // failed, or found the file gone): nothing may write or edit it as the picture.
    bool FullSizeMissing() const;
    // A pending reload goes; the waits on it end a moment later (FinishDeferredLoad).
    void DropDeferredLoad();
    // Completes a pending reload without waiting for it: its decode starts now, and its swap
    // follows as soon as the decode has ended (at once when it has); then runs after the swap,
    // with the embedded profile applied when applyProfile. With nothing pending that is at once.
    // When the reload is dropped meanwhile (the picture is left), then runs a moment later.
    // showHourglass: the wait cursor over the view until the swap; restoreCursor is the
    // caller's wish of the blocking form, which has nothing to restore here.
    void FinishDeferredLoad(bool restoreCursor, bool showHourglass, bool applyProfile,
                            std::function<void()> then = nullptr);
    // Converts the shown picture from its embedded colour profile when its read left that to be
    // done, and shows the result; false when there was nothing to convert (or a worker still reads
    // the pixels: then it follows their end). The commands that need the full size have it already
    // when they call this (their gate waited for it).
    bool ApplyPendingProfile();
    // Pauses the reload while the shown file is renamed, moved, deleted or turned on disk; the
    // resume (delayMs later) reads the file under the name it has then, or ends the waits on it
    // when it has gone. Pauses are counted, each keeping what it stopped: the reload goes on
    // once each pause has been resumed, in whatever order (TFullSizePause holds one).
    void SuspendDeferredLoad(bool suspend, int32_t delayMs);
    // A view change puts off a swap that is about to happen.
    void PostponeSwap();
    int32_t SwapCountdown() const { return swapCountdown_; }
    void SetSwapCountdown(int32_t steps) { swapCountdown_ = steps; }
    int32_t SwapDelaySteps() const { return swapDelaySteps_; }

private:
    // Through the gate of the pixels on screen (changeShownPicture), or at once without one.
    void ChangeShownPicture(std::function<void()> change);
    void SmoothAndCacheCurrentNow();
    // A read of a whole picture at full scale, turned as the settings say; convertProfile: the
    // embedded colour profile is applied as it is read.
    std::shared_ptr<TLaneRead> NewLaneRead(bool convertProfile) const;
    // The neighbour's read, handed back on the interface thread; name: the file it was asked for.
    void TakePrefetch(TLaneRead& read, const QString& name);
    // The full size's decode, handed back on the interface thread.
    void TakeFullSize(TLaneRead& read);
    void StartCacheResample();
    // The neighbour's resample runs and owns the prefetch bitmap and record.
    bool ResampleOwnsPrefetch() const;
    // The resample's result is of no use: a running one is asked to stop and keeps what it works
    // on, and the neighbour gets a new bitmap and record; it is joined once it has ended.
    void DropCacheResample();
    // Joins the dropped resamples that have ended.
    void ReapDroppedResamples();
    // Teardown: waits for every resample thread.
    void WaitCacheResamples();
    // The ring's entries not on screen are packed on a worker of their own; the packed copies
    // replace the bitmaps back on this thread.
    void PackOlderRingEntries();
    // The shown picture's own entry is on screen until its full size replaces it.
    bool MayPack(const ResampledCacheEntry& slot) const;
    void ScheduleShownEntryPacking();
    void PackShownEntry();
    void TakePackedRingEntries();
    void StopPacking();
    // sender is the timer for a tick, nullptr for a direct call.
    void JPEGLoadTimerTimer(QObject* sender);
    void UpdateImageTimerTimer(QObject* sender);
    // The swap of the full size: tick, the timer's; decoded, the decode has just been taken.
    // True when it ran (whether it replaced the picture or kept it).
    bool SwapStep(bool tick, bool decoded);
    // The waits on the full size end: after the swap they run now; when it was dropped they run
    // a moment later, once the show that dropped it is over.
    void EndFullSizeWaits(bool swapped);
    // Asks the full size's decode on the reload lane.
    void RequestFullSize();

    QWidget* owner_;
    TVaruzIrView* view_;
    const TShownFileRecord& shown_;
    TVaruzIrProc& undo_;
    const TProgramSettings& settings_;
    TViewerPrefetchHooks hooks_;
    TWorkerLane& prefetchLane_;
    TWorkerLane& reloadLane_;
    // Shared with the resample thread while it runs.
    std::shared_ptr<TIEBitmap> prefetchBitmap_;
    std::shared_ptr<TIOParamsVals> prefetchParams_;
    bool prefetchFailed_ = false;
    std::unique_ptr<TIEBitmap> fullResBitmap_;
    std::unique_ptr<TIOParamsVals> fullResParams_;
    bool fullResFailed_ = false;
    // The file the full size is decoded from, and its state as read.
    QString fullResFile_;
    TFileStamp fullResStamp_;
    int32_t cache2Tag_ = 0;
    std::unique_ptr<TStartPictureDecode> startDecode_;
    bool startPictureTaken_ = false;
    QString nextFileToCache_, cachedNextFile_;
    // The state of cachedNextFile_ when its read was asked for.
    TFileStamp cachedStamp_;
    int32_t prefetchViewWidth_ = 0, prefetchViewHeight_ = 0;
    int32_t originalWidth_ = 0, originalHeight_ = 0;
    TResampledRing ring_;
    std::unique_ptr<TCacheResampleThread> resampleThread_;
    std::vector<std::unique_ptr<TCacheResampleThread>> droppedResamples_;
    std::function<void()> resampleGate_;
    // The packing worker reads the bitmaps it holds and writes only the packed half of each pair;
    // this thread reads the pairs after joining it, and gives a slot being packed a new bitmap
    // rather than writing into the one the worker reads.
    std::thread packer_;
    std::vector<std::pair<std::shared_ptr<TIEBitmap>, std::shared_ptr<const TPackedPicture>>> packing_;
    std::atomic<bool> packerStop_{false};
    bool packAgain_ = false;
    // The shown file whose full-size picture has replaced its ring entry on screen.
    QString fullSizeShown_;
    // The file whose full size came on screen last: its entry is packed once it has stayed a
    // while, after the idle view has given its buffers back, so that the packing does not add to
    // the swap's peak and a picture stepped past at once is not packed twice.
    QString shownPackPending_;
    QTimer* shownPackTimer_ = nullptr;
    bool resampleRequested_ = false;
    bool skipSmoothCache_ = false;
    std::shared_ptr<TMemoryStream> deferredStream_;
    // Running while active; the Tags keep a paused interval (and the prefetch step's guard).
    QTimer* cacheTimer_ = nullptr;
    QTimer* cacheResampleTimer_ = nullptr;
    QTimer* jpegLoadTimer_ = nullptr;
    QTimer* updateImageTimer_ = nullptr;
    int32_t cacheTimerTag_ = 0, jpegLoadTimerTag_ = 0, updateImageTimerTag_ = 0;
    // The pauses of the reload not yet resumed (SuspendDeferredLoad); the resume after the last
    // is still to come; the turn tells that resume from a later pause or a picture shown since.
    int32_t pauses_ = 0;
    bool resumeDue_ = false;
    uint64_t resumeTurn_ = 0;
    int32_t swapCountdown_ = 0, swapDelaySteps_ = 4;
    // The full size is waited for: the swap comes as soon as the decode has ended.
    bool hurry_ = false;
    struct TFullSizeWait {
        std::function<void()> then;
        bool applyProfile = false;
    };
    std::vector<TFullSizeWait> fullSizeWaits_;
    bool waitCursorHeld_ = false;
};
