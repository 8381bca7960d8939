// How the frame's owned objects reach one another: each other object through its narrow face
// (ZoomControl.h, StatusDisplay.h, ...), and the objects that reach nothing of the frame as they
// are. They are made one after another in the frame's constructor and call each other in turn, so
// they are asked for when used, not kept. Implemented by the frame.
#pragma once

class TArchiveBrowsing;
class TButtonActions;
class TCameraRawLoader;
class TCursorControl;
class TEdgePanelControl;
class TExternalPrograms;
class TFolderMoves;
class TFolderWatch;
class TInfoDisplay;
class TKeyCommands;
class TPictureDocument;
class TMagnifier;
class TMenuStateQueries;
class TOptionsWindow;
class TSaveProgress;
class TStatusDisplay;
class TTiffPages;
class TToolWindowHost;
class TVaruzIrProc;
class TViewDoubleClick;
class TViewerEdits;
class TWorkerEdits;
class TViewerFullScreenLook;
class TViewerGifPlayer;
class TViewerPrefetch;
class TZoomControl;

class TViewerPeers {
public:
    virtual TZoomControl& ZoomControl() = 0;
    virtual TStatusDisplay& StatusDisplay() = 0;
    virtual TCursorControl& CursorControl() = 0;
    virtual TArchiveBrowsing& ArchiveBrowsing() = 0;
    virtual TFolderMoves& FolderMoves() = 0;
    virtual TInfoDisplay& InfoDisplay() = 0;
    // False while the frame is still making its info panel.
    virtual bool InfoDisplayMade() const = 0;
    virtual TButtonActions& ButtonActions() = 0;
    virtual TMenuStateQueries& MenuStateQueries() = 0;
    virtual TViewDoubleClick& ViewDoubleClick() = 0;
    virtual TSaveProgress& SaveProgress() = 0;
    virtual TKeyCommands& KeyCommands() = 0;
    virtual TOptionsWindow& OptionsWindow() = 0;
    // Null until the frame made them.
    virtual TEdgePanelControl* EdgePanelControl() const = 0;
    virtual TFolderWatch* FolderWatch() = 0;
    virtual TMagnifier* Magnifier() const = 0;
    virtual TExternalPrograms* ExternalPrograms() const = 0;

    virtual TViewerPrefetch& Prefetch() = 0;
    // The shown picture's load and the shown file's record (PictureDocument.h).
    virtual TPictureDocument& Document() = 0;
    virtual TViewerEdits& Edits() = 0;
    virtual TWorkerEdits& WorkerEdits() = 0;
    virtual TTiffPages& Pages() = 0;
    virtual TViewerGifPlayer& Gif() = 0;
    virtual TVaruzIrProc& Undo() = 0;
    virtual TCameraRawLoader& Raw() = 0;
    virtual TViewerFullScreenLook& FullScreenLook() = 0;
    virtual TToolWindowHost& ToolHost() = 0;

protected:
    ~TViewerPeers() = default;
};
