// The settings dialog as the frame opens it.
#include "viewer/options/ViewerOptions.h"
#include "viewer/options/OptionsDialog.h"
#include "viewer/ViewerQuestions.h"
#include "viewer/RunningViewer.h"

#include "platform/qt/ErrorGuards.h"
#include "shell/MainWindowHost.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "shell/UiHelpers.h"
#include "viewer/ViewerLog.h"
#include "viewer/slideshow/SlideShowSettingsDialog.h"

#include <QCoreApplication>
#include <QTreeWidget>

// The frame's own way in: the dialog opens over the window that the viewer's questions use as
// owner, and its Tag is dropped.
void TViewerOptions::ShowOptions(int32_t page)
{
    ShowOptionsOver(page, questions_.DialogOwner());
}

// Answers 0 when the host's form is not ready yet, and also when the guarded part fails before
// Execute has answered, since tag is set nowhere else.
int32_t TViewerOptions::ShowOptionsOver(int32_t page, QWidget* owner)
{
    TMainWindowHost* host = viewer_.Host();
    if (host && !host->FormReady())
        return 0;
    int32_t tag = 0;
    GuardHandler(lcViewer(), "ShowOptions", [&] {
        TOptionsTargets targets;
        targets.Settings = viewer_.ProgramSettings();
        targets.Viewer = &viewer_;
        targets.Host = host;
        targets.ExecutablePath = QCoreApplication::applicationFilePath();
        if (host) {
            targets.ExProgramList = &host->ExProgramList();
            targets.SongList = &host->SongList();
            targets.ProgramFolder = host->ProgramFolder();
            targets.UserFolder = host->UserFolder();
            targets.LocalFolder = host->LocalFolder();
            targets.LockedMode = host->LockedMode();
            targets.WICResampleUsable = host->WICResampleUsable();
            // The host is looked up again at the moment of saving, not captured, so a host that is
            // gone by then just means no save.
            TViewerSurface* surface = &viewer_;
            targets.SaveSettings = [surface] {
                if (surface->Host())
                    surface->Host()->SaveSettingsLocked();
            };
        }
        // The dialog is built in the skin it opens in; a skin switch builds it anew.
        if (form_ && form_->property("DarkSkin").toBool() != DarkSkinOn)
            delete form_.data();
        // QPointer turns null by itself when its object is deleted, so a dialog dropped for its
        // skin takes the same path as a first use.
        if (!form_) {
            // A window of its own (owned, not a child, so that closing it hands the activation
            // back to its owner), freed with the frame.
            TFOptions* form = new TFOptions(targets, nullptr);
            form->setProperty("DarkSkin", DarkSkinOn);
            // form is also the context of the connection: if a skin switch deletes the dialog
            // first, the connection goes with it and the frame's end does not delete it twice.
            QObject::connect(viewer_.FrameWidget(), &QObject::destroyed, form, [form] { delete form; });
            form_ = form;
        }
        // A kept dialog still holds the targets of its last opening, so they are replaced before
        // each Execute.
        form_->Targets = targets;
        tag = form_->Execute(page, owner);
    });
    viewer_.FocusView();
    return tag;
}

TFOptions* TViewerOptions::OptionsDialog() const
{
    return form_.data();
}

// Songs is filled from the host after the dialog has closed, whether or not OK was accepted; Ok
// tells the two cases apart.
TMusicEditResult TViewerOptions::EditSongsInOptions(QWidget* owner)
{
    TMusicEditResult result;
    result.Ok = ShowOptionsOver(9, owner) == 1;
    if (form_ && form_->ListViewMp3) {
        // The current item of a tree need not be selected, so both are asked before its row is
        // taken.
        if (QTreeWidgetItem* item = form_->ListViewMp3->currentItem(); item && item->isSelected())
            result.SelectedSong = form_->ListViewMp3->indexOfTopLevelItem(item);
    }
    if (viewer_.Host())
        result.Songs = viewer_.Host()->SongList();
    return result;
}
