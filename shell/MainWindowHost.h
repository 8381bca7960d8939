// What the windows below the main window (the viewer frame and what it owns, the editing windows)
// ask of the main window. The main window hands it to the frame at creation, and the frame hands it
// on. A frame made without a main window has none and behaves as the program does while no main
// window exists.
#pragma once

#include "imaging/IEResample.h"
#include "shell/SettingsFile.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QWidget;
class TMyMessager;
class TProgramSettings;
struct TIEPlatformServices;

// The toolbar buttons whose enabled state follows the frame.
struct TViewerToolbarButtons {
    QAction* Save = nullptr;
    QAction* Previous = nullptr;
    QAction* Next = nullptr;
    QAction* ZoomIn = nullptr;
    QAction* ZoomOut = nullptr;
    QAction* ActualSize = nullptr;
};

class TMainWindowHost {
public:
    virtual ~TMainWindowHost() = default;

    // ---- State the frame reads, and the few flags it raises while it works ----
    virtual bool FormReady() const = 0;
    virtual bool InFullScreen() const = 0;
    virtual bool LockedMode() const = 0;
    virtual bool ReturnToWindow() const = 0;
    virtual bool CopyDataBusy() const = 0;
    virtual bool& SlideShowRunning() = 0;
    virtual bool& ModalDialogShown() = 0;
    virtual bool& ArchiveOpening() = 0;
    virtual int32_t ThumbCellSize() const = 0;
    virtual int32_t ScrollBarWidth() const = 0;
    virtual int32_t WinVersionClass() const = 0;
    virtual int32_t MenuPanelHeight() const = 0;
    virtual bool WICResampleUsable() const = 0;
    virtual TResampleFilter GetZoomFilter() const = 0;
    // The frame the main window shows (to tell it from a frame of its own making).
    virtual const QWidget* Viewer() const = 0;
    virtual TProgramSettings* Settings() = 0;
    virtual TMyMessager* Messager() = 0;
    // Folders end with "/" when set.
    virtual QString ProgramFolder() const = 0;
    virtual QString UserFolder() const = 0;
    virtual QString LocalFolder() const = 0;
    // The platform services that the image I/O components of the windows are created with (video,
    // metafiles, web addresses, scanners, cameras, the save dialogs); null when there are none.
    virtual std::shared_ptr<const TIEPlatformServices> PlatformServices() const = 0;
    virtual QList<TExProgram>& ExProgramList() = 0;
    virtual QList<TSlideShowMP3>& SongList() = 0;

    // ---- Cursors ----
    virtual void ShowWaitCursor() = 0;
    virtual void ShowDefaultCursor() = 0;

    // ---- The window, its panels and the controls the frame writes ----
    virtual QWidget* Window() = 0;
    // The full-screen window while it exists, else null.
    virtual QWidget* FullScreenWindow() = 0;
    virtual QWidget* MenuPanel() = 0;
    virtual QWidget* ClientPanel() = 0;
    virtual QLabel* TopMenuPanelCaption() = 0;
    virtual QStatusBar* StatusBar() = 0;
    // Panels 0..3 of the status bar; null outside.
    virtual QLabel* StatusPanel(int index) = 0;
    virtual QLineEdit* FileIDLabel() = 0;
    virtual QComboBox* ZoomCombobox() = 0;
    // Not 0 while the program itself changes the zoom box.
    virtual int32_t ZoomComboboxTag() const = 0;
    virtual QWidget* Splitter1() = 0;
    virtual QWidget* ZipListPanel() = 0;
    // The archive panel's controls whose sizes the window placement keeps; nulls when it goes.
    virtual void SetArchivePanelControls(QWidget* zipListPanel, QWidget* mSplit, QWidget* zipTree,
                                         QWidget* splitter1) = 0;
    // Moves the full-screen window onto its monitor again, and keeps the windows on top as the
    // settings say (after the settings dialog's OK).
    virtual void PlaceFullScreenWindow() = 0;
    virtual void ApplyTopMost() = 0;

    // ---- Menus and toolbar ----
    // The menu item or toolbar button of that object name, or null.
    virtual QAction* MenuItem(const QString& objectName) = 0;
    // False when the item runs a command that the frame does not have.
    virtual bool MenuItemAvailable(const QAction* item) const = 0;
    virtual QMenu* EditWithMenu() = 0;
    virtual QMenu* LosslessMenu() = 0;
    virtual QMenu* ViewMenu() = 0;
    virtual bool SlideShowCommandEnabled() const = 0;
    virtual TViewerToolbarButtons ToolbarButtons() = 0;
    // The toolbar's smooth-view box, or null.
    virtual QCheckBox* SmoothCheckBox() = 0;
    // The main window's command states from the frame's state.
    virtual void UpdateCommandStates() = 0;
    // The File menu's Exit.
    virtual void RunExitCommand() = 0;

    // ---- Full screen and the window ----
    virtual void QueueToggleFullScreen() = 0;
    virtual void QueueExitFullScreen() = 0;
    virtual void QueueCloseFromFullScreen() = 0;
    virtual void FullScreenSwitchGuarded(int64_t tickMs) = 0;
    virtual void MenuFullScreenClick() = 0;
    virtual void BntFullScreenClick() = 0;
    virtual void BntExitClick() = 0;
    virtual void BringMainWindowToFront() = 0;
    // The keys of the animated-GIF picture; true when one was taken.
    virtual bool GifKeyDown(int key, Qt::KeyboardModifiers shift) = 0;

    // ---- Program services ----
    virtual void RestoreFPUControlWord() = 0;
    virtual void SaveSettingsLocked() = 0;
};
