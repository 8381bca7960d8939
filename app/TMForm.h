// The main window object: the process hub whose one instance, MForm, carries the state every
// window reads (DPI, version class, processor count, folders, the settings object, the lists
// of external programs and songs, the viewer frame, full-screen state), together with the
// small helpers every dialog calls on it. Its creation (what fills the fields from the system
// and the settings) and its menus, panels and full-screen switching are built elsewhere; this
// class holds the fields with their start values, the shared helpers and the settings file.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <mutex>

#include "app/ViewerFrameServices.h"

class TProgramSettings;
class TFImageViewer;
class TFullScreeWin;

// An external editor of the settings' program list.
struct TExProgram {
    QString DisplayName;
    QString ProgramPath;
    int32_t IconIndex = -1;
    QString Parameters;
};

// A song of the slide show's music list.
struct TSlideShowMP3 {
    QString DisplayName;
    QString FilePath;
    int32_t Index = -1;
};

class TMForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMForm(QWidget* parent = nullptr);
    ~TMForm() override;

    bool AppTaskbarHidden = false;
    bool WindowLayoutRestored = false;
    int32_t DPIClass = 0;
    int32_t ScreenDPI = 96;
    int32_t ScrollBarWidth = 0;
    int32_t ThumbCellSize = 150;
    uint16_t SavedFPUControlWord = 0;
    bool NoViewFocus = false;
    bool ArchiveOpening = false;
    bool CopyDataBusy = false;
    int32_t WinVersionClass = 7;
    int32_t CPUCount = 1;
    bool FormReady = false;
    QString StartPath;
    bool InFullScreen = false;
    bool SlideShowRunning = false;
    std::unique_ptr<TProgramSettings> Settings;
    // Folders end with "/" when set.
    QString ProgramFolder;
    QString UserFolder;
    QString LocalFolder;
    QList<TExProgram> ExProgramList;
    QList<TSlideShowMP3> SongList;
    QString ArchivePath;
    int32_t ArchiveIndex = -1;
    TFImageViewer* Viewer = nullptr;
    bool ReturnToWindow = false;
    bool LockedMode = false;
    TFullScreeWin* FullScreenWin = nullptr;
    int32_t MenuPanelHeight = 0;
    int64_t LastFullScreenSwitchTick = 0;
    int32_t HiddenAttrCache = -1;
    bool NoWaitCursor = false;
    std::recursive_mutex ArchiveLock;  // serialises archive extraction across threads
    bool TouchAvailable = false;

    // What the settings save reads of the viewer frame; set by the frame while it exists.
    TViewerFrameSettingsSource* ViewerSettingsSource = nullptr;
    // Controls of the archive panel whose sizes the window placement keeps; null until built.
    QWidget* ZipListPanel = nullptr;
    QWidget* MSplit = nullptr;
    QWidget* ZipTree = nullptr;
    // The platform scaler may serve the view's filter (process-wide value of the imaging core).
    bool WICResampleUsable = false;

    // Cursors. "Reset" clears every override first, so the new cursor always takes effect.
    void ShowWaitCursor();
    void ForceWaitCursor();
    void ShowDefaultCursor();
    // Centres form on the full bounds of the monitor that shows the main window.
    void CenterFormOnMainMonitor(QWidget* form);
    // Gives form a client area of exactly width x height.
    void SetFormClientSize(QWidget* form, int width, int height);
    // Loads the floating-point control state saved at creation when a library changed it.
    void RestoreFPUControlWord();
    void SaveFPUControlWord();

    // Settings file (SettingsFile.cpp).
    void ResolveSettingsFolders();
    bool LoadProgramSettings();
    void SaveSettingsLocked();
    void SaveProgramSettings();
    void SaveWindowRect();
    TResampleFilter GetZoomFilter() const;
    static QString GetDefaultPaperSizes();
};

// The one main window; null before start-up and after it is destroyed.
extern TMForm* MForm;
