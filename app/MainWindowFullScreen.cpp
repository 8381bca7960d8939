// The main window's side of full screen: entering it, the two ways out (back to the window,
// or ending the program), putting the window's layout back, and the switches queued from
// inside control handlers.
#include "app/MainWindow.h"

#include "app/AppLog.h"
#include "app/FullScreenWindow.h"
#include "app/KeysAfterCommands.h"
#include "app/MainMenus.h"
#include "app/MainToolbars.h"
#include "shell/SmallControls.h"
#include "shell/SystemHelpers.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/ViewerFrame.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/info/ViewerInfoPanel.h"
#include "processing/ImageProcessor.h"
#include "views/ImageView.h"
#include "viewer/display/ViewerZoom.h"

#include <QApplication>
#include <QBoxLayout>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <cstdlib>

int64_t TMForm::TickCount() { return ProgramTickCount(); }

void TMForm::ToggleFullScreen(const QString& path)
{
    if (!Viewer || !FormReady || closed_)
        return;
    if (InFullScreen) {
        if (FullScreenWin)
            FullScreenWin->close();
        return;
    }
    if (FullScreenWin)
        return;
    QPointer<TFullScreeWin> fs;
    GuardHandler(lcApp(), "ToggleFullScreen", [&] {
        const bool mainVisible = isVisible();
        if (mainVisible)
            ForceWaitCursor();
        // Owned by the main window when that is shown: it stays above it and is minimised with it.
        fs = new TFullScreeWin(*this, mainVisible ? this : nullptr);
        FullScreenWin = fs;
        fs->FileToOpen = path;
        WindowLayoutRestored = false;
        // Full screen is modal for the caller: this returns only once the window has closed.
        QEventLoop loop;
        connect(fs, &TFullScreeWin::Closed, &loop, &QEventLoop::quit);
        fs->ShowOnMonitor();
        if (fs && fs->isVisible()) {
            fullScreenLoopLevel_ = QThread::currentThread()->loopLevel() + 1;
            loop.exec();
            fullScreenLoopLevel_ = 0;
        } else if (fs) {
            fs->close();
        }
        setWindowOpacity(1.0);
        setVisible(ReturnToWindow);
        if (!WindowLayoutRestored)
            RestoreWindowLayout();
        if (TopMenuPanelCaption)
            TopMenuPanelCaption->clear();
        ZoomCombobox1Tag = 0;
        if (ReturnToWindow && isVisible()) {
            activateWindow();
            if (Viewer->ViewVisible())
                Viewer->FocusView();
        }
    });
    // Whatever happened above, the window is opaque again and the full-screen window goes; the
    // window's panels never go with it.
    if (fs && (fs->isAncestorOf(MenuPanel) || fs->isAncestorOf(ClientPanel)))
        GuardHandler(lcApp(), "RestoreWindowLayout", [&] { RestoreWindowLayout(); });
    setWindowOpacity(1.0);
    FullScreenWin = nullptr;
    delete fs.data();
    UpdateCommandStates();
    // Ends the program through the normal close.
    if (!ReturnToWindow || !isVisible())
        close();
}

void TMForm::KeepKeysAsFullScreenGoes()
{
    if (keysAfterCommands_ && FullScreenWin)
        keysAfterCommands_->HoldKeyboardAcrossSwitch(FullScreenWin->windowHandle());
}

void TMForm::BntFullScreenClick()
{
    ToggleFullScreen(QString());
}

void TMForm::BntExitClick()
{
    if (!Viewer || !InFullScreen)
        return;
    ReturnToWindow = true;
    if (FullScreenWin)
        FullScreenWin->close();
}

void TMForm::CloseFromFullScreen()
{
    if (!InFullScreen || !FullScreenWin || !Viewer)
        return;
    if (!Viewer->Edits().QuerySaveChanges([this] { AskClose(); }))
        return;
    Viewer->Undo().ClearAllUndo();
    Viewer->Archives().StopArchiveThumbs();
    ReturnToWindow = false;
    FullScreenWin->close();
}

void TMForm::BntTerminateClick()
{
    if (InFullScreen)
        AskClose();
}

