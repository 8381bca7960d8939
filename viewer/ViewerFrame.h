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
#include "viewer/DrawBoardSettings.h"
#include "viewer/GifPicture.h"
#include "viewer/GpsPlacemark.h"
#include "viewer/FileList.h"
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

class QDialog;
class TOpenVaruzIrDialog;
class QImage;
class QLabel;
class QTimer;
class QToolBar;
class QToolButton;
class TimgData;
class TIEBitmap;
class TIOParamsVals;
class TMemoryStream;
class TVaruzIrIO;
class TStartPictureDecode;
class TStream;
class TSaveVaruzIrDialog;
class TCopyMoveFolder;
class TFolderRefresh;
class TMainWindowHost;
class TToolWindowHost;
class TProgramSettings;
class TVaruzIrView;
class TVaruzIrProc;
class TViewerSaveAs;
class TViewerUndo;
class TViewerArchive;
class TViewerPrefetch;
class TTiffPages;
class TCameraRawLoader;
class TMagnifier;
class TViewerTouchGestures;
class TFullScreenEdgePanels;
class TFileDrop;
class TExternalPrograms;
class TToolWindowLauncher;
class TViewerInfoPanel;
class TViewerStatus;
class TViewerCursors;
class TViewerOverlay;
class TViewerMenuStates;
class TViewerButtons;
class TViewerFullScreenLook;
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
    bool ArchiveMode() const;  // the list is a folder of an open archive (Archives())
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
    int32_t OriginalWidth() const;
    int32_t OriginalHeight() const;
    bool FullSizeShown = true;
    bool LoadInProgress = false;
    bool SavedEdits = false;
    void SetCropBoardActive(bool active) { CropBoardActive = active; }
    bool IsCropBoardActive() const { return CropBoardActive; }
    // The picture's pixels were replaced at full size: no reduced decode is shown any more.
    void ForgetReducedSize();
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

    // ---- Toolbar buttons, their enabled states and the open dialog (ViewerButtons.cpp) ----
    TViewerButtons& Buttons() { return *buttons_; }
private:
    friend class TViewerButtons;
    std::unique_ptr<TViewerButtons> buttons_;
public:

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

    // ---- The picture's right-click menu and the main window's menu states (ViewerMenuStates.cpp) ----
    TViewerMenuStates& Menus() { return *menus_; }
private:
    friend class TViewerMenuStates;
    std::unique_ptr<TViewerMenuStates> menus_;
public:
    // ---- Archives (ViewerArchive.cpp) ----
    TViewerArchive& Archives() { return *archive_; }
    const TViewerArchive& Archives() const { return *archive_; }
private:
    friend class TViewerArchive;
    std::unique_ptr<TViewerArchive> archive_;
public:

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
    // Refreshes the two states below, which the Edit menu and the picture's menu read.
    void UpdateUndoRedoMenus();
    bool UndoEnabled() const { return undoEnabled_; }
    bool RedoEnabled() const { return redoEnabled_; }
    // Save As of the shown picture; true only when the file was written.
    virtual bool BntSaveClick();

    // ---- Prefetch of the neighbour, ring of screen-size pictures, full-resolution reload ----
    // (ViewerPrefetch.cpp, ViewerFullSizeReload.cpp)
    TViewerPrefetch& Prefetch() { return *prefetch_; }
    // The full-resolution reload of a picture shown reduced, done now.
    void FinishDeferredLoad(bool restoreCursor, bool showHourglass, bool applyProfile);
    // Drops the prefetched neighbour and stops its read (a file rewritten, a new folder).
    void ClearViewerCaches();
private:
    friend class TViewerPrefetch;
    std::unique_ptr<TViewerPrefetch> prefetch_;
public:

    // ---- Multi-page TIFF pages (TiffPages.cpp) ----
    TTiffPages& Pages() { return *pages_; }
    const TTiffPages& Pages() const { return *pages_; }
private:
    friend class TTiffPages;
    std::unique_ptr<TTiffPages> pages_;
public:

    // ---- Status line, zoom label, processing panel and the window caption (ViewerStatus.cpp) ----
    TViewerStatus& Status() { return *status_; }
private:
    friend class TViewerStatus;
    std::unique_ptr<TViewerStatus> status_;
public:

    // ---- Camera RAW files: the plug-in, the converter, the preview (CameraRawLoader.cpp) ----
    // The GIF and PSD decoders the viewer falls back on are in FallbackDecoders.h.
    TCameraRawLoader& Raw() { return *raw_; }
private:
    friend class TCameraRawLoader;
    std::unique_ptr<TCameraRawLoader> raw_;
