// The settings dialog as the frame opens it, and the frame's side of its OK.
#include "viewer/ViewerFrame.h"

#include "app/OptionsDialog.h"
#include "app/SlideShowSettingsDialog.h"
#include "shell/SettingsFile.h"
#include "shell/UiHelpers.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "viewer/ArchiveBrowser.h"
#include "views/ImageView.h"

#include <QCoreApplication>
#include <QTreeWidget>

void TFImageViewer::ShowOptions(int32_t page) { ShowOptionsOver(page, DialogOwner()); }

int32_t TFImageViewer::ShowOptionsOver(int32_t page, QWidget* owner)
{
    if (MForm && !MForm->FormReady)
        return 0;
    int32_t tag = 0;
    try {
        TOptionsTargets targets;
        targets.Settings = Settings;
        targets.Viewer = this;
        targets.ExecutablePath = QCoreApplication::applicationFilePath();
        if (MForm) {
            targets.ExProgramList = &MForm->ExProgramList;
            targets.SongList = &MForm->SongList;
            targets.ProgramFolder = MForm->ProgramFolder;
            targets.UserFolder = MForm->UserFolder;
            targets.LocalFolder = MForm->LocalFolder;
            targets.LockedMode = MForm->LockedMode;
            targets.WICResampleUsable = MForm->WICResampleUsable;
            targets.SaveSettings = [] {
                if (MForm)
                    MForm->SaveSettingsLocked();
            };
        }
        // The dialog is built in the skin it opens in; a skin switch builds it anew.
        if (OptionsForm && OptionsForm->property("DarkSkin").toBool() != DarkSkinOn)
            delete OptionsForm.data();
        if (!OptionsForm) {
            // A window of its own (owned, not a child, so that closing it hands the activation
            // back to its owner), freed with the frame.
            TFOptions* form = new TFOptions(targets, nullptr);
            form->setProperty("DarkSkin", DarkSkinOn);
            connect(this, &QObject::destroyed, form, [form] { delete form; });
            OptionsForm = form;
        }
        OptionsForm->Targets = targets;
        tag = OptionsForm->Execute(page, owner);
    } catch (const std::exception&) {
    }
    FocusView();
    return tag;
}

TMusicEditResult TFImageViewer::EditSongsInOptions(QWidget* owner)
{
    TMusicEditResult result;
    result.Ok = ShowOptionsOver(9, owner) == 1;
    if (OptionsForm && OptionsForm->ListViewMp3) {
        if (QTreeWidgetItem* item = OptionsForm->ListViewMp3->currentItem(); item && item->isSelected())
            result.SelectedSong = OptionsForm->ListViewMp3->indexOfTopLevelItem(item);
    }
    if (MForm)
        result.Songs = MForm->SongList;
    return result;
}

void TFImageViewer::UpdateArchiveFolderNeighbours()
{
    if (Archive)
        Archive->UpdateArchiveFolderNeighbours(Settings->ZipAutoJump, Settings->RepeatMode);
}
