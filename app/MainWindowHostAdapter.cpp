/*
 * Lets the viewer frame read and drive the main window without holding the window's own type:
 * calls are answered from the fields of f_ or forwarded to its methods. No state is kept here, so
 * an answer is as current as the window's field at the moment of the call. Menus, toolbars,
 * gestures and the full-screen window exist for only part of the window's life, so code that goes
 * through them tests the pointer first and otherwise falls back to null, a default or doing
 * nothing.
 */
#include "app/MainWindowHostAdapter.h"
#include "app/MainWindowTouch.h"

#include "app/FullScreenWindow.h"
#include "app/MainMenus.h"
#include "app/MainToolbars.h"
#include "app/MainWindow.h"
#include "viewer/ViewerFrame.h"

#include <QCheckBox>
#include <QLabel>
#include <QStatusBar>

bool TMainWindowHostAdapter::FormReady() const { return f_.FormReady; }
bool TMainWindowHostAdapter::InFullScreen() const { return f_.InFullScreen; }
bool TMainWindowHostAdapter::LockedMode() const { return f_.LockedMode; }
bool TMainWindowHostAdapter::ReturnToWindow() const { return f_.ReturnToWindow; }
bool TMainWindowHostAdapter::CopyDataBusy() const { return f_.CopyDataBusy; }
// Returned by reference, like the two below: an assignment by the caller lands directly in the
// window's field, and nothing else is told of the change.
bool& TMainWindowHostAdapter::SlideShowRunning() { return f_.SlideShowRunning; }
bool& TMainWindowHostAdapter::ModalDialogShown() { return f_.ModalDialogShown; }
bool& TMainWindowHostAdapter::ArchiveOpening() { return f_.ArchiveOpening; }
int32_t TMainWindowHostAdapter::ThumbCellSize() const { return f_.ThumbCellSize; }
int32_t TMainWindowHostAdapter::ScrollBarWidth() const { return f_.ScrollBarWidth; }
int32_t TMainWindowHostAdapter::WinVersionClass() const { return f_.WinVersionClass; }
int32_t TMainWindowHostAdapter::MenuPanelHeight() const { return f_.MenuPanelHeight; }
bool TMainWindowHostAdapter::WICResampleUsable() const { return f_.WICResampleUsable; }
TResampleFilter TMainWindowHostAdapter::GetZoomFilter() const { return f_.GetZoomFilter(); }
const QWidget* TMainWindowHostAdapter::Viewer() const { return f_.Viewer; }
// The window's unique_ptr keeps ownership; callers must not delete the object.
TProgramSettings* TMainWindowHostAdapter::Settings() { return f_.Settings.get(); }
TMyMessager* TMainWindowHostAdapter::Messager() { return f_.Messager; }
QString TMainWindowHostAdapter::ProgramFolder() const { return f_.ProgramFolder; }
QString TMainWindowHostAdapter::UserFolder() const { return f_.UserFolder; }
std::shared_ptr<const TIEPlatformServices> TMainWindowHostAdapter::PlatformServices() const { return f_.Services; }
QString TMainWindowHostAdapter::LocalFolder() const { return f_.LocalFolder; }
QList<TExProgram>& TMainWindowHostAdapter::ExProgramList() { return f_.ExProgramList; }
QList<TSlideShowMP3>& TMainWindowHostAdapter::SongList() { return f_.SongList; }

void TMainWindowHostAdapter::ShowWaitCursor() { f_.ShowWaitCursor(); }
void TMainWindowHostAdapter::ShowDefaultCursor() { f_.ShowDefaultCursor(); }

QWidget* TMainWindowHostAdapter::Window() { return &f_; }
// Null outside full screen. ToggleFullScreen clears the field and then deletes the window, so a
// pointer from here must not be kept across a switch.
QWidget* TMainWindowHostAdapter::FullScreenWindow() { return f_.FullScreenWin; }
QWidget* TMainWindowHostAdapter::MenuPanel() { return f_.MenuPanel; }
QWidget* TMainWindowHostAdapter::ClientPanel() { return f_.ClientPanel; }
QLabel* TMainWindowHostAdapter::TopMenuPanelCaption() { return f_.TopMenuPanelCaption; }
QStatusBar* TMainWindowHostAdapter::StatusBar() { return f_.TBXStatusBar1; }

QLabel* TMainWindowHostAdapter::StatusPanel(int index)
{
    // With four panels, index 3 gives the last one, while 4 and -1 give null. A valid index also
    // gives null until its label is built.
    return index >= 0 && index < int(std::size(f_.StatusPanels)) ? f_.StatusPanels[index] : nullptr;
}

QLineEdit* TMainWindowHostAdapter::FileIDLabel() { return f_.FileIDLabel; }
QComboBox* TMainWindowHostAdapter::ZoomCombobox() { return f_.ZoomCombobox1; }
int32_t TMainWindowHostAdapter::ZoomComboboxTag() const { return f_.ZoomCombobox1Tag; }
QWidget* TMainWindowHostAdapter::Splitter1() { return f_.Splitter1; }
QWidget* TMainWindowHostAdapter::ZipListPanel() { return f_.ZipListPanel; }

