// The viewer frame: the image viewer and browser that the main window creates once and hosts.
// It owns the image view, the current list of images (a folder's picture files in natural
// order), the index of the shown entry, the record of the shown file and the undo lists of the
// shown picture. Nearly every command of the main window forwards to a method of this class.
//
// Split by concern: ViewerFrame.cpp (creation, teardown, theme, helpers), ViewerFrameList.cpp
// (the folder list), ViewerFrameShow.cpp (showing a file, the opening zoom), ViewerFrameNav.cpp
// (moving through the list) and ViewerFrameUndo.cpp (undo, redo and the save question); every
// other concern is an object the frame owns, in files of its own, reached through its accessor.
#pragma once

#include "viewer/GifPicture.h"
#include "viewer/FileList.h"
#include "viewer/ShownFileRecord.h"
#include "viewer/ViewerFrameSettingsSource.h"
#include "views/ImageViewInput.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>

class QDialog;
class QLabel;
class TOpenVaruzIrDialog;
class TSaveVaruzIrDialog;
class TMainWindowHost;
class TToolWindowHost;
class TProgramSettings;
class TVaruzIrView;
class TVaruzIrProc;
class TMagnifier;
class TViewerTouchGestures;
class TFullScreenEdgePanels;
class TFileDrop;
class TExternalPrograms;
class TViewerButtons;
class TViewerMouse;
class TViewerMenuStates;
class TViewerArchive;
class TViewerPrefetch;
class TTiffPages;
class TViewerStatus;
class TCameraRawLoader;
class TViewerKeys;
class TViewerZoom;
class TViewerInfoPanel;
class TViewerCursors;
class TViewerOverlay;
class TViewerFullScreenLook;
class TFolderRefresh;
class TViewerFileOps;
class TToolWindowLauncher;
class TViewerOptions;
class TViewerLoadServices;
class TViewerTransforms;
class TViewerSaveAs;

class TFImageViewer : public QWidget, public TViewerFrameSettingsSource, private TShownFileRecord {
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
    QLabel* Message() const { return MessageLabel; }
    // Centred picture in which an animated GIF plays, in place of the view; the file it plays.
    TGifPicture* GifPicture() const { return GifPic; }
    const QString& PlayingGif() const { return AnimatedGifPath; }

    // The settings object: the main window's, or the frame's own defaults without one.
    TProgramSettings* Settings = nullptr;
    // ---- State ----
    // The list, the position in it and the record of the shown file (ShownFileRecord.h).
    const TShownFileRecord& Shown() const { return *this; }
    const TMyFileList& Files() const { return FileList; }
    const QStringList& Extensions() const { return ExtensionList; }
    bool ArchiveMode() const;  // the list is a folder of an open archive (Archives())
    // A step backwards opens the picture reached at its first page while this is on.
    void SetKeepFirstPage(bool keep) { KeepFirstPage = keep; }
    bool KeepsFirstPage() const { return KeepFirstPage; }
    // The main window has put the frame in place.
    void MarkStarted() { Started = true; }
    static int64_t SwipeNow();
    // A swipe stepped back (or forward) at tick.
    void NoteSwipe(bool back, int64_t tick = SwipeNow())
    {
        SwipeDirection = back ? 1 : 2;
        SwipeTick = tick;
    }
    // The list entry shown; the file itself is not read again.
    void SetCurrentIndex(int32_t index) { CurrentIndex = index; }
    void SetCurrentFile(const QString& path) { CurrentFile = path; }
    // The shown file's time on disk as last seen (0: look again, 1: found gone).
    void SetDiskFileTime(TDateTime time) { DiskFileTime = time; }
    void SetViewBusy(bool busy) { ViewBusy = busy; }
    // Full size while a reduced decode is shown, else 0.
    int32_t OriginalWidth() const;
    int32_t OriginalHeight() const;
    void SetCropBoardActive(bool active) { CropBoardActive = active; }
    bool IsCropBoardActive() const { return CropBoardActive; }
    // The picture's pixels were replaced at full size: no reduced decode is shown any more.
    void ForgetReducedSize();
    void SetMagnifierShape(int32_t size, double factor)
    {
        MagnifierSize_ = size;
        MagnifierFactor_ = factor;
    }

    // ---- Creation and teardown ----
    void ApplyViewerTheme(bool dark);
    void FreeViewerResources();
    void FocusView();
    bool ViewVisible() const;
    void UpdateToolbarState();

