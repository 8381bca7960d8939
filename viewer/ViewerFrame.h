// The viewer frame: the image viewer and browser that the main window creates once and hosts.
// It owns the image view, the current list of images (a folder's picture files in natural
// order) and the index of the shown entry; its picture document keeps the record of the shown
// file, the shown picture's parameters and its undo lists. Nearly every command of the main
// window forwards to a method of this class.
//
// Split by concern: ViewerFrame.cpp (creation, teardown, theme, helpers) and ViewerFrameShow.cpp
// (showing a file, the opening zoom); every other concern is an object the frame owns, in files
// of its own, reached through its accessor.
#pragma once

#include "viewer/display/GifPicture.h"
#include "viewer/files/FileList.h"
#include "viewer/ShownFileRecord.h"
#include "viewer/ViewerFrameParts.h"
#include "viewer/ViewerFrameSettingsSource.h"
#include "viewer/commands/MainCommand.h"
#include "viewer/RunningViewer.h"
#include "viewer/ViewerQuestions.h"
#include "views/ImageViewInput.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QDialog;
class QLabel;
struct TGifAnimation;
class TOpenVaruzIrDialog;
class TSaveVaruzIrDialog;
class TMainWindowHost;
class TPictureDocument;
class TVaruzIrView;
struct TPictureLoadRequest;
struct TPictureLoadResult;
struct TSaveAsOutcome;
struct TShowContext;