void TMainWindowHostAdapter::SetArchivePanelControls(QWidget* zipListPanel, QWidget* mSplit, QWidget* zipTree,
                                                     QWidget* splitter1)
{
    // The fields are filled before the gestures are told, because ArchivePanelMade takes no
    // arguments and gets none of the controls from this call.
    f_.ZipListPanel = zipListPanel;
    f_.MSplit = mSplit;
    f_.ZipTree = zipTree;
    f_.Splitter1 = splitter1;
    if (zipListPanel && f_.Gestures)
        f_.Gestures->ArchivePanelMade();
}

void TMainWindowHostAdapter::PlaceFullScreenWindow()
{
    // Both tests are needed: on the way out RestoreWindowLayout clears InFullScreen while
    // FullScreenWin is still set, and the closing window must not be placed again.
    if (f_.InFullScreen && f_.FullScreenWin)
        f_.FullScreenWin->PlaceOnMonitor();
}

void TMainWindowHostAdapter::ApplyTopMost() { f_.ApplyTopMost(); }

QAction* TMainWindowHostAdapter::MenuItem(const QString& objectName)
{
    return f_.Menus ? f_.Menus->Find(objectName) : nullptr;
}

bool TMainWindowHostAdapter::MenuItemAvailable(const QAction* item) const
{
    // Without menus there are no bindings that could rule the item out.
    if (!f_.Menus)
        return true;
    // One unavailable command is enough to refuse the item, even if it has other bindings; an item
    // bound to no command passes as available.
    for (const TMainMenus::TBinding& b : f_.Menus->Bindings())
        if (b.Item == item && !MainCommandAvailable(b.Command))
            return false;
    return true;
}

QMenu* TMainWindowHostAdapter::EditWithMenu() { return f_.Menus ? f_.Menus->EditWith1 : nullptr; }
QMenu* TMainWindowHostAdapter::LosslessMenu() { return f_.Menus ? f_.Menus->Menu_JPEGLossless : nullptr; }
QMenu* TMainWindowHostAdapter::ViewMenu() { return f_.Menus ? f_.Menus->ViewMenu : nullptr; }

bool TMainWindowHostAdapter::SlideShowCommandEnabled() const
{
    // Missing menus count as disabled here, unlike in MenuItemAvailable.
    return f_.Menus && f_.Menus->Enabled(TMainCommand::SlideShow);
}

TViewerToolbarButtons TMainWindowHostAdapter::ToolbarButtons()
{
    TViewerToolbarButtons b;
    // Before the toolbars are built the result stays as default-constructed; it is a copy of the
    // pointers, so it does not fill in later.
    if (TMainToolbars* t = f_.Toolbars) {
        b.Save = t->BntSave;
        b.Previous = t->BntPrevious;
        b.Next = t->BntNext;
        b.ZoomIn = t->BntZoomIn;
        b.ZoomOut = t->BntZoomOut;
        b.ActualSize = t->BntActualSize;
    }
    return b;
}

QCheckBox* TMainWindowHostAdapter::SmoothCheckBox() { return f_.Toolbars ? f_.Toolbars->chkSmooth : nullptr; }

void TMainWindowHostAdapter::UpdateCommandStates() { f_.UpdateCommandStates(); }

void TMainWindowHostAdapter::RunExitCommand()
{
    if (f_.Menus)
        f_.Menus->RunCommand(TMainCommand::Exit);
}

// The three queued requests share one timer and one tag, so within 20 ms the last one wins.
void TMainWindowHostAdapter::QueueToggleFullScreen() { f_.QueueToggleFullScreen(); }
void TMainWindowHostAdapter::QueueExitFullScreen() { f_.QueueExitFullScreen(); }
void TMainWindowHostAdapter::QueueCloseFromFullScreen() { f_.QueueCloseFromFullScreen(); }
// Refused requests count too: after one at 1000, a tick of 1400 does not switch but is stored, so
// 1900 (exactly 500 later) is refused as well, while 1901 would switch.
void TMainWindowHostAdapter::FullScreenSwitchGuarded(int64_t tickMs) { f_.FullScreenSwitchGuarded(tickMs); }
void TMainWindowHostAdapter::MenuFullScreenClick() { f_.AskSwitch(TWindowSwitches::TSwitch::FullScreenButton); }
// Goes through AskSwitch and not the window's method of the same name, which would enter full
// screen at once and return only after it had ended, holding up the caller's handler.
void TMainWindowHostAdapter::BntFullScreenClick() { f_.AskSwitch(TWindowSwitches::TSwitch::Toggle); }
void TMainWindowHostAdapter::BntExitClick() { f_.AskSwitch(TWindowSwitches::TSwitch::Exit); }
void TMainWindowHostAdapter::BringMainWindowToFront() { f_.BringMainWindowToFront(); }
bool TMainWindowHostAdapter::GifKeyDown(int key, Qt::KeyboardModifiers shift) { return f_.GifKeyDown(key, shift); }

void TMainWindowHostAdapter::RestoreFPUControlWord() { f_.RestoreFPUControlWord(); }
void TMainWindowHostAdapter::SaveSettingsLocked() { f_.SaveSettingsLocked(); }