    // ---- The owned objects, one per concern ----
    // Toolbar buttons, their enabled states and the open dialog (ViewerButtons.cpp).
    TViewerButtons& Buttons() { return *buttons_; }
    // Mouse buttons on the picture (ViewerMouse.cpp).
    TViewerMouse& Mouse() { return *mouse_; }
    // The picture's right-click menu and the main window's menu states (ViewerMenuStates.cpp).
    TViewerMenuStates& Menus() { return *menus_; }
    // Archives browsed like folders (ViewerArchive.cpp).
    TViewerArchive& Archives() { return *archive_; }
    const TViewerArchive& Archives() const { return *archive_; }
    // Prefetch of the neighbour, the ring of screen-size pictures, the full-resolution reload
    // (ViewerPrefetch.cpp, ViewerFullSizeReload.cpp).
    TViewerPrefetch& Prefetch() { return *prefetch_; }
    // Multi-page TIFF pages (TiffPages.cpp).
    TTiffPages& Pages() { return *pages_; }
    const TTiffPages& Pages() const { return *pages_; }
    // Status line, zoom label, processing panel and the window caption (ViewerStatus.cpp).
    TViewerStatus& Status() { return *status_; }
    // Camera RAW files: the plug-in, the converter, the preview (CameraRawLoader.cpp); the GIF
    // and PSD decoders the viewer falls back on are in FallbackDecoders.h.
    TCameraRawLoader& Raw() { return *raw_; }
    // Keyboard commands (ViewerKeys.cpp).
    TViewerKeys& Keys() { return *keys_; }
    // Zoom commands, the fit, the opening zoom and the wheel (ViewerZoom.cpp, ViewerWheel.cpp).
    TViewerZoom& Zoom() { return *zoom_; }
    const TViewerZoom& Zoom() const { return *zoom_; }
    // Info panel: file information, the EXIF and GPS table, the comment page (ViewerInfoPanel.cpp).
    TViewerInfoPanel& Info() { return *info_; }
    const TViewerInfoPanel& Info() const { return *info_; }
    // Cursors, mouse modes, the hidden cursor and selection tracking (ViewerCursors.cpp).
    TViewerCursors& Cursors() { return *cursors_; }
    const TViewerCursors& Cursors() const { return *cursors_; }
    // Drawing over the picture (ViewerOverlay.cpp).
    TViewerOverlay& Overlay() { return *overlay_; }
    // Full-screen look and switches (ViewerFullScreenLook.cpp).
    TViewerFullScreenLook& FullScreenLook() { return *fullScreenLook_; }
    // The folder watcher and the 1500 ms refresh tick; a rescan is asked of it (FolderRefresh.cpp).
    TFolderRefresh& FolderRefresh() { return *folderRefresh_; }
    // Delete, rename, copy and move of the shown file (ViewerFileOps.cpp).
    TViewerFileOps& FileOps() { return *fileOps_; }
    // Quick effects and the tool windows: the effects, the launches and what they keep for the
    // windows (the histogram's channel, the draw board's passes and tool settings)
    // (ToolWindowLauncher.cpp).
    TToolWindowLauncher& Tools() { return *tools_; }
    // The settings dialog, kept between uses (ViewerOptions.cpp).
    TViewerOptions& Options() { return *options_; }
    // Loads for other windows' views (ViewerLoadServices.cpp).
    TViewerLoadServices& LoadServices() { return *loadServices_; }
    // Turns and mirrors, in memory or losslessly on disk, and the lossless crop (ViewerTransforms.cpp).
    TViewerTransforms& Transforms() { return *transforms_; }
    // Save As (ViewerSaveAs.cpp).
    TViewerSaveAs& SaveAs() { return *saveAs_; }

    // ---- The frame's helpers, made with the view: the magnifier (Magnifier.cpp, bound in
    //      ViewerFrameMagnifier.cpp), touch, the full-screen edge panels, dropped files, the
    //      user's external editors ----
    TMagnifier* Magnifier() const { return magnifier_; }
    // Pan, swipe, pinch and tap on the view (ViewerTouchGestures.cpp).
    TViewerTouchGestures* Touch() const { return touch_; }
    // The menu, archive and info panels at the full-screen edges (FullScreenEdgePanels.cpp).
    TFullScreenEdgePanels* EdgePanels() const { return edgePanels_; }
    TFileDrop* FileDrop() const { return fileDrop_; }
    TExternalPrograms* ExternalPrograms() const { return externalPrograms_; }
    // The shown file to external program index (a generated menu item's data).
    void ExternalProgramItemClick(int32_t index);

