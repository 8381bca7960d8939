// How the viewer fits full screen: the background colours of the two modes, the info panel's
// place, and the full-screen switches of the popup menu and the buttons.
#include "viewer/display/ViewerFullScreenLook.h"

#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "views/ImageView.h"

#include <QFrame>
#include <QPalette>

void TViewerFullScreenLook::PlaceInfoPanelInFullScreen()
{
    if (!hooks_.inFullScreen() || !Host()->FullScreenWindow())
        return;
    QFrame* panel = hooks_.infoPanel();
    if (!panel)
        return;
    const QWidget* fs = Host()->FullScreenWindow();
    // A screen lower than the panel takes it whole, its table squeezed.
    if (panel->height() > fs->height())
        panel->resize(panel->width(), fs->height());
    // The panel lives in the frame, which fills the full-screen window.
    panel->move(fs->width() - panel->width(), (fs->height() - panel->height()) / 2);
}

uint32_t TViewerFullScreenLook::CurrentBackgroundColor() const
{
    return hooks_.inFullScreen() ? settings_.FullBKColor : settings_.NormalBKColor;
}

void TViewerFullScreenLook::ApplyBackgroundColor()
{
    const uint32_t c = CurrentBackgroundColor();
    if (view_->Background() != c)
        view_->SetBackground(c);
    const QColor q(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    if (panel_->palette().color(QPalette::Window) != q) {
        QPalette pal = panel_->palette();
        pal.setColor(QPalette::Window, q);
        panel_->setPalette(pal);
        panel_->setAutoFillBackground(true);
    }
}

void TViewerFullScreenLook::RefreshBackground()
{
    const uint32_t c = CurrentBackgroundColor();
    if (view_->Background() != c)
        view_->SetBackground(c);
    view_->InvalidateZoomCache();
    view_->Update();
    hooks_.updateStatusLine();
}

void TViewerFullScreenLook::FullScreen1Click()
{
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