void TMForm::BntMinimizeClick()
{
    if (!InFullScreen || !FullScreenWin || !FullScreenWin->isVisible())
        return;
    if (MenuPanel->isVisible()) {
        MenuPanel->hide();
        if (TopMenuPanelCaption)
            TopMenuPanelCaption->clear();
    }
    // The owned full-screen window goes down with the main window.
    if (isVisible())
        showMinimized();
    FullScreenWin->showMinimized();
}

void TMForm::TopMenuPanelDblClick()
{
    if (!FormReady || !Viewer)
        return;
    if (InFullScreen)
        QueueExitFullScreen();
    else if (!Viewer->VaruzIr->IsEmpty())
        QueueToggleFullScreen();
}

void TMForm::RestoreWindowLayout()
{
    InFullScreen = false;
    TFImageViewer* v = Viewer;
    if (Menus)
        Menus->SetFullScreenCaption(false);
    if (v && !v->Info().InPropertiesWindow())
        v->Info().Panel()->hide();
    MenuPanel->hide();
    if (TopMenuPanelCaption)
        TopMenuPanelCaption->clear();
    if (v && Settings) {
        v->VaruzIr->SetBackground(Settings->NormalBKColor);
        QPalette pal = v->ImagePanel->palette();
        pal.setColor(QPalette::Window, TColorToQColor(Settings->NormalBKColor, v->ImagePanel));
        v->ImagePanel->setPalette(pal);
    }
    // About to close: nothing of the rebuilt layout is seen.
    if (!ReturnToWindow)
        setWindowOpacity(0.0);
    auto* back = qobject_cast<QBoxLayout*>(BackPanel->layout());
    back->insertWidget(0, MenuPanel);
    MenuPanel->show();
    if (Toolbars) {
        Toolbars->Toolbar3->hide();
        Toolbars->Toolbar4->show();
        Toolbars->Toolbar5->hide();
    }
    back->insertWidget(1, ClientPanel, 1);
    ClientPanel->show();
    if (v)
        v->Archives().LayoutArchivePanel();
    // The sizes of the window, not the monitor's, before the picture is fitted.
    back->activate();
    if (Toolbars)
        Toolbars->ControlPanelResize();
    if (ReturnToWindow && v && Settings) {
        if (Settings->BestFitWhenOpen != 0)
            v->Zoom().ApplyBestFit();
        else
            v->Zoom().ResetViewToActualSize(false);
        v->VaruzIr->SetScrollBars(ssBoth);
    }
    WindowLayoutRestored = true;
}

void TMForm::QueueToggleFullScreen()
{
    FullScreenTimerTag = 1;
    FullScreenTimer->start(20);
}

void TMForm::QueueExitFullScreen()
{
    FullScreenTimerTag = 2;
    FullScreenTimer->start(20);
}

void TMForm::QueueCloseFromFullScreen()
{
    FullScreenTimerTag = 3;
    FullScreenTimer->start(20);
}

void TMForm::AskSwitch(TWindowSwitches::TSwitch what)
{
    if (switches_)
        switches_->Ask(what);
}

bool TMForm::SwitchWanted() const
{
    return switches_ && switches_->Wanted();
}

void TMForm::FullScreenTimerTimer()
{
    FullScreenTimer->stop();
    if (!FormReady)
        return;
    using S = TWindowSwitches::TSwitch;
    switch (FullScreenTimerTag) {
    case 1:
        switches_->AskNow(S::Toggle);
        break;
    case 2:
        switches_->AskNow(S::Exit);
        break;
    case 3:
        // Full screen's own close: nothing when full screen has ended meanwhile.
        if (InFullScreen)
            switches_->AskNow(S::Close);
        break;
    default:
        break;
    }
}

void TMForm::FullScreenSwitchGuarded(int64_t tickMs)
{
    const int64_t previous = LastFullScreenSwitchTick;
    LastFullScreenSwitchTick = tickMs;
    if (std::llabs(tickMs - previous) <= 500)
        return;
    if (!InFullScreen || ReturnToWindow)
        QueueToggleFullScreen();
    else
        QueueCloseFromFullScreen();
}
