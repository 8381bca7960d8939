// The main window: the process hub whose one instance, MForm, carries the state every window
// reads (DPI, version class, processor count, folders, the settings object, the lists of
// external programs and songs, the viewer frame, full-screen state), together with the small
// helpers every dialog calls on it. Constructing it sets the fields to their start values
// only; FormCreate fills them from the system and the settings, places the window and arms
// the start timer that creates the viewer frame. Closing saves the placement and the
// settings. Its menus, toolbars, skins and full-screen switching are built elsewhere.
#pragma once

#include <QList>
#include <QRect>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "app/WindowSwitches.h"
#include "shell/ProgramWindow.h"
#include "shell/SettingsFile.h"
#include "viewer/ViewerFrameSettingsSource.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QTimer;
class TProgramSettings;
class TFImageViewer;
class TFullScreeWin;
class TAppearanceSkins;
class TMainMenus;
class TMainToolbars;
class TMainWindowTouch;
class TMainWindowHost;
class TMainWindowHostAdapter;
class TXPHintWindow;
class TMyMessager;
class TMyStringCollection10;
class TModalHandOffKeeper;
class TModalWindowFocus;
class TKeysAfterCommands;
struct TIEPlatformServices;
using TIEPlatformServicesPtr = std::shared_ptr<const TIEPlatformServices>;
class TStartPictureDecode;

class TMForm : public QMainWindow, public TProgramWindow {
    Q_OBJECT
public:
    // commandLinePath: the file, folder or archive named on the command line (empty when none);
    // services: the platform's services for the image I/O of the windows (none: no video,
    // metafiles, web addresses, scanners, cameras or save-option dialogs).
    explicit TMForm(QString commandLinePath = {}, TIEPlatformServicesPtr services = nullptr, QWidget* parent = nullptr);
    ~TMForm() override;

    // The file, folder or archive named on the command line, as a path (empty when none).
    const QString CommandLinePath;
    const TIEPlatformServicesPtr Services;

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
    // A modal window of the viewer frame runs: bringing the window forward leaves the focus alone.
    bool ModalDialogShown = false;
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
    // Far in the past: the program's clock starts at 0, and the first switch must not look like a repeat.
    int64_t LastFullScreenSwitchTick = INT64_MIN / 2;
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

    // ---- Creation, start timer, hand-off and closing (MainWindow.cpp) ----

    // Fills the fields from the system and the settings, builds the window's panels and
    // places it; sets FormReady at the end. Failures end it silently.
    void FormCreate();
    // Shows the window as the start asks (normal or maximised); nothing in a full-screen start.
    void ShowAtStart();
    // A reading of the start picture begun before the application object (it loaded the JPEG
    // plug-in, which the window then holds): FormCreate keeps it when it reads what the first
    // show will ask for, else stops it and reads the picture anew.
    void AdoptEarlyStartDecode(std::unique_ptr<TStartPictureDecode> decode);
    // The start timer's single tick: creates and places the viewer frame, opens StartPath.
    void LoadingTimerTimerTimer();
    // The status the process ends with: 1 once a start target that cannot be shown has ended
    // the program (after its message), else 0.
    int32_t ExitStatus = 0;
    void FormActivate();
    // The hand-off receivers; both answer 1 for the path message. A path that cannot be shown
    // is told in a box; what is shown stays.
    void WMActivateInstance();
    int32_t WMCopyData(const QString& path);
    // What opening a start target or a handed-over path came to.
    enum class TOpenTarget { Shown, Missing, NoImages, Unreadable, NotAFile };
    // Opens a file, an archive or a folder as a start or a hand-off does. A folder without
    // pictures is left unopened, so what is shown stays, and so is anything but a file or a
    // folder (a named pipe, a device). When reportArchiveFailures is off, a file that is no
    // archive either is left for the caller to tell.
    TOpenTarget OpenTargetPath(const QString& path, bool reportArchiveFailures);
    void BringMainWindowToFront();
    void InitMessager(int32_t buttonWidth);
    void ApplyTopMost();
    void OwnDialogWindow(QWidget* dialog) override;
    // Closing: may the window close (asks the frame to save edits), then the shutdown work.
    bool FormCloseQuery();
    // The end of the program, from the window or from full screen, as a key, a button or the
    // session asks for it: carried out once no modal window is up and the picture's edits,
    // writes and waiting commands are done, with the question about unsaved edits then.
    void AskClose();
    // The session ends: the program's modal windows are closed as their title bar's close does,
    // now and while the close waits, so that the close, which waits for them, comes with its
    // question about unsaved edits.
    void EndSession();
    // A picture being written, edited on a worker or with commands waiting holds the close: it
    // comes after them, and asks about their edits.
    bool CloseMustWait() const;
    void FormClose();
    void FreeOwnedObjects();
    // DPI class 0..5 of a screen resolution.
    static int32_t DpiClassOf(int32_t dpi);
    // Start mode: the window is not shown and the target opens full screen.
    bool FullScreenStart = false;
    bool PlaceMaximized = false;

