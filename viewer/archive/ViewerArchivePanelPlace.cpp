// Where the archive panel goes: beside the view in the window, laid over the full-screen window
// below its menu panel, hidden outside archive mode; the thumbnail strip kept on the shown
// member; the View menu's toggle; the pause of the archive thumbnails.
#include "viewer/archive/ViewerArchive.h"
#include "viewer/archive/ArchivePanel.h"
#include "viewer/commands/ButtonActions.h"
#include "viewer/loading/CameraRawLoader.h"
#include "viewer/files/FolderMoves.h"
#include "viewer/info/InfoDisplay.h"
#include "viewer/PictureShowing.h"
#include "viewer/ShownEntry.h"
#include "viewer/display/StatusDisplay.h"
#include "viewer/display/TiffPages.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/display/ViewerGifPlayer.h"
#include "viewer/input/KeyCommands.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerQuestions.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/ZoomControl.h"

#include "viewer/loading/ViewerPrefetch.h"

#include "shell/UiHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/archive/ArchiveBrowser.h"
#include "viewer/archive/ArchiveThumbnails.h"
#include "viewer/ViewerLog.h"
#include "views/ThumbnailGrid.h"

#include <QSplitter>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

// Works out the panel's width and the folder tree's height, writes the limited values back to
// ZipWidth and ZipHeight, then places and shows the panel. The first pass limits the saved sizes
// to the space there is and sets LaidOut. Later passes keep the panel's width in full screen, and
// in the window they only shrink what no longer fits. When GuardHandler returns false, the pause
// of the thumbnails stays as it was.
void TViewerArchive::LayoutArchivePanel()
{
    if (!archiveMode_ || !panel_)
        return;
    TArchivePanel& panel = *panel_;
    TProgramSettings& s = *surface_.ProgramSettings();
    if (!GuardHandler(lcViewer(), "LayoutArchivePanel", [&] {
        QWidget* fullScreen = surface_.Host() ? static_cast<QWidget*>(surface_.Host()->FullScreenWindow()) : nullptr;
        if (modes_.InFullScreen() && fullScreen) {
            const int32_t fw = fullScreen->width(), fh = fullScreen->height();
            int32_t width = panel.ZipListPanel->width();
            if (!panel.LaidOut) {
                // The outer max lets the minimum win over the space that is left. Where
                // ScaleByDpi(100) is 100, a saved width of 250 stays 250 on a screen 1920 wide,
                // becomes 200 on one 300 wide, and 100 on one 150 wide.
                width = std::max(ScaleByDpi(100), std::min(s.ZipWidth, fw - ScaleByDpi(100)));
                s.ZipWidth = width;
                // The splitter is added after the setting is stored, so ZipWidth means the list
                // alone while the overlay covers both.
                width += panel.MSplit->width();
                const int32_t tree = std::max(ScaleByDpi(50), std::min(s.ZipHeight, fh - ScaleByDpi(250)));
                panel.SetTreeHeight(tree);
                s.ZipHeight = tree;
                panel.LaidOut = true;
            }
            const int32_t top = surface_.Host()->MenuPanelHeight();
            panel.DragLimitWidth = fw;
            // With a screen height of 1080, a menu panel of 40 and ScaleByDpi(30) equal to 30, the
            // panel is 1010 high and ends 30 above the bottom edge. The max keeps the height
            // positive on a tiny screen.
            panel.PlaceOver(QRect(0, top, width, std::max(1, fh - ScaleByDpi(30) - top)));
            if (browser_ && browser_->TreeNodeCount > 2 && panel.ZipTree->currentItem())
                panel.ZipTree->scrollToItem(panel.ZipTree->currentItem());
            panel.Show(true);
            // This has to follow Show, because ScrollThumbnailIntoView returns at once while the
            // panel is not shown.
            if (!panel.MView->isHidden())
                ScrollThumbnailIntoView();
        } else {
            // Without a host window, the frame's own top-level window gives the space to fit into.
            const QWidget* host = surface_.Host() ? surface_.Host()->Window() : surface_.FrameWidget()->window();
            const int32_t ww = host->width(), wh = host->height();
            int32_t width = std::max(ScaleByDpi(100), s.ZipWidth);
            if (panel.LaidOut) {
                // A narrowed window shrinks the stored width too, so widening it again does not
                // bring the old width back. With ScaleByDpi(100) equal to 100, a window 320 wide
                // turns 250 into 220.
                if (ww - ScaleByDpi(100) < width) {
                    width = std::max(ScaleByDpi(100), std::min(s.ZipWidth, ww - ScaleByDpi(100)));
                    s.ZipWidth = width;
                }
                // The test takes the tree's present height rather than the setting. With
                // ScaleByDpi(250) equal to 250, a window 400 high cuts a tree of 200 to 150.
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
            // The splitter follows the same setting as the panel, so no loose handle stays beside
            // the view when the list is switched off.
            if (surface_.Host() && surface_.Host()->Splitter1())
                surface_.Host()->Splitter1()->setVisible(s.ShowZipList);
            panel.Show(s.ShowZipList);
            if (s.ShowZipList && !panel.MView->isHidden())
                ScrollThumbnailIntoView();
        }
        // The settings file keeps the sizes of a panel that was laid out.
        panel.ZipListPanel->setProperty("Tag", 1);
    })) {
        return;
    }
    // A layout that leaves the panel on screen also ends a pause set through SetThumbsPaused; with
    // the panel hidden the pause stays.
    if (thumbs_ && thumbs_->Paused && panel.IsShown())
        thumbs_->Paused = false;
}

void TViewerArchive::HideArchivePanel()
{
    // ShowZipList is left alone here, so the next LayoutArchivePanel in archive mode can bring the
    // panel back as the user had it.
    if (panel_ && panel_->IsShown()) {
        panel_->Show(false);
        if (surface_.Host() && surface_.Host()->Splitter1())
            surface_.Host()->Splitter1()->hide();
    }
}

void TViewerArchive::ScrollThumbnailIntoView()
{
    if (!archiveMode_ || !surface_.ProgramSettings()->ShowZipList || !panel_ || !panel_->IsShown())
        return;
    TVaruzIrMView* strip = panel_->MView;
    if (strip->isHidden())
        return;
    const int32_t thumbHeight = strip->ThumbHeight();
    const int32_t selected = strip->SelectedImage();
    // A strip no higher than 1.2 thumbnails is not scrolled: with thumbnails of 100 it must be
    // more than 120 high. The index is checked as well, since nothing may be selected.
    if (strip->ClientHeight() <= int32_t(std::lround(thumbHeight * 1.2)) || selected < 0 ||
        selected >= strip->GetImageCount())
        return;
    // A thumbnail above the visible part is moved to the top edge, and one cut off below is moved
    // up until it ends 10 above the bottom. With thumbnails of 100, a strip of 350 and the view at
    // 0, one at 300 sets the view to 60. One that is wholly visible moves nothing.
    const int32_t y = strip->GetImageY(selected);
    const int32_t top = strip->ViewY();
    if (y < top)
        strip->SetViewY(y);
    else if (selected > 0 && y > top + strip->ClientHeight() - thumbHeight)
        strip->SetViewY(std::max(0, y + thumbHeight - strip->ClientHeight() + 10));
}

void TViewerArchive::ShowArchiveList()
{
    // Outside archive mode only the setting changes, because LayoutArchivePanel then returns at
    // once.
    surface_.ProgramSettings()->ShowZipList = !surface_.ProgramSettings()->ShowZipList;
    LayoutArchivePanel();
}

void TViewerArchive::ChosenInStrip()
{
    entry_.SetSteppedBack(false);
}

void TViewerArchive::SetThumbsPaused(bool paused)
{
    // Without thumbnails the request is dropped, not remembered for later ones.
    if (thumbs_)
        thumbs_->Paused = paused;
}

bool TViewerArchive::ThumbsPaused() const
{
    return thumbs_ && thumbs_->Paused;
}

void TViewerArchive::ZipTreeChange(int32_t node)
{
    // Choosing the current folder again does nothing, so its shown member is not loaded anew.
    if (!browser_ || browser_->TreeNodeCount <= 0 || node < 0 || node >= browser_->TreeNodeCount ||
        node == browser_->CurrentTreeNode)
        return;
    // Busy: the window takes no input meanwhile, and the control that had the focus gets it back.
    struct Busy {
        TMainWindowHost* host = nullptr;
        QWidget* client = nullptr;
        QWidget* focus = nullptr;
        bool cursor = false;
        // Runs on every way out of ZipTreeChange once busy exists, and undoes only the steps that
        // were recorded.
        ~Busy()
        {
            if (client)
                client->setEnabled(true);
            if (cursor && host)
                host->ShowDefaultCursor();
            // Focus comes last because a disabled widget cannot take it, and the control may lie
            // inside the client panel.
            SafeSetFocus(focus);
        }
    } busy;
    GuardHandler(lcViewer(), "ZipTreeChange", [&] {
        busy.host = surface_.Host();
        busy.cursor = busy.host && !modes_.SlideShowRunning();
        if (busy.cursor)
            busy.host->ShowWaitCursor();
        // The focus is noted before the client panel is disabled, since disabling takes it away
        // from a control inside.
        if (panel_ && panel_->ZipTree->hasFocus())
            busy.focus = panel_->ZipTree;
        else if (surface_.View()->hasFocus())
            busy.focus = surface_.View();
        else if (panel_ && panel_->MView->hasFocus())
            busy.focus = panel_->MView;
        // A panel that is already disabled is not recorded, so the destructor does not enable what
        // someone else disabled.
        if (busy.host && busy.host->ClientPanel() && busy.host->ClientPanel()->isEnabled()) {
            busy.client = busy.host->ClientPanel();
            busy.client->setEnabled(false);
        }
        if (browser_->NodeEntries(node)) {
            SelectArchiveFolder(node);
            // An empty CurrentFile after the folder change means that no member is being shown, so
            // a deferred load has nothing to follow.
            if (entry_.Shown().CurrentFile.trimmed().isEmpty())
                peers_.Prefetch().DropDeferredLoad();
        } else {
            // A folder without images of its own: nothing is shown, nothing stays loaded.
            peers_.Prefetch().DropDeferredLoad();
            SelectArchiveFolder(node);
            // The stream is released and the buttons are set after SelectArchiveFolder, so they
            // reflect the emptied folder.
            browser_->ArchiveStream.reset();
            peers_.ButtonActions().UpdateNavigationButtons();
            peers_.ButtonActions().EnableImageButtons(false);
        }
    });
}

void TViewerArchive::ArchivePanelKeyDown(QKeyEvent* event)
{
    peers_.KeyCommands().HandleViewKeyEvent(event);
}
