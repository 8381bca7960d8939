// Where the archive panel goes: beside the view in the window, laid over the full-screen window
// below its menu panel, hidden outside archive mode; the thumbnail strip kept on the shown
// member; the View menu's toggle; the pause of the archive thumbnails.
#include "viewer/ViewerArchive.h"

#include "viewer/ViewerButtons.h"
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerPrefetch.h"

#include "shell/UiHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ArchiveBrowser.h"
#include "viewer/ArchivePanel.h"
#include "viewer/ArchiveThumbnails.h"
#include "viewer/ViewerLog.h"
#include "views/ThumbnailGrid.h"
#include "viewer/ViewerKeys.h"

#include <QSplitter>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

// Sizes and places the archive panel, keeps its thumbnail strip scrolled to the selection and
// reacts to a folder picked in the tree. Layout needs archive mode and a panel; it reads ZipWidth
// and ZipHeight, clamps them to the window and writes the clamped values back to the settings. The
// first layout sets LaidOut, after which full screen keeps the panel's current width and a normal
// window shrinks the panel only when it has become too small. A folder change disables the client
// area while it runs and hands the work to SelectArchiveFolder.
void TViewerArchive::LayoutArchivePanel()
{
    if (!archiveMode_ || !panel_)
        return;
    TArchivePanel& panel = *panel_;
    TProgramSettings& s = *frame_.Settings;
    if (!GuardHandler(lcViewer(), "LayoutArchivePanel", [&] {
        QWidget* fullScreen = frame_.Host() ? static_cast<QWidget*>(frame_.Host()->FullScreenWindow()) : nullptr;
        if (frame_.InFullScreen() && fullScreen) {
            const int32_t fw = fullScreen->width(), fh = fullScreen->height();
            int32_t width = panel.ZipListPanel->width();
            if (!panel.LaidOut) {
                // The outer max wins over the window limit, so a very narrow screen still gets the
                // minimum width. With unscaled sizes, a ZipWidth of 900 on a screen 800 wide
                // becomes 700.
                width = std::max(ScaleByDpi(100), std::min(s.ZipWidth, fw - ScaleByDpi(100)));
                // Stored before the splitter's width is added, otherwise the saved width would
                // include the splitter.
                s.ZipWidth = width;
                width += panel.MSplit->width();
                const int32_t tree = std::max(ScaleByDpi(50), std::min(s.ZipHeight, fh - ScaleByDpi(250)));
                panel.SetTreeHeight(tree);
                s.ZipHeight = tree;
                panel.LaidOut = true;
            }
            const int32_t top = frame_.Host()->MenuPanelHeight();
            panel.DragLimitWidth = fw;
            // The panel starts below the menu panel and leaves a strip free at the bottom:
            // unscaled, a height of 1080 with a menu of 60 gives 990. The max keeps the height at
            // 1 or more on a tiny window.
            panel.PlaceOver(QRect(0, top, width, std::max(1, fh - ScaleByDpi(30) - top)));
            if (browser_ && browser_->TreeNodeCount > 2 && panel.ZipTree->currentItem())
                panel.ZipTree->scrollToItem(panel.ZipTree->currentItem());
            panel.Show(true);
            if (!panel.MView->isHidden())
                ScrollThumbnailIntoView();
        } else {
            const QWidget* host = frame_.Host() ? frame_.Host()->Window() : frame_.window();
            const int32_t ww = host->width(), wh = host->height();
            int32_t width = std::max(ScaleByDpi(100), s.ZipWidth);
            if (panel.LaidOut) {
                // After the first layout the saved width changes only if fewer than the scaled 100
                // pixels would remain beside the panel.
                if (ww - ScaleByDpi(100) < width) {
                    width = std::max(ScaleByDpi(100), std::min(s.ZipWidth, ww - ScaleByDpi(100)));
                    s.ZipWidth = width;
                }
                // The tree height follows the same rule, with a reserve of 250 and a floor of 50:
                // a window 600 high cuts a tree of 400 to 350.
                if (wh - ScaleByDpi(250) < panel.TreeHeight()) {
                    const int32_t tree = std::max(ScaleByDpi(50), wh - ScaleByDpi(250));
                    panel.SetTreeHeight(tree);
                    s.ZipHeight = tree;
                }
            } else {
                width = std::max(ScaleByDpi(100), std::min(s.ZipWidth, ww - ScaleByDpi(100)));
                s.ZipWidth = width;
                const int32_t tree = std::max(ScaleByDpi(50), std::min(s.ZipHeight, wh - ScaleByDpi(250)));
                panel.SetTreeHeight(tree);
                s.ZipHeight = tree;
                panel.LaidOut = true;
            }
            panel.PlaceInLayout(width);
            if (frame_.Host() && frame_.Host()->Splitter1())
                frame_.Host()->Splitter1()->setVisible(s.ShowZipList);
            panel.Show(s.ShowZipList);
            if (s.ShowZipList && !panel.MView->isHidden())
                ScrollThumbnailIntoView();
        }
        // The settings file keeps the sizes of a panel that was laid out.
        panel.ZipListPanel->setProperty("Tag", 1);
    })) {
        // When the guard reports failure, the pause state of the thumbnails is left alone.
        return;
    }
    if (thumbs_ && thumbs_->Paused && panel.IsShown())
        thumbs_->Paused = false;
}

