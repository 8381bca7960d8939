// The settings dialog as the frame opens it, and the frame's side of its OK.
#include "viewer/ViewerFrame.h"

#include "viewer/ViewerArchive.h"
#include "viewer/OptionsDialog.h"
#include "viewer/SlideShowSettingsDialog.h"
#include "shell/SettingsFile.h"
#include "shell/UiHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "viewer/ArchiveBrowser.h"
#include "views/ImageView.h"

#include <QCoreApplication>
#include <QTreeWidget>

void TFImageViewer::ShowOptions(int32_t page) { ShowOptionsOver(page, DialogOwner()); }

int32_t TFImageViewer::ShowOptionsOver(int32_t page, QWidget* owner)
{
    if (Host() && !Host()->FormReady())
        return 0;
    int32_t tag = 0;
    try {
        TOptionsTargets targets;
        targets.Settings = Settings;
        targets.Viewer = this;
        targets.Host = Host();
        targets.ExecutablePath = QCoreApplication::applicationFilePath();
        if (Host()) {
            targets.ExProgramList = &Host()->ExProgramList();
            targets.SongList = &Host()->SongList();
            targets.ProgramFolder = Host()->ProgramFolder();
            targets.UserFolder = Host()->UserFolder();
            targets.LocalFolder = Host()->LocalFolder();
            targets.LockedMode = Host()->LockedMode();
            targets.WICResampleUsable = Host()->WICResampleUsable();
            targets.SaveSettings = [this] {
                if (Host())
                    Host()->SaveSettingsLocked();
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

TFOptions* TFImageViewer::OptionsDialog() const
{
    return OptionsForm.data();
}

TMusicEditResult TFImageViewer::EditSongsInOptions(QWidget* owner)
{
    TMusicEditResult result;
    result.Ok = ShowOptionsOver(9, owner) == 1;
    if (OptionsForm && OptionsForm->ListViewMp3) {
        if (QTreeWidgetItem* item = OptionsForm->ListViewMp3->currentItem(); item && item->isSelected())
            result.SelectedSong = OptionsForm->ListViewMp3->indexOfTopLevelItem(item);
    }
    if (Host())
        result.Songs = Host()->SongList();
    return result;
}

void TFImageViewer::UpdateArchiveFolderNeighbours()
{
    archive_->UpdateArchiveFolderNeighbours();
}
