// The viewer frame: the image viewer and browser that the main window creates once and hosts.
// It owns the image view, the current list of images (a folder's picture files in natural
// order), the index of the shown entry, the record of the shown file and the undo lists of the
// shown picture. Nearly every command of the main window forwards to a method of this class.
//
// Split by concern: ViewerFrame.cpp (creation, teardown, theme, helpers) and ViewerFrameShow.cpp
// (showing a file, the opening zoom); every other concern is an object the frame owns, in files
// of its own, reached through its accessor.
#pragma once

#include "viewer/GifPicture.h"
#include "viewer/FileList.h"
#include "viewer/ShownFileRecord.h"
#include "viewer/ViewerFrameParts.h"
#include "viewer/ViewerFrameSettingsSource.h"
#include "views/ImageViewInput.h"

#include <QPoint>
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
class TPictureDocument;
class TVaruzIrView;
struct TPictureLoadRequest;
struct TPictureLoadResult;
struct TShowContext;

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
    QLabel* Message() const { return MessageLabel; }
    // Centred picture in which an animated GIF plays, in place of the view (Gif()).
    TGifPicture* GifPicture() const { return GifPic; }
    // The settings object: the main window's, or the frame's own defaults without one.
    TProgramSettings* Settings = nullptr;
    // The processing component of the shown picture: its undo and redo lists.
    TVaruzIrProc& Undo();

    // ---- State ----
    // The list, the position in it and the record of the shown file (ShownFileRecord.h), which
    // the document keeps.
    const TShownFileRecord& Shown() const;
    const TMyFileList& Files() const;
    const QStringList& Extensions() const { return ExtensionList; }
    bool ArchiveMode() const;  // the list is a folder of an open archive (Archives())
    void SetMagnifierShape(int32_t size, double factor);

    // ---- Creation and teardown ----
    void ApplyViewerTheme(bool dark);
    void FreeViewerResources();
    void FocusView();
    bool ViewVisible() const;
    void UpdateToolbarState();

    // ---- The owned objects, one per concern, each in the files named after its class ----
    TViewerFolderWalk& Walk();  // the list and the moves through it
    const TViewerFolderWalk& Walk() const;
    TViewerEdits& Edits();  // undo, redo, their menu states, the save question
    const TViewerEdits& Edits() const;
    TViewerGifPlayer& Gif();  // the animated GIF playing in GifPicture()
    TViewerButtons& Buttons();  // toolbar buttons, their enabled states, the open dialog
    TViewerMouse& Mouse();  // mouse buttons on the picture
    TViewerMenuStates& Menus();  // the picture's right-click menu, the main window's menu states
    TViewerArchive& Archives();  // archives browsed like folders
    const TViewerArchive& Archives() const;
    // Prefetch of the neighbour, the ring of screen-size pictures, the full-resolution reload of
    // a picture shown reduced (also ViewerFullSizeReload.cpp).
    TViewerPrefetch& Prefetch();
    TTiffPages& Pages();  // multi-page TIFF pages
    const TTiffPages& Pages() const;
    TViewerStatus& Status();  // status line, zoom label, processing panel, window caption
    // Camera RAW files: the plug-in, the converter, the preview; the GIF and PSD decoders the
    // viewer falls back on are in FallbackDecoders.h.
    TCameraRawLoader& Raw();
    TViewerKeys& Keys();  // keyboard commands
    TViewerZoom& Zoom();  // zoom commands, the fit, the opening zoom, the wheel (ViewerWheel.cpp)
    const TViewerZoom& Zoom() const;
    TViewerInfoPanel& Info();  // file information, EXIF and GPS, comment; the properties windows
    const TViewerInfoPanel& Info() const;
    TViewerCursors& Cursors();  // cursors, mouse modes, the hidden cursor, selection tracking
    const TViewerCursors& Cursors() const;
    TViewerOverlay& Overlay();  // drawing over the picture
    TViewerFullScreenLook& FullScreenLook();  // full-screen look and switches
    TFolderRefresh& FolderRefresh();  // the folder watcher and the 1500 ms refresh tick
    TViewerFileOps& FileOps();  // delete, rename, copy and move of the shown file
    // Quick effects and the tool windows: the launches and what they keep for the windows (the
    // histogram's channel, the draw board's passes and tool settings).
    TToolWindowLauncher& Tools();
    TViewerOptions& Options();  // the settings dialog, kept between uses
    TViewerLoadServices& LoadServices();  // loads for other windows' views
    TViewerTransforms& Transforms();  // turns and mirrors, in memory or on disk; the lossless crop
    TViewerSaveAs& SaveAs();
    // The block itself, for the few that ask whether another owned object is made yet.
    const TViewerFrameParts& Parts() const { return *parts_; }
    // Helpers made with the view: the magnifier (bound in ViewerFrameMagnifier.cpp), touch
    // gestures, the menu, archive and info panels at the full-screen edges, dropped files, the
    // user's external editors.
    TMagnifier* Magnifier() const;
    TViewerTouchGestures* Touch() const;
    TFullScreenEdgePanels* EdgePanels() const;
    TFileDrop* FileDrop() const;
    TExternalPrograms* ExternalPrograms() const;

    // Shows the picture's menu at the mouse; the view is told where the mouse went meanwhile.
    virtual void ShowImagePopupMenu(const QPoint& globalPos);

    // ---- What the other windows reach most: forwarded to Walk() ----
    bool OpenFolder(const QString& folder);
    bool OpenImageFile(const QString& path);
    void GoNextImage(bool wrap);
    void GoPreviousImage(bool wrap);

    // ---- Showing a file ----
    // Asks for the file; its picture comes on screen when the document's worker has read it.
    void ShowImageFile(const QString& path, int64_t size, TDateTime fileTime, const QString& nextName);
    // The shown picture's load (PictureDocument.h).
    TPictureDocument& Document();
    // The empty state: no file, no picture, no edits.
    void ClearCurrentImage();

    // ---- Commands of the frame's own ----
    // Save As of the shown picture; true only when the file was written.
    virtual bool BntSaveClick();
    // The picture to the clipboard (ViewerFrameCopyImage.cpp).
    void CopyImage1Click();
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
    bool SlideShowRunning() const;
    bool LockedMode() const;
    bool InFullScreen() const;
    QWidget* DialogOwner();
    void ClearDisplay();
    void ShowLoadFailure(bool failed);
    void MatchOriginalOrientation();
    bool CropBoardIsActive() const { return CropBoardActive; }
    void SetCropBoardActive(bool active) { CropBoardActive = active; }
    void SetListPosition(int32_t index);
    void SetCurrentPath(const QString& path);
    void SetSteppedBack(bool back);
    void NoteSwipe(int32_t direction, int64_t tick);
    // A window or a drag holds the view.
    void SetViewBusy(bool busy);
    void SetInfoSize(int32_t width, int32_t height);
    void SetDiskFileTime(TDateTime time);
    // The shown file was renamed or moved to path.
    void NoteFileRenamed(const QString& path);
    // The shown file was written again: its time and size are read back from disk.
    void NoteFileRewritten();
    // The edits were written to a file; the next picture's question knows it.
    void NoteEditsSaved();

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
    bool BeginPictureSwap(bool swipe);
    void ApplyLoadResult(TPictureLoadResult& result);
    void ShowRawPicture(const QString& path, int32_t rawCode, const TShowContext& show);
    void FinishShow(const QString& path, bool failed, int32_t rawCode, const TShowContext& show, bool paintLocked);
    void PresentShownPicture(const QString& path, bool failed, int32_t rawCode);
    void RecordShownFile(const QString& path, bool failed, const TShowContext& show);
    // Gives the magnifier the frame's zoom, fit and reload operations.
    void BindMagnifier();

    QLabel* MessageLabel = nullptr;
    TGifPicture* GifPic = nullptr;
    QStringList ExtensionList;
    bool CropBoardActive = false;
    double MagnifierFactor_ = 2.0;
    int32_t MagnifierSize_ = 500;
    TMainWindowHost* host_ = nullptr;
    // The owned objects (ViewerFrameParts.h): made in the constructor, torn down first.
    std::unique_ptr<TViewerFrameParts> parts_;
};