void TViewerArchive::HideArchivePanel()
{
    if (panel_ && panel_->IsShown()) {
        panel_->Show(false);
        if (frame_.Host() && frame_.Host()->Splitter1())
            frame_.Host()->Splitter1()->hide();
    }
}

void TViewerArchive::ScrollThumbnailIntoView()
{
    if (!archiveMode_ || !frame_.Settings->ShowZipList || !panel_ || !panel_->IsShown())
        return;
    TVaruzIrMView* strip = panel_->MView;
    if (strip->isHidden())
        return;
    const int32_t thumbHeight = strip->ThumbHeight();
    const int32_t selected = strip->SelectedImage();
    // A strip no taller than 1.2 thumbnails is not scrolled: for thumbnails of 100 that means a
    // height of up to 120. A selection outside the image count is ignored as well.
    if (strip->ClientHeight() <= int32_t(std::lround(thumbHeight * 1.2)) || selected < 0 ||
        selected >= strip->GetImageCount())
        return;
    const int32_t y = strip->GetImageY(selected);
    const int32_t top = strip->ViewY();
    if (y < top)
        strip->SetViewY(y);
    else if (selected > 0 && y > top + strip->ClientHeight() - thumbHeight)
        strip->SetViewY(std::max(0, y + thumbHeight - strip->ClientHeight() + 10));
}

void TViewerArchive::ShowArchiveList()
{
    frame_.Settings->ShowZipList = !frame_.Settings->ShowZipList;
    LayoutArchivePanel();
}

void TViewerArchive::ChosenInStrip()
{
    frame_.SetSteppedBack(false);
}

void TViewerArchive::SetThumbsPaused(bool paused)
{
    if (thumbs_)
        thumbs_->Paused = paused;
}

bool TViewerArchive::ThumbsPaused() const
{
    return thumbs_ && thumbs_->Paused;
}

void TViewerArchive::ZipTreeChange(int32_t node)
{
    // Choosing the node that is already current does nothing, so the folder is not loaded again.
    if (!browser_ || browser_->TreeNodeCount <= 0 || node < 0 || node >= browser_->TreeNodeCount ||
        node == browser_->CurrentTreeNode)
        return;
    // Busy: the window takes no input meanwhile, and the control that had the focus gets it back.
    struct Busy {
        TMainWindowHost* host = nullptr;
        QWidget* client = nullptr;
        QWidget* focus = nullptr;
        bool cursor = false;
        // Runs after GuardHandler has returned, because busy is declared outside the guarded body.
        // The client is enabled before the focus is restored, since a disabled widget cannot take
        // the focus.
        ~Busy()
        {
            if (client)
                client->setEnabled(true);
            if (cursor && host)
                host->ShowDefaultCursor();
            SafeSetFocus(focus);
        }
    } busy;
    GuardHandler(lcViewer(), "ZipTreeChange", [&] {
        busy.host = frame_.Host();
        busy.cursor = busy.host && !frame_.SlideShowRunning();
        if (busy.cursor)
            busy.host->ShowWaitCursor();
        // The focus owner is noted before the client is disabled, as disabling a widget takes the
        // focus away from it.
        if (panel_ && panel_->ZipTree->hasFocus())
            busy.focus = panel_->ZipTree;
        else if (frame_.VaruzIr->hasFocus())
            busy.focus = frame_.VaruzIr;
        else if (panel_ && panel_->MView->hasFocus())
            busy.focus = panel_->MView;
        // Only a client that was enabled is recorded, so one already disabled by someone else is
        // not enabled again at the end.
        if (busy.host && busy.host->ClientPanel() && busy.host->ClientPanel()->isEnabled()) {
            busy.client = busy.host->ClientPanel();
            busy.client->setEnabled(false);
        }
        if (browser_->NodeEntries(node)) {
            SelectArchiveFolder(node);
            if (frame_.Shown().CurrentFile.trimmed().isEmpty())
                frame_.Prefetch().DropDeferredLoad();
        } else {
            // A folder without images of its own: nothing is shown, nothing stays loaded.
            frame_.Prefetch().DropDeferredLoad();
            SelectArchiveFolder(node);
            // The stream is released only after the new folder is selected; then the buttons are
            // brought in line with having no picture.
            browser_->ArchiveStream.reset();
            frame_.Buttons().UpdateNavigationButtons();
            frame_.Buttons().EnableImageButtons(false);
        }
    });
}

void TViewerArchive::ArchivePanelKeyDown(QKeyEvent* event)
{
    frame_.Keys().HandleViewKeyEvent(event);
}
