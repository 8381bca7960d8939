// The viewer frame: the image viewer and browser that the main window creates once and hosts.
// It owns the image view, the current list of images (a folder's picture files in natural
// order), the index of the shown entry, the record of the shown file and the undo lists of the
// shown picture. Nearly every command of the main window forwards to a method of this class.
//
// Split by concern: UImageFrame.cpp (creation, teardown, theme, helpers), UImageFrameList.cpp
// (the folder list), UImageFrameShow.cpp (showing a file, the opening zoom), UImageFrameNav.cpp
// (moving through the list) and UImageFrameUndo.cpp (undo, redo and the save question).
#pragma once

#include "app/ViewerFrameServices.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QPoint>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QMovie;
class QTimer;
class TCacheResampleThread;
class TIEBitmap;
class TIOParamsVals;
class TVaruzIrIO;
class TProgramSettings;
class TVaruzIrView;
class TViewerUndo;

using TDateTime = double;

// One entry of the frame's list.
struct TMyFileInfo {
    int32_t Index = 0;     // archive item index; 0 in folder mode
    QString Path;          // full path
    int64_t Size = 0;      // bytes
    TDateTime FileTime = 0;  // last-write time, local
};

// The list of entries in display order with a lookup by exact path. Paths are compared
// exactly (case-sensitive), as the file system does: two names differing only in letter case
// are two files.
class TMyFileList {
public:
    int32_t size() const { return static_cast<int32_t>(entries_.size()); }
    int32_t count() const { return size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    // -1 when path is not listed.
    int32_t indexOf(const QString& path) const { return keys_.value(path, -1); }
    const TMyFileInfo& at(int32_t index) const { return entries_.at(index); }
    void append(const TMyFileInfo& entry);
    void clear();

private:
    QList<TMyFileInfo> entries_;
    QHash<QString, int32_t> keys_;
};

// One slot of the ring of screen-size pictures. The bitmap and the record are created on the
// slot's first use and kept for reuse until the frame goes.
struct ResampledCacheEntry {
    QString Name;                 // path of the picture; empty = free slot
    QPoint FileKey{-1, -1};       // (low 32 bits of the size, modification time) when stored
    int32_t ViewWidth = 0, ViewHeight = 0;  // the view's size when stored
    std::shared_ptr<TIEBitmap> Bitmap;
    std::shared_ptr<TIOParamsVals> Params;
};

// Natural order of two paths: digit runs compare by value, letters without regard to case;
// paths equal that way fall back to the exact comparison, so the order is total.
int CompareFileNames(const TMyFileInfo& item1, const TMyFileInfo& item2);
int CompareNatural(const QString& a, const QString& b);

class TFImageViewer : public QWidget, public TViewerFrameSettingsSource {
    Q_OBJECT
public:
    explicit TFImageViewer(QWidget* owner);
    ~TFImageViewer() override;

    // ---- Components ----
    QWidget* ImagePanel = nullptr;
    TVaruzIrView* VaruzIr = nullptr;
    // The frame's message over the picture ("Failed to read the file.").
    QLabel* MessageLabel = nullptr;
    // Centred picture in which an animated GIF plays, in place of the view.
    QLabel* GifPic = nullptr;
    QString AnimatedGifPath;

    // The settings object: the main window's, or the frame's own defaults without one.
    TProgramSettings* Settings = nullptr;

    // ---- State ----
    TMyFileList FileList;
    int32_t CurrentIndex = -1;
    QString CurrentFile;
    QStringList ExtensionList;
    bool ArchiveMode = false;
    bool Started = false;
    int32_t WentBackwards = 0;
    bool KeepFirstPage = false;
    // Record of the shown file.
    QString ShownFile;
    int64_t CurrentFileSize = 0;
    TDateTime CurrentFileTime = 0;
    TDateTime DiskFileTime = 0;
    QString FileDateText;
    int32_t FullImageWidth = 0, FullImageHeight = 0;
    int32_t InfoWidth = 0, InfoHeight = 0;
    int32_t FileTypeCode = 0;
    QString FileTypeText;
    // Full size while a reduced decode is shown, else 0.
    int32_t OriginalWidth = 0, OriginalHeight = 0;
    bool FullSizeShown = true;
    bool LoadInProgress = false;
    bool SavedEdits = false;
    bool CropBoardActive = false;
    bool ViewBusy = false;
    double MagnifierFactor_ = 2.0;
    int32_t MagnifierSize_ = 500;
    // The last decode failed; the frame shows its message until the next picture.
    bool LoadFailed = false;

