// The viewer frame: the image viewer and browser that the main window creates once and hosts.
// It owns the image view, the current list of images (a folder's picture files in natural
// order), the index of the shown entry, the record of the shown file and the undo lists of the
// shown picture. Nearly every command of the main window forwards to a method of this class.
//
// Split by concern: ViewerFrame.cpp (creation, teardown, theme, helpers), ViewerFrameList.cpp
// (the folder list), ViewerFrameShow.cpp (showing a file, the opening zoom), ViewerFrameNav.cpp
// (moving through the list) and ViewerFrameUndo.cpp (undo, redo and the save question).
#pragma once

#include "viewer/DesktopWallpaper.h"
#include "shell/DrawBoardSettings.h"
#include "viewer/GifPicture.h"
#include "viewer/GpsPlacemark.h"
#include "viewer/ViewerPopupMenu.h"
#include "viewer/FileList.h"
#include "viewer/ResampledRing.h"
#include "viewer/ViewerFrameSettingsSource.h"
#include "views/ImageViewInput.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QDialog;
class QFileDialog;
class TViewerPopupMenu;
class QImage;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TimgData;
class TCacheResampleThread;
class TIEBitmap;
class TIOParamsVals;
class TMemoryStream;
class TVaruzIrIO;
class TStartPictureDecode;
class TStream;
struct TSaveAsRequest;
class TCopyMoveFolder;
class TFolderRefresh;
class TMainWindowHost;
class TToolWindowHost;
class TProgramSettings;
class TVaruzIrView;
class TVaruzIrProc;
class TViewerSaveAs;
class TViewerUndo;
class TArchiveBrowser;
class TArchivePanel;
class TArchiveThumbnails;
class TMagnifier;
class TViewerTouchGestures;
class TFullScreenEdgePanels;
class TFileDrop;
class TExternalPrograms;
struct TToolWindowRequest;
class TFOptions;
struct TMusicEditResult;


class TFImageViewer : public QWidget, public TViewerFrameSettingsSource {
    Q_OBJECT
public:
    // host: the main window that shows the frame; null for a frame of its own.
    explicit TFImageViewer(QWidget* owner, TMainWindowHost* host = nullptr);
    ~TFImageViewer() override;

    // The main window's services, null without one. The main window takes them back (null) before
    // it goes.
    TMainWindowHost* Host() const { return host_; }
    void SetHost(TMainWindowHost* host) { host_ = host; }
    // The frame as the editing windows see it (ViewerFrameToolHost.cpp).
    TToolWindowHost& ToolHost();

    // ---- Components ----
    QWidget* ImagePanel = nullptr;
    TVaruzIrView* VaruzIr = nullptr;
    // The frame's message over the picture ("Failed to read the file.").
    QLabel* MessageLabel = nullptr;
    // Centred picture in which an animated GIF plays, in place of the view.
    TGifPicture* GifPic = nullptr;
    QString AnimatedGifPath;

    // The settings object: the main window's, or the frame's own defaults without one.
    TProgramSettings* Settings = nullptr;

    // ---- State ----
    TMyFileList FileList;
    int32_t CurrentIndex = -1;
    QString CurrentFile;
    QStringList ExtensionList;
    bool ArchiveMode = false;
    int32_t WentBackwards = 0;
    // A step backwards opens the picture reached at its first page while this is on.
    void SetKeepFirstPage(bool keep) { KeepFirstPage = keep; }
    bool KeepsFirstPage() const { return KeepFirstPage; }
    // The main window has put the frame in place.
    void MarkStarted() { Started = true; }
    // Touch swipe: 1 stepped back, 2 forward; read and cleared by the loader, which finishes a
    // swipe less than a second old (SwipeTick, on the SwipeNow clock) with a transition.
    int32_t SwipeDirection = 0;
    int64_t SwipeTick = 0;
    static int64_t SwipeNow();
    // A swipe stepped back (or forward) now.
    void NoteSwipe(bool back)
    {
        SwipeDirection = back ? 1 : 2;
        SwipeTick = SwipeNow();
    }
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
    void SetCropBoardActive(bool active) { CropBoardActive = active; }
    bool IsCropBoardActive() const { return CropBoardActive; }
    // The picture's pixels were replaced at full size: no reduced decode is shown any more.
    void ForgetReducedSize() { OriginalWidth = OriginalHeight = 0; }
    bool ViewBusy = false;
    void SetMagnifierShape(int32_t size, double factor)
    {
        MagnifierSize_ = size;
        MagnifierFactor_ = factor;
    }
    // The last decode failed; the frame shows its message until the next picture.
    bool LoadFailed = false;

