// The objects the viewer frame owns, one per concern; they are torn down in the reverse of this
// order. The frame makes them in its constructor and its header takes their names from here; the
// owned objects ask whether another one is made yet through the frame's faces (ViewerPeers.h).
#pragma once

#include <memory>

class TProgramSettings;
class TToolWindowHost;
class TMagnifier;
class TViewerTouchGestures;
class TFullScreenEdgePanels;
class TFileDrop;
class TExternalPrograms;
class TViewerFolderWalk;
class TViewerEdits;
class TWorkerEdits;
class TUndoReadBack;
class TViewerGifPlayer;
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
class TPictureDocument;

struct TViewerFrameParts {
    // First, so that it goes last: the others hold the shown file's record, the shown picture's
    // parameters and its undo lists it keeps. The frame
    // stops its workers before anything goes.
    std::unique_ptr<TPictureDocument> document;
    std::unique_ptr<TViewerFolderWalk> walk;
    std::unique_ptr<TViewerEdits> edits;
    std::unique_ptr<TWorkerEdits> workerEdits;
    std::unique_ptr<TUndoReadBack> undoReadBack;
    std::unique_ptr<TViewerGifPlayer> gif;
    std::unique_ptr<TViewerButtons> buttons;
    std::unique_ptr<TViewerMouse> mouse;
    std::unique_ptr<TViewerMenuStates> menus;
    std::unique_ptr<TViewerArchive> archive;
    std::unique_ptr<TViewerPrefetch> prefetch;
    std::unique_ptr<TTiffPages> pages;
    std::unique_ptr<TViewerStatus> status;
    std::unique_ptr<TCameraRawLoader> raw;
    std::unique_ptr<TViewerKeys> keys;
    std::unique_ptr<TViewerZoom> zoom;
    std::unique_ptr<TViewerInfoPanel> info;
    std::unique_ptr<TViewerCursors> cursors;
    std::unique_ptr<TViewerOverlay> overlay;
    std::unique_ptr<TViewerFullScreenLook> fullScreenLook;
    // Children of the frame's widgets, which free them.
    TMagnifier* magnifier = nullptr;
    TViewerTouchGestures* touch = nullptr;
    TFullScreenEdgePanels* edgePanels = nullptr;
    TFileDrop* fileDrop = nullptr;
    TExternalPrograms* externalPrograms = nullptr;
    std::unique_ptr<TFolderRefresh> folderRefresh;
    std::unique_ptr<TViewerFileOps> fileOps;
    std::unique_ptr<TToolWindowLauncher> tools;
    std::unique_ptr<TViewerOptions> options;
    std::unique_ptr<TViewerLoadServices> loadServices;
    std::unique_ptr<TViewerTransforms> transforms;
    std::unique_ptr<TViewerSaveAs> saveAs;
    std::unique_ptr<TProgramSettings> ownSettings;
    std::unique_ptr<TToolWindowHost> toolHost;
};
