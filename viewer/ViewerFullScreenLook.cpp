// How the viewer fits full screen: the background colours of the two modes, the info panel's
// place, and the full-screen switches of the popup menu and the buttons.
#include "viewer/ViewerFullScreenLook.h"

#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerStatus.h"
#include "viewer/ViewerInfoPanel.h"
#include "views/ImageView.h"

#include <QFrame>
#include <QPalette>

TMainWindowHost* TViewerFullScreenLook::Host() const
{
    return frame_.Host();
}

void TViewerFullScreenLook::PlaceInfoPanelInFullScreen()
{
    // The position is relative to the frame, so the window's size can be used directly because the
    // frame fills it. With a 1920 x 1080 window and a 300 x 600 panel, the panel goes to x = 1620,
    // y = 240.
    QFrame* panel = frame_.Info().Panel();
    if (!frame_.InFullScreen() || !Host()->FullScreenWindow() || frame_.Info().InPropertiesWindow())
        return;
    const QWidget* fs = Host()->FullScreenWindow();
    // The panel lives in the frame, which fills the full-screen window.
    panel->move(fs->width() - panel->width(), (fs->height() - panel->height()) / 2);
}

uint32_t TViewerFullScreenLook::CurrentBackgroundColor() const
{
    return frame_.InFullScreen() ? frame_.Settings->FullBKColor : frame_.Settings->NormalBKColor;
}

void TViewerFullScreenLook::ApplyBackgroundColor()
{
    const uint32_t c = CurrentBackgroundColor();
    if (frame_.VaruzIr->Background() != c)
        frame_.VaruzIr->SetBackground(c);
    // The setting keeps red in the lowest byte and blue in the third, so 0x00FF8000 gives red 0,
    // green 128, blue 255.
    const QColor q(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    // Comparing first spares the panel a palette change when the colour is already right.
    if (frame_.ImagePanel->palette().color(QPalette::Window) != q) {
        QPalette pal = frame_.ImagePanel->palette();
        pal.setColor(QPalette::Window, q);
        frame_.ImagePanel->setPalette(pal);
        // Without this a plain child widget would not paint its palette's window colour.
        frame_.ImagePanel->setAutoFillBackground(true);
    }
}

void TViewerFullScreenLook::RefreshBackground()
{
    const uint32_t c = CurrentBackgroundColor();
    if (frame_.VaruzIr->Background() != c)
        frame_.VaruzIr->SetBackground(c);
    // Done even when the colour is unchanged, unlike in ApplyBackgroundColor, so a call forces a
    // fresh render. The panel's palette is not touched here.
    frame_.VaruzIr->InvalidateZoomCache();
    frame_.VaruzIr->Update();
    frame_.Status().UpdateStatusLine();
}

void TViewerFullScreenLook::FullScreen1Click()
{
    // Without a main window the click does nothing; the same holds for the three handlers below.
    if (Host())
        Host()->QueueToggleFullScreen();
}

void TViewerFullScreenLook::MenuFullScreenClick()
{
    if (Host())
        Host()->MenuFullScreenClick();
}

void TViewerFullScreenLook::BntFullScreenClick()
{
    if (Host())
        Host()->BntFullScreenClick();
}

void TViewerFullScreenLook::BntExitClick()
{
    if (Host())
        Host()->BntExitClick();
}