    TMyMessager* Messager = nullptr;
    TMyStringCollection10* StandardMsgs = nullptr;
    QTimer* LoadingTimer = nullptr;
    QTimer* FullScreenTimer = nullptr;
    QWidget* BackPanel = nullptr;
    QWidget* MenuPanel = nullptr;
    QWidget* TopMenuPanel = nullptr;
    QWidget* ControlPanel = nullptr;
    QWidget* ClientPanel = nullptr;
    QWidget* Splitter1 = nullptr;
    QStatusBar* TBXStatusBar1 = nullptr;
    QLabel* StatusPanels[4] = {};
    // ---- Position box, zoom box and the full-screen title (written by the viewer frame) ----
    QLineEdit* FileIDLabel = nullptr;
    QComboBox* ZoomCombobox1 = nullptr;
    // Not 0 while the program itself changes the zoom box: its handlers then ignore the change.
    int32_t ZoomCombobox1Tag = 0;
    // The caption of TopMenuPanel, shown centred on it.
    QLabel* TopMenuPanelCaption = nullptr;
    // The user chose an item of the zoom box, or pressed Enter in it: the frame applies it.
    void ZoomCombobox1Click();
    // ---- end of the position box, zoom box and full-screen title ----

    // ---- Menus, toolbars, appearance, keys and wheel, touch and full screen ----
    // Each concern with state of its own lives in its own class; the window owns them and
    // forwards to them. Built by FormCreate.
    TMainMenus* Menus = nullptr;
    TMainToolbars* Toolbars = nullptr;
    TAppearanceSkins* Appearance = nullptr;
    TMainWindowTouch* Gestures = nullptr;
    TXPHintWindow* HintWindow = nullptr;
    // The commands' enabled state from the frame's list and image; the frame calls it after
    // it shows, steps or edits.
    void UpdateCommandStates();
    // The window's own key table (MainWindowKeys.cpp); key is a Qt key code and becomes 0 when
    // taken. It sees every key of the main and the full-screen window first.
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
    // The keys while the animated-GIF picture is shown; true when a row took the key.
    bool GifKeyDown(int key, Qt::KeyboardModifiers shift);
    // Whether a row of the GIF table would take the key (the picture then gets it before any
    // menu shortcut).
    bool GifKeyWanted(int key, Qt::KeyboardModifiers shift) const;
    void FormMouseWheel(bool up, Qt::KeyboardModifiers shift, bool& handled);
    // The position edit's keys: Enter goes to the typed position, Page Up and Down step.
    bool FileIDLabelKeyDown(int key, Qt::KeyboardModifiers shift);
    // The leading decimal digits of the trimmed text ("12abc" 12); 0 when there are none.
    static int32_t ParseLeadingNumber(const QString& text);
    // Lays out the command bar: the toolbar buttons and boxes that no longer fit before the
    // full-screen button are hidden, right end first.
    void ControlPanelResize();

    // Full screen (MainWindowFullScreen.cpp). ToggleFullScreen enters full screen (opening path
    // there when given) and returns only when full screen has ended; called while full screen
    // is on, it leaves it.
    void ToggleFullScreen(const QString& path = QString());
    // Asks about unsaved edits and ends full screen and the program; run by the close switch.
    void CloseFromFullScreen();
    void RestoreWindowLayout();
    // The full-screen window is closing to show the window: no key typed meanwhile is lost.
    void KeepKeysAsFullScreenGoes();
    // Switches asked for from inside a handler of a control that the switch moves run 20 ms
    // later, outside that handler; a second request before then replaces the first.
    void QueueToggleFullScreen();
    void QueueExitFullScreen();
    void QueueCloseFromFullScreen();
    void FullScreenTimerTimer();
    int32_t FullScreenTimerTag = 0;
    // A switch asked for by a menu or a button: carried out in turn with those of keys and
    // timers, once the program is back at its window's level.
    void AskSwitch(TWindowSwitches::TSwitch what);
    // A switch is asked for and not yet carried out.
    bool SwitchWanted() const;
    void BntFullScreenClick();
    void BntExitClick();
    void BntTerminateClick();
    void BntMinimizeClick();
    void TopMenuPanelDblClick();
    // The frame's guarded switch (middle button): every request is stored in
    // LastFullScreenSwitchTick; only one more than 500 ms after the previous one switches.
    void FullScreenSwitchGuarded(int64_t tickMs);
    // Milliseconds of a monotonic clock, the tick count of the switches.
    static int64_t TickCount();

