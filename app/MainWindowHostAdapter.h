// The main window's answers to the windows below it: each forwards to the main window's state,
// panels, menus and toolbars.
#pragma once

#include "shell/MainWindowHost.h"

class TMForm;

// Holds only a reference to the form and owns nothing, so the form must outlive the adapter and
// everything that still calls through it.
class TMainWindowHostAdapter final : public TMainWindowHost {
public:
    explicit TMainWindowHostAdapter(TMForm& form) : f_(form) {}

    bool FormReady() const override;
    bool InFullScreen() const override;
    bool LockedMode() const override;
    bool ReturnToWindow() const override;
    bool CopyDataBusy() const override;
    // Returned by reference: the caller reads and sets the flag through the same call, as with
    // ModalDialogShown and ArchiveOpening below. An implementation has to hand out lasting
    // storage, not a local or a converted value.
    bool& SlideShowRunning() override;
    bool& ModalDialogShown() override;
    bool& ArchiveOpening() override;
    int32_t ThumbCellSize() const override;
    int32_t ScrollBarWidth() const override;
    int32_t WinVersionClass() const override;
    int32_t MenuPanelHeight() const override;
    bool WICResampleUsable() const override;
    TResampleFilter GetZoomFilter() const override;
    const QWidget* Viewer() const override;
    TProgramSettings* Settings() override;
    TMyMessager* Messager() override;
    QString ProgramFolder() const override;
    QString UserFolder() const override;
    // The caller shares ownership and may keep the services beyond this call, but cannot change
    // them through the pointer.
    std::shared_ptr<const TIEPlatformServices> PlatformServices() const override;
    QString LocalFolder() const override;
    // A mutable reference, so the caller's edits land in the list itself.
    // TMForm::LoadProgramSettings assigns the form's lists anew, so do not hold on to elements
    // across a reload.
    QList<TExProgram>& ExProgramList() override;
    QList<TSlideShowMP3>& SongList() override;

    void ShowWaitCursor() override;
    void ShowDefaultCursor() override;

    QWidget* Window() override;
    QWidget* FullScreenWindow() override;
    QWidget* MenuPanel() override;
    QWidget* ClientPanel() override;
    QLabel* TopMenuPanelCaption() override;
    QStatusBar* StatusBar() override;
    QLabel* StatusPanel(int index) override;
    QLineEdit* FileIDLabel() override;
    QComboBox* ZoomCombobox() override;
    int32_t ZoomComboboxTag() const override;
    QWidget* Splitter1() override;
    QWidget* ZipListPanel() override;
    // Runs the other way from the getters around it: here the caller hands widgets up to the main
    // window.
    void SetArchivePanelControls(QWidget* zipListPanel, QWidget* mSplit, QWidget* zipTree, QWidget* splitter1) override;
    void PlaceFullScreenWindow() override;
    void ApplyTopMost() override;

    QAction* MenuItem(const QString& objectName) override;
    bool MenuItemAvailable(const QAction* item) const override;
    QMenu* EditWithMenu() override;
    QMenu* LosslessMenu() override;
    QMenu* ViewMenu() override;
    bool SlideShowCommandEnabled() const override;
    TViewerToolbarButtons ToolbarButtons() override;
    QCheckBox* SmoothCheckBox() override;
    void UpdateCommandStates() override;
    void RunExitCommand() override;

    void QueueToggleFullScreen() override;
    void QueueExitFullScreen() override;
    void QueueCloseFromFullScreen() override;
    void FullScreenSwitchGuarded(int64_t tickMs) override;
    void MenuFullScreenClick() override;
    void BntFullScreenClick() override;
    void BntExitClick() override;
    void BringMainWindowToFront() override;
    // True means the key was taken. The key comes by value, so unlike TMForm::FormKeyDown this
    // cannot report by zeroing it.
    bool GifKeyDown(int key, Qt::KeyboardModifiers shift) override;

    void RestoreFPUControlWord() override;
    void SaveSettingsLocked() override;

private:
    TMForm& f_;
};
