// The settings dialog as the frame opens it, and the frame's side of its OK.
#include "viewer/UImageFrame.h"

#include "app/OptionsDialog.h"
#include "app/SettingsFile.h"
#include "app/SharedUtils.h"
#include "app/TMForm.h"
#include "app/TProgramSettings.h"
#include "viewer/ArchiveBrowser.h"
#include "views/varuzirview.h"

#include <QCoreApplication>

namespace {

QColor ColourOf(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

void FillBackground(QWidget* w, uint32_t colour)
{
    if (!w)
        return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ColourOf(colour));
    w->setPalette(pal);
    w->update();
}

}  // namespace

void TFImageViewer::ShowOptions(int32_t page)
{
    if (MForm && !MForm->FormReady)
        return;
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
        OptionsForm->Execute(page, DialogOwner());
    } catch (const std::exception&) {
    }
    FocusView();
}

void TFImageViewer::ApplyBackgroundColor()
{
    const uint32_t colour = InFullScreen() ? Settings->FullBKColor : Settings->NormalBKColor;
    if (VaruzIr->Background() != colour)
        VaruzIr->SetBackground(colour);
    FillBackground(ImagePanel, colour);
}

void TFImageViewer::RefreshBackground()
{
    ApplyBackgroundColor();
    if (MForm && MForm->ClientPanel)
        FillBackground(MForm->ClientPanel, InFullScreen() ? Settings->FullBKColor : Settings->NormalBKColor);
    VaruzIr->RedrawView();
    VaruzIr->update();
}

void TFImageViewer::UpdateArchiveFolderNeighbours()
{
    if (Archive)
        Archive->UpdateArchiveFolderNeighbours(Settings->ZipAutoJump, Settings->RepeatMode);
}

void TFImageViewer::UpdateNavigationButtons()
{
    UpdateToolbarState();
    if (MForm)
        MForm->UpdateCommandStates();
}