    // Settings file (SettingsFile.cpp).
    void ResolveSettingsFolders();
    bool LoadProgramSettings();
    void SaveSettingsLocked();
    void SaveProgramSettings();
    void SaveWindowRect();
    TResampleFilter GetZoomFilter() const;
    static QString GetDefaultPaperSizes();

    // What the viewer frame and the windows it opens ask of the main window; handed to the frame.
    TMainWindowHost& ViewerHost();

    // What the shared services read of the main window.
    QWidget* ProgramWidget() override { return this; }
    bool ProgramReady() const override { return FormReady; }
    int32_t ProgramScreenDPI() const override { return ScreenDPI; }
    int32_t ProgramScrollBarWidth() const override { return ScrollBarWidth; }
    TMyMessager* ProgramMessager() override { return Messager; }
    TProgramSettings* ProgramSettings() override { return Settings.get(); }
    void CenterOnProgramMonitor(QWidget* form) override { CenterFormOnMainMonitor(form); }
    bool ProgramHasViewer() const override { return Viewer != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TFullScreeWin;
    void BuildMainCommands();
    void StartLoadingTimer();
    void BuildPanels();
    void PlaceWindow();
    void CloseModalWindows();
    // A running slide show ends: a session's close waits for the window's own loop.
    void StopSlideShow();
    // Tells why a path is not shown, in a box over the window that does not hold up the event
    // loop. For the start target it is told on stderr too, and closing the box ends the
    // program with a failure status.
    void ReportTargetFailure(TOpenTarget result, const QString& path, bool startTarget);
    bool closed_ = false;
    bool sessionEnds_ = false;
    // The zoom box took the focus from a click that is still to be released.
    bool zoomBoxClicked_ = false;
    // The depth of full screen's own event loop while it runs, else 0.
    int fullScreenLoopLevel_ = 0;
    TWindowSwitches* switches_ = nullptr;
    bool AtWindowLevel() const;
    bool FullScreenComesOrGoes() const;
    bool RunSwitch(TWindowSwitches::TSwitch what);
    bool jpegPluginLoaded_ = false;
    // The filter that sees every key of the program first; it reads this window's fields.
    QObject* keyPreview_ = nullptr;
    // The start file's picture, read while the window is built; handed to the viewer frame.
    std::unique_ptr<TStartPictureDecode> startDecode_;
    std::unique_ptr<TStartPictureDecode> earlyDecode_;
    void StartPictureDecodeAtStart();
    TModalHandOffKeeper* handOffKeeper_ = nullptr;
    TModalWindowFocus* modalFocus_ = nullptr;
    std::unique_ptr<TKeysAfterCommands> keysAfterCommands_;
    std::unique_ptr<TMainWindowHostAdapter> viewerHost_;
};

// Window placement at start. The saved rectangle is used only when the desktop (the union of
// all monitors) has the saved size and the saved corner lies at most 300 px before its left or
// top edge and inside it; otherwise the window takes 3/4 of the first monitor (at least 870 px
// wide on monitors of 1000 px and more), centred in that monitor's work area.
struct TWindowPlacementInput {
    QRect Desktop;
    QRect FirstMonitor;
    QRect FirstMonitorWork;
    int32_t lastX = 0, lastY = 0, lastWidth = 0, lastHeight = 0, lastScreenWidth = 0, lastScreenHeight = 0;
};
struct TWindowPlacement {
    QRect Rect;
    bool SavedUsed = false;
};
TWindowPlacement ComputeWindowPlacement(const TWindowPlacementInput& in);

// The one main window; null before start-up and after it is destroyed.
extern TMForm* MForm;