    // ---- Creation and teardown ----
    void ApplyViewerTheme(bool dark);
    void FreeViewerResources();
    void FocusView();
    bool ViewVisible() const;
    void UpdateToolbarState();
    // The folder position of an archive; archives are not read by this frame yet.
    void StoreArchivePosition() {}
    void StopArchiveThumbs() {}

    // ---- Folder list ----
    void ClearImageList();
    void SetCurrentFolder(const QString& folder);
    void ScanFolderImages(const QString& folder);
    // False when the folder does not exist.
    bool OpenFolder(const QString& folder);
    // False when path is not an existing file.
    bool OpenImageFile(const QString& path);
    // Archives cannot be opened yet: nothing changes and ArchiveMode stays clear.
    bool OpenArchive(const QString& path);
    // Shows the entry at index after the save question (a hand-off or a drop of a listed file).
    bool ShowImageAtIndex(int32_t index);
    // True when the extension of path (".JPG" form) is browsable.
    bool IsBrowsable(const QString& path) const;

    // ---- Showing a file ----
    void ShowImageFile(const QString& path, int64_t size, TDateTime fileTime, const QString& nextName);
    double ComputeFitZoom(TVaruzIrView* view) const;
    double ComputeInitialZoom() const;
    double ComputeFitZoomAlways(TVaruzIrView* view) const;
    void ApplyOpenZoom();
    void ApplyZoomFilterSettings();
    int32_t ViewAreaWidth() const;
    int32_t ViewAreaHeight() const;
    void ResetViewParams();
    void UpdateStatusLine();
    // Plays the GIF file in GifPic; a file that cannot be played leaves GifPic as it was.
    void LoadAnimatedGif(const QString& path);
    void ReplayGif();
    void ClearGif();

    // ---- Navigation ----
    bool HasNextImage() const;
    bool HasPreviousImage() const;
    bool HasNeighbourImage() const { return HasNextImage() || HasPreviousImage(); }
    const TMyFileInfo* GetEntry(int32_t index) const;
    QString GetNextEntryName() const;
    QString GetPreviousEntryName() const;
    void GoNextImage(bool wrap);
    void GoPreviousImage(bool wrap);
    void GoToImage(int32_t index);
    void GoFirstImage();
    void GoLastImage();
    void ReloadCurrentImage();

    // ---- Undo, redo and the save question ----
    TViewerUndo& Undo() { return *undo_; }
    bool HasUnsavedEdits() const;
    // True: the caller may replace the shown picture.
    bool QuerySaveChanges();
    void UndoEdit();
    void RedoEdit();
    void UpdateUndoRedoMenus();
    bool UndoEnabled = false;
    bool RedoEnabled = false;
    // Save As of the shown picture; true only when the file was written.
    virtual bool BntSaveClick();

    // ---- Prefetch of the neighbour, ring of screen-size pictures, full-resolution reload ----
    // The background loaders write only their own bitmap and record; the user-interface thread
    // touches those only while no job runs. Every job and the resample thread are stopped and
    // joined before a bitmap goes (teardown, folder change).
    std::unique_ptr<TIEBitmap> PrefetchBitmap;
    std::unique_ptr<TVaruzIrIO> VaruzIrCacheNext;
    std::unique_ptr<TIEBitmap> FullResBitmap;
    std::unique_ptr<TVaruzIrIO> VaruzIrCache2;
    int32_t VaruzIrCache2Tag = 0;  // 1 from the start of a reload until its swap
    QString NextFileToCache, CachedNextFile;
    int32_t PrefetchViewWidth = 0, PrefetchViewHeight = 0;
    int32_t PrefetchOriginalWidth = 0, PrefetchOriginalHeight = 0;
    std::vector<ResampledCacheEntry> ResampledCache;
    int32_t ResampledCacheSize = 0, ResampledCacheNext = 0;
    std::unique_ptr<TCacheResampleThread> ResampleThread;
    std::atomic<bool> ResampleBusy{false};  // the resample thread owns PrefetchBitmap
    bool ResampleRequested = false;
    bool SkipSmoothCache = false;
    // Running while active; the Tags keep a paused interval (and the prefetch step's guard).
    QTimer* CacheTimer = nullptr;
    QTimer* CacheResampleTimer = nullptr;
    QTimer* JPEGLoadTimer = nullptr;
    QTimer* UpdateImageTimer = nullptr;
    int32_t CacheTimerTag = 0, JPEGLoadTimerTag = 0, UpdateImageTimerTag = 0;
    int32_t SwapCountdown = 0, SwapDelaySteps = 4;
    void CacheTimerTimer();
    void CacheResampleTimerTimer();
    void StartCacheResample();
    void WaitCacheResample();
    void CacheResampledImage(const QString& name, TIEBitmap* bitmap, const TIOParamsVals& params);
    bool TakeResampledImage(const QString& name);
    bool IsResampledImageCached(const QString& name);
    void RefitResampledCache(const QString& name);
    void ClearResampledCache(bool freeObjects);
    void SmoothAndCacheCurrent();
    void ClearViewerCaches();
    // sender is the timer for a tick, nullptr for a direct call.
    void JPEGLoadTimerTimer(QObject* sender);
    void UpdateImageTimerTimer(QObject* sender);
    void FinishDeferredLoad(bool restoreCursor, bool showHourglass, bool applyProfile);
    void SuspendDeferredLoad(bool suspend, int32_t delayMs);