public:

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

    // ---- Info panel: file information, the EXIF and GPS table, the comment page
    //      (ViewerInfoPanel.cpp); the picture to the clipboard (ViewerFrameCopyImage.cpp) ----
    TViewerInfoPanel& Info() { return *info_; }
    const TViewerInfoPanel& Info() const { return *info_; }
    void CopyImage1Click();

private:
    friend class TViewerInfoPanel;
    std::unique_ptr<TViewerInfoPanel> info_;

public:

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
    // Leaves the zoom mouse modes.
    void ResetZoomMouseMode();

    // ---- File operations and the folder refresh (ViewerFrameFileOps.cpp, FolderRefresh.cpp) ----
    // The folder watcher and the 1500 ms refresh tick; a rescan is asked of it.
    TFolderRefresh& FolderRefresh() { return *folderRefresh_; }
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
    // ---- Cursors, mouse modes, the hidden cursor and selection tracking (ViewerCursors.cpp) ----
    TViewerCursors& Cursors() { return *cursors_; }
    const TViewerCursors& Cursors() const { return *cursors_; }
private:
    friend class TViewerCursors;
    std::unique_ptr<TViewerCursors> cursors_;
public:
    // ---- Drawing over the picture (ViewerOverlay.cpp) ----
    TViewerOverlay& Overlay() { return *overlay_; }
private:
    friend class TViewerOverlay;
    std::unique_ptr<TViewerOverlay> overlay_;
public:
    void Menu_AboutClick();
    // ---- The settings dialog, kept between uses (ViewerFrameOptions.cpp) ----
    // Opens it at page (-1: the page it showed last); the dialog applies OK itself.
    void ShowOptions(int32_t page);
    // The same over another window; answers the dialog's Tag (1 after an accepted OK).
    int32_t ShowOptionsOver(int32_t page, QWidget* owner);
    // The slide-show settings' "..." button: the songs are managed on the dialog's music page.
    TMusicEditResult EditSongsInOptions(QWidget* owner);
    // The dialog once it was opened; freed with the frame.
    TFOptions* OptionsDialog() const;
    // What the dialog's OK asks of the frame (the background ones are with the full-screen look).
    void UpdateArchiveFolderNeighbours();
    // The options window, then the show over the shown list (ViewerFrameSlideShow.cpp).
    void StartSlideShow();

private:
    QPointer<TFOptions> OptionsForm;

public:
    // ---- Quick effects and the tool windows (ViewerFrameTools.cpp; the launches in
    //      ToolWindowLauncher.cpp) ----
    enum class TQuickEffect { Gray, Sepia, Negative };
    // One undo step each, on the selection's box when there is one.
    void ApplyQuickEffect(TQuickEffect effect);
    void Menu_GrayClick();
    void Menu_SepiaClick();
    void Menu_NegativeClick();
    // What the launches keep for the windows (the histogram's channel, the draw board's passes).
    TToolWindowLauncher& Tools() { return *tools_; }
    // Opens the launch table's window id (a TToolWindowId); false when it has none yet (the user
    // is told) or the id is unknown.
    bool LaunchToolWindow(int32_t id, const TToolWindowRequest& request);
    void Menu_ResizeClick();
    void ShowCropBoard();
    void ShowEnhanceColors(int32_t page);
    void ShowSharpenBlur(int32_t page);
    void Histogram1Click();
    void Menu_DrawClick();
    void Menu_PrintClick();
    void Menu_EmailClick();
    void BntPrintClick() { Menu_PrintClick(); }
    void BntEmailClick() { Menu_EmailClick(); }
    void ShowDownloadMemoryCard(const QString& sourcePath);
    void ShowScanBoard();
    void Wallpaper1Click();
    // Runs form modally in front of the main window, or of the full-screen window while that
    // is shown; the main window's ModalDialogShown is set meanwhile.
    int32_t RunModalOwned(QDialog* form);
    // ---- Full-screen look and switches (ViewerFullScreenLook.cpp) ----
    TViewerFullScreenLook& FullScreenLook() { return *fullScreenLook_; }
private:
    friend class TViewerFullScreenLook;
    std::unique_ptr<TViewerFullScreenLook> fullScreenLook_;