    // Shows the picture's menu at the mouse; the view is told where the mouse went meanwhile.
    virtual void ShowImagePopupMenu(const QPoint& globalPos);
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

    // ---- The prefetched neighbour and the full-resolution reload ----
    // The full-resolution reload of a picture shown reduced, done now.
    void FinishDeferredLoad(bool restoreCursor, bool showHourglass, bool applyProfile);
    // Drops the prefetched neighbour and stops its read (a file rewritten, a new folder).
    void ClearViewerCaches();

    // ---- Commands of the frame's own ----
    // The empty state: no file, no picture, no edits.
    void ClearCurrentImage();
    // The info panel in a window of its own (in full screen: the panel itself).
    void ShowImageProperties();
    // The file's name, folder, size, date, owner and access.
    void Info_FileNameClick();
    // The picture to the clipboard (ViewerFrameCopyImage.cpp).
    void CopyImage1Click();
    void Menu_AboutClick();
    // The options window, then the show over the shown list (ViewerFrameSlideShow.cpp).
    void StartSlideShow();

    // ---- TViewerFrameSettingsSource ----
    QString CurrentFolder() const override { return currentFolder_; }
    int MagnifierSize() const override { return MagnifierSize_; }
    double MagnifierFactor() const override { return MagnifierFactor_; }
    double ViewZoom() const override;
    void SaveArchiveHistory() override;

protected:
    // The still view or the GIF picture shows the image; the other is hidden.
    void ShowGifPicture(bool gif);
    // The file operations' questions (TViewerFileOps): the destination folder for a copy (mode
    // 0) or move (1), empty when cancelled; the new name, oldName when cancelled.
    virtual QString RunCopyMoveDialog(int32_t mode, const QString& fileName);
    virtual QString AskRenameName(const QString& oldName);
    // Runs the image-properties window modally.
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
    // The owned objects work on the frame's state; TMyImageProperties runs its window through
    // RunPropertiesWindow.
    friend class TViewerButtons;
    friend class TViewerMouse;
    friend class TViewerMenuStates;
    friend class TViewerArchive;
    friend class TViewerPrefetch;
    friend class TTiffPages;
    friend class TViewerStatus;
    friend class TCameraRawLoader;
    friend class TViewerKeys;
    friend class TViewerZoom;
    friend class TViewerInfoPanel;
    friend class TViewerCursors;
    friend class TViewerOverlay;
    friend class TViewerFullScreenLook;
    friend class TViewerFileOps;
    friend class TToolWindowLauncher;
    friend class TViewerOptions;
    friend class TViewerTransforms;
    friend class TViewerSaveAs;
    friend class TMyImageProperties;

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
    // Gives the magnifier the frame's zoom, fit and reload operations.
    void BindMagnifier();

    // Torn down in the reverse order.
    std::unique_ptr<TViewerButtons> buttons_;
    std::unique_ptr<TViewerMouse> mouse_;
    std::unique_ptr<TViewerMenuStates> menus_;
    std::unique_ptr<TViewerArchive> archive_;
    std::unique_ptr<TViewerPrefetch> prefetch_;
    std::unique_ptr<TTiffPages> pages_;
    std::unique_ptr<TViewerStatus> status_;
    std::unique_ptr<TCameraRawLoader> raw_;
    std::unique_ptr<TViewerKeys> keys_;
    std::unique_ptr<TViewerZoom> zoom_;
    std::unique_ptr<TViewerInfoPanel> info_;
    std::unique_ptr<TViewerCursors> cursors_;
    std::unique_ptr<TViewerOverlay> overlay_;
    std::unique_ptr<TViewerFullScreenLook> fullScreenLook_;
    TMagnifier* magnifier_ = nullptr;
    TViewerTouchGestures* touch_ = nullptr;
    TFullScreenEdgePanels* edgePanels_ = nullptr;
    TFileDrop* fileDrop_ = nullptr;
    TExternalPrograms* externalPrograms_ = nullptr;
    bool undoEnabled_ = false;
    bool redoEnabled_ = false;
    std::unique_ptr<TFolderRefresh> folderRefresh_;
    std::unique_ptr<TViewerFileOps> fileOps_;
    std::unique_ptr<TToolWindowLauncher> tools_;
    std::unique_ptr<TViewerOptions> options_;
    std::unique_ptr<TViewerLoadServices> loadServices_;
    std::unique_ptr<TViewerTransforms> transforms_;
    QLabel* MessageLabel = nullptr;
    TGifPicture* GifPic = nullptr;
    QString AnimatedGifPath;
    TMyFileList FileList;
    QStringList ExtensionList;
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
