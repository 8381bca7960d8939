// Where the archive panel goes: beside the view in the window, laid over the full-screen window
// below its menu panel, hidden outside archive mode; the thumbnail strip kept on the shown
// member; the View menu's toggle; the pause of the archive thumbnails.
#include "viewer/ViewerFrame.h"

#include "shell/UiHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ArchiveBrowser.h"
#include "viewer/ArchivePanel.h"
#include "viewer/ArchiveThumbnails.h"
#include "viewer/ViewerLog.h"
#include "views/ThumbnailGrid.h"

#include <QSplitter>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

// The first layout, told by LaidOut, clamps the stored ZipWidth and ZipHeight to the window and
// writes them back. Later passes keep what is there: full screen reuses the panel's present width,
// and the window branch only shrinks sizes that no longer fit. Outside archive mode it returns
// without hiding anything; HideArchivePanel does that.
void TFImageViewer::LayoutArchivePanel()
{
    if (!ArchiveMode || !ArchivePanel)
        return;
    TArchivePanel& panel = *ArchivePanel;
    TProgramSettings& s = *Settings;
    if (!GuardHandler(lcViewer(), "LayoutArchivePanel", [&] {
        QWidget* fullScreen = Host() ? static_cast<QWidget*>(Host()->FullScreenWindow()) : nullptr;
        if (InFullScreen() && fullScreen) {
            const int32_t fw = fullScreen->width(), fh = fullScreen->height();
            int32_t width = panel.ZipListPanel->width();
            if (!panel.LaidOut) {
                // The outer max wins over the inner min, so a narrow window still gets the lower
                // limit. With ScaleByDpi changing nothing, a stored 900 in an 800 pixel window
                // becomes 700, while a 150 pixel window gives 100, not 50. The setting is saved
                // before the splitter's width is added, so it holds the list's width alone.
                width = std::max(ScaleByDpi(100), std::min(s.ZipWidth, fw - ScaleByDpi(100)));
                s.ZipWidth = width;
                width += panel.MSplit->width();
                const int32_t tree = std::max(ScaleByDpi(50), std::min(s.ZipHeight, fh - ScaleByDpi(250)));
                panel.SetTreeHeight(tree);
                s.ZipHeight = tree;
                panel.LaidOut = true;
            }
            const int32_t top = Host()->MenuPanelHeight();
            panel.DragLimitWidth = fw;
            // The max keeps the height at 1 or more when the window is lower than the menu panel
            // plus the strip left free at the bottom. With no scaling, a height of 1080 and a menu
            // panel of 40 give 1080 - 30 - 40 = 1010.
            panel.PlaceOver(QRect(0, top, width, std::max(1, fh - ScaleByDpi(30) - top)));
            if (Archive && Archive->TreeNodeCount > 2 && panel.ZipTree->currentItem())
                panel.ZipTree->scrollToItem(panel.ZipTree->currentItem());
            // Full screen shows the panel whatever ShowZipList says; the window branch obeys the
            // setting. The thumbnail scroll comes after this because ScrollThumbnailIntoView
            // returns while the panel is not shown.
            panel.Show(true);
            if (!panel.MView->isHidden())
                ScrollThumbnailIntoView();
        } else {
            const QWidget* host = Host() ? Host()->Window() : window();
            const int32_t ww = host->width(), wh = host->height();
            int32_t width = std::max(ScaleByDpi(100), s.ZipWidth);
            if (panel.LaidOut) {
                // Shrinking is permanent: at 800 pixels a stored 750 becomes 700 and is saved, so
                // widening the window later does not bring 750 back.
                if (ww - ScaleByDpi(100) < width) {
                    width = std::max(ScaleByDpi(100), std::min(s.ZipWidth, ww - ScaleByDpi(100)));
                    s.ZipWidth = width;
                }
                // The test uses the panel's present tree height, not the stored one, so a window
                // with enough room leaves the tree as it is.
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
            if (Host() && Host()->Splitter1())
                Host()->Splitter1()->setVisible(s.ShowZipList);
            panel.Show(s.ShowZipList);
            if (s.ShowZipList && !panel.MView->isHidden())
                ScrollThumbnailIntoView();
        }
        // The settings file keeps the sizes of a panel that was laid out.
        panel.ZipListPanel->setProperty("Tag", 1);
    })) {
        // After a failure the sizes may be half applied, so the thumbnails' pause is left as it
        // was.
        return;
    }
    // A pause ends only once the panel is shown; laying out a hidden panel leaves the thumbnails
    // paused.
    if (ArchiveThumbs && ArchiveThumbs->Paused && panel.IsShown())
        ArchiveThumbs->Paused = false;
}

// ShowZipList is not touched, so the next layout in archive mode can bring the panel back as the
// user had it.
void TFImageViewer::HideArchivePanel()
{
    GuardHandler(lcViewer(), "HideArchivePanel", [&] {
        if (ArchivePanel && ArchivePanel->IsShown()) {
            ArchivePanel->Show(false);
            if (Host() && Host()->Splitter1())
                Host()->Splitter1()->hide();
        }
    });
}

// Moves the strip no further than needed: a thumbnail cut off above is aligned to the top edge,
// one cut off below to the bottom, and one in full view moves nothing.
void TFImageViewer::ScrollThumbnailIntoView()
{
    if (!ArchiveMode || !Settings->ShowZipList || !ArchivePanel || !ArchivePanel->IsShown())
        return;
    TVaruzIrMView* strip = ArchivePanel->MView;
    if (strip->isHidden())
        return;
    const int32_t thumbHeight = strip->ThumbHeight();
    const int32_t selected = strip->SelectedImage();
    // The strip must be taller than 1.2 thumbnails, so a thumbnail of 100 needs more than 120
    // pixels. A selection of -1 or one past the image count is ignored.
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

// Outside archive mode only the setting flips, because the layout call returns at once.
void TFImageViewer::ShowArchiveList()
{
    GuardHandler(lcViewer(), "ShowArchiveList", [&] {
        Settings->ShowZipList = !Settings->ShowZipList;
        LayoutArchivePanel();
    });
}

// Without ArchiveThumbs the request is dropped, not remembered, and ThumbsPaused then answers
// false.
void TFImageViewer::SetThumbsPaused(bool paused)
{
    if (ArchiveThumbs)
        ArchiveThumbs->Paused = paused;
}

bool TFImageViewer::ThumbsPaused() const
{
    return ArchiveThumbs && ArchiveThumbs->Paused;
}

// Choosing the current node again, or an index outside the tree, does nothing, so the folder is
// not loaded twice.
void TFImageViewer::ZipTreeChange(int32_t node)
{
    if (!Archive || Archive->TreeNodeCount <= 0 || node < 0 || node >= Archive->TreeNodeCount ||
        node == Archive->CurrentTreeNode)
        return;
    // Busy: the window takes no input meanwhile, and the control that had the focus gets it back.
    struct Busy {
        TMainWindowHost* host = nullptr;
        QWidget* client = nullptr;
        QWidget* focus = nullptr;
        bool cursor = false;
        // The object lives outside the guarded body, so this runs after a failure too. The client
        // is enabled before the focus returns, since a disabled widget cannot take it.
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
        busy.cursor = Host() && !SlideShowRunning();
        if (busy.cursor)
            Host()->ShowWaitCursor();
        // The focus is noted before the client is disabled below, because Qt takes the focus away
        // from a widget that becomes disabled.
        if (ArchivePanel && ArchivePanel->ZipTree->hasFocus())
            busy.focus = ArchivePanel->ZipTree;
        else if (VaruzIr->hasFocus())
            busy.focus = VaruzIr;
        else if (ArchivePanel && ArchivePanel->MView->hasFocus())
            busy.focus = ArchivePanel->MView;
        // Only a panel that was enabled is recorded, so one already disabled by other code is not
        // enabled at the end.
        if (Host() && Host()->ClientPanel() && Host()->ClientPanel()->isEnabled()) {
            busy.client = Host()->ClientPanel();
            busy.client->setEnabled(false);
        }
        if (Archive->NodeEntries(node)) {
            SelectArchiveFolder(node);
            if (CurrentFile.trimmed().isEmpty())
                DropDeferredLoad();
        } else {
            // A folder without images of its own: nothing is shown, nothing stays loaded.
            DropDeferredLoad();
            SelectArchiveFolder(node);
            Archive->ArchiveStream.reset();
            // The navigation buttons are worked out after the folder change. They may stay enabled
            // here, as a neighbouring folder can still be reached, while the picture buttons go
            // off.
            UpdateNavigationButtons();
            EnableImageButtons(false);
        }
    });
}

void TFImageViewer::ArchivePanelKeyDown(QKeyEvent* event)
{
    GuardHandler(lcViewer(), "ArchivePanelKeyDown", [&] {
        HandleViewKeyEvent(event);
    });
}