    // ---- The RAW plug-in, the first-frame GIF fallback and multi-page TIFF pages ----
    // (UImageFrameDecoders.cpp, UImageFrameNav.cpp)
    bool RawPluginLoaded = false;
    bool RawPluginNewOS = false;
    QString TempFolder;
    // Registers the RAW plug-in library of the program folder once; true while it is registered.
    bool ProbeRawPlugin();
    // Frame frameIndex (clamped into the file's frames) through the system codec; the frame count,
    // 0 on failure. Without a system codec the bitmap becomes an empty 1 x 1 picture and 1 is returned.
    int32_t LoadGifFrameWic(const QString& path, TIEBitmap* bitmap, int32_t frameIndex, TIOParamsVals& params);
    int32_t SavedPageCursor = -1;
    bool IsMultiPageTiff() const;
    // The next (previous) page of the shown TIFF; at its last (first) page a step to the next
    // (previous) image, and false.
    bool NextPage();
    bool PreviousPage();
    void BeginPageChange();
    void EndPageChange();

    // ---- PSD pictures (UImageFramePsd.cpp) ----
    // Decodes the PSD file with its graphic class into the view's I/O component, FILETYPE 19;
    // false when it cannot be read.
    bool LoadPsdThroughPicture(TVaruzIrView* view, const QString& path);

    // ---- TViewerFrameSettingsSource ----
    QString CurrentFolder() const override { return currentFolder_; }
    int MagnifierSize() const override { return MagnifierSize_; }
    double MagnifierFactor() const override { return MagnifierFactor_; }
    double ViewZoom() const override;
    void SaveArchiveHistory() override {}

protected:
    // The still view or the GIF picture shows the image; the other is hidden.
    void ShowGifPicture(bool gif);
    // Asks the user through the program's message box; returns the modal result.
    virtual int32_t AskUser(const QString& text, int32_t dlgType, uint16_t buttons);
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowEntry(int32_t index, const QString& nextName);
    // The first (or last) entry without the save question; an empty list clears the display.
    void ShowFirstOrLast(bool last);
    void ClearDisplay();
    void ShowEmptyState();
    void ShowLoadFailure(bool failed);
    void LoadJpegReduced(const QString& path, int32_t ow, int32_t oh);
    void MatchOriginalOrientation();
    bool SlideShowRunning() const;
    bool LockedMode() const;
    bool InFullScreen() const;
    QWidget* DialogOwner();

    // Prefetch, ring and reload plumbing (UImageFramePrefetch.cpp, UImageFrameReload.cpp).
    void InitBackgroundLoaders();
    void StopBackgroundLoaders();
    void ForgetPrefetch();
    void QueuePrefetch(const QString& nextName);
    // The ring copy or the prefetched neighbour put into the view; false: decode now.
    bool ShowFromCaches(const QString& path, const QString& nextName);
    void DropDeferredLoad();

    // Key steps that page through a multi-page TIFF first; with Alt the file is skipped whole.
    void StepForward(bool alt);
    void StepBack(bool alt);
    void ReloadPage();

    QString currentFolder_;
    std::unique_ptr<TViewerUndo> undo_;
    std::unique_ptr<TProgramSettings> ownSettings_;
    QMovie* gifMovie_ = nullptr;
};

// The browsable extensions, upper case with the dot, in the frame's order.
QStringList ViewerExtensionList();

// Copies the camera EXIF fields (not the orientation, the GPS fields, the colour space, the EXIF
// image size, the sound file or the 35 mm focal length) from source to dest.
void CopyExifFields(const TIOParamsVals& Source, TIOParamsVals& Dest);
