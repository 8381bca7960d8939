// Which commands of the picture's menu and of the main window's File, Edit and View menus can
// be used for what the frame shows, and which are shown at all in restricted mode.
#include "viewer/commands/ViewerMenuStates.h"
#include "viewer/archive/ArchiveBrowsing.h"
#include "viewer/commands/ButtonActions.h"
#include "viewer/ShownEntry.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerSurface.h"

#include "viewer/editing/ViewerEdits.h"

#include "shell/FileHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "processing/ImageProcessor.h"
#include "viewer/archive/ArchiveBrowser.h"
#include "views/ImageView.h"

#include <QAction>
#include <QMenu>

namespace {

// The main window's item of that name, or null.
QAction* MainItem(TMainWindowHost* host, const char* name)
{
    return host ? host->MenuItem(QString::fromLatin1(name)) : nullptr;
}

// Enables a main-window item by its rule; an item whose command the frame does not have stays
// disabled.
void SetItem(TMainWindowHost* host, const char* name, bool enabled)
{
    if (QAction* a = MainItem(host, name))
        a->setEnabled(enabled && host->MenuItemAvailable(a));
}

void ShowItem(TMainWindowHost* host, const char* name, bool visible)
{
    if (QAction* a = MainItem(host, name))
        a->setVisible(visible);
}

}  // namespace

TViewerMenuStates::TViewerMenuStates(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown,
                                     TPictureShowing& showing, TViewerPeers& peers, TCommandRunner& commands)
    : surface_(surface),
      modes_(modes),
      shown_(shown),
      peers_(peers),
      popupMenu_(new TViewerPopupMenu(surface, shown, showing, peers, commands))
{
}

TMainWindowHost* TViewerMenuStates::Host() const
{
    return surface_.Host();
}

bool TViewerMenuStates::CurrentFileExists() const
{
    return !shown_.Shown().CurrentFile.isEmpty() && WideFileExistsNoDir(shown_.Shown().CurrentFile);
}

bool TViewerMenuStates::CurrentFileIsJpeg() const
{
    return shown_.Shown().FileTypeCode == 3 && CurrentFileExists();
}

TViewerMenuConditions TViewerMenuStates::MenuConditions() const
{
    TViewerMenuConditions c;
    TIEBitmap* b = surface_.View()->GetIEBitmap();
    c.Empty = !b || b->Width() < 2 || b->Height() < 2;
    c.File = CurrentFileExists();
    c.Jpeg = CurrentFileIsJpeg();
    c.Archive = modes_.ArchiveMode();
    c.Member = modes_.ArchiveMode() && peers_.ArchiveBrowsing().MemberStream() && !shown_.Files().isEmpty();
    c.Locked = modes_.LockedMode();
    c.Full = modes_.InFullScreen();
    return c;
}

void TViewerMenuStates::ImagePopUpMenuPopup()
{
    popupMenu_->ImagePopUpMenuPopup();
}

void TViewerMenuStates::TBSubmenuItem1Popup()
{
    const TViewerMenuConditions c = MenuConditions();
    const bool image = !c.Empty;
    SetItem(Host(), "Menu_SaveAs", image && !c.Locked);
    SetItem(Host(), "Menu_CopyTo", (c.File && !c.Locked) || c.Member);
    SetItem(Host(), "Menu_OpenWinExplorer", (c.File && !c.Locked) || c.Member);
    for (const char* name : {"Menu_MoveTo", "Menu_Rename", "Menu_Delete"})
        SetItem(Host(), name, c.File && !c.Locked);
    for (const char* name : {"Menu_Email", "Menu_Histogram", "Menu_Image_Properties", "Menu_Print", "Menu_Wallpaper"})
        SetItem(Host(), name, image);
    SetItem(Host(), "Menu_File_Properties", image && !c.Archive);
    for (const char* name :
         {"Menu_CopyTo", "Menu_SaveAs", "Menu_MoveTo", "Menu_Rename", "Menu_Delete", "Menu_Email", "Menu_Print"})
        ShowItem(Host(), name, !c.Locked);
}

void TViewerMenuStates::EditMenuPopup()
{
    peers_.Edits().RefreshUndoStates();
    SetItem(Host(), "UndoMenu", peers_.Edits().UndoEnabled());
    SetItem(Host(), "RedoMenu", peers_.Edits().RedoEnabled());
    const TViewerMenuConditions c = MenuConditions();
    if (Host() && Host()->EditWithMenu())
        Host()->EditWithMenu()->menuAction()->setEnabled(c.File && !c.Locked);
    if (Host() && Host()->LosslessMenu())
        Host()->LosslessMenu()->menuAction()->setEnabled(c.Jpeg && !c.Locked);
    for (const char* name : {"JLosslessLeft", "JLosslessRight", "JLosslessHorizontal", "JLosslessVertical"})
        SetItem(Host(), name, c.Jpeg && !c.Locked);
    for (const char* name : {"Menu_RotateLeft", "Menu_RotateRight", "Menu_FlipHorizontal", "Menu_FlipVertical",
                             "Menu_Resize", "Menu_Crop", "Menu_Draw", "Menu_Lighting", "Menu_Colors", "Menu_SB",
                             "Menu_Oil", "Menu_Sketch", "Menu_Gray", "Menu_Sepia", "Menu_Negative"})
        SetItem(Host(), name, !c.Empty);
}

void TViewerMenuStates::Menu_ViewPopup()
{
    const TViewerMenuConditions c = MenuConditions();
    SetItem(Host(), "MenuFullScreen", !c.Empty || c.Full);
    if (QAction* show = MainItem(Host(), "MenuSlideShow")) {
        // As its toolbar button would be, had it room: a button hidden on a narrow toolbar
        // (full screen of a first start, a small window) reads as disabled, and S with it.
        show->setEnabled(Host()->SlideShowCommandEnabled());
        show->setVisible(!c.Locked);
    }
    if (QAction* zip = MainItem(Host(), "MenuShowZipList")) {
        const bool shown = c.Archive && !c.Full;
        zip->setCheckable(true);
        zip->setChecked(surface_.ProgramSettings()->ShowZipList);
        zip->setVisible(shown);
        // The separator before it goes with it.
        if (Host()->ViewMenu()) {
            const QList<QAction*> all = Host()->ViewMenu()->actions();
            const qsizetype at = all.indexOf(zip);
            if (at > 0 && all.at(at - 1)->isSeparator())
                all.at(at - 1)->setVisible(shown);
        }
    }
}

void TViewerMenuStates::UpdateMainMenuStates()
{
    peers_.ButtonActions().EnableImageButtons(!surface_.View()->IsEmpty());
    // Restricted mode hides what changes files or hands them out; turning, flipping, the crop
    // board and the two painting effects stay.
    const bool shown = !modes_.LockedMode();
    for (const char* name : {"UndoMenu", "RedoMenu", "Menu_OpenWinExplorer", "Menu_Resize", "Menu_Draw",
                             "Menu_Lighting", "Menu_Colors", "Menu_SB", "Menu_Gray", "Menu_Sepia", "Menu_Negative"})
        ShowItem(Host(), name, shown);
    if (Host()) {
        if (Host()->EditWithMenu())
            Host()->EditWithMenu()->menuAction()->setVisible(shown);
        if (Host()->LosslessMenu())
            Host()->LosslessMenu()->menuAction()->setVisible(shown);
    }
    TBSubmenuItem1Popup();
    EditMenuPopup();
    Menu_ViewPopup();
    peers_.ButtonActions().UpdateNavigationButtons();
}