public:
    // ---- The frame's helpers, made with the view: the magnifier (Magnifier.cpp, bound in
    //      ViewerFrameMagnifier.cpp), touch, the full-screen edge panels, dropped files, the
    //      user's external editors, the GPS placemark and the desktop wallpaper ----
    TMagnifier* Magnifier() const { return magnifier_; }
    // Pan, swipe, pinch and tap on the view (ViewerTouchGestures.cpp).
    TViewerTouchGestures* Touch() const { return touch_; }
    // The menu, archive and info panels at the full-screen edges (FullScreenEdgePanels.cpp).
    TFullScreenEdgePanels* EdgePanels() const { return edgePanels_; }
    TFileDrop* FileDrop() const { return fileDrop_; }
    TExternalPrograms* ExternalPrograms() const { return externalPrograms_; }
    // The shown file to external program index (a generated menu item's data).
    void ExternalProgramItemClick(int32_t index);
    // The GPS position as a placemark file and a web map (ViewerFrameWallpaper.cpp).
    void BntGEClick();
    void BntGMClick();
    TDesktopWallpaper& Wallpaper() { return wallpaper_; }
    // Sets the desktop wallpaper as the wallpaper window chose it; the user is told when it
    // cannot be set.
    void SetWallpaper(TIEBitmap* source, TWallpaperStyle style, const TWallpaperCover& cover = {});

    // ---- Loads for other windows' views (ViewerFrameLoadServices.cpp) ----
    // PageIndex is 1-based, 0 for the file's default page.
    void LoadImageToView(const QString& path, TVaruzIrView* view, int32_t pageIndex);
    // A small picture fitted into width x height, read reduced where the format allows.
    void LoadImageToViewSized(const QString& path, TVaruzIrView* view, int32_t width, int32_t height);

    // ---- The draw board's tool settings (ViewerFrameDrawBoard.cpp) ----
    // Loaded on first use (null before); written back and dropped by the save.
    TTextBoardSettings* TextBoardSettings() const { return textBoardSettings_.get(); }
    void LoadTextBoardSettings();
    void SaveTextBoardSettings();

private:
    // Gives the magnifier the frame's zoom, fit and reload operations.
    void BindMagnifier();
    TMagnifier* magnifier_ = nullptr;
    TViewerTouchGestures* touch_ = nullptr;
    TFullScreenEdgePanels* edgePanels_ = nullptr;
    TFileDrop* fileDrop_ = nullptr;
    TExternalPrograms* externalPrograms_ = nullptr;
    TGpsPlacemark gpsPlacemark_;
    TDesktopWallpaper wallpaper_;
    bool undoEnabled_ = false;
    bool redoEnabled_ = false;
    std::unique_ptr<TFolderRefresh> folderRefresh_;
    // The destination window, made on first use and kept.
    TCopyMoveFolder* copyMoveDialog_ = nullptr;
    std::unique_ptr<TTextBoardSettings> textBoardSettings_;
    std::unique_ptr<TToolWindowLauncher> tools_;
    void LoadRawThumbnail(const QString& path, TVaruzIrView* view);
    void LoadCrwThumbnail(const QString& path, TVaruzIrView* view);

public:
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
    friend class TToolWindowLauncher;  // tells the user and sets the frame's flags around a launch
    friend class TMyImageProperties;  // runs its window through RunPropertiesWindow
    virtual int RunPropertiesWindow(QDialog& window);
    // Runs the save dialog; true when the user confirmed a name (dialog.FileName()).
    virtual bool RunSaveDialog(TSaveVaruzIrDialog& dialog);
    // Asks the user through the program's message box; returns the modal result.
    virtual int32_t AskUser(const QString& text, int32_t dlgType, uint16_t buttons);
    // Runs the open dialog over DialogOwnerHandle; true when the user chose a file.
    virtual bool ExecuteOwnedDialog(TOpenVaruzIrDialog& dialog);
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool CopyOrMoveCurrentFile(bool move);
    // The shown archive member's bytes written to a folder the user picks.
    bool CopyArchiveMemberToFolder();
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

    // The wheel over the picture.
    void HookWheel();
    // The press, release, double click, side buttons and right-click menu over the picture, and
    // the view's request for a ready best-fit picture (ViewerFrameMouse.cpp).
    void HookMouseAndMenus();

    void GeneralLoadToView(const QString& path, TVaruzIrView* view);

    QString currentFolder_;
    bool Started = false;
    bool KeepFirstPage = false;
    bool CropBoardActive = false;
    double MagnifierFactor_ = 2.0;
    int32_t MagnifierSize_ = 500;
    std::unique_ptr<TVaruzIrProc> undo_;
    std::unique_ptr<TViewerSaveAs> saveAs_;
    std::unique_ptr<TProgramSettings> ownSettings_;
    TMainWindowHost* host_ = nullptr;
    std::unique_ptr<TToolWindowHost> toolHost_;
};
