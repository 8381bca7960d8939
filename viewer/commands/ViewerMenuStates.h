// The picture's right-click menu and which commands of it and of the main window's File, Edit
// and View menus can be used for what the frame shows, and which are shown at all in restricted
// mode. Owned by the frame.
#pragma once

#include "viewer/commands/MenuStateQueries.h"

#include "viewer/commands/ViewerPopupMenu.h"

class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TViewerPeers;
class TPictureShowing;
class TCommandRunner;
class TMainWindowHost;

class TViewerMenuStates : public TMenuStateQueries {
public:
    // Makes the picture's menu.
    // showing and commands are handed on to the picture's menu.
    TViewerMenuStates(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown, TPictureShowing& showing,
                      TViewerPeers& peers, TCommandRunner& commands);

    // The picture's menu (a child of the frame).
    TViewerPopupMenu* PopupMenu() const { return popupMenu_; }
    // A popup menu of the frame is open.
    bool PopupShowing() const override { return popupShowing_; }
    void SetPopupShowing(bool showing) override { popupShowing_ = showing; }

    bool CurrentFileExists() const;
    bool CurrentFileIsJpeg() const;
    TViewerMenuConditions MenuConditions() const override;
    void ImagePopUpMenuPopup();
    // The main window's File, Edit and View menus as they open.
    void TBSubmenuItem1Popup();
    void EditMenuPopup();
    void Menu_ViewPopup();
    // Everything above at once, with the toolbar's buttons; the main window calls it whenever
    // its commands' states are refreshed.
    void UpdateMainMenuStates();

private:
    TMainWindowHost* Host() const;

    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TViewerPeers& peers_;
    TViewerPopupMenu* popupMenu_ = nullptr;
    bool popupShowing_ = false;
};
