// The draw board's tool settings as the frame holds them between uses.
#include "viewer/ViewerFrame.h"

#include "app/MainWindow.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/DrawBoardSettings.h"
#include "viewer/ViewerLog.h"

void TFImageViewer::LoadTextBoardSettings()
{
    if (TextBoardSettings)
        return;
    GuardHandler(lcViewer(), "LoadTextBoardSettings", [&] {
        if (MForm)
            TextBoardSettings = LoadTextBoardSettingsFrom(MForm->LocalFolder, MForm->UserFolder, MForm->ProgramFolder);
    });
    if (!TextBoardSettings)
        TextBoardSettings = std::make_unique<TTextBoardSettings>();
}

void TFImageViewer::SaveTextBoardSettings()
{
    if (!TextBoardSettings)
        return;
    GuardHandler(lcViewer(), "SaveTextBoardSettings", [&] {
        // Without the main window there is no settings folder to write to.
        if (MForm && !MForm->UserFolder.isEmpty())
            SaveTextBoardSettingsTo(*TextBoardSettings, MForm->LocalFolder, MForm->UserFolder);
    });
    TextBoardSettings.reset();
}