// The owned objects are handed the frame only through its narrow faces (RunningViewer.h,
// ViewerQuestions.h, MainCommand.h); none of them includes this header.
class TFImageViewer : public QWidget,
                      public TViewerFrameSettingsSource,
                      public TRunningViewer,
                      public TViewerQuestions,
                      public TCommandRunner {
    Q_OBJECT
public:
    // host: the main window that shows the frame; null for a frame of its own.
    explicit TFImageViewer(QWidget* owner, TMainWindowHost* host = nullptr);
    ~TFImageViewer() override;

    // The main window's services, null without one. The main window takes them back (null) before
    // it goes.
    TMainWindowHost* Host() const override { return host_; }
    void SetHost(TMainWindowHost* host) { host_ = host; }
    // The frame as the editing windows see it (ViewerFrameToolHost.cpp).
    TToolWindowHost& ToolHost() override;

    // ---- Components ----
    QWidget* ImagePanel = nullptr;
    TVaruzIrView* VaruzIr = nullptr;
    // The frame's message over the picture ("Failed to read the file.").
    QLabel* Message() const { return MessageLabel; }
    // Centred picture in which an animated GIF plays, in place of the view (Gif()).
    TGifPicture* GifPicture() const override { return GifPic; }
    // The settings object: the main window's, or the frame's own defaults without one.
    TProgramSettings* Settings = nullptr;
    // The processing component of the shown picture, its document's: its undo and redo lists.
    TVaruzIrProc& Undo() override;

    // ---- State ----
    // The list, the position in it and the record of the shown file (ShownFileRecord.h), which
    // the document keeps.
    const TShownFileRecord& Shown() const override;
    const TMyFileList& Files() const override;
    const QStringList& Extensions() const override { return ExtensionList; }
    bool ArchiveMode() const override;  // the list is a folder of an open archive (Archives())
    void SetMagnifierShape(int32_t size, double factor) override;

    // ---- Creation and teardown ----
    void ApplyViewerTheme(bool dark);
    void FreeViewerResources();
    // Tells every background job of the frame to stop, and waits for those that read or write the
    // shown picture, its neighbours and its edits (the archive thumbnails end with the frame).
    void StopWorkers();
    void FocusView() override;
    bool ViewVisible() const;
    void UpdateToolbarState() override;

    // ---- The owned objects, one per concern, each in the files named after its class ----
    TViewerFolderWalk& Walk();  // the list and the moves through it
    const TViewerFolderWalk& Walk() const;
    TViewerEdits& Edits() override;  // undo, redo, their menu states, the save question
    TWorkerEdits& WorkerEdits() override;  // edits of the shown picture made on a worker
    const TViewerEdits& Edits() const;
    TViewerGifPlayer& Gif() override;  // the animated GIF playing in GifPicture()
    TViewerButtons& Buttons();  // toolbar buttons, their enabled states, the open dialog
    TViewerMouse& Mouse();  // mouse buttons on the picture
    TViewerMenuStates& Menus();  // the picture's right-click menu, the main window's menu states
    TViewerArchive& Archives();  // archives browsed like folders
    const TViewerArchive& Archives() const;
    // Prefetch of the neighbour, the ring of screen-size pictures, the full-resolution reload of
    // a picture shown reduced (also ViewerFullSizeReload.cpp).
    TViewerPrefetch& Prefetch() override;
    TTiffPages& Pages() override;  // multi-page TIFF pages
    const TTiffPages& Pages() const;
    TViewerStatus& Status();  // status line, zoom label, processing panel, window caption
    // Camera RAW files: the plug-in, the converter, the preview; the GIF and PSD decoders the
    // viewer falls back on are in FallbackDecoders.h.
    TCameraRawLoader& Raw() override;
    TViewerKeys& Keys();  // keyboard commands
    TViewerZoom& Zoom();  // zoom commands, the fit, the opening zoom, the wheel (ViewerWheel.cpp)
    const TViewerZoom& Zoom() const;
    TViewerInfoPanel& Info();  // file information, EXIF and GPS, comment; the properties windows
    const TViewerInfoPanel& Info() const;
    TViewerCursors& Cursors();  // cursors, mouse modes, the hidden cursor, selection tracking
    const TViewerCursors& Cursors() const;
    TViewerOverlay& Overlay();  // drawing over the picture
    TViewerFullScreenLook& FullScreenLook() override;  // full-screen look and switches
    TFolderRefresh& FolderRefresh();  // the folder watcher and the 1500 ms refresh tick
    TViewerFileOps& FileOps();  // delete, rename, copy and move of the shown file
    // Quick effects and the tool windows: the launches and what they keep for the windows (the
    // histogram's channel, the draw board's passes and tool settings).
    TToolWindowLauncher& Tools();
    TViewerOptions& Options();  // the settings dialog, kept between uses
    TViewerLoadServices& LoadServices();  // loads for other windows' views
    TViewerTransforms& Transforms();  // turns and mirrors, in memory or on disk; the lossless crop
    TViewerSaveAs& SaveAs();
    // Helpers made with the view: the magnifier (bound in ViewerFrameMagnifier.cpp), touch
    // gestures, the menu, archive and info panels at the full-screen edges, dropped files, the
    // user's external editors.
    TMagnifier* Magnifier() const override;
    TViewerTouchGestures* Touch() const;
    TFullScreenEdgePanels* EdgePanels() const;
    TFileDrop* FileDrop() const;
    TExternalPrograms* ExternalPrograms() const override;

    // Shows the picture's menu at the mouse; the view is told where the mouse went meanwhile.
    void ShowImagePopupMenu(const QPoint& globalPos) override;

    // ---- What the other windows reach most: forwarded to Walk() ----
    bool OpenFolder(const QString& folder);
    bool OpenImageFile(const QString& path) override;
    void GoNextImage(bool wrap) override;
    void GoPreviousImage(bool wrap) override;

    // ---- Showing a file ----
    // Asks for the file; its picture comes on screen when the document's worker has read it.
    void ShowImageFile(const QString& path, int64_t size, TDateTime fileTime, const QString& nextName) override;
    // The shown picture's load (PictureDocument.h).
    TPictureDocument& Document() override;
    // The empty state: no file, no picture, no edits.
    void ClearCurrentImage() override;
    // Whether the record of the shown file and the picture on screen agree: the file named is the
    // one whose picture is shown, at its place in the list, with its size and format. What does
    // not is logged and put right (a file named but never shown is read again); the findings are
    // returned. Run by itself after every applied load; nothing while a load is pending.
    QStringList CheckShownRecord();

    // ---- The faces the owned objects are handed: the parts that are new names ----
    QWidget* FrameWidget() override { return this; }
    TVaruzIrView* View() const override { return VaruzIr; }
    QWidget* Panel() const override { return ImagePanel; }
    TProgramSettings* ProgramSettings() const override { return Settings; }
    TZoomControl& ZoomControl() override;
    TStatusDisplay& StatusDisplay() override;
    TCursorControl& CursorControl() override;
    TArchiveBrowsing& ArchiveBrowsing() override;
    TFolderMoves& FolderMoves() override;
    TInfoDisplay& InfoDisplay() override;
    bool InfoDisplayMade() const override;
    TButtonActions& ButtonActions() override;
    TMenuStateQueries& MenuStateQueries() override;
    TViewDoubleClick& ViewDoubleClick() override;
    TSaveProgress& SaveProgress() override;
    TKeyCommands& KeyCommands() override;
    TOptionsWindow& OptionsWindow() override;
    TEdgePanelControl* EdgePanelControl() const override;
    TFolderWatch* FolderWatch() override;
    bool RunCommand(TMainCommand command) override;

    // ---- Commands of the frame's own ----
    // Save As of the shown picture; the file is written on a worker while the window goes on.
    // done, when given, gets the outcome once the write has ended, or at once when nothing is
    // written (ViewerSaveAs.h).
    virtual void BntSaveClick(std::function<void(const TSaveAsOutcome&)> done = {});
    // The picture to the clipboard (ViewerFrameCopyImage.cpp).
    void CopyImage1Click() override;
    void CopyShownPicture();
    void Menu_AboutClick();
    // The options window, then the show over the shown list (ViewerFrameSlideShow.cpp).
    void StartSlideShow();

    // ---- TViewerFrameSettingsSource ----
    QString CurrentFolder() const override;
    int MagnifierSize() const override { return MagnifierSize_; }
    double MagnifierFactor() const override { return MagnifierFactor_; }
    double ViewZoom() const override;
    void SaveArchiveHistory() override;

    // ---- What the owned objects ask of the frame and how they move its shown entry ----
    bool SlideShowRunning() const override;
    bool LockedMode() const override;
    bool InFullScreen() const override;
    QWidget* DialogOwner() override;
    void ClearDisplay() override;
    void ShowLoadFailure(bool failed) override;
    // The message over the view for a read that failed; empty: none.
    void ShowLoadFailureMessage(const QString& message);
    void TakeSwipe(TShowContext& show) override;
    bool BeginPictureSwap(bool swipe) override;
    void FinishPictureLook(bool failed, const TShowContext& show, bool paintLocked) override;
    void MatchOriginalOrientation() override;
    bool CropBoardIsActive() const override { return CropBoardActive; }
    void SetCropBoardActive(bool active) override { CropBoardActive = active; }
    void SetListPosition(int32_t index) override;
    void SetCurrentPath(const QString& path) override;
    void SetSteppedBack(bool back) override;
    void NoteSwipe(int32_t direction, int64_t tick) override;
    // A window or a drag holds the view.
    void SetViewBusy(bool busy) override;
    void SetInfoSize(int32_t width, int32_t height) override;
    void NoteDiskState(const TFileStamp& state) override;
    // The shown file was renamed or moved to path.
    void NoteFileRenamed(const QString& path) override;
    // The shown file was written again: its time and size are read back from disk.
    void NoteFileRewritten() override;
    // The edits were written to a file; the next picture's question knows it.
    void NoteEditsSaved() override;

    // The file operations' questions (TViewerFileOps): the destination folder for a copy (mode
    // 0) or move (1), empty when cancelled; the new name, oldName when cancelled.
    QString RunCopyMoveDialog(int32_t mode, const QString& fileName) override;
    QString AskRenameName(const QString& oldName) override;
    // Runs the image-properties window modally.
    int RunPropertiesWindow(QDialog& window) override;
    // Runs the save dialog; true when the user confirmed a name (dialog.FileName()).
    bool RunSaveDialog(TSaveVaruzIrDialog& dialog) override;
    // Asks the user through the program's message box; returns the modal result.
    int32_t AskUser(const QString& text, int32_t dlgType, uint16_t buttons) override;
    // Runs the open dialog over DialogOwnerHandle; true when the user chose a file.
    bool ExecuteOwnedDialog(TOpenVaruzIrDialog& dialog) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The shown file's record, as the frame's own code writes it.
    TShownFileRecord& Record();
    // The constructor's steps, in their order (ViewerFrame.cpp).
    void MakeViewWidgets();
    void MakeEdits();
    void MakeDisplayParts();
    void MakeLoaders();
    void ReadStartSettings();
    void SetUpView();
    void MakeViewHelpers();
    void MakeCommandParts();
    void ShowEmptyState();
    // The steps of a show (ViewerFrameShow.cpp).
    void LeaveShownPicture();
    TPictureLoadRequest MakeLoadRequest(const QString& path, bool psd, const TShowContext& show);
    void ApplyLoadResult(TPictureLoadResult& result);
    void ShowRawPicture(const QString& path, int32_t rawCode, const TShowContext& show);
    // failure: what the window says of a read that gave no picture; empty when it was shown.
    // declaredType: the format the file's content declares, which a failure names.
    // animation: an animated GIF's frames as the worker read them.
    // read: the file's state as the worker read it; invalid for a picture from the caches.
    void FinishShow(const QString& path, const QString& failure, int32_t rawCode, int32_t declaredType,
                    const TShowContext& show, bool paintLocked, std::shared_ptr<TGifAnimation> animation,
                    const TFileStamp& read = {});
    void PresentShownPicture(const QString& path, const QString& failure, int32_t rawCode,
                             std::shared_ptr<TGifAnimation> animation);
    void ApplyAlphaRuleOfType();
    void RecordShownFile(const QString& path, bool failed, int32_t declaredType, const TShowContext& show,
                         const TFileStamp& read);
    // The record's size and time of the shown file are those of state, a read of it.
    void RecordFileState(const TFileStamp& state);
    // CheckShownRecord once the event loop runs again.
    void ScheduleShownRecordCheck();
    // Gives the magnifier the frame's zoom, fit and reload operations.
    void BindMagnifier();

    QLabel* MessageLabel = nullptr;
    TGifPicture* GifPic = nullptr;
    QStringList ExtensionList;
    bool CropBoardActive = false;
    double MagnifierFactor_ = 2.0;
    int32_t MagnifierSize_ = 500;
    TMainWindowHost* host_ = nullptr;
    bool shownCheckPosted_ = false;
    // The file the check asked for again: it is not asked for twice running.
    QString reshownFile_;
    // The owned objects (ViewerFrameParts.h): made in the constructor, torn down first.
    std::unique_ptr<TViewerFrameParts> parts_;
};