    // ---- Creation and teardown ----
    void ApplyViewerTheme(bool dark);
    void FreeViewerResources();
    void FocusView();
    bool ViewVisible() const;
    void UpdateToolbarState();

    // ---- Toolbar buttons, their enabled states and the open dialog (ViewerFrameButtons.cpp) ----
    void BntPreviousClick();
    void BntNextClick();
    void BntZoomInClick();
    void BntZoomOutClick();
    void BntOpenClick();
    void BntCloseClick();
    void FitWidth1Click();
    void FitWidth();
    // Whether the Previous (Next) button may be used: the list, the repeat setting, the
    // archive's other folders and restricted mode.
    bool NavigationAllowed(bool next) const;
    void UpdateNavigationButtons();
    void EnableImageButtons(bool enabled);
    void OpenFileDialog();
    // The window dialogs are owned by: the full-screen window while it shows, else the main window.
    QWidget* DialogOwnerHandle();
    void OpenInExplorer();
    void Menu_OpenWinExplorerClick();
    void VaruzIrGetBestFitBmp(TIEBitmap*& bitmap);

    // ---- Mouse buttons on the picture (ViewerFrameMouse.cpp) ----
    QPoint PressPoint;              // client point of the last press
    int64_t PressTick = 0;          // when it came (ProgramTickCount clock)
    bool PressInNavigationZone = false;
    bool MouseHandled = false;      // the press did its action; the release does none
    // Long before the clock's start: a click early in the program is no late half of a double click.
    int64_t LastDblClickTick = INT64_MIN / 2;
    void VaruzIrMouseDown(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y);
    void VaruzIrTobrelMouseUp(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y);
    void VaruzIrTobrelRightClick(TIEShiftState shift, int32_t x, int32_t y);
    // keys: the modifiers held at the double click.
    void VaruzIrDblClick(Qt::KeyboardModifiers keys);
    void VaruzIrMouseForward();
    void VaruzIrMouseBackward();
    // The same buttons on the animated-GIF picture (points in its own coordinates).
    void GifPicMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers keys, const QPoint& at);
    void GifPicMouseMove(const QPoint& at);
    void GifPicMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers keys);
    void GifPicDblClick(Qt::KeyboardModifiers keys);
    // Two middle clicks within 500 ms switch once.
    void ToggleFullScreenGuarded();
    // Shows the picture's menu at the mouse; the view is told where the mouse went meanwhile.
    virtual void ShowImagePopupMenu(const QPoint& globalPos);

    // ---- The picture's right-click menu and the main window's menu states (ViewerFrameMenus.cpp) ----
    TViewerPopupMenu* PopupMenu = nullptr;
    bool CurrentFileExists() const;
    bool CurrentFileIsJpeg() const;
    TViewerMenuConditions MenuConditions() const;
    void ImagePopUpMenuPopup();
    // The main window's File, Edit and View menus as they open.
    void TBSubmenuItem1Popup();
    void EditMenuPopup();
    void Menu_ViewPopup();
    // Everything above at once, with the toolbar's buttons; the main window calls it whenever
    // its commands' states are refreshed.
    void UpdateMainMenuStates();
    // ---- Archives (ViewerFrameArchive.cpp; the state lives in Archive) ----
    std::unique_ptr<TArchiveBrowser> Archive;
    std::unique_ptr<TArchivePanel> ArchivePanel;
    std::unique_ptr<TArchiveThumbnails> ArchiveThumbs;
    void StoreArchivePosition();
    void StartArchiveThumbs();
    void StopArchiveThumbs();
    // Shows one member of the open archive from memory; failures are reported by message.
    void ShowArchiveEntry(const QString& name, int32_t itemIndex, int64_t size);
    // Makes the folder at the tree's absolute index the list and shows its start member.
    // startIndex: the member to show first (-1: the first, or the last after a step back).
    void SelectArchiveFolder(int32_t node, int32_t startIndex = -1);
    void FillArchiveList(const QStringList& entries, int32_t startIndex = -1);
    bool ArchiveThumbsPending = false;
    int32_t ArchiveThumbsRound = 0;  // a queued start of the thumbnails is for this list only
    bool HasNextArchiveFolder(bool wrap) const;
    bool HasPreviousArchiveFolder(bool wrap) const;
    bool GoNextArchiveFolder(bool wrap);
    bool GoPreviousArchiveFolder(bool wrap);
    bool GoFirstArchiveFolder();
    bool GoLastArchiveFolder();
    // The archive panel and its thumbnails, made once (ViewerFrameArchive.cpp); Prepare makes
    // them hidden while the program is idle, so that the first archive does not wait for them.
    void MakeArchivePanel();
    void PrepareArchivePanel();
    // The archive panel's place (ViewerFrameArchivePanel.cpp).
    void LayoutArchivePanel();
    void HideArchivePanel();
    void ScrollThumbnailIntoView();
    void ShowArchiveList();  // the View menu's toggle of the panel
    // The user chose the folder at the tree's absolute index: its members become the list,
    // a folder without images empties the list and the view.
    void ZipTreeChange(int32_t node);
    // A key that a control of the archive panel leaves to the viewer, taken as the view takes it.
    void ArchivePanelKeyDown(QKeyEvent* event);
    // The archive thumbnails wait while paused (a slide show, a member being extracted).
    void SetThumbsPaused(bool paused);
    bool ThumbsPaused() const;
    // Leaves archive mode for a file or folder (remembers the position first).
    void LeaveArchiveMode();
    // Error box for the archive road (tests replace AskUser).
    void ShowArchiveMessage(const QString& text);
    // reportFailures off: the caller reports a failed opening itself (the start target).
    bool OpenArchive(const QString& path, bool reportFailures);
    // Why the last opening failed when the usual texts do not say it (an encrypted RAR); empty
    // otherwise. Such a caller adds it to its own report.
    QString ArchiveFailureReason;

    // ---- Folder list ----
    void ClearImageList();
    void SetCurrentFolder(const QString& folder);
    void ScanFolderImages(const QString& folder);
    // Whether a scan of folder would list a picture; the list itself is left alone.
    bool FolderHasImages(const QString& folder) const;
    // False when the folder does not exist.
    bool OpenFolder(const QString& folder);
    // False when path is not an existing file.
    bool OpenImageFile(const QString& path);
    // Opens an archive and shows its first (or remembered) member; reports failures itself.
    // True when archive mode began.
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
    // The processing component of the shown picture: its undo and redo lists.
    TVaruzIrProc& Undo() { return *undo_; }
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
    // The picture named at the start, read on a worker while the window was built; the first
    // show takes it when it reads that file with the same options, and drops it in any case.
    void SetStartDecode(std::unique_ptr<TStartPictureDecode> decode);
    bool HasStartDecode() const { return StartDecode != nullptr; }
    // The neighbour read for a smaller view is read again for the present one (full screen).
    void RenewPrefetchForLargerView();
    // Drops the prefetched neighbour (queuedToo: and the one waiting to be read).
    void ForgetNeighbourPrefetch(bool queuedToo);
    bool StartPictureTaken = false;  // the first show took it
    std::unique_ptr<TIEBitmap> FullResBitmap;
    std::unique_ptr<TVaruzIrIO> VaruzIrCache2;
    int32_t VaruzIrCache2Tag = 0;  // 1 from the start of a reload until its swap
    QString NextFileToCache, CachedNextFile;
    int32_t PrefetchViewWidth = 0, PrefetchViewHeight = 0;
    int32_t PrefetchOriginalWidth = 0, PrefetchOriginalHeight = 0;
    // The ring of screen-size pictures shown lately.
    TResampledRing& Ring() { return ring_; }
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
    // (ViewerFrameDecoders.cpp, ViewerFrameNav.cpp)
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

    // ---- Status line, zoom label, processing panel, cursor hiding and the window caption
    //      (ViewerFrameStatus.cpp) ----
    // The title line drawn over the picture in full screen; TitleIsUnicode when the path does
    // not survive the ANSI round trip (chooses the overlay font).
    QString TitleText;
    bool TitleIsUnicode = false;
    // Smart-refresh ticks since the cursor was hidden or the user acted; the mouse moves counted
    // since hiding and where the mouse was then (screen point).
    int32_t CursorIdleTicks = 0;
    int32_t MovesSinceCursorHide = 0;
    QPoint CursorHidePoint;
    // "Processing ..." notice; callers may change its text for the time they show it.
    QLabel* InnerProcessingPanel = nullptr;
    // The "File Information" labels of the info panel.
    QLabel* Info_FileName = nullptr;
    QLabel* Info_PrintSize = nullptr;
    QLabel* Info_Attributes = nullptr;
    // Path of the open archive; empty outside archive mode.
    QString ArchivePath;
    void UpdateZoomLabel();
    void VaruzIrViewChange(TVaruzIrView* sender, int32_t change);
    void ShowProcessingPanel(bool show);
    void AutoHideCursor();
    void UpdateWindowCaption();
    void UpdateFullScreenTitle();

    // ---- PSD pictures (ViewerFramePsd.cpp) ----
    // Decodes the PSD file with its graphic class into the view's I/O component, FILETYPE 19;
    // false when it cannot be read.
    bool LoadPsdThroughPicture(TVaruzIrView* view, const QString& path);

    // ---- Camera RAW files (ViewerFrameRaw.cpp) ----
    // The RAW kind's file type code by the file's extension (20 to 37; 33 is not used), 0 for
    // any other file.
    static int32_t RawFileTypeCode(const QString& path);
    // The external converter's options for the settings, without the input file.
    static QStringList RawConverterOptions(const TProgramSettings& settings, bool halfSize);
    // The embedded JPEG of a RAW file shown from its reduced preview; the deferred reload decodes
    // it at full size. Its job reads it, so it is freed only after that job has ended.
    std::shared_ptr<TMemoryStream> DeferredStream;
    // The external converter and how long one conversion may run before it is stopped.
    QString RawConverterPath = QStringLiteral("/usr/bin/dcraw");
    int32_t RawConverterTimeoutMs = 60000;
    // The loaders of the RAW table: they load into view and leave it empty when they fail;
    // without the RAW plug-in they only clear it.
    void LoadCrwRaw(TVaruzIrView* view, const QString& fileName);
    void LoadCr2Raw(TVaruzIrView* view, const QString& fileName);
    void LoadRawThroughPlugin(TVaruzIrView* view, const QString& fileName);
    // Converts the whole sensor image through the external converter into view; a converter that
    // is missing, fails or runs too long gives way to a load of the file by content.
    void DecodeRawWithExternalDecoder(TVaruzIrView* view, const QString& fileName, bool halfSize);
    // The RAW step of the show path: the loader the settings choose, then the kind's code.
    void ShowRawFile(const QString& path, const QString& nextName, int32_t code);
    void LoadRawPreviewReduced(const QString& path, const QString& nextName);
    // The hint on the RAW settings, shown with the first RAW picture only.
    void ShowRawTips();
    // The shown archive member's bytes, which the RAW loaders read in place of a file; nullptr
    // outside archive mode.
    TMemoryStream* ArchiveRawStream() const;

    // ---- Keyboard commands (ViewerFrameKeys.cpp) ----
    // The view's key table: key is a virtual-key code, shift the modifiers held (only Shift,
    // Ctrl and Alt count, as a whole set). True when a row took the key.
    bool VaruzIrKeyDown(int32_t key, Qt::KeyboardModifiers shift);
    void VaruzIrKeyUp(int32_t key, Qt::KeyboardModifiers shift);
    // One arrow-key scroll step in device pixels, from the scroll-step setting.
    int32_t ScrollStepPixels() const;
    // The zoom at which the image height fills the view, at most 5000; 0 without an image.
    double ComputeFitHeightZoom(TVaruzIrView* view) const;

    // ---- Zoom commands (ViewerFrameZoom.cpp) ----
    // Set by best fit: the picture is fitted again when the panel changes size.
    bool FitInForce = false;
    bool ZoomLabelPending = false;
    // atMouse: about the mouse when it is over the view (unless the settings say centre).
    void ZoomIn(bool atMouse);
    void ZoomOut(bool atMouse);
    // Wheel notch over the picture (up: towards the user's back); sender nil skips the focus test.
    void VaruzIrMouseWheel(TVaruzIrView* sender, Qt::KeyboardModifiers keys, bool up, bool& handled);
    // The mouse mode a press or a move leaves the view in, by the Shift and Ctrl keys held.
    void VaruzIrMouseDownMode(Qt::MouseButton button, Qt::KeyboardModifiers keys);
    void VaruzIrMouseMoveMode(Qt::KeyboardModifiers keys);
    bool WheelBusy = false;  // a notch is being handled
    // The next step above (below) current; fit takes the place of the nearest table entry.
    double ZoomLevelAbove(double current, double fit) const;
    double ZoomLevelBelow(double current, double fit) const;
    // zoom is a percentage of the full-size picture; fitIfSame turns a repeat into best fit.
    void SetZoomPercent(bool fitIfSame, bool atMouse, double zoom);
    void ZoomActualSize(bool atMouse, bool noFitToggle);
    void ResetViewToActualSize(bool anchorTop);
    // Click zoom; (x, y) is a client point with atMouse, else the new view origin.
    void ZoomAtPoint(bool atMouse, int32_t x, int32_t y);
    void ApplyBestFit();
    // The main window's zoom box (clicked, or Enter in it); the second form takes its selected
    // item (0 is "Fit") and its text.
    void ZoomCombobox1Click();
    void ZoomCombobox1Click(int32_t itemIndex, const QString& text);
    // The main window's "Smooth" box.
    void chkSmoothClick(bool checked);

    // ---- Info panel: file information, the EXIF and GPS table, the comment page and the
    //      clipboard copies (ViewerFrameInfo.cpp) ----
    QFrame* InfoPanel = nullptr;  // hidden at start; its host window or the full-screen edge shows it
    int32_t InfoPanelTag = 0;     // 99 while the panel sits in the image-properties window
    QWidget* Panel123 = nullptr;
    QLabel* FileAndAttributesPanel = nullptr;
    QLabel* Info_FileNameCaption = nullptr;  // "File Name:"
    QLabel* Info_FolderName = nullptr;
    QLabel* Info_Type = nullptr;
    QLabel* Info_Size = nullptr;
    QLabel* Info_DateTime = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QTableWidget* Grid = nullptr;
    int32_t GridTag = 0;  // 555 while the dark theme is on
    QFrame* GEPanel = nullptr;
    int32_t GEPanelTag = 0;  // 1 once the GPS panel has been laid out
    QToolBar* Toolbar7 = nullptr;
    QToolButton* BntGE = nullptr;
    QToolButton* BntGM = nullptr;
    QToolButton* BntGF = nullptr;
    QPlainTextEdit* Info_Description = nullptr;
    QMenu* EXIFMenu1 = nullptr;
    QAction* CopyEXIFtoClipboard1 = nullptr;
    // Armed with 150 ms by the show paths; its tick rebuilds the table (or marks it stale).
    QTimer* UpdateEXIFTableTimer = nullptr;
    std::unique_ptr<TimgData> ExifData;
    bool ExifTableStale = false;
    bool PopupShowing = false;
    // Signed decimal degrees of the shown picture (south and west negative); 0 without a position.
    double GpsLatitude = 0, GpsLongitude = 0;
    // The JPEG comment of the shown picture, trimmed.
    QString CommentText;
    void SetExifGridLabels();
    void BuildExifTable();
    // Widens the EXIF table's label column to its longest label in the font the panel shows
    // in now, and answers how many pixels the value column then lacks for its longest value at
    // the panel's present width (0 when every value shows whole).
    int32_t FitInfoColumns();
    // The GPS buttons' panel in the label cell of the GPS row.
    void PlaceGpsPanel();
    void UpdateEXIFTableTimerTimer();
    void BntGFClick();
    // key is a Qt key code; true when the key was taken.
    bool GridKeyDown(int key, Qt::KeyboardModifiers shift);
    void GridMouseUp(Qt::MouseButton button);
    void GridClick();
    void CopyEXIFtoClipboard1Click();
    void CopyImage1Click();

    // ---- Rotate, flip and lossless JPEG transforms (ViewerFrameTransform.cpp) ----
    // code "L", "R", "H" or "V": a quarter turn left or right, a mirror left to right or top to
    // bottom of the shown picture, as one undoable edit.
    void RotateFlipImage(const QString& code);
    // The same on the JPEG file on disk without re-encoding; true when the file was rewritten.
    bool ApplyLosslessJpegTransform(const QString& fileName, const QString& code);
    // Lossless crop of a JPEG file; cropRect is in shown pixels of a shown size of imageWidth x
    // imageHeight. True when target was written.
    bool SaveImageWithParams(const QString& source, const QString& target, const QRect& cropRect,
                             int32_t imageWidth, int32_t imageHeight, int32_t orientation, double printWidth,
                             double printHeight, bool keepDate, bool showWait, int32_t turns);

    // ---- Save As (ViewerSaveAs.cpp) ----
    TViewerSaveAs& SaveAs() { return *saveAs_; }
    bool RefreshPending = false;   // rescan the folder on the next refresh tick
    // Leaves the zoom mouse modes.
    void ResetZoomMouseMode();

    // ---- File operations and the folder refresh (ViewerFrameFileOps.cpp, FolderRefresh.cpp) ----
    // The folder watcher and the 1500 ms refresh tick.
    std::unique_ptr<TFolderRefresh> FolderRefresh_;
    // The destination window, made on first use and kept.
    TCopyMoveFolder* CopyMoveDialog = nullptr;
    void DeleteCurrentFile();
    void RenameCurrentFile();
    void CopyCurrentFileToFolder();
    void MoveCurrentFileToFolder();
    // True when the file was deleted or is gone.
    bool DeleteFileWithWaitWindow(const QString& fileName);
    void EnableMainPanels(bool enabled);
    // The rescan that keeps the shown picture, the changed-file check and the tick.
    void RefreshFolder();
    bool CheckCurrentFileChanged();
    void SmartRefreshTimerTimer();
    void FolderChangeNotified();
    // The empty state: no file, no picture, no edits.
    void ClearCurrentImage();
    // The info panel in a window of its own (in full screen: the panel itself).
    void ShowImageProperties();
    // The file's name, folder, size, date, owner and access.
    void Info_FileNameClick();
    // ---- Cursors, mouse modes and selection tracking (ViewerFrameCursors.cpp) ----
    bool SelectionChanging = false;
    // Left, top, right, bottom bitmap coordinates of the selection after its last change.
    int32_t SelectionBounds[4] = {0, 0, 0, 0};
    // The cursor table's pictures; registered once per program.
    static void LoadCustomCursors();
    // (-1, -1): the mouse position now.
    void UpdateMouseCursor(bool onlyWhenFocused, int32_t x, int32_t y);
    void RefreshZoomModeCursor(int32_t x, int32_t y);
    void SetViewCursor(int32_t id);
    void SetGifCursor(int32_t id);
    void ShowNavigationCursor(bool next);
    void ShowNavigationCursorOnView(bool next);
    void RefreshNavigationCursor();
    bool IsNavigationCursor() const;
    bool IsNavigationCursorOnGif() const;
    int32_t NavigationZoneHeight() const;
    bool MouseInSelection() const;
    // Confining the pointer is not offered by every display system; the picture is not a cage.
    void ClipCursorToImage(bool on);
    // Ctrl or Shift pressed over the view (the key table), or released.
    void ModeKeyDown(bool ctrl);
    void ModeKeyUp();
    void VaruzIrSelectionChanging();
    void VaruzIrSelectionChange();

    // ---- Drawing over the picture (ViewerFrameOverlay.cpp) ----
    // Over-scroll of a touch pan, set by the touch code: the picture is shown shifted by these.
    int32_t SwipeOffsetX = 0, SwipeOffsetY = 0;
    bool CanSwipeBack = true, CanSwipeForward = true;
    // The over-scroll strips, the full-screen title with the zoom and the page number, drawn
    // into target (the view's back buffer when fromView, else a transition frame). False when
    // nothing was drawn.
    bool VaruzIrDrawBackBuffer(QImage& target, bool fromView);
    // The title line with the zoom of the full-size picture; empty when nothing is shown.
    QString FullScreenTitleText() const;
    void Menu_AboutClick();
    // ---- The settings dialog, kept between uses (ViewerFrameOptions.cpp) ----
    // Opens it at page (-1: the page it showed last); the dialog applies OK itself.
    void ShowOptions(int32_t page);
    // The same over another window; answers the dialog's Tag (1 after an accepted OK).
    int32_t ShowOptionsOver(int32_t page, QWidget* owner);
    // The slide-show settings' "..." button: the songs are managed on the dialog's music page.
    TMusicEditResult EditSongsInOptions(QWidget* owner);
    QPointer<TFOptions> OptionsForm;  // freed with the frame
    // What the dialog's OK asks of the frame (the background ones are with the full-screen look).
    void UpdateArchiveFolderNeighbours();
    // The options window, then the show over the shown list (ViewerFrameSlideShow.cpp).
    void StartSlideShow();
    // ---- Quick effects and the tool windows (ViewerFrameTools.cpp, ToolWindowLaunch.cpp) ----
    enum class TQuickEffect { Gray, Sepia, Negative };
    // One undo step each, on the selection's box when there is one.
    void ApplyQuickEffect(TQuickEffect effect);
    void Menu_GrayClick();
    void Menu_SepiaClick();
    void Menu_NegativeClick();
    // Opens the launch table's window id (a TToolWindowId); false when it has none yet (the user
    // is told) or the id is unknown.
    bool LaunchToolWindow(int32_t id, const TToolWindowRequest& request);
    void Menu_ResizeClick();
    void ShowCropBoard();
    void ShowEnhanceColors(int32_t page);
    void ShowSharpenBlur(int32_t page);
    void Histogram1Click();
    void ShowHistogram(TVaruzIrView* view, const QString& fileName);
    void Menu_DrawClick();
    void Menu_PrintClick();
    void Menu_EmailClick();
    void BntPrintClick() { Menu_PrintClick(); }
    void BntEmailClick() { Menu_EmailClick(); }
    void ShowDownloadMemoryCard(const QString& sourcePath);
    void ShowScanBoard();
    void Wallpaper1Click();
    // The undo entry before the drawing pass key (the picture it was drawn on), -1 none.
    int32_t FindDrawUndoIndex(const QString& key) const;
    int32_t HistogramChannel = 0;
    // The object streams of the draw board's passes by their undo key.
    QHash<QString, QByteArray> DrawBoardStates;
    // Runs form modally in front of the main window, or of the full-screen window while that
    // is shown; the main window's ModalDialogShown is set meanwhile.
    int32_t RunModalOwned(QDialog* form);
    // ---- Full-screen look and switches (ViewerFrameSlideShow.cpp) ----
    // The info panel at the right edge of the full-screen window, centred in its height.
    void PlaceInfoPanelInFullScreen();
    // The full-screen or the window background, by the mode shown.
    uint32_t CurrentBackgroundColor() const;
    void ApplyBackgroundColor();
    void RefreshBackground();
    void FullScreen1Click();
    void MenuFullScreenClick();
    void BntFullScreenClick();
    void BntExitClick();
    // ---- The magnifier, owned by the frame (Magnifier.cpp) ----
    TMagnifier* Magnifier = nullptr;
    // Gives the magnifier the frame's zoom, fit and reload operations (ViewerFrameMagnifier.cpp).
    void BindMagnifier();
    // Pan, swipe, pinch and tap on the view (TouchGestures.cpp).
    TViewerTouchGestures* Touch = nullptr;
    // The menu, archive and info panels at the full-screen edges (FullScreenEdgePanels.cpp).
    TFullScreenEdgePanels* EdgePanels = nullptr;
    // Files dropped on the viewer (FileDrop.cpp).
    TFileDrop* FileDrop = nullptr;
    // The user's external editors (ExternalPrograms.cpp).
    TExternalPrograms* ExternalPrograms = nullptr;
    // The GPS position as a placemark file and a web map (GpsPlacemark.cpp).
    TGpsPlacemark GpsPlacemark;
    void BntGEClick();
    void BntGMClick();
    // The desktop wallpaper (DesktopWallpaper.cpp); the user is told when it cannot be set.
    TDesktopWallpaper Wallpaper;
    void SetWallpaperCenter(TIEBitmap* source);
    void SetWallpaperFit(TIEBitmap* source);
    void SetWallpaperTile(TIEBitmap* source);
    // The cover preview's part of the picture: left and top edges as fractions of its size,
    // screen pixels per picture pixel.
    void SetWallpaperCover(TIEBitmap* source, double leftFraction, double topFraction, double scale);
    void SetWallpaperStyled(TIEBitmap* source, TWallpaperStyle style, const TWallpaperCover& cover = {});
    // The shown file to external program index (a generated menu item's data).
    void ExternalProgramItemClick(int32_t index);

    // ---- Loads for other windows' views (ViewerFrameLoadServices.cpp) ----
    // PageIndex is 1-based, 0 for the file's default page.
    void LoadImageToView(const QString& path, TVaruzIrView* view, int32_t pageIndex);
    // A small picture fitted into width x height, read reduced where the format allows.
    void LoadImageToViewSized(const QString& path, TVaruzIrView* view, int32_t width, int32_t height);
    void LoadRawThumbnail(const QString& path, TVaruzIrView* view);
    void LoadCrwThumbnail(const QString& path, TVaruzIrView* view);

    // ---- The draw board's tool settings (ViewerFrameDrawBoard.cpp) ----
    // Loaded on first use; written back and dropped by the save.
    std::unique_ptr<TTextBoardSettings> TextBoardSettings;
    void LoadTextBoardSettings();
    void SaveTextBoardSettings();

    // ---- TViewerFrameSettingsSource ----
    QString CurrentFolder() const override { return currentFolder_; }
    int MagnifierSize() const override { return MagnifierSize_; }
    double MagnifierFactor() const override { return MagnifierFactor_; }
    double ViewZoom() const override;
    void SaveArchiveHistory() override;

