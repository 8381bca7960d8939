// The frame's side of the main window's toolbar: the button commands, the rules that enable
// Previous, Next and the buttons that need a picture, the open dialog, the folder window, the
// fit-width zoom and the ready-made best-fit picture the view may borrow while it renders.
// Owned by the frame.
#pragma once

#include "viewer/commands/ButtonActions.h"

class QWidget;
class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TPictureShowing;
class TViewerQuestions;
class TViewerPeers;
class TIEBitmap;
class TMainWindowHost;

class TViewerButtons : public TButtonActions {
public:
    explicit TViewerButtons(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown,
                            TPictureShowing& showing, TViewerQuestions& questions, TViewerPeers& peers)
        : surface_(surface), modes_(modes), shown_(shown), showing_(showing), questions_(questions), peers_(peers)
    {
    }

    void BntPreviousClick() override;
    void BntNextClick() override;
    void BntZoomInClick();
    void BntZoomOutClick();
    void BntOpenClick();
    void BntCloseClick() override;
    void FitWidth1Click();
    void FitWidth();
    // Whether the Previous (Next) button may be used: the list, the repeat setting, the
    // archive's other folders and restricted mode.
    bool NavigationAllowed(bool next) const override;
    void UpdateNavigationButtons() override;
    void EnableImageButtons(bool enabled) override;
    void OpenFileDialog() override;
    // The window dialogs are owned by: the full-screen window while it shows, else the main window.
    QWidget* DialogOwnerHandle();
    void OpenInExplorer() override;
    void Menu_OpenWinExplorerClick();
    void VaruzIrGetBestFitBmp(TIEBitmap*& bitmap) override;

private:
    TMainWindowHost* Host() const;

    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TPictureShowing& showing_;
    TViewerQuestions& questions_;
    TViewerPeers& peers_;
};