protected:
    // The still view or the GIF picture shows the image; the other is hidden.
    void ShowGifPicture(bool gif);
    // The destination folder for a copy (mode 0) or move (1) of fileName; empty when cancelled.
    virtual QString RunCopyMoveDialog(int32_t mode, const QString& fileName);
    // The new name for the shown file; oldName when the user cancelled.
    virtual QString AskRenameName(const QString& oldName);
    // Runs the image-properties window modally.
    friend class TViewerSaveAs;     // asks the user and runs the save dialog through the frame
    friend class TMyImageProperties;  // runs its window through RunPropertiesWindow
    virtual int RunPropertiesWindow(QDialog& window);
    // Runs the save dialog; true when the user accepted a name (request.Chosen).
    virtual bool RunSaveDialog(TSaveAsRequest& request);
    // Asks the user through the program's message box; returns the modal result.
    virtual int32_t AskUser(const QString& text, int32_t dlgType, uint16_t buttons);
    // Runs the open dialog over DialogOwnerHandle; true when the user chose a file.
    virtual bool ExecuteOwnedDialog(QFileDialog& dialog);
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool CopyOrMoveCurrentFile(bool move);
    // The shown archive member's bytes written to a folder the user picks.
    bool CopyArchiveMemberToFolder();
    // A tool window (a TToolWindowId) over the full-size picture, opened at one of its pages.
    void ShowToolWindowAtPage(int32_t id, int32_t page);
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

    // The processing panel and the info labels; binds the view's change event.
    void CreateStatusWidgets();
    // The info panel and its timer; places the info labels made by CreateStatusWidgets.
    void CreateInfoPanel();
    void ApplyInfoPanelTheme(bool dark);
    void GiveFocusBackFromGrid();

    // Prefetch, ring and reload plumbing (ViewerFramePrefetch.cpp, ViewerFrameReload.cpp).
    void InitBackgroundLoaders();
    void StopBackgroundLoaders();
    void ForgetPrefetch();
    void QueuePrefetch(const QString& nextName);
    // The ring copy or the prefetched neighbour put into the view; false: decode now.
    bool ShowFromCaches(const QString& path, const QString& nextName);
    void DropDeferredLoad();

    // Keyboard and zoom plumbing (ViewerFrameKeys.cpp, ViewerFrameZoom.cpp).
    bool HandleViewKeyEvent(QKeyEvent* event);
    bool MoveKeyDown(int32_t key, Qt::KeyboardModifiers set, int32_t step);
    bool KeyScrollWanted(Qt::KeyboardModifiers set);
    void KeyScroll(int32_t dx, int32_t dy, int32_t diagonalStep);
    void ZoomStep(bool up, bool atMouse);
    void ZoomViewAbout(bool atMouse, double zoom);
    void ReloadAtFullSize();
    bool GifShownInsteadOfView() const;
    bool GifStretched() const;
    void SetGifStretch(bool stretch);

    // Key steps that page through a multi-page TIFF first; with Alt the file is skipped whole.
    void StepForward(bool alt);
    void StepBack(bool alt);
    void ReloadPage();

    // The wheel over the picture.
    void HookWheel();
    // Binds the view's selection, back-buffer and mouse-move events for the cursor and overlay.
    void HookCursorsAndOverlay();
    // The press, release, double click, side buttons and right-click menu over the picture, and
    // the view's request for a ready best-fit picture (ViewerFrameMouse.cpp).
    void HookMouseAndMenus();
    void TrackMouseMove(TIEShiftState shift, int32_t x, int32_t y, TIEMouseInteract modeBefore);
    bool NavigationButtonEnabled(bool next) const;
    bool MouseOverInfoGrid() const;

    void GeneralLoadToView(const QString& path, TVaruzIrView* view);

    QString currentFolder_;
    TResampledRing ring_;
    bool Started = false;
    bool KeepFirstPage = false;
    bool CropBoardActive = false;
    double MagnifierFactor_ = 2.0;
    int32_t MagnifierSize_ = 500;
    // Off while a caller reports the failure of an opening itself (the start target).
    bool ReportArchiveFailures = true;
    std::unique_ptr<TStartPictureDecode> StartDecode;
    std::unique_ptr<TVaruzIrProc> undo_;
    std::unique_ptr<TViewerSaveAs> saveAs_;
    std::unique_ptr<TProgramSettings> ownSettings_;
    TMainWindowHost* host_ = nullptr;
    std::unique_ptr<TToolWindowHost> toolHost_;
};
